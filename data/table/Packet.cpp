// The data packet: one table's field descriptors and rows, little-endian.
//
//   "NBPK"  u16 version = 2  u16 field count F  u32 row count R
//   F descriptors: u8 name length, name (ASCII), u8 type, u16 size, u8 scale, u8 flags (bit 0: calculated)
//   R rows: null bitmap of ceil(F/8) bytes (bit i set = field i null), then each non-null field:
//           Integer i32, Smallint i16, Text u16 byte length + Windows-1251 bytes,
//           Decimal i64 (value x 10^4), DateTime f64 (days since 1899-12-30)
//   u32 CRC-32C of every byte before it (version 2; version 1 packets end after their rows and
//   are still read)

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "data/table/Codec.h"
#include "data/table/Crc32c.h"
#include "data/table/LittleEndian.h"
#include "data/table/Messages.h"
#include "data/table/RowStore.h"
#include "data/table/Table.h"
#include "data/table/TableImpl.h"
#include "data/table/TableLoader.h"
#include "data/table/Threads.h"

namespace nb {

namespace {

constexpr char kMagic[4] = {'N', 'B', 'P', 'K'};
constexpr std::uint16_t kVersion = 2;
constexpr std::uint16_t kVersionWithoutCheck = 1;
constexpr std::size_t kCheckSize = 4;

// The buffer of the reader a thread had last, kept for its next one: a big packet is read in
// parts one after another on each thread, and fresh memory for every part's stretches would cost
// more than the reading itself.
std::vector<char>& SpareBuffer() {
    thread_local std::vector<char> spare;
    return spare;
}

// Reads a packet front to back. From memory it reads in place; from a file it takes a stretch
// at a time into a buffer of its own, so a load never holds more than a stretch of the file.
// Works out the check value of what it has read on the way.
class Reader {
public:
    // `total`: the bytes the rows are read from (the packet without its check value).
    // `origin`: where the bytes stand in their packet, for the messages.
    // `checks`: false for a part of a packet, whose check value the walk of the whole works out.
    Reader(PacketSource& src, std::size_t total, const std::string& table, std::size_t origin = 0, bool checks = true)
        : src_(src),
          total_(total),
          stretch_(std::max<std::size_t>(src.Stretch(), 16)),
          table_(table),
          origin_(origin),
          checks_(checks) {
        if (const char* all = src.InMemory()) {
            win_ = p_ = checked_ = all;
            end_ = all + total;
        } else
            buffer_.swap(SpareBuffer());
    }
    ~Reader() {
        if (buffer_.size() > SpareBuffer().size()) buffer_.swap(SpareBuffer());
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    std::size_t Pos() const { return base_ + static_cast<std::size_t>(p_ - win_); }
    std::size_t Left() const { return total_ - Pos(); }
    void Need(std::size_t n) {
        if (n > static_cast<std::size_t>(end_ - p_)) More(n);
    }
    std::uint8_t U8() {
        Need(1);
        return static_cast<std::uint8_t>(*p_++);
    }
    std::uint16_t U16() { return Take<std::uint16_t>(); }
    std::uint32_t U32() { return Take<std::uint32_t>(); }
    std::uint64_t U64() { return Take<std::uint64_t>(); }
    // Valid until the next read.
    std::string_view Bytes(std::size_t n) {
        Need(n);
        std::string_view v(p_, n);
        p_ += n;
        return v;
    }
    [[noreturn]] void Bad(const std::string& why) const {
        throw DataError(DamagedPacketText(table_, why, origin_ + Pos()));
    }
    // The bytes at hand from the reading place on, without reading more.
    const char* Here() const { return p_; }
    std::size_t AtHand() const { return static_cast<std::size_t>(end_ - p_); }
    void Skip(std::size_t n) { p_ += n; }   // n <= AtHand()

    // The check value of every byte of the rows' part, reading what is left of it.
    std::uint32_t CheckToEnd() {
        for (;;) {
            check_ = Crc32c(checked_, static_cast<std::size_t>(end_ - checked_), check_);
            checked_ = end_;
            const std::size_t seen = base_ + static_cast<std::size_t>(end_ - win_);
            if (seen >= total_) return check_;
            p_ = end_;
            Fill(0, std::min(stretch_, total_ - seen));
        }
    }

private:
    template <class T>
    T Take() {
        Need(sizeof(T));
        const T v = le::Get<T>(p_);
        p_ += sizeof(T);
        return v;
    }
    void More(std::size_t n) {
        if (n > Left()) Bad(kPacketCut);
        const std::size_t keep = static_cast<std::size_t>(end_ - p_);
        Fill(keep, std::min(std::max(n, stretch_), total_ - Pos()));
    }
    // Keeps the `keep` unread bytes and reads on until the buffer holds `want` bytes.
    void Fill(std::size_t keep, std::size_t want) {
        if (checks_) check_ = Crc32c(checked_, static_cast<std::size_t>(p_ - checked_), check_);
        const std::size_t at = Pos();
        if (want > buffer_.size()) {
            std::vector<char> bigger(want);
            if (keep) std::memcpy(bigger.data(), p_, keep);
            buffer_.swap(bigger);
        } else if (keep)
            std::memmove(buffer_.data(), p_, keep);
        src_.ReadAt(at + keep, buffer_.data() + keep, want - keep);
        base_ = at;
        win_ = p_ = checked_ = buffer_.data();
        end_ = win_ + want;
    }

    PacketSource& src_;
    std::size_t total_;
    std::size_t stretch_;
    const std::string& table_;
    std::size_t origin_;
    std::vector<char> buffer_;
    const char* win_ = nullptr;   // the bytes at hand, from packet offset base_ on
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    const char* checked_ = nullptr;   // the check value covers everything before this
    std::size_t base_ = 0;
    std::uint32_t check_ = 0;
    bool checks_ = true;
};

bool ValidCp1251(std::string_view s) { return s.empty() || !std::memchr(s.data(), 0x98, s.size()); }

std::size_t CharCount(std::string_view cp) { return cp.size(); }

}   // namespace

PacketCheck CheckPacket(std::string_view packet) {
    if (packet.size() < 6 || std::memcmp(packet.data(), kMagic, 4) != 0) return PacketCheck::NotAPacket;
    const std::uint16_t version = le::Get16(packet.data() + 4);
    if (version == kVersionWithoutCheck) return PacketCheck::Unchecked;
    if (version != kVersion) return PacketCheck::NotAPacket;
    if (packet.size() < 6 + kCheckSize) return PacketCheck::Failed;
    const std::size_t body = packet.size() - kCheckSize;
    return Crc32c(packet.data(), body) == le::Get32(packet.data() + body) ? PacketCheck::Good : PacketCheck::Failed;
}

namespace {

// The rows of the stored order, in stretches that threads can take one each: by slot while the
// stored order is the slots' own, otherwise by place in the order.
struct StoredRows {
    const RowStore& s;
    std::size_t Places() const { return s.orderFollowsSlots ? s.seqs.size() : s.live; }
    template <class Fn>
    void Each(std::size_t from, std::size_t to, Fn fn) const {
        EachAt(from, to, [&](std::uint32_t x, std::size_t) { fn(x); });
    }
    // The same, with the place after each row: fn(row, place + 1).
    template <class Fn>
    void EachAt(std::size_t from, std::size_t to, Fn fn) const {
        if (from >= to) return;
        if (s.orderFollowsSlots) {
            for (std::size_t x = from; x < to; ++x)
                if (s.seqs[x] != 0) fn(static_cast<std::uint32_t>(x), x + 1);
            return;
        }
        std::uint32_t x = s.order.Select(static_cast<std::uint32_t>(from));
        for (std::size_t k = from; k < to && x != NIL; ++k, x = s.order.Succ(x)) fn(x, k + 1);
    }
    // Where part i of `parts` begins.
    std::size_t PartStart(std::size_t i, std::size_t parts) const { return Places() * i / parts; }
    // The bytes the rows of each part take in a packet, measured side by side when there are parts.
    std::vector<std::size_t> PartBytes(std::size_t parts) const;
    // Parts of about `pieceBytes` each (a row is never cut), measured side by side in `stretches`.
    void CutPieces(std::size_t pieceBytes, std::size_t stretches, PacketPlan& plan) const;
};

// The bytes a row takes in a packet: its null mask, fixed sizes by type, and its texts' lengths.
class RowSizer {
public:
    explicit RowSizer(const RowStore& s) : s_(s), maskBytes_((static_cast<std::size_t>(s.F) + 7) / 8) {
        for (int f = 0; f < s.F; ++f) {
            const std::uint64_t bit = std::uint64_t{1} << f;
            switch (s.defs[static_cast<size_t>(f)].type) {
            case FieldType::Integer: m4_ |= bit; break;
            case FieldType::Smallint: m2_ |= bit; break;
            case FieldType::Decimal:
            case FieldType::DateTime: m8_ |= bit; break;
            case FieldType::Text:
                mText_ |= bit;
                texts_.push_back(f);
                break;
            }
        }
    }
    std::size_t operator()(std::uint32_t x) {
        const std::uint64_t present = ~s_.nulls[x];
        // Rows mostly share one pattern of empty fields: its fixed size is worked out once.
        if (present != lastPresent_ || !known_) {
            known_ = true;
            lastPresent_ = present;
            lastFixed_ = maskBytes_ + 4 * static_cast<std::size_t>(std::popcount(present & m4_)) +
                         2 * static_cast<std::size_t>(std::popcount(present & (m2_ | mText_))) +
                         8 * static_cast<std::size_t>(std::popcount(present & m8_));
        }
        std::size_t n = lastFixed_;
        if (present & mText_) {
            const Cell* row = s_.cells.Row(x);
            for (int f : texts_)
                if ((present >> f) & 1u) n += CellStr(row[f])->len;
        }
        return n;
    }

private:
    const RowStore& s_;
    std::size_t maskBytes_;
    std::uint64_t m4_ = 0, m2_ = 0, m8_ = 0, mText_ = 0;
    std::vector<int> texts_;
    bool known_ = false;
    std::uint64_t lastPresent_ = 0;
    std::size_t lastFixed_ = 0;
};

std::vector<std::size_t> StoredRows::PartBytes(std::size_t parts) const {
    std::vector<std::size_t> bytes(parts, 0);
    auto measure = [&](std::size_t i) {
        RowSizer sizeOf(s);
        Each(PartStart(i, parts), PartStart(i + 1, parts), [&](std::uint32_t x) { bytes[i] += sizeOf(x); });
    };
    if (parts == 1)
        measure(0);
    else
        SideBySide(parts, measure);
    return bytes;
}

void StoredRows::CutPieces(std::size_t pieceBytes, std::size_t stretches, PacketPlan& plan) const {
    std::vector<PacketPlan> cut(stretches);
    auto measure = [&](std::size_t i) {
        RowSizer sizeOf(s);
        const std::size_t to = PartStart(i + 1, stretches);
        PacketPlan& c = cut[i];
        c.partFrom.push_back(PartStart(i, stretches));
        std::size_t bytes = 0;
        EachAt(c.partFrom.back(), to, [&](std::uint32_t x, std::size_t next) {
            bytes += sizeOf(x);
            if (bytes < pieceBytes) return;
            c.partBytes.push_back(bytes);
            c.partFrom.push_back(next);
            bytes = 0;
        });
        if (bytes > 0 || c.partBytes.empty()) {
            c.partBytes.push_back(bytes);
            c.partFrom.push_back(to);
        }
        c.partFrom.back() = to;   // places after the last row cut hold none
    };
    if (stretches == 1)
        measure(0);
    else
        SideBySide(stretches, measure);
    plan.partFrom.assign(1, 0);
    plan.partBytes.clear();
    for (const PacketPlan& c : cut) {
        plan.partBytes.insert(plan.partBytes.end(), c.partBytes.begin(), c.partBytes.end());
        plan.partFrom.insert(plan.partFrom.end(), c.partFrom.begin() + 1, c.partFrom.end());
    }
}

std::size_t HeaderSize(const RowStore& s) {
    std::size_t n = 4 + 2 + 2 + 4;
    for (const FieldDef& d : s.defs) n += 1 + d.name.size() + 1 + 2 + 1 + 1;
    return n;
}

char* WriteHeader(const RowStore& s, char* p) {
    std::memcpy(p, kMagic, 4);
    p += 4;
    p = le::Put16(p, kVersion);
    p = le::Put16(p, static_cast<std::uint16_t>(s.F));
    p = le::Put32(p, static_cast<std::uint32_t>(s.live));
    for (const FieldDef& d : s.defs) {
        *p++ = static_cast<char>(d.name.size());
        std::memcpy(p, d.name.data(), d.name.size());
        p += d.name.size();
        *p++ = static_cast<char>(d.type);
        const std::uint16_t sz =
            (d.type == FieldType::Text || d.type == FieldType::Decimal) ? static_cast<std::uint16_t>(d.size) : 0;
        p = le::Put16(p, sz);
        *p++ = static_cast<char>(d.type == FieldType::Decimal ? (d.size > 0 ? d.scale : 4) : 0);
        *p++ = static_cast<char>(d.kind == FieldKind::Calc ? 1 : 0);
    }
    return p;
}

// Writes rows as a packet holds them.
class RowWriter {
public:
    explicit RowWriter(const RowStore& s) : s_(s), maskBytes_((static_cast<std::size_t>(s.F) + 7) / 8) {
        for (const FieldDef& d : s.defs) types_.push_back(d.type);
    }
    char* operator()(std::uint32_t x, char* p) const {
        const std::uint64_t nulls = s_.nulls[x];
        std::memcpy(p, &nulls, maskBytes_);
        p += maskBytes_;
        const Cell* cells = s_.cells.Row(x);
        for (int f = 0; f < s_.F; ++f) {
            if ((nulls >> f) & 1u) continue;
            const Cell c = cells[f];
            switch (types_[static_cast<size_t>(f)]) {
            case FieldType::Integer:
                p = le::Put32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(CellInt(c))));
                break;
            case FieldType::Smallint:
                p = le::Put16(p, static_cast<std::uint16_t>(static_cast<std::int16_t>(CellInt(c))));
                break;
            case FieldType::Text: {
                const Str* str = CellStr(c);
                p = le::Put16(p, static_cast<std::uint16_t>(str->len));
                std::memcpy(p, str->data, str->len);
                p += str->len;
                break;
            }
            case FieldType::Decimal: p = le::Put64(p, static_cast<std::uint64_t>(CellInt(c))); break;
            case FieldType::DateTime: p = le::Put64(p, c); break;
            }
        }
        return p;
    }

private:
    const RowStore& s_;
    std::size_t maskBytes_;
    std::vector<FieldType> types_;
};

// Tables from this many rows on are measured and written in parts side by side.
constexpr std::size_t kRowsForParts = 200000;

// The stretches a table is measured in side by side.
std::size_t Stretches(std::size_t places) {
    return places >= kRowsForParts ? std::min(UsableCores(), places / (kRowsForParts / 2)) : 1;
}

}   // namespace

PacketPlan TableSaver::PlanPacket() const {
    // A big table is measured and written in parts side by side.
    return PlanPacket(Stretches(StoredRows{*t_.p_->store}.Places()));
}

PacketPlan TableSaver::PlanPacket(std::size_t parts) const {
    if (!t_.Active()) throw DataError(kClosedDataset);
    const RowStore& s = *t_.p_->store;
    const StoredRows rows{s};
    PacketPlan plan;
    parts = std::max<std::size_t>(1, std::min(parts, rows.Places()));
    plan.partBytes = rows.PartBytes(parts);
    for (std::size_t i = 0; i <= parts; ++i) plan.partFrom.push_back(rows.PartStart(i, parts));
    plan.size = HeaderSize(s) + kCheckSize;
    for (std::size_t b : plan.partBytes) plan.size += b;
    return plan;
}

PacketPlan TableSaver::PlanPieces(std::size_t pieceBytes) const {
    if (!t_.Active()) throw DataError(kClosedDataset);
    const RowStore& s = *t_.p_->store;
    const StoredRows rows{s};
    PacketPlan plan;
    rows.CutPieces(std::max<std::size_t>(1, pieceBytes), Stretches(rows.Places()), plan);
    plan.size = HeaderSize(s) + kCheckSize;
    for (std::size_t b : plan.partBytes) plan.size += b;
    return plan;
}

std::size_t TableSaver::HeaderBytes() const {
    if (!t_.Active()) throw DataError(kClosedDataset);
    return HeaderSize(*t_.p_->store);
}

std::uint32_t TableSaver::WritePacketHeader(char* dst) const {
    if (!t_.Active()) throw DataError(kClosedDataset);
    const RowStore& s = *t_.p_->store;
    const char* end = nb::WriteHeader(s, dst);
    if (static_cast<std::size_t>(end - dst) != HeaderSize(s)) throw DataError(PacketWriteText(t_.name_));
    return Crc32c(dst, static_cast<std::size_t>(end - dst));
}

std::uint32_t TableSaver::WritePart(const PacketPlan& plan, std::size_t part, char* dst) const {
    if (!t_.Active()) throw DataError(kClosedDataset);
    const RowStore& s = *t_.p_->store;
    const StoredRows rows{s};
    const RowWriter row(s);
    // The check value is worked out behind the writer a stretch at a time, while the bytes are
    // still in the cache.
    constexpr std::ptrdiff_t kCheckStretch = 96 * 1024;
    char* end = dst;
    const char* checked = dst;
    std::uint32_t check = 0;
    rows.Each(plan.partFrom.at(part), plan.partFrom.at(part + 1), [&](std::uint32_t x) {
        if (end - checked >= kCheckStretch) {
            check = Crc32c(checked, static_cast<std::size_t>(end - checked), check);
            checked = end;
        }
        end = row(x, end);
    });
    if (end != dst + plan.partBytes[part]) throw DataError(PacketWriteText(t_.name_));
    return Crc32c(checked, static_cast<std::size_t>(end - checked), check);
}

void TableSaver::WriteCheck(std::uint32_t check, char* dst) { le::Put32(dst, check); }

void Table::SaveToStream(std::string& out) const {
    const TableSaver saver(*this);
    const PacketPlan plan = saver.PlanPacket();
    const std::size_t start = out.size();
    out.resize(start + plan.size);
    saver.WritePacket(out.data() + start, plan);
}

void TableSaver::WritePacket(char* dst, const PacketPlan& plan) const {
    if (!t_.Active()) throw DataError(kClosedDataset);
    const RowStore& s = *t_.p_->store;
    const StoredRows rows{s};
    char* const body = WriteHeader(s, dst);
    const RowWriter row(s);
    const std::size_t places = rows.Places();
    const std::size_t size = plan.size, parts = plan.partBytes.size();
    char* end = body;
    std::uint32_t check = 0;
    if (parts <= 1) {
        // The check value is worked out behind the writer a stretch at a time, while the bytes
        // are still in the cache.
        constexpr std::ptrdiff_t kCheckStretch = 96 * 1024;
        const char* checked = dst;
        rows.Each(0, places, [&](std::uint32_t x) {
            if (end - checked >= kCheckStretch) {
                check = Crc32c(checked, static_cast<std::size_t>(end - checked), check);
                checked = end;
            }
            end = row(x, end);
        });
        check = Crc32c(checked, static_cast<std::size_t>(end - checked), check);
    } else {
        // Each part written at the place its measured size gives it, on threads side by side.
        auto from = [&](std::size_t i) { return rows.PartStart(i, parts); };
        std::vector<char*> at(parts + 1, body);
        for (std::size_t i = 0; i < parts; ++i) at[i + 1] = at[i] + plan.partBytes[i];
        if (static_cast<std::size_t>(at[parts] - dst) + kCheckSize != size) throw DataError(PacketWriteText(t_.name_));
        std::vector<char*> ends(parts);
        SideBySide(parts, [&](std::size_t i) {
            char* p = at[i];
            rows.Each(from(i), from(i + 1), [&](std::uint32_t x) { p = row(x, p); });
            ends[i] = p;
        });
        for (std::size_t i = 0; i < parts; ++i)
            if (ends[i] != at[i + 1]) throw DataError(PacketWriteText(t_.name_));
        end = at[parts];
        check = Crc32c(dst, static_cast<std::size_t>(end - dst), 0);
    }
    if (static_cast<std::size_t>(end - dst) + kCheckSize != size) throw DataError(PacketWriteText(t_.name_));
    end = le::Put32(end, check);
    if (static_cast<std::size_t>(end - dst) != size) throw DataError(PacketWriteText(t_.name_));
}

void MemoryPacket::ReadAt(std::size_t offset, char* dst, std::size_t n) {
    if (offset > bytes_.size() || n > bytes_.size() - offset) throw DataError(kPacketCut);
    std::memcpy(dst, bytes_.data() + offset, n);
}

void Table::LoadFromStream(std::string_view packet) {
    Close();
    MemoryPacket bytes(packet);
    TableLoader loader(*this);
    loader.LoadRows(bytes);
    try {
        const std::size_t orders = loader.PrepareOrders();
        for (std::size_t i = 0; i < orders; ++i) loader.BuildOrder(i);
    } catch (...) {
        p_->store->ClearRows();
        throw;
    }
    Open();
}

namespace {

// Where the rows of a packet are, and how they are laid out.
struct Frame {
    std::size_t total = 0;   // the bytes before the check value (every byte for a version 1 packet)
    bool checked = false;
    std::uint32_t expected = 0;
};

Frame FrameOf(PacketSource& packet, const std::string& table) {
    // A version 2 packet is read only when its check value holds; the rows end before it.
    Frame f;
    const std::size_t size = packet.Size();
    f.total = size;
    if (size >= 6) {
        char head[6];
        packet.ReadAt(0, head, sizeof head);
        if (std::memcmp(head, kMagic, 4) == 0 && le::Get16(head + 4) == kVersion) {
            if (size < 6 + kCheckSize) throw DataError(FailedCheckText(table));
            char tail[kCheckSize];
            packet.ReadAt(size - kCheckSize, tail, kCheckSize);
            f.expected = le::Get32(tail);
            f.total = size - kCheckSize;
            f.checked = true;
        }
    }
    return f;
}

struct Header {
    std::vector<RowPlan::Column> columns;
    std::uint16_t F = 0;
    std::uint32_t R = 0;
    std::size_t maskBytes = 0;
};

// What a row of the store takes in memory besides its texts: its cells, its sequence number and
// null mask, and its place in the stored order.
std::size_t RowMemory(const RowStore& s) {
    return sizeof(Cell) * static_cast<std::size_t>(std::max(s.F, 1)) + 2 * sizeof(std::uint64_t) + Tree::kRowBytes;
}
// The rows of a packet may take this many times the packet's bytes, beyond a first allowance
// that lets a small table hold rows with few values.
constexpr std::size_t kRowMemoryPerPacketByte = 16;
constexpr std::size_t kRowMemoryAllowance = std::size_t{16} << 20;

// `total`: the packet's bytes.
Header ReadHeader(const Table& table, const RowStore& s, Reader& r, std::size_t total) {
    Header h;
    if (std::memcmp(r.Bytes(4).data(), kMagic, 4) != 0) r.Bad(kNoPacketMark);
    const std::uint16_t version = r.U16();
    if (version != kVersion && version != kVersionWithoutCheck) r.Bad(kUnknownVersion);
    h.F = r.U16();
    h.R = r.U32();
    if (h.F > 64) r.Bad(kTooManyPacketFields);
    std::vector<bool> seen(static_cast<size_t>(s.F), false);
    for (std::uint16_t i = 0; i < h.F; ++i) {
        const std::uint8_t n = r.U8();
        const std::string name(r.Bytes(n));
        for (char c : name)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) r.Bad(kBadFieldName);
        const std::uint8_t type = r.U8();
        r.U16();   // declared size: the table's own definition decides what a value may hold
        r.U8();    // declared scale
        const std::uint8_t flags = r.U8();
        if (type < 1 || type > 5) r.Bad(UnknownTypeText(name));
        if (flags & ~1u) r.Bad(UnknownFlagsText(name));
        const int target = table.FindField(name);
        if (target < 0) r.Bad(NoSuchFieldText(name));
        if (seen[static_cast<size_t>(target)]) r.Bad(RepeatedFieldText(name));
        seen[static_cast<size_t>(target)] = true;
        if (static_cast<FieldType>(type) != s.defs[static_cast<size_t>(target)].type) r.Bad(OtherTypeText(name));
        h.columns.push_back({target, static_cast<FieldType>(type)});
    }
    h.maskBytes = (static_cast<std::size_t>(h.F) + 7) / 8;
    // Every row takes at least its null bitmap: check the count before making room for it.
    if (h.F == 0 && h.R > 0) r.Bad(kRowsWithoutFields);
    if (h.maskBytes > 0 && h.R > r.Left() / h.maskBytes) r.Bad(kMoreRowsThanData);
    // A row takes its cells in memory whether its values are there or not, so a packet of rows
    // with hardly a value in them would take many times its size: past the allowance, the rows
    // may take at most sixteen times the packet's bytes. Real rows take less than three times theirs.
    if (h.R > (kRowMemoryPerPacketByte * total + kRowMemoryAllowance) / RowMemory(s)) r.Bad(kRowsBeyondPacket);
    return h;
}

std::uint64_t ReadMask(Reader& r, std::size_t maskBytes, std::uint16_t F) {
    std::uint64_t pmask = 0;
    const std::string_view mb = r.Bytes(maskBytes);
    for (std::size_t b = 0; b < maskBytes; ++b)
        pmask |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(mb[b])) << (8 * b);
    if (F < 64 && (pmask >> F) != 0) r.Bad(kExtraMaskBits);
    return pmask;
}

// Room for every row at once; each row is written in full before anything reads it.
void MakeRoom(RowStore& s, std::uint32_t R) {
    s.seqs.resize_for_overwrite(R);
    s.nulls.resize_for_overwrite(R);
    s.cells.ResizeRowsForOverwrite(R);
}

// Rows [from, to) of a packet, from `r` standing on row `from`, into slots of the same numbers.
// With `keys`, each row's cells of their fields are written into those columns as well.
void ReadRowRange(RowStore& s, const std::vector<RowPlan::Column>& columns, std::size_t maskBytes, Reader& r,
                  std::uint32_t from, std::uint32_t to, std::uint64_t firstSeq, std::vector<RowStore::MaxOf>& maxes,
                  const std::vector<RowStore::KeyColumn>* keys = nullptr) {
    const auto F = static_cast<std::uint16_t>(columns.size());
    // Texts of a column repeat from row to row (names of owners): the last one is reused.
    std::vector<const Str*> lastText(columns.size(), nullptr);
    const std::uint64_t allNull = s.F >= 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << s.F) - 1);
    for (std::uint32_t slot = from; slot < to; ++slot) {
        const std::uint64_t pmask = ReadMask(r, maskBytes, F);
        s.seqs[slot] = firstSeq + slot;
        std::uint64_t nulls = allNull;
        Cell* cells = s.cells.Row(slot);
        std::fill_n(cells, s.F, Cell{0});
        for (std::uint16_t i = 0; i < F; ++i) {
            if ((pmask >> i) & 1u) continue;
            const RowPlan::Column& d = columns[i];
            const FieldDef& def = s.defs[static_cast<size_t>(d.target)];
            Cell c = 0;
            switch (d.type) {
            case FieldType::Integer:
            case FieldType::Smallint: {
                const std::int64_t v = d.type == FieldType::Integer ? static_cast<std::int32_t>(r.U32())
                                                                    : static_cast<std::int16_t>(r.U16());
                RowStore::MaxOf& m = maxes[static_cast<size_t>(d.target)];
                if (!m.any || v > m.value) {
                    m.value = v;
                    m.any = true;
                }
                c = CellFromInt(v);
                break;
            }
            case FieldType::Text: {
                const std::uint16_t len = r.U16();
                const std::string_view v = r.Bytes(len);
                if (!ValidCp1251(v)) r.Bad(TextNotCp1251Text(def.name));
                if (def.size > 0 && CharCount(v) > static_cast<size_t>(def.size)) r.Bad(TextLongerText(def.name));
                if (v.empty()) continue;   // an empty text is held as null
                const Str*& last = lastText[i];
                if (!last || last->len != v.size() || std::memcmp(last->data, v.data(), v.size()) != 0)
                    last = InternCp1251(v);
                c = CellFromStr(last);
                break;
            }
            case FieldType::Decimal: {
                const std::int64_t v = static_cast<std::int64_t>(r.U64());
                if (def.Places() == 2 && v % 100 != 0) r.Bad(ExtraPlacesText(def.name));
                if (def.size > 0 && DecimalIntegerDigits(v) > def.size - def.scale)
                    r.Bad(BeyondPrecisionText(def.name));
                c = CellFromInt(v);
                break;
            }
            case FieldType::DateTime: {
                c = r.U64();
                const double v = CellDouble(c);
                if (!std::isfinite(v) || v < kMinDateTime || v > kMaxDateTime) r.Bad(PacketDateText(def.name));
                break;
            }
            }
            cells[d.target] = c;
            nulls &= ~(std::uint64_t{1} << d.target);
        }
        s.nulls[slot] = nulls;
        if (keys)
            for (const RowStore::KeyColumn& k : *keys) k.Set(slot, cells[k.field]);
    }
}

// The store holds rows 0..R-1 read from a packet: the stored order is theirs, and the index
// orders of the old rows no longer hold (PrepareOrders and BuildOrder make them anew).
void SettleRows(RowStore& s, std::uint32_t R, std::uint64_t firstSeq, const std::vector<RowStore::MaxOf>& maxes) {
    s.live = R;
    s.nextSeq = firstSeq + R;
    s.maxes = maxes;
    std::vector<std::uint32_t> slots(R);
    for (std::uint32_t i = 0; i < R; ++i) slots[i] = i;
    s.order.Build(slots);
    s.orderFollowsSlots = true;   // a fresh store: slots were taken in order
    for (auto& t : s.indexes) {
        t->Clear();
        t->built = false;
    }
    s.Changed();
}

// Reads a packet, `read` taking its rows; a damaged packet whose check value fails is reported
// as such. The rows are cleared again on every failure.
template <class ReadRows>
void ReadChecked(RowStore& s, PacketSource& packet, const Frame& f, const std::string& table, ReadRows read) {
    Reader r(packet, f.total, table);
    try {
        read(r);
    } catch (const DataError&) {
        s.ClearRows();
        bool holds = true;
        try {
            holds = !f.checked || r.CheckToEnd() == f.expected;
        } catch (const std::exception&) {}
        if (!holds) throw DataError(FailedCheckText(table));
        throw;
    } catch (...) {
        s.ClearRows();
        throw;
    }
    if (f.checked && r.CheckToEnd() != f.expected) {
        s.ClearRows();
        throw DataError(FailedCheckText(table));
    }
}

// The bytes a value of each field type takes in a packet; a text's follow from its length.
constexpr std::size_t kFixedBytes[6] = {0, 4, 2, 0, 8, 8};
static_assert(static_cast<int>(FieldType::Integer) == 1 && static_cast<int>(FieldType::Smallint) == 2 &&
              static_cast<int>(FieldType::Text) == 3 && static_cast<int>(FieldType::Decimal) == 4 &&
              static_cast<int>(FieldType::DateTime) == 5);

// Where a row's texts stand when its null bitmap is `mask`: before each text, the bytes of the
// values between it and the one before; after the last, those of the values that end the row.
struct RowShape {
    std::uint64_t mask = 0;
    bool known = false;
    std::vector<std::size_t> gaps;
    std::size_t tail = 0;

    void Make(const Header& h, std::uint64_t m) {
        mask = m;
        known = true;
        gaps.clear();
        tail = 0;
        for (std::uint16_t i = 0; i < h.F; ++i) {
            if ((m >> i) & 1u) continue;
            const FieldType t = h.columns[i].type;
            if (t == FieldType::Text) {
                gaps.push_back(tail);
                tail = 0;
            } else
                tail += kFixedBytes[static_cast<int>(t)];
        }
    }
    // The bytes of the row at `p` (at most `n` of them at hand) when its bitmap is this shape's
    // and it lies wholly at hand; 0 otherwise.
    std::size_t SizeAt(const char* p, std::size_t n, std::size_t maskBytes) const {
        if (!known || n < maskBytes) return 0;
        std::uint64_t m = 0;
        for (std::size_t b = 0; b < maskBytes; ++b)
            m |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(p[b])) << (8 * b);
        if (m != mask) return 0;
        std::size_t at = maskBytes;
        for (std::size_t gap : gaps) {
            at += gap;
            if (n < at + 2) return 0;
            at += 2 + le::Get16(p + at);
        }
        at += tail;
        return at <= n ? at : 0;
    }
};

// Walks every row of a packet without taking it, noting where each part of about `partBytes`
// begins; each part is handed to `found` as soon as its end is known, the last one once the
// walk has met the packet's end. Rows mostly share the null bitmap of the row before: for those
// only the texts' lengths are read.
template <class Found>
void FindParts(const Header& h, Reader& r, std::size_t partBytes, RowPlan& plan, Found found) {
    std::size_t partStart = r.Pos();
    std::uint32_t partRow = 0;
    auto end = [&](std::uint32_t row) {
        RowPlan::Part& part = plan.parts.at(plan.found);
        part.offset = partStart;
        part.end = r.Pos();
        part.firstRow = partRow;
        part.rowEnd = row;
        found(plan.found++);
    };
    RowShape shape;
    for (std::uint32_t row = 0; row < h.R; ++row) {
        if (r.Pos() - partStart >= partBytes) {
            end(row);
            partStart = r.Pos();
            partRow = row;
        }
        if (const std::size_t n = shape.SizeAt(r.Here(), r.AtHand(), h.maskBytes)) {
            r.Skip(n);
            continue;
        }
        const std::uint64_t pmask = ReadMask(r, h.maskBytes, h.F);
        for (std::uint16_t i = 0; i < h.F; ++i) {
            if ((pmask >> i) & 1u) continue;
            const FieldType t = h.columns[i].type;
            if (t == FieldType::Text)
                r.Bytes(r.U16());
            else
                r.Bytes(kFixedBytes[static_cast<int>(t)]);
        }
        if (!shape.known || shape.mask != pmask) shape.Make(h, pmask);
    }
    if (r.Left() != 0) r.Bad(kBytesAfterRows);
    end(h.R);
}

// The bytes [from, to) of a packet, read as a packet of their own whose positions count from
// the packet's start.
class PartOf : public PacketSource {
public:
    PartOf(PacketSource& packet, std::size_t from, std::size_t to) : packet_(packet), from_(from), to_(to) {}
    std::size_t Size() const override { return to_ - from_; }
    void ReadAt(std::size_t offset, char* dst, std::size_t n) override { packet_.ReadAt(from_ + offset, dst, n); }
    const char* InMemory() const override {
        const char* all = packet_.InMemory();
        return all ? all + from_ : nullptr;
    }
    std::size_t Stretch() const override { return packet_.Stretch(); }

private:
    PacketSource& packet_;
    std::size_t from_, to_;
};

}   // namespace

void TableLoader::ForgetReadBuffer() { std::vector<char>().swap(SpareBuffer()); }

void TableLoader::LoadRows(PacketSource& packet) {
    if (t_.Active()) throw DataError(kOpenDataset);
    RowStore& s = *t_.p_->store;
    s.keyColumns.clear();   // a whole read writes none: the orders read the rows' cells
    const Frame f = FrameOf(packet, t_.name_);
    ReadChecked(s, packet, f, t_.name_, [&](Reader& r) {
        const Header h = ReadHeader(t_, s, r, packet.Size());
        MakeRoom(s, h.R);
        std::vector<RowStore::MaxOf> maxes(static_cast<size_t>(s.F));
        const std::uint64_t firstSeq = s.nextSeq;
        ReadRowRange(s, h.columns, h.maskBytes, r, 0, h.R, firstSeq, maxes);
        if (r.Left() != 0) r.Bad(kBytesAfterRows);
        SettleRows(s, h.R, firstSeq, maxes);
    });
}

void TableLoader::PlanRows(PacketSource& packet, std::size_t partBytes,
                           const std::function<void(std::size_t part)>& found) {
    if (t_.Active()) throw DataError(kOpenDataset);
    RowStore& s = *t_.p_->store;
    s.plan = std::make_unique<RowPlan>();
    RowPlan& plan = *s.plan;
    plan.packet = &packet;
    partBytes = std::max<std::size_t>(partBytes, 1);
    // Nothing is cleared here when the walk fails: parts already found may still be read.
    // FinishRows then reads the packet whole, which finds its first fault as any load does.
    try {
        const Frame f = FrameOf(packet, t_.name_);
        Reader r(packet, f.total, t_.name_);
        const Header h = ReadHeader(t_, s, r, packet.Size());
        plan.columns = h.columns;
        plan.maskBytes = h.maskBytes;
        plan.rows = h.R;
        plan.firstSeq = s.nextSeq;
        // Every part but the last holds at least `partBytes`.
        plan.parts.resize(f.total / partBytes + 1);
        MakeRoom(s, h.R);
        // The fields the index orders sort by, gathered into columns as the parts read the rows.
        PrepareOrders();
        s.keyColumns.clear();
        for (const auto& t : s.indexes)
            for (int field : t->fields)
                if (!s.KeyColumnOf(field))
                    s.keyColumns.emplace_back(field, s.defs[static_cast<size_t>(field)].type, h.R);
        FindParts(h, r, partBytes, plan, [&](std::size_t part) {
            plan.parts[part].maxes.resize(static_cast<size_t>(s.F));
            found(part);
        });
        plan.walked = !f.checked || r.CheckToEnd() == f.expected;
    } catch (const std::exception&) { plan.walked = false; }
}

void TableLoader::LoadRowPart(std::size_t part) {
    RowStore& s = *t_.p_->store;
    RowPlan& plan = *s.plan;
    RowPlan::Part& p = plan.parts[part];   // found, so in place: the walk may still be adding more
    try {
        PartOf bytes(*plan.packet, p.offset, p.end);
        Reader r(bytes, p.end - p.offset, t_.name_, p.offset, false);
        ReadRowRange(s, plan.columns, plan.maskBytes, r, p.firstRow, p.rowEnd, plan.firstSeq, p.maxes, &s.keyColumns);
    } catch (const std::exception& e) {
        p.failure = e.what();
        p.failed = true;
        p.outOfMemory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    }
}

void TableLoader::FinishRows() {
    RowStore& s = *t_.p_->store;
    std::unique_ptr<RowPlan> plan = std::move(s.plan);
    if (!plan->walked) {
        LoadRows(*plan->packet);
        return;
    }
    // The first fault in the packet's order is the one a whole read meets first.
    for (std::size_t i = 0; i < plan->found; ++i) {
        const RowPlan::Part& p = plan->parts[i];
        if (p.failed) {
            s.ClearRows();
            if (p.outOfMemory) throw std::bad_alloc();
            throw DataError(p.failure);
        }
    }
    std::vector<RowStore::MaxOf> maxes(static_cast<size_t>(s.F));
    for (std::size_t i = 0; i < plan->found; ++i)
        for (std::size_t f = 0; f < maxes.size(); ++f) {
            const RowStore::MaxOf& m = plan->parts[i].maxes[f];
            if (m.any && (!maxes[f].any || m.value > maxes[f].value)) maxes[f] = m;
        }
    SettleRows(s, plan->rows, plan->firstSeq, maxes);
}

std::size_t TableLoader::PrepareOrders() {
    RowStore& s = *t_.p_->store;
    for (Table* c : s.cursors) {
        Table::Impl& q = *c->p_;
        s.PlanOrder(q.indexFields);
        if (!q.linkFields.empty()) s.PlanOrder(q.FieldsUnderMaster());
    }
    for (auto& t : s.indexes) {
        t->Clear();
        t->built = false;
    }
    return s.indexes.size();
}

void TableLoader::BuildOrder(std::size_t order) {
    RowStore& s = *t_.p_->store;
    s.BuildOrder(*s.indexes.at(order));
}

bool TableLoader::OrderShown(std::size_t order) const {
    const RowStore& s = *t_.p_->store;
    const std::vector<int>& fields = s.indexes.at(order)->fields;
    for (const Table* c : s.cursors) {
        const Table::Impl& q = *c->p_;
        // A cursor of no master link and no calculated fields opens on its first row, which a
        // pass over the rows finds; any other places its rows through its order at once.
        const bool placed = !q.linkFields.empty() || c->OnCalcFields;
        if ((placed && q.indexFields == fields) || (!q.linkFields.empty() && q.FieldsUnderMaster() == fields))
            return true;
    }
    return false;
}

void TableLoader::LeaveOrder(std::size_t order) {
    RowStore& s = *t_.p_->store;
    s.BuildLater(*s.indexes.at(order));
}

}   // namespace nb
