// The data module's integrity rules: what runs on every post, delete and scroll of the tables.
// They keep cliNormbookView in step with its source rows, compute the annual volume and the
// change stamp, cascade deletes after asking, and refuse deleting what must stay.

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/DMFrm.h"
#include "data/Messages.h"
#include "data/table/Codec.h"

namespace nb {

namespace {

// How a source field is copied into the view.
enum class CopyHow { Text, Integer, Number };

struct ViewCopy {
    const char* from = nullptr;
    const char* to = nullptr;
    CopyHow how = CopyHow::Text;
};

// Per source table: the key field (same name in the source and in the view) and its copies.
struct ViewMap {
    const char* table;
    const char* key;
    ViewCopy first;
    ViewCopy second;
};

const ViewMap kViewMaps[] = {
    {"cliDepart", "ID_Depart", {"Name_Depart", "Name_Depart", CopyHow::Text}, {}},
    {"cliCrew", "ID_Crew", {"Name_Crew", "Name_Crew", CopyHow::Text}, {}},
    {"cliDevType",
     "ID_DevType",
     {"Name_DevType", "Name_DevType", CopyHow::Text},
     {"Naimen", "Naimen_DevType", CopyHow::Text}},
    {"cliDevRep", "ID_DevRep", {"Name_Reps", "Name_Reps", CopyHow::Text}, {}},
    {"cliRepCath", "ID_RepCath", {"NumCathegory", "Cathegory", CopyHow::Integer}, {"Value", "Value", CopyHow::Number}},
};

const ViewMap* FindViewMap(const std::string& table) {
    for (const ViewMap& m : kViewMaps)
        if (table == m.table) return &m;
    return nullptr;
}

// The value a view field takes from a source field, in the form the view field stores it, so
// that it can be compared with what the view row holds. An empty source stays empty.
Variant ViewValue(Table& src, const ViewCopy& c, const FieldDef& target) {
    Field f = src.FieldByName(c.from);
    if (f.IsNull()) return {};
    switch (c.how) {
    case CopyHow::Text: return Variant(f.AsString());
    case CopyHow::Integer: return Variant(f.AsInt64());
    case CopyHow::Number: {
        std::int64_t scaled = f.AsScaled();
        if (target.Places() == 2) scaled = RoundScaledToCents(scaled);
        return Variant::Decimal(scaled);
    }
    }
    return {};
}

// The key of a row as the rules use it: its integer value, an empty key reading as 0.
Variant KeyOf(Table& t, const char* field) {
    return Variant(static_cast<std::int64_t>(t.FieldByName(field).AsInteger()));
}

// The row of an owner table that a reference names. Normally that is the owner table's current
// row (the master of the table being posted); when the master stands elsewhere (a pending detail
// edit is posted after its master moved, or the detail is under a range), the row is found
// through a cursor of its own, so the copies always come from the row the reference names.
// Take::Stored reads the stored row also when the owner's current row is in edit.
class OwnerRow {
public:
    enum class Take { Current, Stored };
    OwnerRow(Table& owner, const char* keyField, const Variant& ref, Take take = Take::Current) {
        if (ref.IsNull() || !owner.Active()) return;
        const bool hasRow = take == Take::Stored ? !owner.IsEditing() && !owner.GetBookmark().IsNull()
                                                 : owner.IsEditing() || !owner.GetBookmark().IsNull();
        if (hasRow && owner.FieldByName(keyField).Value() == ref) {
            row_ = &owner;
            current_ = true;
            return;
        }
        clone_ = owner.CloneCursor();
        clone_->SetIndexFieldNames(keyField);
        if (clone_->Locate(keyField, ref)) row_ = clone_.get();
    }
    bool Found() const { return row_ != nullptr; }
    bool IsCurrent() const { return current_; }
    Variant Get(const char* field) const { return row_ ? row_->FieldByName(field).Value() : Variant(); }
    // Sets `target` to the field's value, empty when there is no such row.
    void CopyTo(const char* field, const Field& target) const {
        if (row_)
            target.SetFrom(row_->FieldByName(field));
        else
            target.SetValue(Variant());
    }
    Table& Row() const { return *row_; }

private:
    Table* row_ = nullptr;
    bool current_ = false;
    std::unique_ptr<Table> clone_;
};

// Clears DeleteInitiator on every way out of a cascade step when it names this step's table.
class InitiatorScope {
public:
    InitiatorScope(std::string& initiator, const std::string& table) : initiator_(initiator), table_(table) {}
    ~InitiatorScope() {
        if (initiator_ == table_) initiator_.clear();
    }
    InitiatorScope(const InitiatorScope&) = delete;
    InitiatorScope& operator=(const InitiatorScope&) = delete;

private:
    std::string& initiator_;
    const std::string& table_;
};

// Puts a table back in its order and restriction after a rule has worked on it under a range:
// ends any edit the rule left open, removes the range and restores the index order (and with
// it the master restriction), on every path.
class RangeRestore {
public:
    RangeRestore(Table& t, std::string index) : t_(t), index_(std::move(index)) {}
    ~RangeRestore() {
        try {
            if (!t_.Active()) return;
            if (t_.IsEditing()) t_.Cancel();
            if (t_.HasRange()) t_.CancelRange();
            if (t_.IndexFieldNames() != index_) t_.SetIndexFieldNames(index_);
        } catch (...) {}
    }
    RangeRestore(const RangeRestore&) = delete;
    RangeRestore& operator=(const RangeRestore&) = delete;

private:
    Table& t_;
    std::string index_;
};

}   // namespace

// ---- binding -------------------------------------------------------------------------------------

void TDM::BindRules() {
    cliDepart.BeforePost = [this](Table& t) { cliDepartBeforePost(t); };
    cliCrew.BeforePost = [this](Table& t) { cliCrewBeforePost(t); };
    cliDevType.BeforePost = [this](Table& t) { cliDevTypeBeforePost(t); };
    cliDevRep.BeforePost = [this](Table& t) { cliDevRepBeforePost(t); };
    cliRepCath.BeforePost = [this](Table& t) { cliRepCathBeforePost(t); };

    cliDepart.BeforeDelete = [this](Table& t) { cliDepartBeforeDelete(t); };
    cliCrew.BeforeDelete = [this](Table& t) { cliCrewBeforeDelete(t); };
    cliDevType.BeforeDelete = [this](Table& t) { cliDevTypeBeforeDelete(t); };
    cliDevRep.BeforeDelete = [this](Table& t) { cliDevRepBeforeDelete(t); };
    cliReps.BeforeDelete = [this](Table& t) { cliRepsBeforeDelete(t); };
    cliDayFund.BeforeDelete = [this](Table& t) { cliDayFundBeforeDelete(t); };
    cliRepCath.BeforeDelete = [this](Table& t) { cliRepCathBeforeDelete(t); };

    cliDevRep.AfterScroll = [this](Table& t) { cliDevRepAfterScroll(t); };

    const std::pair<Table*, const char*> owned[] = {{&cliCrew, kAddDepartFirst},
                                                    {&cliCrewList, kAddCrewFirstForList},
                                                    {&cliDevType, kAddCrewFirstForDevType},
                                                    {&cliNormState, kAddCrewFirstForNormState},
                                                    {&cliDevRep, kAddDevTypeFirst},
                                                    {&cliRepCath, kAddDevRepFirst}};
    for (const auto& o : owned)
        o.first->BeforeInsert = [this, text = o.second](Table& t) { RefuseInsertWithoutOwner(t, text); };
}

// ---- post rules ------------------------------------------------------------------------------------

void TDM::cliDepartBeforePost(Table& DataSet) {
    if (DataSet.GetState() == Table::State::Edit) SyncNormbookView(DataSet);
}

void TDM::cliCrewBeforePost(Table& DataSet) {
    if (DataSet.GetState() == Table::State::Edit) SyncNormbookView(DataSet);
}

void TDM::cliDevTypeBeforePost(Table& DataSet) {
    DataSet.FieldByName("DateTime").SetAsDateTime(EncodeDateTime(env_.clock->Now()));
    if (DataSet.GetState() == Table::State::Edit) SyncNormbookView(DataSet);
}

void TDM::cliDevRepBeforePost(Table& DataSet) {
    CalcRCount(DataSet);
    if (DataSet.GetState() == Table::State::Edit) SyncNormbookView(DataSet);
}

void TDM::cliRepCathBeforePost(Table& DataSet) {
    if (DataSet.GetState() == Table::State::Insert)
        AddNormbookViewRow(DataSet);
    else if (DataSet.GetState() == Table::State::Edit)
        SyncNormbookView(DataSet);
}

void TDM::CalcRCount(Table& devRep) {
    // The equipment item is the master row; a repair posted while its master stands elsewhere
    // takes the quantity of its own item all the same.
    OwnerRow item(cliDevType, "ID_DevType", devRep.FieldByName("IDevType").Value());
    double dcount = item.Found() ? item.Row().FieldByName("Dcount").AsFloat() : 0.0;
    double v = dcount * devRep.FieldByName("RT").AsFloat() * devRep.FieldByName("RT_PC").AsFloat();
    devRep.FieldByName("RCount").SetAsFloat(v);
}

void TDM::AddNormbookViewRow(Table& repCath) {
    Table& v = cliNormbookView;
    ControlsFreeze freeze(v);

    // The owners as they are stored: an owner's pending edit reaches the view when it is
    // posted, and never when it is cancelled.
    constexpr OwnerRow::Take stored = OwnerRow::Take::Stored;
    OwnerRow rep(cliDevRep, "ID_DevRep", repCath.FieldByName("IDevRep").Value(), stored);
    OwnerRow item(cliDevType, "ID_DevType", rep.Get("IDevType"), stored);
    OwnerRow crew(cliCrew, "ID_Crew", item.Get("ICrew"), stored);
    OwnerRow depart(cliDepart, "ID_Depart", crew.Get("IDepart"), stored);
    // The repair's name is a looked-up field: fresh on the master's current row, looked up
    // again when the repair was found through a cursor of its own.
    Variant repName;
    if (rep.Found() && !rep.IsCurrent() && cliReps.Active())
        repName = cliReps.Lookup(
            "ID_Reps", Variant(static_cast<std::int64_t>(rep.Row().FieldByName("IRep").AsInteger())), "Name_Reps");

    // The view's fields by position: this runs for every new norm row.
    enum {
        ID_RepCath,
        Cathegory,
        Value,
        Name_Reps,
        ID_DevRep,
        ID_DevType,
        Name_DevType,
        Naimen_DevType,
        ID_Crew,
        Name_Crew,
        ID_Depart,
        Name_Depart,
        Count
    };
    static const char* const names[Count] = {"ID_RepCath", "Cathegory",  "Value",        "Name_Reps",
                                             "ID_DevRep",  "ID_DevType", "Name_DevType", "Naimen_DevType",
                                             "ID_Crew",    "Name_Crew",  "ID_Depart",    "Name_Depart"};
    // Every data module defines the view alike, so the positions hold for all of them.
    static const std::array<int, Count> at = [&v] {
        std::array<int, Count> a{};
        for (int i = 0; i < Count; ++i) a[static_cast<size_t>(i)] = v.FieldByName(names[i]).Index();
        return a;
    }();

    v.Insert();
    try {
        v.Fields(at[ID_RepCath]).SetFrom(repCath.FieldByName("ID_RepCath"));
        v.Fields(at[Cathegory]).SetFrom(repCath.FieldByName("NumCathegory"));
        v.Fields(at[Value]).SetFrom(repCath.FieldByName("Value"));
        if (rep.IsCurrent())
            rep.CopyTo("Name_Reps", v.Fields(at[Name_Reps]));
        else
            v.Fields(at[Name_Reps]).SetValue(repName);
        rep.CopyTo("ID_DevRep", v.Fields(at[ID_DevRep]));
        rep.CopyTo("IDevType", v.Fields(at[ID_DevType]));
        item.CopyTo("Name_DevType", v.Fields(at[Name_DevType]));
        item.CopyTo("Naimen", v.Fields(at[Naimen_DevType]));
        item.CopyTo("ICrew", v.Fields(at[ID_Crew]));
        crew.CopyTo("Name_Crew", v.Fields(at[Name_Crew]));
        crew.CopyTo("IDepart", v.Fields(at[ID_Depart]));
        depart.CopyTo("Name_Depart", v.Fields(at[Name_Depart]));
        v.Post();
    } catch (...) {
        // The norm row is not written either, so its view row must not stay half made.
        if (v.GetState() == Table::State::Insert) v.Cancel();
        throw;
    }
}

void TDM::SyncNormbookView(Table& source) {
    const ViewMap* m = FindViewMap(source.Name());
    if (!m) return;
    Table& v = cliNormbookView;
    const Variant key = KeyOf(source, m->key);
    Field first = v.FieldByName(m->first.to);
    const Variant firstValue = ViewValue(source, m->first, first.Def());
    const bool hasSecond = m->second.from != nullptr;
    Field second = hasSecond ? v.FieldByName(m->second.to) : Field();
    const Variant secondValue = hasSecond ? ViewValue(source, m->second, second.Def()) : Variant();

    ControlsFreeze freeze(v);
    const Bookmark mark = v.GetBookmark();
    v.SetIndexFieldNames(m->key);   // stays so afterwards
    struct BackToMark {
        Table& v;
        Bookmark mark;
        ~BackToMark() {
            try {
                if (v.IsEditing()) v.Cancel();
                if (v.HasRange()) v.CancelRange();
                if (!mark.IsNull() && v.BookmarkValid(mark)) v.GotoBookmark(mark);
            } catch (...) {}
        }
    } back{v, mark};

    v.SetRange({key});
    // The rows to rewrite are taken first and then rewritten one by one, so that no post can
    // move a row past the walk. Rows that already hold the values are left alone.
    std::vector<Bookmark> rows;
    for (v.First(); !v.Eof(); v.Next())
        if (!(first.Value() == firstValue) || (hasSecond && !(second.Value() == secondValue)))
            rows.push_back(v.GetBookmark());
    for (const Bookmark& row : rows) {
        v.GotoBookmark(row);
        v.Edit();
        first.SetValue(firstValue);
        if (hasSecond) second.SetValue(secondValue);
        v.Post();
    }
}

// ---- insert rule --------------------------------------------------------------------------------

void TDM::RefuseInsertWithoutOwner(Table& DataSet, const char* addFirst) {
    // A row started without a master row would take no owner: it would show in no window, yet
    // stand in the pivot with no department or crew.
    const DataSource* src = DataSet.MasterSource();
    const Table* master = src ? src->DataSet : nullptr;
    if (master && (!master->Active() || master->CurrentPos() < 0)) throw DataError(addFirst);
}

// ---- delete rules ------------------------------------------------------------------------------------

int TDM::CountChildren(Table& table, const std::string& keyField, const Variant& value) {
    BusyScope busy(env_.busy);
    // Counted in the store itself, as a cursor of its own would count them: the table's cursor
    // and its displays do not move.
    return table.StoreCount(keyField, {value});
}

int TDM::DeleteChildren(Table& table, const std::string& keyField, const Variant& value) {
    BusyScope busy(env_.busy);
    ControlsFreeze freezeView(cliNormbookView);
    ControlsFreeze freezeChild(table);
    int n = -1;
    try {
        table.CheckBrowseMode();
        RangeRestore restore(table, table.IndexFieldNames());
        table.SetIndexFieldNames(keyField);
        table.SetRange({value});   // replaces the master restriction: rows under every master row
        n = table.RecordCount();
        // The range stands on its first row already: going there again matters only to a scroll
        // rule and to detail tables, whose pending edits it posts.
        if (table.AfterScroll || table.HasDetails()) table.First();
        for (int i = 0; i < n && !table.IsEmpty(); ++i) table.Delete();
        // A row that outlived its delete (a rule kept it without raising) would be left without
        // its parent: count that as a failed delete so that the parent stays.
        if (!table.IsEmpty()) n = -1;
    } catch (const Abort&) {
        n = -1;   // refused by a rule, which showed its own message if it had one
    } catch (const std::exception& e) {
        n = -1;
        Dlg().ShowError(e.what());
    }
    return n;
}

bool TDM::IsSystemZeroRecord(Table& table, const std::string& nameField, const std::string& keyField) {
    if (table.FieldByName(nameField).AsString() == kZeroName && table.FieldByName(keyField).AsInteger() == 1) {
        Dlg().MessageDlg(kZeroWarning, DlgIcon::Warning, DlgButtons::Ok);
        return true;
    }
    return false;
}

void TDM::ConfirmedCascade(Table& deleted, const char* ownKey, std::initializer_list<CascadeStep> steps) {
    const Variant key = KeyOf(deleted, ownKey);
    const std::string& self = deleted.Name();
    // One child table after the other: its question, then its rows. A No stops the delete
    // there; the rows an earlier Yes agreed to are gone by then and stay gone.
    for (const CascadeStep& s : steps) {
        // A pending edit of the child table is posted first, so that a row being entered under
        // the row being deleted, or being edited to refer to it (a repair given the kind of
        // repair being deleted), is counted and goes with it instead of being posted afterwards
        // without its parent.
        if (s.child.IsEditing()) s.child.CheckBrowseMode();
        const int n = CountChildren(s.child, s.childKey, key);
        if (n == 0) continue;
        if (DeleteInitiator.empty()) {
            std::string text =
                std::string(s.question.lead) + std::to_string(n) + s.question.middle + s.question.end + kAgree;
            // Only an explicit Yes deletes; a No (or a box closed otherwise) cancels the deletion.
            if (Dlg().MessageDlg(text, DlgIcon::Information, DlgButtons::YesNo) != DlgResult::Yes) throw Abort();
            DeleteInitiator = self;
        }
        InitiatorScope scope(DeleteInitiator, self);
        if (DeleteChildren(s.child, s.childKey, key) == -1) throw Abort();
    }
}

namespace {
// The zero-record check of a delete handler: the record stays when it is a zero record, and
// also, silently, when the check itself fails.
void RefuseZeroRecord(TDM& dm, Table& t, const char* nameField, const char* keyField) {
    bool zero = false;
    try {
        zero = dm.IsSystemZeroRecord(t, nameField, keyField);
    } catch (...) { throw Abort(); }
    if (zero) throw Abort();
}
}   // namespace

void TDM::cliDepartBeforeDelete(Table& DataSet) {
    RefuseZeroRecord(*this, DataSet, "Name_Depart", "ID_Depart");
    // The zero crew refuses its own delete; a department that holds it stays, and is refused
    // before its question, so that none of its other crews goes either.
    {
        auto crews = cliCrew.CloneCursor();
        crews->SetIndexFieldNames("ID_Crew");
        if (crews->Locate("ID_Crew", Variant(std::int64_t{1})) &&
            crews->FieldByName("IDepart").Value() == KeyOf(DataSet, "ID_Depart"))
            RefuseZeroRecord(*this, *crews, "Name_Crew", "ID_Crew");
    }
    ConfirmedCascade(DataSet, "ID_Depart", {{cliCrew, "IDepart", kDepartCrews}});
}

void TDM::cliCrewBeforeDelete(Table& DataSet) {
    RefuseZeroRecord(*this, DataSet, "Name_Crew", "ID_Crew");
    ConfirmedCascade(DataSet, "ID_Crew",
                     {{cliCrewList, "ICrew", kCrewList},
                      {cliDevType, "ICrew", kCrewDevType},
                      {cliNormState, "ICrew", kCrewNormState}});
}

void TDM::cliDevTypeBeforeDelete(Table& DataSet) {
    ConfirmedCascade(DataSet, "ID_DevType", {{cliDevRep, "IDevType", kDevTypeRepairs}});
}

void TDM::cliDevRepBeforeDelete(Table& DataSet) {
    ConfirmedCascade(DataSet, "ID_DevRep", {{cliRepCath, "IDevRep", kDevRepNorms}});
}

void TDM::cliRepsBeforeDelete(Table& DataSet) {
    ConfirmedCascade(DataSet, "ID_Reps", {{cliDevRep, "IRep", kRepsRepairs}});
}

void TDM::cliDayFundBeforeDelete(Table& DataSet) {
    const Variant key = KeyOf(DataSet, "ID_DayFund");
    // A composition row being entered with this fund refers to it as well.
    const bool pending = cliCrewList.IsEditing() && cliCrewList.FieldByName("IDayFundNom").Value() == key;
    if (pending || CountChildren(cliCrewList, "IDayFundNom", key) > 0) {
        Dlg().ShowMessage(kDayFundInUse);
        throw Abort();
    }
}

void TDM::cliRepCathBeforeDelete(Table& DataSet) {
    // No question and no DeleteInitiator. The norm row stays when its view rows cannot be
    // removed, so that the view never holds a row whose norm is gone.
    if (DeleteChildren(cliNormbookView, "ID_RepCath", KeyOf(DataSet, "ID_RepCath")) == -1) throw Abort();
}

// ---- orders the rules search by --------------------------------------------------------------------------

// Kept with every load, so that no first rename, delete or calculation of a session waits for
// an index order to be built.
void TDM::KeepRuleOrders() {
    // The view follows a renamed row by the key of its table, and the staffing-norm count reads
    // the view by crew and grade.
    for (const ViewMap& m : kViewMaps) cliNormbookView.KeepOrder(m.key);
    cliNormbookView.KeepOrder("ID_Crew;Cathegory");
    // The owners a row's copied names come from, when the owner's cursor stands elsewhere.
    cliDepart.KeepOrder("ID_Depart");
    cliCrew.KeepOrder("ID_Crew");
    cliDevType.KeepOrder("ID_DevType");
    cliDevRep.KeepOrder("ID_DevRep");
    // The rows counted and deleted with the row they belong to, and copied with an item.
    cliCrew.KeepOrder("IDepart");
    cliCrewList.KeepOrder("ICrew");
    cliCrewList.KeepOrder("IDayFundNom");
    cliDevType.KeepOrder("ICrew");
    cliNormState.KeepOrder("ICrew");
    cliDevRep.KeepOrder("IDevType");
    cliDevRep.KeepOrder("IRep");
    cliRepCath.KeepOrder("IDevRep");
}

// ---- scroll rule ------------------------------------------------------------------------------------------

void TDM::cliDevRepAfterScroll(Table&) { FixLocated = false; }

}   // namespace nb
