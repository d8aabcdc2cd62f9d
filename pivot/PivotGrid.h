#pragma once
// The pivot grid: the group panel above the column headers, the table of data rows, group rows
// and group footer lines, the filter line and the footer line with the column summaries. Columns
// are moved, hidden and grouped by dragging their headers; the header and footer menus belong to
// one shared menu manager. Read-only.

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "pivot/PivotModel.h"
#include "widgets/DataBoundControl.h"

class QHeaderView;
class QLabel;
class QListWidget;
class QTableView;
class QToolButton;
class TdxDBGridHeaderPopupMenu;

namespace nb::pivot {

class PivotHeader;
class PivotGroupPanel;
class PivotFooter;
class PivotView;
class PivotFilterPopup;

class PivotGrid : public QWidget, public DataBoundControl, private TableListener {
    Q_OBJECT
public:
    explicit PivotGrid(QWidget* parent = nullptr);
    ~PivotGrid() override;

    // Loads every row of the view table and follows it (and its current row) from then on.
    void SetTable(Table* view);
    // Brings the rows up to date with the view table now.
    void RefreshAll();
    Table* BoundTable() const override { return viewTable_; }
    // The view table is derived data kept by the editing tables' rules: the pivot only moves in it.
    bool ShowsOnly() const override { return true; }
    // The record commands move through the rows the grid shows, in its order (groups on the
    // way are opened), and the view table follows to the row then current.
    bool MovesRecords() const override { return viewTable_ != nullptr; }
    bool CanMoveRecord(RecordMove m) const override;
    void MoveRecord(RecordMove m) override;
    PivotModel* Model() const { return model_; }
    PivotData& Data() const { return model_->Data(); }
    QTableView* View() const;
    QHeaderView* Header() const;
    QWidget* GroupPanel() const;
    QWidget* Footer() const;
    QWidget* FilterLine() const { return filterLine_; }
    QToolButton* ClearFiltersButton() const { return clearFilters_; }

    // ---- columns (grid column numbers as in kColumns)
    bool ColumnShown(int col) const { return shown_[col]; }
    void SetColumnShown(int col, bool on);
    // Columns standing in the header (shown and not grouped), in their order on screen.
    std::vector<int> HeaderColumns() const;
    // Hidden and grouped columns answer the width they had when last shown.
    int ColumnWidth(int col) const;
    void SetColumnWidth(int col, int width);
    // Puts a column at a place among the header's columns (0 = far left).
    void MoveColumn(int col, int visual);

    // ---- grouping, sorting, filtering and summaries (with the hourglass)
    void GroupBy(int col, int level = -1);
    void Ungroup(int col, int visual = -1);
    // The header menu's sort: every column that is not grouped loses its sort, then this one.
    void SortOnly(int col, bool descending);
    void SetColumnFilter(int col, const std::vector<std::uint64_t>& keys);
    void ClearFilters();
    void SetFooterSummary(int col, Summary s);
    QString FooterText(int col) const;
    void ExpandLine(int line, bool on);

    // ---- lines
    int CurrentLine() const;
    // The focused column (grid column number), -1 without one.
    int FocusedColumn() const;
    void SetCurrent(int line, int col = -1);
    // Puts the view table on the row shown as current, when that is a data row.
    void MoveTableToCurrent();
    std::vector<std::size_t> SelectedLines() const;

    // ---- the group panel hint
    static QString HintText();
    bool HintShown() const;
    QRect HintRect() const;

    // ---- widths
    // Every column (shown or hidden) at least as wide as the grid becomes the grid's width less 10.
    void FitColumnsToGrid();

    // ---- the column chooser
    bool ChooserOpen() const;
    QListWidget* ChooserList() const { return chooserList_; }

    // ---- the filter drop-down of a column
    PivotFilterPopup* FilterPopup() const { return filterPopup_; }

    // ---- stored layout
    void SetLayoutStore(const QString& iniFile, const QString& section);
    void LoadLayout();
    void SaveLayout();

    // Shown for a right click on anything but a header or a footer.
    std::function<void(const QPoint& global)> OnOtherRightClick;
    // Where errors are shown.
    std::function<void(const QString&)> OnError;

signals:
    void linesChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What only the grid's own parts reach: the header, the group panel, the table part and the
    // header menu.
    friend class PivotHeader;
    friend class PivotGroupPanel;
    friend class PivotView;
    friend class ::TdxDBGridHeaderPopupMenu;

    int VisualIndex(int col) const;
    // A header click: alone, it sorts by this column (flipping the direction when it is the only
    // one); with Shift it adds the column to the sort or flips it there; with Ctrl it takes the
    // column out of the sort.
    void HeaderClick(int col, Qt::KeyboardModifiers mods);
    void FlipGroupSort(int col);
    void SetColumnAlignment(int col, Qt::Alignment a);
    // The best fit measures the header's caption and the texts of a sample of rows (FitSample).
    void BestFit(int col);
    void BestFitAll();
    static constexpr std::size_t kFitSample = 1000;
    std::vector<std::uint32_t> FitSample();
    // The widths that fit the columns `cols` to their captions and the sample's texts.
    std::vector<int> FitWidths(const std::vector<int>& cols);
    QWidget* ColumnChooser() const { return chooser_; }
    void ToggleChooser();
    void OpenFilter(int col, const QPoint& global);
    // Dropping a dragged column somewhere on the screen.
    void DropColumn(int col, bool fromPanel, const QPoint& global);
    // Rows in sight grow to fit their text; the current row is kept in sight when the grid has
    // just moved to it.
    void FitVisibleRows();
    // Row heights, the footer's and the panel's after a change of font.
    void FontChanged();

    // What lies under a point of the screen.
    enum class Hit { Header, Footer, GroupFooter, Other };
    Hit HitTest(const QPoint& global, int* col = nullptr) const;
    // The right-click rule: runs on the release of the right button alone.
    void RightRelease(const QPoint& global, Qt::KeyboardModifiers mods, Qt::MouseButtons held);

    void CurrentChanged() override;   // the view table's current row
    // The place in OrderedRows() a record command goes to, -1 when it goes nowhere.
    int TargetPlace(RecordMove m) const;
    void FollowTable();
    void OnCurrentLine(const QModelIndex& current);
    void ApplyHeaderVisibility();
    void UpdateFilterLine();
    void UpdatePanelHeight();
    void RememberCurrent();
    void RestoreCurrent();
    // The selected rows by their rows in the view table (group rows by their first row and
    // level), kept when more than the current row is selected.
    struct KeptSelection {
        bool kept = false;
        std::vector<Bookmark> rows;
        std::vector<std::pair<Bookmark, int>> groups;
    };
    KeptSelection SelectionToKeep() const;
    // Selects again what is left of a kept selection; with nothing left the current row alone
    // stays selected.
    void SelectAgain(const KeptSelection& k);
    // Opens the groups that hide rows of the kept selection after a change of the rows.
    void RevealKeptRows();
    template <class F>
    void Change(F&& f);
    // Fits the rows now in sight that have not been fitted; true when a height changed.
    bool FitRowsInSight();

    Table* viewTable_ = nullptr;
    PivotModel* model_ = nullptr;
    PivotView* view_ = nullptr;
    PivotHeader* header_ = nullptr;
    PivotGroupPanel* panel_ = nullptr;
    PivotFooter* footer_ = nullptr;
    QWidget* filterLine_ = nullptr;
    QLabel* filterText_ = nullptr;
    QToolButton* clearFilters_ = nullptr;
    QWidget* chooser_ = nullptr;
    QListWidget* chooserList_ = nullptr;
    PivotFilterPopup* filterPopup_ = nullptr;
    bool shown_[kColumnCount] = {};
    // Each column's width when last shown (a hidden or grouped column keeps it).
    int shownWidth_[kColumnCount] = {};
    QString layoutFile_, layoutSection_;
    bool movingTable_ = false;
    bool settingCurrent_ = false;
    bool keepCurrentInSight_ = false;
    // What was current before a rebuild.
    int keepRow_ = -1, keepGroupRow_ = -1, keepGroupLevel_ = -1, keepCol_ = -1;
    KeptSelection keepSelection_;
    std::vector<char> fitted_;
    mutable QString footerCache_[kColumnCount];
    mutable bool footerValid_[kColumnCount] = {};
    int chooserDragCol_ = -1;
    QPoint chooserPressAt_;
};

}   // namespace nb::pivot
