/*
 * Adds a sort arrow and a filter button to Qt's header sections and decides what a mouse press on
 * them means. A press is tested for a section edge first, then for the filter button, and
 * otherwise starts a click or a drag. Edge resizing is left to QHeaderView, while the other
 * gestures end in calls to the grid. Section numbers serve directly as grid column numbers
 * throughout.
 */
#include "pivot/PivotHeader.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

#include "pivot/PivotGrid.h"

namespace nb::pivot {

// Qt's own moving, clicking and sort indicator are off because the mouse handlers and paintSection
// here take their place.
PivotHeader::PivotHeader(PivotGrid* grid) : QHeaderView(Qt::Horizontal), grid_(grid) {
    setSectionsMovable(false);
    setSectionsClickable(false);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setMinimumSectionSize(kMinWidth);
}

// Sections narrower than 28 have no button, the same limit paintSection uses, so a button that
// isn't drawn can't be hit. For a section at 100 that is 80 wide, x from 166 to 179 hits.
bool PivotHeader::OnFilterButton(int logical, int x) const {
    if (logical < 0 || sectionSize(logical) < 2 * kFilterButton) return false;
    const int right = sectionViewportPosition(logical) + sectionSize(logical);
    return x >= right - kFilterButton && x < right;
}

bool PivotHeader::OnHandle(int x) const {
    const int grip = std::max(4, style()->pixelMetric(QStyle::PM_HeaderGripMargin));
    const int l = logicalIndexAt(x);
    if (l < 0) return false;
    const int left = sectionViewportPosition(l), right = left + sectionSize(l);
    // The first section has no neighbour to resize at its left edge, so only its right edge
    // counts. With a grip of 4, a section from 100 to 180 answers at 176 to 179, and at 100 to 103
    // unless it is first.
    return (x - left < grip && visualIndex(l) > 0) || right - x <= grip;
}

void PivotHeader::paintSection(QPainter* p, const QRect& rect, int logical) const {
    p->save();
    QHeaderView::paintSection(p, rect, logical);
    // The base painting may leave the painter's pen, brush or clip changed; restoring it keeps
    // that out of the arrows below.
    p->restore();
    if (rect.width() < 2 * kFilterButton) return;
    const PivotData& d = grid_->Data();
    // Sort arrow, then the filter button.
    const int state = d.SortState(logical);
    // Leaving out the button's width puts the sort arrow to the left of the filter button.
    QRect r = rect.adjusted(0, 0, -kFilterButton, 0);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (state) {
        const int cx = r.right() - 6, cy = r.center().y();
        QPolygon tri;
        if (state == 1)
            tri << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 3);
        else
            tri << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 3);
        p->setBrush(palette().color(QPalette::Dark));
        p->setPen(Qt::NoPen);
        p->drawPolygon(tri);
    }
    const QRect b(rect.right() - kFilterButton + 1, rect.top() + 2, kFilterButton - 2, rect.height() - 4);
    p->setPen(palette().color(QPalette::Mid));
    p->setBrush(palette().color(QPalette::Button));
    p->drawRect(b.adjusted(0, 0, -1, -1));
    QPolygon arrow;
    const int ax = b.center().x(), ay = b.center().y();
    arrow << QPoint(ax - 3, ay - 1) << QPoint(ax + 3, ay - 1) << QPoint(ax, ay + 2);
    p->setBrush(d.HasFilter(logical) ? QColor(0, 0, 200) : palette().color(QPalette::ButtonText));
    p->setPen(Qt::NoPen);
    p->drawPolygon(arrow);
    p->restore();
}

void PivotHeader::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QHeaderView::mousePressEvent(e);
        return;
    }
    const int x = e->position().toPoint().x();
    const int l = logicalIndexAt(x);
    // Must come before the filter test: the right grip overlaps the button, and those last pixels
    // resize instead of opening the filter.
    if (OnHandle(x)) {
        resizing_ = true;
        QHeaderView::mousePressEvent(e);
        return;
    }
    if (OnFilterButton(l, x)) {
        // Opens at the button's left edge, just under the header. As pressed_ stays -1, the
        // release that follows doesn't sort.
        grid_->OpenFilter(l,
                          mapToGlobal(QPoint(sectionViewportPosition(l) + sectionSize(l) - kFilterButton, height())));
        return;
    }
    // This is -1 past the last section, which sends the following move and release to QHeaderView.
    pressed_ = l;
    pressPos_ = e->position().toPoint();
    dragging_ = false;
}

void PivotHeader::mouseMoveEvent(QMouseEvent* e) {
    if (resizing_ || pressed_ < 0) {
        QHeaderView::mouseMoveEvent(e);
        return;
    }
    const QPoint pos = e->position().toPoint();
    if (!dragging_ && (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        dragging_ = true;
        ghost_.reset(new DragGhost(model()->headerData(pressed_, Qt::Horizontal).toString()));
        ghost_->setFont(font());
    }
    if (dragging_ && ghost_) {
        ghost_->move(mapToGlobal(pos) + QPoint(8, 8));
        ghost_->show();
    }
}

void PivotHeader::mouseReleaseEvent(QMouseEvent* e) {
    if (resizing_) {
        resizing_ = false;
        // QHeaderView saw the press that began the resize, so it must also get the release to end
        // it.
        QHeaderView::mouseReleaseEvent(e);
        return;
    }
    if (e->button() != Qt::LeftButton || pressed_ < 0) {
        QHeaderView::mouseReleaseEvent(e);
        return;
    }
    const int col = pressed_;
    pressed_ = -1;
    ghost_.reset();
    if (dragging_) {
        dragging_ = false;
        grid_->DropColumn(col, false, mapToGlobal(e->position().toPoint()));
    } else {
        grid_->HeaderClick(col, e->modifiers());
    }
}

void PivotHeader::mouseDoubleClickEvent(QMouseEvent* e) {
    const int x = e->position().toPoint().x();
    if (OnHandle(x)) {
        // Double click on a section edge: best width of the column left of it.
        int l = logicalIndexAt(x);
        // An x less than 6 past a left edge belongs to the column before it on screen: 2 pixels
        // into the section at visual place 3 fits the one at place 2.
        if (x - sectionViewportPosition(l) < 6 && visualIndex(l) > 0) l = logicalIndex(visualIndex(l) - 1);
        grid_->BestFit(l);
        return;
    }
    // Qt sends a double click in place of the second press, so it is handled as one; otherwise the
    // second of two quick clicks would be lost.
    mousePressEvent(e);
}

}   // namespace nb::pivot
