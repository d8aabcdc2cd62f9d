#pragma once
// The state of one cursor. Private to the table component.

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/table/FieldConvert.h"
#include "data/table/Messages.h"
#include "data/table/RowStore.h"
#include "data/table/Table.h"

namespace nb {

struct Table::Impl {
    Table* self = nullptr;
    std::shared_ptr<RowStore> store;
    bool clone = false;

    std::vector<int> indexFields;
    std::vector<int> linkFields;   // this table's fields that the master link restricts
    Tree* tree = nullptr;          // the order in force: the index, led by the link fields under a master

    enum class Restr { None, Master, Range };
    Restr restr = Restr::None;
    Record key;
    Record nextKey;   // a range's key being made, swapped in once it holds
    int keyLen = 0;
    Record masterKey;   // link values last taken from the master
    bool masterKeyValid = false;
    std::vector<int> masterFieldIdx;   // fields of the master table
    std::vector<Table*> details;

    std::uint32_t cur = NIL;
    Record buf;   // the active record
    std::uint32_t editSlot = NIL;
    int insertPos = -1;
    bool inAfterInsert = false;

    Record* calcRec = nullptr;
    int calcPos = -1;               // position of the row being calculated; -1: work it out
    std::uint32_t calcSlot = NIL;   // from this stored row when asked (RecNo)

    std::uint64_t boundsVersion = 0;
    std::uint32_t lo = 0, hi = 0;
    std::uint32_t firstInRange = NIL;   // the row at lo, while the view is restricted
    // The lists of index field names set last, with their fields and their names as shown.
    struct NamedOrder {
        bool used = false;
        std::string names, norm;
        std::vector<int> fields;
    };
    std::array<NamedOrder, 2> namedOrders;
    std::size_t nextNamedOrder = 0;

    // RowStore::anyChange and the own store's version when buf's calculated fields were computed.
    std::uint64_t bufCalc = 0, bufVersion = 0;
    bool BufCalcCurrent() const { return bufCalc == RowStore::anyChange && bufVersion == store->version; }
    std::uint32_t dispSlot = NIL;
    std::uint64_t dispVersion = 0, dispChange = 0;
    int dispPos = -1;
    Record disp;

    // The answers of the last few single-field row searches, while the rows and the view stay
    // as they were (a grade's rows look their few grade names up in turn).
    struct LookedUp {
        int field = -1;
        bool isNull = false;
        Cell cell = 0;
        std::uint32_t slot = NIL;
    };
    std::uint64_t lookupVersion = 0, lookupView = 0;
    std::array<LookedUp, 8> lookedUp;
    std::size_t lookedUpCount = 0, nextLookedUp = 0;

    std::vector<TableListener*> listeners;
    bool pendingReset = false;

    const FieldDef& Def(int f) const { return store->defs[static_cast<size_t>(f)]; }
    int F() const { return store->F; }

    // Under a master restriction the order is the link fields, then the index fields, so that
    // the rows of one master row stay together whatever the index.
    bool UnderMaster() const { return restr == Restr::Master && !linkFields.empty(); }
    // The order in force while the master link restricts the view.
    std::vector<int> FieldsUnderMaster() const {
        std::vector<int> f = linkFields;
        const bool leads = indexFields.size() >= linkFields.size() &&
                           std::equal(linkFields.begin(), linkFields.end(), indexFields.begin());
        if (leads) return indexFields;
        for (int x : indexFields)
            if (std::find(f.begin(), f.end(), x) == f.end()) f.push_back(x);
        return f;
    }
    // Every change of the order or the restriction counts as a new view: what was found in the
    // old one (the last row search) is not taken for the new one.
    std::uint64_t viewGen = 1;
    void Retree() {
        tree = nullptr;
        boundsVersion = 0;
        ++viewGen;
    }

    // The trees of the index fields, alone and under the master link, once found: they change
    // only with the index fields or the link (ForgetTrees).
    Tree* ownTree = nullptr;
    Tree* linkedTree = nullptr;
    void ForgetTrees() { ownTree = linkedTree = nullptr; }
    Tree& T() {
        if (!tree) {
            const bool linked = UnderMaster();
            Tree*& known = linked ? linkedTree : ownTree;
            if (!known || !store->Ready(*known)) known = &store->IndexFor(linked ? FieldsUnderMaster() : indexFields);
            tree = known;
        }
        return *tree;
    }

    // The rows StoreCount found last, while the rows stay as they were: a rule counts a row's
    // children and then restricts the table to the same rows.
    struct Counted {
        const Tree* tree = nullptr;
        std::uint64_t version = 0;
        Record key;
        int n = 0;
        std::uint32_t lo = 0, hi = 0, first = NIL;
        bool Holds(const Tree& t, std::uint64_t v, const Record& k, int len) const {
            if (tree != &t || version != v || n != len) return false;
            const std::uint64_t mask = len >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << len) - 1;
            return ((key.nulls ^ k.nulls) & mask) == 0 &&
                   std::equal(key.cells.begin(), key.cells.begin() + len, k.cells.begin());
        }
    } counted;

    void Bounds() {
        if (boundsVersion == store->version) return;
        Tree& t = T();
        if (restr == Restr::None) {
            lo = 0;
            hi = t.Size();
        } else if (counted.Holds(t, store->version, key, keyLen)) {
            lo = counted.lo;
            hi = counted.hi;
            firstInRange = counted.first;
        } else {
            firstInRange = store->EqualRange(t, key, keyLen, lo, hi);
        }
        boundsVersion = store->version;
    }
    void InvalidateBounds() {
        boundsVersion = 0;
        ++viewGen;
    }

    bool InView(std::uint32_t s) {
        if (!store->Live(s)) return false;
        if (restr == Restr::None) return true;
        return store->ComparePrefix(T(), s, key, keyLen) == 0;
    }
    int Count() {
        Bounds();
        return static_cast<int>(hi - lo);
    }
    int PosOf(std::uint32_t s) {
        Bounds();
        return static_cast<int>(T().Rank(s) - lo);
    }
    std::uint32_t RowAt(int pos) {
        Bounds();
        if (pos < 0 || static_cast<std::uint32_t>(pos) >= hi - lo) return NIL;
        if (pos == 0) return restr != Restr::None ? firstInRange : T().First();
        return T().Select(lo + static_cast<std::uint32_t>(pos));
    }
    std::uint32_t NextInView(std::uint32_t s) {
        std::uint32_t n = T().Succ(s);
        if (n == NIL || (restr != Restr::None && store->ComparePrefix(T(), n, key, keyLen) != 0)) return NIL;
        return n;
    }
    std::uint32_t PrevInView(std::uint32_t s) {
        std::uint32_t n = T().Pred(s);
        if (n == NIL || (restr != Restr::None && store->ComparePrefix(T(), n, key, keyLen) != 0)) return NIL;
        return n;
    }
    // Model position of a real view position (the row being inserted shows at insertPos).
    int ModelPos(int realPos) const { return (insertPos >= 0 && realPos >= insertPos) ? realPos + 1 : realPos; }

    void EmptyBuf() {
        buf.cells.assign(static_cast<size_t>(F()), 0);
        buf.nulls = F() >= 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << F()) - 1);
    }

    void RunCalc(Record& r, int pos, std::uint32_t slot = NIL) {
        if (!self->OnCalcFields) return;
        Record* saveRec = calcRec;
        int savePos = calcPos;
        std::uint32_t saveSlot = calcSlot;
        calcRec = &r;
        calcPos = pos;
        calcSlot = slot;
        try {
            self->OnCalcFields(*self);
        } catch (...) {
            // A calculation rule that fails leaves the fields it had not set as they were.
        }
        calcRec = saveRec;
        calcPos = savePos;
        calcSlot = saveSlot;
        if (&r == &buf) {
            bufCalc = RowStore::anyChange;
            bufVersion = store->version;
        }
    }

    // The active record for reading. Outside a calculation, the calculated fields of the current
    // row (browsed, edited or inserted) are computed again when any table changed since they
    // were, so that a looked-up value always shows the referenced row as it is now.
    Record& Shown() {
        if (calcRec) return *calcRec;
        if (self->OnCalcFields && !BufCalcCurrent()) {
            switch (self->state_) {
            case State::Insert: RunCalc(buf, insertPos); break;
            case State::Edit: RunCalc(buf, -1, editSlot); break;
            case State::Browse:
                if (cur != NIL && store->Live(cur))
                    RunCalc(buf, -1, cur);
                else {
                    bufCalc = RowStore::anyChange;
                    bufVersion = store->version;
                }
                break;
            case State::Inactive: break;
            }
        }
        return buf;
    }

    // Loads the current row into the active record. Its calculated fields are computed when
    // they are first read (Shown): a cursor that runs over rows without reading them, as a
    // cascade delete does, computes none.
    void Refresh() {
        if (cur != NIL && store->Live(cur)) {
            store->LoadRecord(cur, buf);
            if (self->OnCalcFields) bufVersion = 0;   // no store has version 0: not computed
        } else {
            cur = NIL;
            EmptyBuf();
        }
    }

    // The active record for reading field f: a stored field needs no calculated field computed
    // (a calculation sets calculated fields only).
    Record& Shown(int f) {
        if (calcRec || Def(f).kind != FieldKind::Calc) return calcRec ? *calcRec : buf;
        return Shown();
    }

    Record& Active() { return calcRec ? *calcRec : buf; }

    // ---- notifications
    template <class Fn>
    void Emit(Fn fn) {
        if (self->disableCount_ > 0) {
            pendingReset = true;
            return;
        }
        auto ls = listeners;
        for (TableListener* l : ls) fn(l);
    }
    // Asks the displays about their open editors (UpdateRecord or DiscardEditor), also while
    // controls are disabled. Once per operation: writing an editor may edit or move the table
    // without asking again.
    bool askingDisplays = false;
    template <class Fn>
    void AskDisplays(Fn fn) {
        if (askingDisplays || listeners.empty()) return;
        askingDisplays = true;
        try {
            auto ls = listeners;
            for (TableListener* l : ls) fn(l);
        } catch (...) {
            askingDisplays = false;
            throw;
        }
        askingDisplays = false;
    }
    void UpdateDisplays() {
        AskDisplays([](TableListener* l) { l->UpdateRecord(); });
    }
    void EmitCurrent() {
        Emit([](TableListener* l) { l->CurrentChanged(); });
    }
    void EmitReset() {
        Emit([](TableListener* l) { l->ViewReset(); });
    }

    void FireScroll() {
        if (self->AfterScroll) self->AfterScroll(*self);
    }

    // ---- master link
    void LinkKey(Record& out) {
        Table* m = self->master_ ? self->master_->DataSet : nullptr;
        out.cells.assign(masterFieldIdx.size(), 0);
        out.nulls = 0;
        if (!m || !m->Active()) {
            for (size_t i = 0; i < masterFieldIdx.size(); ++i) out.SetNull(static_cast<int>(i));
            return;
        }
        Record& mb = m->p_->buf;
        for (size_t i = 0; i < masterFieldIdx.size(); ++i) {
            int f = masterFieldIdx[i];
            if (mb.IsNull(f))
                out.SetNull(static_cast<int>(i));
            else
                out.Set(static_cast<int>(i), mb.cells[static_cast<size_t>(f)]);
        }
    }
    void ApplyMasterKey() {
        key = masterKey;
        keyLen = static_cast<int>(std::min(masterKey.cells.size(), linkFields.size()));
        restr = keyLen > 0 ? Restr::Master : Restr::None;
        Retree();
    }
    // Posts (or drops, when untouched) the pending edits of the detail tables, theirs first.
    void PostDetails() {
        for (Table* d : details) {
            if (!d->Active()) continue;
            d->p_->PostDetails();
            if (d->IsEditing()) d->CheckBrowseMode();
        }
    }
    void NotifyDetails() {
        for (Table* d : details) d->p_->MasterChanged(false);
    }
    void MasterChanged(bool force) {
        if (!self->Active()) return;
        Record k;
        LinkKey(k);
        if (!force && masterKeyValid && k.cells == masterKey.cells && k.nulls == masterKey.nulls) return;
        if (self->IsEditing()) self->CheckBrowseMode();
        masterKey = k;
        masterKeyValid = true;
        if (self->hasRange_) return;   // the range stays in force until it is cancelled
        ApplyMasterKey();
        GoFirst();
        Announce(true);
    }

    // Tells the displays that the current row changed (after a reset of the whole view when
    // `reset`), fires AfterScroll and moves the detail tables along.
    void Announce(bool reset = false) {
        if (reset) EmitReset();
        EmitCurrent();
        FireScroll();
        NotifyDetails();
    }
    // Makes the stored row `s` of the view current and tells everyone.
    void GoRow(std::uint32_t s) {
        cur = s;
        self->bof_ = self->eof_ = false;
        Refresh();
        Announce();
    }

    void GoFirst() {
        cur = restr == Restr::None ? FirstRow() : RowAt(0);
        self->bof_ = true;
        self->eof_ = (cur == NIL);
        Refresh();
    }

    // The view's first row when it is not restricted. While its order is left for later (a table
    // just loaded), a pass over the rows finds it, so that the table opens without the order.
    std::uint32_t FirstRow() {
        if (!tree && !UnderMaster()) {
            Tree& t = store->PlanOrder(indexFields);
            if (store->IsLater(t)) return store->FirstByScan(t);
        }
        return RowAt(0);
    }

    void Clamp() {
        // Keeps the current row inside the view after the view itself changed.
        if (cur == NIL || !InView(cur))
            GoFirst();
        else
            Refresh();
    }

    // ---- searches (TableSearch.cpp): the fields `idx` holding the key `k`, first in view order
    std::uint32_t Scan(std::span<const int> idx, const Record& k);      // row by row
    std::uint32_t Seek(std::span<const int> idx, const Record& k);      // by the index where it leads
    std::uint32_t FindKey(std::span<const int> idx, const Record& k);   // remembering a one-field answer
    Record probe;                                                       // the key of a one-field search by number

    // ---- posting (Table.cpp)
    struct Seen {
        Table* cursor;
        int pos;   // model position of the edited row before the post; -1 when not shown
    };
    std::vector<Seen> OthersBefore();
    std::uint32_t StoreInserted();
    std::uint32_t StoreEdited();
    void TellPosted(std::uint32_t slot, int fromPos);
    void TellPostedElsewhere(std::uint32_t slot, int pos);

    // ---- deleting (Table.cpp)
    struct Removal {
        Table* cursor;
        int pos;              // model position of the row; -1 when not shown
        std::uint32_t next;   // where the cursor goes when it stands on the row
        bool onRow;
        // The cursor's view bounds once the row is gone, when they were known before: a row
        // before the view moves it up, a row in it shortens it.
        bool boundsKept = false;
        std::uint32_t lo = 0, hi = 0, first = NIL;
    };
    // Fills `removals` (emptied first) for every cursor of the store.
    static void PrepareRemoval(RowStore& s, std::uint32_t slot, std::vector<Removal>& removals);
    // The room of the last delete's list, kept for the next one: a cascade deletes row after row.
    std::vector<Removal> removalRoom;
    static void FinishRemoval(const std::vector<Removal>& removals, std::uint32_t slot);
};

// ---- what the cursor's operations share (Table.cpp, TableSearch.cpp) ----------------------------

// The names of a field list "A;B".
inline std::vector<std::string> SplitNames(const std::string& names) {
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

// The fields of a search ("A;B"), as many as its values.
inline std::vector<int> SearchFields(const Table& t, const std::string& names, std::size_t valueCount) {
    auto field = [&](const std::string& n) {
        int f = t.FindField(n);
        if (f < 0) throw DataError(FieldNotFoundText(t.Name(), n));
        return f;
    };
    auto count = [&](std::size_t n) {
        if (n != valueCount) throw DataError(SearchCountText(t.Name()));
    };
    if (!names.empty() && names.find_first_of("; ") == std::string::npos) {   // one plain name
        count(1);
        return {field(names)};
    }
    auto list = SplitNames(names);
    count(list.size());
    std::vector<int> idx;
    idx.reserve(list.size());
    for (const auto& n : list) idx.push_back(field(n));
    return idx;
}

// The key of `values` as the fields `idx` hold them; DataError for a value a field cannot hold.
// Written into `k`, whose room is reused; on DataError `k` is left half written.
inline void KeyInto(const Table& t, std::span<const int> idx, const std::vector<Variant>& values, Record& k) {
    k.cells.assign(values.size(), 0);
    k.nulls = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        Cell c = 0;
        if (ValueToCell(t.Def(idx[i]), values[i], c))
            k.Set(static_cast<int>(i), c);
        else
            k.SetNull(static_cast<int>(i));
    }
}
inline Record KeyOf(const Table& t, std::span<const int> idx, const std::vector<Variant>& values) {
    Record k;
    KeyInto(t, idx, values, k);
    return k;
}

// The key of a search; none when a value is one its field cannot hold (it matches no row).
inline std::optional<Record> SearchKey(const Table& t, std::span<const int> idx, const std::vector<Variant>& values) {
    try {
        return KeyOf(t, idx, values);
    } catch (const DataError&) { return std::nullopt; }
}

inline void CheckActive(const Table& t) {
    if (!t.Active()) throw DataError(kClosedDataset);
}

}   // namespace nb
