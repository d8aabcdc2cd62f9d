#pragma once
// A table's packet saved and loaded in parts, for the store file, which saves and loads its
// tables side by side on several threads: the packet measured, then written a part on each
// thread; the rows read by several threads at once, then each index order built on a thread
// of its own. Used by data/StoreFile.cpp, by the table's own whole-packet SaveToStream and
// LoadFromStream, and by their tests; the rest of the program sees a table only as a cursor.
//
// Every step touches only its table's own store (and the shared text pool, which takes its
// own lock), so different tables may run them on different threads at once. Table::Close
// before a load and Table::Open after it tell the cursors and the displays, on one thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "data/table/PacketSource.h"
#include "data/table/Table.h"

namespace nb {

// A packet's size and the bytes of each stretch of rows written side by side (one stretch for
// a small table), as measured for the rows as they stand: part i holds the rows from place
// partFrom[i] of the stored order up to partFrom[i + 1].
struct PacketPlan {
    std::size_t size = 0;
    std::vector<std::size_t> partBytes;
    std::vector<std::size_t> partFrom;
};

// Writes the packet of an open table.
class TableSaver {
public:
    explicit TableSaver(const Table& table) : t_(table) {}

    // The packet measured before it is written: a big table in parts side by side by default.
    PacketPlan PlanPacket() const;
    PacketPlan PlanPacket(std::size_t parts) const;
    // Writes exactly plan.size bytes, each part where the plan puts it; the rows must not have
    // changed since the plan was made.
    void WritePacket(char* dst, const PacketPlan& plan) const;

    // The same packet a piece at a time, for a writer that holds only a few pieces at once: the
    // header, then each part of a plan cut into parts of about `pieceBytes` (any part on any
    // thread), then the check value. The header and each part return the check value of their
    // own bytes; Crc32cCombine joins them, in order, into the value WriteCheck ends the packet
    // with. The rows must not change while the pieces are written.
    PacketPlan PlanPieces(std::size_t pieceBytes) const;
    std::size_t HeaderBytes() const;
    std::uint32_t WritePacketHeader(char* dst) const;                                     // HeaderBytes() bytes
    std::uint32_t WritePart(const PacketPlan& plan, std::size_t part, char* dst) const;   // plan.partBytes[part]
    static constexpr std::size_t kCheckBytes = 4;
    static void WriteCheck(std::uint32_t check, char* dst);   // kCheckBytes bytes

private:
    const Table& t_;
};

// Reads a packet into a closed table and builds its index orders.
class TableLoader {
public:
    explicit TableLoader(Table& table) : t_(table) {}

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
    // its master link) or that Table::KeepOrder asked for; returns their count.
    std::size_t PrepareOrders();
    void BuildOrder(std::size_t order);   // 0 <= order < PrepareOrders()

private:
    Table& t_;
};

}   // namespace nb
