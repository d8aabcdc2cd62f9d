// A whole run of the program through its real start-up and shut-down: a department typed into
// the departments grid survives closing the program (answering No to the backup question) and
// is there at the next start.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>
#include <csignal>
#include <functional>

#include "app/Application.h"
#include "app/MainFrm.h"
#include "app/Messages.h"
#include "app/RegisterWindows.h"
#include "data/DMFrm.h"
#include "tests/support/DemoStore.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/qt/QtTest.h"
#include "tools/StoreTool.h"
#include "widgets/DataEditors.h"
#include "widgets/DataGrid.h"
#include "widgets/TableModel.h"
#include "windows/DepartFrm.h"

namespace {

using nbtest::Flush;

// Each test gets a fixture of its own, so a fresh folder and an empty dialog log. Within one test
// several runs share both: whatever a later run finds came from the files the earlier run left in
// the folder, and the log has to be cleared by hand between runs.
class EndToEndTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running at all. The department written here is
    // the second name expected in the first test's restart; the longer test writes another store
    // over it before its first run.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir("Data"));
        // A store of one department.
        ASSERT_TRUE(nbtest::WriteStore(dir.filePath("Data").toStdString(), nbtest::OneDepartmentStore));
    }

    // The executable path names a file that is never created; it places the run in the temporary
    // folder, where the tests put Data and Normbook.ini beside it. The options hold a plain
    // pointer to the fixture's dialogs, which outlive each run.
    nb::StartupOptions Options() {
        nb::StartupOptions o;
        o.exePath = dir.filePath("Normbook");
        o.dialogs = &dialogs;
        o.loadTranslations = false;
        o.showSplash = false;
        o.registerForms = [](TMainForm& m) { nb::RegisterDataWindows(m); };
        return o;
    }

    // A run of the program whose message loop is `loop`, given the running program.
    int RunProgram(const std::function<int(nb::Application&)>& loop) {
        // Null until the makeReports hook below has run. The loop dereferences it, so the program
        // must ask for its reports before it enters the message loop.
        nb::Application* running = nullptr;
        nb::StartupOptions o = Options();
        // The reports hook is used to get hold of the application object, as it is handed one
        // during start-up; the empty list means the run has no reports. Capturing locals by
        // reference works because the application is destroyed before they are.
        o.makeReports = [&](nb::Application& a) {
            running = &a;
            return std::vector<std::unique_ptr<QObject>>{};
        };
        o.runLoop = [&] { return loop(*running); };
        // A local object, so its destructor has finished by the time RunProgram returns. Callers
        // can therefore look at the store and at dialogs shown during shut-down straight after the
        // call.
        nb::Application app(o);
        return app.Run();
    }

    // Activates the main window and opens the departments window from its command.
    static TDepartForm* OpenDepartments(TMainForm* main) {
        // Keyboard focus needs an active window: without it QApplication::focusWidget() returns
        // null and the callers find no cell editor. The wait uses EXPECT, not ASSERT, because
        // ASSERT cannot be used in a function that returns a value.
        main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(main));
        main->findChild<QAction*>("OpenDepart")->trigger();
        Flush();
        // Null when the active child is a different kind of window, so callers test the result
        // before using it.
        return qobject_cast<TDepartForm*>(main->ActiveChild());
    }

    // A first store as "normbook-store init" writes it: the reference tables and the zero rows.
    void WriteFirstStore() { ASSERT_TRUE(nbtest::WriteStore(dir.filePath("Data").toStdString(), nbtest::FirstStore)); }

    // Removed from disk together with the fixture, so nothing carries over from one test to the
    // next.
    QTemporaryDir dir;
    // Holds the answers to give and the log of what was shown. Answers must be set before the
    // action that raises the question, because the box is answered while that action is still
    // running.
    nb::ScriptedDialogs dialogs;
};

// Types text the way a keyboard does and lets the program answer.
void Type(QWidget* w, const QString& text) {
    // The qualification matters: a plain Type here would call this same function again without
    // end.
    nbtest::Type(w, text);
    Flush();
}

// A user at the keyboard and the mouse in the main window.
struct User {
    // Not owned, and good for one run only, since a new run has a new main window. That is why a
    // User is built inside the loop function.
    TMainForm* main;

    // Triggers the command by its object name and returns the window that became active, or null
    // if that is not a T. Callers return 1 on null, which the check after RunProgram turns into a
    // failed test.
    template <class T>
    T* Open(const char* command) {
        main->UpdateActions();
        main->findChild<QAction*>(command)->trigger();
        Flush();
        return qobject_cast<T*>(main->ActiveChild());
    }
    // A toggle between the grid and the form view, so its effect depends on the current view. The
    // tests call it before filling in form fields and once more to come back to a grid.
    void Swap() {
        main->UpdateActions();
        main->SwapTable->trigger();
        Flush();
    }
    // Finds the button by its exact caption and clicks the first match. Actions are refreshed
    // first so the enabled check sees the current state; a click on a disabled button would do
    // nothing and surface later as a puzzling value.
    void Press(nb::DataForm* f, const QString& caption) {
        main->UpdateActions();
        Flush();
        for (QWidget* w : f->ButtonColumn())
            if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text() == caption) {
                EXPECT_TRUE(b->isEnabled()) << caption.toStdString();
                QTest::mouseClick(b, Qt::LeftButton);
                Flush();
                return;
            }
        ADD_FAILURE() << "no button " << caption.toStdString();
    }
    // The enabled check comes right after the refresh, so a Post that is not available is reported
    // here and not as a wrong total further on.
    void Post() {
        main->UpdateActions();
        EXPECT_TRUE(main->DataSetPost1->isEnabled());
        main->DataSetPost1->trigger();
        Flush();
    }
    // Focus in, replace the text, Tab on.
    static void Enter(QWidget* e, const QString& text) {
        // Ctrl+A and Delete clear what the field held, so the text replaces it instead of being
        // added. The closing Tab moves the focus away, which lets the field finish its edit as it
        // would for a user.
        e->setFocus();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Delete);
        Type(e, text);
        QTest::keyClick(e, Qt::Key_Tab);
        Flush();
    }
    // Moves through the list with the arrow keys, so the box reacts as it does to a user. An
    // unknown text gives -1 and ends this helper, though not the calling test.
    static void Choose(QComboBox* box, const QString& text) {
        const int target = box->findText(text);
        ASSERT_GE(target, 0) << text.toStdString();
        box->setFocus();
        // With nothing selected the index is -1, so the first key is Down. The guard stops after
        // 50 keys if the box does not respond, and the check below then fails instead of the test
        // hanging; an entry further than 50 steps away is out of reach.
        for (int guard = 0; box->currentIndex() != target && guard < 50; ++guard)
            QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        EXPECT_EQ(box->currentIndex(), target);
    }
    // A new row typed into a grid that edits in its cells.
    static void NewGridRow(nb::DataGrid* grid, const QString& text) {
        // Insert adds the row, F2 opens the cell editor and Return commits it. The editor is made
        // by the grid and is reached through the focus, so the main window must be active
        // beforehand.
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Insert);
        QTest::keyClick(grid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        Flush();
    }
    // Picks the first row whose displayed text matches and makes it current by a real click. The
    // click goes to the viewport because visualRect is in viewport coordinates, so the row has to
    // be scrolled into view.
    static void ClickRow(nb::DataGrid* grid, const char* field, const QString& text) {
        const int c = grid->ColumnOf(QString::fromLatin1(field));
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, c).data().toString() == text) {
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  grid->visualRect(grid->model()->index(r, c)).center());
                Flush();
                return;
            }
        ADD_FAILURE() << "no row " << text.toStdString();
    }
    // Gives the displayed text, not the stored value, in row order. Expected numbers are therefore
    // written with the decimal comma and the rounding of the grid, such as "1,5".
    static QStringList Column(nb::DataGrid* grid, const char* field) {
        QStringList out;
        const int c = grid->ColumnOf(QString::fromLatin1(field));
        for (int r = 0; r < grid->model()->rowCount(); ++r) out << grid->model()->index(r, c).data().toString();
        return out;
    }
};

TEST_F(EndToEndTest, ADepartmentTypedInTheGridIsThereAtTheNextStart) {
    const int first = RunProgram([&](nb::Application& running) {
        TMainForm* main = running.MainForm();
        auto* form = OpenDepartments(main);
        // EXPECT followed by a return of 1 stands in for ASSERT, which cannot be used in a lambda
        // that returns int. The 1 is caught by the ASSERT_EQ after the run.
        EXPECT_NE(form, nullptr);
        if (!form) return 1;
        nb::DataGrid* grid = form->gridDepart;
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Insert);
        QTest::keyClick(grid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        EXPECT_NE(editor, nullptr);
        if (!editor) return 1;
        editor->setText(QStringLiteral("Цех сборки"));
        QTest::keyClick(editor, Qt::Key_Return);
        Flush();
        // Set before close(), since the backup question is asked while the program is closing.
        dialogs.answers = {nb::DlgResult::No};
        main->close();
        return 0;
    });
    ASSERT_EQ(first, 0);
    // Must stop the test when the log is empty, because back() on an empty log is undefined.
    ASSERT_FALSE(dialogs.log.empty());
    EXPECT_EQ(dialogs.log.back().text, nb::kBackupQuestion);
    // The answer was No, so no backup file may have appeared beside the store.
    EXPECT_TRUE(QDir(dir.filePath("Data")).entryList({"Резервная_копия_данных_*.bin"}).isEmpty());

    // The second run shows both departments in the departments window.
    dialogs.Clear();
    QStringList shown;
    const int second = RunProgram([&](nb::Application& running) {
        TMainForm* main = running.MainForm();
        auto* form = OpenDepartments(main);
        EXPECT_NE(form, nullptr);
        if (form) {
            QAbstractItemModel* model = form->gridDepart->model();
            for (int r = 0; r < model->rowCount(); ++r) shown << model->index(r, 0).data().toString();
            EXPECT_EQ(form->StatusText(), QStringLiteral("Число строк в таблице = 2"));
        }
        dialogs.answers = {nb::DlgResult::No};
        main->close();
        return 0;
    });
    ASSERT_EQ(second, 0);
    // The order is checked too: the typed department is listed before the one that SetUp wrote.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Цех сборки"), QStringLiteral("Энергетический цех")}));
    for (const auto& e : dialogs.log) EXPECT_NE(e.kind, nb::ScriptedDialogs::Entry::Error) << e.text;
}

// The typical request of a planner, from entering the crew to its staffing norms, done in the
// windows; the program is closed and started again, and every value is found where it was put.
TEST_F(EndToEndTest, TheTypicalRequestDoneInTheWindowsSurvivesARestart) {
    // Replaces the store from SetUp. The steps below choose entries such as the repair name and
    // the grades that they never type in, so those have to be there already.
    WriteFirstStore();
    const int first = RunProgram([&](nb::Application& running) {
        User u{running.MainForm()};
        u.main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(u.main));

        // The order of the windows follows the data: the crew is entered under the department just
        // added, the workplace under that crew. Each new row is left current for the window opened
        // next.
        auto* depart = u.Open<TDepartForm>("OpenDepart");
        if (!depart) return 1;
        User::NewGridRow(depart->gridDepart, QStringLiteral("Цех испытаний"));
        auto* crews = u.Open<TCrewForm>("OpenCrew");
        if (!crews) return 1;
        User::NewGridRow(crews->gridCrew, QStringLiteral("Бригада испытателей"));

        // A workplace in the crew composition's form view, and its working-time fund.
        auto* list = u.Open<TCrewListForm>("OpenCrewList");
        if (!list) return 1;
        u.Swap();
        u.Press(list, QStringLiteral("Добавить"));
        User::Enter(list->EditNo, QStringLiteral("1"));
        User::Enter(list->EditProfNaimen, QStringLiteral("Электрогазосварщик"));
        User::Choose(list->EditCathegory, QStringLiteral("4"));
        User::Enter(list->EditProfNum, QStringLiteral("1,5"));
        User::Enter(list->EditSmenaNum, QStringLiteral("2"));
        User::Choose(list->EditWorkDayLenth, QStringLiteral("8"));
        User::Choose(list->EditDayFundNom, QStringLiteral("247"));
        User::Choose(list->EditLostDayUsed, QStringLiteral("28"));
        User::Choose(list->EditLostDayMiscPC, QStringLiteral("3,5"));
        u.Press(list, QStringLiteral("Расчет"));
        EXPECT_EQ(list->EditDayFundP1E->text(), QStringLiteral("1720,17"));

        // Equipment, its repair and the repair's grade norms shared out.
        auto* devType = u.Open<TDevTypeForm>("OpenDevType");
        if (!devType) return 1;
        u.Swap();
        u.Press(devType, QStringLiteral("Добавить"));
        User::Enter(devType->DBEdit1, QStringLiteral("1"));
        User::Enter(devType->DBEdit2, QStringLiteral("2"));
        // The memos are filled without Enter: the row is new, so there is nothing to clear, and
        // moving the focus to the next memo takes the place of Tab.
        devType->MemoNaimen->setFocus();
        Type(devType->MemoNaimen, QStringLiteral("Насос центробежный"));
        devType->MemoName->setFocus();
        Type(devType->MemoName, QStringLiteral("К 80-50-200"));
        auto* devRep = u.Open<TDevRepForm>("OpenDevRep");   // the equipment window posts on leaving
        if (!devRep) return 1;
        u.Swap();
        u.Press(devRep, QStringLiteral("Добавить"));
        User::Enter(devRep->DBEdit1, QStringLiteral("1"));
        User::Choose(devRep->LookName, QStringLiteral("Текущий ремонт"));
        User::Enter(devRep->EditRT_PC, QStringLiteral("2"));
        // No Tab after this value, so Post has to take it from an editor that still has the focus.
        // The expected 60 agrees with 2 units of equipment × 2 × 15.
        devRep->EditRT->setFocus();
        Type(devRep->EditRT, QStringLiteral("15"));
        u.Post();
        EXPECT_EQ(devRep->EditRCount->text(), QStringLiteral("60"));

        auto* repCath = u.Open<TRepCathForm>("OpenRepCath");
        if (!repCath) return 1;
        u.Swap();
        // Three rows of equal weight, each posted before the next is added. Sharing 60 by weights
        // 1, 1 and 1 gives 60 × 1 / 3 = 20 for each grade.
        for (const char* g : {"3 разряд", "4 разряд", "5 разряд"}) {
            u.Press(repCath, QStringLiteral("Добавить"));
            User::Choose(repCath->LookName, QString::fromUtf8(g));
            repCath->EditRT->setFocus();
            Type(repCath->EditRT, QStringLiteral("1"));
            u.Post();
        }
        u.Press(repCath, QStringLiteral("Разделить"));
        u.Swap();
        EXPECT_EQ(User::Column(repCath->gridRepCath, "Value"), (QStringList{"20", "20", "20"}));

        // The staffing norms: the first run makes the grade rows, then grade 4 is computed.
        auto* norms = u.Open<TNormStateForm>("OpenNormState");
        if (!norms) return 1;
        u.Press(norms, QStringLiteral("Расчет"));
        // The calculation works on the current row, so the click comes between the two presses,
        // once the rows exist. The first press computes grade 1, the second grade 4, and grade 5
        // stays blank, as the second run checks.
        User::ClickRow(norms->gridNormState, "Cathegory", QStringLiteral("4"));
        u.Press(norms, QStringLiteral("Расчет"));
        dialogs.answers = {nb::DlgResult::No};
        u.main->close();
        return 0;
    });
    ASSERT_EQ(first, 0);
    for (const auto& e : dialogs.log) EXPECT_NE(e.kind, nb::ScriptedDialogs::Entry::Error) << e.text;

    dialogs.Clear();
    const int second = RunProgram([&](nb::Application& running) {
        User u{running.MainForm()};
        u.main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(u.main));
        auto* depart = u.Open<TDepartForm>("OpenDepart");
        if (!depart) return 1;
        // Selecting the department makes the crews window show its crews; the exact one-element
        // list then proves the crew was saved under this department.
        User::ClickRow(depart->gridDepart, "Name_Depart", QStringLiteral("Цех испытаний"));
        auto* crews = u.Open<TCrewForm>("OpenCrew");
        if (!crews) return 1;
        EXPECT_EQ(User::Column(crews->gridCrew, "Name_Crew"), QStringList{QStringLiteral("Бригада испытателей")});

        auto* list = u.Open<TCrewListForm>("OpenCrewList");
        if (!list) return 1;
        nb::DataGrid* g = list->gridCrewList;
        EXPECT_EQ(User::Column(g, "ProfNaimen"), QStringList{QStringLiteral("Электрогазосварщик")});
        EXPECT_EQ(User::Column(g, "Cathegory"), QStringList{"4"});
        EXPECT_EQ(User::Column(g, "ProfNum"), QStringList{"1,5"});
        EXPECT_EQ(User::Column(g, "SmenaNum"), QStringList{"2"});
        // The total is 9,45 + 3,5 = 12,95 percent. The fund is carried on unrounded: 12,95 percent
        // off 247 would round to 215,01, and 8 × 215,02 would give 1720,16, so rounding between
        // the steps would break the last two values.
        EXPECT_EQ(User::Column(g, "LostDayUsedPC"), QStringList{"9,45"});
        EXPECT_EQ(User::Column(g, "LostDaySumPC"), QStringList{"12,95"});
        EXPECT_EQ(User::Column(g, "DayFundRez"), QStringList{"215,02"});
        EXPECT_EQ(User::Column(g, "DayFundP1E"), QStringList{"1720,17"});

        auto* devType = u.Open<TDevTypeForm>("OpenDevType");
        if (!devType) return 1;
        EXPECT_EQ(User::Column(devType->gridDevType, "Naimen"), QStringList{QStringLiteral("Насос центробежный")});
        EXPECT_EQ(User::Column(devType->gridDevType, "Name_DevType"), QStringList{QStringLiteral("К 80-50-200")});
        EXPECT_EQ(User::Column(devType->gridDevType, "Dcount"), QStringList{"2"});
        auto* devRep = u.Open<TDevRepForm>("OpenDevRep");
        if (!devRep) return 1;
        EXPECT_EQ(User::Column(devRep->gridDevRep, "Name_Reps"), QStringList{QStringLiteral("Текущий ремонт")});
        EXPECT_EQ(User::Column(devRep->gridDevRep, "RCount"), QStringList{"60"});
        auto* repCath = u.Open<TRepCathForm>("OpenRepCath");
        if (!repCath) return 1;
        EXPECT_EQ(User::Column(repCath->gridRepCath, "Cathegory"),
                  (QStringList{QStringLiteral("3 разряд"), QStringLiteral("4 разряд"), QStringLiteral("5 разряд")}));
        EXPECT_EQ(User::Column(repCath->gridRepCath, "Value"), (QStringList{"20", "20", "20"}));

        auto* norms = u.Open<TNormStateForm>("OpenNormState");
        if (!norms) return 1;
        nb::DataGrid* n = norms->gridNormState;
        // Eight grade rows in ascending order, which is what lets the lines below use index 3 for
        // grade 4, 0 for grade 1 and 4 for grade 5.
        EXPECT_EQ(User::Column(n, "Cathegory"), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}));
        EXPECT_EQ(User::Column(n, "PlanHour")[3], QStringLiteral("20"));
        EXPECT_EQ(User::Column(n, "YearPlan")[3], QStringLiteral("20"));
        EXPECT_EQ(User::Column(n, "PlanP1E")[3], QStringLiteral("1720,17"));
        // 20 hours over a fund of 1720,17 is about 0,0116, shown as 0,01.
        EXPECT_EQ(User::Column(n, "Required")[3], QStringLiteral("0,01"));
        EXPECT_EQ(User::Column(n, "PlanP1E")[0], QStringLiteral("1720,17")) << "the first run computed grade 1";
        EXPECT_EQ(User::Column(n, "PlanP1E")[4], QString()) << "grade 5 was not computed";
        dialogs.answers = {nb::DlgResult::No};
        u.main->close();
        return 0;
    });
    ASSERT_EQ(second, 0);
    for (const auto& e : dialogs.log) EXPECT_NE(e.kind, nb::ScriptedDialogs::Entry::Error) << e.text;
}

// A signal ends the run the way the Exit command does, without the backup question: the row
// typed into the grid and an edit left pending in another table are both in the store.
TEST_F(EndToEndTest, SigtermAndSighupSaveTheSessionWithoutAQuestion) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
        dialogs.Clear();
        // Both signals work on the same folder, so the number in the name keeps the second round
        // from passing on a row that the first round saved.
        const QString name = QStringLiteral("Цех ") + QString::number(sig);
        const int rc = RunProgram([&](nb::Application& running) {
            TMainForm* main = running.MainForm();
            auto* form = OpenDepartments(main);
            EXPECT_NE(form, nullptr);
            if (!form) return 1;
            nb::DataGrid* grid = form->gridDepart;
            grid->setFocus();
            QTest::keyClick(grid, Qt::Key_Insert);
            QTest::keyClick(grid, Qt::Key_F2);
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            EXPECT_NE(editor, nullptr);
            if (!editor) return 1;
            editor->setText(name);
            QTest::keyClick(editor, Qt::Key_Return);
            Flush();
            nb::TDM* dm = running.DM();
            // Inserted straight into the data module and never posted, so the shut-down itself has
            // to complete this edit before saving.
            dm->cliReps.Insert();
            dm->cliReps.FieldByName("Name_Reps").SetAsString("Осмотр " + std::to_string(sig));
            ::kill(::getpid(), sig);
            // A real event loop, since the signal has to end it. The signal may arrive before the
            // loop starts, so the request must still take effect then; the default action of
            // either signal would kill the test process.
            return QApplication::exec();
        });
        ASSERT_EQ(rc, 0);
        for (const auto& e : dialogs.log) EXPECT_NE(e.kind, nb::ScriptedDialogs::Entry::Dialog) << e.text;

        // The store is read back without the program, through a data module with its own dialogs,
        // so a complaint while loading is not mixed up with the run's log. Declared first because
        // the data module uses it through a pointer.
        nb::ScriptedDialogs quiet;
        nb::DMEnvironment env;
        env.dialogs = &quiet;
        env.dataDir = dir.filePath("Data").toStdString();
        // Keeps this check from writing to the store that the next round will open.
        env.saveOnDestroy = false;
        nb::TDM saved(env);
        EXPECT_TRUE(quiet.log.empty());
        EXPECT_FALSE(saved.cliDepart.Lookup("Name_Depart", nb::Variant(name.toStdString()), "ID_Depart").IsNull());
        EXPECT_FALSE(
            saved.cliReps.Lookup("Name_Reps", nb::Variant("Осмотр " + std::to_string(sig)), "ID_Reps").IsNull());
    }
}

// A settings file that cannot be written (a folder of that name, or a file of random bytes):
// the failure is shown when the window closes, and nothing is shown while the windows go.
TEST_F(EndToEndTest, UnwritableSettingsShowNoBoxWhileTheWindowsAreDestroyedAndAreReportedOnceAtTheEnd) {
    for (bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "a folder" : "random bytes");
        const QString ini = dir.filePath("Normbook.ini");
        // Clears what the previous round left in either form: the first call removes a file but
        // not a folder, the second removes a folder with its contents.
        QFile::remove(ini);
        QDir(ini).removeRecursively();
        if (folder) {
            ASSERT_TRUE(QDir(dir.path()).mkdir("Normbook.ini"));
        } else {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            QByteArray junk;
            // The same bytes every time, so a failure can be repeated. The factor is odd, so each
            // stretch of 256 bytes holds every byte value once, zero included; the first two are
            // 13 and 252.
            for (int i = 0; i < 4096; ++i) junk.append(static_cast<char>((i * 7919 + 13) % 256));
            f.write(junk);
        }
        // Closing goes through the backup question; not closing leaves the windows open until the
        // application is taken down. The closed case must come first, because with random bytes it
        // is the run that meets the damaged file.
        for (bool closed : {true, false}) {
            dialogs.Clear();
            std::size_t shownBeforeTheEnd = 0;
            const int rc = RunProgram([&](nb::Application& running) {
                OpenDepartments(running.MainForm());
                dialogs.answers = {nb::DlgResult::No};
                if (closed) running.MainForm()->close();
                Flush();
                // Counted inside the loop, because boxes shown during shut-down come after it
                // returns and must be told apart from these.
                shownBeforeTheEnd = dialogs.log.size();
                return 0;
            });
            EXPECT_EQ(rc, 0);
            // Before the end only the backup question; the failed placement and flag writes come
            // in one box, in Russian, once the windows are gone and the store is saved. (The file
            // of random bytes is a settings file again once the first run has written it.)
            EXPECT_EQ(shownBeforeTheEnd, closed ? 1u : 0u);
            // The one combination without a report. The folder gives two boxes when closed and one
            // when not; random bytes give two when closed and then none.
            if (!folder && !closed) {
                EXPECT_EQ(dialogs.log.size(), shownBeforeTheEnd);
                continue;
            }
            ASSERT_EQ(dialogs.log.size(), shownBeforeTheEnd + 1);
            const auto& report = dialogs.log.back();
            EXPECT_EQ(report.kind, nb::ScriptedDialogs::Entry::Error);
            // A position of 0 means the message starts with this text; the reason checked next may
            // stand anywhere after it.
            EXPECT_EQ(report.text.find(nb::kSettingsNotSaved), 0u) << report.text;
            EXPECT_NE(report.text.find("Невозможно записать файл настроек"), std::string::npos) << report.text;
        }
    }
}

}   // namespace
