// The print commands of the crew composition, equipment and staffing norms windows open their
// report in the preview, wired as the program wires them: the main window hands the windows the
// program's report previewer. Each preview moves through its pages and saves a PDF.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/MainFrm.h"
#include "app/RegisterWindows.h"
#include "data/DMFrm.h"
#include "data/Dialogs.h"
#include "reports/qt/PreviewWindow.h"
#include "reports/qt/ReportObjects.h"
#include "tests/support/DemoStore.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/qt/MainWindowFixture.h"
#include "tests/support/qt/QtTest.h"
#include "tools/StoreTool.h"
#include "widgets/DataGrid.h"
#include "windows/CrewListFrm.h"
#include "windows/DevTypeFrm.h"
#include "windows/NormStateFrm.h"

using namespace nb;
using namespace nb::report;

namespace {

using nbtest::Flush;

// What one preview showed while a test drove it.
struct Shown {
    int windows = 0;
    int pages = 0;
    std::vector<int> visited;   // current page after first, next and last
    std::set<std::string> texts;
    bool saved = false;
};

class PrintReportsTest : public nbtest::MainWindowFixture {
protected:
    PrintReportsTest() : MainWindowFixture({.size = {1200, 800}, .dataWindows = true, .fill = nbtest::DemoStore}) {}
    void SetUp() override {
        MainWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        reports = MakeReportObjects([this] { return dm.get(); }, &dialogs);
        // As the program does it, before any window is opened.
        main->PreviewReport = ProgramReportPreview();
        PickCrewWithEverything();
        dialogs.Clear();
    }
    void TearDown() override {
        main.reset();
        Flush();
        reports.clear();
        MainWindowFixture::TearDown();
    }

    // The first crew of the demo plant with workplaces, equipment and staffing norms.
    void PickCrewWithEverything() {
        for (dm->cliDepart.First(); !dm->cliDepart.Eof(); dm->cliDepart.Next())
            for (dm->cliCrew.First(); !dm->cliCrew.Eof(); dm->cliCrew.Next())
                if (!dm->cliCrewList.IsEmpty() && dm->cliDevType.RecordCount() >= 2 && !dm->cliNormState.IsEmpty()) {
                    crewName = dm->cliCrew.FieldByName("Name_Crew").AsString();
                    return;
                }
        FAIL() << "the demo plant has no crew with workplaces, equipment and norms";
    }

    // Drives the next preview: every page visited, the report saved as `pdf`, then closed.
    Shown& Expect(const QString& pdf) {
        shown = Shown{};
        ProgramPreviewer()->onShow = [this, pdf](PreviewWindow& w) {
            ++shown.windows;
            QTimer::singleShot(0, &w, [this, &w, pdf] {
                w.FinishBuilding();
                shown.pages = w.PageCount();
                w.LastPage->trigger();
                shown.visited.push_back(w.CurrentPage());
                w.FirstPage->trigger();
                shown.visited.push_back(w.CurrentPage());
                w.NextPage->trigger();
                shown.visited.push_back(w.CurrentPage());
                for (const Page& p : w.Pages().pages)
                    for (const Item& it : p.items) shown.texts.insert(std::string(p.Text(it)));
                w.chooseFile = [pdf](const QString&) { return pdf; };
                w.SavePdf->trigger();
                shown.saved = QFile::exists(pdf);
                w.close();
            });
        };
        return shown;
    }

    static bool IsPdf(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) && f.read(5) == "%PDF-";
    }

    std::vector<std::unique_ptr<QObject>> reports;
    std::string crewName;
    Shown shown;
};

void ExpectMovedThroughPages(const Shown& s) {
    ASSERT_EQ(s.windows, 1);
    ASSERT_GE(s.pages, 1);
    ASSERT_EQ(s.visited.size(), 3u);
    EXPECT_EQ(s.visited[0], s.pages - 1);
    EXPECT_EQ(s.visited[1], 0);
    EXPECT_EQ(s.visited[2], s.pages > 1 ? 1 : 0);
    EXPECT_TRUE(s.saved);
}

TEST_F(PrintReportsTest, CrewCompositionWindowPrintsItsCard) {
    main->OpenCrewList->trigger();
    Flush();
    auto* f = main->findChild<TCrewListForm*>();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->Print->isEnabled());
    const QString pdf = dir.filePath(QStringLiteral("crew.pdf"));
    const Shown& s = Expect(pdf);
    main->PreviewAction->trigger();   // the main window's preview runs the window's print command
    Flush();
    ExpectMovedThroughPages(s);
    EXPECT_TRUE(IsPdf(pdf));
    // The workplaces of the current crew are on the card.
    dm->cliCrewList.First();
    EXPECT_TRUE(s.texts.count(dm->cliCrewList.FieldByName("ProfNaimen").AsString()));
    EXPECT_TRUE(dialogs.log.empty());
}

TEST_F(PrintReportsTest, StaffingNormsWindowPrintsItsReport) {
    main->OpenNormState->trigger();
    Flush();
    auto* f = main->findChild<TNormStateForm*>();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->Print->isEnabled());
    const QString pdf = dir.filePath(QStringLiteral("norms.pdf"));
    const Shown& s = Expect(pdf);
    f->Print->trigger();
    Flush();
    ExpectMovedThroughPages(s);
    EXPECT_TRUE(IsPdf(pdf));
    EXPECT_TRUE(dialogs.log.empty());
}

TEST_F(PrintReportsTest, AfterPrintingTheStaffingNormsWindowIsBackOnThePlannersGrade) {
    main->OpenNormState->trigger();
    Flush();
    auto* f = main->findChild<TNormStateForm*>();
    ASSERT_NE(f, nullptr);
    DataGrid* g = f->gridNormState;
    ASSERT_GE(g->model()->rowCount(), 2) << "a crew with several grades";
    // No grade is computed yet.
    Table& norms = dm->cliNormState;
    for (norms.First(); !norms.Eof(); norms.Next()) {
        norms.Edit();
        norms.FieldByName("PlanHour").Clear();
        norms.Post();
    }
    // The planner clicks the first grade, then the button "Печать".
    const QModelIndex cell = g->model()->index(0, g->ColumnOf(QStringLiteral("PlanHour")));
    QTest::mousePress(g->viewport(), Qt::LeftButton, Qt::NoModifier, g->visualRect(cell).center());
    QTest::mouseRelease(g->viewport(), Qt::LeftButton, Qt::NoModifier, g->visualRect(cell).center());
    Flush();
    ASSERT_EQ(norms.RecNo(), 1);
    const int chosen = norms.FieldByName("ID_NormState").AsInteger();
    QAbstractButton* print = nullptr;
    for (QWidget* w : f->ButtonColumn())
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text() == QStringLiteral("Печать")) print = b;
    ASSERT_NE(print, nullptr);
    const Shown& s = Expect(dir.filePath(QStringLiteral("norms.pdf")));
    QTest::mousePress(print, Qt::LeftButton);
    QTest::mouseRelease(print, Qt::LeftButton);
    Flush();
    ExpectMovedThroughPages(s);
    // The report walked every grade; the window is back on the one chosen, so "Расчет" counts it.
    EXPECT_EQ(norms.FieldByName("ID_NormState").AsInteger(), chosen);
    EXPECT_EQ(g->currentIndex().row(), 0);
    for (QWidget* w : f->ButtonColumn())
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text() == QStringLiteral("Расчет")) {
            QTest::mousePress(b, Qt::LeftButton);
            QTest::mouseRelease(b, Qt::LeftButton);
        }
    Flush();
    const int planHour = g->ColumnOf(QStringLiteral("PlanHour"));
    EXPECT_FALSE(g->model()->index(0, planHour).data().toString().isEmpty());
    EXPECT_TRUE(g->model()->index(g->model()->rowCount() - 1, planHour).data().toString().isEmpty());
    EXPECT_TRUE(dialogs.log.empty());
}

TEST_F(PrintReportsTest, EquipmentWindowPrintsTheSelectedRowsOnEitherCard) {
    main->OpenDevType->trigger();
    Flush();
    auto* f = main->findChild<TDevTypeForm*>();
    ASSERT_NE(f, nullptr);
    DataGrid* g = f->gridDevType;
    ASSERT_GE(g->model()->rowCount(), 2);
    // Only the second piece of equipment is selected.
    g->selectionModel()->clearSelection();
    g->selectRow(1);
    Flush();
    ASSERT_EQ(g->SelectedTableRows().size(), 1u);
    const int name = g->ColumnOf(QStringLiteral("Name_DevType"));
    ASSERT_GE(name, 0);
    const std::string chosen = g->model()->index(1, name).data().toString().toStdString();
    const std::string other = g->model()->index(0, name).data().toString().toStdString();

    struct Card {
        QAction* item;
        const char* file;
    };
    for (const Card& c : {Card{f->N41, "card4.pdf"}, Card{f->N51, "card5.pdf"}}) {
        SCOPED_TRACE(c.file);
        const QString pdf = dir.filePath(QString::fromLatin1(c.file));
        const Shown& s = Expect(pdf);
        const auto selected = g->SelectedTableRows();
        const int current = dm->cliDevType.FieldByName("ID_DevType").AsInteger();
        c.item->trigger();
        Flush();
        ExpectMovedThroughPages(s);
        // The card walks the equipment while it runs; the window comes back to the planner's
        // row and selection, so the other card prints the same rows.
        EXPECT_EQ(dm->cliDevType.FieldByName("ID_DevType").AsInteger(), current);
        EXPECT_EQ(g->SelectedTableRows(), selected);
        EXPECT_TRUE(IsPdf(pdf));
        // The selected row is printed, the one left unselected is not.
        EXPECT_TRUE(s.texts.count(chosen)) << chosen;
        if (other != chosen) { EXPECT_FALSE(s.texts.count(other)) << other; }
    }
    EXPECT_TRUE(dialogs.log.empty());
}

}   // namespace
