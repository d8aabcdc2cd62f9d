// normbook-store: init, demo and dump, run in-process on temporary folders.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "tests/data/StoreFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/StoreImage.h"
#include "tests/tools/MiniJson.h"
#include "tools/StoreTool.h"

using namespace storetest;
namespace st = nb::storetool;

namespace {

// What one run of the tool gave back. The two streams are kept apart so a test can demand text on
// one and silence on the other; rc starts at -1, so a Result that was not filled in cannot pass
// for success.
struct Result {
    int rc = -1;
    std::string out, err;
};

// Calls the tool's entry point directly, with string streams in place of the console. args starts
// with the command, without a program name. env carries borrowed pointers such as files, so what
// they point to must outlive the call.
Result Tool(const std::vector<std::string>& args, const st::ToolEnv& env = {}) {
    std::ostringstream out, err;
    Result r;
    r.rc = st::Run(args, out, err, env);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// A data module started on DIR/Normbook.bin the program's way.
struct Loaded {
    // Declared before dm on purpose: members are destroyed in reverse order, so the dialogs that
    // dm was given a pointer to are still there while dm shuts down.
    ScriptedDialogs dialogs;
    std::unique_ptr<TDM> dm;
    explicit Loaded(const std::string& dir) {
        DMEnvironment env;
        env.dialogs = &dialogs;
        env.dataDir = dir;
        // Looking at a store must not rewrite it; otherwise the byte comparisons made after a
        // Loaded has gone would compare the module's output instead of the tool's.
        env.saveOnDestroy = false;
        dm = std::make_unique<TDM>(env);
    }
};

// Every stored row of a table, read without master restriction.
template <class F>
void ForEachRow(Table& t, F f) {
    // The walk uses its own cursor, so t stays on its current row and a test may call this from
    // inside a loop over linked tables. f receives the clone and must read from that argument,
    // since t itself does not move.
    auto c = t.CloneCursor();
    for (c->First(); !c->Eof(); c->Next()) f(*c);
}

// Decimal text with exactly `places` places, written independently of the program's formatter.
std::string Fixed(std::int64_t scaled, int places) {
    // scaled counts ten-thousandths: -123456 gives m = 123456, whole part 12 and fraction 3456,
    // hence "-12.3456". Extra places are cut off, not rounded: 1250 with two places gives "0.12".
    const bool neg = scaled < 0;
    // Negating as unsigned keeps the most negative 64-bit value valid, where a signed negation
    // would overflow.
    const std::uint64_t m = neg ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
    std::string frac = std::to_string(m % 10000);
    // The remainder loses its leading zeros as a number: 5 becomes "5" and must be padded to
    // "0005" before places are cut from the left.
    frac.insert(0, 4 - frac.size(), '0');
    return (neg ? "-" : "") + std::to_string(m / 10000) + "." + frac.substr(0, static_cast<size_t>(places));
}

// "yyyy-mm-ddThh:nn:ss", optionally with ".mmm".
bool IsIsoDateTime(const std::string& s) {
    // In the shape a 'd' stands for one digit and other characters for themselves. Only the form
    // is tested, not the ranges, so month 99 would pass.
    const std::string shape = "dddd-dd-ddTdd:dd:dd";
    // Either 19 or 23 characters. Settling the length first also keeps full[i] within bounds in
    // the loop below.
    if (s.size() != shape.size() && s.size() != shape.size() + 4) return false;
    const std::string full = s.size() == shape.size() ? shape : shape + ".ddd";
    for (size_t i = 0; i < s.size(); ++i)
        if (full[i] == 'd' ? !(s[i] >= '0' && s[i] <= '9') : s[i] != full[i]) return false;
    return true;
}

// Checks that the dump of a table holds exactly the rows the store holds, value by value.
void ExpectDumpMatches(const minijson::Value& table, Table& t) {
    // A failed ASSERT leaves just this function, so the calling test goes on to its next table.
    // Inside the row lambda it ends that row alone; the next call still pairs up correctly because
    // i has already moved on.
    ASSERT_EQ(table["name"].text, t.Name());
    const minijson::Value& rows = table["rows"];
    ASSERT_EQ(rows.kind, minijson::Value::Array) << t.Name();
    // Equal counts are established before the walk, which then indexes rows by a running number
    // and relies on both sides having the same length and order.
    ASSERT_EQ(rows.size(), t.StoreRowCount()) << t.Name();
    size_t i = 0;
    ForEachRow(t, [&](Table& row) {
        const minijson::Value& obj = rows[i++];
        ASSERT_EQ(obj.size(), static_cast<size_t>(row.FieldCount()));
        for (int f = 0; f < row.FieldCount(); ++f) {
            const FieldDef& d = row.Def(f);
            // Members are compared by position, not looked up by name, so the dump must also keep
            // the columns in the table's field order.
            ASSERT_EQ(obj.members[static_cast<size_t>(f)].first, d.name);
            const minijson::Value& v = obj.members[static_cast<size_t>(f)].second;
            const Field field = row.Fields(f);
            SCOPED_TRACE(t.Name() + "." + d.name);
            // Null is settled before the type is considered: an empty field must appear as JSON
            // null and not as 0 or an empty string.
            if (field.IsNull()) {
                ASSERT_TRUE(v.IsNull());
                continue;
            }
            switch (d.type) {
            case FieldType::Integer:
            case FieldType::Smallint:
                ASSERT_EQ(v.kind, minijson::Value::Number);
                ASSERT_EQ(v.text, std::to_string(field.AsInt64()));
                break;
            case FieldType::Text:
                ASSERT_EQ(v.kind, minijson::Value::String);
                ASSERT_EQ(v.text, field.AsString());
                break;
            case FieldType::Decimal:
                // Decimals are expected as strings, so the exact number of places survives, as in
                // "2.00".
                ASSERT_EQ(v.kind, minijson::Value::String);
                ASSERT_EQ(v.text, Fixed(field.AsScaled(), d.Places()));
                break;
            case FieldType::DateTime:
                ASSERT_EQ(v.kind, minijson::Value::String);
                // The form is checked on its own because the next line compares against a shared
                // formatter; a change of format there could alter both sides alike.
                ASSERT_TRUE(IsIsoDateTime(v.text)) << v.text;
                ASSERT_EQ(v.text, FormatDateTimeIso(field.AsDateTime()));
                break;
            }
        }
    });
}

// What init and demo say when a copy of the program holds the folder.
std::string OpenInTheProgram(const std::string& dir) {
    // Tests compare this with the whole error output, so it includes the final line break. dir
    // goes in exactly as given to the tool and must have no slash at its end.
    return "Хранилище «" + dir +
           "/Normbook.bin» открыто программой Normbook; оно не изменено. Закройте программу и повторите команду\n";
}

// The real file system, telling the first time the folder's lock is found held and recording
// how long each wait for it may last.
struct WatchedLock : FileOps {
    std::function<void()> onHeld;
    std::vector<int> waits;
    int TryLock(const std::string& path) override {
        const int lock = FileOps::TryLock(path);
        // The exchange empties onHeld before the function runs, so repeated attempts on a held
        // lock trigger it once. It runs before TryLock returns, and the caller still sees the -1
        // obtained earlier.
        if (lock == -1 && onHeld) std::exchange(onHeld, nullptr)();
        return lock;
    }
    int WaitForLock(const std::string& path, int ms) override {
        // Recorded before waiting, so a wait that runs out is noted just like one that succeeds.
        waits.push_back(ms);
        return FileOps::WaitForLock(path, ms);
    }
};

// The order matters: it is that of the records in the store, of TDM::Tables() and of the "tables"
// array in a dump. Tests use the positions directly, for instance 6 for cliDepart, 7 for cliCrew
// and 11 for cliRepCath.
const char* const kTableNames[] = {"cliLostDayMiscPC", "cliWorkDayLenth", "cliCathegory", "cliLostDayUsed",
                                   "cliDayFund",       "cliReps",         "cliDepart",    "cliCrew",
                                   "cliCrewList",      "cliDevType",      "cliDevRep",    "cliRepCath",
                                   "cliNormState",     "cliNormbookView"};

}   // namespace

// ---- command line ------------------------------------------------------------------------------------

TEST(StoreTool, HelpNamesEveryCommand) {
    // Help that was asked for counts as success: it goes to the normal output with code 0, whereas
    // a faulty command line below must leave that output empty.
    for (const char* h : {"--help", "-h", "help"}) {
        Result r = Tool({h});
        EXPECT_EQ(r.rc, 0);
        EXPECT_NE(r.out.find("init DIR"), std::string::npos);
        EXPECT_NE(r.out.find("demo DIR [--scale N]"), std::string::npos);
        EXPECT_NE(r.out.find("dump FILE"), std::string::npos);
        EXPECT_NE(r.out.find("--force"), std::string::npos);
        EXPECT_TRUE(r.err.empty());
    }
}

TEST(StoreTool, BadCommandLinesAreRefusedAndWriteNothing) {
    TempDir tmp;
    // The folder does not exist beforehand, so its absence after each case shows that the
    // arguments were rejected before anything was created.
    const std::string d = tmp / "target";
    // Covers a missing or unknown command, too few or too many folders, an option the command does
    // not take, and scale values that are absent, below 1, not whole numbers, too big for a 32-bit
    // integer, or just one above the limit.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frob", d},
        {"init"},
        {"init", d, d + "2"},
        {"init", d, "--scale", "2"},
        {"init", d, "--bogus"},
        {"demo", d, "--scale"},
        {"demo", d, "--scale", "0"},
        {"demo", d, "--scale", "-3"},
        {"demo", d, "--scale", "abc"},
        {"demo", d, "--scale", "1.5"},
        {"demo", d, "--scale", "2x"},
        {"demo", d, "--scale", "99999999999999"},
        {"demo", d, "--scale", std::to_string(st::kMaxScale + 1)},
        {"demo", d, "--scale="},
        {"dump"},
        {"dump", d, "--force"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        Result r = Tool(args);
        EXPECT_EQ(r.rc, st::kExitUsage);
        EXPECT_FALSE(r.err.empty());
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(std::filesystem::exists(d));
    }
}

// ---- init ------------------------------------------------------------------------------------------------

TEST(StoreTool, InitWritesAFirstStoreTheProgramLoads) {
    TempDir tmp;
    // Neither "new" nor "Data" exists yet, so init has to create the parent folder as well.
    const std::string dir = tmp / "new/Data";
    Result r = Tool({"init", dir});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(r.err.empty());
    Loaded l(dir);
    // An empty log means the program loaded the store without having to show a message.
    EXPECT_TRUE(l.dialogs.log.empty());
    TDM& dm = *l.dm;

    // The store begins with a placeholder department and a crew belonging to it, both with key 1.
    // Later tests recognise the placeholder by that key and skip it.
    ASSERT_EQ(dm.cliDepart.StoreRowCount(), 1u);
    EXPECT_EQ(dm.cliDepart.FieldByName("Name_Depart").AsString(), "<нет>");
    EXPECT_EQ(dm.cliDepart.FieldByName("ID_Depart").AsInteger(), 1);
    ASSERT_EQ(dm.cliCrew.StoreRowCount(), 1u);
    EXPECT_EQ(dm.cliCrew.FieldByName("Name_Crew").AsString(), "<нет>");
    EXPECT_EQ(dm.cliCrew.FieldByName("ID_Crew").AsInteger(), 1);
    EXPECT_EQ(dm.cliCrew.FieldByName("IDepart").AsInteger(), 1);

    std::set<int> grades;
    ForEachRow(dm.cliCathegory, [&](Table& t) {
        const int g = t.FieldByName("Cathegory").AsInteger();
        grades.insert(g);
        EXPECT_EQ(t.FieldByName("Name_Cathegory").AsString(), std::to_string(g) + " разряд");
    });
    EXPECT_EQ(grades, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Collects a column as scaled integers, so comparisons are exact: 240000 stands for 24 and
    // 80000 for 8. Being a set, the result shows which values occur but not how often.
    auto values = [](Table& t, const char* field) {
        std::set<std::int64_t> out;
        ForEachRow(t, [&](Table& r) { out.insert(r.FieldByName(field).AsScaled()); });
        return out;
    };
    EXPECT_EQ(values(dm.cliLostDayUsed, "LostDayUsed"), (std::set<std::int64_t>{240000, 280000}));
    EXPECT_EQ(values(dm.cliWorkDayLenth, "Lenth"), (std::set<std::int64_t>{80000, 120000}));
    EXPECT_EQ(values(dm.cliDayFund, "DayFundNum").size(), 1u);
    EXPECT_GT(*values(dm.cliDayFund, "DayFundNum").begin(), 0);
    EXPECT_FALSE(values(dm.cliLostDayMiscPC, "LostDayMiscPC").empty());
    std::set<int> dayIds;
    ForEachRow(dm.cliWorkDayLenth, [&](Table& t) { dayIds.insert(t.FieldByName("ID").AsInteger()); });
    EXPECT_EQ(dayIds.size(), 2u);
    EXPECT_EQ(dayIds.count(0), 0u) << "working-day lengths can be referred to";
    // A vector instead of a set, because here the stored order of the repair kinds is part of what
    // is expected.
    std::vector<std::string> kinds;
    ForEachRow(dm.cliReps, [&](Table& t) { kinds.push_back(t.FieldByName("Name_Reps").AsString()); });
    EXPECT_EQ(kinds, (std::vector<std::string>{"Техническое обслуживание", "Текущий ремонт", "Средний ремонт",
                                               "Капитальный ремонт"}));
    for (Table* t :
         {&dm.cliCrewList, &dm.cliDevType, &dm.cliDevRep, &dm.cliRepCath, &dm.cliNormState, &dm.cliNormbookView})
        EXPECT_EQ(t->StoreRowCount(), 0u) << t->Name();

    // The planner's first department gets the key after the zero record.
    dm.cliDepart.Append();
    // Append already hands out the key, so the row need not be posted. With key 1 taken by the
    // placeholder, the next is 2.
    EXPECT_EQ(dm.cliDepart.FieldByName("ID_Depart").AsInteger(), 2);
}

TEST(StoreTool, ExistingStoreIsReplacedOnlyWithForce) {
    TempDir tmp;
    const std::string dir = tmp.path();
    ASSERT_EQ(Tool({"init", dir}).rc, 0);
    const std::string first = ReadBytes(tmp / "Normbook.bin");

    // The last case adds a slash to the folder's name: the existing store must be found under that
    // spelling too.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"init", dir}, {"demo", dir}, {"demo", dir + "/", "--scale", "2"}}) {
        Result r = Tool(args);
        EXPECT_EQ(r.rc, st::kExitFailed);
        EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
        EXPECT_EQ(ReadBytes(tmp / "Normbook.bin"), first);
    }
    EXPECT_EQ(Tool({"demo", dir, "--force"}).rc, 0);
    EXPECT_NE(ReadBytes(tmp / "Normbook.bin"), first);
    // Here the option comes before the folder; the earlier call had it after, and both orders must
    // work.
    EXPECT_EQ(Tool({"init", "--force", dir}).rc, 0);
    EXPECT_EQ(ReadBytes(tmp / "Normbook.bin"), first) << "a first store is always the same";
    // The store must be the only entry left, so neither a lock file nor a temporary file may
    // remain after a run.
    EXPECT_EQ(tmp.Entries(), std::vector<std::string>{"Normbook.bin"});
}

TEST(StoreTool, AStoreTheProgramHasOpenIsNotReplaced) {
    TempDir tmp;
    const std::string dir = tmp.path();
    ASSERT_EQ(Tool({"init", dir}).rc, 0);
    const std::string first = ReadBytes(tmp / "Normbook.bin");
    {
        // The inner block sets the lifetime: leaving it destroys the module and frees the folder,
        // which the demo call after the block depends on.
        Loaded program(dir);   // holds the folder while it runs
        ASSERT_TRUE(program.dialogs.log.empty());
        for (const auto& args :
             std::vector<std::vector<std::string>>{{"init", dir, "--force"}, {"demo", dir, "--force"}}) {
            Result r = Tool(args);
            EXPECT_EQ(r.rc, st::kExitFailed);
            EXPECT_EQ(r.err, OpenInTheProgram(dir));
            EXPECT_EQ(ReadBytes(tmp / "Normbook.bin"), first);
        }
    }
    EXPECT_EQ(Tool({"demo", dir, "--force"}).rc, 0) << "the program has ended";
    EXPECT_NE(ReadBytes(tmp / "Normbook.bin"), first);
    // Starting the program once more would bring up a message if the tool had kept its lock.
    Loaded after(dir);
    EXPECT_TRUE(after.dialogs.log.empty()) << "the tool let the folder go";
}

// A store in a folder whose lock another holder has taken, with `mark` in the lock file.
struct HeldStore {
    // tmp has to come before dir, which is initialised from it. The struct does not release the
    // lock itself; the test that uses it does so through holder and held.
    TempDir tmp;
    const std::string dir = tmp.path();
    std::string first;
    FileOps holder;
    int held = -1;
    explicit HeldStore(const char* mark) {
        // A constructor cannot use ASSERT, which returns a value-less failure from the function,
        // so failures are merely noted here and the tests check held themselves before going on.
        EXPECT_EQ(Tool({"init", dir}).rc, 0);
        first = ReadBytes(tmp / "Normbook.bin");
        // Taken after init has finished, because init needs the folder's lock for its own write.
        held = holder.TryLock(tmp / "Normbook.lock");
        EXPECT_GE(held, 0);
        holder.MarkLock(held, mark);
    }
};

TEST(StoreTool, WaitsForACopyOfTheProgramThatIsSavingAtItsEndAndWritesOnceItLetsGo) {
    // The ending copy: its lock says so, and it lets go a little after the tool found it held.
    HeldStore store("ending");
    ASSERT_GE(store.held, 0);
    TempDir& tmp = store.tmp;
    const std::string& dir = store.dir;
    const std::string& first = store.first;
    FileOps& holder = store.holder;
    const int held = store.held;
    std::thread letGo;
    WatchedLock files;
    // Called from within the tool's own lock attempt, so the 100 ms begin once the lock has been
    // seen held. Releasing on a timer started earlier could free the folder before the tool
    // looked, and no wait would be tested.
    files.onHeld = [&] {
        letGo = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            holder.ReleaseLock(held);
        });
    };
    st::ToolEnv env;
    env.files = &files;
    Result r = Tool({"demo", dir, "--force"}, env);
    // The thread exists only if the tool met the held lock. Either branch leaves the lock released
    // exactly once, and a started thread must be joined before its object is destroyed.
    if (letGo.joinable())
        letGo.join();
    else
        holder.ReleaseLock(held);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_TRUE(ReadBytes(tmp / "Normbook.bin") != first) << "the demo is written";
    // Exactly one wait is expected, with the length the program itself uses by default, since env
    // leaves the tool's setting untouched.
    EXPECT_EQ(files.waits, std::vector<int>{DMEnvironment{}.endingCopyWaitMs}) << "as long as the program's start";
    EXPECT_EQ(ReadBytes(tmp / "Normbook.lock"), "") << "the tool's own lock says nothing of an end";
}

TEST(StoreTool, ARunningCopyIsRefusedAtOnceAndAnEndingOneThatNeverLetsGoAfterTheWait) {
    struct Case {
        const char* mark;
        std::vector<int> waits;
    };
    // The first case expects refusal without a wait. The second expects one wait of 200 ms, which
    // runs out because the holder lets go only at the end of the loop body.
    for (const Case& c : {Case{"", {}}, Case{"ending", {200}}}) {
        SCOPED_TRACE(std::string("lock says «") + c.mark + "»");
        HeldStore store(c.mark);
        ASSERT_GE(store.held, 0);
        TempDir& tmp = store.tmp;
        const std::string& dir = store.dir;
        WatchedLock files;
        st::ToolEnv env;
        env.files = &files;
        // A short limit keeps the test quick and shows that the tool takes the length from env.
        env.endingCopyWaitMs = 200;
        Result r = Tool({"init", dir, "--force"}, env);
        EXPECT_EQ(r.rc, st::kExitFailed);
        EXPECT_EQ(r.err, OpenInTheProgram(dir));
        EXPECT_EQ(files.waits, c.waits);
        EXPECT_TRUE(ReadBytes(tmp / "Normbook.bin") == store.first) << "the store is as it was";
        EXPECT_EQ(ReadBytes(tmp / "Normbook.lock"), c.mark) << "the holder's mark stays";
        store.holder.ReleaseLock(store.held);
    }
}

TEST(StoreTool, TargetThatIsNotAFolderIsRefused) {
    TempDir tmp;
    WriteBytes(tmp / "file", "x");
    Result r = Tool({"init", tmp / "file"});
    EXPECT_EQ(r.rc, st::kExitFailed);
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(ReadBytes(tmp / "file"), "x");
    // A path below a plain file cannot be created as a folder, so this fails at a different point
    // from the case above, where the target itself is the file.
    r = Tool({"init", tmp / "file/below"});
    EXPECT_EQ(r.rc, st::kExitFailed);
    EXPECT_FALSE(r.err.empty());
}

TEST(StoreTool, FailedWriteLeavesThePreviousStoreAndSaysWhy) {
    TempDir tmp;
    ASSERT_EQ(Tool({"init", tmp.path()}).rc, 0);
    const std::string first = ReadBytes(tmp / "Normbook.bin");
    FailingFiles files;
    files.failOp = FailingFiles::kWrite;
    files.failAt = 3;   // the third table's record: a small record goes to the file in one write
    st::ToolEnv env;
    env.files = &files;
    Result r = Tool({"demo", tmp.path(), "--force"}, env);
    EXPECT_EQ(r.rc, st::kExitFailed);
    // The message must name the table being written at the time: cliCathegory is third in
    // kTableNames, matching failAt = 3.
    EXPECT_NE(r.err.find("Ошибка при сохранении данных на диск. cliCathegory  сбой диска"), std::string::npos) << r.err;
    EXPECT_EQ(ReadBytes(tmp / "Normbook.bin"), first);
    EXPECT_EQ(tmp.Entries(), std::vector<std::string>{"Normbook.bin"});
}

// ---- demo ----------------------------------------------------------------------------------------------------

TEST(StoreTool, DemoBuildsAPlantWhoseRowsHangTogether) {
    TempDir tmp;
    ASSERT_EQ(Tool({"demo", tmp.path()}).rc, 0);
    Loaded l(tmp.path());
    EXPECT_TRUE(l.dialogs.log.empty());
    TDM& dm = *l.dm;

    // The sizes follow from one another: the placeholder plus 3 departments; its crew plus 3 x 2;
    // then 6 crews x 4 workplaces = 24, 6 x 11 devices = 66, 66 x 5 repairs = 330 and 330 x 3
    // grade norms = 990.
    EXPECT_EQ(dm.cliDepart.StoreRowCount(), 4u);
    EXPECT_EQ(dm.cliCrew.StoreRowCount(), 7u);
    EXPECT_EQ(dm.cliCrewList.StoreRowCount(), 24u);
    EXPECT_EQ(dm.cliDevType.StoreRowCount(), 66u);
    EXPECT_EQ(dm.cliDevRep.StoreRowCount(), 330u);
    EXPECT_EQ(dm.cliRepCath.StoreRowCount(), 990u);

    // Key columns in the order of dm.Tables(). The last table has no key column of its own here;
    // ID_RepCath serves, as the view holds one row per grade norm.
    const char* const keys[] = {"ID_LostDayMiscPC", "ID",         "ID_Cathegory", "ID_LostDayUsed", "ID_DayFund",
                                "ID_Reps",          "ID_Depart",  "ID_Crew",      "ID_CrewList",    "ID_DevType",
                                "ID_DevRep",        "ID_RepCath", "ID_NormState", "ID_RepCath"};
    for (size_t k = 0; k < 14; ++k) {
        Table& t = *dm.Tables()[k];
        std::set<int> seen;
        ForEachRow(t, [&](Table& r) { seen.insert(r.FieldByName(keys[k]).AsInteger()); });
        EXPECT_EQ(seen.size(), t.StoreRowCount()) << "keys unique in " << t.Name();
        EXPECT_EQ(seen.count(0), 0u) << t.Name();
    }

    // Walk the plant the way the windows do, through the master links.
    int crews = 0, items = 0;
    // Moving a master row narrows the tables linked beneath it, so RecordCount() gives the rows
    // under the current master, while StoreRowCount() above counted the whole table. The loops
    // must therefore run from the outside in.
    for (dm.cliDepart.First(); !dm.cliDepart.Eof(); dm.cliDepart.Next()) {
        const bool zero = dm.cliDepart.FieldByName("ID_Depart").AsInteger() == 1;
        EXPECT_EQ(dm.cliCrew.RecordCount(), zero ? 1 : 2);
        for (dm.cliCrew.First(); !dm.cliCrew.Eof(); dm.cliCrew.Next()) {
            if (zero) continue;
            ++crews;
            EXPECT_EQ(dm.cliCrewList.RecordCount(), 4);
            for (dm.cliCrewList.First(); !dm.cliCrewList.Eof(); dm.cliCrewList.Next())
                EXPECT_GT(dm.cliCrewList.FieldByName("DayFundP1E").AsScaled(), 0);
            EXPECT_EQ(dm.cliDevType.RecordCount(), 11);
            for (dm.cliDevType.First(); !dm.cliDevType.Eof(); dm.cliDevType.Next()) {
                ++items;
                const double count = dm.cliDevType.FieldByName("Dcount").AsFloat();
                std::vector<int> numbers;
                for (dm.cliDevRep.First(); !dm.cliDevRep.Eof(); dm.cliDevRep.Next()) {
                    numbers.push_back(dm.cliDevRep.FieldByName("R_No").AsInteger());
                    EXPECT_FALSE(dm.cliDevRep.FieldByName("Name_Reps").IsNull());
                    // The work of one repair is device count x RT x RT_PC, and its three grade
                    // norms must add up to that. The small tolerance allows for the shares being
                    // stored as rounded decimals.
                    const double volume =
                        count * dm.cliDevRep.FieldByName("RT").AsFloat() * dm.cliDevRep.FieldByName("RT_PC").AsFloat();
                    double shares = 0;
                    EXPECT_EQ(dm.cliRepCath.RecordCount(), 3);
                    for (dm.cliRepCath.First(); !dm.cliRepCath.Eof(); dm.cliRepCath.Next()) {
                        shares += dm.cliRepCath.FieldByName("Value").AsFloat();
                        EXPECT_GE(dm.cliRepCath.FieldByName("NumCathegory").AsInteger(), 3);
                    }
                    EXPECT_NEAR(shares, volume, 0.0003);
                }
                EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5}));
            }
        }
    }
    // These totals guard against an empty walk: if a link showed no rows, the checks inside the
    // loops would not run and nothing else would fail.
    EXPECT_EQ(crews, 6);
    EXPECT_EQ(items, 66);

    // Each grade norm refers to a grade that exists, and stores its number.
    ForEachRow(dm.cliRepCath, [&](Table& r) {
        // A null result would mean the norm points to a grade that is not there. The number is
        // stored as a copy beside the reference, so the two have to be compared.
        Variant n = dm.cliCathegory.Lookup(
            "ID_Cathegory", Variant(static_cast<std::int64_t>(r.FieldByName("ICathegory").AsInteger())), "Cathegory");
        ASSERT_FALSE(n.IsNull());
        EXPECT_EQ(r.FieldByName("NumCathegory").AsInt64(), n.AsInt64());
    });

    // The working-time fund of a workplace with 28 days of leave, 3.5 % other losses and 8 hours.
    bool found = false;
    ForEachRow(dm.cliCrewList, [&](Table& r) {
        // ForEachRow has no early exit, so the flag turns the remaining rows into no-ops after the
        // first match.
        if (found || r.FieldByName("ProfNaimen").AsString() != "Электрогазосварщик") return;
        found = true;
        // In ten-thousandths: 9.4467 % for leave plus 3.5 % gives 12.9467 %. With a nominal fund
        // of 247 days, 247 x 0.870533 = 215.021651, stored as 215.0217. Eight hours of the
        // unrounded figure give 1720.1732; the rounded one would give 1720.1736.
        EXPECT_EQ(r.FieldByName("LostDayUsedPC").AsScaled(), 94467);
        EXPECT_EQ(r.FieldByName("LostDaySumPC").AsScaled(), 129467);
        EXPECT_EQ(r.FieldByName("DayFundRez").AsScaled(), 2150217);
        EXPECT_EQ(r.FieldByName("DayFundP1E").AsScaled(), 17201732);
    });
    EXPECT_TRUE(found);
}

TEST(StoreTool, DemoHoldsComputedStaffingNormsAndCrewsOfEachDepartmentsOwnTrade) {
    TempDir tmp;
    ASSERT_EQ(Tool({"demo", tmp.path()}).rc, 0);
    Loaded l(tmp.path());
    TDM& dm = *l.dm;
    std::map<std::string, std::set<std::string>> crewsOf;
    for (dm.cliDepart.First(); !dm.cliDepart.Eof(); dm.cliDepart.Next()) {
        if (dm.cliDepart.FieldByName("ID_Depart").AsInteger() == 1) continue;
        const std::string depart = dm.cliDepart.FieldByName("Name_Depart").AsString();
        for (dm.cliCrew.First(); !dm.cliCrew.Eof(); dm.cliCrew.Next()) {
            crewsOf[depart].insert(dm.cliCrew.FieldByName("Name_Crew").AsString());
            const int crew = dm.cliCrew.FieldByName("ID_Crew").AsInteger();
            // One norm row per grade, every one computed from the crew's grade norms.
            EXPECT_EQ(dm.cliNormState.RecordCount(), 8);
            // The total is tested per crew and not per grade, because a norm row exists for all
            // eight grades while the demo's grade norms start at 3, leaving lower grades without
            // hours.
            double planned = 0;
            for (dm.cliNormState.First(); !dm.cliNormState.Eof(); dm.cliNormState.Next()) {
                const int grade = dm.cliNormState.FieldByName("Cathegory").AsInteger();
                double sum = 0;
                // Recomputes the hours independently from the whole view, filtering by crew and
                // grade by hand. The separate cursor leaves the surrounding loop over cliNormState
                // where it is.
                ForEachRow(dm.cliNormbookView, [&](Table& v) {
                    if (v.FieldByName("ID_Crew").AsInteger() == crew && v.FieldByName("Cathegory").AsInteger() == grade)
                        sum += v.FieldByName("Value").AsFloat();
                });
                EXPECT_NEAR(dm.cliNormState.FieldByName("PlanHour").AsFloat(), sum, 0.05);
                EXPECT_GT(dm.cliNormState.FieldByName("PlanP1E").AsScaled(), 0);
                EXPECT_FALSE(dm.cliNormState.FieldByName("Required").IsNull());
                planned += dm.cliNormState.FieldByName("PlanHour").AsFloat();
            }
            EXPECT_GT(planned, 0);
        }
    }
    ASSERT_EQ(crewsOf.size(), 3u);
    std::set<std::string> all;
    for (const auto& [depart, crews] : crewsOf) {
        EXPECT_EQ(crews.size(), 2u) << depart;
        all.insert(crews.begin(), crews.end());
    }
    // Three sets of two names merge into six only if no name occurs twice.
    EXPECT_EQ(all.size(), 6u) << "no two departments share a crew name";
    EXPECT_EQ(crewsOf["Энергетический цех"].count("Бригада электромонтеров"), 1u);
    EXPECT_TRUE(l.dialogs.log.empty());
}

TEST(StoreTool, DemoViewHasOneRowPerGradeNormWithItsOwnersNames) {
    TempDir tmp;
    ASSERT_EQ(Tool({"demo", tmp.path()}).rc, 0);
    Loaded l(tmp.path());
    TDM& dm = *l.dm;
    ASSERT_EQ(dm.cliNormbookView.StoreRowCount(), dm.cliRepCath.StoreRowCount());
    // The row counts already agree; as many different keys as rows means that no norm is repeated
    // in the view at the cost of another.
    std::set<int> norms;
    ForEachRow(dm.cliNormbookView, [&](Table& v) {
        norms.insert(v.FieldByName("ID_RepCath").AsInteger());
        EXPECT_FALSE(v.FieldByName("Name_Depart").IsNull());
        EXPECT_FALSE(v.FieldByName("Name_Crew").IsNull());
        EXPECT_FALSE(v.FieldByName("Name_Reps").IsNull());
        EXPECT_GE(v.FieldByName("Cathegory").AsInteger(), 3);
    });
    EXPECT_EQ(norms.size(), dm.cliRepCath.StoreRowCount());
}

TEST(StoreTool, ScaleMultipliesThePlant) {
    TempDir tmp;
    // The joined spelling with "=" is used here; the separate one appears in the tests above.
    ASSERT_EQ(Tool({"demo", tmp.path(), "--scale=3"}).rc, 0);
    Loaded l(tmp.path());
    TDM& dm = *l.dm;
    // The scale multiplies the departments but not the placeholder: 3 x 3 + 1 = 10, and likewise 3
    // x 6 + 1 = 19 crews.
    EXPECT_EQ(dm.cliDepart.StoreRowCount(), 1u + 9u);
    EXPECT_EQ(dm.cliCrew.StoreRowCount(), 1u + 18u);
    EXPECT_EQ(dm.cliDevType.StoreRowCount(), 3u * 66u);
    EXPECT_EQ(dm.cliRepCath.StoreRowCount(), 3u * 990u);
    EXPECT_TRUE(dm.cliDepart.Locate("Name_Depart", Variant("Энергетический цех №3")));
    // Locate has moved the department cursor, so the crews counted here are those of that
    // department alone.
    EXPECT_EQ(dm.cliCrew.RecordCount(), 2);
}

// ---- dump ------------------------------------------------------------------------------------------------------

TEST(StoreTool, DumpOfTheDemoShowsEveryStoredRow) {
    TempDir tmp;
    ASSERT_EQ(Tool({"demo", tmp.path()}).rc, 0);
    Result r = Tool({"dump", tmp / "Normbook.bin"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const minijson::Value doc = minijson::Parse(r.out);
    ASSERT_EQ(doc.size(), 1u);
    const minijson::Value& tables = doc["tables"];
    ASSERT_EQ(tables.size(), 14u);
    Loaded l(tmp.path());
    for (size_t k = 0; k < 14; ++k) {
        EXPECT_EQ(tables[k]["name"].text, kTableNames[k]);
        // Two independent readings of one file meet here: the tool's dump and the program's own
        // load.
        ExpectDumpMatches(tables[k], *l.dm->Tables()[k]);
    }
    const minijson::Value& place = tables[8]["rows"][0];
    EXPECT_EQ(place["ProfNaimen"].text, "Слесарь-ремонтник");
    EXPECT_EQ(place["ProfNum"].text, "2.00");
    EXPECT_EQ(place["DayFundNom"].text, "247.0000");
    EXPECT_TRUE(place["Name_Crew"].IsNull());
    EXPECT_EQ(tables[6]["rows"][0]["Name_Depart"].text, "<нет>");
}

TEST(StoreTool, DumpEscapesTextsAndWritesDatesAndPlaces) {
    TempDir tmp;
    // Combines what JSON must escape (quotes, backslash, tab, line break, a bare control
    // character) with Cyrillic letters that have to come through unchanged.
    const std::string tricky = "Цех \"№1\" \\ сварка\tсмена\nвторая\x01 ёЁ";
    {
        ScriptedDialogs dialogs;
        FixedClock clock;
        DMEnvironment env;
        env.dialogs = &dialogs;
        env.clock = &clock;
        // The module starts without reading a store, and the file is written by the explicit
        // SaveStoreTo below, under a name other than the usual one.
        env.loadStore = false;
        env.saveOnDestroy = false;
        TDM dm(env);
        dm.cliDepart.Append();
        dm.cliDepart.FieldByName("Name_Depart").SetAsString(tricky);
        dm.cliDepart.Post();
        dm.cliCrew.Append();
        dm.cliCrew.FieldByName("Name_Crew").SetAsString("Бригада");
        dm.cliCrew.FieldByName("PlanHour").SetAsFloat(-12.3456);
        dm.cliCrew.FieldByName("YearPlan").SetAsFloat(0.5);
        dm.cliCrew.Post();
        dm.cliDevType.Append();
        dm.cliDevType.FieldByName("Naimen").SetAsString("Насос");
        dm.cliDevType.FieldByName("DateTime").SetAsDateTime(EncodeDateTime(clock.now));
        dm.cliDevType.Post();
        dm.cliNormbookView.Append();
        dm.cliNormbookView.FieldByName("Value").SetAsFloat(0.125);
        dm.cliNormbookView.Post();
        ASSERT_TRUE(dm.SaveStoreTo(tmp / "Резервная_копия.bin"));
    }
    Result r = Tool({"dump", tmp / "Резервная_копия.bin"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // A raw tab anywhere would mean the one in the name was not escaped.
    EXPECT_EQ(r.out.find('\t'), std::string::npos);
    const minijson::Value doc = minijson::Parse(r.out);
    const minijson::Value& tables = doc["tables"];
    EXPECT_EQ(tables[6]["rows"][0]["Name_Depart"].text, tricky);
    const minijson::Value& crew = tables[7]["rows"][0];
    EXPECT_EQ(crew["PlanHour"].text, "-12.3456");
    EXPECT_EQ(crew["YearPlan"].text, "0.5000");
    // The crew was appended without setting IDepart; the value comes from the department appended
    // just before it.
    EXPECT_EQ(crew["IDepart"].text, "2");
    EXPECT_EQ(tables[9]["rows"][0]["DateTime"].text, "2024-12-21T03:07:05");
    // The row is searched for by value, so the test does not depend on its position. 0.125 must
    // come out as "0.12".
    bool viewRow = false;
    for (const auto& row : tables[13]["rows"].items)
        if (!row["Value"].IsNull() && row["Value"].text == "0.12") viewRow = true;
    EXPECT_TRUE(viewRow) << "a two-place decimal keeps two places";
}

TEST(StoreTool, DumpOfADamagedStoreReportsItAndFails) {
    TempDir tmp;
    ASSERT_EQ(Tool({"demo", tmp.path()}).rc, 0);
    const std::string full = ReadBytes(tmp / "Normbook.bin");
    // Cut inside the twelfth record: the grade norms and the tables after them are lost.
    const std::size_t at = nbtest::RecordOffsets(full, 11).back();
    // Keeps eleven whole records and 100 bytes past the start of the twelfth, so indexes 0 to 10
    // are readable and 11 to 13 are not.
    WriteBytes(tmp / "cut.bin", full.substr(0, at + 100));
    Result r = Tool({"dump", tmp / "cut.bin"});
    EXPECT_EQ(r.rc, st::kExitFailed);
    EXPECT_NE(r.err.find("Невозможно считать локальную копию данных!"), std::string::npos);
    EXPECT_NE(r.err.find("cliRepCath"), std::string::npos);
    // The output must still parse although the run failed. Lost tables stay listed with null rows,
    // which sets them apart from tables that were read and are empty.
    const minijson::Value doc = minijson::Parse(r.out);
    const minijson::Value& tables = doc["tables"];
    ASSERT_EQ(tables.size(), 14u);
    EXPECT_EQ(tables[10]["rows"].size(), 330u);
    for (size_t k = 11; k < 14; ++k) EXPECT_TRUE(tables[k]["rows"].IsNull()) << kTableNames[k];

    WriteBytes(tmp / "junk.bin", "not a store at all");
    r = Tool({"dump", tmp / "junk.bin"});
    EXPECT_EQ(r.rc, st::kExitFailed);
    EXPECT_NO_THROW(minijson::Parse(r.out));
}

TEST(StoreTool, DumpOfAMissingFileSaysSo) {
    TempDir tmp;
    Result r = Tool({"dump", tmp / "none.bin"});
    EXPECT_EQ(r.rc, st::kExitFailed);
    // The slash binds tighter than the plus, so the path is built first and then placed into the
    // message.
    EXPECT_EQ(r.err, "Cannot open file " + tmp / "none.bin" + "\n");
    EXPECT_TRUE(r.out.empty());
}

TEST(StoreTool, DumpWarnsAboutBytesAfterTheLastRecord) {
    TempDir tmp;
    ASSERT_EQ(Tool({"init", tmp.path()}).rc, 0);
    WriteBytes(tmp / "long.bin", ReadBytes(tmp / "Normbook.bin") + "xyz");
    Result r = Tool({"dump", tmp / "long.bin"});
    // Surplus bytes bring a warning and not a failure, since the records before them were read in
    // full; the 3 in the message is the length of "xyz".
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.err.find("лишние байты: 3"), std::string::npos) << r.err;
    EXPECT_NO_THROW(minijson::Parse(r.out));
}

TEST(StoreTool, DumpNamesTheTableWhosePacketCheckFails) {
    TempDir tmp;
    ASSERT_EQ(Tool({"demo", tmp.path()}).rc, 0);
    std::string img = ReadBytes(tmp / "Normbook.bin");
    // One bit of a department's name in the seventh record's own packet (its last bytes).
    const std::size_t at = nbtest::RecordOffsets(img, 6).back();
    const std::uint32_t len7 = nbtest::Le32(img, at);
    // A record is a four-byte length followed by that many bytes, so at + 4 + len7 is just past
    // its end and this is its tenth byte from the end. Flipping a bit leaves the lengths intact,
    // so the checksum has to reveal it.
    img[at + 4 + len7 - 10] ^= 0x01;
    WriteBytes(tmp / "flipped.bin", img);
    Result r = Tool({"dump", tmp / "flipped.bin"});
    EXPECT_EQ(r.rc, st::kExitFailed);
    EXPECT_NE(r.err.find("Таблица cliDepart: контрольная сумма пакета не сходится"), std::string::npos) << r.err;
    const minijson::Value doc = minijson::Parse(r.out);
    EXPECT_TRUE(doc["tables"][6]["rows"].IsNull());
    // The loss is confined to one table: the length still leads to the next record, unlike in the
    // cut file, where the later tables are gone too.
    EXPECT_FALSE(doc["tables"][7]["rows"].IsNull());
}
