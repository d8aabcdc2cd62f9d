#include "reports/DevTypeCard.h"

#include "data/DMFrm.h"
#include "reports/engine/Text.h"

namespace nb::report {

const char* const DevTypeCard::kRepairLabels[5] = {"T", "TO", "SR", "KR", "KR2"};
const char* const DevTypeCard::kPlannedCaption[5] = {"Плановое", "количество", "часов по", "видам обо-", "рудования"};

std::string CellName(int column, int grade) {
    std::string s = "L";
    s += std::to_string(column);
    s += '_';
    s += std::to_string(grade);
    return s;
}

DevTypeCard::DevTypeCard(std::string title, DataModuleGetter dm, int repairs)
    : Report(std::move(title), std::move(dm)), repairs_(repairs) {}

DevTypeCard::CardBands DevTypeCard::StartLayout(TDM& dm, ReportLayout& layout) {
    dm_ = &dm;
    Band& rows = layout.AddSubDetail("QRSubDetail1", 18.0, kAll, &dm.cliDevType);
    Band& head = layout.AddHeader("ColumnHeaderBand1", rows, 35.5, kAll);
    for (double x : {10.5, 65.5, 94.4, 103.4, 155.4, 251.4}) head.VLine(RuleName("QRShapeRule", x), x, 0, 35.5);
    head.HLine("QRShapeTier1", 10.5, 103.4, 251.4);
    head.HLine("QRShapeTier2", 20.6, 103.4, 251.4);
    head.HLine("QRShapeNumbers", 29.7, 0, kWidth, 3);
    head.Label("QRLabelNo1", {2.6, 5.6, 10.3, 10.1}, "№№");
    head.Label("QRLabelNo2", {2.6, 13.2, 10.3, 17.7}, "пп");
    head.Label("QRLabelName", {12.2, 14.8, 65.3, 19.3}, "Наименование оборудования");
    head.Label("QRLabelMake1", {67.7, 13.2, 94.2, 17.7}, "Тип, марка,");
    head.Label("QRLabelMake2", {67.7, 16.9, 94.2, 21.4}, "характеристика");
    head.Rotated("QRLabelCount", {96.4, 3.5, 101.9, 26.7}, {"Количество"});
    head.Label("QRLabelRepeat", {105.2, 3.5, 154.8, 7.9}, "Повторяемость ремонта в год");
    Element& norm = head.Memo("QRMemoNorm", {105.2, 11.0, 154.8, 18.3}).Centre();
    norm.lines = {"Норма времени в часах", "по видам ремонтов"};
    return {rows, head};
}

std::vector<Table*> DevTypeCard::Tables(TDM& dm) { return {&dm.cliDevType, &dm.cliDevRep, &dm.cliRepCath}; }

void DevTypeCard::SetSelectedDevTypes(std::vector<std::int64_t> keys) {
    selected_ = std::move(keys);
    selectedSet_ = std::unordered_set<std::int64_t>(selected_.begin(), selected_.end());
}

void DevTypeCard::SelectAllDevTypes() {
    std::vector<std::int64_t> keys;
    if (TDM* dm = DM()) {
        Table& t = dm->cliDevType;
        const int key = t.FindField("ID_DevType");
        for (int pos = 0; pos < t.ViewCount(); ++pos) {
            Variant v = t.ValueAt(pos, key);
            if (!v.IsNull()) keys.push_back(v.AsInt64());
        }
    }
    SetSelectedDevTypes(std::move(keys));
}

void DevTypeCard::MakeCellTable(Band& rows, const std::vector<int>& columnOfPos) {
    upper_.clear();
    lower_.clear();
    rNo_ = -1;
    Cells.assign(6, std::vector<Element*>(columnOfPos.size(), nullptr));
    for (int r = 0; r < 6; ++r)
        for (size_t p = 0; p < columnOfPos.size(); ++p)
            if (columnOfPos[p] > 0) {
                Cells[r][p] = &rows[CellName(columnOfPos[p], r + 3)];
                Cells[r][p]->figure = true;   // hours, totals and grade numbers
            }
}

void DevTypeCard::ColumnHeaderBand1BeforePrint(Band& band, bool&) {
    // The repairs of the crew's first piece of equipment, in their order; past the last one
    // the last name repeats, and with none every name is empty.
    Table& reps = dm_->cliDevRep;
    const bool any = reps.Active() && !reps.IsEmpty();
    if (any) reps.First();
    for (int i = 0; i < repairs_; ++i) {
        const std::string name = any ? reps.FieldByName("Name_Reps").AsString() : std::string();
        band[std::string("L_") + kRepairLabels[i]].caption = name;
        band[std::string("L2_") + kRepairLabels[i]].caption = name;
        if (any) reps.Next();
    }
}

void DevTypeCard::QRSubDetail1BeforePrint(Band& band, bool& print) {
    Table& dev = dm_->cliDevType;
    Table& reps = dm_->cliDevRep;
    Table& norms = dm_->cliRepCath;
    if (upper_.empty()) {
        for (int n = 1; n <= repairs_; ++n) {
            upper_.push_back(&band["LD2" + std::to_string(n)]);
            lower_.push_back(&band["LD1" + std::to_string(n)]);
        }
    }

    // Only the pieces of equipment selected in the grid are printed.
    const bool hasRow = dev.Active() && !dev.IsEmpty();
    if (!hasRow || selectedSet_.empty() || !selectedSet_.count(dev.FieldByName("ID_DevType").AsInt64())) {
        print = false;
        return;
    }
    // The window stays responsive: the preview builds the pages a slice at a time between its events.

    // Grade numbers 3 to 8 in every grade column; hours and totals cleared.
    const std::vector<int> gradePos = GradePos();
    for (int r = 0; r < 6; ++r) {
        for (int p : gradePos) Cells[r][p]->caption = std::to_string(r + 3);
        for (int n = 1; n <= repairs_; ++n) Cells[r][HoursPos(n)]->caption.clear();
        Cells[r][TotalPos()]->caption.clear();
    }
    for (int n = 0; n < repairs_; ++n) {
        upper_[n]->caption.clear();
        lower_[n]->caption.clear();
    }
    // Totals are summed in the table's own decimals, so that they round as their cells do.
    // A norm holds at most 12 digits before the point: five of them cannot overflow.
    std::int64_t totals[6] = {0, 0, 0, 0, 0, 0};
    // One pass over this equipment's repairs, which stand in the order of their
    // numbers: repair n is the first with R_No = n. Its repetitions and time norm go to column
    // 4 + n; sub-row r of its hours shows its first norm of grade number r + 3.
    if (reps.Active() && !reps.IsEmpty()) {
        if (rNo_ < 0) {
            rNo_ = reps.FindField("R_No");
            rtPc_ = reps.FindField("RT_PC");
            rt_ = reps.FindField("RT");
            grade_ = norms.FindField("NumCathegory");
            value_ = norms.FindField("Value");
        }
        bool seen[6] = {false, false, false, false, false, false};
        for (reps.First(); !reps.Eof(); reps.Next()) {
            Field no = reps.Fields(rNo_);
            if (no.IsNull()) continue;
            const int n = no.AsInteger();
            if (n < 1 || n > repairs_ || seen[n]) continue;
            seen[n] = true;
            upper_[n - 1]->caption = reps.Fields(rtPc_).DisplayText();
            lower_[n - 1]->caption = reps.Fields(rt_).DisplayText();
            if (!norms.Active() || norms.IsEmpty()) continue;
            bool found[6] = {false, false, false, false, false, false};
            for (norms.First(); !norms.Eof(); norms.Next()) {
                Field grade = norms.Fields(grade_);
                if (grade.IsNull()) continue;
                const int r = grade.AsInteger() - 3;
                if (r < 0 || r > 5 || found[r]) continue;
                found[r] = true;
                Field value = norms.Fields(value_);
                Cells[r][HoursPos(n)]->caption = value.DisplayText();
                totals[r] += value.AsScaled();
            }
        }
    }
    // Totals with two decimals; a total of 0 leaves its cell empty.
    for (int r = 0; r < 6; ++r)
        if (totals[r] != 0) Cells[r][TotalPos()]->caption = FormatFixed(totals[r], 10, 2);
}

}   // namespace nb::report
