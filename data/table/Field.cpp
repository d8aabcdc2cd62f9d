// Fields of the active record and the conversions between cells, values and texts.

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/table/Codec.h"
#include "data/table/FieldConvert.h"
#include "data/table/Messages.h"
#include "data/table/RowStore.h"
#include "data/table/Table.h"
#include "data/table/TableImpl.h"

namespace nb {

namespace {

// Converts between typed values, texts and the 64-bit cells a row stores, and carries out reads
// and writes for a handle on one field. A read asks the table for the record to show and decodes
// its cell by the field's type. A typed setter wraps its argument in a Variant for SetValue, which
// checks the table's state, has ValueToCell pick the converter for the field's type, and hands the
// finished cell to Put. SetFrom can skip the conversion when the source's limits guarantee a fit.
// Refusals are thrown as DataError during the checks and the conversion, ahead of the write in
// Put.
[[noreturn]] void Fail(const std::string& text) { throw DataError(text); }

[[noreturn]] void OutOfRange(const FieldDef& d) { Fail(OutOfRangeText(FieldQuote(d))); }

// A whole number an integer field of type `d` can hold.
std::int64_t InRange(const FieldDef& d, std::int64_t x) {
    bool fits = true;
    if (d.type == FieldType::Integer)
        fits = x >= std::numeric_limits<std::int32_t>::min() && x <= std::numeric_limits<std::int32_t>::max();
    else if (d.type == FieldType::Smallint)
        fits = x >= kSmallintMin && x <= kSmallintMax;
    if (!fits) Fail(ValueOutOfRangeText(x, FieldQuote(d)));
    return x;
}

// A typed whole number.
std::int64_t WholeOfText(const std::string& s) {
    auto p = ParseDecimal(s);
    // The parsed figure is scaled by 10^4, so a remainder means a fraction: "12,5" is 125000,
    // leaves 5000 and is refused rather than rounded, while "12,0" is 120000 and gives 12.
    if (!p || *p % kDecScale != 0) Fail(NotIntegerText(s));
    return *p / kDecScale;
}

// A typed figure, scaled.
std::int64_t ScaledOfText(const std::string& s) {
    auto p = ParseDecimal(s);
    if (!p) Fail(NotNumberText(s));
    return *p;
}

// A figure typed into a field, too large to be read at all: refused for its size, as a smaller
// figure still too large for the field is, not as a text that is no number.
// `figure` is written plainly (PlainFigureText).
[[noreturn]] void FigureTooLarge(const FieldDef& d, const std::string& figure) {
    if (d.type != FieldType::Decimal) Fail(ValueOutOfRangeText(figure, FieldQuote(d)));
    const int intDigits = d.size - std::max(d.scale, 0);
    // Counts the digits before the separator. Without a separator find gives npos and min falls
    // back to the whole length; the minus sign is taken off, so "-1234567,5" counts 7.
    const std::size_t whole = std::min(figure.find(DecimalSeparator()), figure.size()) - (figure[0] == '-' ? 1 : 0);
    if (d.size > 0 && whole > static_cast<std::size_t>(intDigits))
        Fail(TooManyDigitsText(figure, FieldQuote(d), intDigits));
    OutOfRange(d);   // as many digits as the field has, but more than the component can hold
}

std::int64_t WholeOfText(const FieldDef& d, const std::string& s) {
    // Runs the size check after parsing has failed, to choose the right refusal. A large figure
    // with a fraction falls through to the plain overload and is refused as not whole. The point
    // is passed as separator so that the search for '.' does not depend on the program's decimal
    // separator.
    if (!ParseDecimal(s))
        if (auto figure = PlainFigureText(s, '.'); figure && figure->find('.') == std::string::npos)
            FigureTooLarge(d, *figure);
    return WholeOfText(s);
}

std::int64_t ScaledOfText(const FieldDef& d, const std::string& s) {
    if (!ParseDecimal(s))
        if (auto figure = PlainFigureText(s, DecimalSeparator())) FigureTooLarge(d, *figure);
    return ScaledOfText(s);
}

bool IntegerCell(const FieldDef& d, const Variant& v, Cell& out) {
    // Decimals round half to even (2.5 is 25000 scaled and gives 2) and dates are cut towards
    // zero, but a text with a fraction is refused. The result still has to pass InRange, so 40000
    // fits an Integer field and not a Smallint one.
    std::int64_t x = 0;
    switch (v.kind()) {
    case Variant::Kind::Int: x = v.AsInt64(); break;
    case Variant::Kind::Dec: x = RoundScaledToWhole(v.AsScaled()); break;
    case Variant::Kind::Date: x = static_cast<std::int64_t>(v.AsDouble()); break;
    case Variant::Kind::Text: x = WholeOfText(d, v.AsString()); break;
    default: return false;
    }
    out = CellFromInt(InRange(d, x));
    return true;
}

// A scaled value as the decimal field `d` keeps it: rounded to its places, within its precision.
Cell DecimalOfScaled(const FieldDef& d, std::int64_t scaled) {
    // Rounding has to come before the digit count because it can add a digit: with precision 5 and
    // scale 2, 999.996 becomes 1000.00, whose 4 whole digits exceed the 3 allowed. A size of 0
    // means no precision limit.
    if (d.Places() == 2) scaled = RoundScaledToCents(scaled);
    if (d.size > 0) {
        int intDigits = d.size - std::max(d.scale, 0);
        if (DecimalIntegerDigits(scaled) > intDigits)
            Fail(TooManyDigitsText(FormatDecimalPlain(scaled, DecimalSeparator()), FieldQuote(d), intDigits));
    }
    return CellFromInt(scaled);
}

bool DecimalCell(const FieldDef& d, const Variant& v, Cell& out) {
    std::int64_t scaled = 0;
    switch (v.kind()) {
    case Variant::Kind::Int: {
        std::int64_t x = v.AsInt64();
        // Tested by division before multiplying, since signed overflow is undefined; the largest
        // whole number that passes is 922337203685477.
        if (x > std::numeric_limits<std::int64_t>::max() / kDecScale ||
            x < std::numeric_limits<std::int64_t>::min() / kDecScale)
            OutOfRange(d);
        scaled = x * kDecScale;
        break;
    }
    case Variant::Kind::Dec: scaled = v.AsScaled(); break;
    case Variant::Kind::Date: {
        auto s = DecimalFromDouble(v.AsDouble());
        if (!s) OutOfRange(d);
        scaled = *s;
        break;
    }
    case Variant::Kind::Text: scaled = ScaledOfText(d, v.AsString()); break;
    default: return false;
    }
    out = DecimalOfScaled(d, scaled);
    return true;
}

Cell DateCell(const FieldDef& d, const Variant& v) {
    // Texts are refused outright, even ones that spell a date; the other kinds are taken as a
    // count of days.
    if (v.kind() == Variant::Kind::Text) Fail(NotDateText(v.AsString()));
    double x = v.AsDateTime();
    // The isfinite test is needed for NaN, which compares false against both limits and would pass
    // them.
    if (!std::isfinite(x) || x < kMinDateTime || x > kMaxDateTime) Fail(BadDateText(FieldQuote(d)));
    return CellFromDouble(x);
}

bool TextCell(const FieldDef& d, const Variant& v, Cell& out) {
    std::string s = v.AsString();
    // An empty text is stored as null, so a text cell written here holds at least one character.
    if (s.empty()) return false;
    auto cp = Utf8ToCp1251(s);
    if (!cp) Fail(NotCp1251Text(FieldQuote(d)));
    // The length is measured after conversion, where each character is one byte: "ёж" takes 4
    // bytes in UTF-8 but counts as 2 here. A size of 0 sets no limit.
    if (d.size > 0 && cp->size() > static_cast<size_t>(d.size))
        Fail(TextTooLongText(FieldQuote(d), static_cast<std::size_t>(d.size), cp->size()));
    // Equal texts share one interned string, which lets Put compare texts by their cells and
    // TextIdentity return an address.
    out = CellFromStr(InternCp1251(*cp));
    return true;
}

}   // namespace

// ---- conversions ----------------------------------------------------------------------

std::string FieldQuote(const FieldDef& d) { return "«" + d.Caption() + "»"; }

Variant CellVariant(const FieldDef& d, bool isNull, Cell c) {
    // Null must be ruled out first, because a text cell is a pointer that is dereferenced below.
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

std::string CellDisplayText(const FieldDef& d, bool isNull, Cell c) {
    if (isNull) return {};
    switch (d.type) {
    case FieldType::Integer:
    case FieldType::Smallint: return std::to_string(CellInt(c));
    case FieldType::Decimal: {
        const std::string& f = d.displayFormat;
        auto dot = f.find('.');
        if (!f.empty() && dot != std::string::npos) {
            // The characters after the point give the number of places: "0.##" has two, so 12.3456
            // shows as 12.35 with the program's separator. A format without a point falls back to
            // the plain form.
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

// True means `out` holds the cell to store; false means the field becomes null and `out` is not to
// be used. A value that cannot be held throws instead.
bool ValueToCell(const FieldDef& d, const Variant& v, Cell& out) {
    if (v.IsNull()) return false;
    switch (d.type) {
    case FieldType::Integer:
    case FieldType::Smallint: return IntegerCell(d, v, out);
    case FieldType::Decimal: return DecimalCell(d, v, out);
    case FieldType::DateTime: out = DateCell(d, v); return true;
    case FieldType::Text: return TextCell(d, v, out);
    }
    return false;
}

// ---- Field ----------------------------------------------------------------------------------

const FieldDef& Field::Def() const { return t_->p_->Def(i_); }

bool Field::IsNull() const { return t_->p_->Shown(i_).IsNull(i_); }

std::int64_t Field::AsInt64() const {
    const Record& r = t_->p_->Shown(i_);
    if (r.IsNull(i_)) return 0;
    Cell c = r.cells[static_cast<size_t>(i_)];
    switch (Def().type) {
    case FieldType::Integer:
    case FieldType::Smallint: return CellInt(c);
    case FieldType::Decimal: return RoundScaledToWhole(CellInt(c));
    case FieldType::DateTime: return static_cast<std::int64_t>(CellDouble(c));
    // A text field is parsed at each read, so a text that is no whole number throws here, whereas
    // a decimal field is rounded.
    case FieldType::Text: return WholeOfText(AsString());
    }
    return 0;
}

std::int32_t Field::AsInteger() const {
    std::int64_t v = AsInt64();
    // Needed even though integer fields are held to 32 bits: decimal, date and text fields can
    // yield larger numbers.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        Fail(NotInt32Text(FieldQuote(Def())));
    return static_cast<std::int32_t>(v);
}

double Field::AsFloat() const {
    const Record& r = t_->p_->Shown(i_);
    if (r.IsNull(i_)) return 0;
    Cell c = r.cells[static_cast<size_t>(i_)];
    switch (Def().type) {
    case FieldType::Integer:
    case FieldType::Smallint: return static_cast<double>(CellInt(c));
    case FieldType::Decimal: return static_cast<double>(CellInt(c)) / kDecScale;
    case FieldType::DateTime: return CellDouble(c);
    case FieldType::Text: return static_cast<double>(ScaledOfText(AsString())) / kDecScale;
    }
    return 0;
}

std::int64_t Field::AsScaled() const {
    const Record& r = t_->p_->Shown(i_);
    if (r.IsNull(i_)) return 0;
    Cell c = r.cells[static_cast<size_t>(i_)];
    switch (Def().type) {
    case FieldType::Decimal: return CellInt(c);
    case FieldType::Integer:
    case FieldType::Smallint: return CellInt(c) * kDecScale;
    // Dates and texts go through AsFloat, so a text that is no number throws, while a figure too
    // large for the scaled form reads 0.
    default: return DecimalFromDouble(AsFloat()).value_or(0);
    }
}

double Field::AsDateTime() const { return AsFloat(); }

std::string Field::AsString() const {
    const Record& r = t_->p_->Shown(i_);
    if (r.IsNull(i_)) return {};
    Cell c = r.cells[static_cast<size_t>(i_)];
    switch (Def().type) {
    case FieldType::Integer:
    case FieldType::Smallint: return std::to_string(CellInt(c));
    // Ignores the field's display format, unlike DisplayText, so no kept places are lost: 12.3456
    // under "0.#" still reads in full here.
    case FieldType::Decimal: return FormatDecimalPlain(CellInt(c), DecimalSeparator());
    case FieldType::DateTime: return FormatDateTimeRu(CellDouble(c));
    case FieldType::Text: return Cp1251ToUtf8Lossy(CellStr(c)->view());
    }
    return {};
}

const void* Field::TextIdentity() const {
    const Record& r = t_->p_->Shown(i_);
    if (r.IsNull(i_) || Def().type != FieldType::Text) return nullptr;
    return CellStr(r.cells[static_cast<size_t>(i_)]);
}

Variant Field::Value() const {
    const Record& r = t_->p_->Shown(i_);
    return CellVariant(Def(), r.IsNull(i_), r.cells[static_cast<size_t>(i_)]);
}

std::string Field::DisplayText() const {
    const Record& r = t_->p_->Shown(i_);
    return CellDisplayText(Def(), r.IsNull(i_), r.cells[static_cast<size_t>(i_)]);
}

void Field::CheckSettable() const {
    const Table::Impl& p = *t_->p_;
    const FieldDef& d = Def();
    if (!t_->Active()) Fail(kClosedDataset);
    // Two exclusive modes: while calculated fields are computed, they alone can be set and no edit
    // state is asked for; at other times they are refused and the table must be in edit or insert
    // state.
    if (p.calcRec != nullptr) {
        if (d.kind != FieldKind::Calc) Fail(ReadOnlyFieldText(d.name));
    } else {
        if (!t_->IsEditing()) Fail(kNotEditing);
        if (d.kind == FieldKind::Calc) Fail(ReadOnlyFieldText(d.name));
    }
}

void Field::SetValue(const Variant& v) const {
    CheckSettable();
    Cell c = 0;
    const bool has = ValueToCell(Def(), v, c);   // refuses before anything changes
    Put(has, c);
}

bool CellCopiesAsIs(const FieldDef& to, const FieldDef& from) {
    if (to.type != from.type) return false;
    // The source cell is known to meet the source's limits, so a copy is sound when the target's
    // are at least as wide. A source without a limit can go only into a target without one.
    if (to.type == FieldType::Text) return to.size <= 0 || (from.size > 0 && to.size >= from.size);
    if (to.type == FieldType::Decimal)
        return to.Places() == from.Places() &&
               (to.size == 0 ||
                (from.size > 0 && to.size - std::max(to.scale, 0) >= from.size - std::max(from.scale, 0)));
    return true;
}

void Field::SetFrom(const Field& source) const {
    if (!source.t_->Active() || !CellCopiesAsIs(Def(), source.Def())) {
        SetValue(source.Value());
        return;
    }
    // This path bypasses SetValue and Put checks nothing itself, so the state must be checked
    // here.
    CheckSettable();
    const Record& from = source.t_->p_->Shown(source.i_);
    Put(!from.IsNull(source.i_), from.cells[static_cast<size_t>(source.i_)]);
}

void Field::Put(bool has, Cell c) const {
    Table::Impl& p = *t_->p_;
    const bool calcMode = p.calcRec != nullptr;
    Record& r = p.Active();
    // Has to be worked out before the write below, which overwrites the old cell.
    bool same = has ? (!r.IsNull(i_) && r.cells[static_cast<size_t>(i_)] == c) : r.IsNull(i_);
    if (has)
        r.Set(i_, c);
    else
        r.SetNull(i_);
    // Stops here while calculated fields are computed: going on would start RunCalc again from
    // inside the computation.
    if (calcMode) return;
    // Values set while inAfterInsert is on do not mark the row as modified, but they still
    // recalculate and notify below.
    if (!p.inAfterInsert && !same) t_->modified_ = true;
    if (same) return;
    const bool inserting = t_->GetState() == Table::State::Insert;
    // The position of an existing row is looked up only when there are listeners to tell; -1
    // suppresses the RowChanged event.
    const int pos = inserting ? p.insertPos : (!p.listeners.empty() ? t_->CurrentPos() : -1);
    // Calculated fields are refreshed before listeners and details are told, so that both find
    // them up to date.
    p.RunCalc(p.buf, pos, inserting ? NIL : p.cur);
    if (pos >= 0) p.Emit([pos](TableListener* l) { l->RowChanged(pos); });
    p.NotifyDetails();
}

void Field::SetAsInteger(std::int64_t v) const { SetValue(Variant(v)); }
void Field::SetAsFloat(double v) const {
    const FieldDef& d = Def();
    if (!std::isfinite(v)) Fail(BadNumberText(FieldQuote(d)));
    if (d.type == FieldType::Integer || d.type == FieldType::Smallint) {
        double r = std::nearbyint(v);   // halves to even in the default rounding mode
        // Checked before the cast, because converting a double outside the 64-bit range is
        // undefined. The field's own narrower range is checked later by InRange.
        if (std::fabs(r) > kMaxWholeFloat) OutOfRange(d);
        SetValue(Variant(static_cast<std::int64_t>(r)));
        return;
    }
    if (d.type == FieldType::DateTime) {
        SetValue(Variant::DateTime(v));
        return;
    }
    // Text fields come this way as well as decimal ones, so they receive the figure already
    // rounded to four places.
    auto s = DecimalFromDouble(v);
    if (!s) OutOfRange(d);
    SetValue(Variant::Decimal(*s));
}
void Field::SetAsScaled(std::int64_t scaled) const { SetValue(Variant::Decimal(scaled)); }
void Field::SetAsDateTime(double days) const { SetValue(Variant::DateTime(days)); }
void Field::SetAsString(std::string_view utf8) const {
    // Null is passed explicitly because an empty text value would reach the number or date
    // converter and be refused there.
    if (utf8.empty()) {
        SetValue(Variant());
        return;
    }
    SetValue(Variant(std::string(utf8)));
}
void Field::Clear() const { SetValue(Variant()); }

}   // namespace nb
