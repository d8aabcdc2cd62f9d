// Calculated fields: values looked up through references, and the equipment row numbers.

#include <gtest/gtest.h>

#include "tests/data/StoreFixture.h"

using namespace storetest;

namespace {

// Reference rows with known keys (each table's first new row gets 2).
struct StoreCalc : ::testing::Test {
    // Must stay above dm: members are initialised in declaration order and dm's initialiser calls
    // h.Fresh(). Destruction runs in reverse, so dm goes before the harness.
    Harness h;
    std::unique_ptr<TDM> dm = h.Fresh();
    int grade3 = 0, grade4 = 0;

    // The tests use the literal key 2 for the reference rows added here, so a row put in ahead of
    // one of them would make those tests look up a different row. Grades have two rows, so their
    // keys are read back instead.
    void SetUp() override {
        auto add = [](Table& t, const char* nameField, const char* name, const char* valueField, const Variant& v) {
            t.Append();
            t.FieldByName(nameField).SetAsString(name);
            t.FieldByName(valueField).SetValue(v);
            t.Post();
        };
        add(dm->cliCathegory, "Name_Cathegory", "Третий", "Cathegory", 3);
        // Read while the row just posted is still the current one, so this has to come before the
        // next grade is added.
        grade3 = dm->cliCathegory.FieldByName("ID_Cathegory").AsInteger();
        add(dm->cliCathegory, "Name_Cathegory", "Четвёртый", "Cathegory", 4);
        grade4 = dm->cliCathegory.FieldByName("ID_Cathegory").AsInteger();
        add(dm->cliWorkDayLenth, "Name", "8 ч", "Lenth", Variant(8.0));
        add(dm->cliDayFund, "Name_DayFund", "фонд", "DayFundNum", Variant(247.0));
        add(dm->cliLostDayUsed, "Name_LostDayUsed", "отпуск", "LostDayUsed", Variant(28.0));
        add(dm->cliLostDayMiscPC, "Name_LostDayMiscPC", "прочие", "LostDayMiscPC", Variant(3.5));
        add(dm->cliReps, "Name_Reps", "Текущий ремонт", "IDepart", 0);
        AddNamed(dm->cliDepart, "Name_Depart", "Цех");
        AddNamed(dm->cliCrew, "Name_Crew", "Бригада");
    }
    static void AddNamed(Table& t, const char* field, const char* name) {
        t.Append();
        t.FieldByName(field).SetAsString(name);
        t.Post();
    }
    void AddDevice(int no, const char* name) {
        dm->cliDevType.Append();
        dm->cliDevType.FieldByName("No").SetAsInteger(no);
        dm->cliDevType.FieldByName("Naimen").SetAsString(name);
        dm->cliDevType.Post();
    }
    // Walks the table's own cursor and leaves it at the end, so a caller that needs a particular
    // row must position again afterwards.
    std::vector<std::pair<int, int>> RecNs() {   // (RecN, No) in view order
        std::vector<std::pair<int, int>> out;
        Table& t = dm->cliDevType;
        for (t.First(); !t.Eof(); t.Next())
            out.push_back({t.FieldByName("RecN").AsInteger(), t.FieldByName("No").AsInteger()});
        return out;
    }
};

}   // namespace

TEST_F(StoreCalc, RepairKindThatDoesNotExistShowsAnEmptyName) {
    AddDevice(1, "Насос");
    Table& r = dm->cliDevRep;
    r.Append();
    // A key that exists comes first, so that the null expected for 77 also shows that the earlier
    // name was cleared and not left behind.
    r.FieldByName("IRep").SetAsInteger(2);
    EXPECT_EQ(r.FieldByName("Name_Reps").AsString(), "Текущий ремонт");
    r.FieldByName("IRep").SetAsInteger(77);
    EXPECT_TRUE(r.FieldByName("Name_Reps").IsNull());
    r.Post();
    EXPECT_TRUE(r.FieldByName("Name_Reps").IsNull());
}

// The grade key is left unset here. Its lookup gives null, and that must not stop the other four
// lookups in the same row from being filled.
TEST_F(StoreCalc, WorkplaceWithoutGradeStillShowsItsWorkingTimeValues) {
    Table& c = dm->cliCrewList;
    c.Append();
    c.FieldByName("IWorkDayLenth").SetAsInteger(2);
    c.FieldByName("IDayFundNom").SetAsInteger(2);
    c.FieldByName("ILostDayUsed").SetAsInteger(2);
    c.FieldByName("ILostDayMiscPC").SetAsInteger(2);
    c.Post();
    EXPECT_TRUE(c.FieldByName("Cathegory").IsNull());
    // AsScaled gives the value times 10000 as a whole number, so fractions compare exactly: 8.0 is
    // 80000 and 3.5 is 35000.
    EXPECT_EQ(c.FieldByName("WorkDayLenth").AsScaled(), 80000);
    EXPECT_EQ(c.FieldByName("DayFundNom").AsScaled(), 2470000);
    EXPECT_EQ(c.FieldByName("LostDayUsed").AsScaled(), 280000);
    EXPECT_EQ(c.FieldByName("LostDayMiscPC").AsScaled(), 35000);
}

TEST_F(StoreCalc, ChoosingAnotherGradeUpdatesTheRowBeforeItIsPosted) {
    Table& c = dm->cliCrewList;
    c.Append();
    c.FieldByName("IProfCathegory").SetAsInteger(grade3);
    c.Post();
    c.Edit();
    c.FieldByName("IProfCathegory").SetAsInteger(grade4);
    // Read while the row is still in edit, so the lookup has to follow the key as it is set, not
    // at Post.
    EXPECT_EQ(c.FieldByName("Cathegory").AsInteger(), 4);

    AddDevice(1, "Насос");
    dm->cliDevRep.Append();
    dm->cliDevRep.FieldByName("IRep").SetAsInteger(2);
    dm->cliDevRep.Post();
    Table& r = dm->cliRepCath;
    r.Append();
    r.FieldByName("ICathegory").SetAsInteger(grade3);
    // In this table Cathegory holds the grade's name and NumCathegory its number, whereas in
    // cliCrewList Cathegory is the number itself.
    EXPECT_EQ(r.FieldByName("Cathegory").AsString(), "Третий");
    EXPECT_EQ(r.FieldByName("NumCathegory").AsInteger(), 3);
    r.FieldByName("ICathegory").SetAsInteger(grade4);
    EXPECT_EQ(r.FieldByName("Cathegory").AsString(), "Четвёртый");
    EXPECT_EQ(r.FieldByName("NumCathegory").AsInteger(), 4);
}

TEST_F(StoreCalc, StaffingNormShowsTheGradeNumberAsText) {
    Table& n = dm->cliNormState;
    n.Append();
    n.FieldByName("ICathegory").SetAsInteger(grade3);
    n.Post();
    EXPECT_EQ(n.FieldByName("Cathegory").AsString(), "3");
    n.Append();
    n.Post();
    // Without a grade the text is null, not "0" left over from converting a missing number.
    EXPECT_TRUE(n.FieldByName("Cathegory").IsNull());
}

TEST_F(StoreCalc, EquipmentRowsAreNumberedWithinTheCurrentCrew) {
    // Entered as 3, 1, 2 to show that the view is ordered by No and that RecN counts positions in
    // that view, not the order of entry.
    AddDevice(3, "Вентилятор");
    AddDevice(1, "Насос");
    AddDevice(2, "Компрессор");
    EXPECT_EQ(RecNs(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 3}}));
    AddNamed(dm->cliCrew, "Name_Crew", "Вторая бригада");
    AddDevice(9, "Кран");
    AddDevice(8, "Станок");
    // The new crew is now current, so numbering restarts at 1 and the first crew's three rows are
    // not in the view.
    EXPECT_EQ(RecNs(), (std::vector<std::pair<int, int>>{{1, 8}, {2, 9}}));

    // While a new item is being entered the rows below it move down one number, as they show.
    Table& t = dm->cliDevType;
    const int recN = t.FieldByName("RecN").Index();
    // The crew has two rows, so 0 and 1 insert before an existing row, while 2 lies past the last
    // one and needs Append.
    for (int at : {0, 1, 2}) {
        SCOPED_TRACE("new row at " + std::to_string(at));
        if (at < 2) {
            // SetRecNo counts from 1, while at and the positions given to ValueAt count from 0.
            t.SetRecNo(at + 1);
            t.Insert();
        } else {
            t.Append();
        }
        ASSERT_EQ(t.ViewCount(), 3);
        std::vector<std::int64_t> shown;
        // ValueAt reads by position without moving the cursor, which has to stay on the unposted
        // row for the RecN check below. With at = 1 the rows are 8, new, 9, and the last goes from
        // number 2 to 3.
        for (int pos = 0; pos < t.ViewCount(); ++pos) shown.push_back(t.ValueAt(pos, recN).AsInt64());
        EXPECT_EQ(shown, (std::vector<std::int64_t>{1, 2, 3}));
        EXPECT_EQ(t.FieldByName("RecN").AsInteger(), at + 1);
        // Drops the unposted row so that the next pass starts from two rows again.
        t.Cancel();
    }
}

// A closed reference table differs from an open one that lacks the key: the open one gives null,
// the closed one leaves the name already held in the row.
TEST_F(StoreCalc, ClosedReferenceTableKeepsTheStoredValue) {
    AddDevice(1, "Насос");
    dm->cliDevRep.Append();
    dm->cliDevRep.FieldByName("IRep").SetAsInteger(2);
    dm->cliDevRep.Post();
    dm->cliReps.Close();
    dm->cliDevRep.First();
    EXPECT_EQ(dm->cliDevRep.FieldByName("Name_Reps").AsString(), "Текущий ремонт");
}

TEST_F(StoreCalc, RenamedGradeShowsAtOnceButTheOrderFollowsOnlyWhenRowsAreWritten) {
    AddDevice(1, "Насос");
    dm->cliDevRep.Append();
    dm->cliDevRep.Post();
    Table& r = dm->cliRepCath;
    // Added in reverse, so the first expected list can only come from sorting by the looked-up
    // name.
    for (int g : {grade4, grade3}) {
        r.Append();
        r.FieldByName("ICathegory").SetAsInteger(g);
        r.Post();
    }
    auto shown = [&] {
        std::vector<std::string> out;
        for (r.First(); !r.Eof(); r.Next()) out.push_back(r.FieldByName("Cathegory").AsString());
        return out;
    };
    EXPECT_EQ(shown(), (std::vector<std::string>{"Третий", "Четвёртый"}));
    ASSERT_TRUE(dm->cliCathegory.Locate("ID_Cathegory", Variant(grade3)));
    dm->cliCathegory.Edit();
    dm->cliCathegory.FieldByName("Name_Cathegory").SetAsString("Шестой");
    dm->cliCathegory.Post();
    // "Шестой" sorts after "Четвёртый", yet the row stays first because no row of this table has
    // been written since the rename.
    EXPECT_EQ(shown(), (std::vector<std::string>{"Шестой", "Четвёртый"}));
    // shown() has left the cursor at the end, so the row to edit must be selected again.
    r.First();
    r.Edit();
    // Value has nothing to do with the grade: writing the row at all is what puts it in its new
    // place.
    r.FieldByName("Value").SetAsFloat(1.5);
    r.Post();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Четвёртый", "Шестой"}));
}

TEST_F(StoreCalc, LookedUpValuesShowTheReferenceAsItIsNow) {
    // Without moving: the current row (browsing and being edited) and another row, read through
    // the fields and through the display access, follow a renamed and renumbered grade.
    AddDevice(1, "Насос");
    dm->cliDevRep.Append();
    dm->cliDevRep.Post();
    Table& r = dm->cliRepCath;
    for (int g : {grade3, grade4}) {
        r.Append();
        r.FieldByName("ICathegory").SetAsInteger(g);
        r.Post();
    }
    r.First();   // grade 3 current, grade 4 the other row
    const int name = r.FindField("Cathegory"), number = r.FindField("NumCathegory");
    Table& grades = dm->cliCathegory;
    // Returns nothing because ASSERT_TRUE needs a void function. A failed Locate ends only this
    // lambda, and the test itself goes on.
    auto change = [&](int grade, const char* newName, int newNumber) {
        ASSERT_TRUE(grades.Locate("ID_Cathegory", Variant(grade)));
        grades.Edit();
        grades.FieldByName("Name_Cathegory").SetAsString(newName);
        grades.FieldByName("Cathegory").SetAsInteger(newNumber);
        grades.Post();
    };
    auto shown = [&](int pos) { return r.DisplayTextAt(pos, name) + "/" + r.ValueAt(pos, number).AsString(); };
    EXPECT_EQ(shown(0), "Третий/3");
    EXPECT_EQ(shown(1), "Четвёртый/4");
    change(grade3, "Шестой", 6);
    // By name "Пятый" would now come before "Шестой", but no row of r is written, so positions 0
    // and 1 still mean the same rows below.
    change(grade4, "Пятый", 5);
    EXPECT_EQ(r.FieldByName("Cathegory").AsString(), "Шестой");
    EXPECT_EQ(r.FieldByName("NumCathegory").AsInteger(), 6);
    EXPECT_EQ(shown(0), "Шестой/6");
    EXPECT_EQ(shown(1), "Пятый/5");
    r.Edit();
    r.FieldByName("Value").SetAsFloat(2);
    // The reference changes while r has an unposted edit, and the row being edited must show the
    // new name too.
    change(grade3, "Седьмой", 7);
    EXPECT_EQ(r.FieldByName("Cathegory").DisplayText(), "Седьмой");
    EXPECT_EQ(shown(r.CurrentPos()), "Седьмой/7");
    r.Post();

    // Other tables alike: a composition row shows its nominal fund's new value.
    dm->cliCrewList.Append();
    dm->cliCrewList.FieldByName("IDayFundNom").SetAsInteger(2);
    dm->cliCrewList.Post();
    const int fund = dm->cliCrewList.FindField("DayFundNom");
    EXPECT_EQ(dm->cliCrewList.DisplayTextAt(0, fund), "247");
    // No Locate is needed, as the fund row added in SetUp is still the current one.
    dm->cliDayFund.Edit();
    dm->cliDayFund.FieldByName("DayFundNum").SetAsFloat(250.5);
    dm->cliDayFund.Post();
    EXPECT_EQ(dm->cliCrewList.FieldByName("DayFundNom").AsFloat(), 250.5);
    EXPECT_EQ(dm->cliCrewList.DisplayTextAt(0, fund), "250.5");
}
