#pragma once
// The equipment repair card for repairs 1 to 5.

#include "reports/DevTypeCard.h"

class TDevTypeReport5 : public nb::report::DevTypeCard {
public:
    explicit TDevTypeReport5(DataModuleGetter dm);

protected:
    void MakeLayout(nb::TDM& dm, nb::report::ReportLayout& layout) override;
    // Cell table: p = 0 to 4 the hours of repairs 1 to 5 (columns 11 to 19), 5 the total
    // (column 20), 6 to 10 the grade numbers of columns 12, 14, 16, 10 and 18.
    int HoursPos(int n) const override { return n - 1; }
    int TotalPos() const override { return 5; }
    std::vector<int> GradePos() const override { return {6, 7, 8, 9, 10}; }
};
