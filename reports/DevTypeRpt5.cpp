/*
 * Lays out the same kind of card for five repairs: 20 numbered columns share the width that 17
 * have in the four-repair card, so the repair names and hour captions drop to 7 points. MakeLayout
 * takes its two bands from StartLayout, places the fixed texts and rules, leaves the figures as
 * empty labels and ties both bands to BeforePrint handlers. The hours start at p = 0 here, not 1,
 * so the MakeCellTable list and HoursPos must change together.
 */
#include "reports/DevTypeRpt5.h"

#include "data/DMFrm.h"
#include "reports/engine/Text.h"

using namespace nb;
using namespace nb::report;

TDevTypeReport5::TDevTypeReport5(DataModuleGetter dm)
    : DevTypeCard("Карта ремонтов оборудования (5 ремонтов)", std::move(dm), 5) {}

void TDevTypeReport5::MakeLayout(TDM& dm, ReportLayout& layout) {
    auto [rows, head] = StartLayout(dm, layout);
    // Each box lies between neighbouring rules: the second, 114.7 to 123.7, fits between those at
    // 114.0 and 124.4. The row band repeats these rules, so boxes and both sets of rules have to
    // move together.
    const double nameBoxes[5][2] = {{104.5, 112.2}, {114.7, 123.7}, {125.2, 133.6}, {135.8, 143.1}, {146.4, 153.7}};
    for (int i = 0; i < 5; ++i)
        head.Label(std::string("L_") + kRepairLabels[i], {nameBoxes[i][0], 23.6, nameBoxes[i][1], 28.0}, "")
            .Size(7)
            .Centre();
    for (double x : {114.0, 124.4, 134.7, 145.1}) head.VLine(RuleName("QRShapeRepair", x), x, 20.9, 35.5);
    Element& volume = head.Memo("QRMemoVolume", {166.3, 1.1, 242.3, 10.3}).Centre();
    volume.lines = {"Годовой объем работ с учетом количества", "оборудования и периодичности ремонтов"};
    const double names2[5][2] = {{156.3, 173.1}, {175.7, 192.5}, {196.0, 210.1}, {215.2, 229.5}, {234.4, 248.7}};
    for (int i = 0; i < 5; ++i)
        head.Label(std::string("L2_") + kRepairLabels[i], {names2[i][0], 14.1, names2[i][1], 18.5}, "")
            .Size(7)
            .Centre();
    for (double x : {174.6, 193.8, 213.0, 232.2}) head.VLine(RuleName("QRShapePair", x), x, 10.6, 35.5);
    const double gradeBoxes[5][2] = {{156.1, 162.5}, {175.1, 181.5}, {194.0, 200.4}, {213.9, 220.5}, {232.6, 239.2}};
    const double hoursAt[5][2] = {{165.9, 23.3}, {184.7, 23.3}, {204.3, 22.8}, {223.6, 23.3}, {241.8, 23.3}};
    const double hoursRight[5] = {174.4, 193.6, 212.8, 232.0, 251.2};
    for (int i = 0; i < 5; ++i) {
        // The lines must be filled before the Label call below, which may reallocate the band's
        // elements and leave g dangling.
        Element& g = head.Memo("QRMemoGrade" + std::to_string(i + 1), {gradeBoxes[i][0], 21.2, gradeBoxes[i][1], 29.1})
                         .Size(7)
                         .Centre();
        g.lines = {"раз-", "ряд", "работ"};
        head.Label("QRLabelHours" + std::to_string(i + 1),
                   {hoursAt[i][0], hoursAt[i][1], hoursRight[i], hoursAt[i][1] + 3.5}, "часы")
            .Size(7);
    }
    for (double x : {162.7, 181.5, 200.6, 220.5, 239.4}) head.VLine(RuleName("QRShapeGrade", x), x, 21.0, 35.5);
    Element& planned = head.Memo("QRMemoPlanned", {251.4, 5.3, 267.4, 23.2}).Size(7).Centre();
    planned.lines.assign(std::begin(kPlannedCaption), std::end(kPlannedCaption));
    // Left edges only; each box is 7.3 wide, so column 1 runs from 1.8 to 9.1.
    const double numbers[20] = {1.8,   33.5,  75.8,  95.2,  104.1, 114.7, 125.2, 135.8, 146.4, 156.5,
                                165.8, 175.5, 183.4, 194.5, 202.8, 213.9, 222.2, 233.1, 241.4, 255.8};
    for (int i = 0; i < 20; ++i)
        head.Label("QRLabelColumn" + std::to_string(i + 1), {numbers[i], 30.0, numbers[i] + 7.3, 34.4},
                   std::to_string(i + 1))
            .Size(7)
            .Centre();
    head.BeforePrint = [this](Band& b, bool& print) { ColumnHeaderBand1BeforePrint(b, print); };

    // ---- rows
    for (double x : {10.7, 65.5, 94.3, 103.3, 114.0, 124.4, 134.7, 145.1, 155.4, 162.7, 174.4, 181.5, 193.8, 200.8,
                     213.0, 220.5, 232.2, 239.4, 251.5})
        rows.VLine(RuleName("QRShapeRowRule", x), x, 0, 18.0);
    rows.Text("QRDBTextNo", {1.0, 1.0, 10.0, 12.9}, "No").Centre().Wrap().White();
    rows.Text("QRDBTextNaimen", {11.1, 1.1, 64.0, 15.6}, "Naimen").Size(8).Wrap().White();
    rows.Text("QRDBTextName_DevType", {65.9, 1.1, 93.9, 15.6}, "Name_DevType").Wrap().White();
    rows.Text("QRDBTextDcount", {95.0, 1.1, 102.9, 15.6}, "Dcount").Centre().Wrap().White();
    rows.HLine("QRShapeHalves", 8.7, 104.0, 155.0);
    const double cellX[5][2] = {{104.5, 113.1}, {115.3, 123.3}, {125.9, 133.2}, {136.0, 144.2}, {146.6, 154.8}};
    for (int i = 0; i < 5; ++i) {
        // The fifth upper label sits 0.4 lower than the others: 2.2 to 6.6 instead of 1.8 to 6.2.
        const double top = i == 4 ? 2.2 : 1.8;
        // As a figure, a number too wide for its box is shrunk or replaced by '#'; cut off, it
        // would read as a different number.
        rows.Label("LD2" + std::to_string(i + 1), {cellX[i][0], top, cellX[i][1], top + 4.4}, "").Figure().Size(7);
        rows.Label("LD1" + std::to_string(i + 1), {cellX[i][0], 11.0, cellX[i][1], 15.4}, "").Figure().Size(7);
    }
    for (double y : {3.0, 5.8, 8.7, 11.4, 14.0}) rows.HLine(RuleName("QRShapeGradeRow", y), y, 156.1, 267.0);
    const double tops[6] = {0.2, 2.9, 5.7, 8.6, 11.2, 14.1};
    // Grade and hours alternate from column 10: 10 and 11 belong to repair 1, 18 and 19 to repair
    // 5, and 20 is the total.
    const struct {
        int column;
        double x1, x2;
    } cells[11] = {{10, 156.1, 162.5}, {11, 163.8, 173.5}, {12, 175.1, 180.6}, {13, 182.1, 193.1},
                   {14, 194.0, 200.6}, {15, 201.3, 212.3}, {16, 213.2, 219.8}, {17, 221.4, 232.4},
                   {18, 232.2, 238.8}, {19, 239.9, 250.9}, {20, 252.0, 266.0}};
    // Six lines of eleven cells make 66 labels. Their names count rows from 3, so r = 0 is row 3
    // and r = 5 is row 8.
    for (int r = 0; r < 6; ++r)
        for (const auto& c : cells)
            rows.Label(CellName(c.column, r + 3), {c.x1, tops[r], c.x2, tops[r] + 2.7}, "").Size(6).Centre();
    // p: 0-4 hours of repairs 1-5, 5 total, 6-10 grade numbers of columns 12, 14, 16, 10, 18.
    MakeCellTable(rows, {11, 13, 15, 17, 19, 20, 12, 14, 16, 10, 18});
    // Runs before each occurrence of the band, ahead of the reading of its labels. Captions stay
    // from one row to the next, so a cell that has no value in a row must be cleared, not skipped.
    rows.BeforePrint = [this](Band& b, bool& print) { QRSubDetail1BeforePrint(b, print); };
}
