/*
 * Paints one sunken cell under each visible grid column, with the text the grid supplies for it.
 * Positions come from the grid's header at each call and none are stored, so ColumnAt, CellRect
 * and the painting agree after a column moves.
 */
#include "pivot/PivotFooter.h"

#include <QHeaderView>
#include <QPainter>
#include <QTableView>

#include "pivot/PivotGrid.h"

namespace nb::pivot {

PivotFooter::PivotFooter(PivotGrid* grid) : QWidget(grid), grid_(grid) {
    setObjectName(QStringLiteral("Footer"));
    setContextMenuPolicy(Qt::PreventContextMenu);
}

int PivotFooter::ColumnAt(int x) const {
    const QHeaderView* h = grid_->Header();
    // Header positions start at the viewport's left edge, footer ones at its own. With the
    // viewport 20 pixels further right, x = 50 is looked up as 30.
    const int off = grid_->View()->viewport()->mapTo(grid_, QPoint(0, 0)).x() - pos().x();
    return h->logicalIndexAt(x - off);
}

QRect PivotFooter::CellRect(int col) const {
    const QHeaderView* h = grid_->Header();
    const int off = grid_->View()->viewport()->mapTo(grid_, QPoint(0, 0)).x() - pos().x();
    return QRect(off + h->sectionViewportPosition(col), 2, h->sectionSize(col), height() - 4);
}

void PivotFooter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const QHeaderView* h = grid_->Header();
    // Goes by visual position; the cell and its text need the logical index.
    for (int v = 0; v < h->count(); ++v) {
        const int col = h->logicalIndex(v);
        if (h->isSectionHidden(col)) continue;
        const QRect r = CellRect(col).adjusted(1, 0, -1, 0);
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(palette().color(QPalette::Light));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        const QString text = grid_->FooterText(col);
        if (text.isEmpty()) continue;
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignRight, text);
    }
}

}   // namespace nb::pivot
