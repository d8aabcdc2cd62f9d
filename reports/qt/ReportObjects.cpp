/*
 * Holds the program's report objects in one shared registry and routes print requests to them.
 * MakeReportObjects creates the previewer first, then the objects; each constructor enters its
 * report under its kind, and the last destructor drops the previewer. A request travels from the
 * callback of ProgramReportPreview through ProgramReports to Registry::Preview, which passes the
 * selected keys to an equipment card before starting the report.
 */
#include "reports/qt/ReportObjects.h"

#include "reports/CrewListRpt.h"
#include "reports/DevTypeRpt.h"
#include "reports/DevTypeRpt5.h"
#include "reports/NormNbkRpt.h"

namespace nb::report {

namespace {

// The four report objects and their previewer; filled while the objects exist.
struct Registry : public ReportPreviewer {
    Report* reports[4] = {nullptr, nullptr, nullptr, nullptr};   // by ReportKind
    std::unique_ptr<QtPreviewer> previewer;
    // Living ReportObjects; at 0 the accessors for the reports and the previewer give null.
    int alive = 0;

    void Preview(ReportKind kind, const std::vector<std::int64_t>& selected) override {
        Report* r = reports[static_cast<int>(kind)];
        if (!r) return;
        // Reports not derived from DevTypeCard ignore `selected`. The busy check comes before the
        // keys are set, so an open card keeps its own selection.
        if (auto* card = dynamic_cast<DevTypeCard*>(r)) {
            if (card->Busy()) return;   // a request while the card is open changes nothing
            card->SetSelectedDevTypes(selected);
        }
        r->Preview();
    }
};

Registry& Reg() {
    static Registry r;
    return r;
}

// TNormNbkReport takes the final return, as does any unlisted name; a new report class needs its
// own test here, or it would replace the NormState entry.
ReportKind KindOf(const char* className) {
    const std::string n = className;
    if (n == "TCrewListReport") return ReportKind::CrewList;
    if (n == "TDevTypeReport") return ReportKind::DevType4;
    if (n == "TDevTypeReport5") return ReportKind::DevType5;
    return ReportKind::NormState;
}

}   // namespace

ReportObject::ReportObject(std::unique_ptr<Report> report, const char* className) : report_(std::move(report)) {
    setObjectName(QString::fromLatin1(className));
    Registry& r = Reg();
    r.reports[static_cast<int>(KindOf(className))] = report_.get();
    if (r.previewer) report_->SetPreviewer(r.previewer.get());
    ++r.alive;
}

ReportObject::~ReportObject() {
    Registry& r = Reg();
    // Slots are matched by pointer, so a slot since taken by another object of the same kind is
    // left alone.
    for (Report*& p : r.reports)
        if (p == report_.get()) p = nullptr;
    if (--r.alive == 0) r.previewer.reset();
}

std::vector<std::unique_ptr<QObject>> MakeReportObjects(const std::function<TDM*()>& dm, Dialogs* dialogs) {
    Registry& r = Reg();
    if (!r.previewer) r.previewer = std::make_unique<QtPreviewer>(dialogs);
    std::vector<std::unique_ptr<QObject>> out;
    out.push_back(std::make_unique<ReportObject>(std::make_unique<TCrewListReport>(dm), "TCrewListReport"));
    out.push_back(std::make_unique<ReportObject>(std::make_unique<TDevTypeReport>(dm), "TDevTypeReport"));
    out.push_back(std::make_unique<ReportObject>(std::make_unique<TNormNbkReport>(dm), "TNormNbkReport"));
    out.push_back(std::make_unique<ReportObject>(std::make_unique<TDevTypeReport5>(dm), "TDevTypeReport5"));
    return out;
}

ReportPreviewer* ProgramReports() { return Reg().alive > 0 ? &Reg() : nullptr; }

QtPreviewer* ProgramPreviewer() { return Reg().alive > 0 ? Reg().previewer.get() : nullptr; }

Report* ProgramReport(ReportKind kind) { return Reg().reports[static_cast<int>(kind)]; }

ReportPreview ProgramReportPreview() {
    return [](const nb::ReportRequest& r) {
        ReportPreviewer* p = ProgramReports();
        if (!p) return;
        ReportKind kind = ReportKind::CrewList;
        // The two enums share value names but are separate types; mapping by name keeps them
        // independent of each other's numbering.
        switch (r.kind) {
        case nb::ReportKind::CrewList: kind = ReportKind::CrewList; break;
        case nb::ReportKind::DevType4: kind = ReportKind::DevType4; break;
        case nb::ReportKind::DevType5: kind = ReportKind::DevType5; break;
        case nb::ReportKind::NormState: kind = ReportKind::NormState; break;
        }
        p->Preview(kind, std::vector<std::int64_t>(r.devTypeKeys.begin(), r.devTypeKeys.end()));
    };
}

}   // namespace nb::report
