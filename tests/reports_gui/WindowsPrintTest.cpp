// The windows' print commands open their reports in the preview, as the program wires them.

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QtTest>

#include "PreviewWindow.h"
#include "ReportObjects.h"
#include "StoreTool.h"
#include "app/Application.h"
#include "app/MainFrm.h"
#include "widgets/ReportPreview.h"
#include "windows/RegisterWindows.h"

using namespace nb;

namespace {

// Builds a store on disk, starts the whole application on it and compares the titles of the
// previews that its print commands open. The titles are gathered in the order of the triggers, so
// the final comparison also checks that order.
TEST(ReportPreview, TheWindowsPrintCommandsOpenTheirReports) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("Data"));
    {
        // This module only has to write the store. It lives in its own scope, so it is gone before
        // the application starts on the same folder.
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
    o.registerForms = [](TMainForm& main) {
        RegisterDataWindows(main);
        main.PreviewReport = [](const ReportRequest& r) { report::PreviewRequest(r); };
    };
    o.makeReports = [&dialogs](Application& a) {
        return report::MakeReportObjects([&a] { return a.DM(); }, &dialogs);
    };
    // The loop below captures this pointer by reference, because the options must be complete
    // before the Application is made from them. It is set before Run.
    Application* running = nullptr;
    QStringList titles;
    o.runLoop = [&] {
        TMainForm* main = running->MainForm();
        main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(main));
        report::ProgramPreviewer()->onShow = [&](report::PreviewWindow& w) {
            titles << w.windowTitle();
            // The close is queued rather than called, so it runs after onShow has returned. With w
            // as the timer's context, it is dropped if the window dies first.
            QTimer::singleShot(0, &w, [&w] { w.close(); });
        };
        for (const char* open : {"OpenCrewList", "OpenNormState"}) {
            main->findChild<QAction*>(open)->trigger();
            QCoreApplication::processEvents();
            QAction* print = main->FindChildAction("Print");
            EXPECT_NE(print, nullptr) << open;
            if (print) print->trigger();
        }
        main->findChild<QAction*>("OpenDevType")->trigger();
        QCoreApplication::processEvents();
        // A form or action that is not found raises nothing here, but it leaves a title out and so
        // fails the comparison at the end.
        if (QWidget* form = main->ActiveChild()) {
            if (auto* n41 = form->findChild<QAction*>("N41")) n41->trigger();
            if (auto* n51 = form->findChild<QAction*>("N51")) n51->trigger();
        }
        return 0;
    };
    Application app(o);
    running = &app;
    EXPECT_EQ(app.Run(), 0);
    const QString head = QStringLiteral("Предварительный просмотр: ");
    EXPECT_EQ(titles, (QStringList{head + "Расчетная карта состава бригады", head + "Расчет штатных нормативов",
                                   head + "Карта ремонтов оборудования (4 ремонта)",
                                   head + "Карта ремонтов оборудования (5 ремонтов)"}));
}

} // namespace
