/*
 * Presents the lines built by PivotData as a flat Qt table and turns data changes into model
 * resets. Notices from the table are gathered until the event loop runs and then handled by one
 * Refresh, while a change of settings goes through Change, which rebuilds at once. Both emit
 * aboutToRebuild before the reset and linesRebuilt after it, so views can save and restore what
 * they showed.
 */
#include "pivot/PivotModel.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>

namespace nb::pivot {

PivotModel::PivotModel(QObject* parent) : QAbstractTableModel(parent) {
    for (int c = 0; c < kColumnCount; ++c) align_[c] = Qt::AlignLeft | Qt::AlignVCenter;
    // The first notice queues a zero-delay timer and the following ones return early, so a burst
    // of table changes costs one rebuild.
    data_.OnChanged = [this] {
        if (scheduled_) return;
        scheduled_ = true;
        // The flag is tested again when the timer fires, because Attach or Change may have brought
        // the lines up to date and cleared it meanwhile.
        QTimer::singleShot(0, this, [this] {
            if (scheduled_) Refresh();
        });
    };
    // Override cursors form a stack, so each call with true needs a matching call with false.
    // Without a QApplication there is no cursor to set.
    data_.OnBusy = [](bool on) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        if (on)
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QApplication::restoreOverrideCursor();
    };
}

PivotModel::~PivotModel() {
    // The callbacks are cleared first, so that nothing data_ does while it is torn down can call
    // into this half-destroyed model.
    data_.OnChanged = nullptr;
    data_.OnBusy = nullptr;
}

void PivotModel::Attach(Table* view) {
    beginResetModel();
    data_.Attach(view);
    data_.Flush();
    // Attaching sends a change notice, which queues a refresh; the flush above has already done
    // that work, so the refresh is cancelled.
    scheduled_ = false;
    for (int c = 0; c < kColumnCount; ++c)
        align_[c] =
            (view && data_.IsNumeric(c)) ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter);
    endResetModel();
    emit linesRebuilt();
}

void PivotModel::Refresh() {
    scheduled_ = false;
    emit aboutToRebuild();
    beginResetModel();
    data_.Flush();
    // Listeners may open groups here, when group numbers match the table again. The second flush
    // rebuilds the lines if they did, and returns without work if not.
    emit rowsUpdated();
    data_.Flush();
    endResetModel();
    emit linesRebuilt();
}

void PivotModel::Change(const std::function<void()>& f) {
    // A refresh waiting from earlier notices is no longer needed, since the flush below takes in
    // those changes too.
    scheduled_ = false;
    emit aboutToRebuild();
    beginResetModel();
    try {
        f();
        data_.Flush();
    } catch (...) {
        // The function may have changed some settings before it threw. The lines are rebuilt and
        // the reset is closed before rethrowing, or the views would stay in an unfinished reset.
        data_.Flush();
        endResetModel();
        emit linesRebuilt();
        throw;
    }
    endResetModel();
    emit linesRebuilt();
}

void PivotModel::SetColumnAlignment(int col, Qt::Alignment a) {
    if (col < 0 || col >= kColumnCount) return;
    align_[col] = a;
    emit dataChanged(index(0, col), index(std::max(0, rowCount() - 1), col), {Qt::TextAlignmentRole});
}

int PivotModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(data_.LineCount());
}

int PivotModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

// A line out of range counts as a data line, so callers that test for a group need no range check
// of their own.
PivotData::Kind PivotModel::KindOf(int line) const {
    if (line < 0 || static_cast<std::size_t>(line) >= data_.LineCount()) return PivotData::Kind::Data;
    return data_.LineAt(static_cast<std::size_t>(line)).kind;
}

int PivotModel::RowOf(int line) const {
    if (line < 0 || static_cast<std::size_t>(line) >= data_.LineCount()) return -1;
    const PivotData::Line l = data_.LineAt(static_cast<std::size_t>(line));
    return l.kind == PivotData::Kind::Data ? static_cast<int>(l.index) : -1;
}

QString PivotModel::CellText(int line, int col) const {
    const int r = RowOf(line);
    if (r < 0 || col < 0 || col >= kColumnCount) return {};
    return QString::fromStdString(ReplaceCount(data_.CellText(static_cast<std::uint32_t>(r), col)));
}

QString PivotModel::GroupText(int line) const {
    if (line < 0 || static_cast<std::size_t>(line) >= data_.LineCount()) return {};
    const PivotData::Line l = data_.LineAt(static_cast<std::size_t>(line));
    if (l.kind != PivotData::Kind::Group) return {};
    return QString::fromStdString(ReplaceCount(data_.GroupText(l.index)));
}

QVariant PivotModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int line = index.row();
    if (line < 0 || static_cast<std::size_t>(line) >= data_.LineCount()) return {};
    const PivotData::Line l = data_.LineAt(static_cast<std::size_t>(line));
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // Group and footer lines give no cell text because PivotView paints them over the cells;
        // the group text is served by GroupTextRole.
        if (l.kind == PivotData::Kind::Data) return CellText(line, index.column());
        return {};
    case Qt::TextAlignmentRole: return QVariant::fromValue(align_[index.column()]);
    case KindRole: return static_cast<int>(l.kind);
    case LevelRole: return data_.LevelOf(static_cast<std::size_t>(line));
    case GroupTextRole: return GroupText(line);
    case ExpandedRole: return l.kind == PivotData::Kind::Group && data_.Expanded(l.index);
    default: return {};
    }
}

QVariant PivotModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(data_.Label(section));
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags PivotModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

}   // namespace nb::pivot
