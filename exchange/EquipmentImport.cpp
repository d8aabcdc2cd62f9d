// The import of a crew's equipment: the file read and checked against the data module, then the
// rows added through the tables' own operations and rules, all or nothing.

#include <memory>
#include <stdexcept>

#include "data/DMFrm.h"
#include "exchange/EquipmentExchange.h"
#include "exchange/RowMapping.h"

namespace nb {

// Brings a crew's equipment in from a sheet in two steps. ReadEquipmentFile changes no table: it
// collects reference keys and field limits with LookupsOf, lets an EquipmentRowMapper take in the
// file and returns a plan. ApplyEquipmentImport moves the data module to the crew with GoToCrew
// and appends the plan's items, repairs and grade norms through the live tables. It sets no parent
// keys itself, so each parent must be posted, and still be current, before its children are
// appended. Reading reports failure by exception, applying by its result and `failure`.
std::string ImportFault::Message() const {
    std::string s;
    if (!sheet.empty()) s = "Лист «" + sheet + "»";
    if (row > 0) s += (s.empty() ? "Строка " : ", строка ") + std::to_string(row);
    if (!column.empty()) s += (s.empty() ? "Столбец «" : ", столбец «") + column + "»";
    return s.empty() ? text : s + ": " + text;
}

std::string ImportQuestion(const std::string& crewName, const ImportPlan& plan) {
    return "Будет добавлено в бригаду «" + crewName + "»: " + std::to_string(plan.devTypes) + " единиц оборудования, " +
           std::to_string(plan.devReps) + " ремонтов, " + std::to_string(plan.norms) + " норм времени. Продолжить?";
}

namespace {

// The data module's references and field limits as the row mapping takes them.
MappingLookups LookupsOf(TDM& dm) {
    // These run from what a cell shows to the key, the other way round from the export's maps; a
    // row without one of the two can't be referred to and is left out.
    MappingLookups l;
    {
        auto reps = dm.cliReps.CloneCursor();
        const Field name = reps->FieldByName("Name_Reps"), key = reps->FieldByName("ID_Reps");
        for (reps->First(); !reps->Eof(); reps->Next())
            if (!name.IsNull() && !key.IsNull()) l.repairKinds.emplace(name.AsString(), key.AsInteger());
    }
    {
        auto grades = dm.cliCathegory.CloneCursor();
        const Field number = grades->FieldByName("Cathegory"), key = grades->FieldByName("ID_Cathegory");
        for (grades->First(); !grades->Eof(); grades->Next())
            if (!number.IsNull() && !key.IsNull()) l.grades.emplace(number.AsInt64(), key.AsInteger());
    }
    auto def = [](Table& t, const char* field) { return t.Def(t.FindField(field)); };
    // One slot for each column, at the column's own index. Repair kind and grade take the limits
    // of the reference's name and number, since that is what their cells hold, not the key.
    l.fields.resize(layout::kColumnCount);
    l.fields[layout::kDevNo] = def(dm.cliDevType, "No");
    l.fields[layout::kDevName] = def(dm.cliDevType, "Naimen");
    l.fields[layout::kDevMake] = def(dm.cliDevType, "Name_DevType");
    l.fields[layout::kDevCount] = def(dm.cliDevType, "Dcount");
    l.fields[layout::kRepNo] = def(dm.cliDevRep, "R_No");
    l.fields[layout::kRepKind] = def(dm.cliReps, "Name_Reps");
    l.fields[layout::kRepRepeat] = def(dm.cliDevRep, "RT_PC");
    l.fields[layout::kRepNorm] = def(dm.cliDevRep, "RT");
    l.fields[layout::kGrade] = def(dm.cliCathegory, "Cathegory");
    l.fields[layout::kGradeNorm] = def(dm.cliRepCath, "Value");
    return l;
}

// Makes the crew the current one of cliCrew (its department first), as a planner does before
// adding its equipment; false when there is no such crew.
bool GoToCrew(TDM& dm, std::int32_t crew) {
    // The department is looked up on a separate cursor, so an unknown crew leaves the planner's
    // place in cliDepart and cliCrew as it was.
    auto c = dm.cliCrew.CloneCursor();
    c->SetIndexFieldNames("ID_Crew");
    if (!c->Locate("ID_Crew", Variant(crew))) return false;
    const Variant depart = c->FieldByName("IDepart").Value();
    if (!dm.cliDepart.Locate("ID_Depart", depart)) return false;
    return dm.cliCrew.Locate("ID_Crew", Variant(crew)) && dm.cliCrew.FieldByName("ID_Crew").AsInteger() == crew;
}

// Not derived from std::exception, so a cancel has its own handler and leaves `failure` empty.
struct Cancelled {};

// Keeps the cascades of the take-back from asking: they delete what the import itself added.
constexpr const char* kImportInitiator = "Импорт оборудования";

}   // namespace

ImportPlan ReadEquipmentFile(const std::string& path, TDM& dm, std::int32_t crew) {
    return ReadEquipmentFile(path, dm, crew, {});
}

ImportPlan ReadEquipmentFile(const std::string& path, TDM& dm, std::int32_t crew,
                             const std::function<bool(std::size_t, std::size_t)>& progress) {
    {
        auto c = dm.cliCrew.CloneCursor();
        c->SetIndexFieldNames("ID_Crew");
        if (!c->Locate("ID_Crew", Variant(crew)))
            throw std::runtime_error("Нет бригады с ключом " + std::to_string(crew));
    }
    EquipmentRowMapper mapper(LookupsOf(dm));
    // Translated so that callers need to know ImportCancelled alone; other exceptions pass through
    // as they are.
    try {
        sheet::ReadFile(path, mapper, progress);
    } catch (const sheet::ReadCancelled&) { throw ImportCancelled(); }
    return mapper.Finish();
}

bool ApplyEquipmentImport(TDM& dm, const ImportPlan& plan, std::int32_t crew,
                          const std::function<bool(std::size_t, std::size_t)>& progress, std::string& failure) {
    failure.clear();
    if (!plan.Ok()) {
        failure = "В файле есть ошибки; ничего не добавлено";
        return false;
    }
    Table& dt = dm.cliDevType;
    Table& dr = dm.cliDevRep;
    Table& rc = dm.cliRepCath;
    // A pending edit of the planner's goes in first; one that is refused stops the import before
    // it begins.
    try {
        // Children before parents, and all before GoToCrew, which moves the department and crew
        // cursors.
        for (Table* t : {&rc, &dr, &dt, &dm.cliCrew, &dm.cliDepart}) t->CheckBrowseMode();
        if (!GoToCrew(dm, crew)) {
            failure = "Нет бригады с ключом " + std::to_string(crew);
            return false;
        }
    } catch (const std::exception& e) {
        failure =
            std::string("Импорт не начат: ") + (dynamic_cast<const Abort*>(&e) ? "запись не сохранена" : e.what());
        return false;
    }
    const std::size_t total = plan.devTypes + plan.devReps + plan.norms;
    std::size_t done = 0;
    // Reports at each 1024th row and at the last: 2500 rows give calls at 1024, 2048 and 2500,
    // after the opening one at 0. A refusal at the last call still takes everything back.
    auto tick = [&] {
        ++done;
        if (progress && ((done & 1023) == 0 || done == total) && !progress(done, total)) throw Cancelled{};
    };
    const int dtNo = dt.FindField("No"), dtName = dt.FindField("Naimen"), dtMake = dt.FindField("Name_DevType"),
              dtCount = dt.FindField("Dcount"), dtKey = dt.FindField("ID_DevType");
    const int drNo = dr.FindField("R_No"), drKind = dr.FindField("IRep"), drRepeat = dr.FindField("RT_PC"),
              drNorm = dr.FindField("RT");
    const int rcGrade = rc.FindField("ICathegory"), rcValue = rc.FindField("Value"), rcKey = rc.FindField("ID_RepCath");
    std::vector<std::int32_t> added;   // the items posted, whose cascades take back the rest
    // With the room taken now, noting a posted item can't fail for lack of memory and leave it out
    // of the take-back.
    added.reserve(plan.items.size());
    Table* posting = nullptr;
    try {
        if (progress && !progress(0, total)) throw Cancelled{};
        // The displays learn of the new rows once, at the end, as a rule's deletes do.
        ControlsFreeze freezeView(dm.cliNormbookView), freezeItems(dt), freezeRepairs(dr), freezeNorms(rc);
        for (const ImportDevType& item : plan.items) {
            posting = &dt;
            dt.Append();
            // A figure the file lacks isn't set, so the field keeps what Append gave it.
            if (item.number) dt.Fields(dtNo).SetAsInteger(*item.number);
            dt.Fields(dtName).SetAsString(item.name);
            if (!item.make.empty()) dt.Fields(dtMake).SetAsString(item.make);
            if (item.count) dt.Fields(dtCount).SetAsScaled(*item.count);
            dt.Post();
            // Noted after Post: an item whose Post is refused isn't in the list and is dropped by
            // Cancel below.
            added.push_back(dt.Fields(dtKey).AsInteger());
            tick();
            for (const ImportRepair& r : item.repairs) {
                posting = &dr;
                dr.Append();
                if (r.number) dr.Fields(drNo).SetAsInteger(*r.number);
                dr.Fields(drKind).SetAsInteger(r.kind);
                if (r.repeat) dr.Fields(drRepeat).SetAsScaled(*r.repeat);
                if (r.norm) dr.Fields(drNorm).SetAsScaled(*r.norm);
                dr.Post();
                tick();
                for (const ImportNorm& n : r.norms) {
                    posting = &rc;
                    rc.Append();
                    rc.Fields(rcGrade).SetAsInteger(n.grade);
                    if (n.value) rc.Fields(rcValue).SetAsScaled(*n.value);
                    rc.Post();
                    tick();
                }
            }
        }
        posting = nullptr;
        return true;
    } catch (const Cancelled&) { failure.clear(); } catch (const Abort&) {
        // `posting` still points at the table whose row was being added when the rule stopped it.
        failure = "Таблица «" + (posting ? posting->Name() : std::string()) + "» не приняла запись";
    } catch (const std::exception& e) { failure = e.what(); }
    bool takenBack = true;
    // Take back everything added: the row left open, a view row its rule may have written
    // already, and every item posted, whose delete rules take its repairs, grade norms and view
    // rows with it, without asking.
    try {
        if (rc.IsEditing()) {
            // Read before Cancel, which discards the row and its key with it.
            const Variant pending = rc.Fields(rcKey).Value();
            rc.Cancel();
            if (!pending.IsNull()) dm.DeleteChildren(dm.cliNormbookView, "ID_RepCath", pending);
        }
        for (Table* t : {&dr, &dt}) t->Cancel();
        // DeleteInitiator is shared by the data module, so the value found here is kept and put
        // back by Restore.
        const std::string initiator = dm.DeleteInitiator;
        dm.DeleteInitiator = kImportInitiator;
        struct Restore {
            TDM& dm;
            std::string initiator;
            std::string index;
            // Runs on an exception too. The initiator comes back first, as the table calls may
            // throw; the range goes before the index it was set on changes; nothing may leave a
            // destructor, hence the catch.
            ~Restore() {
                dm.DeleteInitiator = initiator;
                try {
                    if (dm.cliDevType.HasRange()) dm.cliDevType.CancelRange();
                    dm.cliDevType.SetIndexFieldNames(index);
                } catch (...) {}
            }
        } restore{dm, initiator, dt.IndexFieldNames()};
        ControlsFreeze freeze(dt);
        // Ordered by key, a one-value range holds the item with that key or nothing. An item
        // already gone is skipped.
        dt.SetIndexFieldNames("ID_DevType");
        for (auto it = added.rbegin(); it != added.rend(); ++it) {
            dt.SetRange({Variant(*it)});
            if (!dt.IsEmpty()) dt.Delete();
        }
    } catch (const std::exception& e) {
        takenBack = false;
        failure += (failure.empty() ? "" : "; ") + std::string("добавленные записи не удалось удалить: ") + e.what();
    }
    // A cancel taken back in full keeps `failure` empty, which is how the caller tells it from an
    // error.
    if (!failure.empty())
        failure = "Импорт не выполнен: " + failure + (takenBack ? ". Добавленные записи удалены" : "");
    return false;
}

}   // namespace nb
