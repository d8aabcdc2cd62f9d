#pragma once
// The table part of the pivot grid and the delegate that draws its data cells. Group rows and
// group footer lines span the whole width; a group row opens and closes by its box, a double
// click or the plus and minus keys.

#include <QStyledItemDelegate>
#include <QTableView>

namespace nb::pivot {

class PivotGrid;
class PivotModel;

// The table part of the grid.
class PivotView : public QTableView {
    Q_OBJECT
public:
    explicit PivotView(PivotGrid* grid);
    PivotModel* pivotModel() const;
    int RowHint(int line) const { return sizeHintForRow(line); }
    // The scroll bars after a change of row heights, now rather than later.
    void UpdateScrollRange() { updateGeometries(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    PivotGrid* grid_;
};

// Data cells as usual; under a grouping the first column's cells leave room on the left, in the
// group colour, one step per grouping level, so the rows stand under their group rows.
class PivotDelegate : public QStyledItemDelegate {
public:
    explicit PivotDelegate(PivotGrid* grid);
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int Indent(const QModelIndex& index) const;
    PivotGrid* grid_;
};

}   // namespace nb::pivot
