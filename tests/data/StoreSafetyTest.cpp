// What keeps the store safe from its surroundings: one program per data folder, temporary files
// that nothing planted can redirect, a store that stays a link and keeps its permissions, a
// backup that is complete or absent, packets that know when they are damaged, Russian reasons.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <new>

#include "data/Messages.h"
#include "data/Tables.h"
#include "data/table/Crc32c.h"
#include "data/table/Messages.h"
#include "data/table/PacketSource.h"
#include "tests/data/StoreFixture.h"
#include "tests/support/MemorySettings.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/StoreImage.h"
#include "tests/support/Unwritable.h"

using namespace storetest;
namespace fs = std::filesystem;

namespace {

std::string SampleStore(Harness& h) {
    auto dm = h.Fresh();
    FillSample(*dm);
    EXPECT_TRUE(dm->SaveStoreTo(h.StorePath()));
    h.dialogs.Clear();
    return ReadBytes(h.StorePath());
}

std::vector<std::vector<std::string>> AllRows(TDM& dm) {
    std::vector<std::vector<std::string>> out;
    for (Table* t : dm.Tables()) out.push_back(StoredRows(*t));
    return out;
}

using nbtest::Le32;
using nbtest::Packets;
using nbtest::RecordOffsets;
using nbtest::StoreOf;

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

unsigned ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return static_cast<unsigned>(st.st_mode & 07777);
}

// Runs `child` in a forked process and returns its exit status (or -signal).
template <class F>
int InChild(F child) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 99;
        try {
            rc = child();
        } catch (...) {}
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Forks a process that runs `child(ready)` and returns its pid once the child has written a
// byte to `ready` (-1 when it ended first); `got` is that byte.
template <class F>
pid_t StartChild(F child, char* got = nullptr) {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        try {
            child(ends[1]);
        } catch (...) {}
        ::_exit(99);
    }
    ::close(ends[1]);
    char c = 0;
    const bool came = ::read(ends[0], &c, 1) == 1;
    ::close(ends[0]);
    if (got) *got = c;
    if (came) return pid;
    ::waitpid(pid, nullptr, 0);
    return -1;
}

}   // namespace

// ---- one program per data folder ------------------------------------------------------------

TEST(StoreLock, ASecondProgramOnALockedFolderIsRefusedAndWritesNothing) {
    Harness h;
    const std::string image = SampleStore(h);
    h.settings.values["HDD_Save_Base"] = "True";
    auto first = std::make_unique<TDM>(h.Env(true, true));
    ASSERT_TRUE(first->cliDepart.Active());
    const auto before = FilesIn(h.dir.path());

    // The second copy runs in a process of its own, with its own settings and dialogs.
    const int rc = InChild([&] {
        MemorySettings settings;
        ScriptedDialogs dialogs;
        int ends = 0;
        DMEnvironment env = h.Env(true, true);
        env.settings = &settings;
        env.dialogs = &dialogs;
        env.terminate = [&] { ++ends; };
        {
            TDM second(env);
            second.BackupRequested = true;
            if (!second.StoreRefused() || ends != 1) return 1;
            for (Table* t : second.Tables())
                if (t->Active()) return 2;
        }
        if (dialogs.log.size() != 1 || dialogs.log[0].kind != ScriptedDialogs::Entry::Error) return 3;
        if (dialogs.log[0].text.find("уже открыты в другой копии программы") == std::string::npos) return 4;
        if (!settings.values.empty()) return 5;   // neither flag written
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadBytes(h.StorePath()), image);
    EXPECT_EQ(FilesIn(h.dir.path()), before);

    // The first copy saves as usual and lets the folder go.
    first->cliDepart.Append();
    first->cliDepart.FieldByName("Name_Depart").SetAsString("Новый цех");
    first->cliDepart.Post();
    first.reset();
    auto next = h.Load();
    EXPECT_FALSE(next->StoreRefused());
    EXPECT_EQ(next->cliDepart.StoreRowCount(), 2u);
}

TEST(StoreLock, ALockOfAKilledProgramIsReleasedBySystem) {
    Harness h;
    SampleStore(h);
    const pid_t pid = StartChild([&](int ready) {
        ScriptedDialogs dialogs;
        DMEnvironment env = h.Env(true, false);
        env.dialogs = &dialogs;
        TDM holder(env);
        (void)!::write(ready, "x", 1);
        for (;;) ::pause();
    });
    ASSERT_GT(pid, 0);
    {
        auto refused = h.Load();
        EXPECT_TRUE(refused->StoreRefused());
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    h.dialogs.Clear();
    auto dm = h.Load();
    EXPECT_FALSE(dm->StoreRefused());
    EXPECT_TRUE(h.dialogs.log.empty());
    EXPECT_EQ(dm->cliDepart.StoreRowCount(), 1u);
}

TEST(StoreLock, AStartWaitsForACopyThatIsSavingAtItsEndButNotForever) {
    Harness h;
    SampleStore(h);
    // The ending copy, in a process of its own: a slow disk holds its exit save at the first
    // flush, where it tells the parent that it is saving, and then lets it go on.
    struct SlowDisk : FileOps {
        int ready = -1;
        void Sync(int handle) override {
            if (ready >= 0) {
                (void)!::write(ready, "x", 1);
                ::close(ready);
                ready = -1;
                ::usleep(400 * 1000);
            }
            FileOps::Sync(handle);
        }
    };
    const pid_t pid = StartChild([&](int ready) {
        ScriptedDialogs dialogs;
        MemorySettings settings;
        SlowDisk disk;
        DMEnvironment env = h.Env(true, true);
        env.dialogs = &dialogs;
        env.settings = &settings;
        env.files = &disk;
        {
            TDM ending(env);
            ending.cliDepart.Append();
            ending.cliDepart.FieldByName("Name_Depart").SetAsString("Цех перед выходом");
            ending.cliDepart.Post();
            disk.ready = ready;
        }
        ::_exit(dialogs.log.empty() ? 0 : 1);
    });
    ASSERT_GT(pid, 0);
    {
        // Started while the other copy saves: it waits, then has the data that copy saved.
        auto next = h.Load();
        EXPECT_FALSE(next->StoreRefused());
        EXPECT_TRUE(h.dialogs.log.empty());
        EXPECT_EQ(next->cliDepart.StoreRowCount(), 2u);
        EXPECT_TRUE(next->cliDepart.Locate("Name_Depart", Variant("Цех перед выходом")));
        // Its own lock no longer says that a copy is ending: a start now is turned away at once.
        EXPECT_EQ(ReadBytes(h.dir / "Normbook.lock"), "");
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // A copy whose lock says it is ending but that never lets go: the wait has an end.
    char held = 0;
    const pid_t stuck = StartChild(
        [&](int ready) {
            FileOps files;
            const int lock = files.TryLock(h.dir / "Normbook.lock");
            files.MarkLock(lock, "ending");
            (void)!::write(ready, lock >= 0 ? "x" : "-", 1);
            for (;;) ::pause();
        },
        &held);
    ASSERT_GT(stuck, 0);
    EXPECT_EQ(held, 'x');
    DMEnvironment env = h.Env(true);
    env.endingCopyWaitMs = 200;
    h.dialogs.Clear();
    {
        TDM refused(env);
        EXPECT_TRUE(refused.StoreRefused());
        EXPECT_EQ(h.Errors(), std::vector<std::string>{std::string(kAlreadyOpen)});
    }
    ::kill(stuck, SIGKILL);
    ::waitpid(stuck, nullptr, 0);
}

// ---- temporary files and links ----------------------------------------------------------------

// The lock is always on a plain file of the data folder: a pipe or a file with another name
// elsewhere at the lock's name is replaced, never written through, and the lock then holds.
TEST(StoreLock, WhatElseHasTheLockFilesNameIsReplacedAndNeverWrittenThrough) {
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "a pipe" : "a second name of another file");
        TempDir dir, elsewhere;
        const std::string lock = dir / "Normbook.lock", other = elsewhere / "notes.txt";
        if (pipe) {
            ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0);
        } else {
            WriteBytes(other, "keep");
            ASSERT_EQ(::link(other.c_str(), lock.c_str()), 0) << "one file system for both folders";
        }
        FileOps files;
        const int held = files.TryLock(lock);
        ASSERT_GE(held, 0);
        files.MarkLock(held, "ending");
        struct stat st {};
        ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(ReadBytes(lock), "ending");
        if (!pipe) { EXPECT_EQ(ReadBytes(other), "keep"); }
        EXPECT_EQ(files.TryLock(lock), -1) << "the lock taken does not hold";
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{}) << "a temporary file is left";
        files.ReleaseLock(held);
    }
}

// A data folder nothing can be written to runs without the lock (nobody can save there); a
// folder in the lock file's place stops the start with a message that says so.
TEST(StoreLock, OnlyAReadOnlyFolderRunsUnlocked) {
    {
        Harness h;
        SampleStore(h);
        ASSERT_EQ(::mkdir((h.dir / "Normbook.lock").c_str(), 0755), 0);
        auto dm = h.Load();
        EXPECT_TRUE(dm->StoreRefused());
        EXPECT_EQ(h.terminations, 1);
        ASSERT_EQ(h.dialogs.log.size(), 1u);
        EXPECT_EQ(h.dialogs.log[0].text, std::string(kLockIsFolder) + (h.dir / "Normbook.lock") + kLockNeeded);
    }
    Harness h;
    SampleStore(h);
    nb::test::Unwritable readOnly(h.dir.path());
    if (!readOnly.Done()) GTEST_SKIP() << "cannot make a folder unwritable here";
    auto dm = h.Load();
    EXPECT_FALSE(dm->StoreRefused());
    EXPECT_TRUE(h.dialogs.log.empty());
    EXPECT_GT(dm->cliDepart.StoreRowCount(), 0u);
}

TEST(StoreSave, NothingPlantedAtTheTemporaryNameIsFollowed) {
    for (bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to another file");
        Harness h;
        TempDir outside;
        SampleStore(h);
        const std::string victim = outside / "letter.txt";
        if (!dangling) WriteBytes(victim, "письмо");
        fs::create_symlink(victim, h.dir / "Normbook.bin.tmp");
        auto dm = h.Load();
        dm->cliReps.Append();
        dm->cliReps.FieldByName("Name_Reps").SetAsString("Текущий ремонт");
        dm->cliReps.Post();
        ASSERT_TRUE(dm->SaveStoreTo(h.StorePath()));
        dm.reset();

        EXPECT_EQ(FilesIn(outside.path()),
                  dangling ? std::vector<std::string>{} : std::vector<std::string>{"letter.txt"});
        if (!dangling) { EXPECT_EQ(ReadBytes(victim), "письмо"); }
        EXPECT_TRUE(fs::is_symlink(h.dir / "Normbook.bin.tmp"));
        EXPECT_FALSE(fs::is_symlink(h.StorePath()));
        EXPECT_EQ(h.dir.Entries(), (std::vector<std::string>{"Normbook.bin", "Normbook.bin.tmp"}));
        EXPECT_EQ(h.Load()->cliReps.StoreRowCount(), 2u);
    }
}

TEST(StoreSave, AStoreThatIsALinkStaysOneAndKeepsItsPermissions) {
    Harness h;
    TempDir elsewhere;
    // The store kept in another folder, reached through a link in the data folder.
    {
        Harness maker;
        SampleStore(maker);
        fs::copy_file(maker.StorePath(), elsewhere / "plant.bin");
    }
    ::chmod((elsewhere / "plant.bin").c_str(), 0600);
    fs::create_symlink(elsewhere / "plant.bin", h.StorePath());
    auto dm = h.Load();
    ASSERT_EQ(dm->cliDepart.StoreRowCount(), 1u);
    dm->cliDepart.Append();
    dm->cliDepart.FieldByName("Name_Depart").SetAsString("Литейный цех");
    dm->cliDepart.Post();
    dm->BackupRequested = true;
    ASSERT_TRUE(dm->SaveStoreTo(h.StorePath()));
    dm.reset();

    EXPECT_TRUE(fs::is_symlink(h.StorePath()));
    EXPECT_EQ(fs::read_symlink(h.StorePath()), fs::path(elsewhere / "plant.bin"));
    EXPECT_EQ(FilesIn(elsewhere.path()), std::vector<std::string>{"plant.bin"});
    EXPECT_EQ(ModeOf(elsewhere / "plant.bin"), 0600u);
    const std::string backup = h.dir / TDM::BackupFileName(h.clock.now);
    EXPECT_EQ(ReadBytes(backup), ReadBytes(elsewhere / "plant.bin"));
    EXPECT_EQ(ModeOf(backup), 0600u);
    EXPECT_EQ(h.Load()->cliDepart.StoreRowCount(), 2u);
}

// The save keeps the rule of every writer of the program: a pipe in the store's place is no store
// to replace, and is left as it is.
TEST(StoreSave, APipeInTheStoresPlaceIsLeftAsItIs) {
    Harness h;
    ASSERT_EQ(::mkfifo(h.StorePath().c_str(), 0644), 0);
    auto dm = h.Fresh();
    h.dialogs.Clear();
    EXPECT_FALSE(dm->SaveStoreTo(h.StorePath()));
    EXPECT_EQ(h.Messages(),
              std::vector<std::string>{std::string(kSaveFailure) + h.StorePath() + "  Файл «" + h.StorePath() +
                                       "» не записан: это именованный канал, а не обычный файл; "
                                       "ничего не изменено"});
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(h.StorePath())));
    EXPECT_EQ(h.dir.Entries(), std::vector<std::string>{"Normbook.bin"});
}

TEST(StoreSave, APlainStoreKeepsItsPermissionBits) {
    for (unsigned mode : {0600u, 0640u, 0664u}) {
        Harness h;
        SampleStore(h);
        ::chmod(h.StorePath().c_str(), mode);
        auto dm = h.Load();
        ASSERT_TRUE(dm->SaveStoreTo(h.StorePath()));
        EXPECT_EQ(ModeOf(h.StorePath()), mode);
    }
    // A first store takes the mode any new file gets.
    const mode_t old = ::umask(027);
    Harness h;
    SampleStore(h);
    ::umask(old);
    EXPECT_EQ(ModeOf(h.StorePath()), 0640u);
}

namespace {
// Records which handles of files opened for reading are closed on a thread of their own.
class HoldingFiles : public FailingFiles {
public:
    std::vector<int> readOpened, closedLater;
    std::vector<std::string> readPaths;
    int OpenForRead(const std::string& path) override {
        const int h = FileOps::OpenForRead(path);
        if (path.find(".tmp.") != std::string::npos) return h;   // the save reading back its own file
        readOpened.push_back(h);
        readPaths.push_back(path);
        return h;
    }
    void CloseInBackground(int h) noexcept override {
        closedLater.push_back(h);
        FileOps::CloseInBackground(h);
    }
};
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}
}   // namespace

// The store being replaced stays open through the rename and is closed on a thread of its own
// afterwards; when the rename fails it is closed at once.
TEST(StoreSave, TheReplacedStoreIsLetGoOfAfterTheRename) {
    for (bool renameFails : {false, true}) {
        Harness h;
        SampleStore(h);
        HoldingFiles files;
        DMEnvironment env = h.Env(false);
        env.files = &files;
        TDM dm(env);
        FillSample(dm);
        const ino_t before = InodeOf(h.StorePath());
        if (renameFails) files.failOp = FailingFiles::kRename;
        EXPECT_EQ(dm.SaveStoreTo(h.StorePath()), !renameFails);
        ASSERT_EQ(files.readPaths, std::vector<std::string>{h.StorePath()});
        if (renameFails) {
            EXPECT_TRUE(files.closedLater.empty());
            EXPECT_FALSE(IsOpen(files.readOpened[0]));
            EXPECT_EQ(InodeOf(h.StorePath()), before);
        } else {
            EXPECT_EQ(files.closedLater, files.readOpened);
            EXPECT_NE(InodeOf(h.StorePath()), before);
        }
    }
}

TEST(StoreSave, LeftoversOfEarlierSavesAreRemovedAndNothingElse) {
    Harness h;
    TempDir outside;
    SampleStore(h);
    WriteBytes(outside / "keep.bin", "чужой файл");
    WriteBytes(h.dir / "Normbook.bin.tmp.ab12cd", "half a store");   // ours, crashed
    WriteBytes(h.dir / "Normbook.bin.tmp", "half a store");          // ours, an older version's name
    WriteBytes(h.dir / "Normbook.bin.tmp.keep", "not our pattern");
    WriteBytes(h.dir / "notes.tmp.ab12cd", "the user's");
    fs::create_symlink(outside / "keep.bin", h.dir / "Normbook.bin.tmp.zz99zz");   // our pattern, but a link
    auto dm = h.Load();
    ASSERT_TRUE(dm->SaveStoreTo(h.StorePath()));
    EXPECT_EQ(h.dir.Entries(), (std::vector<std::string>{"Normbook.bin", "Normbook.bin.tmp.keep",
                                                         "Normbook.bin.tmp.zz99zz", "notes.tmp.ab12cd"}));
    EXPECT_EQ(ReadBytes(outside / "keep.bin"), "чужой файл");
}

// ---- the backup copy --------------------------------------------------------------------------

namespace {
// Real files, except that the first write after the store is in place writes half of its runs,
// tells the test through a pipe and then waits to be killed.
class StallingBackup : public FileOps {
public:
    int signalFd = -1;
    bool storeInPlace = false;
    void Rename(const std::string& a, const std::string& b) override {
        FileOps::Rename(a, b);
        storeInPlace = true;
    }
    void WriteGather(int h, std::span<const std::string_view> runs) override {
        if (storeInPlace) {
            FileOps::WriteGather(h, runs.first(runs.size() / 2));
            (void)!::write(signalFd, "x", 1);
            for (;;) ::pause();
        }
        FileOps::WriteGather(h, runs);
    }
};
}   // namespace

TEST(StoreBackup, AKillDuringTheBackupLeavesNoDatedCopy) {
    Harness h;
    const std::string image = SampleStore(h);
    const pid_t pid = StartChild([&](int ready) {
        StallingBackup files;
        files.signalFd = ready;
        ScriptedDialogs dialogs;
        DMEnvironment env = h.Env(true, false);
        env.files = &files;
        env.dialogs = &dialogs;
        TDM dm(env);
        dm.BackupRequested = true;
        dm.SaveStoreTo(dm.StorePath());
        ::_exit(0);
    });
    ASSERT_GT(pid, 0) << "the backup was never started";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    for (const std::string& name : h.dir.Entries()) EXPECT_EQ(name.find("Резервная"), std::string::npos) << name;
    EXPECT_EQ(ReadBytes(h.StorePath()), image);   // the store itself was complete before the copy began

    // The next run clears the half copy away and makes a whole one.
    auto dm = h.Load();
    dm->BackupRequested = true;
    ASSERT_TRUE(dm->SaveStoreTo(h.StorePath()));
    const std::string backup = TDM::BackupFileName(h.clock.now);
    EXPECT_EQ(h.dir.Entries(), (std::vector<std::string>{"Normbook.bin", backup}));
    EXPECT_EQ(ReadBytes(h.dir / backup), ReadBytes(h.StorePath()));
}

// ---- a disk that fills up part way ------------------------------------------------------------

namespace {
// Runs `body` in a child process whose files cannot grow past `limit` bytes: a write beyond it
// fails with "file too large" (its signal ignored), the way a full disk stops a save.
template <class F>
int WithFileSizeLimit(std::uint64_t limit, F body) {
    return InChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit r{};
        r.rlim_cur = r.rlim_max = limit;
        if (::setrlimit(RLIMIT_FSIZE, &r) != 0) return 98;
        return body();
    });
}

const char kTooLarge[] = "Ошибка записи: Файл слишком велик";
}   // namespace

TEST(StoreSave, AGatheredWriteGoesOnAcrossCallsAndTellsHowFarItGot) {
    // Empty runs, more runs than one system call takes, and one run larger than the stretch the
    // system is handed at a time.
    std::vector<std::string> owned;
    for (int i = 0; i < 3000; ++i)
        owned.emplace_back(static_cast<std::size_t>(i % 17), static_cast<char>('a' + i % 26));
    std::string big(std::size_t{33} << 20, '\0');
    for (std::size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>(i / 4093);
    std::vector<std::string_view> runs(owned.begin(), owned.end());
    runs.insert(runs.begin() + 1500, big);
    std::string all;
    for (std::string_view r : runs) all += r;

    TempDir dir;
    const std::string path = dir / "runs.bin";
    {
        FileOps files;
        const int fd = files.OpenForWrite(path, true);
        files.WriteGather(fd, runs);
        files.CloseFile(fd);
        EXPECT_TRUE(ReadBytes(path) == all);
        fs::remove(path);
    }
    // The file may not grow past a byte before everything, inside the big run, near the end.
    for (std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{all.size() / 2}, std::uint64_t{all.size() - 3}}) {
        SCOPED_TRACE(limit);
        const int rc = WithFileSizeLimit(limit, [&] {
            FileOps files;
            const int fd = files.OpenForWrite(path, true);
            try {
                files.WriteGather(fd, runs);
            } catch (const WriteFailure& e) {
                if (e.written != limit) return 2;
                return std::string(e.what()) == kTooLarge ? 0 : 3;
            }
            return 1;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_TRUE(ReadBytes(path) == all.substr(0, limit)) << "the bytes before the failure are all there";
        fs::remove(path);
    }
}

TEST(StoreSave, ADiskFullPartWayNamesTheTableOfItsRecordAndKeepsThePreviousStore) {
    Harness h;
    const std::string image = SampleStore(h);
    const std::vector<std::size_t> at = RecordOffsets(image);
    std::vector<std::string> names;
    const auto fresh = h.Fresh();
    for (Table* t : fresh->Tables()) names.push_back(t->Name());
    struct Case {
        std::uint64_t limit;
        int table;   // whose record the save stops in; -1: the store fits exactly
    };
    const Case cases[] = {
        {0, 0}, {at[1], 1}, {at[5] + 2, 5}, {at[13] + 9, 13}, {image.size() - 1, 13}, {image.size(), -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const int rc = WithFileSizeLimit(c.limit, [&] {
            ScriptedDialogs dialogs;
            DMEnvironment env = h.Env(true, false);
            env.dialogs = &dialogs;
            TDM dm(env);
            const bool saved = dm.SaveStoreTo(dm.StorePath());
            std::vector<std::string> expected;
            if (c.table >= 0)
                expected.push_back(kSaveFailure + names[static_cast<std::size_t>(c.table)] + "  " + kTooLarge);
            if (saved != (c.table < 0)) return 1;
            if (dialogs.Texts() == expected) return 0;
            for (const std::string& m : dialogs.Texts()) std::fprintf(stderr, "shown: %s\n", m.c_str());
            return 2;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(ReadBytes(h.StorePath()), image);
        EXPECT_EQ(h.dir.Entries(), std::vector<std::string>{"Normbook.bin"}) << "no temporary file is left";
    }
}

// ---- a data folder that is a plain file -------------------------------------------------------

TEST(StoreLoad, DataThatIsAFileIsReportedAndTheExitSavesNothing) {
    Harness h;
    WriteBytes(h.dir / "Data", "not a folder");
    h.settings.values["HDD_Save_Base"] = "True";
    DMEnvironment env = h.Env(true, true);
    env.dataDir.clear();
    env.exePath = h.dir / "Normbook";
    {
        TDM dm(env);
        dm.BackupRequested = true;
        EXPECT_EQ(h.dialogs.Texts(),
                  std::vector<std::string>{"Невозможно создать директорию /Data " + h.dir / "Data/"});
        EXPECT_EQ(h.Errors().size(), 1u);
        for (Table* t : dm.Tables()) EXPECT_FALSE(t->Active()) << t->Name();
        h.dialogs.Clear();
    }
    EXPECT_TRUE(h.dialogs.log.empty()) << h.dialogs.log[0].text;   // no save error at exit
    EXPECT_EQ(h.settings.values["HDD_Save_Base"], "True");
    EXPECT_EQ(ReadBytes(h.dir / "Data"), "not a folder");
    EXPECT_EQ(h.dir.Entries(), (std::vector<std::string>{"Data"}));
}

// ---- packets that know when they are damaged --------------------------------------------------

// The check value of two stretches from each one's alone, wherever the cut falls (an empty
// stretch on either side included) and for a second stretch far longer than the first.
TEST(PacketCheckValue, TwoStretchesCombineIntoTheValueOfBoth) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += static_cast<char>((i * 131 + 7) % 251);
    const std::uint32_t whole = Crc32c(text.data(), text.size());
    for (std::size_t cut :
         {std::size_t{0}, std::size_t{1}, std::size_t{9}, std::size_t{1024}, text.size() - 1, text.size()}) {
        const std::uint32_t first = Crc32c(text.data(), cut), second = Crc32c(text.data() + cut, text.size() - cut);
        EXPECT_EQ(Crc32cCombine(first, second, text.size() - cut), whole) << "cut at " << cut;
    }
    const std::string big(std::size_t{5} << 20, 'z');
    EXPECT_EQ(Crc32cCombine(Crc32c("ab", 2), Crc32c(big.data(), big.size()), big.size()),
              Crc32c(("ab" + big).data(), big.size() + 2));
}

TEST(PacketCheckValue, Crc32cOfKnownTextsOnEveryRoute) {
    EXPECT_EQ(Crc32c("123456789", 9), 0xE3069283u);
    EXPECT_EQ(Crc32cPortable("123456789", 9), 0xE3069283u);
    EXPECT_EQ(Crc32c("", 0), 0u);
    // Every length and alignment up to a few words, and one value continued in two parts.
    std::string data;
    for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>(i * 37 + 11));
    for (std::size_t off = 0; off < 9; ++off)
        for (std::size_t n = 0; off + n <= data.size(); n += 7) {
            const std::uint32_t a = Crc32c(data.data() + off, n);
            ASSERT_EQ(a, Crc32cPortable(data.data() + off, n)) << off << " " << n;
            ASSERT_EQ(Crc32c(data.data() + off + n / 2, n - n / 2, Crc32c(data.data() + off, n / 2)), a);
        }
    // Long runs, where the instruction works three lanes at once.
    std::string big;
    for (int i = 0; i < 200000; ++i) big.push_back(static_cast<char>((i * 2654435761u) >> 13));
    for (std::size_t n : {24575u, 24576u, 24577u, 49165u, 73728u, 199999u})
        for (std::size_t off : {0u, 3u}) {
            ASSERT_EQ(Crc32c(big.data() + off, n), Crc32cPortable(big.data() + off, n)) << n << " " << off;
            const std::size_t half = n / 2;
            ASSERT_EQ(Crc32c(big.data() + off + half, n - half, Crc32c(big.data() + off, half)),
                      Crc32cPortable(big.data() + off, n));
        }

    // A packet long enough that its value is worked out in stretches checks out, and one flipped
    // bit anywhere in it fails.
    Harness h;
    auto dm = h.Fresh();
    for (int i = 0; i < 9000; ++i) {
        dm->cliReps.Append();
        dm->cliReps.FieldByName("Name_Reps").SetAsString("Ремонт узла № " + std::to_string(i));
        dm->cliReps.Post();
    }
    std::string packet;
    dm->cliReps.SaveToStream(packet);
    ASSERT_GT(packet.size(), 2u * 96 * 1024);   // more than one stretch
    EXPECT_EQ(CheckPacket(packet), PacketCheck::Good);
    EXPECT_EQ(Crc32cPortable(packet.data(), packet.size() - 4), Le32(packet, packet.size() - 4));
    for (std::size_t at : {std::size_t{20}, packet.size() / 2, packet.size() - 5}) {
        std::string bad = packet;
        bad[at] ^= 0x10;
        EXPECT_EQ(CheckPacket(bad), PacketCheck::Failed) << at;
    }
}

TEST(PacketCheckValue, EveryBitFlipOfAStoreIsRefusedOrHarmless) {
    Harness h;
    const std::string image = SampleStore(h);
    auto dm = h.Fresh();
    ASSERT_EQ(dm->LoadStoreImage(image), 0);
    // The values each table holds, written out again: equal packets, equal values.
    auto values = [&dm] {
        std::string all;
        for (Table* t : dm->Tables()) t->SaveToStream(all);
        return all;
    };
    const std::string reference = values();
    ASSERT_EQ(reference, StoreOf(Packets(image)).substr(image.size() - reference.size()));
    int refused = 0, harmless = 0;
    for (std::size_t bit = 0; bit < image.size() * 8; ++bit) {
        std::string flipped = image;
        flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        h.dialogs.Clear();
        if (dm->LoadStoreImage(flipped) != 0) {
            ++refused;
            ASSERT_EQ(h.Messages().front(), "Невозможно считать локальную копию данных!");
            continue;
        }
        ASSERT_EQ(values(), reference) << "a flip of bit " << bit << " changed the values";
        ++harmless;
    }
    // Flips inside the copies of earlier packets are never read; every other flip is refused.
    EXPECT_GT(refused, 0);
    EXPECT_GT(harmless, 0);
}

TEST(PacketCheckValue, StoresOfVersionOnePacketsAreStillRead) {
    Harness h;
    const std::string image = SampleStore(h);
    std::vector<std::string> packets = Packets(image);
    for (std::string& p : packets) {
        ASSERT_EQ(CheckPacket(p), PacketCheck::Good);
        p.resize(p.size() - 4);   // version 1 packets end with their rows
        p[4] = 1;
        ASSERT_EQ(CheckPacket(p), PacketCheck::Unchecked);
    }
    auto fresh = h.Fresh();
    ASSERT_EQ(fresh->LoadStoreImage(image), 0);
    auto old = h.Fresh();
    ASSERT_EQ(old->LoadStoreImage(StoreOf(packets)), 0);
    EXPECT_EQ(AllRows(*old), AllRows(*fresh));
}

// ---- what a packet may claim

// A cliNormbookView packet of one field, ID_RepCath, whose every row is `row` (its null mask,
// then its value when it has one), with a check value that holds.
std::string ViewPacket(std::uint32_t rows, const std::string& row) {
    std::string p = "NBPK";
    auto put = [&p](std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) p.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put(2, 2);      // version
    put(1, 2);      // fields
    put(rows, 4);   // rows
    const std::string name = "ID_RepCath";
    p.push_back(static_cast<char>(name.size()));
    p += name;
    p.push_back(1);   // a whole number
    put(0, 4);        // size, scale, flags
    p.reserve(p.size() + rows * row.size() + 4);
    for (std::uint32_t i = 0; i < rows; ++i) p += row;
    put(Crc32c(p.data(), p.size()), 4);
    return p;
}

// A small packet whose rows hold nothing would take many times its size in memory: it is refused
// as damaged, whether read whole or in parts, before room is made for its rows. Rows that hold
// only their key still load.
TEST(StoreLoad, APacketOfRowsWithoutValuesIsRefusedBeforeItTakesMemory) {
    const std::string empty = ViewPacket(1u << 20, std::string(1, '\x01'));   // 1 MB, every value null
    Table view("cliNormbookView", DefsNormbookView());
    try {
        view.LoadFromStream(empty);
        ADD_FAILURE() << "loaded " << view.StoreRowCount() << " rows";
    } catch (const DataError& e) {
        EXPECT_EQ(
            std::string(e.what()).rfind(
                std::string("Таблица cliNormbookView: пакет данных испорчен (") + kRowsBeyondPacket + ", байт ", 0),
            0u)
            << e.what();
    }
    EXPECT_FALSE(view.Active());

    Harness h;
    std::vector<std::string> packets;
    auto first = h.Fresh();
    for (Table* t : first->Tables()) t->SaveToStream(packets.emplace_back());
    packets.back() = empty;
    const std::string image = StoreOf(packets);
    for (const LoadOptions& how : {LoadOptions{}, LoadOptions{1, 1, std::size_t{1} << 16}}) {
        auto dm = h.Fresh();
        h.dialogs.Clear();
        EXPECT_EQ(ReadStoreImage(image, dm->Tables(), h.dialogs, nullptr, how), 1);
        EXPECT_EQ(h.Messages(), std::vector<std::string>{kReadFailure});
        EXPECT_FALSE(dm->cliNormbookView.Active());
        EXPECT_TRUE(dm->cliRepCath.Active());
    }

    view.LoadFromStream(ViewPacket(100000, std::string("\0\x07\0\0\0", 5)));
    EXPECT_EQ(view.StoreRowCount(), 100000u);
}

// ---- reasons in Russian -----------------------------------------------------------------------

TEST(StoreSave, SystemReasonsAreRussian) {
    const std::pair<int, const char*> cases[] = {
        {ENOSPC, "На диске нет свободного места"},
        {EACCES, "Доступ запрещен"},
        {EROFS, "Файловая система доступна только для чтения"},
    };
    for (const auto& [err, text] : cases) EXPECT_EQ(SystemReason(err), text);
    EXPECT_EQ(ErrorText(std::bad_alloc()), "Недостаточно памяти");

    // A save that runs out of memory says so in Russian, and the previous store stays.
    struct NoMemory : FileOps {
        void WriteGather(int, std::span<const std::string_view>) override { throw std::bad_alloc(); }
    };
    Harness h;
    const std::string image = SampleStore(h);
    NoMemory files;
    DMEnvironment env = h.Env(true, false);
    env.files = &files;
    TDM dm(env);
    h.dialogs.Clear();
    EXPECT_FALSE(dm.SaveStoreTo(dm.StorePath()));
    EXPECT_EQ(h.Messages(),
              std::vector<std::string>{"Ошибка при сохранении данных на диск. cliLostDayMiscPC  Недостаточно памяти"});
    EXPECT_EQ(ReadBytes(h.StorePath()), image);
    EXPECT_EQ(h.dir.Entries(), std::vector<std::string>{"Normbook.bin"});
}
