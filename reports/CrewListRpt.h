#pragma once
// The crew composition card: "Р А С Ч Е Т Н А Я   К А Р Т А" of the staffing norms of the
// crew current in cliCrew, one row per workplace (cliCrewList).

#include <string>

#include "reports/Report.h"

class TCrewListReport : public nb::report::Report {
public:
    explicit TCrewListReport(DataModuleGetter dm);

    // Run state, reset by the report's BeforePrint.
    int SliceCounter = 0;     // 12-character slices of the crew name already placed
    std::string LastDepart;   // the department name last printed in column 1

protected:
    void MakeLayout(nb::TDM& dm, nb::report::ReportLayout& layout) override;
    std::vector<nb::Table*> Tables(nb::TDM& dm) override;

private:
    void QRSubDetail2BeforePrint(nb::report::Band& band, bool& print);
    void QRSubDetail2AfterPrint(nb::report::Band& band, bool printed);
    nb::TDM* dm_ = nullptr;
};
