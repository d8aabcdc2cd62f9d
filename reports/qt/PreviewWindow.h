#pragma once
// The report preview: shows the pages of a report while they are built, moves between them,
// zooms, prints through the print dialog and saves the report as PDF.

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "reports/Report.h"
#include "reports/engine/DisplayList.h"

class QAction;
class QComboBox;
class QLabel;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QTimer;

namespace nb {
class Dialogs;
}

namespace nb::report {

class PageView;

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    // Starts the run of `report` and shows its first page as soon as it is laid out.
    PreviewWindow(Report& report, Dialogs* dialogs, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // Commands (object names as given).
    QAction* FirstPage = nullptr;     // "FirstPage"
    QAction* PriorPage = nullptr;     // "PriorPage"
    QAction* NextPage = nullptr;      // "NextPage"
    QAction* LastPage = nullptr;      // "LastPage"
    QAction* ZoomWhole = nullptr;     // "ZoomWholePage"
    QAction* ZoomWidth = nullptr;     // "ZoomPageWidth"
    QAction* PrintAction = nullptr;   // "Print"
    QAction* SavePdf = nullptr;       // "SavePdf"
    QAction* CloseAction = nullptr;   // "ClosePreview"
    QComboBox* ZoomBox = nullptr;     // "Zoom": whole page, page width, percentages

    int CurrentPage() const { return page_; }   // 0-based
    int PageCount() const { return static_cast<int>(doc_.pages.size()); }
    bool Building() const { return session_ != nullptr; }
    const Document& Pages() const { return doc_; }
    QString StatusText() const;
    // Zoom in percent of the page's size at 96 dpi.
    double ZoomPercent() const { return zoom_; }

    void GoToPage(int index);
    // Runs the rest of the report at once (before printing or saving).
    void FinishBuilding();
    // Writes the whole report to `path`; a message tells when it failed.
    bool SaveTo(const QString& path);
    // Prints pages `from` to `to` (1-based, inclusive) on `printer` as it is set up.
    bool PrintTo(QPrinter& printer, int from, int to);

    // Seams for tests: the file chosen in the save dialog (empty: cancelled) and the print
    // dialog (false: cancelled).
    std::function<QString(const QString& suggested)> chooseFile;
    std::function<bool(QPrinter& printer, int pageCount)> setupPrinter;

protected:
    // Whole page and page width follow the window's size.
    void resizeEvent(QResizeEvent* e) override;

private:
    void BuildSome();
    void UpdateState();
    void ApplyZoom();
    void SaveExecute();
    void PrintExecute();
    void Fail(const std::string& text);

    Report& report_;
    Dialogs* dialogs_;
    Document doc_;
    std::unique_ptr<Report::Session> session_;
    QTimer* timer_ = nullptr;
    PageView* view_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QSpinBox* pageBox_ = nullptr;
    QLabel* pageCountLabel_ = nullptr;
    QLabel* status_ = nullptr;
    int page_ = 0;
    enum class ZoomMode { WholePage, PageWidth, Percent } zoomMode_ = ZoomMode::PageWidth;
    double zoom_ = 100;
};

// The printer the reports print on: `source` names the printer the main window's page set-up
// command chose (an empty name, or no source: the system's default printer). Paper size and
// orientation stay the reports' own.
void SetReportPrinterSource(std::function<QString()> source);
QString ReportPrinterName();

// The program's previewer: a modal preview window per request.
class QtPreviewer : public Previewer {
public:
    explicit QtPreviewer(Dialogs* dialogs, QWidget* parent = nullptr) : dialogs_(dialogs), parent_(parent) {}
    void Show(Report& report) override;
    // The window open now, if any (tests drive it).
    PreviewWindow* Current() const { return current_; }
    // Called with each window just before it runs (tests drive it from there).
    std::function<void(PreviewWindow&)> onShow;

private:
    Dialogs* dialogs_;
    QWidget* parent_;
    QPointer<PreviewWindow> current_;
};

}   // namespace nb::report
