#pragma once
// Shared parts of the engine benchmarks: the plant both engines work on, the rows each
// benchmark touches, and the two sides (our data module and SQLite) doing the same work.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/DMFrm.h"
#include "tests/support/ScriptedDialogs.h"

struct sqlite3;

namespace bench {

struct Options {
    int scale = 1000;     // the demo plant's scale (1000: about a million grade norms)
    bool quick = false;   // smoke run: scale 10, one iteration each
    int iterations = 0;   // > 0: every benchmark runs this many iterations (for profiling)
};

// A repair and the grade norms a benchmark adds to it.
struct NewNorms {
    int depart = 0, crew = 0, devType = 0, devRep = 0;
    std::vector<int> grades;      // ID_Cathegory of each new norm
    std::vector<double> values;   // its time norm
};

// The rows the benchmarks work on, by key; the same keys on both sides.
struct Targets {
    NewNorms first;                                   // the first insert of a session
    std::vector<NewNorms> bulk;                       // the bulk insert, repair by repair
    int bulkCount = 0;                                // grade norms in `bulk`
    std::vector<int> renameDeparts;                   // renamed in turn, one per iteration
    std::vector<int> deleteDeparts;                   // one per iteration, kept out of every other benchmark
    int dupDepart = 0, dupCrew = 0, dupDevType = 0;   // the item with many repairs
    int dupRepairs = 0, dupNorms = 0;
    int normDepart = 0, normCrew = 0;   // the crew whose staffing norms are computed
    // The department a session's warm-up edits (every index order the rules use gets built
    // once) and the one it deletes, away from the rows the benchmarks measure.
    int warmDepart = 0, warmCrew = 0, warmDevType = 0, warmDevRep = 0, warmRepCath = 0;
    int warmDeleteDepart = 0;
};

struct PlantStats {
    std::size_t departs = 0, crews = 0, devTypes = 0, devReps = 0, repCaths = 0, views = 0;
};

// Fills an empty data module (tables open) with the demo plant through its own operations.
// Returns a description of the plant.
std::string BuildPlant(nb::TDM& dm, int scale);
// Picks the rows each benchmark works on from the built plant.
Targets PickTargets(nb::TDM& dm, int scale);
PlantStats CountPlant(nb::TDM& dm);

// Seconds of one master step (next crew; next equipment) with the windows' item models
// attached to the master and detail tables. Built only where the widget layer is.
struct StepTimes {
    double crew = 0, devType = 0;
    bool measured = false;
};
// Both plants are measured in alternating batches.
std::pair<StepTimes, StepTimes> MeasureMasterSteps(nb::TDM& big, nb::TDM& small);

// ---- our side ---------------------------------------------------------------------------------

struct OurSession {
    nb::ScriptedDialogs dialogs;
    std::unique_ptr<nb::TDM> dm;
};
// A data module as a fresh program run has it: tables loaded from the store image.
std::unique_ptr<OurSession> FreshSession(const std::string& image, const std::string& dataDir);
// Makes `id` the current row of each level, from the department down (0 = stop there).
void GoTo(nb::TDM& dm, int depart, int crew = 0, int devType = 0, int devRep = 0);

// ---- the pivot window's rows against Qt's proxy model, and the export writers ----------------

// Prints "vs-qt NAME RATIO" lines and the export throughput; a no-op when built without Qt.
void RunPivotBench(const std::string& image, const std::string& dataDir, bool quick);

// Prints "vs-export import-xlsx RATIO": the import of the whole plant's equipment exported to
// .xlsx, into an empty crew of `dm`, over the export; `dir` takes the file for the time.
void RunImportBench(nb::TDM& dm, const std::string& dir, std::ostream& out);
// Prints "memory export-FORMAT-peak MB" for .xls, HTML, XML and .xlsx and "throughput
// export-xlsx MBps": every view row of the store `image`, each export in a fresh process.
void RunExportBench(const std::string& image, const std::string& dataDir, bool quick);
// normbook-bench --child export STORE FORMAT OUT: loads the store, exports, prints its memory
// before and at the peak, the seconds, the file's bytes and the rows.
int ExportChild(const std::string& store, const std::string& format, const std::string& out);

// ---- SQLite side ------------------------------------------------------------------------------

class SqliteDb {
public:
    SqliteDb();                                   // an in-memory database
    explicit SqliteDb(const std::string& path);   // a database file, opened for reading and writing
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;
    sqlite3* get() const { return db_; }
    void Exec(const char* sql);
    std::int64_t QueryInt(const char* sql);

private:
    sqlite3* db_ = nullptr;
};

// The same fourteen tables with the same columns, the indexes, cascades and view triggers,
// filled with a copy of every row of `dm` (rows of the view included).
std::unique_ptr<SqliteDb> BuildSqliteFrom(nb::TDM& dm);
// A working copy of a template database (page copy into a new in-memory database).
std::unique_ptr<SqliteDb> CopySqlite(const SqliteDb& tmpl);
// Registers the collation and connection settings a working connection needs.
void PrepareConnection(sqlite3* db);

// Handy error check for SQLite calls.
void Check(sqlite3* db, int rc, const char* what);

// The real program's start on the offscreen platform, on the store image `image` (the plant of
// `scale`) and on a plant of scale 1, in folders made in `dir`: prints "startup time RATIO",
// "startup peak-memory RATIO" and "startup time-2cores RATIO".
void RunStartup(std::ostream& out, const std::string& image, const std::string& dir, int scale, bool quick);

// Prints "scale report-NAME RATIO" (a report of 10,000 rows over one of 1,000) and
// "memory preview-1000-pages MB" (heap held by 1,000 laid-out pages).
void RunReportBenches(std::ostream& out, bool quick);

// ---- the real program's memory ------------------------------------------------------------------

// Prints "memory save-peak RATIO" (the peak during the exit save over the steady memory before
// it) and "memory steady-vs-sqlite-file RATIO" (the steady memory over SQLite's database file of
// the same rows); `image` is our store, saved by the program at its exit into `dir`.
void RunMemory(std::ostream& out, const std::string& image, double sqliteFileBytes, const std::string& dir, bool quick);

// ---- what the lines say -------------------------------------------------------------------------

// A line the bench prints, for --help: the words it begins with and a sentence on what it
// measures. Each file documents its own lines with a static LineHelp beside the code printing them.
struct LineHelp {
    LineHelp(const char* line, const char* sentence);
};
// Every documented line, sorted by its words.
std::vector<std::pair<std::string, std::string>> DocumentedLines();

// How many threads this process may run on (its affinity), for the lines that use several.
unsigned UsableThreads();

}   // namespace bench
