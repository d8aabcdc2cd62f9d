// The program's entry: the Qt application object, then the start-up and shut-down sequence.
#include <QApplication>
#include <QPrinter>

#include "app/Application.h"
#include "app/Messages.h"
#include "app/RegisterWindows.h"
#include "app/Version.h"
#include "reports/qt/ReportObjects.h"
#include "widgets/QtDialogs.h"

namespace {

// The general error handler: an error that escapes an event handler is shown in the standard
// error box and the program goes on; the silent abort shows nothing.
class NormbookApplication : public QApplication {
public:
    using QApplication::QApplication;
    nb::Dialogs* dialogs = nullptr;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const nb::Abort&) {
        } catch (const std::exception& e) {
            if (dialogs) dialogs->ShowError(nb::ErrorText(e));
        } catch (...) {
            if (dialogs) dialogs->ShowError(nb::kUnknownError);
        }
        return false;
    }
};

}   // namespace

int main(int argc, char* argv[]) {
    // The store is read while the windows start; the data module takes the rows over.
    nb::StoreReadAhead readAhead(nb::StoreReadAhead::ProgramPath());
    NormbookApplication app(argc, argv);
    nb::QtDialogs dialogs(nb::kProgramTitle);
    app.dialogs = &dialogs;
    nb::StartupOptions options;
    options.dialogs = &dialogs;
    options.readAhead = &readAhead;
    options.registerForms = [](TMainForm& main) {
        main.PreviewReport = nb::report::ProgramReportPreview();
        nb::RegisterDataWindows(main);
        // The reports print on the printer the page set-up command chose.
        TMainForm* m = &main;
        nb::report::SetReportPrinterSource([m] { return m->Printer()->printerName(); });
    };
    // The four report objects, reused for every preview; they reach the data module at each run.
    options.makeReports = [&dialogs](nb::Application& a) {
        return nb::report::MakeReportObjects([&a] { return a.DM(); }, &dialogs);
    };
    nb::Application normbook(options);
    app.dialogs = &normbook.Dlg();   // so that no box waits once the session ends unattended
    return normbook.Run();
}
