// The pivot window on real widgets inside a real main window: the group panel and its hint,
// grouping by dragging headers, group rows opened and closed with the mouse and the keys, the
// header and footer menus with their enabled rules, the right-click rule, filtering, the live
// update from the editing tables, the export of what the grid shows, the jump to the data
// windows and the stored layout.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "app/MainFrm.h"
#include "app/RegisterWindows.h"
#include "pivot/PivotFilterPopup.h"
#include "pivot/PivotFrm.h"
#include "pivot/PivotGrid.h"
#include "pivot/PivotMenus.h"
#include "tests/pivot/PivotFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/qt/QtTest.h"
#include "tests/tools/MiniJson.h"
#include "tools/StoreTool.h"
#include "widgets/IniSettings.h"
#include "windows/CrewFrm.h"
#include "windows/DevTypeFrm.h"
#include "windows/RepCathFrm.h"

using namespace nb;
using namespace nb::pivot;

namespace {

constexpr int kDepart = 0, kCrew = 1, kGrade = 5, kValue = 6;

using nbtest::Flush;

minijson::Value ReadBack(const std::string& format, const std::string& path) {
    const std::string cmd =
        "/usr/bin/python3 '" NB_TEST_DATA_DIR "/../export/readback.py' " + format + " '" + path + "' 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[65536];
    std::size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = p ? pclose(p) : -1;
    if (rc != 0) throw std::runtime_error("reader failed: " + out);
    return minijson::Parser(out).Parse();
}

// A main window of 1400x1000 in the folder `dir` over the data module `dm`, with the data
// windows, shown and active.
std::unique_ptr<TMainForm> ShowMainWindow(const QTemporaryDir& dir, nb::TDM* dm, nb::Dialogs* dialogs) {
    TMainForm::Environment env;
    env.exePath = dir.filePath(QStringLiteral("Normbook"));
    env.dialogs = dialogs;
    env.openUrl = [](const QUrl&) { return true; };
    auto main = std::make_unique<TMainForm>(env);
    main->resize(1400, 1000);
    main->SetDataModule(dm);
    RegisterDataWindows(*main);
    main->show();
    main->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(main.get()));
    Flush();
    return main;
}

class PivotFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        main = ShowMainWindow(dir, plant.dm.get(), &dialogs);
        ASSERT_FALSE(HasFailure());
        form = Open();
        ASSERT_NE(form, nullptr);
        grid = form->dxDBGrid1;
        dialogs.Clear();
    }
    void TearDown() override {
        main.reset();
        Flush();
    }

    TPivotForm* Open() {
        main->OpenPivot->trigger();
        Flush();
        auto* f = qobject_cast<TPivotForm*>(main->ActiveChild());
        if (f) {
            if (auto* sub = qobject_cast<QMdiSubWindow*>(f->parentWidget())) {
                sub->move(0, 0);
                sub->resize(1000, 560);
            }
            Flush();
        }
        return f;
    }
    void Close(QWidget* f) {
        for (QMdiSubWindow* s : main->MdiArea()->subWindowList())
            if (s->widget() == f) s->close();
        Flush();
    }

    // The centre of a column's header, in the header viewport's coordinates.
    QPoint HeaderPoint(int col) const {
        QHeaderView* h = grid->Header();
        // Scrolled into view first.
        grid->View()->scrollTo(grid->Model()->index(0, col));
        Flush();
        return QPoint(h->sectionViewportPosition(col) + h->sectionSize(col) / 3, h->height() / 2);
    }
    // Drags with the left button from a point of one widget to a point of another.
    static void Drag(QWidget* from, QPoint a, QWidget* to, QPoint b) {
        const QPoint target = from->mapFromGlobal(to->mapToGlobal(b));
        QTest::mousePress(from, Qt::LeftButton, Qt::NoModifier, a);
        QTest::mouseMove(from, a + QPoint(12, 0));
        QTest::mouseMove(from, target);
        QTest::mouseRelease(from, Qt::LeftButton, Qt::NoModifier, target);
        Flush();
    }
    void DragHeaderToPanel(int col, QPoint at = QPoint(400, 12)) {
        Drag(grid->Header()->viewport(), HeaderPoint(col), grid->GroupPanel(), at);
    }

    std::vector<QString> GroupTexts() const {
        std::vector<QString> out;
        for (int i = 0; i < grid->Model()->rowCount(); ++i)
            if (grid->Model()->KindOf(i) == PivotData::Kind::Group) out.push_back(grid->Model()->GroupText(i));
        return out;
    }
    int LineOfGroup(const QString& text) const {
        for (int i = 0; i < grid->Model()->rowCount(); ++i)
            if (grid->Model()->GroupText(i) == text) return i;
        return -1;
    }
    // Dark pixels of the panel in a rectangle (the hint's letters).
    int InkIn(const QRect& r) const {
        const QImage img = grid->GroupPanel()->grab().toImage();
        const QColor bg = grid->GroupPanel()->palette().color(QPalette::Window);
        int ink = 0;
        for (int y = std::max(0, r.top()); y <= std::min(img.height() - 1, r.bottom()); ++y)
            for (int x = std::max(0, r.left()); x <= std::min(img.width() - 1, r.right()); ++x)
                if (QColor(img.pixel(x, y)) != bg) ++ink;
        return ink;
    }
    void RightClick(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(w, Qt::RightButton, mods, at);
        Flush();
    }
    static void HideMenus() {
        TdxDBGridPopupMenuManager::Instance().HeaderMenu()->hide();
        TdxDBGridPopupMenuManager::Instance().FooterMenu()->hide();
        while (QWidget* p = QApplication::activePopupWidget()) p->close();
        Flush();
    }

    QTemporaryDir dir;
    pivottest::PivotPlant plant;
    ScriptedDialogs& dialogs = plant.dlg;
    std::unique_ptr<TMainForm> main;
    TPivotForm* form = nullptr;
    PivotGrid* grid = nullptr;
};

}   // namespace

TEST_F(PivotFormTest, OpensFromTheMainWindowWithItsLayout) {
    main->UpdateActions();
    EXPECT_TRUE(main->OpenPivot->isEnabled());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Сводная таблица тарификаций"));
    EXPECT_EQ(grid->Model()->rowCount(), static_cast<int>(plant.norms.size()));
    // The initial columns: seven shown, the five keys hidden.
    EXPECT_EQ(grid->HeaderColumns(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(grid->Model()->headerData(kValue, Qt::Horizontal).toString(),
              QStringLiteral("Норма времени на обслуживание"));
    // The record buttons carry the main window's commands.
    EXPECT_EQ(form->btnFirst->text(), QStringLiteral("Первая"));
    EXPECT_EQ(form->Button2->text(), QStringLiteral("Предыдущая"));
    EXPECT_EQ(form->Button3->text(), QStringLiteral("Следующая"));
    EXPECT_EQ(form->Button4->text(), QStringLiteral("Последняя"));
    EXPECT_EQ(form->btnEdit->text(), QStringLiteral("Редактировать"));
    EXPECT_EQ(form->btnEdit->toolTip(), QStringLiteral("Добавить запись"));
    EXPECT_EQ(form->Panel3->width(), 125);
    EXPECT_EQ(form->btnEdit->geometry(), QRect(15, 144, 96, 25));
    EXPECT_TRUE(form->StatusBar1->currentMessage().isEmpty());
    // The window's font: "MS Sans Serif", 10 pixels; the grid follows the window's font, so the
    // font commands reach it.
    EXPECT_EQ(form->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(form->font().pixelSize(), 10);
    QFont big = form->font();
    big.setPixelSize(14);
    form->setFont(big);
    EXPECT_EQ(grid->View()->font().pixelSize(), 14);
    Flush();
    EXPECT_GE(grid->View()->rowHeight(0), QFontMetrics(big).height());
    // A second open command brings the same window to the front.
    EXPECT_EQ(Open(), form);
    // The grid follows the view table's record commands.
    grid->View()->setFocus();
    Flush();
    main->UpdateActions();
    EXPECT_EQ(main->DataSetTarget(), &plant.D().cliNormbookView);
    // The view is kept by the editing tables' rules: it is moved in, never changed from here.
    EXPECT_FALSE(main->DataSetInsert1->isEnabled());
    EXPECT_FALSE(main->DataSetDelete1->isEnabled());
    EXPECT_FALSE(main->DataSetEdit1->isEnabled());
    EXPECT_TRUE(main->DataSetLast1->isEnabled());
    main->DataSetLast1->trigger();
    Flush();
    EXPECT_EQ(grid->Model()->RowOf(grid->CurrentLine()),
              grid->Data().RowOfBookmark(plant.D().cliNormbookView.GetBookmark()));
}

// The window's first screen comes before any row is copied: the view's rows in its own order,
// the table's record current; the footer sum, a sort and a grouping chosen right after the
// open then see every row.
TEST_F(PivotFormTest, FirstScreenShowsTheViewsRowsBeforeTheyAreCopied) {
    ASSERT_FALSE(grid->Data().Copied());
    Table& view = plant.D().cliNormbookView;
    auto c = view.CloneCursor();
    c->SetIndexFieldNames(view.IndexFieldNames());
    int line = 0;
    for (c->First(); !c->Eof(); c->Next(), ++line)
        for (int col = 0; col < kColumnCount; ++col) {
            const Field f = c->FieldByName(kColumns[col].field);
            const std::string text =
                f.Type() == FieldType::Decimal ? FormatDecimalPlain(f.AsScaled(), ',') : f.AsString();
            EXPECT_EQ(grid->Model()->CellText(line, col).toStdString(), text) << line << " " << col;
        }
    EXPECT_EQ(line, grid->Model()->rowCount());
    EXPECT_EQ(grid->Model()->RowOf(grid->CurrentLine()), grid->Data().RowOfBookmark(view.GetBookmark()));
    EXPECT_EQ(grid->Data().KeyOf(static_cast<std::uint32_t>(grid->Model()->RowOf(grid->CurrentLine()))),
              view.FieldByName("ID_RepCath").AsInteger());

    QWidget* footer = grid->Footer();
    const QPoint g = grid->Header()->viewport()->mapToGlobal(HeaderPoint(kValue));
    RightClick(footer, QPoint(footer->mapFromGlobal(g).x(), footer->height() / 2));
    TdxDBGridPopupMenuManager::Instance().FooterMenu()->Sum->trigger();
    HideMenus();
    EXPECT_EQ(grid->FooterText(kValue), QStringLiteral("58,50"));
    QHeaderView* h = grid->Header();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, HeaderPoint(kGrade));
    Flush();
    std::vector<QString> grades;
    for (int i = 0; i < grid->Model()->rowCount(); ++i) grades.push_back(grid->Model()->CellText(i, kGrade));
    EXPECT_EQ(grades, (std::vector<QString>{"2", "3", "3", "3", "4", "4", "5", "5"}));
    DragHeaderToPanel(kDepart);
    EXPECT_EQ(GroupTexts(), (std::vector<QString>{QStringLiteral("Подразделение : Цех А (Колич=4) "),
                                                  QStringLiteral("Подразделение : Цех Б (Колич=3) "),
                                                  QStringLiteral("Подразделение : цех в (Колич=1) ")}));
    EXPECT_EQ(grid->FooterText(kValue), QStringLiteral("58,50"));
    EXPECT_EQ(grid->Data().Loads(), 1);
}

TEST_F(PivotFormTest, GroupPanelHintDrawnThenGoneThenBack) {
    EXPECT_EQ(PivotGrid::HintText(), QStringLiteral("Перетяните колонку сюда для группирования по этой колонке"));
    const QRect hint = grid->HintRect();
    const QFontMetrics fm(grid->GroupPanel()->font());
    EXPECT_EQ(hint.left(), 10);
    EXPECT_EQ(hint.top(), (grid->GroupPanel()->height() - fm.height()) / 2);
    EXPECT_GT(InkIn(hint), 50);
    EXPECT_EQ(InkIn(QRect(0, 0, 9, grid->GroupPanel()->height())), 0) << "nothing left of the hint";

    DragHeaderToPanel(kCrew);
    ASSERT_EQ(grid->Data().Grouping(), (std::vector<int>{kCrew}));
    EXPECT_FALSE(grid->HintShown());
    // The crew's box stands at the left; the hint's place further right is empty now.
    EXPECT_EQ(InkIn(QRect(200, 0, hint.right() - 200, grid->GroupPanel()->height())), 0);
    EXPECT_TRUE(grid->Header()->isSectionHidden(kCrew)) << "a grouped column leaves the header";

    // Dragging the box back out of the panel ungroups the column, and the hint returns.
    Drag(grid->GroupPanel(), QPoint(20, 14), grid->View()->viewport(), QPoint(200, 60));
    EXPECT_TRUE(grid->Data().Grouping().empty());
    EXPECT_FALSE(grid->Header()->isSectionHidden(kCrew));
    EXPECT_GT(InkIn(grid->HintRect()), 50);
}

TEST_F(PivotFormTest, GroupRowsCountsOpenCloseAndFooterLines) {
    DragHeaderToPanel(kDepart);
    DragHeaderToPanel(kCrew, QPoint(600, 20));   // to the right of the first box: the inner level
    ASSERT_EQ(grid->Data().Grouping(), (std::vector<int>{kDepart, kCrew}));
    // Collapsed at first: the departments only.
    EXPECT_EQ(GroupTexts(), (std::vector<QString>{QStringLiteral("Подразделение : Цех А (Колич=4) "),
                                                  QStringLiteral("Подразделение : Цех Б (Колич=3) "),
                                                  QStringLiteral("Подразделение : цех в (Колич=1) ")}));
    // "+" opens the focused group, Right opens the next level, "-" and Left close.
    grid->View()->setFocus();
    grid->SetCurrent(0);
    QTest::keyClick(grid->View(), Qt::Key_Plus);
    Flush();
    EXPECT_EQ(grid->Model()->GroupText(1), QStringLiteral("Бригада : Слесари (Колич=2) "));
    EXPECT_EQ(grid->Model()->GroupText(2), QStringLiteral("Бригада : Электрики (Колич=2) "));
    grid->SetCurrent(1);
    QTest::keyClick(grid->View(), Qt::Key_Right);
    Flush();
    EXPECT_EQ(grid->Model()->KindOf(2), PivotData::Kind::Data);
    EXPECT_EQ(grid->Model()->KindOf(3), PivotData::Kind::Data);
    EXPECT_EQ(grid->Model()->KindOf(4), PivotData::Kind::GroupFooter) << "the empty footer line under the group";
    EXPECT_EQ(grid->Model()->CellText(4, kValue), QString());
    QTest::keyClick(grid->View(), Qt::Key_Left);
    Flush();
    EXPECT_EQ(grid->Model()->KindOf(2), PivotData::Kind::Group);
    grid->SetCurrent(0);
    QTest::keyClick(grid->View(), Qt::Key_Minus);
    Flush();
    EXPECT_EQ(grid->Model()->rowCount(), 3);

    // The mouse: a click on the group's box opens it.
    const int y = grid->View()->rowViewportPosition(1) + grid->View()->rowHeight(1) / 2;
    QTest::mouseClick(grid->View()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(7, y));
    Flush();
    EXPECT_EQ(grid->Model()->GroupText(2), QStringLiteral("Бригада : Слесари (Колич=2) "));

    // The time norm's group rows carry no count.
    grid->Ungroup(kDepart);
    grid->Ungroup(kCrew);
    grid->GroupBy(kValue);
    for (const QString& t : GroupTexts()) EXPECT_FALSE(t.contains(QStringLiteral("Колич"))) << t.toStdString();
    EXPECT_EQ(GroupTexts().front(), QStringLiteral("Норма времени на обслуживание : 0,5 "));
}

TEST_F(PivotFormTest, SortThenGroupThenFilterThroughTheGrid) {
    // Every step runs under the hourglass.
    int busy = 0;
    auto own = grid->Data().OnBusy;
    grid->Data().OnBusy = [&](bool on) {
        if (on) ++busy;
        if (own) own(on);
    };
    // Header clicks: value, then grade added with Shift; descending by a second click.
    QTest::mouseClick(grid->Header()->viewport(), Qt::LeftButton, Qt::NoModifier, HeaderPoint(kValue));
    QTest::mouseClick(grid->Header()->viewport(), Qt::LeftButton, Qt::NoModifier, HeaderPoint(kValue));
    QTest::mouseClick(grid->Header()->viewport(), Qt::LeftButton, Qt::ShiftModifier, HeaderPoint(kGrade));
    Flush();
    EXPECT_EQ(grid->Data().Sort(), (std::vector<SortKey>{{kValue, true}, {kGrade, false}}));
    EXPECT_GE(busy, 3);
    QTest::mouseClick(grid->Header()->viewport(), Qt::LeftButton, Qt::ControlModifier, HeaderPoint(kGrade));
    EXPECT_EQ(grid->Data().Sort(), (std::vector<SortKey>{{kValue, true}}));
    QTest::mouseClick(grid->Header()->viewport(), Qt::LeftButton, Qt::ShiftModifier, HeaderPoint(kGrade));
    EXPECT_EQ(grid->Data().Sort(), (std::vector<SortKey>{{kValue, true}, {kGrade, false}}));
    busy = 0;
    DragHeaderToPanel(kDepart);
    EXPECT_GE(busy, 1);
    // The filter drop-down of the crew column: only "Электрики".
    QHeaderView* h = grid->Header();
    const QPoint button(h->sectionViewportPosition(kCrew) + h->sectionSize(kCrew) - 5, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, button);
    Flush();
    PivotFilterPopup* popup = grid->FilterPopup();
    ASSERT_TRUE(popup->isVisible());
    QListWidget* list = popup->List();
    ASSERT_EQ(list->count(), 3);   // (Все), Слесари, Электрики
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("(Все)"));
    list->item(1)->setCheckState(Qt::Unchecked);
    popup->Accept();
    Flush();
    EXPECT_TRUE(grid->FilterLine()->isVisible() || !grid->FilterLine()->isHidden());
    grid->Data().ExpandAll(true);
    grid->RefreshAll();
    std::vector<QString> rows;
    for (int i = 0; i < grid->Model()->rowCount(); ++i)
        if (grid->Model()->KindOf(i) == PivotData::Kind::Data)
            rows.push_back(grid->Model()->CellText(i, kDepart) + "|" + grid->Model()->CellText(i, kValue));
    // By hand: the electricians' norms, departments in order, values descending.
    EXPECT_EQ(rows, (std::vector<QString>{"Цех А|12", "Цех А|7", "Цех Б|1,5"}));
    // The footer sums what the filter keeps.
    grid->SetFooterSummary(kValue, Summary::Sum);
    busy = 0;
    EXPECT_EQ(grid->FooterText(kValue), QStringLiteral("20,50"));
    EXPECT_GE(busy, 1);
    grid->Data().OnBusy = own;
    // One button clears every filter.
    grid->ClearFiltersButton()->click();
    Flush();
    EXPECT_FALSE(grid->Data().AnyFilter());
    EXPECT_TRUE(grid->FilterLine()->isHidden());
    EXPECT_EQ(grid->FooterText(kValue), QStringLiteral("58,50"));
}

// The record the grid shows as current is the view table's current record, which
// "Редактировать" opens: also when a filter hides the record that was current, or when the
// grouping of the current group row goes.
TEST_F(PivotFormTest, TheRowShownAsCurrentIsTheTablesRecordAfterAFilterOrAnUngrouping) {
    Table& v = plant.D().cliNormbookView;
    auto tableRow = [&] { return grid->Data().RowOfBookmark(v.GetBookmark()); };
    int fitter = -1;
    for (int i = 0; i < grid->Model()->rowCount() && fitter < 0; ++i)
        if (grid->Model()->CellText(i, kCrew) == QStringLiteral("Слесари")) fitter = i;
    ASSERT_GE(fitter, 0);
    grid->SetCurrent(fitter, kCrew);
    Flush();
    ASSERT_EQ(tableRow(), grid->Model()->RowOf(fitter));
    std::vector<std::uint64_t> electricians;
    for (const FilterValue& f : grid->Data().DistinctValues(kCrew))
        if (f.text == "Электрики") electricians.push_back(f.key);
    grid->SetColumnFilter(kCrew, electricians);
    Flush();
    const int line = grid->CurrentLine();
    ASSERT_GE(line, 0);
    EXPECT_EQ(grid->Model()->CellText(line, kCrew), QStringLiteral("Электрики"));
    EXPECT_EQ(tableRow(), grid->Model()->RowOf(line)) << "the table is on the row the grid shows as current";
    EXPECT_EQ(v.FieldByName("Name_Crew").AsString(), "Электрики");
    form->btnEdit->click();
    Flush();
    ASSERT_NE(qobject_cast<TCrewForm*>(main->ActiveChild()), nullptr);
    EXPECT_EQ(plant.D().cliCrew.FieldByName("Name_Crew").AsString(), "Электрики") << "the crew shown opens";

    // A group row current when its grouping goes: the grid stands on the table's record.
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(form->parentWidget()));
    grid->ClearFilters();
    grid->GroupBy(kDepart);
    grid->Data().ExpandAll(true);
    grid->RefreshAll();
    int last = grid->Model()->rowCount() - 1;
    while (grid->Model()->KindOf(last) != PivotData::Kind::Data) --last;
    grid->SetCurrent(last);
    Flush();
    ASSERT_EQ(tableRow(), grid->Model()->RowOf(last));
    grid->SetCurrent(0);
    Flush();
    ASSERT_EQ(grid->Model()->KindOf(grid->CurrentLine()), PivotData::Kind::Group);
    const int kept = tableRow();
    grid->Ungroup(kDepart);
    Flush();
    EXPECT_EQ(grid->Model()->RowOf(grid->CurrentLine()), kept);
    EXPECT_EQ(tableRow(), kept);
}

TEST_F(PivotFormTest, HeadersMoveByDragging) {
    // The time norm's header dropped on the left half of the department's: it stands first.
    QHeaderView* h = grid->Header();
    for (int c = 0; c <= kValue; ++c) grid->SetColumnWidth(c, 100);
    grid->View()->scrollTo(grid->Model()->index(0, kDepart));
    Flush();
    const QPoint target(h->sectionViewportPosition(kDepart) + 3, h->height() / 2);
    const QPoint from = HeaderPoint(kValue);
    Drag(h->viewport(), from, h->viewport(), target);
    EXPECT_EQ(grid->HeaderColumns().front(), kValue);
    EXPECT_EQ(grid->HeaderColumns().size(), 7u);
}

TEST_F(PivotFormTest, RowsGrowToFitTheirText) {
    const int base = grid->View()->rowHeight(0);
    grid->SetColumnWidth(kDepart, 24);   // "Цех А" no longer fits on one line
    Flush();
    EXPECT_GT(grid->View()->rowHeight(0), base);
    grid->SetColumnWidth(kDepart, 400);
    Flush();
    EXPECT_EQ(grid->View()->rowHeight(0), base);
}

// Rows grow to fit their text only when they come into sight; the row the grid moves to stays
// in sight all the same, whether the record command or the arrow keys moved it there.
TEST_F(PivotFormTest, TheCurrentRowStaysInSightWhileRowsGrowToFitTheirText) {
    for (int i = 0; i < 80; ++i)
        plant.Add({"Ярославский ремонтно-механический цех " + std::to_string(i % 7), "Слесари", "Насос", "К-100", "ТО",
                   3 + i % 5, 1.5 + i});
    Flush();
    grid->SetColumnWidth(kDepart, 70);   // three lines a row
    Flush();
    QAbstractItemView* view = grid->View();
    auto inSight = [&] {
        const QRect r = view->visualRect(view->currentIndex());
        return r.isValid() && view->viewport()->rect().contains(r);
    };
    view->setFocus();
    // From the first row (the grid followed the rows just added to the last one).
    main->UpdateActions();
    main->DataSetFirst1->trigger();
    Flush();
    main->UpdateActions();
    main->DataSetLast1->trigger();
    Flush();
    ASSERT_EQ(grid->Model()->RowOf(grid->CurrentLine()),
              grid->Data().RowOfBookmark(plant.D().cliNormbookView.GetBookmark()));
    EXPECT_TRUE(inSight()) << "the last record is shown after \"Последняя\"";
    main->DataSetFirst1->trigger();
    Flush();
    for (int i = 0; i < 30; ++i) {
        QTest::keyClick(view, Qt::Key_Down);
        Flush();
    }
    EXPECT_TRUE(inSight()) << "the row the arrow key went to is shown";
}

TEST_F(PivotFormTest, HeaderMenuItemsTicksAndEnabledRules) {
    RightClick(grid->Header()->viewport(), HeaderPoint(kCrew));
    auto* menu = TdxDBGridPopupMenuManager::Instance().HeaderMenu();
    ASSERT_TRUE(menu->isVisible());
    QStringList captions;
    for (QAction* a : menu->actions()) captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(captions,
              (QStringList{"Сортировка по возростающей", "Сортировка по убывающей", "-", "Группировать по этой колонке",
                           "Скрыть колонку", "Окно выбора колонки", "-", "Расположение текста",
                           "Наилучшая ширина колонки", "-", "Наилучшая ширина всех колонок"}));
    QStringList align;
    for (QAction* a : menu->AlignMenu->actions()) align << a->text();
    EXPECT_EQ(align, (QStringList{"Слева", "Справа", "В центре"}));
    EXPECT_TRUE(menu->Group->isEnabled());
    EXPECT_FALSE(menu->SortAsc->isChecked());
    EXPECT_TRUE(menu->AlignLeft->isChecked());
    // Descending sort from the menu: ticked next time.
    menu->SortDesc->trigger();
    HideMenus();
    Flush();
    EXPECT_EQ(grid->Data().Sort(), (std::vector<SortKey>{{kCrew, true}}));
    RightClick(grid->Header()->viewport(), HeaderPoint(kCrew));
    EXPECT_TRUE(menu->SortDesc->isChecked());
    EXPECT_FALSE(menu->SortAsc->isChecked());
    // The chooser: opened from the menu, ticked while open; it lists the hidden key columns.
    menu->Chooser->trigger();
    HideMenus();
    EXPECT_TRUE(grid->ChooserOpen());
    EXPECT_EQ(grid->ChooserList()->count(), 5);
    RightClick(grid->Header()->viewport(), HeaderPoint(kCrew));
    EXPECT_TRUE(menu->Chooser->isChecked());
    HideMenus();
    // A hidden column comes back from the chooser (double click), and leaves its list.
    QListWidgetItem* key = grid->ChooserList()->item(0);
    const int keyCol = key->data(Qt::UserRole).toInt();
    EXPECT_FALSE(grid->ColumnShown(keyCol));
    emit grid->ChooserList()->itemDoubleClicked(key);
    EXPECT_TRUE(grid->ColumnShown(keyCol));
    EXPECT_EQ(grid->ChooserList()->count(), 4);
    grid->SetColumnShown(keyCol, false);
    RightClick(grid->Header()->viewport(), HeaderPoint(kCrew));
    menu->Chooser->trigger();
    HideMenus();
    EXPECT_FALSE(grid->ChooserOpen());

    // Not groupable: the last column left in the header.
    for (int c : {0, 2, 3, 4, 5, 6}) grid->SetColumnShown(c, false);
    RightClick(grid->Header()->viewport(), HeaderPoint(kCrew));
    EXPECT_FALSE(menu->Group->isEnabled());
    HideMenus();
    grid->SetColumnShown(kDepart, true);
    RightClick(grid->Header()->viewport(), HeaderPoint(kDepart));
    EXPECT_TRUE(menu->Group->isEnabled());
    menu->Group->trigger();
    HideMenus();
    Flush();
    EXPECT_EQ(grid->Data().Grouping(), (std::vector<int>{kDepart}));
    // "Скрыть колонку" hides; the chooser brings the column back.
    grid->SetColumnShown(kValue, true);
    RightClick(grid->Header()->viewport(), HeaderPoint(kValue));
    menu->Hide->trigger();
    HideMenus();
    EXPECT_FALSE(grid->ColumnShown(kValue));
}

TEST_F(PivotFormTest, FooterMenuEnabledByFieldTypeAndFooterFormats) {
    QWidget* footer = grid->Footer();
    auto footerPoint = [&](int col) {
        const QPoint g = grid->Header()->viewport()->mapToGlobal(HeaderPoint(col));
        return QPoint(footer->mapFromGlobal(g).x(), footer->height() / 2);
    };
    auto* menu = TdxDBGridPopupMenuManager::Instance().FooterMenu();
    struct Case {
        int col;
        bool numeric;
    } cases[] = {{kCrew, false}, {kValue, true}, {kGrade, true}};
    for (const Case& c : cases) {
        RightClick(footer, footerPoint(c.col));
        ASSERT_TRUE(menu->isVisible()) << c.col;
        QStringList captions;
        for (QAction* a : menu->actions()) captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
        EXPECT_EQ(captions, (QStringList{"Сумма", "Минимум", "Максимум", "Колич", "Среднее", "-", "Нет"}));
        EXPECT_EQ(menu->Sum->isEnabled(), c.numeric);
        EXPECT_EQ(menu->Min->isEnabled(), c.numeric);
        EXPECT_EQ(menu->Max->isEnabled(), c.numeric);
        EXPECT_EQ(menu->Avg->isEnabled(), c.numeric);
        EXPECT_TRUE(menu->Count->isEnabled());
        EXPECT_TRUE(menu->None->isEnabled());
        EXPECT_TRUE(menu->None->isChecked());
        HideMenus();
    }
    struct Format {
        QAction* TdxDBGridFooterPopupMenu::*item;
        const char* text;
    } formats[] = {{&TdxDBGridFooterPopupMenu::Sum, "58,50"},     {&TdxDBGridFooterPopupMenu::Min, "MIN=0,50"},
                   {&TdxDBGridFooterPopupMenu::Max, "MAX=20,00"}, {&TdxDBGridFooterPopupMenu::Count, "8"},
                   {&TdxDBGridFooterPopupMenu::Avg, "AVG=7,31"},  {&TdxDBGridFooterPopupMenu::None, ""}};
    for (const Format& f : formats) {
        RightClick(footer, footerPoint(kValue));
        (menu->*(f.item))->trigger();
        HideMenus();
        EXPECT_EQ(grid->FooterText(kValue), QString::fromUtf8(f.text));
        RightClick(footer, footerPoint(kValue));
        ASSERT_TRUE(menu->isVisible()) << f.text;
        EXPECT_TRUE((menu->*(f.item))->isChecked()) << f.text;
        HideMenus();
    }
}

TEST_F(PivotFormTest, RightClickRules) {
    auto* header = TdxDBGridPopupMenuManager::Instance().HeaderMenu();
    // With Ctrl (or Shift, or Alt) held: no menu at all.
    for (Qt::KeyboardModifier m : {Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier}) {
        RightClick(grid->Header()->viewport(), HeaderPoint(kCrew), m);
        EXPECT_FALSE(header->isVisible());
        RightClick(grid->View()->viewport(), QPoint(50, 5), m);
        EXPECT_FALSE(form->PopupMenu1->isVisible());
    }
    // On a data row: the save menu.
    RightClick(grid->View()->viewport(), QPoint(50, 5));
    EXPECT_TRUE(form->PopupMenu1->isVisible());
    QStringList items;
    for (QAction* a : form->PopupMenu1->actions()) items << a->text();
    EXPECT_EQ(items, (QStringList{"Сохранить выделенное", "Сохранить все"}));
    form->PopupMenu1->hide();
    // On a group's footer line: nothing.
    grid->GroupBy(kDepart);
    grid->ExpandLine(0, true);
    int footerLine = -1;
    for (int i = 0; i < grid->Model()->rowCount() && footerLine < 0; ++i)
        if (grid->Model()->KindOf(i) == PivotData::Kind::GroupFooter) footerLine = i;
    ASSERT_GE(footerLine, 0);
    const int y = grid->View()->rowViewportPosition(footerLine) + 3;
    RightClick(grid->View()->viewport(), QPoint(60, y));
    EXPECT_FALSE(form->PopupMenu1->isVisible());
    EXPECT_FALSE(header->isVisible());
    // On the group panel: the save menu again.
    RightClick(grid->GroupPanel(), QPoint(500, 10));
    EXPECT_TRUE(form->PopupMenu1->isVisible());
    form->PopupMenu1->hide();
}

TEST_F(PivotFormTest, ExportNamesFiltersAndWhatIsWritten) {
    struct Name {
        const char* chosen;
        int filter;
        const char* written;
    } names[] = {{"report", 0, "report.txt"},   {"REPORT.TXT", 0, "REPORT.TXT"}, {"myxls", 1, "myxls"},
                 {"data", 2, "data.xml"},       {"a.xml", 1, "a.xml.xls"},       {"book", 3, "book.xlsx"},
                 {"BOOK.XLSX", 3, "BOOK.XLSX"}, {"book.xls", 3, "book.xls.xlsx"}};
    for (const Name& n : names) EXPECT_EQ(TPivotForm::ExportFileName(n.chosen, n.filter), QString::fromUtf8(n.written));

    // Grouped by department, the first group opened, the crew column moved to the far left.
    grid->GroupBy(kDepart);
    grid->ExpandLine(0, true);
    grid->MoveColumn(kCrew, 0);
    const std::vector<int> cols = grid->HeaderColumns();
    ASSERT_EQ(cols.front(), kCrew);

    std::vector<std::pair<QString, int>> asked;
    QString next;
    int nextFilter = 0;
    form->RunSaveDialog = [&](QString& name, int& filter) {
        asked.push_back({name, filter});
        name = next;
        filter = nextFilter;
        return true;
    };
    const char* readers[] = {"html", "xls", "xml", "xlsx"};
    for (int f = 0; f < TPivotForm::kExportFormats; ++f) {
        next = dir.filePath(QStringLiteral("all%1").arg(f));
        nextFilter = f;
        form->N2->trigger();
        const std::string path = TPivotForm::ExportFileName(next, f).toStdString();
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        const minijson::Value s = ReadBack(readers[f], path)["sheets"][0];
        // The shown columns in their order; every group with its rows (collapsed ones opened).
        ASSERT_EQ(s["header"].size(), cols.size());
        EXPECT_EQ(s["header"][0].text, "Бригада");
        ASSERT_EQ(s["rows"].size(), plant.norms.size() + 3) << readers[f];
        const auto& g0 = s["rows"][0];
        if (f == 1)
            EXPECT_EQ(g0[0].text, "Подразделение : Цех А (Колич=4) ");
        else
            EXPECT_EQ(g0["group"].text, "Подразделение : Цех А (Колич=4) ");
        // The first data row as the grid shows it.
        const int line = 1;
        for (std::size_t k = 0; k < cols.size(); ++k) {
            const QString shown = grid->Model()->CellText(line, cols[k]);
            const minijson::Value& got = s["rows"][1][k];
            if (f != 0 && grid->Data().IsNumeric(cols[k]))
                EXPECT_EQ(QString::number(std::stod(got["n"].text)).replace('.', ','), shown);
            else
                EXPECT_EQ(QString::fromStdString(got.text), shown) << k;
        }
    }
    // The dialog starts with "file1" and the filter chosen last time in this window.
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0], (std::pair<QString, int>{"file1", 0}));
    EXPECT_EQ(asked[1].second, 0);
    EXPECT_EQ(asked[2].second, 1);
    EXPECT_EQ(asked[3].second, 2);

    // "Сохранить выделенное": the selected lines only.
    grid->View()->selectionModel()->clearSelection();
    for (int line : {1, 3})
        grid->View()->selectionModel()->select(grid->Model()->index(line, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    next = dir.filePath(QStringLiteral("sel"));
    nextFilter = 2;
    form->N1->trigger();
    const minijson::Value sel = ReadBack("xml", dir.filePath(QStringLiteral("sel.xml")).toStdString())["sheets"][0];
    ASSERT_EQ(sel["rows"].size(), 2u);
    EXPECT_EQ(QString::fromStdString(sel["rows"][1][1].text), grid->Model()->CellText(3, cols[1]));

    // An unwritable target: the system's reason in the error box, nothing written.
    next = dir.filePath(QStringLiteral("нет/x"));
    form->N2->trigger();
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].kind, ScriptedDialogs::Entry::Error);
    EXPECT_NE(dialogs.log[0].text.find("Нет такого файла или каталога"), std::string::npos) << dialogs.log[0].text;
    EXPECT_FALSE(std::filesystem::exists(dir.filePath(QStringLiteral("нет")).toStdString()));
    // Cancelled in the progress dialog: the file that was there stays as it was, nothing else is left.
    const QString kept = dir.filePath(QStringLiteral("kept.xml"));
    {
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    next = kept;
    nextFilter = 2;
    dialogs.Clear();
    QTimer::singleShot(0, form, [this] {
        if (auto* p = form->findChild<QProgressDialog*>(QStringLiteral("ExportProgress"))) p->cancel();
    });
    const auto entries = std::distance(std::filesystem::directory_iterator(dir.path().toStdString()), {});
    form->N2->trigger();
    {
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("old"));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path().toStdString()), {}), entries);
    EXPECT_TRUE(dialogs.log.empty()) << "a cancel is not an error";
    // A cancelled dialog writes nothing.
    form->RunSaveDialog = [](QString&, int&) { return false; };
    const auto before = std::distance(std::filesystem::directory_iterator(dir.path().toStdString()), {});
    form->N2->trigger();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path().toStdString()), {}), before);
}

// "Сохранить все" from the window's menu on a pipe refuses it with a message naming it and
// leaves it a pipe; on a link it writes the file the link leads to and keeps the link.
TEST_F(PivotFormTest, ExportRefusesAPipeAndWritesThroughALink) {
    const std::string pipe = dir.filePath(QStringLiteral("out.xml")).toStdString();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const std::string target = dir.filePath(QStringLiteral("real.xml")).toStdString();
    const std::string link = dir.filePath(QStringLiteral("link.xml")).toStdString();
    { std::ofstream(target) << "old"; }
    std::filesystem::create_symlink(target, link);
    auto entries = [this] { return std::distance(std::filesystem::directory_iterator(dir.path().toStdString()), {}); };
    const auto before = entries();
    QString next;
    form->RunSaveDialog = [&](QString& name, int& filter) {
        name = next;
        filter = 2;
        return true;
    };
    auto saveAll = [&] {
        RightClick(grid->GroupPanel(), QPoint(500, 10));
        ASSERT_TRUE(form->PopupMenu1->isVisible());
        const QPoint at = form->PopupMenu1->actionGeometry(form->N2).center();
        QTest::mousePress(form->PopupMenu1, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(form->PopupMenu1, Qt::LeftButton, Qt::NoModifier, at);
        Flush();
    };

    next = QString::fromStdString(pipe);
    saveAll();
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].kind, ScriptedDialogs::Entry::Error);
    EXPECT_EQ(dialogs.log[0].text,
              "Файл «" + pipe + "» не записан: это именованный канал, а не обычный файл; ничего не изменено");
    EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(pipe)));

    dialogs.Clear();
    next = QString::fromStdString(link);
    saveAll();
    EXPECT_TRUE(dialogs.log.empty()) << dialogs.log[0].text;
    ASSERT_TRUE(std::filesystem::is_symlink(link)) << "the link was replaced";
    EXPECT_EQ(std::filesystem::read_symlink(link), std::filesystem::path(target));
    EXPECT_EQ(ReadBack("xml", target)["sheets"][0]["rows"].size(), plant.norms.size());
    EXPECT_EQ(entries(), before) << "a file was left behind";
}

// The export's own file dialog lists the three filters with the Excel 2007 workbook fourth and
// preselects the first the first time; the fourth picked from its list with the keys and a
// name typed writes a .xlsx of every row, and the next export preselects the fourth.
TEST_F(PivotFormTest, ExportDialogOffersTheExcel2007WorkbookFourth) {
    QStringList filters;
    QString preselected, preselectedNext;
    bool next = false;
    const QString typed = dir.filePath(QStringLiteral("book"));
    std::function<void()> drive = [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) {
            QTimer::singleShot(10, drive);
            return;
        }
        auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!types || !name) {
            ADD_FAILURE() << "the dialog has no filter list or name field";
            d->reject();
            return;
        }
        if (next) {
            preselectedNext = types->currentText();
            d->reject();
            return;
        }
        for (int i = 0; i < types->count(); ++i) filters << types->itemText(i);
        preselected = types->currentText();
        QTest::mouseClick(types, Qt::LeftButton);
        Flush();
        for (int i = 0; i < 3; ++i) QTest::keyClick(types->view(), Qt::Key_Down);
        QTest::keyClick(types->view(), Qt::Key_Return);
        Flush();
        // The test's folder (the dialog's completion makes typing a whole path unreliable
        // here), then the name typed.
        d->setDirectory(dir.path());
        Flush();
        QTest::mouseClick(name, Qt::LeftButton);
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, QStringLiteral("book"));
        Flush();
        auto* buttons = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
        if (!save) {
            ADD_FAILURE() << "the dialog has no save button";
            d->reject();
            return;
        }
        QTest::mouseClick(save, Qt::LeftButton);
    };
    QTimer::singleShot(0, drive);
    form->N2->trigger();
    Flush();
    EXPECT_EQ(filters, (QStringList{"Гипертекстовые файлы (*.txt)", "Файлы MS Excel (*.xls)", "Файлы данных (*.xml)",
                                    "Книга MS Excel 2007 (*.xlsx)"}));
    EXPECT_EQ(preselected, "Гипертекстовые файлы (*.txt)");
    EXPECT_TRUE(dialogs.log.empty()) << dialogs.log[0].text;
    const std::string written = (typed + QStringLiteral(".xlsx")).toStdString();
    ASSERT_TRUE(std::filesystem::exists(written));
    const minijson::Value s = ReadBack("xlsx", written)["sheets"][0];
    EXPECT_EQ(s["header"][0].text, "Подразделение");
    EXPECT_EQ(s["rows"].size(), plant.norms.size());
    EXPECT_EQ(s["freeze"].text, "A2");

    next = true;
    QTimer::singleShot(0, drive);
    form->N2->trigger();
    Flush();
    EXPECT_EQ(preselectedNext, "Книга MS Excel 2007 (*.xlsx)");
}

TEST_F(PivotFormTest, LiveUpdateWhileOpen) {
    grid->GroupBy(kCrew);
    grid->SetFooterSummary(kValue, Summary::Sum);
    EXPECT_EQ(GroupTexts().front(), QStringLiteral("Бригада : Слесари (Колич=5) "));
    // Added in the repair norms window's table.
    const int added = plant.Add({"Цех Б", "Слесари", "Насос", "К-100", "ТО", 5, 1.5});
    Flush();
    EXPECT_EQ(GroupTexts().front(), QStringLiteral("Бригада : Слесари (Колич=6) "));
    EXPECT_EQ(grid->FooterText(kValue), QStringLiteral("60,00"));
    // The norm itself changed there: its time norm.
    plant.GoRepCath(added);
    plant.D().cliRepCath.Edit();
    plant.D().cliRepCath.FieldByName("Value").SetAsFloat(99.25);
    plant.D().cliRepCath.Post();
    Flush();
    EXPECT_EQ(grid->FooterText(kValue), QStringLiteral("157,75"));
    // Renamed: the equipment's make.
    plant.GoDevType(plant.items["Цех Б/Слесари/Насос/К-100"]);
    plant.D().cliDevType.Edit();
    plant.D().cliDevType.FieldByName("Name_DevType").SetAsString("COUNT-200");
    plant.D().cliDevType.Post();
    Flush();
    grid->Ungroup(kCrew);
    int shown = 0;
    for (int i = 0; i < grid->Model()->rowCount(); ++i)
        shown += grid->Model()->CellText(i, 3) == QStringLiteral("Колич-200");
    EXPECT_EQ(shown, 3) << "the make shows with COUNT as Колич";
    // Deleted.
    plant.GoDevRep(plant.repairs["Цех Б/Слесари/Насос/К-100/ТО"]);
    plant.D().cliRepCath.First();
    plant.D().cliRepCath.Delete();
    Flush();
    EXPECT_EQ(grid->Model()->rowCount(), static_cast<int>(plant.norms.size()) - 1);
    EXPECT_EQ(grid->Data().Loads(), 1);
}

TEST_F(PivotFormTest, EditJumpsToTheWindowOfTheFocusedColumnAfterColumnsMoved) {
    grid->MoveColumn(kCrew, 0);
    ASSERT_EQ(grid->HeaderColumns().front(), kCrew);
    // The row of the electricians of "Цех Б": click its cell in the crew column (far left now).
    int line = -1;
    for (int i = 0; i < grid->Model()->rowCount(); ++i)
        if (grid->Model()->CellText(i, kDepart) == QStringLiteral("Цех Б") &&
            grid->Model()->CellText(i, kCrew) == QStringLiteral("Электрики"))
            line = i;
    ASSERT_GE(line, 0);
    const QRect cell = grid->View()->visualRect(grid->Model()->index(line, kCrew));
    QTest::mouseClick(grid->View()->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    Flush();
    EXPECT_EQ(grid->FocusedColumn(), kCrew);
    form->btnEdit->click();
    Flush();
    auto* crewForm = qobject_cast<TCrewForm*>(main->ActiveChild());
    ASSERT_NE(crewForm, nullptr) << "the crews window opens";
    EXPECT_EQ(plant.D().cliDepart.FieldByName("ID_Depart").AsInteger(), plant.departs["Цех Б"]);
    EXPECT_EQ(plant.D().cliCrew.FieldByName("ID_Crew").AsInteger(), plant.crews["Цех Б/Электрики"]);
    EXPECT_EQ(plant.D().cliRepCath.FieldByName("ID_RepCath").AsInteger(),
              plant.D().cliNormbookView.FieldByName("ID_RepCath").AsInteger());

    // The time norm's cell of another row: the repair norms window, on that norm.
    main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(form->parentWidget()));
    Flush();
    const int other = line == 0 ? 1 : 0;
    grid->View()->scrollTo(grid->Model()->index(other, kValue));
    Flush();
    QTest::mouseClick(grid->View()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      grid->View()->visualRect(grid->Model()->index(other, kValue)).center());
    Flush();
    ASSERT_EQ(grid->FocusedColumn(), kValue);
    const int wantNorm = plant.D().cliNormbookView.FieldByName("ID_RepCath").AsInteger();
    form->btnEdit->click();
    Flush();
    ASSERT_NE(qobject_cast<TRepCathForm*>(main->ActiveChild()), nullptr) << "the repair norms window opens";
    EXPECT_EQ(plant.D().cliRepCath.FieldByName("ID_RepCath").AsInteger(), wantNorm);

    // The time norm's column opens the repair norms window's command; a lookup that finds
    // nothing (the department is gone from its table's view) leaves that table where it was.
    std::vector<QString> opened;
    TPivotForm* again = Open();
    ASSERT_EQ(again, form);
    nb::PivotFormHost host;
    host.dm = plant.dm.get();
    host.dialogs = &dialogs;
    host.openWindow = [&](const QString& c) { opened.push_back(c); };
    TPivotForm probe(host);
    probe.resize(900, 400);
    probe.show();
    Flush();
    auto click = [&](int col) {
        const QRect r = probe.dxDBGrid1->View()->visualRect(probe.dxDBGrid1->Model()->index(0, col));
        QTest::mouseClick(probe.dxDBGrid1->View()->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        Flush();
        probe.btnEdit->click();
        Flush();
    };
    probe.dxDBGrid1->View()->scrollTo(probe.dxDBGrid1->Model()->index(0, kValue));
    click(kValue);
    probe.dxDBGrid1->View()->scrollTo(probe.dxDBGrid1->Model()->index(0, 0));
    click(kDepart);
    click(2);
    EXPECT_EQ(opened, (std::vector<QString>{"OpenRepCath", "OpenDepart", "OpenDevType"}));
    // The view row names a department key that no department has.
    Table& v = plant.D().cliNormbookView;
    const int crewBefore = plant.D().cliCrew.FieldByName("ID_Crew").AsInteger();
    plant.GoDepart(plant.departs["Цех А"]);
    const int departBefore = plant.D().cliDepart.FieldByName("ID_Depart").AsInteger();
    v.Edit();
    v.FieldByName("ID_Depart").SetAsInteger(999999);
    v.FieldByName("ID_Crew").SetAsInteger(999998);
    v.Post();
    opened.clear();
    probe.btnEdit->click();
    Flush();
    EXPECT_EQ(plant.D().cliDepart.FieldByName("ID_Depart").AsInteger(), departBefore);
    (void)crewBefore;
    EXPECT_EQ(opened.size(), 1u) << "the window opens all the same";
    EXPECT_TRUE(dialogs.log.empty()) << "not reported";
}

// A column hidden or grouped keeps the width it last had on screen: in the stored layout and
// when it comes back into the header.
TEST_F(PivotFormTest, HiddenAndGroupedColumnsKeepTheirWidth) {
    grid->SetColumnWidth(kDepart, 210);
    grid->SetColumnWidth(kGrade, 130);
    DragHeaderToPanel(kDepart);
    ASSERT_TRUE(grid->Data().IsGrouped(kDepart));
    RightClick(grid->Header()->viewport(), HeaderPoint(kGrade));
    TdxDBGridPopupMenuManager::Instance().HeaderMenu()->Hide->trigger();
    HideMenus();
    ASSERT_FALSE(grid->ColumnShown(kGrade));
    EXPECT_EQ(grid->ColumnWidth(kDepart), 210);
    EXPECT_EQ(grid->ColumnWidth(kGrade), 130);
    Close(form);
    const IniSettings layout(main->NormbookIniFile(), QStringLiteral("TPivotForm.dxDBGrid1"));
    EXPECT_EQ(layout.Read(QStringLiteral("Name_Depart.Width")), QStringLiteral("210"));
    EXPECT_EQ(layout.Read(QStringLiteral("Cathegory.Width")), QStringLiteral("130"));

    form = Open();
    ASSERT_NE(form, nullptr);
    grid = form->dxDBGrid1;
    EXPECT_EQ(grid->ColumnWidth(kDepart), 210);
    ASSERT_FALSE(grid->ColumnShown(kGrade));
    grid->SetColumnShown(kGrade, true);
    EXPECT_EQ(grid->Header()->sectionSize(kGrade), 130) << "shown again at its width";
}

TEST_F(PivotFormTest, StoredLayoutWithoutGroupingAndFitColumnsToGrid) {
    grid->MoveColumn(kValue, 0);
    grid->SetColumnWidth(kCrew, 5000);
    grid->SetColumnShown(kGrade, false);
    grid->SortOnly(kDepart, true);
    grid->GroupBy(kDepart);
    Close(form);
    const QString ini = main->NormbookIniFile();
    EXPECT_EQ(IniSettings(ini, QStringLiteral("TPivotForm.dxDBGrid1")).Read(QStringLiteral("Value.Index")),
              QStringLiteral("0"));
    // The placement, and only the placement, in the default settings file.
    const IniSettings placement(main->DefaultIniFile(), QStringLiteral("TPivotForm"));
    EXPECT_TRUE(placement.Contains(QStringLiteral("Width")));
    EXPECT_FALSE(placement.Contains(QStringLiteral("dxDBGrid1.Font")));

    form = Open();
    ASSERT_NE(form, nullptr);
    grid = form->dxDBGrid1;
    EXPECT_EQ(grid->HeaderColumns().front(), kValue);
    EXPECT_FALSE(grid->ColumnShown(kGrade));
    EXPECT_EQ(grid->Data().Sort(), (std::vector<SortKey>{{kDepart, true}}));
    EXPECT_TRUE(grid->Data().Grouping().empty()) << "grouping is not stored";
    // Stored wider than the grid: narrowed to the grid's width less 10 when shown.
    EXPECT_EQ(grid->ColumnWidth(kCrew), grid->width() - 10);
}

namespace {

// The pivot window over the demo plant, inside a real main window.
class PivotDemoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        storetool::FillFirstStore(plant.D());
        storetool::BuildDemo(plant.D(), Scale());
        main = ShowMainWindow(dir, plant.dm.get(), &plant.dlg);
        ASSERT_FALSE(HasFailure());
        main->OpenPivot->trigger();
        Flush();
        form = qobject_cast<TPivotForm*>(main->ActiveChild());
        ASSERT_NE(form, nullptr);
        Sub()->move(0, 0);
        Sub()->resize(1200, 700);
        Flush();
        grid = form->dxDBGrid1;
    }
    void TearDown() override {
        main.reset();
        Flush();
    }
    virtual int Scale() const { return 1; }
    QMdiSubWindow* Sub() const { return qobject_cast<QMdiSubWindow*>(form->parentWidget()); }

    static void Click(QWidget* w, QPoint at) {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
        Flush();
    }
    static void Press(QPushButton* b) { Click(b, b->rect().center()); }
    // A click on a cell, then the idle pass that brings the command states up to date.
    void ClickCell(int line, int col) {
        grid->View()->scrollTo(grid->Model()->index(line, col));
        Flush();
        Click(grid->View()->viewport(), grid->View()->visualRect(grid->Model()->index(line, col)).center());
        main->UpdateActions();
    }
    QString Cell(int line, const char* field) const { return grid->Model()->CellText(line, ColumnOfField(field)); }
    std::string Current(const char* field) const { return plant.dm->cliNormbookView.FieldByName(field).AsString(); }

    QTemporaryDir dir;
    nbtest::Plant plant;
    std::unique_ptr<TMainForm> main;
    TPivotForm* form = nullptr;
    PivotGrid* grid = nullptr;
};

}   // namespace

// With a filter and a sort set, each record button moves within the rows the grid shows, in
// its order; the view table follows to the row highlighted, and "Редактировать" opens that row.
TEST_F(PivotDemoTest, RecordButtonsMoveWithinTheShownRowsAndEditOpensTheHighlightedOne) {
    const int repairCol = ColumnOfField("Name_Reps"), makeCol = ColumnOfField("Name_DevType");
    std::vector<std::uint64_t> current;
    for (const FilterValue& f : grid->Data().DistinctValues(repairCol))
        if (f.text == "Текущий ремонт") current.push_back(f.key);
    ASSERT_EQ(current.size(), 1u);
    grid->SetColumnFilter(repairCol, current);
    QHeaderView* h = grid->Header();
    Click(h->viewport(), QPoint(h->sectionViewportPosition(makeCol) + 20, h->height() / 2));   // by brand
    ASSERT_EQ(grid->Data().Sort(), (std::vector<SortKey>{{makeCol, false}}));
    const int lines = grid->Model()->rowCount();
    int pump = -1;
    for (int i = 0; i < lines && pump < 0; ++i)
        if (Cell(i, "Naimen_DevType") == QStringLiteral("Насос центробежный") &&
            Cell(i, "Name_DevType") == QStringLiteral("Д 320-50"))
            pump = i;
    ASSERT_GT(pump, 0);
    ASSERT_LT(pump, lines - 1);

    struct Case {
        QPushButton* button;
        int line;   // where the grid then stands
    };
    const Case cases[] = {
        {form->btnFirst, 0}, {form->Button2, pump - 1}, {form->Button3, pump + 1}, {form->Button4, lines - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button->text().toStdString());
        ClickCell(pump, makeCol);
        ASSERT_EQ(grid->CurrentLine(), pump);
        for (QPushButton* b : {form->btnFirst, form->Button2, form->Button3, form->Button4})
            EXPECT_TRUE(b->isEnabled());
        Press(c.button);
        EXPECT_EQ(grid->CurrentLine(), c.line);
        EXPECT_EQ(Current("Name_Reps"), "Текущий ремонт") << "the table is on a row the filter keeps";
        EXPECT_EQ(QString::fromStdString(Current("ID_RepCath")), Cell(c.line, "ID_RepCath"));
        // At either end of what the grid shows, the buttons that would go past it are off.
        EXPECT_EQ(form->btnFirst->isEnabled(), c.line > 0);
        EXPECT_EQ(form->Button2->isEnabled(), c.line > 0);
        EXPECT_EQ(form->Button3->isEnabled(), c.line < lines - 1);
        EXPECT_EQ(form->Button4->isEnabled(), c.line < lines - 1);
        Press(form->btnEdit);
        ASSERT_NE(qobject_cast<TDevTypeForm*>(main->ActiveChild()), nullptr);
        EXPECT_EQ(QString::fromStdString(plant.dm->cliDevType.FieldByName("ID_DevType").AsString()),
                  Cell(c.line, "ID_DevType"))
            << "the equipment of the highlighted row opens";
        main->MdiArea()->setActiveSubWindow(Sub());
        Flush();
    }

    // The table moved to a row the filter hides (as a post in another window does): the row
    // highlighted is still the one that opens.
    ClickCell(pump, makeCol);
    Table& v = plant.dm->cliNormbookView;
    for (v.First(); !v.Eof() && v.FieldByName("Name_Reps").AsString() == "Текущий ремонт";) v.Next();
    ASSERT_FALSE(v.Eof());
    Flush();
    ASSERT_EQ(grid->CurrentLine(), pump);
    Press(form->btnEdit);
    EXPECT_EQ(QString::fromStdString(plant.dm->cliDevType.FieldByName("ID_DevType").AsString()),
              Cell(pump, "ID_DevType"));
    main->MdiArea()->setActiveSubWindow(Sub());
    Flush();

    // Grouped: "Следующая" on a closed group's row goes to its first row, opening the group;
    // "Последняя" to the last row of the last group.
    grid->GroupBy(ColumnOfField("Name_Depart"));
    ASSERT_EQ(grid->Model()->KindOf(0), PivotData::Kind::Group);
    ClickCell(0, ColumnOfField("Name_Crew"));
    ASSERT_EQ(grid->CurrentLine(), 0);
    Press(form->Button3);
    ASSERT_EQ(grid->CurrentLine(), 1);
    EXPECT_EQ(grid->Model()->KindOf(1), PivotData::Kind::Data);
    EXPECT_EQ(QString::fromStdString(Current("ID_RepCath")), Cell(1, "ID_RepCath"));
    Press(form->Button4);
    int last = grid->Model()->rowCount() - 1;
    while (last > 0 && grid->Model()->KindOf(last) != PivotData::Kind::Data) --last;
    EXPECT_EQ(grid->CurrentLine(), last);
    EXPECT_EQ(QString::fromStdString(Current("ID_RepCath")), Cell(last, "ID_RepCath"));
    EXPECT_FALSE(form->Button4->isEnabled());
}

// Rows selected with Ctrl+click stay selected while the view table changes elsewhere (a crew
// renamed, a norm added, a selected norm deleted), and "Сохранить выделенное" writes just them.
// Under a grouping, selected rows whose group comes back under a new name stay selected in it.
TEST_F(PivotFormTest, SelectedRowsSurviveChangesElsewhereUntilSaved) {
    const int ungrouped = 0, byCrew = 1;
    for (const int grouping : {ungrouped, byCrew}) {
        SCOPED_TRACE(grouping == ungrouped ? "ungrouped" : "grouped by crew");
        if (grouping == byCrew) {
            grid->GroupBy(kCrew);
            grid->ExpandLine(LineOfGroup(QStringLiteral("Бригада : Слесари (Колич=5) ")), true);
        }
        // The norms of the crew "Слесари" in "Цех Б" and one of "Цех А", found by their lines.
        auto lineOf = [&](const char* dep, const char* crew, int nth) {
            for (int i = 0; i < grid->Model()->rowCount(); ++i)
                if (grid->Model()->CellText(i, kDepart) == QString::fromUtf8(dep) &&
                    grid->Model()->CellText(i, kCrew) == QString::fromUtf8(crew) && nth-- == 0)
                    return i;
            return -1;
        };
        auto keysOf = [&](const std::vector<int>& lines) {
            std::set<std::int64_t> out;
            for (int l : lines) out.insert(grid->Data().KeyOf(static_cast<std::uint32_t>(grid->Model()->RowOf(l))));
            return out;
        };
        auto selectedKeys = [&] {
            std::vector<int> lines;
            for (std::size_t l : grid->SelectedLines()) lines.push_back(static_cast<int>(l));
            return keysOf(lines);
        };
        const std::vector<int> picked = {lineOf("Цех Б", "Слесари", 0), lineOf("Цех Б", "Слесари", 1),
                                         lineOf("Цех А", "Слесари", 0)};
        for (int l : picked) ASSERT_GE(l, 0);
        std::set<std::int64_t> expected = keysOf(picked);
        ASSERT_EQ(expected.size(), 3u);
        QWidget* vp = grid->View()->viewport();
        for (std::size_t k = 0; k < picked.size(); ++k) {
            const QPoint at = grid->View()->visualRect(grid->Model()->index(picked[k], kValue)).center();
            const Qt::KeyboardModifiers mods = k == 0 ? Qt::NoModifier : Qt::ControlModifier;
            QTest::mousePress(vp, Qt::LeftButton, mods, at);
            QTest::mouseRelease(vp, Qt::LeftButton, mods, at);
            Flush();
        }
        ASSERT_EQ(selectedKeys(), expected);

        // Elsewhere: the crew of the first two renamed, a norm added, the third selected deleted.
        const std::string renamed = grouping == ungrouped ? "Монтажники" : "Ремонтники";
        plant.GoCrew(plant.crews["Цех Б/Слесари"]);
        plant.D().cliCrew.Edit();
        plant.D().cliCrew.FieldByName("Name_Crew").SetAsString(renamed);
        plant.D().cliCrew.Post();
        Flush();
        EXPECT_EQ(selectedKeys(), expected) << "after the rename";
        plant.Add({"Цех А", "Слесари", "Насос", "К-50", "ТО", 5, 3});
        Flush();
        EXPECT_EQ(selectedKeys(), expected) << "after a norm was added";
        const std::int64_t third = *keysOf({lineOf("Цех А", "Слесари", 0)}).begin();
        ASSERT_TRUE(expected.count(third));
        plant.GoRepCath(static_cast<int>(third));
        plant.D().cliRepCath.Delete();
        Flush();
        expected.erase(third);
        EXPECT_EQ(selectedKeys(), expected) << "after a selected norm was deleted";
        for (std::size_t l : grid->SelectedLines())
            EXPECT_EQ(grid->Model()->CellText(static_cast<int>(l), kCrew), QString::fromStdString(renamed));

        // "Сохранить выделенное" from the menu writes exactly those rows.
        const QString target = dir.filePath(QStringLiteral("sel%1.txt").arg(grouping));
        form->RunSaveDialog = [&](QString& name, int& filter) {
            name = target;
            filter = 0;
            return true;
        };
        RightClick(grid->GroupPanel(), QPoint(500, 10));
        ASSERT_TRUE(form->PopupMenu1->isVisible());
        const QPoint at = form->PopupMenu1->actionGeometry(form->N1).center();
        QTest::mousePress(form->PopupMenu1, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(form->PopupMenu1, Qt::LeftButton, Qt::NoModifier, at);
        Flush();
        const minijson::Value s = ReadBack("html", target.toStdString())["sheets"][0];
        const std::vector<int> cols = grid->HeaderColumns();
        const std::size_t valueAt =
            static_cast<std::size_t>(std::find(cols.begin(), cols.end(), kValue) - cols.begin());
        const std::size_t crewAt = static_cast<std::size_t>(std::find(cols.begin(), cols.end(), kCrew) - cols.begin());
        ASSERT_EQ(s["rows"].size(), expected.size());
        std::multiset<std::string> values, want;
        for (std::size_t r = 0; r < s["rows"].size(); ++r) {
            values.insert(s["rows"][r][valueAt].text);
            if (crewAt < cols.size()) { EXPECT_EQ(s["rows"][r][crewAt].text, renamed); }
        }
        for (std::size_t l : grid->SelectedLines())
            want.insert(grid->Model()->CellText(static_cast<int>(l), kValue).toStdString());
        EXPECT_EQ(values, want);
        EXPECT_EQ(want, (std::multiset<std::string>{"10,5", "2,25"}));
        if (grouping == ungrouped) {
            // The next round starts from the plant as it was.
            plant.GoCrew(plant.crews["Цех Б/Слесари"]);
            plant.D().cliCrew.Edit();
            plant.D().cliCrew.FieldByName("Name_Crew").SetAsString("Слесари");
            plant.D().cliCrew.Post();
            Flush();
        }
    }
}

namespace {

// The demo plant twice over: more view rows than the best fit samples.
class PivotBigDemoTest : public PivotDemoTest {
protected:
    int Scale() const override { return 2; }
};

}   // namespace

// "Наилучшая ширина всех колонок" and "Наилучшая ширина колонки" measure the header and the
// texts of the rows in sight and of a thousand rows spread evenly over the rows (one in every
// n / 1000 from the first, so the last of 1981 is left out), as Qt's own views do: a long
// department name in the last row leaves the column as it fits the rest until that row is in
// sight.
TEST_F(PivotBigDemoTest, BestFitMeasuresTheRowsInSightAndARowSampleSpreadOverTheRows) {
    // One norm of a department with a long name, which sorting by department puts last.
    const std::string longName = "Ясеневский участок ремонта насосного оборудования";
    const int item = plant.DevType(plant.Crew(plant.Depart(longName), "Слесари"), 1, "Насос", "К-1", 1);
    plant.RepCath(plant.DevRep(item, 1, plant.Reps("ТО"), 1, 1), 0, 2.5);
    Flush();
    const int lines = grid->Model()->rowCount();
    ASSERT_EQ(lines, 1981);
    QHeaderView* h = grid->Header();
    Click(h->viewport(), QPoint(h->sectionViewportPosition(kDepart) + 20, h->height() / 2));
    ASSERT_EQ(grid->Data().Sort(), (std::vector<SortKey>{{kDepart, false}}));
    ASSERT_EQ(Cell(lines - 1, "Name_Depart"), QString::fromStdString(longName));

    const QFontMetrics fm(grid->View()->font()), hm(h->font());
    const int longWidth = fm.horizontalAdvance(QString::fromStdString(longName));
    auto* menu = TdxDBGridPopupMenuManager::Instance().HeaderMenu();
    auto menuItem = [&](bool all) {
        grid->View()->scrollTo(grid->Model()->index(std::max(0, grid->View()->rowAt(0)), kDepart));
        Flush();
        const QPoint at(h->sectionViewportPosition(kDepart) + 20, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::RightButton, Qt::NoModifier, at);
        Flush();
        ASSERT_TRUE(menu->isVisible());
        (all ? menu->BestFitAll : menu->BestFit)->trigger();
        menu->hide();
        Flush();
    };
    // Every column fitted holds its caption and every text of the rows in sight.
    auto fitsWhatIsInSight = [&](const std::vector<int>& cols) {
        QWidget* vp = grid->View()->viewport();
        const int first = grid->View()->rowAt(0), last = grid->View()->rowAt(vp->height() - 1);
        EXPECT_GE(first, 0);
        EXPECT_GT(last, first);
        for (int c : cols) {
            const QString caption = grid->Model()->headerData(c, Qt::Horizontal).toString();
            EXPECT_GE(grid->ColumnWidth(c), hm.horizontalAdvance(caption) + 14) << caption.toStdString();
            for (int line = first; line <= last; ++line)
                EXPECT_GE(grid->ColumnWidth(c), fm.horizontalAdvance(grid->Model()->CellText(line, c)) + 6)
                    << caption.toStdString() << " line " << line;
        }
    };
    for (const bool all : {true, false}) {
        SCOPED_TRACE(all ? "every column" : "one column");
        ClickCell(0, kDepart);
        grid->SetColumnWidth(kDepart, 600);
        grid->SetColumnWidth(kValue, 600);
        Flush();
        menuItem(all);
        fitsWhatIsInSight(all ? grid->HeaderColumns() : std::vector<int>{kDepart});
        EXPECT_LT(grid->ColumnWidth(kDepart), longWidth) << "the last row, out of sight, is not measured";
        EXPECT_EQ(grid->ColumnWidth(kValue) < 600, all) << "every column is fitted, or only the column of the menu";
        // The last row in sight: measured now.
        ClickCell(lines - 1, kDepart);
        menuItem(all);
        EXPECT_GE(grid->ColumnWidth(kDepart), longWidth + 6);
        fitsWhatIsInSight(all ? grid->HeaderColumns() : std::vector<int>{kDepart});
    }
}
