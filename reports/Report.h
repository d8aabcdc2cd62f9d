#pragma once
// The base of the four report objects. A report object is made once at program start and
// reused for every run; its layout is bound to the data module's tables when it first runs.
// Qt-free: the preview is reached through the Previewer seam, so the layouts, the batch
// printing and the tests need only the data module.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reports/engine/DisplayList.h"
#include "reports/engine/Layout.h"

namespace nb {
class TDM;
class Table;
}   // namespace nb

namespace nb::report {

class Report;

// Shows a report in the preview window while its pages are built and returns when the
// window is closed (the program's previewer is Qt's; tests use their own).
class Previewer {
public:
    virtual ~Previewer() = default;
    virtual void Show(Report& report) = 0;
};

// What the windows call to open a report: the crew composition card, the two equipment
// repair cards (for the equipment keys selected in the equipment grid, in grid order) and the
// staffing norm report, each of the crew current in the data module.
enum class ReportKind { CrewList, DevType4, DevType5, NormState };

class ReportPreviewer {
public:
    virtual ~ReportPreviewer() = default;
    virtual void Preview(ReportKind kind, const std::vector<std::int64_t>& selectedDevTypes = {}) = 0;
};

class Report {
public:
    using DataModuleGetter = std::function<TDM*()>;

    Report(std::string title, DataModuleGetter dm);
    virtual ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    const std::string& Title() const { return title_; }
    TDM* DM() const { return dm_ ? dm_() : nullptr; }

    void SetPreviewer(Previewer* p) { previewer_ = p; }
    // Builds the pages and shows them in the preview; returns when the preview is closed.
    // Does nothing while this report's preview is open (it is still building or showing),
    // or without a data module.
    void Preview();
    bool Busy() const { return busy_; }

    // A run into a document. While a session lives the tables it prints hold back their
    // displays' updates (they follow once at the end).
    class Session {
    public:
        ~Session();
        ReportRun& Run() { return *run_; }
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

    private:
        friend class Report;
        Session(Report& r, Document& doc);
        Report& report_;
        std::vector<Table*> frozen_;
        std::unique_ptr<ReportRun> run_;
    };
    // Starts a run that appends its pages to `doc`; the layout is made or re-bound first.
    // Throws std::logic_error without a data module.
    std::unique_ptr<Session> Begin(Document& doc);
    // The whole run at once (batch printing and tests).
    void Build(Document& doc);

    ReportLayout& Layout();

protected:
    // Makes the layout with its handlers over the tables of `dm`.
    virtual void MakeLayout(TDM& dm, ReportLayout& layout) = 0;
    // The tables the report moves through while it runs.
    virtual std::vector<Table*> Tables(TDM& dm) = 0;

private:
    void Bind();
    std::string title_;
    DataModuleGetter dm_;
    Previewer* previewer_ = nullptr;
    std::unique_ptr<ReportLayout> layout_;
    TDM* boundTo_ = nullptr;
    bool busy_ = false;
    bool running_ = false;
};

}   // namespace nb::report
