// The preview window on real widgets: the program's report objects open their preview, its
// pages are built while it shows, it moves through them, zooms, prints and saves a PDF.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <functional>

#include <sys/stat.h>

#include "reports/qt/PreviewWindow.h"
#include "reports/qt/ReportObjects.h"
#include "tests/reports/ReportFixture.h"
#include "tests/reports_gui/PdfTools.h"

using namespace nb;
using namespace nb::report;
using namespace reportgui;
using namespace reporttest;

namespace {

// A plant with a crew of many workplaces and pieces of equipment, and the program's report objects.
struct PreviewPlant : ReportPlant {
    int crew = 0;
    std::vector<std::int64_t> devTypes;
    std::vector<std::unique_ptr<QObject>> objects;
    int windowsSeen = 0;
    int shownPages = -1;   // pages laid out when the window came up
    bool shownBuilding = false;
    explicit PreviewPlant(int rows) {
        crew = Crew(Depart("Цех"), "Бригада");
        for (int i = 0; i < rows; ++i) {
            Workplace(crew, "Слесарь " + std::to_string(i + 1), 3 + i % 5, 1, 1);
            devTypes.push_back(DevType(crew, i + 1, "Насос " + std::to_string(i + 1), "К 100", 1));
        }
        GoCrew(crew);
        objects = MakeReportObjects([this] { return &D(); }, &dlg);
    }
    // Runs `drive` on the preview window once it is up, then closes it.
    void OnPreview(std::function<void(PreviewWindow&)> drive) {
        ProgramPreviewer()->onShow = [this, drive](PreviewWindow& w) {
            ++windowsSeen;
            shownPages = w.PageCount();
            shownBuilding = w.Building();
            QTimer::singleShot(0, &w, [&w, drive] {
                drive(w);
                w.close();
            });
        };
    }
};

TEST(ReportPreview, TheProgramMakesFourReportObjectsInOrder) {
    PreviewPlant p(1);
    ASSERT_EQ(p.objects.size(), 4u);
    QStringList names;
    for (auto& o : p.objects) names << o->objectName();
    EXPECT_EQ(names, (QStringList{"TCrewListReport", "TDevTypeReport", "TNormNbkReport", "TDevTypeReport5"}));
    ASSERT_NE(ProgramReports(), nullptr);
    p.objects.clear();
    EXPECT_EQ(ProgramReports(), nullptr);
}

TEST(ReportPreview, PagesNavigationZoomAndSavingAsPdf) {
    PreviewPlant p(60);   // 60 workplaces: 13 + 20 + 20 + 7 rows on 4 pages of the crew composition card
    QTemporaryDir dir;
    const QString pdf = dir.filePath("состав.pdf");
    p.OnPreview([&](PreviewWindow& w) {
        // Its designed size, as on a screen with room for it (the test screen is smaller): a
        // window wider than the page, so the whole page shows smaller than the page's width.
        w.resize(1100, 760);
        QCoreApplication::processEvents();
        // A second request while the report is open does nothing.
        ProgramReports()->Preview(report::ReportKind::CrewList);
        w.FinishBuilding();
        EXPECT_EQ(w.PageCount(), 4);
        EXPECT_EQ(w.StatusText(), "Страница 1 из 4");
        EXPECT_FALSE(w.PriorPage->isEnabled());
        w.NextPage->trigger();
        w.NextPage->trigger();
        EXPECT_EQ(w.CurrentPage(), 2);
        EXPECT_EQ(w.StatusText(), "Страница 3 из 4");
        w.LastPage->trigger();
        EXPECT_EQ(w.CurrentPage(), 3);
        EXPECT_FALSE(w.NextPage->isEnabled());
        w.FirstPage->trigger();
        EXPECT_EQ(w.CurrentPage(), 0);
        const double widthZoom = w.ZoomPercent();
        w.ZoomWhole->trigger();
        EXPECT_LT(w.ZoomPercent(), widthZoom);
        // NB_PREVIEW_SCREENSHOT=<file.png>: a picture of the window, to look at what a user sees.
        if (const QString shot = qEnvironmentVariable("NB_PREVIEW_SCREENSHOT"); !shot.isEmpty()) {
            w.ZoomWidth->trigger();
            w.grab().save(shot);
        }
        // Page width follows the window's width.
        w.ZoomWidth->trigger();
        const double narrow = w.ZoomPercent();
        w.resize(w.width() + 300, w.height());
        QApplication::processEvents();
        EXPECT_GT(w.ZoomPercent(), narrow);
        w.ZoomBox->setCurrentIndex(w.ZoomBox->findText("150 %"));
        EXPECT_DOUBLE_EQ(w.ZoomPercent(), 150);
        w.chooseFile = [&](const QString& suggested) {
            EXPECT_TRUE(suggested.endsWith(".pdf"));
            return dir.filePath("состав");   // the extension is added
        };
        w.SavePdf->trigger();
        if (const QString keep = qEnvironmentVariable("NB_REPORT_PDF_DIR"); !keep.isEmpty())
            w.SaveTo(QDir(keep).filePath("crew-60.pdf"));
    });
    ProgramReports()->Preview(report::ReportKind::CrewList);
    EXPECT_EQ(p.windowsSeen, 1);
    // The first page shows as soon as it is complete (the second just begun); the rest follows.
    EXPECT_GE(p.shownPages, 1);
    EXPECT_LE(p.shownPages, 2);
    EXPECT_TRUE(p.shownBuilding);
    EXPECT_FALSE(ProgramReport(report::ReportKind::CrewList)->Busy());
    EXPECT_EQ(PdfPages(pdf.toStdString()), 4);
    EXPECT_NE(PdfText(pdf.toStdString()).find("Слесарь 60"), std::string::npos);
    EXPECT_TRUE(p.dlg.log.empty());
}

TEST(ReportPreview, EquipmentCardOfTheSelectedRowsPrintsAPageRange) {
    PreviewPlant p(20);   // 20 pieces of equipment: 3 pages of the card
    QTemporaryDir dir;
    const QString printed = dir.filePath("печать.pdf");
    p.OnPreview([&](PreviewWindow& w) {
        w.FinishBuilding();
        EXPECT_EQ(w.PageCount(), 3);
        w.setupPrinter = [&](QPrinter& printer, int pages) {
            EXPECT_EQ(pages, 3);
            EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printed);
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(2, 3);
            return true;
        };
        w.PrintAction->trigger();
    });
    ProgramReports()->Preview(report::ReportKind::DevType5, p.devTypes);
    EXPECT_EQ(PdfPages(printed.toStdString()), 2);
    EXPECT_NE(PdfText(printed.toStdString()).find("Насос 20"), std::string::npos);

    // Two rows selected: one page; the grid's selection reached the card.
    int pages = 0;
    p.OnPreview([&](PreviewWindow& w) {
        w.FinishBuilding();
        pages = w.PageCount();
        EXPECT_EQ(TextsOf(w.Pages(), "QRSubDetail1", "QRDBTextNaimen"),
                  (std::vector<std::string>{"Насос 3", "Насос 7"}));
    });
    ProgramReports()->Preview(report::ReportKind::DevType4, {p.devTypes[6], p.devTypes[2]});
    EXPECT_EQ(pages, 1);
}

TEST(ReportPreview, StaffingNormReportOpensAndASaveFailureIsShown) {
    PreviewPlant p(2);
    bool saved = true;
    p.OnPreview([&](PreviewWindow& w) {
        EXPECT_EQ(w.PageCount(), 1);
        EXPECT_FALSE(w.Building());
        saved = w.SaveTo("/nonexistent-folder/отчет.pdf");
    });
    ProgramReports()->Preview(report::ReportKind::NormState);
    EXPECT_FALSE(saved);
    ASSERT_EQ(p.dlg.log.size(), 1u);
    EXPECT_NE(p.dlg.log[0].text.find("Отчет не сохранен в файл «/nonexistent-folder/отчет.pdf»"), std::string::npos)
        << p.dlg.log[0].text;
}

// Printing into a file that cannot be made says which file, not an empty printer name, and
// does not report the pages as sent.
TEST(ReportPreview, APrintIntoAFileThatCannotBeMadeNamesTheFile) {
    PreviewPlant p(2);
    QString status;
    p.OnPreview([&](PreviewWindow& w) {
        w.setupPrinter = [&](QPrinter& printer, int) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName("/nonexistent-folder/печать.pdf");
            return true;
        };
        w.PrintAction->trigger();
        status = w.StatusText();
    });
    ProgramReports()->Preview(report::ReportKind::NormState);
    ASSERT_EQ(p.dlg.log.size(), 1u);
    EXPECT_NE(p.dlg.log[0].text.find("«/nonexistent-folder/печать.pdf»"), std::string::npos) << p.dlg.log[0].text;
    EXPECT_EQ(p.dlg.log[0].text.find("«»"), std::string::npos) << p.dlg.log[0].text;
    EXPECT_EQ(status, "Страница 1 из 1");
}

// A name typed without ".pdf" in the save dialog is completed there, so that an existing
// report of that name is not replaced without the dialog's question; answered No, it stays.
TEST(ReportPreview, SavingAsPdfAsksBeforeReplacingTheFileOfTheCompletedName) {
    PreviewPlant p(2);
    QTemporaryDir dir;
    const QString kept = dir.filePath("отчет.pdf");
    {
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    bool asked = false;
    std::function<void()> drive = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<QFileDialog*>(modal)) {
            if (!asked) {
                auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr);
                name->setText(dir.filePath("отчет"));
                QTimer::singleShot(0, drive);
                QMetaObject::invokeMethod(d, "accept");
            } else {
                d->reject();
            }
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            asked = true;
            box->button(QMessageBox::No)->click();
            QTimer::singleShot(0, drive);
            return;
        }
        QTimer::singleShot(10, drive);
    };
    p.OnPreview([&](PreviewWindow& w) {
        QTimer::singleShot(0, drive);
        w.SavePdf->trigger();
    });
    ProgramReports()->Preview(report::ReportKind::NormState);
    EXPECT_TRUE(asked) << "the dialog asks before it replaces " << kept.toStdString();
    QFile f(kept);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
}

// Printing into a file that is a pipe is refused at once, naming it, instead of waiting for good
// on a pipe nobody reads; the pipe stays as it was.
TEST(ReportPreview, APrintIntoAPipeIsRefusedAndNamesIt) {
    PreviewPlant p(2);
    QTemporaryDir dir;
    const std::string pipe = dir.filePath("pipe.pdf").toStdString();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    p.OnPreview([&](PreviewWindow& w) {
        w.setupPrinter = [&](QPrinter& printer, int) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pipe));
            return true;
        };
        w.PrintAction->trigger();
    });
    ProgramReports()->Preview(report::ReportKind::NormState);
    ASSERT_EQ(p.dlg.log.size(), 1u);
    EXPECT_EQ(p.dlg.log[0].text, "Не удалось начать печать в файл «" + pipe +
                                     "»: это именованный канал, а не обычный файл; ничего не изменено");
    struct stat st {};
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// "Сохранить в PDF" on the window's tool bar: a pipe is refused with a message naming it and
// stays a pipe; a link is written through to its file and stays a link.
TEST(ReportPreview, SavingAsPdfRefusesAPipeAndWritesThroughALink) {
    PreviewPlant p(2);
    QTemporaryDir dir;
    const std::string pipe = dir.filePath("pipe.pdf").toStdString();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    const std::string target = dir.filePath("real.pdf").toStdString(), link = dir.filePath("link.pdf").toStdString();
    {
        QFile f(QString::fromStdString(target));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    ASSERT_TRUE(QFile::link(QString::fromStdString(target), QString::fromStdString(link)));
    p.OnPreview([&](PreviewWindow& w) {
        w.FinishBuilding();
        auto* bar = w.findChild<QToolBar*>(QStringLiteral("PreviewToolBar"));
        ASSERT_NE(bar, nullptr);
        QWidget* button = bar->widgetForAction(w.SavePdf);
        ASSERT_NE(button, nullptr);
        auto save = [&](const std::string& to) {
            w.chooseFile = [to](const QString&) { return QString::fromStdString(to); };
            QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            QApplication::processEvents();
        };
        save(pipe);
        ASSERT_EQ(p.dlg.log.size(), 1u);
        EXPECT_EQ(p.dlg.log[0].text, "Отчет не сохранен в файл «" + pipe +
                                         "»: это именованный канал, а не обычный файл; ничего не изменено");
        EXPECT_TRUE(QFileInfo(QString::fromStdString(pipe)).exists());
        p.dlg.Clear();
        save(link);
        EXPECT_TRUE(p.dlg.log.empty()) << p.dlg.log[0].text;
    });
    ProgramReports()->Preview(report::ReportKind::NormState);
    struct stat st {};
    ASSERT_EQ(::lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
    EXPECT_TRUE(QFileInfo(QString::fromStdString(link)).isSymLink()) << "the link was replaced";
    EXPECT_EQ(QFileInfo(QString::fromStdString(link)).symLinkTarget(), QString::fromStdString(target));
    EXPECT_EQ(PdfPages(target), 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size(), 3);
}

}   // namespace

// ---- in the program ----------------------------------------------------------------------------

#include "app/Application.h"
#include "tests/support/ScriptedDialogs.h"
#include "tools/StoreTool.h"

namespace {

TEST(ReportPreview, TheProgramsReportObjectsPrintTheCurrentCrewOfItsDataModule) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("Data"));
    {
        ScriptedDialogs d;
        DMEnvironment env;
        env.dialogs = &d;
        env.loadStore = false;
        env.saveOnDestroy = false;
        TDM dm(env);
        storetool::FillFirstStore(dm);
        storetool::BuildDemo(dm, 1);
        ASSERT_TRUE(dm.SaveStoreTo(dir.filePath("Data/Normbook.bin").toStdString()));
    }
    ScriptedDialogs dialogs;
    StartupOptions o;
    o.exePath = dir.filePath("Normbook");
    o.dialogs = &dialogs;
    o.loadTranslations = false;
    o.showSplash = false;
    // As the program makes them: before the data module, reaching it at each run.
    o.makeReports = [&dialogs](Application& a) {
        EXPECT_EQ(a.DM(), nullptr);
        return MakeReportObjects([&a] { return a.DM(); }, &dialogs);
    };
    Application* running = nullptr;
    std::vector<std::string> names, expected;
    o.runLoop = [&] {
        // The last crew of the plant with workplaces becomes the current one.
        TDM& dm = *running->DM();
        int wantDepart = 0, wantCrew = 0;
        for (dm.cliDepart.First(); !dm.cliDepart.Eof(); dm.cliDepart.Next())
            for (dm.cliCrew.First(); !dm.cliCrew.Eof(); dm.cliCrew.Next())
                if (!dm.cliCrewList.IsEmpty()) {
                    wantDepart = dm.cliDepart.FieldByName("ID_Depart").AsInteger();
                    wantCrew = dm.cliCrew.FieldByName("ID_Crew").AsInteger();
                }
        EXPECT_TRUE(dm.cliDepart.Locate("ID_Depart", Variant(wantDepart)));
        EXPECT_TRUE(dm.cliCrew.Locate("ID_Crew", Variant(wantCrew)));
        for (dm.cliCrewList.First(); !dm.cliCrewList.Eof(); dm.cliCrewList.Next())
            expected.push_back(dm.cliCrewList.FieldByName("ProfNaimen").AsString());
        ProgramPreviewer()->onShow = [&](PreviewWindow& w) {
            w.FinishBuilding();
            names = TextsOf(w.Pages(), "QRSubDetail2", "QRDBTextProfNaimen");
            QTimer::singleShot(0, &w, [&w] { w.close(); });
        };
        ProgramReports()->Preview(report::ReportKind::CrewList);
        return 0;
    };
    Application app(o);
    running = &app;
    EXPECT_EQ(app.Run(), 0);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(names, expected);             // the workplaces of the current crew, in the table's order
    EXPECT_EQ(ProgramReports(), nullptr);   // gone with the program
}

}   // namespace
