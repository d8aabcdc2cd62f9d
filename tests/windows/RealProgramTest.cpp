// The program itself in processes of its own, on the offscreen platform: a shutdown's or a
// closed terminal's signal saves the session, and a second copy on the same data is refused.
// On an X display: the exit through the main window's close box, every box answered with Enter.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <memory>
#include <set>

#include "data/DMFrm.h"
#include "data/Dialogs.h"
#include "tests/support/ScriptedDialogs.h"
#if NB_HAVE_XCB
#include "tests/support/XDriver.h"
#endif

namespace {

// A folder with a copy of the program and a store of one department beside it.
class Installation {
public:
    Installation() {
        EXPECT_TRUE(dir.isValid());
        EXPECT_TRUE(QFile::copy(QStringLiteral(NB_PROGRAM), Program()));
        EXPECT_TRUE(QDir(dir.path()).mkdir("Data"));
        nb::ScriptedDialogs quiet;
        nb::DMEnvironment env;
        env.dialogs = &quiet;
        env.dataDir = DataDir().toStdString();
        env.loadStore = false;
        env.saveOnDestroy = false;
        nb::TDM first(env);
        first.cliDepart.Insert();
        first.cliDepart.FieldByName("Name_Depart").SetAsString("Энергетический цех");
        first.cliDepart.Post();
        EXPECT_TRUE(first.SaveStoreTo(first.StorePath()));
    }
    QString Program() const { return dir.filePath("Normbook"); }
    QString DataDir() const { return dir.filePath("Data"); }
    QString Store() const { return dir.filePath("Data/Normbook.bin"); }
    QString Ini() const { return dir.filePath("Normbook.ini"); }

    // Starts the program; `commands` are run by it once it is up (an insert leaves a row pending).
    // With `display` it runs on that X display instead of the offscreen platform.
    // `probe` sets NB_STARTUP_PROBE (the start-up benchmark's line).
    std::unique_ptr<QProcess> Start(const QString& commands = QString(), const QString& display = QString(),
                                    bool probe = false) const {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("NB_STARTUP_PROBE");
        if (probe) env.insert("NB_STARTUP_PROBE", "1");
        env.insert("QT_QPA_PLATFORM", display.isEmpty() ? "offscreen" : "xcb");
        if (!display.isEmpty()) env.insert("DISPLAY", display);
        env.remove("NB_SCREENSHOT");
        if (!commands.isEmpty()) env.insert("NB_SCREENSHOT_OPEN", commands);
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(dir.path());
        p->start(Program(), {});
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    // Departments in the store, or -1 when it does not load.
    int Departments() const {
        nb::ScriptedDialogs quiet;
        nb::DMEnvironment env;
        env.dialogs = &quiet;
        env.dataDir = DataDir().toStdString();
        env.loadStore = false;
        env.saveOnDestroy = false;
        nb::TDM dm(env);
        QFile f(Store());
        if (!f.open(QIODevice::ReadOnly)) return -1;
        const QByteArray bytes = f.readAll();
        if (dm.LoadStoreImage(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))) != 0) return -1;
        return static_cast<int>(dm.cliDepart.StoreRowCount());
    }

    QTemporaryDir dir;
};

// Waits until the program says its start-up commands have run; `err` gets its error output.
bool WaitUntilUp(QProcess& p, QByteArray* seen = nullptr) {
    QByteArray err;
    for (int i = 0; i < 200 && !err.contains("NB_SCREENSHOT_OPEN: done"); ++i) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError();
        if (p.state() == QProcess::NotRunning) break;
    }
    if (seen) *seen = err;
    return err.contains("NB_SCREENSHOT_OPEN: done");
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}   // namespace

TEST(RealProgram, SigtermAndSighupSaveThePendingRowWithItsFlagsAndAskNothing) {
    const int kinds[] = {SIGTERM, SIGHUP};
    Installation places[2];
    std::unique_ptr<QProcess> programs[2];
    // Both at once: each is started, inserts a department and is left with the row pending.
    for (int i = 0; i < 2; ++i) programs[i] = places[i].Start("OpenDepart,DataSetInsert1");
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(WaitUntilUp(*programs[i])) << "the program did not come up";
        ::kill(static_cast<pid_t>(programs[i]->processId()), kinds[i]);
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i == 0 ? "SIGTERM" : "SIGHUP");
        QProcess& p = *programs[i];
        ASSERT_TRUE(p.waitForFinished(20000)) << "the program is still running (waiting for an answer?)";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_EQ(places[i].Departments(), 2) << "the pending row is not in the store";
        const QByteArray ini = Read(places[i].Ini());
        EXPECT_TRUE(ini.contains("HDD_Save_Base=True")) << ini.constData();
        EXPECT_TRUE(ini.contains("LocalVersion=True")) << ini.constData();
        EXPECT_TRUE(QDir(places[i].DataDir()).entryList({"Резервная_копия_данных_*.bin"}).isEmpty());
    }
}

TEST(RealProgram, ASecondCopyOnTheSameDataIsRefusedAndWritesNothing) {
    Installation place;
    auto first = place.Start("OpenDepart,DataSetInsert1");
    ASSERT_TRUE(WaitUntilUp(*first));
    const QByteArray store = Read(place.Store());
    const QByteArray ini = Read(place.Ini());
    const QStringList files = QDir(place.DataDir()).entryList(QDir::Files);

    // The second copy shows its message (nobody answers it here) and is then told to end.
    auto second = place.Start();
    second->waitForFinished(1000);
    if (second->state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(second->processId()), SIGTERM);
    ASSERT_TRUE(second->state() == QProcess::NotRunning || second->waitForFinished(20000));
    EXPECT_EQ(Read(place.Store()), store);
    EXPECT_EQ(Read(place.Ini()), ini);
    EXPECT_EQ(QDir(place.DataDir()).entryList(QDir::Files), files);

    // The first copy still has the data and saves them at its end.
    ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(20000));
    EXPECT_EQ(place.Departments(), 2);
}

// The start-up benchmark times a start up to the probe's line: it comes once the message loop
// runs with the window shown (before the start-up commands), and only when asked for.
TEST(RealProgram, TheStartupProbeSaysWhenTheMainWindowIsUp) {
    for (const bool probe : {true, false}) {
        Installation place;
        auto p = place.Start("OpenDepart", QString(), probe);
        QByteArray err;
        ASSERT_TRUE(WaitUntilUp(*p, &err)) << err.constData();
        const qsizetype up = err.indexOf("NB_STARTUP_PROBE: up"), done = err.indexOf("NB_SCREENSHOT_OPEN: done");
        if (probe) {
            EXPECT_GE(up, 0) << err.constData();
            EXPECT_LT(up, done) << err.constData();
        } else {
            EXPECT_EQ(up, -1) << err.constData();
        }
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
        ASSERT_TRUE(p->waitForFinished(20000));
    }
}

TEST(RealProgram, ALostDisplaySavesThePendingRow) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "no Xvfb";
    QProcess server;
    server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    ASSERT_TRUE(server.waitForStarted(10000));
    QByteArray number;
    for (int i = 0; i < 100 && !number.contains('\n'); ++i) {
        server.waitForReadyRead(100);
        number += server.readAllStandardOutput();
    }
    ASSERT_TRUE(number.contains('\n')) << "Xvfb gave no display";
    Installation place;
    auto program = place.Start("OpenDepart,DataSetInsert1", ":" + QString::fromLatin1(number.trimmed()));
    const bool up = WaitUntilUp(*program);
    server.kill();   // the display goes away under the running program
    server.waitForFinished(10000);
    ASSERT_TRUE(up) << "the program did not come up";
    ASSERT_TRUE(program->state() == QProcess::NotRunning || program->waitForFinished(20000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << "the program crashed";
    EXPECT_EQ(place.Departments(), 2) << "the pending row is not in the store";
    EXPECT_TRUE(Read(place.Ini()).contains("HDD_Save_Base=True"));
}

namespace {

// An X server of the test's own.
class VirtualDisplay {
public:
    VirtualDisplay() {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty()) return;
        server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!server_.waitForStarted(10000)) return;
        QByteArray number;
        for (int i = 0; i < 100 && !number.contains('\n'); ++i) {
            server_.waitForReadyRead(100);
            number += server_.readAllStandardOutput();
        }
        if (number.contains('\n')) name_ = ":" + QString::fromLatin1(number.trimmed());
    }
    ~VirtualDisplay() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill();
        server_.waitForFinished(5000);
    }
    const QString& Name() const { return name_; }

private:
    QProcess server_;
    QString name_;
};

// A file or folder this process cannot write: without its write permission, and for root, whom
// permissions do not stop, immutable. Undone when the guard goes, so that the folder can be removed.
class Unwritable {
public:
    explicit Unwritable(const QString& path) : path_(path.toStdString()) {
        if (::geteuid() != 0) {
            struct stat st {};
            done_ = ::stat(path_.c_str(), &st) == 0 && ::chmod(path_.c_str(), st.st_mode & ~0222u) == 0;
            mode_ = st.st_mode & 07777;
        } else {
            done_ = SetImmutable(true);
        }
    }
    ~Unwritable() {
        if (!done_) return;
        if (::geteuid() != 0)
            ::chmod(path_.c_str(), mode_);
        else
            SetImmutable(false);
    }
    Unwritable(const Unwritable&) = delete;
    Unwritable& operator=(const Unwritable&) = delete;
    bool Done() const { return done_; }

private:
    bool SetImmutable(bool on) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
    std::string path_;
    unsigned mode_ = 0;
    bool done_ = false;
};

}   // namespace

#if NB_HAVE_XCB
TEST(RealProgram, TheCloseBoxWithUnwritableSettingsSavesTheStoreAndReportsTheSettingsOnce) {
    VirtualDisplay display;
    if (display.Name().isEmpty()) GTEST_SKIP() << "no Xvfb";
    // On X the platform's session-bus library keeps a buffer to the end; in a sanitizer build
    // that would be the exit code.
    QTemporaryDir tools;
    QFile suppressions(tools.filePath("lsan.supp"));
    ASSERT_TRUE(suppressions.open(QIODevice::WriteOnly) && suppressions.write("leak:libdbus-1.so\n") > 0);
    suppressions.close();
    const QByteArray lsanBefore = qgetenv("LSAN_OPTIONS");
    qputenv("LSAN_OPTIONS", "suppressions=" + suppressions.fileName().toLocal8Bit());
    struct Restore {
        QByteArray value;
        ~Restore() { value.isNull() ? qunsetenv("LSAN_OPTIONS") : qputenv("LSAN_OPTIONS", value); }
    } restore{lsanBefore};
    enum Case { SettingsAreFolders, SettingsAreReadOnly, ProgramFolderIsReadOnly };
    for (const Case c : {SettingsAreFolders, SettingsAreReadOnly, ProgramFolderIsReadOnly}) {
        SCOPED_TRACE(c == SettingsAreFolders    ? "folders"
                     : c == SettingsAreReadOnly ? "read-only files"
                                                : "read-only folder");
        Installation place;
        const QString mainIni = place.Ini(), windowsIni = place.dir.filePath("Normbook.INI");
        std::vector<std::unique_ptr<Unwritable>> locks;
        if (c == SettingsAreFolders) {
            ASSERT_TRUE(QDir().mkdir(mainIni) && QDir().mkdir(windowsIni));
        } else if (c == SettingsAreReadOnly) {
            for (const QString& f : {mainIni, windowsIni}) {
                QFile ini(f);
                ASSERT_TRUE(ini.open(QIODevice::WriteOnly) && ini.write("[TMainForm]\nHDD_Save_Base=True\n") > 0);
                ini.close();
                locks.push_back(std::make_unique<Unwritable>(f));
            }
        } else {
            locks.push_back(std::make_unique<Unwritable>(place.dir.path()));   // Data/ stays writable
        }
        for (const auto& l : locks)
            if (!l->Done()) GTEST_SKIP() << "cannot make a file unwritable here";

        // A department added and posted in its data window, which stays open.
        auto program = place.Start("OpenDepart,DataSetInsert1,DataSetPost1", display.Name());
        QByteArray err;
        ASSERT_TRUE(WaitUntilUp(*program, &err)) << err.constData();
        nb::test::XDriver x(display.Name().toStdString());
        ASSERT_TRUE(x.Ok());
        xcb_window_t mainWindow = 0;
        for (const auto& w : x.Shown())
            if (w.title.find("Учет нормативов") != std::string::npos) mainWindow = w.id;
        ASSERT_NE(mainWindow, 0u) << "the main window is not on the display";

        // The close box; then each box the program shows is answered with Enter.
        x.Close(mainWindow);
        std::set<xcb_window_t> boxes;
        for (int i = 0; i < 400 && program->state() != QProcess::NotRunning; ++i) {
            for (const auto& w : x.Shown())
                if (w.id != mainWindow) {
                    boxes.insert(w.id);
                    x.PressKey(w.id, 0xff0d);   // Return
                }
            program->waitForFinished(100);
        }
        ASSERT_EQ(program->state(), QProcess::NotRunning) << "the program is still running";
        err += program->readAllStandardError();
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << err.constData();
        EXPECT_EQ(program->exitCode(), 0) << err.constData();
        EXPECT_EQ(place.Departments(), 2) << "the new department is not in the store";
        // The backup question, then the one report of the settings that could not be written.
        EXPECT_EQ(boxes.size(), 2u);
    }
}
#endif
