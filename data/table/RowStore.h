#pragma once
// Inner parts of the table component: interned texts and the shared row store with its
// orders. Used only by Table.cpp, Packet.cpp and their tests.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "data/table/Blocks.h"
#include "data/table/OrderTree.h"
#include "data/table/Table.h"

namespace nb {

// An interned Windows-1251 text. Equal texts share one Str, so cells copy by pointer and
// equality is a pointer test. Interned texts live as long as the program; interning is safe
// from several threads at once.
struct Str {
    std::uint32_t len;
    std::uint32_t hash;
    char data[1];
    std::string_view view() const { return {data, len}; }
};

const Str* InternCp1251(std::string_view cp);

// One cell: the raw 64 bits of an integer, a scaled decimal, a date (double bits) or a Str*.
using Cell = std::uint64_t;

inline Cell CellFromInt(std::int64_t v) { return static_cast<Cell>(v); }
inline std::int64_t CellInt(Cell c) { return static_cast<std::int64_t>(c); }
inline Cell CellFromDouble(double d) {
    Cell c;
    std::memcpy(&c, &d, 8);
    return c;
}
inline double CellDouble(Cell c) {
    double d;
    std::memcpy(&d, &c, 8);
    return d;
}
inline Cell CellFromStr(const Str* s) { return reinterpret_cast<std::uintptr_t>(s); }
inline const Str* CellStr(Cell c) { return reinterpret_cast<const Str*>(static_cast<std::uintptr_t>(c)); }

// A row's values outside the store: cells plus a null mask (bit f set = field f is null).
struct Record {
    std::vector<Cell> cells;
    std::uint64_t nulls = 0;
    bool IsNull(int f) const { return (nulls >> f) & 1u; }
    void SetNull(int f) {
        nulls |= (std::uint64_t{1} << f);
        cells[static_cast<size_t>(f)] = 0;
    }
    void Set(int f, Cell c) {
        nulls &= ~(std::uint64_t{1} << f);
        cells[static_cast<size_t>(f)] = c;
    }
};

int CompareCells(FieldType t, bool nullA, Cell a, bool nullB, Cell b);

// The cells of all rows, each chunk holding whole rows so that a row is contiguous. Rows below
// the count asked for by ResizeRows hold zeros until they are written.
class RowCells {
public:
    explicit RowCells(int fields) : F_(static_cast<std::size_t>(fields ? fields : 1)) {}
    Cell* Row(std::uint32_t slot) {
        ChunkPos p = ChunkPos::Of(slot);
        return chunks_[p.chunk].get() + p.offset * F_;
    }
    const Cell* Row(std::uint32_t slot) const {
        ChunkPos p = ChunkPos::Of(slot);
        return chunks_[p.chunk].get() + p.offset * F_;
    }
    void ResizeRows(std::size_t rows) {
        const std::size_t old = ready_;
        ResizeRowsForOverwrite(rows);
        for (std::size_t r = old; r < rows; ++r) std::fill_n(Row(static_cast<std::uint32_t>(r)), F_, Cell{0});
    }
    // Room for `rows` rows whose cells the caller writes, every one, before reading them.
    void ResizeRowsForOverwrite(std::size_t rows) {
        while (ChunkPos::Capacity(chunks_.size()) < rows) chunks_.emplace_back(ChunkPos::SizeOf(chunks_.size()) * F_);
        if (rows > ready_) ready_ = rows;
    }
    void clear() {
        chunks_.clear();
        ready_ = 0;
    }

private:
    std::size_t F_;
    std::size_t ready_ = 0;   // rows set so far
    std::vector<Block<Cell>> chunks_;
};

class PacketSource;

// A packet's rows being read in parts side by side (see TableLoader::PlanRows).
struct RowPlan {
    struct Column {
        int target;   // the table's field
        FieldType type;
    };
    struct MaxOf {
        bool known = true;
        bool any = false;
        std::int64_t value = 0;
    };
    struct Part {
        std::size_t offset = 0, end = 0;   // its bytes in the packet
        std::uint32_t firstRow = 0, rowEnd = 0;
        std::vector<MaxOf> maxes = {};
        std::string failure = {};
        bool failed = false;
        bool outOfMemory = false;
    };
    PacketSource* packet = nullptr;
    std::vector<Column> columns;
    std::size_t maskBytes = 0;
    std::uint32_t rows = 0;
    std::uint64_t firstSeq = 0;
    // Room for as many parts as the packet can have, made before the walk, so that the parts
    // already found stay where they are while it finds the next ones.
    std::vector<Part> parts;
    std::size_t found = 0;
    bool walked = false;   // the walk went through the whole packet and its check value holds
};

// The rows of a table and its clone cursors.
class RowStore {
public:
    explicit RowStore(std::vector<FieldDef> defs);

    std::vector<FieldDef> defs;
    int F = 0;
    bool active = false;

    RowCells cells;                 // per slot, F cells
    Chunked<std::uint64_t> nulls;   // per slot
    Chunked<std::uint64_t> seqs;    // per slot; 0 marks a free slot
    // Largest value of each integer field, kept up to date while it is known, so that a table's
    // first new key needs no scan.
    using MaxOf = RowPlan::MaxOf;
    std::vector<MaxOf> maxes;
    std::vector<std::uint32_t> freeSlots;
    std::uint64_t nextSeq = 1;
    std::size_t live = 0;
    std::uint64_t version = 1;   // bumped by every change of rows or orders
    // Bumped with the version of every store that rows have been looked up in. Calculated fields
    // show values of such rows, so values computed for a row stay good only while neither this
    // nor the row's own store version has moved.
    static std::atomic<std::uint64_t> anyChange;
    // Told each time anyChange moves (Table::SetLookedUpChangeHook).
    static std::atomic<void (*)()> anyChangeHook;
    bool lookedUp = false;
    void Changed() {
        ++version;
        if (lookedUp) {
            ++anyChange;
            if (void (*hook)() = anyChangeHook.load(std::memory_order_acquire)) hook();
        }
    }

    Tree order;   // the stored order
    // True while the stored order is the order of the slots (as after a load, and while rows are
    // only added at the end): the rows can then be walked without the tree.
    bool orderFollowsSlots = true;
    std::vector<std::unique_ptr<Tree>> indexes;   // every index order in use so far
    std::vector<Table*> cursors;
    std::unique_ptr<RowPlan> plan;   // while a load reads the rows in parts
    // While a load that read its rows in parts builds its index orders: the cells of each field
    // an order sorts by, one field's after another, by slot. The parts write them as they read
    // the rows, so the sorts read one short column each instead of every row's cells.
    // A whole-number field's column holds 32-bit values, which is all its cells can hold.
    struct KeyColumn {
        int field = 0;
        bool narrow = false;
        Block<Cell> cells;
        Block<std::int32_t> ints;
        KeyColumn(int f, FieldType type, std::size_t rows)
            : field(f), narrow(type == FieldType::Integer || type == FieldType::Smallint) {
            if (narrow)
                ints = Block<std::int32_t>(rows);
            else
                cells = Block<Cell>(rows);
        }
        void Set(std::uint32_t slot, Cell c) const {
            if (narrow)
                ints[slot] = static_cast<std::int32_t>(CellInt(c));
            else
                cells[slot] = c;
        }
        Cell At(std::uint32_t slot) const { return narrow ? CellFromInt(ints[slot]) : cells[slot]; }
    };
    std::vector<KeyColumn> keyColumns;
    const KeyColumn* KeyColumnOf(int field) const {
        for (const KeyColumn& k : keyColumns)
            if (k.field == field) return &k;
        return nullptr;
    }

    bool IsNull(std::uint32_t s, int f) const { return (nulls[s] >> f) & 1u; }
    Cell At(std::uint32_t s, int f) const { return cells.Row(s)[f]; }
    bool IsIntField(int f) const {
        return defs[static_cast<size_t>(f)].type == FieldType::Integer ||
               defs[static_cast<size_t>(f)].type == FieldType::Smallint;
    }
    std::int64_t MaxInt(int f, std::int64_t empty);
    bool Live(std::uint32_t s) const { return s < seqs.size() && seqs[s] != 0; }

    Tree& IndexFor(const std::vector<int>& fields);   // built on first use, or waited for (see BuildLater)
    // True when t may be used now: built, by the caller at once if its build was left for later
    // and has not begun, else waited for.
    bool Ready(Tree& t);
    // The order by `fields`, made ready without building it when it is new.
    Tree& PlanOrder(const std::vector<int>& fields);
    // Sorts every live row into t. Changes nothing else in the store, so that the orders of one
    // store can be built side by side.
    void BuildOrder(Tree& t);
    int CompareKeyed(const Tree& t, std::uint32_t a, std::uint32_t b) const;
    // Row s's value of field f as a key of a keyed order (see Tree::KeyBy), and a key record's
    // first value as what a descent of t looks for.
    std::uint64_t OrderKey(int f, std::uint32_t s) const;
    Tree::Probe ProbeOf(const Tree& t, const Record& key) const;
    // Compares the first n index fields of slot s with a key record (whose cells hold those
    // fields in index order).
    int ComparePrefix(const Tree& t, std::uint32_t s, const Record& key, int n) const;
    // The rows whose first n key fields equal `key`: their ranks [lo, hi), and the first of them
    // (NIL when there is none).
    std::uint32_t EqualRange(const Tree& t, const Record& key, int n, std::uint32_t& lo, std::uint32_t& hi) const;
    std::uint32_t KeyedRank(const Tree& t, std::uint32_t s) const;            // place to insert s
    void InsertKeyed(Tree& t, std::uint32_t s);                               // s at its place in t
    void SortSlots(const Tree& t, std::vector<std::uint32_t>& slots) const;   // into t's order
    // The same for slots in creation order, as after a load.
    void SortSlotsInSequence(const Tree& t, std::vector<std::uint32_t>& slots) const;

    // ---- index orders built after the load, on other threads (LaterOrders in TableLoader.h)
    // An order left unbuilt by a load, to be built by a builder thread or by its
    // first use, whichever comes first. The rows must not change until every one is built:
    // each change of them first calls SettleOrders.
    void BuildLater(Tree& t);
    // Builds one order left for later that nobody has begun, calling `begin` (when set) on this
    // thread once it is this thread's to build; false when none is left.
    bool BuildOneLater(const std::function<void(const Tree&)>& begin);
    // Every order left for later built, here or by the builder that has begun it, and the load's
    // key columns dropped: before any change of the rows.
    void SettleOrders();
    // Orders left for later that nobody has begun stay unbuilt for good (the rows are going);
    // those begun are waited for.
    void DropLaterOrders();
    // Orders left for later and not yet built (for tests and the builders).
    std::size_t LaterOrders() const { return laterCount_.load(std::memory_order_acquire); }
    // True while t is left for later and not yet built, without building or waiting for it.
    bool IsLater(const Tree& t);
    // The first live row in t's order, found by a pass over the rows instead of through t, which
    // need not be built; NIL when there is none.
    std::uint32_t FirstByScan(const Tree& t) const;
    // Callers waiting for an order a builder has begun (for tests).
    std::size_t LaterWaiters();
    // Waits while an order left for later is being built, here or elsewhere, building none itself;
    // true when none is left at all.
    bool AwaitBegunOrders();

    std::uint32_t Allocate();
    // Live slots in the stored order.
    std::vector<std::uint32_t> SlotsInOrder() const;
    // Puts a new slot into the stored order at `rank`.
    void PlaceInOrder(std::uint32_t slot, std::uint32_t rank);
    void Release(std::uint32_t s);
    void LoadRecord(std::uint32_t s, Record& r) const;
    void StoreRecord(std::uint32_t s, const Record& r);
    void ClearRows();

private:
    struct Later {
        Tree* tree;
        bool begun;
    };
    std::mutex laterMutex_;
    std::condition_variable laterBuilt_;
    std::vector<Later> later_;
    std::atomic<std::size_t> laterCount_{0};
    std::size_t laterWaiters_ = 0;
    // Builds the order of `entry`, which nobody has begun, with `lock` let go meanwhile, and
    // takes it off the list; a failed build is given back unbegun.
    void BuildTaken(std::unique_lock<std::mutex>& lock, Later& entry);
    void AwaitBuilders(std::unique_lock<std::mutex>& lock);   // until a build ends
};

}   // namespace nb
