#include "app/MainFrm.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include "app/EquipmentTransfer.h"
#include "app/ImageList.h"
#include "app/ManagerFrm.h"
#include "app/Messages.h"
#include "app/OpenCommands.h"
#include "app/Version.h"
#include "app/WindowArrangement.h"
#include "data/DMFrm.h"
#include "widgets/ActionList.h"
#include "widgets/CommandNames.h"
#include "widgets/DataBoundControl.h"
#include "widgets/ErrorGuard.h"
#include "widgets/FontDialog.h"
#include "widgets/FormStorage.h"
#include "widgets/ProgramFont.h"

namespace {

// Name, category, caption, hint, shortcut and icon of the shared commands other than the open
// commands (app/OpenCommands.h).
struct ActionDef {
    // Serves as the lookup key in CreateActions, so it has to match the string passed to the A()
    // helper there exactly.
    const char* name;
    const char* category;
    const char* caption;
    const char* hint;
    // In QKeySequence text form, such as "Ctrl+X"; an empty string leaves the action without a
    // shortcut.
    const char* shortcut;
    nb::Icon icon;
};
const ActionDef kActions[] = {
    {"PrinterSetupAction", "File", "Параметры страницы", "Настроить параметры страницы", "", nb::IconNone},
    {"PreviewAction", "View", "Предварительный просмиотр", "Просмотреть отчет", "", nb::IconPreview},
    {"SwapTable", "View", "Таблица/Форма", "В виде таблицы", "", nb::IconNone},
    {"FileExit1", "File", "Выход", "Выход", "", nb::IconNone},
    {"OpenHelp", "File", "Справка", "Запустить справку", "F1", nb::IconHelp},
    {"HelpAbout1", "Help", "О программе", "Информация от разработчика", "", nb::IconNone},
    {"EditCut1", "Edit", "Вырезать", "Вырезать в буфер", "Ctrl+X", nb::IconCut},
    {"EditCopy1", "Edit", "Копировать", "Копировать в буфер", "Ctrl+C", nb::IconCopy},
    {"EditPaste1", "Edit", "Вставить", "Вставить из буфера", "Ctrl+V", nb::IconPaste},
    {"SelectAll", "Edit", "Выделить все", "Выделить все", "", nb::IconNone},
    {"WindowCascade1", "Window", "Каскад", "Расположить каскадом", "", nb::IconCascade},
    {"WindowTileHorizontal1", "Window", "Горизонтально", "Расположить горизонтально", "", nb::IconTileHorizontal},
    {"WindowTileVertical1", "Window", "Вертикально", "Расположить вертикально", "", nb::IconTileVertical},
    {"WindowMinimizeAll1", "Window", "Свернуть все", "Свернуть все окна", "", nb::IconNone},
    {"WindowArrangeAll1", "Window", "Выстроить все", "Расположить в ряд", "", nb::IconNone},
    {"DataSetFirst1", "Dataset", "Первая", "Первая запись", "", nb::IconFirst},
    {"DataSetPrior1", "Dataset", "Предыдущая", "Предыдущая запись", "", nb::IconPrior},
    {"DataSetNext1", "Dataset", "Следующая", "Следующая запись", "", nb::IconNext},
    {"DataSetLast1", "Dataset", "Последняя", "Последняя запись", "", nb::IconLast},
    {"DataSetInsert1", "Dataset", "Добавить", "Добавить запись", "", nb::IconInsert},
    {"DataSetEdit1", "Dataset", "Редакт.", "Редактировать запись", "", nb::IconEdit},
    {"DataSetDelete1", "Dataset", "Удалить", "Удалить запись", "", nb::IconDelete},
    {"DataSetPost1", "Dataset", "Принять", "Принять запись", "", nb::IconPost},
    {"DataSetCancel1", "Dataset", "Отменить", "Отменить изменения", "", nb::IconCancel},
    {"FontEdit1", "Dialog", "Шрифт", "Font Select", "", nb::IconFont},
    {"ColorSelect1", "Dialog", "Цвет шрифта", "Color Select", "", nb::IconFontColor},
    {"ImportEquipment", "File", "Импорт оборудования из таблицы…",
     "Добавить в текущую бригаду оборудование, ремонты и нормы времени из таблицы", "", nb::IconNone},
    {"ExportEquipment", "File", "Экспорт оборудования в таблицу…",
     "Записать оборудование, ремонты и нормы времени текущей бригады в таблицу", "", nb::IconNone},
};

// A text edit control: single- and multi-line editors, including the cell editor of a grid.
// The line edit inside a combo box or a spin box belongs to that control and does not count.
bool IsTextEdit(const QWidget* w) {
    if (!w) return false;
    // The walk ends at the first window, so a combo box further out, beyond a popup or dialog that
    // holds the editor, does not count against it.
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p)) return false;
        if (p->isWindow()) break;
    }
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w);
}

// Runs one clipboard operation on a text edit control.
template <class LineOp, class TextOp, class PlainOp>
void OnTextEdit(QWidget* w, LineOp line, TextOp text, PlainOp plain) {
    // This test also covers a null control, so callers can pass FocusedControl() straight in. A
    // line edit inside a spin box is turned away here although the cast below would accept it.
    if (!IsTextEdit(w)) return;
    if (auto* e = qobject_cast<QLineEdit*>(w))
        line(e);
    else if (auto* t = qobject_cast<QTextEdit*>(w))
        text(t);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        plain(p);
}

// The frame of a child window. A child window frees itself when it is closed: closing the
// window itself (not only its frame) closes the frame, which asks the window and, when the
// window agrees, goes away with it; a window that is deleted takes its frame along.
class ChildFrame : public QMdiSubWindow {
public:
    // The frame takes ownership of the form through setWidget. The event filter catches a close()
    // called on the form, and the destroyed signal catches a form that is deleted directly; in
    // both cases the frame closes too.
    explicit ChildFrame(QWidget* form) {
        setAttribute(Qt::WA_DeleteOnClose);
        setWidget(form);
        form->installEventFilter(this);
        connect(form, &QObject::destroyed, this, [this] { close(); });
    }
    ~ChildFrame() override {
        // The window is about to go with the frame: it must not call back into it.
        if (QWidget* form = widget()) {
            // The base class deletes the form as its child after this destructor has run. Without
            // the disconnect, the form's destroyed signal would then call close() on a frame that
            // is already partly gone.
            form->removeEventFilter(this);
            disconnect(form, nullptr, this, nullptr);
        }
    }

protected:
    // The base class calls close() on the form and ignores the event when the form refuses. The
    // flag lets that inner Close event through eventFilter; otherwise the filter would swallow it
    // and queue another close of the frame, over and over.
    void closeEvent(QCloseEvent* event) override {
        askingForm_ = true;
        QMdiSubWindow::closeEvent(event);   // asks the window through its close event
        askingForm_ = false;
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Traced for form->close(): the flag is false, so the event is held back and a close of
        // the frame is queued. The frame's closeEvent sets the flag and closes the form a second
        // time, and now the event reaches the form, which can accept or refuse.
        if (watched == widget() && event->type() == QEvent::Close && !askingForm_) {
            // The window closes itself: close the frame instead, which asks the window again.
            event->ignore();
            // Queued so that the frame starts to close only after the form's own close() call has
            // returned. That call returns false because its event was ignored, even if the window
            // goes away a moment later.
            QMetaObject::invokeMethod(
                this, [this] { close(); }, Qt::QueuedConnection);
            return true;
        }
        return QMdiSubWindow::eventFilter(watched, event);
    }

private:
    // True only while the frame itself is asking the form to close.
    bool askingForm_ = false;
};

// Hears every mouse press of the program (installed on the application).
class PressFilter : public QObject {
public:
    PressFilter(std::function<void(QWidget*)> onPress, QObject* parent)
        : QObject(parent), onPress_(std::move(onPress)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
            watched->isWidgetType())
            onPress_(static_cast<QWidget*>(watched));
        return false;
    }

private:
    std::function<void(QWidget*)> onPress_;
};

}   // namespace

// Runs f through nb::Guarded with this window's dialogs. The template is defined in this source
// file, so code in other source files cannot instantiate it without its own definition.
template <class F>
void TMainForm::Guard(F&& f) {
    nb::Guarded(dialogs_, std::forward<F>(f));
}

TMainForm::TMainForm(Environment env, QWidget* parent)
    : QMainWindow(parent), env_(std::move(env)), dialogs_(env_.dialogs) {
    setObjectName(QStringLiteral("MainForm"));
    // FormCreate: the title and the settings file, and the store pointed at it at once.
    exePath_ = env_.exePath.isEmpty() ? QCoreApplication::applicationFilePath() : env_.exePath;
    setWindowTitle(QStringLiteral(" Orvane Normbook ") + nb::FileVersionText(nb::ProgramVersion()) +
                   QStringLiteral(" - ") + nb::kProgramPurpose);
    mainIniFile_ = QString::fromStdString(nb::TDM::MainIniFileFor(exePath_.toStdString()));
    FormStorage1 = new nb::FormStorage(this, mainIniFile_, QStringLiteral("TMainForm"));
    FormStorage1->setObjectName(QStringLiteral("FormStorage1"));
    FormStorage1->SetDialogs(dialogs_);
    // The designed size at the first start: most of the screen, so that several data windows
    // fit, and no more than a small (or scaled) screen has room for.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        resize(nb::SizeOnScreen(this,
                                QSize(std::max(800, avail.width() * 9 / 10), std::max(600, avail.height() * 9 / 10))));
    } else {
        resize(800, 600);
    }

    ImageList1 = nb::MakeImageList1();

    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName(QStringLiteral("ClientArea"));
    mdiArea_->setBackground(palette().brush(QPalette::Dark));   // the button-shadow colour
    setCentralWidget(mdiArea_);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(15);
    StatusBar1->setFont(nb::ProgramFont(8));
    StatusBar1->setAutoFillBackground(true);
    {
        QPalette p = StatusBar1->palette();
        p.setColor(QPalette::Window, p.color(QPalette::Button));
        StatusBar1->setPalette(p);
    }
    setStatusBar(StatusBar1);

    fontEditFont_ = nb::ProgramFont(8);
    colorSelectColor_ = Qt::black;
    FontEdit1Dialog = new nb::LimitedFontDialog(6, 12, dialogs_, this);
    FontEdit1Dialog->setObjectName(QStringLiteral("FontEdit1Dialog"));
    FontEdit1Dialog->setCurrentFont(fontEditFont_);
    connect(FontEdit1Dialog, &QFontDialog::fontSelected, this, [this](const QFont& f) { FontEdit1Accept(f); });
    ColorSelect1Dialog = new QColorDialog(colorSelectColor_, this);
    ColorSelect1Dialog->setObjectName(QStringLiteral("ColorSelect1Dialog"));
    ColorSelect1Dialog->setOption(QColorDialog::DontUseNativeDialog, true);
    connect(ColorSelect1Dialog, &QColorDialog::colorSelected, this, [this](const QColor& c) { ColorSelect1Accept(c); });

    CreateActions();
    CreateMenus();
    CreateToolBar();

    RegisterChildForm(QStringLiteral("TManagerForm"), [this] { return new TManagerForm(this); });

    // Command states are refreshed when the loop is idle: at once after focus, activation or
    // clipboard changes, on opening a menu, and on a light timer for everything else.
    idleTimer_ = new QTimer(this);
    idleTimer_->setInterval(100);
    connect(idleTimer_, &QTimer::timeout, this, &TMainForm::UpdateActions);
    idleTimer_->start();
    connect(qApp, &QApplication::focusChanged, this, &TMainForm::ScheduleUpdate);
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, &TMainForm::ScheduleUpdate);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TMainForm::ScheduleUpdate);
    // A press on a control of a child window that is not the active one activates that window
    // first, and its commands are brought up to date at once: the press then reaches a control
    // that is enabled for that window, and the click acts instead of only activating.
    pressFilter_ = new PressFilter([this](QWidget* w) { ActivateChildOf(w); }, this);
    qApp->installEventFilter(pressFilter_);
    UpdateActions();
}

TMainForm::~TMainForm() {
    // Nothing may call back into this window while its base classes tear it down: the
    // program-wide signals are cut and the child windows go while the window is still whole.
    // The placement store writes nothing now: its failure box would open on a half window.
    FormStorage1->SetAutomatic(false);
    nb::IniSettings::DeferFailures(false);
    nb::IniSettings::TakeDeferredFailures();   // no box on a window being destroyed
    idleTimer_->stop();
    qApp->removeEventFilter(pressFilter_);
    disconnect(qApp, nullptr, this, nullptr);
    disconnect(QApplication::clipboard(), nullptr, this, nullptr);
    disconnect(mdiArea_, nullptr, this, nullptr);
    for (QToolButton* b : ToolBar1->findChildren<QToolButton*>()) b->removeEventFilter(this);
    delete mdiArea_;
    mdiArea_ = nullptr;
}

// The store is a child object of this window, so the reference must not be kept beyond the
// window's life.
nb::SettingsStore& TMainForm::Settings() { return *FormStorage1; }

// Points the store back at the main settings file worked out in the constructor, whatever file
// name it was given in between.
void TMainForm::SetIniFile() { FormStorage1->SetIniFileName(mainIniFile_); }

QString TMainForm::NormbookIniFile() const {
    return QFileInfo(exePath_).absoluteDir().filePath(QStringLiteral("Normbook.INI"));
}

QString TMainForm::DefaultIniFile() const {
    const QFileInfo fi(exePath_);
    const QString name = fi.fileName();
    // Replaces only the last extension: "Prog.exe" gives "Prog.INI" and "Prog.v2.exe" gives
    // "Prog.v2.INI". A name without a dot, or with its only dot in front, is kept whole and ".INI"
    // is added.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return fi.absoluteDir().filePath((dot > 0 ? name.left(dot) : name) + QStringLiteral(".INI"));
}

QPrinter* TMainForm::Printer() {
    // Created on first use and then kept, so a printer chosen in the setup dialog stays chosen for
    // later calls. The window owns it; callers must not delete the pointer.
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return printer_.get();
}

// ---- building the window -------------------------------------------------------------

void TMainForm::CreateActions() {
    ActionList1 = new TActionList(this, QStringLiteral("ActionList1"));
    std::map<QString, QAction*> byName;
    auto add = [&](const char* name, const char* category, const char* caption, const char* hint, const char* shortcut,
                   nb::Icon icon) {
        QAction* a = ActionList1->Add(QString::fromUtf8(name), QString::fromUtf8(caption), QString::fromUtf8(hint));
        a->setProperty("Category", QString::fromUtf8(category));
        if (*shortcut) {
            a->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
            a->setShortcutContext(Qt::WindowShortcut);
        }
        if (icon >= 0 && icon < ImageList1.size()) a->setIcon(ImageList1[icon]);
        a->setProperty("ImageIndex", static_cast<int>(icon));
        byName[a->objectName()] = a;
        return a;
    };
    for (const nb::OpenCommandDef& c : nb::kOpenCommands) {
        QAction* a = add(c.action, "Open", c.caption, c.hint, "", c.icon);
        openCommands_[a] = QString::fromLatin1(c.className);
    }
    for (const ActionDef& d : kActions) add(d.name, d.category, d.caption, d.hint, d.shortcut, d.icon);
    auto A = [&](const char* n) { return byName.at(QString::fromLatin1(n)); };
    OpenDepart = A("OpenDepart");
    OpenCrew = A("OpenCrew");
    OpenCrewList = A("OpenCrewList");
    OpenDevType = A("OpenDevType");
    OpenDevRep = A("OpenDevRep");
    OpenRepCath = A("OpenRepCath");
    OpenNormState = A("OpenNormState");
    OpenPivot = A("OpenPivot");
    OpenSprav = A("OpenSprav");
    OpenManager = A("OpenManager");
    PrinterSetupAction = A("PrinterSetupAction");
    PreviewAction = A("PreviewAction");
    SwapTable = A("SwapTable");
    FileExit1 = A("FileExit1");
    OpenHelp = A("OpenHelp");
    HelpAbout1 = A("HelpAbout1");
    EditCut1 = A("EditCut1");
    EditCopy1 = A("EditCopy1");
    EditPaste1 = A("EditPaste1");
    SelectAll = A("SelectAll");
    WindowCascade1 = A("WindowCascade1");
    WindowTileHorizontal1 = A("WindowTileHorizontal1");
    WindowTileVertical1 = A("WindowTileVertical1");
    WindowMinimizeAll1 = A("WindowMinimizeAll1");
    WindowArrangeAll1 = A("WindowArrangeAll1");
    DataSetFirst1 = A("DataSetFirst1");
    DataSetPrior1 = A("DataSetPrior1");
    DataSetNext1 = A("DataSetNext1");
    DataSetLast1 = A("DataSetLast1");
    DataSetInsert1 = A("DataSetInsert1");
    DataSetEdit1 = A("DataSetEdit1");
    DataSetDelete1 = A("DataSetDelete1");
    DataSetPost1 = A("DataSetPost1");
    DataSetCancel1 = A("DataSetCancel1");
    FontEdit1 = A("FontEdit1");
    ColorSelect1 = A("ColorSelect1");
    ImportEquipment = A("ImportEquipment");
    ExportEquipment = A("ExportEquipment");
    EquipmentTransfer1 = new nb::EquipmentTransfer(*this, ImportEquipment, ExportEquipment);

    for (const auto& [action, className] : openCommands_) {
        const QString cls = className;
        connect(action, &QAction::triggered, this, [this, cls] { OpenChildForm(cls); });
    }

    auto on = [this](QAction* a, void (TMainForm::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    on(PrinterSetupAction, &TMainForm::PrinterSetupActionExecute);
    on(PreviewAction, &TMainForm::PreviewActionExecute);
    on(SwapTable, &TMainForm::SwapTableExecute);
    connect(FileExit1, &QAction::triggered, this, &QWidget::close);
    on(OpenHelp, &TMainForm::OpenHelpExecute);
    on(HelpAbout1, &TMainForm::HelpAbout1Execute);
    on(EditCut1, &TMainForm::EditCut1Execute);
    on(EditCopy1, &TMainForm::EditCopy1Execute);
    on(EditPaste1, &TMainForm::EditPaste1Execute);
    SelectAll->setEnabled(false);
    on(WindowCascade1, &TMainForm::WindowCascade1Execute);
    on(WindowTileHorizontal1, &TMainForm::WindowTileHorizontal1Execute);
    on(WindowTileVertical1, &TMainForm::WindowTileVertical1Execute);
    on(WindowMinimizeAll1, &TMainForm::WindowMinimizeAll1Execute);
    on(WindowArrangeAll1, &TMainForm::WindowArrangeAll1Execute);
    connect(DataSetFirst1, &QAction::triggered, this, [this] { DataSetExecute(&nb::Table::First); });
    connect(DataSetPrior1, &QAction::triggered, this, [this] { DataSetExecute(&nb::Table::Prior); });
    connect(DataSetNext1, &QAction::triggered, this, [this] { DataSetExecute(&nb::Table::Next); });
    connect(DataSetLast1, &QAction::triggered, this, [this] { DataSetExecute(&nb::Table::Last); });
    connect(DataSetInsert1, &QAction::triggered, this, [this] { DataSetExecute(&nb::Table::Insert); });
    connect(DataSetEdit1, &QAction::triggered, this, [this] { DataSetExecute(&nb::Table::Edit); });
    connect(DataSetDelete1, &QAction::triggered, this, [this] { DataSetExecute(&nb::Table::Delete); });
    connect(DataSetPost1, &QAction::triggered, this, [this] { DataSetExecute(&nb::Table::Post); });
    connect(DataSetCancel1, &QAction::triggered, this, [this] { DataSetExecute(&nb::Table::Cancel); });
    on(FontEdit1, &TMainForm::FontEdit1Execute);
    on(ColorSelect1, &TMainForm::ColorSelect1Execute);

    // The "Вид" menu shows the preview command under its own caption.
    ViewReportItem = new QAction(nb::kViewReport, this);
    ViewReportItem->setObjectName(QStringLiteral("ViewReportItem"));
    ViewReportItem->setStatusTip(PreviewAction->statusTip());
    ViewReportItem->setToolTip(PreviewAction->toolTip());
    ViewReportItem->setIcon(PreviewAction->icon());
    connect(ViewReportItem, &QAction::triggered, PreviewAction, &QAction::trigger);
    connect(PreviewAction, &QAction::enabledChanged, ViewReportItem, &QAction::setEnabled);
}

void TMainForm::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    auto menu = [&](const QString& title, const char* name) {
        QMenu* m = bar->addMenu(title);
        m->setObjectName(QString::fromLatin1(name));
        connect(m, &QMenu::aboutToShow, this, &TMainForm::UpdateActions);
        return m;
    };

    QMenu* file = menu(nb::kFileMenu, "FileMenu");
    QMenu* open = file->addMenu(nb::kOpenMenu);
    open->setObjectName(QStringLiteral("OpenMenu"));
    open->menuAction()->setStatusTip(nb::kOpenMenu);
    connect(open, &QMenu::aboutToShow, this, &TMainForm::UpdateActions);
    open->addActions({OpenDepart, OpenCrew, OpenCrewList, OpenDevType, OpenDevRep, OpenRepCath, OpenNormState,
                      OpenPivot, OpenSprav});
    open->addSeparator();
    open->addAction(OpenManager);
    file->addAction(PrinterSetupAction);
    file->addAction(PreviewAction);
    file->addSeparator();
    file->addAction(FileExit1);
    // The spreadsheet commands come after the items the menu always had, which keep their places.
    file->addSeparator();
    file->addActions({ImportEquipment, ExportEquipment});

    QMenu* edit = menu(nb::kEditMenu, "EditMenu");
    edit->addAction(DataSetCancel1);
    edit->addSeparator();
    edit->addActions({EditCut1, EditCopy1, EditPaste1, SelectAll});

    QMenu* view = menu(nb::kViewMenu, "ViewMenu");
    view->addAction(SwapTable);
    view->addAction(ViewReportItem);

    QMenu* data = menu(nb::kDataMenu, "DataMenu");
    QMenu* record = data->addMenu(nb::kRecordMenu);
    record->setObjectName(QStringLiteral("RecordMenu"));
    connect(record, &QMenu::aboutToShow, this, &TMainForm::UpdateActions);
    record->addActions({DataSetFirst1, DataSetPrior1, DataSetNext1, DataSetLast1, DataSetInsert1, DataSetEdit1,
                        DataSetDelete1, DataSetPost1, DataSetCancel1});

    QMenu* tools = menu(nb::kToolsMenu, "ToolsMenu");
    tools->addActions({FontEdit1, ColorSelect1});

    windowMenu_ = menu(nb::kWindowMenu, "WindowMenu");
    windowMenu_->addActions(
        {WindowCascade1, WindowTileHorizontal1, WindowTileVertical1, WindowMinimizeAll1, WindowArrangeAll1});
    windowList_ = new nb::WindowList(windowMenu_, mdiArea_, this);
    connect(windowMenu_, &QMenu::aboutToShow, this, &TMainForm::RebuildWindowList);

    QMenu* help = menu(nb::kHelpMenu, "HelpMenu");
    help->addAction(OpenHelp);
    help->addSeparator();
    help->addAction(HelpAbout1);
}

void TMainForm::CreateToolBar() {
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(29);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    // A null action stands for a separator, which still uses up a name: "ToolButton3" and
    // "ToolButton7" are separators.
    const struct {
        QAction* action;
        const char* name;
    } buttons[] = {{OpenManager, "ToolButton1"}, {OpenPivot, "ToolButton2"}, {nullptr, "ToolButton3"},
                   {EditCut1, "ToolButton4"},    {EditCopy1, "ToolButton5"}, {EditPaste1, "ToolButton6"},
                   {nullptr, "ToolButton7"},     {OpenHelp, "ToolButton8"}};
    for (const auto& b : buttons) {
        QAction* a = b.action ? b.action : ToolBar1->addSeparator();
        if (b.action) ToolBar1->addAction(a);
        // widgetForAction also finds the widget of a separator, which is how separators get their
        // object names.
        if (QWidget* w = ToolBar1->widgetForAction(a)) {
            w->setObjectName(QString::fromLatin1(b.name));
            // Only the form manager's button shows its tooltip; the others show their hint in
            // the status bar alone.
            if (b.action && b.action != OpenManager) w->installEventFilter(this);
        }
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // Returning true swallows the event before the button can show its tip. The manager's button
    // is exempt because CreateToolBar installs no filter on it, not through a test here.
    if (event->type() == QEvent::ToolTip && qobject_cast<QToolButton*>(watched)) return true;
    return QMainWindow::eventFilter(watched, event);
}

// ---- child windows ----------------------------------------------------------------------

void TMainForm::RegisterChildForm(const QString& className, FormFactory factory) {
    // Registering the same class name again replaces the earlier factory. The scheduled update
    // then enables the matching open command.
    registry_[className] = std::move(factory);
    ScheduleUpdate();
}

bool TMainForm::IsChildFormRegistered(const QString& className) const {
    auto it = registry_.find(className);
    // An entry with an empty factory counts as not registered, the same rule that OpenChildForm
    // applies before calling it.
    return it != registry_.end() && it->second;
}

bool TMainForm::ShowChildForm(const QString& className) {
    const QByteArray cls = className.toLatin1();
    // With several windows of the class, the one created first is chosen.
    for (QMdiSubWindow* sub : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
        QWidget* w = sub->widget();
        // Compares the exact class name in the meta-object, so an instance of a derived class with
        // its own Q_OBJECT does not match. A class without Q_OBJECT would report its base's name
        // and never be found under its own.
        if (!w || qstrcmp(w->metaObject()->className(), cls.constData()) != 0) continue;
        // Both the frame and the form are shown, since either may have been hidden on its own.
        sub->show();
        w->show();
        mdiArea_->setActiveSubWindow(sub);
        sub->raise();
        return true;
    }
    return false;
}

QWidget* TMainForm::OpenChildForm(const QString& className) {
    QWidget* result = nullptr;
    // Opens at most one window per class name: an existing one is brought forward and the factory
    // runs only if there is none. The result stays null when no factory is registered, when the
    // factory returns null, or when an error ends the lambda early.
    Guard([&] {
        if (ShowChildForm(className)) {
            result = ActiveChild();
            return;
        }
        auto it = registry_.find(className);
        if (it == registry_.end() || !it->second) return;
        QWidget* form = it->second();
        if (!form) return;
        // From here on the frame owns the form that the factory made, and deletes it on closing.
        AddChildForm(form);
        result = form;
    });
    return result;
}

QMdiSubWindow* TMainForm::AddChildForm(QWidget* form) {
    // A window that was given its designed size keeps it as the size of its frame.
    const bool sized = form->testAttribute(Qt::WA_Resized);
    const QSize designed = form->size();
    auto* sub = new ChildFrame(form);
    // Where a cascade would put it next, inside the visible client area; a stored placement
    // (applied when the window is first shown) takes over from there.
    int others = 0;
    for (QMdiSubWindow* s : mdiArea_->subWindowList())
        if (s->isVisible() && !s->isMinimized()) ++others;
    mdiArea_->addSubWindow(sub);
    if (sized) sub->resize(designed);
    nb::PlaceNewWindow(mdiArea_, sub, others);
    sub->show();
    mdiArea_->setActiveSubWindow(sub);
    // With another window maximised the area maximises the new one too, and a stored normal
    // place, applied on the way, leaves it maximised without its frame at that place: it is
    // put back in its frame there.
    if (sub->isMaximized() && sub->geometry() != mdiArea_->viewport()->rect()) {
        const QRect place = sub->geometry();
        sub->showNormal();
        sub->setGeometry(place);
    }
    ScheduleUpdate();
    return sub;
}

void TMainForm::ActivateChildOf(QWidget* control) {
    if (!mdiArea_) return;
    for (QWidget* w = control; w; w = w->parentWidget()) {
        auto* sub = qobject_cast<QMdiSubWindow*>(w);
        if (!sub) {
            if (w->isWindow()) return;
            continue;
        }
        // Inside the window itself, not on its frame, which activates it on its own.
        if (sub->mdiArea() != mdiArea_ || !sub->widget() || !sub->widget()->isAncestorOf(control)) return;
        // The press may have activated the window already, by giving it the focus on its way.
        if (sub != mdiArea_->activeSubWindow()) mdiArea_->setActiveSubWindow(sub);
        if (sub == mdiArea_->activeSubWindow() && !control->isEnabled()) UpdateActions();
        return;
    }
}

QWidget* TMainForm::ActiveChild() const {
    // currentSubWindow still names the child window while the program is in the background, when
    // activeSubWindow may return null.
    QMdiSubWindow* sub = mdiArea_->currentSubWindow();
    return sub ? sub->widget() : nullptr;
}

QList<QWidget*> TMainForm::ChildForms() const {
    QList<QWidget*> forms;
    for (QMdiSubWindow* sub : mdiArea_->subWindowList(QMdiArea::CreationOrder))
        if (sub->widget()) forms << sub->widget();
    return forms;
}

QAction* TMainForm::FindChildAction(const QString& name) const {
    QWidget* child = ActiveChild();
    if (!child) return nullptr;
    QAction* found = nullptr;
    // Every action list of the window; a match in a later list wins over an earlier one.
    for (QObject* o : child->findChildren<QObject*>()) {
        if (qstrcmp(o->metaObject()->className(), "TActionList") != 0) continue;
        for (QObject* c : o->children()) {
            auto* a = qobject_cast<QAction*>(c);
            if (a && a->objectName() == name) {
                found = a;
                break;
            }
        }
    }
    return found;
}

void TMainForm::OpenExecute(nb::OpenCommand command) {
    OpenChildForm(QString::fromLatin1(nb::OpenCommandOf(command).className));
}

// ---- dispatch to the active child window ------------------------------------------------

void TMainForm::SwapTableUpdate() { SwapTable->setEnabled(FindChildAction(nb::cmd::Swap()) != nullptr); }

void TMainForm::SwapTableExecute() {
    if (QAction* a = FindChildAction(nb::cmd::Swap())) Guard([&] { TActionList::Execute(a, SwapTable); });
}

void TMainForm::PreviewActionUpdate() {
    const bool has = FindChildAction(nb::cmd::Print()) != nullptr;
    // The printer setup follows the same rule as the preview: both need a print command in the
    // active window.
    PreviewAction->setEnabled(has);
    PrinterSetupAction->setEnabled(has);
}

void TMainForm::PreviewActionExecute() {
    if (QAction* a = FindChildAction(nb::cmd::Print())) Guard([&] { TActionList::Execute(a, PreviewAction); });
}

void TMainForm::PrinterSetupActionExecute() {
    // The dialog works on the shared printer from Printer(), so an accepted choice outlives the
    // dialog.
    Guard([&] {
        QPrintDialog dlg(Printer(), this);
        dlg.setWindowTitle(PrinterSetupAction->text());
        // An empty set switches off optional parts such as printing a selection or a page range.
        dlg.setOptions(QAbstractPrintDialog::PrintDialogOptions());
        // The dialog only chooses the printer: its accepting button is not "Print".
        if (auto* box = dlg.findChild<QDialogButtonBox*>())
            if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) ok->setText(QStringLiteral("OK"));
        dlg.exec();
    });
}

void TMainForm::OpenHelpExecute() {
    // The bare file name is taken relative to the current folder.
    const QString path = QDir::current().absoluteFilePath(nb::kHelpFileName);
    const QString shown = QDir::toNativeSeparators(path);
    // A missing file is reported separately from a failed start of the viewer, which ShowError
    // reports below.
    if (!QFileInfo(path).isFile()) {
        dialogs_->ShowError(nb::kHelpFileMissing.arg(shown).toStdString());
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    // An openUrl function supplied in the environment replaces the desktop service; both report
    // failure by returning false.
    const bool opened = env_.openUrl ? env_.openUrl(url) : QDesktopServices::openUrl(url);
    if (!opened) dialogs_->ShowError(nb::kHelpViewerMissing.arg(shown).toStdString());
}

void TMainForm::HelpAbout1Execute() {
    if (aboutBox_) aboutBox_->exec();
}

// ---- clipboard, font and colour ----------------------------------------------------------

QWidget* TMainForm::FocusedControl() const {
    QWidget* child = ActiveChild();
    if (!child) return nullptr;
    // focusWidget() remembers the control that last had the focus inside the window. It therefore
    // still names the editor when a menu or toolbar button has taken the keyboard focus.
    QWidget* f = child->focusWidget();
    // Accepts only the window itself or a control inside it, so a clipboard command cannot act
    // outside the active child.
    if (!f || (f != child && !child->isAncestorOf(f))) return nullptr;
    return f;
}

void TMainForm::EditCut1Update() {
    QWidget* f = FocusedControl();
    if (!f) return;   // no active child or no focused control: the state stays as it was
    const bool on = IsTextEdit(f);
    EditCut1->setEnabled(on);
    EditCopy1->setEnabled(on);
}

void TMainForm::EditPaste1Update() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // Depends on the clipboard alone, not on the focus. If Paste is triggered while no text edit
    // is focused, OnTextEdit simply does nothing.
    EditPaste1->setEnabled(data && data->hasText() && !data->text().isEmpty());
}

void TMainForm::EditCut1Execute() {
    OnTextEdit(
        FocusedControl(), [](QLineEdit* e) { e->cut(); }, [](QTextEdit* e) { e->cut(); },
        [](QPlainTextEdit* e) { e->cut(); });
}

void TMainForm::EditCopy1Execute() {
    OnTextEdit(
        FocusedControl(), [](QLineEdit* e) { e->copy(); }, [](QTextEdit* e) { e->copy(); },
        [](QPlainTextEdit* e) { e->copy(); });
}

void TMainForm::EditPaste1Execute() {
    OnTextEdit(
        FocusedControl(), [](QLineEdit* e) { e->paste(); }, [](QTextEdit* e) { e->paste(); },
        [](QPlainTextEdit* e) { e->paste(); });
}

void TMainForm::FontEdit1Execute() {
    FontEdit1Dialog->setCurrentFont(fontEditFont_);   // the last accepted font, not a cancelled one
    FontEdit1Dialog->exec();
}

void TMainForm::FontEdit1Accept(const QFont& font) {
    fontEditFont_ = font;
    if (mdiArea_->subWindowList().isEmpty()) return;
    QWidget* child = ActiveChild();
    if (!child) return;
    // The dialog offers no colour: the window keeps the one it has (chosen with "Цвет шрифта").
    child->setFont(font);
}

void TMainForm::ColorSelect1Execute() {
    // Starts from the last accepted colour, so a cancelled choice leaves no trace.
    ColorSelect1Dialog->setCurrentColor(colorSelectColor_);
    ColorSelect1Dialog->exec();
}

void TMainForm::ColorSelect1Accept(const QColor& color) {
    colorSelectColor_ = color;
    if (mdiArea_->subWindowList().isEmpty()) return;
    if (QWidget* child = ActiveChild()) nb::SetFontColor(child, color);
}

// ---- window commands ---------------------------------------------------------------------

void TMainForm::WindowCascade1Execute() { nb::Cascade(mdiArea_); }
void TMainForm::WindowTileHorizontal1Execute() { nb::TileHorizontally(mdiArea_); }
void TMainForm::WindowTileVertical1Execute() { nb::TileVertically(mdiArea_); }
void TMainForm::WindowMinimizeAll1Execute() { nb::MinimizeAll(mdiArea_); }
void TMainForm::WindowArrangeAll1Execute() { nb::ArrangeIcons(mdiArea_); }

void TMainForm::RebuildWindowList() {
    UpdateActions();
    windowList_->Rebuild();
}

// ---- record commands ---------------------------------------------------------------------

nb::Table* TMainForm::DataSetTarget() const { return DataSetTarget(nullptr); }

nb::Table* TMainForm::DataSetTarget(bool* showsOnly, nb::DataBoundControl** control) const {
    if (showsOnly) *showsOnly = false;
    if (control) *control = nullptr;
    QWidget* child = ActiveChild();
    if (!child) return nullptr;
    auto take = [showsOnly, control](nb::DataBoundControl* d) {
        if (showsOnly) *showsOnly = d->ShowsOnly();
        if (control) *control = d;
        return d->BoundTable();
    };
    // The focused control, or the control it is part of (a grid's cell editor belongs to the grid).
    for (QWidget* w = FocusedControl(); w; w = w->parentWidget()) {
        if (auto* d = dynamic_cast<nb::DataBoundControl*>(w))
            if (d->BoundTable()) return take(d);
        if (w == child) break;
    }
    // Else the first visible data-bound control of the window.
    for (QWidget* w : child->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(child)) continue;
        if (auto* d = dynamic_cast<nb::DataBoundControl*>(w))
            if (d->BoundTable()) return take(d);
    }
    return nullptr;
}

void TMainForm::DataSetUpdate() {
    bool showsOnly = false;
    nb::DataBoundControl* control = nullptr;
    nb::Table* t = DataSetTarget(&showsOnly, &control);
    const bool open = t && t->Active();
    const bool modifiable = open && !t->ReadOnly && !showsOnly;
    const bool editing = open && t->IsEditing();
    // A control with an order of its own knows where its first and last rows are.
    const bool own = open && control->MovesRecords();
    DataSetFirst1->setEnabled(own ? control->CanMoveRecord(nb::RecordMove::First) : open && !t->Bof());
    DataSetPrior1->setEnabled(own ? control->CanMoveRecord(nb::RecordMove::Prior) : open && !t->Bof());
    DataSetNext1->setEnabled(own ? control->CanMoveRecord(nb::RecordMove::Next) : open && !t->Eof());
    DataSetLast1->setEnabled(own ? control->CanMoveRecord(nb::RecordMove::Last) : open && !t->Eof());
    DataSetInsert1->setEnabled(modifiable);
    DataSetEdit1->setEnabled(modifiable && !editing);
    DataSetPost1->setEnabled(modifiable && editing);
    DataSetCancel1->setEnabled(modifiable && editing);
    DataSetDelete1->setEnabled(modifiable && !t->IsEmpty());
}

void TMainForm::DataSetExecute(void (nb::Table::*op)()) {
    bool showsOnly = false;
    nb::DataBoundControl* control = nullptr;
    nb::Table* t = DataSetTarget(&showsOnly, &control);
    if (!t) return;
    const bool moves =
        op == &nb::Table::First || op == &nb::Table::Prior || op == &nb::Table::Next || op == &nb::Table::Last;
    if (showsOnly && !moves) return;
    if (moves && control->MovesRecords()) {
        const nb::RecordMove m = op == &nb::Table::First   ? nb::RecordMove::First
                                 : op == &nb::Table::Prior ? nb::RecordMove::Prior
                                 : op == &nb::Table::Next  ? nb::RecordMove::Next
                                                           : nb::RecordMove::Last;
        Guard([&] { control->MoveRecord(m); });
    } else {
        Guard([&] { (t->*op)(); });
    }
    ScheduleUpdate();
}

// ---- idle updates ------------------------------------------------------------------------

void TMainForm::ScheduleUpdate() {
    // Folds a burst of requests into one: a window switch that reports both a focus change and an
    // activation causes a single update when control returns to the event loop.
    if (updateScheduled_) return;
    updateScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the update runs, so a request made during it is scheduled anew and not
        // lost.
        updateScheduled_ = false;
        UpdateActions();
    });
}

void TMainForm::StopCommandUpdates() {
    updatesStopped_ = true;
    idleTimer_->stop();
    disconnect(qApp, &QApplication::focusChanged, this, &TMainForm::ScheduleUpdate);
    disconnect(mdiArea_, &QMdiArea::subWindowActivated, this, &TMainForm::ScheduleUpdate);
    disconnect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TMainForm::ScheduleUpdate);
}

void TMainForm::UpdateActions() {
    if (updatesStopped_) return;
    if (updating_) return;   // an error box shown by an update handler must not stack up
    updating_ = true;
    Guard([&] {
        for (const auto& [action, className] : openCommands_) action->setEnabled(IsChildFormRegistered(className));
        SwapTableUpdate();
        PreviewActionUpdate();
        EditCut1Update();
        EditPaste1Update();
        SelectAll->setEnabled(false);
        const bool anyChild = !mdiArea_->subWindowList().isEmpty();
        for (QAction* a :
             {WindowCascade1, WindowTileHorizontal1, WindowTileVertical1, WindowMinimizeAll1, WindowArrangeAll1})
            a->setEnabled(anyChild);
        DataSetUpdate();
        EquipmentTransfer1->Update();
        // The update handlers of the child windows' own commands, for the windows on screen.
        for (QMdiSubWindow* sub : mdiArea_->subWindowList())
            if (sub->isVisible() && sub->widget())
                for (TActionList* list : sub->widget()->findChildren<TActionList*>()) list->RunUpdates();
    });
    updating_ = false;
}

// ---- show and close ----------------------------------------------------------------------

void TMainForm::showEvent(QShowEvent* event) {
    // The placement store has applied the stored placement before this handler runs.
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        if (closeHandled_) ReportSettingsFailures();   // shown again after a close
        closeHandled_ = false;
        if (!firstShowDone_) {
            firstShowDone_ = true;
            FormShow();
        }
    }
}

void TMainForm::FormShow() { OpenExecute(nb::OpenCommand::Manager); }

void TMainForm::closeEvent(QCloseEvent* event) {
    if (!closeHandled_ && isVisible()) {
        closeHandled_ = true;
        // From here on the windows are saved and then destroyed: a settings file that cannot be
        // written is reported once, at the end (ReportSettingsFailures).
        nb::IniSettings::DeferFailures(true);
        Guard([&] { FormStorage1->SavePlacement(); });
        // A logout or a shutdown has nobody to answer the question.
        if (!closeUnattended_ && !qApp->isSavingSession()) FormClose();
    }
    event->accept();   // closing always goes ahead
}

void TMainForm::CloseWithoutQuestion() {
    // The placement is still saved on this path; what is left out is FormClose, and with it both
    // the question and the clearing of the clipboard.
    closeUnattended_ = true;
    close();
}

void TMainForm::ReportSettingsFailures() {
    nb::IniSettings::DeferFailures(false);
    const std::vector<std::string> failures = nb::IniSettings::TakeDeferredFailures();
    if (failures.empty() || !dialogs_) return;
    std::string text = nb::kSettingsNotSaved;
    for (const std::string& f : failures) text += "\n" + f;
    dialogs_->ShowError(text);
}

void TMainForm::FormClose() {
    QApplication::clipboard()->clear();
    const nb::DlgResult r = dialogs_->MessageDlg(nb::kBackupQuestion, nb::DlgIcon::Confirmation, nb::DlgButtons::YesNo);
    // Only notes the wish in the data module; no backup is made here. Without a data module the
    // answer has no effect.
    if (r == nb::DlgResult::Yes && dm_) dm_->BackupRequested = true;
}
