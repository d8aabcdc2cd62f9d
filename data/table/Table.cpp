#include "Table.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Codec.h"
#include "RowStore.h"
#include "TableImpl.h"

namespace nb {

namespace {
char g_decimalSeparator = '.';

std::vector<std::string> SplitNames(const std::string& names) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : names) {
        if (c == ';') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else if (c != ' ') {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

[[noreturn]] void Fail(const std::string& text) { throw DataError(text); }

std::string Quote(const FieldDef& d) { return "«" + d.Caption() + "»"; }
} // namespace

namespace {
// A cell as a value of the component's interface.
Variant CellVariant(const FieldDef& d, bool isNull, Cell c) {
    if (isNull) return {};
    switch (d.type) {
    case FieldType::Integer:
    case FieldType::Smallint: return Variant(CellInt(c));
    case FieldType::Decimal: return Variant::Decimal(CellInt(c));
    case FieldType::DateTime: return Variant::DateTime(CellDouble(c));
    case FieldType::Text: return Variant(Cp1251ToUtf8Lossy(CellStr(c)->view()));
    }
    return {};
}
} // namespace

void SetDecimalSeparator(char sep) { g_decimalSeparator = sep; }
char DecimalSeparator() { return g_decimalSeparator; }

// ---- Variant -------------------------------------------------------------------------

Variant::Variant(double v) {
    auto s = DecimalFromDouble(v);
    if (s) { kind_ = Kind::Dec; i_ = *s; }
}

std::int64_t Variant::AsInt64() const {
    switch (kind_) {
    case Kind::Null: return 0;
    case Kind::Int: return i_;
    case Kind::Dec: return i_ / kDecScale;
    case Kind::Date: return static_cast<std::int64_t>(d_);
    case Kind::Text: {
        auto p = ParseDecimal(s_);
        return p ? *p / kDecScale : 0;
    }
    }
    return 0;
}

double Variant::AsDouble() const {
    switch (kind_) {
    case Kind::Null: return 0;
    case Kind::Int: return static_cast<double>(i_);
    case Kind::Dec: return static_cast<double>(i_) / kDecScale;
    case Kind::Date: return d_;
    case Kind::Text: {
        auto p = ParseDecimal(s_);
        return p ? static_cast<double>(*p) / kDecScale : 0;
    }
    }
    return 0;
}

std::int64_t Variant::AsScaled() const {
    switch (kind_) {
    case Kind::Int: return i_ * kDecScale;
    case Kind::Dec: return i_;
    case Kind::Date: return DecimalFromDouble(d_).value_or(0);
    case Kind::Text: return ParseDecimal(s_).value_or(0);
    case Kind::Null: return 0;
    }
    return 0;
}

std::string Variant::AsString() const {
    switch (kind_) {
    case Kind::Null: return {};
    case Kind::Int: return std::to_string(i_);
    case Kind::Dec: return FormatDecimalPlain(i_, '.');
    case Kind::Date: return FormatDateTimeIso(d_);
    case Kind::Text: return s_;
    }
    return {};
}

bool Variant::operator==(const Variant& o) const {
    if (kind_ != o.kind_) return false;
    switch (kind_) {
    case Kind::Null: return true;
    case Kind::Int:
    case Kind::Dec: return i_ == o.i_;
    case Kind::Date: return d_ == o.d_;
    case Kind::Text: return s_ == o.s_;
    }
    return false;
}

// ---- Field ----------------------------------------------------------------------------------

const FieldDef& Field::Def() const { return t_->p_->Def(i_); }

bool Field::IsNull() const { return t_->p_->Shown().IsNull(i_); }

std::int64_t Field::AsInt64() const {
    const Record& r = t_->p_->Shown();
    if (r.IsNull(i_)) return 0;
    Cell c = r.cells[static_cast<size_t>(i_)];
    switch (Def().type) {
    case FieldType::Integer:
    case FieldType::Smallint: return CellInt(c);
    case FieldType::Decimal: {   // rounded to a whole number, halves to even
        std::int64_t s = CellInt(c);
        std::int64_t q = s / kDecScale, rem = s % kDecScale;
        if (rem < 0) { rem += kDecScale; --q; }
        if (rem > kDecScale / 2 || (rem == kDecScale / 2 && (q & 1))) ++q;
        return q;
    }
    case FieldType::DateTime: return static_cast<std::int64_t>(CellDouble(c));
    case FieldType::Text: {
        std::string s = AsString();
        auto p = ParseDecimal(s);
        if (!p || *p % kDecScale != 0) Fail("'" + s + "' is not a valid integer value");
        return *p / kDecScale;
    }
    }
    return 0;
}

std::int32_t Field::AsInteger() const {
    std::int64_t v = AsInt64();
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        Fail("Значение поля " + Quote(Def()) + " не помещается в целое число");
    return static_cast<std::int32_t>(v);
}

double Field::AsFloat() const {
    const Record& r = t_->p_->Shown();
    if (r.IsNull(i_)) return 0;
    Cell c = r.cells[static_cast<size_t>(i_)];
    switch (Def().type) {
    case FieldType::Integer:
    case FieldType::Smallint: return static_cast<double>(CellInt(c));
    case FieldType::Decimal: return static_cast<double>(CellInt(c)) / kDecScale;
    case FieldType::DateTime: return CellDouble(c);
    case FieldType::Text: {
        std::string s = AsString();
        auto p = ParseDecimal(s);
        if (!p) Fail("'" + s + "' — недопустимое числовое значение");
        return static_cast<double>(*p) / kDecScale;
    }
    }
    return 0;
}

std::int64_t Field::AsScaled() const {
    const Record& r = t_->p_->Shown();
    if (r.IsNull(i_)) return 0;
    Cell c = r.cells[static_cast<size_t>(i_)];
    switch (Def().type) {
    case FieldType::Decimal: return CellInt(c);
    case FieldType::Integer:
    case FieldType::Smallint: return CellInt(c) * kDecScale;
    default: return DecimalFromDouble(AsFloat()).value_or(0);
    }
}

double Field::AsDateTime() const { return AsFloat(); }

std::string Field::AsString() const {
    const Record& r = t_->p_->Shown();
    if (r.IsNull(i_)) return {};
    Cell c = r.cells[static_cast<size_t>(i_)];
    switch (Def().type) {
    case FieldType::Integer:
    case FieldType::Smallint: return std::to_string(CellInt(c));
    case FieldType::Decimal: return FormatDecimalPlain(CellInt(c), DecimalSeparator());
    case FieldType::DateTime: return FormatDateTimeRu(CellDouble(c));
    case FieldType::Text: return Cp1251ToUtf8Lossy(CellStr(c)->view());
    }
    return {};
}

Variant Field::Value() const {
    const Record& r = t_->p_->Shown();
    return CellVariant(Def(), r.IsNull(i_), r.cells[static_cast<size_t>(i_)]);
}

namespace {

std::string DisplayOf(const FieldDef& d, bool isNull, Cell c) {
    if (isNull) return {};
    switch (d.type) {
    case FieldType::Integer:
    case FieldType::Smallint: return std::to_string(CellInt(c));
    case FieldType::Decimal: {
        const std::string& f = d.displayFormat;
        auto dot = f.find('.');
        if (!f.empty() && dot != std::string::npos) {
            int places = static_cast<int>(f.size() - dot - 1);
            return FormatDecimalHashes(CellInt(c), std::min(places, 4), DecimalSeparator());
        }
        return FormatDecimalPlain(CellInt(c), DecimalSeparator());
    }
    case FieldType::DateTime: return FormatDateTimeRu(CellDouble(c));
    case FieldType::Text: return Cp1251ToUtf8Lossy(CellStr(c)->view());
    }
    return {};
}

// Turns a value into the cell of a field of type `d`, or refuses it with a clear message.
// Returns false for null.
bool ToCell(const FieldDef& d, const Variant& v, Cell& out) {
    if (v.IsNull()) return false;
    auto range = [&](std::int64_t x) {
        if (d.type == FieldType::Integer &&
            (x < std::numeric_limits<std::int32_t>::min() || x > std::numeric_limits<std::int32_t>::max()))
            Fail("Значение " + std::to_string(x) + " вне допустимого диапазона поля " + Quote(d));
        if (d.type == FieldType::Smallint && (x < -32768 || x > 32767))
            Fail("Значение " + std::to_string(x) + " вне допустимого диапазона поля " + Quote(d));
        return x;
    };
    auto roundScaled = [](std::int64_t s) {   // scaled value to a whole number, halves to even
        std::int64_t q = s / kDecScale, rem = s % kDecScale;
        if (rem < 0) { rem += kDecScale; --q; }
        if (rem > kDecScale / 2 || (rem == kDecScale / 2 && (q & 1))) ++q;
        return q;
    };
    auto decimal = [&](std::int64_t scaled) {
        if (d.Places() == 2) scaled = RoundScaledToCents(scaled);
        if (d.size > 0) {
            int intDigits = d.size - std::max(d.scale, 0);
            if (DecimalIntegerDigits(scaled) > intDigits)
                Fail("Значение " + FormatDecimalPlain(scaled, DecimalSeparator()) + " не помещается в поле " + Quote(d) +
                     " (не более " + std::to_string(intDigits) + " цифр до запятой)");
        }
        return CellFromInt(scaled);
    };
    switch (d.type) {
    case FieldType::Integer:
    case FieldType::Smallint:
        switch (v.kind()) {
        case Variant::Kind::Int: out = CellFromInt(range(v.AsInt64())); return true;
        case Variant::Kind::Dec: out = CellFromInt(range(roundScaled(v.AsScaled()))); return true;
        case Variant::Kind::Date: out = CellFromInt(range(static_cast<std::int64_t>(v.AsDouble()))); return true;
        case Variant::Kind::Text: {
            std::string s = v.AsString();
            auto p = ParseDecimal(s);
            if (!p || *p % kDecScale != 0) Fail("'" + s + "' is not a valid integer value");
            out = CellFromInt(range(*p / kDecScale));
            return true;
        }
        default: return false;
        }
    case FieldType::Decimal:
        switch (v.kind()) {
        case Variant::Kind::Int: {
            std::int64_t x = v.AsInt64();
            if (x > std::numeric_limits<std::int64_t>::max() / kDecScale || x < std::numeric_limits<std::int64_t>::min() / kDecScale)
                Fail("Значение вне допустимого диапазона поля " + Quote(d));
            out = decimal(x * kDecScale);
            return true;
        }
        case Variant::Kind::Dec: out = decimal(v.AsScaled()); return true;
        case Variant::Kind::Date: {
            auto s = DecimalFromDouble(v.AsDouble());
            if (!s) Fail("Значение вне допустимого диапазона поля " + Quote(d));
            out = decimal(*s);
            return true;
        }
        case Variant::Kind::Text: {
            std::string s = v.AsString();
            auto p = ParseDecimal(s);
            if (!p) Fail("'" + s + "' — недопустимое числовое значение");
            out = decimal(*p);
            return true;
        }
        default: return false;
        }
    case FieldType::DateTime:
        if (v.kind() == Variant::Kind::Text) Fail("'" + v.AsString() + "' — недопустимое значение даты и времени");
        {
            double x = v.AsDateTime();
            if (!std::isfinite(x) || x < -693593.0 || x > 2958466.0) Fail("Недопустимая дата в поле " + Quote(d));
            out = CellFromDouble(x);
        }
        return true;
    case FieldType::Text: {
        std::string s = v.AsString();
        if (s.empty()) return false;
        auto cp = Utf8ToCp1251(s);
        if (!cp) Fail("Текст поля " + Quote(d) + " содержит знаки, которые нельзя сохранить в кодировке Windows-1251");
        if (d.size > 0 && cp->size() > static_cast<size_t>(d.size))
            Fail("Текст поля " + Quote(d) + " длиннее " + std::to_string(d.size) + " знаков (" +
                 std::to_string(cp->size()) + ")");
        out = CellFromStr(InternCp1251(*cp));
        return true;
    }
    }
    return false;
}

} // namespace

std::string Field::DisplayText() const {
    const Record& r = t_->p_->Shown();
    return DisplayOf(Def(), r.IsNull(i_), r.cells[static_cast<size_t>(i_)]);
}

void Field::SetValue(const Variant& v) const {
    Table::Impl& p = *t_->p_;
    const FieldDef& d = Def();
    if (!t_->Active()) Fail("Cannot perform this operation on a closed dataset");
    bool calcMode = p.calcRec != nullptr;
    if (calcMode) {
        if (d.kind != FieldKind::Calc) Fail("Field '" + d.name + "' cannot be modified");
    } else {
        if (!t_->IsEditing()) Fail("Dataset not in edit or insert mode");
        if (d.kind == FieldKind::Calc) Fail("Field '" + d.name + "' cannot be modified");
    }
    Cell c = 0;
    bool has = ToCell(d, v, c);   // refuses before anything changes
    Record& r = p.Active();
    bool same = has ? (!r.IsNull(i_) && r.cells[static_cast<size_t>(i_)] == c) : r.IsNull(i_);
    if (has) r.Set(i_, c);
    else r.SetNull(i_);
    if (calcMode) return;
    if (!p.inAfterInsert && !same) t_->modified_ = true;
    if (same) return;
    const bool inserting = t_->GetState() == Table::State::Insert;
    const int pos = inserting ? p.insertPos : (!p.listeners.empty() ? t_->CurrentPos() : -1);
    p.RunCalc(p.buf, pos, inserting ? NIL : p.cur);
    if (pos >= 0) p.Emit([pos](TableListener* l) { l->RowChanged(pos); });
    p.NotifyDetails();
}

void Field::SetAsInteger(std::int64_t v) const { SetValue(Variant(v)); }
void Field::SetAsFloat(double v) const {
    const FieldDef& d = Def();
    if (!std::isfinite(v)) Fail("Недопустимое число для поля " + Quote(d));
    if (d.type == FieldType::Integer || d.type == FieldType::Smallint) {
        double r = std::nearbyint(v);   // halves to even in the default rounding mode
        if (std::fabs(r) > 9.0e15) Fail("Значение вне допустимого диапазона поля " + Quote(d));
        SetValue(Variant(static_cast<std::int64_t>(r)));
        return;
    }
    if (d.type == FieldType::DateTime) { SetValue(Variant::DateTime(v)); return; }
    auto s = DecimalFromDouble(v);
    if (!s) Fail("Значение вне допустимого диапазона поля " + Quote(d));
    SetValue(Variant::Decimal(*s));
}
void Field::SetAsScaled(std::int64_t scaled) const { SetValue(Variant::Decimal(scaled)); }
void Field::SetAsDateTime(double days) const { SetValue(Variant::DateTime(days)); }
void Field::SetAsString(std::string_view utf8) const {
    if (utf8.empty()) { SetValue(Variant()); return; }
    SetValue(Variant(std::string(utf8)));
}
void Field::Clear() const { SetValue(Variant()); }

// ---- Table -------------------------------------------------------------------------------------

Table::Table(std::string name, std::vector<FieldDef> fields)
    : Table(std::move(name), std::make_shared<RowStore>(std::move(fields))) {
    if (p_->F() > 64) throw DataError("Слишком много полей в таблице " + name_);
}

Table::Table(std::string name, std::shared_ptr<RowStore> store) : name_(std::move(name)), p_(std::make_unique<Impl>()) {
    p_->self = this;
    p_->store = std::move(store);
    p_->store->cursors.push_back(this);
    p_->EmptyBuf();
}

Table::~Table() {
    if (master_ && master_->DataSet) {
        auto& d = master_->DataSet->p_->details;
        d.erase(std::remove(d.begin(), d.end(), this), d.end());
    }
    for (Table* d : p_->details) d->master_ = nullptr;
    auto& c = p_->store->cursors;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
}

int Table::FieldCount() const { return p_->F(); }
const FieldDef& Table::Def(int i) const { return p_->Def(i); }
const std::vector<FieldDef>& Table::Defs() const { return p_->store->defs; }

int Table::FindField(std::string_view name) const {
    const auto& defs = p_->store->defs;
    for (size_t i = 0; i < defs.size(); ++i)
        if (defs[i].name == name) return static_cast<int>(i);
    return -1;
}

Field Table::FieldByName(std::string_view name) {
    int i = FindField(name);
    if (i < 0) Fail(name_ + ": Field '" + std::string(name) + "' not found");
    return Field(this, i);
}

namespace {
void CheckActive(const Table& t) {
    if (!t.Active()) Fail("Cannot perform this operation on a closed dataset");
}
} // namespace

void Table::Open() {
    if (Active()) return;
    p_->store->active = true;
    for (Table* c : p_->store->cursors) {
        c->state_ = State::Browse;
        c->p_->InvalidateBounds();
        c->p_->masterKeyValid = false;
        if (c->master_) c->p_->MasterChanged(true);
        else c->p_->GoFirst();
        c->p_->EmitReset();
    }
}

void Table::Close() {
    RowStore& s = *p_->store;
    for (Table* c : s.cursors) {
        c->state_ = State::Inactive;
        c->modified_ = false;
        c->p_->insertPos = -1;
        c->p_->cur = NIL;
        c->p_->EmptyBuf();
        c->bof_ = c->eof_ = true;
    }
    s.active = false;
    s.ClearRows();
    for (Table* c : s.cursors) {
        c->p_->EmitReset();
        c->p_->NotifyDetails();
    }
}

bool Table::IsEmpty() const {
    if (!Active()) return true;
    if (p_->cur != NIL && p_->InView(p_->cur)) return false;   // the common case, without counting
    return p_->Count() == 0;
}

int Table::RecordCount() const {
    CheckActive(*this);
    return p_->Count();
}

int Table::RecNo() const {
    if (!Active()) return 0;
    if (p_->calcRec) {
        if (p_->calcPos >= 0) return p_->calcPos + 1;
        return p_->calcSlot != NIL && p_->InView(p_->calcSlot) ? p_->PosOf(p_->calcSlot) + 1 : 0;
    }
    if (state_ == State::Insert || p_->cur == NIL) return 0;
    return p_->PosOf(p_->cur) + 1;
}

void Table::SetRecNo(int recNo) {
    CheckActive(*this);
    CheckBrowseMode();
    std::uint32_t s = p_->RowAt(recNo - 1);
    if (s == NIL) return;
    p_->cur = s;
    bof_ = eof_ = false;
    p_->Refresh();
    p_->EmitCurrent();
    p_->FireScroll();
    p_->NotifyDetails();
}

void Table::SetIndexFieldNames(const std::string& names) {
    std::vector<int> f;
    for (const auto& n : SplitNames(names)) {
        int i = FindField(n);
        if (i < 0) Fail(name_ + ": Field '" + n + "' not found");
        f.push_back(i);
    }
    std::string norm;
    for (size_t i = 0; i < f.size(); ++i) {
        if (i) norm += ';';
        norm += Def(f[i]).name;
    }
    if (f == p_->indexFields) { indexNames_ = norm; return; }
    p_->indexFields = f;
    p_->Retree();
    indexNames_ = norm;
    if (hasRange_) {
        hasRange_ = false;
        p_->restr = Impl::Restr::None;
    }
    if (master_) {
        if (p_->masterKeyValid) p_->ApplyMasterKey();
    } else {
        p_->restr = Impl::Restr::None;
    }
    if (!Active()) return;
    if (!IsEditing()) p_->Clamp();
    p_->EmitReset();
    p_->EmitCurrent();
}

void Table::SetMasterSource(DataSource* master, const std::string& masterFields) {
    if (master_ && master_->DataSet) {
        auto& d = master_->DataSet->p_->details;
        d.erase(std::remove(d.begin(), d.end(), this), d.end());
    }
    master_ = master;
    p_->masterFieldIdx.clear();
    p_->linkFields.clear();
    p_->masterKeyValid = false;
    if (!master || !master->DataSet) {
        p_->restr = Impl::Restr::None;
        p_->Retree();
        return;
    }
    for (const auto& n : SplitNames(masterFields)) {
        int i = master->DataSet->FindField(n);
        if (i < 0) Fail(master->DataSet->Name() + ": Field '" + n + "' not found");
        p_->masterFieldIdx.push_back(i);
    }
    // The link takes the leading index fields in force now, as many as the master gives.
    if (p_->indexFields.size() < p_->masterFieldIdx.size())
        Fail(name_ + ": для связи с главной таблицей нужен порядок сортировки по полям связи");
    p_->linkFields.assign(p_->indexFields.begin(), p_->indexFields.begin() + static_cast<std::ptrdiff_t>(p_->masterFieldIdx.size()));
    for (size_t i = 0; i < p_->linkFields.size(); ++i)
        if (Def(p_->linkFields[i]).type != master->DataSet->Def(p_->masterFieldIdx[i]).type &&
            !((Def(p_->linkFields[i]).type == FieldType::Integer || Def(p_->linkFields[i]).type == FieldType::Smallint) &&
              (master->DataSet->Def(p_->masterFieldIdx[i]).type == FieldType::Integer ||
               master->DataSet->Def(p_->masterFieldIdx[i]).type == FieldType::Smallint)))
            Fail(name_ + ": поле связи " + Def(p_->linkFields[i]).name + " другого типа, чем в главной таблице");
    master->DataSet->p_->details.push_back(this);
    if (Active()) p_->MasterChanged(true);
}

void Table::SetRange(const std::vector<Variant>& values) {
    CheckActive(*this);
    CheckBrowseMode();
    if (values.size() > p_->indexFields.size()) Fail(name_ + ": диапазон задан по полям, которых нет в порядке сортировки");
    Record k;
    k.cells.assign(values.size(), 0);
    for (size_t i = 0; i < values.size(); ++i) {
        Cell c = 0;
        if (ToCell(Def(p_->indexFields[i]), values[i], c)) k.Set(static_cast<int>(i), c);
        else k.SetNull(static_cast<int>(i));
    }
    p_->key = k;
    p_->keyLen = static_cast<int>(values.size());
    p_->restr = values.empty() ? Impl::Restr::None : Impl::Restr::Range;
    hasRange_ = true;
    p_->Retree();
    p_->GoFirst();
    p_->EmitReset();
    p_->EmitCurrent();
    p_->FireScroll();
    p_->NotifyDetails();
}

void Table::CancelRange() {
    CheckActive(*this);
    CheckBrowseMode();
    if (!hasRange_) return;
    hasRange_ = false;
    p_->restr = Impl::Restr::None;
    p_->Retree();
    if (master_) {
        p_->LinkKey(p_->masterKey);
        p_->masterKeyValid = true;
        p_->ApplyMasterKey();
    }
    p_->GoFirst();
    p_->EmitReset();
    p_->EmitCurrent();
    p_->FireScroll();
    p_->NotifyDetails();
}

void Table::First() {
    CheckActive(*this);
    CheckBrowseMode();
    p_->GoFirst();
    p_->EmitCurrent();
    p_->FireScroll();
    p_->NotifyDetails();
}

void Table::Last() {
    CheckActive(*this);
    CheckBrowseMode();
    int n = p_->Count();
    p_->cur = p_->RowAt(n - 1);
    eof_ = true;
    bof_ = (n == 0);
    p_->Refresh();
    p_->EmitCurrent();
    p_->FireScroll();
    p_->NotifyDetails();
}

void Table::Next() {
    CheckActive(*this);
    CheckBrowseMode();
    if (eof_) return;
    std::uint32_t n = p_->cur == NIL ? NIL : p_->NextInView(p_->cur);
    if (n == NIL) {
        eof_ = true;
    } else {
        p_->cur = n;
        bof_ = false;
        p_->Refresh();
        p_->EmitCurrent();
        p_->NotifyDetails();
    }
    p_->FireScroll();
}

void Table::Prior() {
    CheckActive(*this);
    CheckBrowseMode();
    if (bof_) return;
    std::uint32_t n = p_->cur == NIL ? NIL : p_->PrevInView(p_->cur);
    if (n == NIL) {
        bof_ = true;
    } else {
        p_->cur = n;
        eof_ = false;
        p_->Refresh();
        p_->EmitCurrent();
        p_->NotifyDetails();
    }
    p_->FireScroll();
}

bool Table::Locate(const std::string& fields, const std::vector<Variant>& values) {
    CheckActive(*this);
    CheckBrowseMode();
    auto names = SplitNames(fields);
    if (names.size() != values.size()) Fail(name_ + ": число значений не совпадает с числом полей поиска");
    std::vector<int> idx;
    Record k;
    k.cells.assign(names.size(), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        int f = FindField(names[i]);
        if (f < 0) Fail(name_ + ": Field '" + names[i] + "' not found");
        idx.push_back(f);
        Cell c = 0;
        bool has;
        try {
            has = ToCell(Def(f), values[i], c);
        } catch (const DataError&) {
            return false;   // a value the field cannot hold matches no row
        }
        if (has) k.Set(static_cast<int>(i), c);
        else k.SetNull(static_cast<int>(i));
    }
    Impl& p = *p_;
    RowStore& s = *p.store;
    Tree& t = p.T();
    std::uint32_t found = NIL;
    // Search fields that continue the index after the restricted prefix: binary search.
    int pre = p.restr == Impl::Restr::None ? 0 : p.keyLen;
    bool indexed = idx.size() + static_cast<size_t>(pre) <= t.fields.size() && !idx.empty();
    for (size_t i = 0; indexed && i < idx.size(); ++i)
        if (t.fields[static_cast<size_t>(pre) + i] != idx[i]) indexed = false;
    if (indexed) {
        Record full;
        full.cells.assign(static_cast<size_t>(pre) + idx.size(), 0);
        for (int i = 0; i < pre; ++i) {
            if (p.key.IsNull(i)) full.SetNull(i);
            else full.Set(i, p.key.cells[static_cast<size_t>(i)]);
        }
        for (size_t i = 0; i < idx.size(); ++i) {
            int j = pre + static_cast<int>(i);
            if (k.IsNull(static_cast<int>(i))) full.SetNull(j);
            else full.Set(j, k.cells[i]);
        }
        int n = static_cast<int>(full.cells.size());
        std::uint32_t r = s.LowerBound(t, full, n);
        std::uint32_t x = t.Select(r);
        if (x != NIL && s.ComparePrefix(t, x, full, n) == 0) found = x;
    } else {
        p.Bounds();
        for (std::uint32_t x = t.Select(p.lo), i = p.lo; x != NIL && i < p.hi; x = t.Succ(x), ++i) {
            bool ok = true;
            for (size_t j = 0; j < idx.size() && ok; ++j) {
                bool an = s.IsNull(x, idx[j]), bn = k.IsNull(static_cast<int>(j));
                ok = an == bn && (an || s.At(x, idx[j]) == k.cells[j]);
            }
            if (ok) { found = x; break; }
        }
    }
    if (found == NIL) return false;
    p.cur = found;
    bof_ = eof_ = false;
    p.Refresh();
    p.EmitCurrent();
    p.FireScroll();
    p.NotifyDetails();
    return true;
}

// The first row of the view whose key fields hold `values`; NIL when none. A single-field search
// remembers its answer until the rows change, since calculated fields look the same few
// reference rows up again and again.
std::uint32_t Table::FindRow(const std::string& keyFields, const std::vector<Variant>& values) {
    CheckActive(*this);
    std::vector<int> idx;
    if (keyFields.find(';') == std::string::npos) {
        int f = FindField(keyFields);
        if (f < 0) Fail(name_ + ": Field '" + keyFields + "' not found");
        idx.push_back(f);
    } else {
        for (const auto& n : SplitNames(keyFields)) {
            int f = FindField(n);
            if (f < 0) Fail(name_ + ": Field '" + n + "' not found");
            idx.push_back(f);
        }
    }
    if (idx.size() != values.size()) Fail(name_ + ": число значений не совпадает с числом полей поиска");
    Record k;
    k.cells.assign(idx.size(), 0);
    for (size_t i = 0; i < idx.size(); ++i) {
        Cell c = 0;
        bool has;
        try {
            has = ToCell(Def(idx[i]), values[i], c);
        } catch (const DataError&) {
            return NIL;   // a value the field cannot hold matches no row
        }
        if (has) k.Set(static_cast<int>(i), c);
        else k.SetNull(static_cast<int>(i));
    }
    Impl& p = *p_;
    RowStore& s = *p.store;
    s.lookedUp = true;   // calculated fields may now show its rows
    const bool single = idx.size() == 1;
    if (single && p.lookupVersion == s.version && p.lookupField == idx[0] && p.lookupNull == k.IsNull(0) &&
        p.lookupCell == k.cells[0] && p.lookupView == p.viewGen)
        return p.lookupSlot;
    Tree& t = p.T();
    p.Bounds();
    std::uint32_t found = NIL;
    for (std::uint32_t x = t.Select(p.lo), i = p.lo; x != NIL && i < p.hi; x = t.Succ(x), ++i) {
        bool ok = true;
        for (size_t j = 0; j < idx.size() && ok; ++j) {
            bool an = s.IsNull(x, idx[j]), bn = k.IsNull(static_cast<int>(j));
            ok = an == bn && (an || s.At(x, idx[j]) == k.cells[j]);
        }
        if (ok) { found = x; break; }
    }
    if (single) {
        p.lookupVersion = s.version;
        p.lookupView = p.viewGen;
        p.lookupField = idx[0];
        p.lookupNull = k.IsNull(0);
        p.lookupCell = k.cells[0];
        p.lookupSlot = found;
    }
    return found;
}

Variant Table::Lookup(const std::string& keyFields, const std::vector<Variant>& values, const std::string& resultField) {
    CheckActive(*this);
    int rf = FindField(resultField);
    if (rf < 0) Fail(name_ + ": Field '" + resultField + "' not found");
    std::uint32_t x = FindRow(keyFields, values);
    if (x == NIL) return {};
    return CellVariant(Def(rf), p_->store->IsNull(x, rf), p_->store->At(x, rf));
}

void Table::LookupInto(const std::string& keyField, const Variant& value, const std::string& resultField, const Field& target) {
    CheckActive(*this);
    int rf = FindField(resultField);
    if (rf < 0) Fail(name_ + ": Field '" + resultField + "' not found");
    CopyFound(FindRow(keyField, {value}), rf, target);
}

void Table::LookupInto(int keyField, std::int64_t key, int resultField, const Field& target) {
    CheckActive(*this);
    if (keyField < 0 || keyField >= FieldCount() || resultField < 0 || resultField >= FieldCount())
        Fail(name_ + ": нет такого поля");
    CopyFound(FindRowByInt(keyField, key), resultField, target);
}

std::uint32_t Table::FindRowByInt(int field, std::int64_t key) {
    if (!p_->store->IsIntField(field)) return FindRow(Def(field).name, {Variant(key)});
    Impl& p = *p_;
    RowStore& s = *p.store;
    s.lookedUp = true;
    const Cell c = CellFromInt(key);
    if (p.lookupVersion == s.version && p.lookupField == field && !p.lookupNull && p.lookupCell == c &&
        p.lookupView == p.viewGen)
        return p.lookupSlot;
    Tree& t = p.T();
    p.Bounds();
    std::uint32_t found = NIL;
    for (std::uint32_t x = t.Select(p.lo), i = p.lo; x != NIL && i < p.hi; x = t.Succ(x), ++i)
        if (!s.IsNull(x, field) && s.At(x, field) == c) { found = x; break; }
    p.lookupVersion = s.version;
    p.lookupView = p.viewGen;
    p.lookupField = field;
    p.lookupNull = false;
    p.lookupCell = c;
    p.lookupSlot = found;
    return found;
}

void Table::CopyFound(std::uint32_t x, int rf, const Field& target) {
    Table& tt = *target.t_;
    const FieldDef& td = target.Def();
    const FieldDef& sd = Def(rf);
    bool sameKind = td.type == sd.type;
    if (sameKind && td.type == FieldType::Text) sameKind = td.size <= 0 || (sd.size > 0 && td.size >= sd.size);
    if (sameKind && td.type == FieldType::Decimal)
        sameKind = td.Places() == sd.Places() &&
                   (td.size == 0 || (sd.size > 0 && td.size - std::max(td.scale, 0) >= sd.size - std::max(sd.scale, 0)));
    if (!sameKind || x == NIL || !tt.p_->calcRec) {
        target.SetValue(x == NIL ? Variant() : CellVariant(sd, p_->store->IsNull(x, rf), p_->store->At(x, rf)));
        return;
    }
    // Same type and room enough: the cell is copied as it is (texts are shared).
    Record& r = *tt.p_->calcRec;
    if (p_->store->IsNull(x, rf)) r.SetNull(target.Index());
    else r.Set(target.Index(), p_->store->At(x, rf));
}

Bookmark Table::GetBookmark() const {
    if (!Active() || p_->cur == NIL) return {};
    return {p_->cur, p_->store->seqs[p_->cur]};
}

bool Table::BookmarkValid(const Bookmark& b) const {
    return !b.IsNull() && p_->store->Live(b.slot) && p_->store->seqs[b.slot] == b.seq;
}

void Table::GotoBookmark(const Bookmark& b) {
    CheckActive(*this);
    CheckBrowseMode();
    if (!BookmarkValid(b) || !p_->InView(b.slot)) Fail("Record not found");
    p_->cur = b.slot;
    bof_ = eof_ = false;
    p_->Refresh();
    p_->EmitCurrent();
    p_->FireScroll();
    p_->NotifyDetails();
}

void Table::DisableControls() { ++disableCount_; }

void Table::EnableControls() {
    if (disableCount_ == 0) return;
    if (--disableCount_ == 0 && p_->pendingReset) {
        p_->pendingReset = false;
        p_->EmitReset();
        p_->EmitCurrent();
    }
}

// ---- editing --------------------------------------------------------------------------------------

void Table::CheckBrowseMode() {
    CheckActive(*this);
    p_->UpdateDisplays();
    if (!IsEditing()) return;
    if (modified_) Post();
    else Cancel();
}

namespace {
void CheckWritable(const Table& t) {
    if (t.ReadOnly) Fail("Cannot modify a read-only dataset");
}
} // namespace

void Table::PostMasterInsert() {
    // A detail row is never started under a master row that is not stored yet: the master's
    // pending insert is posted first, and a refusal of that post stops the detail insert.
    Table* m = master_ ? master_->DataSet : nullptr;
    if (m && !hasRange_ && m->GetState() == State::Insert) m->Post();
}

void Table::Insert() {
    CheckActive(*this);
    CheckBrowseMode();
    PostMasterInsert();
    CheckWritable(*this);
    Impl& p = *p_;
    int pos = p.cur == NIL ? 0 : p.PosOf(p.cur);
    StartInsert(pos);
}

void Table::Append() {
    CheckActive(*this);
    CheckBrowseMode();
    PostMasterInsert();
    CheckWritable(*this);
    // A new row at the end: it shows after the last row of the view.
    Impl& p = *p_;
    int n = p.Count();
    p.cur = p.RowAt(n - 1);
    p.Refresh();
    StartInsert(n);
}

void Table::StartInsert(int pos) {
    Impl& p = *p_;
    p.insertPos = pos;
    state_ = State::Insert;
    modified_ = false;
    p.EmptyBuf();
    if (master_ && !hasRange_ && p.masterKeyValid && p.restr == Impl::Restr::Master) {
        for (int i = 0; i < p.keyLen; ++i) {
            int f = p.linkFields[static_cast<size_t>(i)];
            if (p.masterKey.IsNull(i)) p.buf.SetNull(f);
            else p.buf.Set(f, p.masterKey.cells[static_cast<size_t>(i)]);
        }
    }
    p.RunCalc(p.buf, pos);
    p.Emit([pos](TableListener* l) { l->RowAboutToBeInserted(pos); l->RowInserted(pos); });
    p.EmitCurrent();
    p.NotifyDetails();
    p.inAfterInsert = true;
    try {
        if (AfterInsert) AfterInsert(*this);
    } catch (...) {
        p.inAfterInsert = false;
        throw;
    }
    p.inAfterInsert = false;
    p.FireScroll();
}

void Table::Edit() {
    CheckActive(*this);
    if (IsEditing()) return;
    CheckWritable(*this);
    if (p_->cur == NIL) {
        Insert();
        return;
    }
    state_ = State::Edit;
    modified_ = false;
    p_->editSlot = p_->cur;
    p_->EmitCurrent();
}

void Table::Post() {
    CheckActive(*this);
    p_->UpdateDisplays();
    if (!IsEditing()) return;
    Impl& p = *p_;
    RowStore& s = *p.store;
    if (BeforePost) BeforePost(*this);   // a veto leaves the row in edit or insert
    if (!IsEditing()) return;            // the rule finished the edit itself
    if (state_ == State::Insert) p.RunCalc(p.buf, p.insertPos);
    else p.RunCalc(p.buf, -1, p.editSlot);

    // Where every other cursor sees the row before the change.
    // (Positions matter only to cursors that have displays bound to them.)
    std::vector<std::pair<Table*, int>> before;
    for (Table* c : s.cursors) {
        if (c == this || !c->Active()) continue;
        int pos = -1;
        if (!c->p_->listeners.empty() && state_ == State::Edit && c->p_->InView(p.editSlot))
            pos = c->p_->ModelPos(c->p_->PosOf(p.editSlot));
        before.push_back({c, pos});
    }

    std::uint32_t slot;
    bool wasInsert = state_ == State::Insert;
    int fromPos = (wasInsert || p.listeners.empty()) ? p.insertPos : p.ModelPos(p.PosOf(p.editSlot));
    if (wasInsert) {
        slot = s.Allocate();
        s.StoreRecord(slot, p.buf);
        std::uint32_t orderRank;
        if (p.indexFields.empty() && p.cur != NIL && s.Live(p.cur) && p.insertPos < p.Count())
            orderRank = s.order.Rank(p.cur);
        else
            orderRank = s.order.Size();
        s.PlaceInOrder(slot, orderRank);
        for (auto& t : s.indexes) t->InsertAt(slot, s.KeyedRank(*t, slot), s.NextPriority());
    } else {
        slot = p.editSlot;
        if (!s.Live(slot)) Fail("Record not found");
        // Re-place the row in every index whose fields changed.
        std::vector<Tree*> moved;
        for (auto& t : s.indexes) {
            bool changed = false;
            for (int f : t->fields) {
                bool on = s.IsNull(slot, f), nn = p.buf.IsNull(f);
                if (on != nn || (!on && s.At(slot, f) != p.buf.cells[static_cast<size_t>(f)])) { changed = true; break; }
            }
            if (changed) { t->Erase(slot); moved.push_back(t.get()); }
        }
        s.StoreRecord(slot, p.buf);
        for (Tree* t : moved) t->InsertAt(slot, s.KeyedRank(*t, slot), s.NextPriority());
    }
    s.Changed();
    state_ = State::Browse;
    modified_ = false;
    p.insertPos = -1;
    p.editSlot = NIL;
    p.cur = slot;
    bof_ = eof_ = false;
    if (!p.InView(slot)) p.GoFirst();   // the row left this view (its link field changed)
    else p.Refresh();

    if (p.cur == slot) {
        if (!p.listeners.empty()) {
            int to = p.PosOf(slot);
            if (to != fromPos) p.Emit([fromPos, to](TableListener* l) { l->RowAboutToMove(fromPos, to); l->RowMoved(fromPos, to); });
            else p.Emit([to](TableListener* l) { l->RowChanged(to); });
        }
    } else {
        p.EmitReset();
    }
    p.EmitCurrent();

    for (const auto& seen : before) {
        Table* c = seen.first;
        const int pos = seen.second;
        Impl& q = *c->p_;
        if (q.listeners.empty() && q.cur != slot && q.cur != NIL) continue;
        bool inNow = q.InView(slot);
        int now = (inNow && !q.listeners.empty()) ? q.ModelPos(q.PosOf(slot)) : -1;
        if (pos >= 0 && now >= 0) {
            if (pos != now) q.Emit([pos, now](TableListener* l) { l->RowAboutToMove(pos, now); l->RowMoved(pos, now); });
            else q.Emit([now](TableListener* l) { l->RowChanged(now); });
        } else if (pos >= 0) {
            q.Emit([pos](TableListener* l) { l->RowAboutToBeRemoved(pos); l->RowRemoved(pos); });
        } else if (now >= 0) {
            q.Emit([now](TableListener* l) { l->RowAboutToBeInserted(now); l->RowInserted(now); });
        }
        if (q.cur == slot && !c->IsEditing()) {
            if (!inNow) q.GoFirst();
            else q.Refresh();
            q.EmitCurrent();
            q.NotifyDetails();
        } else if (q.cur == NIL && !c->IsEditing() && inNow) {
            q.GoFirst();
            q.EmitCurrent();
            q.NotifyDetails();
        }
    }
    p.NotifyDetails();
}

void Table::Cancel() {
    CheckActive(*this);
    p_->AskDisplays([](TableListener* l) { l->DiscardEditor(); });
    if (!IsEditing()) return;
    Impl& p = *p_;
    bool wasInsert = state_ == State::Insert;
    int pos = wasInsert ? p.insertPos : CurrentPos();
    state_ = State::Browse;
    modified_ = false;
    p.insertPos = -1;
    p.editSlot = NIL;
    p.Refresh();
    if (wasInsert) p.Emit([pos](TableListener* l) { l->RowAboutToBeRemoved(pos); l->RowRemoved(pos); });
    else if (pos >= 0) p.Emit([pos](TableListener* l) { l->RowChanged(pos); });
    p.EmitCurrent();
    p.NotifyDetails();
    if (wasInsert) p.FireScroll();
}

void Table::Delete() {
    CheckActive(*this);
    if (state_ == State::Insert) {
        Cancel();
        return;
    }
    p_->UpdateDisplays();
    CheckWritable(*this);
    Impl& p = *p_;
    if (state_ == State::Edit) {
        state_ = State::Browse;
        modified_ = false;
        p.editSlot = NIL;
        p.Refresh();
        p.EmitCurrent();
    }
    if (p.cur == NIL || !p.InView(p.cur)) Fail("Cannot perform this operation on an empty dataset");
    if (BeforeDelete) BeforeDelete(*this);
    if (IsEditing()) Cancel();
    std::uint32_t slot = p.cur;
    if (slot == NIL || !p.store->Live(slot)) return;
    RowStore& s = *p.store;

    // Each cursor standing on the row moves to the next row of its view, or the previous one.
    struct Fix { Table* c; int pos; std::uint32_t next; bool onRow; };
    std::vector<Fix> fixes;
    for (Table* c : s.cursors) {
        if (!c->Active()) continue;
        Impl& q = *c->p_;
        Fix f{c, -1, NIL, false};
        if (!q.listeners.empty() && q.InView(slot)) {
            f.pos = q.ModelPos(q.PosOf(slot));
            q.Emit([pos = f.pos](TableListener* l) { l->RowAboutToBeRemoved(pos); });
        }
        if (q.cur == slot) {
            f.onRow = true;
            f.next = q.NextInView(slot);
            if (f.next == NIL) f.next = q.PrevInView(slot);
        }
        fixes.push_back(f);
    }
    s.order.Erase(slot);
    for (auto& t : s.indexes) t->Erase(slot);
    s.Release(slot);
    s.Changed();
    for (auto& f : fixes) {
        Impl& q = *f.c->p_;
        if (f.onRow) {
            q.cur = f.next;
            if (f.c->state_ == State::Edit && q.editSlot == slot) {
                f.c->state_ = State::Browse;
                f.c->modified_ = false;
                q.editSlot = NIL;
            }
            if (!f.c->IsEditing()) q.Refresh();
            f.c->eof_ = f.c->bof_ = (q.cur == NIL);
        }
        if (f.pos >= 0) q.Emit([pos = f.pos](TableListener* l) { l->RowRemoved(pos); });
        if (f.onRow) q.EmitCurrent();
    }
    p.FireScroll();
    for (auto& f : fixes)
        if (f.onRow) f.c->p_->NotifyDetails();
}

// ---- clone cursors ---------------------------------------------------------------------------------

std::unique_ptr<Table> Table::CloneCursor() {
    std::unique_ptr<Table> c(new Table(name_, p_->store));
    c->state_ = Active() ? State::Browse : State::Inactive;
    if (Active()) {
        c->p_->cur = (p_->cur != NIL && p_->store->Live(p_->cur)) ? p_->cur : p_->store->order.First();
        c->bof_ = c->eof_ = (c->p_->cur == NIL);
        c->p_->Refresh();
    }
    return c;
}

// ---- whole store -----------------------------------------------------------------------------------------

std::size_t Table::StoreRowCount() const { return p_->store->live; }

std::int64_t Table::StoreMaxInt(int field, std::int64_t empty) const {
    RowStore& s = *p_->store;
    if (field < 0 || field >= s.F) Fail(name_ + ": нет поля с номером " + std::to_string(field));
    if (!s.IsIntField(field)) Fail(name_ + ": поле " + Def(field).name + " не целое");
    return s.MaxInt(field, empty);
}

// ---- display access ------------------------------------------------------------------------------------

void Table::AddListener(TableListener* l) { p_->listeners.push_back(l); }
void Table::RemoveListener(TableListener* l) {
    auto& v = p_->listeners;
    v.erase(std::remove(v.begin(), v.end(), l), v.end());
}

int Table::ViewCount() const {
    if (!Active()) return 0;
    return p_->Count() + (state_ == State::Insert ? 1 : 0);
}

int Table::CurrentPos() const {
    if (!Active()) return -1;
    if (state_ == State::Insert) return p_->insertPos;
    if (p_->cur == NIL) return -1;
    return p_->ModelPos(p_->PosOf(p_->cur));
}

int Table::InsertPos() const { return state_ == State::Insert ? p_->insertPos : -1; }

void Table::MoveTo(int pos) {
    CheckActive(*this);
    if (pos == CurrentPos()) return;
    // Resolve the row first: posting or dropping a row being inserted shifts positions.
    int real = pos;
    if (state_ == State::Insert && pos > p_->insertPos) real = pos - 1;
    std::uint32_t s = p_->RowAt(real);
    CheckBrowseMode();
    if (s == NIL || !p_->store->Live(s)) return;
    p_->cur = s;
    bof_ = eof_ = false;
    p_->Refresh();
    p_->EmitCurrent();
    p_->FireScroll();
    p_->NotifyDetails();
}

namespace {
// The record shown at a model position: the active record for the current row (edit or
// insert buffer included), otherwise the stored row with calculated fields computed afresh.
const Record* RecordAt(Table& t, Table::Impl& p, int pos) {
    if (pos == t.CurrentPos()) return &p.Shown();
    int real = pos;
    if (p.insertPos >= 0 && pos > p.insertPos) real = pos - 1;
    std::uint32_t s = p.RowAt(real);
    if (s == NIL) return nullptr;
    if (!t.OnCalcFields) {
        p.store->LoadRecord(s, p.disp);
        return &p.disp;
    }
    // Cached for the cells of one row while neither its own store nor a store that calculated
    // fields look rows up in has changed.
    if (p.dispSlot != s || p.dispVersion != p.store->version || p.dispChange != RowStore::anyChange || p.dispPos != pos) {
        p.store->LoadRecord(s, p.disp);
        p.RunCalc(p.disp, real);
        p.dispSlot = s;
        p.dispVersion = p.store->version;
        p.dispChange = RowStore::anyChange;
        p.dispPos = pos;
    }
    return &p.disp;
}
} // namespace

Variant Table::ValueAt(int pos, int field) {
    if (!Active()) return {};
    const Record* r = RecordAt(*this, *p_, pos);
    if (!r) return {};
    return CellVariant(Def(field), r->IsNull(field), r->cells[static_cast<size_t>(field)]);
}

std::string Table::DisplayTextAt(int pos, int field) {
    if (!Active()) return {};
    const Record* r = RecordAt(*this, *p_, pos);
    if (!r) return {};
    return DisplayOf(Def(field), r->IsNull(field), r->cells[static_cast<size_t>(field)]);
}

void Table::RefreshCurrent() {
    if (!Active()) return;
    if (IsEditing()) p_->RunCalc(p_->buf, CurrentPos());
    else p_->Refresh();
    p_->dispSlot = NIL;
    int pos = CurrentPos();
    if (pos >= 0) p_->Emit([pos](TableListener* l) { l->RowChanged(pos); });
}

} // namespace nb
