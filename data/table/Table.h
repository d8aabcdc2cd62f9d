#pragma once
// The in-memory table component: typed fields, a shared row store, cursors with their own
// index order, master restriction, range and current row, edit states, events, clone
// cursors and binary data packets. Standard library only.
//
// A Table object is one cursor. The rows live in a RowStore shared by the table and all
// of its clone cursors. Every index order in use is kept as an order-statistic tree over
// the store, so moves, ranges, master changes and positions cost O(log n), and inserts,
// posts and deletes keep every index in order without re-sorting.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// ---- Field definitions -----------------------------------------------------------

enum class FieldType : std::uint8_t { Integer = 1, Smallint = 2, Text = 3, Decimal = 4, DateTime = 5 };
enum class FieldKind : std::uint8_t { Data, Calc };

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Integer;
    int size = 0;    // Text: N characters; Decimal: declared precision p (0 = none)
    int scale = 0;   // Decimal: declared scale s (4 when none is declared)
    FieldKind kind = FieldKind::Data;
    bool visible = true;         // shown by grids that build their columns from the table
    std::string displayLabel;    // column caption; the name when empty
    int displayWidth = 0;        // characters; 0 = default
    std::string displayFormat;   // e.g. "0.##"; empty = plain
    bool readOnly = false;

    static FieldDef Make(std::string n, FieldType t, int size = 0, int scale = 0) {
        FieldDef d;
        d.name = std::move(n);
        d.type = t;
        d.size = size;
        d.scale = scale;
        return d;
    }
    static FieldDef Int(std::string n) { return Make(std::move(n), FieldType::Integer); }
    static FieldDef Small(std::string n) { return Make(std::move(n), FieldType::Smallint); }
    static FieldDef Text(std::string n, int chars) { return Make(std::move(n), FieldType::Text, chars); }
    static FieldDef Dec(std::string n, int p, int s) { return Make(std::move(n), FieldType::Decimal, p, s); }
    static FieldDef Date(std::string n) { return Make(std::move(n), FieldType::DateTime); }
    FieldDef& Calc() {
        kind = FieldKind::Calc;
        return *this;
    }
    FieldDef& Hidden() {
        visible = false;
        return *this;
    }
    FieldDef& Label(std::string l) {
        displayLabel = std::move(l);
        return *this;
    }
    FieldDef& Width(int w) {
        displayWidth = w;
        return *this;
    }
    FieldDef& Format(std::string f) {
        displayFormat = std::move(f);
        return *this;
    }
    // Places kept: 4, or 2 for a two-place decimal.
    int Places() const { return (type == FieldType::Decimal && scale < 4) ? scale : 4; }
    const std::string& Caption() const { return displayLabel.empty() ? name : displayLabel; }
};

// ---- Fields --------------------------------------------------------------------------

// A light handle on one field of a table's active record (the current row, the row being
// edited or inserted, or the row whose calculated fields are being computed).
class Field {
public:
    Field(Table* t, int index) : t_(t), i_(index) {}
    Field() = default;

    int Index() const { return i_; }
    const FieldDef& Def() const;
    const std::string& Name() const { return Def().name; }
    FieldType Type() const { return Def().type; }

    bool IsNull() const;
    std::int32_t AsInteger() const;   // null reads 0; decimals rounded half to even
    std::int64_t AsInt64() const;
    double AsFloat() const;          // null reads 0
    std::int64_t AsScaled() const;   // decimals: value x 10^4; integers x 10^4
    double AsDateTime() const;
    std::string AsString() const;   // null reads ""; decimals "12.5"; dates "dd.mm.yyyy hh:nn:ss"
    Variant Value() const;
    // Text as shown: display format and the program's decimal separator applied.
    std::string DisplayText() const;
    // For displays that keep a copy of the rows: one identity per distinct text, the same for
    // equal texts for the life of the program; null for an empty cell or a field that is not text.
    const void* TextIdentity() const;

    // Setting needs edit or insert state (calculated fields: only while they are computed).
    // A value the field cannot hold is refused with DataError and the field keeps its value.
    void SetAsInteger(std::int64_t v) const;
    void SetAsFloat(double v) const;
    void SetAsScaled(std::int64_t scaled) const;
    void SetAsDateTime(double days) const;
    void SetAsString(std::string_view utf8) const;   // numbers accept ',' and '.'; "" sets null
    void SetValue(const Variant& v) const;
    // The value of another field, as SetValue(source.Value()) sets it; a cell that fits as it
    // is is copied without being turned into a value and back.
    void SetFrom(const Field& source) const;
    void Clear() const;

private:
    friend class Table;
    void CheckSettable() const;
    void Put(bool has, std::uint64_t cell) const;   // the store's cell, or null
    Table* t_ = nullptr;
    int i_ = -1;
};

// ---- Change notifications ---------------------------------------------------------------

// What a display bound to a cursor is told. Positions are 0-based within the cursor's view,
// counting a row being inserted (not yet posted) at its place. Held back while controls are
// disabled; then one ViewReset and one CurrentChanged are sent.
class TableListener {
public:
    virtual ~TableListener() = default;
    virtual void RowAboutToBeInserted(int /*pos*/) {}
    virtual void RowInserted(int /*pos*/) {}
    virtual void RowAboutToBeRemoved(int /*pos*/) {}
    virtual void RowRemoved(int /*pos*/) {}
    // A row changed its place: `from` before the move, `to` its place after the move.
    virtual void RowAboutToMove(int /*from*/, int /*to*/) {}
    virtual void RowMoved(int /*from*/, int /*to*/) {}
    virtual void RowChanged(int /*pos*/) {}
    virtual void ViewReset() {}
    virtual void CurrentChanged() {}   // current row or state changed
    // Before the table moves, inserts, deletes or posts: a display writes what its open cell
    // editor holds into the active record now; throwing (a refused value) stops the operation.
    virtual void UpdateRecord() {}
    // Before the pending edit is cancelled: a display drops its open cell editor unwritten.
    virtual void DiscardEditor() {}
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

// ---- Data packets -------------------------------------------------------------------------------

// What the check value of a packet says: a version 2 packet whose CRC-32C holds or fails, a
// version 1 packet (written before packets carried one), or bytes that are not a packet at all.
enum class PacketCheck { Good, Failed, Unchecked, NotAPacket };
PacketCheck CheckPacket(std::string_view packet);

// The bytes of one packet for a load: in memory, or read from a file a stretch at a time.
class PacketSource {
public:
    virtual ~PacketSource() = default;
    virtual std::size_t Size() const = 0;
    // The n bytes from `offset` on, into dst; throws std::runtime_error when they cannot be read.
    virtual void ReadAt(std::size_t offset, char* dst, std::size_t n) = 0;
    // Every byte, when they are in memory already (then ReadAt is never needed); else nullptr.
    virtual const char* InMemory() const { return nullptr; }
    // How many bytes a load reads at a time.
    virtual std::size_t Stretch() const { return std::size_t{4} << 20; }
};

class MemoryPacket : public PacketSource {
public:
    explicit MemoryPacket(std::string_view bytes) : bytes_(bytes) {}
    std::size_t Size() const override { return bytes_.size(); }
    void ReadAt(std::size_t offset, char* dst, std::size_t n) override;
    const char* InMemory() const override { return bytes_.data(); }

private:
    std::string_view bytes_;
};

// ---- The table (a cursor) ----------------------------------------------------------------------

// A packet's size and the bytes of each stretch of rows written side by side (one stretch for
// a small table), as measured for the rows as they stand.
struct PacketPlan {
    std::size_t size = 0;
    std::vector<std::size_t> partBytes;
};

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
    // The packet measured before it is written: a big table in parts side by side by default.
    PacketPlan PlanPacket() const;
    PacketPlan PlanPacket(std::size_t parts) const;
    // Writes exactly plan.size bytes, each part where the plan puts it; the rows must not have
    // changed since the plan was made.
    void WritePacket(char* dst, const PacketPlan& plan) const;
    // Closes the table, reads one packet from the whole span and opens the table.
    // Any fault of the packet raises DataError and leaves the table closed.
    void LoadFromStream(std::string_view packet);

    // The same load in steps, so that the tables of a store can load side by side: LoadRows,
    // PrepareOrders and BuildOrder touch only this table's own store (and the shared text pool,
    // which takes its own lock), so different tables may run them on different threads at once.
    // Close before them and Open after them tell the cursors and the displays, on one thread.
    //
    // Reads the rows of a closed table; any fault raises DataError and leaves no rows.
    void LoadRows(PacketSource& packet);
    // The same for a big packet, in parts that several threads read at once. PlanRows walks the
    // packet once and checks it; each part it finds on the way is handed to `found` at once, so
    // LoadRowPart can read it on another thread while the walk goes on. FinishRows, once every
    // part found is read, settles the rows, or reads the packet whole when the walk did not get
    // through (a damaged packet): it raises the fault a whole read would have met first.
    void PlanRows(PacketSource& packet, std::size_t partBytes, const std::function<void(std::size_t part)>& found);
    void LoadRowPart(std::size_t part);
    void FinishRows();
    // Makes ready, unbuilt, every index order that a cursor of the table uses (with and without
    // its master link) or that KeepOrder asked for; returns their count.
    std::size_t PrepareOrders();
    void BuildOrder(std::size_t order);   // 0 <= order < PrepareOrders()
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

    struct Impl;

private:
    friend class Field;
    friend class RowStore;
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
