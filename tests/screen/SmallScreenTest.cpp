// The main window and the report preview on a small screen (960×540, as a 1920×1080 screen
// scaled by two shows it): both open within the screen's available area. The suite runs on an
// offscreen screen of that size (tests/screen/small-screen.json).

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/MainFrm.h"
#include "reports/qt/PreviewWindow.h"
#include "reports/qt/ReportObjects.h"
#include "tests/reports/ReportFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/qt/QtTest.h"

namespace {

QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

TEST(SmallScreen, TheScreenIsTheSmallOne) { ASSERT_EQ(Available().size(), QSize(960, 540)); }

TEST(SmallScreen, TheMainWindowOpensWithinIt) {
    // At the first start (its designed size), and with a stored placement larger than the screen.
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "stored placement" : "first start");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (stored) {
            QFile ini(dir.filePath(QStringLiteral("Normbook.ini")));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write("[TMainForm]\r\nLeft=-40\r\nTop=300\r\nWidth=1728\r\nHeight=1200\r\n");
        }
        nbtest::ScriptedDialogs dialogs;
        TMainForm::Environment env;
        env.exePath = dir.filePath(QStringLiteral("Normbook"));
        env.dialogs = &dialogs;
        TMainForm main(env);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        nbtest::Flush();
        const QRect frame = main.frameGeometry();
        EXPECT_TRUE(Available().contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        // Still most of the screen.
        EXPECT_GE(main.width(), Available().width() * 8 / 10);
        EXPECT_GE(main.height(), Available().height() * 8 / 10);
        main.close();
    }
}

TEST(SmallScreen, TheReportPreviewOpensWithinIt) {
    reporttest::ReportPlant p;
    const int crew = p.Crew(p.Depart("Цех"), "Бригада");
    p.Workplace(crew, "Слесарь", 3, 1, 1);
    p.GoCrew(crew);
    auto objects = nb::report::MakeReportObjects([&p] { return &p.D(); }, &p.dlg);
    QRect shown;
    nb::report::ProgramPreviewer()->onShow = [&](nb::report::PreviewWindow& w) {
        QTimer::singleShot(0, &w, [&w, &shown] {
            shown = w.frameGeometry();
            w.close();
        });
    };
    nb::report::ProgramReports()->Preview(nb::report::ReportKind::CrewList);
    ASSERT_TRUE(shown.isValid());
    EXPECT_TRUE(Available().contains(shown))
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
    EXPECT_GE(shown.width(), Available().width() * 8 / 10);
}

}   // namespace
