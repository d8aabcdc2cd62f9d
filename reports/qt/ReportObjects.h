#pragma once
// The program's four report objects, made once at start (in the order crew composition card,
// four-repair card, staffing norm report, five-repair card) and reused for every preview, and
// the entry the windows' print commands call.
//
//   nb::report::ReportPreviewer* r = nb::report::ProgramReports();
//   if (r) r->Preview(nb::report::ReportKind::DevType4, selectedDevTypeKeys);
//
// The windows reach it through the main window's callback, ProgramReportPreview().
//
// Preview returns when the preview window is closed; a request while that report's preview
// is open (still building or showing) does nothing.

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "reports/Report.h"
#include "reports/qt/PreviewWindow.h"
#include "widgets/ReportPreview.h"

namespace nb {
class Dialogs;
class TDM;
}   // namespace nb

namespace nb::report {

// One report object; its object name is the report's class name ("TCrewListReport").
class ReportObject : public QObject {
    Q_OBJECT
public:
    ReportObject(std::unique_ptr<Report> report, const char* className);
    ~ReportObject() override;
    Report& Get() const { return *report_; }

private:
    std::unique_ptr<Report> report_;
};

// Makes the four report objects over the data module `dm` gives at each run, with the
// previewer that shows them. While they exist, ProgramReports() reaches them.
std::vector<std::unique_ptr<QObject>> MakeReportObjects(const std::function<TDM*()>& dm, Dialogs* dialogs);

// The program's reports, or null before they are made and after they are gone.
ReportPreviewer* ProgramReports();
// The program's previewer (tests watch the windows it opens); null without the reports.
QtPreviewer* ProgramPreviewer();
// The report object of a kind; null without the reports.
Report* ProgramReport(ReportKind kind);

// What the main window hands its windows as their report preview: opens the request's report
// of the current crew (the equipment cards for the request's equipment rows) in the program's
// previewer; nothing without the reports.
ReportPreview ProgramReportPreview();

}   // namespace nb::report
