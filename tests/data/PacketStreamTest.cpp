// Packets read a stretch at a time and in parts find exactly what a read in memory finds: the
// same rows, or the same fault at the same place, for every cut and every changed byte.

#include <gtest/gtest.h>

#include <cstring>

#include "data/table/Crc32c.h"
#include "data/table/PacketSource.h"
#include "data/table/Table.h"
#include "data/table/TableLoader.h"

using namespace nb;

namespace {

std::vector<FieldDef> Defs() {
    return {FieldDef::Int("ID"),          FieldDef::Text("Name", 12), FieldDef::Small("Grade"),
            FieldDef::Dec("Cents", 8, 2), FieldDef::Date("When"),     FieldDef::Int("IOwner")};
}

// A packet whose rows share some texts and leave some fields empty.
std::string SamplePacket() {
    Table t("t", Defs());
    t.Open();
    const char* names[] = {"Токарь", "Токарь", "", "Слесарь", "Электрик", "Слесарь"};
    for (int i = 0; i < 6; ++i) {
        t.Append();
        t.FieldByName("ID").SetAsInteger(10 - i);
        if (*names[i]) t.FieldByName("Name").SetAsString(names[i]);
        if (i % 2) t.FieldByName("Grade").SetAsInteger(i - 3);
        t.FieldByName("Cents").SetAsFloat(i * 1.25);
        if (i != 4) t.FieldByName("When").SetAsDateTime(45000.5 + i);
        t.FieldByName("IOwner").SetAsInteger(i % 3);
        t.Post();
    }
    std::string p;
    t.SaveToStream(p);
    return p;
}

// A packet whose rows come in runs that leave the same fields empty, with texts of other lengths.
std::string RunsPacket() {
    Table t("t", Defs());
    t.Open();
    const char* names[] = {"Токарь", "Слесарь-ремонтник", "", "Электрик"};
    for (int i = 0; i < 12; ++i) {
        const int run = i / 3;
        t.Append();
        t.FieldByName("ID").SetAsInteger(100 + i);
        if (*names[run]) t.FieldByName("Name").SetAsString(std::string(names[run]).substr(0, 6 + 2 * (i % 3)));
        if (run % 2) t.FieldByName("Grade").SetAsInteger(i);
        t.FieldByName("Cents").SetAsFloat(i * 0.5);
        if (run != 2) t.FieldByName("When").SetAsDateTime(45000.25 + i);
        t.FieldByName("IOwner").SetAsInteger(run);
        t.Post();
    }
    std::string p;
    t.SaveToStream(p);
    return p;
}

// Bytes from memory, but handed out only a few at a time, as a file would be read.
class Trickle : public PacketSource {
public:
    Trickle(std::string_view bytes, std::size_t stretch) : bytes_(bytes), stretch_(stretch) {}
    std::size_t Size() const override { return bytes_.size(); }
    void ReadAt(std::size_t offset, char* dst, std::size_t n) override {
        ASSERT_LE(offset + n, bytes_.size());
        std::memcpy(dst, bytes_.data() + offset, n);
    }
    std::size_t Stretch() const override { return stretch_; }

private:
    std::string_view bytes_;
    std::size_t stretch_;
};

// What a load made of the packet: its fault, or the table saved again with its orders' rows.
std::string Outcome(Table& t, const std::function<void()>& load) {
    try {
        t.Close();
        load();
    } catch (const DataError& e) {
        EXPECT_FALSE(t.Active());
        EXPECT_EQ(t.StoreRowCount(), 0u);
        return std::string("fault: ") + e.what();
    }
    const std::size_t orders = TableLoader(t).PrepareOrders();
    for (std::size_t i = 0; i < orders; ++i) TableLoader(t).BuildOrder(i);
    t.Open();
    std::string out;
    t.SaveToStream(out);
    for (t.First(); !t.Eof(); t.Next()) out += t.FieldByName("ID").AsString() + ",";
    return out;
}

std::vector<std::string> Outcomes(const std::string& packet) {
    std::vector<std::string> out;
    Table t("t", Defs());
    t.SetIndexFieldNames("Name;ID");
    out.push_back(Outcome(t, [&] {
        MemoryPacket m(packet);
        TableLoader(t).LoadRows(m);
    }));
    for (std::size_t stretch : {16, 23}) {
        out.push_back(Outcome(t, [&] {
            Trickle src(packet, stretch);
            TableLoader(t).LoadRows(src);
        }));
    }
    for (std::size_t partBytes : {1, 30}) {
        out.push_back(Outcome(t, [&] {
            Trickle src(packet, 16);
            std::vector<std::size_t> parts;
            TableLoader(t).PlanRows(src, partBytes, [&](std::size_t part) { parts.push_back(part); });
            for (auto i = parts.rbegin(); i != parts.rend(); ++i) TableLoader(t).LoadRowPart(*i);   // in any order
            TableLoader(t).FinishRows();
        }));
        // Each part read as soon as the walk hands it over, before the walk has seen the rest;
        // from memory the walk has every row at hand.
        out.push_back(Outcome(t, [&] {
            MemoryPacket src(packet);
            TableLoader(t).PlanRows(src, partBytes, [&](std::size_t part) { TableLoader(t).LoadRowPart(part); });
            TableLoader(t).FinishRows();
        }));
    }
    return out;
}

// The packet with its check value made to hold again, so that the fault inside is what shows.
std::string Rechecked(std::string p) {
    if (p.size() < 10) return p;
    const std::uint32_t c = Crc32c(p.data(), p.size() - 4);
    for (int i = 0; i < 4; ++i)
        p[p.size() - 4 + static_cast<std::size_t>(i)] = static_cast<char>((c >> (8 * i)) & 0xFF);
    return p;
}

void ExpectOneOutcome(const std::string& packet, const std::string& what) {
    const std::vector<std::string> o = Outcomes(packet);
    for (std::size_t i = 1; i < o.size(); ++i) ASSERT_EQ(o[i], o[0]) << what << ", way " << i;
}

}   // namespace

TEST(PacketStream, AWholePacketLoadsTheSameEveryWay) {
    const std::string p = SamplePacket();
    const std::vector<std::string> o = Outcomes(p);
    ASSERT_EQ(o[0].rfind(p, 0), 0u) << "the load gives back the packet it read";
    // By name (the empty one first, then in collation order), then by key.
    EXPECT_EQ(o[0].substr(p.size()), "8,5,7,9,10,6,");
    ExpectOneOutcome(p, "whole");
}

// A sound packet is walked through, not read whole after a walk that lost its way: with parts
// of a byte, each row is a part of its own.
TEST(PacketStream, ASoundPacketIsWalkedToItsEnd) {
    for (const std::string& p : {SamplePacket(), RunsPacket()}) {
        Table t("t", Defs());
        for (std::size_t stretch : {std::size_t{16}, p.size()}) {
            Trickle src(p, stretch);
            std::size_t parts = 0;
            TableLoader(t).PlanRows(src, 1, [&](std::size_t part) {
                EXPECT_EQ(part, parts);
                ++parts;
                TableLoader(t).LoadRowPart(part);
            });
            TableLoader(t).FinishRows();
            EXPECT_EQ(parts, t.StoreRowCount()) << "stretch " << stretch;
            EXPECT_GT(parts, 5u);
            t.Close();
        }
    }
}

// A load in parts hands its orders the values it read; an order built once the table is open
// sorts by the values the rows hold then.
TEST(PacketStream, AnOrderBuiltAfterALoadInPartsSortsByTheRowsAsTheyAreNow) {
    Table t("t", Defs());
    t.SetIndexFieldNames("IOwner;ID");
    const std::string packet = RunsPacket();
    MemoryPacket src(packet);
    TableLoader(t).PlanRows(src, 1, [&](std::size_t part) { TableLoader(t).LoadRowPart(part); });
    TableLoader(t).FinishRows();
    const std::size_t orders = TableLoader(t).PrepareOrders();
    for (std::size_t i = 0; i < orders; ++i) TableLoader(t).BuildOrder(i);
    t.Open();
    // The row first by owner (owner 0, ID 100) moves to the last owner.
    ASSERT_TRUE(t.Locate("ID", Variant(100)));
    t.Edit();
    t.FieldByName("IOwner").SetAsInteger(9);
    t.Post();
    t.SetIndexFieldNames("IOwner;Grade;ID");   // a new order, by a field the load gathered
    std::string ids;
    for (t.First(); !t.Eof(); t.Next()) ids += t.FieldByName("ID").AsString() + ",";
    EXPECT_EQ(ids, "101,102,103,104,105,106,107,108,109,110,111,100,");
}

TEST(PacketStream, EveryCutIsTheSameFaultEveryWay) {
    for (const std::string& p : {SamplePacket(), RunsPacket()}) {
        ExpectOneOutcome(p, "whole");
        for (std::size_t n = 0; n < p.size(); ++n) {
            ExpectOneOutcome(p.substr(0, n), "cut at " + std::to_string(n));
            ExpectOneOutcome(Rechecked(p.substr(0, n)), "rechecked cut at " + std::to_string(n));
        }
    }
}

TEST(PacketStream, EveryChangedByteIsTheSameOutcomeEveryWay) {
    for (const std::string& p : {SamplePacket(), RunsPacket()}) {
        int faults = 0;
        for (std::size_t at = 0; at + 4 < p.size(); ++at)
            for (unsigned char x : {0x01, 0x80, 0xFF}) {
                std::string q = p;
                q[at] = static_cast<char>(q[at] ^ x);
                ExpectOneOutcome(q, "byte " + std::to_string(at) + " ^ " + std::to_string(x));
                const std::string r = Rechecked(q);
                ExpectOneOutcome(r, "rechecked byte " + std::to_string(at) + " ^ " + std::to_string(x));
                if (Outcomes(r)[0].rfind("fault: ", 0) == 0) ++faults;
            }
        EXPECT_GT(faults, 50) << "the changes reach the faults inside the rows";
    }
}

// A packet written in parts side by side holds the bytes of one written front to back, whether
// the stored order is the order of the slots (with gaps left by deleted rows) or not.
TEST(PacketStream, APacketWrittenInPartsIsTheSameBytes) {
    Table t("t", Defs());
    t.Open();
    for (int i = 0; i < 3000; ++i) {
        t.Append();
        t.FieldByName("ID").SetAsInteger(i);
        if (i % 7) t.FieldByName("Name").SetAsString(i % 3 ? "Токарь" : "Слесарь");
        t.FieldByName("Cents").SetAsFloat(i * 0.25);
        t.Post();
    }
    auto packets = [&](const char* what) {
        const PacketPlan one = TableSaver(t).PlanPacket(1);
        std::string whole(one.size, '\0');
        TableSaver(t).WritePacket(whole.data(), one);
        for (std::size_t parts : {2, 3, 7, 64}) {
            const PacketPlan plan = TableSaver(t).PlanPacket(parts);
            EXPECT_EQ(plan.size, one.size) << what << ", " << parts << " parts";
            EXPECT_EQ(plan.partBytes.size(), parts) << what;
            std::string inParts(plan.size, '\1');
            TableSaver(t).WritePacket(inParts.data(), plan);
            EXPECT_TRUE(inParts == whole) << what << ", " << parts << " parts";
        }
        // A piece at a time, in parts of about a given size, each with its own check value.
        for (std::size_t pieceBytes : {std::size_t{1}, std::size_t{333}, std::size_t{5000}, std::size_t{1} << 30}) {
            const TableSaver saver(t);
            const PacketPlan plan = saver.PlanPieces(pieceBytes);
            EXPECT_EQ(plan.size, one.size) << what << ", pieces of " << pieceBytes;
            ASSERT_EQ(plan.partFrom.size(), plan.partBytes.size() + 1);
            std::string pieces(saver.HeaderBytes(), '\0');
            std::uint32_t check = saver.WritePacketHeader(pieces.data());
            for (std::size_t i = 0; i < plan.partBytes.size(); ++i) {
                // Never much past the size asked for: a part is cut after the row that reaches it.
                if (pieceBytes > 1 && i + 1 < plan.partBytes.size()) { EXPECT_LT(plan.partBytes[i], pieceBytes + 200); }
                std::string part(plan.partBytes[i], '\1');
                check = Crc32cCombine(check, saver.WritePart(plan, i, part.data()), part.size());
                pieces += part;
            }
            std::string end(TableSaver::kCheckBytes, '\0');
            TableSaver::WriteCheck(check, end.data());
            pieces += end;
            EXPECT_TRUE(pieces == whole) << what << ", pieces of " << pieceBytes;
            if (pieceBytes == 1) { EXPECT_EQ(plan.partBytes.size(), t.StoreRowCount()) << "a row a part"; }
            if (pieceBytes == std::size_t{1} << 30) { EXPECT_EQ(plan.partBytes.size(), 1u); }
        }
        std::string byDefault;
        t.SaveToStream(byDefault);
        EXPECT_TRUE(byDefault == whole) << what;
        Table back("t", Defs());
        back.LoadFromStream(whole);
        EXPECT_EQ(back.StoreRowCount(), t.StoreRowCount()) << what;
    };
    packets("rows in the order they came");
    t.First();
    for (int i = 0; i < 40; ++i) {   // gaps among the slots
        t.Delete();
        for (int k = 0; k < 50 && !t.Eof(); ++k) t.Next();
    }
    packets("with deleted rows");
    t.SetRecNo(100);
    t.Insert();   // a row in the middle: the stored order is no longer the slots'
    t.FieldByName("ID").SetAsInteger(-1);
    t.Post();
    packets("with a row inserted in the middle");
}
