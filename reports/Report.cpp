/*
 * Ties a report's layout to the current data module and guards its runs. Begin binds the layout
 * and opens a session, which freezes the tables and owns the run; Build drives a session to its
 * end, while Preview hands the report to the previewer.
 */
#include "reports/Report.h"

#include <stdexcept>

#include "data/DMFrm.h"

namespace nb::report {

Report::Report(std::string title, DataModuleGetter dm) : title_(std::move(title)), dm_(std::move(dm)) {}

Report::~Report() = default;

void Report::Bind() {
    TDM* dm = DM();
    if (!dm) throw std::logic_error("no data module for the report " + title_);
    if (layout_ && boundTo_ == dm) return;
    layout_ = std::make_unique<ReportLayout>();
    MakeLayout(*dm, *layout_);
    // Set last, so that a MakeLayout that throws is tried again on the next call for this data
    // module.
    boundTo_ = dm;
}

ReportLayout& Report::Layout() {
    Bind();
    return *layout_;
}

Report::Session::Session(Report& r, Document& doc) : report_(r) {
    frozen_ = r.Tables(*r.boundTo_);
    for (Table* t : frozen_) t->DisableControls();
    r.running_ = true;
    run_ = std::make_unique<ReportRun>(*r.layout_, doc);
}

Report::Session::~Session() {
    run_.reset();
    for (Table* t : frozen_) t->EnableControls();
    report_.running_ = false;
}

std::unique_ptr<Report::Session> Report::Begin(Document& doc) {
    // Checked before Bind, which could replace the layout that the live run still refers to.
    if (running_) throw std::logic_error("the report " + title_ + " is already running");
    Bind();
    return std::unique_ptr<Session>(new Session(*this, doc));
}

void Report::Build(Document& doc) {
    auto s = Begin(doc);
    s->Run().RunAll();
}

void Report::Preview() {
    if (busy_ || running_ || !previewer_ || !DM()) return;
    busy_ = true;
    struct Reset {
        bool& b;
        ~Reset() { b = false; }
    } reset{busy_};
    previewer_->Show(*this);
}

}   // namespace nb::report
