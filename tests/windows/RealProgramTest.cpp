// The program itself in processes of its own, on the offscreen platform: a shutdown's or a
// closed terminal's signal saves the session, and a second copy on the same data is refused.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

#include "data/DMFrm.h"
#include "data/Dialogs.h"
#include "tests/support/ScriptedDialogs.h"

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
