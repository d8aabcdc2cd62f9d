/*
 * Lays out the staffing norm sheet as four sub-detail bands, printed in the order they are added:
 * a caption, the column heads, the rows and a blank closing band. The row band alone is bound to a
 * table, so it repeats per record while the other three print once. Tables names that same table,
 * which lets a session hold back its displays while the run moves the current row. Heads and rows
 * are separate bands that line up only through equal x positions, so a column has to be moved in
 * both.
 */
#include "reports/NormNbkRpt.h"

#include "data/DMFrm.h"
#include "reports/engine/Text.h"

using namespace nb;
using namespace nb::report;

TNormNbkReport::TNormNbkReport(DataModuleGetter dm) : Report("Расчет штатных нормативов", std::move(dm)) {}

std::vector<Table*> TNormNbkReport::Tables(TDM& dm) { return {&dm.cliNormState}; }

void TNormNbkReport::MakeLayout(TDM& dm, ReportLayout& layout) {
    // Equal to PageSetup::bandWidth, so the rule under the title spans the whole band; nothing
    // links the two values.
    constexpr double kWidth = 267.2;

    Band& caption = layout.AddSubDetail("QRSubDetail4", 5.6, 0);
    caption.Label("QRLabelPlanned", {8.5, 1.3, 84.9, 5.3}, "Плановое количество часов на весь комплекс работ")
        .Size(8)
        .Centre();

    Band& head = layout.AddSubDetail("QRSubDetail5", 29.6, kFrameTop | kFrameLeft | kFrameRight);
    head.Label("QRLabelTitle", {61.4, 1.3, 182.3, 10.1}, "Расчет штатных нормативов").Size(18).Bold().Centre();
    head.HLine("QRShapeTitleRule", 12.0, 0, kWidth, 3);
    for (double x : {20.8, 52.5, 121.2, 167.2, 221.2}) head.VLine(RuleName("QRShapeRule", x), x, 11.9, 29.6);
    struct Caption {
        const char* name;
        Box box;
        const char* text;
    };
    const Caption captions[] = {
        {"QRLabelGrade", {2.1, 16.1, 19.3, 27.0}, "Разряд рабочего"},
        {"QRLabelPlanHour", {23.3, 14.0, 51.1, 29.1}, "Плановое количество часов на весь комплекс работ"},
        {"QRLabelExtPlanPC", {55.0, 24.6, 78.6, 29.1}, "в % от плана"},
        {"QRLabelExtPlan", {88.9, 24.6, 112.4, 29.1}, "в часах"},
        {"QRLabelYearPlan", {127.0, 16.1, 159.0, 24.9}, "Годовой объем работ в часах"},
        {"QRLabelPlanP1E",
         {169.3, 14.0, 220.7, 29.1},
         "Планируемое кол-во н/часов на одного рабочего в год при выполнении норм на 100 %"},
        {"QRLabelRequired", {228.6, 16.1, 263.0, 24.9}, "Потребная численность рабочих"},
    };
    for (const Caption& c : captions) head.Label(c.name, c.box, c.text).Size(8).Centre().Wrap().White();
    head.Label("QRLabelExtra", {52.9, 13.0, 120.9, 23.8},
               "Дополнительный объем работ (по внедрению рац.предложений, новой технике и другим работам)")
        .Size(8)
        .Centre()
        .Wrap();
    // The column between 52.9 and 120.9 has a two-level head: below this rule it splits into
    // percent and hours, and the row rule at 81.2 continues that split.
    head.HLine("QRShapeExtraRule", 24.5, 52.9, 120.9);
    head.VLine("QRShapeExtraSplit", 81.1, 25.0, 30.0);

    Band& rows = layout.AddSubDetail("QRSubDetail6", 10.1, kFrameTop | kFrameBottom | kFrameLeft | kFrameRight,
                                     &dm.cliNormState);
    struct RowText {
        const char* field;
        double x1, x2;
    };
    // Each name is both the field looked up in cliNormState and the tail of the element name, as
    // in "QRDBTextPlanHour".
    const RowText texts[] = {{"Cathegory", 2.1, 17.2},  {"PlanHour", 23.3, 44.7},   {"ExtPlanPC", 57.1, 78.6},
                             {"ExtPlan", 84.7, 116.7},  {"YearPlan", 124.9, 156.9}, {"PlanP1E", 169.3, 214.3},
                             {"Required", 224.4, 258.8}};
    for (const RowText& t : texts)
        rows.Text(std::string("QRDBText") + t.field, {t.x1, 2.6, t.x2, 7.1}, t.field).Wrap().White();
    for (double x : {20.8, 52.5, 81.2, 121.2, 167.2, 221.2}) rows.VLine(RuleName("QRShapeRowRule", x), x, 0.5, 9.3);

    // Has no elements and only takes up height. With 190 mm printable, 8 rows give 5.6 + 29.6 +
    // 80.8 + 68.5 = 184.5 and it stays on the page; a ninth row makes 194.6 and moves it to the
    // next.
    layout.AddSubDetail("QRSubDetail7", 68.5, 0);
}
