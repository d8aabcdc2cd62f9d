#include "data/table/Table.h"

#include <algorithm>
#include <optional>

#include "data/table/Codec.h"
#include "data/table/FieldConvert.h"
#include "data/table/Messages.h"
#include "data/table/RowStore.h"
#include "data/table/TableImpl.h"

namespace nb {

namespace {
[[noreturn]] void Fail(const std::string& text) { throw DataError(text); }
}   // namespace

// ---- Table -------------------------------------------------------------------------------------

Table::Table(std::string name, std::vector<FieldDef> fields)
    : Table(std::move(name), std::make_shared<RowStore>(std::move(fields))) {
    // Record and the store keep one null bit per field in 64 bits, so field 65 would have none.
    // The delegated constructor has finished by now, so the throw runs the destructor, which takes
    // this cursor off the store's list again.
    if (p_->F() > 64) throw DataError(TooManyFieldsText(name_));
}

// Every cursor, first or clone, comes through here. The store is shared and lives until its last
// cursor goes, but it knows its cursors by plain pointers, so each must be listed here and removed
// in the destructor.
Table::Table(std::string name, std::shared_ptr<RowStore> store) : name_(std::move(name)), p_(std::make_unique<Impl>()) {
    p_->self = this;
    p_->store = std::move(store);
    p_->store->cursors.push_back(this);
    p_->EmptyBuf();
}

// Three kinds of plain pointers lead to this table: from its master's detail list, from its own
// details' master_, and from the store's cursor list. Each is cut here, so that later
// notifications do not reach a destroyed table.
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

// A linear search with an exact, case-sensitive comparison; -1 when no field has the name.
int Table::FindField(std::string_view name) const {
    const auto& defs = p_->store->defs;
    for (size_t i = 0; i < defs.size(); ++i)
        if (defs[i].name == name) return static_cast<int>(i);
    return -1;
}

Field Table::FieldByName(std::string_view name) {
    int i = FindField(name);
    if (i < 0) Fail(FieldNotFoundText(name_, name));
    return Field(this, i);
}

namespace {

// A deleted row leaves the stored order and every index order.
void EraseEverywhere(RowStore& s, std::uint32_t slot) {
    // The array has room for the stored order and 31 index orders; from 32 indexes on, the list
    // goes to the heap. Both paths hand all trees to one EraseFromEach call, so that their climbs
    // run side by side.
    constexpr std::size_t kOnStack = 32;
    if (s.indexes.size() >= kOnStack) {
        std::vector<Tree*> trees{&s.order};
        for (auto& t : s.indexes) trees.push_back(t.get());
        Tree::EraseFromEach(trees.data(), trees.size(), slot);
        return;
    }
    Tree* trees[kOnStack] = {&s.order};
    std::size_t n = 1;
    for (auto& t : s.indexes) trees[n++] = t.get();
    Tree::EraseFromEach(trees, n, slot);
}
}   // namespace

void Table::Open() {
    if (Active()) return;
    // The columns the load's sorts read go once its orders are built (RowStore::Ready).
    if (p_->store->LaterOrders() == 0) p_->store->keyColumns.clear();
    p_->store->active = true;
    for (Table* c : p_->store->cursors) {
        c->state_ = State::Browse;
        c->p_->Retree();   // the orders are the load's: each is made ready again at its first use
        c->p_->masterKeyValid = false;
        if (c->master_)
            c->p_->MasterChanged(true);
        else
            c->p_->GoFirst();
        c->p_->EmitReset();
    }
}

// Two passes over the cursors: the first takes all of them off their rows, the second speaks to
// displays and details after the rows are cleared. A listener called in the second pass thus finds
// every cursor of the store closed.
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

void Table::TakeRowsOf(Table& other) {
    if (Defs().size() != other.Defs().size()) Fail(TakenRowsText(name_));
    for (std::size_t i = 0; i < Defs().size(); ++i)
        if (Defs()[i].name != other.Defs()[i].name || Defs()[i].type != other.Defs()[i].type)
            Fail(TakenRowsText(name_));
    if (p_->store->cursors.size() != 1 || other.p_->store->cursors.size() != 1) Fail(TakenRowsText(name_));
    Close();
    // The stores change hands; each keeps its index orders, which both tables' cursors plan alike.
    std::swap(p_->store, other.p_->store);
    std::swap(p_->store->cursors, other.p_->store->cursors);
    for (Table* t : {this, &other}) {
        t->p_->ForgetTrees();
        t->p_->Retree();
        t->p_->counted = {};
    }
    other.Close();
    p_->store->active = false;
    Open();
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

// Counts from 1, with 0 for no row or a row being inserted. While calculated fields are being
// computed it answers for the row under calculation instead of the current one: calcPos 4 gives 5,
// and with no position given it is worked out from calcSlot.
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
    // The row is looked up after the pending edit is settled, since a post can shift positions. A
    // number that leads to no row leaves the cursor where it is.
    LeaveRow();
    std::uint32_t s = p_->RowAt(recNo - 1);
    if (s == NIL) return;
    p_->GoRow(s);
}

void Table::SetIndexFieldNames(const std::string& names) {
    // Rules switch a cursor between the same two orders again and again: the last two lists
    // of names are remembered with their fields.
    Impl::NamedOrder* known = nullptr;
    // The lists are compared as written, so "A;B" and "A; B" take an entry each although they give
    // the same fields.
    for (Impl::NamedOrder& o : p_->namedOrders)
        if (o.used && o.names == names) known = &o;
    if (!known) {
        // Parsed into a local first: an unknown field throws before a remembered entry is
        // overwritten.
        Impl::NamedOrder parsed;
        for (const auto& n : SplitNames(names)) {
            int i = FindField(n);
            if (i < 0) Fail(FieldNotFoundText(name_, n));
            parsed.fields.push_back(i);
        }
        for (size_t i = 0; i < parsed.fields.size(); ++i) {
            if (i) parsed.norm += ';';
            parsed.norm += Def(parsed.fields[i]).name;
        }
        parsed.names = names;
        parsed.used = true;
        // The entries are replaced in turn, so the one filled longest ago goes, even if it was
        // used since.
        known = &p_->namedOrders[p_->nextNamedOrder];
        p_->nextNamedOrder = (p_->nextNamedOrder + 1) % p_->namedOrders.size();
        *known = std::move(parsed);
    }
    const std::vector<int>& f = known->fields;
    const std::string& norm = known->norm;
    // The same fields under another spelling change nothing but the name shown, and a range in
    // force stays.
    if (f == p_->indexFields) {
        indexNames_ = norm;
        return;
    }
    p_->indexFields = f;
    p_->ForgetTrees();
    p_->Retree();
    indexNames_ = norm;
    // A range key holds values in the order of the index fields, so it means nothing under a new
    // order and ends here.
    if (hasRange_) {
        hasRange_ = false;
        p_->restr = Impl::Restr::None;
    }
    // A linked table keeps its restriction by putting the master's key on the new tree; an
    // unlinked one shows all rows.
    if (master_) {
        if (p_->masterKeyValid) p_->ApplyMasterKey();
    } else {
        p_->restr = Impl::Restr::None;
    }
    if (!Active()) return;
    // A cursor in edit or insert keeps its row and buffer; otherwise the current row is brought in
    // line with the new view.
    if (!IsEditing()) p_->Clamp();
    p_->EmitReset();
    p_->EmitCurrent();
}

void Table::KeepOrder(const std::string& fieldNames) {
    std::vector<int> fields;
    for (const auto& n : SplitNames(fieldNames)) {
        const int i = FindField(n);
        if (i < 0) Fail(FieldNotFoundText(name_, n));
        fields.push_back(i);
    }
    // IndexFor builds the order on first use, and from then on each post and delete keeps it up to
    // date, so a later search or view by these fields finds it ready. The cursor's own order does
    // not change.
    p_->store->IndexFor(fields);
}

void Table::SetMasterSource(DataSource* master, const std::string& masterFields) {
    // The old link is undone completely before the new one is read, so that the former master no
    // longer lists this table among its details.
    if (master_ && master_->DataSet) {
        auto& d = master_->DataSet->p_->details;
        d.erase(std::remove(d.begin(), d.end(), this), d.end());
    }
    master_ = master;
    p_->masterFieldIdx.clear();
    p_->linkFields.clear();
    p_->ForgetTrees();
    p_->masterKeyValid = false;
    if (!master || !master->DataSet) {
        p_->restr = Impl::Restr::None;
        p_->Retree();
        return;
    }
    for (const auto& n : SplitNames(masterFields)) {
        int i = master->DataSet->FindField(n);
        if (i < 0) Fail(FieldNotFoundText(master->DataSet->Name(), n));
        p_->masterFieldIdx.push_back(i);
    }
    // The link takes the leading index fields in force now, as many as the master gives.
    if (p_->indexFields.size() < p_->masterFieldIdx.size()) Fail(LinkOrderText(name_));
    // With index fields A;B;C and master fields X;Y, A is linked to X and B to Y, while C only
    // sorts the rows within one master row. The index must therefore be set before the link.
    p_->linkFields.assign(p_->indexFields.begin(),
                          p_->indexFields.begin() + static_cast<std::ptrdiff_t>(p_->masterFieldIdx.size()));
    // Link keys are compared as raw cells, so both sides must store values the same way. Integer
    // and Smallint do, and may be mixed; other types must be equal.
    for (size_t i = 0; i < p_->linkFields.size(); ++i)
        if (Def(p_->linkFields[i]).type != master->DataSet->Def(p_->masterFieldIdx[i]).type &&
            !((Def(p_->linkFields[i]).type == FieldType::Integer ||
               Def(p_->linkFields[i]).type == FieldType::Smallint) &&
              (master->DataSet->Def(p_->masterFieldIdx[i]).type == FieldType::Integer ||
               master->DataSet->Def(p_->masterFieldIdx[i]).type == FieldType::Smallint)))
            Fail(LinkTypeText(name_, Def(p_->linkFields[i]).name));
    master->DataSet->p_->details.push_back(this);
    if (Active()) p_->MasterChanged(true);
}

bool Table::HasDetails() const { return !p_->details.empty(); }

void Table::SetRange(const std::vector<Variant>& values) {
    CheckActive(*this);
    CheckBrowseMode();
    if (values.size() > p_->indexFields.size()) Fail(RangeFieldsText(name_));
    KeyInto(*this, p_->indexFields, values, p_->nextKey);
    std::swap(p_->key, p_->nextKey);
    p_->keyLen = static_cast<int>(values.size());
    p_->restr = values.empty() ? Impl::Restr::None : Impl::Restr::Range;
    hasRange_ = true;
    p_->Retree();
    p_->GoFirst();
    p_->Announce(true);
}

void Table::CancelRange() {
    CheckActive(*this);
    CheckBrowseMode();
    if (!hasRange_) return;
    hasRange_ = false;
    p_->restr = Impl::Restr::None;
    p_->Retree();
    // A linked table goes back to its master's rows. LinkKey fills masterKey again before it is
    // applied, as the restriction's own key was overwritten by the range.
    if (master_) {
        p_->LinkKey(p_->masterKey);
        p_->masterKeyValid = true;
        p_->ApplyMasterKey();
    }
    p_->GoFirst();
    p_->Announce(true);
}

void Table::First() {
    CheckActive(*this);
    LeaveRow();
    p_->GoFirst();
    p_->Announce();
}

void Table::Last() {
    CheckActive(*this);
    LeaveRow();
    int n = p_->Count();
    p_->cur = p_->RowAt(n - 1);
    // The end mark is set at once, so Next from here does nothing. The start mark is set only for
    // an empty view, even if the last row is also the first.
    eof_ = true;
    bof_ = (n == 0);
    p_->Refresh();
    p_->Announce();
}

void Table::Next() { Step(true); }
void Table::Prior() { Step(false); }

// One row on in view order (back when not `forward`); at the end of the view the end mark is
// set and the current row stays.
void Table::Step(bool forward) {
    CheckActive(*this);
    LeaveRow();
    // Choosing the two marks by reference lets one body serve both directions. They are read after
    // LeaveRow because a post there clears both.
    bool& atEnd = forward ? eof_ : bof_;
    bool& atStart = forward ? bof_ : eof_;
    if (atEnd) return;
    std::uint32_t n = p_->cur == NIL ? NIL : (forward ? p_->NextInView(p_->cur) : p_->PrevInView(p_->cur));
    if (n == NIL) {
        // The end is found by a step past the last row: on row 3 of 3, Next sets eof_ and stays on
        // row 3, and a further Next returns above without a scroll event.
        atEnd = true;
    } else {
        p_->cur = n;
        atStart = false;
        p_->Refresh();
        p_->EmitCurrent();
        p_->NotifyDetails();
    }
    p_->FireScroll();
}

// The slot alone would not do, since a slot can be freed and used again; the row's sequence number
// tells which row was meant.
Bookmark Table::GetBookmark() const {
    if (!Active() || p_->cur == NIL) return {};
    return {p_->cur, p_->store->seqs[p_->cur]};
}

bool Table::BookmarkValid(const Bookmark& b) const {
    // Live rejects a freed slot, whose number is 0, and the comparison rejects a slot that now
    // holds a row with another number.
    return !b.IsNull() && p_->store->Live(b.slot) && p_->store->seqs[b.slot] == b.seq;
}

void Table::GotoBookmark(const Bookmark& b) {
    CheckActive(*this);
    LeaveRow();
    // Checked after LeaveRow, because the post may have taken the marked row out of this view.
    if (!BookmarkValid(b) || !p_->InView(b.slot)) Fail(kRecordNotFound);
    p_->GoRow(b.slot);
}

void Table::DisableControls() { ++disableCount_; }

// Calls nest: after two DisableControls only the second EnableControls tells the displays, once
// for everything held back. A call without a matching disable is ignored.
void Table::EnableControls() {
    if (disableCount_ == 0) return;
    if (--disableCount_ == 0 && p_->pendingReset) {
        p_->pendingReset = false;
        p_->EmitReset();
        p_->EmitCurrent();
    }
}

// ---- editing --------------------------------------------------------------------------------------

void Table::LeaveRow() {
    CheckActive(*this);
    // The detail tables leave their rows first: a detail row that cannot be posted keeps its
    // master where it is, so that the detail never shows the rows of another master row than
    // the one it was linked to when its edit began.
    p_->PostDetails();
    // A refusal in either step throws, and the caller then stops before it moves the cursor.
    CheckBrowseMode();
}

void Table::CheckBrowseMode() {
    CheckActive(*this);
    // The displays are asked before the state and modified_ are read, since what they hand over
    // may change both.
    p_->UpdateDisplays();
    if (!IsEditing()) return;
    // An edit or insert in which nothing was changed is dropped instead of stored, so an untouched
    // new row disappears when the cursor leaves it.
    if (modified_)
        Post();
    else
        Cancel();
}

namespace {
void CheckWritable(const Table& t) {
    if (t.ReadOnly) Fail(kReadOnlyDataset);
}
}   // namespace

void Table::PrepareInsert() {
    CheckActive(*this);
    CheckBrowseMode();
    // A detail row is never started under a master row that is not stored yet: the master's
    // pending insert is posted first, and a refusal of that post stops the detail insert.
    Table* m = master_ ? master_->DataSet : nullptr;
    if (m && !hasRange_ && m->GetState() == State::Insert) m->Post();
    CheckWritable(*this);
    if (BeforeInsert) BeforeInsert(*this);
}

void Table::Insert() {
    PrepareInsert();
    Impl& p = *p_;
    // Read after PrepareInsert, which may have posted a row and moved the cursor. The new row
    // shows at the current row's position, pushing that row down.
    int pos = p.cur == NIL ? 0 : p.PosOf(p.cur);
    StartInsert(pos);
}

void Table::Append() {
    PrepareInsert();
    // A new row at the end: it shows after the last row of the view.
    Impl& p = *p_;
    // With 5 rows, cur goes to position 4 and the insert position is 5. StoreInserted sees that 5
    // is not below the count and puts the row at the end of the stored order, where Insert at
    // position 2 would put it before cur.
    int n = p.Count();
    p.cur = p.RowAt(n - 1);
    p.Refresh();
    StartInsert(n);
}

void Table::StartInsert(int pos) {
    Impl& p = *p_;
    p.insertPos = pos;
    state_ = State::Insert;
    // Filling in the link fields below goes straight to the buffer and leaves this false, so a new
    // row holding nothing but its master's key still counts as untouched.
    modified_ = false;
    p.EmptyBuf();
    // The new row takes its master's key, without which it would not belong to the rows shown.
    // With a range set the link is not in force and the fields stay empty.
    if (master_ && !hasRange_ && p.masterKeyValid && p.restr == Impl::Restr::Master) {
        for (int i = 0; i < p.keyLen; ++i) {
            int f = p.linkFields[static_cast<size_t>(i)];
            if (p.masterKey.IsNull(i))
                p.buf.SetNull(f);
            else
                p.buf.Set(f, p.masterKey.cells[static_cast<size_t>(i)]);
        }
    }
    // Runs after the link fields are filled in, so that calculated fields can use them, and before
    // the displays first ask for the row.
    p.RunCalc(p.buf, pos);
    p.Emit([pos](TableListener* l) {
        l->RowAboutToBeInserted(pos);
        l->RowInserted(pos);
    });
    p.EmitCurrent();
    p.NotifyDetails();
    // Holds just while the rule runs, and is cleared on both ways out, so a rule that throws does
    // not leave it set.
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
    // With no current row there is nothing to edit, so a new row is started instead.
    if (p_->cur == NIL) {
        Insert();
        return;
    }
    state_ = State::Edit;
    modified_ = false;
    // The row to write is fixed here; StoreEdited uses this slot, not cur.
    p_->editSlot = p_->cur;
    p_->EmitCurrent();
}

void Table::Post() {
    CheckActive(*this);
    p_->UpdateDisplays();
    if (!IsEditing()) return;
    Impl& p = *p_;
    if (BeforePost) BeforePost(*this);   // a veto leaves the row in edit or insert
    if (!IsEditing()) return;            // the rule finished the edit itself
    // Computed after BeforePost, because the rule may have changed fields that the calculated ones
    // depend on.
    if (state_ == State::Insert)
        p.RunCalc(p.buf, p.insertPos);
    else
        p.RunCalc(p.buf, -1, p.editSlot);

    // Positions must be taken while the row is still at its old place in the trees; after the
    // store call they could no longer be found.
    const std::vector<Impl::Seen> before = p.OthersBefore();
    const bool wasInsert = state_ == State::Insert;
    // An edited row's old position costs a rank search and is used only to tell displays, so it is
    // skipped when there are none.
    const int fromPos = (wasInsert || p.listeners.empty()) ? p.insertPos : p.ModelPos(p.PosOf(p.editSlot));
    const std::uint32_t slot = wasInsert ? p.StoreInserted() : p.StoreEdited();
    // Moves the version before any view is read again, so that bounds and remembered lookups from
    // before the change are not taken for current ones.
    p.store->Changed();
    // The cursor is back in Browse before anyone is told, so that a listener reading the table
    // sees the stored row and no insert row.
    state_ = State::Browse;
    modified_ = false;
    p.insertPos = -1;
    p.editSlot = NIL;
    p.cur = slot;
    bof_ = eof_ = false;
    if (!p.InView(slot))
        p.GoFirst();   // the row left this view (its link field changed)
    else
        p.Refresh();
    p.TellPosted(slot, fromPos);
    for (const Impl::Seen& seen : before) seen.cursor->p_->TellPostedElsewhere(slot, seen.pos);
    p.NotifyDetails();
}

// Where every other cursor sees the row before the change.
// (Positions matter only to cursors that have displays bound to them.)
std::vector<Table::Impl::Seen> Table::Impl::OthersBefore() {
    std::vector<Seen> before;
    for (Table* c : store->cursors) {
        if (c == self || !c->Active()) continue;
        // -1 means that this cursor did not show the row before, or has no displays to tell. An
        // insert leaves it at -1 for all of them.
        int pos = -1;
        if (!c->p_->listeners.empty() && self->state_ == State::Edit && c->p_->InView(editSlot))
            pos = c->p_->ModelPos(c->p_->PosOf(editSlot));
        before.push_back({c, pos});
    }
    return before;
}

// Stores the row being inserted: in stored order at the cursor when the view has no index.
std::uint32_t Table::Impl::StoreInserted() {
    RowStore& s = *store;
    s.SettleOrders();
    const std::uint32_t slot = s.Allocate();
    s.StoreRecord(slot, buf);
    std::uint32_t orderRank;
    if (indexFields.empty() && cur != NIL && s.Live(cur) && insertPos < Count())
        orderRank = s.order.Rank(cur);
    else
        orderRank = s.order.Size();
    s.PlaceInOrder(slot, orderRank);
    for (auto& t : s.indexes) s.InsertKeyed(*t, slot);
    return slot;
}

// Stores the row being edited, re-placing it in every index whose fields changed.
std::uint32_t Table::Impl::StoreEdited() {
    RowStore& s = *store;
    const std::uint32_t slot = editSlot;
    if (!s.Live(slot)) Fail(kRecordNotFound);
    s.SettleOrders();
    std::vector<Tree*> moved;
    for (auto& t : s.indexes) {
        bool changed = false;
        for (int f : t->fields) {
            bool on = s.IsNull(slot, f), nn = buf.IsNull(f);
            if (on != nn || (!on && s.At(slot, f) != buf.cells[static_cast<size_t>(f)])) {
                changed = true;
                break;
            }
        }
        if (changed) {
            t->Erase(slot);
            moved.push_back(t.get());
        }
    }
    s.StoreRecord(slot, buf);
    for (Tree* t : moved) s.InsertKeyed(*t, slot);
    return slot;
}

// The posting cursor's displays: the row moved, changed, or the view was left.
void Table::Impl::TellPosted(std::uint32_t slot, int fromPos) {
    // Post has moved cur elsewhere if the row left the view. Then single-row messages would not
    // describe what happened, and the displays are reset.
    if (cur == slot) {
        if (!listeners.empty()) {
            int to = PosOf(slot);
            if (to != fromPos)
                Emit([fromPos, to](TableListener* l) {
                    l->RowAboutToMove(fromPos, to);
                    l->RowMoved(fromPos, to);
                });
            else
                Emit([to](TableListener* l) { l->RowChanged(to); });
        }
    } else {
        EmitReset();
    }
    EmitCurrent();
}

// Another cursor over the same rows: its displays see the row moved, changed, come or gone,
// and a cursor standing on it (or on no row) takes it up again.
void Table::Impl::TellPostedElsewhere(std::uint32_t slot, int pos) {
    // Without displays, only a cursor standing on this row or on no row has anything to do.
    if (listeners.empty() && cur != slot && cur != NIL) return;
    const bool inNow = InView(slot);
    const int now = (inNow && !listeners.empty()) ? ModelPos(PosOf(slot)) : -1;
    // The old and new positions give four cases: both known is a move or a change in place, only
    // the old one a removal, only the new one an insertion, and neither means that these displays
    // never showed the row.
    if (pos >= 0 && now >= 0) {
        if (pos != now)
            Emit([pos, now](TableListener* l) {
                l->RowAboutToMove(pos, now);
                l->RowMoved(pos, now);
            });
        else
            Emit([now](TableListener* l) { l->RowChanged(now); });
    } else if (pos >= 0) {
        Emit([pos](TableListener* l) {
            l->RowAboutToBeRemoved(pos);
            l->RowRemoved(pos);
        });
    } else if (now >= 0) {
        Emit([now](TableListener* l) {
            l->RowAboutToBeInserted(now);
            l->RowInserted(now);
        });
    }
    // A cursor with an edit of its own is left alone, so its buffer is not overwritten by the row
    // just posted.
    if (cur == slot && !self->IsEditing()) {
        if (!inNow)
            GoFirst();
        else
            Refresh();
        EmitCurrent();
        NotifyDetails();
    } else if (cur == NIL && !self->IsEditing() && inNow) {
        GoFirst();
        EmitCurrent();
        NotifyDetails();
    }
}

void Table::Cancel() {
    CheckActive(*this);
    p_->AskDisplays([](TableListener* l) { l->DiscardEditor(); });
    if (!IsEditing()) return;
    Impl& p = *p_;
    bool wasInsert = state_ == State::Insert;
    // Taken before the state changes, since CurrentPos answers differently for an insert.
    int pos = wasInsert ? p.insertPos : CurrentPos();
    state_ = State::Browse;
    modified_ = false;
    p.insertPos = -1;
    p.editSlot = NIL;
    // cur was not moved while the new row was being filled in, so reloading it brings back the row
    // the cursor stood on. After Append that is the last row.
    p.Refresh();
    if (wasInsert)
        p.Emit([pos](TableListener* l) {
            l->RowAboutToBeRemoved(pos);
            l->RowRemoved(pos);
        });
    else if (pos >= 0)
        p.Emit([pos](TableListener* l) { l->RowChanged(pos); });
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
    // The rules see the row as it is stored. A delete they refuse leaves the row as it was: a
    // pending edit comes back with what was typed; a delete that goes ahead drops it.
    struct PendingEdit {
        std::uint32_t slot = NIL;
        Record buf;
        bool modified = false;
    } pending;
    if (state_ == State::Edit) {
        pending = {p.editSlot, p.buf, modified_};
        state_ = State::Browse;
        modified_ = false;
        p.editSlot = NIL;
        p.Refresh();
        p.EmitCurrent();
    }
    try {
        if (p.cur == NIL || !p.InView(p.cur)) Fail(kEmptyDataset);
        if (BeforeDelete) BeforeDelete(*this);
    } catch (...) {
        if (pending.slot != NIL && Active() && state_ == State::Browse && p.cur == pending.slot &&
            p.store->Live(pending.slot)) {
            state_ = State::Edit;
            modified_ = pending.modified;
            p.editSlot = pending.slot;
            p.buf = std::move(pending.buf);
            if (const int pos = CurrentPos(); pos >= 0) p.Emit([pos](TableListener* l) { l->RowChanged(pos); });
            p.EmitCurrent();
        }
        throw;
    }
    if (IsEditing()) Cancel();
    const std::uint32_t slot = p.cur;
    if (slot == NIL || !p.store->Live(slot)) return;
    RowStore& s = *p.store;
    s.SettleOrders();
    // A delete that a display starts while this one tells of its row makes a list of its own.
    std::vector<Impl::Removal> removals = std::move(p.removalRoom);
    Impl::PrepareRemoval(s, slot, removals);
    EraseEverywhere(s, slot);
    s.Release(slot);
    s.Changed();
    Impl::FinishRemoval(removals, slot);
    p.FireScroll();
    for (const Impl::Removal& r : removals)
        if (r.onRow) r.cursor->p_->NotifyDetails();
    p.removalRoom = std::move(removals);
}

// Each cursor's displays are told the row is going; each cursor standing on it will move to the
// next row of its view, or the previous one.
void Table::Impl::PrepareRemoval(RowStore& s, std::uint32_t slot, std::vector<Removal>& removals) {
    removals.clear();
    for (Table* c : s.cursors) {
        if (!c->Active()) continue;
        Impl& q = *c->p_;
        Removal r{c, -1, NIL, false};
        // The row after it in the view, once it is known; a range's only row has no neighbour.
        bool nextKnown = false, alone = false;
        std::uint32_t next = NIL;
        if (q.boundsVersion == s.version && q.tree) {
            r.boundsKept = true;
            r.lo = q.lo;
            r.hi = q.hi;
            r.first = q.firstInRange;
            const int c = q.restr == Restr::None ? 0 : s.ComparePrefix(*q.tree, slot, q.key, q.keyLen);
            if (c <= 0) --r.hi;   // in the view or before it
            if (c < 0) --r.lo;
            if (c == 0 && q.restr != Restr::None) {
                alone = q.hi - q.lo == 1;
                if (alone) nextKnown = true;
                if (q.firstInRange == slot) {
                    if (!nextKnown) next = q.NextInView(slot);
                    nextKnown = true;
                    r.first = next;
                }
            }
        }
        if (!q.listeners.empty() && q.InView(slot)) {
            r.pos = q.ModelPos(q.PosOf(slot));
            q.Emit([pos = r.pos](TableListener* l) { l->RowAboutToBeRemoved(pos); });
        }
        if (q.cur == slot) {
            r.onRow = true;
            r.next = nextKnown ? next : q.NextInView(slot);
            if (r.next == NIL && !alone) r.next = q.PrevInView(slot);
        }
        removals.push_back(r);
    }
}

void Table::Impl::FinishRemoval(const std::vector<Removal>& removals, std::uint32_t slot) {
    // Before anything runs that could change the rows again.
    for (const Removal& r : removals) {
        if (!r.boundsKept) continue;
        Impl& q = *r.cursor->p_;
        q.lo = r.lo;
        q.hi = r.hi;
        q.firstInRange = r.first;
        q.boundsVersion = q.store->version;
    }
    for (const Removal& r : removals) {
        Table& c = *r.cursor;
        Impl& q = *c.p_;
        if (r.onRow) {
            q.cur = r.next;
            // Another cursor may have been editing the row; with the row gone there is nothing to
            // post to, so its edit ends.
            if (c.state_ == State::Edit && q.editSlot == slot) {
                c.state_ = State::Browse;
                c.modified_ = false;
                q.editSlot = NIL;
            }
            // A cursor in the middle of an insert keeps its buffer; only the row beneath it
            // changes.
            if (!c.IsEditing()) q.Refresh();
            c.eof_ = c.bof_ = (q.cur == NIL);
        }
        // Uses the position announced in PrepareRemoval, so that each RowAboutToBeRemoved gets its
        // RowRemoved.
        if (r.pos >= 0) q.Emit([pos = r.pos](TableListener* l) { l->RowRemoved(pos); });
        if (r.onRow) q.EmitCurrent();
    }
}

// ---- clone cursors ---------------------------------------------------------------------------------

std::unique_ptr<Table> Table::CloneCursor() {
    // The clone shares the rows but starts with no index, range, master, displays or rules of its
    // own.
    std::unique_ptr<Table> c(new Table(name_, p_->store));
    c->state_ = Active() ? State::Browse : State::Inactive;
    if (Active()) {
        // The clone shows all rows, so the current row is in its view whatever restricts this
        // cursor. Without a live one it starts at the first row of the stored order.
        c->p_->cur = (p_->cur != NIL && p_->store->Live(p_->cur)) ? p_->cur : p_->store->order.First();
        c->bof_ = c->eof_ = (c->p_->cur == NIL);
        c->p_->Refresh();
    }
    return c;
}

// ---- whole store -----------------------------------------------------------------------------------------

std::size_t Table::StoreRowCount() const { return p_->store->live; }
std::vector<std::string> Table::StoreOrders() const {
    std::vector<std::string> keys;
    for (const auto& t : p_->store->indexes) keys.push_back(t->key);
    return keys;
}

int Table::StoreCount(const std::string& fields, const std::vector<Variant>& values) const {
    CheckActive(*this);
    const std::vector<int> idx = SearchFields(*this, fields, values.size());
    RowStore& s = *p_->store;
    if (idx.empty()) return static_cast<int>(s.live);
    Record& key = p_->nextKey;   // swapped into the count once it is made
    KeyInto(*this, idx, values, key);
    const int n = static_cast<int>(idx.size());
    const Tree* tree = &s.IndexFor(idx);
    std::uint32_t lo = 0, hi = 0;
    const std::uint32_t first = s.EqualRange(*tree, key, n, lo, hi);
    Impl::Counted& c = p_->counted;
    std::swap(c.key, key);
    c.n = n;
    c.tree = tree;
    c.lo = lo;
    c.hi = hi;
    c.first = first;
    c.version = s.version;
    return static_cast<int>(hi - lo);
}

std::int64_t Table::StoreMaxInt(int field, std::int64_t empty) const {
    RowStore& s = *p_->store;
    // The number is checked first because IsIntField uses it as an index without a check.
    if (field < 0 || field >= s.F) Fail(NoFieldWithNumberText(name_, field));
    if (!s.IsIntField(field)) Fail(NotIntegerFieldText(name_, Def(field).name));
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
    // A row being inserted takes up a line in the displays though it is not stored: with 5 rows
    // this gives 6 while RecordCount still gives 5.
    return p_->Count() + (state_ == State::Insert ? 1 : 0);
}

// Counts from 0, with -1 for no row. During an insert it is the new row's position, not that of
// cur.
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
    // Positions below the insert row are one too high for the stored rows: with the insert at 2,
    // position 4 shows stored row 3. Position 2 itself is the current one and has returned above.
    if (state_ == State::Insert && pos > p_->insertPos) real = pos - 1;
    // A slot stays with its row while positions shift, so it is taken before LeaveRow and checked
    // again afterwards, in case the row was deleted on the way.
    std::uint32_t s = p_->RowAt(real);
    LeaveRow();
    if (s == NIL || !p_->store->Live(s)) return;
    p_->GoRow(s);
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
    if (p.dispSlot != s || p.dispVersion != p.store->version || p.dispChange != RowStore::anyChange ||
        p.dispPos != pos) {
        p.store->LoadRecord(s, p.disp);
        p.RunCalc(p.disp, pos);   // numbered where it shows: below a row being inserted, one down
        p.dispSlot = s;
        p.dispVersion = p.store->version;
        p.dispChange = RowStore::anyChange;
        p.dispPos = pos;
    }
    return &p.disp;
}
}   // namespace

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
    return CellDisplayText(Def(field), r->IsNull(field), r->cells[static_cast<size_t>(field)]);
}

std::uint64_t Table::LookedUpChange() { return RowStore::anyChange.load(); }

// The release pairs with the acquire in RowStore::Changed, so a thread that calls the hook also
// sees what was written before it was set. Null turns the calls off.
void Table::SetLookedUpChangeHook(void (*hook)()) { RowStore::anyChangeHook.store(hook, std::memory_order_release); }

void Table::SettleOrders() {
    if (p_->store) p_->store->SettleOrders();
}

void Table::RefreshCurrent() {
    if (!Active()) return;
    // During an edit only the calculated fields are computed again in the buffer, so that values
    // already entered stay; otherwise the row is taken up again from the store.
    if (IsEditing())
        p_->RunCalc(p_->buf, CurrentPos());
    else
        p_->Refresh();
    // Drops the cached display row, which no version change would do here, since the rows
    // themselves have not changed.
    p_->dispSlot = NIL;
    int pos = CurrentPos();
    if (pos >= 0) p_->Emit([pos](TableListener* l) { l->RowChanged(pos); });
}

}   // namespace nb
