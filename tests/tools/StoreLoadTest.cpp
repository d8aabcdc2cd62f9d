// The store's load on several threads and in parts: the same tables as a load on one thread,
// and every index order a first action needs already there.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "calc/CountNormState.h"
#include "calc/DuplicateDevType.h"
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
    Loaded(const std::string& dir, const LoadOptions& load) {
        DMEnvironment env;
        env.dialogs = &dialogs;
        env.dataDir = dir;
        env.saveOnDestroy = false;
        env.load = load;
        dm = std::make_unique<TDM>(env);
    }
};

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
    const std::string file = DemoStore(tmp, 3);
    std::string image = ReadBytes(file);
    // A byte in the middle of the view's rows: the last record's own packet.
    const std::vector<std::size_t> at = nbtest::RecordOffsets(image);
    const std::size_t viewStart = at[13] + 4 + nbtest::Le32(image, at[12]);
    image[viewStart + (at[14] - viewStart) / 2] ^= 0x5A;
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
