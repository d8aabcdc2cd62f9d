/*
 * Builds a data module around test doubles and fills it through Insert, field assignments and Post
 * on the module's own tables. The builders form a chain: a row's key is returned by one and passed
 * to the next, which makes that owner current before inserting. Navigation works from the top
 * down: owner keys are read through cloned cursors, then the tables' real cursors are moved. The
 * cursors are therefore shared state, and a test that calls a builder or a navigation helper also
 * changes which rows its next direct table call acts on.
 */
#pragma once
// A data module without a store, with scripted dialogs, a fixed clock and a counting busy
// cursor, and helpers that build a small plant through the tables' own operations (so every
// post rule runs as it does for a user).

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/DMFrm.h"
#include "data/table/Codec.h"
#include "tests/support/ScriptedDialogs.h"

namespace nbtest {

using namespace nb;

class FixedClock : public Clock {
public:
    // Stands still until a test assigns it, so the stamp a post writes can be compared to the
    // second.
    LocalDateTime now{2024, 3, 15, 10, 20, 30, 0};
    LocalDateTime Now() override { return now; }
};

class CountingBusy : public BusyCursor {
public:
    // Pushes not yet matched by a Pop. Tests expect 0 after a delete, also after one that ended in
    // an exception.
    int depth = 0;
    // Counts up without coming down, so a test can tell a balanced depth of 0 from a cursor that
    // was not pushed at all.
    int pushes = 0;
    void Push() override {
        ++depth;
        ++pushes;
    }
    void Pop() override { --depth; }
};

class Plant {
public:
    ScriptedDialogs dlg;
    FixedClock clock;
    CountingBusy busy;
    // Declared after the doubles so that it is destroyed before them: the module is built with raw
    // pointers to dlg, clock and busy.
    std::unique_ptr<TDM> dm;

    Plant() {
        DMEnvironment env;
        env.dialogs = &dlg;
        env.clock = &clock;
        env.busy = &busy;
        env.loadStore = false;
        env.saveOnDestroy = false;
        dm = std::make_unique<TDM>(env);
    }

    TDM& D() { return *dm; }

    // ---- reference tables
    int Grade(const std::string& name, int number) {
        Table& t = dm->cliCathegory;
        t.Insert();
        t.FieldByName("Name_Cathegory").SetAsString(name);
        t.FieldByName("Cathegory").SetAsInteger(number);
        t.Post();
        // The key was not set above. It is read back from the row, which is still current after
        // the post.
        return t.FieldByName("ID_Cathegory").AsInteger();
    }
    int Reps(const std::string& name) {
        Table& t = dm->cliReps;
        t.Insert();
        t.FieldByName("Name_Reps").SetAsString(name);
        t.Post();
        return t.FieldByName("ID_Reps").AsInteger();
    }
    int DayFund(double days) { return Ref(dm->cliDayFund, "Name_DayFund", "DayFundNum", "ID_DayFund", days); }
    int LostDayUsed(double days) {
        return Ref(dm->cliLostDayUsed, "Name_LostDayUsed", "LostDayUsed", "ID_LostDayUsed", days);
    }
    int LostDayMisc(double pc) {
        return Ref(dm->cliLostDayMiscPC, "Name_LostDayMiscPC", "LostDayMiscPC", "ID_LostDayMiscPC", pc);
    }
    int WorkDay(double hours) { return Ref(dm->cliWorkDayLenth, "Name", "Lenth", "ID", hours); }

    // ---- the hierarchy; each helper makes the new row's owners current first
    int Depart(const std::string& name, int key = 0) {
        Table& t = dm->cliDepart;
        t.Insert();
        // A key of 0 leaves the field unset and lets the table number the row. A test passes a key
        // when the number itself matters, as 1 does for the zero records.
        if (key) t.FieldByName("ID_Depart").SetAsInteger(key);
        t.FieldByName("Name_Depart").SetAsString(name);
        t.Post();
        return t.FieldByName("ID_Depart").AsInteger();
    }
    int Crew(int depart, const std::string& name, int key = 0) {
        // Must come before Insert: the owner field is not set here, so the new crew gets its
        // department from the row current in the department table. The other builders below the
        // department rely on the same order.
        GoDepart(depart);
        Table& t = dm->cliCrew;
        t.Insert();
        if (key) t.FieldByName("ID_Crew").SetAsInteger(key);
        t.FieldByName("Name_Crew").SetAsString(name);
        t.Post();
        return t.FieldByName("ID_Crew").AsInteger();
    }
    int DevType(int crew, int no, const std::string& naimen, const std::string& make, double dcount) {
        GoCrew(crew);
        Table& t = dm->cliDevType;
        t.Insert();
        t.FieldByName("No").SetAsInteger(no);
        t.FieldByName("Naimen").SetAsString(naimen);
        t.FieldByName("Name_DevType").SetAsString(make);
        t.FieldByName("Dcount").SetAsFloat(dcount);
        t.Post();
        return t.FieldByName("ID_DevType").AsInteger();
    }
    int DevRep(int item, int rno, int reps, double rt, double rtpc) {
        GoDevType(item);
        Table& t = dm->cliDevRep;
        t.Insert();
        t.FieldByName("R_No").SetAsInteger(rno);
        // With reps 0 the reference stays unassigned instead of holding a 0, which gives a repair
        // without a kind.
        if (reps) t.FieldByName("IRep").SetAsInteger(reps);
        t.FieldByName("RT").SetAsFloat(rt);
        t.FieldByName("RT_PC").SetAsFloat(rtpc);
        t.Post();
        return t.FieldByName("ID_DevRep").AsInteger();
    }
    int RepCath(int repair, int grade, double value) {
        GoDevRep(repair);
        Table& t = dm->cliRepCath;
        t.Insert();
        if (grade) t.FieldByName("ICathegory").SetAsInteger(grade);
        t.FieldByName("Value").SetAsFloat(value);
        t.Post();
        return t.FieldByName("ID_RepCath").AsInteger();
    }
    // An argument of 0 leaves its reference field unassigned, so a test names just the references
    // it needs; CrewList(crew, 0) makes a bare composition row.
    int CrewList(int crew, int dayFund, int leave = 0, int misc = 0, int workDay = 0, int grade = 0) {
        GoCrew(crew);
        Table& t = dm->cliCrewList;
        t.Insert();
        t.FieldByName("ProfNaimen").SetAsString("рабочее место");
        if (grade) t.FieldByName("IProfCathegory").SetAsInteger(grade);
        if (dayFund) t.FieldByName("IDayFundNom").SetAsInteger(dayFund);
        if (leave) t.FieldByName("ILostDayUsed").SetAsInteger(leave);
        if (misc) t.FieldByName("ILostDayMiscPC").SetAsInteger(misc);
        if (workDay) t.FieldByName("IWorkDayLenth").SetAsInteger(workDay);
        t.Post();
        return t.FieldByName("ID_CrewList").AsInteger();
    }
    int NormState(int crew, int grade) {
        GoCrew(crew);
        Table& t = dm->cliNormState;
        t.Insert();
        t.FieldByName("ICathegory").SetAsInteger(grade);
        t.Post();
        return t.FieldByName("ID_NormState").AsInteger();
    }

    // ---- navigation: owners first, then the row itself
    void GoDepart(int id) { Go(dm->cliDepart, "ID_Depart", id); }
    void GoCrew(int id) {
        // The owner is looked up by key through a cloned cursor, because the crew table shows the
        // crews of the current department and the wanted one may belong to another. GoRepCath
        // climbs in the same way through repair, item, crew and department, and the moves then run
        // back down in the opposite order.
        GoDepart(Owner(dm->cliCrew, "ID_Crew", id, "IDepart"));
        Go(dm->cliCrew, "ID_Crew", id);
    }
    void GoDevType(int id) {
        GoCrew(Owner(dm->cliDevType, "ID_DevType", id, "ICrew"));
        Go(dm->cliDevType, "ID_DevType", id);
    }
    void GoDevRep(int id) {
        GoDevType(Owner(dm->cliDevRep, "ID_DevRep", id, "IDevType"));
        Go(dm->cliDevRep, "ID_DevRep", id);
    }
    void GoRepCath(int id) {
        GoDevRep(Owner(dm->cliRepCath, "ID_RepCath", id, "IDevRep"));
        Go(dm->cliRepCath, "ID_RepCath", id);
    }

    // ---- whole-table reads (a cursor of their own, so nothing moves)
    static int CountWhere(Table& t, const std::string& field, const Variant& v) {
        auto c = t.CloneCursor();
        // The order is set before the range because the range value applies to the field the
        // cursor is ordered by.
        c->SetIndexFieldNames(field);
        c->SetRange({v});
        return c->RecordCount();
    }
    static bool Exists(Table& t, const std::string& field, int v) {
        return CountWhere(t, field, Variant(static_cast<std::int64_t>(v))) > 0;
    }
    // Value of `result` in the row whose `key` equals `v` (null when none).
    static Variant ValueOf(Table& t, const std::string& key, int v, const std::string& result) {
        auto c = t.CloneCursor();
        c->SetIndexFieldNames(key);
        // The search runs on the clone. A missing row and a null field both come back as a null
        // Variant, so a caller cannot tell them apart by the result.
        if (!c->Locate(key, Variant(static_cast<std::int64_t>(v)))) return {};
        return c->FieldByName(result).Value();
    }
    std::vector<std::string> DialogTexts() const { return dlg.Texts(); }
    // The number of stored rows of every table, in table order.
    std::vector<std::size_t> RowCounts() {
        std::vector<std::size_t> out;
        // Counts what the table stores, not the rows its current master lets through, so comparing
        // two results shows a loss under owners that are not current.
        for (Table* t : D().Tables()) out.push_back(t->StoreRowCount());
        return out;
    }

private:
    // The rows share one name and differ by value and key, so tests should look them up by the
    // returned key.
    static int Ref(Table& t, const char* nameField, const char* valueField, const char* key, double v) {
        t.Insert();
        t.FieldByName(nameField).SetAsString("запись");
        t.FieldByName(valueField).SetAsFloat(v);
        t.Post();
        return t.FieldByName(key).AsInteger();
    }
    static int Owner(Table& t, const std::string& key, int id, const std::string& ref) {
        Variant v = ValueOf(t, key, id, ref);
        // Thrown for a missing row and also for one whose owner reference is empty, since ValueOf
        // gives null for both.
        if (v.IsNull()) throw std::runtime_error("row " + std::to_string(id) + " not found in " + t.Name());
        return static_cast<int>(v.AsInt64());
    }
    static void Go(Table& t, const std::string& key, int id) {
        // A row that is already current is not located again, so climbing through unchanged owners
        // does not disturb the tables below them. This lets GoDevRep move between two repairs of
        // one item while the item stays put. A row in edit takes the Locate path instead. The
        // position is tested first, so no field is read without a current row.
        if (t.CurrentPos() >= 0 && !t.IsEditing() && t.FieldByName(key).AsInteger() == id) return;
        if (!t.Locate(key, Variant(static_cast<std::int64_t>(id))))
            throw std::runtime_error("cannot reach row " + std::to_string(id) + " of " + t.Name());
    }
};

}   // namespace nbtest
