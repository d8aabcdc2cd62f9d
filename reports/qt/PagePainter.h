#pragma once
// Draws the pages of a report document with a QPainter: the same code for the preview, the
// printer and PDF. Text is laid out with the font metrics of a fixed printer resolution
// whatever the device, so line breaks and positions are the same on screen and on paper; a
// text longer than its box is cut at the box, below at its last whole line. Figures come
// already sized to their boxes by the layout, which measures them in the same face.

#include <QFont>
#include <QRectF>

#include "reports/engine/DisplayList.h"

class QPainter;

namespace nb::report {

// The resolution text is measured at, dots per inch.
constexpr double kReferenceDpi = 1200;

// The plain sans-serif face of the reports at `points`.
QFont ReportFont(double points, bool bold);

// Draws page `index` of `doc` so that the whole sheet fills `target` (device coordinates of
// `painter`), white paper included.
void PaintPage(QPainter& painter, const Document& doc, int index, const QRectF& target);

// The natural size in mm of lines of text in the report face (as a rotated caption prints them).
QSizeF NaturalTextSize(const QString& lines, double points, bool bold);

}   // namespace nb::report
