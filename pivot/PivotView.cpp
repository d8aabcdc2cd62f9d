/*
 * Shows the pivot's lines in a QTableView and opens or closes groups by mouse and keyboard. The
 * delegate paints the data cells first, then paintEvent draws group rows and group footers as
 * bands on top of them. The input handlers look up the kind of the line under the mouse or the
 * current index, ask the grid to expand or move, and leave the rest to the base class. The pixel
 * offsets of the expand box are used both in painting and in the mouse test, so they must change
 * together.
 */
#include "pivot/PivotView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "pivot/PivotGrid.h"
#include "pivot/PivotGridParts.h"
#include "pivot/PivotModel.h"

namespace nb::pivot {

PivotDelegate::PivotDelegate(PivotGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

void PivotDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int indent = Indent(index);
    if (indent <= 0) {
        QStyledItemDelegate::paint(p, option, index);
        return;
    }
    // The strip in front of the cell is filled here and the base class paints in a copy of the
    // option narrowed by the indent, so text and selection start to the right of the strip.
    p->fillRect(QRect(option.rect.left(), option.rect.top(), indent, option.rect.height()), GroupColor(grid_));
    QStyleOptionViewItem o(option);
    o.rect.setLeft(option.rect.left() + indent);
    QStyledItemDelegate::paint(p, o, index);
}

// Gives 0 unless the cell is on a data line and in the first of the header's columns. With two
// grouping levels the result is 2 * kIndent.
int PivotDelegate::Indent(const QModelIndex& index) const {
    const auto& g = grid_->Data().Grouping();
    if (g.empty() || grid_->Model()->KindOf(index.row()) != PivotData::Kind::Data) return 0;
    const auto cols = grid_->HeaderColumns();
    if (cols.empty() || cols.front() != index.column()) return 0;
    return static_cast<int>(g.size()) * kIndent;
}

PivotView::PivotView(PivotGrid* grid) : QTableView(grid), grid_(grid) { setItemDelegate(new PivotDelegate(grid)); }

PivotModel* PivotView::pivotModel() const { return grid_->Model(); }

void PivotView::paintEvent(QPaintEvent* e) {
    QTableView::paintEvent(e);
    // Group rows and group footer lines span the whole width: drawn over the cells.
    PivotModel* m = pivotModel();
    // Without grouping there are no group or footer lines, so nothing has to be drawn over the
    // cells.
    if (!m || m->rowCount() == 0 || m->Data().Grouping().empty()) return;
    QPainter p(viewport());
    const int first = std::max(0, rowAt(0));
    int last = rowAt(viewport()->height() - 1);
    if (last < 0) last = m->rowCount() - 1;
    const QColor bg = GroupColor(this);
    const QFontMetrics fm(font());
    // The bands stop at the last column or at the viewport's edge, whichever is nearer. With
    // columns 500 wide, scrolled by 100, in a viewport of 600, they end at 400.
    const int right = std::min(viewport()->width(), horizontalHeader()->length() - horizontalOffset());
    for (int line = first; line <= last; ++line) {
        const PivotData::Kind k = m->KindOf(line);
        if (k == PivotData::Kind::Data) continue;
        const QRect rowRect(0, rowViewportPosition(line), std::max(right, 0), rowHeight(line));
        const int level = m->Data().LevelOf(static_cast<std::size_t>(line));
        const int indent = level * kIndent;
        // Wipes the cells and grid lines that the base class has drawn on this line, across the
        // whole viewport, before the band is laid from its indent.
        p.fillRect(QRect(0, rowRect.top(), viewport()->width(), rowRect.height()),
                   viewport()->palette().color(QPalette::Base));
        p.fillRect(rowRect.adjusted(indent, 0, 0, 0), bg);
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(rowRect.left() + indent, rowRect.bottom(), rowRect.right(), rowRect.bottom());
        if (k == PivotData::Kind::GroupFooter) continue;
        // The expand box, then the text.
        const QRect box(indent + 3, rowRect.center().y() - 4, 9, 9);
        p.setPen(palette().color(QPalette::Dark));
        p.setBrush(palette().color(QPalette::Base));
        p.drawRect(box);
        // This stroke belongs to both signs. A closed group gets the vertical stroke as well,
        // which turns the minus into a plus.
        p.drawLine(box.left() + 2, box.center().y(), box.right() - 2, box.center().y());
        if (!m->data(m->index(line, 0), PivotModel::ExpandedRole).toBool())
            p.drawLine(box.center().x(), box.top() + 2, box.center().x(), box.bottom() - 2);
        p.setPen(palette().color(QPalette::WindowText));
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        p.drawText(rowRect.adjusted(indent + 16, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, m->GroupText(line));
        p.setFont(font());
        // The band has covered the base class's selection colour, so a selected group row is
        // tinted again with a translucent highlight.
        if (selectionModel() && selectionModel()->isRowSelected(line, QModelIndex())) {
            QColor h = palette().color(QPalette::Highlight);
            h.setAlpha(60);
            p.fillRect(rowRect.adjusted(indent, 0, 0, 0), h);
        }
    }
}

void PivotView::mousePressEvent(QMouseEvent* e) {
    const int line = rowAt(e->position().toPoint().y());
    PivotModel* m = pivotModel();
    if (e->button() == Qt::LeftButton && line >= 0 && m->KindOf(line) == PivotData::Kind::Group) {
        const int indent = m->Data().LevelOf(static_cast<std::size_t>(line)) * kIndent;
        const int x = e->position().toPoint().x();
        // The box covers indent + 3 to indent + 11; the test takes indent to indent + 14, a small
        // margin that still ends before the text at indent + 16. Bands start at x = 0 however far
        // the columns are scrolled, so no scroll offset is added.
        if (x >= indent && x < indent + 15) {
            grid_->ExpandLine(line, !m->data(m->index(line, 0), PivotModel::ExpandedRole).toBool());
            return;
        }
    }
    QTableView::mousePressEvent(e);
}

void PivotView::mouseDoubleClickEvent(QMouseEvent* e) {
    const int line = rowAt(e->position().toPoint().y());
    PivotModel* m = pivotModel();
    if (line >= 0 && m->KindOf(line) == PivotData::Kind::Group) {
        grid_->ExpandLine(line, !m->data(m->index(line, 0), PivotModel::ExpandedRole).toBool());
        return;
    }
    QTableView::mouseDoubleClickEvent(e);
}

void PivotView::keyPressEvent(QKeyEvent* e) {
    const int line = currentIndex().isValid() ? currentIndex().row() : -1;
    PivotModel* m = pivotModel();
    if (line >= 0 && m->KindOf(line) == PivotData::Kind::Group) {
        const bool open = m->data(m->index(line, 0), PivotModel::ExpandedRole).toBool();
        const int key = e->key();
        // Plus and Right open a closed group; Minus and Left below close an open one. Right on an
        // open group and Left on a closed one go on to the base class as cursor movement.
        if ((key == Qt::Key_Plus || (key == Qt::Key_Right && !open)) && !open) {
            grid_->ExpandLine(line, true);
            return;
        }
        if ((key == Qt::Key_Minus || (key == Qt::Key_Left && open)) && open) {
            grid_->ExpandLine(line, false);
            return;
        }
        // A plus or minus with nothing left to do is swallowed, as the base class would take the
        // typed character for a keyboard search.
        if (key == Qt::Key_Plus || key == Qt::Key_Minus) return;
    } else if (line >= 0 &&
               (e->key() == Qt::Key_Minus || (e->key() == Qt::Key_Left && e->modifiers() == Qt::NoModifier))) {
        // On a data row, minus closes the group it belongs to; Left at the first column goes up
        // to the group row.
        const int g = m->Data().GroupLineOf(static_cast<std::size_t>(line));
        const auto cols = grid_->HeaderColumns();
        const bool atFirst = cols.empty() || cols.front() == currentIndex().column();
        if (g >= 0 && e->key() == Qt::Key_Minus) {
            // The current line moves to the group row first, because closing removes the line it
            // stands on. The group row lies above its rows, so its number stays good for the next
            // call.
            grid_->SetCurrent(g);
            grid_->ExpandLine(g, false);
            return;
        }
        if (g >= 0 && atFirst) {
            grid_->SetCurrent(g);
            return;
        }
    }
    QTableView::keyPressEvent(e);
}

void PivotView::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    if (dx) grid_->Footer()->update();
    // Scrolling brings other rows into sight. Their heights are fitted from the event loop, after
    // this scroll has finished; the timer's context object and the QPointer cover a grid deleted
    // in between.
    if (dy)
        QTimer::singleShot(0, grid_, [g = QPointer<PivotGrid>(grid_)] {
            if (g) g->FitVisibleRows();
        });
}

void PivotView::changeEvent(QEvent* e) {
    QTableView::changeEvent(e);
    if (e->type() == QEvent::FontChange) grid_->FontChanged();
}

void PivotView::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    QTimer::singleShot(0, grid_, [g = QPointer<PivotGrid>(grid_)] {
        if (g) g->FitVisibleRows();
    });
}

}   // namespace nb::pivot
