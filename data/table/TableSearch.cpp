// The cursor's searches: Locate moves to the first row of the view that holds the values,
// Lookup and LookupInto read a field of it without moving; a search on the leading fields of
// the index order in force is a binary search, any other a scan of the view.

#include <algorithm>

#include "data/table/FieldConvert.h"
#include "data/table/Messages.h"
#include "data/table/RowStore.h"
#include "data/table/Table.h"
#include "data/table/TableImpl.h"

namespace nb {

namespace {
[[noreturn]] void Fail(const std::string& text) { throw DataError(text); }
}   // namespace

bool Table::Locate(const std::string& fields, const std::vector<Variant>& values) {
    CheckActive(*this);
    LeaveRow();
    const std::vector<int> idx = SearchFields(*this, fields, values.size());
    const auto k = SearchKey(*this, idx, values);
    if (!k) return false;
    const std::uint32_t found = p_->Seek(idx, *k);
    if (found == NIL) return false;
    p_->GoRow(found);
    return true;
}

std::uint32_t Table::Impl::Scan(std::span<const int> idx, const Record& k) {
    RowStore& s = *store;
    Tree& t = T();
    Bounds();
    for (std::uint32_t x = t.Select(lo), i = lo; x != NIL && i < hi; x = t.Succ(x), ++i) {
        bool ok = true;
        for (size_t j = 0; j < idx.size() && ok; ++j) {
            bool an = s.IsNull(x, idx[j]), bn = k.IsNull(static_cast<int>(j));
            ok = an == bn && (an || s.At(x, idx[j]) == k.cells[j]);
        }
        if (ok) return x;
    }
    return NIL;
}

std::uint32_t Table::Impl::Seek(std::span<const int> idx, const Record& k) {
    RowStore& s = *store;
    Tree& t = T();
    // Search fields that continue the index after the restricted prefix: binary search.
    const int pre = restr == Restr::None ? 0 : keyLen;
    bool indexed = idx.size() + static_cast<size_t>(pre) <= t.fields.size() && !idx.empty();
    for (size_t i = 0; indexed && i < idx.size(); ++i)
        if (t.fields[static_cast<size_t>(pre) + i] != idx[i]) indexed = false;
    if (!indexed) return Scan(idx, k);
    Record full;
    full.cells.assign(static_cast<size_t>(pre) + idx.size(), 0);
    for (int i = 0; i < pre; ++i) {
        if (key.IsNull(i))
            full.SetNull(i);
        else
            full.Set(i, key.cells[static_cast<size_t>(i)]);
    }
    for (size_t i = 0; i < idx.size(); ++i) {
        int j = pre + static_cast<int>(i);
        if (k.IsNull(static_cast<int>(i)))
            full.SetNull(j);
        else
            full.Set(j, k.cells[i]);
    }
    const int n = static_cast<int>(full.cells.size());
    std::uint32_t lo, hi;
    return s.EqualRange(t, full, n, lo, hi);
}

// A single-field search remembers its answer until the rows or the view change, since
// calculated fields look the same few reference rows up again and again.
std::uint32_t Table::Impl::FindKey(std::span<const int> idx, const Record& k) {
    RowStore& s = *store;
    s.lookedUp = true;   // calculated fields may now show its rows
    const bool single = idx.size() == 1;
    if (!single) return Scan(idx, k);
    if (lookupVersion != s.version || lookupView != viewGen) {
        lookupVersion = s.version;
        lookupView = viewGen;
        lookedUpCount = nextLookedUp = 0;
    }
    const bool isNull = k.IsNull(0);
    const Cell cell = isNull ? 0 : k.cells[0];
    for (std::size_t i = 0; i < lookedUpCount; ++i) {
        const LookedUp& l = lookedUp[i];
        if (l.field == idx[0] && l.isNull == isNull && l.cell == cell) return l.slot;
    }
    const std::uint32_t found = Scan(idx, k);
    lookedUp[nextLookedUp] = {idx[0], isNull, cell, found};
    nextLookedUp = (nextLookedUp + 1) % lookedUp.size();
    lookedUpCount = std::max(lookedUpCount, nextLookedUp == 0 ? lookedUp.size() : nextLookedUp);
    return found;
}

// The first row of the view whose key fields hold `values`; NIL when none.
std::uint32_t Table::FindRow(const std::string& keyFields, const std::vector<Variant>& values) {
    CheckActive(*this);
    const std::vector<int> idx = SearchFields(*this, keyFields, values.size());
    const auto k = SearchKey(*this, idx, values);
    return k ? p_->FindKey(idx, *k) : NIL;
}

Variant Table::Lookup(const std::string& keyFields, const std::vector<Variant>& values,
                      const std::string& resultField) {
    CheckActive(*this);
    int rf = FindField(resultField);
    if (rf < 0) Fail(FieldNotFoundText(name_, resultField));
    std::uint32_t x = FindRow(keyFields, values);
    if (x == NIL) return {};
    return CellVariant(Def(rf), p_->store->IsNull(x, rf), p_->store->At(x, rf));
}

void Table::LookupInto(const std::string& keyField, const Variant& value, const std::string& resultField,
                       const Field& target) {
    CheckActive(*this);
    int rf = FindField(resultField);
    if (rf < 0) Fail(FieldNotFoundText(name_, resultField));
    CopyFound(FindRow(keyField, {value}), rf, target);
}

void Table::LookupInto(int keyField, std::int64_t key, int resultField, const Field& target) {
    CheckActive(*this);
    if (keyField < 0 || keyField >= FieldCount() || resultField < 0 || resultField >= FieldCount())
        Fail(NoFieldNumberText(name_));
    CopyFound(FindRowByInt(keyField, key), resultField, target);
}

std::uint32_t Table::FindRowByInt(int field, std::int64_t key) {
    if (!p_->store->IsIntField(field)) return FindRow(Def(field).name, {Variant(key)});
    Record& k = p_->probe;
    k.cells.assign(1, CellFromInt(key));
    k.nulls = 0;
    return p_->FindKey(std::span<const int>(&field, 1), k);
}

void Table::CopyFound(std::uint32_t x, int rf, const Field& target) {
    Table& tt = *target.t_;
    const FieldDef& td = target.Def();
    const FieldDef& sd = Def(rf);
    if (!CellCopiesAsIs(td, sd) || x == NIL || !tt.p_->calcRec) {
        target.SetValue(x == NIL ? Variant() : CellVariant(sd, p_->store->IsNull(x, rf), p_->store->At(x, rf)));
        return;
    }
    // Same type and room enough: the cell is copied as it is (texts are shared).
    Record& r = *tt.p_->calcRec;
    if (p_->store->IsNull(x, rf))
        r.SetNull(target.Index());
    else
        r.Set(target.Index(), p_->store->At(x, rf));
}

}   // namespace nb
