// The copy of an equipment item with its repairs and grade norms.

#include <gtest/gtest.h>

#include "calc/DuplicateDevType.h"
#include "tests/data/PlantFixture.h"

using namespace nb;
using namespace nbtest;

namespace {

// One item with two unlike repairs: the first has a kind and two grade norms, the second has
// neither, so a copy must cope with an empty link and an empty norm list. The first one's annual
// volume is 2 x 3 x 4 = 24.
struct Item : Plant {
    int g3 = 0, g4 = 0, kind = 0, crew = 0, item = 0, rep1 = 0, rep2 = 0;
    Item() {
        g3 = Grade("третий", 3);
        g4 = Grade("четвертый", 4);
        kind = Reps("ТО");
        crew = Crew(Depart("Цех"), "Бригада");
        item = DevType(crew, 7, "Насос", "НК-12", 2);
        rep1 = DevRep(item, 1, kind, 3, 4);
        rep2 = DevRep(item, 2, 0, 5, 1);
        RepCath(rep1, g3, 1.25);
        RepCath(rep1, g4, 2.5);
    }
    // Lists one field over the crew's items in the table's display order, which is by number and
    // not by creation. It makes the crew current and leaves the item table past its last row.
    std::vector<int> ItemsOfCrew(const char* field) {
        GoCrew(crew);
        std::vector<int> v;
        Table& t = D().cliDevType;
        for (t.First(); !t.Eof(); t.Next()) v.push_back(t.FieldByName(field).AsInteger());
        return v;
    }
};

}   // namespace

TEST(DuplicateDevType, CopiesTheItemItsRepairsAndTheirNorms) {
    Item p;
    TDM& dm = p.D();
    // A new quantity: the copied repairs get their volume from it, the source keeps its old one.
    p.GoDevType(p.item);
    // Only the item is posted here, not its repairs, so their stored volumes still belong to the
    // quantity 2.
    dm.cliDevType.Edit();
    dm.cliDevType.FieldByName("Dcount").SetAsFloat(3);
    dm.cliDevType.Post();
    // The fixture's clock is set so that the copy's time stamp can be compared exactly.
    p.clock.now = {2025, 2, 3, 4, 5, 6, 0};
    const std::size_t viewBefore = dm.cliNormbookView.StoreRowCount();

    DuplicateDevType(dm);

    Table& items = dm.cliDevType;
    const int copy = items.FieldByName("ID_DevType").AsInteger();   // the copy is current
    ASSERT_NE(copy, p.item);
    EXPECT_EQ(items.FieldByName("No").AsInteger(), 8);
    EXPECT_EQ(items.FieldByName("Naimen").AsString(), "Насос");
    EXPECT_EQ(items.FieldByName("Name_DevType").AsString(), "НК-12");
    EXPECT_EQ(items.FieldByName("Dcount").AsScaled(), 30000);
    EXPECT_EQ(items.FieldByName("ICrew").AsInteger(), p.crew);
    EXPECT_EQ(FormatDateTimeIso(items.FieldByName("DateTime").AsDateTime()), "2025-02-03T04:05:06");

    Table& reps = dm.cliDevRep;   // shows the copy's repairs
    ASSERT_EQ(reps.RecordCount(), 2);
    reps.First();
    EXPECT_EQ(reps.FieldByName("R_No").AsInteger(), 1);
    EXPECT_EQ(reps.FieldByName("IRep").AsInteger(), p.kind);
    EXPECT_EQ(reps.FieldByName("RCount").AsScaled(), 360000);   // 3 x 3 x 4, recomputed
    const int copiedRep1 = reps.FieldByName("ID_DevRep").AsInteger();
    // The norm table follows the current repair, so this counts the norms of the first copied
    // repair and, after Next, those of the second.
    ASSERT_EQ(dm.cliRepCath.RecordCount(), 2);
    reps.Next();
    EXPECT_EQ(reps.FieldByName("R_No").AsInteger(), 2);
    EXPECT_TRUE(reps.FieldByName("IRep").IsNull());
    EXPECT_EQ(dm.cliRepCath.RecordCount(), 0);
    // Looked up by key, because the repair table now shows only the copy's rows.
    EXPECT_EQ(Plant::ValueOf(reps, "ID_DevRep", p.rep1, "RCount").AsScaled(), 240000);   // source: 2 x 3 x 4

    // Each new norm has its view row, under the copy.
    EXPECT_EQ(dm.cliNormbookView.StoreRowCount(), viewBefore + 2);
    EXPECT_EQ(Plant::CountWhere(dm.cliNormbookView, "ID_DevRep", Variant(copiedRep1)), 2);
    EXPECT_EQ(Plant::CountWhere(dm.cliNormbookView, "ID_DevType", Variant(copy)), 2);
    p.GoDevRep(copiedRep1);
    // The norms 1.25 and 2.5 must arrive unchanged; unlike the volume, they do not depend on the
    // quantity.
    std::vector<std::int64_t> values;
    for (dm.cliRepCath.First(); !dm.cliRepCath.Eof(); dm.cliRepCath.Next())
        values.push_back(dm.cliRepCath.FieldByName("Value").AsScaled());
    EXPECT_EQ(values, (std::vector<std::int64_t>{12500, 25000}));
}

// Each call leaves its copy current, so the second one starts from number 8 and gives 9. Three
// items with two repairs each make 6 repairs, and with two norms each make 6 norms.
TEST(DuplicateDevType, TwiceInARowCopiesTheCopy) {
    Item p;
    p.GoDevType(p.item);
    DuplicateDevType(p.D());
    DuplicateDevType(p.D());
    EXPECT_EQ(p.ItemsOfCrew("No"), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(p.D().cliDevRep.StoreRowCount(), 6u);
    EXPECT_EQ(p.D().cliRepCath.StoreRowCount(), 6u);
}

// The copy takes the source's number plus one without looking for a free one: 3 gives 4 although 4
// is taken. The two stored repairs are those of the fixture's own item.
TEST(DuplicateDevType, ItemWithoutRepairsAndNumberThatExists) {
    Item p;
    int bare = p.DevType(p.crew, 3, "Кран", "К", 1);
    p.DevType(p.crew, 4, "Другой", "Д", 1);
    p.GoDevType(bare);
    DuplicateDevType(p.D());
    EXPECT_EQ(p.D().cliDevRep.RecordCount(), 0);   // the copy, now current, has no repairs
    EXPECT_EQ(p.D().cliDevRep.StoreRowCount(), 2u);
    EXPECT_EQ(p.ItemsOfCrew("No"), (std::vector<int>{3, 4, 4, 7}));
}

TEST(DuplicateDevType, APendingEditIsPostedAndCopied) {
    Item p;
    p.GoDevType(p.item);
    Table& t = p.D().cliDevType;
    t.Edit();
    t.FieldByName("Naimen").SetAsString("Насос новый");
    DuplicateDevType(p.D());
    EXPECT_EQ(t.FieldByName("Naimen").AsString(), "Насос новый");
    EXPECT_EQ(Plant::ValueOf(t, "ID_DevType", p.item, "Naimen").AsString(), "Насос новый");
}

// The current crew has no items, so there is nothing to copy and the single item of the other crew
// stays alone.
TEST(DuplicateDevType, NothingWithoutAnItem) {
    Item p;
    int empty = p.Crew(p.D().cliDepart.FieldByName("ID_Depart").AsInteger(), "Пустая");
    p.GoCrew(empty);
    DuplicateDevType(p.D());
    EXPECT_EQ(p.D().cliDevType.StoreRowCount(), 1u);
}

TEST(DuplicateDevType, ACopyStoppedByARowItCannotMakeLeavesNoHalfMadeRowOpen) {
    // The copy of the number 2147483647 would be a number no row holds; a repair copied from
    // an item whose quantity grew gets an annual volume too big for its field.
    struct Case {
        int no;
        double dcount;
        std::size_t newItems;   // rows made before the stop stay
    };
    // In the first case 2147483647 + 1 does not fit a 32-bit integer, so not even the item is
    // made. In the second the item is copied, but its repair would need 100 x 1000000 x 100000 =
    // 10^13; at the original quantity of 1 the volume was 10^11, which was accepted.
    for (const Case& c : {Case{2147483647, 1, 0}, Case{1, 100, 1}}) {
        Plant p;
        const int g = p.Grade("третий", 3);
        const int crew = p.Crew(p.Depart("Цех"), "Бригада");
        const int item = p.DevType(crew, c.no, "Пресс", "П", 1);
        p.RepCath(p.DevRep(item, 1, 0, 1000000, 100000), g, 5);
        p.GoDevType(item);
        Table& items = p.D().cliDevType;
        items.Edit();
        items.FieldByName("Dcount").SetAsFloat(c.dcount);
        items.Post();
        const std::vector<std::size_t> before = p.RowCounts();
        EXPECT_THROW(DuplicateDevType(p.D()), DataError) << c.no;
        // A row left in Insert or Edit state would be posted or refused later by some unrelated
        // move, so each table must be back in Browse.
        for (Table* t : p.D().Tables()) EXPECT_EQ(t->GetState(), Table::State::Browse) << t->Name() << " " << c.no;
        std::vector<std::size_t> expected = before;
        // The index is the table's position in RowCounts, so it has to follow any change in that
        // order.
        expected[9] += c.newItems;   // cliDevType
        EXPECT_EQ(p.RowCounts(), expected) << c.no;
    }
}
