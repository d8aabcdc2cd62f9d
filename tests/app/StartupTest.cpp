// The start-up and shut-down sequence.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "app/AboutFrm.h"
#include "app/Application.h"
#include "app/MainFrm.h"
#include "app/ManagerFrm.h"
#include "app/Messages.h"
#include "app/RegisterWindows.h"
#include "data/DMFrm.h"
#include "data/table/Table.h"
#include "tests/support/ScriptedDialogs.h"
#include "widgets/IniSettings.h"
#include "widgets/Messages.h"

namespace {

// Runs the application object in a temporary folder, with its message boxes replaced by scripted
// ones. Each test takes Options(), puts its own callbacks in, builds nb::Application and then
// either calls Run() or goes through Start() and Stop() itself to look at the state in between.
// Callbacks that capture the test's locals do so by reference, so those locals are declared before
// the Application and outlive it.
class StartupTest : public ::testing::Test {
protected:
    // The path is worked out at the call, so a test that swaps `dir` has to call this afterwards.
    // The settings files and the Data folder are then looked for beside this exePath.
    nb::StartupOptions Options() {
        nb::StartupOptions o;
        o.exePath = dir.filePath("Normbook");
        o.dialogs = &dialogs;
        o.loadTranslations = false;
        return o;
    }
    QTemporaryDir dir;
    nb::ScriptedDialogs dialogs;
};

TEST_F(StartupTest, ADataModuleThatCannotBeMadeGivesOneBoxAndTheProgramEnds) {
    nb::StartupOptions o = Options();
    // Stands in for the making of the data module; the text thrown here has to come back unchanged
    // as the text of the box.
    o.makeDataModule = [](const nb::DMEnvironment&) -> std::unique_ptr<nb::TDM> {
        throw std::runtime_error("Недостаточно памяти");
    };
    bool loopRan = false;
    o.runLoop = [&] {
        loopRan = true;
        return 0;
    };
    nb::Application app(o);
    app.Start();
    // The failure does not escape from Start(): it leaves a main window without a data module and
    // a request to terminate, which Loop() then obeys.
    EXPECT_EQ(app.DM(), nullptr);
    EXPECT_TRUE(app.TerminateRequested());
    EXPECT_EQ(app.SplashForm(), nullptr);   // gone before the loop
    ASSERT_NE(app.MainForm(), nullptr);
    EXPECT_EQ(app.MainForm()->DataModule(), nullptr);

    EXPECT_EQ(app.Loop(), 0);
    EXPECT_FALSE(loopRan);                      // the program ends at once
    EXPECT_TRUE(app.MainForm()->isVisible());   // after the main window showed
    app.Stop();
    EXPECT_EQ(app.MainForm(), nullptr);

    // Checked after Stop(), so a question asked during the shut-down would be counted too. The
    // ASSERT keeps log[0] from being read when the log is empty.
    ASSERT_EQ(dialogs.log.size(), 1u);   // no backup question
    EXPECT_EQ(dialogs.log[0].kind, nb::ScriptedDialogs::Entry::Dialog);
    EXPECT_EQ(dialogs.log[0].text, "Недостаточно памяти");
    EXPECT_EQ(dialogs.log[0].caption, ">>>");
    EXPECT_EQ(dialogs.log[0].buttons, nb::DlgButtons::Ok);
    EXPECT_EQ(dialogs.log[0].icon, nb::DlgIcon::None);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Data/Normbook.bin")));   // nothing saved
}

TEST_F(StartupTest, AFullRunOpensTheManagerAndSavesWithTheBackupInTheRightOrder) {
    nb::StartupOptions o = Options();
    ASSERT_TRUE(QDir(dir.path()).mkdir("Data"));
    // saveOnDestroy is left as it is, because the store file written at the end is part of what is
    // checked.
    o.adjustEnvironment = [](nb::DMEnvironment& env) { env.loadStore = false; };   // empty tables
    std::vector<std::string> order;
    // Run() does the whole sequence in one call, so the test gets hold of the application through
    // makeReports, which has to be called before runLoop uses this pointer.
    nb::Application* running = nullptr;
    o.makeReports = [&](nb::Application& a) {
        running = &a;
        std::vector<std::unique_ptr<QObject>> reports;
        reports.push_back(std::make_unique<QObject>());
        // The lambda runs while the report is being destroyed and asks for the data module at that
        // moment, so the recorded text shows which of the two went first.
        QObject::connect(reports.back().get(), &QObject::destroyed, [&] {
            order.push_back(std::string("report, data module ") + (running->DM() ? "alive" : "gone"));
        });
        return reports;
    };
    o.runLoop = [&] {
        TMainForm* main = running->MainForm();
        EXPECT_TRUE(main->isVisible());
        auto* manager = qobject_cast<TManagerForm*>(main->ActiveChild());
        // EXPECT and not ASSERT: a failed ASSERT does a plain return, which does not compile in a
        // lambda that returns int. Hence the separate check of the pointer below.
        EXPECT_NE(manager, nullptr);
        if (manager)
            QObject::connect(manager, &QObject::destroyed, [&] {
                order.push_back(std::string("manager, data module ") + (running->DM() ? "alive" : "gone"));
            });
        EXPECT_NE(running->DM(), nullptr);
        EXPECT_EQ(main->DataModule(), running->DM());
        EXPECT_EQ(running->DM()->Env().settings, &main->Settings());
        // The answer has to be queued before close(), which asks the backup question while it
        // runs.
        dialogs.answers = {nb::DlgResult::Yes};
        main->close();
        // Closing the window just notes the wish for a backup, with the data module still there;
        // the files themselves are looked for after Run() has returned.
        EXPECT_TRUE(running->DM()->BackupRequested);
        return 0;
    };
    nb::Application app(o);
    EXPECT_EQ(app.Run(), 0);

    // Windows go before the data module and reports after it. Comparing the whole vector also
    // catches a missing or a repeated destruction.
    EXPECT_EQ(order, (std::vector<std::string>{"manager, data module alive", "report, data module gone"}));
    ASSERT_FALSE(dialogs.log.empty());
    EXPECT_EQ(dialogs.log.back().text, nb::kBackupQuestion);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("Data/Normbook.bin")));
    // The changing part of the backup's name is matched by the wildcard, and the count shows that
    // one copy was made, not several.
    const QStringList backups = QDir(dir.filePath("Data")).entryList({"Резервная_копия_данных_*.bin"});
    EXPECT_EQ(backups.size(), 1);
    // The data module wrote its flags through the main window's store, in the main settings file.
    QSettings ini(dir.filePath("Normbook.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value("TMainForm/HDD_Save_Base").toString(), QStringLiteral("True"));
    EXPECT_EQ(ini.value("TMainForm/LocalVersion").toString(), QStringLiteral("True"));
}

TEST_F(StartupTest, TheApplicationIsSetUpForRussianAndTheHelpFile) {
    nb::StartupOptions o = Options();
    o.loadTranslations = true;
    // The tables are neither read nor written here, since the test looks at nothing but the
    // application-wide settings.
    o.adjustEnvironment = [](nb::DMEnvironment& env) {
        env.loadStore = false;
        env.saveOnDestroy = false;
    };
    nb::Application app(o);
    app.Start();
    EXPECT_EQ(qApp->property("HelpFile").toString(), QStringLiteral("Normbook.chm"));
    // A default-constructed QLocale is the application's default locale, so this sees what the
    // start-up set and not a locale of the test's own.
    EXPECT_EQ(QLocale().language(), QLocale::Russian);
    EXPECT_EQ(nb::DecimalSeparator(), ',');
    // Qt looks up the standard button texts in this context, so the check shows that a translation
    // of Qt's own texts is installed, not just the program's.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    EXPECT_NE(app.AboutBox(), nullptr);
    app.Stop();
}

// A data window open when the main window is closed: its grid's layout is kept as when the window
// itself closes; when the settings files cannot be written the store is saved all the same and the
// failures come in one box after it.
TEST_F(StartupTest, AtTheExitOpenWindowsKeepTheirLayoutAndUnwritableSettingsAreReportedOnceAfterTheSave) {
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "writable settings" : "settings files are folders");
        QTemporaryDir place;
        // Each pass gets a fresh folder. `place` takes over the previous one and removes it at the
        // end of the pass, after the Application declared below is gone.
        dir.swap(place);
        ASSERT_TRUE(QDir(dir.path()).mkdir("Data"));
        if (!writable) {
            // A folder under the file's name makes the file impossible to write. The two names
            // differ in case alone, so this needs a file system that tells them apart; elsewhere
            // the second mkdir fails and the test stops here.
            ASSERT_TRUE(QDir(dir.path()).mkdir("Normbook.ini") && QDir(dir.path()).mkdir("Normbook.INI"));
        }
        // Whether the store is there when an error is shown (the run writes the first one).
        struct Watching : nb::ScriptedDialogs {
            QString store;
            std::vector<bool> storeThere;
            void ShowError(const std::string& text) override {
                // Looked up before the box is logged, so that each entry tells how things stood
                // when that error came.
                storeThere.push_back(QFileInfo::exists(store));
                ScriptedDialogs::ShowError(text);
            }
        } boxes;
        boxes.store = dir.filePath("Data/Normbook.bin");
        nb::StartupOptions o = Options();
        o.dialogs = &boxes;
        o.registerForms = [](TMainForm& main) { nb::RegisterDataWindows(main); };
        o.adjustEnvironment = [](nb::DMEnvironment& env) { env.loadStore = false; };
        nb::Application* running = nullptr;
        o.makeReports = [&](nb::Application& a) {
            running = &a;
            return std::vector<std::unique_ptr<QObject>>{};
        };
        o.runLoop = [&] {
            TMainForm* main = running->MainForm();
            // A disabled QAction ignores trigger(), so the actions are brought up to date before
            // one is triggered.
            main->UpdateActions();
            main->OpenDepart->trigger();
            QCoreApplication::processEvents();
            TDepartForm* depart = nullptr;
            for (QWidget* w : main->ChildForms())
                if (auto* d = qobject_cast<TDepartForm*>(w)) depart = d;
            EXPECT_NE(depart, nullptr);
            if (!depart) return 1;
            // Column 0 shows Name_Depart, so this width is what the writable pass reads back as
            // Name_Depart.Width. The window is left open on purpose: closing the main window has
            // to be enough to store it.
            depart->gridDepart->setColumnWidth(0, 230);
            nb::Table& t = running->DM()->cliDepart;
            t.Insert();
            t.FieldByName("Name_Depart").SetAsString("Литейный цех");
            t.Post();
            // With the backup refused, the question is the one box expected in the writable pass,
            // and any further box is a settings error.
            boxes.answers = {nb::DlgResult::No};
            main->close();
            return 0;
        };
        nb::Application app(o);
        EXPECT_EQ(app.Run(), 0);
        if (writable) {
            EXPECT_EQ(boxes.Texts(), std::vector<std::string>{nb::kBackupQuestion});
            EXPECT_EQ(nb::IniSettings(dir.filePath("Normbook.INI"), "TDepartForm.gridDepart").Read("Name_Depart.Width"),
                      QStringLiteral("230"));
        } else {
            ASSERT_EQ(boxes.log.size(), 2u);
            EXPECT_EQ(boxes.log[0].text, nb::kBackupQuestion);
            EXPECT_EQ(boxes.log[1].kind, nb::ScriptedDialogs::Entry::Error);
            // Both files are named in one box, a heading and then a line for each, Normbook.ini
            // before Normbook.INI.
            EXPECT_EQ(boxes.log[1].text, std::string(nb::kSettingsNotSaved) + "\n" + nb::kCannotWriteSettings +
                                             dir.filePath("Normbook.ini").toStdString() + "\n" +
                                             nb::kCannotWriteSettings + dir.filePath("Normbook.INI").toStdString());
            // Comparing with a vector of one element checks two things: a single error was shown,
            // and the store file existed by then.
            EXPECT_EQ(boxes.storeThere, std::vector<bool>{true}) << "reported before the store was saved";
        }
        EXPECT_TRUE(QFileInfo::exists(dir.filePath("Data/Normbook.bin")));
    }
}

// Boxes that stay on screen in a loop of their own until the "user" answers after a while,
// as the program's message boxes do; a box ended by anything else counts as cut short.
class LingeringDialogs : public nb::ScriptedDialogs {
public:
    int answered = 0, cutShort = 0;
    void ShowMessage(const std::string& text) override {
        ScriptedDialogs::ShowMessage(text);
        QEventLoop loop;
        bool byUser = false;
        // The flag is set before quit(), so it is true just when the timer ended the loop. With
        // the loop as context object, the timer cannot fire once the loop is gone.
        QTimer::singleShot(5, &loop, [&] {
            byUser = true;
            loop.quit();
        });
        loop.exec();
        // Quitting the application also ends nested event loops; exec() then returns with byUser
        // still false and the box counts as cut short.
        ++(byUser ? answered : cutShort);
    }
};

TEST_F(StartupTest, EveryUnreadableTableIsReportedAndTheProgramEndsAfterTheLast) {
    LingeringDialogs boxes;
    nb::StartupOptions o = Options();
    o.dialogs = &boxes;
    ASSERT_TRUE(QDir(dir.path()).mkdir("Data"));
    {
        // The inner block closes the file, so its two bytes are on disk before the application
        // reads it.
        QFile f(dir.filePath("Data/Normbook.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("xx");   // not even the first record's length: every table is lost
    }
    // loadStore is left alone, as reading the damaged file is the point of the test.
    o.adjustEnvironment = [](nb::DMEnvironment& env) { env.saveOnDestroy = false; };
    bool loopRan = false;
    o.runLoop = [&] {
        loopRan = true;
        return 0;
    };
    nb::Application app(o);
    app.Start();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>(14, "Невозможно считать локальную копию данных!"));
    // The boxes are shown inside Start(). If the program quit at the first unreadable table, later
    // boxes would be cut short and this would fall below 14; the request to terminate may take
    // effect after the last one.
    EXPECT_EQ(boxes.answered, 14);
    EXPECT_EQ(boxes.cutShort, 0);
    EXPECT_TRUE(app.TerminateRequested());
    EXPECT_EQ(app.Loop(), 0);
    EXPECT_FALSE(loopRan);
    app.Stop();
}

}   // namespace
