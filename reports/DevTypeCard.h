#pragma once
// What the two equipment repair cards share: the rows are the pieces of equipment of the
// current crew that are selected in the equipment grid; each row shows the repairs numbered
// 1 to N (repetitions per year, time norm) and their hours per worker grade 3 to 8, with the
// planned hours per grade.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "reports/Report.h"

namespace nb::report {

class DevTypeCard : public Report {
public:
    // The equipment rows selected in the equipment grid, by their ID_DevType, in grid order.
    // The equipment window hands them over before each run.
    void SetSelectedDevTypes(std::vector<std::int64_t> keys);
    const std::vector<std::int64_t>& SelectedDevTypes() const { return selected_; }
    // Selects every piece of equipment of the current crew (batch printing has no grid).
    void SelectAllDevTypes();

    int Repairs() const { return repairs_; }

    // The grade-area labels of the row band, by grade sub-row (0 to 5, grade r + 3) and position
    // (the hours cells, the total cell and the grade-number cells; see each card).
    std::vector<std::vector<Element*>> Cells;

protected:
    DevTypeCard(std::string title, DataModuleGetter dm, int repairs);
    std::vector<Table*> Tables(TDM& dm) override;

    // Table positions of the hours cell of repair n (1-based), of the total and of the grade cells.
    virtual int HoursPos(int n) const = 0;
    virtual int TotalPos() const = 0;
    virtual std::vector<int> GradePos() const = 0;

    // Header and row handlers, shared by both cards.
    void ColumnHeaderBand1BeforePrint(Band& band, bool& print);
    void QRSubDetail1BeforePrint(Band& band, bool& print);

    // Names of the repair-name labels of the header, per repair (bottom and middle tier).
    static const char* const kRepairLabels[5];
    // Makes the layout's cell table from the row band's labels named "L<column>_<grade>".
    void MakeCellTable(Band& rows, const std::vector<int>& columnOfPos);

    // The bands' width, the frame of both bands, and the five-line caption of the totals column.
    static constexpr double kWidth = 267.2;
    static constexpr std::uint8_t kAll = kFrameTop | kFrameBottom | kFrameLeft | kFrameRight;
    static const char* const kPlannedCaption[5];

    struct CardBands {
        Band& rows;
        Band& head;
    };
    // The row band and its header with what both cards print alike: the header's rules, the two
    // upper tiers, columns 1 to 4 and the captions over the repetitions and time norms.
    CardBands StartLayout(TDM& dm, ReportLayout& layout);

    TDM* dm_ = nullptr;

private:
    int repairs_;
    // The row band's repetition and time-norm cells of repairs 1 to N, and field numbers,
    // worked out on the first row of a layout.
    std::vector<Element*> upper_, lower_;
    int rNo_ = -1, rtPc_ = -1, rt_ = -1, grade_ = -1, value_ = -1;
    std::vector<std::int64_t> selected_;
    std::unordered_set<std::int64_t> selectedSet_;
};

// Label name of the grade area: column and grade ("L10_3").
std::string CellName(int column, int grade);

}   // namespace nb::report
