#pragma once
// The staffing norm report: "Расчет штатных нормативов" of the crew current in cliCrew, one
// row per worker grade (cliNormState). A layout without handlers of its own.

#include "reports/Report.h"

class TNormNbkReport : public nb::report::Report {
public:
    explicit TNormNbkReport(DataModuleGetter dm);

protected:
    void MakeLayout(nb::TDM& dm, nb::report::ReportLayout& layout) override;
    std::vector<nb::Table*> Tables(nb::TDM& dm) override;
};
