/*
 * Draws the grouped columns as a descending staircase of boxes and turns mouse gestures on them
 * into calls to the grid. The grouping is read afresh from the grid's data, and painting and hit
 * tests both take their places from BoxRect, so a box reacts exactly where it is drawn. A press
 * notes the column, moving far enough turns it into a drag, and the release either drops the
 * column or flips its sort.
 */
#include "pivot/PivotGroupPanel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "pivot/PivotGrid.h"

namespace nb::pivot {

PivotGroupPanel::PivotGroupPanel(PivotGrid* grid) : QWidget(grid), grid_(grid) {
    setObjectName(QStringLiteral("GroupPanel"));
    setContextMenuPolicy(Qt::PreventContextMenu);
    setAutoFillBackground(false);
}

// Widths of the boxes before it set x, so the cost grows with the level; the level must exist in
// the grouping, as nothing here checks it. With box height 20 and widths 80 and 60, level 1 starts
// at x = 10 + 80 + 6 = 96 and y = 6 + 10 = 16.
QRect PivotGroupPanel::BoxRect(int level) const {
    const auto& g = grid_->Data().Grouping();
    int x = 10;
    for (int i = 0; i < level; ++i) x += BoxWidth(g[static_cast<std::size_t>(i)]) + 6;
    const int y = 6 + level * (BoxHeight() / 2);
    return QRect(x, y, BoxWidth(g[static_cast<std::size_t>(level)]), BoxHeight());
}

QString PivotGroupPanel::Caption(int col) const { return QString::fromStdString(grid_->Data().Label(col)); }

// Box centres rise with the level, so the last match counts the centres left of x. The result runs
// from 0 to the number of levels, the latter meaning a place after the last box.
int PivotGroupPanel::LevelAt(int x) const {
    const auto& g = grid_->Data().Grouping();
    int level = 0;
    for (int i = 0; i < static_cast<int>(g.size()); ++i)
        if (x > BoxRect(i).center().x()) level = i + 1;
    return level;
}

int PivotGroupPanel::BoxAt(const QPoint& p) const {
    const auto& g = grid_->Data().Grouping();
    for (int i = 0; i < static_cast<int>(g.size()); ++i)
        if (BoxRect(i).contains(p)) return i;
    return -1;
}

int PivotGroupPanel::WantedHeight() const {
    const int n = static_cast<int>(grid_->Data().Grouping().size());
    const int hint = fontMetrics().height() * 2 + 8;
    // With font height 14 the hint needs 36 and a box is 20 high: one level (32) still gets 36,
    // three levels get 12 + 20 + 20 = 52.
    return std::max(hint, 12 + BoxHeight() + std::max(0, n - 1) * (BoxHeight() / 2));
}

void PivotGroupPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), GroupColor(this));
    const auto& g = grid_->Data().Grouping();
    if (g.empty()) {
        const QFontMetrics fm(font());
        const int top = (height() - fm.height()) / 2;
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QPoint(10, top + fm.ascent()), kHint);
        return;
    }
    for (int i = 0; i < static_cast<int>(g.size()); ++i) {
        const QRect r = BoxRect(i);
        if (i > 0) {
            const QRect prev = BoxRect(i - 1);
            p.setPen(palette().color(QPalette::Dark));
            p.drawLine(prev.left() + 8, prev.bottom(), prev.left() + 8, r.center().y());
            p.drawLine(prev.left() + 8, r.center().y(), r.left(), r.center().y());
        }
        p.setPen(palette().color(QPalette::Dark));
        p.setBrush(palette().color(QPalette::Button));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::ButtonText));
        // The 6 and 16 taken off here come out of the 24 that BoxWidth adds to the text, leaving
        // room for the triangle.
        p.drawText(r.adjusted(6, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft, Caption(g[static_cast<std::size_t>(i)]));
        const int state = grid_->Data().SortState(g[static_cast<std::size_t>(i)]);
        const int cx = r.right() - 8, cy = r.center().y();
        QPolygon tri;
        if (state == 2)
            tri << QPoint(cx - 3, cy - 2) << QPoint(cx + 3, cy - 2) << QPoint(cx, cy + 2);
        else
            tri << QPoint(cx - 3, cy + 2) << QPoint(cx + 3, cy + 2) << QPoint(cx, cy - 2);
        p.setBrush(palette().color(QPalette::Dark));
        p.setPen(Qt::NoPen);
        p.drawPolygon(tri);
    }
}

void PivotGroupPanel::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const int box = BoxAt(e->position().toPoint());
    // The column is kept rather than its level; -1 makes the move and release handlers ignore the
    // gesture.
    pressed_ = box >= 0 ? grid_->Data().Grouping()[static_cast<std::size_t>(box)] : -1;
    pressPos_ = e->position().toPoint();
    dragging_ = false;
}

void PivotGroupPanel::mouseMoveEvent(QMouseEvent* e) {
    if (pressed_ < 0) return;
    const QPoint pos = e->position().toPoint();
    if (!dragging_ && (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        dragging_ = true;
        ghost_.reset(new DragGhost(Caption(pressed_)));
    }
    if (dragging_ && ghost_) {
        ghost_->move(mapToGlobal(pos) + QPoint(8, 8));
        ghost_->show();
    }
}

void PivotGroupPanel::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || pressed_ < 0) return;
    const int col = pressed_;
    // Press state and ghost are cleared before the grid is called, since either call can change
    // the grouping or its sort.
    pressed_ = -1;
    ghost_.reset();
    if (dragging_) {
        dragging_ = false;
        grid_->DropColumn(col, true, mapToGlobal(e->position().toPoint()));
    } else {
        grid_->FlipGroupSort(col);
    }
}

}   // namespace nb::pivot
