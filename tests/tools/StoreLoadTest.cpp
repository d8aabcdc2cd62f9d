// The store's load on several threads and in parts: the same tables as a load on one thread,
// and every index order a first action needs already there.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "calc/CountNormState.h"
#include "calc/DuplicateDevType.h"
#include "data/table/TableLoader.h"
#include "tests/data/StoreFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/StoreImage.h"
#include "tools/StoreTool.h"

using namespace storetest;
namespace st = nb::storetool;

namespace {

// The ways a store may load: they must all give the same tables.
const std::map<std::string, LoadOptions> kLoads = {
    {"one thread", {1, std::size_t{16} << 20, std::size_t{8} << 20}},
    {"eight threads", {8, std::size_t{16} << 20, std::size_t{8} << 20}},
    {"eight threads, every packet in parts of 2 KB", {8, 1, 2000}},
    {"three threads, parts of 100 bytes", {3, 1, 100}},
    {"eight threads, every order that no cursor shows built after the load", {8, 1, 2000, nullptr, 0}},
};

std::string DemoStore(const TempDir& tmp, int scale) {
    std::ostringstream out, err;
    EXPECT_EQ(st::Run({"demo", tmp.path(), "--scale", std::to_string(scale)}, out, err), 0) << err.str();
    return tmp / "Normbook.bin";
}

std::string Dump(const std::string& file, const LoadOptions& load) {
    std::ostringstream out, err;
    st::ToolEnv env;
    env.load = load;
    EXPECT_EQ(st::DumpStore(file, out, err, env), 0) << err.str();
    return out.str();
}

struct Loaded {
    ScriptedDialogs dialogs;
    std::unique_ptr<TDM> dm;
    Loaded(const std::string& dir, const LoadOptions& load, StoreReadAhead* ahead = nullptr) {
        DMEnvironment env;
        env.dialogs = &dialogs;
        env.dataDir = dir;
        env.saveOnDestroy = false;
        env.load = load;
        env.readAhead = ahead;
        dm = std::make_unique<TDM>(env);
    }
};

// A store image whose view has a byte changed in the middle of its rows (the last record's own
// packet).
std::string WithDamagedView(std::string image) {
    const std::vector<std::size_t> at = nbtest::RecordOffsets(image);
    const std::size_t viewStart = at[13] + 4 + nbtest::Le32(image, at[12]);
    image[viewStart + (at[14] - viewStart) / 2] ^= 0x5A;
    return image;
}

// Every table walked in each of the index orders its store keeps: the stored values of every row.
std::string Orders(TDM& dm) {
    std::string out;
    for (Table* t : dm.Tables()) {
        for (const std::string& key : t->StoreOrders()) {
            out += t->Name() + " by " + key + ":";
            auto c = t->CloneCursor();
            c->SetIndexFieldNames(key);
            for (c->First(); !c->Eof(); c->Next()) {
                out += " [";
                for (int f = 0; f < c->FieldCount(); ++f)
                    if (c->Def(f).kind != FieldKind::Calc) out += c->Fields(f).AsString() + "|";
                out += "]";
            }
            out += "\n";
        }
    }
    return out;
}

}   // namespace

TEST(ParallelLoad, EveryWayOfLoadingGivesByteIdenticalDumps) {
    for (int scale : {1, 4}) {
        TempDir tmp;
        const std::string file = DemoStore(tmp, scale);
        const std::string serial = Dump(file, kLoads.at("one thread"));
        ASSERT_GT(serial.size(), 1000u);
        for (const auto& [name, load] : kLoads)
            EXPECT_TRUE(Dump(file, load) == serial) << "scale " << scale << ", " << name;
    }
}

TEST(ParallelLoad, EveryWayOfLoadingBuildsTheSameIndexOrders) {
    TempDir tmp;
    DemoStore(tmp, 2);
    // One program at a time: each load ends before the next starts.
    auto orders = [&](const LoadOptions& load) {
        Loaded l(tmp.path(), load);
        EXPECT_TRUE(l.dialogs.log.empty()) << l.dialogs.Texts().front();
        return Orders(*l.dm);
    };
    const std::string expected = orders(kLoads.at("one thread"));
    ASSERT_NE(expected.find("cliNormbookView by ID_Crew;Cathegory: ["), std::string::npos);
    for (const auto& [name, load] : kLoads) EXPECT_TRUE(orders(load) == expected) << name;
}

// A damaged table is refused the same way however the store loads; the others load.
TEST(ParallelLoad, ADamagedPacketIsRefusedByEveryWayOfLoading) {
    TempDir tmp;
    const std::string image = WithDamagedView(ReadBytes(DemoStore(tmp, 3)));
    for (const auto& [name, load] : kLoads) {
        ScriptedDialogs dialogs;
        DMEnvironment env;
        env.dialogs = &dialogs;
        env.loadStore = false;
        env.saveOnDestroy = false;
        env.load = load;
        TDM dm(env);
        EXPECT_EQ(dm.LoadStoreImage(image), 1) << name;
        EXPECT_FALSE(dm.cliNormbookView.Active()) << name;
        EXPECT_TRUE(dm.cliRepCath.Active()) << name;
        EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{kReadFailure}) << name;
    }
}

// The first rename, edit, delete and calculation of a session use the orders built at load.
TEST(ParallelLoad, NoFirstActionOfASessionBuildsAnIndexOrder) {
    TempDir tmp;
    DemoStore(tmp, 2);
    Loaded l(tmp.path(), {});
    TDM& dm = *l.dm;
    l.dialogs.defaultAnswer = DlgResult::Yes;
    std::map<std::string, std::vector<std::string>> before;
    for (Table* t : dm.Tables()) before[t->Name()] = t->StoreOrders();

    dm.cliDepart.Last();
    dm.cliCrew.First();
    dm.cliDevType.First();
    dm.cliDevRep.First();
    dm.cliRepCath.First();
    auto rename = [](Table& t, const char* field, const char* text) {
        t.Edit();
        t.FieldByName(field).SetAsString(text);
        t.Post();
    };
    rename(dm.cliDepart, "Name_Depart", "Участок подготовки производства");
    rename(dm.cliCrew, "Name_Crew", "Бригада подготовки производства");
    rename(dm.cliDevType, "Naimen", "Стенд испытательный");
    dm.cliDevRep.Edit();
    dm.cliDevRep.FieldByName("RT").SetAsFloat(7.25);
    dm.cliDevRep.Post();
    dm.cliRepCath.Edit();
    dm.cliRepCath.FieldByName("Value").SetAsFloat(3.5);
    dm.cliRepCath.Post();
    dm.cliRepCath.Delete();
    CountNormState(dm);
    DuplicateDevType(dm);
    dm.cliDepart.First();
    dm.cliDepart.Next();   // past the zero record
    const int departs = dm.cliDepart.RecordCount();
    dm.cliDepart.Delete();
    ASSERT_EQ(dm.cliDepart.RecordCount(), departs - 1);
    for (const auto& e : l.dialogs.log) EXPECT_NE(e.kind, ScriptedDialogs::Entry::Error) << e.text;

    for (Table* t : dm.Tables()) EXPECT_EQ(t->StoreOrders(), before[t->Name()]) << t->Name();
}

namespace {

// A file system whose reads fail from a given offset of the file on.
class FailingReads : public FileOps {
public:
    std::uint64_t failFrom = 0;
    bool shorter = false;   // the file seems to end there; otherwise the read fails outright
    std::size_t ReadAt(int handle, std::uint64_t offset, char* dst, std::size_t n) override {
        if (offset + n <= failFrom) return FileOps::ReadAt(handle, offset, dst, n);
        if (!shorter) throw std::runtime_error("Ошибка чтения файла : Ошибка ввода-вывода");
        return offset >= failFrom ? 0
                                  : FileOps::ReadAt(handle, offset, dst, static_cast<std::size_t>(failFrom - offset));
    }
};

}   // namespace

// A file that cannot be read to its end (a disk fault, or another program cutting it while it
// loads) fails the tables whose packets lie in the bad part, each with the usual message.
TEST(ParallelLoad, AFileThatCannotBeReadFailsTheTablesItHits) {
    TempDir tmp;
    const std::string file = DemoStore(tmp, 3);
    const std::string image = ReadBytes(file);
    const std::vector<std::size_t> at = nbtest::RecordOffsets(image);
    for (bool shorter : {false, true})
        for (const LoadOptions& load :
             {kLoads.at("one thread"), kLoads.at("eight threads, every packet in parts of 2 KB")}) {
            FailingReads files;
            files.shorter = shorter;
            files.failFrom = at[12] + (at[13] - at[12]) / 2;   // inside the record of cliNormState
            ScriptedDialogs dialogs;
            DMEnvironment env;
            env.dialogs = &dialogs;
            env.files = &files;
            env.dataDir = tmp.path();
            env.saveOnDestroy = false;
            env.load = load;
            TDM dm(env);
            // cliNormState's own packet lies behind the copies of the others in its record.
            EXPECT_EQ(dialogs.Texts(), std::vector<std::string>(2, kReadFailure)) << shorter;
            EXPECT_FALSE(dm.cliNormState.Active());
            EXPECT_FALSE(dm.cliNormbookView.Active());
            EXPECT_TRUE(dm.cliRepCath.Active());
            EXPECT_EQ(dm.cliRepCath.StoreRowCount(), 3u * 990u);
        }
}

namespace {

// Holds a builder of the orders left for later at one order (of `table` by `fields`; the first
// order it begins when `table` is empty) until the test lets it go.
class HeldOrder {
public:
    HeldOrder(std::string table, std::string fields) : table_(std::move(table)), fields_(std::move(fields)) {}
    void Hold(LaterOrders& later) {
        later.beforeBuild = [this](const std::string& table, const std::string& fields) { Begin(table, fields); };
    }
    void WaitUntilHeld() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return held_; });
    }
    // Runs `use` while the order is held, letting it go once a caller waits for an order that a
    // builder has begun; true when `use` waited so.
    bool WaitedFor(LaterOrders& later, const std::function<void()>& use) {
        std::atomic<bool> done{false};
        bool waited = false;
        std::thread release([&] {
            while (later.Waiters() == 0 && !done) std::this_thread::yield();
            waited = !done;
            Release();
        });
        use();
        done = true;
        release.join();
        return waited;
    }
    void Release() {
        const std::lock_guard<std::mutex> lock(m_);
        go_ = true;
        cv_.notify_all();
    }
    std::string Held() {
        const std::lock_guard<std::mutex> lock(m_);
        return heldTable_ + " by " + heldFields_;
    }

    // Lets it go at the end of a test, however the test ends, before the data module goes.
    struct AtEnd {
        HeldOrder& held;
        ~AtEnd() { held.Release(); }
    };

private:
    void Begin(const std::string& table, const std::string& fields) {
        std::unique_lock<std::mutex> lock(m_);
        if (held_ || (!table_.empty() && (table != table_ || fields != fields_))) return;
        held_ = true;
        heldTable_ = table;
        heldFields_ = fields;
        cv_.notify_all();
        cv_.wait(lock, [&] { return go_; });
    }
    std::string table_, fields_, heldTable_, heldFields_;
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false, go_ = false;
};

const LoadOptions kNothingLater{1, std::size_t{16} << 20, std::size_t{8} << 20, nullptr, SIZE_MAX};

// A data module whose orders that no cursor shows are all left to `later`, on one thread.
LoadOptions AllLater(LaterOrders& later) {
    later.threads = 1;
    return {2, std::size_t{16} << 20, std::size_t{8} << 20, &later, 0};
}

// The data module of the store in `dir` with every order that no cursor shows left for later,
// once the one builder is held at the order of `table` by `fields` (the first it begins when
// `table` is empty).
struct HeldLoad {
    LaterOrders later;
    HeldOrder held;
    Loaded l;
    HeldOrder::AtEnd end{held};
    HeldLoad(const std::string& dir, std::string table, std::string fields)
        : held(std::move(table), std::move(fields)), l(Holding(held, later, dir), AllLater(later)) {
        held.WaitUntilHeld();
    }
    static const std::string& Holding(HeldOrder& held, LaterOrders& later, const std::string& dir) {
        held.Hold(later);
        return dir;
    }
};

// The rows of `rows` by `field` that belong to the last row of `owners` by its key `key`.
int RowsOfLast(Table& owners, const char* key, Table& rows, const char* field) {
    auto c = owners.CloneCursor();
    c->SetIndexFieldNames(key);
    c->Last();
    return rows.StoreCount(field, {Variant(static_cast<std::int64_t>(c->FieldByName(key).AsInteger()))});
}
int NormsOfLastRepair(TDM& dm) { return RowsOfLast(dm.cliDevRep, "ID_DevRep", dm.cliRepCath, "IDevRep"); }
int ViewRowsOfLastCrew(TDM& dm) { return RowsOfLast(dm.cliCrew, "ID_Crew", dm.cliNormbookView, "ID_Crew"); }

}   // namespace

// A use of an order whose build a builder has begun waits for that build and finds its rows.
TEST(LaterOrders, AUseOfAnOrderBeingBuiltWaitsForItAndFindsItsRows) {
    TempDir tmp, copy;
    WriteBytes(copy / "Normbook.bin", ReadBytes(DemoStore(tmp, 1)));
    Loaded all(copy.path(), kNothingLater);   // one program a folder
    const int expected = NormsOfLastRepair(*all.dm);
    ASSERT_GT(expected, 0);

    HeldLoad h(tmp.path(), "cliRepCath", "IDevRep");
    int found = 0;
    EXPECT_TRUE(h.held.WaitedFor(h.later, [&] { found = NormsOfLastRepair(*h.l.dm); }))
        << "the count did not wait for the order being built";
    EXPECT_EQ(found, expected);
    EXPECT_TRUE(Orders(*h.l.dm) == Orders(*all.dm));
}

// An order that no builder has begun is built by its first use at once, and the same as a
// builder would build it.
TEST(LaterOrders, AUseOfAnOrderNotBegunBuildsItAtOnce) {
    TempDir tmp, copy;
    WriteBytes(copy / "Normbook.bin", ReadBytes(DemoStore(tmp, 1)));
    Loaded all(copy.path(), kNothingLater);   // one program a folder
    HeldLoad h(tmp.path(), "", "");           // the first order the builder begins
    // Any order but the one held: the builder has begun no other.
    const auto count = h.held.Held() == "cliRepCath by IDevRep" ? ViewRowsOfLastCrew : NormsOfLastRepair;
    const int expected = count(*all.dm);
    ASSERT_GT(expected, 0);
    EXPECT_EQ(count(*h.l.dm), expected);   // the builder is still held
    h.held.Release();
    EXPECT_TRUE(Orders(*h.l.dm) == Orders(*all.dm));
}

// The current row of every table: its stored values.
std::string CurrentRows(TDM& dm) {
    std::string out;
    for (Table* t : dm.Tables()) {
        out += t->Name() + ":";
        if (t->Active() && !t->IsEmpty())
            for (int f = 0; f < t->FieldCount(); ++f)
                if (t->Def(f).kind != FieldKind::Calc) out += t->Fields(f).AsString() + "|";
        out += "\n";
    }
    return out;
}

// A table whose own order is left for later opens on the first row of that order all the same.
TEST(LaterOrders, ATableOpensOnTheFirstRowOfAnOrderNotYetBuilt) {
    TempDir tmp, copy;
    DemoStore(tmp, 1);
    {
        // The department last by name comes first: its view rows, stored apart, lead the view.
        Loaded edit(tmp.path(), kNothingLater);
        edit.dm->cliDepart.Last();
        edit.dm->cliDepart.Edit();
        edit.dm->cliDepart.FieldByName("Name_Depart").SetAsString("Абонентский участок");
        edit.dm->cliDepart.Post();
        ASSERT_TRUE(edit.dm->SaveStoreTo(edit.dm->StorePath()));
    }
    WriteBytes(copy / "Normbook.bin", ReadBytes(tmp / "Normbook.bin"));
    Loaded all(copy.path(), kNothingLater);
    HeldLoad h(tmp.path(), "", "");   // no order left for later is built meanwhile
    ASSERT_EQ(all.dm->cliNormbookView.FieldByName("Name_Depart").AsString(), "Абонентский участок");
    EXPECT_EQ(CurrentRows(*h.l.dm), CurrentRows(*all.dm));
    h.held.Release();
    EXPECT_EQ(h.l.dm->cliNormbookView.RecNo(), 1);
    EXPECT_TRUE(Orders(*h.l.dm) == Orders(*all.dm));
}

// An edit of a table whose orders are still being built waits for them, and leaves every order
// as an edit of a table with all its orders built does.
TEST(LaterOrders, AnEditWaitsForTheOrdersBeingBuiltAndKeepsEveryOrderRight) {
    TempDir tmp, copy;
    WriteBytes(copy / "Normbook.bin", ReadBytes(DemoStore(tmp, 1)));
    auto edit = [](TDM& dm) {
        dm.cliDepart.Last();
        dm.cliCrew.First();
        dm.cliDevType.First();
        dm.cliDevRep.First();
        dm.cliRepCath.First();
        dm.cliRepCath.Edit();
        dm.cliRepCath.FieldByName("Value").SetAsFloat(3.5);
        dm.cliRepCath.Post();
        dm.cliRepCath.Delete();
    };
    Loaded all(copy.path(), kNothingLater);
    edit(*all.dm);

    HeldLoad h(tmp.path(), "cliRepCath", "IDevRep");
    EXPECT_TRUE(h.held.WaitedFor(h.later, [&] { edit(*h.l.dm); })) << "the edit did not wait for the order being built";
    EXPECT_TRUE(Orders(*h.l.dm) == Orders(*all.dm));
    for (const auto& e : h.l.dialogs.log) EXPECT_NE(e.kind, ScriptedDialogs::Entry::Error) << e.text;
}

namespace {

// A data module of the store in `dir` that cannot read a byte of it itself: what it holds
// comes from the rows read ahead of it.
struct TakenOver {
    ScriptedDialogs dialogs;
    FailingReads files;
    int terminated = 0;
    std::unique_ptr<TDM> dm;
    TakenOver(const std::string& dir, StoreReadAhead& ahead) {
        files.failFrom = 0;
        DMEnvironment env;
        env.dialogs = &dialogs;
        env.files = &files;
        env.dataDir = dir;
        env.saveOnDestroy = false;
        env.readAhead = &ahead;
        env.terminate = [this] { ++terminated; };
        dm = std::make_unique<TDM>(env);
    }
};

}   // namespace

TEST(StoreReadAhead, TheDataModuleTakesOverTheRowsReadAheadOfIt) {
    TempDir tmp, copy;
    WriteBytes(copy / "Normbook.bin", ReadBytes(DemoStore(tmp, 1)));
    Loaded own(copy.path(), {});
    LoadOptions load;
    load.laterFrom = 0;   // every order that no cursor shows is still being built
    StoreReadAhead ahead("", tmp.path(), load);
    TakenOver l(tmp.path(), ahead);
    EXPECT_EQ(l.dialogs.Texts(), std::vector<std::string>{});
    EXPECT_TRUE(Orders(*l.dm) == Orders(*own.dm));
    // The rows taken over are the data module's own: they change and keep their orders.
    auto norms = l.dm->cliRepCath.CloneCursor();
    norms->Last();
    norms->Delete();
    EXPECT_EQ(l.dm->cliRepCath.StoreRowCount() + 1, own.dm->cliRepCath.StoreRowCount());
    EXPECT_EQ(NormsOfLastRepair(*l.dm) + 1, NormsOfLastRepair(*own.dm));
}

// A store saved by another copy of the program after the read ahead began (a new file put in
// place) is what the data module holds.
TEST(StoreReadAhead, AStoreReplacedAfterItWasReadIsReadAgain) {
    TempDir tmp, other;
    DemoStore(tmp, 2);
    const std::string bigger = ReadBytes(DemoStore(other, 3));
    StoreReadAhead ahead("", tmp.path());
    ahead.Wait();
    WriteBytes(tmp / "new.bin", bigger);
    ASSERT_EQ(std::rename((tmp / "new.bin").c_str(), (tmp / "Normbook.bin").c_str()), 0);
    Loaded l(tmp.path(), {}, &ahead);
    EXPECT_EQ(l.dialogs.Texts(), std::vector<std::string>{});
    EXPECT_EQ(l.dm->cliRepCath.StoreRowCount(), 3u * 990u);
}

// A damaged table read ahead is shown and ends the program as the data module's own load would.
TEST(StoreReadAhead, ADamagedTableReadAheadIsReportedAsByTheDataModulesOwnLoad) {
    TempDir tmp;
    const std::string file = DemoStore(tmp, 3);
    WriteBytes(file, WithDamagedView(ReadBytes(file)));
    StoreReadAhead ahead("", tmp.path());
    TakenOver l(tmp.path(), ahead);
    EXPECT_EQ(l.dialogs.Texts(), std::vector<std::string>{kReadFailure});
    EXPECT_EQ(l.terminated, 1);
    EXPECT_FALSE(l.dm->cliNormbookView.Active());
    EXPECT_TRUE(l.dm->cliRepCath.Active());
    EXPECT_EQ(l.dm->cliRepCath.StoreRowCount(), 3u * 990u);
}
