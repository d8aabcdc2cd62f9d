#pragma once
// The footer line under the pivot grid's rows: each column's summary in a cell as wide as the
// column, kept under it as the columns move, resize and scroll.

#include <QRect>
#include <QSize>
#include <QWidget>

namespace nb::pivot {

class PivotGrid;

class PivotFooter : public QWidget {
public:
    explicit PivotFooter(PivotGrid* grid);
    int ColumnAt(int x) const;
    QRect CellRect(int col) const;
    QSize sizeHint() const override { return QSize(100, fontMetrics().height() + 10); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PivotGrid* grid_;
};

}   // namespace nb::pivot
