// normbook-bench: the engine's costs on the demo plant, each operation side by side with SQLite
// doing the same work in the same process. After the Google Benchmark table it prints, per
// operation, "vs-sqlite NAME RATIO" (our time over SQLite's) and the store's save and load
// throughput.
//
//   normbook-bench [--quick] [--scale N] [--iterations N] [--reports-only] [Google Benchmark flags]
//   NB_BENCH_QUICK=1 is the same as --quick (scale 10, one iteration each); NB_BENCH_SCALE=N.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/Bench.h"
#include "bench/SqlSession.h"
#include "calc/CountNormState.h"
#include "calc/DuplicateDevType.h"
#include "data/table/Codec.h"
#include "tests/support/ScriptedDialogs.h"
#include "data/table/Crc32c.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double Seconds(F&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// ---- the shared plant ----------------------------------------------------------------------------

struct Fixture {
    Options opt;
    std::string dir;          // scratch folder for saved stores (tmpfs when there is one)
    std::string image;        // our store file as the save wrote it
    std::string sqliteImage;  // the SQLite database's bytes
    std::unique_ptr<SqliteDb> tmpl;
    Targets t;
    PlantStats stats;
    std::string plantNote;
    // Row counts of the fourteen tables after each benchmark, per side, to show both did the same.
    std::map<std::string, std::vector<std::int64_t>> counts;
    // First use of each rule in a session (the warm-up), per side.
    std::vector<std::pair<std::string, double>> firstUseOurs, firstUseSqlite;
    double saveSeconds = 0, loadSeconds = 0;
    StepTimes steps, smallSteps;   // at the plant's scale and at scale 10
};

Fixture& F() {
    static Fixture f;
    return f;
}

const char* const kTables[] = {"cliLostDayMiscPC", "cliWorkDayLenth", "cliCathegory", "cliLostDayUsed",
                               "cliDayFund", "cliReps", "cliDepart", "cliCrew", "cliCrewList", "cliDevType",
                               "cliDevRep", "cliRepCath", "cliNormState", "cliNormbookView"};

std::vector<std::int64_t> Counts(nb::TDM& dm) {
    std::vector<std::int64_t> c;
    for (nb::Table* t : dm.Tables()) c.push_back(static_cast<std::int64_t>(t->StoreRowCount()));
    return c;
}

std::vector<std::int64_t> Counts(SqlSession& s) {
    std::vector<std::int64_t> c;
    for (const char* t : kTables) c.push_back(s.Db().QueryInt(("SELECT count(*) FROM " + std::string(t)).c_str()));
    return c;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

double NowDays() { return nb::EncodeDateTime(nb::SystemClock().Now()); }

// ---- our operations --------------------------------------------------------------------------------

void OursInsertNorm(nb::TDM& dm, int grade, double value) {
    nb::Table& rc = dm.cliRepCath;
    rc.Insert();
    rc.FieldByName("ICathegory").SetAsInteger(grade);
    rc.FieldByName("Value").SetAsFloat(value);
    rc.Post();
}

void OursEditText(nb::Table& t, const char* field, const std::string& value) {
    t.Edit();
    t.FieldByName(field).SetAsString(value);
    t.Post();
}

void OursCountCrew(nb::TDM& dm) {
    const int n = dm.cliNormState.RecordCount();
    for (int i = 1; i <= n; ++i) {
        dm.cliNormState.SetRecNo(i);
        nb::CountNormState(dm);
    }
}

// Puts a session into its steady state: every rule has run once, so every index order the
// rules use is built and every key counter worked out, as after a few minutes of real work.
void WarmOurs(nb::TDM& dm, std::vector<std::pair<std::string, double>>* times) {
    const Targets& t = F().t;
    auto step = [&](const char* name, const std::function<void()>& f) {
        double s = Seconds(f);
        if (times) times->push_back({name, s});
    };
    GoTo(dm, t.warmDepart, t.warmCrew, t.warmDevType, t.warmDevRep);
    step("rename-department", [&] { OursEditText(dm.cliDepart, "Name_Depart", "Участок подготовки производства"); });
    GoTo(dm, t.warmDepart, t.warmCrew, t.warmDevType, t.warmDevRep);
    step("rename-crew", [&] { OursEditText(dm.cliCrew, "Name_Crew", "Бригада подготовки производства"); });
    GoTo(dm, t.warmDepart, t.warmCrew, t.warmDevType, t.warmDevRep);
    step("rename-devtype", [&] { OursEditText(dm.cliDevType, "Naimen", "Стенд испытательный"); });
    GoTo(dm, t.warmDepart, t.warmCrew, t.warmDevType, t.warmDevRep);
    step("edit-repair", [&] {
        dm.cliDevRep.Edit();
        dm.cliDevRep.FieldByName("RT").SetAsFloat(7.25);
        dm.cliDevRep.Post();
    });
    if (!dm.cliRepCath.Locate("ID_RepCath", nb::Variant(t.warmRepCath))) throw std::runtime_error("warm norm missing");
    step("edit-grade-norm", [&] {
        dm.cliRepCath.Edit();
        dm.cliRepCath.FieldByName("Value").SetAsFloat(3.5);
        dm.cliRepCath.Post();
    });
    step("delete-grade-norm", [&] { dm.cliRepCath.Delete(); });
    step("count-norm-state", [&] { nb::CountNormState(dm); });
    step("duplicate-devtype", [&] { nb::DuplicateDevType(dm); });
    GoTo(dm, t.warmDeleteDepart);
    step("cascade-delete-department", [&] { dm.cliDepart.Delete(); });
    if (!dm.cliDepart.Lookup("ID_Depart", nb::Variant(t.warmDeleteDepart), "ID_Depart").IsNull())
        throw std::runtime_error("the warm-up department was not deleted");
}

// ---- SQLite's operations ------------------------------------------------------------------------------

const char* const kInsertNorm =
    "INSERT INTO cliRepCath(Cathegory, NumCathegory, Value, IDevRep, ICathegory) VALUES("
    "(SELECT Name_Cathegory FROM cliCathegory WHERE ID_Cathegory = ?3),"
    "(SELECT Cathegory FROM cliCathegory WHERE ID_Cathegory = ?3), round(?1, 4), ?2, ?3)";

void SqlInsertNorm(SqlSession& s, int devRep, int grade, double value) {
    s.Begin();
    s.Run(kInsertNorm, value, devRep, grade);
    s.Commit();
}

void SqlRenameDepart(SqlSession& s, int id, const std::string& name) {
    s.Begin();
    s.Run("UPDATE cliDepart SET Name_Depart = ?1 WHERE ID_Depart = ?2", name, id);
    s.Commit();
}

void SqlDeleteDepart(SqlSession& s, int id) {
    // The zero-record check and the count for the question come before the delete, as in ours.
    std::string name;
    s.Each("SELECT Name_Depart FROM cliDepart WHERE ID_Depart = ?1",
           [&](sqlite3_stmt* st) { name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0)); }, id);
    if (name == "<нет>" && id == 1) return;
    const std::int64_t crews = s.Int("SELECT count(*) FROM cliCrew WHERE IDepart = ?1", id);
    if (crews > 0) {}   // the question would be asked here; the benchmark answers Yes
    s.Begin();
    s.Run("DELETE FROM cliDepart WHERE ID_Depart = ?1", id);
    s.Commit();
}

void SqlDuplicate(SqlSession& s, int devType) {
    const double now = NowDays();
    s.Begin();
    std::int64_t no = 0, crew = 0;
    std::string naimen, make;
    double dcount = 0;
    s.Each("SELECT No, Naimen, Name_DevType, Dcount, ICrew FROM cliDevType WHERE ID_DevType = ?1",
           [&](sqlite3_stmt* st) {
               no = sqlite3_column_int64(st, 0);
               if (auto p = sqlite3_column_text(st, 1)) naimen = reinterpret_cast<const char*>(p);
               if (auto p = sqlite3_column_text(st, 2)) make = reinterpret_cast<const char*>(p);
               dcount = sqlite3_column_double(st, 3);
               crew = sqlite3_column_int64(st, 4);
           },
           devType);
    s.Run("INSERT INTO cliDevType(No, Naimen, Name_DevType, Dcount, DateTime, ICrew) VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
          no + 1, naimen, make, dcount, now, crew);
    const std::int64_t item = s.LastId();
    struct Rep { std::int64_t id, no, kind; double rt, pc; };
    std::vector<Rep> reps;
    s.Each("SELECT ID_DevRep, R_No, IRep, RT, RT_PC FROM cliDevRep WHERE IDevType = ?1 ORDER BY ID_DevRep",
           [&](sqlite3_stmt* st) {
               reps.push_back({sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2),
                               sqlite3_column_double(st, 3), sqlite3_column_double(st, 4)});
           },
           devType);
    for (const Rep& r : reps) {
        s.Run("INSERT INTO cliDevRep(R_No, Name_Reps, RT_PC, RT, RCount, IDevType, IRep) VALUES("
              "?1, (SELECT Name_Reps FROM cliReps WHERE ID_Reps = ?2), ?3, ?4, round(?5 * ?4 * ?3, 4), ?6, ?2)",
              r.no, r.kind, r.pc, r.rt, dcount, item);
        const std::int64_t rep = s.LastId();
        s.Run("INSERT INTO cliRepCath(Cathegory, NumCathegory, Value, IDevRep, ICathegory)"
              " SELECT g.Name_Cathegory, g.Cathegory, rc.Value, ?1, rc.ICathegory FROM cliRepCath rc"
              " LEFT JOIN cliCathegory g ON g.ID_Cathegory = rc.ICathegory WHERE rc.IDevRep = ?2 ORDER BY rc.ID_RepCath",
              rep, r.id);
    }
    s.Commit();
}

std::vector<std::int64_t> SqlNormRows(SqlSession& s, int crew) {
    std::vector<std::int64_t> ids;
    s.Each("SELECT ID_NormState FROM cliNormState WHERE ICrew = ?1 ORDER BY Cathegory COLLATE RU, ID_NormState",
           [&](sqlite3_stmt* st) { ids.push_back(sqlite3_column_int64(st, 0)); }, crew);
    return ids;
}

// The staffing norm of one norm row of the crew (0: the crew's first, creating the rows first
// when it has none), one transaction per run of the command.
void SqlCountNorm(SqlSession& s, int crew, std::int64_t normId) {
    s.Begin();
    float m = 0;
    bool first = true;
    s.Each("SELECT DayFundP1E FROM cliCrewList WHERE ICrew = ?1 ORDER BY Cathegory",
           [&](sqlite3_stmt* st) {
               const double v = sqlite3_column_double(st, 0);
               if (first || v < static_cast<double>(m)) m = static_cast<float>(v);
               first = false;
           },
           crew);
    if (normId == 0) {
        if (s.Int("SELECT count(*) FROM cliNormState WHERE ICrew = ?1", crew) == 0)
            s.Run("INSERT INTO cliNormState(ICrew, ICathegory, Cathegory)"
                  " SELECT ?1, ID_Cathegory, CAST(Cathegory AS TEXT) FROM cliCathegory ORDER BY rowid",
                  crew);
        normId = SqlNormRows(s, crew).at(0);
    }
    double extPlan = 0, extPlanPC = 0;
    std::int64_t grade = 0;
    s.Each("SELECT n.ExtPlan, n.ExtPlanPC, g.Cathegory FROM cliNormState n"
           " LEFT JOIN cliCathegory g ON g.ID_Cathegory = n.ICathegory WHERE n.ID_NormState = ?1",
           [&](sqlite3_stmt* st) {
               extPlan = sqlite3_column_double(st, 0);
               extPlanPC = sqlite3_column_double(st, 1);
               grade = sqlite3_column_int64(st, 2);
           },
           normId);
    float sum = 0;
    s.Each("SELECT Value FROM cliNormbookView WHERE ID_Crew = ?1 AND Cathegory = ?2 ORDER BY ID_Crew, Cathegory",
           [&](sqlite3_stmt* st) { sum = static_cast<float>(static_cast<double>(sum) + sqlite3_column_double(st, 0)); },
           crew, grade);
    const double year = std::round(((extPlan + sum) + extPlanPC * sum / 100) * 1e4) / 1e4;
    const double per = std::round(static_cast<double>(m) * 1e4) / 1e4;
    if (per > 0)
        s.Run("UPDATE cliNormState SET PlanHour = ?1, YearPlan = ?2, PlanP1E = ?3, Required = round(?2 / ?3, 4)"
              " WHERE ID_NormState = ?4",
              static_cast<double>(sum), year, per, normId);
    else
        s.Run("UPDATE cliNormState SET PlanHour = ?1, YearPlan = ?2, PlanP1E = ?3 WHERE ID_NormState = ?4",
              static_cast<double>(sum), year, per, normId);
    s.Commit();
}

void SqlCountCrew(SqlSession& s, int crew) {
    for (std::int64_t id : SqlNormRows(s, crew)) SqlCountNorm(s, crew, id);
}

// The same warm-up as ours, so both sides keep the same rows.
void WarmSqlite(SqlSession& s, std::vector<std::pair<std::string, double>>* times) {
    const Targets& t = F().t;
    auto step = [&](const char* name, const std::function<void()>& f) {
        double sec = Seconds(f);
        if (times) times->push_back({name, sec});
    };
    step("rename-department", [&] { SqlRenameDepart(s, t.warmDepart, "Участок подготовки производства"); });
    step("rename-crew", [&] {
        s.Begin();
        s.Run("UPDATE cliCrew SET Name_Crew = ?1 WHERE ID_Crew = ?2", "Бригада подготовки производства", t.warmCrew);
        s.Commit();
    });
    step("rename-devtype", [&] {
        s.Begin();
        s.Run("UPDATE cliDevType SET Naimen = ?1, DateTime = ?2 WHERE ID_DevType = ?3", "Стенд испытательный", NowDays(),
              t.warmDevType);
        s.Commit();
    });
    step("edit-repair", [&] {
        s.Begin();
        s.Run("UPDATE cliDevRep SET RT = ?1, RCount = round(?1 * RT_PC * (SELECT Dcount FROM cliDevType"
              " WHERE ID_DevType = IDevType), 4), Name_Reps = (SELECT Name_Reps FROM cliReps WHERE ID_Reps = IRep)"
              " WHERE ID_DevRep = ?2",
              7.25, t.warmDevRep);
        s.Commit();
    });
    step("edit-grade-norm", [&] {
        s.Begin();
        s.Run("UPDATE cliRepCath SET Value = ?1, NumCathegory = (SELECT Cathegory FROM cliCathegory"
              " WHERE ID_Cathegory = ICathegory) WHERE ID_RepCath = ?2",
              3.5, t.warmRepCath);
        s.Commit();
    });
    step("delete-grade-norm", [&] {
        s.Begin();
        s.Run("DELETE FROM cliRepCath WHERE ID_RepCath = ?1", t.warmRepCath);
        s.Commit();
    });
    step("count-norm-state", [&] { SqlCountNorm(s, t.warmCrew, 0); });
    step("duplicate-devtype", [&] { SqlDuplicate(s, t.warmDevType); });
    step("cascade-delete-department", [&] { SqlDeleteDepart(s, t.warmDeleteDepart); });
}

std::unique_ptr<OurSession> OursWarm() {
    auto s = FreshSession(F().image, F().dir);
    WarmOurs(*s->dm, F().firstUseOurs.empty() ? &F().firstUseOurs : nullptr);
    return s;
}

std::unique_ptr<SqlSession> SqliteWarm() {
    auto s = std::make_unique<SqlSession>(CopySqlite(*F().tmpl));
    WarmSqlite(*s, F().firstUseSqlite.empty() ? &F().firstUseSqlite : nullptr);
    return s;
}

// ---- the benchmarks ----------------------------------------------------------------------------------

// Whether the current benchmark has entered its timing loop (Loop marks it).
bool g_looping = false;

benchmark::State& Loop(benchmark::State& st) {
    g_looping = true;
    return st;
}

// Runs `body` under a catch so that a failure shows as the benchmark's error, not a crash.
// Google Benchmark wants its loop entered exactly once, even after an error.
template <class F>
void Guard(benchmark::State& st, F&& body) {
    g_looping = false;
    try {
        body();
    } catch (const std::exception& e) {
        st.SkipWithError(e.what());
        if (!g_looping)
            for (auto _ : st) {}
    }
}

void Record(const std::string& key, std::vector<std::int64_t> c) { F().counts[key] = std::move(c); }

// (1) the first insert into the largest table in a fresh session: its key counter is worked
// out by a scan of every row, and the first new row grows the table's storage.
void OursFirstInsert(benchmark::State& st) {
    Guard(st, [&] {
        const NewNorms& n = F().t.first;
        std::unique_ptr<OurSession> s;
        for (auto _ : Loop(st)) {
            s.reset();
            s = FreshSession(F().image, F().dir);
            nb::TDM& dm = *s->dm;
            GoTo(dm, n.depart, n.crew, n.devType, n.devRep);
            st.SetIterationTime(Seconds([&] { OursInsertNorm(dm, n.grades[0], n.values[0]); }));
        }
        Record("ours/first-insert-grade-norm", Counts(*s->dm));
    });
}

void SqliteFirstInsert(benchmark::State& st) {
    Guard(st, [&] {
        const NewNorms& n = F().t.first;
        std::unique_ptr<SqlSession> s;
        for (auto _ : Loop(st)) {
            s.reset();
            s = std::make_unique<SqlSession>(CopySqlite(*F().tmpl));
            // A fresh session reads the schema and prepares its statement on first use.
            st.SetIterationTime(Seconds([&] { SqlInsertNorm(*s, n.devRep, n.grades[0], n.values[0]); }));
        }
        Record("sqlite/first-insert-grade-norm", Counts(*s));
    });
}

// (2) inserting and posting 100,000 grade norms, each with its view row, repair after repair.
void OursBulkInsert(benchmark::State& st) {
    Guard(st, [&] {
        auto s = OursWarm();
        nb::TDM& dm = *s->dm;
        for (auto _ : Loop(st)) {
            st.SetIterationTime(Seconds([&] {
                for (const NewNorms& n : F().t.bulk) {
                    GoTo(dm, n.depart, n.crew, n.devType, n.devRep);   // the user moves to the repair
                    for (size_t i = 0; i < n.grades.size(); ++i) OursInsertNorm(dm, n.grades[i], n.values[i]);
                }
            }));
        }
        st.counters["norms"] = F().t.bulkCount;
        Record("ours/insert-grade-norms", Counts(dm));
    });
}

void SqliteBulkInsert(benchmark::State& st) {
    Guard(st, [&] {
        auto s = SqliteWarm();
        for (auto _ : Loop(st)) {
            st.SetIterationTime(Seconds([&] {
                for (const NewNorms& n : F().t.bulk)
                    for (size_t i = 0; i < n.grades.size(); ++i) SqlInsertNorm(*s, n.devRep, n.grades[i], n.values[i]);
            }));
        }
        st.counters["norms"] = F().t.bulkCount;
        Record("sqlite/insert-grade-norms", Counts(*s));
    });
}

std::string NewName(int i) { return "Ремонтно-механический цех (переименован " + std::to_string(i + 1) + ")"; }

// (3) renaming a department: every view row of the department follows.
void OursRename(benchmark::State& st) {
    Guard(st, [&] {
        auto s = OursWarm();
        nb::TDM& dm = *s->dm;
        int i = 0;
        for (auto _ : Loop(st)) {
            const auto& ds = F().t.renameDeparts;
            GoTo(dm, ds[static_cast<size_t>(i) % ds.size()]);
            st.SetIterationTime(Seconds([&] { OursEditText(dm.cliDepart, "Name_Depart", NewName(i)); }));
            ++i;
        }
        Record("ours/rename-department", Counts(dm));
    });
}

void SqliteRename(benchmark::State& st) {
    Guard(st, [&] {
        auto s = SqliteWarm();
        int i = 0;
        for (auto _ : Loop(st)) {
            const auto& ds = F().t.renameDeparts;
            const int d = ds[static_cast<size_t>(i) % ds.size()];
            st.SetIterationTime(Seconds([&] { SqlRenameDepart(*s, d, NewName(i)); }));
            ++i;
        }
        Record("sqlite/rename-department", Counts(*s));
    });
}

// (4) a confirmed cascade delete of a department with all it holds.
int DepartToDelete(int i) {
    const auto& ds = F().t.deleteDeparts;
    if (static_cast<size_t>(i) >= ds.size())
        throw std::runtime_error("only " + std::to_string(ds.size()) + " departments are set aside for deleting");
    return ds[static_cast<size_t>(i)];
}

void OursCascade(benchmark::State& st) {
    Guard(st, [&] {
        auto s = OursWarm();
        nb::TDM& dm = *s->dm;
        int i = 0;
        for (auto _ : Loop(st)) {
            const int d = DepartToDelete(i++);
            GoTo(dm, d);
            st.SetIterationTime(Seconds([&] { dm.cliDepart.Delete(); }));
            if (dm.cliDepart.Lookup("ID_Depart", nb::Variant(d), "ID_Depart").IsNull() == false)
                throw std::runtime_error("the department was not deleted");
        }
        Record("ours/cascade-delete-department", Counts(dm));
    });
}

void SqliteCascade(benchmark::State& st) {
    Guard(st, [&] {
        auto s = SqliteWarm();
        int i = 0;
        for (auto _ : Loop(st)) {
            const int d = DepartToDelete(i++);
            st.SetIterationTime(Seconds([&] { SqlDeleteDepart(*s, d); }));
        }
        Record("sqlite/cascade-delete-department", Counts(*s));
    });
}

// (5) DuplicateDevType of the item with the most repairs.
void OursDuplicate(benchmark::State& st) {
    Guard(st, [&] {
        auto s = OursWarm();
        nb::TDM& dm = *s->dm;
        const Targets& t = F().t;
        for (auto _ : Loop(st)) {
            GoTo(dm, t.dupDepart, t.dupCrew, t.dupDevType);
            st.SetIterationTime(Seconds([&] { nb::DuplicateDevType(dm); }));
        }
        st.counters["repairs"] = t.dupRepairs;
        st.counters["norms"] = t.dupNorms;
        Record("ours/duplicate-devtype", Counts(dm));
    });
}

void SqliteDuplicate(benchmark::State& st) {
    Guard(st, [&] {
        auto s = SqliteWarm();
        const Targets& t = F().t;
        for (auto _ : Loop(st)) st.SetIterationTime(Seconds([&] { SqlDuplicate(*s, t.dupDevType); }));
        st.counters["repairs"] = t.dupRepairs;
        st.counters["norms"] = t.dupNorms;
        Record("sqlite/duplicate-devtype", Counts(*s));
    });
}

// (6) CountNormState on every staffing norm row of a crew.
void OursCountNorm(benchmark::State& st) {
    Guard(st, [&] {
        auto s = OursWarm();
        nb::TDM& dm = *s->dm;
        const Targets& t = F().t;
        GoTo(dm, t.normDepart, t.normCrew);
        nb::CountNormState(dm);   // the crew's first run creates its norm rows
        for (auto _ : Loop(st)) {
            GoTo(dm, t.normDepart, t.normCrew);
            st.SetIterationTime(Seconds([&] { OursCountCrew(dm); }));
        }
        Record("ours/count-norm-state-crew", Counts(dm));
    });
}

void SqliteCountNorm(benchmark::State& st) {
    Guard(st, [&] {
        auto s = SqliteWarm();
        const Targets& t = F().t;
        SqlCountNorm(*s, t.normCrew, 0);
        for (auto _ : Loop(st)) st.SetIterationTime(Seconds([&] { SqlCountCrew(*s, t.normCrew); }));
        Record("sqlite/count-norm-state-crew", Counts(*s));
    });
}

// (7) saving the whole store to a file on tmpfs.
void OursSave(benchmark::State& st) {
    Guard(st, [&] {
        auto s = FreshSession(F().image, F().dir);
        const std::string path = F().dir + "/ours-save/Normbook.bin";
        std::filesystem::create_directories(F().dir + "/ours-save");
        double total = 0;
        for (auto _ : Loop(st)) {
            double sec = Seconds([&] {
                if (!s->dm->SaveStoreTo(path)) throw std::runtime_error("save failed");
            });
            total += sec;
            st.SetIterationTime(sec);
        }
        if (std::filesystem::file_size(path) != F().image.size()) throw std::runtime_error("saved store differs in size");
        F().saveSeconds = total / static_cast<double>(st.iterations());
        st.SetBytesProcessed(static_cast<std::int64_t>(F().image.size()) * st.iterations());
        std::filesystem::remove_all(F().dir + "/ours-save");
        Record("ours/save-store", Counts(*s->dm));
    });
}

void SqliteSave(benchmark::State& st) {
    Guard(st, [&] {
        auto s = std::make_unique<SqlSession>(CopySqlite(*F().tmpl));
        const std::string path = F().dir + "/sqlite-save.db";
        for (auto _ : Loop(st)) {
            std::filesystem::remove(path);
            st.SetIterationTime(Seconds([&] {
                sqlite3* file = nullptr;
                Check(nullptr, sqlite3_open(path.c_str(), &file), "open file");
                sqlite3_backup* b = sqlite3_backup_init(file, "main", s->db(), "main");
                if (!b) Check(file, sqlite3_errcode(file), "backup");
                sqlite3_backup_step(b, -1);
                Check(file, sqlite3_backup_finish(b), "backup");
                Check(file, sqlite3_close(file), "close file");
            }));
        }
        st.SetBytesProcessed(static_cast<std::int64_t>(std::filesystem::file_size(path)) * st.iterations());
        std::filesystem::remove(path);
        Record("sqlite/save-store", Counts(*s));
    });
}

// (8) loading the whole store from its bytes in memory.
void OursLoad(benchmark::State& st) {
    Guard(st, [&] {
        auto s = FreshSession(F().image, F().dir);
        double total = 0;
        for (auto _ : Loop(st)) {
            double sec = Seconds([&] {
                if (s->dm->LoadStoreImage(F().image) != 0) throw std::runtime_error("load failed");
            });
            total += sec;
            st.SetIterationTime(sec);
        }
        F().loadSeconds = total / static_cast<double>(st.iterations());
        st.SetBytesProcessed(static_cast<std::int64_t>(F().image.size()) * st.iterations());
        Record("ours/load-store", Counts(*s->dm));
    });
}

void SqliteLoad(benchmark::State& st) {
    Guard(st, [&] {
        const std::string& bytes = F().sqliteImage;
        std::unique_ptr<SqlSession> s;
        for (auto _ : Loop(st)) {
            s.reset();
            st.SetIterationTime(Seconds([&] {
                auto db = std::make_unique<SqliteDb>();
                auto* p = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
                if (!p) throw std::bad_alloc();
                std::memcpy(p, bytes.data(), bytes.size());
                Check(db->get(), sqlite3_deserialize(db->get(), "main", p, static_cast<sqlite3_int64>(bytes.size()),
                                                     static_cast<sqlite3_int64>(bytes.size()),
                                                     SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE),
                      "deserialize");
                db->QueryInt("SELECT count(*) FROM sqlite_master");   // the schema is read and usable
                s = std::make_unique<SqlSession>(std::move(db));
            }));
        }
        st.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * st.iterations());
        Record("sqlite/load-store", Counts(*s));
    });
}

struct Pair {
    const char* name;
    void (*ours)(benchmark::State&);
    void (*sqlite)(benchmark::State&);
    int iterations;   // at full scale
};

const Pair kPairs[] = {
    {"first-insert-grade-norm", OursFirstInsert, SqliteFirstInsert, 5},
    {"insert-grade-norms", OursBulkInsert, SqliteBulkInsert, 3},
    {"rename-department", OursRename, SqliteRename, 10},
    {"cascade-delete-department", OursCascade, SqliteCascade, 10},
    {"duplicate-devtype", OursDuplicate, SqliteDuplicate, 5},
    {"count-norm-state-crew", OursCountNorm, SqliteCountNorm, 20},
    {"save-store", OursSave, SqliteSave, 5},
    {"load-store", OursLoad, SqliteLoad, 5},
};

// Collects each run's time per iteration while the console reporter prints as usual.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perIteration;
    std::map<std::string, std::string> errors;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const std::string name = r.benchmark_name();
            const std::string base = name.substr(0, name.find("/iterations"));
            if (r.error_occurred) errors[base] = r.error_message;
            else if (r.iterations > 0) perIteration[base] = r.real_accumulated_time / static_cast<double>(r.iterations);
        }
    }
};

std::string Ratio(double r) {
    char buf[32];
    if (r >= 100) std::snprintf(buf, sizeof buf, "%.0f", r);
    else if (r >= 0.1) std::snprintf(buf, sizeof buf, "%.2f", r);
    else std::snprintf(buf, sizeof buf, "%.3g", r);
    return buf;
}

std::string Ms(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f ms", s * 1e3);
    return buf;
}

void BuildFixture() {
    Fixture& f = F();
    namespace fs = std::filesystem;
    std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    std::string tmpl = base + "/normbook-bench-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("cannot make a scratch folder in " + base);
    f.dir = buf.data();

    std::cerr << "building the plant at scale " << f.opt.scale << " ..." << std::endl;
    double secs = Seconds([&] {
        nb::ScriptedDialogs dialogs;
        nb::DMEnvironment env;
        env.dialogs = &dialogs;
        env.dataDir = f.dir;
        env.loadStore = false;
        env.saveOnDestroy = false;
        nb::TDM dm(env);
        f.plantNote = BuildPlant(dm, f.opt.scale);
        f.t = PickTargets(dm, f.opt.scale);
        f.stats = CountPlant(dm);
#ifdef NB_BENCH_MASTER_STEPS
        {
            // The same steps on a plant of scale 10: a step must not cost more on a bigger plant.
            nb::ScriptedDialogs smallDialogs;
            nb::DMEnvironment smallEnv = env;
            smallEnv.dialogs = &smallDialogs;
            nb::TDM small(smallEnv);
            BuildPlant(small, 10);
            std::tie(f.steps, f.smallSteps) = MeasureMasterSteps(dm, small);
        }
#endif
        if (!dm.SaveStoreTo(f.dir + "/Normbook.bin")) throw std::runtime_error("the plant could not be saved");
        f.image = ReadFile(f.dir + "/Normbook.bin");
        fs::remove(f.dir + "/Normbook.bin");
        f.tmpl = BuildSqliteFrom(dm);
    });
    std::cerr << "  plant and its SQLite copy built in " << secs << " s" << std::endl;
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(f.tmpl->get(), "main", &size, 0);
    if (!bytes) throw std::runtime_error("sqlite3_serialize failed");
    f.sqliteImage.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    sqlite3_free(bytes);
}

int Main(int argc, char** argv) {
    Fixture& f = F();
    if (const char* q = std::getenv("NB_BENCH_QUICK"); q && *q && std::strcmp(q, "0") != 0) f.opt.quick = true;
    if (const char* s = std::getenv("NB_BENCH_SCALE"); s && *s) f.opt.scale = std::atoi(s);
    std::vector<char*> rest{argv[0]};
    bool scaleGiven = false;
    bool reportsOnly = false;   // only the report benchmarks (they build plants of their own)
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) f.opt.quick = true;
        else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) { f.opt.scale = std::atoi(argv[++i]); scaleGiven = true; }
        else if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) f.opt.iterations = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--reports-only") == 0) reportsOnly = true;
        else rest.push_back(argv[i]);
    }
    if (f.opt.quick && !scaleGiven && !std::getenv("NB_BENCH_SCALE")) f.opt.scale = 10;
    if (f.opt.scale < 10) {
        std::cerr << "--scale must be at least 10\n";
        return 2;
    }
    if (reportsOnly) {
        RunReportBenches(std::cout, f.opt.quick);
        return 0;
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 2;

    BuildFixture();
    const PlantStats& p = f.stats;
    std::cout << "plant: " << f.plantNote << "\n"
              << "plant: " << p.departs << " departments, " << p.crews << " crews, " << p.devTypes << " items, "
              << p.devReps << " repairs, " << p.repCaths << " grade norms, " << p.views << " view rows\n"
              << "plant: bulk insert of " << f.t.bulkCount << " grade norms on " << f.t.bulk.size()
              << " repairs; duplicated item has " << f.t.dupRepairs << " repairs and " << f.t.dupNorms
              << " grade norms\n"
              << "machine: " << std::thread::hardware_concurrency() << " cores (the benchmarks run on one)\n"
              << "store: ours " << f.image.size() << " bytes, sqlite " << f.sqliteImage.size() << " bytes\n"
              << std::flush;

    for (const Pair& pr : kPairs) {
        const int it = f.opt.iterations > 0 ? f.opt.iterations : f.opt.quick ? 1 : pr.iterations;
        benchmark::RegisterBenchmark((std::string("ours/") + pr.name).c_str(), pr.ours)
            ->Iterations(it)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("sqlite/") + pr.name).c_str(), pr.sqlite)
            ->Iterations(it)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    Collector rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();

    std::cout << "\n";
    for (const auto& [step, s] : f.firstUseOurs) {
        double sq = 0;
        for (const auto& [st2, s2] : f.firstUseSqlite)
            if (st2 == step) sq = s2;
        std::cout << "first-use " << step << " ours " << Ms(s) << " sqlite " << Ms(sq) << "\n";
    }
    bool sameCounts = true;
    for (const Pair& pr : kPairs) {
        const std::string o = std::string("ours/") + pr.name, q = std::string("sqlite/") + pr.name;
        if (rep.errors.count(o) || rep.errors.count(q)) {
            std::cout << "vs-sqlite " << pr.name << " failed: " << (rep.errors.count(o) ? rep.errors[o] : rep.errors[q])
                      << "\n";
            continue;
        }
        if (!rep.perIteration.count(o) || !rep.perIteration.count(q)) continue;
        const double a = rep.perIteration[o], b = rep.perIteration[q];
        std::cout << "time " << pr.name << " ours " << Ms(a) << " sqlite " << Ms(b) << "\n";
        if (!f.counts.count(o) || !f.counts.count(q) || f.counts[o] != f.counts[q]) {
            std::cout << "warning " << pr.name << ": the two sides did not end with the same row counts\n";
            sameCounts = false;
        }
    }
    if (sameCounts) std::cout << "check: after every benchmark both sides hold the same number of rows in each of the fourteen tables\n";
    for (const Pair& pr : kPairs) {
        const std::string o = std::string("ours/") + pr.name, q = std::string("sqlite/") + pr.name;
        if (rep.perIteration.count(o) && rep.perIteration.count(q) && rep.perIteration[q] > 0)
            std::cout << "vs-sqlite " << pr.name << " " << Ratio(rep.perIteration[o] / rep.perIteration[q]) << "\n";
    }
    if (f.steps.measured && f.smallSteps.measured) {
        const struct {
            const char* name;
            double big, small;
        } steps[] = {{"master-step-crew", f.steps.crew, f.smallSteps.crew},
                     {"master-step-devtype", f.steps.devType, f.smallSteps.devType}};
        for (const auto& st : steps) {
            std::cout << "time " << st.name << " scale " << f.opt.scale << " " << Ms(st.big) << " scale 10 "
                      << Ms(st.small) << "\n";
            if (st.small > 0) std::cout << "scale " << st.name << " " << Ratio(st.big / st.small) << "\n";
        }
    }
    const double mb = static_cast<double>(f.image.size()) / 1e6;
    char line[160];
    if (f.saveSeconds > 0) {
        std::snprintf(line, sizeof line, "throughput save %.1f MBps (store %.1f MB)\n", mb / f.saveSeconds, mb);
        std::cout << line;
    }
    if (f.loadSeconds > 0) {
        std::snprintf(line, sizeof line, "throughput load %.1f MBps (store %.1f MB)\n", mb / f.loadSeconds, mb);
        std::cout << line;
    }
    {
        // The packets' check value over the whole store image, the best of three runs, by the
        // route the save takes and by the table-driven one.
        auto best = [&](std::uint32_t (*crc)(const void*, std::size_t, std::uint32_t), std::uint32_t& value) {
            double b = 0;
            for (int i = 0; i < 3; ++i) {
                const double s = Seconds([&] { value = crc(f.image.data(), f.image.size(), 0); });
                if (i == 0 || s < b) b = s;
            }
            return b;
        };
        std::uint32_t v1 = 0, v2 = 0;
        const double used = best(&nb::Crc32c, v1), table = best(&nb::Crc32cPortable, v2);
        std::snprintf(line, sizeof line, "throughput checksum %.1f MBps (%s), table-driven %.1f MBps%s\n", mb / used,
                      nb::Crc32cAccelerated() ? "crc32 instruction" : "table-driven", mb / table,
                      v1 == v2 ? "" : " (VALUES DIFFER)");
        std::cout << line;
    }
    std::cout << std::flush;
    RunPivotBench(f.image, f.dir, f.opt.quick);
    std::filesystem::remove_all(f.dir);
    RunReportBenches(std::cout, f.opt.quick);
    return 0;
}

} // namespace
} // namespace bench

int main(int argc, char** argv) {
    try {
        return bench::Main(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "normbook-bench: " << e.what() << "\n";
        if (!bench::F().dir.empty()) std::filesystem::remove_all(bench::F().dir);
        return 1;
    }
}
