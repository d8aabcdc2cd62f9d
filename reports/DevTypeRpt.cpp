/*
 * Lays out the repair card for four repairs, with places in millimetres from each band's left and
 * top edges. StartLayout supplies the row and header bands; MakeLayout fills them with fixed
 * captions, rules, data fields and empty labels, and ties each to a BeforePrint handler that runs
 * while the report prints. The column list given to MakeCellTable must agree with HoursPos,
 * TotalPos and GradePos of the class, as both sides count by the same p.
 */
#include "reports/DevTypeRpt.h"

#include "data/DMFrm.h"
#include "reports/engine/Text.h"

using namespace nb;
using namespace nb::report;

// The 4 matches the four-entry arrays and loops of MakeLayout; another number of repairs needs its
// own geometry, as in TDevTypeReport5.
TDevTypeReport::TDevTypeReport(DataModuleGetter dm)
    : DevTypeCard("Карта ремонтов оборудования (4 ремонта)", std::move(dm), 4) {}

void TDevTypeReport::MakeLayout(TDM& dm, ReportLayout& layout) {
    auto [rows, head] = StartLayout(dm, layout);
    const double nameBoxes[4][2] = {{103.7, 116.2}, {116.4, 128.9}, {129.4, 141.8}, {142.9, 155.3}};
    for (int i = 0; i < 4; ++i)
        head.Label(std::string("L_") + kRepairLabels[i], {nameBoxes[i][0], 23.5, nameBoxes[i][1], 28.0}, "").Centre();
    for (double x : {116.4, 129.4, 142.4}) head.VLine(RuleName("QRShapeRepair", x), x, 21.0, 35.5);
    // The reference holds only until the next element joins this band, since the element vector
    // may then move, so the lines are set at once.
    Element& volume = head.Memo("QRMemoVolume", {166.3, 1.1, 242.3, 10.3}).Centre();
    volume.lines = {"Годовой объем работ с учетом количества", "оборудования и периодичности ремонтов"};
    const double names2[4][2] = {{156.4, 177.5}, {181.0, 202.9}, {204.8, 226.2}, {229.3, 250.3}};
    for (int i = 0; i < 4; ++i)
        head.Label(std::string("L2_") + kRepairLabels[i], {names2[i][0], 14.0, names2[i][1], 18.5}, "").Centre();
    for (double x : {179.5, 203.4, 227.4}) head.VLine(RuleName("QRShapePair", x), x, 10.6, 35.5);
    const double gradeBoxes[4][2] = {{156.1, 164.0}, {179.9, 187.0}, {204.0, 211.3}, {228.0, 235.3}};
    // Left and top of each caption; the right edge comes from hoursRight and the height is 4.5, so
    // the first box spans 167.7 to 179.3 across and 23.3 to 27.8 down.
    const double hoursAt[4][2] = {{167.7, 23.3}, {192.1, 23.3}, {216.4, 22.8}, {239.7, 23.3}};
    const double hoursRight[4] = {179.3, 203.2, 227.2, 251.2};
    for (int i = 0; i < 4; ++i) {
        Element& g = head.Memo("QRMemoGrade" + std::to_string(i + 1), {gradeBoxes[i][0], 21.2, gradeBoxes[i][1], 29.2})
                         .Size(6)
                         .Centre();
        g.lines = {"раз-", "ряд", "работ"};
        head.Label("QRLabelHours" + std::to_string(i + 1),
                   {hoursAt[i][0], hoursAt[i][1], hoursRight[i], hoursAt[i][1] + 4.5}, "часы");
    }
    for (double x : {164.5, 188.4, 212.4, 236.4}) head.VLine(RuleName("QRShapeGrade", x), x, 21.0, 35.5);
    Element& planned = head.Memo("QRMemoPlanned", {251.4, 5.3, 267.4, 23.2}).Size(7).Centre();
    planned.lines.assign(std::begin(kPlannedCaption), std::end(kPlannedCaption));
    const double numbers[17] = {1.8,   33.5,  75.8,  95.2,  105.8, 119.9, 132.3, 144.6, 157.0,
                                167.6, 179.9, 192.3, 204.6, 215.2, 228.0, 239.9, 255.8};
    for (int i = 0; i < 17; ++i)
        head.Label("QRLabelColumn" + std::to_string(i + 1), {numbers[i], 30.0, numbers[i] + 7.3, 34.4},
                   std::to_string(i + 1))
            .Centre();
    head.BeforePrint = [this](Band& b, bool& print) { ColumnHeaderBand1BeforePrint(b, print); };

    // ---- rows
    for (double x :
         {10.7, 65.5, 94.3, 103.3, 116.3, 129.5, 142.5, 155.4, 164.4, 179.4, 188.6, 203.3, 212.2, 227.4, 236.4, 251.5})
        rows.VLine(RuleName("QRShapeRowRule", x), x, 0, 18.0);
    rows.Text("QRDBTextNo", {1.0, 1.0, 10.0, 12.9}, "No").Centre().Wrap().White();
    rows.Text("QRDBTextNaimen", {11.1, 1.1, 64.0, 15.6}, "Naimen").Size(8).Wrap().White();
    rows.Text("QRDBTextName_DevType", {65.9, 1.1, 93.9, 15.6}, "Name_DevType").Wrap().White();
    rows.Text("QRDBTextDcount", {95.0, 1.1, 102.9, 15.6}, "Dcount").Centre().Wrap().White();
    // Splits columns 5 to 8 in two: the LD2 labels sit above this rule, the LD1 labels below it.
    rows.HLine("QRShapeHalves", 8.7, 104.0, 155.0);
    const double cellX[4][2] = {{104.5, 115.4}, {117.5, 128.3}, {130.4, 141.3}, {143.7, 154.5}};
    for (int i = 0; i < 4; ++i) {
        rows.Label("LD2" + std::to_string(i + 1), {cellX[i][0], 2.1, cellX[i][1], 6.6}, "").Figure();
        rows.Label("LD1" + std::to_string(i + 1), {cellX[i][0], 10.6, cellX[i][1], 15.1}, "").Figure();
    }
    // Five rules part the band into six lines; the first line's labels run from 0.2 to 2.9, ending
    // just above the rule at 3.0.
    for (double y : {3.0, 5.8, 8.7, 11.4, 14.0}) rows.HLine(RuleName("QRShapeGradeRow", y), y, 156.1, 267.0);
    const double tops[6] = {0.2, 2.9, 5.7, 8.6, 11.3, 14.0};
    // Odd columns 9 to 15 hold the grades, even columns 10 to 16 the hours, and 17 the total.
    const struct {
        int column;
        double x1, x2;
    } cells[9] = {{9, 156.1, 164.0},  {10, 165.1, 179.1}, {11, 180.0, 187.9}, {12, 188.7, 202.6}, {13, 204.0, 211.9},
                  {14, 212.5, 226.4}, {15, 228.0, 235.9}, {16, 236.4, 250.3}, {17, 252.0, 266.0}};
    for (int r = 0; r < 6; ++r)
        for (const auto& c : cells)
            rows.Label(CellName(c.column, r + 3), {c.x1, tops[r], c.x2, tops[r] + 2.7}, "").Size(6).Centre();
    // p: 0 unused, 1-4 hours of repairs 1-4, 5 total, 6-9 grade numbers of columns 11, 13, 15, 9.
    MakeCellTable(rows, {0, 10, 12, 14, 16, 17, 11, 13, 15, 9});
    rows.BeforePrint = [this](Band& b, bool& print) { QRSubDetail1BeforePrint(b, print); };

    // ---- closing bands
    layout.AddSubDetail("QRSubDetail4", 5.6, kFrameTop);
    // Like the band added before it, this one has no table, so it prints once, after the rows.
    layout.AddSubDetail("QRSubDetail2", 8.5, 0);
}
