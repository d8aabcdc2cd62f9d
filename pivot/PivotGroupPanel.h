#pragma once
// The group panel above the column headers: one box per grouping level, in the order of the
// levels, or the hint while nothing is grouped. A box is clicked to flip its group's sort and
// dragged to another level, back into the header or away.

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>

#include "pivot/PivotGridParts.h"

namespace nb::pivot {

class PivotGrid;

class PivotGroupPanel : public QWidget {
public:
    explicit PivotGroupPanel(PivotGrid* grid);

    int BoxHeight() const { return fontMetrics().height() + 6; }
    QRect BoxRect(int level) const;
    int BoxWidth(int col) const { return fontMetrics().horizontalAdvance(Caption(col)) + 24; }
    QString Caption(int col) const;
    int LevelAt(int x) const;
    int BoxAt(const QPoint& p) const;
    int WantedHeight() const;

protected:
    // Replaces the panel's own drawing: the background, and the hint while nothing is grouped.
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    PivotGrid* grid_;
    int pressed_ = -1;
    QPoint pressPos_;
    bool dragging_ = false;
    std::unique_ptr<DragGhost> ghost_;
};

}   // namespace nb::pivot
