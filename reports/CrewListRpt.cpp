/*
 * Draws a ruled form and prints one row for each record of cliCrewList, while the crew's name runs
 * down the second column. MakeLayout builds the title, header and row bands and attaches the
 * handlers; most columns are bound to fields by name, but the department and crew name cells are
 * filled by code. Before a row the handler adds the next pieces of the name and blanks a repeated
 * department; after it the memo is emptied. SliceCounter and LastDepart carry this state from row
 * to row, so rows must be handled in print order.
 */
#include "reports/CrewListRpt.h"

#include "data/DMFrm.h"
#include "reports/engine/Text.h"

using namespace nb;
using namespace nb::report;

TCrewListReport::TCrewListReport(DataModuleGetter dm) : Report("Расчетная карта состава бригады", std::move(dm)) {}

std::vector<Table*> TCrewListReport::Tables(TDM& dm) { return {&dm.cliCrewList}; }

namespace {

// Column rules of the card; the three under the group head start at its rule.
const double kColumnRules[] = {25.3, 50.3, 130.3, 139.2, 148.5, 157.4, 170.3, 183.2, 201.4, 220.3, 237.3, 251.3};
constexpr double kWidth = 267.2;

// One data cell of a row: field gives both the dataset field and the tail of the element's name,
// x1 and x2 its left and right edges. Top and bottom are the same for all of them.
struct RowText {
    const char* field;
    double x1, x2;
};
const RowText kRowTexts[] = {
    {"ProfNaimen", 52.9, 130.0},     {"Cathegory", 131.0, 138.9},     {"ProfNum", 139.9, 147.8},
    {"SmenaNum", 149.2, 157.1},      {"WorkDayLenth", 158.1, 169.0},  {"DayFundNom", 171.0, 181.9},
    {"LostDayUsedPC", 183.9, 199.8}, {"LostDayMiscPC", 202.1, 218.0}, {"LostDaySumPC", 221.0, 236.9},
    {"DayFundRez", 238.0, 250.9},    {"DayFundP1E", 252.0, 265.0},
};

struct RotatedCaption {
    const char* name;
    Box box;
    std::vector<std::string> lines;
    bool centred;
};

// Font size of the rotated column captions: the largest at which the longest of them fits its box.
constexpr double kRotatedSize = 6.5;

}   // namespace

void TCrewListReport::MakeLayout(TDM& dm, ReportLayout& layout) {
    // The row handlers run after this method has returned and reach the data through dm_.
    dm_ = &dm;
    // Without this reset a second run could start past the end of the name: after 5 rows
    // SliceCounter is 10, so the next slice would begin at character 120. A department left over
    // in LastDepart could also blank the first row's cell.
    layout.BeforePrint = [this] {
        SliceCounter = 0;
        LastDepart.clear();
    };

    // ---- title block
    Band& title = layout.AddTitle("TitleBand1", 40.7, kFrameBottom);
    // Rules take their fixed coordinate first: HLine has y and then its x range, VLine has x and
    // then its y range. The top and side rules begin at 23.6, so the box covers only the lower
    // part of the band, and the band's bottom frame closes it.
    title.HLine("QRShapeTitleRule", 23.6, 0, kWidth, 4);
    title.VLine("QRShapeTitleLeft", 0, 23.6, 40.7, 3);
    title.VLine("QRShapeTitleRight", kWidth, 23.6, 40.7, 5);
    title.Label("QRLabelCard", {68.8, 25.8, 190.8, 33.7}, "Р А С Ч Е Т Н А Я   К А Р Т А").Size(18).Bold().Centre();
    title.Label("QRLabelNorms", {58.9, 33.7, 199.4, 39.4}, "штатных нормативов по ремонтному персоналу")
        .Size(12)
        .Bold()
        .Centre();
    title.VLine("QRShapePlantLeft", 233.7, 23.6, 40.7);
    title.VLine("QRShapeCardLeft", 247.6, 23.6, 40.7);
    title.HLine("QRShapeCellsRule", 30.3, 233.7, kWidth);
    title.Label("QRLabelPlant", {233.7, 24.6, 247.6, 29.6}, "Завод").Centre();
    title.Label("QRLabelCardNo", {247.6, 24.6, kWidth, 29.6}, "Карта").Centre();
    title.Label("QRLabelPlantNumber", {234.8, 32.4, 247.0, 37.4}, "№");
    title.Label("QRLabelCardNumber", {249.0, 32.4, 266.6, 37.4}, "№");

    // ---- rows (the header belongs to them)
    Band& rows = layout.AddSubDetail("QRSubDetail2", 9.5, kFrameLeft | kFrameRight, &dm.cliCrewList);
    Band& head = layout.AddHeader("ColumnHeaderBand0", rows, 25.1, kFrameTop | kFrameBottom | kFrameLeft | kFrameRight);
    // Header bands print before their sub-detail: keep the layout order title, header, rows.
    for (double x : kColumnRules) {
        // These two rules divide the absences group and start at its horizontal rule, so they do
        // not cut through the group's heading. The exact comparison works because both places use
        // the same literals; a value changed in kColumnRules must be changed here too.
        const bool underGroup = x == 201.4 || x == 220.3;
        head.VLine(RuleName("QRShapeRule", x), x, underGroup ? 9.4 : 0, 25.1);
    }
    head.HLine("QRShapeGroupRule", 9.4, 183.5, 237.4);
    head.Label("QRLabelBuilding", {4.3, 5.0, 24.1, 18.9}, "Здание, участок, цех").Centre().Wrap().White();
    head.Label("QRLabelWorkplace", {26.5, 6.6, 47.8, 21.4}, "Наименование рабочего места")
        .Size(8)
        .Centre()
        .Wrap()
        .White();
    head.Label("QRLabelCrew", {54.6, 10.3, 127.3, 16.2}, "Состав бригады").Centre().Wrap().White();
    const RotatedCaption rotated[] = {
        {"QRLabelGrade", {131.0, 6.3, 139.2, 24.1}, {"Разряд", "рабочего"}, false},
        {"QRLabelHeadcount", {139.6, 0.5, 147.5, 23.6}, {"Списочная", "численность"}, false},
        {"QRLabelShifts", {149.0, 4.3, 157.1, 24.8}, {"Сменность", "явочная"}, false},
        {"QRLabelDayLength", {160.3, 0.9, 169.1, 24.5}, {"Продолжитель-", "ность рабочего", "дня в часах"}, true},
        {"QRLabelNominalFund", {171.0, 0.0, 181.9, 24.1}, {"Номинальный", "фонд рабочего", "времени в днях"}, false},
        {"QRLabelEffectiveFund", {239.8, 2.6, 250.7, 21.5}, {"Эффективный", "фонд времени", "в днях"}, false},
        {"QRLabelFundPerWorker",
         {253.0, 2.6, 266.6, 22.6},
         {"Эффективный", "фонд времени", "на одного рабо-", "чего в часах"},
         false},
    };
    for (const RotatedCaption& r : rotated) {
        Element& e = head.Rotated(r.name, r.box, r.lines).Size(kRotatedSize).White();
        if (r.centred) e.Centre();
    }
    head.Label("QRLabelAbsences", {186.8, 0.3, 234.7, 8.7}, "Невыходы в % к номинальному фонду рабочего времени")
        .Centre()
        .Wrap()
        .White();
    head.Label("QRLabelLeave", {184.2, 12.9, 200.4, 21.5}, "очередные отпуска").Size(9).Centre().Wrap().White();
    head.Label("QRLabelOtherLosses", {202.7, 12.9, 218.9, 21.5}, "прочие потери %").Size(9).Centre().Wrap().White();
    head.Label("QRLabelLossesTotal", {221.3, 15.5, 237.5, 21.5}, "и т о г о").Size(9).Centre().Wrap().White();

    for (double x : kColumnRules) rows.VLine(RuleName("QRShapeRowRule", x), x, 0, 9.5);
    // Starts just right of the column rule at 50.3, so no line is drawn under the department and
    // crew name columns and the name can run on through several rows.
    rows.HLine("QRShapeRowBottom", 8.9, 50.8, 266.3);
    rows.Label("LDepart", {1.6, 1.0, 23.5, 8.0}, "").Wrap();
    rows.Memo("LCrewName", {26.5, 0.0, 50.6, 10.0});
    for (const RowText& t : kRowTexts)
        rows.Text(std::string("QRDBText") + t.field, {t.x1, 1.0, t.x2, 8.0}, t.field).Wrap().White();
    rows.BeforePrint = [this](Band& b, bool& print) { QRSubDetail2BeforePrint(b, print); };
    rows.AfterPrint = [this](Band& b, bool printed) { QRSubDetail2AfterPrint(b, printed); };

    // ---- closing band: its top frame closes the table
    layout.AddSubDetail("QRSubDetail1", 24.9, kFrameTop);
}

// Each row takes two slices of 12 characters and the counter goes on across rows: the first row
// starts at characters 0 and 12, the second at 24 and 36. The offsets refer to one name, so
// cliCrew must stay on the same crew during a run.
void TCrewListReport::QRSubDetail2BeforePrint(Band& band, bool&) {
    const std::string crewName = dm_->cliCrew.FieldByName("Name_Crew").AsString();
    Element& memo = band["LCrewName"];
    for (int i = 0; i < 2; ++i) {
        memo.lines.push_back(Utf8Slice(crewName, static_cast<std::size_t>(SliceCounter) * 12, 12));
        ++SliceCounter;
    }
    Element& depart = band["LDepart"];
    depart.caption = dm_->cliDepart.FieldByName("Name_Depart").AsString();
    // Only neighbouring rows are compared: departments A, A, B print as A, blank, B, while A, B, A
    // prints all three. LastDepart keeps its value on a repeat, so a long run of equal names stays
    // blank after its first row.
    if (depart.caption == LastDepart)
        depart.caption.clear();
    else
        LastDepart = depart.caption;
}

// The handler before printing appends to the memo, so without this the second row would show four
// lines instead of two.
void TCrewListReport::QRSubDetail2AfterPrint(Band& band, bool) { band["LCrewName"].lines.clear(); }
