// The item model over a table: rows and texts as the table shows them, every change of the
// table followed under Qt's model checker, the current row both ways, cell edits.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include "data/table/Table.h"
#include "tests/support/ScriptedDialogs.h"
#include "widgets/TableModel.h"

using namespace nb;

namespace {

// Turns every complaint of Qt's model checker into a test failure.
QStringList* g_warnings = nullptr;
// Qt calls this for messages from the whole process, not just the checker, so a warning from any
// Qt code during a test is collected too. The null check covers messages that arrive while no
// fixture is set up.
void Collect(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (g_warnings && type != QtDebugMsg && type != QtInfoMsg) g_warnings->append(msg);
}

// ID and IMaster are hidden, so ColumnsOf(t, true) yields Name as column 0 and Amount as column 1;
// the cell coordinates in the tests rest on that. Six decimals hold 9.4467 in full, while the
// format shows at most two.
std::vector<FieldDef> Defs() {
    return {FieldDef::Int("ID").Hidden(), FieldDef::Text("Name", 10).Label("Имя"),
            FieldDef::Dec("Amount", 18, 6).Label("Сумма").Format("0.##"), FieldDef::Int("IMaster").Hidden()};
}

// An empty amount or a zero master leaves the field unset, which is how the tests get rows with an
// empty Amount cell rather than a zero.
void Add(Table& t, int id, const std::string& name, const char* amount = "", int master = 0) {
    t.Append();
    t.FieldByName("ID").SetAsInteger(id);
    t.FieldByName("Name").SetAsString(name);
    if (*amount) t.FieldByName("Amount").SetAsString(amount);
    if (master) t.FieldByName("IMaster").SetAsInteger(master);
    t.Post();
}

class TableModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected and typed texts, such as "9,45" and "3,5", use a comma, while Add passes
        // its amounts with a dot.
        SetDecimalSeparator(',');
        g_warnings = &warnings;
        // Installed before the tester is created, so complaints raised while it is being
        // constructed are caught as well.
        old = qInstallMessageHandler(Collect);
        t.Open();
        // The rows are added as Б, Г, А but stand in the view as А, Б, Г, and row numbers in the
        // tests mean this order.
        t.SetIndexFieldNames("Name");
        Add(t, 1, "Б", "9.4467");
        Add(t, 2, "Г", "2");
        Add(t, 3, "А");
        model.SetDialogs(&dlg);
        model.SetTable(&t, TableModel::ColumnsOf(t, true));
        tester =
            std::make_unique<QAbstractItemModelTester>(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override {
        // The checker goes first, while the handler still collects. Only then is the old handler
        // put back and the list judged.
        tester.reset();
        qInstallMessageHandler(old);
        g_warnings = nullptr;
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    }
    QString Cell(int row, int col, int role = Qt::DisplayRole) {
        return model.data(model.index(row, col), role).toString();
    }
    QStringList Names() {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r) out << Cell(r, 0);
        return out;
    }

    QStringList warnings;
    QtMessageHandler old = nullptr;
    // Members are destroyed in reverse order, so the model goes before the dialogs and the table
    // it was given pointers to.
    Table t{"t", Defs()};
    ScriptedDialogs dlg;
    TableModel model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(TableModelTest, ShowsVisibleFieldsWithLabelsFormatsAndFullPrecisionForEditing) {
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Имя"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Сумма"));
    EXPECT_EQ(Names(), (QStringList{"А", "Б", "Г"}));
    // The display text is rounded by the column format: 9.4467 becomes 9,45. The edit text below
    // keeps all digits, so opening and leaving an editor loses nothing.
    EXPECT_EQ(Cell(1, 1), QStringLiteral("9,45"));
    EXPECT_EQ(Cell(1, 1, Qt::EditRole), QStringLiteral("9,4467"));
    EXPECT_EQ(Cell(0, 1), QString());
    EXPECT_TRUE(model.data(model.index(1, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
}

TEST_F(TableModelTest, FollowsInsertPostMoveCancelAndDelete) {
    t.First();
    // A persistent index sticks to its row, not to its number. It would turn invalid, with row()
    // at -1, if the model reported a move as a reset or as a removal and an insertion.
    QPersistentModelIndex b(model.index(1, 0));   // "Б"
    t.Insert();                                   // a new row at the top, counted while inserting
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.CurrentRow(), 0);
    t.FieldByName("Name").SetAsString("Д");
    EXPECT_EQ(Cell(0, 0), QStringLiteral("Д"));
    t.Post();   // moves to its place in the index order
    EXPECT_EQ(Names(), (QStringList{"А", "Б", "Г", "Д"}));
    // Б was pushed down to 2 by the new row above it and returns to 1 once Д has moved from 0 to
    // 3.
    EXPECT_EQ(b.row(), 1);
    // The inserted row is counted at once, so cancelling has to take it out again and bring the
    // count back to 4.
    t.Insert();
    t.Cancel();
    EXPECT_EQ(model.rowCount(), 4);
    t.First();
    t.Delete();
    EXPECT_EQ(Names(), (QStringList{"Б", "Г", "Д"}));
    EXPECT_EQ(b.row(), 0);
    t.First();
    // The current row is Б at 0. Renamed to Я it sorts last, and the persistent index must travel
    // with it from 0 to 2.
    t.Edit();
    t.FieldByName("Name").SetAsString("Я");   // renamed: the row moves to the end
    t.Post();
    EXPECT_EQ(Names(), (QStringList{"Г", "Д", "Я"}));
    EXPECT_EQ(b.row(), 2);
    EXPECT_EQ(model.rowCount(), t.ViewCount());
}

TEST_F(TableModelTest, FrozenDisplaysGiveOneResetAtTheEnd) {
    // Created after SetUp, so only resets caused by the steps below are counted.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    {
        // The freeze lasts as long as this object. The closing brace ends it, and the single reset
        // comes there.
        ControlsFreeze freeze(t);
        Add(t, 4, "В");
        Add(t, 5, "Е");
        t.First();
        t.Delete();
        EXPECT_EQ(resets.count(), 0);
    }
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(Names(), (QStringList{"Б", "В", "Г", "Е"}));
}

TEST_F(TableModelTest, DetailFollowsItsMaster) {
    Table master("m", {FieldDef::Int("ID_M"), FieldDef::Text("N", 10)});
    master.Open();
    for (int i : {1, 2}) {
        master.Append();
        master.FieldByName("ID_M").SetAsInteger(i);
        master.Post();
    }
    DataSource src{&master, "srcM"};
    Table d("d", Defs());
    d.Open();
    // The index starts with the field that is matched to the master's key; Name then orders the
    // rows within one master, so y comes before z.
    d.SetIndexFieldNames("IMaster;Name");
    Add(d, 10, "x", "", 1);
    Add(d, 11, "y", "", 2);
    Add(d, 12, "z", "", 2);
    // From here on d shows only the rows whose IMaster equals the master's current ID_M: x for 1,
    // y and z for 2.
    d.SetMasterSource(&src, "ID_M");
    TableModel dm;
    QAbstractItemModelTester dt(&dm, QAbstractItemModelTester::FailureReportingMode::Warning);
    dm.SetTable(&d, TableModel::ColumnsOf(d, true));
    master.First();
    EXPECT_EQ(dm.rowCount(), 1);
    master.Next();
    EXPECT_EQ(dm.rowCount(), 2);
    EXPECT_EQ(dm.data(dm.index(1, 0)).toString(), QStringLiteral("z"));
}

TEST_F(TableModelTest, CurrentRowBothWays) {
    QSignalSpy moved(&model, &TableModel::currentRowChanged);
    t.First();
    t.Next();
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(moved.last().at(0).toInt(), 1);
    // The vertical header marks the current row: U+25BA while browsing, "I" once the row is being
    // edited.
    EXPECT_EQ(model.headerData(1, Qt::Vertical).toString(), QStringLiteral("\u25BA"));
    // The other direction: the model moves the table's cursor, here to Г.
    EXPECT_TRUE(model.MoveToRow(2));
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Г");
    t.Edit();
    EXPECT_EQ(model.headerData(2, Qt::Vertical).toString(), QStringLiteral("I"));
}

TEST_F(TableModelTest, SetDataEditsTheRowAndRefusesBadValuesKeepingTheOldOne) {
    t.First();
    // The same text does not start an edit.
    EXPECT_TRUE(model.setData(model.index(1, 1), QStringLiteral("9,4467")));
    EXPECT_EQ(t.GetState(), Table::State::Browse);
    // Writing to model row 1 has moved the table there although no edit began. RecNo counts from
    // 1, model rows from 0.
    EXPECT_EQ(t.RecNo(), 2);

    EXPECT_TRUE(model.setData(model.index(1, 1), QStringLiteral("3,5")));
    EXPECT_EQ(t.GetState(), Table::State::Edit);
    // AsScaled counts in ten-thousandths, so 3.5 reads back as 35000.
    EXPECT_EQ(t.FieldByName("Amount").AsScaled(), 35000);

    EXPECT_FALSE(model.setData(model.index(1, 1), QStringLiteral("abc")));
    ASSERT_EQ(dlg.log.size(), 1u);
    EXPECT_EQ(dlg.log[0].kind, ScriptedDialogs::Entry::Error);
    EXPECT_EQ(dlg.log[0].text, "'abc' — недопустимое числовое значение");   // in Russian, as every message
    EXPECT_EQ(t.FieldByName("Amount").AsScaled(), 35000);

    // The text has 19 characters and Name holds 10. It is refused with a message, not cut short.
    EXPECT_FALSE(model.setData(model.index(1, 0), QStringLiteral("слишком длинное имя")));
    EXPECT_EQ(dlg.log.size(), 2u);
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Б");
}

TEST_F(TableModelTest, ReadOnlyCalculatedAndDetachedCellsAreNotEditable) {
    Table c("c", {FieldDef::Text("Name", 10), FieldDef::Int("Len").Calc()});
    // Len is derived from Name, so "abc" gives 3, and a value typed into the cell is refused.
    c.OnCalcFields = [](Table& x) {
        x.FieldByName("Len").SetAsInteger(static_cast<int>(x.FieldByName("Name").AsString().size()));
    };
    c.Open();
    c.Append();
    c.FieldByName("Name").SetAsString("abc");
    c.Post();
    TableModel m;
    m.SetTable(&c, TableModel::ColumnsOf(c, true));
    EXPECT_TRUE(m.flags(m.index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m.flags(m.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_EQ(m.data(m.index(0, 1)).toString(), QStringLiteral("3"));
    EXPECT_FALSE(m.setData(m.index(0, 1), QStringLiteral("7")));
    // Set straight on the table; the model has to ask for it on each flags() call to notice.
    c.ReadOnly = true;
    EXPECT_FALSE(m.flags(m.index(0, 0)) & Qt::ItemIsEditable);
    m.SetTable(nullptr, {});
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.CurrentRow(), -1);
}

TEST_F(TableModelTest, LookedUpCellsShowTheReferenceRowAsItIsNow) {
    // d's second column looks its name up in t; t's rows are renamed while d stays put.
    Table d("d", {FieldDef::Int("IRef"), FieldDef::Text("RefName", 10).Calc()});
    // The lookup reads t whenever d's calculated fields are worked out, so a value remembered by
    // the model would go stale after a rename in t.
    d.OnCalcFields = [this](Table& x) {
        t.LookupInto("ID", x.FieldByName("IRef").Value(), "Name", x.FieldByName("RefName"));
    };
    d.Open();
    for (int ref : {1, 2}) {
        d.Append();
        d.FieldByName("IRef").SetAsInteger(ref);
        d.Post();
    }
    d.First();
    TableModel m;
    QAbstractItemModelTester mt(&m, QAbstractItemModelTester::FailureReportingMode::Warning);
    m.SetTable(&d, TableModel::ColumnsOf(d, true));
    auto cells = [&m](int role) {
        return QStringList{m.data(m.index(0, 1), role).toString(), m.data(m.index(1, 1), role).toString()};
    };
    EXPECT_EQ(cells(Qt::DisplayRole), (QStringList{"Б", "Г"}));
    for (int id : {1, 2}) {
        // Found by ID because each rename also changes the row's place in t's Name order.
        ASSERT_TRUE(t.Locate("ID", Variant(id)));
        t.Edit();
        t.FieldByName("Name").SetAsString(id == 1 ? "Ж" : "З");
        t.Post();
    }
    // d was neither moved nor edited, so the new names below can only come from looking them up
    // again.
    EXPECT_EQ(d.CurrentPos(), 0);
    EXPECT_EQ(cells(Qt::DisplayRole), (QStringList{"Ж", "З"}));
    EXPECT_EQ(cells(Qt::EditRole), (QStringList{"Ж", "З"}));
}

TEST_F(TableModelTest, CompareOrdersEmptyFirstTextsAlphabeticallyNumbersByValue) {
    Add(t, 4, "ё");   // sorts with е, after Г
    // rows: А(empty) Б(9.4467) Г(2) ё(empty)
    EXPECT_LT(model.Compare(0, 1, 1), 0);   // empty before a number
    EXPECT_GT(model.Compare(1, 2, 1), 0);   // 9.4467 after 2
    EXPECT_EQ(model.Compare(0, 3, 1), 0);
    EXPECT_LT(model.Compare(2, 3, 0), 0);   // Г before ё
    EXPECT_GT(model.Compare(3, 0, 0), 0);
}

}   // namespace
