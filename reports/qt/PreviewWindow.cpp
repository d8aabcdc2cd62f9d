/*
 * Shows a report page by page in a modal window while the rest of it is still being laid out, and
 * saves or prints it. The constructor lays out the first page, and a timer then continues the
 * build session in short slices between window events. Saving and printing first finish the
 * session, so they work on the same document the view paints from. Page moves go through GoToPage
 * and scale changes through ApplyZoom, which hands page and scale to the view, while UpdateState
 * brings the controls in line with the page count. The previewer at the end owns the window for
 * one modal run.
 */
#include "reports/qt/PreviewWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "data/Dialogs.h"
#include "data/OutputFile.h"
#include "reports/qt/PagePainter.h"
#include "reports/qt/PdfWriter.h"
#include "widgets/FormStorage.h"

namespace nb::report {

// Draws the current page at the window's zoom.
class PageView : public QWidget {
public:
    explicit PageView(const Document& doc, QWidget* parent) : QWidget(parent), doc_(doc) {
        // paintEvent fills the whole widget, so Qt need not erase the background first, which
        // would flicker.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void SetPage(int page, double pxPerMm) {
        page_ = page;
        pxPerMm_ = pxPerMm;
        // Rounding up keeps the last partial pixel of the sheet: 297 mm at 2.5 px per mm is 742.5,
        // so 743, plus 24 for the two margins gives 767.
        const QSize s(static_cast<int>(std::ceil(doc_.setup.width * pxPerMm_)) + 2 * kMargin,
                      static_cast<int>(std::ceil(doc_.setup.height * pxPerMm_)) + 2 * kMargin);
        setFixedSize(s);
        // A move to another page at the same zoom leaves the size unchanged, so the repaint has to
        // be asked for.
        update();
    }
    static constexpr int kMargin = 12;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(128, 128, 128));
        const QRectF sheet(kMargin, kMargin, doc_.setup.width * pxPerMm_, doc_.setup.height * pxPerMm_);
        // The sheet's shadow, three pixels to the right and down; it fits within the margin.
        p.fillRect(sheet.translated(3, 3), QColor(64, 64, 64));
        // A document without pages shows a blank sheet.
        if (page_ >= 0 && page_ < static_cast<int>(doc_.pages.size()))
            PaintPage(p, doc_, page_, sheet);
        else
            p.fillRect(sheet, Qt::white);
    }

private:
    const Document& doc_;
    int page_ = 0;
    double pxPerMm_ = 96 / 25.4;
};

namespace {
// One function object shared by the setter and the getter below. As a static local it is
// constructed on first use, so it is ready even for a call made during program start.
std::function<QString()>& PrinterSource() {
    static std::function<QString()> source;
    return source;
}
}   // namespace

void SetReportPrinterSource(std::function<QString()> source) { PrinterSource() = std::move(source); }
// Empty when no source has been set; PrintExecute then leaves the printer's name alone.
QString ReportPrinterName() { return PrinterSource() ? PrinterSource()() : QString(); }

namespace {
constexpr double kScreenPxPerMm = 96 / 25.4;
// These follow the two fitting modes in the zoom list, so 25 % stands at index 2. The number
// itself is stored as item data, and the handler reads it from there.
const int kPercents[] = {25, 50, 75, 100, 150, 200, 300};
}   // namespace

// Throws when the first page cannot be laid out, so a window that exists has got past that step;
// QtPreviewer::Show turns the exception into a message.
PreviewWindow::PreviewWindow(Report& report, Dialogs* dialogs, QWidget* parent)
    : QDialog(parent), report_(report), dialogs_(dialogs) {
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(QStringLiteral("Предварительный просмотр: ") + QString::fromStdString(report.Title()));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinMaxButtonsHint);
    setModal(true);
    setSizeGripEnabled(true);

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("PreviewToolBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Creates the action in the given member and adds it to the window as well as to the bar, so
    // that its shortcut belongs to the window and not just to the toolbar.
    auto action = [&](QAction*& a, const char* name, const QString& text, const QKeySequence& key) {
        a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) a->setShortcut(key);
        addAction(a);
        bar->addAction(a);
    };
    // Page moves show as arrows, with their names as tips.
    auto arrow = [&](QAction* a, QStyle::StandardPixmap icon) {
        a->setIcon(style()->standardIcon(icon));
        // The bar makes its own button for an action, so the button can be looked up only after
        // `action` has added it.
        if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a)))
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    };
    action(FirstPage, "FirstPage", QStringLiteral("Первая страница"), QKeySequence(Qt::CTRL | Qt::Key_Home));
    arrow(FirstPage, QStyle::SP_MediaSkipBackward);
    action(PriorPage, "PriorPage", QStringLiteral("Предыдущая страница"), QKeySequence(Qt::Key_PageUp));
    arrow(PriorPage, QStyle::SP_MediaSeekBackward);
    pageBox_ = new QSpinBox(this);
    pageBox_->setObjectName(QStringLiteral("PageNumber"));
    // Holds until UpdateState sets the real number of pages.
    pageBox_->setRange(1, 1);
    pageBox_->setToolTip(QStringLiteral("Номер страницы"));
    bar->addWidget(pageBox_);
    pageCountLabel_ = new QLabel(this);
    bar->addWidget(pageCountLabel_);
    action(NextPage, "NextPage", QStringLiteral("Следующая страница"), QKeySequence(Qt::Key_PageDown));
    arrow(NextPage, QStyle::SP_MediaSeekForward);
    action(LastPage, "LastPage", QStringLiteral("Последняя страница"), QKeySequence(Qt::CTRL | Qt::Key_End));
    arrow(LastPage, QStyle::SP_MediaSkipForward);
    bar->addSeparator();
    action(ZoomWhole, "ZoomWholePage", QStringLiteral("Страница целиком"), QKeySequence());
    action(ZoomWidth, "ZoomPageWidth", QStringLiteral("По ширине страницы"), QKeySequence());
    ZoomBox = new QComboBox(this);
    ZoomBox->setObjectName(QStringLiteral("Zoom"));
    ZoomBox->addItem(QStringLiteral("Страница целиком"));
    ZoomBox->addItem(QStringLiteral("По ширине страницы"));
    for (int p : kPercents) ZoomBox->addItem(QStringLiteral("%1 %").arg(p), p);
    ZoomBox->setToolTip(QStringLiteral("Масштаб"));
    bar->addWidget(ZoomBox);
    bar->addSeparator();
    action(PrintAction, "Print", QStringLiteral("Печать..."), QKeySequence(Qt::CTRL | Qt::Key_P));
    PrintAction->setToolTip(QStringLiteral("Напечатать отчет"));
    action(SavePdf, "SavePdf", QStringLiteral("Сохранить в PDF..."), QKeySequence(Qt::CTRL | Qt::Key_S));
    SavePdf->setToolTip(QStringLiteral("Сохранить отчет в файл PDF"));
    bar->addSeparator();
    action(CloseAction, "ClosePreview", QStringLiteral("Закрыть"), QKeySequence());
    CloseAction->setToolTip(QStringLiteral("Закрыть окно просмотра"));

    view_ = new PageView(doc_, this);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("PageArea"));
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setBackgroundRole(QPalette::Dark);
    scroll_->setWidget(view_);
    auto* statusBar = new QStatusBar(this);
    statusBar->setSizeGripEnabled(false);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("PreviewStatus"));
    statusBar->addWidget(status_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(scroll_, 1);
    layout->addWidget(statusBar);
    resize(SizeOnScreen(this, QSize(1100, 760)));

    connect(FirstPage, &QAction::triggered, this, [this] { GoToPage(0); });
    // No bounds check is needed in these handlers, because GoToPage clamps the index.
    connect(PriorPage, &QAction::triggered, this, [this] { GoToPage(page_ - 1); });
    connect(NextPage, &QAction::triggered, this, [this] { GoToPage(page_ + 1); });
    connect(LastPage, &QAction::triggered, this, [this] { GoToPage(PageCount() - 1); });
    // The box counts pages from 1, the window from 0.
    connect(pageBox_, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) { GoToPage(v - 1); });
    // Both fitting actions only choose an entry of the zoom list, whose handler does the work, so
    // the list and the mode cannot disagree.
    connect(ZoomWhole, &QAction::triggered, this, [this] { ZoomBox->setCurrentIndex(0); });
    connect(ZoomWidth, &QAction::triggered, this, [this] { ZoomBox->setCurrentIndex(1); });
    connect(ZoomBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (i == 0)
            zoomMode_ = ZoomMode::WholePage;
        else if (i == 1)
            zoomMode_ = ZoomMode::PageWidth;
        else {
            zoomMode_ = ZoomMode::Percent;
            zoom_ = ZoomBox->itemData(i).toDouble();
        }
        ApplyZoom();
    });
    connect(PrintAction, &QAction::triggered, this, [this] { PrintExecute(); });
    connect(SavePdf, &QAction::triggered, this, [this] { SaveExecute(); });
    connect(CloseAction, &QAction::triggered, this, &QDialog::close);

    // The first page is laid out now; the rest follows in slices between window events.
    session_ = report_.Begin(doc_);
    try {
        session_->Run().RunToPages(1);
        // A report that is complete after this step needs no session, and the timer is not started
        // for it.
        if (session_->Run().Done()) session_.reset();
    } catch (...) {
        // The window's destructor does not run when its constructor throws, so the session is
        // ended here.
        session_.reset();
        throw;
    }
    timer_ = new QTimer(this);
    // A zero interval fires whenever the event loop has dealt with its waiting events, so the
    // build goes on without holding up the window.
    timer_->setInterval(0);
    connect(timer_, &QTimer::timeout, this, [this] { BuildSome(); });
    if (session_) timer_->start();
    // The list has stood at entry 0 since its first item was added, so this is a real change: the
    // handler runs and sets the page-width mode.
    ZoomBox->setCurrentIndex(1);
    ApplyZoom();
    UpdateState();
}

PreviewWindow::~PreviewWindow() {
    // The timer and the session end while doc_ still exists, since members are destroyed only
    // after this body.
    if (timer_) timer_->stop();
    session_.reset();
}

// Without dialogs the message is dropped; callers still learn of the failure where a method
// returns false.
void PreviewWindow::Fail(const std::string& text) {
    if (dialogs_) dialogs_->ShowError(text);
}

void PreviewWindow::BuildSome() {
    // FinishBuilding may have ended the session since the last tick.
    if (!session_) {
        timer_->stop();
        return;
    }
    // Steps run until about 30 ms have passed. The time is looked at only between steps, so one
    // long step can exceed it.
    QElapsedTimer clock;
    clock.start();
    try {
        ReportRun& run = session_->Run();
        while (!run.Done() && clock.elapsed() < 30) run.Step();
        if (run.Done()) session_.reset();
    } catch (const std::exception& e) {
        // The session is dropped before the message is shown: if the dialog runs its own event
        // loop, a timer tick then finds no session and stops instead of stepping a failed run. The
        // pages already laid out stay on view.
        session_.reset();
        Fail(std::string("Отчет построен не полностью: ") + e.what());
    }
    if (!session_) timer_->stop();
    UpdateState();
}

// Runs the remaining steps in one go under a wait cursor. Does nothing once the session has ended,
// so saving and printing can each call it freely. A failure is reported here and not passed on to
// the caller.
void PreviewWindow::FinishBuilding() {
    if (!session_) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        session_->Run().RunAll();
        session_.reset();
    } catch (const std::exception& e) {
        session_.reset();
        // The wait cursor goes before the message, or it would stay over the error dialog. The
        // timer may still be active on this path; its next tick sees no session and stops it.
        QApplication::restoreOverrideCursor();
        Fail(std::string("Отчет построен не полностью: ") + e.what());
        UpdateState();
        return;
    }
    QApplication::restoreOverrideCursor();
    timer_->stop();
    UpdateState();
}

QString PreviewWindow::StatusText() const {
    QString s = QStringLiteral("Страница %1 из %2").arg(page_ + 1).arg(PageCount());
    if (Building()) s += QStringLiteral(" (страницы еще строятся)");
    return s;
}

// Called after each change of the page or the page count. It rewrites the status line, so a note
// such as the one about a saved file lasts only until the next call.
void PreviewWindow::UpdateState() {
    const int n = PageCount();
    // With no pages the upper bound is 0 and not -1, which keeps the range given to clamp valid.
    page_ = std::clamp(page_, 0, std::max(0, n - 1));
    {
        // Without the blocker, setting the box would emit valueChanged and lead through GoToPage
        // back into this method.
        QSignalBlocker block(pageBox_);
        pageBox_->setRange(1, std::max(1, n));
        pageBox_->setValue(page_ + 1);
    }
    pageCountLabel_->setText(QStringLiteral(" из %1 ").arg(n));
    FirstPage->setEnabled(page_ > 0);
    PriorPage->setEnabled(page_ > 0);
    NextPage->setEnabled(page_ + 1 < n);
    LastPage->setEnabled(page_ + 1 < n);
    PrintAction->setEnabled(n > 0);
    SavePdf->setEnabled(n > 0);
    status_->setText(StatusText());
}

void PreviewWindow::GoToPage(int index) {
    const int n = PageCount();
    if (n == 0) return;
    index = std::clamp(index, 0, n - 1);
    if (index != page_) {
        page_ = index;
        // The scale is worked out again here, but the call is needed chiefly because ApplyZoom is
        // what passes the page to the view.
        ApplyZoom();
        scroll_->verticalScrollBar()->setValue(0);
    }
    // Runs even when the page stays the same, so that the page box and buttons match the clamped
    // index.
    UpdateState();
}

void PreviewWindow::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    // A chosen percentage does not depend on the window's size; the two fitting modes do.
    if (zoomMode_ != ZoomMode::Percent) ApplyZoom();
}

void PreviewWindow::ApplyZoom() {
    // The viewport size is taken as if no scroll bars were shown, so a bar that comes or goes does
    // not change the scale and start a loop of resizing. The two extra pixels leave room for the
    // rounding up in SetPage.
    const QSize area = scroll_->maximumViewportSize() - QSize(2 * PageView::kMargin + 2, 2 * PageView::kMargin + 2);
    const double w = doc_.setup.width, h = doc_.setup.height;
    double pxPerMm = kScreenPxPerMm * zoom_ / 100;
    // The smaller ratio lets both sides fit: for a sheet of 297 by 210 mm in 1000 by 600 pixels,
    // the ratios are 3.37 and 2.86, and the height decides.
    if (zoomMode_ == ZoomMode::WholePage)
        pxPerMm = std::min(area.width() / w, area.height() / h);
    else if (zoomMode_ == ZoomMode::PageWidth) {
        // Room for the vertical bar is set aside whether or not it shows; otherwise its appearance
        // would cover the page's right edge and bring up a horizontal bar.
        const int bar = scroll_->verticalScrollBar()->sizeHint().width();
        pxPerMm = (area.width() - bar) / w;
    }
    // A very small window can make the area zero or negative; the floor keeps the scale positive.
    pxPerMm = std::max(pxPerMm, 0.5);
    // The fitted scale is kept as a percentage too: 2.86 px per mm against 3.78 at full size is
    // about 76.
    if (zoomMode_ != ZoomMode::Percent) zoom_ = 100 * pxPerMm / kScreenPxPerMm;
    view_->SetPage(page_, pxPerMm);
}

bool PreviewWindow::SaveTo(const QString& path) {
    // Every page must be laid out before writing, or the file would end at the page reached so
    // far.
    FinishBuilding();
    QString why;
    if (!WritePdf(doc_, path, &why)) {
        Fail(
            QStringLiteral("Отчет не сохранен в файл «%1»: %2").arg(QDir::toNativeSeparators(path), why).toStdString());
        return false;
    }
    // Set after FinishBuilding, whose UpdateState would overwrite the note.
    status_->setText(StatusText() + QStringLiteral(". Сохранено в «%1»").arg(QDir::toNativeSeparators(path)));
    return true;
}

void PreviewWindow::SaveExecute() {
    FinishBuilding();
    if (PageCount() == 0) return;
    const QString suggested = QDir::home().filePath(QString::fromStdString(report_.Title()) + QStringLiteral(".pdf"));
    QString path;
    // When set, chooseFile answers in place of the dialog. An empty path from either one means
    // that nothing was chosen.
    if (chooseFile) {
        path = chooseFile(suggested);
    } else {
        QFileDialog dialog(this, QStringLiteral("Сохранить отчет в PDF"));
        dialog.setObjectName(QStringLiteral("SavePdfDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("Документы PDF (*.pdf)"));
        // A name typed without ".pdf" is completed by the dialog itself, so that the dialog asks
        // before it replaces an existing file of the completed name.
        dialog.setDefaultSuffix(QStringLiteral("pdf"));
        dialog.selectFile(suggested);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().front();
    }
    if (path.isEmpty()) return;
    // A path from chooseFile has not passed through the dialog's default suffix. The comparison
    // ignores case, so "A.PDF" stays as it is.
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
    SaveTo(path);
}

// `from` and `to` count from 1, both included, and are cut to the pages that exist: 3 to 99 of a
// 5-page report prints 3 to 5. A range with nothing left returns false without a message.
bool PreviewWindow::PrintTo(QPrinter& printer, int from, int to) {
    FinishBuilding();
    const int n = PageCount();
    from = std::max(1, from);
    to = std::min(n, to);
    if (from > to) return false;
    // Coordinates then start at the paper's edge and not at the printable area, which is what the
    // target rectangle at (0, 0) relies on.
    printer.setFullPage(true);
    // A file to print into is written where it lies: a pipe there would hold the printing up for
    // good, and a device or a folder is no file to print into.
    if (const QString file = printer.outputFileName(); !file.isEmpty()) {
        try {
            OutputTarget(QFile::encodeName(file).toStdString());
        } catch (const OutputRefused& e) {
            Fail(QStringLiteral("Не удалось начать печать в файл «%1»: ")
                     .arg(QDir::toNativeSeparators(file))
                     .toStdString() +
                 e.Reason());
            return false;
        }
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        // Printing into a file names the file; a printer, its name.
        const QString file = printer.outputFileName();
        if (!file.isEmpty())
            Fail(QStringLiteral("Не удалось начать печать в файл «%1»: файл не создан")
                     .arg(QDir::toNativeSeparators(file))
                     .toStdString());
        else if (printer.printerName().isEmpty())
            Fail("Не удалось начать печать: принтер не выбран");
        else
            Fail("Не удалось начать печать на принтере «" + printer.printerName().toStdString() + "»");
        return false;
    }
    // Copies the printer cannot make itself are printed one after another.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const double sx = paper.width() / doc_.setup.width, sy = paper.height() / doc_.setup.height;
    // One scale for both directions keeps the sheet's proportions; on paper of another shape the
    // spare strip is left at the right or at the bottom.
    const double s = std::min(sx, sy);
    const QRectF target(0, 0, doc_.setup.width * s, doc_.setup.height * s);
    bool first = true;
    // The whole range is printed once per copy, so pages 2 to 3 in two copies come out as 2, 3, 2,
    // 3.
    for (int c = 0; c < copies; ++c) {
        for (int i = from; i <= to; ++i) {
            // A new page is asked for before each sheet except the very first, also between
            // copies, so that no blank sheet begins or ends the job.
            if (!first && !printer.newPage()) {
                painter.end();
                Fail("Печать прервана: принтер не принял страницу " + std::to_string(i));
                return false;
            }
            first = false;
            PaintPage(painter, doc_, i - 1, target);
        }
    }
    return painter.end();
}

void PreviewWindow::PrintExecute() {
    FinishBuilding();
    const int n = PageCount();
    if (n == 0) return;
    QPrinter printer(QPrinter::HighResolution);
    if (const QString name = ReportPrinterName(); !name.isEmpty()) printer.setPrinterName(name);
    const bool landscape = doc_.setup.width > doc_.setup.height;
    // Paper, orientation and range are set before the dialog opens, so it starts from the report's
    // own layout; what the user changes there is read back from the same printer object.
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setFromTo(1, n);
    bool accepted = false;
    // When set, setupPrinter takes the dialog's place, and its result decides whether printing
    // goes on.
    if (setupPrinter) {
        accepted = setupPrinter(printer, n);
    } else {
        QPrintDialog dialog(&printer, this);
        dialog.setWindowTitle(QStringLiteral("Печать"));
        dialog.setMinMax(1, n);
        dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintToFile |
                          QAbstractPrintDialog::PrintShowPageSize);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (!accepted) return;
    int from = 1, to = n;
    // A range without a first page prints everything, and one without a last page runs to the end.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = printer.fromPage();
        to = printer.toPage() > 0 ? printer.toPage() : n;
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        // page_ counts from 0, PrintTo from 1.
        from = to = page_ + 1;
    }
    if (PrintTo(printer, from, to))
        status_->setText(StatusText() + QStringLiteral(". Отправлено на печать: страницы %1–%2").arg(from).arg(to));
}

void QtPreviewer::Show(Report& report) {
    std::unique_ptr<PreviewWindow> w;
    // The constructor lays out the first page, so a report that fails at once is reported without
    // a window being shown.
    try {
        // Over the window the request came from (the main window), unless told otherwise.
        w = std::make_unique<PreviewWindow>(report, dialogs_, parent_ ? parent_ : QApplication::activeWindow());
    } catch (const std::exception& e) {
        if (dialogs_) dialogs_->ShowError(std::string("Отчет не построен: ") + e.what());
        return;
    }
    // Points to the window only while it is open. exec() returns when the window closes, the
    // pointer is cleared, and the window is destroyed at the end of this method, so `report` is
    // needed only for the length of the call.
    current_ = w.get();
    if (onShow) onShow(*w);
    w->exec();
    current_ = nullptr;
}

}   // namespace nb::report
