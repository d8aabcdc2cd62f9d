// The table component: fields, states, orders, master links, ranges, clones, events, packets.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "data/table/Codec.h"
#include "data/table/RowStore.h"
#include "data/table/Table.h"

using namespace nb;

namespace {

// Amount and Cents share a precision of 18 but differ in scale, which moves the limit on digits
// before the point: 18 - 6 = 12 for Amount, 18 - 2 = 16 for Cents. Tests build tables from this
// list in this order and address fields by name.
std::vector<FieldDef> PeopleDefs() {
    return {FieldDef::Int("ID_P"),         FieldDef::Text("Name", 10),
            FieldDef::Small("Grade"),      FieldDef::Dec("Amount", 18, 6).Format("0.##"),
            FieldDef::Dec("Cents", 18, 2), FieldDef::Date("When"),
            FieldDef::Int("IMaster")};
}

// Leaves the table in browse state on the row it added. An empty name and a zero master are not
// assigned at all, so those fields stay null, except that a linked detail still takes IMaster from
// its master's current row.
void AddRow(Table& t, int id, const std::string& name, int master = 0) {
    t.Append();
    t.FieldByName("ID_P").SetAsInteger(id);
    if (!name.empty()) t.FieldByName("Name").SetAsString(name);
    if (master) t.FieldByName("IMaster").SetAsInteger(master);
    t.Post();
}

// Walks the view in its current order and leaves the cursor past the last row, so a caller that
// needs a particular row must position the table again afterwards.
std::vector<std::string> Names(Table& t) {
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("Name").AsString());
    return out;
}

// A master table of keys and a detail table of people linked to it by IMaster, both open, the
// detail in the order `order` and, when `linked`, following the master's current row.
struct MasterDetail {
    // The order has to lead with IMaster for the link to work: ID_M of the master's current row is
    // matched with the first field of the detail's order. Tests that want to write IMaster
    // themselves pass `linked` as false.
    explicit MasterDetail(const std::string& order = "IMaster;Name", bool linked = true) {
        master.Open();
        detail.Open();
        detail.SetIndexFieldNames(order);
        if (linked) detail.SetMasterSource(&src, "ID_M");
    }
    // The master ends on the row just added, so a linked detail shows that master's rows from here
    // on, and rows added to the detail next belong to it.
    void AddMaster(int id) {
        master.Append();
        master.FieldByName("ID_M").SetAsInteger(id);
        master.Post();
    }

    // Members are destroyed in reverse order of declaration: the detail first, then the source,
    // then the master. Reordering them would leave the detail or the source pointing at a
    // destroyed object.
    Table master{"m", {FieldDef::Int("ID_M"), FieldDef::Text("Name", 20)}};
    DataSource src{&master, "srcM"};   // outlives the detail that refers to it
    Table detail{"d", PeopleDefs()};
};

// Turns each notification into one short string, so that a test can compare a whole sequence at
// once. Positions are written as received and count from 0, while RecNo counts from 1.
struct Recorder : TableListener {
    std::vector<std::string> events;
    void RowInserted(int p) override { events.push_back("ins " + std::to_string(p)); }
    void RowRemoved(int p) override { events.push_back("del " + std::to_string(p)); }
    void RowMoved(int f, int t) override { events.push_back("move " + std::to_string(f) + ">" + std::to_string(t)); }
    void RowChanged(int p) override { events.push_back("chg " + std::to_string(p)); }
    void ViewReset() override { events.push_back("reset"); }
};

}   // namespace

TEST(TableFields, DecimalRoundingOfComputedValues) {
    Table t("t", PeopleDefs());
    t.Open();
    t.Insert();
    struct Case {
        double in;
        const char* field;
        // The value in ten-thousandths whatever scale the field declares, so 0.12 in the two-place
        // Cents field is 1200 and not 12.
        std::int64_t scaled;
    };
    const Case cases[] = {
        {1.23456, "Amount", 12346}, {0.03125, "Amount", 312}, {0.09375, "Amount", 938},
        {0.125, "Cents", 1200},     {0.135, "Cents", 1400},   {100.0 / 3, "Amount", 333333},
    };
    for (const auto& c : cases) {
        t.FieldByName(c.field).SetAsFloat(c.in);
        EXPECT_EQ(t.FieldByName(c.field).AsScaled(), c.scaled) << c.in << " into " << c.field;
    }
}

// Reading a null never fails: it gives the zero or the empty text of the type asked for. Only
// IsNull tells a null from a stored zero.
TEST(TableFields, NullsReadAsZeroAndEmpty) {
    Table t("t", PeopleDefs());
    t.Open();
    t.Insert();
    EXPECT_TRUE(t.FieldByName("Grade").IsNull());
    EXPECT_EQ(t.FieldByName("Grade").AsInteger(), 0);
    EXPECT_EQ(t.FieldByName("Amount").AsFloat(), 0.0);
    EXPECT_EQ(t.FieldByName("Name").AsString(), "");
    t.FieldByName("Name").SetAsString("x");
    // Assigning empty text over "x" makes the field null, so a text field has no separate empty
    // value.
    t.FieldByName("Name").SetAsString("");
    EXPECT_TRUE(t.FieldByName("Name").IsNull());
}

// A refused assignment must leave both the value and the insert state as they were, which is why
// the three good values are read back after all the refusals.
TEST(TableFields, RefusedValuesKeepTheOldValue) {
    Table t("t", PeopleDefs());
    t.Open();
    t.Insert();
    t.FieldByName("Name").SetAsString("Иван");
    t.FieldByName("Grade").SetAsInteger(5);
    t.FieldByName("Amount").SetAsFloat(1.5);
    EXPECT_THROW(t.FieldByName("Name").SetAsString("Слишком длинное имя"), DataError);   // 19 > 10
    // Two characters are well inside the limit of ten, so it is the characters themselves that are
    // refused here, not the length.
    EXPECT_THROW(t.FieldByName("Name").SetAsString("日本"), DataError);
    // Grade holds 16-bit values, so the largest it takes is 32767.
    EXPECT_THROW(t.FieldByName("Grade").SetAsInteger(40000), DataError);
    EXPECT_THROW(t.FieldByName("Grade").SetAsString("abc"), DataError);
    EXPECT_THROW(t.FieldByName("Amount").SetAsFloat(1e13), DataError);   // 13 digits before the point
    EXPECT_EQ(t.FieldByName("Name").AsString(), "Иван");
    EXPECT_EQ(t.FieldByName("Grade").AsInteger(), 5);
    EXPECT_EQ(t.FieldByName("Amount").AsScaled(), 15000);
    // In UTF-8 this text takes 17 bytes, so it passes only because the limit of ten counts
    // characters and not bytes.
    t.FieldByName("Name").SetAsString("ЁЖИК ёжик");   // ten characters, each one byte on disk
    EXPECT_EQ(t.FieldByName("Name").AsString(), "ЁЖИК ёжик");
}

// The decimal separator is set by a free function and not per table, so it outlives this test's
// table and has to be put back to a point at the end, or later tests would format figures with a
// comma.
TEST(TableFields, TypedFiguresAndDisplayText) {
    SetDecimalSeparator(',');
    Table t("t", PeopleDefs());
    t.Open();
    t.Insert();
    // The display format "0.##" shows at most two places, so 9,4467 is shown as 9,45.
    t.FieldByName("Amount").SetAsString("9,4467");
    EXPECT_EQ(t.FieldByName("Amount").DisplayText(), "9,45");
    // A point is accepted in typed text even while the separator is a comma. The format's optional
    // places drop the zero, leaving 1780 with no separator behind it.
    t.FieldByName("Amount").SetAsString("1780.0");
    EXPECT_EQ(t.FieldByName("Amount").DisplayText(), "1780");
    t.FieldByName("When").SetAsDateTime(EncodeDateTime({2024, 12, 21, 3, 7, 5, 0}));
    EXPECT_EQ(t.FieldByName("When").DisplayText(), "21.12.2024 03:07:05");
    SetDecimalSeparator('.');
}

// The message quotes the figure after normalising it: leading zeros go, so "-00" and twenty digits
// is reported with just the minus and the digits, and a typed point comes back as the current
// separator. Figures far beyond 64 bits must still be quoted digit for digit, which is what the 20
// and 30 digit cases are for.
TEST(TableFields, AFigureTooLargeForItsFieldIsToldItsSizeHoweverLongItIs) {
    SetDecimalSeparator(',');
    Table t("t", PeopleDefs());
    t.Open();
    t.Insert();
    const std::string d20 = "12345678901234567890", d30 = "123456789012345678901234567890";
    const struct {
        const char* field;
        std::string typed;
        std::string message;
    } cases[] = {
        {"Amount", "1234567890123",
         "Значение 1234567890123 не помещается в поле «Amount» (не более 12 цифр до запятой)"},
        {"Amount", d20, "Значение " + d20 + " не помещается в поле «Amount» (не более 12 цифр до запятой)"},
        {"Amount", d30 + ".5", "Значение " + d30 + ",5 не помещается в поле «Amount» (не более 12 цифр до запятой)"},
        {"Amount", "-00" + d20, "Значение -" + d20 + " не помещается в поле «Amount» (не более 12 цифр до запятой)"},
        // As many digits as the field declares, but more than a figure of four places can hold.
        {"Cents", "1234567890123456", "Значение вне допустимого диапазона поля «Cents»"},
        {"Cents", d20, "Значение " + d20 + " не помещается в поле «Cents» (не более 16 цифр до запятой)"},
        {"ID_P", "-" + d20, "Значение -" + d20 + " вне допустимого диапазона поля «ID_P»"},
        {"Amount", d20 + "a", "'" + d20 + "a' — недопустимое числовое значение"},
    };
    // One row serves all the cases, since none of them may store anything. The field must still be
    // null after each refusal. Reaching the line after SetAsString means the text was accepted,
    // which is reported as a failure.
    for (const auto& c : cases) {
        try {
            t.FieldByName(c.field).SetAsString(c.typed);
            ADD_FAILURE() << c.typed << " taken";
        } catch (const DataError& e) { EXPECT_EQ(e.what(), c.message) << c.typed; }
        EXPECT_TRUE(t.FieldByName(c.field).IsNull()) << c.typed;
    }
    SetDecimalSeparator('.');
}

// The table is never opened, so navigation, editing, counting and saving must each raise
// DataError. None of them opens the table on its own or answers with an empty result.
TEST(TableStates, ClosedTableOperationsFail) {
    Table t("t", PeopleDefs());
    EXPECT_THROW(t.First(), DataError);
    EXPECT_THROW(t.Insert(), DataError);
    EXPECT_THROW(t.RecordCount(), DataError);
    std::string out;
    EXPECT_THROW(t.SaveToStream(out), DataError);
}

// AddRow ends with a post, so the table is back in browse state and the first assignment is
// refused. After Edit the same call works, and Cancel brings back the stored "A" and the browse
// state.
TEST(TableStates, SetNeedsEditStateAndCancelRestores) {
    Table t("t", PeopleDefs());
    t.Open();
    AddRow(t, 1, "A");
    EXPECT_THROW(t.FieldByName("Name").SetAsString("B"), DataError);
    t.Edit();
    t.FieldByName("Name").SetAsString("B");
    EXPECT_TRUE(t.Modified());
    t.Cancel();
    EXPECT_EQ(t.FieldByName("Name").AsString(), "A");
    EXPECT_EQ(t.GetState(), Table::State::Browse);
}

TEST(TableStates, FailedPostStaysInInsertAndAbortIsSilentVeto) {
    Table t("t", PeopleDefs());
    t.Open();
    int calls = 0;
    // Only the first call throws, so the same pending row is vetoed once and then accepted by the
    // second Post without being filled in again.
    t.BeforePost = [&](Table&) {
        if (++calls == 1) throw Abort();
    };
    t.Insert();
    t.FieldByName("Name").SetAsString("X");
    EXPECT_THROW(t.Post(), Abort);
    // The veto leaves the new row pending with its values, so the user can go on editing it.
    // RecordCount is 0 because a pending row is not counted until it is posted.
    EXPECT_EQ(t.GetState(), Table::State::Insert);
    EXPECT_EQ(t.RecordCount(), 0);
    t.Post();
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(std::string(Abort().what()), "Operation aborted");
}

// Moving away from a new row has two outcomes, decided by Modified: an untouched row vanishes, and
// a changed one is posted. Values filled in by AfterInsert do not count as a change, otherwise
// each abandoned insert would leave a row behind.
TEST(TableStates, EventsOrderAndNavigationPostsOrDropsPendingRow) {
    Table t("t", PeopleDefs());
    t.Open();
    std::vector<std::string> ev;
    t.AfterInsert = [&](Table& x) {
        ev.push_back("afterinsert");
        x.FieldByName("ID_P").SetAsInteger(7);
    };
    t.AfterScroll = [&](Table&) { ev.push_back("scroll"); };
    t.Insert();
    // AfterInsert runs before AfterScroll, so a scroll handler already sees the defaults that the
    // insert handler filled in.
    EXPECT_EQ(ev, (std::vector<std::string>{"afterinsert", "scroll"}));
    EXPECT_FALSE(t.Modified());   // what AfterInsert fills is not the user's change
    t.First();                    // an untouched new row is dropped
    EXPECT_EQ(t.RecordCount(), 0);
    t.Insert();
    t.FieldByName("Name").SetAsString("Keep");
    t.First();   // a changed one is posted
    EXPECT_EQ(t.RecordCount(), 1);
    // The 7 comes from AfterInsert, which ran again for the second insert, so the defaults are
    // stored along with the user's own change.
    EXPECT_EQ(t.FieldByName("ID_P").AsInteger(), 7);
}

// The empty name is left null by AddRow and sorts before the rest, and the Latin name comes before
// the Cyrillic ones. The order between "Абрикос" and "абрикос", or between "Ёлка" and "елка", is
// deliberately not asserted, only their place relative to other words.
TEST(TableOrder, RussianCollationAndTies) {
    Table t("t", PeopleDefs());
    t.Open();
    t.SetIndexFieldNames("Name");
    int id = 0;
    for (const char* n : {"яблоко", "Ёлка", "елка", "Абрикос", "абрикос", "жук", "", "Zebra"}) AddRow(t, ++id, n);
    auto names = Names(t);
    ASSERT_EQ(names.size(), 8u);
    EXPECT_EQ(names[0], "");   // empty values first
    EXPECT_EQ(names[1], "Zebra");
    EXPECT_EQ(names.back(), "яблоко");
    // е and ё sort together, before ж
    auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_LT(pos("Абрикос"), pos("елка"));
    // The later of the two spellings must still come before "жук", which holds whichever of them
    // is first.
    EXPECT_LT(std::max(pos("елка"), pos("Ёлка")), pos("жук"));
}

// Compared as text, 10 would come before 2, so the expected 2, 2, 10, 33 shows that the values are
// compared as numbers. The two rows of grade 2 must both survive, since an order does not require
// its keys to be unique.
TEST(TableOrder, NumbersSortNumericallyAndPostReplacesRow) {
    Table t("t", PeopleDefs());
    t.Open();
    t.SetIndexFieldNames("Grade;Name");
    for (int g : {10, 2, 33, 2}) {
        t.Insert();
        t.FieldByName("Grade").SetAsInteger(g);
        t.FieldByName("Name").SetAsString("g" + std::to_string(g) + (g == 2 && t.RecordCount() ? "b" : "a"));
        t.Post();
    }
    std::vector<int> grades;
    for (t.First(); !t.Eof(); t.Next()) grades.push_back(t.FieldByName("Grade").AsInteger());
    EXPECT_EQ(grades, (std::vector<int>{2, 2, 10, 33}));
    // Grade leads the order, so changing 33 to 1 moves the row from the last place to the first
    // when it is posted.
    t.Locate("Grade", Variant(33));
    t.Edit();
    t.FieldByName("Grade").SetAsInteger(1);
    t.Post();
    EXPECT_EQ(t.RecNo(), 1);   // the edited row stays current at its new place
    EXPECT_EQ(t.FieldByName("Grade").AsInteger(), 1);
}

TEST(TableOrder, SwitchingAmongOrdersGivesEachItsOwnOrderAndNames) {
    // Three lists of names taken in turn, written in more than one way, and one that names no
    // field: each order is the one asked for, shown by the fields' own names.
    Table t("t", PeopleDefs());
    t.Open();
    // Names run against the ids, from n6 for id 1 to n1 for id 6. Ids 3 and 6 get master 0, which
    // AddRow leaves null, so they come first by IMaster. With Name as second field id 6 (n1)
    // precedes id 3 (n4), and with ID_P it is the other way round.
    for (int id = 1; id <= 6; ++id) AddRow(t, id, "n" + std::to_string(7 - id), id % 3);
    struct Case {
        const char* names;
        const char* shown;
        std::vector<int> ids;
    };
    const Case cases[] = {{"Name", "Name", {6, 5, 4, 3, 2, 1}},
                          {"IMaster;ID_P", "IMaster;ID_P", {3, 6, 1, 4, 2, 5}},
                          {" IMaster ; Name", "IMaster;Name", {6, 3, 4, 1, 5, 2}},
                          {"ID_P", "ID_P", {1, 2, 3, 4, 5, 6}}};
    // The later rounds return to orders that were used before, so an order that is kept and taken
    // up again must give the same rows as when it was first asked for.
    for (int round = 0; round < 3; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.names);
            t.SetIndexFieldNames(c.names);
            EXPECT_EQ(t.IndexFieldNames(), c.shown);
            std::vector<int> ids;
            for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.FieldByName("ID_P").AsInteger());
            EXPECT_EQ(ids, c.ids);
            // The first name in the list is valid and the second is not. The whole list has to be
            // checked before the table switches, or it would end up ordered by Name alone.
            EXPECT_THROW(t.SetIndexFieldNames("Name;Nope"), DataError);
            EXPECT_EQ(t.IndexFieldNames(), c.shown) << "a refused list leaves the order";
        }
}

// Master i gets i detail rows, so the number of rows in view identifies the master being followed:
// 1, 2 or 3 of the 6 stored.
TEST(TableMaster, DetailFollowsMasterAndNewRowsTakeTheLink) {
    MasterDetail md;
    Table& master = md.master;
    Table& detail = md.detail;
    for (int i = 1; i <= 3; ++i) md.AddMaster(i);
    for (int i = 1; i <= 3; ++i) {
        master.Locate("ID_M", Variant(i));
        for (int k = 0; k < i; ++k) {
            // Insert fills IMaster from the master's current row before any field is assigned, so
            // callers of a linked detail need not set it.
            detail.Insert();
            EXPECT_EQ(detail.FieldByName("IMaster").AsInteger(), i);
            detail.FieldByName("Name").SetAsString("r" + std::to_string(k));
            detail.Post();
        }
    }
    int scrolls = 0;
    // Set after the rows are in place, so that it counts only the master's next move. One move of
    // the master must raise exactly one scroll of the detail, which also returns to its first row.
    detail.AfterScroll = [&](Table&) { ++scrolls; };
    master.Locate("ID_M", Variant(2));
    EXPECT_EQ(detail.RecordCount(), 2);
    EXPECT_EQ(scrolls, 1);
    EXPECT_EQ(detail.RecNo(), 1);
    master.Locate("ID_M", Variant(3));
    EXPECT_EQ(detail.RecordCount(), 3);
    // StoreRowCount ignores the link and gives 1 + 2 + 3 rows, while RecordCount gives only those
    // in view.
    EXPECT_EQ(detail.StoreRowCount(), 6u);
    // A pending detail edit is posted when the master moves.
    detail.Edit();
    detail.FieldByName("Name").SetAsString("zz");
    // Moving the master takes the edited row out of the detail's view, so the edit has to be
    // finished first. It is posted and not cancelled, and "zz" is found when the master comes back
    // to 3.
    master.Locate("ID_M", Variant(1));
    EXPECT_EQ(detail.GetState(), Table::State::Browse);
    master.Locate("ID_M", Variant(3));
    EXPECT_TRUE(detail.Locate("Name", Variant("zz")));
}

// A range takes the place of the link and does not narrow it further. While it is set, the detail
// shows matching rows whatever row the master stands on.
TEST(TableMaster, RangeReplacesMasterUntilCancelled) {
    MasterDetail md;
    Table& master = md.master;
    Table& detail = md.detail;
    for (int i = 1; i <= 2; ++i) {
        md.AddMaster(i);
        // No master is passed, because AddMaster has just put the master on row i and the new
        // detail row takes its key through the link. This gives ids 10 and 11 under master 1, and
        // 20 and 21 under master 2.
        AddRow(detail, i * 10, "a");
        AddRow(detail, i * 10 + 1, "b");
    }
    master.First();
    EXPECT_EQ(detail.RecordCount(), 2);
    // The range values are matched with the leading fields of the current order, so the order is
    // changed to Name before the range on "a" is set. The two rows found are ids 10 and 20, not
    // the 10 and 11 counted before.
    detail.SetIndexFieldNames("Name");
    detail.SetRange({Variant("a")});
    EXPECT_EQ(detail.RecordCount(), 2);   // rows under every master row
    detail.CancelRange();
    // Cancelling the range puts the link back in force, and the link needs an order that leads
    // with IMaster to match ID_M against. With both restored, the detail again shows the two rows
    // of master 1.
    detail.SetIndexFieldNames("IMaster;Name");
    EXPECT_EQ(detail.RecordCount(), 2);
    EXPECT_EQ(detail.FieldByName("IMaster").AsInteger(), 1);
}

// A detail row must not be started under a master row that is not stored. The detail's Insert and
// Append therefore post the pending master first, and if that fails the master's own error reaches
// the caller.
TEST(TableMaster, DetailInsertPostsTheMastersPendingInsertFirst) {
    MasterDetail md;
    Table& master = md.master;
    Table& detail = md.detail;
    md.AddMaster(1);
    // A refused master post stops the detail insert with the master's error.
    master.BeforePost = [](Table&) { throw DataError("нет имени"); };
    master.Insert();
    master.FieldByName("ID_M").SetAsInteger(2);
    // Runs once through Insert and once through Append, since both start a row. The refusal leaves
    // the master pending each time, so the second pass begins from the same state as the first.
    for (int append = 0; append < 2; ++append) {
        try {
            if (append)
                detail.Append();
            else
                detail.Insert();
            ADD_FAILURE() << "the detail row was started";
        } catch (const DataError& e) { EXPECT_STREQ(e.what(), "нет имени"); }
        // Nothing was started in the detail, and the master's insert is still open with its
        // values, so the user can correct it and try again.
        EXPECT_EQ(detail.GetState(), Table::State::Browse);
        EXPECT_EQ(master.GetState(), Table::State::Insert);
    }
    // Accepted, the master row is stored before its first detail row exists, even when it
    // was never touched after it was started.
    master.BeforePost = nullptr;
    // Drops the refused row with key 2. The store then holds key 1 only, and the row posted by the
    // detail's insert below makes it two.
    master.Cancel();
    master.Insert();
    master.FieldByName("ID_M").SetAsInteger(3);
    detail.Insert();
    EXPECT_EQ(master.GetState(), Table::State::Browse);
    EXPECT_EQ(master.StoreRowCount(), 2u);
    EXPECT_EQ(detail.FieldByName("IMaster").AsInteger(), 3);
    detail.FieldByName("Name").SetAsString("x");
    detail.Post();
    // Posting the master keeps its new row current, so the detail still follows key 3 and shows
    // the one row just added to it.
    EXPECT_EQ(master.FieldByName("ID_M").AsInteger(), 3);
    EXPECT_EQ(detail.RecordCount(), 1);
}

TEST(TableNavigation, LookupSeesOnlyTheCurrentView) {
    // Starts unlinked so that AddRow can place each row under a master of its own choosing. The
    // order leads with IMaster, which serves the ranges first and the link later.
    MasterDetail md("IMaster;ID_P", false);
    Table& master = md.master;
    Table& t = md.detail;
    for (int m = 1; m <= 2; ++m) {
        md.AddMaster(m);
        AddRow(t, m * 10, "n" + std::to_string(m), m);
    }
    // The same search asked again after each change of the view, with no row changed between.
    auto name = [&t] { return t.Lookup("ID_P", Variant(20), "Name").AsString(); };
    EXPECT_EQ(name(), "n2");
    t.SetRange({Variant(1)});
    EXPECT_EQ(name(), "");
    t.CancelRange();
    EXPECT_EQ(name(), "n2");
    t.SetMasterSource(&md.src, "ID_M");
    master.First();
    EXPECT_EQ(name(), "");
    master.Next();
    EXPECT_EQ(name(), "n2");
    // The master still stands on row 2, so the link alone would show id 20. The range on 1
    // replaces the link and hides it.
    t.SetRange({Variant(1)});
    EXPECT_EQ(name(), "");
}

TEST(TableNavigation, LookupsOfSeveralKeysInTurnFollowEveryChange) {
    // A few keys asked in turn, one of them missing and one empty, so that every answer is
    // remembered; between the rounds a row is renamed, deleted and its place taken by another,
    // the missing key is added, and the view is restricted.
    Table t("t", PeopleDefs());
    t.Open();
    // What the stored rows should be, as id to name. It must be changed together with the table,
    // because each round takes its expected answers from it.
    std::map<int, std::string> model;
    for (int id = 1; id <= 12; ++id) {
        AddRow(t, id, "n" + std::to_string(id), id % 2);
        model[id] = "n" + std::to_string(id);
    }
    // Asks the same keys three times over, so later passes can be answered from what was
    // remembered. A key that is missing from the model or outside the view is expected to give
    // empty text.
    auto round = [&](const std::function<bool(int)>& inView) {
        for (int pass = 0; pass < 3; ++pass) {
            for (int id : {3, 5, 9, 99, 2}) {
                const auto it = model.find(id);
                const std::string expected = it != model.end() && inView(id) ? it->second : "";
                EXPECT_EQ(t.Lookup("ID_P", Variant(id), "Name").AsString(), expected) << id;
            }
            // No row has a null ID_P, so searching for a null finds nothing and must not fall back
            // on some other row.
            EXPECT_TRUE(t.Lookup("ID_P", Variant(), "Name").IsNull());
        }
    };
    auto all = [](int) { return true; };
    round(all);
    ASSERT_TRUE(t.Locate("ID_P", Variant(5)));
    t.Edit();
    t.FieldByName("Name").SetAsString("renamed");
    t.Post();
    model[5] = "renamed";
    round(all);
    ASSERT_TRUE(t.Locate("ID_P", Variant(9)));
    t.Delete();
    model.erase(9);
    AddRow(t, 50, "place of 9", 0);
    model[50] = "place of 9";
    round(all);
    AddRow(t, 99, "new", 1);
    model[99] = "new";
    round(all);
    // From here only rows with IMaster 1 are in view. Id 2 was answered before and must now give
    // nothing, while 3, the renamed 5 and the added 99 stay visible and 9 stays deleted.
    t.SetIndexFieldNames("IMaster;ID_P");
    t.SetRange({Variant(1)});
    round([](int id) { return id % 2 == 1; });
}

TEST(TableNavigation, LocateLookupBookmarks) {
    Table t("t", PeopleDefs());
    t.Open();
    t.SetIndexFieldNames("ID_P");
    // Ids 1 to 50 in ID_P order make RecNo equal to the id, which is what the position checks
    // below rely on.
    for (int i = 1; i <= 50; ++i) AddRow(t, i, "n" + std::to_string(i));
    EXPECT_TRUE(t.Locate("ID_P", Variant(37)));
    EXPECT_EQ(t.RecNo(), 37);
    EXPECT_TRUE(t.Locate("Name", Variant("n12")));   // not an index field: scanned
    EXPECT_EQ(t.FieldByName("ID_P").AsInteger(), 12);
    EXPECT_FALSE(t.Locate("ID_P", Variant(99)));
    EXPECT_EQ(t.FieldByName("ID_P").AsInteger(), 12);   // a failed locate does not move
    // Lookup reads a field of another row without moving the cursor, so the table still stands on
    // 12 afterwards.
    EXPECT_EQ(t.Lookup("ID_P", Variant(5), "Name").AsString(), "n5");
    EXPECT_TRUE(t.Lookup("ID_P", Variant(500), "Name").IsNull());
    EXPECT_EQ(t.RecNo(), 12);
    // The bookmark stands for the row and not for its position. Once row 12 is deleted the
    // bookmark is invalid, even though another row now has that RecNo.
    Bookmark b = t.GetBookmark();
    t.Last();
    t.GotoBookmark(b);
    EXPECT_EQ(t.FieldByName("ID_P").AsInteger(), 12);
    t.Delete();
    EXPECT_EQ(t.FieldByName("ID_P").AsInteger(), 13);   // the next row becomes current
    EXPECT_FALSE(t.BookmarkValid(b));
    EXPECT_THROW(t.GotoBookmark(b), DataError);
    t.Last();
    t.Delete();
    EXPECT_EQ(t.FieldByName("ID_P").AsInteger(), 49);   // at the end: the previous one
}

// A clone shares the rows but has its own order, range and position. Deletes and inserts through
// either one show in the other, while moving one never moves the other.
TEST(TableClone, OwnCursorOverSharedRows) {
    Table t("t", PeopleDefs());
    t.Open();
    t.SetIndexFieldNames("Name");
    AddRow(t, 1, "c");
    AddRow(t, 2, "a");
    AddRow(t, 3, "b");
    t.Locate("Name", Variant("b"));
    // The clone does not inherit the order by Name. It starts with none and shows the rows as they
    // were added: c, a, b.
    auto c = t.CloneCursor();
    EXPECT_EQ(c->FieldByName("Name").AsString(), "b");   // placed on the source's row
    EXPECT_EQ(c->IndexFieldNames(), "");
    std::vector<std::string> stored;
    for (c->First(); !c->Eof(); c->Next()) stored.push_back(c->FieldByName("Name").AsString());
    EXPECT_EQ(stored, (std::vector<std::string>{"c", "a", "b"}));   // the stored order
    EXPECT_EQ(t.FieldByName("Name").AsString(), "b");               // the source did not move
    c->SetIndexFieldNames("ID_P");
    c->SetRange({Variant(2)});
    EXPECT_EQ(c->RecordCount(), 1);
    // Deletes id 2 ("a") from the shared rows, so the source drops to 2. After "d" is added
    // through the source, the clone without its range sees c, b and d.
    c->Delete();
    EXPECT_EQ(t.RecordCount(), 2);
    AddRow(t, 4, "d");
    c->CancelRange();
    EXPECT_EQ(c->RecordCount(), 3);
}

// StoreCount has to agree with a clone that sets the same order and range, but without touching
// the table's own cursor, link or pending row. The clone here is the independent way to reach the
// same number.
TEST(TableClone, StoreCountCountsWhatAClonesRangeCounts) {
    MasterDetail md;
    Table& master = md.master;
    Table& t = md.detail;
    for (int m = 1; m <= 3; ++m) {
        md.AddMaster(m);
        for (int i = 0; i < m; ++i) AddRow(t, m * 10 + i, i % 2 ? "b" : "a", m);
    }
    master.First();
    // With the link in place the row would take IMaster from the master's current row. Unlinking
    // for this one addition is what lets row 99 keep a null there.
    t.SetMasterSource(nullptr, "");
    AddRow(t, 99, "z");   // no master value: a null
    t.SetMasterSource(&md.src, "ID_M");
    t.Last();
    // The pending row is also given IMaster 1, so it would raise the count for key 1 from 1 to 2
    // if it were counted.
    t.Append();   // a pending row is not stored yet
    t.FieldByName("IMaster").SetAsInteger(1);
    const struct {
        std::string fields;
        std::vector<Variant> values;
    } cases[] = {{"IMaster", {Variant(1)}},
                 {"IMaster", {Variant(3)}},
                 {"IMaster", {Variant(7)}},
                 {"IMaster", {Variant()}},
                 {"Name", {Variant("a")}},
                 {"IMaster;Name", {Variant(3), Variant("b")}},
                 {"ID_P", {Variant(std::string("20"))}},
                 {"Amount", {Variant()}},
                 {"Amount", {Variant(1.5)}}};
    // Values are converted to the field's type before comparing, so the text "20" finds the row
    // with id 20. A null value counts the rows whose field is null, and a key that no row has
    // gives 0.
    for (const auto& c : cases) {
        auto own = t.CloneCursor();
        own->SetIndexFieldNames(c.fields);
        own->SetRange(c.values);
        EXPECT_EQ(t.StoreCount(c.fields, c.values), own->RecordCount()) << c.fields;
    }
    EXPECT_EQ(t.StoreCount("IMaster", {Variant(3)}), 3);
    EXPECT_EQ(t.StoreCount("IMaster", {Variant()}), 1);
    // None of the rows sets Amount, so a null matches every stored row: the six linked ones and
    // row 99.
    EXPECT_EQ(t.StoreCount("Amount", {Variant()}), 7);
    EXPECT_TRUE(t.IsEditing());   // the table's own cursor stayed in its insert
    // The master is on its first row, which has one stored detail row. The pending one is left
    // out.
    EXPECT_EQ(t.RecordCount(), 1);
    // Unlike a key that is merely absent, these are errors: a value that cannot become an integer,
    // a field that does not exist, and more values than fields.
    EXPECT_THROW(t.StoreCount("IMaster", {Variant("x")}), DataError);
    EXPECT_THROW(t.StoreCount("NoSuchField", {Variant(1)}), DataError);
    EXPECT_THROW(t.StoreCount("IMaster", {Variant(1), Variant(2)}), DataError);
}

TEST(TableClone, ARangeSetAfterACountOfItsRowsShowsThemAsTheyAreNow) {
    // A rule counts a row's children, then restricts the table to them: the range found by
    // the count is taken only while the rows and the key are the same.
    Table t("t", PeopleDefs());
    t.Open();
    t.SetIndexFieldNames("IMaster");
    for (int i = 1; i <= 6; ++i) AddRow(t, i, "r", i % 3 + 1);   // masters 2 3 1 2 3 1
    // Sets the range, reads it both by walking and by count, and cancels it again, so the next
    // count and the next added row start from the unrestricted table.
    auto idsInRange = [&](int master) {
        t.SetRange({Variant(master)});
        std::vector<int> ids;
        for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.FieldByName("ID_P").AsInteger());
        EXPECT_EQ(t.RecordCount(), static_cast<int>(ids.size()));
        t.CancelRange();
        return ids;
    };
    EXPECT_EQ(t.StoreCount("IMaster", {Variant(2)}), 2);
    EXPECT_EQ(idsInRange(2), (std::vector<int>{1, 4}));
    EXPECT_EQ(t.StoreCount("IMaster", {Variant(2)}), 2);
    AddRow(t, 7, "r", 2);   // the rows change between the count and the range
    EXPECT_EQ(idsInRange(2), (std::vector<int>{1, 4, 7}));
    EXPECT_EQ(t.StoreCount("IMaster", {Variant(1)}), 2);
    EXPECT_EQ(idsInRange(3), (std::vector<int>{2, 5}));   // another key than the one counted
    // A count that finds nothing is a result too. The empty span found for the null key must not
    // be used for the range on key 1 that follows.
    EXPECT_EQ(t.StoreCount("IMaster", {Variant()}), 0);
    EXPECT_EQ(idsInRange(1), (std::vector<int>{3, 6}));
}

TEST(TableNotifications, HeldBackWhileDisabled) {
    Table t("t", PeopleDefs());
    t.Open();
    t.SetIndexFieldNames("Name");
    Recorder r;
    t.AddListener(&r);
    AddRow(t, 1, "b");
    AddRow(t, 2, "a");
    // Append shows the new row at the end, posting moves it to its place.
    EXPECT_EQ(r.events,
              (std::vector<std::string>{"ins 0", "chg 0", "chg 0", "chg 0", "ins 1", "chg 1", "chg 1", "move 1>0"}));
    r.events.clear();
    // The calls nest: after two disables the first EnableControls only lowers the depth, and
    // nothing is sent until the second. The listener then gets one reset in place of the separate
    // events, as the positions in those would no longer match the view.
    t.DisableControls();
    t.DisableControls();
    AddRow(t, 3, "c");
    t.First();
    t.Delete();
    t.EnableControls();
    EXPECT_TRUE(r.events.empty());
    t.EnableControls();
    EXPECT_EQ(r.events, (std::vector<std::string>{"reset"}));
    // The recorder is declared after the table and so is destroyed before it. Unhooking it here
    // keeps the table from holding a pointer to a destroyed listener.
    t.RemoveListener(&r);
}

TEST(TablePackets, RoundTripOfEveryTypeWithCyrillic) {
    Table t("t", PeopleDefs());
    t.Open();
    t.Insert();
    // Written as a subtraction because 2147483648 does not fit an int literal. Together with
    // -32768 below, it puts the lowest value of each integer type through the packet.
    t.FieldByName("ID_P").SetAsInteger(-2147483647 - 1);
    t.FieldByName("Name").SetAsString("Ёжик «№1»");
    t.FieldByName("Grade").SetAsInteger(-32768);
    t.FieldByName("Amount").SetAsFloat(-9.4467);
    // Falls halfway between 12.34 and 12.35 and is stored as 12.34, the even one, so the packet
    // carries 123400 ten-thousandths.
    t.FieldByName("Cents").SetAsFloat(12.345);
    t.FieldByName("When").SetAsDateTime(EncodeDateTime({2024, 12, 21, 3, 7, 5, 250}));
    t.Post();
    AddRow(t, 2, "");   // mostly null
    std::string packet;
    t.SaveToStream(packet);
    Table u("u", PeopleDefs());
    // The table was never opened by the caller: a successful load opens it.
    u.LoadFromStream(packet);
    ASSERT_EQ(u.RecordCount(), 2);
    u.First();
    EXPECT_EQ(u.FieldByName("ID_P").AsInteger(), -2147483647 - 1);
    EXPECT_EQ(u.FieldByName("Name").AsString(), "Ёжик «№1»");
    EXPECT_EQ(u.FieldByName("Grade").AsInteger(), -32768);
    EXPECT_EQ(u.FieldByName("Amount").AsScaled(), -94467);
    EXPECT_EQ(u.FieldByName("Cents").AsScaled(), 123400);
    EXPECT_EQ(FormatDateTimeIso(u.FieldByName("When").AsDateTime()), "2024-12-21T03:07:05.250");
    u.Next();
    EXPECT_TRUE(u.FieldByName("Name").IsNull());
    EXPECT_TRUE(u.FieldByName("When").IsNull());
    std::string again;
    u.SaveToStream(again);
    // Saving the loaded table must give the same bytes, which also catches a difference that the
    // field checks above would miss.
    EXPECT_EQ(again, packet);
}

// Columns are paired by name, so their order may differ and the table may have extra ones, which
// load as null. A packet column that the table lacks, or one whose type differs, refuses the whole
// packet.
TEST(TablePackets, FieldsMatchedByName) {
    Table t("t", {FieldDef::Int("A"), FieldDef::Text("B", 5)});
    t.Open();
    t.Insert();
    t.FieldByName("A").SetAsInteger(1);
    t.FieldByName("B").SetAsString("x");
    t.Post();
    std::string p;
    t.SaveToStream(p);
    Table wider("w", {FieldDef::Text("B", 5), FieldDef::Int("C"), FieldDef::Int("A")});
    wider.LoadFromStream(p);
    EXPECT_EQ(wider.FieldByName("A").AsInteger(), 1);
    EXPECT_EQ(wider.FieldByName("B").AsString(), "x");
    EXPECT_TRUE(wider.FieldByName("C").IsNull());
    Table narrower("n", {FieldDef::Int("A")});
    EXPECT_THROW(narrower.LoadFromStream(p), DataError);
    // The refusal comes before the table is opened, so a failed load does not leave an empty table
    // that looks valid.
    EXPECT_FALSE(narrower.Active());
    Table retyped("r", {FieldDef::Int("A"), FieldDef::Int("B")});
    EXPECT_THROW(retyped.LoadFromStream(p), DataError);
}

TEST(TablePackets, ValuesTheFieldCannotHoldAreRefusedAtLoad) {
    // A packet written with wider fields than the table's own: nothing is cut or rounded.
    struct Case {
        FieldDef wide, narrow;
        Variant value;
    };
    // Each value fits the wide field and breaks one limit of the narrow one: 11 characters against
    // 10, a third decimal place against two, and 8 digits before the point against 6 - 2 = 4.
    const Case cases[] = {
        {FieldDef::Text("V", 12), FieldDef::Text("V", 10), Variant("абвгдежзийк")},              // 11 characters
        {FieldDef::Dec("V", 18, 4), FieldDef::Dec("V", 18, 2), Variant::Decimal(11250)},         // 1.125
        {FieldDef::Dec("V", 18, 4), FieldDef::Dec("V", 6, 2), Variant::Decimal(123456780000)},   // 12345678
    };
    for (const Case& c : cases) {
        Table w("w", {FieldDef::Int("ID"), c.wide});
        w.Open();
        w.Append();
        w.FieldByName("ID").SetAsInteger(1);
        w.FieldByName("V").SetValue(c.value);
        w.Post();
        std::string packet;
        w.SaveToStream(packet);
        Table n("n", {FieldDef::Int("ID"), c.narrow});
        EXPECT_THROW(n.LoadFromStream(packet), DataError) << c.value.AsString();
        EXPECT_FALSE(n.Active());
        // Without that value the packet loads.
        w.Edit();
        w.FieldByName("V").Clear();
        w.Post();
        packet.clear();
        w.SaveToStream(packet);
        // Loads into the same table that refused the first packet, so a failed load must leave the
        // table usable.
        n.LoadFromStream(packet);
        EXPECT_EQ(n.StoreRowCount(), 1u);
    }
}

// A damaged packet has to end in DataError with the table closed, whatever the damage. Cutting the
// packet at every seventh byte puts the break at many places, inside the header as well as inside
// the rows.
TEST(TablePackets, MalformedPacketsFailCleanly) {
    Table t("t", PeopleDefs());
    t.Open();
    for (int i = 0; i < 3; ++i) AddRow(t, i, "имя" + std::to_string(i));
    std::string good;
    t.SaveToStream(good);
    std::vector<std::string> bad;
    bad.push_back("");
    bad.push_back("NBPK");
    bad.push_back(good.substr(0, good.size() - 1));   // truncated
    bad.push_back(good + "x");                        // trailing bytes
    std::string v = good;
    v[4] = 3;
    bad.push_back(v);   // version
    // Bytes 8 to 11 hold the row count, lowest byte first. These values claim 2147483647 rows
    // where three follow.
    std::string r = good;
    r[8] = '\xFF';
    r[9] = '\xFF';
    r[10] = '\xFF';
    r[11] = '\x7F';
    bad.push_back(r);   // huge row count
    for (size_t cut = 0; cut < good.size(); cut += 7) bad.push_back(good.substr(0, cut));
    // The same faults in a version 1 packet, which has no check value to catch them first.
    std::string old = good.substr(0, good.size() - 4);
    old[4] = 1;
    {
        // The undamaged version 1 packet must load, otherwise the refusals expected below could
        // come from the version and not from the damage.
        Table u("u", PeopleDefs());
        ASSERT_NO_THROW(u.LoadFromStream(old));
        EXPECT_EQ(u.StoreRowCount(), 3u);
    }
    bad.push_back(old.substr(0, old.size() - 1));
    bad.push_back(old + "x");
    std::string r1 = old;
    r1[8] = '\xFF';
    r1[9] = '\xFF';
    r1[10] = '\xFF';
    r1[11] = '\x7F';
    bad.push_back(r1);
    for (size_t cut = 6; cut < old.size(); cut += 7) bad.push_back(old.substr(0, cut));
    for (const auto& b : bad) {
        Table u("u", PeopleDefs());
        EXPECT_THROW(u.LoadFromStream(b), DataError) << b.size();
        EXPECT_FALSE(u.Active());
    }
}

TEST(TableScale, RandomOperationsKeepOrderAndCounts) {
    // Cross-checks every index against a plain model after many random changes.
    Table t("t", PeopleDefs());
    t.Open();
    t.SetIndexFieldNames("Grade;ID_P");
    // A second cursor with another order stays open throughout, so that each insert, edit and
    // delete through `t` has to keep two indexes right.
    auto by = t.CloneCursor();
    by->SetIndexFieldNames("Name");
    std::mt19937 rng(7);
    // Pairs of grade and id compare in the same way as the order Grade;ID_P, so walking the model
    // gives the exact sequence of rows expected from the table.
    std::multiset<std::pair<int, int>> model;
    int next = 1;
    for (int step = 0; step < 3000; ++step) {
        int op = static_cast<int>(rng() % 3);
        // Two steps in three insert, so the table grows on the whole. An empty model forces an
        // insert because there is no row to pick.
        if (op < 2 || model.empty()) {
            int g = static_cast<int>(rng() % 20);
            t.Insert();
            t.FieldByName("ID_P").SetAsInteger(next);
            t.FieldByName("Grade").SetAsInteger(g);
            t.FieldByName("Name").SetAsString("n" + std::to_string(rng() % 50));
            t.Post();
            model.insert({g, next++});
        } else {
            t.SetRecNo(1 + static_cast<int>(rng() % static_cast<unsigned>(t.RecordCount())));
            // The key has to be read before the row is changed, as the model's old entry is found
            // by the old grade.
            std::pair<int, int> key{t.FieldByName("Grade").AsInteger(), t.FieldByName("ID_P").AsInteger()};
            if (rng() % 2) {
                t.Edit();
                int g = static_cast<int>(rng() % 20);
                t.FieldByName("Grade").SetAsInteger(g);
                t.Post();
                model.erase(model.find(key));
                model.insert({g, key.second});
            } else {
                t.Delete();
                model.erase(model.find(key));
            }
        }
    }
    ASSERT_EQ(t.RecordCount(), static_cast<int>(model.size()));
    auto it = model.begin();
    int n = 0;
    for (t.First(); !t.Eof(); t.Next(), ++it, ++n) {
        ASSERT_EQ(t.RecNo(), n + 1);
        ASSERT_EQ(t.FieldByName("Grade").AsInteger(), it->first);
        ASSERT_EQ(t.FieldByName("ID_P").AsInteger(), it->second);
    }
    std::string prev;
    for (by->First(); !by->Eof(); by->Next()) {
        std::string cur = by->FieldByName("Name").AsString();
        // Names repeat, since there are only 50 of them, so neighbours may be equal and the check
        // is for not descending.
        ASSERT_LE(CollateUtf8(prev, cur), 0);
        prev = cur;
    }
    // One value against a two-field order restricts by the leading field only, giving the rows of
    // grade 5 whatever their ids.
    t.SetRange({Variant(5)});
    EXPECT_EQ(t.RecordCount(), std::count_if(model.begin(), model.end(), [](auto& p) { return p.first == 5; }));
}

TEST(TableScale, IndexBuiltAtLoadMatchesTheMaintainedOne) {
    // The same order whether an index is kept row by row or built in bulk from a packet.
    for (const char* index : {"Grade;Name", "Name;Grade;ID_P", "Amount", "IMaster;When"}) {
        Table t("t", PeopleDefs());
        t.Open();
        // The order is in place before the rows are added, so this table's index grows row by row.
        // The second table gets its order while still closed, and its index is built during the
        // load.
        t.SetIndexFieldNames(index);
        std::mt19937 rng(11);
        for (int i = 0; i < 2000; ++i) {
            t.Append();
            t.FieldByName("ID_P").SetAsInteger(static_cast<int>(rng() % 100000) - 50000);
            // Skipping an assignment leaves a null, so nulls take part in each of the orders along
            // with many equal values.
            if (rng() % 5)
                t.FieldByName("Name").SetAsString(std::string(rng() % 2 ? "Ё" : "е") + std::to_string(rng() % 30));
            if (rng() % 4) t.FieldByName("Grade").SetAsInteger(static_cast<int>(rng() % 9) - 2);
            if (rng() % 3) t.FieldByName("Amount").SetAsFloat((static_cast<int>(rng() % 2000) - 1000) / 8.0);
            if (rng() % 2) t.FieldByName("IMaster").SetAsInteger(static_cast<int>(rng() % 4));
            if (rng() % 2) t.FieldByName("When").SetAsDateTime((static_cast<int>(rng() % 1000) - 500) / 3.0);
            t.Post();
        }
        std::string packet;
        t.SaveToStream(packet);
        Table u("u", PeopleDefs());
        u.SetIndexFieldNames(index);
        u.LoadFromStream(packet);
        ASSERT_EQ(u.RecordCount(), t.RecordCount());
        // The tables are walked in step and compared by id. Many rows tie on the index fields, so
        // this also requires both ways of building to place ties alike.
        for (t.First(), u.First(); !t.Eof(); t.Next(), u.Next())
            ASSERT_EQ(u.FieldByName("ID_P").AsInteger(), t.FieldByName("ID_P").AsInteger())
                << index << " row " << t.RecNo();
    }
}

TEST(TableScale, RowsAddedInRunsKeepEveryOrder) {
    // Runs of rows that go one after another in an order, broken by runs that go before the
    // last row added, by deleting or moving that row and by reloading the table.
    Table t("t", PeopleDefs());
    t.Open();
    t.SetIndexFieldNames("Grade;ID_P");
    auto byName = t.CloneCursor();
    byName->SetIndexFieldNames("Name;ID_P");
    std::mt19937 rng(5);
    std::set<std::pair<int, int>> model;           // (grade, id)
    std::set<std::pair<std::string, int>> names;   // (name, id)
    // Upward runs take ids from 100000 up and downward runs from 99999 down, so no id is used
    // twice and each new id is either the highest or the lowest so far.
    int high = 100000, low = 99999, serial = 0;
    // An ASSERT inside a lambda leaves only the lambda, so the rounds go on after a failure. The
    // round number in each message tells which one failed first.
    auto check = [&](int round) {
        ASSERT_EQ(t.RecordCount(), static_cast<int>(model.size())) << "round " << round;
        auto it = model.begin();
        int pos = 1;
        for (t.First(); !t.Eof(); t.Next(), ++it, ++pos) {
            ASSERT_EQ(t.RecNo(), pos) << "round " << round;
            ASSERT_EQ(t.FieldByName("Grade").AsInteger(), it->first) << "round " << round;
            ASSERT_EQ(t.FieldByName("ID_P").AsInteger(), it->second) << "round " << round;
        }
        auto n = names.begin();
        for (byName->First(); !byName->Eof(); byName->Next(), ++n)
            ASSERT_EQ(byName->FieldByName("ID_P").AsInteger(), n->second) << "round " << round;
    };
    for (int round = 0; round < 300; ++round) {
        const int grade = static_cast<int>(rng() % 4);
        const bool upward = rng() % 3 != 0;   // ids after every other one, or before them
        const int run = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < run; ++i) {
            const int id = upward ? high++ : low--;
            char name[16];
            // The padding to five digits makes text order equal numeric order. Upward names count
            // up from 00000 and downward ones count down from 99999. At most 300 * 12 = 3600 are
            // made, so the two groups never meet.
            std::snprintf(name, sizeof name, "к%05d", upward ? serial++ : 99999 - serial++);
            t.Insert();
            t.FieldByName("ID_P").SetAsInteger(id);
            t.FieldByName("Grade").SetAsInteger(grade);
            t.FieldByName("Name").SetAsString(name);
            t.Post();
            model.insert({grade, id});
            names.insert({name, id});
        }
        // The row just added: sometimes deleted, sometimes moved to another grade.
        const std::pair<int, int> last{grade, static_cast<int>(t.FieldByName("ID_P").AsInteger())};
        const std::string lastName = t.FieldByName("Name").AsString();
        switch (rng() % 6) {
        case 0:
            t.Delete();
            model.erase(last);
            names.erase({lastName, last.second});
            break;
        case 1:
            t.Edit();
            // The grade wraps from 3 to 0, so the row can move backward as well as forward. Its
            // name does not change, and neither does its place in the other order.
            t.FieldByName("Grade").SetAsInteger((grade + 1) % 4);
            t.Post();
            model.erase(last);
            model.insert({(grade + 1) % 4, last.second});
            break;
        case 2:
            if (round % 5 == 0) {
                std::string packet;
                t.SaveToStream(packet);
                // The table loads its own saved rows while the clone is open on them, and the
                // clone must show the reloaded rows in its own order.
                t.LoadFromStream(packet);
            }
            break;
        }
        check(round);
    }
}

// SetFrom copies from field to field directly, and SetValue of the source's Value is the
// reference. Three source rows with nine by nine pairs of fields give 243 comparisons.
TEST(TableFields, SetFromSetsWhatSetValueOfTheValueSets) {
    // Every pair of a source and a target field, over values that fit, that do not fit and
    // nulls: the same value and text, or the same refusal.
    const std::vector<FieldDef> defs = {
        FieldDef::Int("I"),         FieldDef::Small("S"),      FieldDef::Text("T10", 10),
        FieldDef::Text("T3", 3),    FieldDef::Text("T", 0),    FieldDef::Dec("D6", 18, 6),
        FieldDef::Dec("D2", 18, 2), FieldDef::Dec("P4", 6, 2), FieldDef::Date("W")};
    Table source("s", defs), copied("a", defs), converted("b", defs);
    source.Open();
    copied.Open();
    converted.Open();
    auto addRow = [&](std::int64_t i, int s, const char* t10, const char* t3, const char* t, double d6, double d2,
                      double p4, double w) {
        source.Append();
        source.FieldByName("I").SetAsInteger(i);
        source.FieldByName("S").SetAsInteger(s);
        source.FieldByName("T10").SetAsString(t10);
        source.FieldByName("T3").SetAsString(t3);
        source.FieldByName("T").SetAsString(t);
        source.FieldByName("D6").SetAsFloat(d6);
        source.FieldByName("D2").SetAsFloat(d2);
        source.FieldByName("P4").SetAsFloat(p4);
        source.FieldByName("W").SetAsDateTime(w);
        source.Post();
    };
    addRow(7, 3, "Ёлка", "ёж", "Жёлтый дом", 1.5, 2.25, 12.5, 45000.5);
    // Chosen to be refused by some targets: 2000000000 does not fit S, the long text fits only T,
    // and 9999.99 is the largest figure that P4 can hold.
    addRow(2000000000, -32000, "1234567890", "123", "длинный текст за десять букв", 123456.123456, 0.01, 9999.99,
           -3.25);
    source.Append();   // every field empty
    source.Post();
    for (source.First(); !source.Eof(); source.Next())
        for (const FieldDef& from : defs)
            for (const FieldDef& to : defs) {
                SCOPED_TRACE(from.name + " -> " + to.name + " row " + std::to_string(source.RecNo()));
                // A fresh row for each pair makes the target start out null, and cancelling it
                // afterwards keeps a stored or refused value from reaching the next pair.
                copied.Insert();
                converted.Insert();
                // A dash means that nothing was thrown, so one comparison covers both whether the
                // value was refused and what the message said.
                std::string copyError = "-", convertError = "-";
                try {
                    copied.FieldByName(to.name).SetFrom(source.FieldByName(from.name));
                } catch (const DataError& e) { copyError = e.what(); }
                try {
                    converted.FieldByName(to.name).SetValue(source.FieldByName(from.name).Value());
                } catch (const DataError& e) { convertError = e.what(); }
                EXPECT_EQ(copyError, convertError);
                EXPECT_TRUE(copied.FieldByName(to.name).Value() == converted.FieldByName(to.name).Value());
                EXPECT_EQ(copied.FieldByName(to.name).DisplayText(), converted.FieldByName(to.name).DisplayText());
                copied.Cancel();
                converted.Cancel();
            }
    // A source row being edited gives its edited value.
    source.First();
    source.Edit();
    source.FieldByName("T10").SetAsString("Правка");
    // The source row is still being edited, so its stored text is the old one. SetFrom must read
    // the pending value, as a plain read of the field would.
    copied.Insert();
    copied.FieldByName("T").SetFrom(source.FieldByName("T10"));
    EXPECT_EQ(copied.FieldByName("T").AsString(), "Правка");
}

TEST(TableScale, InsertingAfterARowGivesTheTreeThatInsertingAtItsRankGives) {
    // Two trees take the same rows at the same places, one by rank from the root, the other
    // from the row before; rows are erased from both now and then.
    constexpr std::uint32_t kRows = 3000;
    Tree byRank, fromBefore;
    // Makes room for slots 0 to kRows - 1 before any of them is inserted.
    byRank.Grow(kRows);
    fromBefore.Grow(kRows);
    std::vector<std::uint32_t> order;   // the slots in order
    std::mt19937 rng(3);
    for (std::uint32_t x = 0; x < kRows; ++x) {
        // The front has no row before it, so InsertAfter cannot reach it and both trees use rank 0
        // there. An empty tree takes the same path.
        if (order.empty() || rng() % 4 == 0) {
            byRank.InsertAt(x, 0);
            fromBefore.InsertAt(x, 0);
            order.insert(order.begin(), x);
        } else {
            const std::size_t after = rng() % order.size();
            // Rank after + 1 is the place right behind the row at `after`. With three rows held
            // and `after` at 1, the new one becomes the third and the old third moves to the
            // fourth place.
            byRank.InsertAt(x, static_cast<std::uint32_t>(after + 1));
            fromBefore.InsertAfter(order[after], x);
            order.insert(order.begin() + static_cast<std::ptrdiff_t>(after + 1), x);
        }
        if (rng() % 5 == 0) {
            const std::size_t gone = rng() % order.size();
            byRank.Erase(order[gone]);
            fromBefore.Erase(order[gone]);
            order.erase(order.begin() + static_cast<std::ptrdiff_t>(gone));
        }
    }
    // Verify gives an empty text when the tree's own structure holds, so a failure prints what is
    // wrong. It comes first because the walks below rely on that structure.
    ASSERT_EQ(fromBefore.Verify(), "");
    ASSERT_EQ(byRank.Verify(), "");
    ASSERT_EQ(fromBefore.Size(), order.size());
    EXPECT_EQ(fromBefore.First(), order.front());
    EXPECT_EQ(byRank.First(), order.front());
    std::vector<std::uint32_t> walked, walkedByRank;
    for (std::uint32_t x = fromBefore.First(); x != NIL; x = fromBefore.Succ(x)) walked.push_back(x);
    for (std::uint32_t x = byRank.First(); x != NIL; x = byRank.Succ(x)) walkedByRank.push_back(x);
    EXPECT_EQ(walked, order);
    EXPECT_EQ(walkedByRank, order);
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        const std::uint32_t x = order[i];
        // Rank and Select are inverses of each other and count from 0.
        ASSERT_EQ(fromBefore.Rank(x), i);
        ASSERT_EQ(fromBefore.Select(i), x);
    }
}

TEST(TableScale, RangesAndSearchesFindTheirRowsAtEveryPlace) {
    // Keys at the front, in the middle, at the end and between the rows held, on one and two
    // fields, some with many rows and some with one.
    Table t("t", PeopleDefs());
    t.Open();
    t.SetIndexFieldNames("Grade;IMaster");
    std::mt19937 rng(9);
    // A multimap keeps entries with equal keys in the order they were inserted, so the comparison
    // by id also requires the table to keep rows of equal grade and master in the order they were
    // added.
    std::multimap<std::pair<int, int>, int> model;   // (grade, master) -> id
    for (int id = 1; id <= 1500; ++id) {
        // The first 999 rows use grades 0 to 10 and the rest 0 to 22, so the higher grades are
        // thinner. Grade 4 has master 0 alone, which puts many rows under a single pair of values.
        const int grade = 2 * static_cast<int>(rng() % (id < 1000 ? 6 : 12));   // even grades only
        const int master = static_cast<int>(rng() % (grade == 4 ? 1 : 50));
        t.Append();
        t.FieldByName("ID_P").SetAsInteger(id);
        t.FieldByName("Grade").SetAsInteger(grade);
        t.FieldByName("IMaster").SetAsInteger(master);
        t.Post();
        model.insert({{grade, master}, id});
    }
    // Checks the count, the positions and the ids of one range against a span of the model, then
    // cancels it. An empty span is a valid expectation and makes the loop run zero times.
    auto expect = [&](const std::vector<Variant>& key, auto from, auto to) {
        t.SetRange(key);
        ASSERT_EQ(t.RecordCount(), std::distance(from, to));
        int at = 1;
        for (t.First(); !t.Eof(); t.Next(), ++from, ++at) {
            ASSERT_EQ(t.RecNo(), at);
            ASSERT_EQ(t.FieldByName("ID_P").AsInteger(), from->second);
        }
        t.CancelRange();
    };
    for (int grade = -1; grade <= 24; ++grade) {
        SCOPED_TRACE(grade);
        // The lowest and highest int as master enclose all the rows of the grade. For an odd
        // grade, or one outside 0 to 22, both ends coincide and the range must be empty.
        expect({Variant(grade)}, model.lower_bound({grade, INT_MIN}), model.upper_bound({grade, INT_MAX}));
        for (int master : {-1, 0, 7, 49, 50}) {
            SCOPED_TRACE(master);
            expect({Variant(grade), Variant(master)}, model.lower_bound({grade, master}),
                   model.upper_bound({grade, master}));
        }
    }
    // A search by a key the order leads with: every row found, and none that is not there.
    for (int grade : {-1, 0, 3, 4, 22, 23}) {
        const bool held = model.lower_bound({grade, INT_MIN}) != model.upper_bound({grade, INT_MAX});
        // The field looked up is the key itself. IsNull is asked and not the value, since grade 0
        // is a real answer that would read the same as a null.
        EXPECT_EQ(t.Lookup("Grade", Variant(grade), "Grade").IsNull(), !held) << grade;
    }
}

TEST(TableScale, ErasingFromManyTreesAtOnceGivesTheTreesThatErasingFromEachGives) {
    // More trees than are erased from together, erased from in one step and one by one.
    constexpr std::uint32_t kRows = 2000, kTrees = 21;
    std::vector<Tree> together(kTrees), alone(kTrees);
    std::mt19937 rng(4);
    for (std::uint32_t i = 0; i < kTrees; ++i) {
        together[i].Grow(kRows);
        alone[i].Grow(kRows);
        for (std::uint32_t x = 0; x < kRows; ++x) {
            // With x slots already held, a rank from 0 to x is valid, x being the end. Each pair
            // gets the same sequence, but the 21 pairs hold the slots in different orders.
            const std::uint32_t rank = static_cast<std::uint32_t>(rng() % (x + 1));
            together[i].InsertAt(x, rank);
            alone[i].InsertAt(x, rank);
        }
    }
    // These point into `together`, which must not grow or shrink while they are in use.
    std::vector<Tree*> trees;
    for (Tree& t : together) trees.push_back(&t);
    std::vector<std::uint32_t> slots(kRows);
    for (std::uint32_t x = 0; x < kRows; ++x) slots[x] = x;
    std::shuffle(slots.begin(), slots.end(), rng);
    // Leaves 1993 slots to erase, so each tree is taken down to 7 rows, which the size check at
    // the end expects.
    slots.resize(kRows - 7);   // a few rows stay
    auto walk = [](const Tree& t) {
        std::vector<std::uint32_t> v;
        for (std::uint32_t x = t.First(); x != NIL; x = t.Succ(x)) v.push_back(x);
        return v;
    };
    for (std::uint32_t x : slots) {
        // Removes slot x from every tree in the list, so x has to be held by each of them. The
        // last tree is checked at each step along with the first, as it is the one left out if a
        // remainder is not handled.
        Tree::EraseFromEach(trees.data(), trees.size(), x);
        for (Tree& t : alone) t.Erase(x);
        ASSERT_EQ(together[0].First(), alone[0].First());
        ASSERT_EQ(together[kTrees - 1].First(), alone[kTrees - 1].First());
    }
    for (std::uint32_t i = 0; i < kTrees; ++i) {
        ASSERT_EQ(together[i].Verify(), "") << "tree " << i;
        ASSERT_EQ(together[i].Size(), 7u);
        ASSERT_EQ(walk(together[i]), walk(alone[i])) << "tree " << i;
    }
}

TEST(TableClone, ACursorOnADeletedRowOfItsRangeMovesWithinTheRange) {
    // Grades 1: ids 1, 2, 3; grade 2: id 4; grade 3: ids 5, 6. A clone under a range stands on
    // a row that another cursor deletes: it moves to the next row of its range, the previous
    // one at the end, and to no row when the range held only that one.
    struct Case {
        int grade, standOn, deleted, then;   // then 0: no row
    };
    // The case that deletes id 3 has a following row in the index, id 4, but that one is of grade
    // 2 and outside the range, so the clone must step back to 2. In the last case the clone stands
    // on 5 while 6 goes, and must not move.
    const Case cases[] = {{1, 1, 1, 2}, {1, 2, 2, 3}, {1, 3, 3, 2}, {2, 4, 4, 0}, {3, 6, 6, 5}, {3, 5, 6, 5}};
    for (const Case& k : cases) {
        SCOPED_TRACE("grade " + std::to_string(k.grade) + " deleted " + std::to_string(k.deleted));
        Table t("t", PeopleDefs());
        t.Open();
        const int grades[] = {1, 1, 1, 2, 3, 3};
        for (int id = 1; id <= 6; ++id) {
            t.Append();
            t.FieldByName("ID_P").SetAsInteger(id);
            t.FieldByName("Grade").SetAsInteger(grades[id - 1]);
            t.Post();
        }
        auto c = t.CloneCursor();
        c->SetIndexFieldNames("Grade");
        c->SetRange({Variant(k.grade)});
        ASSERT_TRUE(c->Locate("ID_P", Variant(k.standOn)));
        const int before = c->RecordCount();   // the clone's view bounds are known
        ASSERT_TRUE(t.Locate("ID_P", Variant(k.deleted)));
        t.Delete();
        EXPECT_EQ(c->RecordCount(), before - 1);
        if (k.then == 0) {
            EXPECT_TRUE(c->IsEmpty());
            EXPECT_TRUE(c->Eof());
            // A cursor without a row gives record number 0, as numbering starts from 1.
            EXPECT_EQ(c->RecNo(), 0);
        } else {
            EXPECT_EQ(c->FieldByName("ID_P").AsInteger(), k.then);
        }
        c->First();
        EXPECT_EQ(c->Eof(), k.then == 0);
    }
}

TEST(TableScale, DeletesKeepTheViewOfEveryCursorRight) {
    // Rows deleted through one cursor and another, before, in and after the ranges of the
    // others, the first row of a range among them; every view is read after each delete.
    Table t("t", PeopleDefs());
    t.Open();
    t.SetIndexFieldNames("Grade;ID_P");
    struct Row {
        int grade, master;
    };
    // The map is ordered by id, and each view's order comes down to the id within its range, so
    // filtering the map gives the rows of a view in the order expected.
    std::map<int, Row> rows;   // by id
    std::mt19937 rng(12);
    for (int id = 1; id <= 400; ++id) {
        const Row r{static_cast<int>(rng() % 10), static_cast<int>(rng() % 3)};
        t.Append();
        t.FieldByName("ID_P").SetAsInteger(id);
        t.FieldByName("Grade").SetAsInteger(r.grade);
        t.FieldByName("IMaster").SetAsInteger(r.master);
        t.Post();
        rows[id] = r;
    }
    // Each view holds its rows in the order of their ids.
    struct View {
        std::unique_ptr<Table> cursor;
        std::function<bool(const Row&)> holds;
    };
    std::vector<View> views;
    // An empty range means the view is not restricted. The clone is moved into the list, which
    // owns it from then on.
    auto add = [&](const char* index, std::vector<Variant> range, std::function<bool(const Row&)> holds) {
        View v{t.CloneCursor(), std::move(holds)};
        v.cursor->SetIndexFieldNames(index);
        if (!range.empty()) v.cursor->SetRange(range);
        views.push_back(std::move(v));
    };
    add("Grade;ID_P", {Variant(0)}, [](const Row& r) { return r.grade == 0; });   // at the front
    add("Grade;ID_P", {Variant(4)}, [](const Row& r) { return r.grade == 4; });
    add("Grade;ID_P", {Variant(9)}, [](const Row& r) { return r.grade == 9; });   // at the end
    add("IMaster;ID_P", {Variant(1)}, [](const Row& r) { return r.master == 1; });
    add("ID_P", {}, [](const Row&) { return true; });
    // Compares the count and both ends of each view, not the rows between. RecNo on the last row
    // must equal the count, which fails if the bounds of a range have shifted after a delete
    // elsewhere.
    auto check = [&](int step) {
        for (std::size_t i = 0; i < views.size(); ++i) {
            SCOPED_TRACE("view " + std::to_string(i) + " step " + std::to_string(step));
            Table& c = *views[i].cursor;
            std::vector<int> ids;
            for (const auto& [id, r] : rows)
                if (views[i].holds(r)) ids.push_back(id);
            ASSERT_EQ(c.RecordCount(), static_cast<int>(ids.size()));
            c.First();
            if (ids.empty()) {
                ASSERT_TRUE(c.Eof());
                continue;
            }
            ASSERT_EQ(c.FieldByName("ID_P").AsInteger(), ids.front());
            c.Last();
            ASSERT_EQ(c.RecNo(), static_cast<int>(ids.size()));
            ASSERT_EQ(c.FieldByName("ID_P").AsInteger(), ids.back());
        }
    };
    check(0);
    // Runs until no row is left, so each view also passes through the step that empties it.
    for (int step = 1; !rows.empty(); ++step) {
        Table* by = &t;
        // Every third step deletes through the second view, the one on grade 4, for as long as it
        // has rows. Taking its first row moves the start of the range under the very cursor that
        // does the delete.
        if (step % 3 == 0 && views[1].cursor->RecordCount() > 0) {
            by = views[1].cursor.get();   // the first row of its own range
            by->First();
        } else {
            t.SetRecNo(1 + static_cast<int>(rng() % rows.size()));
        }
        // The id has to be read before the delete, since the cursor stands on another row
        // afterwards.
        rows.erase(static_cast<int>(by->FieldByName("ID_P").AsInteger()));
        by->Delete();
        check(step);
    }
}
