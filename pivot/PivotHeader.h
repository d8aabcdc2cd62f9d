#pragma once
// The column headers of the pivot grid: each caption with its sort arrow and its filter button.
// A header is dragged to move, hide or group its column and clicked to sort by it; a double
// click on an edge gives the column left of it its best width.

#include <QHeaderView>
#include <QPoint>

#include <memory>

#include "pivot/PivotGridParts.h"

namespace nb::pivot {

class PivotGrid;

class PivotHeader : public QHeaderView {
public:
    explicit PivotHeader(PivotGrid* grid);

    bool OnFilterButton(int logical, int x) const;
    bool OnHandle(int x) const;

protected:
    void paintSection(QPainter* p, const QRect& rect, int logical) const override;

    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    PivotGrid* grid_;
    int pressed_ = -1;
    QPoint pressPos_;
    bool dragging_ = false;
    bool resizing_ = false;
    std::unique_ptr<DragGhost> ghost_;
};

}   // namespace nb::pivot
