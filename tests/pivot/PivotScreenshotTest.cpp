// A picture of the pivot window on a real store, grouped by department and crew with the time
// norms summed, for a person to look at. Runs only when asked:
//   NB_PIVOT_STORE=<dir with Normbook.bin> NB_PIVOT_SCREENSHOT=<file.png> QT_QPA_PLATFORM=xcb
//   xvfb-run -a -s "-screen 0 1440x900x24" build/tests/pivot_tests --gtest_filter='*Screenshot*'
#include <gtest/gtest.h>

#include <QMdiSubWindow>
#include <QTest>
#include <QUrl>

#include <cstdlib>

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
    nb::TDM dm(de);
    main.SetDataModule(&dm);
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
    const QString xwd = png + QStringLiteral(".xwd");
    const QString cmd =
        QStringLiteral("xwd -id %1 -out '%2' && convert '%2' '%3' && rm -f '%2'").arg(main.winId()).arg(xwd, png);
    ASSERT_EQ(std::system(cmd.toLocal8Bit().constData()), 0);
}
