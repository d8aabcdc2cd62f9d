#pragma once
// The in-memory table component: typed fields, a shared row store, cursors with their own
// index order, master restriction, range and current row, edit states, events, clone
// cursors and binary data packets saved and loaded whole. Standard library only.
//
// A Table object is one cursor. The rows live in a RowStore shared by the table and all
// of its clone cursors. Every index order in use is kept as a counted B-tree over
// the store, so moves, ranges, master changes and positions cost O(log n), and inserts,
// posts and deletes keep every index in order without re-sorting.
//
// Fields are in Field.h and display notifications in TableListener.h; the store file's load and
// save in parts, side by side on several threads, go through TableLoader.h.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/table/Field.h"
#include "data/table/TableListener.h"
#include "data/table/Variant.h"

namespace nb {

class Table;
class RowStore;

// ---- Errors ---------------------------------------------------------------------

// Any refusal of the table component: the text is meant for the user.
class DataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The silent abort: cancels a post or a delete without a message.
class Abort : public std::runtime_error {
public:
    Abort() : std::runtime_error("Operation aborted") {}
};

// ---- Data sources ---------------------------------------------------------------------------

// What windows, reports and detail tables bind to.
struct DataSource {
    Table* DataSet = nullptr;
    std::string Name;
};

// ---- Bookmarks --------------------------------------------------------------------------------

struct Bookmark {
    std::uint32_t slot = 0xFFFFFFFFu;
    std::uint64_t seq = 0;
    bool IsNull() const { return slot == 0xFFFFFFFFu; }
};

// ---- The table (a cursor) ----------------------------------------------------------------------

class Table {
public:
    enum class State { Inactive, Browse, Edit, Insert };

    // A new table with its own empty row store; inactive until Open or LoadFromStream.
    Table(std::string name, std::vector<FieldDef> fields);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // ---- structure
    const std::string& Name() const { return name_; }
    int FieldCount() const;
    const FieldDef& Def(int i) const;
    const std::vector<FieldDef>& Defs() const;
    int FindField(std::string_view name) const;   // -1 when missing
    Field FieldByName(std::string_view name);     // DataError "Field 'X' not found"
    Field Fields(int i) { return Field(this, i); }

    int Tag = 0;
    bool ReadOnly = false;

    // ---- state
    State GetState() const { return state_; }
    bool Active() const { return state_ != State::Inactive; }
    bool IsEditing() const { return state_ == State::Edit || state_ == State::Insert; }
    void Open();    // an empty table becomes active (no-op when active)
    void Close();   // drops the rows of the store when the table owns them, ends every edit
    bool Modified() const { return modified_; }

    // ---- order, restriction
    void SetIndexFieldNames(const std::string& names);   // "A;B"; "" = stored order
    const std::string& IndexFieldNames() const { return indexNames_; }
    void SetMasterSource(DataSource* master, const std::string& masterFields);
    DataSource* MasterSource() const { return master_; }
    // True when some table takes this one as its master.
    bool HasDetails() const;
    // Restrict the view to rows whose leading index fields equal `values`; replaces the master
    // restriction until CancelRange. Moves to the first row of the new view.
    void SetRange(const std::vector<Variant>& values);
    void CancelRange();
    bool HasRange() const { return hasRange_; }

    // ---- navigation (each first posts a modified pending edit or cancels an unmodified one)
    void First();
    void Last();
    void Next();
    void Prior();
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const;
    int RecordCount() const;   // rows of the view, the row being inserted not counted
    int RecNo() const;         // 1-based in the view; 0 without a current row
    void SetRecNo(int recNo);
    // First match in view order. `fields` is "A;B"; a search on leading index fields costs O(log n).
    bool Locate(const std::string& fields, const std::vector<Variant>& values);
    bool Locate(const std::string& field, const Variant& value) { return Locate(field, std::vector<Variant>{value}); }
    // The first matching row's value of `resultField`, or null; does not move.
    Variant Lookup(const std::string& keyFields, const std::vector<Variant>& values, const std::string& resultField);
    Variant Lookup(const std::string& keyField, const Variant& value, const std::string& resultField) {
        return Lookup(keyField, std::vector<Variant>{value}, resultField);
    }
    // Sets `target` (a calculated field being computed, or a field of a row being edited) to the
    // looked-up value, or empties it when nothing matches.
    void LookupInto(const std::string& keyField, const Variant& value, const std::string& resultField,
                    const Field& target);
    // The same by field numbers, for calculated fields that run on every row read.
    void LookupInto(int keyField, std::int64_t key, int resultField, const Field& target);
    Bookmark GetBookmark() const;
    bool BookmarkValid(const Bookmark& b) const;
    void GotoBookmark(const Bookmark& b);   // DataError "Record not found" when gone or outside the view

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // ---- editing
    // A new row at the cursor. Under a master row being inserted, that row is posted first.
    void Insert();
    void Append();   // a new row at the end of the view (likewise)
    void Edit();
    void Post();   // BeforePost may veto; a failed post leaves the row in edit or insert
    void Cancel();
    void Delete();   // cursor moves to the next row (the previous one at the end)
    // Post a modified pending edit, cancel an unmodified one.
    void CheckBrowseMode();

    // ---- events
    // Runs before a new row is started (Insert, Append, Edit of an empty view); raising there
    // starts nothing.
    std::function<void(Table&)> BeforeInsert;
    std::function<void(Table&)> AfterInsert;
    std::function<void(Table&)> BeforePost;
    std::function<void(Table&)> BeforeDelete;
    std::function<void(Table&)> AfterScroll;
    // Computes the calculated fields of the active record: set them with FieldByName(...).Set...
    std::function<void(Table&)> OnCalcFields;

    // ---- clone cursors
    // An own cursor over the same rows, with no order, range, master restriction or events,
    // placed on this table's current row.
    std::unique_ptr<Table> CloneCursor();

    // ---- data packets
    void SaveToStream(std::string& out) const;   // appends one packet
    // Closes the table, reads one packet from the whole span and opens the table.
    // Any fault of the packet raises DataError and leaves the table closed.
    void LoadFromStream(std::string_view packet);
    // Closes this table and opens it on the rows of `other`, a table of the same fields made the
    // same way (cursor order, master link, orders kept) and open, which is left closed and empty.
    // Neither may have clone cursors. DataError when the fields differ.
    void TakeRowsOf(Table& other);
    // An index order kept up to date from now on and built with every load, so that the first
    // search by these fields ("A;B") costs no more than any later one.
    void KeepOrder(const std::string& fieldNames);
    // The fields ("A;B") of each index order the store keeps up to date, oldest first.
    std::vector<std::string> StoreOrders() const;

    // ---- whole-store access (ignores order, range and master restriction)
    std::size_t StoreRowCount() const;
    // Stored rows whose fields ("A;B") hold the values, through the index order by those fields;
    // DataError for a value a field cannot hold, as a range over them would give.
    int StoreCount(const std::string& fields, const std::vector<Variant>& values) const;
    // Largest non-null value of an integer field over every stored row; `empty` when none.
    std::int64_t StoreMaxInt(int field, std::int64_t empty) const;

    // ---- for displays (models): positions count the row being inserted
    void AddListener(TableListener* l);
    void RemoveListener(TableListener* l);
    int ViewCount() const;
    int CurrentPos() const;   // -1 without a current row
    int InsertPos() const;    // place of the row being inserted, -1 when not inserting
    // Makes the row at `pos` current (posting or cancelling a pending edit first).
    void MoveTo(int pos);
    // Value and display text of the row at `pos`, with its calculated fields computed afresh.
    Variant ValueAt(int pos, int field);
    std::string DisplayTextAt(int pos, int field);
    // Fires the calculation for the active record again (e.g. after a reference table changed).
    void RefreshCurrent();
    // A count that moves whenever a table that rows have been looked up in changes: calculated
    // values read before it moved may show a reference as it was.
    static std::uint64_t LookedUpChange();
    // Called each time that count moves, on the thread that changed the table and in the middle
    // of the change: a display only arranges to read its values again later. Null for none.
    static void SetLookedUpChangeHook(void (*hook)());

    // Waits until every index order of the table's rows is built, building those a load left for
    // later that nobody has begun.
    void SettleOrders();

    struct Impl;

private:
    friend class Field;
    friend class RowStore;
    friend class LaterOrders;
    friend class TableLoader;
    friend class TableSaver;
    // Before the cursor moves: the detail tables' pending edits, then this table's own.
    void LeaveRow();
    std::string name_;
    std::unique_ptr<Impl> p_;
    State state_ = State::Inactive;
    bool modified_ = false;
    bool bof_ = true, eof_ = true;
    int disableCount_ = 0;
    std::string indexNames_;
    DataSource* master_ = nullptr;
    bool hasRange_ = false;

    Table(std::string name, std::shared_ptr<RowStore> store);
    void StartInsert(int pos);
    void Step(bool forward);
    void PrepareInsert();
    std::uint32_t FindRow(const std::string& keyFields, const std::vector<Variant>& values);
    std::uint32_t FindRowByInt(int field, std::int64_t key);
    void CopyFound(std::uint32_t row, int resultField, const Field& target);
};

// Runs DisableControls/EnableControls on every path.
class ControlsFreeze {
public:
    explicit ControlsFreeze(Table& t) : t_(t) { t_.DisableControls(); }
    ~ControlsFreeze() { t_.EnableControls(); }
    ControlsFreeze(const ControlsFreeze&) = delete;
    ControlsFreeze& operator=(const ControlsFreeze&) = delete;

private:
    Table& t_;
};

}   // namespace nb
