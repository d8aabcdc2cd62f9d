// The About window's version and file lines, and the splash window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "app/AboutFrm.h"
#include "app/Messages.h"
#include "app/SplashFrm.h"

namespace {

// One box is shown three times with different hooks in between, so text cached at construction or
// at the first show would fail here.
TEST(AboutBoxTest, VersionAndFileLinesAreWorkedOutOnEveryShow) {
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), nb::kAboutTitle);
    EXPECT_EQ(box.size(), QSize(338, 341));
    box.show();
    // The line is the word, the version, a space and the description; with no description the
    // space stays at the end.
    EXPECT_EQ(box.Version->text(), QStringLiteral("Версия 1.0 "));
    EXPECT_EQ(box.Comments->text(), QStringLiteral("Файл  ") + QCoreApplication::applicationFilePath());
    EXPECT_EQ(box.ProductName->text(), QStringLiteral("Подсистема учета нормативов \nпо обслуживанию оборудования"));
    EXPECT_TRUE(box.OKButton->isDefault());
    box.OKButton->click();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);

    // Another version record and another executable: the next show says so.
    nb::VersionInfo v;
    v.productNumber = {2, 1, 0, 7};   // no version string: the number is used
    v.fileDescription = QStringLiteral("Учет нормативов");
    // The lambda holds its own copy of `v`, so later changes to `v` would not reach the box.
    box.ReadVersionInfo = [v] { return std::optional<nb::VersionInfo>(v); };
    box.ExecutablePath = [] { return QStringLiteral("/opt/normbook/bin/Normbook"); };
    box.show();
    EXPECT_EQ(box.Version->text(), QStringLiteral("Версия 2.1.0.7 Учет нормативов"));
    EXPECT_EQ(box.Comments->text(), QStringLiteral("Файл  /opt/normbook/bin/Normbook"));
    box.hide();

    // An executable without version information.
    box.ReadVersionInfo = [] { return std::optional<nb::VersionInfo>(); };
    box.show();
    // Version and description are both empty, which leaves the two separating spaces.
    EXPECT_EQ(box.Version->text(), QStringLiteral("Версия  "));
}

TEST(AboutBoxTest, ALongPathWrapsOntoFurtherLines) {
    TAboutBox box;
    // 14 + 120 + 9 = 143 characters. The run of 120 has no space or slash to break at, so wrapping
    // between words alone would not be enough.
    const QString longPath =
        QStringLiteral("/home/planner/") + QString(120, QLatin1Char('x')) + QStringLiteral("/Normbook");
    box.ExecutablePath = [longPath] { return longPath; };
    box.show();
    // Measured after show(), because the path is put into the label then.
    const int width = box.Comments->width();
    EXPECT_GE(box.Comments->LineCount(width), 3);
    EXPECT_GE(box.Comments->height(), box.Comments->fontMetrics().height() * 3);
    EXPECT_LE(box.Comments->geometry().bottom(), box.ContactLabel->y());   // nothing overlaps
}

TEST(SplashTest, PictureAndLoadingLabel) {
    TSplashForm splash;
    EXPECT_EQ(splash.size(), QSize(398, 197));
    EXPECT_EQ(splash.windowTitle(), QString());
    EXPECT_EQ(splash.Label1->text(), nb::kSplashLoading);
    // The designed box (144, 40, 108x25), grown round its centre to hold the text in the
    // font actually used.
    const QRect label = splash.Label1->geometry();
    EXPECT_TRUE(label.contains(QRect(144, 40, 108, 25))) << label.x() << "," << label.y() << " " << label.width();
    // Together with the containment check this means even growth on both sides: the designed box
    // spans x 144 to 251 and y 40 to 64, so its centre is (197, 52) in whole pixels.
    EXPECT_EQ(label.center(), QRect(144, 40, 108, 25).center());
    const QFontMetrics fm(splash.Label1->font());
    // The text is measured with the label's own font, so the check holds whichever font the
    // platform substitutes.
    EXPECT_GE(label.width(), fm.horizontalAdvance(splash.Label1->text()));
    EXPECT_GE(label.height(), fm.height());
    EXPECT_TRUE(splash.Label1->font().bold());
    EXPECT_EQ(splash.Label1->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(splash.Image1->geometry(), QRect(0, 0, 398, 197));
    const QImage picture = TSplashForm::Picture().toImage();
    EXPECT_EQ(picture.size(), QSize(398, 197));
    // A white background with a drawing on it.
    EXPECT_EQ(picture.pixelColor(5, 4), QColor(Qt::white));
    // A dark blue point at the lower left shows that the picture is more than its background.
    EXPECT_EQ(picture.pixelColor(5, 140), QColor(0, 0, 128));
    splash.ShowNow();
    EXPECT_TRUE(splash.isVisible());
    // The splash must not offer the user a close button.
    EXPECT_FALSE(splash.windowFlags() & Qt::WindowCloseButtonHint);
}

}   // namespace
