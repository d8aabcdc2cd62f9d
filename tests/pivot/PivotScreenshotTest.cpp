// A picture of the pivot window on a real store, grouped by department and crew with the time
// norms summed, for a person to look at. Runs only when asked:
//   NB_PIVOT_STORE=<dir with Normbook.bin> NB_PIVOT_SCREENSHOT=<file.png> QT_QPA_PLATFORM=xcb
//   xvfb-run -a -s "-screen 0 1440x900x24" build/tests/pivot_tests --gtest_filter='*Screenshot*'
#include <gtest/gtest.h>

#include <QFile>
#include <QMdiSubWindow>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <memory>

#include "app/MainFrm.h"
#include "app/RegisterWindows.h"
#include "data/DMFrm.h"
#include "data/Dialogs.h"
#include "pivot/PivotFrm.h"
#include "pivot/PivotGrid.h"
#include "tests/support/ScriptedDialogs.h"

TEST(PivotScreenshot, GroupedByDepartmentAndCrewWithFooterSum) {
    const QString store = qEnvironmentVariable("NB_PIVOT_STORE");
    const QString png = qEnvironmentVariable("NB_PIVOT_SCREENSHOT");
    if (store.isEmpty() || png.isEmpty())
        GTEST_SKIP() << "takes the manual's picture of the pivot only on request: NB_PIVOT_STORE (a store's folder) "
                        "and NB_PIVOT_SCREENSHOT (the picture to write) are not set";
    nb::ScriptedDialogs dialogs;
    // The data module outlives the main window and the pivot window, which show its tables.
    std::unique_ptr<nb::TDM> dm;
    TMainForm::Environment env;
    env.exePath = store + QStringLiteral("/Normbook");
    env.dialogs = &dialogs;
    env.openUrl = [](const QUrl&) { return true; };
    TMainForm main(env);
    main.resize(1400, 860);
    nb::DMEnvironment de;
    de.settings = &main.Settings();
    de.dialogs = &dialogs;
    de.dataDir = store.toStdString();
    de.saveOnDestroy = false;
    dm = std::make_unique<nb::TDM>(de);
    main.SetDataModule(dm.get());
    nb::RegisterDataWindows(main);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    main.OpenPivot->trigger();
    QTest::qWait(200);
    auto* form = qobject_cast<TPivotForm*>(main.ActiveChild());
    ASSERT_NE(form, nullptr);
    if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget())) sub->setGeometry(0, 0, 1320, 720);
    nb::pivot::PivotGrid* g = form->dxDBGrid1;
    g->GroupBy(0);
    g->GroupBy(1);
    g->ExpandLine(0, true);
    g->ExpandLine(1, true);
    g->SetFooterSummary(6, nb::pivot::Summary::Sum);
    g->SetCurrent(2);
    QTest::qWait(600);
    // The window by its id: a capture of the whole screen would show Qt's menus black.
    const QString xwd = png + QStringLiteral(".xwd");
    const auto run = [](const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    ASSERT_TRUE(run(QStringLiteral("xwd"),
                    {QStringLiteral("-id"), QString::number(main.winId()), QStringLiteral("-out"), xwd}));
    ASSERT_TRUE(run(QStringLiteral("convert"), {xwd, png}));
    QFile::remove(xwd);
}
