// The page painter on an image: texts are cut at their boxes and at whole lines, rotated text
// stands upright along its box, rules have their pen widths, line breaks do not depend on the
// device, and figures print as wide as the layout measured them.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "reports/engine/Layout.h"
#include "reports/engine/Text.h"
#include "reports/qt/PagePainter.h"

using namespace nb::report;

namespace {

constexpr double kPxPerMm = 10;

// Bounding box, in mm from the page's top-left, of the dark pixels of `img` (null when none).
QRectF Ink(const QImage& img, double pxPerMm = kPxPerMm) {
    int x1 = img.width(), y1 = img.height(), x2 = -1, y2 = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                x1 = std::min(x1, x);
                y1 = std::min(y1, y);
                x2 = std::max(x2, x);
                y2 = std::max(y2, y);
            }
    if (x2 < 0) return {};
    return QRectF(x1 / pxPerMm, y1 / pxPerMm, (x2 - x1 + 1) / pxPerMm, (y2 - y1 + 1) / pxPerMm);
}

QImage Paint(const Document& doc, double pxPerMm = kPxPerMm) {
    QImage img(static_cast<int>(doc.setup.width * pxPerMm), static_cast<int>(doc.setup.height * pxPerMm),
               QImage::Format_RGB32);
    QPainter p(&img);
    PaintPage(p, doc, 0, QRectF(0, 0, img.width(), img.height()));
    return img;
}

// One band at the page's top-left corner holding what `fill` puts in it.
template <class F>
Document OneBand(F fill) {
    ReportLayout l;
    l.page.left = l.page.top = 0;
    Band& b = l.AddSubDetail("Band", 50, 0);
    fill(b);
    Document doc;
    RunReport(l, doc);
    return doc;
}

TEST(ReportPainter, ATextLongerThanItsBoxIsCutAtTheBoxBelowAtItsLastWholeLine) {
    const Document doc = OneBand([](Band& b) {
        b.Label("Long", {10, 10, 30, 15}, "ШШШШШШШШШШШШШШШШШШШШШШШШШШШШШШШШШШ");
        // 10 pt lines are 3.9 mm high: in 9.6 mm the third line's letters would be cut half-way.
        b.Label("Wrapped", {10, 20, 30, 29.6}, "Шило шило шило шило шило шило шило шило шило шило").Wrap();
    });
    const QImage img = Paint(doc);
    const QRectF ink = Ink(img);
    ASSERT_FALSE(ink.isNull());
    EXPECT_GE(ink.left(), 10 - 0.1);
    EXPECT_LE(ink.right(), 30 + 0.1);
    EXPECT_GT(ink.right(), 29);    // the text reaches the box's edge
    EXPECT_GT(ink.bottom(), 26);   // the second line is there
    // Nothing of the third line: no ink in the box below the second line.
    const QImage strip = img.copy(static_cast<int>(10 * kPxPerMm), static_cast<int>(28.1 * kPxPerMm),
                                  static_cast<int>(20 * kPxPerMm), static_cast<int>(1.5 * kPxPerMm));
    EXPECT_TRUE(Ink(strip).isNull()) << "ink of a cut line at the box's bottom";
}

TEST(ReportPainter, ACentredTextWiderThanItsBoxShowsItsFirstLetters) {
    auto line = [](bool centre) {
        return OneBand([centre](Band& b) {
            Element& e = b.Label("Name", {10, 10, 22, 15}, "Техническое обслуживание").Size(7);
            if (centre) e.Centre();
        });
    };
    // Cut on the right only: the same picture as the text set from the box's left edge.
    EXPECT_TRUE(Paint(line(true)) == Paint(line(false)));
    // A text that fits stays centred.
    const Document fits = OneBand([](Band& b) { b.Label("Short", {10, 10, 40, 15}, "ТО").Size(7).Centre(); });
    const QRectF ink = Ink(Paint(fits));
    EXPECT_NEAR(ink.center().x(), 25, 0.5);
}

// The layout sizes figures by its own measure of the report face; the painter must draw them
// exactly that wide, or a figure sized to fit would still be cut.
TEST(ReportPainter, FiguresAreAsWideAsTheLayoutMeasuresThem) {
    for (bool bold : {false, true})
        for (double points : {6.0, 10.0, 4.2})
            for (const char* text : {"0123456789", "1,000000000E+11", "-12.5", "########", "+"}) {
                const double painted = NaturalTextSize(QString::fromLatin1(text), points, bold).width();
                EXPECT_NEAR(painted, FigureWidth(text, points), 0.002 * painted + 1e-3)
                    << text << " at " << points << " pt" << (bold ? " bold" : "");
            }
}

TEST(ReportPainter, RotatedTextStandsAlongItsBoxFromTheTopLeft) {
    const Document doc = OneBand([](Band& b) { b.Rotated("Count", {20, 5, 30, 45}, {"Количество"}).Size(10); });
    const QRectF ink = Ink(Paint(doc));
    ASSERT_FALSE(ink.isNull());
    EXPECT_GT(ink.height(), 3 * ink.width());   // upright, not across
    EXPECT_LT(ink.left(), 22);                  // at the box's left
    EXPECT_LT(ink.top(), 6);                    // its end at the box's top
    EXPECT_LT(ink.bottom(), 45);
}

TEST(ReportPainter, RulesHaveTheirPenWidthsAndWhiteBoxesDoNotHideThem) {
    const Document doc = OneBand([](Band& b) {
        b.HLine("Thin", 10, 10, 100, 1);
        b.HLine("Heavy", 20, 10, 100, 5);
        b.Label("Box", {40, 5, 60, 25}, "").White();
    });
    const QImage img = Paint(doc);
    auto thickness = [&](double yMm) {
        int n = 0;
        const int x = static_cast<int>(50 * kPxPerMm);
        for (int y = static_cast<int>((yMm - 3) * kPxPerMm); y < (yMm + 3) * kPxPerMm; ++y)
            if (qGray(img.pixel(x, y)) < 128) ++n;
        return n / kPxPerMm;
    };
    EXPECT_NEAR(thickness(10), 1 * kPenUnitMm, 0.15);
    EXPECT_NEAR(thickness(20), 5 * kPenUnitMm, 0.15);
}

TEST(ReportPainter, LineBreaksAreTheSameAtEveryResolution) {
    const Document doc = OneBand([](Band& b) {
        b.Label("Wrapped", {10, 10, 40, 40}, "Наименование рабочего места слесаря-ремонтника").Wrap();
    });
    const QRectF coarse = Ink(Paint(doc, 4), 4), fine = Ink(Paint(doc, 16), 16);
    // Measured at the printer's resolution on both: the same lines, so the same ink box.
    EXPECT_NEAR(coarse.height(), fine.height(), 0.6);
    EXPECT_NEAR(coarse.width(), fine.width(), 0.6);
}

}   // namespace
