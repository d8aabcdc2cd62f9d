// The banded engine on a table of its own: the order of bands, a band that does not fit, the
// print flag, the header printed once and the empty-range rule.

#include <gtest/gtest.h>

#include "data/table/Table.h"
#include "reports/engine/Layout.h"
#include "reports/engine/Text.h"

using namespace nb;
using namespace nb::report;

namespace {

// N counts from 1 to n and S carries the same number, so a printed text tells which row it came
// from. With n = 0 the table is open but empty.
struct Rows {
    Table t{"t", {FieldDef::Int("N"), FieldDef::Text("S", 20)}};
    explicit Rows(int n) {
        t.Open();
        for (int i = 1; i <= n; ++i) {
            t.Append();
            t.FieldByName("N").SetAsInteger(i);
            t.FieldByName("S").SetAsString("строка " + std::to_string(i));
            t.Post();
        }
    }
};

// Page numbers count from 0, and at() throws for a page that was never laid out.
std::vector<std::string> Bands(const Document& doc, int page) {
    std::vector<std::string> out;
    for (const PlacedBand& b : doc.pages.at(static_cast<size_t>(page)).bands) out.push_back(doc.Name(b.name));
    return out;
}

TEST(ReportEngine, BandsPrintInOrderAndMoveWholeToTheNextPage) {
    Rows rows(5);
    ReportLayout l;
    l.AddTitle("Title", 100, kFrameBottom);
    Band& detail = l.AddSubDetail("Row", 40, kFrameLeft, &rows.t);
    detail.Text("S", {1, 1, 30, 5}, "S");
    l.AddHeader("Head", detail, 20, 0);
    l.AddSubDetail("End", 31, kFrameTop);
    Document doc;
    RunReport(l, doc);
    // 190 mm a page: title 100 + header 20 + one row 40; the next row would end at 200, and
    // four rows and the 31 mm closing band would end at 191.
    ASSERT_EQ(doc.PageCount(), 3u);
    EXPECT_EQ(Bands(doc, 0), (std::vector<std::string>{"Title", "Head", "Row"}));
    EXPECT_EQ(Bands(doc, 1), (std::vector<std::string>{"Row", "Row", "Row", "Row"}));
    EXPECT_EQ(Bands(doc, 2), (std::vector<std::string>{"End"}));
    // Positions count from the paper's edge with a 10 mm top margin, so the fourth row of the page
    // starts at 10 + 3 * 40 = 130.
    EXPECT_FLOAT_EQ(doc.pages[1].bands[0].top, 10);
    EXPECT_FLOAT_EQ(doc.pages[1].bands[3].top, 130);
    EXPECT_FLOAT_EQ(doc.pages[0].bands[2].left, 20);
    // Each row places one item and this page starts with row 2, so item 3 belongs to row 5.
    EXPECT_EQ(doc.pages[1].Text(doc.pages[1].items[3]), "строка 5");
}

TEST(ReportEngine, PrintFlagSkipsAnOccurrenceAndAfterPrintIsTold) {
    Rows rows(4);
    ReportLayout l;
    Band& detail = l.AddSubDetail("Row", 10, 0, &rows.t);
    detail.Label("L", {0, 0, 10, 5}, "");
    std::vector<std::string> after;
    // The caption is set even when the band is refused, because AfterPrint is told of skipped rows
    // too: row 1 gives "№1-".
    detail.BeforePrint = [&](Band& b, bool& print) {
        const int n = rows.t.FieldByName("N").AsInteger();
        print = n % 2 == 0;
        b["L"].caption = "№" + std::to_string(n);
    };
    detail.AfterPrint = [&](Band& b, bool printed) { after.push_back(b["L"].caption + (printed ? "+" : "-")); };
    int runs = 0;
    l.BeforePrint = [&] { ++runs; };
    Document doc;
    RunReport(l, doc);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(after, (std::vector<std::string>{"№1-", "№2+", "№3-", "№4+"}));
    ASSERT_EQ(doc.pages[0].items.size(), 2u);
    EXPECT_EQ(doc.pages[0].Text(doc.pages[0].items[1]), "№4");
    // A caption set by a handler stays until set again.
    EXPECT_EQ(detail["L"].caption, "№4");
}

TEST(ReportEngine, EmptyRangePrintsTheHeaderAndOneBandWithEmptyTexts) {
    Rows rows(0);
    ReportLayout l;
    Band& detail = l.AddSubDetail("Row", 10, 0, &rows.t);
    detail.Text("S", {0, 0, 10, 5}, "S");
    detail.Label("L", {10, 0, 20, 5}, "");
    l.AddHeader("Head", detail, 10, 0);
    int before = 0;
    // The counter shows that the handler runs once although there is no row. Its caption prints,
    // while the text bound to field S comes out empty.
    detail.BeforePrint = [&](Band& b, bool&) { b["L"].caption = "вызов " + std::to_string(++before); };
    Document doc;
    RunReport(l, doc);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(Bands(doc, 0), (std::vector<std::string>{"Head", "Row"}));
    EXPECT_EQ(doc.pages[0].Text(doc.pages[0].items[0]), "");
    EXPECT_EQ(doc.pages[0].Text(doc.pages[0].items[1]), "вызов 1");
}

TEST(ReportEngine, StepsShowTheFirstPageBeforeTheRestIsBuilt) {
    Rows rows(100);
    ReportLayout l;
    // Ten bands of 19 mm fill the 190 mm page exactly, so a band that ends right on the limit
    // still fits and 100 rows make 10 pages.
    l.AddSubDetail("Row", 19, 0, &rows.t).Text("S", {0, 0, 10, 5}, "S");
    Document doc;
    ReportRun run(l, doc);
    run.RunToPages(1);
    EXPECT_FALSE(run.Done());
    EXPECT_EQ(run.CompletePages(), 1u);
    EXPECT_EQ(doc.pages[0].bands.size(), 10u);
    run.RunAll();
    EXPECT_EQ(doc.PageCount(), 10u);
    // A second run appends its own pages, starting on a new page.
    ReportRun again(l, doc);
    again.RunAll();
    EXPECT_EQ(doc.PageCount(), 20u);
}

TEST(ReportText, SlicesCountCharactersAndTotalsKeepTwoDecimals) {
    // The name has 16 characters but nearly twice as many bytes. Slices of 12 give 12 characters
    // and then the remaining 4, and a start past the end gives an empty string.
    EXPECT_EQ(Utf8Slice("Бригада слесарей", 0, 12), "Бригада слес");
    EXPECT_EQ(Utf8Slice("Бригада слесарей", 12, 12), "арей");
    EXPECT_EQ(Utf8Slice("Бригада", 12, 12), "");
    // The separator is shared by the whole process, so it is put back at the end. EXPECT does not
    // leave the test early, so that last line is reached.
    const char old = DecimalSeparator();
    SetDecimalSeparator(',');
    // Decimals scaled by 10^4, rounded half away from zero as the display format "0.##" rounds.
    const struct {
        std::int64_t scaled;
        const char* text;
    } totals[] = {
        {125000, "12,50"},
        {50, "0,01"},
        {-30000, "-3,00"},
        {11250, "1,13"},
        {10050, "1,01"},
        {26750, "2,68"},
        {-26750, "-2,68"},
        {12345678901230, "1234567890,12"},
        {123456789012345, "1,234567890E+10"},
        {123456789056000, "1,234567891E+10"},
        {999999999995000, "1,000000000E+11"},
        {1000000000000000, "1,000000000E+11"},
    };
    // Ten integer digits print in full, eleven switch to an exponent: 12345678905.6 becomes
    // 1,234567891E+10. 99999999999.5 rounds up past its nines, so its exponent grows from 10 to
    // 11.
    for (const auto& t : totals) EXPECT_EQ(FormatFixed(t.scaled, 10, 2), t.text) << t.scaled;
    SetDecimalSeparator(old);
}

}   // namespace
