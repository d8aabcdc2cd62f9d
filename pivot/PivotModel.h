#pragma once
// The Qt item model of the pivot grid: one row per line of the pivot's rows (data rows, group
// rows, the empty group footer lines), one column per grid column. Read-only. Changes of the
// view table reach it through PivotData and are shown once per pass of the event loop.

#include <QAbstractTableModel>

#include <functional>
#include <memory>

#include "pivot/core/PivotData.h"

namespace nb::pivot {

class PivotModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Roles { KindRole = Qt::UserRole + 1, LevelRole, GroupTextRole, ExpandedRole };

    explicit PivotModel(QObject* parent = nullptr);
    ~PivotModel() override;

    PivotData& Data() { return data_; }
    const PivotData& Data() const { return data_; }
    void Attach(Table* view);

    // Brings the rows up to date now (after a change of sorting, grouping, filter, expansion or
    // of the table); the views are reset when the lines changed.
    void Refresh();
    // Runs `f` (which changes the settings or the rows) and rebuilds the lines, the views reset.
    void Change(const std::function<void()>& f);

    PivotData::Kind KindOf(int line) const;
    // The row of a data line, -1 for other lines.
    int RowOf(int line) const;
    // Display text of a cell as the grid draws it ("COUNT" shown as "Колич").
    QString CellText(int line, int col) const;
    QString GroupText(int line) const;

    Qt::Alignment ColumnAlignment(int col) const { return align_[col]; }
    void SetColumnAlignment(int col, Qt::Alignment a);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The lines were rebuilt (after a reset of the views).
    void linesRebuilt();
    // Emitted before the reset so that views can remember what they showed.
    void aboutToRebuild();
    // Emitted by Refresh once the rows follow the table again, before the views are reset:
    // groups opened now are shown by the same reset.
    void rowsUpdated();

private:
    mutable PivotData data_;
    Qt::Alignment align_[kColumnCount];
    bool scheduled_ = false;
};

}   // namespace nb::pivot
