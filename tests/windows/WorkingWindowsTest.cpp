// The five working windows inside a real main window with a data module of small tables: their
// button columns and commands, the working-time fund and the staffing norm computed through the
// windows' own buttons and read back from their grids, the duplication question, the print menu,
// the repair pin, the share, the form views with their editors, lookups and resize rules, and the
// main window's clipboard and record commands on the form view's editors.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <initializer_list>
#include <memory>
#include <utility>

#include "app/MainFrm.h"
#include "app/ManagerFrm.h"
#include "app/RegisterWindows.h"
#include "data/DMFrm.h"
#include "data/Dialogs.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/qt/MainWindowFixture.h"
#include "tests/support/qt/QtTest.h"
#include "widgets/ActionList.h"
#include "widgets/CommandNames.h"
#include "widgets/DataEditors.h"
#include "widgets/DataGrid.h"
#include "widgets/FormStorage.h"
#include "widgets/Messages.h"

using namespace nb;

namespace {

using nbtest::Flush;

using nbtest::Type;

using Values = std::initializer_list<std::pair<const char*, Variant>>;

// Fixture for the tests below: a main window with data windows, a scripted dialog object and a
// small set of reference rows whose keys are kept in the fields at its end. The static helpers
// drive widgets with mouse and key events, and the Add family fills tables directly. Rows hang on
// the current record of the parent table, so calls must run Equipment, then Repair, then Norm; a
// Norm call attaches to the repair added last.
class WorkingWindowsTest : public nbtest::MainWindowFixture {
protected:
    WorkingWindowsTest() : MainWindowFixture({.size = {1200, 800}, .dataWindows = true}) {}
    void SetUp() override {
        // The base class builds the window and the tables. An ASSERT that fails in there returns
        // only from that function, so its result must be checked here before dm is touched.
        MainWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        // Grades 3 to 5 are the only ones in the tables, which is why a staffing count that
        // creates one row per grade makes exactly three rows. The array is indexed by the grade
        // number itself, so grade[4] is the key of "4 разряд" and the unused slots stay 0.
        for (int g = 3; g <= 5; ++g)
            grade[g] = Add(dm->cliCathegory,
                           {{"Name_Cathegory", Variant(std::to_string(g) + " разряд")}, {"Cathegory", Variant(g)}},
                           "ID_Cathegory");
        day8 = Add(dm->cliWorkDayLenth, {{"Name", "8 часов"}, {"Lenth", Variant(8.0)}}, "ID");
        fund250 = Add(dm->cliDayFund, {{"Name_DayFund", "250 дней"}, {"DayFundNum", Variant(250.0)}}, "ID_DayFund");
        fund247 = Add(dm->cliDayFund, {{"Name_DayFund", "247 дней"}, {"DayFundNum", Variant(247.0)}}, "ID_DayFund");
        leave24 =
            Add(dm->cliLostDayUsed, {{"Name_LostDayUsed", "24 дня"}, {"LostDayUsed", Variant(24.0)}}, "ID_LostDayUsed");
        leave28 = Add(dm->cliLostDayUsed, {{"Name_LostDayUsed", "28 дней"}, {"LostDayUsed", Variant(28.0)}},
                      "ID_LostDayUsed");
        misc3 = Add(dm->cliLostDayMiscPC, {{"Name_LostDayMiscPC", "3%"}, {"LostDayMiscPC", Variant(3.0)}},
                    "ID_LostDayMiscPC");
        misc35 = Add(dm->cliLostDayMiscPC, {{"Name_LostDayMiscPC", "3,5%"}, {"LostDayMiscPC", Variant(3.5)}},
                     "ID_LostDayMiscPC");
        repTO = Add(dm->cliReps, {{"Name_Reps", "Техническое обслуживание"}}, "ID_Reps");
        repT = Add(dm->cliReps, {{"Name_Reps", "Текущий ремонт"}}, "ID_Reps");
        repK = Add(dm->cliReps, {{"Name_Reps", "Капитальный ремонт"}}, "ID_Reps");
        // The department goes in first because the crew is added under the current department, and
        // the crew in turn becomes the owner of the workplaces, equipment and norms that the tests
        // add.
        Add(dm->cliDepart, {{"Name_Depart", "Цех"}}, "ID_Depart");
        crew = Add(dm->cliCrew, {{"Name_Crew", "Бригада"}}, "ID_Crew");
        // Starts each test with an empty dialog log, so tests can compare its size with exact
        // counts such as 1u.
        dialogs.Clear();
    }

    // Appends a row, sets the listed fields and posts it, then reads the key from the row just
    // posted, which is still the current one. That is also what lets child rows added next find
    // their parent. Field names must exist in the table, and fields not listed are left to the
    // table.
    static int Add(Table& t, Values values, const char* key) {
        t.Append();
        for (const auto& [field, value] : values) t.FieldByName(field).SetValue(value);
        t.Post();
        return t.FieldByName(key).AsInteger();
    }
    // The arguments are keys from the fixture, except that leave 0 stores a null, which gives a
    // workplace that cannot be counted. The grade is grade[3] and the number is 1 for every
    // workplace, so rows made here cannot be told apart by number.
    int Workplace(const char* name, int leave, int fund, int misc, int day) {
        return Add(dm->cliCrewList,
                   {{"No", Variant(1)},
                    {"ProfNaimen", name},
                    {"IProfCathegory", Variant(grade[3])},
                    {"ILostDayUsed", leave ? Variant(leave) : Variant()},
                    {"IDayFundNom", Variant(fund)},
                    {"ILostDayMiscPC", Variant(misc)},
                    {"IWorkDayLenth", Variant(day)}},
                   "ID_CrewList");
    }
    // Adds equipment under the current crew and makes it current. The count multiplies the volume
    // of its repairs: with count 2, a repair of 2 hours 12 times a year comes to 48.
    int Equipment(int no, const char* name, double count = 1) {
        return Add(dm->cliDevType,
                   {{"No", Variant(no)}, {"Naimen", name}, {"Name_DevType", "М-1"}, {"Dcount", Variant(count)}},
                   "ID_DevType");
    }
    // Adds a repair to the current equipment. Kind 0 stores a null kind, the case the pin test
    // needs; the volume RCount is computed from rt, perYear and the equipment's count.
    int Repair(int no, int kind, double rt = 10, double perYear = 1) {
        return Add(dm->cliDevRep,
                   {{"R_No", Variant(no)},
                    {"IRep", kind ? Variant(kind) : Variant()},
                    {"RT", Variant(rt)},
                    {"RT_PC", Variant(perYear)}},
                   "ID_DevRep");
    }
    // Adds a norm to the current repair. Here g is the grade number, not a key, and only 3 to 5
    // lead to a stored grade.
    int Norm(int g, double value) {
        return Add(dm->cliRepCath, {{"ICathegory", Variant(grade[g])}, {"Value", Variant(value)}}, "ID_RepCath");
    }

    // Triggers the command and lets pending events run, so the new window is active before it is
    // read. The cast yields null when the active window is of another type, so callers check the
    // result before using it.
    template <class T>
    T* Open(QAction* command) {
        command->trigger();
        Flush();
        return qobject_cast<T*>(main->ActiveChild());
    }
    // Command states are recomputed on request here rather than waiting for idle time. Call it
    // after a change of focus, window or clipboard and before reading isEnabled().
    void Update() {
        main->UpdateActions();
        QCoreApplication::processEvents();
    }
    // Finds a button by its exact visible caption in the window's button column. It returns null
    // when there is none, and widgets in the column that are not buttons are skipped.
    static QAbstractButton* Button(DataForm* f, const QString& caption) {
        for (QWidget* w : f->ButtonColumn())
            if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text() == caption) return b;
        return nullptr;
    }
    static QStringList Captions(DataForm* f) {
        QStringList out;
        for (QWidget* w : f->ButtonColumn())
            if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
        return out;
    }
    // A real press and release of the left button, at the middle of `w` unless told where.
    static void PressRelease(QWidget* w, QPoint at = QPoint()) {
        // A null point is (0, 0), so the default argument means the centre, and a caller cannot
        // aim at the exact top left corner with this helper.
        if (at.isNull()) at = w->rect().center();
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
        Flush();
    }
    // An ASSERT returns only from the function it stands in, so a missing caption fails the test
    // but does not stop the calling test body.
    static void PressButton(DataForm* f, const QString& caption) {
        QAbstractButton* b = Button(f, caption);
        ASSERT_NE(b, nullptr) << caption.toStdString();
        PressRelease(b);
    }
    // Presses in the middle of a cell. The event goes to the viewport because cell rectangles are
    // in viewport coordinates; the cell has to be scrolled into view for the position to hit it.
    static void PressCell(DataGrid* g, int row, const char* field) {
        PressRelease(g->viewport(),
                     g->visualRect(g->model()->index(row, g->ColumnOf(QString::fromLatin1(field)))).center());
    }
    static void Click(DataForm* f, const QString& caption) {
        QAbstractButton* b = Button(f, caption);
        ASSERT_NE(b, nullptr) << caption.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        Flush();
    }
    // The text a grid shows in a row for a field.
    static QString Cell(DataGrid* g, int row, const char* field) {
        const int c = g->ColumnOf(QString::fromLatin1(field));
        return g->model()->index(row, c).data().toString();
    }
    // Collects what the grid displays for a field from top to bottom, so comparing with a list
    // checks the number of rows, their order and their formatting at once.
    static QStringList Column(DataGrid* g, const char* field) {
        QStringList out;
        for (int r = 0; r < g->model()->rowCount(); ++r) out << Cell(g, r, field);
        return out;
    }
    // Picks the item with `text` in a lookup list with the arrow keys, as a user does.
    static void Choose(QComboBox* box, const QString& text) {
        const int target = box->findText(text);
        ASSERT_GE(target, 0) << text.toStdString();
        box->setFocus();
        // Moves one item per key from the current index, which may be -1 when nothing is chosen,
        // since -1 is below any target. The limit of 50 keys ends the loop if the list refuses to
        // move, and the assertion after it then reports the failure.
        for (int guard = 0; box->currentIndex() != target && guard < 50; ++guard)
            QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(box->currentIndex(), target);
    }
    // Focus in, replace the text, focus on to the next control.
    static void Enter(QWidget* e, const QString& text) {
        // Moving the focus on is part of the entry: the tests using this expect the value to be
        // stored, or refused with a message, as soon as Tab leaves the editor.
        e->setFocus();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Delete);
        Type(e, text);
        QTest::keyClick(e, Qt::Key_Tab);
        Flush();
    }

    // Keys of the rows added in SetUp. A test that needs a lookup value stores one of these, while
    // what the windows display is the text or figure behind it.
    int grade[9] = {};
    int day8 = 0, fund250 = 0, fund247 = 0, leave24 = 0, leave28 = 0, misc3 = 0, misc35 = 0;
    int repTO = 0, repT = 0, repK = 0, crew = 0;
};

const QStringList kNav{"Первая", "Предыдущая", "Следующая", "Последняя", "Добавить", "Удалить"};

// Runs the same checks over a table of the five windows, then looks at details that belong to
// single windows. No data rows are added beyond the fixture's, so every status line reports 0
// rows.
TEST_F(WorkingWindowsTest, EachWindowHasItsButtonsCommandsAndViews) {
    const struct {
        // Pointers to members let the table name the main window's commands without an object; the
        // loop binds them to the window of this test.
        QAction* TMainForm::*open;
        const char* className;
        const char* caption;
        QStringList own;   // after the record buttons
        bool print;
    } cases[] = {
        {&TMainForm::OpenCrewList,
         "TCrewListForm",
         "Состав бригады",
         {"Таблица/Форма", "Расчет", "Отменить", "Печать"},
         true},
        {&TMainForm::OpenDevType,
         "TDevTypeForm",
         "Таблица оборудования",
         {"Таблица/Форма", "Дубликат", "Отменить", "Печать"},
         true},
        {&TMainForm::OpenDevRep,
         "TDevRepForm",
         "Таблица ремонтов оборудования",
         {"Таблица/Форма", "Зафиксировать", "Отменить"},
         false},
        {&TMainForm::OpenRepCath,
         "TRepCathForm",
         "Таблица тарификаций ремонтов",
         {"Таблица/Форма", "Отменить", "Разделить"},
         false},
        {&TMainForm::OpenNormState,
         "TNormStateForm",
         "Таблица штатных нормативов",
         {"Таблица/Форма", "Расчет", "Отменить", "Печать"},
         true},
    };
    // Brings the command states up to date first, as the loop starts by expecting the open command
    // to be enabled.
    Update();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        QAction* open = (*main).*c.open;
        EXPECT_TRUE(open->isEnabled());
        auto* f = Open<DataForm>(open);
        ASSERT_NE(f, nullptr);
        EXPECT_STREQ(f->metaObject()->className(), c.className);
        EXPECT_EQ(f->windowTitle(), QString::fromUtf8(c.caption));
        // Compares the whole column in order, so an added, missing or moved button fails as well
        // as a changed caption.
        EXPECT_EQ(Captions(f), kNav + c.own);
        EXPECT_EQ(f->ButtonColumn().last()->x(), 15);
        EXPECT_EQ(f->StatusText(), QStringLiteral("Число строк в таблице = 0"));
        // Opens in table view; the swap goes to the form view and back.
        ASSERT_NE(f->FormView(), nullptr);
        EXPECT_TRUE(f->TableView()->isVisible());
        EXPECT_FALSE(f->FormView()->isVisible());
        Update();
        EXPECT_TRUE(main->SwapTable->isEnabled());
        // The main window's preview depends only on whether the active window can print, so it is
        // enabled here even though that window's own print command, checked below, is off.
        EXPECT_EQ(main->PreviewAction->isEnabled(), c.print);
        main->SwapTable->trigger();
        EXPECT_FALSE(f->TableView()->isVisible());
        EXPECT_TRUE(f->FormView()->isVisible());
        main->SwapTable->trigger();
        EXPECT_TRUE(f->TableView()->isVisible());
        // Print is there with its caption, and off while the program has no reports.
        QAction* print = f->ActionList1->Find(cmd::Print());
        EXPECT_EQ(print != nullptr, c.print);
        if (print) { EXPECT_FALSE(print->isEnabled()); }
    }
    auto* crewList = qobject_cast<TCrewListForm*>(main->OpenChildForm(QStringLiteral("TCrewListForm")));
    ASSERT_NE(crewList, nullptr);
    EXPECT_EQ(crewList->Count->toolTip(), QStringLiteral("Расчитать вычисляемые значения для данного рабочего места"));
    EXPECT_EQ(crewList->Print->toolTip(), QStringLiteral("Напечатать список"));
    EXPECT_GE(crewList->ScrollBox1->width(), 126) << "designed 126, wider where a caption needs it";
    EXPECT_FALSE(crewList->gridCrewList->Options().editInCells);
    auto* norms = qobject_cast<TNormStateForm*>(main->OpenChildForm(QStringLiteral("TNormStateForm")));
    ASSERT_NE(norms, nullptr);
    EXPECT_EQ(norms->Count->toolTip(), QStringLiteral("Расчитать штатные нормативы"));
    EXPECT_EQ(norms->Print->toolTip(), QStringLiteral("Напечатать отчет"));
    auto* repCath = qobject_cast<TRepCathForm*>(main->OpenChildForm(QStringLiteral("TRepCathForm")));
    ASSERT_NE(repCath, nullptr);
    EXPECT_EQ(repCath->Share->toolTip(), QStringLiteral("Разделить норму времени на всех"));
    EXPECT_TRUE(repCath->FormStorage1->StoredProps().isEmpty()) << "placement only, no font";
    auto* devRep = qobject_cast<TDevRepForm*>(main->OpenChildForm(QStringLiteral("TDevRepForm")));
    ASSERT_NE(devRep, nullptr);
    // The repairs window polls with this timer, which runs even while nothing is pinned. The pin
    // test relies on its ticks.
    EXPECT_EQ(devRep->Timer1->interval(), 10);
    EXPECT_TRUE(devRep->Timer1->isActive());
    EXPECT_FALSE(devRep->Fix->isChecked());
}

// Each node of the manager's tree has to activate the window of the matching class. The
// double-click handler is called directly, so the node must be made current first, as that is what
// tells the handler which one is meant.
TEST_F(WorkingWindowsTest, TheFormManagersNodesOpenTheWorkingWindows) {
    auto* manager = Open<TManagerForm>(main->OpenManager);
    ASSERT_NE(manager, nullptr);
    const struct {
        const char* node;
        const char* className;
    } cases[] = {{"Состав бригады", "TCrewListForm"},
                 {"Оборудование", "TDevTypeForm"},
                 {"Ремонты", "TDevRepForm"},
                 {"Тарификации", "TRepCathForm"},
                 {"Штатные нормативы", "TNormStateForm"}};
    for (const auto& c : cases) {
        // Without the recursive flag findItems looks at top-level items only. The size check makes
        // sure a caption is neither missing nor used twice before items[0] is taken.
        const QList<QTreeWidgetItem*> items =
            manager->TreeView1->findItems(QString::fromUtf8(c.node), Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << c.node;
        manager->TreeView1->setCurrentItem(items[0]);
        manager->TreeView1DblClick();
        Flush();
        ASSERT_NE(main->ActiveChild(), nullptr);
        EXPECT_STREQ(main->ActiveChild()->metaObject()->className(), c.className);
    }
}

// Counts two workplaces and checks the figures as shown and as stored, then one that lacks its
// leave. Expected for the first: 24 days are 8% of 300, which is 250 × 1.2; with 3% more the loss
// is 11%, leaving 250 × 0.89 = 222.5 days, and at 8 hours a day 1780 hours.
TEST_F(WorkingWindowsTest, CountComputesTheWorkingTimeFundShownWithTwoDecimals) {
    Workplace("Слесарь", leave24, fund250, misc3, day8);
    Workplace("Сварщик", leave28, fund247, misc35, day8);
    auto* f = Open<TCrewListForm>(main->OpenCrewList);
    ASSERT_NE(f, nullptr);
    DataGrid* g = f->gridCrewList;
    ASSERT_EQ(g->model()->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        // Record numbers start at 1 and grid rows at 0. The count works on the current record, so
        // the table is moved before each press.
        dm->cliCrewList.SetRecNo(row + 1);
        Click(f, QStringLiteral("Расчет"));
    }
    EXPECT_TRUE(dialogs.log.empty());
    // Both workplaces carry the number 1, so their order in the grid is not taken for granted; the
    // rows are found by name.
    const int slesar = Cell(g, 0, "ProfNaimen") == QStringLiteral("Слесарь") ? 0 : 1;
    const int svarshik = 1 - slesar;
    EXPECT_EQ(Cell(g, slesar, "LostDayUsedPC"), QStringLiteral("8"));
    EXPECT_EQ(Cell(g, slesar, "LostDaySumPC"), QStringLiteral("11"));
    EXPECT_EQ(Cell(g, slesar, "DayFundRez"), QStringLiteral("222,5"));
    EXPECT_EQ(Cell(g, slesar, "DayFundP1E"), QStringLiteral("1780"));
    // The second row does not come out even: 28 of 247 × 1.2 = 296.4 is 9.4467%, with 3.5% it is
    // 12.9467%, and 247 days less that share are 215.0217. The grid rounds each figure to two
    // decimals.
    EXPECT_EQ(Cell(g, svarshik, "LostDayUsedPC"), QStringLiteral("9,45"));
    EXPECT_EQ(Cell(g, svarshik, "LostDaySumPC"), QStringLiteral("12,95"));
    EXPECT_EQ(Cell(g, svarshik, "DayFundRez"), QStringLiteral("215,02"));
    EXPECT_EQ(Cell(g, svarshik, "DayFundP1E"), QStringLiteral("1720,17"));
    ASSERT_TRUE(dm->cliCrewList.Locate("ProfNaimen", Variant("Сварщик")));
    // AsScaled gives the figure in ten-thousandths, so this is 1720.1732. It shows that the stored
    // value keeps four decimals although the grid shows 1720,17; the count with rounded display
    // values would give another result.
    EXPECT_EQ(dm->cliCrewList.FieldByName("DayFundP1E").AsScaled(), 17201732);

    // The first missing value, in full.
    Workplace("Ученик", 0, fund250, misc3, day8);
    ASSERT_TRUE(dm->cliCrewList.Locate("ProfNaimen", Variant("Ученик")));
    Click(f, QStringLiteral("Расчет"));
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].kind, ScriptedDialogs::Entry::Message);
    EXPECT_EQ(dialogs.log[0].text,
              "Расчет невозможен: \r- пустое значение продолжительности отпуска | Operation aborted");
    // The refused count must leave the row as it was: the percentage stays null rather than
    // becoming 0.
    EXPECT_TRUE(dm->cliCrewList.FieldByName("LostDayUsedPC").IsNull());
}

// The hours of a grade are summed over all repairs of the equipment: 120.5 + 300.25 + 79.25 = 500
// for grade 3. The 1000 hours of grade 4 must not enter that sum.
TEST_F(WorkingWindowsTest, CountComputesTheStaffingNormOfTheCurrentGrade) {
    Add(dm->cliCrewList, {{"ProfNaimen", "А"}, {"DayFundP1E", Variant(1780.0)}}, "ID_CrewList");
    Add(dm->cliCrewList, {{"ProfNaimen", "Б"}, {"DayFundP1E", Variant(1720.1732)}}, "ID_CrewList");
    Equipment(1, "Насос");
    Repair(1, repT);
    Norm(3, 120.5);
    Norm(3, 300.25);
    Norm(4, 1000);
    Repair(2, repK);
    Norm(3, 79.25);
    auto* f = Open<TNormStateForm>(main->OpenNormState);
    ASSERT_NE(f, nullptr);
    // The first run makes one row per grade and computes the first.
    Click(f, QStringLiteral("Расчет"));
    DataGrid* g = f->gridNormState;
    ASSERT_EQ(g->model()->rowCount(), 3);
    EXPECT_EQ(Column(g, "Cathegory"), (QStringList{"3", "4", "5"}));
    // The current row must be grade 3, because the second count below computes only the current
    // row and the figures typed in the form view go into it.
    ASSERT_EQ(dm->cliNormState.RecNo(), 1);

    // Grade 3 with an additional volume typed in the form view.
    main->SwapTable->trigger();
    Enter(f->EditExtPlan, QStringLiteral("20"));
    Enter(f->EditExtPlanPC, QStringLiteral("10"));
    Click(f, QStringLiteral("Расчет"));
    main->SwapTable->trigger();
    EXPECT_EQ(Cell(g, 0, "PlanHour"), QStringLiteral("500"));
    // The percentage is taken of the planned 500 hours and the fixed volume is added beside it:
    // 500 + 20 + 50 = 570. Applying 10% to 520 would give 572.
    EXPECT_EQ(Cell(g, 0, "YearPlan"), QStringLiteral("570"));
    // The divisor is the fund of the second workplace, 1720.1732 hours, and not the 1780 of the
    // first or their mean.
    EXPECT_EQ(Cell(g, 0, "PlanP1E"), QStringLiteral("1720,17"));
    EXPECT_EQ(Cell(g, 0, "Required"), QStringLiteral("0,33"));
    // 570 / 1720.1732 = 0.33136, stored as 0.3314. The displayed 0,33 alone would not tell a
    // divisor slightly off from the right one.
    EXPECT_EQ(dm->cliNormState.FieldByName("Required").AsScaled(), 3314);
    EXPECT_TRUE(dialogs.log.empty());
    EXPECT_EQ(f->StatusText(), QStringLiteral("Число строк в таблице = 3"));
}

// Counting on an empty table creates a row per grade, but here the user has already begun the
// first row. The count must take that row as it is, so the result is one row for grade 4 and not
// three rows or a second grade 4.
TEST_F(WorkingWindowsTest, CountOnTheFirstNormRowBeingEnteredComputesItWithoutATwin) {
    Add(dm->cliCrewList, {{"ProfNaimen", "А"}, {"DayFundP1E", Variant(1000.0)}}, "ID_CrewList");
    Equipment(1, "Насос");
    Repair(1, repT);
    Norm(4, 250);
    auto* f = Open<TNormStateForm>(main->OpenNormState);
    ASSERT_NE(f, nullptr);
    // The crew's first row, entered in the form view: a grade chosen, then "Расчет".
    main->SwapTable->trigger();
    Click(f, QStringLiteral("Добавить"));
    // The new row is not posted yet, and this pending state is the whole point of the case: the
    // count has to deal with a row that the table does not hold so far.
    ASSERT_EQ(dm->cliNormState.GetState(), Table::State::Insert);
    Choose(f->LookName, QStringLiteral("4 разряд"));
    Click(f, QStringLiteral("Расчет"));
    main->SwapTable->trigger();
    DataGrid* g = f->gridNormState;
    EXPECT_EQ(Column(g, "Cathegory"), (QStringList{"4"}));
    EXPECT_EQ(Cell(g, 0, "PlanHour"), QStringLiteral("250"));
    // 250 hours of grade 4 over a fund of 1000 hours.
    EXPECT_EQ(Cell(g, 0, "Required"), QStringLiteral("0,25"));
    EXPECT_TRUE(dialogs.log.empty());
}

// The staffing norms window differs from the crew list, whose buttons go off when another window
// is active. A third window is opened last, so neither of the two is the active one during the
// checks.
TEST_F(WorkingWindowsTest, StaffingNormButtonsStayEnabledWhileAnotherWindowIsActive) {
    auto* norms = Open<TNormStateForm>(main->OpenNormState);
    auto* list = Open<TCrewListForm>(main->OpenCrewList);
    ASSERT_TRUE(norms && list);
    Open<DataForm>(main->OpenDepart);
    Update();
    EXPECT_TRUE(Button(norms, "Расчет")->isEnabled());
    EXPECT_TRUE(Button(norms, "Таблица/Форма")->isEnabled());
    EXPECT_TRUE(Button(norms, "Добавить")->isEnabled());
    for (QWidget* w : list->ButtonColumn()) EXPECT_FALSE(w->isEnabled());
    // Its Count runs from its own button although another window is active.
    Click(norms, QStringLiteral("Расчет"));
    // The count on the empty table made its three rows, one for each fixture grade, which proves
    // the button acted and was not merely drawn as enabled.
    EXPECT_EQ(dm->cliNormState.RecordCount(), 3);
}

// Row heights follow the number of lines in the name. The second item is added directly because it
// leaves the make and the count unset.
TEST_F(WorkingWindowsTest, EquipmentRowsGrowToShowMultiLineNamesAndShowTheirDate) {
    Equipment(1, "Насос");
    Add(dm->cliDevType, {{"No", Variant(2)}, {"Naimen", "Насос\r\nцентробежный\r\nконсольный"}}, "ID_DevType");
    auto* f = Open<TDevTypeForm>(main->OpenDevType);
    ASSERT_NE(f, nullptr);
    DataGrid* g = f->gridDevType;
    Flush();
    // The text is stored with CR LF line ends, and the grid is expected to give plain LF, as the
    // memo does further down.
    EXPECT_EQ(Cell(g, 1, "Naimen"), QStringLiteral("Насос\nцентробежный\nконсольный"));
    // Three lines against one. Asking for only twice the height leaves slack for cell margins and
    // the font in use.
    EXPECT_GE(g->rowHeight(1), 2 * g->rowHeight(0));
    // The change stamp shows as a date.
    const QString date = Cell(g, 0, "DateTime");
    EXPECT_EQ(date.size(), 10) << date.toStdString();
    // The field's own display text may carry the time too, so only its first ten characters are
    // compared with the cell.
    EXPECT_EQ(date, QString::fromStdString(dm->cliDevType.FieldByName("DateTime").DisplayText()).left(10));
    EXPECT_TRUE(g->isColumnHidden(g->ColumnOf(QStringLiteral("ID_DevType"))));
    // The form view's memo shows the lines.
    dm->cliDevType.Last();
    EXPECT_EQ(f->MemoNaimen->toPlainText(), QStringLiteral("Насос\nцентробежный\nконсольный"));
}

// Answers the question with No and then with Yes, and follows the copy down two levels of child
// tables. The three windows are open beforehand to check that they move to the copy without being
// reopened.
TEST_F(WorkingWindowsTest, TwiceAsksAndCopiesTheEquipmentWithItsRepairsAndGradeNorms) {
    Equipment(7, "Насос", 2);
    Repair(1, repTO, 2, 12);
    Norm(3, 10);
    Norm(4, 20);
    Repair(2, repK, 50, 0.5);
    Norm(5, 30);
    dm->cliDevType.First();
    auto* f = Open<TDevTypeForm>(main->OpenDevType);
    auto* reps = Open<TDevRepForm>(main->OpenDevRep);
    auto* norms = Open<TRepCathForm>(main->OpenRepCath);
    ASSERT_TRUE(f && reps && norms);
    // The grade norms window was opened last and is active. The equipment window is activated
    // again so that its buttons are enabled for the click.
    main->OpenDevType->trigger();
    Flush();

    // The answer has to be in place before the click, since the dialog is answered from this list
    // while the click is still being handled.
    dialogs.answers = {DlgResult::No};
    Click(f, QStringLiteral("Дубликат"));
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].text,
              "Текущая запись об оборудовании вместе с записями о ремонтах и\rтарификациях будет скопирована в новую "
              "запись. Согласны?");
    EXPECT_EQ(dialogs.log[0].icon, DlgIcon::Information);
    EXPECT_EQ(dialogs.log[0].buttons, DlgButtons::YesNo);
    EXPECT_EQ(dm->cliDevType.RecordCount(), 1);
    // StoreRowCount counts the rows under every repair, while the grid shows only those of the
    // current one: 2 norms for the first repair and 1 for the second make 3.
    EXPECT_EQ(dm->cliRepCath.StoreRowCount(), 3u);

    // Clears the log of the first question so that the size check after the second click again
    // expects one entry.
    dialogs.Clear();
    dialogs.answers = {DlgResult::Yes};
    Click(f, QStringLiteral("Дубликат"));
    ASSERT_EQ(dialogs.log.size(), 1u);
    Update();
    // The copy gets the next number, 8 after 7, not a second 7.
    EXPECT_EQ(Column(f->gridDevType, "No"), (QStringList{"7", "8"}));
    EXPECT_EQ(dm->cliDevType.FieldByName("No").AsInteger(), 8) << "the copy is the current equipment";
    // The repairs and grade-norms windows show the copy's rows.
    EXPECT_EQ(Column(reps->gridDevRep, "R_No"), (QStringList{"1", "2"}));
    EXPECT_EQ(Column(reps->gridDevRep, "Name_Reps"), (QStringList{"Техническое обслуживание", "Капитальный ремонт"}));
    // The volume is time × times per year × equipment count, so the copy must have taken over the
    // count 2: 2 × 12 × 2 = 48 and 50 × 0.5 × 2 = 50.
    EXPECT_EQ(Column(reps->gridDevRep, "RCount"), (QStringList{"48", "50"}));
    EXPECT_EQ(reps->StatusText(), QStringLiteral("Число строк в таблице = 2"));
    // Moving the repairs table changes which norms are current. Checking both repairs shows that
    // every norm was attached to its own copied repair and not all to one of them.
    dm->cliDevRep.First();
    EXPECT_EQ(Column(norms->gridRepCath, "Cathegory"), (QStringList{"3 разряд", "4 разряд"}));
    EXPECT_EQ(Column(norms->gridRepCath, "Value"), (QStringList{"10", "20"}));
    dm->cliDevRep.Last();
    EXPECT_EQ(Column(norms->gridRepCath, "Value"), (QStringList{"30"}));
    EXPECT_EQ(dm->cliRepCath.StoreRowCount(), 6u);
    // The pivot's source table has to grow in step with the norms, from 3 to 6 rows.
    EXPECT_EQ(dm->cliNormbookView.StoreRowCount(), 6u);
}

TEST_F(WorkingWindowsTest, PrintOpensItsMenuAtTheMousePointerAndHandsOverTheSelectedEquipment) {
    std::vector<ReportRequest> asked;
    // Setting this hook is what makes the print commands available, as the check of the window's
    // Print below shows. It records the requests instead of producing reports.
    main->PreviewReport = [&](const ReportRequest& r) { asked.push_back(r); };
    const int a = Equipment(1, "Насос");
    Equipment(2, "Вентилятор");
    const int c = Equipment(3, "Кран");
    auto* f = Open<TDevTypeForm>(main->OpenDevType);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->Print->isEnabled());
    EXPECT_EQ(f->Print->toolTip(), QStringLiteral("Напечатать отчет"));
    DataGrid* g = f->gridDevType;
    // Selects the first and third rows and leaves out the middle one. The selection starts empty,
    // so nothing selected on opening can slip in, and Ctrl adds the third row instead of replacing
    // the first.
    g->selectionModel()->clearSelection();
    g->selectRow(0);
    QTest::mouseClick(g->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      g->visualRect(g->model()->index(2, 1)).center());
    Flush();
    ASSERT_EQ(g->SelectedTableRows().size(), 2u);

    QCursor::setPos(main->mapToGlobal(QPoint(300, 200)));
    // The pointer is read back because the platform may not put it exactly where setPos asked; the
    // menu is compared with the position it really has.
    const QPoint at = QCursor::pos();
    main->PreviewAction->trigger();   // the main window's preview runs the same handler
    Flush();
    // The menu must open without blocking, otherwise trigger() would not return and the checks
    // below could not run.
    ASSERT_TRUE(f->PopupMenuPrint->isVisible());
    EXPECT_EQ(f->PopupMenuPrint->actions().size(), 2);
    EXPECT_EQ(f->N41->text(), QStringLiteral("Отчет по 4 ремонтам"));
    EXPECT_EQ(f->N51->text(), QStringLiteral("Отчет по 5 ремонтам"));
    EXPECT_LE((f->PopupMenuPrint->pos() - at).manhattanLength(), 2);
    f->PopupMenuPrint->hide();
    f->N51->trigger();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, ReportKind::DevType5);
    EXPECT_EQ(asked[0].crewKey, crew);
    // The keys come in table order, with the unselected second item missing.
    EXPECT_EQ(asked[0].devTypeKeys, (std::vector<int>{a, c}));
    f->N41->trigger();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].kind, ReportKind::DevType4);

    auto* list = Open<TCrewListForm>(main->OpenCrewList);
    ASSERT_NE(list, nullptr);
    Click(list, QStringLiteral("Печать"));
    // The crew list has a single report, so its button sends the request at once, with no menu in
    // between.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].kind, ReportKind::CrewList);
    EXPECT_EQ(asked[2].crewKey, crew);
}

// Pinning holds on to a kind of repair, not to a row. The three items differ in where that kind
// stands: rows 2 and 3 in the first, row 1 in the second, nowhere in the third, which also has a
// repair without a kind.
TEST_F(WorkingWindowsTest, ThePinFollowsTheEquipmentAndLetsGoWhereItsKindIsMissing) {
    Equipment(1, "Насос");
    Repair(1, repTO);
    Repair(2, repT);
    Repair(3, repT);
    Equipment(2, "Вентилятор");
    Repair(1, repT);
    Repair(2, repTO);
    Equipment(3, "Кран");
    Repair(1, repTO);
    Repair(2, 0);
    dm->cliDevType.First();
    auto* f = Open<TDevRepForm>(main->OpenDevRep);
    ASSERT_NE(f, nullptr);
    // The timer ticks every 10 ms; a loaded machine may be slower, so wait for the outcome.
    auto placed = [&](int no) {
        return QTest::qWaitFor([&] { return dm->FixLocated && dm->cliDevRep.FieldByName("R_No").AsInteger() == no; },
                               2000);
    };

    // Repair 3 is current when the pin is set, yet the table goes to repair 2, because the search
    // takes the first row of the kind.
    dm->cliDevRep.Last();   // the second repair of the kind
    f->Fix->setChecked(true);
    EXPECT_EQ(dm->FixedRepName, "Текущий ремонт");
    EXPECT_TRUE(placed(2)) << "the first repair of the kind in the table's order";

    dm->cliDevType.Next();
    EXPECT_TRUE(placed(1));
    EXPECT_EQ(dm->cliDevRep.FieldByName("Name_Reps").AsString(), "Текущий ремонт");
    EXPECT_TRUE(f->Fix->isChecked());
    // Browsing away snaps back while the pin holds.
    dm->cliDevRep.Last();
    EXPECT_TRUE(placed(1));

    // An equipment without the pinned kind: the pin lets go without a word.
    dm->cliDevType.Next();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f->Fix->isChecked(); }, 2000));
    EXPECT_EQ(dm->cliDevRep.FieldByName("R_No").AsInteger(), 1);
    EXPECT_TRUE(dialogs.log.empty());

    // A repair without a kind cannot be pinned.
    dm->cliDevRep.Last();
    // Setting the check box runs its handler at once, so the message and the cleared box can be
    // checked without waiting for a tick.
    f->Fix->setChecked(true);
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].kind, ScriptedDialogs::Entry::Message);
    EXPECT_EQ(dialogs.log[0].text, "Запись не зафиксирована, т.к. наименование ремонта пустое.");
    EXPECT_FALSE(f->Fix->isChecked());
}

// The volume is divided evenly and the old values 5, 0 and 70 have no influence. 100 over 3 rows
// gives 33.3333 in each, so the rows add up to 99.9999 and the last digit is not made up anywhere.
TEST_F(WorkingWindowsTest, ShareSplitsTheRepairsVolumeOverItsGradeRows) {
    Equipment(1, "Насос");
    Repair(1, repT, 100, 1);
    Norm(3, 5);
    Norm(4, 0);
    Norm(5, 70);
    auto* f = Open<TRepCathForm>(main->OpenRepCath);
    ASSERT_NE(f, nullptr);
    // Checks the starting volume of 100 first, so that a wrong RCount is not mistaken for a fault
    // in the division.
    ASSERT_EQ(dm->cliDevRep.FieldByName("RCount").AsScaled(), 1000000);
    Click(f, QStringLiteral("Разделить"));
    EXPECT_EQ(Column(f->gridRepCath, "Value"), (QStringList{"33,33", "33,33", "33,33"}));
    // The stored value has four decimals, which the grid's 33,33 does not show.
    for (dm->cliRepCath.First(); !dm->cliRepCath.Eof(); dm->cliRepCath.Next())
        EXPECT_EQ(dm->cliRepCath.FieldByName("Value").AsScaled(), 333333);
    EXPECT_TRUE(dialogs.log.empty());
}

// A grade norm needs a repair as its parent. Without one the add has to be refused before an
// insert begins, so the table stays in browse state and no row turns up in the grid, the store or
// the pivot's source.
TEST_F(WorkingWindowsTest, AddingAGradeNormWhileTheItemHasNoRepairSaysToAddTheRepairFirst) {
    Equipment(1, "Насос");   // no repair
    auto* f = Open<TRepCathForm>(main->OpenRepCath);
    ASSERT_NE(f, nullptr);
    PressButton(f, QStringLiteral("Добавить"));
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].kind, ScriptedDialogs::Entry::Error);
    EXPECT_EQ(dialogs.log[0].text, nb::kAddDevRepFirst);
    EXPECT_EQ(dm->cliRepCath.GetState(), Table::State::Browse);
    EXPECT_EQ(f->gridRepCath->model()->rowCount(), 0);
    // Nothing stored, and the pivot's view has no row for it.
    Update();
    EXPECT_EQ(f->StatusText(), QStringLiteral("Число строк в таблице = 0"));
    EXPECT_EQ(dm->cliRepCath.StoreRowCount(), 0u);
    EXPECT_EQ(dm->cliNormbookView.StoreRowCount(), 0u);
}

// The lookup lists show a figure but store a key, and the numeric editors accept or refuse text
// when the focus leaves them. Both are checked in the crew list's form view.
TEST_F(WorkingWindowsTest, FormViewLookupStoresTheKeyAndEditorsRefuseBadFigures) {
    Workplace("Слесарь", leave24, fund250, misc3, day8);
    auto* f = Open<TCrewListForm>(main->OpenCrewList);
    ASSERT_NE(f, nullptr);
    main->SwapTable->trigger();
    Flush();
    EXPECT_EQ(f->EditCathegory->currentText(), QStringLiteral("3"));
    EXPECT_EQ(f->EditCathegory->maxVisibleItems(), 8);
    EXPECT_EQ(f->EditDayFundNom->currentText(), QStringLiteral("250"));
    Choose(f->EditCathegory, QStringLiteral("5"));
    // Choosing an item with the keys is itself an edit, so the table has to enter the edit state
    // without any further command.
    EXPECT_EQ(dm->cliCrewList.GetState(), Table::State::Edit);
    // The field must hold the key of the row for grade 5, not the number 5 shown in the list.
    EXPECT_EQ(dm->cliCrewList.FieldByName("IProfCathegory").AsInteger(), grade[5]);
    Choose(f->EditDayFundNom, QStringLiteral("247"));
    EXPECT_EQ(dm->cliCrewList.FieldByName("IDayFundNom").AsInteger(), fund247);
    // Posted before the swap, so that the grid is compared with a stored row and not with one
    // still being edited.
    dm->cliCrewList.Post();
    main->SwapTable->trigger();
    EXPECT_EQ(Cell(f->gridCrewList, 0, "Cathegory"), QStringLiteral("5"));
    EXPECT_EQ(Cell(f->gridCrewList, 0, "DayFundNom"), QStringLiteral("247"));
    main->SwapTable->trigger();

    // A headcount that is no number: the message, and the row keeps its value.
    Enter(f->EditProfNum, QStringLiteral("2,5"));
    ASSERT_TRUE(dialogs.log.empty());
    EXPECT_EQ(dm->cliCrewList.FieldByName("ProfNum").AsScaled(), 25000);
    Enter(f->EditProfNum, QStringLiteral("три"));
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].text,
              "Значение «три» нельзя занести в поле «Списочная численность»: нужно число (дробная часть через "
              "запятую или точку). В записи осталось прежнее значение.");
    EXPECT_EQ(dm->cliCrewList.FieldByName("ProfNum").AsScaled(), 25000);
    // The editor must go back to the stored value; if the refused word stayed there, the screen
    // and the record would disagree.
    EXPECT_EQ(f->EditProfNum->text(), QStringLiteral("2,5"));
    // Tab goes through the editors in their order.
    f->EditNo->setFocus();
    QWidget* order[] = {f->EditProfNaimen,    f->EditCathegory,    f->EditProfNum,     f->EditSmenaNum,
                        f->EditWorkDayLenth,  f->EditDayFundNom,   f->EditLostDayUsed, f->EditLostDayUsedPC,
                        f->EditLostDayMiscPC, f->EditLostDaySumPC, f->EditDayFundRez,  f->EditDayFundP1E};
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

// Walks the focus forwards and backwards through both views of the five windows and checks after
// every key that it landed on something visible.
TEST_F(WorkingWindowsTest, TabCyclesThroughWhatTheViewShowsOnly) {
    // From a click into the view's first control, Tab and Shift+Tab go round; focus never
    // reaches a control that is not shown, nor one of the hidden view, also after a swap made
    // with the focus in the view it hides.
    Equipment(1, "Насос");
    // The rows added here give each of the five tables a record, so no view is walked with an
    // empty table behind it.
    Repair(1, repT);
    Norm(4, 250);
    Add(dm->cliCrewList, {{"ProfNaimen", "А"}}, "ID_CrewList");
    Add(dm->cliNormState, {{"ICathegory", Variant(grade[4])}}, "ID_NormState");
    for (QAction* open :
         {main->OpenCrewList, main->OpenDevType, main->OpenDevRep, main->OpenRepCath, main->OpenNormState}) {
        SCOPED_TRACE(open->text().toStdString());
        auto* f = Open<DataForm>(open);
        ASSERT_NE(f, nullptr);
        // Four passes with a swap before each but the first: table, form, table, form. Both views
        // are thus also entered from the other one.
        for (int view = 0; view < 4; ++view) {
            if (view > 0) main->SwapTable->trigger();   // with the focus in the view it hides
            QWidget* shown = f->TableView()->isVisible() ? f->TableView() : f->FormView();
            QWidget* hidden = shown == f->TableView() ? f->FormView() : f->TableView();
            ASSERT_TRUE(shown->isVisible());
            ASSERT_FALSE(hidden->isVisible());
            // After a swap made from inside the view now hidden, the focus must already have moved
            // to a visible control, before any key or click repairs it.
            if (view > 0) {
                QWidget* w = QApplication::focusWidget();
                EXPECT_TRUE(w && w->isVisible() && !hidden->isAncestorOf(w))
                    << (w ? w->objectName().toStdString() : "");
            }
            QWidget* first = nullptr;
            // Picks the topmost visible, enabled control that takes focus by a click. Scroll bars
            // are passed over, and so are combo boxes, since a click on one would drop its list
            // and the keys would go there.
            for (QWidget* w : shown->findChildren<QWidget*>())
                if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus) &&
                    !qobject_cast<QScrollBar*>(w) && !qobject_cast<QComboBox*>(w) &&
                    (!first || w->mapTo(shown, QPoint()).y() < first->mapTo(shown, QPoint()).y())) {
                    first = w;
                }
            ASSERT_NE(first, nullptr);
            QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(4, first->height() / 2));
            // Twice the number of widgets in the window is enough keys to go round the whole cycle
            // at least once, whatever the number of controls that accept the focus.
            const int rounds = 2 * static_cast<int>(f->findChildren<QWidget*>().size());
            for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers{}, Qt::KeyboardModifiers{Qt::ShiftModifier}}) {
                for (int i = 0; i < rounds; ++i) {
                    QWidget* w = QApplication::focusWidget();
                    ASSERT_NE(w, nullptr);
                    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so both have to
                    // be sent for the backward direction.
                    QTest::keyClick(w, mods ? Qt::Key_Backtab : Qt::Key_Tab, mods);
                    QWidget* now = QApplication::focusWidget();
                    ASSERT_NE(now, nullptr);
                    EXPECT_TRUE(now->isVisible())
                        << now->metaObject()->className() << " " << now->objectName().toStdString();
                    EXPECT_FALSE(hidden->isAncestorOf(now)) << now->objectName().toStdString();
                    // Nor a panel that only holds controls: nothing would show where the keys go.
                    EXPECT_EQ(qobject_cast<QScrollArea*>(now), nullptr) << now->objectName().toStdString();
                    // The first failure ends the test; otherwise the same trapped focus would be
                    // reported again for each remaining key.
                    if (HasFailure()) return;
                }
            }
            // The round may end outside the view, for example on a button. The click puts the
            // focus back inside, so that the next swap hides the view that has it.
            QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(4, first->height() / 2));
        }
    }
}

// Checks sizes against the panel's actual width and height, so window frames and styles do not
// matter. Two window sizes show that the controls follow the panel.
TEST_F(WorkingWindowsTest, FormViewsKeepTheirResizeRules) {
    auto* d = Open<TDevTypeForm>(main->OpenDevType);
    ASSERT_NE(d, nullptr);
    main->SwapTable->trigger();
    QMdiSubWindow* sub = main->MdiArea()->activeSubWindow();
    for (int extra : {0, 120}) {
        sub->resize(700 + extra, 420 + extra);
        Flush();
        const QWidget* p = d->FormBody();
        // The 34 is the left edge of 17 and as much on the right. The height stays 49 whatever the
        // window's size.
        EXPECT_EQ(d->MemoNaimen->geometry(), QRect(17, 80, p->width() - 34, 49));
        // The lower memo takes the rest of the panel down to a margin of 16. In a panel 500 wide
        // and 400 high it would be 466 wide and 228 high.
        EXPECT_EQ(d->MemoName->geometry(), QRect(17, 156, p->width() - 34, p->height() - 156 - 16));
    }
    // A panel too low for the make memo leaves it at least as high as the name memo.
    sub->resize(700, 200);
    Flush();
    EXPECT_GE(d->MemoName->height(), 49);

    for (QAction* TMainForm::*open : {&TMainForm::OpenDevRep, &TMainForm::OpenRepCath, &TMainForm::OpenNormState}) {
        auto* f = Open<DataForm>((*main).*open);
        ASSERT_NE(f, nullptr);
        main->SwapTable->trigger();
        QMdiSubWindow* s = main->MdiArea()->activeSubWindow();
        // Only the width changes, and the lookup list has to take up the difference with the same
        // margins of 17.
        s->resize(s->width() + 90, s->height());
        Flush();
        auto* look = f->findChild<DBLookupComboBox*>(QStringLiteral("LookName"));
        ASSERT_NE(look, nullptr);
        EXPECT_EQ(look->x(), 17);
        EXPECT_EQ(look->width(), f->FormBody()->width() - 34) << f->metaObject()->className();
    }
}

// Checks that the main window's commands act on the focused editor and on the table behind it,
// through one cut, paste and post of a single record.
TEST_F(WorkingWindowsTest, ClipboardAndRecordCommandsReachTheFormViewsEditors) {
    Equipment(1, "Насос центробежный");
    auto* f = Open<TDevTypeForm>(main->OpenDevType);
    ASSERT_NE(f, nullptr);
    main->SwapTable->trigger();
    Flush();
    f->DBEdit1->setFocus();
    Update();
    EXPECT_EQ(main->DataSetTarget(), &dm->cliDevType);
    EXPECT_TRUE(main->EditCut1->isEnabled());
    EXPECT_TRUE(main->EditCopy1->isEnabled());

    // Cut from the memo: the row goes into edit and the text into the clipboard.
    f->MemoNaimen->setFocus();
    f->MemoNaimen->selectAll();
    // Whether cut is enabled depends on the focused editor, so the states are refreshed after the
    // focus and selection change and before they are read.
    Update();
    EXPECT_TRUE(main->EditCut1->isEnabled());
    main->EditCut1->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Насос центробежный"));
    EXPECT_EQ(dm->cliDevType.GetState(), Table::State::Edit);
    // Paste into the number: the record command Post takes what the editor holds.
    QApplication::clipboard()->setText(QStringLiteral("15"));
    f->DBEdit1->setFocus();
    f->DBEdit1->selectAll();
    // Paste is refreshed after the clipboard has been filled and the number field focused, as its
    // state depends on both.
    Update();
    EXPECT_TRUE(main->EditPaste1->isEnabled());
    main->EditPaste1->trigger();
    EXPECT_EQ(f->DBEdit1->text(), QStringLiteral("15"));
    Update();
    EXPECT_TRUE(main->DataSetPost1->isEnabled());
    // The focus is still in the number editor, so its text has not been stored by leaving it.
    // Posting has to fetch the 15 from the editor first, or the old number 1 would be saved.
    main->DataSetPost1->trigger();
    Flush();
    EXPECT_EQ(dm->cliDevType.GetState(), Table::State::Browse);
    EXPECT_EQ(dm->cliDevType.FieldByName("No").AsInteger(), 15);
    // The same post also saves the name emptied by the cut, so both changes belong to one edit.
    EXPECT_EQ(dm->cliDevType.FieldByName("Naimen").AsString(), "");

    // A lookup list takes no part in cut and copy.
    auto* r = Open<TDevRepForm>(main->OpenDevRep);
    ASSERT_NE(r, nullptr);
    main->SwapTable->trigger();
    Flush();
    r->LookName->setFocus();
    Update();
    EXPECT_FALSE(main->EditCut1->isEnabled());
    EXPECT_FALSE(main->EditCopy1->isEnabled());
    // Record commands still work from a lookup list: they go to the repairs table although cut and
    // copy are off.
    EXPECT_EQ(main->DataSetTarget(), &dm->cliDevRep);
}

// Two windows treat a pending edit differently when they lose activation: the equipment window
// posts it, the grade norms window leaves it. Both are edited in turn and left by opening the
// other.
TEST_F(WorkingWindowsTest, FormViewEditsArePostedOnDeactivationExceptInTheRepairNormsWindow) {
    Equipment(1, "Насос");
    Repair(1, repT);
    Norm(3, 1);
    auto* d = Open<TDevTypeForm>(main->OpenDevType);
    auto* n = Open<TRepCathForm>(main->OpenRepCath);
    ASSERT_TRUE(d && n);

    // The grade norms window was opened last, so this swap acts on it and not on the equipment
    // window.
    main->SwapTable->trigger();
    n->EditRT->setFocus();
    Type(n->EditRT, QStringLiteral("5"));
    main->OpenDevType->trigger();
    Flush();
    EXPECT_EQ(dm->cliRepCath.GetState(), Table::State::Edit) << "no deactivate handler: the edit stays pending";
    // The digit was typed behind the existing 1, so the pending value is 15. It has reached the
    // record although the record is not posted.
    EXPECT_EQ(dm->cliRepCath.FieldByName("Value").AsScaled(), 150000);
    // Finishes the pending edit by hand, so that the second half of the test starts with both
    // tables in browse state.
    dm->cliRepCath.Post();

    main->SwapTable->trigger();
    d->DBEdit2->setFocus();
    // Moves to the end of the text first, so that the 0 turns the count 1 into 10.
    QTest::keyClick(d->DBEdit2, Qt::Key_End);
    Type(d->DBEdit2, QStringLiteral("0"));
    main->OpenRepCath->trigger();
    Flush();
    EXPECT_EQ(dm->cliDevType.GetState(), Table::State::Browse);
    EXPECT_EQ(dm->cliDevType.FieldByName("Dcount").AsScaled(), 100000);
    EXPECT_TRUE(dialogs.log.empty());
}

// The count reads norms from a table that another window may still be editing. It has to post that
// row first, and if the post is refused it must stop and leave the earlier result alone.
TEST_F(WorkingWindowsTest, CountTakesTheGradeNormStillBeingTypedInTheRepairNormsWindow) {
    Add(dm->cliCrewList, {{"ProfNaimen", "А"}, {"DayFundP1E", Variant(1000.0)}}, "ID_CrewList");
    Equipment(1, "Насос");
    Repair(1, repT);
    Norm(4, 100);
    auto* f = Open<TNormStateForm>(main->OpenNormState);
    ASSERT_NE(f, nullptr);
    PressButton(f, QStringLiteral("Расчет"));   // one row per grade
    DataGrid* g = f->gridNormState;
    ASSERT_EQ(Column(g, "Cathegory"), (QStringList{"3", "4", "5"}));
    // Row 1 is grade 4. Pressing its cell makes it the current record, the one the next count
    // computes.
    PressCell(g, 1, "PlanHour");
    ASSERT_EQ(dm->cliNormState.RecNo(), 2);

    // A second norm of grade 4 typed in the form view of "Тарификации", not posted.
    auto* n = Open<TRepCathForm>(main->OpenRepCath);
    ASSERT_NE(n, nullptr);
    main->SwapTable->trigger();
    Flush();
    PressButton(n, QStringLiteral("Добавить"));
    Choose(n->LookName, QStringLiteral("4 разряд"));
    PressRelease(n->EditRT);
    Type(n->EditRT, QStringLiteral("50"));

    main->OpenNormState->trigger();   // back to the staffing norms window
    Flush();
    // Confirms the premise: changing windows did not post the norm, so whatever posts it below is
    // the count.
    ASSERT_EQ(dm->cliRepCath.GetState(), Table::State::Insert) << "the norm is still being entered";
    PressButton(f, QStringLiteral("Расчет"));
    EXPECT_EQ(dm->cliRepCath.GetState(), Table::State::Browse);
    EXPECT_EQ(Cell(g, 1, "Cathegory"), QStringLiteral("4"));
    // The posted 100 and the norm just typed, 50, give 150 hours, and over a fund of 1000 that is
    // 0.15.
    EXPECT_EQ(Cell(g, 1, "PlanHour"), QStringLiteral("150"));
    EXPECT_EQ(Cell(g, 1, "Required"), QStringLiteral("0,15"));
    EXPECT_TRUE(dialogs.log.empty());

    // A norm the table refuses to post stops the count with that refusal; nothing is computed.
    dm->cliRepCath.BeforePost = [](Table&) { throw DataError("Норма не записана"); };
    main->OpenRepCath->trigger();
    Flush();
    // The window still shows its form view from the earlier swap, so it is not swapped again
    // before the entry.
    PressButton(n, QStringLiteral("Добавить"));
    Choose(n->LookName, QStringLiteral("4 разряд"));
    PressRelease(n->EditRT);
    Type(n->EditRT, QStringLiteral("7"));
    main->OpenNormState->trigger();
    Flush();
    PressButton(f, QStringLiteral("Расчет"));
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].text, "Норма не записана");
    EXPECT_EQ(dm->cliRepCath.GetState(), Table::State::Insert);
    // Still 150 and not 157: the refused 7 has not been counted. The typed row itself remains in
    // insert state, so the user does not lose it.
    EXPECT_EQ(Cell(g, 1, "PlanHour"), QStringLiteral("150"));
    // Drops the unposted row, which could not be posted while the throwing handler is set.
    dm->cliRepCath.Cancel();
}

// The field takes 12 digits before the comma and 4 after. The grid refuses an oversized paste at
// once, the form view's editor when it is left, and in both cases the stored 1, scaled 10000, must
// remain.
TEST_F(WorkingWindowsTest, AFigureTooLargeForItsFieldIsToldItsSizeInTheGridAndInTheFormView) {
    Equipment(1, "Насос");
    Repair(1, repT);
    Norm(3, 1);
    auto* n = Open<TRepCathForm>(main->OpenRepCath);
    ASSERT_NE(n, nullptr);
    // The 20 digits exceed a signed 64-bit integer and the 30 digits an unsigned one as well. With
    // the 13-digit figure, just one digit over the limit, they show that the message does not
    // depend on how far the number overflows.
    const std::string d20 = "12345678901234567890", d30 = "123456789012345678901234567890";
    // The grid's cell takes at most the field's digits: a paste of more is refused with the reason.
    const std::string refused =
        QString::fromUtf8(kPasteRefused)
            .arg(QStringLiteral("Норма времени"), QString::fromStdString(NeedsFigureText(12, 4)))
            .toStdString();
    DataGrid* g = n->gridRepCath;
    for (const std::string& pasted : {std::string("1234567890123"), d20, "-" + d30 + ",5"}) {
        SCOPED_TRACE(pasted);
        dialogs.Clear();
        // The grade's cell is read-only: from there to the norm's cell, and F2 to edit it.
        PressCell(g, 0, "Cathegory");
        QTest::keyClick(g, Qt::Key_Right);
        QTest::keyClick(g, Qt::Key_F2);
        Flush();
        QLineEdit* ed = g->OpenEditor();
        ASSERT_NE(ed, nullptr);
        QApplication::clipboard()->setText(QString::fromStdString(pasted));
        ed->selectAll();
        QTest::keyClick(ed, Qt::Key_V, Qt::ControlModifier);
        Flush();
        ASSERT_EQ(dialogs.log.size(), 1u);
        EXPECT_EQ(dialogs.log[0].text, refused);
        // Closes the cell editor without storing anything, so the next figure starts from a grid
        // in the same state.
        QTest::keyClick(ed, Qt::Key_Escape);
        Flush();
        EXPECT_EQ(dm->cliRepCath.FieldByName("Value").AsScaled(), 10000);
    }
    // The form view's editor says how many digits the field holds, however many were typed.
    main->SwapTable->trigger();
    Flush();
    // The message must repeat the figure exactly as typed, including the minus sign and the
    // decimals, and not a value changed by conversion.
    for (const std::string& typed : {std::string("1234567890123"), d20, d30, "-" + d20 + ",5"}) {
        SCOPED_TRACE(typed);
        dialogs.Clear();
        Enter(n->EditRT, QString::fromStdString(typed));
        ASSERT_EQ(dialogs.log.size(), 1u);
        EXPECT_EQ(dialogs.log[0].text,
                  "Значение " + typed + " не помещается в поле «Норма времени» (не более 12 цифр до запятой)");
        EXPECT_EQ(dm->cliRepCath.FieldByName("Value").AsScaled(), 10000);
    }
    // The same for a figure pasted there.
    dialogs.Clear();
    QApplication::clipboard()->setText(QString::fromStdString(d30));
    PressRelease(n->EditRT);
    QTest::keyClick(n->EditRT, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(n->EditRT, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(n->EditRT, Qt::Key_Tab);
    Flush();
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].text,
              "Значение " + d30 + " не помещается в поле «Норма времени» (не более 12 цифр до запятой)");
    EXPECT_EQ(dm->cliRepCath.FieldByName("Value").AsScaled(), 10000);
    // Discards an edit that the refused entries may have begun, so nothing is left to be posted
    // when the window goes away.
    dm->cliRepCath.Cancel();
}

}   // namespace
