#include "reports/qt/PagePainter.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace nb::report {

namespace {

// 1200 / 25.4 is about 47.24 units per mm, so a sheet 210 mm wide spans about 9921 units.
constexpr double kUnitsPerMm = kReferenceDpi / 25.4;

// A device of the reference resolution, for measuring only.
const QImage& ReferenceDevice() {
    static const QImage img = [] {
        QImage i(1, 1, QImage::Format_ARGB32_Premultiplied);
        // QImage takes dots per metre: 1200 / 0.0254 rounds to 47244.
        const int dpm = static_cast<int>(std::lround(kReferenceDpi / 0.0254));
        i.setDotsPerMeterX(dpm);
        i.setDotsPerMeterY(dpm);
        return i;
    }();
    return img;
}

QString Lines(std::string_view utf8) {
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // QTextLayout does not end a line at a newline character, but it does at a line separator.
    s.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return s;
}

// Lays `text` out in lines of `width` reference units (0: no width, lines as they come).
// Returns the height used.
double LayOut(QTextLayout& layout, const QFont& font, const QString& text, double width, bool wrap, bool centre) {
    layout.setFont(font);
    layout.setText(text);
    QTextOption opt;
    opt.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    opt.setAlignment(centre ? Qt::AlignHCenter : Qt::AlignLeft);
    opt.setUseDesignMetrics(true);
    layout.setTextOption(opt);
    // Keeps the layout data after endLayout, since callers still read line widths and glyph runs.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // Without a width the limit is 1048576 columns, far beyond any caption, so only line
        // separators end a line.
        if (width > 0)
            line.setLineWidth(width);
        else
            line.setNumColumns(1 << 20);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

void DrawLayout(QPainter& p, const QTextLayout& layout, const QPointF& at) {
    for (const QGlyphRun& run : layout.glyphRuns()) p.drawGlyphRun(at, run);
}

// Draws the lines of `layout` in `box`, cut at whole lines: a line shows when its baseline lies
// in the box, and then with its descenders; later lines are left out, never cut through their
// letters. The first line always shows. A centred line wider than the box starts at the box's
// left edge, so that its first letters stay readable.
void DrawLines(QPainter& p, const QTextLayout& layout, const QRectF& box, bool centre) {
    int shown = 0;
    double bottom = box.bottom();
    for (; shown < layout.lineCount(); ++shown) {
        const QTextLine line = layout.lineAt(shown);
        if (line.y() + line.ascent() > box.height() + 1e-6) {
            if (shown == 0) ++shown;   // cut at the box, as there is nothing else to show
            break;
        }
        bottom = std::max(bottom, box.top() + line.y() + line.height());
    }
    p.setClipRect(QRectF(box.topLeft(), QPointF(box.right(), bottom)), Qt::IntersectClip);
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout.lineAt(i);
        const QList<QGlyphRun> runs = line.glyphRuns();
        double dx = 0;
        if (centre && line.naturalTextWidth() > box.width()) {
            double left = 0;
            bool any = false;
            for (const QGlyphRun& run : runs)
                for (const QPointF& at : run.positions()) {
                    left = any ? std::min(left, at.x()) : at.x();
                    any = true;
                }
            dx = -left;
        }
        for (const QGlyphRun& run : runs) p.drawGlyphRun(box.topLeft() + QPointF(dx, 0), run);
    }
}

QRectF Units(double x1, double y1, double x2, double y2) {
    return QRectF(QPointF(x1 * kUnitsPerMm, y1 * kUnitsPerMm), QPointF(x2 * kUnitsPerMm, y2 * kUnitsPerMm));
}

void DrawText(QPainter& p, const Page& page, const PlacedBand& b, const Item& it) {
    const std::string_view text = page.Text(it);
    if (text.empty()) return;
    const QRectF box = Units(b.left + it.x1, b.top + it.y1, b.left + it.x2, b.top + it.y2);
    const QFont font = QFont(ReportFont(it.Size(), it.flags & kBold), &ReferenceDevice());
    const bool centre = it.flags & kCentre;
    QTextLayout layout;
    p.save();
    if (it.kind == ItemKind::Rotated) {
        p.setClipRect(box, Qt::IntersectClip);
        // Lines read from bottom to top, the first leftmost, at their natural size from the
        // box's top-left corner (centred in the box when centred).
        LayOut(layout, font, Lines(text), 0, false, false);
        double longest = 0, height = 0;
        for (int i = 0; i < layout.lineCount(); ++i) {
            longest = std::max(longest, layout.lineAt(i).naturalTextWidth());
            height += layout.lineAt(i).height();
        }
        QTextLayout block;
        LayOut(block, font, Lines(text), std::max(longest, 1.0), false, centre);
        double left = box.left(), top = box.top();
        if (centre) {
            left += (box.width() - height) / 2;
            top += (box.height() - longest) / 2;
        }
        p.translate(left, top + longest);
        p.rotate(-90);
        DrawLayout(p, block, QPointF(0, 0));
    } else if (it.flags & kFigure) {
        // One line, at the size the layout chose for it to fit its box.
        p.setClipRect(box, Qt::IntersectClip);
        LayOut(layout, font, Lines(text), box.width(), false, centre);
        DrawLayout(p, layout, box.topLeft());
    } else {
        LayOut(layout, font, Lines(text), box.width(), (it.flags & kWordWrap) && !(it.flags & kMemo), centre);
        DrawLines(p, layout, box, centre);
    }
    p.restore();
}

}   // namespace

QFont ReportFont(double points, bool bold) {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    // Without hinting and kerning, glyph widths follow the font's design rather than a pixel grid.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

// The width is that of the longest line, the height the sum of all lines, both converted back to
// mm.
QSizeF NaturalTextSize(const QString& lines, double points, bool bold) {
    QTextLayout layout;
    QString s = lines;
    s.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const double h = LayOut(layout, QFont(ReportFont(points, bold), &ReferenceDevice()), s, 0, false, false);
    double w = 0;
    for (int i = 0; i < layout.lineCount(); ++i) w = std::max(w, layout.lineAt(i).naturalTextWidth());
    return QSizeF(w / kUnitsPerMm, h / kUnitsPerMm);
}

void PaintPage(QPainter& p, const Document& doc, int index, const QRectF& target) {
    // An index outside the document throws here, before the painter's state is touched.
    const Page& page = doc.pages.at(static_cast<size_t>(index));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(target, Qt::white);
    p.translate(target.topLeft());
    // From here on coordinates are reference units. A sheet 297 mm wide is about 14031 units, so a
    // target 1122 pixels wide gives a scale of about 0.08. Both directions scale separately, so
    // the target must have the sheet's proportions.
    p.scale(target.width() / (doc.setup.width * kUnitsPerMm), target.height() / (doc.setup.height * kUnitsPerMm));
    p.setClipRect(QRectF(0, 0, doc.setup.width * kUnitsPerMm, doc.setup.height * kUnitsPerMm));

    auto pen = [](int units) {
        // Widths below 1 count as one pen unit, so a rule never gets Qt's zero-width pen. Square
        // caps fill the corner where two rules meet.
        QPen pen(Qt::black, std::max(1, units) * kPenUnitMm * kUnitsPerMm);
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::MiterJoin);
        return pen;
    };
    // The layering below holds within one band; a later band is painted over the earlier ones.
    for (const PlacedBand& b : page.bands) {
        // White backgrounds first, then rules and frame, then the texts: a white box that
        // touches a rule never hides it.
        for (std::uint32_t i = b.first; i < b.first + b.count; ++i) {
            const Item& it = page.items[i];
            if (it.kind != ItemKind::Line && (it.flags & kWhite))
                p.fillRect(Units(b.left + it.x1, b.top + it.y1, b.left + it.x2, b.top + it.y2), Qt::white);
        }
        for (std::uint32_t i = b.first; i < b.first + b.count; ++i) {
            const Item& it = page.items[i];
            if (it.kind != ItemKind::Line) continue;
            p.setPen(pen(it.pen));
            p.drawLine(QPointF((b.left + it.x1) * kUnitsPerMm, (b.top + it.y1) * kUnitsPerMm),
                       QPointF((b.left + it.x2) * kUnitsPerMm, (b.top + it.y2) * kUnitsPerMm));
        }
        if (b.frame) {
            p.setPen(pen(1));
            const QRectF r = Units(b.left, b.top, b.left + b.width, b.top + b.height);
            if (b.frame & kFrameTop) p.drawLine(r.topLeft(), r.topRight());
            if (b.frame & kFrameBottom) p.drawLine(r.bottomLeft(), r.bottomRight());
            if (b.frame & kFrameLeft) p.drawLine(r.topLeft(), r.bottomLeft());
            if (b.frame & kFrameRight) p.drawLine(r.topRight(), r.bottomRight());
        }
        // Glyph runs take the pen's colour, and in a band without rules or frame no pen has been
        // set yet.
        p.setPen(Qt::black);
        for (std::uint32_t i = b.first; i < b.first + b.count; ++i) {
            const Item& it = page.items[i];
            if (it.kind != ItemKind::Line) DrawText(p, page, b, it);
        }
    }
    p.restore();
}

}   // namespace nb::report
