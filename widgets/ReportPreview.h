#pragma once
// What a data window asks of the report previews: which report, for which crew, and for the
// equipment cards the equipment rows selected in the window's grid. The main window hands the
// windows one callback that opens the preview; without it the windows' print commands are off.

#include <functional>
#include <vector>

namespace nb {

enum class ReportKind {
    CrewList,    // crew composition card
    DevType4,    // equipment repair card, four repairs
    DevType5,    // equipment repair card, five repairs
    NormState,   // staffing norm report
};

struct ReportRequest {
    ReportKind kind = ReportKind::CrewList;
    int crewKey = 0;                // ID_Crew of the current crew (0: none)
    std::vector<int> devTypeKeys;   // ID_DevType of the selected equipment rows, in grid order
};

using ReportPreview = std::function<void(const ReportRequest&)>;

}   // namespace nb
