// The equal share of a repair's annual volume.

#include <gtest/gtest.h>

#include "calc/ShareRepairNorm.h"
#include "tests/data/PlantFixture.h"

using namespace nb;
using namespace nbtest;

namespace {

struct Repair : Plant {
    int g3 = 0, g4 = 0, rep = 0, otherRep = 0;
    Repair() {
        g3 = Grade("третий", 3);
        g4 = Grade("четвертый", 4);
        int crew = Crew(Depart("Цех"), "Бригада");
        int item = DevType(crew, 1, "Насос", "Н", 1);
        rep = DevRep(item, 1, 0, 100, 1);   // annual volume 100
        otherRep = DevRep(item, 2, 0, 7, 1);
        RepCath(otherRep, g3, 1.5);
    }
    std::vector<std::int64_t> Values() {
        GoDevRep(rep);
        std::vector<std::int64_t> v;
        Table& t = D().cliRepCath;
        for (t.First(); !t.Eof(); t.Next()) v.push_back(t.FieldByName("Value").AsScaled());
        return v;
    }
};

}   // namespace

TEST(ShareRepairNorm, ThreeRowsShareOneHundred) {
    Repair p;
    p.RepCath(p.rep, p.g3, 10);
    p.RepCath(p.rep, p.g4, 20);
    p.RepCath(p.rep, 0, 30);   // a row without a grade is rewritten too
    for (int run = 0; run < 2; ++run) {
        p.GoDevRep(p.rep);
        ShareRepairNorm(p.D());
        EXPECT_EQ(p.Values(), (std::vector<std::int64_t>{333333, 333333, 333333}));   // 99.9999 in all
    }
    // Each post carried the share into the view (two places there); the other repair is untouched.
    EXPECT_EQ(Plant::CountWhere(p.D().cliNormbookView, "Value", Variant::Decimal(333300)), 3);
    EXPECT_EQ(Plant::ValueOf(p.D().cliRepCath, "IDevRep", p.otherRep, "Value").AsScaled(), 15000);
}

TEST(ShareRepairNorm, OneRowTakesTheWholeVolumeAndNoRowsNothing) {
    Repair p;
    p.GoDevRep(p.rep);
    ShareRepairNorm(p.D());
    EXPECT_TRUE(p.Values().empty());
    p.RepCath(p.rep, p.g3, 1);
    p.GoDevRep(p.rep);
    ShareRepairNorm(p.D());
    EXPECT_EQ(p.Values(), (std::vector<std::int64_t>{1000000}));
}

TEST(ShareRepairNorm, ARefusedPostStopsTheShare) {
    Repair p;
    p.RepCath(p.rep, p.g3, 10);
    p.RepCath(p.rep, p.g4, 20);
    Table& t = p.D().cliRepCath;
    auto rule = t.BeforePost;
    int posts = 0;
    t.BeforePost = [&](Table& x) {
        if (++posts == 2) throw DataError("отказано");
        rule(x);
    };
    p.GoDevRep(p.rep);
    EXPECT_THROW(ShareRepairNorm(p.D()), DataError);
    EXPECT_EQ(t.GetState(), Table::State::Edit);   // the refused row
    t.Cancel();
    t.BeforePost = rule;
    EXPECT_EQ(p.Values(), (std::vector<std::int64_t>{500000, 200000}));
}

TEST(ShareRepairNorm, NothingWithoutACurrentRepair) {
    // An item without repairs: the norms table then shows the rows that belong to no repair
    // (left by an earlier version of the program, written here past the rules), which are no
    // repair's to share.
    Repair p;
    int crew = p.Crew(p.Depart("Другой цех"), "Другая");
    int bare = p.DevType(crew, 1, "Кран", "К", 1);
    p.GoDevType(bare);
    Table& t = p.D().cliRepCath;
    {
        std::unique_ptr<Table> past = t.CloneCursor();
        past->Insert();
        past->FieldByName("ID_RepCath").SetAsInteger(900);
        past->FieldByName("Value").SetAsFloat(4);
        past->Post();
    }
    t.First();
    ASSERT_EQ(t.RecordCount(), 1);
    ShareRepairNorm(p.D());
    EXPECT_EQ(t.FieldByName("Value").AsScaled(), 40000);
}

TEST(ShareRepairNorm, RowsMovedByTheirOwnPostsAreEachSharedOnce) {
    // The grade rows stand in the order of the grade names stored when they were last written.
    // After a rename, posting the first row moves it behind the other one.
    Repair p;
    p.RepCath(p.rep, p.g3, 7);
    p.RepCath(p.rep, p.g4, 9);
    Table& grades = p.D().cliCathegory;
    ASSERT_TRUE(grades.Locate("ID_Cathegory", Variant(p.g3)));
    grades.Edit();
    grades.FieldByName("Name_Cathegory").SetAsString("шестой");
    grades.Post();
    p.GoDevRep(p.rep);
    ShareRepairNorm(p.D());
    EXPECT_EQ(p.Values(), (std::vector<std::int64_t>{500000, 500000}));
    EXPECT_EQ(Plant::CountWhere(p.D().cliNormbookView, "Value", Variant::Decimal(500000)), 2);
}
