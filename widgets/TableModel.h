#pragma once
// The Qt item model over one table cursor: one row per row of the cursor's view (the row
// being inserted counted at its place), one column per listed field. It follows the table's
// change notifications and its current row, and writes cell edits back through the fields.
// Nothing here walks the whole table: a view of a million rows costs what its visible rows cost.

#include <QAbstractTableModel>
#include <QString>

#include <functional>
#include <vector>

#include "data/table/Table.h"

namespace nb {

class Dialogs;

// A value as a cell editor offers it: full precision, the program's decimal separator, dates
// as "dd.mm.yyyy hh:nn:ss" (time left out at midnight).
QString EditTextOf(const Variant& v);

// One column of a grid: the field it shows, its caption and whether it can be edited.
struct GridColumn {
    int field = -1;
    QString caption;
    bool readOnly = false;
    bool dateOnly = false;   // a date-time shown as its date
};

class TableModel : public QAbstractTableModel, private TableListener {
    Q_OBJECT
public:
    explicit TableModel(QObject* parent = nullptr);
    ~TableModel() override;

    // Binds the model to `table` (null detaches) with these columns; the view is reset.
    void SetTable(Table* table, std::vector<GridColumn> columns);
    void SetColumns(std::vector<GridColumn> columns);
    Table* BoundTable() const { return table_; }
    const std::vector<GridColumn>& Columns() const { return columns_; }
    // One column per field of `t`, in field order; with `visibleOnly` only the shown fields.
    static std::vector<GridColumn> ColumnsOf(const Table& t, bool visibleOnly);
    // Column showing the field called `name`, or -1.
    int ColumnOfField(const QString& name) const;
    int FieldOfColumn(int column) const;

    // Where errors of cell edits and moves are shown (the standard error box).
    void SetDialogs(Dialogs* d) { dialogs_ = d; }
    Dialogs* UserDialogs() const { return dialogs_; }

    // A change of the table's rows is being announced (between its two notifications): the
    // table is not to be moved now.
    bool InChange() const { return pending_ != Pending::None; }
    // The table's current row, -1 without one.
    int CurrentRow() const;
    // Makes `row` the table's current row; a refused post is shown and leaves the table where
    // it was. Returns true when the table stands on `row` afterwards.
    bool MoveToRow(int row);

    // Text shown in a cell (display format, decimal comma) and text offered to the cell editor
    // (full precision, decimal comma).
    QString DisplayText(int row, int column) const;
    QString EditText(int row, int column) const;
    // Order of two rows by the value of a column: empty first, texts in the Russian reader's
    // order, numbers and dates by value. <0, 0 or >0.
    int Compare(int rowA, int rowB, int column) const;
    static int CompareValues(const Variant& a, const Variant& b);
    // The value a row has in a column (what Compare compares), -1/null when out of range.
    Variant ValueAt(int row, int column) const;
    // A column of a calculated field: its values may be looked up in other tables.
    bool Calculated(int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Puts the table into edit on that row and sets the field from the text; a value the field
    // refuses is shown in the error box and the field keeps its value.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    // Writes a cell editor's text into the field at (row, column) as setData does. Returns
    // false only when the value was refused (and shown in the error box).
    bool WriteText(int row, int column, const QString& text);

    // The view's open cell editor, asked about before every move, insert, delete or post of
    // the table (`writeEditor`: write it into the active record, false when the value was
    // refused, which stops the operation) and before a cancel (`discardEditor`). Set by the grid.
    std::function<bool()> writeEditor;
    std::function<void()> discardEditor;
    // A row is about to go from under the view (deleted through another cursor of the same
    // rows, say): the view drops an editor open on it before the removal starts.
    std::function<void(int row)> rowAboutToGo;

signals:
    // The table's current row moved (or the view was rebuilt); -1 without a current row.
    void currentRowChanged(int row);
    // The table's state or current row changed (browse, edit, insert).
    void tableStateChanged();
    // A table that rows are looked up in has changed, so the calculated columns may show other
    // values now (sent once the event loop comes round, only while such a column is shown).
    void lookedUpValuesChanged();

private:
    // TableListener: notifications come in pairs, the first of a pair possibly after the change.
    void RowAboutToBeInserted(int pos) override;
    void RowInserted(int pos) override;
    void RowAboutToBeRemoved(int pos) override;
    void RowRemoved(int pos) override;
    void RowAboutToMove(int from, int to) override;
    void RowMoved(int from, int to) override;
    void RowChanged(int pos) override;
    void ViewReset() override;
    void CurrentChanged() override;
    void UpdateRecord() override;
    void DiscardEditor() override;

    // A change of looked-up values: the tables' hook posts one call that every model hears it from.
    static void PostLookedUpChange();
    static void LookedUpTablesChanged();
    void FollowLookedUp();
    void Detach();
    void ResetFromTable();
    void FinishPending();
    bool Editable(int column) const;

    // While a pair is open, Qt still counts rows as before the change, which the table may
    // already have made: the table row behind a row as Qt counts it, -1 for none.
    int TableRow(int qtRow) const;

    enum class Pending { None, Insert, Remove, Move, Broken };
    Table* table_ = nullptr;
    std::vector<GridColumn> columns_;
    Dialogs* dialogs_ = nullptr;
    int count_ = 0;   // the row count Qt has been told about
    Pending pending_ = Pending::None;
    int pendingFrom_ = -1;
    int pendingTo_ = -1;
    bool afterFact_ = false;   // the table made the change before announcing it
    int lastCurrent_ = -2;
    Table::State lastState_ = Table::State::Inactive;
    std::uint64_t lookedUpSeen_ = 0;   // Table::LookedUpChange() when last followed
};

}   // namespace nb
