// A long random sequence of the changes users and calculations make, across every level of the
// hierarchy, after which the view and the hierarchy must still be consistent.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "calc/CountNormState.h"
#include "calc/DuplicateDevType.h"
#include "calc/ShareRepairNorm.h"
#include "tests/data/PlantFixture.h"

using namespace nb;
using namespace nbtest;

namespace {

// Every stored row of a table, by key: field name -> value.
using Row = std::map<std::string, Variant>;
// Reads through a clone, so the position and any edit of the table itself stay as they are. The
// rows land in a map by key, so the key field must be unique: a second row with the same key would
// replace the first.
std::map<std::int64_t, Row> Rows(Table& t, const char* key) {
    std::map<std::int64_t, Row> out;
    auto c = t.CloneCursor();
    for (c->First(); !c->Eof(); c->Next()) {
        Row r;
        for (int i = 0; i < c->FieldCount(); ++i) r[c->Def(i).name] = c->Fields(i).Value();
        // The name comes from the clone's own definition of column i, so a new column gets into
        // the snapshot without a change here.
        out[c->FieldByName(key).AsInt64()] = r;
    }
    return out;
}

// A plant that changes itself at random and keeps a small model beside the tables: the grade
// numbers, the kinds of repair in existence and the names they have had. Step makes one change,
// and Check compares the stored rows with each other and with this model, so a step that touches
// grades, kinds or the fund must keep the model in step.
class RandomPlant : public Plant {
public:
    std::mt19937 rng;
    // Has four entries once the constructor is done. Steps draw from it with Pick(4), so adding a
    // grade means changing those calls as well.
    std::vector<int> grades;
    std::map<int, int> gradeNumber;
    // The kinds that exist now. Check takes this list, not the table, as the truth about which
    // kinds a repair may point to.
    std::vector<int> kinds;
    std::map<int, std::set<std::string>> kindNames;   // every name a kind of repair has had
    // Key of the fund that new composition rows refer to. It must name a stored row at the end of
    // a step, so the step that deletes the fund makes another at once.
    int fund = 0;
    int names = 0;
    int deletes = 0, refused = 0;

    explicit RandomPlant(unsigned seed = 20240611) : rng(seed) {
        // The name with 10 sorts before the one with 2 as text, so the order by name differs from
        // the order by number.
        for (int n : {2, 3, 4, 10}) {
            int g = Grade("разряд " + std::to_string(n), n);
            grades.push_back(g);
            gradeNumber[g] = n;
        }
        for (const char* k : {"ТО", "ТР", "КР"}) NewKind(k);
        fund = DayFund(250);
        // Key 1 marks the zero record. With a zero crew in an ordinary department and an ordinary
        // crew in the zero department, a delete can meet a zero record either as its own row or
        // further down the hierarchy.
        int zeroDep = Depart("<нет>", 1);
        int dep = Depart("Цех 1");
        Crew(dep, "<нет>", 1);   // the zero crew sits in an ordinary department
        Crew(zeroDep, "Бригада нулевого цеха");
    }

    // From 0 to n - 1; n must be above zero. The draw is reduced as unsigned, so the result is
    // never negative, and no library distribution is used, since those may differ between standard
    // libraries.
    int Pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    bool Coin() { return rng() % 2 == 0; }
    // One counter serves all stems, so two calls never give the same text: "Цех 5" is followed by
    // "Бригада 6".
    std::string Name(const char* stem) { return std::string(stem) + " " + std::to_string(++names); }

    // A random key of a table, or 0 when it is empty.
    int AnyKey(Table& t, const char* key) {
        // The draw moves a clone, so choosing a key neither moves the table nor posts an edit left
        // pending in it. Record numbers start at 1: with 3 rows, 1 + Pick(3) gives 1, 2 or 3.
        auto c = t.CloneCursor();
        int n = c->RecordCount();
        if (n == 0) return 0;
        c->SetRecNo(1 + Pick(n));
        return c->FieldByName(key).AsInteger();
    }
    void NewKind(const std::string& name) {
        int k = Reps(name);
        kinds.push_back(k);
        kindNames[k].insert(name);
    }

    void Answers() {
        dlg.answers.clear();
        // A coin or a second coin makes Yes three times as likely as No. A delete that asked two
        // questions would get past both in 9 cases of 16, so both outcomes stay frequent.
        for (int i = 0; i < 4; ++i) dlg.answers.push_back(Coin() || Coin() ? DlgResult::Yes : DlgResult::No);
    }

    // One change out of 23 equally likely cases; a change that should come more often has two case
    // labels. Steps that need a row do nothing when AnyKey returns 0. A failed ASSERT only leaves
    // this method, so the caller has to look for fatal failures itself.
    void Step() {
        TDM& dm = D();
        switch (Pick(23)) {
        case 0:
            if (Pick(4) == 0) Depart(Name("Цех"));
            break;
        case 1:
            if (int d = AnyKey(dm.cliDepart, "ID_Depart")) Crew(d, Name("Бригада"));
            break;
        case 2:
            if (int c = AnyKey(dm.cliCrew, "ID_Crew")) DevType(c, Pick(9), Name("Станок"), Name("М"), 1 + Pick(4));
            break;
        case 3:
            if (int i = AnyKey(dm.cliDevType, "ID_DevType"))
                DevRep(i, Pick(5), kinds[static_cast<size_t>(Pick(static_cast<int>(kinds.size())))], 1 + Pick(30),
                       0.5 * (1 + Pick(4)));
            break;
        case 4:
        case 5:
            if (int r = AnyKey(dm.cliDevRep, "ID_DevRep"))
                RepCath(r, grades[static_cast<size_t>(Pick(4))], Pick(100000) / 100.0);
            break;
        case 6:
            if (int c = AnyKey(dm.cliCrew, "ID_Crew")) {
                // This reference to the fund is what later makes the deletion of the fund be
                // refused.
                CrewList(c, fund);
                NormState(c, grades[static_cast<size_t>(Pick(4))]);
            }
            break;
        case 7: {   // renames in the hierarchy
            int which = Pick(4);
            if (which == 0) {
                // Above 1 leaves out both the 0 of an empty table and the zero record, whose name
                // stays as it is.
                if (int d = AnyKey(dm.cliDepart, "ID_Depart"); d > 1) {
                    GoDepart(d);
                    Rename(dm.cliDepart, "Name_Depart", "Цех");
                }
            } else if (which == 1) {
                if (int c = AnyKey(dm.cliCrew, "ID_Crew"); c > 1) {
                    GoCrew(c);
                    Rename(dm.cliCrew, "Name_Crew", "Бригада");
                }
            } else if (int i = AnyKey(dm.cliDevType, "ID_DevType")) {
                GoDevType(i);
                Rename(dm.cliDevType, which == 2 ? "Naimen" : "Name_DevType", "Имя");
            }
            break;
        }
        case 8:
            if (int r = AnyKey(dm.cliDevRep, "ID_DevRep")) {   // another kind, another time norm
                GoDevRep(r);
                dm.cliDevRep.Edit();
                dm.cliDevRep.FieldByName("IRep").SetAsInteger(
                    kinds[static_cast<size_t>(Pick(static_cast<int>(kinds.size())))]);
                dm.cliDevRep.FieldByName("RT").SetAsFloat(Pick(50));
                dm.cliDevRep.Post();
            }
            break;
        case 9:
            if (int n = AnyKey(dm.cliRepCath, "ID_RepCath")) {
                GoRepCath(n);
                dm.cliRepCath.Edit();
                if (Coin()) dm.cliRepCath.FieldByName("ICathegory").SetAsInteger(grades[static_cast<size_t>(Pick(4))]);
                // Four decimal places, where the step that adds norms uses two, so the rounding in
                // the view is put to work: 33.3333 is stored as 333333 and stands in the view as
                // 333300.
                dm.cliRepCath.FieldByName("Value").SetAsFloat(Pick(1000000) / 10000.0);
                dm.cliRepCath.Post();
            }
            break;
        case 10:
            if (!kinds.empty()) {   // renaming a kind of repair: the view does not follow
                int k = kinds[static_cast<size_t>(Pick(static_cast<int>(kinds.size())))];
                ASSERT_TRUE(dm.cliReps.Locate("ID_Reps", Variant(k)));
                std::string name = Name("Ремонт");
                Rename(dm.cliReps, "Name_Reps", name);
                // The new name is added to the old ones, not put in their place: view rows written
                // earlier still carry the old name and must pass Check.
                kindNames[k].insert(name);
            }
            break;
        case 11:
        case 12: Delete(); break;
        case 13:
            if (int i = AnyKey(dm.cliDevType, "ID_DevType")) {
                // The calculation is given only the data module, so the row to work on has to be
                // made current first. The same holds for the shares and the staffing norms below.
                GoDevType(i);
                DuplicateDevType(dm);
            }
            break;
        case 14:
            if (int r = AnyKey(dm.cliDevRep, "ID_DevRep")) {
                GoDevRep(r);
                ShareRepairNorm(dm);
            }
            break;
        case 15:
            if (int c = AnyKey(dm.cliCrew, "ID_Crew")) {
                GoCrew(c);
                CountNormState(dm);
            }
            break;
        case 16:
            if (int r = AnyKey(dm.cliDevRep, "ID_DevRep")) {   // a norm left pending; the next move posts it
                GoDevRep(r);
                // No Post here on purpose: the insert outlives the step, so the following steps
                // and checks run with it open.
                dm.cliRepCath.Insert();
                dm.cliRepCath.FieldByName("ICathegory").SetAsInteger(grades[static_cast<size_t>(Pick(4))]);
                dm.cliRepCath.FieldByName("Value").SetAsFloat(Pick(100));
            }
            break;
        case 17:
            if (int i = AnyKey(dm.cliDevType, "ID_DevType")) {   // a repair left pending
                GoDevType(i);
                dm.cliDevRep.Insert();
                // The first kind is never deleted, so a repair posted many steps later still
                // points to a kind that exists.
                dm.cliDevRep.FieldByName("IRep").SetAsInteger(kinds.empty() ? 0 : kinds[0]);
                dm.cliDevRep.FieldByName("RT").SetAsFloat(2);
                dm.cliDevRep.FieldByName("RT_PC").SetAsFloat(1);
            }
            break;
        case 18:
            if (Pick(4) == 0) NewKind(Name("Вид"));
            break;
        case 20:
            if (int r = AnyKey(dm.cliDevRep, "ID_DevRep")) {   // an edit refused on post, then cancelled
                GoDevRep(r);
                dm.cliDevRep.Edit();
                dm.cliDevRep.FieldByName("IRep").SetAsInteger(
                    kinds[static_cast<size_t>(Pick(static_cast<int>(kinds.size())))]);
                dm.cliDevRep.FieldByName("RT").SetAsFloat(999999999999.0);
                dm.cliDevRep.FieldByName("RT_PC").SetAsFloat(10);
                // Dcount belongs to the owning item, which GoDevRep has made current. For a count
                // below 1 no refusal is expected, so Post is not tried and Cancel alone drops the
                // edit.
                if (dm.cliDevType.FieldByName("Dcount").AsFloat() >= 1) {
                    EXPECT_THROW(dm.cliDevRep.Post(), DataError);
                }
                dm.cliDevRep.Cancel();
            }
            break;
        case 21:
            if (int i = AnyKey(dm.cliDevType, "ID_DevType")) {   // an item renamed, then the edit cancelled
                GoDevType(i);
                dm.cliDevType.Edit();
                dm.cliDevType.FieldByName("Naimen").SetAsString(Name("Отменено"));
                dm.cliDevType.Cancel();
                if (Coin()) {   // a copy that cannot be made: the rows copied before the stop stay
                    dm.cliDevType.Edit();
                    dm.cliDevType.FieldByName("No").SetAsInteger(2147483647);
                    dm.cliDevType.Post();
                    EXPECT_THROW(DuplicateDevType(dm), DataError);
                    dm.cliDevType.Edit();
                    // An ordinary number from 0 to 8 goes back in, so that later steps can copy
                    // this item again.
                    dm.cliDevType.FieldByName("No").SetAsInteger(Pick(9));
                    dm.cliDevType.Post();
                }
            }
            break;
        case 22:
            if (int r = AnyKey(dm.cliDevRep, "ID_DevRep")) {   // a norm posted under owners edited, then cancelled
                GoDevRep(r);
                // The tables put into edit here, so that exactly these are cancelled after the
                // norm is posted. The norm's view row must hold the stored names and not the typed
                // ones, which Check sees because it compares with the stored rows.
                std::vector<Table*> owners;
                auto edit = [&](Table& t, const char* field) {
                    // Each owner is edited half of the time, which mixes edited and untouched
                    // levels. The field name is compared as text, not as a pointer, and ID_Depart
                    // is read only when the table is the departments.
                    if (!Coin() || (field == std::string("Name_Depart") && t.FieldByName("ID_Depart").AsInteger() == 1))
                        return;
                    t.Edit();
                    if (field == std::string("IRep"))
                        t.FieldByName(field).SetAsInteger(
                            kinds[static_cast<size_t>(Pick(static_cast<int>(kinds.size())))]);
                    else
                        t.FieldByName(field).SetAsString(Name("Не принято"));
                    owners.push_back(&t);
                };
                edit(dm.cliDepart, "Name_Depart");
                edit(dm.cliCrew, "Name_Crew");
                edit(dm.cliDevType, Coin() ? "Naimen" : "Name_DevType");
                edit(dm.cliDevRep, "IRep");
                dm.cliRepCath.Insert();
                dm.cliRepCath.FieldByName("ICathegory").SetAsInteger(grades[static_cast<size_t>(Pick(4))]);
                dm.cliRepCath.FieldByName("Value").SetAsFloat(Pick(100));
                dm.cliRepCath.Post();
                for (Table* t : owners) t->Cancel();
            }
            break;
        case 19: {   // the nominal fund: refused while referenced
            ASSERT_TRUE(dm.cliDayFund.Locate("ID_DayFund", Variant(fund)));
            // Has to be read before the attempt. The delete must then succeed exactly when no
            // composition row uses the fund, and both branches below check that.
            bool used = Plant::Exists(dm.cliCrewList, "IDayFundNom", fund);
            try {
                dm.cliDayFund.Delete();
                ASSERT_FALSE(used);
                fund = DayFund(250);
            } catch (const Abort&) { ASSERT_TRUE(used); }
            dlg.Clear();
            break;
        }
        }
    }

    void Rename(Table& t, const char* field, const std::string& name) {
        t.Edit();
        // A new kind name arrives complete and is recorded by the caller, so it is stored
        // unchanged. Other callers pass a bare stem, which gets the next number here: "Цех" may
        // become "Цех 57".
        t.FieldByName(field).SetAsString(name.rfind("Ремонт", 0) == 0 ? name : Name(name.c_str()));
        t.Post();
    }

    // Half of the deletes find the row with an edit left unposted: a refused delete must give
    // it back as typed (it is cancelled then), one that goes ahead drops it.
    void Delete() {
        TDM& dm = D();
        Answers();
        Table* t = nullptr;
        const char* field = nullptr;
        std::string typed;
        // Called after the row is found, because moving with an edit open would post it. The table
        // is noted each time, but the field only when an edit was really begun; without a field
        // the checks at the end are skipped.
        auto pending = [&](Table& table, const char* f) {
            t = &table;
            if (!Coin()) return;
            field = f;
            // R_No takes a number, so it is typed as a digit from 0 to 8; the other fields take
            // any text. Either way the text is kept for comparison after a refusal.
            typed = f == std::string("R_No") ? std::to_string(Pick(9)) : Name("Не принято");
            table.Edit();
            table.FieldByName(f).SetAsString(typed);
        };
        bool wasRefused = false;
        try {
            switch (Pick(8)) {
            case 0:
                if (int d = AnyKey(dm.cliDepart, "ID_Depart")) {
                    GoDepart(d);
                    pending(dm.cliDepart, "Name_Depart");
                    dm.cliDepart.Delete();
                }
                break;
            case 1:
                if (int c = AnyKey(dm.cliCrew, "ID_Crew")) {
                    GoCrew(c);
                    pending(dm.cliCrew, "Name_Crew");
                    dm.cliCrew.Delete();
                }
                break;
            case 2:
            case 3:
                if (int i = AnyKey(dm.cliDevType, "ID_DevType")) {
                    GoDevType(i);
                    pending(dm.cliDevType, "Naimen");
                    dm.cliDevType.Delete();
                }
                break;
            case 4:
                if (int r = AnyKey(dm.cliDevRep, "ID_DevRep")) {
                    GoDevRep(r);
                    pending(dm.cliDevRep, "R_No");
                    dm.cliDevRep.Delete();
                }
                break;
            case 5:
                if (int n = AnyKey(dm.cliRepCath, "ID_RepCath")) {
                    GoRepCath(n);
                    dm.cliRepCath.Delete();
                }
                break;
            case 6:
                if (Pick(3) == 0 && kinds.size() > 1) {
                    // kinds[0] stays: pending repairs are entered with it
                    size_t at = 1 + static_cast<size_t>(Pick(static_cast<int>(kinds.size()) - 1));
                    ASSERT_TRUE(dm.cliReps.Locate("ID_Reps", Variant(kinds[at])));
                    pending(dm.cliReps, "Name_Reps");
                    dm.cliReps.Delete();
                    // Reached only when the delete went through. A refusal jumps to the catch and
                    // leaves the list alone, so it still agrees with the table.
                    kinds.erase(kinds.begin() + static_cast<std::ptrdiff_t>(at));
                }
                break;
            case 7:
                if (int c = AnyKey(dm.cliCrew, "ID_Crew")) {
                    GoCrew(c);
                    if (!dm.cliCrewList.IsEmpty()) dm.cliCrewList.Delete();
                }
                break;
            }
            // Counts every draw that ended without a refusal, including those that found no row to
            // delete.
            ++deletes;
        } catch (const Abort&) {
            // refused: a No, a zero record or a failed cascade
            ++refused;
            wasRefused = true;
        }
        // Both are set only if an edit was open when the delete began. After a refusal the edit
        // must still be there with its text, and it is cancelled so that the made-up name is never
        // stored; after a delete nothing may be left in edit.
        if (t && field) {
            if (wasRefused) {
                EXPECT_EQ(t->GetState(), Table::State::Edit) << t->Name();
                EXPECT_EQ(t->FieldByName(field).AsString(), typed) << t->Name();
                t->Cancel();
            } else {
                EXPECT_FALSE(t->IsEditing()) << t->Name();
            }
        }
        // Unused answers must not reach a question asked by a later step.
        dlg.answers.clear();
        dlg.Clear();
    }

    // Posts what was left pending, as leaving a window would.
    void PostPending() {
        for (Table* t : D().Tables()) t->CheckBrowseMode();
    }

    void Check(int step) {
        TDM& dm = D();
        SCOPED_TRACE("after step " + std::to_string(step));
        // Whatever is set up only for the length of an operation must be gone between steps: a
        // delete in progress, the busy state, ranges, and other sort orders of the crews, repairs
        // and norms.
        EXPECT_EQ(dm.DeleteInitiator, "");
        EXPECT_EQ(busy.depth, 0);
        for (Table* t : dm.Tables()) EXPECT_FALSE(t->HasRange()) << t->Name();
        EXPECT_EQ(dm.cliCrew.IndexFieldNames(), "IDepart;Name_Crew");
        EXPECT_EQ(dm.cliDevRep.IndexFieldNames(), "IDevType;R_No");
        EXPECT_EQ(dm.cliRepCath.IndexFieldNames(), "IDevRep;Cathegory");

        // Snapshots of the stored rows, taken once so that each view row can look up its sources
        // by key. Lookups with [] may add an empty row for a missing key, but only to these
        // copies.
        auto departs = Rows(dm.cliDepart, "ID_Depart");
        auto crews = Rows(dm.cliCrew, "ID_Crew");
        auto items = Rows(dm.cliDevType, "ID_DevType");
        auto repairs = Rows(dm.cliDevRep, "ID_DevRep");
        auto norms = Rows(dm.cliRepCath, "ID_RepCath");
        auto funds = Rows(dm.cliDayFund, "ID_DayFund");
        std::set<int> kindSet(kinds.begin(), kinds.end());

        // No child without its parent.
        for (auto& [k, r] : crews) EXPECT_TRUE(departs.count(r["IDepart"].AsInt64())) << "crew " << k;
        for (Table* t : {&dm.cliCrewList, &dm.cliDevType, &dm.cliNormState}) {
            auto c = t->CloneCursor();
            for (c->First(); !c->Eof(); c->Next())
                EXPECT_TRUE(crews.count(c->FieldByName("ICrew").AsInt64())) << t->Name();
        }
        for (auto& [k, r] : repairs) {
            EXPECT_TRUE(items.count(r["IDevType"].AsInt64())) << "repair " << k;
            EXPECT_TRUE(kindSet.count(static_cast<int>(r["IRep"].AsInt64()))) << "repair " << k;
        }
        for (auto& [k, r] : norms) EXPECT_TRUE(repairs.count(r["IDevRep"].AsInt64())) << "norm " << k;
        {
            auto c = dm.cliCrewList.CloneCursor();
            for (c->First(); !c->Eof(); c->Next())
                EXPECT_TRUE(funds.count(c->FieldByName("IDayFundNom").AsInt64())) << "composition row";
        }

        // One view row per norm, each matching its sources.
        std::map<std::int64_t, int> viewRows;
        auto v = dm.cliNormbookView.CloneCursor();
        for (v->First(); !v->Eof(); v->Next()) {
            std::int64_t id = v->FieldByName("ID_RepCath").AsInt64();
            // Counted before the norm is looked up. The loop at the end asks for exactly 1 per
            // norm, so it catches a duplicate as 2 and a missing view row as 0, while a view row
            // without a norm is reported right here.
            ++viewRows[id];
            auto n = norms.find(id);
            if (n == norms.end()) {
                ADD_FAILURE() << "view row without its norm " << id;
                continue;
            }
            Row& norm = n->second;
            // The norm stores the grade's key and the view its number, so the model translates
            // between them.
            EXPECT_EQ(v->FieldByName("Cathegory").AsInt64(),
                      gradeNumber[static_cast<int>(norm["ICathegory"].AsInt64())]);
            EXPECT_EQ(v->FieldByName("Value").AsScaled(), RoundScaledToCents(norm["Value"].AsScaled())) << id;
            EXPECT_EQ(v->FieldByName("ID_DevRep").AsInt64(), norm["IDevRep"].AsInt64());
            Row& rep = repairs[norm["IDevRep"].AsInt64()];
            EXPECT_EQ(v->FieldByName("ID_DevType").AsInt64(), rep["IDevType"].AsInt64());
            // The one name that may be out of date: any name this kind has ever had is accepted.
            // The item, crew and department names below must equal the current stored ones.
            EXPECT_TRUE(
                kindNames[static_cast<int>(rep["IRep"].AsInt64())].count(v->FieldByName("Name_Reps").AsString()))
                << "view row " << id << " names the repair " << v->FieldByName("Name_Reps").AsString();
            Row& item = items[rep["IDevType"].AsInt64()];
            EXPECT_EQ(v->FieldByName("ID_Crew").AsInt64(), item["ICrew"].AsInt64());
            EXPECT_EQ(v->FieldByName("Naimen_DevType").AsString(), item["Naimen"].AsString());
            EXPECT_EQ(v->FieldByName("Name_DevType").AsString(), item["Name_DevType"].AsString());
            Row& crew = crews[item["ICrew"].AsInt64()];
            EXPECT_EQ(v->FieldByName("Name_Crew").AsString(), crew["Name_Crew"].AsString());
            EXPECT_EQ(v->FieldByName("ID_Depart").AsInt64(), crew["IDepart"].AsInt64());
            EXPECT_EQ(v->FieldByName("Name_Depart").AsString(),
                      departs[crew["IDepart"].AsInt64()]["Name_Depart"].AsString());
        }
        for (auto& [id, r] : norms) EXPECT_EQ(viewRows[id], 1) << "norm " << id;
    }
};

}   // namespace

namespace {
// Runs `steps` random steps; the stored rows are checked every `every` steps (with edits left
// pending as they are), and every 250 steps also after the pending edits are posted.
void RunSequence(RandomPlant& p, int steps, int every) {
    for (int i = 1; i <= steps; ++i) {
        try {
            p.Step();
        } catch (const std::exception& e) { FAIL() << "step " << i << ": " << e.what(); }
        // Catches a failed ASSERT inside the step. A failed EXPECT there does not stop the run at
        // once; it is noticed after the next Check, which ends the run near the step that caused
        // it.
        if (::testing::Test::HasFatalFailure()) return;
        if (i % every == 0) {
            p.Check(i);
            if (::testing::Test::HasFailure()) return;
        }
        if (i % 250 == 0 || i == steps) {
            // Comes after the plain check, so the same state is seen first with its edits open and
            // then with them posted. The last step is included, so no run ends with edits
            // outstanding.
            p.PostPending();
            p.Check(i);
            if (::testing::Test::HasFailure()) return;
        }
    }
}
}   // namespace

TEST(RulesInvariant, LongRandomSequenceKeepsViewAndHierarchyConsistent) {
    RandomPlant p;
    RunSequence(p, 4000, 250);
    // A return inside RunSequence does not end the test, and the counts below would only add noise
    // to the first failure.
    if (HasFailure()) return;
    // The sequence did reach every level.
    EXPECT_GT(p.D().cliRepCath.StoreRowCount(), 20u);
    EXPECT_GT(p.D().cliCrew.StoreRowCount(), 3u);
    EXPECT_GT(p.D().cliNormState.StoreRowCount(), 3u);
    // Guards against a run that passes because it did little. Deletes are 2 cases of 23, so about
    // 348 of the 4000 steps try one.
    EXPECT_GT(p.deletes, 100);
    EXPECT_GT(p.refused, 10);
}

TEST(RulesInvariant, ViewEqualsItsSourcesAfterEveryStep) {
    // A shorter sequence of its own, checked after each step while edits are left pending,
    // refused deletes give them back and cancels drop them.
    RandomPlant p(7);
    // A check after each of the 700 steps, and one more after posting at steps 250, 500 and 700.
    RunSequence(p, 700, 1);
    if (HasFailure()) return;
    EXPECT_GT(p.D().cliNormbookView.StoreRowCount(), 10u);
    EXPECT_GT(p.refused, 3);
}
