#pragma once
// Helpers of the store, identifier and calculated-field tests: a temporary data folder,
// a fixed clock, file access that fails at a chosen call, and a data module wired to them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/DMFrm.h"
#include "data/table/Codec.h"
#include "tests/support/MemorySettings.h"
#include "tests/support/ScriptedDialogs.h"

namespace storetest {

using namespace nb;

// A fresh folder under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/nb-store-XXXXXX";
        const char* p = ::mkdtemp(tmpl);
        if (!p) throw std::runtime_error("mkdtemp failed");
        path_ = p;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries in the folder, sorted; the data folder's lock file, which a loaded
    // data module makes and leaves for good, is not among them.
    std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            if (e.path().filename() != "Normbook.lock") out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return {};
    std::string bytes(static_cast<std::size_t>(f.tellg()), '\0');
    f.seekg(0);
    f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class FixedClock : public Clock {
public:
    LocalDateTime now{2024, 12, 21, 3, 7, 5, 0};
    LocalDateTime Now() override { return now; }
};

// The real file system, except that the n-th call of one chosen operation fails.
class FailingFiles : public FileOps {
public:
    enum Op { kNone, kCreateDir, kOpen, kWrite, kSync, kClose, kRename, kSyncDir, kRead };
    Op failOp = kNone;
    int failAt = 1;   // 1-based call number of failOp that fails
    int calls[kRead + 1] = {};
    std::vector<std::string> opened;   // every path opened for writing
    static constexpr const char* kError = "сбой диска";

    void Reset() {
        failOp = kNone;
        failAt = 1;
        std::fill(std::begin(calls), std::end(calls), 0);
        opened.clear();
    }

    void CreateDirectory(const std::string& path) override {
        Step(kCreateDir);
        FileOps::CreateDirectory(path);
    }
    int OpenForWrite(const std::string& path, bool exclusive) override {
        Step(kOpen);
        opened.push_back(path);
        return FileOps::OpenForWrite(path, exclusive);
    }
    // Each run of a gathered write counts as one write: the failing run and the ones after it
    // never reach the file, the ones before it do.
    void WriteGather(int h, std::span<const std::string_view> runs) override {
        std::uint64_t written = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (failOp == kWrite && calls[kWrite] + 1 == failAt) {
                ++calls[kWrite];
                FileOps::WriteGather(h, runs.first(i));
                throw WriteFailure(kError, written);
            }
            ++calls[kWrite];
            written += runs[i].size();
        }
        FileOps::WriteGather(h, runs);
    }
    void Sync(int h) override {
        Step(kSync);
        FileOps::Sync(h);
    }
    // A load reads on several threads: reads are counted only while a read is to fail.
    std::size_t ReadAt(int h, std::uint64_t offset, char* dst, std::size_t n) override {
        if (failOp == kRead) Step(kRead);
        return FileOps::ReadAt(h, offset, dst, n);
    }
    void CloseFile(int h) override {
        if (failOp == kClose && calls[kClose] + 1 == failAt) {
            ++calls[kClose];
            FileOps::CloseFile(h);   // the handle is released all the same
            throw std::runtime_error(kError);
        }
        Step(kClose);
        FileOps::CloseFile(h);
    }
    void Rename(const std::string& a, const std::string& b) override {
        Step(kRename);
        FileOps::Rename(a, b);
    }
    void SyncDirectory(const std::string& p) override {
        Step(kSyncDir);
        FileOps::SyncDirectory(p);
    }

private:
    void Step(Op op) {
        ++calls[op];
        if (op == failOp && calls[op] == failAt) throw std::runtime_error(kError);
    }
};

// Everything a data module needs in a test, kept alive beside it.
struct Harness {
    TempDir dir;
    MemorySettings settings;
    ScriptedDialogs dialogs;
    FixedClock clock;
    FailingFiles files;
    int terminations = 0;

    std::string StorePath() const { return dir / "Normbook.bin"; }

    DMEnvironment Env(bool load, bool saveOnDestroy = false) {
        DMEnvironment e;
        e.settings = &settings;
        e.dialogs = &dialogs;
        e.clock = &clock;
        e.files = &files;
        e.dataDir = dir.path();
        e.exePath = dir / "Normbook";
        e.terminate = [this] { ++terminations; };
        e.loadStore = load;
        e.saveOnDestroy = saveOnDestroy;
        return e;
    }
    std::unique_ptr<TDM> Fresh() { return std::make_unique<TDM>(Env(false)); }
    std::unique_ptr<TDM> Load() { return std::make_unique<TDM>(Env(true)); }

    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const auto& e : dialogs.log)
            if (e.kind == ScriptedDialogs::Entry::Message) out.push_back(e.text);
        return out;
    }
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (const auto& e : dialogs.log)
            if (e.kind == ScriptedDialogs::Entry::Error) out.push_back(e.text);
        return out;
    }
};

// Every stored row of a table in stored order, each value typed and exact ("-" for null).
inline std::vector<std::string> StoredRows(Table& t) {
    std::vector<std::string> out;
    if (!t.Active()) return out;
    auto c = t.CloneCursor();
    for (c->First(); !c->Eof(); c->Next()) {
        std::string row;
        for (int i = 0; i < c->FieldCount(); ++i) {
            Field f = c->Fields(i);
            row += c->Def(i).name + "=";
            if (f.IsNull())
                row += "-";
            else if (c->Def(i).type == FieldType::Decimal)
                row += std::to_string(f.AsScaled()) + "e-4";
            else if (c->Def(i).type == FieldType::DateTime)
                row += FormatDateTimeIso(f.AsDateTime());
            else
                row += f.AsString();
            row += ";";
        }
        out.push_back(row);
    }
    return out;
}

inline void Set(Table& t, const char* field, const Variant& v) { t.FieldByName(field).SetValue(v); }

// Every table gets rows with Cyrillic texts and every field type, entered the program's way.
inline void FillSample(TDM& dm) {
    auto add = [](Table& t, std::initializer_list<std::pair<const char*, Variant>> values) {
        t.Append();
        for (const auto& [f, v] : values) t.FieldByName(f).SetValue(v);
        t.Post();
    };
    add(dm.cliLostDayMiscPC, {{"Name_LostDayMiscPC", "Прочие «потери»"}, {"LostDayMiscPC", Variant(3.5)}});
    add(dm.cliWorkDayLenth, {{"Name", "Восьмичасовой"}, {"Lenth", Variant(8.0)}});
    add(dm.cliCathegory, {{"Name_Cathegory", "3 разряд"}, {"Cathegory", 3}});
    add(dm.cliCathegory, {{"Name_Cathegory", "Ёмкостный 4"}, {"Cathegory", 4}});
    add(dm.cliLostDayUsed, {{"Name_LostDayUsed", "Отпуск №1"}, {"LostDayUsed", Variant(28.0)}});
    add(dm.cliDayFund, {{"Name_DayFund", "Фонд"}, {"DayFundNum", Variant(247.0)}});
    add(dm.cliReps, {{"Name_Reps", "Капитальный ремонт"}});
    add(dm.cliDepart, {{"Name_Depart", "Цех №1 — ёлочный"}});
    add(dm.cliCrew, {{"Name_Crew", "Бригада Щукина"}, {"PlanHour", Variant(-12.3456)}});
    add(dm.cliCrewList, {{"No", 1},
                         {"ProfNaimen", "Слесарь"},
                         {"ProfNum", Variant(1.25)},
                         {"SmenaNum", 2},
                         {"IProfCathegory", 2},
                         {"IWorkDayLenth", 2},
                         {"IDayFundNom", 2},
                         {"ILostDayUsed", 2},
                         {"ILostDayMiscPC", 2},
                         {"DayFundP1E", Variant(1720.1732)}});
    dm.cliDevType.Append();
    Set(dm.cliDevType, "No", 7);
    Set(dm.cliDevType, "Naimen", "Насос");
    Set(dm.cliDevType, "Name_DevType", "К 100-65");
    Set(dm.cliDevType, "Dcount", Variant(2.0));
    dm.cliDevType.FieldByName("DateTime").SetAsDateTime(EncodeDateTime({2023, 5, 17, 14, 30, 0, 0}));
    dm.cliDevType.Post();
    add(dm.cliDevRep, {{"R_No", 1}, {"IRep", 2}, {"RT_PC", Variant(12.0)}, {"RT", Variant(1.5)}});
    add(dm.cliRepCath, {{"ICathegory", 2}, {"Value", Variant(9.4467)}});
    add(dm.cliNormState, {{"ICathegory", 3}, {"ExtPlanPC", Variant(10.0)}, {"ExtPlan", Variant(20.0)}});
    add(dm.cliNormbookView, {{"Name_Depart", "Цех"},
                             {"Name_Crew", "Бригада"},
                             {"Cathegory", 3},
                             {"Value", Variant(0.125)},
                             {"ID_RepCath", 99}});
}

}   // namespace storetest
