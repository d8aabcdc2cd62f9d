// The plant the benchmarks run on: the store tool's demo plant, built in-process through the
// data module's own operations (so every post rule ran), plus one item with many repairs for
// the duplication; and the choice of the rows each benchmark touches.

#include <algorithm>
#include <stdexcept>
#include <string>

#include "bench/Bench.h"
#include "tools/StoreTool.h"

namespace bench {

using nb::Table;
using nb::TDM;
using nb::Variant;

namespace {

int Key(Table& t, const char* field) { return t.FieldByName(field).AsInteger(); }

int KeyOf(Table& t, const char* field, const Variant& v, const char* key) {
    Variant k = t.Lookup(field, v, key);
    if (k.IsNull()) throw std::runtime_error(t.Name() + ": no row " + v.AsString());
    return static_cast<int>(k.AsInt64());
}

const char* const kBigDepart = "Цех крупного оборудования";

// A department whose one item has `repairs` repairs with a norm for each of the eight grades.
void AddBigItem(TDM& dm, int repairs) {
    int grades[8];
    for (int g = 0; g < 8; ++g) grades[g] = KeyOf(dm.cliCathegory, "Cathegory", Variant(g + 1), "ID_Cathegory");
    std::vector<int> kinds;
    auto reps = dm.cliReps.CloneCursor();
    for (reps->First(); !reps->Eof(); reps->Next()) kinds.push_back(Key(*reps, "ID_Reps"));

    dm.cliDepart.Append();
    dm.cliDepart.FieldByName("Name_Depart").SetAsString(kBigDepart);
    dm.cliDepart.Post();
    dm.cliCrew.Append();
    dm.cliCrew.FieldByName("Name_Crew").SetAsString("Бригада наладчиков автоматических линий");
    dm.cliCrew.Post();
    Table& dt = dm.cliDevType;
    dt.Append();
    dt.FieldByName("No").SetAsInteger(1);
    dt.FieldByName("Naimen").SetAsString("Линия автоматическая роторная");
    dt.FieldByName("Name_DevType").SetAsString("АРЛ-12");
    dt.FieldByName("Dcount").SetAsFloat(2);
    dt.Post();
    nb::Field rNo = dm.cliDevRep.FieldByName("R_No"), rKind = dm.cliDevRep.FieldByName("IRep"),
              rRT = dm.cliDevRep.FieldByName("RT"), rPC = dm.cliDevRep.FieldByName("RT_PC");
    nb::Field gGrade = dm.cliRepCath.FieldByName("ICathegory"), gValue = dm.cliRepCath.FieldByName("Value");
    for (int r = 1; r <= repairs; ++r) {
        dm.cliDevRep.Append();
        rNo.SetAsInteger(r);
        rKind.SetAsInteger(kinds[static_cast<size_t>(r) % kinds.size()]);
        rRT.SetAsFloat(1.5 + (r % 17) * 0.5);
        rPC.SetAsFloat(r % 5 == 0 ? 0.5 : 2);
        dm.cliDevRep.Post();
        for (int g = 0; g < 8; ++g) {
            dm.cliRepCath.Append();
            gGrade.SetAsInteger(grades[g]);
            gValue.SetAsFloat(0.75 + ((r * 8 + g) % 29) * 0.5);
            dm.cliRepCath.Post();
        }
    }
}

std::vector<int> DepartsByName(TDM& dm) {
    auto c = dm.cliDepart.CloneCursor();
    c->SetIndexFieldNames("Name_Depart");
    std::vector<int> out;
    for (c->First(); !c->Eof(); c->Next()) out.push_back(Key(*c, "ID_Depart"));
    return out;
}

// The keys of `field` in the rows of `t` whose `parent` equals `value`, in the order `index`.
std::vector<int> Children(Table& t, const std::string& index, const char* field, int value) {
    auto c = t.CloneCursor();
    c->SetIndexFieldNames(index);
    c->SetRange({Variant(value)});
    std::vector<int> out;
    for (; !c->Eof(); c->Next()) out.push_back(Key(*c, field));
    return out;
}

}   // namespace

std::string BuildPlant(TDM& dm, int scale) {
    nb::storetool::FillFirstStore(dm);
    nb::storetool::BuildDemo(dm, scale);
    AddBigItem(dm, std::max(10, scale / 2));
    return "store tool's demo plant (nb::storetool::BuildDemo), scale " + std::to_string(scale) +
           ", plus one item with " + std::to_string(std::max(10, scale / 2)) + " repairs x 8 grades";
}

Targets PickTargets(TDM& dm, int scale) {
    Targets t;
    const int big = KeyOf(dm.cliDepart, "Name_Depart", Variant(kBigDepart), "ID_Depart");
    std::vector<int> work;
    for (int d : DepartsByName(dm))
        if (d != 1 && d != big) work.push_back(d);
    if (work.size() < 28) throw std::runtime_error("too few departments for the benchmarks");

    auto crewsOf = [&](int d) { return Children(dm.cliCrew, "IDepart;Name_Crew", "ID_Crew", d); };
    auto itemsOf = [&](int c) { return Children(dm.cliDevType, "ICrew;No;Naimen", "ID_DevType", c); };
    auto repairsOf = [&](int e) { return Children(dm.cliDevRep, "IDevType;R_No", "ID_DevRep", e); };
    auto normsOf = [&](int r, const char* f) { return Children(dm.cliRepCath, "IDevRep;Cathegory", f, r); };
    std::vector<int> gradeKeys;
    {
        auto g = dm.cliCathegory.CloneCursor();
        for (g->First(); !g->Eof(); g->Next()) gradeKeys.push_back(Key(*g, "ID_Cathegory"));
    }

    // The warm-up of a session works on the first department and deletes the second.
    t.warmDepart = work[0];
    t.warmCrew = crewsOf(work[0]).at(0);
    t.warmDevType = itemsOf(t.warmCrew).at(0);
    t.warmDevRep = repairsOf(t.warmDevType).at(0);
    t.warmRepCath = normsOf(t.warmDevRep, "ID_RepCath").at(0);
    t.warmDeleteDepart = work[1];

    t.normDepart = work[2];
    t.normCrew = crewsOf(work[2]).at(0);
    for (size_t i = 3; i < 6; ++i) t.renameDeparts.push_back(work[i]);
    const size_t deletable = 20;   // the last departments, kept out of every other benchmark
    for (size_t i = 0; i < deletable; ++i) t.deleteDeparts.push_back(work[work.size() - 1 - i]);

    // The bulk insert: 100 new grade norms per unit of scale, the grades each repair lacks,
    // repair after repair in the windows' order, from the seventh department on.
    const int wanted = 100 * scale;
    for (size_t di = 6; di + deletable < work.size() && t.bulkCount < wanted; ++di) {
        const int d = work[di];
        for (int c : crewsOf(d)) {
            for (int e : itemsOf(c)) {
                for (int r : repairsOf(e)) {
                    if (t.bulkCount >= wanted) break;
                    std::vector<int> have = normsOf(r, "ICathegory");
                    NewNorms n{d, c, e, r, {}, {}};
                    for (int g : gradeKeys) {
                        if (t.bulkCount >= wanted) break;
                        if (std::find(have.begin(), have.end(), g) != have.end()) continue;
                        n.grades.push_back(g);
                        n.values.push_back(0.5 + (t.bulkCount % 97) * 0.25);
                        ++t.bulkCount;
                    }
                    if (!n.grades.empty()) t.bulk.push_back(std::move(n));
                }
            }
        }
    }
    if (t.bulk.empty()) throw std::runtime_error("no repair to add grade norms to");

    // The first insert of a session: one more grade norm on the first repair of the bulk list.
    t.first = t.bulk.front();
    t.first.grades.resize(1);
    t.first.values = {12.5};

    // The item with the most repairs.
    t.dupDepart = big;
    t.dupCrew = crewsOf(big).at(0);
    t.dupDevType = itemsOf(t.dupCrew).at(0);
    std::vector<int> reps = repairsOf(t.dupDevType);
    t.dupRepairs = static_cast<int>(reps.size());
    for (int r : reps) t.dupNorms += static_cast<int>(normsOf(r, "ID_RepCath").size());
    return t;
}

PlantStats CountPlant(TDM& dm) {
    PlantStats s;
    s.departs = dm.cliDepart.StoreRowCount();
    s.crews = dm.cliCrew.StoreRowCount();
    s.devTypes = dm.cliDevType.StoreRowCount();
    s.devReps = dm.cliDevRep.StoreRowCount();
    s.repCaths = dm.cliRepCath.StoreRowCount();
    s.views = dm.cliNormbookView.StoreRowCount();
    return s;
}

}   // namespace bench
