// The program itself in processes of its own, on the offscreen platform: a shutdown's or a
// closed terminal's signal saves the session, and a second copy on the same data is refused.
// On an X display: the exit through the main window's close box, every box answered with Enter.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <memory>
#include <set>

#include "data/DMFrm.h"
#include "data/Dialogs.h"
#include "tests/support/DemoStore.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/Unwritable.h"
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
        EXPECT_TRUE(nbtest::WriteStore(DataDir().toStdString(), nbtest::OneDepartmentStore));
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
        if (launcher.isEmpty())
            p->start(Program(), {});
        else
            p->start(launcher.first(), launcher.mid(1) << Program());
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
    QStringList launcher;   // the program runs through this command when set (another user's)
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
        std::vector<std::unique_ptr<nb::test::Unwritable>> locks;
        if (c == SettingsAreFolders) {
            ASSERT_TRUE(QDir().mkdir(mainIni) && QDir().mkdir(windowsIni));
        } else if (c == SettingsAreReadOnly) {
            for (const QString& f : {mainIni, windowsIni}) {
                QFile ini(f);
                ASSERT_TRUE(ini.open(QIODevice::WriteOnly) && ini.write("[TMainForm]\nHDD_Save_Base=True\n") > 0);
                ini.close();
                locks.push_back(std::make_unique<nb::test::Unwritable>(f.toStdString()));
            }
        } else {
            locks.push_back(
                std::make_unique<nb::test::Unwritable>(place.dir.path().toStdString()));   // Data/ stays writable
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

namespace {

// Starts the program and gives it `ms` milliseconds to come up; then it is ended as a shutdown
// ends it. Its error output holds the text of a box that the end closed unread.
struct CopyRun {
    bool up = false;
    QByteArray err;
};
CopyRun StartAndEnd(const Installation& place, int ms) {
    CopyRun r;
    auto p = place.Start("OpenDepart");
    for (int i = 0; i < ms / 100 && !r.err.contains("NB_SCREENSHOT_OPEN: done"); ++i) {
        p->waitForReadyRead(100);
        r.err += p->readAllStandardError();
        if (p->state() == QProcess::NotRunning) break;
    }
    r.up = r.err.contains("NB_SCREENSHOT_OPEN: done");
    if (p->state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
    EXPECT_TRUE(p->state() == QProcess::NotRunning || p->waitForFinished(20000));
    r.err += p->readAllStandardError();
    return r;
}

}   // namespace

// Whatever has the lock file's name, two copies never run on the same data: a planted link is
// replaced by a lock file of the data folder's own (its target left alone), a lock file this user
// cannot open or may only read locks all the same, and a folder in its place stops the start with
// a message that says so.
TEST(RealProgram, ALockFileThatIsALinkAFolderOrUnopenableStillKeepsASecondCopyOut) {
    const bool root = ::geteuid() == 0;
    const bool otherUser = root && !QStandardPaths::findExecutable("setpriv").isEmpty();
    const QStringList asOther{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    enum Case { Link, Folder, Unopenable, HeldByAnotherUser };
    for (const Case c : {Link, Folder, Unopenable, HeldByAnotherUser}) {
        SCOPED_TRACE(c == Link         ? "a link"
                     : c == Folder     ? "a folder"
                     : c == Unopenable ? "unopenable"
                                       : "another user's");
        if (root && !otherUser && c >= Unopenable) continue;   // nothing stops root's own open
        if (!root && c == HeldByAnotherUser) continue;
        Installation place;
        const QString lock = place.DataDir() + "/Normbook.lock";
        const QString elsewhere = place.dir.filePath("elsewhere.lock");
        if (root && c >= Unopenable) {
            // The copies of another user: the program folder they may read, the data folder
            // and the store they may write.
            ASSERT_EQ(::chmod(place.dir.path().toLocal8Bit().constData(), 0755), 0);
            ASSERT_EQ(::chmod(place.DataDir().toLocal8Bit().constData(), 0777), 0);
            ASSERT_EQ(::chmod(place.Store().toLocal8Bit().constData(), 0666), 0);
        }
        if (c == Link) {
            QFile target(elsewhere);
            ASSERT_TRUE(target.open(QIODevice::WriteOnly) && target.write("keep") == 4);
            target.close();
            ASSERT_TRUE(QFile::link(elsewhere, lock));
        } else if (c == Folder) {
            ASSERT_TRUE(QDir().mkdir(lock));
        } else if (c == Unopenable) {
            QFile f(lock);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.close();
            ASSERT_EQ(::chmod(lock.toLocal8Bit().constData(), 0), 0);
        }
        const QByteArray store = Read(place.Store());

        if (c == Folder) {
            // Neither copy starts on the data; each says why.
            for (int copy = 0; copy < 2; ++copy) {
                const CopyRun r = StartAndEnd(place, 2500);
                EXPECT_FALSE(r.up) << "copy " << copy << " runs without a lock";
                EXPECT_TRUE(r.err.contains(QByteArray(nb::kLockIsFolder) + lock.toUtf8())) << r.err.constData();
            }
            EXPECT_EQ(Read(place.Store()), store);
            EXPECT_TRUE(QFileInfo(lock).isDir());
            continue;
        }

        // The first copy comes up with a row pending; the second is refused.
        if (c == Unopenable && root) place.launcher = asOther;
        auto first = place.Start("OpenDepart,DataSetInsert1");
        QByteArray err;
        ASSERT_TRUE(WaitUntilUp(*first, &err)) << err.constData();
        if (c == HeldByAnotherUser) place.launcher = asOther;
        const CopyRun second = StartAndEnd(place, 2500);
        EXPECT_FALSE(second.up) << "a second copy runs on the same data";
        EXPECT_TRUE(second.err.contains(nb::kAlreadyOpen)) << second.err.constData();
        EXPECT_EQ(Read(place.Store()), store) << "the second copy wrote the store";

        ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
        ASSERT_TRUE(first->waitForFinished(20000));
        EXPECT_EQ(first->exitCode(), 0);
        EXPECT_EQ(place.Departments(), 2) << "the first copy's row is not in the store";
        const QFileInfo now(lock);
        EXPECT_TRUE(now.isFile() && !now.isSymLink()) << "the lock file is not the data folder's own";
        if (c == Link) { EXPECT_EQ(Read(elsewhere), "keep") << "the link was followed"; }
    }
}
