// The pivot's rows without a display: grouping, sorting, filtering and summaries against a hand
// computation, the collation of texts, and following the view table row by row.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

#include "data/table/Codec.h"
#include "pivot/core/PivotData.h"
#include "tests/pivot/PivotFixture.h"

using namespace nb;
using namespace nb::pivot;
using pivottest::Norm;
using pivottest::PivotPlant;

namespace {

// The pivot is attached to the view table of a small sample plant, and its lines, group headings
// and footers are compared with results worked out from the plant's own list of norms. Grouping,
// sorting, filtering and table edits are followed by a flush before the lines are read, either in
// the test or in the helper that collects data lines. The column numbers here must match the order
// in which the fixture turns a norm into texts. The last test edits the plant's tables and checks
// that the pivot follows without loading its rows again.
constexpr int kDepart = 0, kCrew = 1, kGrade = 5, kValue = 6;

class PivotDataTest : public ::testing::Test {
protected:
    // The decimal separator is shared by the whole process, so the old one is saved here and put
    // back in TearDown. It is set before the pivot is attached, because the expected texts are
    // written with a comma.
    void SetUp() override {
        sep_ = DecimalSeparator();
        SetDecimalSeparator(',');
        data.Attach(&plant.D().cliNormbookView);
        data.Flush();
    }
    void TearDown() override { SetDecimalSeparator(sep_); }

    // Data lines as (department, crew, ..., value) texts, every group open.
    std::vector<std::vector<std::string>> DataLines() {
        // Groups are opened first so that no row is hidden in a closed one. This changes the
        // fixture's pivot: the groups stay open after the call.
        data.ExpandAll(true);
        data.Flush();
        std::vector<std::vector<std::string>> out;
        for (std::size_t i = 0; i < data.LineCount(); ++i) {
            const PivotData::Line l = data.LineAt(i);
            if (l.kind != PivotData::Kind::Data) continue;
            std::vector<std::string> row;
            // Seven cells, columns 0 to 6, the same number and order as Texts gives for a norm;
            // the two results can then be compared directly.
            for (int c = 0; c <= kValue; ++c) row.push_back(data.CellText(l.index, c));
            out.push_back(row);
        }
        return out;
    }
    // Reads the lines as they stand, without opening groups or flushing; the caller does both
    // where needed. For a group line the index is a group number, while for a data line it is a
    // row number.
    std::vector<std::string> GroupTexts() {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < data.LineCount(); ++i)
            if (data.LineAt(i).kind == PivotData::Kind::Group)
                out.push_back(ReplaceCount(data.GroupText(data.LineAt(i).index)));
        return out;
    }
    // Formats a value as the cells show it, without padding: 0.5 becomes "0,5", whereas footers
    // show "0,50".
    static std::string Shown(double v) { return FormatDecimalPlain(*DecimalFromDouble(v), ','); }
    static std::vector<std::string> Texts(const Norm& n) {
        return {n.depart, n.crew, n.naimen, n.make, n.repair, std::to_string(n.grade), Shown(n.value)};
    }

    // Declared before the pivot and so destroyed after it: the table outlives the pivot attached
    // to it.
    PivotPlant plant;
    PivotData data;
    char sep_ = '.';
};

}   // namespace

TEST_F(PivotDataTest, GroupsByOneAndTwoColumnsWithTheirCounts) {
    ASSERT_EQ(data.RowCount(), plant.norms.size());
    data.SetGrouping({kDepart});
    data.Flush();
    // Departments in the reader's order ("цех в" after "Цех Б": case does not decide first).
    EXPECT_EQ(GroupTexts(),
              (std::vector<std::string>{"Подразделение : Цех А (Колич=4) ", "Подразделение : Цех Б (Колич=3) ",
                                        "Подразделение : цех в (Колич=1) "}));
    data.SetGrouping({kDepart, kCrew});
    data.ExpandAll(true);
    data.Flush();
    EXPECT_EQ(GroupTexts(),
              (std::vector<std::string>{"Подразделение : Цех А (Колич=4) ", "Бригада : Слесари (Колич=2) ",
                                        "Бригада : Электрики (Колич=2) ", "Подразделение : Цех Б (Колич=3) ",
                                        "Бригада : Слесари (Колич=2) ", "Бригада : Электрики (Колич=1) ",
                                        "Подразделение : цех в (Колич=1) ", "Бригада : Слесари (Колич=1) "}));
    // Every open group ends with its (empty) footer line: 8 groups, 8 rows, 8 footers.
    std::size_t footers = 0;
    // Each comparison adds 0 or 1. The 8 groups are 3 departments and, below them, 2 + 2 + 1
    // crews.
    for (std::size_t i = 0; i < data.LineCount(); ++i) footers += data.LineAt(i).kind == PivotData::Kind::GroupFooter;
    EXPECT_EQ(footers, 8u);
    EXPECT_EQ(data.LineCount(), 24u);

    // The time norm carries no count.
    data.SetGrouping({kValue});
    data.Flush();
    const auto texts = GroupTexts();
    // All 8 norms have different values, so each makes a group of its own, and the smallest, 0,5,
    // comes first.
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts.front(), "Норма времени на обслуживание : 0,5 ");
    for (const std::string& t : texts) EXPECT_EQ(t.find("Колич"), std::string::npos) << t;
}

TEST_F(PivotDataTest, SortThenGroupThenFilterGivesTheHandComputedRows) {
    // Sort by value descending, then grade ascending; group by department; keep two crews' rows.
    data.SetSort({{kValue, true}, {kGrade, false}});
    data.SetGrouping({kDepart});
    // The filter takes keys and not texts, so the crew's key is looked up among the column's
    // distinct values. Zero is returned if the name is absent.
    const std::uint64_t slesari = [&] {
        for (const FilterValue& v : data.DistinctValues(kCrew))
            if (v.text == "Слесари") return v.key;
        return std::uint64_t{0};
    }();
    data.SetFilter(kCrew, {slesari});
    const auto got = DataLines();

    std::vector<Norm> want;
    for (const Norm& n : plant.norms)
        if (n.crew == "Слесари") want.push_back(n);
    // The grouping column decides before the two sort keys, and departments compare by the
    // reader's collation, not by bytes. The stable sort leaves full ties in the plant's order.
    std::stable_sort(want.begin(), want.end(), [](const Norm& a, const Norm& b) {
        const int d = CollateUtf8(a.depart, b.depart);
        if (d != 0) return d < 0;
        if (a.value != b.value) return a.value > b.value;
        return a.grade < b.grade;
    });
    std::vector<std::vector<std::string>> wantTexts;
    for (const Norm& n : want) wantTexts.push_back(Texts(n));
    EXPECT_EQ(got, wantTexts);
    // Empty because no summary has been chosen for the column yet. Once Count is set it covers
    // just the rows that pass the filter: 2 + 2 + 1 = 5 of the 8.
    EXPECT_EQ(data.FooterText(kValue), "");
    data.SetSummary(kValue, Summary::Count);
    EXPECT_EQ(data.FooterText(kValue), std::to_string(want.size()));

    // Clearing the filter brings every row back in the same order rule.
    data.ClearFilters();
    EXPECT_EQ(DataLines().size(), plant.norms.size());
}

TEST_F(PivotDataTest, FooterSummariesInTheirFormats) {
    struct Case {
        int col;
        Summary s;
        const char* text;
    } cases[] = {
        {kValue, Summary::Sum, "58,50"},    {kValue, Summary::Min, "MIN=0,50"}, {kValue, Summary::Max, "MAX=20,00"},
        {kValue, Summary::Count, "8"},      {kValue, Summary::Avg, "AVG=7,31"}, {kGrade, Summary::Sum, "29,00"},
        {kGrade, Summary::Avg, "AVG=3,63"}, {kCrew, Summary::Count, "8"},       {kValue, Summary::None, ""},
    };
    // Each case replaces the summary its column had before, so the closing None also proves that
    // an earlier one is cleared. The averages show the rounding: 58.50 / 8 = 7.3125 gives 7,31,
    // and 29 / 8 = 3.625 gives 3,63, the half going up.
    for (const Case& c : cases) {
        data.SetSummary(c.col, c.s);
        EXPECT_EQ(data.FooterText(c.col), c.text) << c.col << " " << static_cast<int>(c.s);
    }
}

TEST_F(PivotDataTest, TextsSortInTheReadersOrder) {
    const std::vector<std::string> names = {"б", "Б", "а", "ё", "е", "Ж", "z", "A", "10", "2", " пробел", "ж"};
    for (const std::string& s : names) {
        // Keys are compared as plain strings, and that must agree with the direct comparison for
        // each ordered pair, a name with itself included. Names added to the list must exist in
        // code page 1251, as the conversion result is used unchecked.
        const std::string k = CollationKeyCp1251(*Utf8ToCp1251(s));
        for (const std::string& t : names) {
            const std::string l = CollationKeyCp1251(*Utf8ToCp1251(t));
            const int want = CollateUtf8(s, t);
            EXPECT_EQ(k < l, want < 0) << s << " / " << t;
            EXPECT_EQ(k == l, want == 0) << s << " / " << t;
        }
    }
}

TEST_F(PivotDataTest, FollowsTheViewTableRowByRow) {
    int told = 0;
    data.OnChanged = [&] { ++told; };
    data.SetGrouping({kCrew});
    data.ExpandAll(true);
    data.Flush();
    // Reset after the setup calls, which may notify too, so that the next check counts the added
    // norm alone.
    told = 0;
    const int loads = data.Loads();

    // A norm added in its window.
    plant.Add({"Цех А", "Слесари", "Насос", "К-50", "ТО", 6, 3});
    // Checked before the flush: the notice comes with the table change itself.
    EXPECT_EQ(told, 1);
    data.Flush();
    EXPECT_EQ(data.RowCount(), plant.norms.size());
    // The first crew had 2 + 2 + 1 = 5 rows over three departments and now has 6.
    EXPECT_EQ(GroupTexts().front(), "Бригада : Слесари (Колич=6) ");

    // The crew renamed: its view rows change one by one, and the group follows.
    plant.GoCrew(plant.crews["Цех А/Слесари"]);
    Table& crew = plant.D().cliCrew;
    crew.Edit();
    crew.FieldByName("Name_Crew").SetAsString("Ремонтники");
    crew.Post();
    data.Flush();
    // Just one department's crew was renamed. Its 2 rows and the added one move to the new name,
    // leaving 6 - 3 = 3 under the old.
    EXPECT_EQ(GroupTexts(), (std::vector<std::string>{"Бригада : Ремонтники (Колич=3) ", "Бригада : Слесари (Колич=3) ",
                                                      "Бригада : Электрики (Колич=3) "}));

    // A norm deleted.
    Table& rc = plant.D().cliRepCath;
    // The plant's map still uses the crew's old name in its key, although the table holds the new
    // one.
    plant.GoDevRep(plant.repairs["Цех А/Слесари/Насос/К-50/ТО"]);
    rc.First();
    rc.Delete();
    data.Flush();
    // The row was deleted through the table, so the plant's list of norms still counts it.
    EXPECT_EQ(data.RowCount(), plant.norms.size() - 1);
    EXPECT_EQ(GroupTexts().front(), "Бригада : Ремонтники (Колич=2) ");
    // An unchanged load count shows that the insert, the rename and the delete were each applied
    // to the rows already held.
    EXPECT_EQ(data.Loads(), loads) << "the rows were read again";
    EXPECT_EQ(data.RowCount(), plant.D().cliNormbookView.StoreRowCount());

    // The pivot's rows are the view's rows.
    std::multiset<std::string> mine, view;
    // Multisets ignore the differing row orders but still count equal pairs, so a doubled or lost
    // row shows.
    for (std::uint32_t r : data.OrderedRows()) mine.insert(data.CellText(r, kCrew) + "|" + data.CellText(r, kValue));
    auto c = plant.D().cliNormbookView.CloneCursor();
    for (c->First(); !c->Eof(); c->Next())
        view.insert(c->FieldByName("Name_Crew").AsString() + "|" + c->FieldByName("Value").DisplayText());
    EXPECT_EQ(mine, view);
}

// Until something needs them copied, the rows are read through the pivot's own cursor. A change
// of the table told then (a norm added or deleted in the middle of the view's order, a
// department renamed so that its rows move, a time norm changed) leaves the same rows, row
// numbers, texts and bookmarks as in a pivot whose rows were copied before the change; the
// texts read through the cursor are those of the copy.
TEST_F(PivotDataTest, RowsNotCopiedYetFollowAChangeAsCopiedOnesDo) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a norm added",
         [&] {
             plant.Add({"Цех А", "Слесари", "Насос", "К-50", "ТО", 6, 3});
         }},
        {"a norm deleted",
         [&] {
             plant.GoDevRep(plant.repairs["Цех А/Слесари/Насос/К-50/ТО"]);
             plant.D().cliRepCath.First();
             plant.D().cliRepCath.Delete();
         }},
        {"a department renamed",
         [&] {
             plant.GoDepart(plant.departs["Цех А"]);
             plant.D().cliDepart.Edit();
             plant.D().cliDepart.FieldByName("Name_Depart").SetAsString("Цех Я");
             plant.D().cliDepart.Post();
         }},
        {"a time norm changed",
         [&] {
             plant.GoDevRep(plant.repairs["Цех Б/Электрики/Щит/ЩР-1/Капитальный"]);
             plant.D().cliRepCath.First();
             plant.D().cliRepCath.Edit();
             plant.D().cliRepCath.FieldByName("Value").SetAsFloat(8.5);
             plant.D().cliRepCath.Post();
         }},
    };
    Table& view = plant.D().cliNormbookView;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PivotData lazy, copied;
        lazy.Attach(&view);
        lazy.Flush();
        copied.Attach(&view);
        copied.Flush();
        (void)copied.DistinctValues(kCrew);
        ASSERT_FALSE(lazy.Copied());
        ASSERT_TRUE(copied.Copied());
        // The grid's current row before the change, by row number.
        const std::uint32_t row = lazy.OrderedRows()[3];
        ASSERT_EQ(copied.OrderedRows()[3], row);
        const std::string before = lazy.CellText(row, kCrew) + "|" + lazy.CellText(row, kValue);
        std::string texts[kColumnCount];
        for (std::uint32_t r : copied.OrderedRows()) {
            lazy.RowTexts(r, texts);
            for (int col = 0; col < kColumnCount; ++col) EXPECT_EQ(texts[col], copied.CellText(r, col));
        }
        c.change();
        lazy.Flush();
        copied.Flush();
        ASSERT_EQ(lazy.OrderedRows(), copied.OrderedRows());
        EXPECT_EQ(lazy.LineCount(), copied.LineCount());
        for (std::uint32_t r : copied.OrderedRows()) {
            for (int col = 0; col < kColumnCount; ++col) EXPECT_EQ(lazy.CellText(r, col), copied.CellText(r, col));
            EXPECT_EQ(lazy.BookmarkOf(r).seq, copied.BookmarkOf(r).seq);
            EXPECT_EQ(lazy.LineOfRow(r), copied.LineOfRow(r));
        }
        if (copied.LineOfRow(row) >= 0) {
            EXPECT_EQ(lazy.CellText(row, kCrew) + "|" + lazy.CellText(row, kValue), before)
                << "the row number stands for another norm";
        }
        EXPECT_EQ(lazy.RowOfBookmark(view.GetBookmark()), copied.RowOfBookmark(view.GetBookmark()));
        EXPECT_EQ(lazy.Loads(), 1);
    }
}
