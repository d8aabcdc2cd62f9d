// The screenshot hooks that docs/help/make-screenshots.sh drives: a picture of one child window,
// and exit code 3 (no picture) when the window asked for is not in this build.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "app/Application.h"
#include "data/Dialogs.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

class ScreenshotHookTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char* name : {"NB_SCREENSHOT", "NB_SCREENSHOT_OPEN", "NB_SCREENSHOT_WINDOW", "NB_SCREENSHOT_NEED"})
            qunsetenv(name);
    }
    // One run of the program (no data windows registered: only the form manager can open).
    int Run() {
        nb::StartupOptions o;
        o.exePath = dir.filePath("Normbook");
        o.dialogs = &dialogs;
        o.loadTranslations = false;
        o.showSplash = false;
        nb::Application app(o);
        return app.Run();
    }
    QTemporaryDir dir;
    nb::ScriptedDialogs dialogs;
};

TEST_F(ScreenshotHookTest, TakesTheChildWindowAskedFor) {
    const QString shot = dir.filePath("manager.png");
    qputenv("NB_SCREENSHOT", shot.toUtf8());
    qputenv("NB_SCREENSHOT_WINDOW", "TManagerForm");
    EXPECT_EQ(Run(), 0);
    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    // The form manager with its frame, not the whole main window.
    EXPECT_GE(image.width(), 299);
    EXPECT_LT(image.width(), 500);
    for (const auto& e : dialogs.log) EXPECT_NE(e.text, "Сделать резервную копию данных?");
}

TEST_F(ScreenshotHookTest, AWindowThisBuildDoesNotHaveGivesExitCodeThreeAndNoPicture) {
    const QString shot = dir.filePath("depart.png");
    qputenv("NB_SCREENSHOT", shot.toUtf8());
    qputenv("NB_SCREENSHOT_OPEN", "OpenDepart");
    qputenv("NB_SCREENSHOT_NEED", "TManagerForm,TDepartForm");   // the whole main window, both open
    EXPECT_EQ(Run(), 3);
    EXPECT_FALSE(QFileInfo::exists(shot));
}

}   // namespace
