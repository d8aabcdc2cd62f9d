#include "windows/DataForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "data/DMFrm.h"
#include "widgets/ActionList.h"
#include "widgets/CommandNames.h"
#include "widgets/DataGrid.h"
#include "widgets/ErrorGuard.h"
#include "widgets/FormStorage.h"
#include "widgets/ProgramFont.h"
#include "windows/Messages.h"

namespace nb {

namespace {

constexpr int kButtonLeft = 15;
constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 25;
constexpr int kButtonStep = 32;
constexpr int kFirstButtonTop = 16;

// A button of the button column: it carries a command, shows its caption and is enabled
// while the command is and while the column is switched on.
class ActionButton : public QPushButton {
public:
    ActionButton(QAction* action, QWidget* parent) : QPushButton(parent), action_(action) {
        setObjectName(action ? action->objectName() + QStringLiteral("Button") : QString());
        // The button takes the focus when clicked, so the grid is left (and its edit posted)
        // before the command runs.
        setFocusPolicy(Qt::StrongFocus);
        setAutoDefault(false);
        if (action_) {
            connect(action_, &QAction::changed, this, [this] { Refresh(); });
            connect(this, &QPushButton::clicked, this, [this] {
                if (action_) action_->trigger();
            });
        }
        Refresh();
    }
    void SetColumnEnabled(bool on) {
        if (on == columnOn_) return;
        columnOn_ = on;
        Refresh();
    }
    QAction* action() const { return action_; }

private:
    void Refresh() {
        if (!action_) {
            setEnabled(false);
            return;
        }
        if (text() != action_->text()) setText(action_->text());
        setToolTip(action_->toolTip());
        setEnabled(columnOn_ && action_->isEnabled());
    }
    QPointer<QAction> action_;
    bool columnOn_ = true;
};

// A caption of a form view: it takes the size of its text again when the window's font changes,
// as the form view's labels are placed by hand. Where a bigger text would run into the next
// control on its line it stops short of it, cut with an ellipsis, and the whole caption is its
// tool tip.
class FitLabel : public QLabel {
public:
    FitLabel(const QString& text, QWidget* parent) : QLabel(text, parent), caption_(text) {}

protected:
    void changeEvent(QEvent* e) override {
        QLabel::changeEvent(e);
        if (e->type() == QEvent::FontChange && !fitting_) Fit();
    }

private:
    void Fit() {
        QScopedValueRollback<bool> guard(fitting_, true);
        setText(caption_);
        adjustSize();
        int room = -1;
        if (QWidget* p = parentWidget())
            for (QWidget* w : p->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (w == this || w->x() <= x() || w->y() >= y() + height() || w->y() + w->height() <= y()) continue;
                const int gap = w->x() - x() - 4;
                if (room < 0 || gap < room) room = gap;
            }
        if (room < 0 || width() <= room) {
            setToolTip(QString());
            return;
        }
        QStringList lines = caption_.split(QLatin1Char('\n'));
        for (QString& line : lines) line = fontMetrics().elidedText(line, Qt::ElideRight, std::max(room, 0));
        setText(lines.join(QLatin1Char('\n')));
        resize(std::max(room, 0), height());
        setToolTip(caption_);
    }

    QString caption_;
    bool fitting_ = false;
};

}   // namespace

DataForm::DataForm(const DataFormHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    setFont(ProgramPixelFont(11));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    outer->addLayout(row, 1);

    client_ = new QWidget(this);
    auto* clientLayout = new QGridLayout(client_);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    row->addWidget(client_, 1);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    ScrollBox1->setFocusPolicy(Qt::NoFocus);   // Tab goes from button to button, not to the box
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setWidgetResizable(false);
    buttons_ = new QWidget;
    buttons_->setObjectName(QStringLiteral("ScrollBox1Contents"));
    ScrollBox1->setWidget(buttons_);
    ScrollBox1->installEventFilter(this);
    SetButtonColumnWidth(123);
    row->addWidget(ScrollBox1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    statusText_ = new QLabel(StatusBar1);
    statusText_->setObjectName(QStringLiteral("StatusBar1Text"));
    StatusBar1->addWidget(statusText_, 1);
    outer->addWidget(StatusBar1);

    ActionList1 = new TActionList(this);
    ActionStatusBar = ActionList1->Add(QStringLiteral("ActionStatusBar"), QStringLiteral("ActionStatusBar"));
    ActionList1->SetUpdate(ActionStatusBar, [this](QAction* a) { ActionStatusBarUpdate(a); });
}

DataForm::~DataForm() = default;

Table* DataForm::CountedTable() const { return grid_ ? grid_->BoundTable() : nullptr; }

QString DataForm::StatusText() const { return statusText_->text(); }

QList<QWidget*> DataForm::ButtonColumn() const {
    QList<QWidget*> out = buttons_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    std::stable_sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return out;
}

void DataForm::SetButtonColumnWidth(int width) {
    columnWidth_ = width;
    LayoutButtons();
}

QPushButton* DataForm::AddButton(QAction* action) {
    auto* b = new ActionButton(action, buttons_);
    b->setGeometry(kButtonLeft, nextButtonTop_, kButtonWidth, kButtonHeight);
    nextButtonTop_ += kButtonStep;
    b->show();
    // A caption that changes later (a command renamed) may need a wider column.
    if (action) connect(action, &QAction::changed, this, [this] { LayoutButtons(); });
    LayoutButtons();
    return b;
}

void DataForm::LayoutButtons() {
    if (!buttons_ || !ScrollBox1) return;
    // The designed 96x25 buttons, wider and higher where a caption needs it in the window's
    // font; the column widens with them, and by the scroll bar when the window is too low to
    // show every button.
    const QList<QWidget*> controls = ButtonColumn();
    int width = kButtonWidth, height = kButtonHeight;
    for (QWidget* w : controls) {
        const QSize hint = w->sizeHint();
        width = std::max(width, hint.width());
        height = std::max(height, hint.height());
    }
    const int gap = kButtonStep - kButtonHeight;
    int top = kFirstButtonTop;
    for (QWidget* w : controls) {
        w->setGeometry(kButtonLeft, top, width, height);
        top += height + gap;
    }
    nextButtonTop_ = top;
    const int column = std::max(columnWidth_, kButtonLeft + width + (columnWidth_ - kButtonLeft - kButtonWidth));
    const int contentHeight = controls.isEmpty() ? 0 : top - gap + kFirstButtonTop;
    buttons_->resize(column, contentHeight);
    const bool scrolls = contentHeight > ScrollBox1->height();
    const int bar = scrolls ? ScrollBox1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ScrollBox1) : 0;
    if (ScrollBox1->width() != column + bar || ScrollBox1->minimumWidth() != column + bar)
        ScrollBox1->setFixedWidth(column + bar);
}

void DataForm::AddNavigationButtons() {
    const RecordCommands& r = host_.records;
    for (QAction* a : {r.first, r.prior, r.next, r.last, r.insert, r.del}) AddButton(a);
}

void DataForm::AddToButtonColumn(QWidget* control) {
    control->setParent(buttons_);
    control->setGeometry(kButtonLeft, nextButtonTop_, kButtonWidth, kButtonHeight);
    control->show();
    LayoutButtons();
}

void DataForm::SetupWindow(const char* name, const QString& caption, const QSize& size) {
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(caption);
    resize(size);
}

void DataForm::WidenToShowEveryColumn() {
    if (!grid_) return;
    const int bar = grid_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid_);
    const int gridWidth =
        grid_->horizontalHeader()->length() + grid_->verticalHeader()->minimumWidth() + 2 * grid_->frameWidth() + bar;
    // The client area the window opens in cuts it to what it has room for.
    const int wanted = gridWidth + 2 * grid_->x() + ScrollBox1->minimumWidth();
    if (wanted > width()) resize(wanted, height());
}

DataGrid* DataForm::BuildTableView(const TableViewSpec& spec) {
    const QString gridName = QStringLiteral("grid") + spec.stem;
    viewTable_ = DM() ? DM()->TableByName("cli" + spec.stem.toStdString()) : nullptr;
    auto* panel = new QWidget(this);
    panel->setObjectName(spec.panel);
    auto* grid = new DataGrid(panel);
    grid->setObjectName(gridName);
    grid->move(spec.gridPos);
    grid->SetOptions(spec.options);
    grid->SetDialogs(host_.dialogs);
    if (Table* t = viewTable_) {
        std::vector<GridColumn> columns;
        for (const ColumnSpec& c : spec.columns) {
            const int f = t->FindField(c.field);
            if (f >= 0) columns.push_back({f, QString::fromStdString(t->Def(f).Caption()), c.readOnly, c.dateOnly});
        }
        grid->SetTable(t, std::move(columns));
        for (const ColumnSpec& c : spec.columns) {
            const int col = grid->ColumnOf(QString::fromLatin1(c.field));
            if (col < 0) continue;
            if (c.width > 0) grid->SetColumnWidthByField(QString::fromLatin1(c.field), c.width);
            if (c.hidden) grid->setColumnHidden(col, true);
        }
    }
    grid->SetKeyFieldName(QStringLiteral("ID_") + spec.stem);
    if (spec.options.layoutStored) {
        // The stored layout is read when the window is made and written with its placement
        // when it closes.
        const QString section = spec.layoutSection.isEmpty()
                                    ? QString::fromLatin1(metaObject()->className()) + QLatin1Char('.') + gridName
                                    : spec.layoutSection;
        grid->SetLayoutStore(host_.normbookIni, section);
        grid->LoadLayout();
    }
    connect(grid, &DataGrid::exited, this, [this] { GridExit(); });
    grid_ = grid;
    gridPanel_ = panel;
    postOnDeactivate_ = spec.postOnDeactivate;
    SetFontControl(grid);
    SetupStorage(spec.settingsFile.value_or(host_.normbookIni), spec.storeFont ? grid : nullptr);
    if (spec.options.layoutStored)
        FormStorage1->OnSavePlacement = [stored = QPointer<DataGrid>(grid)] {
            if (stored) stored->SaveLayout();
        };
    OnResize(panel, [this] { KeepMargins(grid_, gridPanel_); });
    return grid;
}

QScrollArea* DataForm::BuildFormView(const QString& name, const QSize& size) {
    auto* panel = new QScrollArea(this);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::NoFrame);
    panel->setFocusPolicy(Qt::NoFocus);   // Tab goes from editor to editor, not to the panel
    panel->setWidgetResizable(true);
    auto* body = new QWidget;
    body->setObjectName(name + QStringLiteral("Body"));
    body->setMinimumSize(size);
    panel->setWidget(body);
    formBody_ = body;
    return panel;
}

QLabel* DataForm::AddLabel(const QString& text, int x, int y, const QString& name) {
    auto* l = new FitLabel(text, formBody_);
    if (!name.isEmpty()) l->setObjectName(name);
    l->move(x, y);
    l->adjustSize();
    return l;
}

bool DataForm::UpdateEditors() {
    bool ok = true;
    if (!formBody_) return ok;
    for (QWidget* w : formBody_->findChildren<QWidget*>())
        if (auto* d = dynamic_cast<DataBoundControl*>(w)) ok = d->UpdateRecord() && ok;
    return ok;
}

void DataForm::WidenToFormView(QWidget* control) {
    if (!formBody_) return;
    control->resize(std::max(0, formBody_->width() - 2 * control->x()), control->height());
}

DBLookupComboBox* DataForm::AddLookup(const char* name, Table* table, const char* field, const LookupList& list,
                                      const QRect& rect) {
    return MakeLookupEditor(formBody_, QString::fromLatin1(name), host_.dialogs, list, table,
                            QString::fromLatin1(field), rect);
}

LookupList DataForm::GradeList() const {
    return {DM() ? &DM()->cliCathegory : nullptr, QStringLiteral("ID_Cathegory"), QStringLiteral("Name_Cathegory")};
}

void DataForm::FinishFormView(QWidget* tableView, QWidget* formView, std::function<void()> onResize) {
    SetViews(tableView, formView);
    if (onResize && formBody_) OnResize(formBody_, std::move(onResize));
    if (!formBody_) return;
    for (QWidget* w : formBody_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        designedControls_.push_back({w, w->geometry()});
    designedBodyHeight_ = formBody_->minimumHeight();
    formBody_->installEventFilter(this);
}

void DataForm::PlaceFormControls() {
    // Row by row as designed, top down: a row goes as far down as a label above it (its real
    // height in the window's font) needs, and never less far than the row above it went, so
    // that everything below a taller label moves along with it.
    constexpr int kLabelGap = 2;
    std::vector<std::pair<QWidget*, QRect>> items;
    for (const auto& [w, designed] : designedControls_)
        if (w) items.push_back({w.data(), designed});
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.second.y() < b.second.y(); });
    auto across = [](const QWidget* a, const QWidget* b) {
        return a->x() < b->x() + b->width() && b->x() < a->x() + a->width();
    };
    int shift = 0, bottom = 0, designedBottom = 0;
    for (size_t row = 0; row < items.size();) {
        size_t end = row;
        while (end < items.size() && items[end].second.y() == items[row].second.y()) ++end;
        for (size_t i = row; i < end; ++i)
            for (size_t above = 0; above < row; ++above) {
                QWidget* l = items[above].first;
                if (!qobject_cast<QLabel*>(l) || !across(l, items[i].first)) continue;
                if (items[above].second.bottom() >= items[i].second.y()) continue;
                const int height = std::max(l->height(), l->sizeHint().height());
                shift = std::max(shift, l->y() + height + kLabelGap - items[i].second.y());
            }
        for (size_t i = row; i < end; ++i) {
            QWidget* w = items[i].first;
            w->move(w->x(), items[i].second.y() + shift);
            bottom = std::max(bottom, w->y() + items[i].second.height());
            designedBottom = std::max(designedBottom, items[i].second.y() + items[i].second.height());
        }
        row = end;
    }
    // The body keeps its margin below the lowest control, so that the panel scrolls to it.
    formBody_->setMinimumHeight(std::max(designedBodyHeight_, designedBodyHeight_ + bottom - designedBottom));
}

void DataForm::ChainTabOrder(std::initializer_list<QWidget*> controls) {
    QWidget* previous = nullptr;
    for (QWidget* w : controls) {
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

DataGrid* DataForm::BuildGridWindow(const TableViewSpec& spec) {
    DataGrid* grid = BuildTableView(spec);
    SetViews(gridPanel_);
    AddNavigationButtons();
    AddButton(host_.records.cancel);
    return grid;
}

QAction* DataForm::AddSwapCommand() {
    return AddCommand(cmd::Swap(), kSwapCaption, kSwapCaption, [this] { SwapExecute(); });
}

QAction* DataForm::AddCommand(const QString& name, const QString& caption, const QString& hint,
                              std::function<void()> handler) {
    return ActionList1->Add(name, caption, hint, [handler = std::move(handler)](QObject*) { handler(); });
}

QAction* DataForm::AddPrintCommand(const QString& hint, std::function<void()> handler) {
    QAction* a = AddCommand(cmd::Print(), kPrintCaption, hint, std::move(handler));
    a->setEnabled(static_cast<bool>(host_.preview));
    return a;
}

void DataForm::RunCalculation(const std::function<void(TDM&)>& calculation) {
    TDM* dm = DM();
    if (!dm) return;
    if (!UpdateEditors()) return;
    Guarded(host_.dialogs, [&] { calculation(*dm); });
}

void DataForm::PreviewReport(ReportKind kind, std::vector<int> devTypeKeys) {
    TDM* dm = DM();
    if (!dm || !host_.preview) return;
    ReportRequest r;
    r.kind = kind;
    r.crewKey = dm->cliCrew.Active() ? dm->cliCrew.FieldByName("ID_Crew").AsInteger() : 0;
    r.devTypeKeys = std::move(devTypeKeys);
    host_.preview(r);
}

void DataForm::FormDeactivate() {
    if (!postOnDeactivate_) return;
    UpdateEditors();
    // Leaving the window from its grid is leaving the grid: a new row nothing was typed into
    // goes instead of being posted empty.
    if (grid_) grid_->LeaveForAnotherWindow();
    if (grid_) PostGridEdit(grid_, host_.dialogs);
}

void DataForm::GridExit() {
    if (grid_) PostGridEdit(grid_, host_.dialogs);
}

void DataForm::SetViews(QWidget* tableView, QWidget* formView) {
    auto* g = static_cast<QGridLayout*>(client_->layout());
    tableView_ = tableView;
    formView_ = formView;
    g->addWidget(tableView, 0, 0);
    if (formView) {
        g->addWidget(formView, 0, 0);
        formView->hide();
    }
}

void DataForm::SwapExecute() {
    if (tableView_) tableView_->setVisible(tableView_->isHidden());
    if (formView_) formView_->setVisible(formView_->isHidden());
}

void DataForm::SetupStorage(const QString& iniFile, QWidget* fontControl) {
    FormStorage1 = new FormStorage(this, iniFile, QString::fromLatin1(metaObject()->className()));
    FormStorage1->setObjectName(QStringLiteral("FormStorage1"));
    FormStorage1->SetDialogs(host_.dialogs);
    if (fontControl) FormStorage1->AddStoredProp(fontControl->objectName() + QStringLiteral(".Font"));
    FormStorage1->OnRestorePlacement = [this] { FormStorage1RestorePlacement(); };
}

void DataForm::FormStorage1RestorePlacement() {
    // The window takes the grid's stored font, and the grid follows the window's font from
    // now on, so the main window's font and colour commands reach it.
    if (fontControl_) WindowTakesControlFont(this, fontControl_);
}

void DataForm::OnResize(QWidget* panel, std::function<void()> handler) {
    resizeHandlers_.push_back({panel, std::move(handler)});
    panel->installEventFilter(this);
}

void DataForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && buttons_) LayoutButtons();
}

bool DataForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ScrollBox1 && event->type() == QEvent::Resize) LayoutButtons();
    // The labels have taken the new font (children hear of it first).
    if (watched == formBody_ && event->type() == QEvent::FontChange) PlaceFormControls();
    if (event->type() == QEvent::Resize)
        for (auto& [panel, handler] : resizeHandlers_)
            if (panel == watched && handler) handler();
    return QWidget::eventFilter(watched, event);
}

void DataForm::FormShow() {
    if (host_.setIniFile) host_.setIniFile();
    if (grid_ && gridPanel_) KeepMargins(grid_, gridPanel_);
}

void DataForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    WatchActivation();
    // Once: a window restored from an icon is shown again but keeps what it was showing.
    if (shown_) return;
    shown_ = true;
    FormShow();
    if (IsActiveChild()) FocusGrid();
}

void DataForm::FocusGrid() {
    // The grid of the table view takes the keyboard, unless the user is already in one of
    // the window's views or is pressing one of its buttons.
    if (!tableView_ || !tableView_->isVisible()) return;
    auto* grid = tableView_->findChild<DataGrid*>();
    if (!grid || !grid->isVisible() || !grid->isEnabled()) return;
    const QWidget* f = QApplication::focusWidget();
    const bool inView = f && (tableView_->isAncestorOf(f) || (formView_ && formView_->isAncestorOf(f)));
    if (inView && isAncestorOf(f)) return;
    if (f && ScrollBox1->isAncestorOf(f) && QApplication::mouseButtons() != Qt::NoButton) return;
    grid->setFocus(Qt::ActiveWindowFocusReason);
}

void DataForm::closeEvent(QCloseEvent* event) {
    // Closing leaves the window and its grid: what was typed in its editors goes into the row
    // and the row is posted, also when no other window takes the activation (the last one
    // closed). A refused value or post has been shown; the window closes all the same.
    UpdateEditors();
    if (grid_) PostGridEdit(grid_, host_.dialogs);
    // FormClose: closing frees the window; the next open command makes a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    event->accept();
}

void DataForm::WatchActivation() {
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (!sub || sub == sub_ || !sub->mdiArea()) return;
    sub_ = sub;
    QMdiArea* area = sub->mdiArea();
    wasActive_ = area->activeSubWindow() == sub;
    // Another child window activated: this one is deactivated. A box or another program
    // taking the focus leaves the child windows as they are.
    connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
        if (!w || !sub_) return;
        if (w == sub_) {
            wasActive_ = true;
            // After the frame has given the focus back to whatever it had last.
            QTimer::singleShot(0, this, [this] {
                if (IsActiveChild()) FocusGrid();
            });
        } else if (wasActive_) {
            wasActive_ = false;
            FormDeactivate();
        }
    });
}

bool DataForm::IsActiveChild() const {
    if (sub_) return sub_->mdiArea() && sub_->mdiArea()->currentSubWindow() == sub_;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        return sub->mdiArea() && sub->mdiArea()->currentSubWindow() == sub;
    return isActiveWindow();
}

void DataForm::ActionStatusBarUpdate(QAction* action) {
    if (action) action->setEnabled(true);
    Table* t = CountedTable();
    const int n = (t && t->Active()) ? t->RecordCount() : 0;
    const QString text = QString::fromUtf8(kRowCountText) + QString::number(n);
    if (statusText_->text() != text) statusText_->setText(text);
    if (!buttonsFollowActivation_) return;
    const bool on = IsActiveChild();
    for (QWidget* w : ButtonColumn()) {
        if (auto* b = dynamic_cast<ActionButton*>(w))
            b->SetColumnEnabled(on);
        else
            w->setEnabled(on);
    }
}

std::vector<GridColumn> DataForm::ColumnsNamed(const Table& t, const QStringList& fields) {
    std::vector<GridColumn> out;
    for (const QString& name : fields) {
        const int f = t.FindField(name.toStdString());
        if (f >= 0) out.push_back({f, QString::fromStdString(t.Def(f).Caption()), false});
    }
    return out;
}

void DataForm::PostGridEdit(QWidget* grid, Dialogs* dialogs) {
    auto* g = qobject_cast<DataGrid*>(grid);
    if (!g) return;
    Table* t = g->BoundTable();
    if (t && t->IsEditing()) Guarded(dialogs, [t] { t->Post(); });
    g->viewport()->update();
}

}   // namespace nb

namespace nb {

void DataForm::KeepMargins(QWidget* control, const QWidget* panel) {
    control->resize(std::max(0, panel->width() - 2 * control->x()), std::max(0, panel->height() - 2 * control->y()));
}

}   // namespace nb
