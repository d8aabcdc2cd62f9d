// The data packet: one table's field descriptors and rows, little-endian.
//
//   "NBPK"  u16 version = 2  u16 field count F  u32 row count R
//   F descriptors: u8 name length, name (ASCII), u8 type, u16 size, u8 scale, u8 flags (bit 0: calculated)
//   R rows: null bitmap of ceil(F/8) bytes (bit i set = field i null), then each non-null field:
//           Integer i32, Smallint i16, Text u16 byte length + Windows-1251 bytes,
//           Decimal i64 (value x 10^4), DateTime f64 (days since 1899-12-30)
//   u32 CRC-32C of every byte before it (version 2; version 1 packets end after their rows and
//   are still read)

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

namespace nb {

namespace {

constexpr char kMagic[4] = {'N', 'B', 'P', 'K'};
constexpr std::uint16_t kVersion = 2;
constexpr std::uint16_t kVersionWithoutCheck = 1;
constexpr std::size_t kCheckSize = 4;

// Reads a packet front to back. From memory it reads in place; from a file it takes a stretch
// at a time into a buffer of its own, so a load never holds more than a stretch of the file.
// Works out the check value of what it has read on the way.
class Reader {
public:
    // `total`: the bytes the rows are read from (the packet without its check value).
    Reader(PacketSource& src, std::size_t total, const std::string& table) : src_(src), total_(total), table_(table) {
        if (const char* all = src.InMemory()) {
            win_ = p_ = checked_ = all;
            end_ = all + total;
        }
    }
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
    [[noreturn]] void Bad(const std::string& why) const { throw DataError(DamagedPacketText(table_, why, Pos())); }

    // The check value of every byte of the rows' part, reading what is left of it.
    std::uint32_t CheckToEnd() {
        for (;;) {
            check_ = Crc32c(checked_, static_cast<std::size_t>(end_ - checked_), check_);
            checked_ = end_;
            const std::size_t seen = base_ + static_cast<std::size_t>(end_ - win_);
            if (seen >= total_) return check_;
            p_ = end_;
            Fill(0, std::min(kStretch, total_ - seen));
        }
    }

private:
    static constexpr std::size_t kStretch = std::size_t{4} << 20;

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
        Fill(keep, std::min(std::max(n, kStretch), total_ - Pos()));
    }
    // Keeps the `keep` unread bytes and reads on until the buffer holds `want` bytes.
    void Fill(std::size_t keep, std::size_t want) {
        check_ = Crc32c(checked_, static_cast<std::size_t>(p_ - checked_), check_);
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
    const std::string& table_;
    std::vector<char> buffer_;
    const char* win_ = nullptr;   // the bytes at hand, from packet offset base_ on
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    const char* checked_ = nullptr;   // the check value covers everything before this
    std::size_t base_ = 0;
    std::uint32_t check_ = 0;
};

bool ValidCp1251(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) == 0x98) return false;
    return true;
}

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

std::size_t Table::PacketSize() const {
    if (!Active()) throw DataError(kClosedDataset);
    const RowStore& s = *p_->store;
    std::size_t n = 4 + 2 + 2 + 4 + kCheckSize;
    for (const FieldDef& d : s.defs) n += 1 + d.name.size() + 1 + 2 + 1 + 1;
    const std::size_t maskBytes = (static_cast<std::size_t>(s.F) + 7) / 8;
    // A row's size follows from its null mask (fixed sizes by type) plus its texts' lengths.
    std::uint64_t m4 = 0, m2 = 0, m8 = 0, mText = 0;
    std::vector<int> texts;
    for (int f = 0; f < s.F; ++f) {
        const std::uint64_t bit = std::uint64_t{1} << f;
        switch (s.defs[static_cast<size_t>(f)].type) {
        case FieldType::Integer: m4 |= bit; break;
        case FieldType::Smallint: m2 |= bit; break;
        case FieldType::Decimal:
        case FieldType::DateTime: m8 |= bit; break;
        case FieldType::Text:
            mText |= bit;
            texts.push_back(f);
            break;
        }
    }
    // Rows mostly share one pattern of empty fields: its fixed size is worked out once.
    std::uint64_t lastPresent = 0;
    std::size_t lastFixed = maskBytes;
    for (std::size_t slot = 0; slot < s.seqs.size(); ++slot) {
        if (s.seqs[slot] == 0) continue;
        const std::uint32_t x = static_cast<std::uint32_t>(slot);
        const std::uint64_t present = ~s.nulls[x];
        if (present != lastPresent) {
            lastPresent = present;
            lastFixed = maskBytes + 4 * static_cast<std::size_t>(std::popcount(present & m4)) +
                        2 * static_cast<std::size_t>(std::popcount(present & (m2 | mText))) +
                        8 * static_cast<std::size_t>(std::popcount(present & m8));
        }
        n += lastFixed;
        if (present & mText) {
            const Cell* row = s.cells.Row(x);
            for (int f : texts)
                if ((present >> f) & 1u) n += CellStr(row[f])->len;
        }
    }
    return n;
}

namespace {
using le::Put16;
using le::Put32;
using le::Put64;
}   // namespace

void Table::SaveToStream(std::string& out) const { SaveToStream(out, PacketSize()); }

void Table::SaveToStream(std::string& out, std::size_t size) const {
    const std::size_t start = out.size();
    out.resize(start + size);
    WritePacket(out.data() + start, size);
}

void Table::WritePacket(char* dst, std::size_t size) const {
    if (!Active()) throw DataError(kClosedDataset);
    const RowStore& s = *p_->store;
    const int F = s.F;
    char* p = dst;
    std::memcpy(p, kMagic, 4);
    p += 4;
    p = Put16(p, kVersion);
    p = Put16(p, static_cast<std::uint16_t>(F));
    p = Put32(p, static_cast<std::uint32_t>(s.live));
    std::vector<FieldType> types;
    for (const FieldDef& d : s.defs) {
        *p++ = static_cast<char>(d.name.size());
        std::memcpy(p, d.name.data(), d.name.size());
        p += d.name.size();
        *p++ = static_cast<char>(d.type);
        std::uint16_t sz =
            (d.type == FieldType::Text || d.type == FieldType::Decimal) ? static_cast<std::uint16_t>(d.size) : 0;
        p = Put16(p, sz);
        *p++ = static_cast<char>(d.type == FieldType::Decimal ? (d.size > 0 ? d.scale : 4) : 0);
        *p++ = static_cast<char>(d.kind == FieldKind::Calc ? 1 : 0);
        types.push_back(d.type);
    }
    const std::size_t maskBytes = (static_cast<std::size_t>(F) + 7) / 8;
    // The check value is worked out behind the writer a stretch at a time, while the bytes
    // are still in the cache.
    constexpr std::ptrdiff_t kCheckStretch = 96 * 1024;
    std::uint32_t check = 0;
    const char* checked = dst;
    auto row = [&](std::uint32_t x) {
        if (p - checked >= kCheckStretch) {
            check = Crc32c(checked, static_cast<std::size_t>(p - checked), check);
            checked = p;
        }
        const std::uint64_t nulls = s.nulls[x];
        std::memcpy(p, &nulls, maskBytes);
        p += maskBytes;
        const Cell* cells = s.cells.Row(x);
        for (int f = 0; f < F; ++f) {
            if ((nulls >> f) & 1u) continue;
            const Cell c = cells[f];
            switch (types[static_cast<size_t>(f)]) {
            case FieldType::Integer:
                p = Put32(p, static_cast<std::uint32_t>(static_cast<std::int32_t>(CellInt(c))));
                break;
            case FieldType::Smallint:
                p = Put16(p, static_cast<std::uint16_t>(static_cast<std::int16_t>(CellInt(c))));
                break;
            case FieldType::Text: {
                const Str* str = CellStr(c);
                p = Put16(p, static_cast<std::uint16_t>(str->len));
                std::memcpy(p, str->data, str->len);
                p += str->len;
                break;
            }
            case FieldType::Decimal: p = Put64(p, static_cast<std::uint64_t>(CellInt(c))); break;
            case FieldType::DateTime: p = Put64(p, c); break;
            }
        }
    };
    if (s.orderFollowsSlots) {
        for (std::size_t x = 0; x < s.seqs.size(); ++x)
            if (s.seqs[x] != 0) row(static_cast<std::uint32_t>(x));
    } else {
        for (std::uint32_t x = s.order.First(); x != NIL; x = s.order.Succ(x)) row(x);
    }
    if (static_cast<std::size_t>(p - dst) + kCheckSize != size) throw DataError(PacketWriteText(name_));
    check = Crc32c(checked, static_cast<std::size_t>(p - checked), check);
    p = Put32(p, check);
    if (static_cast<std::size_t>(p - dst) != size) throw DataError(PacketWriteText(name_));
}

namespace {
void ReadRows(const Table& table, RowStore& s, Reader& r);
}   // namespace

void MemoryPacket::ReadAt(std::size_t offset, char* dst, std::size_t n) {
    if (offset > bytes_.size() || n > bytes_.size() - offset) throw DataError(kPacketCut);
    std::memcpy(dst, bytes_.data() + offset, n);
}

void Table::LoadFromStream(std::string_view packet) {
    Close();
    MemoryPacket bytes(packet);
    LoadRows(bytes);
    try {
        const std::size_t orders = PrepareOrders();
        for (std::size_t i = 0; i < orders; ++i) BuildOrder(i);
    } catch (...) {
        p_->store->ClearRows();
        throw;
    }
    Open();
}

void Table::LoadRows(PacketSource& packet) {
    if (Active()) throw DataError(kOpenDataset);
    RowStore& s = *p_->store;
    // A version 2 packet is read only when its check value holds; the rows end before it.
    const std::size_t size = packet.Size();
    std::size_t total = size;
    bool checked = false;
    std::uint32_t expected = 0;
    if (size >= 6) {
        char head[6];
        packet.ReadAt(0, head, sizeof head);
        if (std::memcmp(head, kMagic, 4) == 0 && le::Get16(head + 4) == kVersion) {
            if (size < 6 + kCheckSize) throw DataError(FailedCheckText(name_));
            char tail[kCheckSize];
            packet.ReadAt(size - kCheckSize, tail, kCheckSize);
            expected = le::Get32(tail);
            total = size - kCheckSize;
            checked = true;
        }
    }
    Reader r(packet, total, name_);
    try {
        ReadRows(*this, s, r);
    } catch (const DataError&) {
        s.ClearRows();
        // A damaged packet whose check value fails is reported as such.
        bool holds = true;
        try {
            holds = !checked || r.CheckToEnd() == expected;
        } catch (const std::exception&) {}
        if (!holds) throw DataError(FailedCheckText(name_));
        throw;
    } catch (...) {
        s.ClearRows();
        throw;
    }
    if (checked && r.CheckToEnd() != expected) {
        s.ClearRows();
        throw DataError(FailedCheckText(name_));
    }
}

namespace {

// The rows of a packet into a closed table's empty store.
void ReadRows(const Table& table, RowStore& s, Reader& r) {
    if (std::memcmp(r.Bytes(4).data(), kMagic, 4) != 0) r.Bad(kNoPacketMark);
    const std::uint16_t version = r.U16();
    if (version != kVersion && version != kVersionWithoutCheck) r.Bad(kUnknownVersion);
    const std::uint16_t F = r.U16();
    const std::uint32_t R = r.U32();
    if (F > 64) r.Bad(kTooManyPacketFields);
    struct Desc {
        int target;
        FieldType type;
    };
    std::vector<Desc> desc;
    std::vector<bool> seen(static_cast<size_t>(s.F), false);
    for (std::uint16_t i = 0; i < F; ++i) {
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
        desc.push_back({target, static_cast<FieldType>(type)});
    }
    const std::size_t maskBytes = (static_cast<std::size_t>(F) + 7) / 8;
    // Every row takes at least its null bitmap: check the count before making room for it.
    if (F == 0 && R > 0) r.Bad(kRowsWithoutFields);
    if (maskBytes > 0 && R > r.Left() / maskBytes) r.Bad(kMoreRowsThanData);
    // Room for every row at once; each row is written in full before anything reads it.
    s.seqs.resize_for_overwrite(R);
    s.nulls.resize_for_overwrite(R);
    s.cells.ResizeRowsForOverwrite(R);
    // Texts of a column repeat from row to row (names of owners): the last one is reused.
    std::vector<const Str*> lastText(desc.size(), nullptr);
    std::vector<RowStore::MaxOf> maxes(static_cast<size_t>(s.F));
    const std::uint64_t allNull = s.F >= 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << s.F) - 1);
    for (std::uint32_t row = 0; row < R; ++row) {
        std::uint64_t pmask = 0;
        {
            const std::string_view mb = r.Bytes(maskBytes);
            for (std::size_t b = 0; b < maskBytes; ++b)
                pmask |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(mb[b])) << (8 * b);
        }
        if (F < 64 && (pmask >> F) != 0) r.Bad(kExtraMaskBits);
        // The row counts as stored from here on, so that a failure clears it with the others.
        const std::uint32_t slot = row;
        s.seqs[slot] = s.nextSeq++;
        s.nulls[slot] = allNull;   // a row cut short is cleared with the others
        s.live = static_cast<std::size_t>(row) + 1;
        std::uint64_t nulls = allNull;
        Cell* cells = s.cells.Row(slot);
        std::fill_n(cells, s.F, Cell{0});
        for (std::uint16_t i = 0; i < F; ++i) {
            if ((pmask >> i) & 1u) continue;
            const Desc& d = desc[i];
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
    }
    if (r.Left() != 0) r.Bad(kBytesAfterRows);
    s.maxes = maxes;
    std::vector<std::uint32_t> slots(R);
    for (std::uint32_t i = 0; i < R; ++i) slots[i] = i;
    s.order.nodes.resize_for_overwrite(R);   // the build sets every row's node
    s.order.Build(slots, s.rng);
    s.orderFollowsSlots = true;   // a fresh store: slots were taken in order
    // The index orders of the old rows no longer hold: PrepareOrders and BuildOrder make them anew.
    for (auto& t : s.indexes) {
        t->nodes.clear();
        t->Clear();
        t->built = false;
    }
    s.Changed();
}

}   // namespace

std::size_t Table::PrepareOrders() {
    RowStore& s = *p_->store;
    for (Table* c : s.cursors) {
        Impl& q = *c->p_;
        s.PlanOrder(q.indexFields);
        if (!q.linkFields.empty()) s.PlanOrder(q.FieldsUnderMaster());
    }
    for (auto& t : s.indexes) {
        t->nodes.clear();
        t->Clear();
        t->built = false;
    }
    return s.indexes.size();
}

void Table::BuildOrder(std::size_t order) {
    RowStore& s = *p_->store;
    Tree& t = *s.indexes.at(order);
    // Each order takes its priorities from a sequence of its own, so the trees come out the same
    // whichever thread builds them and in whatever order.
    std::uint64_t seed = s.rng ^ (0x9E3779B97F4A7C15ull * (order + 1));
    if (seed == 0) seed = 1;
    s.BuildOrder(t, seed);
}

}   // namespace nb
