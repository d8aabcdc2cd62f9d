/*
 * Builds the two context menus that act on one column of a pivot grid, and keeps one pair of them
 * for the whole application. A caller takes a menu from the shared holder, gives it a grid and a
 * column through SetColumn, then opens it; the actions use that stored pair when they fire. Ticks
 * and enabled states are a snapshot made by SetColumn, so it has to run before each opening.
 */
#include "pivot/PivotMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHeaderView>

#include <utility>

#include "pivot/PivotGrid.h"

using nb::pivot::PivotGrid;
using nb::pivot::Summary;

TdxDBGridPopupMenuManager& TdxDBGridPopupMenuManager::Instance() {
    // The holder is a child of qApp and dies with it. QPointer turns null at that moment, so a
    // later call makes a new holder instead of returning a dangling reference.
    static QPointer<TdxDBGridPopupMenuManager> instance;
    if (!instance) instance = new TdxDBGridPopupMenuManager;
    return *instance;
}

TdxDBGridPopupMenuManager::TdxDBGridPopupMenuManager() : QObject(qApp) {
    setObjectName(QStringLiteral("dxDBGridPopupMenuManager"));
    header_ = new TdxDBGridHeaderPopupMenu;
    footer_ = new TdxDBGridFooterPopupMenu;
    // The menus have no parent widget to delete them. Their pointers are captured by value because
    // destroyed is emitted from the QObject destructor, when the members of this class are already
    // gone.
    connect(this, &QObject::destroyed, [h = header_, f = footer_] {
        delete h;
        delete f;
    });
}

TdxDBGridHeaderPopupMenu::TdxDBGridHeaderPopupMenu(QWidget* parent) : QMenu(parent) {
    setObjectName(QStringLiteral("TdxDBGridHeaderPopupMenu"));
    SortAsc = addAction(QStringLiteral("Сортировка по возростающей"));
    SortDesc = addAction(QStringLiteral("Сортировка по убывающей"));
    addSeparator();
    Group = addAction(QStringLiteral("Группировать по этой колонке"));
    Hide = addAction(QStringLiteral("Скрыть колонку"));
    Chooser = addAction(QStringLiteral("Окно выбора колонки"));
    addSeparator();
    AlignMenu = addMenu(QStringLiteral("Расположение текста"));
    AlignLeft = AlignMenu->addAction(QStringLiteral("Слева"));
    AlignRight = AlignMenu->addAction(QStringLiteral("Справа"));
    AlignCenter = AlignMenu->addAction(QStringLiteral("В центре"));
    BestFit = addAction(QStringLiteral("Наилучшая ширина колонки"));
    addSeparator();
    BestFitAll = addAction(QStringLiteral("Наилучшая ширина всех колонок"));
    for (QAction* a : {SortAsc, SortDesc, Chooser, AlignLeft, AlignRight, AlignCenter}) a->setCheckable(true);
    // An action group is exclusive by default, so ticking one alignment clears the other two.
    auto* align = new QActionGroup(this);
    for (QAction* a : {AlignLeft, AlignRight, AlignCenter}) align->addAction(a);

    // Guards each handler: it does nothing when the grid has been deleted (the QPointer is null)
    // or when no column was set yet (col_ is -1). It listens to triggered, which setChecked does
    // not emit, so the ticks set in SetColumn do not change the grid.
    auto on = [this](QAction* a, auto f) {
        connect(a, &QAction::triggered, this, [this, f] {
            if (grid_ && col_ >= 0) f(*grid_, col_);
        });
    };
    on(SortAsc, [](PivotGrid& g, int c) { g.SortOnly(c, false); });
    on(SortDesc, [](PivotGrid& g, int c) { g.SortOnly(c, true); });
    on(Group, [](PivotGrid& g, int c) { g.GroupBy(c); });
    on(Hide, [](PivotGrid& g, int c) { g.SetColumnShown(c, false); });
    on(Chooser, [](PivotGrid& g, int) { g.ToggleChooser(); });
    on(AlignLeft, [](PivotGrid& g, int c) { g.SetColumnAlignment(c, Qt::AlignLeft); });
    on(AlignRight, [](PivotGrid& g, int c) { g.SetColumnAlignment(c, Qt::AlignRight); });
    on(AlignCenter, [](PivotGrid& g, int c) { g.SetColumnAlignment(c, Qt::AlignHCenter); });
    on(BestFit, [](PivotGrid& g, int c) { g.BestFit(c); });
    on(BestFitAll, [](PivotGrid& g, int) { g.BestFitAll(); });
}

// Needs a live grid and a valid column, since both are used here without a check.
void TdxDBGridHeaderPopupMenu::SetColumn(PivotGrid* grid, int col) {
    grid_ = grid;
    col_ = col;
    const nb::pivot::PivotData& d = grid->Data();
    // SortState gives 0 for unsorted, 1 for ascending and 2 for descending, so at most one of the
    // two sort ticks is set.
    const int state = d.SortState(col);
    SortAsc->setChecked(state == 1);
    SortDesc->setChecked(state == 2);
    // Groupable: not grouped yet, no grouped column on the same field (each field has one
    // column), not a large-object field (the view has none), not the last column in the header.
    const bool last = !grid->Header()->isSectionHidden(col) && grid->HeaderColumns().size() <= 1;
    Group->setEnabled(!d.IsGrouped(col) && !last);
    Chooser->setChecked(grid->ChooserOpen());
    // The model keeps horizontal and vertical flags together. Without the mask, AlignLeft |
    // AlignVCenter would not equal AlignLeft and no tick would show.
    const Qt::Alignment a = grid->Model()->ColumnAlignment(col) & Qt::AlignHorizontal_Mask;
    AlignLeft->setChecked(a == Qt::AlignLeft);
    AlignRight->setChecked(a == Qt::AlignRight);
    AlignCenter->setChecked(a == Qt::AlignHCenter);
}

TdxDBGridFooterPopupMenu::TdxDBGridFooterPopupMenu(QWidget* parent) : QMenu(parent) {
    setObjectName(QStringLiteral("TdxDBGridFooterPopupMenu"));
    Sum = addAction(QStringLiteral("Сумма"));
    Min = addAction(QStringLiteral("Минимум"));
    Max = addAction(QStringLiteral("Максимум"));
    Count = addAction(QStringLiteral("Колич"));
    Avg = addAction(QStringLiteral("Среднее"));
    addSeparator();
    None = addAction(QStringLiteral("Нет"));
    auto* g = new QActionGroup(this);
    // Pairs each action with the summary it sets, so one loop can make it checkable, put it in the
    // exclusive group and connect it.
    const std::pair<QAction*, Summary> items[] = {{Sum, Summary::Sum},     {Min, Summary::Min}, {Max, Summary::Max},
                                                  {Count, Summary::Count}, {Avg, Summary::Avg}, {None, Summary::None}};
    for (const auto& [a, s] : items) {
        a->setCheckable(true);
        g->addAction(a);
        // The summary is copied by an init-capture, as a structured binding cannot be captured by
        // name before C++20.
        connect(a, &QAction::triggered, this, [this, s = s] {
            if (grid_ && col_ >= 0) grid_->SetFooterSummary(col_, s);
        });
    }
}

// Offers what the field type allows: numbers get the full list, dates lose sum and average, other
// types keep just the count and none.
void TdxDBGridFooterPopupMenu::SetColumn(PivotGrid* grid, int col) {
    grid_ = grid;
    col_ = col;
    const nb::pivot::PivotData& d = grid->Data();
    const nb::FieldType t = d.Type(col);
    const bool numeric = t == nb::FieldType::Integer || t == nb::FieldType::Smallint || t == nb::FieldType::Decimal;
    const bool dated = t == nb::FieldType::DateTime;
    Sum->setEnabled(numeric);
    Avg->setEnabled(numeric);
    Min->setEnabled(numeric || dated);
    Max->setEnabled(numeric || dated);
    Count->setEnabled(true);
    None->setEnabled(true);
    const Summary s = d.GetSummary(col);
    Sum->setChecked(s == Summary::Sum);
    Min->setChecked(s == Summary::Min);
    Max->setChecked(s == Summary::Max);
    Count->setChecked(s == Summary::Count);
    Avg->setChecked(s == Summary::Avg);
    None->setChecked(s == Summary::None);
}
