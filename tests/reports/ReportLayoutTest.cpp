// The four reports laid out as display lists: the elements a small plant prints, at their
// places, with their texts, fonts and pens. Golden listings in golden/ show layout changes as diffs.

#include <gtest/gtest.h>

#include "reports/CrewListRpt.h"
#include "reports/DevTypeRpt.h"
#include "reports/DevTypeRpt5.h"
#include "reports/NormNbkRpt.h"
#include "reports/engine/Text.h"
#include "tests/reports/ReportFixture.h"

using namespace nb;
using namespace nb::report;
using namespace reporttest;

namespace {

// ---- crew composition card ------------------------------------------------------------------

struct CrewCard : ReportPlant {
    int dep = 0, crew = 0;
    // The lambda keeps the address of this object, so the card must not be copied or moved while
    // the report is in use.
    TCrewListReport report{[this] { return &D(); }};
    CrewCard(const std::string& crewName, int workplaces) {
        dep = Depart("Ремонтно-механический цех");
        crew = Crew(dep, crewName);
        const char* names[] = {"Слесарь-ремонтник", "Электрогазосварщик",
                               "Слесарь по ремонту технологических установок"};
        // Names repeat every 3 workplaces, grades run 3 to 6, headcount is 1, 1.25 or 1.5 and
        // shifts alternate between 1 and 2. Workplace 1 is thus a grade 4 post with a headcount of
        // 1.25 in 2 shifts. With no workplaces the loop adds nothing and the crew stays empty.
        for (int i = 0; i < workplaces; ++i) Workplace(crew, names[i % 3], 3 + i % 4, 1 + 0.25 * (i % 3), 1 + i % 2);
        // The report is given no crew as an argument, so the tables must stand on this one before
        // Build.
        GoCrew(crew);
    }
    // Each call fills a fresh document but uses the same report object, so anything the report
    // failed to reset between runs would show in the second document.
    Document Run() {
        Document doc;
        report.Build(doc);
        return doc;
    }
};

TEST(CrewListReport, CardOfThreeWorkplaces) {
    CrewCard p("Бригада слесарей-ремонтников", 3);
    Document doc = p.Run();
    ASSERT_EQ(doc.PageCount(), 1u);
    // One QRSubDetail2 is printed for each workplace. The crew name has 28 characters and each row
    // takes 24 of them in two lines of 12, so row 1 holds 24, row 2 the last 4 and row 3 only the
    // line break.
    EXPECT_EQ(BandsOf(doc, 0), (std::vector<std::string>{"TitleBand1", "ColumnHeaderBand0", "QRSubDetail2",
                                                         "QRSubDetail2", "QRSubDetail2", "QRSubDetail1"}));
    // The name runs down column 2, cut every 12 characters; the later rows of a short name stay blank.
    EXPECT_EQ(TextsOf(doc, "QRSubDetail2", "LCrewName"),
              (std::vector<std::string>{"Бригада слес\nарей-ремонтн", "иков\n", "\n"}));
    // The department prints in the first row only.
    EXPECT_EQ(TextsOf(doc, "QRSubDetail2", "LDepart"), (std::vector<std::string>{"Ремонтно-механический цех", "", ""}));
    // Figures with their display formats and the decimal comma (28 days of leave of 247: 9,45 %).
    EXPECT_EQ(TextsOf(doc, "QRSubDetail2", "QRDBTextLostDayUsedPC")[0], "9,45");
    // Index 1 is the second workplace, whose headcount is 1 + 0.25 * 1.
    EXPECT_EQ(TextsOf(doc, "QRSubDetail2", "QRDBTextProfNum")[1], "1,25");
    // With NB_UPDATE_GOLDEN=1 this call rewrites the listing and compares nothing, so on such a
    // run only the explicit checks above can fail.
    ExpectGolden(doc, "crewlist_three_workplaces");
}

TEST(CrewListReport, CrewWithoutWorkplacesPrintsOneEmptyRow) {
    CrewCard p("Бригада электромонтеров цеха водоснабжения", 0);
    Document doc = p.Run();
    ASSERT_EQ(doc.PageCount(), 1u);
    EXPECT_EQ(BandsOf(doc, 0),
              (std::vector<std::string>{"TitleBand1", "ColumnHeaderBand0", "QRSubDetail2", "QRSubDetail1"}));
    // The single row shows the first 24 characters of the name and the rest is lost. The cut does
    // not trim, so the second line keeps its trailing space.
    EXPECT_EQ(TextsOf(doc, "QRSubDetail2", "LCrewName"), (std::vector<std::string>{"Бригада элек\nтромонтеров "}));
    EXPECT_EQ(TextsOf(doc, "QRSubDetail2", "LDepart"), (std::vector<std::string>{"Ремонтно-механический цех"}));
    // Cells bound to a field have no row to read and print empty, while the crew and department
    // cells above are still filled.
    for (const char* f : {"QRDBTextProfNaimen", "QRDBTextCathegory", "QRDBTextDayFundP1E"})
        EXPECT_EQ(TextsOf(doc, "QRSubDetail2", f), (std::vector<std::string>{""})) << f;
    ExpectGolden(doc, "crewlist_no_workplaces");
}

TEST(CrewListReport, LongNameIsCutAfterTheLastRowAndASecondRunStartsAgain) {
    // 62 characters over two rows: characters 49 to 62 never print.
    const std::string name = "Сводная бригада слесарей, электриков и наладчиков оборудования";
    CrewCard p(name, 2);
    Document first = p.Run();
    // The four slices start at characters 0, 12, 24 and 36, two to a row, and spaces or commas at
    // a cut stay where they fall.
    EXPECT_EQ(TextsOf(first, "QRSubDetail2", "LCrewName"),
              (std::vector<std::string>{"Сводная бриг\nада слесарей", ", электриков\n и наладчико"}));
    // The position in the name and the "department already printed" state must start over with
    // each Build. Otherwise the second document would continue after character 48 and leave the
    // department cell blank.
    Document second = p.Run();
    EXPECT_EQ(DumpDocument(first), DumpDocument(second));
    EXPECT_EQ(TextsOf(second, "QRSubDetail2", "LDepart")[0], "Ремонтно-механический цех");
}

TEST(CrewListReport, RowsOntoASecondPageStartItDirectly) {
    CrewCard p("Бригада", 20);
    Document doc = p.Run();
    ASSERT_EQ(doc.PageCount(), 2u);
    // Title 40.7 and header 25.1 leave room for 13 rows of 9.5 mm on page 1.
    std::vector<std::string> page2 = BandsOf(doc, 1);
    // Page 1 ends at 40.7 + 25.1 + 13 * 9.5 = 189.3 mm, where a 14th row would reach 198.8. The
    // other 7 rows and the closing band make the 8 bands here.
    ASSERT_EQ(page2.size(), 8u);
    EXPECT_EQ(page2.front(), "QRSubDetail2");
    EXPECT_EQ(page2.back(), "QRSubDetail1");
    // The first row sits right at the 10 mm top margin, so the column header is not repeated on
    // page 2.
    EXPECT_FLOAT_EQ(doc.pages[1].bands[0].top, 10.0f);
    const std::vector<std::string> page1 = BandsOf(doc, 0);
    EXPECT_EQ(std::count(page1.begin(), page1.end(), "QRSubDetail2"), 13);
    // Column 1 stays blank after the first row, on page 2 too.
    const auto departs = TextsOf(doc, "QRSubDetail2", "LDepart");
    EXPECT_EQ(departs[0], "Ремонтно-механический цех");
    EXPECT_EQ(std::count(departs.begin(), departs.end(), ""), 19);
}

// ---- equipment repair cards -------------------------------------------------------------------

struct EquipmentCards : ReportPlant {
    int dep = 0, crew = 0, pump = 0, fan = 0, crane = 0;
    // Both cards read the same plant but keep their own selection, so a test can run one after the
    // other and compare them.
    TDevTypeReport four{[this] { return &D(); }};
    TDevTypeReport5 five{[this] { return &D(); }};
    EquipmentCards() {
        dep = Depart("Энергетический цех");
        crew = Crew(dep, "Бригада электромонтеров");
        pump = DevType(crew, 1, "Насос центробежный консольный", "К 100-65-200", 2);
        // The last two arguments of DevRep are the figures read back in the LD1 and LD2 cells:
        // repair 1 of the pump shows "1,5" in LD11 and "12" in LD21.
        const int r1 = DevRep(pump, 1, repT, 1.5, 12);
        const int r2 = DevRep(pump, 2, repTO, 6, 2);
        DevRep(pump, 3, repSR, 10, 1);
        DevRep(pump, 4, repKR, 24, 0.5);
        const int r5 = DevRep(pump, 5, repKR2, 60, 0.17);
        const int r6 = DevRep(pump, 6, repT, 5, 1);
        RepCath(r1, grade[3], 10);
        RepCath(r1, grade[4], 2.5);
        RepCath(r2, grade[3], 2.5);   // grade 3 of repairs 1 to 4: 12.5
        RepCath(r5, grade[3], 7);     // repair 5 counts on the five-repair card only
        RepCath(r6, grade[3], 100);   // repair 6 counts nowhere
        // The fan skips repair 2, which makes the cells of that repair empty in the middle of its
        // row and not just at the end.
        fan = DevType(crew, 2, "Вентилятор радиальный", "ВР 80-75 №8", 1);
        const int f1 = DevRep(fan, 1, repT, 2, 4);
        DevRep(fan, 3, repSR, 12, 1);
        RepCath(f1, grade[8], 0.75);
        // The crane has no repairs and no test selects it, so a card that ignored the selection
        // would print a third row.
        crane = DevType(crew, 3, "Кран мостовой", "Г/п 10 т", 1);
        GoCrew(crew);
    }
    // The selection must be set before Build, which reads it. It replaces the card's former
    // selection, so one card can be run again with other keys.
    Document Run(DevTypeCard& card, std::vector<std::int64_t> selected) {
        card.SetSelectedDevTypes(std::move(selected));
        Document doc;
        card.Build(doc);
        return doc;
    }
};

TEST(DevTypeReport, FourRepairCardOfTheSelectedEquipment) {
    EquipmentCards p;
    // The keys are given with the fan first, against the table's order, to show that the selection
    // only filters rows and does not sort them.
    Document doc = p.Run(p.four, {p.fan, p.pump});
    ASSERT_EQ(doc.PageCount(), 1u);
    EXPECT_EQ(BandsOf(doc, 0), (std::vector<std::string>{"ColumnHeaderBand1", "QRSubDetail1", "QRSubDetail1",
                                                         "QRSubDetail4", "QRSubDetail2"}));
    // The header names the repairs of the crew's first piece of equipment.
    EXPECT_EQ(TextsOf(doc, "ColumnHeaderBand1", "L_T")[0], "ТО");
    EXPECT_EQ(TextsOf(doc, "ColumnHeaderBand1", "L2_KR")[0], "Капитальный");
    // Rows in the table's order, whatever the grid's order.
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "QRDBTextNaimen"),
              (std::vector<std::string>{"Насос центробежный консольный", "Вентилятор радиальный"}));
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "LD21"), (std::vector<std::string>{"12", "4"}));
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "LD11"), (std::vector<std::string>{"1,5", "2"}));
    // The fan has no repair 2: empty cells in column 6 and in the hours of repair 2.
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "LD22"), (std::vector<std::string>{"2", ""}));
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "L12_3"), (std::vector<std::string>{"2,5", ""}));
    // Hours per grade and totals with two decimals; a grade without norms stays empty.
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "L10_3"), (std::vector<std::string>{"10", ""}));
    // A total always shows two decimals, while a single norm drops trailing zeros: 10 for repair 1
    // and 2,5 for repair 2 add up to 12,50.
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "L17_3"), (std::vector<std::string>{"12,50", ""}));
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "L17_4"), (std::vector<std::string>{"2,50", ""}));
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "L17_8"), (std::vector<std::string>{"", "0,75"}));
    // No selected equipment has a grade 5 norm. The total is then an empty text and not "0,00".
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "L17_5"), (std::vector<std::string>{"", ""}));
    // Grade numbers 3 to 8 in every grade column of every row.
    for (int column : {9, 11, 13, 15})
        for (int g = 3; g <= 8; ++g)
            EXPECT_EQ(TextsOf(doc, "QRSubDetail1", CellName(column, g)),
                      (std::vector<std::string>{std::to_string(g), std::to_string(g)}));
    ExpectGolden(doc, "devtype4_two_rows");
}

TEST(DevTypeReport5, RepairFiveShowsAndCountsOnTheFiveRepairCardOnly) {
    EquipmentCards p;
    Document doc = p.Run(p.five, {p.pump, p.fan});
    ASSERT_EQ(doc.PageCount(), 1u);
    // Unlike the four-repair card, this one has no closing bands after its rows.
    EXPECT_EQ(BandsOf(doc, 0), (std::vector<std::string>{"ColumnHeaderBand1", "QRSubDetail1", "QRSubDetail1"}));
    EXPECT_EQ(TextsOf(doc, "ColumnHeaderBand1", "L_KR2")[0], "Второй капитальный");
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "LD25"), (std::vector<std::string>{"0,17", ""}));
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "LD15"), (std::vector<std::string>{"60", ""}));
    // Repair 1 under its name (column 11), repair 5 under its own (column 19), totals in column 20.
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "L11_3"), (std::vector<std::string>{"10", ""}));
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "L19_3"), (std::vector<std::string>{"7", ""}));
    // 10 + 2.5 + 7 = 19.5 hours for repairs 1, 2 and 5. The 100 hours of repair 6 are left out, or
    // the total would be 119,50.
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "L20_3"), (std::vector<std::string>{"19,50", ""}));
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "L15_3"), (std::vector<std::string>{"", ""}));
    for (int column : {10, 12, 14, 16, 18})
        EXPECT_EQ(TextsOf(doc, "QRSubDetail1", CellName(column, 8))[1], "8") << column;
    // The four-repair card neither shows nor counts repair 5.
    Document four = p.Run(p.four, {p.pump});
    // The same pump without repair 5: 10 + 2.5 = 12.5.
    EXPECT_EQ(TextsOf(four, "QRSubDetail1", "L17_3"), (std::vector<std::string>{"12,50"}));
    ExpectGolden(doc, "devtype5_two_rows");
}

TEST(DevTypeReport, NoEquipmentSelectedLeavesTheHeaderAndClosingBands) {
    EquipmentCards p;
    Document four = p.Run(p.four, {});
    ASSERT_EQ(four.PageCount(), 1u);
    // An empty selection prints no equipment row at all. This differs from the crew card, where a
    // crew without workplaces still gets one empty row.
    EXPECT_EQ(BandsOf(four, 0), (std::vector<std::string>{"ColumnHeaderBand1", "QRSubDetail4", "QRSubDetail2"}));
    Document five = p.Run(p.five, {});
    EXPECT_EQ(BandsOf(five, 0), (std::vector<std::string>{"ColumnHeaderBand1"}));
    // A key of another crew's equipment selects nothing here either.
    Document other = p.Run(p.four, {999});
    EXPECT_EQ(BandsOf(other, 0), BandsOf(four, 0));
    ExpectGolden(four, "devtype4_none_selected");
}

TEST(DevTypeReport, HeaderRepeatsTheLastRepairNameOfTheFirstEquipment) {
    ReportPlant p;
    const int crew = p.Crew(p.Depart("Цех"), "Бригада");
    const int first = p.DevType(crew, 1, "Компрессор", "4ВУ1-5/9", 1);
    p.DevRep(first, 1, p.repT, 1, 1);
    p.DevRep(first, 2, p.repTO, 1, 1);
    // The second piece of equipment has no repairs and is the only one selected. The repair names
    // in the header must therefore come from the first one, although it does not print.
    const int second = p.DevType(crew, 2, "Станок", "16К20", 1);
    p.GoCrew(crew);
    TDevTypeReport five{[&p] { return &p.D(); }};
    five.SetSelectedDevTypes({second});
    Document doc;
    five.Build(doc);
    // The first equipment has two repairs, so the name of the second fills its own header cell and
    // also those of the repairs that do not exist.
    for (const char* name : {"L_TO", "L_SR", "L_KR", "L2_KR"})
        EXPECT_EQ(TextsOf(doc, "ColumnHeaderBand1", name), (std::vector<std::string>{"Текущий"})) << name;
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "QRDBTextNaimen"), (std::vector<std::string>{"Станок"}));
}

TEST(DevTypeReport, RowsOntoAFurtherPageStartItDirectly) {
    ReportPlant p;
    const int crew = p.Crew(p.Depart("Цех"), "Бригада");
    for (int i = 1; i <= 12; ++i) p.DevType(crew, i, "Задвижка " + std::to_string(i), "Ду 200", 1);
    p.GoCrew(crew);
    TDevTypeReport four{[&p] { return &p.D(); }};
    four.SelectAllDevTypes();
    EXPECT_EQ(four.SelectedDevTypes().size(), 12u);
    Document doc;
    four.Build(doc);
    // The header and 8 rows end at 35.5 + 8 * 18 = 179.5 mm, and a ninth row would end at 197.5.
    // Page 2 gets the other 4 rows and both closing bands.
    ASSERT_EQ(doc.PageCount(), 2u);
    // 35.5 mm of header and 8 rows of 18 mm fill page 1.
    EXPECT_EQ(BandsOf(doc, 1), (std::vector<std::string>{"QRSubDetail1", "QRSubDetail1", "QRSubDetail1", "QRSubDetail1",
                                                         "QRSubDetail4", "QRSubDetail2"}));
}

// ---- staffing norm report -----------------------------------------------------------------------

struct NormPlant : ReportPlant {
    int crew = 0;
    TNormNbkReport report{[this] { return &D(); }};
    NormPlant() { crew = Crew(Depart("Цех"), "Бригада"); }
    // NormState adds the row and leaves it current, so Edit fills that same row. All figures are
    // stored as given and not calculated, which lets a test trace a printed text straight to its
    // argument.
    void Norm(int g, double plan, double extPC, double ext, double year, double p1e, double required) {
        NormState(crew, grade[g]);
        Table& t = D().cliNormState;
        t.Edit();
        t.FieldByName("PlanHour").SetAsFloat(plan);
        t.FieldByName("ExtPlanPC").SetAsFloat(extPC);
        t.FieldByName("ExtPlan").SetAsFloat(ext);
        t.FieldByName("YearPlan").SetAsFloat(year);
        t.FieldByName("PlanP1E").SetAsFloat(p1e);
        t.FieldByName("Required").SetAsFloat(required);
        t.Post();
    }
    // The crew is made current here and not in the constructor, because the tests add their norms
    // after the plant is built.
    Document Run() {
        GoCrew(crew);
        Document doc;
        report.Build(doc);
        return doc;
    }
};

TEST(NormNbkReport, OneRowPerGrade) {
    NormPlant p;
    p.Norm(3, 500, 10, 20, 570, 1720.1732, 0.3314);
    p.Norm(4, 1234.5, 0, 0, 1234.5, 1780, 0.6935);
    Document doc = p.Run();
    ASSERT_EQ(doc.PageCount(), 1u);
    EXPECT_EQ(BandsOf(doc, 0), (std::vector<std::string>{"QRSubDetail4", "QRSubDetail5", "QRSubDetail6", "QRSubDetail6",
                                                         "QRSubDetail7"}));
    EXPECT_EQ(TextsOf(doc, "QRSubDetail6", "QRDBTextCathegory"), (std::vector<std::string>{"3", "4"}));
    // At most two decimals are shown and trailing zeros are dropped: 1720.1732 prints as "1720,17"
    // and 1780 without a comma.
    EXPECT_EQ(TextsOf(doc, "QRSubDetail6", "QRDBTextPlanP1E"), (std::vector<std::string>{"1720,17", "1780"}));
    EXPECT_EQ(TextsOf(doc, "QRSubDetail6", "QRDBTextRequired"), (std::vector<std::string>{"0,33", "0,69"}));
    ExpectGolden(doc, "normstate_two_grades");
}

TEST(NormNbkReport, CrewWithoutNormsPrintsOneFramedEmptyRow) {
    NormPlant p;
    Document doc = p.Run();
    ASSERT_EQ(doc.PageCount(), 1u);
    EXPECT_EQ(BandsOf(doc, 0),
              (std::vector<std::string>{"QRSubDetail4", "QRSubDetail5", "QRSubDetail6", "QRSubDetail7"}));
    // Index 2 is the QRSubDetail6 band, after the two heading bands. The frame is checked on all
    // four sides because the row has no texts to show that it was drawn.
    EXPECT_EQ(doc.pages[0].bands[2].frame, kFrameTop | kFrameBottom | kFrameLeft | kFrameRight);
    EXPECT_EQ(TextsOf(doc, "QRSubDetail6", "QRDBTextPlanHour"), (std::vector<std::string>{""}));
}

TEST(NormNbkReport, RowsOntoAFurtherPageStartItDirectly) {
    NormPlant p;
    // Grades cycle through 3 to 8, so the 20 norms repeat grades. Each norm still prints a row of
    // its own.
    for (int i = 0; i < 20; ++i) p.Norm(3 + i % 6, i, 0, 0, i, 1, i);
    Document doc = p.Run();
    ASSERT_GE(doc.PageCount(), 2u);
    // The caption line and the title with the headers (35.2 mm) leave room for 15 rows of 10.1 mm.
    const std::vector<std::string> page1 = BandsOf(doc, 0);
    // 35.2 + 15 * 10.1 = 186.7 mm, and a 16th row would end at 196.8.
    EXPECT_EQ(std::count(page1.begin(), page1.end(), "QRSubDetail6"), 15);
    EXPECT_EQ(BandsOf(doc, 1).front(), "QRSubDetail6");
    EXPECT_EQ(BandsOf(doc, 1).back(), "QRSubDetail7");
}

}   // namespace

namespace {

// Sub-row r of the grade area shows the norms of the grade numbered r + 3, whatever the grade's
// key: here the grades were entered from 8 down to 1, so keys and numbers differ. The one piece
// of equipment has one repair, so the header leaves the repairs table past its end.
TEST(DevTypeReport, GradeSubRowsFollowTheGradeNumberNotItsKey) {
    // The plain plant is used because ReportPlant enters its grades from 1 up in its constructor.
    // That constructor also sets the decimal comma, so the test sets it itself.
    nbtest::Plant p;
    SetDecimalSeparator(',');
    int grade[9] = {};
    for (int g = 8; g >= 1; --g) grade[g] = p.Grade(std::to_string(g) + " разряд", g);
    // The test proves nothing if key and number agree, so it stops here when they do. Grade 3 is
    // entered sixth.
    ASSERT_NE(grade[3], 3);
    const int crew = p.Crew(p.Depart("Цех"), "Бригада");
    const int item = p.DevType(crew, 1, "Насос", "К 100", 1);
    const int rep = p.DevRep(item, 1, p.Reps("ТО"), 1, 1);
    p.RepCath(rep, grade[3], 4.5);
    p.RepCath(rep, grade[8], 1.25);
    p.GoCrew(crew);
    TDevTypeReport four{[&p] { return &p.D(); }};
    four.SetSelectedDevTypes({item});
    Document doc;
    four.Build(doc);
    // A lookup by key instead of number would put the 4.5 hours into some other sub-row and leave
    // this one empty.
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "L10_3"), (std::vector<std::string>{"4,5"}));
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "L10_8"), (std::vector<std::string>{"1,25"}));
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "L17_3"), (std::vector<std::string>{"4,50"}));
    EXPECT_EQ(TextsOf(doc, "QRSubDetail1", "L10_5"), (std::vector<std::string>{""}));
}

}   // namespace

namespace {

// ---- figures: rounding and boxes ------------------------------------------------------------

// One pump whose norms sit on rounding halves, with a quantity and a norm too wide for their boxes.
struct FigureCard : ReportPlant {
    int crew = 0, pump = 0;
    TDevTypeReport four{[this] { return &D(); }};
    TDevTypeReport5 five{[this] { return &D(); }};
    FigureCard() {
        crew = Crew(Depart("Цех"), "Бригада");
        pump = DevType(crew, 1, "Насос", "К 100", 123456.789);
        const int rep = DevRep(pump, 1, repT, 1, 1);
        // These three norms lie on a half in the third decimal. 1.125 is exact in binary, but
        // 1.005 and 2.675 are stored slightly below the half, so rounding the raw double would
        // give 1,00 and 2,67 instead of 1,01 and 2,68.
        RepCath(rep, grade[3], 1.125);
        RepCath(rep, grade[4], 1.005);
        RepCath(rep, grade[5], 2.675);
        // Twelve integer digits are too many for the plain form of a total, so this norm prints in
        // full in its own cell and as 1,000000000E+11 in the total.
        RepCath(rep, grade[6], 100000000000.0);
        GoCrew(crew);
    }
    Document Run(DevTypeCard& card) {
        card.SetSelectedDevTypes({pump});
        Document doc;
        card.Build(doc);
        return doc;
    }
};

TEST(DevTypeReport, TotalsRoundAsTheirOwnCells) {
    FigureCard p;
    const Document four = p.Run(p.four), five = p.Run(p.five);
    const struct {
        int grade;
        const char* shown;
    } cases[] = {{3, "1,13"}, {4, "1,01"}, {5, "2,68"}};
    // The pump has one repair, so each total is the sum of a single norm and must read exactly
    // like the cell it sums, on both cards.
    for (const auto& c : cases) {
        EXPECT_EQ(TextsOf(four, "QRSubDetail1", CellName(10, c.grade)), (std::vector<std::string>{c.shown}));
        EXPECT_EQ(TextsOf(four, "QRSubDetail1", CellName(17, c.grade)), (std::vector<std::string>{c.shown}));
        EXPECT_EQ(TextsOf(five, "QRSubDetail1", CellName(11, c.grade)), (std::vector<std::string>{c.shown}));
        EXPECT_EQ(TextsOf(five, "QRSubDetail1", CellName(20, c.grade)), (std::vector<std::string>{c.shown}));
    }
    ExpectGolden(four, "devtype4_rounding_and_wide_figures");
    ExpectGolden(five, "devtype5_rounding_and_wide_figures");
}

// A figure is drawn whole, smaller down to the smallest size, or as a box of '#': never cut.
TEST(ReportFigures, AFigureTooWideForItsBoxIsDrawnSmallerOrAsHashes) {
    FigureCard card;
    const Document four = card.Run(card.four);

    CrewCard crew("Бригада", 1);
    Table& w = crew.D().cliCrewList;
    // The headcount is changed after the fund was computed and nothing is computed again, so the
    // other figures of the row, such as "9,45", stay ordinary.
    w.Edit();
    w.FieldByName("ProfNum").SetAsFloat(99999999.99);
    w.Post();
    const Document crewDoc = crew.Run();

    NormPlant norms;
    norms.Norm(3, 123456789012.35, 0, 0, 0, 0, 0);
    const Document normDoc = norms.Run();

    // AsIs keeps text and size, Smaller keeps the text at a reduced size, and Hashes replaces the
    // text by '#' at the element's own size.
    enum Shown { AsIs, Smaller, Hashes };
    const struct {
        // The cases and the items found later point into the documents, so these must stay alive
        // as named variables until the test ends.
        const Document* doc;
        // The figure is the text before any fitting. For Hashes it never appears in the document
        // and serves only to show that it could not fit.
        const char *band, *name, *figure;
        std::uint16_t size10;   // the element's own size
        Shown shown;
    } cases[] = {
        {&four, "QRSubDetail1", "QRDBTextDcount", "123456,789", 100, Smaller},
        {&four, "QRSubDetail1", "L10_6", "100000000000", 60, Smaller},
        {&four, "QRSubDetail1", "L17_6", "1,000000000E+11", 60, Smaller},
        {&four, "QRSubDetail1", "L10_3", "1,13", 60, AsIs},
        {&normDoc, "QRSubDetail6", "QRDBTextPlanHour", "123456789012,35", 100, Smaller},
        {&crewDoc, "QRSubDetail2", "QRDBTextProfNum", "99999999,99", 100, Hashes},
        {&crewDoc, "QRSubDetail2", "QRDBTextLostDayUsedPC", "9,45", 100, AsIs},
    };
    for (const auto& c : cases) {
        const auto items = ItemsOf(*c.doc, c.band, c.name);
        // This must stop the test, because the next line reads the first item.
        ASSERT_EQ(items.size(), 1u) << c.name;
        const auto& [page, it] = items[0];
        const std::string text(page->Text(*it));
        const double box = it->x2 - it->x1;
        EXPECT_TRUE(it->flags & kFigure) << c.name;
        // Whatever form was chosen, the drawn text must fit its box at the size stored with it.
        EXPECT_LE(FigureWidth(text, it->Size()), box) << c.name << " " << text;
        switch (c.shown) {
        case AsIs:
            EXPECT_EQ(text, c.figure) << c.name;
            EXPECT_EQ(it->size10, c.size10) << c.name;
            break;
        case Smaller:
            EXPECT_EQ(text, c.figure) << c.name;
            EXPECT_LT(it->size10, c.size10) << c.name;
            // Sizes are stored in tenths, so the 0.1 added below is one step: the next larger size
            // must already overflow the box.
            EXPECT_GE(it->size10, kMinFigureSize10) << c.name;
            EXPECT_GT(FigureWidth(text, it->Size() + 0.1), box) << c.name;   // as large as fits
            break;
        case Hashes:
            // Hashes are right only when the figure overflows even at the smallest size.
            EXPECT_GT(FigureWidth(c.figure, kMinFigureSize10 / 10.0), box) << c.name;
            // An empty text would pass the comparison with a string of '#' below, so it is ruled
            // out first.
            EXPECT_FALSE(text.empty());
            EXPECT_EQ(text, std::string(text.size(), '#')) << c.name;
            EXPECT_EQ(it->size10, c.size10) << c.name;
            EXPECT_GT(FigureWidth(text + "#", it->Size()), box) << c.name;   // the hashes fill the box
            break;
        }
    }
    // Texts are not figures: a long name keeps its size and its letters.
    const auto name = ItemsOf(crewDoc, "QRSubDetail2", "LDepart");
    ASSERT_EQ(name.size(), 1u);
    // Without the figure flag the fitting does not apply, so the name keeps its letters whatever
    // its width.
    EXPECT_FALSE(name[0].second->flags & kFigure);
    EXPECT_EQ(name[0].first->Text(*name[0].second), "Ремонтно-механический цех");
}

}   // namespace
