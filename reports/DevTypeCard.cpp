#include "DevTypeCard.h"

#include "DMFrm.h"
#include "engine/Text.h"

namespace nb::report {

const char* const DevTypeCard::kRepairLabels[5] = {"T", "TO", "SR", "KR", "KR2"};

std::string CellName(int column, int grade) { return "L" + std::to_string(column) + "_" + std::to_string(grade); }

DevTypeCard::DevTypeCard(std::string title, DataModuleGetter dm, int repairs)
    : Report(std::move(title), std::move(dm)), repairs_(repairs) {}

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
    Cells.assign(6, std::vector<Element*>(columnOfPos.size(), nullptr));
    for (int r = 0; r < 6; ++r)
        for (size_t p = 0; p < columnOfPos.size(); ++p)
            if (columnOfPos[p] > 0) Cells[r][p] = &rows[CellName(columnOfPos[p], r + 3)];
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

    // 1. Only the pieces of equipment selected in the grid are printed.
    const bool hasRow = dev.Active() && !dev.IsEmpty();
    if (!hasRow || selectedSet_.empty() ||
        !selectedSet_.count(dev.FieldByName("ID_DevType").AsInt64())) {
        print = false;
        return;
    }
    // 2. The window is kept alive between pages by the preview, which builds page by page.

    // Repair n of this equipment: the first with R_No = n.
    auto locateRepair = [&](int n) {
        return reps.Active() && !reps.IsEmpty() && reps.Locate("R_No", Variant(n));
    };
    // 3. Repetitions per year and time norm of repairs 1 to N.
    for (int n = 1; n <= repairs_; ++n) {
        Element& upper = band["LD2" + std::to_string(n)];
        Element& lower = band["LD1" + std::to_string(n)];
        if (locateRepair(n)) {
            upper.caption = reps.FieldByName("RT_PC").DisplayText();
            lower.caption = reps.FieldByName("RT").DisplayText();
        } else {
            upper.caption.clear();
            lower.caption.clear();
        }
    }
    // 4. Grade numbers 3 to 8 in every grade column.
    const std::vector<int> gradePos = GradePos();
    for (int r = 0; r < 6; ++r)
        for (int p : gradePos) Cells[r][p]->caption = std::to_string(r + 3);
    // 5. Hours and totals cleared.
    double totals[6] = {0, 0, 0, 0, 0, 0};
    for (int r = 0; r < 6; ++r) {
        for (int n = 1; n <= repairs_; ++n) Cells[r][HoursPos(n)]->caption.clear();
        Cells[r][TotalPos()]->caption.clear();
    }
    // 6. The norms of repair n by grade: sub-row r shows the first norm of grade number r + 3.
    for (int n = 1; n <= repairs_; ++n) {
        if (!locateRepair(n)) continue;
        if (!norms.Active() || norms.IsEmpty()) continue;
        const int gradeField = norms.FindField("NumCathegory");
        const int valueField = norms.FindField("Value");
        bool found[6] = {false, false, false, false, false, false};
        for (norms.First(); !norms.Eof(); norms.Next()) {
            Field grade = norms.Fields(gradeField);
            if (grade.IsNull()) continue;
            const int r = grade.AsInteger() - 3;
            if (r < 0 || r > 5 || found[r]) continue;
            found[r] = true;
            Field value = norms.Fields(valueField);
            Cells[r][HoursPos(n)]->caption = value.DisplayText();
            totals[r] += value.AsFloat();
        }
    }
    // 7. Totals with two decimals; a total of 0 leaves its cell empty.
    for (int r = 0; r < 6; ++r)
        if (totals[r] != 0) Cells[r][TotalPos()]->caption = FormatFixed(totals[r], 10, 2);
}

} // namespace nb::report
