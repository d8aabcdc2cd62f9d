// The departments, crews and reference tables windows inside a real main window with a data
// module of empty tables: layout, status bar, button column, posting on exit and deactivation,
// Ctrl+Delete with and without the question, the six reference tables, font and layout kept
// across closing and reopening.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <deque>
#include <memory>

#include "app/MainFrm.h"
#include "app/RegisterWindows.h"
#include "data/DMFrm.h"
#include "tests/support/qt/MainWindowFixture.h"
#include "widgets/ActionList.h"
#include "widgets/DataGrid.h"
#include "widgets/FormStorage.h"
#include "widgets/IniSettings.h"
#include "windows/Messages.h"

using namespace nb;

namespace {

using nbtest::Flush;
using nbtest::Type;

// The status bar text is this prefix followed by a row count, so the tests append the digits:
// kCount + "2" for two rows.
const QString kCount = QString::fromUtf8(nb::kRowCountText);

// The main window `main`, the data module `dm` and the scripted `dialogs` come from the base
// fixture. The helpers here work through the main window's actions and the tables, so the tests
// take the same route as a user.
class DataWindowsTest : public nbtest::MainWindowFixture {
protected:
    DataWindowsTest() : MainWindowFixture({.size = {1000, 750}, .dataWindows = true}) {}

    // Runs a menu command and returns the child window that is active afterwards. The cast gives
    // null when that window is of another class, so callers assert the result before they use it.
    // A window already open is returned again, not doubled.
    template <class T>
    T* Open(QAction* command) {
        command->trigger();
        Flush();
        return qobject_cast<T*>(main->ActiveChild());
    }
    void Close(QWidget* form) { CloseChild(form); }
    // The open commands of the windows that have a form view, and one of them opened on it.
    QList<QAction*> FormViewCommands() const {
        return {main->OpenCrewList, main->OpenDevType, main->OpenDevRep, main->OpenRepCath, main->OpenNormState};
    }
    // Takes the window from its table to its form view with SwapExecute(). A null from Open() is
    // passed on for the caller's assertion to report.
    DataForm* OpenFormView(QAction* command) {
        auto* form = Open<DataForm>(command);
        if (form) {
            form->SwapExecute();
            Flush();
        }
        return form;
    }
    // Enabled states and status texts are brought up to date by UpdateActions(), which the test
    // calls itself instead of waiting for the application to be idle. Call this before checking
    // either of them.
    void Update() {
        main->UpdateActions();
        QCoreApplication::processEvents();
    }
    // The new row is left as the current one, so crews added right afterwards belong to this
    // department.
    void AddDepart(const char* name) {
        dm->cliDepart.Append();
        dm->cliDepart.FieldByName("Name_Depart").SetAsString(name);
        dm->cliDepart.Post();
    }
    // The crew goes to the department that is current at the time. In the order Цех А, two crews,
    // Цех Б, both crews belong to Цех А.
    void AddCrew(const char* name) {
        dm->cliCrew.Append();
        dm->cliCrew.FieldByName("Name_Crew").SetAsString(name);
        dm->cliCrew.Post();
    }
    // A check and a move in one: when the name is found, its row also becomes the current one, and
    // the detail rows shown change with it.
    bool GoToDepart(const char* name) { return dm->cliDepart.Locate("Name_Depart", Variant(name)); }
    // Gives null when no button has this caption. Call sites that use the result directly rely on
    // the caption being one of kRecordButtons.
    static QPushButton* Button(DataForm* f, const QString& caption) {
        for (QWidget* w : f->ButtonColumn())
            if (auto* b = qobject_cast<QPushButton*>(w); b && b->text() == caption) return b;
        return nullptr;
    }
    static QStringList Captions(DataForm* f) {
        QStringList out;
        for (QWidget* w : f->ButtonColumn())
            if (auto* b = qobject_cast<QPushButton*>(w)) out << b->text();
        return out;
    }
    // Lists the shown fields from left to right. The header is walked in visual order, each
    // position is turned into a logical column, the model maps that to a field index, and the
    // table's definition gives the name.
    static QStringList VisibleFields(DataGrid* g) {
        QStringList out;
        const QHeaderView* h = g->horizontalHeader();
        for (int v = 0; v < h->count(); ++v) {
            const int l = h->logicalIndex(v);
            if (!h->isSectionHidden(l))
                out << QString::fromStdString(g->BoundTable()->Def(g->BoundModel()->FieldOfColumn(l)).name);
        }
        return out;
    }
};

// The order matters: it is compared with the button column from top to bottom.
const QStringList kRecordButtons{"Первая", "Предыдущая", "Следующая", "Последняя", "Добавить", "Удалить", "Отменить"};

TEST_F(DataWindowsTest, DepartmentsAndCrewsWindowsAreBuiltAsDesigned) {
    auto* depart = Open<TDepartForm>(main->OpenDepart);
    ASSERT_NE(depart, nullptr);
    EXPECT_STREQ(depart->metaObject()->className(), "TDepartForm");
    EXPECT_EQ(depart->windowTitle(), QStringLiteral("Таблица подразделений"));
    EXPECT_EQ(Captions(depart), kRecordButtons);
    const QList<QWidget*> buttons = depart->ButtonColumn();
    // Buttons are 25 pixels high and follow each other every 32: the second starts at 48, which
    // leaves 48 - 16 - 25 = 7 pixels between them.
    EXPECT_EQ(buttons[0]->geometry(), QRect(15, 16, 96, 25));
    EXPECT_EQ(buttons[1]->geometry(), QRect(15, 48, 96, 25));
    EXPECT_EQ(depart->ScrollBox1->width(), 123);
    EXPECT_EQ(depart->gridDepart->BoundTable(), &dm->cliDepart);
    EXPECT_EQ(depart->gridDepart->KeyFieldName(), QStringLiteral("ID_Depart"));
    EXPECT_EQ(VisibleFields(depart->gridDepart), QStringList{"Name_Depart"});
    EXPECT_EQ(depart->gridDepart->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Подразделение"));
    EXPECT_EQ(depart->gridDepart->columnWidth(0), 320);
    const QWidget* p = depart->Panel2;
    // Margins of 2 pixels at the sides and 3 above and below. In a panel of 400 by 300 the grid
    // would be 396 by 294.
    EXPECT_EQ(depart->gridDepart->geometry(), QRect(2, 3, p->width() - 4, p->height() - 6));
    // The window's own commands: only the status bar's; no Swap, no Print.
    ASSERT_NE(depart->findChild<TActionList*>(QStringLiteral("ActionList1")), nullptr);
    EXPECT_STREQ(depart->ActionList1->metaObject()->className(), "TActionList");
    ASSERT_EQ(depart->ActionList1->Actions().size(), 1);
    EXPECT_EQ(depart->ActionList1->Actions()[0]->objectName(), QStringLiteral("ActionStatusBar"));
    // The departments window is the active child at this moment, so the search finds no Swap
    // command there. Once the crews window is open the question would be a different one.
    EXPECT_EQ(main->FindChildAction(QStringLiteral("Swap")), nullptr);

    auto* crew = Open<TCrewForm>(main->OpenCrew);
    ASSERT_NE(crew, nullptr);
    EXPECT_STREQ(crew->metaObject()->className(), "TCrewForm");
    EXPECT_EQ(crew->windowTitle(), QStringLiteral("Таблица бригад"));
    EXPECT_EQ(Captions(crew), kRecordButtons);
    EXPECT_EQ(crew->gridCrew->BoundTable(), &dm->cliCrew);
    EXPECT_EQ(VisibleFields(crew->gridCrew), QStringList{"Name_Crew"});
    ASSERT_EQ(crew->gridCrew->Sort().size(), 1u);
    EXPECT_EQ(crew->gridCrew->Sort()[0].order, Qt::AscendingOrder);
    // The only shown column takes the full width of the viewport, unlike the departments grid with
    // its fixed 320 pixels.
    EXPECT_EQ(crew->gridCrew->columnWidth(0), crew->gridCrew->viewport()->width());
    EXPECT_EQ(crew->gridCrew->geometry(), QRect(3, 3, crew->Panel2->width() - 6, crew->Panel2->height() - 6));
    // Placement and font of the crews window live in the default settings file.
    EXPECT_EQ(crew->FormStorage1->IniFileName(), main->DefaultIniFile());
    EXPECT_EQ(depart->FormStorage1->IniFileName(), main->NormbookIniFile());
    // Resizing keeps the margins.
    QMdiSubWindow* sub = main->MdiArea()->activeSubWindow();
    // The expected rectangle is worked out again from the panel's new size, so this fails if the
    // grid was placed once and does not follow a resize.
    sub->resize(sub->width() + 50, sub->height() + 30);
    Flush();
    EXPECT_EQ(crew->gridCrew->geometry(), QRect(3, 3, crew->Panel2->width() - 6, crew->Panel2->height() - 6));
}

TEST_F(DataWindowsTest, StatusBarCountsTheRowsOfTheCurrentMasterRow) {
    AddDepart("Цех А");
    AddCrew("Бригада 1");
    AddCrew("Бригада 2");
    AddDepart("Цех Б");
    auto* depart = Open<TDepartForm>(main->OpenDepart);
    auto* crew = Open<TCrewForm>(main->OpenCrew);
    ASSERT_TRUE(depart && crew);
    // Moving the master row is what changes the crew count: both crews belong to Цех А, so it goes
    // from 0 to 2 while the department count stays 2.
    ASSERT_TRUE(GoToDepart("Цех Б"));
    Update();
    EXPECT_EQ(crew->StatusText(), kCount + "0");
    EXPECT_EQ(depart->StatusText(), kCount + "2");
    ASSERT_TRUE(GoToDepart("Цех А"));
    Update();
    EXPECT_EQ(crew->StatusText(), kCount + "2");
    EXPECT_EQ(crew->gridCrew->model()->rowCount(), 2);
}

TEST_F(DataWindowsTest, ButtonsFollowTheRecordCommandsOnlyInTheActiveWindow) {
    auto* depart = Open<TDepartForm>(main->OpenDepart);
    ASSERT_NE(depart, nullptr);
    depart->gridDepart->setFocus();
    Update();
    // An empty table: nowhere to go, nothing to delete or cancel, but a row can be added.
    EXPECT_FALSE(Button(depart, "Первая")->isEnabled());
    EXPECT_FALSE(Button(depart, "Последняя")->isEnabled());
    EXPECT_TRUE(Button(depart, "Добавить")->isEnabled());
    EXPECT_FALSE(Button(depart, "Удалить")->isEnabled());
    EXPECT_FALSE(Button(depart, "Отменить")->isEnabled());
    // Edit is available even without a row, while Post has to wait until something is pending.
    // Beginning an insert below swaps the two.
    EXPECT_TRUE(main->DataSetEdit1->isEnabled());
    EXPECT_FALSE(main->DataSetPost1->isEnabled());

    QTest::keyClick(depart->gridDepart, Qt::Key_Insert);
    Update();
    EXPECT_EQ(dm->cliDepart.GetState(), Table::State::Insert);
    EXPECT_TRUE(Button(depart, "Отменить")->isEnabled());
    EXPECT_TRUE(main->DataSetPost1->isEnabled());
    EXPECT_FALSE(main->DataSetEdit1->isEnabled());
    // The first letter typed on the grid opens the cell editor. Return then writes the text into
    // the field but does not post the row, which is why Post() is called separately.
    Type(depart->gridDepart, QStringLiteral("Ц"));
    QTest::keyClick(depart->gridDepart->OpenEditor(), Qt::Key_Return);
    Flush();
    EXPECT_EQ(dm->cliDepart.FieldByName("Name_Depart").AsString(), "Ц");
    dm->cliDepart.Post();
    AddDepart("Цех 2");
    // On the first of two rows there is nothing before it and one after it, so the command to the
    // first row is off and the one to the next row is on.
    dm->cliDepart.First();
    Update();
    EXPECT_FALSE(Button(depart, "Первая")->isEnabled());
    EXPECT_TRUE(Button(depart, "Следующая")->isEnabled());
    EXPECT_TRUE(Button(depart, "Удалить")->isEnabled());

    // Another window active: the departments window's buttons are all off.
    auto* crew = Open<TCrewForm>(main->OpenCrew);
    ASSERT_NE(crew, nullptr);
    Update();
    // A button left enabled here would invite a command while another window's table is the one
    // the record commands work on.
    for (QWidget* w : depart->ButtonColumn()) EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(Button(crew, "Добавить")->isEnabled());
    // The window is already open, so the command brings it to the front. Its buttons come back and
    // those of the crews window go off.
    main->OpenDepart->trigger();
    Flush();
    Update();
    EXPECT_TRUE(Button(depart, "Следующая")->isEnabled());
    for (QWidget* w : crew->ButtonColumn()) EXPECT_FALSE(w->isEnabled());
}

// A press and release on a button of the window behind: the window comes to the front and the
// button's command runs there, on that window's table.
TEST_F(DataWindowsTest, AClickOnAButtonOfAnInactiveWindowActivatesItAndRunsTheCommand) {
    AddDepart("Цех 1");
    AddDepart("Цех 2");
    auto* depart = Open<TDepartForm>(main->OpenDepart);
    auto* crew = Open<TCrewForm>(main->OpenCrew);
    ASSERT_TRUE(depart && crew);
    Update();
    QPushButton* add = Button(depart, "Добавить");
    // The press arrives at a disabled button, which would not react to it by itself. The window
    // has to be activated first and the command run afterwards.
    ASSERT_FALSE(add->isEnabled());   // the window is not the active one
    const int rows = dm->cliDepart.RecordCount();
    QTest::mousePress(add, Qt::LeftButton, Qt::NoModifier, add->rect().center());
    QTest::mouseRelease(add, Qt::LeftButton, Qt::NoModifier, add->rect().center());
    Flush();
    EXPECT_EQ(main->ActiveChild(), depart);
    EXPECT_EQ(dm->cliDepart.GetState(), Table::State::Insert);
    // The crews window was active before the click. Its table staying in Browse shows that the
    // command did not go to the old active window.
    EXPECT_EQ(dm->cliCrew.GetState(), Table::State::Browse);
    dm->cliDepart.Cancel();
    // Cancelling takes away the one row in progress. An unchanged count shows that the click did
    // not leave a further row behind.
    EXPECT_EQ(dm->cliDepart.RecordCount(), rows);
    EXPECT_TRUE(GoToDepart("Цех 1") && GoToDepart("Цех 2"));
}

TEST_F(DataWindowsTest, ButtonTakesTheFocusSoTheGridEditIsPostedBeforeTheCommandRuns) {
    AddDepart("Цех 1");
    AddDepart("Цех 3");
    dm->cliDepart.First();
    auto* depart = Open<TDepartForm>(main->OpenDepart);
    ASSERT_NE(depart, nullptr);
    depart->gridDepart->setFocus();
    Update();
    QTest::keyClick(depart->gridDepart, Qt::Key_Return);
    QLineEdit* ed = depart->gridDepart->OpenEditor();
    ASSERT_NE(ed, nullptr);
    ed->selectAll();
    Type(ed, QStringLiteral("Цех 2"));
    // The click moves the focus from the cell editor to the button. Leaving the grid writes and
    // posts "Цех 2", and then the command moves on from that row to "Цех 3".
    QTest::mouseClick(Button(depart, "Следующая"), Qt::LeftButton);
    Flush();
    EXPECT_EQ(dm->cliDepart.GetState(), Table::State::Browse);
    EXPECT_EQ(dm->cliDepart.FieldByName("Name_Depart").AsString(), "Цех 3");   // then moved on
    // The new name is found and the old one is not, so the typing was posted to the first row
    // before the move and not lost or put into the next row.
    EXPECT_TRUE(GoToDepart("Цех 2"));
    EXPECT_FALSE(GoToDepart("Цех 1"));
}

TEST_F(DataWindowsTest, DeactivatingTheWindowPostsItsPendingEdit) {
    AddDepart("Цех 1");
    auto* depart = Open<TDepartForm>(main->OpenDepart);
    ASSERT_NE(depart, nullptr);
    Button(depart, "Первая")->setFocus();   // not in the grid: only the deactivation posts
    dm->cliDepart.Edit();
    dm->cliDepart.FieldByName("Name_Depart").SetAsString("Цех 9");
    // Opening another window is what deactivates the departments window. The edit was made
    // directly in the table, so no cell editor takes part in posting it.
    auto* sprav = Open<TSpravForm>(main->OpenSprav);
    ASSERT_NE(sprav, nullptr);
    EXPECT_EQ(dm->cliDepart.GetState(), Table::State::Browse);
    EXPECT_TRUE(GoToDepart("Цех 9"));

    // The reference window posts the shown table's edit when it is deactivated too.
    dm->cliCathegory.Append();
    dm->cliCathegory.FieldByName("Name_Cathegory").SetAsString("Первый");
    main->OpenDepart->trigger();
    Flush();
    EXPECT_EQ(dm->cliCathegory.GetState(), Table::State::Browse);
    EXPECT_EQ(dm->cliCathegory.RecordCount(), 1);
}

TEST_F(DataWindowsTest, ClosingTheOnlyWindowWithAValueTypedInItsFormViewPostsIt) {
    AddDepart("Цех 1");
    AddCrew("Бригада");
    dm->cliDevType.Append();
    dm->cliDevType.FieldByName("Naimen").SetAsString("Насос");
    // Starts at 1, so the 7 read back at the end can only come from what is typed into the form
    // view.
    dm->cliDevType.FieldByName("Dcount").SetAsInteger(1);
    dm->cliDevType.Post();
    auto* devType = Open<TDevTypeForm>(main->OpenDevType);
    ASSERT_NE(devType, nullptr);
    // With a second window open, closing this one could pass for a change of windows. Being the
    // only one, it has to post on its own. subWindowList() returns a copy, so closing windows does
    // not disturb the loop.
    for (QMdiSubWindow* s : main->MdiArea()->subWindowList())
        if (s->widget() != devType) Close(s->widget());
    ASSERT_EQ(main->MdiArea()->subWindowList().size(), 1);
    devType->Swap->trigger();
    Flush();
    devType->DBEdit2->setFocus();
    devType->DBEdit2->selectAll();
    // The focus stays in the control, so when the window is closed the typed value has not yet
    // been taken over by a change of focus.
    Type(devType->DBEdit2, QStringLiteral("7"));
    Close(devType);
    EXPECT_TRUE(main->MdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(dm->cliDevType.GetState(), Table::State::Browse);
    EXPECT_EQ(dm->cliDevType.FieldByName("Dcount").AsInteger(), 7);
    EXPECT_TRUE(dialogs.log.empty());
}

// A new row the user has typed nothing into goes when the user moves to another window from
// the grid, as when focus leaves the grid in the window; one typed into is posted.
TEST_F(DataWindowsTest, LeavingTheGridForAnotherWindowDropsAnUntouchedNewRow) {
    AddDepart("Цех 1");
    auto* depart = Open<TDepartForm>(main->OpenDepart);
    ASSERT_NE(depart, nullptr);
    // The order of the two runs matters. The untouched row is dropped, so the second run starts
    // again with one department and ends with two.
    for (bool typed : {false, true}) {
        SCOPED_TRACE(typed);
        main->OpenDepart->trigger();
        Flush();
        ASSERT_EQ(main->ActiveChild(), depart);
        depart->gridDepart->setFocus();
        Flush();
        QTest::keyClick(depart->gridDepart, Qt::Key_Insert);
        ASSERT_EQ(dm->cliDepart.GetState(), Table::State::Insert);
        // Merely opening the editor must not count as typing: in the first run the row is dropped
        // although its cell editor is open.
        QTest::keyClick(depart->gridDepart, Qt::Key_Return);   // the cell editor is open
        QLineEdit* ed = depart->gridDepart->OpenEditor();
        ASSERT_NE(ed, nullptr);
        if (typed) Type(ed, QStringLiteral("Цех 2"));
        auto* sprav = Open<TSpravForm>(main->OpenSprav);
        ASSERT_NE(sprav, nullptr);
        Flush();
        EXPECT_EQ(dm->cliDepart.GetState(), Table::State::Browse);
        EXPECT_EQ(dm->cliDepart.RecordCount(), typed ? 2 : 1);
        // Locate succeeds exactly when something was typed, so the count above cannot be right
        // because of some other row.
        EXPECT_EQ(GoToDepart("Цех 2"), typed);
    }
}

TEST_F(DataWindowsTest, CtrlDeleteInTheDepartmentsGridAsksAndTheDeleteRuleAsksAgain) {
    AddDepart("Цех А");
    AddCrew("Бригада 1");
    AddCrew("Бригада 2");
    ASSERT_TRUE(GoToDepart("Цех А"));
    auto* depart = Open<TDepartForm>(main->OpenDepart);
    ASSERT_NE(depart, nullptr);
    depart->gridDepart->setFocus();
    // The key goes to the grid itself with no cell editor open. The next test covers the same key
    // pressed inside the editor.
    auto ctrlDelete = [&] { QTest::keyClick(depart->gridDepart, Qt::Key_Delete, Qt::ControlModifier); };

    // Scripted answers are used in the order in which the questions come. Cancel on the grid's
    // question ends the matter, so the delete rule is not asked and the log has one entry.
    dialogs.answers = {DlgResult::Cancel};
    ctrlDelete();
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].text, "Delete record?");
    EXPECT_EQ(dialogs.log[0].caption, "Confirm");
    EXPECT_EQ(dialogs.log[0].buttons, DlgButtons::OkCancel);
    EXPECT_EQ(dm->cliDepart.RecordCount(), 1);

    dialogs.Clear();
    dialogs.answers = {DlgResult::Ok, DlgResult::No};
    ctrlDelete();
    ASSERT_EQ(dialogs.log.size(), 2u);
    // rfind() from position 0 can match only at the very start, so this is a test for a prefix.
    // The number in brackets is how many crews would go with the department.
    EXPECT_EQ(dialogs.log[1].text.rfind("Все бригады (2)", 0), 0u) << dialogs.log[1].text;
    EXPECT_EQ(dm->cliDepart.RecordCount(), 1);
    EXPECT_EQ(dm->cliCrew.StoreRowCount(), 2u);

    dialogs.Clear();
    // Ok answers the grid's question and Yes the rule's. The crews are deleted along with the
    // department.
    dialogs.answers = {DlgResult::Ok, DlgResult::Yes};
    ctrlDelete();
    EXPECT_EQ(dialogs.log.size(), 2u);
    EXPECT_EQ(dm->cliDepart.RecordCount(), 0);
    // With the last department gone no master row is current, so the number of crews shown would
    // say little. The rows in the table's store are counted instead.
    EXPECT_EQ(dm->cliCrew.StoreRowCount(), 0u);
    Update();
    EXPECT_EQ(depart->StatusText(), kCount + "0");
}

TEST_F(DataWindowsTest, CtrlDeleteFromTheCellEditorAnsweredCancelOrNoKeepsTheTypingToBePosted) {
    struct Case {
        const char* name;
        std::deque<DlgResult> answers;   // the grid's question, then the delete rule's
    };
    const Case cases[] = {{"Отмена", {DlgResult::Cancel}}, {"Нет", {DlgResult::Ok, DlgResult::No}}};
    AddDepart("Цех А");
    AddCrew("Бригада 1");
    AddDepart("Цех Б");
    auto* depart = Open<TDepartForm>(main->OpenDepart);
    ASSERT_NE(depart, nullptr);
    DataGrid* g = depart->gridDepart;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GoToDepart("Цех А"));
        // The row's name is about to change, so the row is remembered by its key and found by it
        // again at the end of the case.
        const int key = dm->cliDepart.FieldByName("ID_Depart").AsInteger();
        Flush();
        const QPoint cell = g->visualRect(g->currentIndex()).center();
        QTest::mousePress(g->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
        QTest::mouseRelease(g->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
        // The number of answers makes the text differ between the cases, "Цех А-1" and then "Цех
        // А-2", so a value left over from the first cannot pass in the second.
        const QString typed = QStringLiteral("Цех А-%1").arg(c.answers.size());
        // The focused widget is looked up again for every letter: the first goes to the grid and
        // opens the editor, the rest must go into that editor.
        for (QChar ch : typed) Type(QApplication::focusWidget(), QString(ch));
        ASSERT_NE(g->OpenEditor(), nullptr);
        dialogs.Clear();
        dialogs.answers = c.answers;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete, Qt::ControlModifier);
        Flush();
        // One question when the first is cancelled, two when the delete rule answers No. An
        // additional or a skipped question shows up here.
        EXPECT_EQ(dialogs.log.size(), c.answers.size());
        EXPECT_EQ(dm->cliDepart.RecordCount(), 2);
        EXPECT_EQ(dm->cliCrew.StoreRowCount(), 1u);
        ASSERT_NE(g->OpenEditor(), nullptr);
        EXPECT_EQ(g->OpenEditor()->text(), typed);
        // Return writes it into the row; moving on to the next row posts it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        Flush();
        EXPECT_EQ(g->OpenEditor(), nullptr);
        QTest::keyClick(g, Qt::Key_Down);
        Flush();
        EXPECT_EQ(dm->cliDepart.GetState(), Table::State::Browse);
        // The cursor is on the next row by now, so the name is looked up by key, which does not
        // depend on the current row.
        EXPECT_EQ(dm->cliDepart.Lookup("ID_Depart", Variant(key), "Name_Depart").AsString(), typed.toStdString());
        dm->cliDepart.Locate("ID_Depart", Variant(key));
        // Puts the old name back, since the next case begins by looking for "Цех А".
        dm->cliDepart.Edit();
        dm->cliDepart.FieldByName("Name_Depart").SetAsString("Цех А");
        dm->cliDepart.Post();
    }
}

TEST_F(DataWindowsTest, ADeleteAnsweredNoKeepsTheRenameBeingTyped) {
    // A department renamed in the grid and not posted, deleted with the main window's command
    // and with Ctrl+Delete, the crews question answered No: the row stays in edit with the new
    // name, in the table and on screen; Escape then takes the old name back.
    AddDepart("Цех");
    AddCrew("Бригада 1");
    ASSERT_TRUE(GoToDepart("Цех"));
    auto* depart = Open<TDepartForm>(main->OpenDepart);
    ASSERT_NE(depart, nullptr);
    DataGrid* g = depart->gridDepart;
    // Both routes must end in the same state, so the checks after the two branches are shared. The
    // Escape at the end restores the name "Цех" for the second run.
    for (bool fromGrid : {false, true}) {
        SCOPED_TRACE(fromGrid ? "Ctrl+Delete" : "the Delete command");
        dialogs.Clear();
        g->setFocus();
        QTest::keyClick(g, Qt::Key_Return);
        QLineEdit* ed = g->OpenEditor();
        ASSERT_NE(ed, nullptr);
        ed->selectAll();
        Type(ed, QStringLiteral("Цех переименован"));
        if (fromGrid) {
            // The grid asks its own question before the delete rule does, so two answers are
            // needed. The main window's command goes straight to the rule and needs one.
            dialogs.answers = {DlgResult::Ok, DlgResult::No};
            QTest::keyClick(ed, Qt::Key_Delete, Qt::ControlModifier);
        } else {
            dialogs.answers = {DlgResult::No};
            main->DataSetDelete1->trigger();
        }
        Flush();
        ASSERT_FALSE(dialogs.log.empty());
        EXPECT_EQ(dialogs.log.back().text.rfind("Все бригады (1)", 0), 0u) << dialogs.log.back().text;
        EXPECT_EQ(dm->cliDepart.RecordCount(), 1);
        // Only Ctrl+Delete leaves the editor open with the text in it. The main window's command
        // has already moved the typing into the row, so there is no editor to confirm.
        if (fromGrid) {
            // Typed into the cell's editor, the new name is still there; Return writes it.
            ASSERT_NE(g->OpenEditor(), nullptr);
            EXPECT_EQ(g->OpenEditor()->text(), QStringLiteral("Цех переименован"));
            QTest::keyClick(g->OpenEditor(), Qt::Key_Return);
            Flush();
        }
        EXPECT_EQ(dm->cliDepart.GetState(), Table::State::Edit);
        EXPECT_EQ(dm->cliDepart.FieldByName("Name_Depart").AsString(), "Цех переименован");
        // The table and the screen are checked separately: the field may hold the new name while
        // the grid still paints the old one. ColumnOf() is used because hidden key columns also
        // take up model columns.
        EXPECT_EQ(g->model()->index(0, g->ColumnOf(QStringLiteral("Name_Depart"))).data().toString(),
                  QStringLiteral("Цех переименован"));
        g->setFocus();
        QTest::keyClick(g, Qt::Key_Escape);
        Flush();
        EXPECT_EQ(dm->cliDepart.GetState(), Table::State::Browse);
        EXPECT_EQ(dm->cliDepart.FieldByName("Name_Depart").AsString(), "Цех");
    }
}

TEST_F(DataWindowsTest, CtrlDeleteInTheCrewsGridDeletesWithoutAQuestion) {
    AddDepart("Цех А");
    AddCrew("Бригада 1");
    AddCrew("Бригада 2");
    auto* crew = Open<TCrewForm>(main->OpenCrew);
    ASSERT_NE(crew, nullptr);
    crew->gridCrew->setFocus();
    QTest::keyClick(crew->gridCrew, Qt::Key_Delete, Qt::ControlModifier);
    // No answers are scripted, and a question would have left an entry in this log.
    EXPECT_TRUE(dialogs.log.empty());
    EXPECT_EQ(dm->cliCrew.RecordCount(), 1);
    Update();
    EXPECT_EQ(crew->StatusText(), kCount + "1");
}

TEST_F(DataWindowsTest, ReferenceWindowShowsEachOfItsSixTablesWithExactlyTheirColumns) {
    struct Case {
        int index;
        const char* item;
        // A pointer to a member of the data module, so the same row of the table serves for
        // filling the right table and for checking what the grid is bound to.
        Table TDM::*table;
        QStringList visible;
        const char* key;
    };
    const Case cases[] = {
        {0, "Квалификационные разряды", &TDM::cliCathegory, {"Name_Cathegory", "Cathegory"}, "ID_Cathegory"},
        {1, "Номинальный фонд рабочего времени в днях", &TDM::cliDayFund, {"Name_DayFund", "DayFundNum"}, "ID_DayFund"},
        {2, "Очередные отпуска в днях", &TDM::cliLostDayUsed, {"Name_LostDayUsed", "LostDayUsed"}, "ID_LostDayUsed"},
        {3, "Продолжительность рабочего дня", &TDM::cliWorkDayLenth, {"Name", "Lenth"}, "ID"},
        {4, "Прочие потери в %", &TDM::cliLostDayMiscPC, {"Name_LostDayMiscPC", "LostDayMiscPC"}, "ID_LostDayMiscPC"},
        {5, "Виды ремонтов", &TDM::cliReps, {"Name_Reps"}, "ID_Reps"},
    };
    // Each table gets as many rows as its item's number plus one, so the counts differ.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        Table& t = dm.get()->*c.table;
        // The bound is inclusive: item 0 gets one row and item 5 gets six. A status bar that
        // counted the wrong table would therefore show a wrong number.
        for (int i = 0; i <= c.index; ++i) {
            t.Append();
            t.Post();
        }
    }
    auto* sprav = Open<TSpravForm>(main->OpenSprav);
    ASSERT_NE(sprav, nullptr);
    EXPECT_STREQ(sprav->metaObject()->className(), "TSpravForm");
    EXPECT_EQ(sprav->windowTitle(), QStringLiteral("Справочники"));
    EXPECT_EQ(Captions(sprav), kRecordButtons);
    EXPECT_EQ(sprav->ScrollBox1->width(), 125);
    ASSERT_EQ(sprav->ComboBox1->count(), 6);
    EXPECT_EQ(sprav->ComboBox1->currentIndex(), 0);
    EXPECT_FALSE(sprav->ComboBox1->isEditable());
    const QWidget* p = sprav->FormPanel;
    EXPECT_EQ(sprav->ComboBox1->geometry(), QRect(13, 7, p->width() - 26, 21));
    // The grid starts at 39 and is 47 pixels shorter than the panel, so it ends 8 pixels above the
    // panel's lower edge.
    EXPECT_EQ(sprav->Grid->geometry(), QRect(13, 39, p->width() - 26, p->height() - 26 - 21));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        sprav->ComboBox1->setCurrentIndex(c.index);
        Update();
        Table& t = dm.get()->*c.table;
        EXPECT_EQ(sprav->ComboBox1->itemText(c.index), QString::fromUtf8(c.item));
        EXPECT_EQ(sprav->Grid->BoundTable(), &t) << c.item;
        EXPECT_EQ(VisibleFields(sprav->Grid), c.visible) << c.item;
        // The model has a column for each field of the table; those not in the visible list are
        // hidden, not absent.
        EXPECT_EQ(sprav->Grid->BoundModel()->columnCount(), t.FieldCount()) << c.item;
        EXPECT_EQ(sprav->Grid->KeyFieldName(), QString::fromLatin1(c.key));
        EXPECT_EQ(sprav->StatusText(), kCount + QString::number(c.index + 1)) << c.item;
    }
    sprav->ComboBox1->setCurrentIndex(3);
    // Section 2 is a model column and counts hidden ones too, so it is not the third column on
    // screen.
    EXPECT_EQ(sprav->Grid->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Рабочий день(часы)"));
}

TEST_F(DataWindowsTest, InsertButtonAddsToTheShownReferenceTableAndSwitchingDoesNotPost) {
    auto* sprav = Open<TSpravForm>(main->OpenSprav);
    ASSERT_NE(sprav, nullptr);
    sprav->ComboBox1->setCurrentIndex(3);
    sprav->Grid->setFocus();
    Update();
    // The item chosen is number 3, so the insert must reach that table. A command still tied to
    // the first item would put cliCathegory into Insert instead.
    QTest::mouseClick(Button(sprav, "Добавить"), Qt::LeftButton);
    Flush();
    EXPECT_EQ(dm->cliWorkDayLenth.GetState(), Table::State::Insert);
    EXPECT_EQ(dm->cliCathegory.GetState(), Table::State::Browse);
    dm->cliWorkDayLenth.FieldByName("Name").SetAsString("Восемь часов");
    // Another table picked: the edit of the one shown before stays pending.
    sprav->ComboBox1->setCurrentIndex(0);
    EXPECT_EQ(dm->cliWorkDayLenth.GetState(), Table::State::Insert);
    EXPECT_EQ(sprav->Grid->BoundTable(), &dm->cliCathegory);
}

TEST_F(DataWindowsTest, DepartmentsWindowReopensWithItsFontAndGridLayout) {
    auto* depart = Open<TDepartForm>(main->OpenDepart);
    ASSERT_NE(depart, nullptr);
    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPointSize(11);
    // Called with a font as if the font dialog had been accepted, so no dialog has to be opened.
    // It applies to the active child window.
    main->FontEdit1Accept(chosen);
    EXPECT_EQ(depart->gridDepart->font().family(), QStringLiteral("DejaVu Serif"));
    // Set after the font, because a change of font may widen columns by itself and the stored
    // width would then not be this 250.
    depart->gridDepart->setColumnWidth(0, 250);
    Close(depart);
    // The font is an entry in the window's own section, while the column widths have a section of
    // their own, named after the window and the grid.
    EXPECT_TRUE(IniSettings(main->NormbookIniFile(), QStringLiteral("TDepartForm"))
                    .Contains(QStringLiteral("gridDepart.Font")));
    EXPECT_EQ(IniSettings(main->NormbookIniFile(), QStringLiteral("TDepartForm.gridDepart"))
                  .Read(QStringLiteral("Name_Depart.Width")),
              QStringLiteral("250"));

    depart = Open<TDepartForm>(main->OpenDepart);
    ASSERT_NE(depart, nullptr);
    EXPECT_EQ(depart->font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(depart->font().pointSize(), 11);
    EXPECT_EQ(depart->gridDepart->font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(depart->gridDepart->columnWidth(0), 250);
    // The grid follows the window's font again.
    QFont other(QStringLiteral("DejaVu Sans Mono"));
    // A grid that kept the restored font as its own would stay with the serif font here. It has to
    // inherit from the window again after the restore.
    main->FontEdit1Accept(other);
    EXPECT_EQ(depart->gridDepart->font().family(), QStringLiteral("DejaVu Sans Mono"));
}

TEST_F(DataWindowsTest, OneWindowPerClassAndAFreshOneAfterClosing) {
    auto* a = Open<TCrewForm>(main->OpenCrew);
    auto* b = Open<TCrewForm>(main->OpenCrew);
    EXPECT_EQ(a, b);
    // Whether the old window is gone is seen from the QPointer. Comparing addresses with the next
    // window would prove nothing, since memory may be used again.
    QPointer<TCrewForm> gone(a);
    Close(a);
    EXPECT_TRUE(gone.isNull());
    auto* c = Open<TCrewForm>(main->OpenCrew);
    ASSERT_NE(c, nullptr);
    int crews = 0;
    // Counts the windows of this class among the children; the cast gives null for the others. One
    // that was only hidden on closing would make it two.
    for (QWidget* w : main->ChildForms()) crews += qobject_cast<TCrewForm*>(w) ? 1 : 0;
    EXPECT_EQ(crews, 1);
}

TEST_F(DataWindowsTest, AWindowOpenedOrActivatedGivesItsGridTheKeyboard) {
    AddDepart("Цех 1");
    dm->cliDepart.First();
    // Opened the user's way: the keys go to the grid at once.
    auto* depart = Open<TDepartForm>(main->OpenDepart);
    ASSERT_NE(depart, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), depart->gridDepart);
    // The key is sent to whatever has the focus and not to the grid by name, so this is what a
    // user pressing Insert right after opening gets.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert);
    EXPECT_EQ(dm->cliDepart.GetState(), Table::State::Insert);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(dm->cliDepart.GetState(), Table::State::Browse);

    auto* sprav = Open<TSpravForm>(main->OpenSprav);
    ASSERT_NE(sprav, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), sprav->Grid);
    auto* crew = Open<TCrewForm>(main->OpenCrew);
    ASSERT_NE(crew, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), crew->gridCrew);

    // Activated again from a button of its column or from the menu: its grid again.
    Button(crew, "Первая")->setFocus();
    main->OpenDepart->trigger();
    Flush();
    EXPECT_EQ(QApplication::focusWidget(), depart->gridDepart);
    main->OpenCrew->trigger();
    Flush();
    EXPECT_EQ(QApplication::focusWidget(), crew->gridCrew);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert);
    EXPECT_EQ(dm->cliCrew.GetState(), Table::State::Insert);
}

TEST_F(DataWindowsTest, RecordCommandsWithTheCellEditorOpenKeepGridAndTableTogether) {
    struct Case {
        const char* what;
        // A pointer to a member of the main window, so one loop can run each command through the
        // same steps.
        QAction* TMainForm::*command;
        int rows;
        const char* current;   // the table's current row afterwards
    };
    // Each case starts with three rows, the first being edited. Insert makes four, with an empty
    // name in the new row; Delete leaves two, and the following row "Цех 2" becomes current;
    // Cancel stays on "Цех 1".
    const Case cases[] = {
        {"Следующая", &TMainForm::DataSetNext1, 3, "Цех 2"},  {"Последняя", &TMainForm::DataSetLast1, 3, "Цех 3"},
        {"Добавить", &TMainForm::DataSetInsert1, 4, ""},      {"Удалить", &TMainForm::DataSetDelete1, 2, "Цех 2"},
        {"Отменить", &TMainForm::DataSetCancel1, 3, "Цех 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        while (dm->cliDepart.RecordCount() > 0) dm->cliDepart.Delete();
        AddDepart("Цех 1");
        AddDepart("Цех 2");
        AddDepart("Цех 3");
        // The edit has to be in the first row, as the expected rows and current names in the table
        // above are worked out from there.
        dm->cliDepart.First();
        auto* depart = Open<TDepartForm>(main->OpenDepart);
        ASSERT_NE(depart, nullptr);
        DataGrid* g = depart->gridDepart;
        QTest::keyClick(g, Qt::Key_Return);
        QLineEdit* ed = g->OpenEditor();
        ASSERT_NE(ed, nullptr);
        ed->selectAll();
        Type(ed, QStringLiteral("Цех 0"));   // stays the first row once posted
        Update();
        EXPECT_TRUE(main->DataSetCancel1->isEnabled());   // while typing, before anything is written
        EXPECT_TRUE(Button(depart, "Отменить")->isEnabled());
        // The command as a shortcut or a timer runs it: the editor keeps the focus.
        (main.get()->*c.command)->trigger();
        Flush();
        // Whichever command ran, the editor must be gone. Left open, it would sit over a row that
        // is no longer the current one.
        EXPECT_EQ(g->OpenEditor(), nullptr);
        EXPECT_EQ(g->model()->rowCount(), c.rows);
        // The grid's current row and its selected row are compared with the table's position. The
        // three can drift apart when rows are added or removed while an editor is open.
        EXPECT_EQ(g->currentIndex().row(), dm->cliDepart.CurrentPos());
        EXPECT_TRUE(g->selectionModel()->isRowSelected(dm->cliDepart.CurrentPos(), QModelIndex()));
        EXPECT_EQ(dm->cliDepart.FieldByName("Name_Depart").AsString(), c.current);
        // The inserted row is still pending. It is dropped here so that the searches below do not
        // start from an unposted row.
        if (dm->cliDepart.GetState() == Table::State::Insert) dm->cliDepart.Cancel();
        // What was typed is in the first row, unless that row was deleted or the typing cancelled.
        const bool deleted = std::string(c.what) == "Удалить", cancelled = std::string(c.what) == "Отменить";
        // For the move to the next row "Цех 0" is found and "Цех 1" is gone. After Delete neither
        // is there, and after Cancel only "Цех 1" is.
        EXPECT_EQ(GoToDepart("Цех 0"), !deleted && !cancelled);
        EXPECT_EQ(GoToDepart("Цех 1"), cancelled);
        EXPECT_TRUE(dialogs.log.empty());
        // The window is closed so that the next case gets a new one, bound to freshly filled rows.
        Close(depart);
    }
}

TEST_F(DataWindowsTest, RestoringTheReferenceWindowFromItsIconKeepsItsGrid) {
    auto* sprav = Open<TSpravForm>(main->OpenSprav);
    ASSERT_NE(sprav, nullptr);
    // Item 3 and a width of 77 both differ from what the window opens with. If coming back from
    // the icon were treated like a first opening, the item, the table or the width would be reset.
    sprav->ComboBox1->setCurrentIndex(3);
    sprav->Grid->setColumnWidth(1, 77);
    QMdiSubWindow* sub = main->MdiArea()->activeSubWindow();
    sub->showMinimized();
    Flush();
    sub->showNormal();
    Flush();
    EXPECT_EQ(sprav->ComboBox1->currentIndex(), 3);
    EXPECT_EQ(sprav->Grid->BoundTable(), &dm->cliWorkDayLenth);
    EXPECT_EQ(sprav->Grid->columnWidth(1), 77);
}

TEST_F(DataWindowsTest, ButtonsWidenToTheirCaptionsInTheWindowsFont) {
    auto* depart = Open<TDepartForm>(main->OpenDepart);
    ASSERT_NE(depart, nullptr);
    EXPECT_EQ(Button(depart, "Предыдущая")->size(), QSize(96, 25));   // the designed size fits
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setPointSize(12);
    main->FontEdit1Accept(big);
    Flush();
    for (const char* caption : {"Предыдущая", "Следующая", "Последняя"}) {
        QPushButton* b = Button(depart, caption);
        ASSERT_NE(b, nullptr);
        // Three bounds on the width: the style's own size hint, the text plus 8 pixels, and the
        // visible part of the panel, so a widened button is not cut off at the right.
        EXPECT_GE(b->width(), b->sizeHint().width()) << caption;
        EXPECT_GE(b->width(), QFontMetrics(b->font()).horizontalAdvance(b->text()) + 8) << caption;
        EXPECT_LE(b->x() + b->width(), depart->ScrollBox1->viewport()->width()) << caption;
    }
    // Buttons stay one under another without overlapping.
    const QList<QWidget*> column = depart->ButtonColumn();
    // bottom() is the last row of pixels still inside the button, so the next one has to start
    // beyond it. This catches buttons that grew in height but kept their old positions.
    for (int i = 1; i < column.size(); ++i) EXPECT_GT(column[i]->y(), column[i - 1]->geometry().bottom());
}

// A bigger font chosen for a window with a form view reaches its lookup lists as well as its
// text editors, and every label shows its whole caption, or, where that would run into the next
// control on its line, stops short of it and keeps the caption as its tool tip.
TEST_F(DataWindowsTest, FormViewLabelsAndLookupsFollowTheWindowsFont) {
    for (QAction* open : FormViewCommands()) {
        SCOPED_TRACE(open->objectName().toStdString());
        auto* form = OpenFormView(open);
        ASSERT_NE(form, nullptr);
        QFont big(QStringLiteral("DejaVu Sans"));
        big.setPointSize(12);
        main->FontEdit1Accept(big);
        Flush();
        ASSERT_NE(form->FormBody(), nullptr);
        // Direct children only: their coordinates are all relative to the form body. The inner
        // parts of a control are placed relative to that control and could not be compared with a
        // label.
        const QList<QWidget*> controls =
            form->FormBody()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        for (QLabel* l : form->FormBody()->findChildren<QLabel*>()) {
            // A shortened label keeps its full caption as the tool tip, so failures are reported
            // with the whole caption in both cases.
            const std::string caption = (l->toolTip().isEmpty() ? l->text() : l->toolTip()).toStdString();
            EXPECT_EQ(l->font().pointSize(), 12) << caption;
            EXPECT_GE(l->height(), l->sizeHint().height()) << caption;
            if (l->toolTip().isEmpty()) {
                EXPECT_GE(l->width(), l->sizeHint().width()) << caption;
            } else {
                // U+2026 is the ellipsis character, the mark of a caption that was cut short.
                EXPECT_TRUE(l->text().contains(QChar(0x2026))) << caption;
            }
            for (QWidget* w : controls) {
                // Two controls are on one line when their vertical extents overlap. A label at y
                // 10 with height 20 has its bottom at 29, so a control starting at 28 shares its
                // line and one starting at 29 does not.
                const bool sameLine = w->y() < l->geometry().bottom() && w->geometry().bottom() > l->y();
                // The braces are needed because the expectation macro contains an else of its own,
                // which could otherwise pair with this if.
                if (w != l && sameLine && w->x() > l->x()) { EXPECT_LT(l->geometry().right(), w->x()) << caption; }
            }
        }
        for (QWidget* w : form->FormBody()->findChildren<QWidget*>()) {
            // dynamic_cast picks out the widgets that are also DataBoundControl, so the inner
            // parts of compound controls are not held to the size.
            if (dynamic_cast<DataBoundControl*>(w)) {
                EXPECT_EQ(w->font().pointSize(), 12) << w->objectName().toStdString();
            }
        }
        Close(form);
    }
}

// Every window with a form view, at its designed font and at 12 points: no label runs into
// another control, below it or beside it, and the form view scrolls far enough to show the lowest
// one. Back at the designed font, every control is where it was.
TEST_F(DataWindowsTest, FormViewLabelsOverlapNoOtherControlInTheDesignedFontOrAt12Points) {
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setPointSize(12);
    for (QAction* open : FormViewCommands()) {
        SCOPED_TRACE(open->objectName().toStdString());
        auto* form = OpenFormView(open);
        ASSERT_NE(form, nullptr);
        QWidget* body = form->FormBody();
        ASSERT_NE(body, nullptr);
        const QFont designed = form->font();
        // The children are asked for again at each call but come in the same order, which lets the
        // positions taken at the start be compared by index at the end.
        auto controls = [body] { return body->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly); };
        std::vector<QRect> atDesignedFont;
        for (QWidget* w : controls()) atDesignedFont.push_back(w->geometry());
        for (const QFont& font : {designed, big}) {
            SCOPED_TRACE(font.toString().toStdString());
            main->FontEdit1Accept(font);
            Flush();
            for (QLabel* l : body->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
                // A label lower than its text needs would hide an overlap, so the greater height
                // counts: with a height of 13 and a hint of 19, the test uses 19.
                const QRect text(l->pos(), QSize(l->width(), std::max(l->height(), l->sizeHint().height())));
                for (QWidget* w : controls())
                    if (w != l) {
                        EXPECT_FALSE(text.intersects(w->geometry()))
                            << l->text().toStdString() << " / " << w->objectName().toStdString();
                    }
            }
            // Within what the panel shows or scrolls to (the equipment's make memo reaches down to the
            // bottom margin of the panel shown).
            for (QWidget* w : controls())
                EXPECT_LE(w->geometry().bottom(), std::max(body->minimumHeight(), body->height()))
                    << w->objectName().toStdString();
        }
        // The way back is tested as well: positions worked out from the enlarged layout, and not
        // from the designed one, would not return to where they began.
        main->FontEdit1Accept(designed);
        Flush();
        std::vector<QRect> back;
        for (QWidget* w : controls()) back.push_back(w->geometry());
        ASSERT_EQ(back.size(), atDesignedFont.size());
        // Only the corners are compared; sizes are left open. The size assertion before the loop
        // keeps the index inside both vectors.
        for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i].topLeft(), atDesignedFont[i].topLeft()) << i;
        Close(form);
    }
}

// ---- placement and arrangement of the child windows -----------------------------------------

QMdiSubWindow* FrameOf(QWidget* form) { return qobject_cast<QMdiSubWindow*>(form->parentWidget()); }

// The title bar height comes from the style and may differ between platforms, so it is asked for
// with an option filled in from the window itself. The cascade tests use it as the expected step.
int TitleBar(QMdiSubWindow* s) {
    QStyleOptionTitleBar opt;
    opt.initFrom(s);
    return s->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, s);
}

TEST_F(DataWindowsTest, WindowsWithoutAStoredPlaceOpenInsideTheClientAreaACascadeStepApart) {
    // Large enough for three windows at their designed sizes, one step apart, without any of them
    // being shrunk or moved back inside.
    main->resize(1440, 860);
    Flush();
    for (QMdiSubWindow* s : main->MdiArea()->subWindowList()) s->close();   // the form manager
    Flush();
    // The viewport is the part in which the child windows lie, without the area's frame and scroll
    // bars.
    const QRect area = main->MdiArea()->viewport()->rect();
    // A braced list is evaluated from left to right, so the windows are opened in the order in
    // which they are listed, and the steps can be checked between neighbours.
    QList<QWidget*> forms{Open<TDepartForm>(main->OpenDepart), Open<TCrewForm>(main->OpenCrew),
                          Open<TSpravForm>(main->OpenSprav)};
    for (QWidget* f : forms) {
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(area.contains(FrameOf(f)->geometry()))
            << f->metaObject()->className() << " at " << FrameOf(f)->x() << "," << FrameOf(f)->y();
    }
    // Each window must stand exactly one title bar height to the right of and below the one
    // before, so that the earlier title bars stay in sight.
    const int step = TitleBar(FrameOf(forms[0]));
    for (int i = 1; i < forms.size(); ++i)
        EXPECT_EQ(FrameOf(forms[i])->pos(), FrameOf(forms[i - 1])->pos() + QPoint(step, step));
    // The designed sizes are kept where they fit.
    EXPECT_EQ(FrameOf(forms[2])->size(), QSize(600, 380));
}

TEST_F(DataWindowsTest, CascadeKeepsTheSizesStepsByTheTitleBarAndPutsTheActiveWindowInFront) {
    for (QMdiSubWindow* s : main->MdiArea()->subWindowList()) s->close();
    Flush();
    auto* depart = Open<TDepartForm>(main->OpenDepart);
    auto* crew = Open<TCrewForm>(main->OpenCrew);
    auto* sprav = Open<TSpravForm>(main->OpenSprav);
    ASSERT_TRUE(depart && crew && sprav);
    const QRect area = main->MdiArea()->viewport()->rect();
    // Places that no cascade would give, so the positions checked later must come from the
    // command.
    FrameOf(depart)->setGeometry(300, 200, 500, 400);
    FrameOf(crew)->setGeometry(10, 10, 2000, 2000);   // larger than the area: shrunk to fit
    main->OpenDepart->trigger();                      // the active one
    Flush();
    // Taken after the active window is chosen and before the cascade, since the command may move
    // windows but must keep the sizes that fit.
    const QSize departSize = FrameOf(depart)->size(), spravSize = FrameOf(sprav)->size();
    main->WindowCascade1->trigger();
    Flush();
    const int step = TitleBar(FrameOf(depart));
    // Creation order, the active window last.
    EXPECT_EQ(FrameOf(crew)->pos(), QPoint(0, 0));
    EXPECT_EQ(FrameOf(crew)->size(), area.size());
    // The windows were opened as departments, crews, reference. The departments window is active
    // and goes to the end, so the steps are 0 for crews, 1 for reference and 2 for departments.
    EXPECT_EQ(FrameOf(sprav)->geometry(), QRect(QPoint(step, step), spravSize));
    EXPECT_EQ(FrameOf(depart)->geometry(), QRect(QPoint(2 * step, 2 * step), departSize));
    EXPECT_EQ(main->MdiArea()->activeSubWindow(), FrameOf(depart));
    // In stacking order the last one in the list is the topmost.
    EXPECT_EQ(main->MdiArea()->subWindowList(QMdiArea::StackingOrder).last(), FrameOf(depart));
    for (QWidget* f : {static_cast<QWidget*>(depart), static_cast<QWidget*>(crew), static_cast<QWidget*>(sprav)})
        EXPECT_TRUE(area.contains(FrameOf(f)->geometry()));
}

TEST_F(DataWindowsTest, TilingGivesEachWindowItsShareAndTheButtonsStayWhole) {
    for (QMdiSubWindow* s : main->MdiArea()->subWindowList()) s->close();
    Flush();
    QList<DataForm*> forms{Open<TDepartForm>(main->OpenDepart), Open<TCrewForm>(main->OpenCrew),
                           Open<TSpravForm>(main->OpenSprav)};
    const QRect area = main->MdiArea()->viewport()->rect();
    const int n = static_cast<int>(forms.size());
    auto buttonsWhole = [](DataForm* f) {
        const int right = f->ScrollBox1->viewport()->width();
        for (QWidget* b : f->ButtonColumn())
            if (b->geometry().right() >= right) return false;
        return true;
    };

    main->WindowTileVertical1->trigger();
    Flush();
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const int w = area.width() / n;
        // The division drops the remainder, so the last window takes it and no gap is left. An
        // area 1000 wide split in three gives 333, 333 and 334.
        EXPECT_EQ(FrameOf(forms[i])->geometry(), QRect(i * w, 0, i + 1 == n ? area.width() - i * w : w, area.height()));
        // Full height: every button shows, no scroll bar.
        EXPECT_FALSE(forms[i]->ScrollBox1->verticalScrollBar()->isVisible());
        EXPECT_TRUE(buttonsWhole(forms[i]));
    }

    main->WindowTileHorizontal1->trigger();
    Flush();
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const int h = area.height() / n;
        // The same split by height: an area 700 high gives 233, 233 and 234.
        EXPECT_EQ(FrameOf(forms[i])->geometry(), QRect(0, i * h, area.width(), i + 1 == n ? area.height() - i * h : h));
        EXPECT_TRUE(buttonsWhole(forms[i]));   // a scroll bar, if any, does not cover them
    }
}

// A window opened while another one is maximised: with a stored normal place it comes there in
// its frame (title bar, moved and closed with the mouse) and the maximised one is restored; with
// none it is maximised in its turn. The menu bar carries the buttons of a maximised child only
// while there is one, the active window.
TEST_F(DataWindowsTest, AWindowOpenedWhileAnotherIsMaximisedIsFramedOrMaximisedNeverHalfway) {
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored place" : "no stored place");
        const QRect place(40, 30, 480, 360);
        // The crews window keeps its placement in this file. Removing it at the start of each run
        // clears what the run before stored, so the second one really has no stored place.
        QFile::remove(main->DefaultIniFile());
        if (stored) {
            auto* crew = Open<TCrewForm>(main->OpenCrew);
            ASSERT_NE(crew, nullptr);
            // Opened, placed and closed once, which is how the stored place gets into the file.
            FrameOf(crew)->setGeometry(place);
            Close(crew);
        }
        auto* depart = Open<TDepartForm>(main->OpenDepart);
        ASSERT_NE(depart, nullptr);
        FrameOf(depart)->showMaximized();
        Flush();
        auto* crew = Open<TCrewForm>(main->OpenCrew);
        ASSERT_NE(crew, nullptr);
        QMdiSubWindow* sub = FrameOf(crew);
        EXPECT_EQ(main->MdiArea()->activeSubWindow(), sub);
        // Holds in both runs: the window that was maximised gives that state up, whether the new
        // one is framed or takes it over.
        EXPECT_FALSE(FrameOf(depart)->isMaximized());
        QWidget* buttons = main->menuBar()->cornerWidget(Qt::TopRightCorner);
        // The corner widget may be missing altogether or merely hidden; both count as no buttons
        // in the menu bar.
        const bool menuButtons = buttons && buttons->isVisible();
        if (stored) {
            EXPECT_FALSE(sub->isMaximized());
            EXPECT_EQ(sub->geometry(), place);
            EXPECT_GE(crew->y(), TitleBar(sub));   // below its title bar
            EXPECT_FALSE(menuButtons);
        } else {
            EXPECT_TRUE(sub->isMaximized());
            // A window that reports itself as maximised but does not fill the viewport would be
            // the halfway state this test is meant to catch.
            EXPECT_EQ(sub->geometry(), main->MdiArea()->viewport()->rect());
            EXPECT_TRUE(menuButtons);
        }
        Close(crew);
        Close(depart);
    }
}

TEST_F(DataWindowsTest, AWindowClosedAsAnIconKeepsItsNormalPlaceAndFont) {
    auto* depart = Open<TDepartForm>(main->OpenDepart);
    ASSERT_NE(depart, nullptr);
    // The place is set before the window becomes an icon. An icon's own geometry is small and lies
    // elsewhere, and saving that would lose this rectangle.
    FrameOf(depart)->setGeometry(40, 30, 520, 330);
    QFont chosen(QStringLiteral("DejaVu Serif"));
    chosen.setPointSize(11);
    main->FontEdit1Accept(chosen);
    main->ColorSelect1Accept(QColor(Qt::darkRed));
    FrameOf(depart)->showMinimized();
    Flush();
    Close(depart);

    depart = Open<TDepartForm>(main->OpenDepart);
    ASSERT_NE(depart, nullptr);
    // The icon state itself is not brought back: the window reopens at its normal size and place.
    EXPECT_FALSE(FrameOf(depart)->isMinimized());
    EXPECT_EQ(FrameOf(depart)->geometry(), QRect(40, 30, 520, 330));
    EXPECT_EQ(depart->gridDepart->font().family(), QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(depart->gridDepart->font().pointSize(), 11);
    EXPECT_EQ(FontColor(depart->gridDepart), QColor(Qt::darkRed));
}

// A window closed maximised comes back maximised when it is opened again in the same session,
// every child window alike, and the one it covered keeps its own normal state.
TEST_F(DataWindowsTest, EveryChildWindowClosedMaximisedReopensMaximised) {
    // Runs over the main window's own table of open commands, so a window added there is tested
    // without a change here.
    for (const nb::OpenCommandDef& c : nb::kOpenCommands) {
        SCOPED_TRACE(c.className);
        QAction* open = main->ActionList1->Find(QString::fromLatin1(c.action));
        ASSERT_NE(open, nullptr);
        open->trigger();
        Flush();
        QWidget* form = main->ActiveChild();
        ASSERT_NE(form, nullptr);
        // Makes sure that the command opened the window it is listed for. Otherwise the rest of
        // the run would check some other window that happened to be active.
        ASSERT_STREQ(form->metaObject()->className(), c.className);
        const QRect normal(30, 20, 640, 420);
        FrameOf(form)->setGeometry(normal);
        FrameOf(form)->showMaximized();
        Flush();
        Close(form);
        // The pointer may already be invalid here. It is compared with the list and not followed.
        ASSERT_FALSE(main->ChildForms().contains(form));

        open->trigger();
        Flush();
        form = main->ActiveChild();
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(FrameOf(form)->isMaximized());
        EXPECT_EQ(FrameOf(form)->size(), main->MdiArea()->viewport()->size());
        // Its normal place is the one it had before it was maximised.
        FrameOf(form)->showNormal();
        Flush();
        EXPECT_EQ(FrameOf(form)->geometry(), normal);
        Close(form);
    }
}

}   // namespace

namespace {

// Adds nothing to the fixture; it gives the clipboard test a suite name of its own.
class GridClipboardTest : public DataWindowsTest {};

TEST_F(GridClipboardTest, CutAndCopyFollowTheGridsCellEditor) {
    AddDepart("Цех сборки");
    dm->cliDepart.First();
    auto* depart = Open<TDepartForm>(main->OpenDepart);
    ASSERT_NE(depart, nullptr);
    depart->gridDepart->setFocus();
    Update();
    EXPECT_FALSE(main->EditCut1->isEnabled());   // a cell without its editor
    EXPECT_FALSE(main->EditCopy1->isEnabled());

    QTest::keyClick(depart->gridDepart, Qt::Key_Return);
    QLineEdit* ed = depart->gridDepart->OpenEditor();
    ASSERT_NE(ed, nullptr);
    Update();
    EXPECT_TRUE(main->EditCut1->isEnabled());
    EXPECT_TRUE(main->EditCopy1->isEnabled());

    // Emptied first, so the text found after Ctrl+X has to come from this cut.
    QApplication::clipboard()->clear();
    ed->setSelection(0, 3);   // "Цех"
    QTest::keyClick(ed, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Цех"));
    EXPECT_EQ(ed->text(), QStringLiteral(" сборки"));
    // The paste goes in at the cursor. At position 0 it puts "Цех" back in front of " сборки" and
    // the original text is whole again.
    ed->setCursorPosition(0);
    Update();   // the idle update sees the clipboard's text
    EXPECT_TRUE(main->EditPaste1->isEnabled());
    main->EditPaste1->trigger();
    EXPECT_EQ(ed->text(), QStringLiteral("Цех сборки"));
}

}   // namespace

namespace {

// Whether every shown column of a grid lies whole inside its viewport.
bool EveryColumnInSight(const DataGrid* g) {
    const QHeaderView* h = g->horizontalHeader();
    for (int c = 0; c < h->count(); ++c)
        if (!h->isSectionHidden(c) && g->columnViewportPosition(c) + g->columnWidth(c) > g->viewport()->width())
            return false;
    return true;
}

}   // namespace

// The staffing norms window opens with every figure in sight, up to the headcount the planner
// came for; a larger font widens each caption the column widths (stored for the smaller font)
// would clip, in every window's table view.
TEST_F(DataWindowsTest, TheStaffingNormsShowTheHeadcountAndALargerFontWidensClippedCaptions) {
    main->resize(1400, 800);   // room for the window where the cascade puts it
    Flush();
    auto* norms = Open<TNormStateForm>(main->OpenNormState);
    ASSERT_NE(norms, nullptr);
    const int required = norms->gridNormState->ColumnOf(QStringLiteral("Required"));
    // A negative column would mean the field is not in the grid, and the header text could not be
    // asked for.
    ASSERT_GE(required, 0);
    EXPECT_EQ(norms->gridNormState->model()->headerData(required, Qt::Horizontal).toString(),
              QStringLiteral("Требуемый объем"));
    EXPECT_TRUE(EveryColumnInSight(norms->gridNormState));
    Close(norms);

    for (QAction* open : {main->OpenDepart, main->OpenCrewList, main->OpenDevType, main->OpenDevRep, main->OpenRepCath,
                          main->OpenNormState}) {
        SCOPED_TRACE(open->objectName().toStdString());
        auto* form = Open<DataForm>(open);
        ASSERT_NE(form, nullptr);
        // The grid is found by type, so the loop works for each of these windows whatever its grid
        // member is called.
        auto* grid = form->findChild<DataGrid*>();
        ASSERT_NE(grid, nullptr);
        // Widths stored for a small font: every column as narrow as the grid allows.
        for (int c = 0; c < grid->horizontalHeader()->count(); ++c) grid->setColumnWidth(c, 20);
        QFont big(QStringLiteral("DejaVu Sans"));
        big.setPointSize(12);
        main->FontEdit1Accept(big);
        Flush();
        // Measured with the font the grid has now; figures taken before the change would be too
        // small to show a clipped caption.
        const QFontMetrics fm(grid->font());
        EXPECT_EQ(grid->font().pointSize(), 12);
        for (int c = 0; c < grid->horizontalHeader()->count(); ++c) {
            // Hidden columns are skipped: a hidden section reports a width of 0 and would fail
            // against its caption.
            if (grid->isColumnHidden(c)) continue;
            const QString caption = grid->model()->headerData(c, Qt::Horizontal).toString();
            EXPECT_GE(grid->columnWidth(c), fm.horizontalAdvance(caption)) << caption.toStdString();
        }
        Close(form);
    }
}
