#pragma once
// The data grid of every data window: a table view over one table cursor with an options
// record. It keeps the table's current row and the grid's current row together, edits in
// cells, inserts, appends and deletes rows from the keyboard, sorts by header clicks for
// display only (the table's own order, which other windows and rules see, never changes),
// searches incrementally, and keeps its column layout in an INI file section.

#include <QElapsedTimer>
#include <QString>
#include <QTableView>

#include <vector>

#include "widgets/DataBoundControl.h"
#include "widgets/TableModel.h"

class QLineEdit;
class QSortFilterProxyModel;

namespace nb {

class Dialogs;
class GridSortModel;

struct GridOptions {
    bool editInCells = true;
    bool multiSort = false;   // Shift+click adds a column to the sort, Ctrl+click removes it
    bool incrementalSearch = false;
    bool multiSelect = false;     // Shift and Ctrl clicks select several rows
    bool confirmDelete = false;   // Ctrl+Delete asks first
    bool layoutStored = false;
    bool columnsFillWidth = false;
    bool rowsGrowToFit = false;       // rows as high as their wrapped text
    bool autoCopySelection = false;   // Ctrl+C without an open editor copies the selected rows

    // A list of many rows: edited in its cells, searched as typed, sorted by several columns,
    // several rows selected, deleting asked first, the layout kept.
    static GridOptions ListWindow() {
        return {.editInCells = true,
                .multiSort = true,
                .incrementalSearch = true,
                .multiSelect = true,
                .confirmDelete = true,
                .layoutStored = true};
    }
};

struct GridSortKey {
    int column = -1;   // model column
    Qt::SortOrder order = Qt::AscendingOrder;
    bool operator==(const GridSortKey& o) const { return column == o.column && order == o.order; }
};

class DataGrid : public QTableView, public DataBoundControl {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    void SetOptions(const GridOptions& o);
    const GridOptions& Options() const { return opt_; }
    void SetDialogs(Dialogs* d);
    Dialogs* UserDialogs() const { return dialogs_; }

    // Binds the grid to `table` (null detaches) with these columns; sort and search are reset.
    void SetTable(Table* table, std::vector<GridColumn> columns);
    Table* BoundTable() const override;
    TableModel* BoundModel() const { return model_; }
    // The key field that identifies rows (informational; rows are followed by bookmarks).
    void SetKeyFieldName(const QString& name) { keyField_ = name; }
    const QString& KeyFieldName() const { return keyField_; }

    // Column helpers by field name.
    int ColumnOf(const QString& fieldName) const;
    void SetColumnWidthByField(const QString& fieldName, int width);

    // The cell editor while it is open, else null.
    QLineEdit* OpenEditor() const;
    // Another window is being activated while the keyboard was last in this grid (the window's
    // focus is taken away before it goes anywhere): the grid is left, so a new row that nothing
    // was typed into yet, in the table or in the open cell editor, goes.
    void LeaveForAnotherWindow();

    // Display sort; empty = the table's own order.
    void SetSort(const std::vector<GridSortKey>& keys);
    const std::vector<GridSortKey>& Sort() const { return sort_; }

    // Grid row <-> table row (model position).
    int TableRowOf(int gridRow) const;
    int GridRowOf(int tableRow) const;
    // Table rows of the selected grid rows, in grid order.
    std::vector<int> SelectedTableRows() const;

    // Ctrl+Delete: the current row, or every selected row, after the question when asked for.
    void DeleteSelection();
    // Copies the selected rows (visible columns, tab-separated) to the clipboard.
    void CopySelection();

    // Stored layout: section and file; Load reads it now, Save writes it (the window saves it
    // when it closes; the grid going writes nothing). Save throws when the file cannot be written.
    void SetLayoutStore(const QString& iniFile, const QString& section);
    void LoadLayout();
    void SaveLayout();

    // Rows grow to fit their text (with the option on this happens on every change).
    void ResizeRowsToFit();
    // With columns filling the width: shares the width out again (after columns were hidden).
    void FillColumns();

signals:
    // Focus has left the grid, after the grid's own exit work (editor written, an untouched
    // inserted row dropped). The window posts the pending edit here.
    void exited();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyboardSearch(const QString& search) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void ApplyOptions();
    void SyncFromTable();
    void OnFocusChanged(QWidget* old, QWidget* now);
    void OnHeaderClicked(int section);
    void ApplySort();
    void FollowLookedUpValues();
    void ApplyDefaultWidths();
    void UpdateRowHeight();
    // After a change of font: a column whose width (stored, or set for the font before) would
    // clip its caption is widened to show it.
    void WidenClippedCaptions();
    bool InGrid(const QWidget* w) const;
    bool lastFocusInGrid_ = false;   // the keyboard was last in the grid (or its editor) of its window
    void InsertRow(bool append);
    int FirstVisibleColumn() const;
    friend class GridDelegate;
    void DeleteFromEditor(QWidget* editor);
    // Ctrl+Delete's parts: whether there is a row to delete, the question (true: go on), and the
    // delete of the current row or of the selected ones.
    bool CanDelete() const;
    bool DeletesSeveral() const;
    bool ConfirmDelete();
    void DeleteRows();
    // The open editor written into the table's current row (false: refused and shown; the
    // editor stays), or dropped.
    bool WriteOpenEditor();
    void DiscardOpenEditor();
    // The user typed into the editor: the row goes into edit.
    void EditorTextEdited();
    // Escape: a row in edit or insert that nothing was written into goes back as it was.
    void CancelUntouchedEdit();

    GridOptions opt_;
    Dialogs* dialogs_ = nullptr;
    TableModel* model_ = nullptr;
    GridSortModel* proxy_ = nullptr;
    std::vector<GridSortKey> sort_;
    QString keyField_;
    QString layoutFile_, layoutSection_;
    bool syncing_ = false;
    QString search_;
    QElapsedTimer searchClock_;
    QPersistentModelIndex clickedSelected_;   // a plain left press on a cell already selected
};

}   // namespace nb
