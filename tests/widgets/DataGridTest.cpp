// The data grid on real widgets: the current row both ways, editing in cells, leaving the
// grid, the Insert and arrow keys, Tab, display sorting, incremental search, Ctrl+Delete,
// the stored layout and columns filling the width.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

#include <memory>

#include "data/table/Table.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/qt/QtTest.h"
#include "widgets/DataGrid.h"
#include "widgets/ErrorGuard.h"
#include "widgets/IniSettings.h"
#include "widgets/Messages.h"

using namespace nb;

namespace {

using nbtest::Type;

// ID is hidden, so it takes no grid column: throughout these tests grid column 0 is Name and
// column 1 is Grade, while the table still has three fields.
std::vector<FieldDef> Defs() {
    return {FieldDef::Int("ID").Hidden(), FieldDef::Text("Name", 20).Label("Имя"),
            FieldDef::Int("Grade").Label("Разряд")};
}

// Each test gets its own five-row table, a grid over it and a line edit next to the grid. The line
// edit gives focus somewhere to go, which is how tests make the grid see the user leave it. The
// grid shows nothing until Bind is called, so options and table changes can be prepared first.
class DataGridTest : public ::testing::Test {
protected:
    // Rows get IDs 1 to 5 at table positions 0 to 4, so Сварщик is ID 1 at position 0 and Маляр is
    // ID 5 at position 4. Many expected row numbers below rest on this order.
    void SetUp() override {
        SetDecimalSeparator(',');
        t.Open();
        int id = 0;
        for (auto [name, grade] : std::vector<std::pair<const char*, int>>{
                 {"Сварщик", 3}, {"Токарь", 5}, {"Ёлочник", 4}, {"Слесарь", 5}, {"Маляр", 2}})
            AddRow(++id, name, grade);
        // AddRow leaves the cursor on the row it appended, so the table is put back on position 0
        // here.
        t.First();
        host = std::make_unique<QWidget>();
        auto* lay = new QVBoxLayout(host.get());
        grid = new DataGrid(host.get());
        other = new QLineEdit(host.get());
        lay->addWidget(grid);
        lay->addWidget(other);
        // The grid's questions and errors go to the scripted dialogs, which answer from
        // dlg.answers and record in dlg.log, so no modal box waits for a user.
        grid->SetDialogs(&dlg);
        host->resize(500, 400);
    }
    // Goes through Append and Post like a real entry, so event handlers set on the table before a
    // call would run here too.
    void AddRow(int id, const char* name, int grade) {
        t.Append();
        t.FieldByName("ID").SetAsInteger(id);
        t.FieldByName("Name").SetAsString(name);
        t.FieldByName("Grade").SetAsInteger(grade);
        t.Post();
    }
    // Shows the given table, or t when none is given, and gives the grid focus in an active
    // window. Tests call it again in loops to change options. The ASSERT inside returns from Bind
    // only, so a test goes on after a failed activation.
    void Bind(const GridOptions& o, Table* table = nullptr) {
        grid->SetOptions(o);
        Table* shown = table ? table : &t;
        grid->SetTable(shown, TableModel::ColumnsOf(*shown, true));
        host->show();
        host->activateWindow();
        // Focus moves reach widgets only in an active window. Without this wait, the tests that
        // leave the grid by other->setFocus() would depend on the window system's timing.
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
        grid->setFocus();
        QCoreApplication::processEvents();
    }
    // Reads the model from top to bottom as displayed, so after a header click the result is in
    // sorted order and not in table order.
    QStringList GridNames(int column = 0) {
        QStringList out;
        for (int r = 0; r < grid->model()->rowCount(); ++r) out << grid->model()->index(r, column).data().toString();
        return out;
    }
    // The name at the table's own cursor, including a value that is written to the field but not
    // yet posted. Comparing it with the grid's current index shows whether the two agree.
    std::string TableName() { return t.FieldByName("Name").AsString(); }
    // The column is a logical index, and sectionViewportPosition turns it into a place on screen,
    // so this still hits the right header after sections were moved. The point lies five pixels
    // inside the section, away from its border, where a press could start a resize.
    void ClickHeader(int column, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QHeaderView* h = grid->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, mods,
                          QPoint(h->sectionViewportPosition(column) + 5, h->height() / 2));
    }
    // While a cell editor is open the key goes to it, otherwise to the grid, as focus would send
    // it. The editor is looked up at each call because one key may open or close it for the next.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = grid->OpenEditor() ? static_cast<QWidget*>(grid->OpenEditor()) : grid;
        QTest::keyClick(target, static_cast<Qt::Key>(key), mods);
    }

    // The table and the dialogs are declared before the host, so they are destroyed after it: the
    // grid goes while what it points to still exists.
    Table t{"t", Defs()};
    ScriptedDialogs dlg;
    std::unique_ptr<QWidget> host;
    // The host owns both widgets as their Qt parent; these are plain pointers that must not be
    // used once the host is gone.
    DataGrid* grid = nullptr;
    QLineEdit* other = nullptr;
};

// Both directions are covered: a move in the table moves the grid's current row, and a move in the
// grid, by index or by key, moves the table.
TEST_F(DataGridTest, CurrentRowFollowsTheTableAndTheTableFollowsTheGrid) {
    Bind({});
    EXPECT_EQ(grid->currentIndex().row(), 0);
    t.Last();
    EXPECT_EQ(grid->currentIndex().row(), 4);
    grid->setCurrentIndex(grid->model()->index(1, 1));
    EXPECT_EQ(TableName(), "Токарь");
    Key(Qt::Key_Down);
    EXPECT_EQ(TableName(), "Ёлочник");
}

TEST_F(DataGridTest, EnterOpensTheEditorAndItsValueIsWrittenWhenFocusLeaves) {
    Bind({});
    // The spy starts before the editor opens. Opening it moves focus from the grid to the editor,
    // so the single exit counted at the end also shows that this inner move is not taken for
    // leaving the grid.
    QSignalSpy exits(grid, &DataGrid::exited);
    Key(Qt::Key_Return);
    QLineEdit* ed = grid->OpenEditor();
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->text(), QStringLiteral("Сварщик"));
    // The limit comes from the field's declared size of 20.
    EXPECT_EQ(ed->maxLength(), 20);
    ed->selectAll();
    Type(ed, QStringLiteral("Фрезеровщик"));
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->OpenEditor(), nullptr);
    EXPECT_EQ(t.GetState(), Table::State::Edit);   // the window posts it on exited()
    EXPECT_EQ(TableName(), "Фрезеровщик");
    EXPECT_EQ(exits.count(), 1);
}

// Leaving the grid cancels a new row nobody typed into, but keeps a changed one pending in Insert
// state; leaving does not post it.
TEST_F(DataGridTest, UntouchedInsertedRowIsDroppedOnExitAChangedOneStays) {
    Bind({});
    t.Next();
    Key(Qt::Key_Insert);   // a new row at the current one, shown there
    ASSERT_EQ(t.GetState(), Table::State::Insert);
    EXPECT_EQ(grid->model()->rowCount(), 6);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    // The new row takes position 1 and pushes Токарь down to 2, so it appears as an empty name
    // between the two.
    EXPECT_EQ(GridNames().mid(0, 3), (QStringList{"Сварщик", "", "Токарь"}));
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(t.GetState(), Table::State::Browse);
    EXPECT_EQ(grid->model()->rowCount(), 5);

    grid->setFocus();
    Key(Qt::Key_Insert);
    Type(grid, QStringLiteral("К"));   // typing opens the editor
    // The first letter went to the grid and opened the editor with it; the rest must go to the
    // editor itself. Together they give Кузнец.
    Type(grid->OpenEditor(), QStringLiteral("узнец"));
    ASSERT_NE(grid->OpenEditor(), nullptr);
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(t.GetState(), Table::State::Insert);
    EXPECT_EQ(TableName(), "Кузнец");
}

TEST_F(DataGridTest, DownOnTheLastRowAppendsAndUpOnAnUntouchedAppendedRowDropsIt) {
    Bind({});
    t.Last();
    Key(Qt::Key_Down);
    ASSERT_EQ(t.GetState(), Table::State::Insert);
    // Five records occupy positions 0 to 4, so an appended row stands at 5.
    EXPECT_EQ(t.InsertPos(), 5);
    EXPECT_EQ(grid->currentIndex().row(), 5);
    Key(Qt::Key_Down);   // still one new row
    EXPECT_EQ(grid->model()->rowCount(), 6);
    // The new row is untouched, so moving up cancels it instead of posting an empty record, and
    // the cursor lands on the last real row.
    Key(Qt::Key_Up);
    EXPECT_EQ(t.GetState(), Table::State::Browse);
    EXPECT_EQ(grid->model()->rowCount(), 5);
    EXPECT_EQ(TableName(), "Маляр");

    GridOptions readOnlyCells;
    readOnlyCells.editInCells = false;
    grid->SetOptions(readOnlyCells);
    // The cursor is on the last row, where Down appended a moment ago. With editing in cells off,
    // neither Down nor Insert may start a new row.
    Key(Qt::Key_Down);
    Key(Qt::Key_Insert);
    EXPECT_EQ(t.GetState(), Table::State::Browse);
    EXPECT_EQ(grid->model()->rowCount(), 5);
}

// Tab goes through the cells of a row and then to column 0 of the next row, taking the table's
// cursor along. In the last cell it stays put, unlike Down, which would append a row.
TEST_F(DataGridTest, TabMovesCellToCellAndOnToTheNextRowStoppingAtTheEnd) {
    Bind({});
    grid->setCurrentIndex(grid->model()->index(0, 0));
    Key(Qt::Key_Tab);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(0, 1));
    Key(Qt::Key_Tab);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(1, 0));
    EXPECT_EQ(TableName(), "Токарь");
    t.Last();
    grid->setCurrentIndex(grid->model()->index(4, 1));
    Key(Qt::Key_Tab);
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(4, 1));
}

TEST_F(DataGridTest, HeaderClickSortsTheDisplayOnlyAndKeepsTheCurrentRow) {
    Bind({});
    t.First();
    t.Next();   // Токарь
    ClickHeader(0);
    // The sort moves Токарь from display row 1 to row 4. The current index has to follow the
    // record, since staying on row 1 would make Маляр current.
    EXPECT_EQ(GridNames(), (QStringList{"Ёлочник", "Маляр", "Сварщик", "Слесарь", "Токарь"}));
    EXPECT_EQ(grid->currentIndex().data().toString(), QStringLiteral("Токарь"));
    ClickHeader(0);
    EXPECT_EQ(GridNames().first(), QStringLiteral("Токарь"));
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // The table's own order is untouched.
    t.First();
    EXPECT_EQ(TableName(), "Сварщик");
    // The display is still descending here, so the table's first record is shown in the middle of
    // the grid; the current index has to be translated from table position to display row.
    EXPECT_EQ(grid->currentIndex().data().toString(), QStringLiteral("Сварщик"));
    // Moving in the grid moves the table to the row shown there.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    EXPECT_EQ(TableName(), "Токарь");
}

// Counts the paint events of a widget: a grid that is not painted again keeps showing what it showed.
class PaintCount : public QObject {
public:
    int paints = 0;

protected:
    // Returning false lets the event go on to the widget, so counting does not stop the painting
    // it counts.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(DataGridTest, ASortByALookedUpColumnFollowsARenameOfTheReferencedRow) {
    // d's rows show the names of the rows of t they refer to, as a detail grid shows a crew's name.
    Table d("d", {FieldDef::Int("IRef").Label("Ссылка"), FieldDef::Text("RefName", 20).Calc().Label("Имя")});
    // RefName is calculated from t by ID and not stored in d. Renaming a row of t therefore
    // changes what d shows without any edit, post or cursor move in d, which is why the grid needs
    // to notice it separately.
    d.OnCalcFields = [this](Table& x) {
        t.LookupInto("ID", x.FieldByName("IRef").Value(), "Name", x.FieldByName("RefName"));
    };
    d.Open();
    for (int ref : {1, 2, 3}) {   // Сварщик, Токарь, Ёлочник
        d.Append();
        d.FieldByName("IRef").SetAsInteger(ref);
        d.Post();
    }
    // Locate moves the cursor of t only; d stays where it is. Events are processed at the end so
    // that refreshes the grid put off until then are done before the checks.
    auto rename = [this](int id, const char* name) {
        ASSERT_TRUE(t.Locate("ID", Variant(id)));
        t.Edit();
        t.FieldByName("Name").SetAsString(name);
        t.Post();
        QCoreApplication::processEvents();
    };
    struct Case {
        int sortColumn;
        QStringList refs, names;   // top to bottom, after Токарь became Арматурщик
    };
    const Case cases[] = {
        // By the looked-up name the renamed row goes first; by the stored reference it stays.
        {1, {"2", "3", "1"}, {"Арматурщик", "Ёлочник", "Сварщик"}},
        {0, {"1", "2", "3"}, {"Сварщик", "Арматурщик", "Ёлочник"}},
    };
    Bind({}, &d);
    // The table d is local, but the grid lives until the fixture is destroyed. This guard is
    // declared after d and so runs before d goes, also when an ASSERT returns early. Its deleter
    // unbinds the grid and does not delete it.
    const std::unique_ptr<DataGrid, void (*)(DataGrid*)> unbind(grid, [](DataGrid* g) { g->SetTable(nullptr, {}); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sortColumn);
        // The cursor is put back on the row with reference 2 for each case, because the sorted
        // display of the previous case has no say in the table's order.
        d.First();
        d.Next();   // the row that refers to Токарь
        ClickHeader(c.sortColumn);
        ASSERT_EQ(grid->currentIndex().data().toString(), QStringLiteral("2"));
        // Created after the header click, so it counts only the sorting again that the rename
        // causes.
        QSignalSpy resorts(grid->model(), &QAbstractItemModel::layoutChanged);
        QCoreApplication::processEvents();   // what the header click asked to paint
        PaintCount painted;
        // A scroll area paints its contents in its viewport, so the filter has to sit there and
        // not on the grid itself.
        grid->viewport()->installEventFilter(&painted);
        rename(2, "Арматурщик");
        QCoreApplication::processEvents();
        EXPECT_GT(painted.paints, 0);   // the new name is on screen, sorted by it or not
        grid->viewport()->removeEventFilter(&painted);
        EXPECT_EQ(GridNames(0), c.refs);
        // Арматурщик comes before Ёлочник although the code point of Ё is lower than that of А, so
        // the expected order is alphabetical and not by character code.
        EXPECT_EQ(GridNames(1), c.names);
        // The same record stays current, in the table and in the grid.
        EXPECT_EQ(d.FieldByName("IRef").AsInteger(), 2);
        // Sorted by name, the record with reference 2 moves to display row 0; sorted by reference,
        // it stays at row 1. In both cases it is position 1 in d, which the next check reaches
        // through TableRowOf.
        EXPECT_EQ(grid->currentIndex().row(), c.refs.indexOf(QStringLiteral("2")));
        EXPECT_EQ(grid->TableRowOf(grid->currentIndex().row()), d.CurrentPos());
        EXPECT_TRUE(grid->selectionModel()->isRowSelected(grid->currentIndex().row(), QModelIndex()));
        if (c.sortColumn == 0) {
            EXPECT_EQ(resorts.count(), 0);   // nothing looked up to sort again
        }
        // Takes the rename back so that the next case starts from the same names and its paint
        // count again comes from a real change.
        rename(2, "Токарь");
    }
    EXPECT_EQ(GridNames(1), (QStringList{"Сварщик", "Токарь", "Ёлочник"}));
    EXPECT_TRUE(dlg.log.empty());
}

// Shift+click adds a key or turns an existing one round, Ctrl+click removes one. With multiSort
// off, a Shift+click replaces the sort like a plain click.
TEST_F(DataGridTest, ShiftClickAddsASortColumnWhenSeveralAreAllowed) {
    GridOptions o;
    o.multiSort = true;
    Bind(o);
    ClickHeader(1);
    ClickHeader(0, Qt::ShiftModifier);
    ASSERT_EQ(grid->Sort().size(), 2u);
    // Grades run 2, 3, 4, 5, 5, so the name decides only between Слесарь and Токарь. Turning the
    // second key round therefore swaps these two and leaves the other three in place.
    EXPECT_EQ(GridNames(), (QStringList{"Маляр", "Сварщик", "Ёлочник", "Слесарь", "Токарь"}));
    ClickHeader(0, Qt::ShiftModifier);   // toggles the second key
    EXPECT_EQ(GridNames(), (QStringList{"Маляр", "Сварщик", "Ёлочник", "Токарь", "Слесарь"}));
    ClickHeader(1, Qt::ControlModifier);   // removes the first key
    // The name key survives with the descending direction it was given, so Токарь comes first.
    EXPECT_EQ(GridNames().first(), QStringLiteral("Токарь"));

    GridOptions single;
    grid->SetOptions(single);
    ClickHeader(1);
    ClickHeader(0, Qt::ShiftModifier);
    EXPECT_EQ(grid->Sort().size(), 1u);
}

TEST_F(DataGridTest, IncrementalSearchMovesToTheFirstRowBeginningWithWhatWasTyped) {
    GridOptions o;
    o.incrementalSearch = true;
    Bind(o);
    // Keys within this interval belong to one search text. Two seconds keep a slow machine from
    // splitting "сл" into two searches. The setting belongs to the whole application, so the end
    // of the test sets it to 400 for the others.
    QApplication::setKeyboardInputInterval(2000);
    // Lower case finds the capitalised name, and the second letter matters: "с" alone already fits
    // Сварщик at position 0, and "сл" moves on to Слесарь.
    Type(grid, QStringLiteral("сл"));
    EXPECT_EQ(TableName(), "Слесарь");
    // With incremental search on, typed letters go to the search, where otherwise they would open
    // the cell editor.
    EXPECT_EQ(grid->OpenEditor(), nullptr);
    // Two Backspaces take away both letters, so the next key starts a new search text instead of
    // making "сле".
    QTest::keyClick(grid, Qt::Key_Backspace);
    QTest::keyClick(grid, Qt::Key_Backspace);
    Type(grid, QStringLiteral("е"));   // е finds ё
    EXPECT_EQ(TableName(), "Ёлочник");
    Type(grid, QStringLiteral("x"));   // no such row: stays
    EXPECT_EQ(TableName(), "Ёлочник");
    QApplication::setKeyboardInputInterval(400);
}

TEST_F(DataGridTest, CtrlDeleteAsksWhenConfirmingAndCancelKeepsTheRow) {
    GridOptions o;
    o.confirmDelete = true;
    Bind(o);
    dlg.answers = {DlgResult::Cancel};
    Key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(dlg.log.size(), 1u);
    EXPECT_EQ(dlg.log[0].text, "Delete record?");
    EXPECT_EQ(dlg.log[0].caption, "Confirm");
    EXPECT_EQ(dlg.log[0].buttons, DlgButtons::OkCancel);
    EXPECT_EQ(t.RecordCount(), 5);
    dlg.answers = {DlgResult::Ok};
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(t.RecordCount(), 4);
    EXPECT_EQ(grid->model()->rowCount(), 4);
    // After the deletion the grid and the table have to agree on which neighbour became current.
    EXPECT_EQ(grid->currentIndex().data().toString(), QString::fromStdString(TableName()));
}

TEST_F(DataGridTest, CtrlDeleteWithoutConfirmationDeletesAtOnceAndAlsoFromAnOpenEditor) {
    Bind({});
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(dlg.log.empty());
    EXPECT_EQ(t.RecordCount(), 4);
    Key(Qt::Key_Return);
    ASSERT_NE(grid->OpenEditor(), nullptr);
    // Key sends this to the open editor, so the grid's shortcut has to work from there as well,
    // and the editor has to close with its row.
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(t.RecordCount(), 3);
    EXPECT_EQ(grid->OpenEditor(), nullptr);
}

TEST_F(DataGridTest, CtrlDeleteOfSeveralSelectedRowsAsksOnceAndDeletesThemAll) {
    GridOptions o;
    o.multiSelect = true;
    o.confirmDelete = true;
    Bind(o);
    ClickHeader(0);   // a sorted display: rows are deleted by identity, not by place
    // Despite the name this gives a point, the centre of the row's first cell, ready for a mouse
    // click.
    auto rowRect = [&](int r) { return grid->visualRect(grid->model()->index(r, 0)).center(); };
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, rowRect(0));        // Ёлочник
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, rowRect(2));   // Сварщик
    dlg.answers = {DlgResult::Ok};
    Key(Qt::Key_Delete, Qt::ControlModifier);
    // One question covers the whole selection, with its own wording, and not one question for each
    // row.
    ASSERT_EQ(dlg.log.size(), 1u);
    EXPECT_EQ(dlg.log[0].text, "Delete all selected records?");
    EXPECT_EQ(GridNames(), (QStringList{"Маляр", "Слесарь", "Токарь"}));
}

// Abort from a rule means stop without a word, while DataError is reported with its text. Both
// leave the record in place, and neither exception may escape from the key handler.
TEST_F(DataGridTest, DeleteRulesAbortSilentlyOrReportTheirError) {
    Bind({});
    t.BeforeDelete = [](Table&) { throw Abort(); };
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(dlg.log.empty());
    EXPECT_EQ(t.RecordCount(), 5);
    t.BeforeDelete = [](Table&) { throw DataError("Нельзя удалить"); };
    Key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(dlg.log.size(), 1u);
    EXPECT_EQ(dlg.log[0].kind, ScriptedDialogs::Entry::Error);
    EXPECT_EQ(dlg.log[0].text, "Нельзя удалить");
    EXPECT_EQ(t.RecordCount(), 5);
}

TEST_F(DataGridTest, LayoutIsWrittenWhenSavedAndReadBackAndTheGridGoingWritesNothing) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Normbook.INI"));
    GridOptions o;
    o.layoutStored = true;
    Bind(o);
    grid->SetLayoutStore(ini, QStringLiteral("TTestForm.gridTest"));
    grid->LoadLayout();   // nothing stored yet: the designed layout
    grid->setColumnWidth(0, 140);
    grid->setColumnWidth(1, 70);
    // moveSection takes visual positions, so Grade moves in front of Name. Logical indices do not
    // change: column 1 is still Grade for widths, header clicks and the sort.
    grid->horizontalHeader()->moveSection(1, 0);
    ClickHeader(1);
    grid->SaveLayout();
    // What changes after the save is not written by the grid going (its window saves on close).
    grid->setColumnWidth(0, 150);
    // Deleting a child widget takes it off its parent, so the host will not delete it a second
    // time. The pointer is invalid until the new grid is assigned below.
    delete grid;
    // Width 140 is the saved one; 150 would mean that the destructor wrote the layout too. The key
    // is the field's name followed by the property.
    EXPECT_EQ(IniSettings(ini, QStringLiteral("TTestForm.gridTest")).Read(QStringLiteral("Name.Width")),
              QStringLiteral("140"));

    grid = new DataGrid(host.get());
    grid->SetOptions(o);
    grid->SetTable(&t, TableModel::ColumnsOf(t, true));
    grid->SetLayoutStore(ini, QStringLiteral("TTestForm.gridTest"));
    // The store and the columns have to be set before this call: the store says where to read, and
    // the stored values belong to columns that must exist.
    grid->LoadLayout();
    EXPECT_EQ(grid->columnWidth(0), 140);
    EXPECT_EQ(grid->columnWidth(1), 70);
    EXPECT_EQ(grid->horizontalHeader()->visualIndex(1), 0);
    ASSERT_EQ(grid->Sort().size(), 1u);
    EXPECT_EQ(grid->Sort()[0].column, 1);
    // The restored sort is by Grade, and Маляр has the lowest one, 2. This shows the sort was
    // applied to the rows and not only remembered.
    EXPECT_EQ(GridNames().first(), QStringLiteral("Маляр"));
}

TEST_F(DataGridTest, ColumnsFillTheWidthAndKeepFillingItOnResize) {
    GridOptions o;
    o.columnsFillWidth = true;
    Bind(o);
    // A lambda, so the widths are read afresh after the resize. The sum is compared with the
    // viewport, which leaves out the frame and the row header, and not with the grid's own width.
    auto total = [&] { return grid->columnWidth(0) + grid->columnWidth(1); };
    EXPECT_EQ(total(), grid->viewport()->width());
    host->resize(700, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(total(), grid->viewport()->width());
}

TEST_F(DataGridTest, RowsGrowToShowMultiLineTextInFull) {
    t.First();
    t.Edit();
    t.FieldByName("Name").SetAsString("первая\nвторая\nтретья");
    t.Post();
    GridOptions o;
    o.rowsGrowToFit = true;
    Bind(o);
    // GridRowOf turns a table position into a display row, the only kind of row that rowHeight
    // understands. The other row measured has a single line of text.
    const int tall = grid->rowHeight(grid->GridRowOf(t.CurrentPos()));
    const int plain = grid->rowHeight(grid->GridRowOf(t.CurrentPos() == 0 ? 1 : 0));
    // Three lines are compared with twice a plain row, not three times, because padding is added
    // once per row. With lines of 16 and padding of 8 that is 56 against 48.
    EXPECT_GE(tall, 2 * plain);
}

TEST_F(DataGridTest, CopiesTheSelectedRowsWhenAskedAndTheEditorIsClosed) {
    GridOptions o;
    o.autoCopySelection = true;
    Bind(o);
    QApplication::clipboard()->clear();
    Key(Qt::Key_C, Qt::ControlModifier);
    // Nothing was selected by hand, so the current row is what gets copied. Visible cells are
    // joined by a tab, and the hidden ID is left out.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Сварщик\t3"));
}

TEST_F(DataGridTest, DetachedGridIsEmptyAndIgnoresKeys) {
    Bind({});
    grid->SetTable(nullptr, {});
    EXPECT_EQ(grid->BoundTable(), nullptr);
    EXPECT_EQ(grid->model()->rowCount(), 0);
    // The keys that would insert, delete or move must not reach the table the grid showed before;
    // its five rows and its Browse state show that.
    Key(Qt::Key_Insert);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    Key(Qt::Key_Down);
    EXPECT_EQ(t.RecordCount(), 5);
    EXPECT_EQ(t.GetState(), Table::State::Browse);
}

// ---- an open cell editor and the table's own operations -----------------------------------

// Opens the editor on the current row's name and types over it without leaving the cell.
void TypeIntoName(DataGrid* grid, const QString& text) {
    // Enter opens the editor in the current column, so the name column is made current first, in
    // the same row.
    grid->setCurrentIndex(grid->model()->index(grid->currentIndex().row(), 0));
    QTest::keyClick(grid, Qt::Key_Return);
    QLineEdit* ed = grid->OpenEditor();
    // This returns from the helper only. The calling test goes on, with the failure recorded.
    ASSERT_NE(ed, nullptr);
    ed->selectAll();
    Type(ed, text);
}

// Text in an open editor is not in the table yet, so each operation has to fetch it before it
// acts. Next, for example, writes Кузнец, posts the row and then moves. Cancel alone throws the
// text away.
TEST_F(DataGridTest, EveryTableOperationWritesTheOpenEditorFirstAndCancelDropsIt) {
    struct Case {
        const char* what;
        std::function<void(Table&)> op;
        int rows;             // rows afterwards
        const char* edited;   // the first row's name afterwards ("" when it is gone)
        Table::State state;
    };
    const Case cases[] = {
        {"Next", [](Table& t) { t.Next(); }, 5, "Кузнец", Table::State::Browse},
        {"Last", [](Table& t) { t.Last(); }, 5, "Кузнец", Table::State::Browse},
        {"MoveTo", [](Table& t) { t.MoveTo(3); }, 5, "Кузнец", Table::State::Browse},
        {"Insert", [](Table& t) { t.Insert(); }, 6, "Кузнец", Table::State::Insert},
        {"Post", [](Table& t) { t.Post(); }, 5, "Кузнец", Table::State::Browse},
        {"Delete", [](Table& t) { t.Delete(); }, 4, "", Table::State::Browse},
        {"Cancel", [](Table& t) { t.Cancel(); }, 5, "Сварщик", Table::State::Browse},
    };
    Bind({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        t.First();
        TypeIntoName(grid, QStringLiteral("Кузнец"));
        // From a timer, as a command or a rule reaches the table: no focus change first.
        QTimer::singleShot(0, grid, [&] { Guarded(&dlg, [&] { c.op(t); }); });
        // Runs the timer's callback now, while the references to c and t that it captured are
        // still valid.
        QCoreApplication::processEvents();
        EXPECT_EQ(grid->OpenEditor(), nullptr);
        EXPECT_EQ(t.GetState(), c.state);
        EXPECT_EQ(grid->model()->rowCount(), c.rows);
        EXPECT_EQ(grid->currentIndex().row(), t.CurrentPos());
        EXPECT_TRUE(grid->selectionModel()->isRowSelected(t.CurrentPos(), QModelIndex()));
        // The new row is still pending and stands before the edited one. Cancelling it lets First
        // reach the row whose name is checked.
        if (t.GetState() == Table::State::Insert) t.Cancel();
        t.First();
        // An empty string marks the Delete case: the edited row is gone, so the second record,
        // Токарь, has become the first.
        if (*c.edited)
            EXPECT_EQ(TableName(), c.edited);
        else
            EXPECT_EQ(TableName(), "Токарь");
        EXPECT_TRUE(dlg.log.empty());
        // Put the first row back as it was for the next case.
        if (TableName() != "Сварщик" && *c.edited) {
            t.Edit();
            t.FieldByName("Name").SetAsString("Сварщик");
            t.Post();
        } else if (!*c.edited) {
            // The cursor is on the first row, so Insert puts the deleted record back at position
            // 0, where the next case expects it. Append would put it last.
            t.Insert();
            t.FieldByName("ID").SetAsInteger(1);
            t.FieldByName("Name").SetAsString("Сварщик");
            t.FieldByName("Grade").SetAsInteger(3);
            t.Post();
        }
        t.First();
        ASSERT_EQ(TableName(), "Сварщик");
    }
}

// The question or the rule may stop the deletion after the editor was already written into the
// row. The typed name then has to survive as a pending edit, which Cancel can still undo.
TEST_F(DataGridTest, CtrlDeleteFromAnOpenEditorThatARuleRefusesKeepsWhatWasTyped) {
    GridOptions o;
    o.confirmDelete = true;
    Bind(o);
    t.BeforeDelete = [](Table&) { throw Abort(); };
    t.First();
    TypeIntoName(grid, QStringLiteral("Кузнец"));
    dlg.answers = {DlgResult::Ok};
    QTest::keyClick(grid->OpenEditor(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(t.RecordCount(), 5);
    EXPECT_EQ(t.GetState(), Table::State::Edit);
    EXPECT_EQ(TableName(), "Кузнец");
    EXPECT_EQ(grid->currentIndex().data().toString(), QStringLiteral("Кузнец"));
    t.Cancel();
    EXPECT_EQ(TableName(), "Сварщик");

    // Answered Cancel at the grid's own question: the same.
    TypeIntoName(grid, QStringLiteral("Кузнец"));
    dlg.answers = {DlgResult::Cancel};
    QTest::keyClick(grid->OpenEditor(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(t.GetState(), Table::State::Edit);
    EXPECT_EQ(TableName(), "Кузнец");
}

TEST_F(DataGridTest, ARowDeletedThroughAnotherCursorTakesItsOpenEditorAlong) {
    Bind({});
    TypeIntoName(grid, QStringLiteral("Кузнец"));
    // This local table hides the fixture's line edit of the same name. The clone has its own
    // cursor over the same records, so deleting through it takes the row away under the open
    // editor.
    std::unique_ptr<Table> other = t.CloneCursor();   // on the same row
    other->Delete();
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->OpenEditor(), nullptr);
    EXPECT_EQ(grid->model()->rowCount(), 4);
    EXPECT_EQ(grid->currentIndex().row(), t.CurrentPos());
    // The typed text has no row left to go to. It must not be written into Токарь, which has
    // become current, nor cause an error message.
    EXPECT_EQ(TableName(), "Токарь");
    EXPECT_TRUE(dlg.log.empty());
}

TEST_F(DataGridTest, ARefusedEditorValueKeepsTheEditorAndStopsTheMove) {
    Bind({});
    grid->setCurrentIndex(grid->model()->index(0, 1));
    QTest::keyClick(grid, Qt::Key_Return);
    QLineEdit* ed = grid->OpenEditor();
    ASSERT_NE(ed, nullptr);
    ed->selectAll();
    // The editor lets ten digits in, because an integer may have that many, but 9999999999 is
    // above 2147483647. The refusal therefore comes only when the value is written to the field.
    Type(ed, QStringLiteral("9999999999"));   // ten digits, over the integer's range
    // Guarded reports the error through the dialogs and returns false. Next fails before it moves,
    // since writing the editor comes first.
    EXPECT_FALSE(Guarded(&dlg, [&] { t.Next(); }));
    ASSERT_EQ(dlg.log.size(), 1u);
    EXPECT_NE(dlg.log[0].text.find("вне допустимого диапазона"), std::string::npos) << dlg.log[0].text;
    EXPECT_EQ(t.CurrentPos(), 0);
    // The very same editor object stays open, so the user can correct the figure without typing it
    // again.
    EXPECT_EQ(grid->OpenEditor(), ed);
    EXPECT_EQ(t.FieldByName("Grade").AsInteger(), 3);
}

TEST_F(DataGridTest, APasteLongerThanTheCellIsRefusedWholeNotCutToFit) {
    Bind({});
    const QString refused = QString::fromUtf8(kPasteDoesNotFit).arg(QStringLiteral("Имя")).arg(20);
    // 21 is one over the limit and 20 just fits. The refused length comes first and leaves the
    // name as it was, and the accepted one is cancelled at the end of its round.
    for (int length : {21, 20}) {
        dlg.Clear();
        // The previous round ended with focus in the line edit, so it has to come back before
        // Enter opens the editor.
        grid->setFocus();
        Key(Qt::Key_Return);
        QLineEdit* ed = grid->OpenEditor();
        ASSERT_NE(ed, nullptr);
        const QString pasted = QString(length, QChar(u'Щ'));
        QApplication::clipboard()->setText(pasted);
        ed->selectAll();
        ed->paste();
        QCoreApplication::processEvents();
        // A refused paste leaves the old text in full. A cell cut to 20 letters would fail here.
        const QString want = length == 20 ? pasted : QStringLiteral("Сварщик");
        EXPECT_EQ(ed->text().toStdString(), want.toStdString());
        other->setFocus();
        QCoreApplication::processEvents();
        EXPECT_EQ(TableName(), want.toStdString());
        if (length == 20) {
            EXPECT_TRUE(dlg.log.empty());
            t.Cancel();
        } else {
            ASSERT_EQ(dlg.log.size(), 1u);
            EXPECT_EQ(dlg.log[0].text, refused.toStdString());
            // A refused paste must not count as a change, or leaving the row would post something
            // the user did not enter.
            EXPECT_FALSE(t.Modified());
        }
    }
}

TEST_F(DataGridTest, APasteThatIsNoFigureForANumberCellIsRefusedWithAMessage) {
    Bind({});
    grid->setCurrentIndex(grid->model()->index(0, 1));
    Key(Qt::Key_Return);
    QLineEdit* ed = grid->OpenEditor();
    ASSERT_NE(ed, nullptr);
    ASSERT_EQ(ed->text().toStdString(), "3");
    // The message asks for a figure of up to ten digits with no decimals, the shape of an integer
    // field. Both arguments go in one arg call, so a percent sign in the first cannot be taken for
    // a place marker.
    const std::string refused = QString::fromUtf8(kPasteRefused)
                                    .arg(QStringLiteral("Разряд"), QString::fromStdString(NeedsFigureText(10, 0)))
                                    .toStdString();
    // One editor serves all four cases, so a refusal has to leave both it and its text alone. The
    // first three fail as a word, a fraction and eleven digits; the last is accepted, and its 7 is
    // what the later checks start from.
    const struct {
        const char* pasted;
        const char* shown;
        bool message;
    } cases[] = {{"пять", "3", true}, {"4,5", "3", true}, {"12345678901", "3", true}, {"7", "7", false}};
    for (const auto& c : cases) {
        dlg.Clear();
        QApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
        ed->selectAll();
        ed->paste();
        QCoreApplication::processEvents();
        EXPECT_EQ(ed->text().toStdString(), c.shown) << c.pasted;
        if (c.message) {
            ASSERT_EQ(dlg.log.size(), 1u) << c.pasted;
            EXPECT_EQ(dlg.log[0].text, refused);
        } else {
            EXPECT_TRUE(dlg.log.empty()) << c.pasted;
        }
    }
    // A key the cell does not take stays without a message, as before.
    dlg.Clear();
    Type(ed, QStringLiteral("ж"));
    QCoreApplication::processEvents();
    EXPECT_EQ(ed->text().toStdString(), "7");
    EXPECT_TRUE(dlg.log.empty());
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(t.FieldByName("Grade").AsInteger(), 7);
    t.Cancel();
}

TEST_F(DataGridTest, AnOpenEditorIsWrittenIntoItsRowBeforeTheGridShowsAnotherTable) {
    // The reference tables window switches its grid's table under an open editor (a wheel
    // turn on its selector does that without taking the focus).
    Table other{"other", Defs()};
    other.Open();
    Bind({});
    Key(Qt::Key_Return);
    QLineEdit* ed = grid->OpenEditor();
    ASSERT_NE(ed, nullptr);
    ed->selectAll();
    Type(ed, QStringLiteral("Фрезеровщик"));
    // The editor has to be written while the grid still knows the old table; after the switch the
    // text would be lost or go to the wrong one.
    grid->SetTable(&other, TableModel::ColumnsOf(other, true));
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->OpenEditor(), nullptr);
    EXPECT_EQ(t.GetState(), Table::State::Edit);   // pending, as after leaving the grid
    EXPECT_EQ(TableName(), "Фрезеровщик");
    EXPECT_TRUE(dlg.log.empty());
    // The local table is destroyed at the end of this test, before the fixture's grid, so the grid
    // has to let go of it.
    grid->SetTable(nullptr, {});
}

TEST_F(DataGridTest, TypingPutsTheRowIntoEditAndEscapeTakesAnUntouchedRowBack) {
    Bind({});
    t.Next();
    TypeIntoName(grid, QStringLiteral("Х"));
    // The state changes as soon as something is typed, although the text is still in the editor
    // and not in the field.
    EXPECT_EQ(t.GetState(), Table::State::Edit);   // the cancel command is offered now
    Key(Qt::Key_Escape);
    EXPECT_EQ(grid->OpenEditor(), nullptr);
    // Nothing else in the row was changed, so Escape ends the edit of the row together with that
    // of the cell.
    EXPECT_EQ(t.GetState(), Table::State::Browse);
    EXPECT_EQ(TableName(), "Токарь");

    // A new row that nothing was typed into goes with Escape, editor or not.
    Key(Qt::Key_Insert);
    ASSERT_EQ(t.GetState(), Table::State::Insert);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(1, QModelIndex()));
    Key(Qt::Key_Escape);
    EXPECT_EQ(t.GetState(), Table::State::Browse);
    EXPECT_EQ(grid->model()->rowCount(), 5);
    Key(Qt::Key_Insert);
    Type(grid, QStringLiteral("К"));
    ASSERT_NE(grid->OpenEditor(), nullptr);
    Key(Qt::Key_Escape);
    // One Escape is enough: it closes the editor and, since no field of the new row was written,
    // drops the row too.
    EXPECT_EQ(t.GetState(), Table::State::Browse);
    EXPECT_EQ(grid->model()->rowCount(), 5);
    EXPECT_EQ(grid->currentIndex().row(), t.CurrentPos());
}

// A click on the current cell and typing at once, as fast as a user does: every key lands in
// the cell, in a row being changed and in a new row, whatever the click left to happen later.
TEST_F(DataGridTest, TypingRightAfterAClickOnTheCurrentCellLandsInTheCell) {
    struct Case {
        bool newRow;
        const char* typed;
    };
    for (const Case c : {Case{false, "Abc"}, Case{true, "9 разряд"}}) {
        SCOPED_TRACE(c.typed);
        GridOptions o;
        o.columnsFillWidth = true;
        o.confirmDelete = true;
        Bind(o);
        t.First();
        if (c.newRow) Key(Qt::Key_Insert);
        QCoreApplication::processEvents();
        // The new row is inserted at position 0, so the same cell is right for both cases.
        const QPoint cell = grid->visualRect(grid->model()->index(0, 0)).center();
        QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
        // The focus widget is looked up for each letter: the first goes to the grid and opens the
        // editor, and the rest have to find the editor. Holding on to one target would miss a
        // letter lost in that change.
        for (QChar ch : QString::fromUtf8(c.typed)) Type(QApplication::focusWidget(), QString(ch));
        // Whatever the click started is over well before the user looks again.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        // Qt may open an editor for a click only after the double-click time has passed. Such a
        // late start must not close this editor or put the old text back over what was typed.
        ASSERT_NE(grid->OpenEditor(), nullptr);
        EXPECT_EQ(grid->OpenEditor()->text(), QString::fromUtf8(c.typed));
        other->setFocus();
        QCoreApplication::processEvents();
        EXPECT_EQ(TableName(), c.typed);
        t.Cancel();
        grid->setFocus();
    }
}

// A move the table refuses (its post fails) leaves the highlight on the row being edited, in
// grids with and without several selected rows: what Ctrl+Delete or a report takes next is the
// row the user sees highlighted.
TEST_F(DataGridTest, ARefusedPostKeepsTheHighlightOnTheRowBeingEdited) {
    struct Case {
        bool multiSelect;
        bool byMouse;
    };
    // All four combinations are tried because the selection mode and the way of moving each change
    // how Qt updates the selection.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "multiSelect " << c.multiSelect << ", mouse " << c.byMouse);
        GridOptions o;
        o.editInCells = true;
        o.multiSelect = c.multiSelect;
        Bind(o);
        t.First();
        t.Next();   // Токарь
        QCoreApplication::processEvents();
        // Moving to another row posts the pending edit first, so throwing here refuses the move
        // itself.
        t.BeforePost = [](Table&) { throw DataError("Не помещается"); };
        t.Edit();
        t.FieldByName("Grade").SetAsInteger(6);
        dlg.Clear();
        if (c.byMouse)
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                              grid->visualRect(grid->model()->index(3, 1)).center());
        else
            Key(Qt::Key_Down);
        QCoreApplication::processEvents();
        // Exactly one message: bringing the highlight back must not set off a second attempt to
        // post.
        ASSERT_EQ(dlg.log.size(), 1u);
        EXPECT_EQ(dlg.log[0].text, "Не помещается");
        EXPECT_EQ(TableName(), "Токарь");
        EXPECT_EQ(t.GetState(), Table::State::Edit);
        EXPECT_EQ(grid->currentIndex().row(), 1);
        // Qt keeps the current index and the selection separately, so a right current row does not
        // prove a right highlight. The mouse aimed at row 3 and Down at row 2; only row 1 may be
        // selected.
        const QModelIndexList sel = grid->selectionModel()->selectedRows();
        ASSERT_EQ(sel.size(), 1);
        EXPECT_EQ(sel[0].row(), 1);

        t.BeforePost = nullptr;
        t.Cancel();
    }
}

// Here the insert comes from the table and not from a key in the grid, so the grid has to move its
// current row and its selection in answer to the table.
TEST_F(DataGridTest, InsertedRowTakesTheHighlight) {
    Bind({});
    t.Next();
    t.Insert();   // as the main window's command does
    EXPECT_EQ(t.CurrentPos(), 1);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    const QModelIndexList sel = grid->selectionModel()->selectedRows();
    ASSERT_EQ(sel.size(), 1);
    EXPECT_EQ(sel[0].row(), 1);
    // The row header marks the new row with a star; the row after it shows nothing there.
    EXPECT_EQ(grid->model()->headerData(1, Qt::Vertical).toString(), QStringLiteral("*"));
    EXPECT_EQ(grid->model()->headerData(2, Qt::Vertical).toString(), QString());
}

TEST(NumberEditorTest, TakesOnlyWhatTheFieldCanHold) {
    SetDecimalSeparator(',');
    // The four fields cover a plain integer, a small one, a decimal with both sizes given and one
    // with only the decimals given.
    Table t{"n", {FieldDef::Int("I"), FieldDef::Small("S"), FieldDef::Dec("D", 6, 2), FieldDef::Dec("F", 0, 4)}};
    t.Open();
    // One empty record is enough: each case edits the same row, in another column where needed.
    t.Append();
    t.Post();
    DataGrid grid;
    ScriptedDialogs dlg;
    grid.SetDialogs(&dlg);
    grid.SetTable(&t, TableModel::ColumnsOf(t, true));
    grid.resize(400, 200);
    grid.show();
    QCoreApplication::processEvents();
    struct Case {
        int column;
        const char* typed;
        const char* shown;
    };
    // A refused key is skipped and the next one is tried: "-12,5" loses its comma in an integer
    // and gives -125, and "1e5" gives 15. Signs do not use up digits, so "+123456" keeps five. In
    // D, size 6 with 2 decimals leaves four digits before the separator, so "12345,6" becomes
    // 1234,6. A dot is also taken as the separator, but only once.
    const Case cases[] = {
        {0, "abc", ""},           {0, "-12,5", "-125"},       {0, "12345678901", "1234567890"},
        {1, "+123456", "+12345"}, {2, "1234,567", "1234,56"}, {2, "12.3.4", "12.34"},
        {2, "12345,6", "1234,6"}, {3, "-0,12345", "-0,1234"}, {3, "1e5", "15"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        grid.setCurrentIndex(grid.model()->index(0, c.column));
        grid.setFocus();
        QTest::keyClick(&grid, Qt::Key_F2);
        QLineEdit* ed = grid.OpenEditor();
        ASSERT_NE(ed, nullptr);
        ed->clear();
        Type(ed, QString::fromUtf8(c.typed));
        EXPECT_EQ(ed->text(), QString::fromUtf8(c.shown));
        // Drops the typed text and the edit, so that moving to the next case's cell writes nothing
        // and the row stays empty.
        Guarded(&dlg, [&] { t.Cancel(); });
    }
    EXPECT_TRUE(dlg.log.empty());
}

}   // namespace
