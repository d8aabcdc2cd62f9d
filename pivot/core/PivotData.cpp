/*
 * Turns the rows of a table cursor into the filtered, ordered and grouped lines of the grid, and
 * makes texts, footers and exports from them. Rows are read straight from the cursor until a sort,
 * a grouping, a filter or a row notice needs them copied into columns of 64-bit cells, where a
 * text is a dictionary id. Row notices patch the copy and, while few, the sorted rows; Changed
 * marks the lines stale. Flush then rebuilds in a fixed order: sorted rows, groups, lines. Line
 * and group numbers hold until the next rebuild, while row numbers last as long as the copy.
 */
#include "pivot/core/PivotData.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <numeric>

#include "data/table/Codec.h"

namespace nb::pivot {

// The place in this array is the column number that cells_, types_, labels_, filters_ and the
// other per-column arrays are indexed by. The third value is a separate number: ID_RepCath is
// column 7 but has 11 there.
const ColumnInfo kColumns[kColumnCount] = {
    {"dxDBGrid1Name_Depart", "Name_Depart", 0, true, true},
    {"dxDBGrid1Name_Crew", "Name_Crew", 1, true, true},
    {"dxDBGrid1Naimen_DevType", "Naimen_DevType", 2, true, true},
    {"dxDBGrid1Name_DevType", "Name_DevType", 3, true, true},
    {"dxDBGrid1Name_Reps", "Name_Reps", 4, true, true},
    {"dxDBGrid1Cathegory", "Cathegory", 5, true, true},
    {"dxDBGrid1Value", "Value", 6, false, true},
    {"dxDBGrid1ID_RepCath", "ID_RepCath", 11, false, false},
    {"dxDBGrid1ID_Depart", "ID_Depart", 7, false, false},
    {"dxDBGrid1ID_Crew", "ID_Crew", 8, false, false},
    {"dxDBGrid1ID_DevType", "ID_DevType", 9, false, false},
    {"dxDBGrid1ID_DevRep", "ID_DevRep", 10, false, false},
};

int ColumnOfField(const std::string& field) {
    for (int c = 0; c < kColumnCount; ++c)
        if (field == kColumns[c].field) return c;
    return -1;
}

namespace {

// Marks a null in the columns that are not text. As the smallest value it also sorts before every
// real number in ascending order.
constexpr std::int64_t kNull = INT64_MIN;
// The two top bits of a line entry tell a group or footer from a data row, which has neither. Row
// and group numbers must therefore stay below 2^30.
constexpr std::uint32_t kGroupTag = 0x40000000u, kFooterTag = 0x80000000u, kTagMask = 0xC0000000u;
// Up to this many single changes between two flushes are patched into sorted_ by binary search;
// the next one gives that up for a full sort.
constexpr int kIncrementalLimit = 64;
constexpr std::uint32_t NIL32() { return 0xFFFFFFFFu; }

// Primary weights of the Windows-1251 bytes, read off the program's own collation: bytes in
// its order, and neighbours share a weight when only a later character can tell them apart.
const std::array<std::uint16_t, 256>& Weights() {
    static const std::array<std::uint16_t, 256> w = [] {
        std::array<int, 256> bytes;
        std::iota(bytes.begin(), bytes.end(), 0);
        auto one = [](int b) { return std::string(1, static_cast<char>(b)); };
        std::stable_sort(bytes.begin(), bytes.end(), [&](int a, int b) { return CollateCp1251(one(a), one(b)) < 0; });
        std::array<std::uint16_t, 256> out{};
        // Weights start at 1, so the zero pair that CollationKeyCp1251 writes after the last
        // character is lower than any weight, and a text sorts before its own extensions.
        std::uint16_t weight = 1;
        for (int i = 0; i < 256; ++i) {
            if (i > 0) {
                // Same weight when "xb" sorts after "ya" although x sorts before y.
                const std::string xb = one(bytes[static_cast<size_t>(i - 1)]) + "b";
                const std::string ya = one(bytes[static_cast<size_t>(i)]) + "a";
                if (CollateCp1251(xb, ya) < 0) ++weight;
            }
            out[static_cast<size_t>(bytes[static_cast<size_t>(i)])] = weight;
        }
        return out;
    }();
    return w;
}

// Flipping the sign bit makes unsigned order match signed order: INT64_MIN becomes 0, -1 becomes
// 0x7FFFFFFFFFFFFFFF and 0 becomes 0x8000000000000000.
std::uint64_t NumberKey(std::int64_t v) { return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63); }

// "-12,35" from a value scaled by 10^4, rounded to two places, halves away from zero.
std::string TwoPlaces(__int128 scaled) {
    const bool neg = scaled < 0;
    __int128 m = neg ? -scaled : scaled;
    // Works on the magnitude, so halves go away from zero on both sides: 123450 gives (123450 +
    // 50) / 100 = 1235 cents, printed as 12 and 35.
    __int128 cents = (m + 50) / 100;
    const long long whole = static_cast<long long>(cents / 100);
    const int frac = static_cast<int>(cents % 100);
    std::string s = std::to_string(whole);
    s += DecimalSeparator();
    s += static_cast<char>('0' + frac / 10);
    s += static_cast<char>('0' + frac % 10);
    // The sign is dropped when the value rounds to nothing: -49 gives 0 cents and prints without a
    // minus.
    return (neg && cents != 0 ? "-" : "") + s;
}

// Stable LSD radix sort of rows by 64-bit keys, eleven bits a pass; passes where every key has
// the same digit are skipped.
void RadixSort(std::vector<std::uint32_t>& rows, std::vector<std::uint64_t>& keys) {
    const std::size_t n = rows.size();
    if (n < 2) return;
    std::vector<std::uint32_t> r2(n);
    std::vector<std::uint64_t> k2(n);
    // Collects the bits in which any key differs from the first. A digit that is zero here is the
    // same in all keys, so its pass would move nothing.
    std::uint64_t diff = 0;
    for (std::size_t i = 1; i < n; ++i) diff |= keys[i] ^ keys[0];
    constexpr int kBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kBits;
    std::vector<std::size_t> count(kBuckets);
    for (int shift = 0; shift < 64; shift += kBits) {
        if (((diff >> shift) & (kBuckets - 1)) == 0) continue;
        std::fill(count.begin(), count.end(), 0);
        for (std::size_t i = 0; i < n; ++i) ++count[(keys[i] >> shift) & (kBuckets - 1)];
        // Turns the counts into the first output place of each bucket: counts 2, 0, 3 become 0, 2,
        // 2.
        std::size_t sum = 0;
        for (auto& c : count) {
            const std::size_t t = c;
            c = sum;
            sum += t;
        }
        // Going forward keeps rows with equal digits in their earlier order. Later passes depend
        // on that, and so does FullSort, which sorts by one column after another.
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = count[(keys[i] >> shift) & (kBuckets - 1)]++;
            r2[at] = rows[i];
            k2[at] = keys[i];
        }
        // After the swap the caller's vectors hold the result of this pass, however many passes
        // were skipped. The keys travel with their rows.
        rows.swap(r2);
        keys.swap(k2);
    }
}

}   // namespace

// Builds a string whose plain byte order is the collation order: two bytes per weight, high byte
// first, then two zero bytes, then the text itself to separate texts of equal weights. A text of
// two characters gives 4 + 2 + 2 = 8 bytes.
std::string CollationKeyCp1251(std::string_view cp) {
    const auto& w = Weights();
    std::string k;
    k.reserve(cp.size() * 3 + 2);
    for (char ch : cp) {
        const std::uint16_t x = w[static_cast<unsigned char>(ch)];
        k += static_cast<char>(x >> 8);
        k += static_cast<char>(x & 0xFF);
    }
    k += '\0';
    k += '\0';
    k.append(cp.data(), cp.size());
    return k;
}

PivotData::PivotData() = default;

PivotData::~PivotData() { Detach(); }

// The listener is removed before the cursor is let go, so no notice can reach this object through
// it afterwards; the destructor relies on this too.
void PivotData::Detach() {
    if (cursor_) cursor_->RemoveListener(this);
    cursor_.reset();
    viewTable_ = nullptr;
}

// Registers on a cursor cloned from the view table and looks up each column's field once, keeping
// its index, type and caption. A missing field throws DataError. With a null view there is no
// cursor, and Load then leaves zero rows.
void PivotData::Attach(Table* view) {
    Detach();
    viewTable_ = view;
    if (viewTable_) {
        cursor_ = viewTable_->CloneCursor();
        // The rows come in the order the view table has when the window opens.
        if (viewTable_->Active()) cursor_->SetIndexFieldNames(viewTable_->IndexFieldNames());
        cursor_->AddListener(this);
        for (int c = 0; c < kColumnCount; ++c) {
            const int f = viewTable_->FindField(kColumns[c].field);
            if (f < 0)
                throw DataError(std::string("В таблице ") + viewTable_->Name() + " нет поля " + kColumns[c].field);
            const FieldDef& d = viewTable_->Def(f);
            labels_[c] = d.Caption();
            fieldOf_[c] = f;
            types_[c] = d.type;
            places_[c] = d.Places();
        }
    }
    Load();
}

// Gives equal texts the same id, which is the text's place in texts_. Id 0 is kept for the empty
// text and also stands for null. A new text gets a placeholder rank and marks the ranks dirty, so
// EnsureRanks must run before ranks are compared. Text that cannot be converted to Windows-1251 is
// keyed by its UTF-8 bytes.
std::uint32_t PivotData::TextIdOf(const std::string& utf8) {
    if (utf8.empty()) return 0;
    auto [it, fresh] = byText_.try_emplace(utf8, static_cast<std::uint32_t>(texts_.size()));
    if (fresh) {
        texts_.push_back(utf8);
        keys_.push_back(CollationKeyCp1251(Utf8ToCp1251(utf8).value_or(utf8)));
        rank_.push_back(0);
        ranksDirty_ = true;
    }
    return it->second;
}

// Shortcut for texts the table shares: a known identity pointer gives its id without building or
// hashing the string. It relies on an identity standing for the same text throughout, as Load
// keeps this map.
std::uint32_t PivotData::TextId(const void* identity, const Field& f) {
    if (!identity) return 0;
    auto it = byIdentity_.find(identity);
    if (it != byIdentity_.end()) return it->second;
    const std::uint32_t id = TextIdOf(f.AsString());
    byIdentity_.emplace(identity, id);
    return id;
}

// Adds one slot to each array indexed by row. Row numbers are not reused within a copy; a removed
// row just stays marked dead. The cells hold kNull at first, which is no valid text id, so
// ReadRowAt must fill them before the row is sorted or shown.
std::uint32_t PivotData::NewRow() {
    const auto r = static_cast<std::uint32_t>(live_.size());
    for (auto& c : cells_) c.push_back(kNull);
    live_.push_back(1);
    marks_.push_back({});
    ++liveCount_;
    return r;
}

// Drops the copy and goes back to reading from the cursor, where a row number is the cursor
// position. Swapping with empty vectors gives the memory back, which clear would not. The text
// dictionary stays, so filters and expanded groups, which are keyed by text ids, still match after
// a reload.
void PivotData::Load() {
    ++loads_;
    for (auto& c : cells_) std::vector<std::int64_t>().swap(c);
    std::vector<std::uint8_t>().swap(live_);
    std::vector<Bookmark>().swap(marks_);
    std::vector<std::uint32_t>().swap(posToRow_);
    slotToRow_.clear();
    copied_ = false;
    liveCount_ = cursor_ && cursor_->Active() ? static_cast<std::size_t>(cursor_->RecordCount()) : 0;
    sortedValid_ = false;
    linesValid_ = false;
    sorted_.clear();
    Changed();
}

// Maps a position after the change to the one before it, -1 for a row that did not exist. Insert
// at 2: 1 stays 1, 2 gives -1, 3 gives 2. Removal at 2: 2 gives 3. Move from 1 to 3: 3 gives 1, 1
// gives 2, 2 gives 3.
int PivotData::Renumber::OldPlace(int pos) const {
    switch (kind) {
    case Inserted: return pos < a ? pos : pos == a ? -1 : pos - 1;
    case Removed: return pos < a ? pos : pos + 1;
    case Moved:
        // The row at `b` came from `a`; those between shifted by one towards `a`'s side.
        if (pos == b) return a;
        if (a < b && pos >= a && pos < b) return pos + 1;
        if (a > b && pos > b && pos <= a) return pos - 1;
        return pos;
    case None: break;
    }
    return pos;
}

void PivotData::CopyRows() { CopyRows(Renumber{}); }

// Copies the rows once, on first need. When that need is a notice, the cursor already shows the
// change, so rows are numbered as they were before it. The row numbers in sorted_ then still fit,
// and the notice handler can apply the change as it would to an older copy.
void PivotData::CopyRows(const Renumber& change) {
    if (copied_) return;
    Busy busy(*this);
    // Set before the rows are read, so a nested call returns at once.
    copied_ = true;
    if (!cursor_ || !cursor_->Active()) {
        liveCount_ = 0;
        return;
    }
    const std::size_t n = static_cast<std::size_t>(cursor_->RecordCount());
    // The rows before the change: one fewer after an insert, one more (its place left empty for
    // the removal to take out) after a removal.
    const std::size_t rows = change.kind == Renumber::Inserted ? n - 1 : change.kind == Renumber::Removed ? n + 1 : n;
    // Cells start as null in their own column's form: id 0 for text, kNull otherwise. The slot
    // left for a removed row keeps these values.
    for (int c = 0; c < kColumnCount; ++c) cells_[c].assign(rows, types_[c] == FieldType::Text ? 0 : kNull);
    live_.assign(rows, 1);
    marks_.assign(rows, {});
    posToRow_.resize(rows);
    std::iota(posToRow_.begin(), posToRow_.end(), 0u);
    liveCount_ = rows;
    Field fields[kColumnCount];
    for (int c = 0; c < kColumnCount; ++c) fields[c] = cursor_->FieldByName(kColumns[c].field);
    // Neighbouring rows mostly share their department, crew and equipment: the text of the row
    // before is checked first.
    const void* lastText[kColumnCount] = {};
    std::uint32_t lastId[kColumnCount] = {};
    int pos = 0;
    for (cursor_->First(); !cursor_->Eof(); cursor_->Next(), ++pos) {
        const int r = change.OldPlace(pos);
        // The row just inserted has no old place and is skipped; RowInserted adds it with NewRow.
        if (r < 0 || static_cast<std::size_t>(r) >= rows) continue;
        for (int c = 0; c < kColumnCount; ++c) {
            const Field& f = fields[c];
            std::int64_t v = kNull;
            if (types_[c] == FieldType::Text) {
                const void* identity = f.TextIdentity();
                if (identity != lastText[c] || !identity) {
                    lastId[c] = TextId(identity, f);
                    lastText[c] = identity;
                }
                v = lastId[c];
            } else if (!f.IsNull())
                v = types_[c] == FieldType::Decimal ? f.AsScaled() : f.AsInt64();
            cells_[c][static_cast<std::size_t>(r)] = v;
        }
        const Bookmark b = cursor_->GetBookmark();
        marks_[static_cast<std::size_t>(r)] = b;
        // Slots need not arrive in order, so the table grows to fit and the gaps are marked NIL32,
        // meaning no row.
        if (slotToRow_.size() <= b.slot) slotToRow_.resize(b.slot + 1, NIL32());
        slotToRow_[b.slot] = static_cast<std::uint32_t>(r);
    }
}

// Meant for the state before the copy, when the row number is also the cursor position. Later the
// two drift apart and posToRow_ links them.
Variant PivotData::CursorValue(std::uint32_t row, int col) const {
    if (!cursor_ || row >= liveCount_) return {};
    return cursor_->ValueAt(static_cast<int>(row), fieldOf_[col]);
}

void PivotData::ReadRowAt(std::uint32_t row, int pos) {
    // The own cursor's current row is read from its record buffer, which the table refreshes
    // only after it has told its displays: fetch it afresh first.
    if (pos == cursor_->CurrentPos()) {
        // While the flag is set RowChanged returns at once. Otherwise a notice caused by this
        // refresh would come back here through RowChanged.
        refreshing_ = true;
        cursor_->RefreshCurrent();
        refreshing_ = false;
    }
    for (int c = 0; c < kColumnCount; ++c) {
        const Variant v = cursor_->ValueAt(pos, fieldOf_[c]);
        std::int64_t x = kNull;
        if (types_[c] == FieldType::Text)
            x = v.IsNull() ? 0 : TextIdOf(v.AsString());
        else if (!v.IsNull())
            x = types_[c] == FieldType::Decimal ? v.AsScaled() : v.AsInt64();
        cells_[c][row] = x;
    }
}

// ---- following the table ----------------------------------------------------------------------

void PivotData::Changed() {
    linesValid_ = false;
    // One call per flush: later changes find notified_ set and stay quiet until Flush clears it.
    // The flag is set before the call, so a listener that causes another change does not recurse.
    if (!notified_ && OnChanged) {
        notified_ = true;
        OnChanged();
    }
}

// Takes the row out of sorted_ while its cells still hold the old values, because the binary
// search finds it by them. It must run before ReadRowAt and before the row is marked dead, as
// Passes rejects dead rows.
void PivotData::BeforeRowChange(std::uint32_t row) {
    if (sortedValid_ && ++pendingChanges_ > kIncrementalLimit) sortedValid_ = false;
    if (!sortedValid_ || !Passes(row)) return;
    // An earlier change may have added a text. New ranks shift the numbers but keep the known
    // texts in the same relative order, so sorted_ is still in order for the search.
    EnsureRanks();
    const auto keys = EffectiveKeys();
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), row,
                               [&](std::uint32_t a, std::uint32_t b) { return Less(a, b, keys); });
    if (it != sorted_.end() && *it == row)
        sorted_.erase(it);
    else
        sortedValid_ = false;   // not where it should be: sort again
}

// Second half of a change: puts the row back at the place its new values give it, provided it
// passes the filters. With an invalid sort it just sends the notice and leaves the ordering to the
// next flush.
void PivotData::AfterRowChange(std::uint32_t row) {
    if (sortedValid_ && live_[row] && Passes(row)) {
        EnsureRanks();
        const auto keys = EffectiveKeys();
        auto it = std::upper_bound(sorted_.begin(), sorted_.end(), row,
                                   [&](std::uint32_t a, std::uint32_t b) { return Less(a, b, keys); });
        sorted_.insert(it, row);
    }
    Changed();
}

void PivotData::RowInserted(int pos) {
    CopyRows({Renumber::Inserted, pos, 0});
    // A position equal to the size is an append and is accepted. Anything outside means the copy
    // no longer matches the table, so it is reloaded.
    if (pos < 0 || static_cast<std::size_t>(pos) > posToRow_.size()) return ViewReset();
    const std::uint32_t r = NewRow();
    // Takes back what NewRow set, so the row counts as dead until its values and bookmark are in
    // place.
    live_[r] = 0;   // not in the sorted rows yet
    --liveCount_;
    ReadRowAt(r, pos);
    cursor_->MoveTo(pos);
    const Bookmark b = cursor_->GetBookmark();
    marks_[r] = b;
    if (!b.IsNull()) {
        if (slotToRow_.size() <= b.slot) slotToRow_.resize(b.slot + 1, NIL32());
        slotToRow_[b.slot] = r;
    }
    posToRow_.insert(posToRow_.begin() + pos, r);
    // Counted here because an inserted row has no old place and so does not go through
    // BeforeRowChange.
    if (sortedValid_ && ++pendingChanges_ > kIncrementalLimit) sortedValid_ = false;
    live_[r] = 1;
    ++liveCount_;
    AfterRowChange(r);
}

void PivotData::RowRemoved(int pos) {
    CopyRows({Renumber::Removed, pos, 0});
    if (pos < 0 || static_cast<std::size_t>(pos) >= posToRow_.size()) return ViewReset();
    const std::uint32_t r = posToRow_[static_cast<std::size_t>(pos)];
    // Has to come before live_ is cleared, or Passes would refuse the row and leave it in sorted_.
    BeforeRowChange(r);
    posToRow_.erase(posToRow_.begin() + pos);
    live_[r] = 0;
    --liveCount_;
    const Bookmark b = marks_[r];
    // The slot is freed only if it still points at this row, as it may have been given to another
    // one.
    if (!b.IsNull() && b.slot < slotToRow_.size() && slotToRow_[b.slot] == r) slotToRow_[b.slot] = NIL32();
    Changed();
}

void PivotData::RowMoved(int from, int to) {
    CopyRows({Renumber::Moved, from, to});
    if (from < 0 || to < 0 || static_cast<std::size_t>(from) >= posToRow_.size() ||
        static_cast<std::size_t>(to) >= posToRow_.size())
        return ViewReset();
    const std::uint32_t r = posToRow_[static_cast<std::size_t>(from)];
    // The target is the position after the row has been taken out: with rows 10, 11, 12, 13, a
    // move from 1 to 3 gives 10, 12, 13, 11. The row keeps its number, so its bookmark entry stays
    // valid.
    posToRow_.erase(posToRow_.begin() + from);
    posToRow_.insert(posToRow_.begin() + to, r);
    BeforeRowChange(r);
    ReadRowAt(r, to);
    AfterRowChange(r);
}

// Does nothing while ReadRowAt refreshes the cursor's current record. Otherwise it takes the row
// out of the order, reads it again and puts it back, in that order.
void PivotData::RowChanged(int pos) {
    if (refreshing_) return;
    CopyRows();
    if (pos < 0 || static_cast<std::size_t>(pos) >= posToRow_.size()) return ViewReset();
    const std::uint32_t r = posToRow_[static_cast<std::size_t>(pos)];
    BeforeRowChange(r);
    ReadRowAt(r, pos);
    AfterRowChange(r);
}

void PivotData::ViewReset() { Load(); }

// ---- settings ----------------------------------------------------------------------------------

void PivotData::SetSort(const std::vector<SortKey>& keys) {
    // Keeps the first key for each column and drops repeats and columns out of range: 3 ascending,
    // 3 descending, -1 leaves 3 ascending. An unchanged list returns without a notice or a new
    // sort.
    std::vector<SortKey> valid;
    for (const SortKey& k : keys)
        if (k.column >= 0 && k.column < kColumnCount &&
            std::none_of(valid.begin(), valid.end(), [&](const SortKey& v) { return v.column == k.column; }))
            valid.push_back(k);
    if (valid == sort_) return;
    sort_ = std::move(valid);
    sortedValid_ = false;
    Changed();
}

// Gives 0 for unsorted, 1 for ascending, 2 for descending; the header menu and EffectiveKeys
// depend on these numbers.
int PivotData::SortState(int col) const {
    for (const SortKey& k : sort_)
        if (k.column == col) return k.descending ? 2 : 1;
    return 0;
}

void PivotData::SetGrouping(const std::vector<int>& columns) {
    std::vector<int> valid;
    for (int c : columns)
        if (c >= 0 && c < kColumnCount && std::find(valid.begin(), valid.end(), c) == valid.end()) valid.push_back(c);
    if (valid == grouping_) return;
    grouping_ = std::move(valid);
    // Expanded groups are remembered as lists of values, one per grouping level, which mean
    // nothing under other columns.
    expanded_.clear();
    sortedValid_ = false;
    Changed();
}

bool PivotData::IsGrouped(int col) const {
    return std::find(grouping_.begin(), grouping_.end(), col) != grouping_.end();
}

// Takes keys in the form ValueKey returns: text ids or raw cell values. An empty list removes the
// filter, since Passes skips empty sets.
void PivotData::SetFilter(int col, const std::vector<std::uint64_t>& keys) {
    if (col < 0 || col >= kColumnCount) return;
    filters_[static_cast<std::size_t>(col)] = std::unordered_set<std::uint64_t>(keys.begin(), keys.end());
    sortedValid_ = false;
    Changed();
}

void PivotData::ClearFilters() {
    for (auto& f : filters_) f.clear();
    sortedValid_ = false;
    Changed();
}

bool PivotData::HasFilter(int col) const {
    return col >= 0 && col < kColumnCount && !filters_[static_cast<std::size_t>(col)].empty();
}

bool PivotData::AnyFilter() const {
    return std::any_of(filters_.begin(), filters_.end(), [](const auto& f) { return !f.empty(); });
}

std::vector<std::uint64_t> PivotData::FilterKeys(int col) const {
    if (!HasFilter(col)) return {};
    const auto& f = filters_[static_cast<std::size_t>(col)];
    return {f.begin(), f.end()};
}

// Lists the values of the live rows without regard to filters, so values now filtered out can
// still be chosen. The copy comes first because text ids do not exist before it. The column must
// be in range.
std::vector<FilterValue> PivotData::DistinctValues(int col) {
    CopyRows();
    Busy busy(*this);
    EnsureRanks();
    std::vector<std::uint64_t> seen;
    const auto& cells = cells_[col];
    if (types_[col] == FieldType::Text) {
        // Text ids are small and dense, so a flag per id collects them without hashing; the ids
        // found are then put in rank order.
        std::vector<std::uint8_t> has(texts_.size());
        for (std::size_t r = 0; r < live_.size(); ++r)
            if (live_[r]) has[static_cast<std::size_t>(cells[r])] = 1;
        std::vector<std::uint32_t> ids;
        for (std::uint32_t i = 0; i < has.size(); ++i)
            if (has[i]) ids.push_back(i);
        std::sort(ids.begin(), ids.end(), [&](std::uint32_t a, std::uint32_t b) { return rank_[a] < rank_[b]; });
        std::vector<FilterValue> out;
        out.reserve(ids.size());
        for (std::uint32_t id : ids) out.push_back({id, texts_[id]});
        return out;
    }
    // Numbers are collected in a set and sorted by value. Null comes first and has an empty text,
    // and its key is the same cast of kNull that Passes compares with.
    std::unordered_set<std::int64_t> set;
    for (std::size_t r = 0; r < live_.size(); ++r)
        if (live_[r]) set.insert(cells[r]);
    std::vector<std::int64_t> vals(set.begin(), set.end());
    std::sort(vals.begin(), vals.end());
    std::vector<FilterValue> out;
    for (std::int64_t v : vals) {
        std::string text;
        if (v != kNull)
            text = types_[col] == FieldType::Decimal ? FormatDecimalPlain(v, DecimalSeparator()) : std::to_string(v);
        out.push_back({static_cast<std::uint64_t>(v), text});
    }
    return out;
}

// Joins the columns with "и" and the values of one column with "или", in the order of
// DistinctValues; an empty value is written as "(пусто)". A filter value that no live row has is
// left out.
std::string PivotData::FilterText() {
    std::string out;
    for (int c = 0; c < kColumnCount; ++c) {
        if (!HasFilter(c)) continue;
        std::vector<std::string> parts;
        for (const FilterValue& v : DistinctValues(c))
            if (filters_[static_cast<std::size_t>(c)].count(v.key))
                parts.push_back(v.text.empty() ? "(пусто)" : v.text);
        if (!out.empty()) out += " и ";
        out += labels_[c] + " = ";
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i) out += " или ";
            out += parts[i];
        }
    }
    return out;
}

// Leaves the lines valid, because FooterText works out the summary anew on each call.
void PivotData::SetSummary(int col, Summary s) {
    if (col >= 0 && col < kColumnCount) summaries_[col] = s;
}

// Summarises sorted_ as the last flush left it: the rows that pass the filters, including those
// inside closed groups.
std::string PivotData::FooterText(int col) {
    if (col < 0 || col >= kColumnCount) return {};
    const Summary s = summaries_[col];
    if (s == Summary::None) return {};
    CopyRows();
    Busy busy(*this);
    // Counts rows, not values, so a row with a null in this column is included.
    if (s == Summary::Count) return std::to_string(sorted_.size());
    if (!IsNumeric(col)) return {};
    const auto& cells = cells_[col];
    // Decimal cells are already scaled, integers are not; the factor brings both to the scale
    // TwoPlaces expects. The sum is 128 bits wide, as adding many 64-bit cells could overflow.
    const std::int64_t scale = types_[col] == FieldType::Decimal ? 1 : kDecScale;
    __int128 sum = 0;
    std::int64_t lo = INT64_MAX, hi = INT64_MIN;
    std::size_t n = 0;
    for (std::uint32_t r : sorted_) {
        const std::int64_t v = cells[r];
        // Nulls take no part in the sum, the extremes or the divisor of the average. With no value
        // left, the last three cases print zero.
        if (v == kNull) continue;
        sum += v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        ++n;
    }
    switch (s) {
    case Summary::Sum: return TwoPlaces(sum * scale);
    case Summary::Min: return "MIN=" + TwoPlaces(n ? static_cast<__int128>(lo) * scale : 0);
    case Summary::Max: return "MAX=" + TwoPlaces(n ? static_cast<__int128>(hi) * scale : 0);
    case Summary::Avg: {
        if (!n) return "AVG=" + TwoPlaces(0);
        // Rounded on the exact quotient: the value to 1/10^4 first would round twice.
        const __int128 total = sum * scale;
        // Values 1, 2, 2: the total is 50000, the quotient 5000000 / 3 = 1666666, the cents
        // (1666666 + 5000) / 10000 = 167, shown as 1 and 67.
        const __int128 q = (total * 100) / static_cast<__int128>(n);   // scaled by 10^6
        const bool neg = q < 0;
        const __int128 m = neg ? -q : q;
        const __int128 cents = (m + 5000) / 10000;
        return "AVG=" + TwoPlaces((neg ? -cents : cents) * 100);
    }
    default: return {};
    }
}

// ---- ordering ----------------------------------------------------------------------------------

void PivotData::EnsureRanks() {
    // Copying may add texts to the dictionary, so it has to come before the test of the dirty
    // flag.
    CopyRows();
    if (!ranksDirty_) return;
    std::vector<std::uint32_t> ids(texts_.size());
    std::iota(ids.begin(), ids.end(), 0u);
    std::sort(ids.begin(), ids.end(), [&](std::uint32_t a, std::uint32_t b) {
        if (a == 0 || b == 0) return a == 0 && b != 0;   // the empty text first
        return keys_[a] < keys_[b];
    });
    // Inverts the sorted list: ids 0, 2, 1 give rank 0 to text 0, rank 1 to text 2 and rank 2 to
    // text 1. Sorting rows then compares integers, not strings.
    for (std::uint32_t i = 0; i < ids.size(); ++i) rank_[ids[i]] = i;
    ranksDirty_ = false;
}

// Needs the copy and current ranks; callers run EnsureRanks first. Ranks serve for ordering and
// can change with a new text, so they are not kept as keys.
std::uint64_t PivotData::SortValue(std::uint32_t row, int col) const {
    const std::int64_t v = cells_[col][row];
    if (types_[col] == FieldType::Text) return rank_[static_cast<std::size_t>(v)];
    return NumberKey(v);
}

// Identifies a value by its text id or raw cell, not by its rank. Ids do not change when new texts
// arrive, so stored filters and expanded paths keep matching.
std::uint64_t PivotData::ValueKey(std::uint32_t row, int col) const {
    // Texts are keyed by their place in the dictionary, which the copy makes.
    if (!copied_) const_cast<PivotData*>(this)->CopyRows();
    return static_cast<std::uint64_t>(cells_[col][row]);
}

std::vector<SortKey> PivotData::EffectiveKeys() const {
    // Grouped columns lead, in panel order, each in its own sort direction; then the sort.
    std::vector<SortKey> keys;
    // A grouped column without a sort of its own goes ascending. Grouping by 2 with the sort 5
    // descending, 2 descending gives 2 descending, 5 descending.
    for (int g : grouping_) keys.push_back({g, SortState(g) == 2});
    for (const SortKey& k : sort_)
        if (!IsGrouped(k.column)) keys.push_back(k);
    return keys;
}

// A row must match the filter of each filtered column, and within one column any of the chosen
// values will do.
bool PivotData::Passes(std::uint32_t row) const {
    if (!live_[row]) return false;
    for (int c = 0; c < kColumnCount; ++c) {
        const auto& f = filters_[static_cast<std::size_t>(c)];
        if (!f.empty() && !f.count(static_cast<std::uint64_t>(cells_[c][row]))) return false;
    }
    return true;
}

bool PivotData::Less(std::uint32_t a, std::uint32_t b, const std::vector<SortKey>& keys) const {
    for (const SortKey& k : keys) {
        const std::uint64_t x = SortValue(a, k.column), y = SortValue(b, k.column);
        if (x != y) return k.descending ? x > y : x < y;
    }
    // Equal keys fall back to the row number, so no two rows compare equal. BeforeRowChange needs
    // that to land exactly on its row, and FullSort has to break ties the same way.
    return a < b;
}

void PivotData::FullSort() {
    if (!copied_) {
        // Uncopied rows are shown as the cursor has them.
        sorted_.resize(liveCount_);
        std::iota(sorted_.begin(), sorted_.end(), 0u);
        sortedValid_ = true;
        pendingChanges_ = 0;
        return;
    }
    Busy busy(*this);
    EnsureRanks();
    sorted_.clear();
    sorted_.reserve(liveCount_);
    const std::size_t n = live_.size();
    const bool filtered = AnyFilter();
    for (std::uint32_t r = 0; r < n; ++r)
        if (filtered ? Passes(r) : live_[r] != 0) sorted_.push_back(r);
    const auto keys = EffectiveKeys();
    std::vector<std::uint64_t> k(sorted_.size());
    // The last key is sorted first; each stable pass keeps the earlier order among equals, so the
    // leading key decides in the end. The rows start in ascending number, which gives the same tie
    // order as Less.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        const int col = it->column;
        const bool text = types_[col] == FieldType::Text;
        const auto& cells = cells_[col];
        for (std::size_t i = 0; i < sorted_.size(); ++i) {
            const std::int64_t v = cells[sorted_[i]];
            std::uint64_t x = text ? rank_[static_cast<std::size_t>(v)] : NumberKey(v);
            // The complement reverses the order of the values while equal ones stay in ascending
            // row number, as in Less. Reversing the sorted rows would turn the ties round too.
            k[i] = it->descending ? ~x : x;
        }
        RadixSort(sorted_, k);
    }
    sortedValid_ = true;
    pendingChanges_ = 0;
}

// Cuts sorted_ into nested ranges, end excluded. Rows (A,x), (A,y), (B,y) give group 0 for A with
// [0,2), 1 for its x with [0,1), 2 for its y with [1,2), 3 for B with [2,3) and 4 for its y with
// [2,3). It relies on the grouped columns leading the sort, so equal values lie together.
void PivotData::BuildGroups() {
    groups_.clear();
    const std::size_t levels = grouping_.size();
    if (levels == 0) return;
    std::vector<int> open(levels, -1);
    for (std::uint32_t i = 0; i < sorted_.size(); ++i) {
        const std::uint32_t r = sorted_[i];
        // The first level whose value differs from the previous row's starts new groups there
        // and below.
        std::size_t from = 0;
        if (i > 0) {
            const std::uint32_t p = sorted_[i - 1];
            from = levels;
            for (std::size_t l = 0; l < levels; ++l)
                if (cells_[grouping_[l]][r] != cells_[grouping_[l]][p]) {
                    from = l;
                    break;
                }
        }
        for (std::size_t l = from; l < levels; ++l) {
            // The group open at this level ends where the new one begins. A change at an upper
            // level also closes the lower ones, even if their own values are equal.
            if (open[l] >= 0) groups_[static_cast<std::size_t>(open[l])].end = i;
            Group g;
            g.level = static_cast<int>(l);
            g.begin = i;
            g.parent = l ? open[l - 1] : -1;
            const int id = static_cast<int>(groups_.size());
            groups_.push_back(g);
            if (g.parent >= 0)
                groups_[static_cast<std::size_t>(g.parent)].children.push_back(static_cast<std::uint32_t>(id));
            open[l] = id;
        }
    }
    // No later row closes the groups still open after the loop, so they end at the last row.
    for (std::size_t l = 0; l < levels; ++l)
        if (open[l] >= 0) groups_[static_cast<std::size_t>(open[l])].end = static_cast<std::uint32_t>(sorted_.size());
}

// Names a group by its values from the outermost level down to its own, read from its first row.
// Group numbers change with a rebuild, but this path does not, so expanded_ stores paths.
std::vector<std::uint64_t> PivotData::PathOf(std::uint32_t group) const {
    std::vector<std::uint64_t> path;
    const Group& g = groups_[group];
    const std::uint32_t r = sorted_[g.begin];
    for (int l = 0; l <= g.level; ++l) path.push_back(ValueKey(r, grouping_[static_cast<std::size_t>(l)]));
    return path;
}

bool PivotData::Expanded(std::uint32_t group) const { return group < groups_.size() && expanded_.count(PathOf(group)); }

// Marks the lines stale but sends no notice, so the caller has to flush, for example by going
// through PivotModel::Change. The group number must come from the last rebuild.
void PivotData::SetExpanded(std::uint32_t group, bool on) {
    if (group >= groups_.size() || Expanded(group) == on) return;
    if (on)
        expanded_.insert(PathOf(group));
    else
        expanded_.erase(PathOf(group));
    linesValid_ = false;
}

// Flushes first, so that groups_ fits the present settings. Closing also forgets paths of groups
// that are not there now, for example because of a filter.
void PivotData::ExpandAll(bool on) {
    Flush();
    expanded_.clear();
    if (on)
        for (std::uint32_t g = 0; g < groups_.size(); ++g) expanded_.insert(PathOf(g));
    linesValid_ = false;
}

// Writes the group line and, if the group is open, its subgroups or rows followed by a footer
// line. An open innermost group of three rows makes five lines, a closed one a single line. The
// places are noted in groupLine_ and rowLine_ for the way back.
void PivotData::AppendLines(std::uint32_t group) {
    groupLine_[group] = static_cast<int>(lines_.size());
    lines_.push_back(kGroupTag | group);
    if (!Expanded(group)) return;
    const Group& g = groups_[group];
    if (!g.children.empty()) {
        for (std::uint32_t c : g.children) AppendLines(c);
    } else {
        for (std::uint32_t i = g.begin; i < g.end; ++i) {
            rowLine_[sorted_[i]] = static_cast<int>(lines_.size());
            lines_.push_back(sorted_[i]);
        }
    }
    lines_.push_back(kFooterTag | group);
}

// Needs sorted_ and groups_ to be current. Rows and groups that get no line, through a filter or a
// closed group, keep -1 in the reverse tables.
void PivotData::BuildLines() {
    lines_.clear();
    rowLine_.assign(RowSlots(), -1);
    groupLine_.assign(groups_.size(), -1);
    if (grouping_.empty()) {
        lines_ = sorted_;
        for (std::size_t i = 0; i < sorted_.size(); ++i) rowLine_[sorted_[i]] = static_cast<int>(i);
        return;
    }
    for (std::uint32_t g = 0; g < groups_.size(); ++g)
        if (groups_[g].parent < 0) AppendLines(g);
}

// Brings order, groups and lines up to date and tells whether it had to. Calling it again with
// nothing changed is cheap and returns false.
bool PivotData::Flush() {
    notified_ = false;
    if (linesValid_ && sortedValid_) return false;
    // Sorting, grouping and filtering need cell values, so the rows are copied now. The order made
    // without a copy is plain cursor order and has to be replaced.
    if (!copied_ && (!sort_.empty() || !grouping_.empty() || AnyFilter())) {
        CopyRows();
        sortedValid_ = false;
    }
    if (!sortedValid_) FullSort();
    pendingChanges_ = 0;
    BuildGroups();
    BuildLines();
    linesValid_ = true;
    return true;
}

// Splits an entry into kind and number: 0x40000005 is group 5, 0x80000005 the footer of group 5,
// and 5 is data row 5. The line must be in range.
PivotData::Line PivotData::LineAt(std::size_t i) const {
    const std::uint32_t e = lines_[i];
    if ((e & kTagMask) == kGroupTag) return {Kind::Group, e & ~kTagMask};
    if ((e & kTagMask) == kFooterTag) return {Kind::GroupFooter, e & ~kTagMask};
    return {Kind::Data, e};
}

// Data lines are one level deeper than the innermost group: with two grouping levels the groups
// are at 0 and 1 and the rows at 2.
int PivotData::LevelOf(std::size_t line) const {
    const Line l = LineAt(line);
    if (l.kind == Kind::Data) return static_cast<int>(grouping_.size());
    return groups_[l.index].level;
}

int PivotData::LineOfRow(std::uint32_t row) const { return row < rowLine_.size() ? rowLine_[row] : -1; }

// Gives the row's place among the sorted rows, counting those in closed groups, where LineOfRow
// would give -1. A row that is filtered out gives -1 here too.
int PivotData::PlaceOfRow(std::uint32_t row) const {
    // Without grouping the lines are the ordered rows themselves.
    if (grouping_.empty() && linesValid_ && sortedValid_) return LineOfRow(row);
    auto it = std::find(sorted_.begin(), sorted_.end(), row);
    return it == sorted_.end() ? -1 : static_cast<int>(it - sorted_.begin());
}

// Opens the closed groups around a row so that it gets a line. Returns false if nothing was
// opened: the row already has a line, is filtered out, or there is no grouping.
bool PivotData::Reveal(std::uint32_t row) {
    Flush();
    if (grouping_.empty() || row >= RowSlots() || LineOfRow(row) >= 0) return false;
    // The innermost group holding the row: walk down the tree by the row's place in sorted_.
    auto it = std::find(sorted_.begin(), sorted_.end(), row);
    if (it == sorted_.end()) return false;
    const auto at = static_cast<std::uint32_t>(it - sorted_.begin());
    bool opened = false;
    int g = -1;
    for (std::uint32_t i = 0; i < groups_.size(); ++i)
        if (groups_[i].parent < 0 && groups_[i].begin <= at && at < groups_[i].end) {
            g = static_cast<int>(i);
            break;
        }
    // Opening a group changes neither sorted_ nor groups_, so the walk can go on down and the
    // lines are rebuilt once at the end.
    while (g >= 0) {
        if (!Expanded(static_cast<std::uint32_t>(g))) {
            expanded_.insert(PathOf(static_cast<std::uint32_t>(g)));
            opened = true;
        }
        int next = -1;
        for (std::uint32_t c : groups_[static_cast<std::size_t>(g)].children)
            if (groups_[c].begin <= at && at < groups_[c].end) next = static_cast<int>(c);
        g = next;
    }
    if (opened) {
        linesValid_ = false;
        Flush();
    }
    return opened;
}

// Finds the group of the given level whose range holds the row. The result is -1 also when that
// group has no line because a group above it is closed.
int PivotData::GroupLineOfRow(std::uint32_t row, int level) const {
    if (level < 0 || static_cast<std::size_t>(level) >= grouping_.size()) return -1;
    auto it = std::find(sorted_.begin(), sorted_.end(), row);
    if (it == sorted_.end()) return -1;
    const auto at = static_cast<std::uint32_t>(it - sorted_.begin());
    for (std::uint32_t i = 0; i < groups_.size(); ++i)
        if (groups_[i].level == level && groups_[i].begin <= at && at < groups_[i].end) return groupLine_[i];
    return -1;
}

int PivotData::GroupLineOf(std::size_t line) const {
    if (line >= lines_.size()) return -1;
    const Line l = LineAt(line);
    if (l.kind == Kind::Group) return static_cast<int>(line);
    if (l.kind == Kind::GroupFooter) return groupLine_[l.index];
    // The group line is the nearest group line above at a lower level.
    const int level = static_cast<int>(grouping_.size());
    // The test comes before the decrement, so the unsigned index goes down to 0 and stops there
    // without wrapping.
    for (std::size_t i = line; i-- > 0;) {
        const Line p = LineAt(i);
        if (p.kind == Kind::Group && groups_[p.index].level < level) return static_cast<int>(i);
    }
    return -1;
}

// ---- texts ---------------------------------------------------------------------------------------

bool PivotData::IsNull(std::uint32_t row, int col) const {
    if (!copied_) return CursorValue(row, col).IsNull();
    const std::int64_t v = cells_[col][row];
    // In the copy an empty text and a null are both id 0, so both count as null.
    return types_[col] == FieldType::Text ? v == 0 : v == kNull;
}

// Gives integers and decimals on the same scale, so an integer 7 becomes 7 * kDecScale. Null and
// text give 0, so a caller that must tell null from zero asks IsNull first.
std::int64_t PivotData::Scaled(std::uint32_t row, int col) const {
    if (!copied_) {
        const Variant v = CursorValue(row, col);
        if (v.IsNull() || types_[col] == FieldType::Text) return 0;
        return types_[col] == FieldType::Decimal ? v.AsScaled() : v.AsInt64() * kDecScale;
    }
    const std::int64_t v = cells_[col][row];
    if (v == kNull || types_[col] == FieldType::Text) return 0;
    return types_[col] == FieldType::Decimal ? v : v * kDecScale;
}

std::string PivotData::ValueText(std::uint32_t row, int col) {
    if (!copied_) {
        const Variant v = CursorValue(row, col);
        if (v.IsNull()) return {};
        if (types_[col] == FieldType::Text) return v.AsString();
        if (types_[col] == FieldType::Decimal) return FormatDecimalPlain(v.AsScaled(), DecimalSeparator());
        return std::to_string(v.AsInt64());
    }
    const std::int64_t v = cells_[col][row];
    if (types_[col] == FieldType::Text) return texts_[static_cast<std::size_t>(v)];
    if (v == kNull) return {};
    if (types_[col] == FieldType::Decimal) return FormatDecimalPlain(v, DecimalSeparator());
    return std::to_string(v);
}

std::string PivotData::CellText(std::uint32_t row, int col) {
    if (row >= RowSlots() || col < 0 || col >= kColumnCount) return {};
    return ValueText(row, col);
}

// Before the copy, the cursor is moved once and the fields of the whole row are read from it.
// Otherwise each cell goes through CellText.
void PivotData::RowTexts(std::uint32_t row, std::string (&out)[kColumnCount]) {
    if (copied_ || !cursor_ || row >= liveCount_) {
        for (int c = 0; c < kColumnCount; ++c) out[c] = CellText(row, c);
        return;
    }
    cursor_->MoveTo(static_cast<int>(row));
    // If the cursor did not land on the row, the texts are cleared rather than taken from another
    // record.
    if (cursor_->CurrentPos() != static_cast<int>(row)) {
        for (auto& t : out) t.clear();
        return;
    }
    for (int c = 0; c < kColumnCount; ++c) {
        const Field f = cursor_->Fields(fieldOf_[c]);
        if (f.IsNull())
            out[c].clear();
        else if (types_[c] == FieldType::Text)
            out[c] = f.AsString();
        else if (types_[c] == FieldType::Decimal)
            out[c] = FormatDecimalPlain(f.AsScaled(), DecimalSeparator());
        else
            out[c] = std::to_string(f.AsInt64());
    }
}

// Makes, for instance, "Label : Value (COUNT=3) " with the trailing space. The count covers the
// rows of nested groups as well. COUNT stays untranslated here; the callers pass the text through
// ReplaceCount.
std::string PivotData::GroupText(std::uint32_t group) {
    if (group >= groups_.size()) return {};
    const Group& g = groups_[group];
    const int col = grouping_[static_cast<std::size_t>(g.level)];
    std::string s = labels_[col] + " : " + ValueText(sorted_[g.begin], col) + " ";
    if (kColumns[col].counted) s += "(COUNT=" + std::to_string(g.end - g.begin) + ") ";
    return s;
}

// Before the copy this moves the cursor to the row, and gives an empty bookmark if it does not
// arrive there. Afterwards the stored bookmark is returned.
Bookmark PivotData::BookmarkOf(std::uint32_t row) const {
    if (!copied_) {
        if (!cursor_ || row >= liveCount_) return {};
        cursor_->MoveTo(static_cast<int>(row));
        return cursor_->CurrentPos() == static_cast<int>(row) ? cursor_->GetBookmark() : Bookmark{};
    }
    return row < marks_.size() ? marks_[row] : Bookmark{};
}

// Gives the row a bookmark points at, or -1. Before the copy the cursor itself goes there, and a
// DataError on the way counts as not found.
int PivotData::RowOfBookmark(const Bookmark& b) const {
    if (!copied_) {
        if (!cursor_ || !cursor_->Active() || !cursor_->BookmarkValid(b)) return -1;
        try {
            cursor_->GotoBookmark(b);
        } catch (const DataError&) { return -1; }
        const int pos = cursor_->CurrentPos();
        return pos >= 0 && static_cast<std::size_t>(pos) < liveCount_ ? pos : -1;
    }
    if (b.IsNull() || b.slot >= slotToRow_.size()) return -1;
    const std::uint32_t r = slotToRow_[b.slot];
    // A slot can be used again by a later record. Comparing seq as well keeps an old bookmark from
    // matching the new row.
    if (r == NIL32() || !live_[r] || marks_[r].seq != b.seq) return -1;
    return static_cast<int>(r);
}

std::int64_t PivotData::KeyOf(std::uint32_t row) const {
    const int c = ColumnOfField("ID_RepCath");
    if (!copied_) {
        const Variant v = CursorValue(row, c);
        return v.IsNull() ? 0 : v.AsInt64();
    }
    const std::int64_t v = cells_[c][row];
    return v == kNull ? 0 : v;
}

// ---- export -----------------------------------------------------------------------------------------

xport::ExportTable PivotData::BuildExport(const std::vector<int>& columns, const std::vector<std::size_t>* lines) {
    // Builds the list of entries now but fills the cells later, when the writer calls fill. This
    // object must outlive the export, and the groups must not be rebuilt until it is done, as the
    // entries hold row and group numbers.
    CopyRows();
    Flush();
    Busy busy(*this);
    xport::ExportTable t;
    for (int c : columns) t.header.push_back(labels_[c]);
    // The rows to write, encoded as the lines are; each is made only when the writer asks.
    auto entries = std::make_shared<std::vector<std::uint32_t>>();
    // Chosen lines are written in the order given; footers and numbers past the end are passed
    // over.
    if (lines) {
        for (std::size_t i : *lines)
            if (i < lines_.size() && LineAt(i).kind != Kind::GroupFooter) entries->push_back(lines_[i]);
    } else if (grouping_.empty()) {
        *entries = sorted_;
    } else {
        entries->reserve(sorted_.size() + groups_.size());
        // Unlike AppendLines, this walk ignores which groups are open and adds no footers, so the
        // rows of closed groups are exported too.
        std::function<void(std::uint32_t)> walk = [&](std::uint32_t g) {
            entries->push_back(kGroupTag | g);
            const Group& gr = groups_[g];
            if (!gr.children.empty())
                for (std::uint32_t c : gr.children) walk(c);
            else
                for (std::uint32_t i = gr.begin; i < gr.end; ++i) entries->push_back(sorted_[i]);
        };
        for (std::uint32_t g = 0; g < groups_.size(); ++g)
            if (groups_[g].parent < 0) walk(g);
    }
    t.rowCount = entries->size();
    // The list is shared by pointer, so copies of the function do not copy the entries. An entry
    // without the group tag is a row number and can be used directly.
    t.fill = [this, entries, columns](std::size_t i, xport::ExportRow& row) {
        const std::uint32_t e = (*entries)[i];
        if ((e & kTagMask) == kGroupTag) {
            row.group = true;
            row.cells.resize(1);
            row.cells[0].kind = xport::ExportCell::Kind::Text;
            row.cells[0].text = ReplaceCount(GroupText(e & ~kTagMask));
            return;
        }
        row.group = false;
        row.cells.resize(columns.size());
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const int c = columns[k];
            xport::ExportCell& cell = row.cells[k];
            if (IsNull(e, c)) {
                cell.kind = xport::ExportCell::Kind::Empty;
                cell.text.clear();
            } else if (IsNumeric(c)) {
                cell.kind = xport::ExportCell::Kind::Number;
                // The writer gets a real number beside the text: a decimal 12.5 is held as 125000
                // and divided back by the scale.
                cell.number = static_cast<double>(Scaled(e, c)) / kDecScale;
                cell.text = ValueText(e, c);
            } else {
                cell.kind = xport::ExportCell::Kind::Text;
                cell.text = ValueText(e, c);
                if (cell.text.find("COUNT") != std::string::npos) cell.text = ReplaceCount(std::move(cell.text));
            }
        }
    };
    return t;
}

// Replaces the first occurrence and leaves a text without it unchanged: "(COUNT=3)" becomes
// "(Колич=3)".
std::string ReplaceCount(std::string s) {
    const auto at = s.find("COUNT");
    if (at != std::string::npos) s.replace(at, 5, "Колич");
    return s;
}

}   // namespace nb::pivot
