#pragma once
// The equipment repair card for repairs 1 to 4.

#include "reports/DevTypeCard.h"

class TDevTypeReport : public nb::report::DevTypeCard {
public:
    explicit TDevTypeReport(DataModuleGetter dm);

protected:
    void MakeLayout(nb::TDM& dm, nb::report::ReportLayout& layout) override;
    // Cell table: p = 1 to 4 the hours of repair p (columns 10, 12, 14, 16), 5 the total
    // (column 17), 6 to 9 the grade numbers of columns 11, 13, 15 and 9.
    int HoursPos(int n) const override { return n; }
    int TotalPos() const override { return 5; }
    std::vector<int> GradePos() const override { return {6, 7, 8, 9}; }
};
