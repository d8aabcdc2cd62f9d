// normbook-bench: the engine's costs on the demo plant, each operation side by side with SQLite
// doing the same work (the load in fresh processes of its own, from the files on the disk; the
// save to the disk with its flushes). After every operation both sides must hold the same rows
// and values, else the bench ends with exit code 1. After the Google Benchmark table it prints,
// per operation, "vs-sqlite NAME RATIO" (our time over SQLite's), our load over SQLite reading
// every row ("vs-sqlite-read-all load-store RATIO") and over SQLite reading its file into memory
// ("vs-sqlite-in-memory load-store RATIO"), the store's save and load throughput,
// "vs-limit save|load RATIO", the real program's "startup time|peak-memory RATIO" and its
// "memory save-peak|steady-vs-sqlite-file RATIO". --help lists every line with what it says.
//
//   normbook-bench [--quick] [--scale N] [--iterations N] [--dir DIR] [--reports-only] [--import-only]
//                  [Google Benchmark flags]
//   --import-only: only the equipment import over its export ("vs-export import-xlsx").
//   --dir: where the saved and loaded stores go (default: beside the bench; not a memory file system).
//   NB_BENCH_QUICK=1 is the same as --quick (scale 10, one iteration each); NB_BENCH_SCALE=N.
//   --benchmark_list_tests lists the Google Benchmark tests without building the plant.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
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

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "bench/Bench.h"
#include "bench/Process.h"
#include "bench/SqlSession.h"
#include "calc/CountNormState.h"
#include "calc/DuplicateDevType.h"
#include "data/table/Codec.h"
#include "data/table/Crc32c.h"
#include "data/table/Threads.h"
#include "tests/support/ScriptedDialogs.h"
#include "tools/StoreTool.h"

namespace bench {

// ---- what the lines say ---------------------------------------------------------------------------

namespace {
std::vector<std::pair<std::string, std::string>>& Documented() {
    static std::vector<std::pair<std::string, std::string>> lines;
    return lines;
}
}   // namespace

LineHelp::LineHelp(const char* line, const char* sentence) { Documented().emplace_back(line, sentence); }

std::vector<std::pair<std::string, std::string>> DocumentedLines() {
    auto lines = Documented();
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return lines;
}

unsigned UsableThreads() { return static_cast<unsigned>(nb::UsableCores()); }

namespace {

using Clock = std::chrono::steady_clock;

// The limits are the best of this many runs.
constexpr int kLimitRuns = 5;

// "(ours N threads, OTHER 1)": said on every line where our side works on several threads.
std::string Threads(unsigned ours, const char* other) {
    return "(ours " + std::to_string(ours) + (ours == 1 ? " thread, " : " threads, ") + other + " 1)";
}

template <class F>
double Seconds(F&& f) {
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// ---- the shared plant ----------------------------------------------------------------------------

struct Fixture {
    Options opt;
    std::string dir;           // scratch folder for saved stores, on a disk's file system
    std::string baseDir;       // where the scratch folder is made (--dir; else beside the bench)
    std::string image;         // our store file as the save wrote it
    std::string sqliteImage;   // the SQLite database's bytes
    std::unique_ptr<SqliteDb> tmpl;
    Targets t;
    PlantStats stats;
    std::string plantNote;
    // Row counts of the fourteen tables after each benchmark, per side, to show both did the same.
    std::map<std::string, std::vector<std::int64_t>> counts;
    // The check values of the view's and the staffing norms' rows after each benchmark, per side.
    std::map<std::string, std::string> values;
    // First use of each rule in a session (the warm-up), per side.
    std::vector<std::pair<std::string, double>> firstUseOurs, firstUseSqlite;
    double saveSeconds = 0, loadSeconds = 0;               // load: in a fresh process, with the first uses
    double saveBest = 0, loadBest = 0;                     // the best run of each, set against the limits
    double loadOnlySeconds = 0, loadFirstUseSeconds = 0;   // its two parts
    double sqliteLoadOnly = 0, sqliteFirstUse = 0;
    double sqliteReadAll = 0;                            // SQLite reading every row of every table in a fresh process
    double sqliteMemory = 0, sqliteMemoryLoadOnly = 0;   // SQLite reading its file into memory, with the first uses
    std::int64_t sqliteReadRows = 0;
    std::size_t packetBytes = 0;   // the unique packet bytes: the last record's length
    StepTimes steps, smallSteps;   // at the plant's scale and at scale 10
};

Fixture& F() {
    static Fixture f;
    return f;
}

// The load's threads, by the load's own rule: one a usable core, at most 16, and one for a store
// below 4 MB.
unsigned OurLoadThreads() { return F().image.size() < (std::size_t{4} << 20) ? 1 : std::min(UsableThreads(), 16u); }

const char* const kTables[] = {"cliLostDayMiscPC", "cliWorkDayLenth", "cliCathegory", "cliLostDayUsed", "cliDayFund",
                               "cliReps",          "cliDepart",       "cliCrew",      "cliCrewList",    "cliDevType",
                               "cliDevRep",        "cliRepCath",      "cliNormState", "cliNormbookView"};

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

// ---- the check values: both sides must end every benchmark with the same rows -------------------

// Field definitions of the tables (an empty data module), for reading SQLite's columns the same way.
nb::TDM& Defs() {
    static nb::ScriptedDialogs dialogs;
    static std::unique_ptr<nb::TDM> dm = [] {
        nb::DMEnvironment env;
        env.dialogs = &dialogs;
        env.loadStore = false;
        env.saveOnDestroy = false;
        return std::make_unique<nb::TDM>(env);
    }();
    return *dm;
}

std::uint64_t Fnv(std::uint64_t h, const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ULL;
    return h;
}
std::uint64_t FnvInt(std::uint64_t h, std::int64_t v) { return Fnv(h, &v, sizeof v); }
std::uint64_t Finish(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

// One row's value, column by column: integers as they are, decimals to four places, texts by
// their bytes; an empty value reads as 0 or "" (as the program reads it). Dates are left out:
// the two sides stamp them at different moments.
struct RowHash {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    void Int(int col, std::int64_t v) { h = FnvInt(FnvInt(h, col), v); }
    void Dec(int col, double v) { Int(col, std::llround(v * 1e4)); }
    void Text(int col, const char* p, std::size_t n) { h = Fnv(FnvInt(h, col), p, n); }
};

// The rows' hashes summed (so the order the rows are stored in does not count), and their number.
struct TableSum {
    std::uint64_t sum = 0, rows = 0;
    void Add(const RowHash& r) {
        sum += Finish(r.h);
        ++rows;
    }
};

TableSum SumOf(nb::Table& t) {
    TableSum ts;
    auto c = t.CloneCursor();
    c->SetIndexFieldNames("");
    for (c->First(); !c->Eof(); c->Next()) {
        RowHash r;
        for (int i = 0; i < c->FieldCount(); ++i) {
            const nb::FieldDef& d = c->Def(i);
            nb::Field f = c->Fields(i);
            const bool null = f.IsNull();
            switch (d.type) {
            case nb::FieldType::Integer:
            case nb::FieldType::Smallint: r.Int(i, null ? 0 : f.AsInt64()); break;
            case nb::FieldType::Decimal: r.Dec(i, null ? 0 : f.AsFloat()); break;
            case nb::FieldType::Text: {
                const std::string v = null ? std::string() : f.AsString();
                r.Text(i, v.data(), v.size());
                break;
            }
            case nb::FieldType::DateTime: break;
            }
        }
        ts.Add(r);
    }
    return ts;
}

TableSum SumOf(sqlite3* db, nb::Table& defs) {
    std::string sql = "SELECT ";
    for (int i = 0; i < defs.FieldCount(); ++i) sql += (i ? ", " : "") + defs.Def(i).name;
    sql += " FROM " + defs.Name();
    sqlite3_stmt* st = nullptr;
    Check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), sql.c_str());
    TableSum ts;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        RowHash r;
        for (int i = 0; i < defs.FieldCount(); ++i) {
            switch (defs.Def(i).type) {
            case nb::FieldType::Integer:
            case nb::FieldType::Smallint: r.Int(i, sqlite3_column_int64(st, i)); break;
            case nb::FieldType::Decimal: r.Dec(i, sqlite3_column_double(st, i)); break;
            case nb::FieldType::Text: {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                r.Text(i, p ? p : "", p ? static_cast<std::size_t>(sqlite3_column_bytes(st, i)) : 0);
                break;
            }
            case nb::FieldType::DateTime: break;
            }
        }
        ts.Add(r);
    }
    Check(db, rc, sql.c_str());
    sqlite3_finalize(st);
    return ts;
}

std::string Describe(const TableSum& view, const TableSum& norms) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "view:%llu:%016llx norms:%llu:%016llx", static_cast<unsigned long long>(view.rows),
                  static_cast<unsigned long long>(view.sum), static_cast<unsigned long long>(norms.rows),
                  static_cast<unsigned long long>(norms.sum));
    return buf;
}

std::string Values(nb::TDM& dm) { return Describe(SumOf(dm.cliNormbookView), SumOf(dm.cliNormState)); }
std::string Values(sqlite3* db) { return Describe(SumOf(db, Defs().cliNormbookView), SumOf(db, Defs().cliNormState)); }

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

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
    s.Each(
        "SELECT Name_Depart FROM cliDepart WHERE ID_Depart = ?1",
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
    s.Each(
        "SELECT No, Naimen, Name_DevType, Dcount, ICrew FROM cliDevType WHERE ID_DevType = ?1",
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
    struct Rep {
        std::int64_t id, no, kind;
        double rt, pc;
    };
    std::vector<Rep> reps;
    s.Each(
        "SELECT ID_DevRep, R_No, IRep, RT, RT_PC FROM cliDevRep WHERE IDevType = ?1 ORDER BY ID_DevRep",
        [&](sqlite3_stmt* st) {
            reps.push_back({sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2),
                            sqlite3_column_double(st, 3), sqlite3_column_double(st, 4)});
        },
        devType);
    for (const Rep& r : reps) {
        s.Run(
            "INSERT INTO cliDevRep(R_No, Name_Reps, RT_PC, RT, RCount, IDevType, IRep) VALUES("
            "?1, (SELECT Name_Reps FROM cliReps WHERE ID_Reps = ?2), ?3, ?4, round(?5 * ?4 * ?3, 4), ?6, ?2)",
            r.no, r.kind, r.pc, r.rt, dcount, item);
        const std::int64_t rep = s.LastId();
        s.Run(
            "INSERT INTO cliRepCath(Cathegory, NumCathegory, Value, IDevRep, ICathegory)"
            " SELECT g.Name_Cathegory, g.Cathegory, rc.Value, ?1, rc.ICathegory FROM cliRepCath rc"
            " LEFT JOIN cliCathegory g ON g.ID_Cathegory = rc.ICathegory WHERE rc.IDevRep = ?2 ORDER BY rc.ID_RepCath",
            rep, r.id);
    }
    s.Commit();
}

std::vector<std::int64_t> SqlNormRows(SqlSession& s, int crew) {
    std::vector<std::int64_t> ids;
    s.Each(
        "SELECT ID_NormState FROM cliNormState WHERE ICrew = ?1 ORDER BY Cathegory COLLATE RU, ID_NormState",
        [&](sqlite3_stmt* st) { ids.push_back(sqlite3_column_int64(st, 0)); }, crew);
    return ids;
}

// The staffing norm of one norm row of the crew (0: the crew's first, creating the rows first
// when it has none), one transaction per run of the command.
void SqlCountNorm(SqlSession& s, int crew, std::int64_t normId) {
    s.Begin();
    float m = 0;
    bool first = true;
    s.Each(
        "SELECT DayFundP1E FROM cliCrewList WHERE ICrew = ?1 ORDER BY Cathegory",
        [&](sqlite3_stmt* st) {
            const double v = sqlite3_column_double(st, 0);
            if (first || v < static_cast<double>(m)) m = static_cast<float>(v);
            first = false;
        },
        crew);
    if (normId == 0) {
        if (s.Int("SELECT count(*) FROM cliNormState WHERE ICrew = ?1", crew) == 0)
            s.Run(
                "INSERT INTO cliNormState(ICrew, ICathegory, Cathegory)"
                " SELECT ?1, ID_Cathegory, CAST(Cathegory AS TEXT) FROM cliCathegory ORDER BY rowid",
                crew);
        normId = SqlNormRows(s, crew).at(0);
    }
    double extPlan = 0, extPlanPC = 0;
    std::int64_t grade = 0;
    s.Each(
        "SELECT n.ExtPlan, n.ExtPlanPC, g.Cathegory FROM cliNormState n"
        " LEFT JOIN cliCathegory g ON g.ID_Cathegory = n.ICathegory WHERE n.ID_NormState = ?1",
        [&](sqlite3_stmt* st) {
            extPlan = sqlite3_column_double(st, 0);
            extPlanPC = sqlite3_column_double(st, 1);
            grade = sqlite3_column_int64(st, 2);
        },
        normId);
    float sum = 0;
    s.Each(
        "SELECT Value FROM cliNormbookView WHERE ID_Crew = ?1 AND Cathegory = ?2 ORDER BY ID_Crew, Cathegory",
        [&](sqlite3_stmt* st) { sum = static_cast<float>(static_cast<double>(sum) + sqlite3_column_double(st, 0)); },
        crew, grade);
    const double year = std::round(((extPlan + sum) + extPlanPC * sum / 100) * 1e4) / 1e4;
    const double per = std::round(static_cast<double>(m) * 1e4) / 1e4;
    if (per > 0)
        s.Run(
            "UPDATE cliNormState SET PlanHour = ?1, YearPlan = ?2, PlanP1E = ?3, Required = round(?2 / ?3, 4)"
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
        s.Run("UPDATE cliDevType SET Naimen = ?1, DateTime = ?2 WHERE ID_DevType = ?3", "Стенд испытательный",
              NowDays(), t.warmDevType);
        s.Commit();
    });
    step("edit-repair", [&] {
        s.Begin();
        s.Run(
            "UPDATE cliDevRep SET RT = ?1, RCount = round(?1 * RT_PC * (SELECT Dcount FROM cliDevType"
            " WHERE ID_DevType = IDevType), 4), Name_Reps = (SELECT Name_Reps FROM cliReps WHERE ID_Reps = IRep)"
            " WHERE ID_DevRep = ?2",
            7.25, t.warmDevRep);
        s.Commit();
    });
    step("edit-grade-norm", [&] {
        s.Begin();
        s.Run(
            "UPDATE cliRepCath SET Value = ?1, NumCathegory = (SELECT Cathegory FROM cliCathegory"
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

// ---- the fresh processes of the load ------------------------------------------------------------------

struct LoadResult {
    double load = 0, firstUse = 0;
    std::vector<std::int64_t> counts;
    std::string values;
};

LoadResult ParseLoad(const std::string& out) {
    LoadResult r;
    std::istringstream in(out);
    std::string key;
    bool seen = false;
    while (in >> key) {
        if (key == "load") {
            in >> r.load;
            seen = true;
        } else if (key == "first-use")
            in >> r.firstUse;
        else if (key == "values") {
            std::getline(in >> std::ws, r.values);
        } else if (key == "counts") {
            for (int i = 0; i < 14; ++i) {
                std::int64_t c = 0;
                in >> c;
                r.counts.push_back(c);
            }
        }
    }
    if (!seen) throw std::runtime_error("the load's sub-process said nothing: " + out);
    return r;
}

// The sub-command's arguments: what to load and the rows of the warm-up.
std::vector<std::string> ChildArgs(const char* what, const std::string& path) {
    const Targets& t = F().t;
    return {"--child",
            what,
            path,
            "1",
            std::to_string(t.warmDepart),
            std::to_string(t.warmCrew),
            std::to_string(t.warmDevType),
            std::to_string(t.warmDevRep),
            std::to_string(t.warmRepCath),
            std::to_string(t.warmDeleteDepart)};
}

void PrintLoad(double load, double firstUse, const std::vector<std::int64_t>& counts, const std::string& values) {
    std::printf("load %.9f\nfirst-use %.9f\ncounts", load, firstUse);
    for (std::int64_t c : counts) std::printf(" %lld", static_cast<long long>(c));
    std::printf("\nvalues %s\n", values.c_str());
}

// Reads a database file whole into SQLite's memory and opens it there, as a program keeping its
// data in memory would open SQLite's file.
void DeserializeFile(SqliteDb& db, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    struct stat sb {};
    ::fstat(fd, &sb);
    const auto size = static_cast<std::size_t>(sb.st_size);
    auto* p = static_cast<unsigned char*>(sqlite3_malloc64(size));
    if (!p) {
        ::close(fd);
        throw std::bad_alloc();
    }
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, p + got, size - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != size) {
        sqlite3_free(p);
        throw std::runtime_error("cannot read " + path);
    }
    Check(db.get(),
          sqlite3_deserialize(db.get(), "main", p, static_cast<sqlite3_int64>(size), static_cast<sqlite3_int64>(size),
                              SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE),
          "deserialize");
}

// normbook-bench --child load-ours DIR WARM [keys]: loads DIR/Normbook.bin as the program does at
// start; with WARM 1 then runs the warm-up on the given rows.
// normbook-bench --child load-sqlite FILE WARM [keys]: opens the database file and does the same.
// normbook-bench --child read-file FILE: reads the cached file into memory already mapped, the best
// of a few runs (the load's limit).
// normbook-bench --child read-sqlite FILE: opens the database file and reads every value of
// every row of every table, as a program that keeps its data in memory would load them.
int Child(int argc, char** argv) {
    if (argc < 4) throw std::runtime_error("--child: too few arguments");
    const std::string what = argv[2], path = argv[3];
    if (what == "read-sqlite") {
        std::int64_t rows = 0;
        std::uint64_t sum = 0;
        const double sec = Seconds([&] {
            SqliteDb db(path);
            for (const char* t : kTables) {
                sqlite3_stmt* st = nullptr;
                Check(db.get(),
                      sqlite3_prepare_v2(db.get(), ("SELECT * FROM " + std::string(t)).c_str(), -1, &st, nullptr),
                      "rows");
                const int columns = sqlite3_column_count(st);
                int rc;
                while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
                    ++rows;
                    for (int c = 0; c < columns; ++c) {
                        switch (sqlite3_column_type(st, c)) {
                        case SQLITE_INTEGER: sum += static_cast<std::uint64_t>(sqlite3_column_int64(st, c)); break;
                        case SQLITE_FLOAT: {
                            const double d = sqlite3_column_double(st, c);
                            std::uint64_t bits;
                            std::memcpy(&bits, &d, sizeof bits);
                            sum += bits;
                            break;
                        }
                        case SQLITE_TEXT: {
                            const auto* text = sqlite3_column_text(st, c);
                            const int n = sqlite3_column_bytes(st, c);
                            sum += static_cast<std::uint64_t>(n) + (n > 0 ? text[0] : 0);
                            break;
                        }
                        default: break;
                        }
                    }
                }
                sqlite3_finalize(st);
                if (rc != SQLITE_DONE) Check(db.get(), rc, "rows");
            }
        });
        std::printf("load %.9f\nrows %lld\nsum %llu\n", sec, static_cast<long long>(rows),
                    static_cast<unsigned long long>(sum));
        std::fflush(stdout);
        std::_Exit(0);
    }
    if (what == "read-file") {
        // The memory is mapped and touched first, so that the time is the reading alone: the
        // bandwidth the machine has from its page cache into memory already there.
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) throw std::runtime_error("cannot open " + path);
        struct stat sb {};
        ::fstat(fd, &sb);
        ::close(fd);
        const auto size = static_cast<std::size_t>(sb.st_size);
        void* mem = ::mmap(nullptr, std::max<std::size_t>(size, 1), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (mem == MAP_FAILED) throw std::runtime_error("cannot map " + std::to_string(size) + " bytes");
        char* buf = static_cast<char*>(mem);
        for (std::size_t i = 0; i < size; i += 4096) buf[i] = 1;
        double best = 0;
        std::size_t got = 0;
        for (int run = 0; run < kLimitRuns; ++run) {
            got = 0;
            const double sec = Seconds([&] {
                const int in = ::open(path.c_str(), O_RDONLY);
                if (in < 0) throw std::runtime_error("cannot open " + path);
                while (got < size) {
                    const ssize_t n = ::read(in, buf + got, size - got);
                    if (n <= 0) break;
                    got += static_cast<std::size_t>(n);
                }
                ::close(in);
            });
            if (got != size) throw std::runtime_error("read " + std::to_string(got) + " bytes of " + path);
            if (run == 0 || sec < best) best = sec;
        }
        ::munmap(mem, std::max<std::size_t>(size, 1));
        std::printf("load %.9f\nbytes %zu\n", best, got);
        return 0;
    }
    const bool warm = argc > 4 && std::strcmp(argv[4], "1") == 0;
    if (warm) {
        if (argc < 11) throw std::runtime_error("--child: the warm-up's rows are missing");
        Targets& t = F().t;
        t.warmDepart = std::atoi(argv[5]);
        t.warmCrew = std::atoi(argv[6]);
        t.warmDevType = std::atoi(argv[7]);
        t.warmDevRep = std::atoi(argv[8]);
        t.warmRepCath = std::atoi(argv[9]);
        t.warmDeleteDepart = std::atoi(argv[10]);
    }
    if (what == "load-ours") {
        nb::ScriptedDialogs dialogs;
        dialogs.defaultAnswer = nb::DlgResult::Yes;
        nb::DMEnvironment env;
        env.dialogs = &dialogs;
        env.dataDir = path;
        env.saveOnDestroy = false;
        std::unique_ptr<nb::TDM> dm;
        const double load = Seconds([&] { dm = std::make_unique<nb::TDM>(env); });
        if (!dialogs.log.empty() || dm->cliRepCath.StoreRowCount() == 0)
            throw std::runtime_error("the store in " + path + " did not load");
        double first = 0;
        if (warm) first = Seconds([&] { WarmOurs(*dm, nullptr); });
        PrintLoad(load, first, Counts(*dm), Values(*dm));
        std::fflush(stdout);
        std::_Exit(0);   // the process's end is not part of the load
    }
    if (what == "load-sqlite" || what == "load-sqlite-memory") {
        const bool memory = what == "load-sqlite-memory";
        std::unique_ptr<SqlSession> s;
        const double load = Seconds([&] {
            auto db = memory ? std::make_unique<SqliteDb>() : std::make_unique<SqliteDb>(path);
            if (memory) DeserializeFile(*db, path);
            db->QueryInt("SELECT count(*) FROM sqlite_master");   // the schema is read and usable
            s = std::make_unique<SqlSession>(std::move(db));
        });
        // The edits of the first uses stay in memory until the program ends, as ours do: their
        // commits are not flushed to the disk (the save's line counts the flushes).
        s->Db().Exec("PRAGMA synchronous = OFF");
        double first = 0;
        if (warm) first = Seconds([&] { WarmSqlite(*s, nullptr); });
        PrintLoad(load, first, Counts(*s), Values(s->db()));
        std::fflush(stdout);
        std::_Exit(0);
    }
    if (what == "export" && argc >= 6) return ExportChild(path, argv[4], argv[5]);
    throw std::runtime_error("--child: unknown sub-command " + what);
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

void Record(const std::string& key, std::vector<std::int64_t> c, std::string values) {
    F().counts[key] = std::move(c);
    F().values[key] = std::move(values);
}
void Record(const std::string& key, nb::TDM& dm) { Record(key, Counts(dm), Values(dm)); }
void Record(const std::string& key, SqlSession& s) { Record(key, Counts(s), Values(s.db())); }

// (1) the first insert into the largest table in a fresh session: its key counter starts from
// the largest key, which the load kept while it read the rows, and the first new row grows the
// table's storage.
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
        Record("ours/first-insert-grade-norm", *s->dm);
    });
}

void SqliteFirstInsert(benchmark::State& st) {
    Guard(st, [&] {
        const NewNorms& n = F().t.first;
        std::unique_ptr<SqlSession> s;
        for (auto _ : Loop(st)) {
            s.reset();
            s = std::make_unique<SqlSession>(CopySqlite(*F().tmpl));
            // The connection is open and has read its schema; the insert prepares its statement
            // on first use.
            s->Db().QueryInt("SELECT count(*) FROM sqlite_master");
            st.SetIterationTime(Seconds([&] { SqlInsertNorm(*s, n.devRep, n.grades[0], n.values[0]); }));
        }
        Record("sqlite/first-insert-grade-norm", *s);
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
        Record("ours/insert-grade-norms", dm);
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
        Record("sqlite/insert-grade-norms", *s);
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
        Record("ours/rename-department", dm);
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
        Record("sqlite/rename-department", *s);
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
        Record("ours/cascade-delete-department", dm);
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
        Record("sqlite/cascade-delete-department", *s);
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
        Record("ours/duplicate-devtype", dm);
    });
}

void SqliteDuplicate(benchmark::State& st) {
    Guard(st, [&] {
        auto s = SqliteWarm();
        const Targets& t = F().t;
        for (auto _ : Loop(st)) st.SetIterationTime(Seconds([&] { SqlDuplicate(*s, t.dupDevType); }));
        st.counters["repairs"] = t.dupRepairs;
        st.counters["norms"] = t.dupNorms;
        Record("sqlite/duplicate-devtype", *s);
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
        Record("ours/count-norm-state-crew", dm);
    });
}

void SqliteCountNorm(benchmark::State& st) {
    Guard(st, [&] {
        auto s = SqliteWarm();
        const Targets& t = F().t;
        SqlCountNorm(*s, t.normCrew, 0);
        for (auto _ : Loop(st)) st.SetIterationTime(Seconds([&] { SqlCountCrew(*s, t.normCrew); }));
        Record("sqlite/count-norm-state-crew", *s);
    });
}

// (7) saving the whole store to a file on the scratch folder's disk, with its flushes: ours as
// the program saves at exit, SQLite copying the session's database into a file with
// synchronous=FULL. The saved file is read back in a fresh process for the check values.
// Every side starts each run as the limit does, with the file of its previous run removed
// outside the timing: otherwise one save's replaced file would still be freed while the next
// one writes, a thing of saves back to back that a planner's one save at exit never meets.
void OursSave(benchmark::State& st) {
    Guard(st, [&] {
        auto s = FreshSession(F().image, F().dir);
        const std::string dir = F().dir + "/ours-save";
        const std::string path = dir + "/Normbook.bin";
        std::filesystem::create_directories(dir);
        double total = 0;
        for (auto _ : Loop(st)) {
            std::filesystem::remove(path);   // not timed: the time is the save's alone
            double sec = Seconds([&] {
                if (!s->dm->SaveStoreTo(path)) throw std::runtime_error("save failed");
            });
            total += sec;
            if (F().saveBest == 0 || sec < F().saveBest) F().saveBest = sec;
            st.SetIterationTime(sec);
        }
        if (std::filesystem::file_size(path) != F().image.size())
            throw std::runtime_error("saved store differs in size");
        F().saveSeconds = total / static_cast<double>(st.iterations());
        st.SetBytesProcessed(static_cast<std::int64_t>(F().image.size()) * st.iterations());
        const LoadResult back = ParseLoad(RunSelf({"--child", "load-ours", dir, "0"}));
        Record("ours/save-store", Counts(*s->dm), back.values);
        if (back.values != Values(*s->dm))
            throw std::runtime_error("the saved store reads back with other values: " + back.values + " against " +
                                     Values(*s->dm));
        std::filesystem::remove_all(dir);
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
                Check(file, sqlite3_exec(file, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr), "synchronous");
                sqlite3_backup* b = sqlite3_backup_init(file, "main", s->db(), "main");
                if (!b) Check(file, sqlite3_errcode(file), "backup");
                sqlite3_backup_step(b, -1);
                Check(file, sqlite3_backup_finish(b), "backup");
                Check(file, sqlite3_close(file), "close file");
            }));
        }
        st.SetBytesProcessed(static_cast<std::int64_t>(std::filesystem::file_size(path)) * st.iterations());
        {
            SqliteDb back(path);
            Record("sqlite/save-store", Counts(*s), Values(back.get()));
        }
        std::filesystem::remove(path);
    });
}

// (8) loading the whole store in a fresh process from its file, as the program starts, and the
// first uses of a session after it (the warm-up: every rule once, so every index order the rules
// and the windows use is built); SQLite opens the same data from its database file and runs the
// same first uses. Each child prints its two times and its check values.
void OursLoad(benchmark::State& st) {
    Guard(st, [&] {
        const std::string dir = F().dir + "/ours-load";
        std::filesystem::create_directories(dir);
        WriteFile(dir + "/Normbook.bin", F().image);
        LoadResult r;
        double total = 0, load = 0, first = 0;
        for (auto _ : Loop(st)) {
            r = ParseLoad(RunSelf(ChildArgs("load-ours", dir)));
            total += r.load + r.firstUse;
            if (F().loadBest == 0 || r.load + r.firstUse < F().loadBest) F().loadBest = r.load + r.firstUse;
            load += r.load;
            first += r.firstUse;
            st.SetIterationTime(r.load + r.firstUse);
        }
        const double n = static_cast<double>(st.iterations());
        F().loadSeconds = total / n;
        F().loadOnlySeconds = load / n;
        F().loadFirstUseSeconds = first / n;
        st.SetBytesProcessed(static_cast<std::int64_t>(F().image.size()) * st.iterations());
        Record("ours/load-store", r.counts, r.values);
    });
}

void SqliteLoad(benchmark::State& st) {
    Guard(st, [&] {
        const std::string tmpl = F().dir + "/sqlite-load.db", path = F().dir + "/sqlite-load-work.db";
        WriteFile(tmpl, F().sqliteImage);
        LoadResult r;
        double load = 0, first = 0;
        for (auto _ : Loop(st)) {
            // The first uses change the file: every run starts from a fresh copy (not timed).
            std::filesystem::copy_file(tmpl, path, std::filesystem::copy_options::overwrite_existing);
            r = ParseLoad(RunSelf(ChildArgs("load-sqlite", path)));
            load += r.load;
            first += r.firstUse;
            st.SetIterationTime(r.load + r.firstUse);
        }
        const double n = static_cast<double>(st.iterations());
        F().sqliteLoadOnly = load / n;
        F().sqliteFirstUse = first / n;
        st.SetBytesProcessed(static_cast<std::int64_t>(F().sqliteImage.size()) * st.iterations());
        Record("sqlite/load-store", r.counts, r.values);
        // Beside it, as many runs of SQLite reading every value of every row of the same file, as
        // a program keeping its data in memory would have to load them (a line of its own).
        std::int64_t expected = 0;
        for (const char* t : kTables)
            expected += F().tmpl->QueryInt(("SELECT count(*) FROM " + std::string(t)).c_str());
        double all = 0;
        for (std::int64_t i = 0; i < st.iterations(); ++i) {
            const std::string out = RunSelf({"--child", "read-sqlite", tmpl});
            const LoadResult read = ParseLoad(out);
            const auto at = out.find("rows ");
            const std::int64_t rows = at == std::string::npos ? -1 : std::atoll(out.c_str() + at + 5);
            if (rows != expected)
                throw std::runtime_error("SQLite read " + std::to_string(rows) + " rows of " +
                                         std::to_string(expected));
            all += read.load;
            F().sqliteReadRows = rows;
        }
        F().sqliteReadAll = all / n;
        double mem = 0;
        for (std::int64_t i = 0; i < st.iterations(); ++i) {
            const LoadResult m = ParseLoad(RunSelf(ChildArgs("load-sqlite-memory", tmpl)));
            if (m.counts != r.counts || m.values != r.values)
                throw std::runtime_error("SQLite in memory ended with other rows or values than on its file");
            mem += m.load + m.firstUse;
            F().sqliteMemoryLoadOnly += m.load / n;
        }
        F().sqliteMemory = mem / n;
        std::filesystem::remove(tmpl);
        std::filesystem::remove(path);
    });
}

struct Pair {
    const char* name;
    void (*ours)(benchmark::State&);
    void (*sqlite)(benchmark::State&);
    int iterations;                    // at full scale
    unsigned (*threads)() = nullptr;   // ours on several threads: how many (SQLite works on one)
};

const Pair kPairs[] = {
    {"first-insert-grade-norm", OursFirstInsert, SqliteFirstInsert, 5},
    {"insert-grade-norms", OursBulkInsert, SqliteBulkInsert, 3},
    {"rename-department", OursRename, SqliteRename, 10},
    {"cascade-delete-department", OursCascade, SqliteCascade, 10},
    {"duplicate-devtype", OursDuplicate, SqliteDuplicate, 5},
    {"count-norm-state-crew", OursCountNorm, SqliteCountNorm, 20},
    {"save-store", OursSave, SqliteSave, 5, UsableThreads},
    {"load-store", OursLoad, SqliteLoad, 5, OurLoadThreads},
};

// The note on a pair's lines: empty for one thread on each side, else " (ours N threads, sqlite 1)".
std::string ThreadNote(const Pair& pr) { return pr.threads ? " " + Threads(pr.threads(), "sqlite") : ""; }

const LineHelp kHelpPairs[] = {
    {"vs-sqlite NAME",
     "our time over SQLite's doing the same work, one line per operation (first-insert-grade-norm, "
     "insert-grade-norms, rename-department, cascade-delete-department, duplicate-devtype, "
     "count-norm-state-crew, save-store, load-store)"},
    {"time NAME", "our time and SQLite's per run of each operation"},
    {"first-use STEP", "the first use of each rule in a fresh session after the load, ours and SQLite's"},
    {"check",
     "both sides hold the same rows and values after every benchmark (else MISMATCH NAME lines and exit code 1)"},
    {"time load-store parts", "our load and its first uses, SQLite's open and its first uses"},
    {"time load-store sqlite into memory",
     "SQLite reading its file into memory and opening it there, then the first uses"},
    {"time load-store sqlite reading every row", "SQLite reading every value of every row of its file"},
    {"vs-sqlite-in-memory load-store", "our load with its first uses over SQLite's from its file read into memory"},
    {"vs-sqlite-read-all load-store", "our load with its first uses over SQLite reading every row of its file"},
    {"time master-step-crew|devtype", "one step to the next master row with the windows' models attached, both plants"},
    {"scale master-step-crew|devtype", "a master step on the bench's plant over one on a plant of scale 10"},
    {"throughput save|load",
     "the store's bytes and its unique packet bytes over our save's time (load: with first uses)"},
    {"time limit",
     "the machine's limits: writing and flushing the store's bytes from memory already mapped, reading "
     "the cached file into memory already mapped (each the best of a few)"},
    {"vs-limit save",
     "our best save over the best of writing and flushing the same bytes from memory already mapped "
     "to a new file on the same file system"},
    {"vs-limit load",
     "our best load with its first uses over the best of reading the cached store file into memory "
     "already mapped"},
    {"plant", "the plant the benchmarks work on: its origin and its rows"},
    {"machine", "the machine's cores, the ones this process may use, and which benchmarks work on several threads"},
    {"store", "the sizes of our store file and of SQLite's database file holding the same rows"},
    {"note table-walk-devtype4",
     "the same table moves and reads as the report's, without the report: 10,000 rows "
     "over 1,000"},
    {"note preview-1000-pages", "the pages of the preview of 1,000 pages and the memory they count themselves"},
    {"time startup", "the real program's start on the bench's plant and on a plant of scale 1, with its memory"},
    {"startup time", "the real program's start on the bench's plant over its start on a plant of scale 1"},
    {"startup peak-memory", "the real program's peak memory during its start over its memory once started"},
    {"throughput checksum",
     "the packets' check value over the store's bytes, by the route the save takes and by the "
     "table-driven one"},
    {"vs-qt NAME",
     "the pivot window's rows over Qt's proxy model doing the same (open-model: the open with its first "
     "screen's texts, sort, group, filter, footer sum), and best-fit-all: \"Наилучшая ширина всех колонок\" over "
     "QTableView::resizeColumnsToContents on the same rows"},
    {"time pivot NAME", "the pivot's times, ours and through Qt's proxy model"},
    {"throughput export-xls|html", "the pivot's export writers over every row"},
    {"time report-NAME", "building a report over 1,000 and over 10,000 rows"},
    {"scale report-NAME", "a report of 10,000 rows over one of 1,000 (about 10 is linear)"},
    {"memory preview-1000-pages", "the heap that 1,000 laid-out pages of the four-repair card hold, in MB"},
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
            if (r.error_occurred)
                errors[base] = r.error_message;
            else if (r.iterations > 0)
                perIteration[base] = r.real_accumulated_time / static_cast<double>(r.iterations);
        }
    }
};

std::string Ratio(double r) {
    char buf[32];
    if (r >= 100)
        std::snprintf(buf, sizeof buf, "%.0f", r);
    else if (r >= 0.1)
        std::snprintf(buf, sizeof buf, "%.2f", r);
    else
        std::snprintf(buf, sizeof buf, "%.3g", r);
    return buf;
}

std::string Ms(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f ms", s * 1e3);
    return buf;
}

// The limits of the disk and the memory on this machine, in the same run, each the best of a few:
// writing and flushing the store's bytes from memory already mapped (the bench holds them) to a
// new file on the scratch folder's file system, and reading the cached file into memory already
// mapped (in a fresh process). Prints "vs-limit save RATIO" and "vs-limit load RATIO".
void RunLimits(std::ostream& out) {
    Fixture& f = F();
    const std::string path = f.dir + "/limit.bin";
    double write = 0;
    for (int i = 0; i < (f.opt.quick ? 1 : kLimitRuns); ++i) {
        std::filesystem::remove(path);   // not timed, as for our save
        const double w = Seconds([&] {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) throw std::runtime_error("cannot create " + path);
            std::size_t done = 0;
            while (done < f.image.size()) {   // one write, unless the system cuts it short
                const ssize_t n = ::write(fd, f.image.data() + done, f.image.size() - done);
                if (n <= 0) throw std::runtime_error("cannot write " + path);
                done += static_cast<std::size_t>(n);
            }
            if (::fsync(fd) != 0) throw std::runtime_error("cannot flush " + path);
            ::close(fd);
        });
        if (i == 0 || w < write) write = w;
    }
    const double read = ParseLoad(RunSelf({"--child", "read-file", path})).load;
    std::filesystem::remove(path);
    out << "time limit write+flush " << Ms(write) << ", read into memory " << Ms(read) << " (" << f.image.size()
        << " bytes, one thread each); ours best save " << Ms(f.saveBest) << ", best load with first uses "
        << Ms(f.loadBest) << "\n";
    // The best of our runs against the best of the limit's: the disk's and the machine's other
    // work can only slow a run down, and a mean against a best would count that against us.
    if (f.saveBest > 0 && write > 0)
        out << "vs-limit save " << Threads(UsableThreads(), "limit") << " " << Ratio(f.saveBest / write) << "\n";
    if (f.loadBest > 0 && read > 0)
        out << "vs-limit load " << Threads(OurLoadThreads(), "limit") << " " << Ratio(f.loadBest / read) << "\n";
    out << std::flush;
}

// A scratch folder on a disk, as the program's saves and loads go to one: beside the bench in the
// build folder unless --dir names another folder; a memory file system is refused.
std::string ScratchDir(const std::string& baseDir) {
    namespace fs = std::filesystem;
    std::string base = baseDir;
    if (base.empty()) {
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        base = n > 0 ? fs::path(std::string(self, static_cast<size_t>(n))).parent_path().string() : ".";
    }
    struct statfs sf {};
    if (::statfs(base.c_str(), &sf) != 0) throw std::runtime_error("cannot read the file system of " + base);
    if (sf.f_type == 0x01021994 /* tmpfs */ || sf.f_type == 0x858458f6 /* ramfs */)
        throw std::runtime_error(base + " is a memory file system; give a folder on a disk with --dir");
    std::string tmpl = base + "/normbook-bench-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("cannot make a scratch folder in " + base);
    return buf.data();
}

// --import-only: the plant built at the scale, then the import over its export.
void RunImportOnly(int scale, const std::string& baseDir) {
    const std::string dir = ScratchDir(baseDir);
    struct Remove {
        std::string dir;
        ~Remove() { std::filesystem::remove_all(dir); }
    } remove{dir};
    std::cerr << "building the plant at scale " << scale << " ..." << std::endl;
    nb::ScriptedDialogs dialogs;
    nb::TDM dm(nb::storetool::DetachedEnvironment(dialogs, {}));
    BuildPlant(dm, scale);
    RunImportBench(dm, dir, std::cout);
}

void BuildFixture() {
    Fixture& f = F();
    namespace fs = std::filesystem;
    f.dir = ScratchDir(f.baseDir);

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
        // The last record holds every packet once.
        {
            std::size_t at = 0;
            std::uint32_t len = 0;
            while (at + 4 <= f.image.size()) {
                std::memcpy(&len, f.image.data() + at, 4);
                at += 4 + len;
            }
            f.packetBytes = len;
        }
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

const char kUsage[] =
    "normbook-bench [--quick] [--scale N] [--iterations N] [--dir DIR] [--reports-only] [--import-only] [Google "
    "Benchmark flags]\n"
    "  --quick         scale 10, one iteration each (NB_BENCH_QUICK=1)\n"
    "  --scale N       the demo plant's scale, at least 10 (default 1000; NB_BENCH_SCALE=N)\n"
    "  --iterations N  every benchmark runs N iterations\n"
    "  --dir DIR       where the saved and loaded stores go (default: beside the bench; not a memory file system)\n"
    "  --reports-only  only the report benchmarks\n"
    "  --import-only   only the equipment import over its export\n"
    "  --benchmark_list_tests  the Google Benchmark tests, without building the plant\n"
    "\n"
    "The lines it prints after the Google Benchmark table (a ratio, where there is one, comes last):\n";

void PrintHelp(std::ostream& out) {
    out << kUsage;
    for (const auto& [line, sentence] : DocumentedLines()) out << "  " << line << ": " << sentence << "\n";
}

bool ListOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--benchmark_list_tests" || a == "--benchmark_list_tests=true" || a == "--benchmark_list_tests=1")
            return true;
    }
    return false;
}

int Main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return Child(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintHelp(std::cout);
            return 0;
        }
    Fixture& f = F();
    if (const char* q = std::getenv("NB_BENCH_QUICK"); q && *q && std::strcmp(q, "0") != 0) f.opt.quick = true;
    if (const char* s = std::getenv("NB_BENCH_SCALE"); s && *s) f.opt.scale = std::atoi(s);
    std::vector<char*> rest{argv[0]};
    bool scaleGiven = false;
    bool reportsOnly = false;   // only the report benchmarks (they build plants of their own)
    bool importOnly = false;    // only the equipment import over its export
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0)
            f.opt.quick = true;
        else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            f.opt.scale = std::atoi(argv[++i]);
            scaleGiven = true;
        } else if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc)
            f.opt.iterations = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--reports-only") == 0)
            reportsOnly = true;
        else if (std::strcmp(argv[i], "--import-only") == 0)
            importOnly = true;
        else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            f.baseDir = argv[++i];
        else
            rest.push_back(argv[i]);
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
    if (importOnly) {
        RunImportOnly(f.opt.scale, f.baseDir);
        return 0;
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 2;

    for (const Pair& pr : kPairs) {
        const int it = f.opt.iterations > 0 ? f.opt.iterations : f.opt.quick ? 1 : pr.iterations;
        benchmark::RegisterBenchmark((std::string("ours/") + pr.name).c_str(), pr.ours)
            ->Iterations(it)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("sqlite/") + pr.name).c_str(), pr.sqlite)
            ->Iterations(it)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    if (ListOnly(argc, argv)) {
        benchmark::RunSpecifiedBenchmarks();   // lists them and runs none
        benchmark::Shutdown();
        return 0;
    }

    BuildFixture();
    const PlantStats& p = f.stats;
    std::cout << "plant: " << f.plantNote << "\n"
              << "plant: " << p.departs << " departments, " << p.crews << " crews, " << p.devTypes << " items, "
              << p.devReps << " repairs, " << p.repCaths << " grade norms, " << p.views << " view rows\n"
              << "plant: bulk insert of " << f.t.bulkCount << " grade norms on " << f.t.bulk.size()
              << " repairs; duplicated item has " << f.t.dupRepairs << " repairs and " << f.t.dupNorms
              << " grade norms\n"
              << "machine: " << std::thread::hardware_concurrency() << " cores, " << UsableThreads()
              << " usable here; our save and load work on several threads (each line says how many), SQLite "
                 "on one, and every other benchmark runs on one thread\n"
              << "store: ours " << f.image.size() << " bytes, sqlite " << f.sqliteImage.size() << " bytes\n"
              << std::flush;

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
    bool same = true;
    for (const Pair& pr : kPairs) {
        const std::string o = std::string("ours/") + pr.name, q = std::string("sqlite/") + pr.name;
        if (rep.errors.count(o) || rep.errors.count(q)) {
            std::cout << "vs-sqlite " << pr.name << " failed: " << (rep.errors.count(o) ? rep.errors[o] : rep.errors[q])
                      << "\n";
            same = false;
            continue;
        }
        if (!rep.perIteration.count(o) || !rep.perIteration.count(q)) continue;
        std::cout << "time " << pr.name << ThreadNote(pr) << " ours " << Ms(rep.perIteration[o]) << " sqlite "
                  << Ms(rep.perIteration[q]) << "\n";
        if (!f.counts.count(o) || !f.counts.count(q) || f.counts[o] != f.counts[q]) {
            std::cout << "MISMATCH " << pr.name << ": the two sides did not end with the same row counts\n";
            same = false;
        }
        if (!f.values.count(o) || !f.values.count(q) || f.values[o] != f.values[q]) {
            std::cout << "MISMATCH " << pr.name << ": the view's and the staffing norms' values differ: ours "
                      << f.values[o] << ", sqlite " << f.values[q] << "\n";
            same = false;
        }
    }
    if (same)
        std::cout << "check: after every benchmark both sides hold the same rows in each of the fourteen tables and "
                     "the same values in the view and the staffing norms\n";
    if (f.loadOnlySeconds > 0)
        std::cout << "time load-store parts " << Threads(OurLoadThreads(), "sqlite") << ": ours load "
                  << Ms(f.loadOnlySeconds) << " + first uses " << Ms(f.loadFirstUseSeconds) << ", sqlite open "
                  << Ms(f.sqliteLoadOnly) << " + first uses " << Ms(f.sqliteFirstUse) << "\n";
    if (f.sqliteMemory > 0)
        std::cout << "time load-store sqlite into memory " << Ms(f.sqliteMemoryLoadOnly) << " + first uses "
                  << Ms(f.sqliteMemory - f.sqliteMemoryLoadOnly) << "\n";
    if (f.sqliteReadAll > 0)
        std::cout << "time load-store sqlite reading every row " << Ms(f.sqliteReadAll) << " (" << f.sqliteReadRows
                  << " rows)\n";
    for (const Pair& pr : kPairs) {
        const std::string o = std::string("ours/") + pr.name, q = std::string("sqlite/") + pr.name;
        if (rep.perIteration.count(o) && rep.perIteration.count(q) && rep.perIteration[q] > 0)
            std::cout << "vs-sqlite " << pr.name << ThreadNote(pr) << " "
                      << Ratio(rep.perIteration[o] / rep.perIteration[q]) << "\n";
    }
    if (f.loadSeconds > 0 && f.sqliteMemory > 0)
        std::cout << "vs-sqlite-in-memory load-store " << Threads(OurLoadThreads(), "sqlite") << " "
                  << Ratio(f.loadSeconds / f.sqliteMemory) << "\n";
    if (f.loadSeconds > 0 && f.sqliteReadAll > 0)
        std::cout << "vs-sqlite-read-all load-store " << Threads(OurLoadThreads(), "sqlite") << " "
                  << Ratio(f.loadSeconds / f.sqliteReadAll) << "\n";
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
    const double mb = static_cast<double>(f.image.size()) / 1e6, unique = static_cast<double>(f.packetBytes) / 1e6;
    char line[256];
    if (f.saveSeconds > 0) {
        std::snprintf(line, sizeof line,
                      "throughput save %.1f MBps on the store's %.1f MB, %.1f MBps on its unique packet bytes (%.1f MB)"
                      " (ours %u threads)\n",
                      mb / f.saveSeconds, mb, unique / f.saveSeconds, unique, UsableThreads());
        std::cout << line;
    }
    if (f.loadSeconds > 0) {
        std::snprintf(line, sizeof line,
                      "throughput load %.1f MBps on the store's %.1f MB, %.1f MBps on its unique packet bytes (%.1f MB)"
                      " (load with first uses; ours %u threads)\n",
                      mb / f.loadSeconds, mb, unique / f.loadSeconds, unique, OurLoadThreads());
        std::cout << line;
    }
    RunLimits(std::cout);
    RunStartup(std::cout, f.image, f.dir, f.opt.scale, f.opt.quick);
    RunMemory(std::cout, f.image, static_cast<double>(f.sqliteImage.size()), f.dir, f.opt.quick);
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
    {
        auto s = FreshSession(f.image, f.dir);
        RunImportBench(*s->dm, f.dir, std::cout);
    }
    RunExportBench(f.image, f.dir, f.opt.quick);
    std::filesystem::remove_all(f.dir);
    RunReportBenches(std::cout, f.opt.quick);
    if (!same) {
        std::cerr << "normbook-bench: the two sides did not produce the same rows and values (see MISMATCH above)\n";
        return 1;
    }
    return 0;
}

}   // namespace
}   // namespace bench

int main(int argc, char** argv) {
    try {
        return bench::Main(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "normbook-bench: " << e.what() << "\n";
        if (!bench::F().dir.empty()) std::filesystem::remove_all(bench::F().dir);
        return 1;
    }
}
