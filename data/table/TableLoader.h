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

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
    // True when a cursor of the table cannot open without that order: its index, with or
    // without its master link, when it has a master link or calculated fields.
    bool OrderShown(std::size_t order) const;
    // Leaves the order unbuilt, to be built by a LaterOrders builder or at its first use, the
    // same as BuildOrder would build it.
    void LeaveOrder(std::size_t order);
    // Frees the buffer that this thread's reads of packets from a file keep for its next read.
    static void ForgetReadBuffer();

private:
    Table& t_;
};

// Builds, on threads of its own, the index orders that a load left for later, from the moment
// each table's rows are read, so that a start waits only for the orders its first screen shows.
// The threads run at a low priority: on a machine with few cores the load and the windows go
// first, and cores that the load leaves idle build the orders meanwhile. Whoever needs such an
// order first builds it at once or waits for the build under way, and every change of a table's
// rows waits until all of its orders are built (RowStore), so nothing depends on which comes
// first. Stop, and the end of the object, joins the threads: the orders they have not begun are
// then built at their first use.
class LaterOrders {
public:
    LaterOrders() = default;
    ~LaterOrders();
    LaterOrders(const LaterOrders&) = delete;
    LaterOrders& operator=(const LaterOrders&) = delete;

    // A table whose rows are read: its orders left for later are built from now on, after those
    // of the tables offered before it. Safe from several threads at once.
    void Offer(Table& table);
    void Stop();
    // Runs on a builder thread just before it builds an order of `table` ("A;B" its fields);
    // tests hold the builds back with it. Set it while no thread runs.
    std::function<void(const std::string& table, const std::string& fields)> beforeBuild;
    std::size_t threads = 0;   // 0: one for every core but one, and at least one
    // Callers waiting, in the tables offered since the last Stop, for an order a thread has begun.
    std::size_t Waiters();

private:
    // The stores stay alive while a thread builds in them, even when their tables go meanwhile.
    struct Job {
        std::shared_ptr<RowStore> store;
        std::string table;
    };
    void Run();
    std::mutex mutex_;
    std::condition_variable offered_;
    std::vector<Job> jobs_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
    std::size_t trimmedAt_ = 0;   // the jobs there were when the freed heap was last given back
};

}   // namespace nb
