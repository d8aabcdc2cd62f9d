#pragma once
// The rows of the pivot window: every row of the flat view table copied into typed columns of
// their own (texts as numbers into one dictionary whose collation keys are computed once per
// distinct text, numbers as numbers), and the grid's grouping, multi-column sorting, filtering
// and footer summaries computed over arrays of row numbers. It follows the view table row by
// row through a cursor of its own. Standard library only, so the store tool's export and the
// benchmarks use it without a display.
//
// The copy is made when first needed: until then (no sorting, grouping or filter, no summary
// asked for, no change of the table) row number r is the own cursor's position r and cells are
// read through the cursor, so the grid shows its first screen without reading every row.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/table/Table.h"
#include "pivot/export/ExportTable.h"

namespace nb::pivot {

// The grid's columns in their initial order.
struct ColumnInfo {
    const char* component;   // dxDBGrid1Name_Depart, ...
    const char* field;       // the view table's field it shows
    int viewPos;             // that field's position in the view table
    bool counted;            // group rows of this column carry the record count
    bool shown;              // shown at first
};
constexpr int kColumnCount = 12;
extern const ColumnInfo kColumns[kColumnCount];
// The grid column showing `field`, -1 when none.
int ColumnOfField(const std::string& field);

enum class Summary { None, Sum, Min, Max, Count, Avg };

struct SortKey {
    int column = -1;
    bool descending = false;
    bool operator==(const SortKey& o) const { return column == o.column && descending == o.descending; }
};

// A value offered by a column's filter list.
struct FilterValue {
    std::uint64_t key = 0;   // what the filter keeps
    std::string text;        // as shown
};

// The collation key of a Windows-1251 text: byte strings that compare as the program's
// Russian reader's order compares the texts.
std::string CollationKeyCp1251(std::string_view cp);
// The first "COUNT" of a shown text replaced by "Колич".
std::string ReplaceCount(std::string s);

class PivotData : private TableListener {
public:
    PivotData();
    ~PivotData() override;
    PivotData(const PivotData&) = delete;
    PivotData& operator=(const PivotData&) = delete;

    // Loads every row of `view` through a cursor of its own and follows the table from then on;
    // null lets go of it.
    void Attach(Table* view);
    Table* ViewTable() const { return viewTable_; }
    std::size_t RowCount() const { return liveCount_; }
    // How many times every row was read from the table (once when attached; a reset of the
    // table's view reads them again), whether at once or when first needed.
    int Loads() const { return loads_; }
    // The rows have been copied into the columns (else they are read through the cursor).
    bool Copied() const { return copied_; }

    // ---- columns
    const std::string& Label(int col) const { return labels_[static_cast<std::size_t>(col)]; }
    FieldType Type(int col) const { return types_[static_cast<std::size_t>(col)]; }
    bool IsNumeric(int col) const { return Type(col) != FieldType::Text; }

    // ---- what the grid does with the rows
    void SetSort(const std::vector<SortKey>& keys);
    const std::vector<SortKey>& Sort() const { return sort_; }
    // Direction the column is sorted in: 0 none, 1 ascending, 2 descending.
    int SortState(int col) const;
    void SetGrouping(const std::vector<int>& columns);
    const std::vector<int>& Grouping() const { return grouping_; }
    bool IsGrouped(int col) const;
    // Keeps only rows whose value in `col` is one of `keys`; empty keys clear that filter.
    void SetFilter(int col, const std::vector<std::uint64_t>& keys);
    void ClearFilters();
    bool HasFilter(int col) const;
    bool AnyFilter() const;
    std::vector<std::uint64_t> FilterKeys(int col) const;
    // The distinct values of `col` over every row, in the grid's ascending order.
    std::vector<FilterValue> DistinctValues(int col);
    // "Подразделение = Цех 1 или Цех 2 и ..." for the filter line.
    std::string FilterText();

    void SetSummary(int col, Summary s);
    Summary GetSummary(int col) const { return summaries_[static_cast<std::size_t>(col)]; }
    // The footer cell's text ("" without a summary).
    std::string FooterText(int col);

    // ---- the rows as the grid shows them: data rows, group rows and the group footer lines
    enum class Kind { Data, Group, GroupFooter };
    struct Line {
        Kind kind = Kind::Data;
        std::uint32_t index = 0;   // row number (Data) or group number
    };
    // Brings the lines up to date with the table and the settings; true when they changed.
    bool Flush();
    std::size_t LineCount() const { return lines_.size(); }
    Line LineAt(std::size_t i) const;
    int LevelOf(std::size_t line) const;   // grouping depth: 0 for a top group, groups.size() for data
    // Rows passing the filter, in the grid's order (what the footer sums).
    const std::vector<std::uint32_t>& OrderedRows() const { return sorted_; }

    // Groups of the current grouping.
    struct Group {
        int level = 0;
        std::uint32_t begin = 0, end = 0;   // rows sorted_[begin, end)
        int parent = -1;
        std::vector<std::uint32_t> children;
    };
    const std::vector<Group>& Groups() const { return groups_; }
    std::string GroupText(std::uint32_t group);
    bool Expanded(std::uint32_t group) const;
    void SetExpanded(std::uint32_t group, bool on);
    void ExpandAll(bool on);
    // The line of `row`, -1 when filtered out or inside a collapsed group.
    int LineOfRow(std::uint32_t row) const;
    // The place of `row` in OrderedRows(), -1 when filtered out.
    int PlaceOfRow(std::uint32_t row) const;
    // Opens every group on the way to `row`; true when something opened.
    bool Reveal(std::uint32_t row);
    // The line of the group at `level` that holds `row`, -1 when not shown.
    int GroupLineOfRow(std::uint32_t row, int level) const;
    // Rows or settings changed since the last Flush.
    bool Pending() const { return !linesValid_ || !sortedValid_; }
    // The group line a line belongs to (its own for a group line), -1 at the top.
    int GroupLineOf(std::size_t line) const;

    // ---- cell values
    std::string CellText(std::uint32_t row, int col);
    // CellText of every column of `row`, the row found once.
    void RowTexts(std::uint32_t row, std::string (&out)[kColumnCount]);
    bool IsNull(std::uint32_t row, int col) const;
    // Numbers: the value scaled by 10^4 (integers too).
    std::int64_t Scaled(std::uint32_t row, int col) const;
    std::uint64_t ValueKey(std::uint32_t row, int col) const;

    // ---- the view table's rows
    Bookmark BookmarkOf(std::uint32_t row) const;
    // The row of the view's row `b`, -1 when it is not known here.
    int RowOfBookmark(const Bookmark& b) const;
    std::int64_t KeyOf(std::uint32_t row) const;   // ID_RepCath

    // ---- export: the columns given (grid columns in shown order), and either every line of the
    // grouping tree (collapsed groups opened) or only the given lines.
    xport::ExportTable BuildExport(const std::vector<int>& columns, const std::vector<std::size_t>* lines = nullptr);

    // Told (at most once until the next Flush) that the rows changed and Flush is due.
    std::function<void()> OnChanged;
    // Told before and after a long computation (the hourglass).
    std::function<void(bool)> OnBusy;
    // OnBusy told on and then off, on every path out of a scope.
    struct Busy {
        explicit Busy(const PivotData& p) : d(p) {
            if (d.OnBusy) d.OnBusy(true);
        }
        ~Busy() {
            if (d.OnBusy) d.OnBusy(false);
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
        const PivotData& d;
    };

private:
    // TableListener on the own cursor.
    void RowInserted(int pos) override;
    void RowRemoved(int pos) override;
    void RowMoved(int from, int to) override;
    void RowChanged(int pos) override;
    void ViewReset() override;

    // Where a row of the table as it is now stood before the change being told (-1: it is
    // the row just inserted), so that row numbers stay those of the rows before the change.
    struct Renumber {
        enum Kind { None, Inserted, Removed, Moved } kind = None;
        int a = 0, b = 0;
        int OldPlace(int pos) const;
    };
    void Load();
    // Copies the rows when not copied yet; `change` says what the table is telling.
    void CopyRows();
    void CopyRows(const Renumber& change);
    std::size_t RowSlots() const { return copied_ ? live_.size() : liveCount_; }
    Variant CursorValue(std::uint32_t row, int col) const;
    void Detach();
    std::uint32_t TextId(const void* identity, const Field& f);
    std::uint32_t TextIdOf(const std::string& utf8);
    void ReadRowAt(std::uint32_t row, int pos);
    std::uint32_t NewRow();
    void EnsureRanks();
    std::uint64_t SortValue(std::uint32_t row, int col) const;
    std::vector<SortKey> EffectiveKeys() const;
    bool Passes(std::uint32_t row) const;
    bool Less(std::uint32_t a, std::uint32_t b, const std::vector<SortKey>& keys) const;
    void FullSort();
    void BuildGroups();
    void BuildLines();
    void AppendLines(std::uint32_t group);
    void Changed();
    void BeforeRowChange(std::uint32_t row);
    void AfterRowChange(std::uint32_t row);
    std::vector<std::uint64_t> PathOf(std::uint32_t group) const;
    std::string ValueText(std::uint32_t row, int col);

    Table* viewTable_ = nullptr;
    std::unique_ptr<Table> cursor_;

    std::string labels_[kColumnCount];
    FieldType types_[kColumnCount] = {};
    int places_[kColumnCount] = {};
    int fieldOf_[kColumnCount] = {};

    // Rows: numbers for number columns, dictionary ids for text columns (0 = empty).
    std::vector<std::int64_t> cells_[kColumnCount];
    std::vector<std::uint8_t> live_;
    std::vector<Bookmark> marks_;
    std::vector<std::uint32_t> posToRow_;   // the own cursor's positions
    std::vector<std::uint32_t> slotToRow_;
    std::size_t liveCount_ = 0;
    int loads_ = 0;
    bool copied_ = false;
    bool refreshing_ = false;

    // The text dictionary.
    std::vector<std::string> texts_{std::string()};
    std::vector<std::string> keys_{std::string()};
    std::vector<std::uint32_t> rank_{0};
    bool ranksDirty_ = false;
    std::unordered_map<const void*, std::uint32_t> byIdentity_;
    std::unordered_map<std::string, std::uint32_t> byText_;

    std::vector<SortKey> sort_;
    std::vector<int> grouping_;
    std::vector<std::unordered_set<std::uint64_t>> filters_{kColumnCount};
    Summary summaries_[kColumnCount] = {};

    std::vector<std::uint32_t> sorted_;
    bool sortedValid_ = false;
    bool linesValid_ = false;
    int pendingChanges_ = 0;
    bool notified_ = false;
    std::vector<Group> groups_;
    std::set<std::vector<std::uint64_t>> expanded_;
    std::vector<std::uint32_t> lines_;   // encoded Line
    std::vector<int> groupLine_;         // line of each group, -1 when not shown
    std::vector<int> rowLine_;           // line of each row, -1
};

}   // namespace nb::pivot
