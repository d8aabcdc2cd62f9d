#pragma once
// The drop-down list of a column's values that the filter button of the pivot grid's header
// opens: the values ticked are the ones shown.

#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <vector>

class QListWidget;

namespace nb::pivot {

class PivotGrid;

// The drop-down list of a column's values.
class PivotFilterPopup : public QWidget {
    Q_OBJECT
public:
    explicit PivotFilterPopup(PivotGrid* grid);
    void Open(int col, const QPoint& global);
    int Column() const { return col_; }
    QListWidget* List() const { return list_; }
    // Keeps the ticked values (every value ticked or none: no filter on the column).
    void Accept();
    void ClearColumn();

private:
    PivotGrid* grid_;
    QListWidget* list_;
    int col_ = -1;
    std::vector<std::uint64_t> keys_;
    bool updating_ = false;
};

}   // namespace nb::pivot
