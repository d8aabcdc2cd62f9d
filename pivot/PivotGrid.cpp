/*
 * Builds one widget from a group panel, table view, header, filter line, totals footer and column
 * chooser, and keeps it in step with a record table. Changes to grouping, sorting and filters go
 * through Change to the model; handlers of the model's signals note the current line and selection
 * before a rebuild and put them back afterwards. The grid's current line and the table's record
 * follow each other, and settingCurrent_ and movingTable_ stop one move from setting off the
 * other. Wanted visibility is held in shown_, column places and widths in the header. Row heights
 * are fitted late, from zero-delay timers.
 */
#include "pivot/PivotGrid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>

#include "pivot/PivotFilterPopup.h"
#include "pivot/PivotFooter.h"
#include "pivot/PivotGridParts.h"
#include "pivot/PivotGroupPanel.h"
#include "pivot/PivotHeader.h"
#include "pivot/PivotMenus.h"
#include "pivot/PivotView.h"
#include "widgets/IniSettings.h"

namespace nb::pivot {

// ---- the grid ----------------------------------------------------------------------------------------------

PivotGrid::PivotGrid(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dxDBGrid1"));
    model_ = new PivotModel(this);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    panel_ = new PivotGroupPanel(this);
    v->addWidget(panel_);

    view_ = new PivotView(this);
    view_->setObjectName(QStringLiteral("dxDBGrid1View"));
    header_ = new PivotHeader(this);
    view_->setHorizontalHeader(header_);
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setWordWrap(true);
    view_->setShowGrid(true);
    view_->setFrameShape(QFrame::StyledPanel);
    view_->setContextMenuPolicy(Qt::PreventContextMenu);
    view_->viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
    // The vertical header is kept as a 12 pixel strip whose row borders can be dragged, but
    // clicking it selects nothing. With a font 16 pixels high a row starts at 20 pixels and cannot
    // go below 18.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    view_->verticalHeader()->setMinimumSectionSize(fontMetrics().height() + 2);
    view_->verticalHeader()->setFixedWidth(12);
    view_->verticalHeader()->setSectionsClickable(false);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    v->addWidget(view_, 1);

    filterLine_ = new QWidget(this);
    filterLine_->setObjectName(QStringLiteral("FilterLine"));
    auto* fl = new QHBoxLayout(filterLine_);
    fl->setContentsMargins(4, 1, 4, 1);
    clearFilters_ = new QToolButton(filterLine_);
    clearFilters_->setObjectName(QStringLiteral("ClearFilters"));
    clearFilters_->setText(QStringLiteral("Очистить фильтр"));
    clearFilters_->setToolTip(QStringLiteral("Снять фильтр со всех колонок"));
    filterText_ = new QLabel(filterLine_);
    filterText_->setObjectName(QStringLiteral("FilterText"));
    fl->addWidget(clearFilters_);
    fl->addWidget(filterText_, 1);
    filterLine_->hide();
    connect(clearFilters_, &QToolButton::clicked, this, [this] { ClearFilters(); });
    v->addWidget(filterLine_);

    footer_ = new PivotFooter(this);
    v->addWidget(footer_);
    footer_->setFixedHeight(footer_->sizeHint().height());

    // PreventContextMenu makes Qt deliver the right button as plain press and release events
    // instead of a context menu event. eventFilter can then decide on the release which menu
    // opens, whichever part of the grid was under the cursor.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(panel_), view_->viewport(),
                       static_cast<QWidget*>(header_->viewport()), static_cast<QWidget*>(footer_), filterLine_,
                       static_cast<QWidget*>(view_)}) {
        w->installEventFilter(this);
        w->setContextMenuPolicy(Qt::PreventContextMenu);
    }

    connect(header_, &QHeaderView::sectionResized, footer_, [this] {
        footer_->update();
        // Narrower or wider columns: the rows fit their text again.
        std::fill(fitted_.begin(), fitted_.end(), 0);
        // Waits for the event loop, so that rows are measured after the header has finished the
        // resize and not in the middle of it.
        QTimer::singleShot(0, this, [g = QPointer<PivotGrid>(this)] {
            if (g) g->FitVisibleRows();
        });
    });
    connect(header_, &QHeaderView::sectionMoved, footer_, [this] { footer_->update(); });
    // A hidden section reads as 0 wide: the width it last had on screen is kept for it.
    connect(header_, &QHeaderView::sectionResized, this, [this](int col, int, int width) {
        if (col >= 0 && col < kColumnCount && width > 0) shownWidth_[col] = width;
    });
    // RememberCurrent reads line numbers, so it has to run while they still match the old lines.
    connect(model_, &PivotModel::aboutToRebuild, this, [this] { RememberCurrent(); });
    connect(model_, &PivotModel::rowsUpdated, this, [this] { RevealKeptRows(); });
    connect(model_, &PivotModel::linesRebuilt, this, [this] {
        // The fitted marks go by line number and say nothing about the new lines, so they start
        // again with one zero for each. The footer texts are dropped too and worked out when
        // FooterText is next asked. Both happen before RestoreCurrent, which scrolls and asks for
        // rows to be fitted.
        fitted_.assign(static_cast<std::size_t>(model_->rowCount()), 0);
        std::fill(std::begin(footerValid_), std::end(footerValid_), false);
        RestoreCurrent();
        UpdatePanelHeight();
        UpdateFilterLine();
        panel_->update();
        footer_->update();
        header_->viewport()->update();
        QTimer::singleShot(0, this, [g = QPointer<PivotGrid>(this)] {
            if (g) g->FitVisibleRows();
        });
        emit linesChanged();
    });
    // The selection model was made by setModel above, so this connection has to come after it.
    // Another setModel call would give the view a new selection model without this handler.
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& cur) { OnCurrentLine(cur); });

    // The column chooser: the hidden columns, dragged back into the header (or double-clicked).
    chooser_ = new QWidget(this, Qt::Tool);
    chooser_->setObjectName(QStringLiteral("ColumnChooser"));
    chooser_->setWindowTitle(QStringLiteral("Выбор колонки"));
    auto* cl = new QVBoxLayout(chooser_);
    cl->setContentsMargins(2, 2, 2, 2);
    chooserList_ = new QListWidget(chooser_);
    chooserList_->setObjectName(QStringLiteral("ChooserList"));
    cl->addWidget(chooserList_);
    chooserList_->viewport()->installEventFilter(this);
    chooser_->resize(180, 220);
    connect(chooserList_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* it) { SetColumnShown(it->data(Qt::UserRole).toInt(), true); });

    filterPopup_ = new PivotFilterPopup(this);

    // These are only the wanted states. No header section is hidden until ApplyHeaderVisibility
    // runs, for example from SetTable or LoadLayout.
    for (int c = 0; c < kColumnCount; ++c) shown_[c] = kColumns[c].shown;
    UpdatePanelHeight();
}

// The grid does not delete the table. It takes itself off the listeners so that a later change of
// record does not call a grid that is gone, and it detaches the model before the child widgets are
// destroyed.
PivotGrid::~PivotGrid() {
    if (viewTable_) viewTable_->RemoveListener(this);
    model_->Attach(nullptr);
}

QTableView* PivotGrid::View() const { return view_; }
QHeaderView* PivotGrid::Header() const { return header_; }
QWidget* PivotGrid::GroupPanel() const { return panel_; }
QWidget* PivotGrid::Footer() const { return footer_; }

// Null is accepted and leaves the grid without a table. The starting width is 10 average
// characters for a numeric column and 25 for others, plus 8, or the caption with its filter button
// if that is wider: at 7 pixels a character, 78 and 183. This overwrites the widths of the
// columns, so a stored layout has to be loaded after the table is set.
void PivotGrid::SetTable(Table* view) {
    if (viewTable_) viewTable_->RemoveListener(this);
    viewTable_ = view;
    model_->Attach(view);
    if (viewTable_) viewTable_->AddListener(this);
    const QFontMetrics fm(font());
    for (int c = 0; c < kColumnCount; ++c) {
        const int chars = Data().IsNumeric(c) ? 10 : 25;
        const int caption = fm.horizontalAdvance(model_->headerData(c, Qt::Horizontal).toString()) + kFilterButton + 16;
        SetColumnWidth(c, std::max(chars * std::max(1, fm.averageCharWidth()) + 8, caption));
    }
    ApplyHeaderVisibility();
    FollowTable();
}

// Callers pass lambdas that hold their local variables by reference, and several look up new line
// numbers straight afterwards. The function therefore has to be run before Change returns; it must
// not be queued for later.
template <class F>
void PivotGrid::Change(F&& f) {
    // The hourglass for the whole change (grouping, sorting, filtering).
    const PivotData::Busy busy(Data());
    model_->Change(std::function<void()>(std::forward<F>(f)));
}

void PivotGrid::RefreshAll() { model_->Refresh(); }

// ---- columns ----------------------------------------------------------------------------------------------

void PivotGrid::ApplyHeaderVisibility() {
    // A column is in one of three places: in the header when it is shown and not grouped, on the
    // group panel when it is grouped, or in the chooser when it is neither. Grouping leaves shown_
    // alone, so this has to be called again after each change of shown_ or of the grouping.
    for (int c = 0; c < kColumnCount; ++c) header_->setSectionHidden(c, !shown_[c] || Data().IsGrouped(c));
    chooserList_->clear();
    // The chooser lists the hidden columns in their place order.
    for (int v = 0; v < header_->count(); ++v) {
        const int c = header_->logicalIndex(v);
        if (shown_[c] || Data().IsGrouped(c)) continue;
        auto* it = new QListWidgetItem(model_->headerData(c, Qt::Horizontal).toString(), chooserList_);
        it->setData(Qt::UserRole, c);
    }
    footer_->update();
}

// An unknown column or an unchanged state is ignored. The guard for the last column applies only
// to one that stands in the header: a grouped column can be switched off even when a single header
// column is left, because the header loses nothing by it.
void PivotGrid::SetColumnShown(int col, bool on) {
    if (col < 0 || col >= kColumnCount || shown_[col] == on) return;
    // The last column standing in the header stays: a grid without columns could not be got back.
    if (!on && HeaderColumns().size() <= 1 && !header_->isSectionHidden(col)) return;
    shown_[col] = on;
    ApplyHeaderVisibility();
}

// Gives logical column numbers from left to right as they stand on screen. If column 3 was dragged
// to the front of 0, 1, 2, 3, the result is 3, 0, 1, 2, without those that are hidden.
std::vector<int> PivotGrid::HeaderColumns() const {
    std::vector<int> out;
    for (int v = 0; v < header_->count(); ++v) {
        const int c = header_->logicalIndex(v);
        if (!header_->isSectionHidden(c)) out.push_back(c);
    }
    return out;
}

// The header reports 0 for a hidden section, which would be stored as the width or compared with
// the grid's. The last width on screen is given instead, or the header's default if there has been
// none.
int PivotGrid::ColumnWidth(int col) const {
    if (!header_->isSectionHidden(col)) return header_->sectionSize(col);
    return shownWidth_[col] > 0 ? shownWidth_[col] : header_->defaultSectionSize();
}

void PivotGrid::SetColumnWidth(int col, int width) {
    if (col < 0 || col >= kColumnCount) return;
    width = std::clamp(width, kMinWidth, kMaxWidth);
    // A hidden section takes the width for when it is shown again.
    header_->resizeSection(col, width);
    // Recorded here as well, because the header emits no sectionResized for a hidden section and
    // the handler in the constructor would miss the new width.
    shownWidth_[col] = width;
}

int PivotGrid::VisualIndex(int col) const { return header_->visualIndex(col); }

void PivotGrid::MoveColumn(int col, int visual) {
    // `visual` counts the columns standing in the header; the hidden ones keep their places.
    const std::vector<int> cols = HeaderColumns();
    // moveSection counts hidden sections too, so the place has to be turned into a visual index.
    // With sections X, Y, Z and Y hidden, place 1 is Z, whose visual index is 2. Places below the
    // first or past the last column are taken as the first or the last.
    int target;
    if (visual <= 0 || cols.empty())
        target = cols.empty() ? 0 : header_->visualIndex(cols.front());
    else if (static_cast<std::size_t>(visual) >= cols.size())
        target = header_->visualIndex(cols.back());
    else
        target = header_->visualIndex(cols[static_cast<std::size_t>(visual)]);
    const int from = header_->visualIndex(col);
    if (from < target && visual > 0 && static_cast<std::size_t>(visual) < cols.size()) --target;
    if (from != target) header_->moveSection(from, target);
    footer_->update();
}

void PivotGrid::SetColumnAlignment(int col, Qt::Alignment a) { model_->SetColumnAlignment(col, a | Qt::AlignVCenter); }

// ---- grouping, sorting, filters, summaries --------------------------------------------------------------------

void PivotGrid::GroupBy(int col, int level) {
    if (col < 0 || col >= kColumnCount || Data().IsGrouped(col)) return;
    // The header keeps at least one column.
    if (!header_->isSectionHidden(col) && HeaderColumns().size() <= 1) return;
    // A negative level, or one past the end, adds the column as the innermost group. With grouping
    // 4, 7, putting column 2 at level 1 gives 4, 2, 7.
    std::vector<int> g = Data().Grouping();
    if (level < 0 || static_cast<std::size_t>(level) > g.size()) level = static_cast<int>(g.size());
    g.insert(g.begin() + level, col);
    Change([&] { Data().SetGrouping(g); });
    // Has to follow the change, because it asks the data which columns are grouped now.
    ApplyHeaderVisibility();
}

void PivotGrid::Ungroup(int col, int visual) {
    if (!Data().IsGrouped(col)) return;
    std::vector<int> g = Data().Grouping();
    g.erase(std::find(g.begin(), g.end(), col));
    Change([&] { Data().SetGrouping(g); });
    // A column that leaves the grouping goes to the header even if it was switched off before, so
    // that it does not vanish into the chooser. The flag is set before the header is updated, and
    // the move comes last because MoveColumn looks only at columns standing in the header.
    shown_[col] = true;
    ApplyHeaderVisibility();
    if (visual >= 0) MoveColumn(col, visual);
}

// Works on a copy of the sort keys and hands it back whole. Shift flips a column in its place in
// the sort or adds it last as ascending, Ctrl removes it, and a plain click replaces the keys of
// columns that are not grouped. Keys of grouped columns survive a plain click, since they order
// the groups.
void PivotGrid::HeaderClick(int col, Qt::KeyboardModifiers mods) {
    std::vector<SortKey> keys = Data().Sort();
    auto it = std::find_if(keys.begin(), keys.end(), [col](const SortKey& k) { return k.column == col; });
    if (mods & Qt::ShiftModifier) {
        if (it != keys.end())
            it->descending = !it->descending;
        else
            keys.push_back({col, false});
    } else if (mods & Qt::ControlModifier) {
        // Ctrl+click takes the column out of the sort.
        if (it == keys.end()) return;
        keys.erase(it);
    } else {
        std::vector<SortKey> kept;
        for (const SortKey& k : keys)
            if (Data().IsGrouped(k.column)) kept.push_back(k);
        // A plain click reverses the direction only if this column was the one key besides those
        // of grouped columns. With G grouped and the sort G, A ascending, a click on A gives G, A
        // descending. From G, A, B the same click gives G, A ascending. `it` points into keys, so
        // it has to be read before keys is replaced.
        const bool only = keys.size() == kept.size() + 1 && it != keys.end();
        kept.push_back({col, only ? !it->descending : false});
        keys = kept;
    }
    Change([&] { Data().SetSort(keys); });
}

// Differs from a plain header click in that the direction is given. The column's own key is
// dropped even if it is grouped, so that it does not stand in the sort twice.
void PivotGrid::SortOnly(int col, bool descending) {
    std::vector<SortKey> keys;
    for (const SortKey& k : Data().Sort())
        if (Data().IsGrouped(k.column) && k.column != col) keys.push_back(k);
    keys.push_back({col, descending});
    Change([&] { Data().SetSort(keys); });
}

// A group column without a sort key counts as ascending, so its first flip adds a descending key.
void PivotGrid::FlipGroupSort(int col) {
    std::vector<SortKey> keys = Data().Sort();
    auto it = std::find_if(keys.begin(), keys.end(), [col](const SortKey& k) { return k.column == col; });
    if (it != keys.end())
        it->descending = !it->descending;
    else
        keys.push_back({col, true});
    Change([&] { Data().SetSort(keys); });
}

void PivotGrid::SetColumnFilter(int col, const std::vector<std::uint64_t>& keys) {
    Change([&] { Data().SetFilter(col, keys); });
}

void PivotGrid::ClearFilters() {
    Change([&] { Data().ClearFilters(); });
}

// Goes to the data directly and not through Change, since a total alters no lines. Only this
// column's cached text is dropped. The caller must pass a column from 0 to kColumnCount - 1, as it
// is used as an index here.
void PivotGrid::SetFooterSummary(int col, Summary s) {
    Data().SetSummary(col, s);
    footerValid_[col] = false;
    footer_->update();
}

QString PivotGrid::FooterText(int col) const {
    if (col < 0 || col >= kColumnCount || Data().GetSummary(col) == Summary::None) return {};
    // Worked out once per change of the rows or of the summary, not on every repaint.
    if (!footerValid_[col]) {
        const PivotData::Busy busy(Data());
        footerCache_[col] = QString::fromStdString(Data().FooterText(col));
        footerValid_[col] = true;
    }
    return footerCache_[col];
}

// Lines that are not group lines are ignored. The group's index is read before the change, while
// the line number still matches. Opening or closing adds or removes lines below the group line
// only, so the same number is used to make it current again.
void PivotGrid::ExpandLine(int line, bool on) {
    if (model_->KindOf(line) != PivotData::Kind::Group) return;
    const std::uint32_t g = Data().LineAt(static_cast<std::size_t>(line)).index;
    Change([&] { Data().SetExpanded(g, on); });
    SetCurrent(line);
}

void PivotGrid::UpdateFilterLine() {
    const bool any = Data().AnyFilter();
    filterLine_->setVisible(any);
    if (any) filterText_->setText(QStringLiteral("Фильтр: ") + QString::fromStdString(Data().FilterText()));
}

void PivotGrid::UpdatePanelHeight() { panel_->setFixedHeight(panel_->WantedHeight()); }

// ---- lines and the view table's current row -------------------------------------------------------------------

int PivotGrid::CurrentLine() const {
    const QModelIndex i = view_->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// Gives -1 also when the current cell lies in a hidden column, which happens when the column under
// the cursor is grouped or switched off.
int PivotGrid::FocusedColumn() const {
    const QModelIndex i = view_->currentIndex();
    if (!i.isValid() || header_->isSectionHidden(i.column())) return -1;
    return i.column();
}

// A line out of range is ignored. Without a column the current one is kept, and if that is hidden
// the first header column is taken. The whole selection is replaced by this one line, so callers
// that want to keep more must note it before and call SelectAgain after. The move also reaches
// OnCurrentLine, which takes the table along unless settingCurrent_ is set.
void PivotGrid::SetCurrent(int line, int col) {
    if (line < 0 || line >= model_->rowCount()) return;
    if (col < 0) col = view_->currentIndex().isValid() ? view_->currentIndex().column() : -1;
    if (col < 0 || header_->isSectionHidden(col)) {
        const auto cols = HeaderColumns();
        col = cols.empty() ? 0 : cols.front();
    }
    const QModelIndex idx = model_->index(line, col);
    view_->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view_->scrollTo(idx);
    // The rows scrolled into sight grow to fit their text afterwards and may push this one out
    // of sight again: it is brought back once they have grown.
    keepCurrentInSight_ = true;
    QTimer::singleShot(0, this, [g = QPointer<PivotGrid>(this)] {
        if (g) g->FitVisibleRows();
    });
}

// The lines come out in ascending order and without repeats, because selectedRows promises no
// order and callers work from top to bottom.
std::vector<std::size_t> PivotGrid::SelectedLines() const {
    std::vector<std::size_t> out;
    for (const QModelIndex& i : view_->selectionModel()->selectedRows())
        out.push_back(static_cast<std::size_t>(i.row()));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void PivotGrid::MoveTableToCurrent() { OnCurrentLine(view_->currentIndex()); }

// Returns the target's place in the ordered rows, or -1 if there is nowhere to go. CanMoveRecord
// and MoveRecord both ask here, so a move reported as possible and the move made follow the same
// rule.
int PivotGrid::TargetPlace(RecordMove m) const {
    if (!viewTable_ || !viewTable_->Active()) return -1;
    const PivotData& d = Data();
    const int n = static_cast<int>(d.OrderedRows().size());
    if (n == 0) return -1;
    // Where the grid stands: `before` rows of the order lie ahead of it; on a data row that row
    // is the one at `before`. A group line stands before its first row, a group's footer line
    // after its last.
    int before = 0;
    bool onRow = false;
    const int line = CurrentLine();
    if (line >= 0 && static_cast<std::size_t>(line) < d.LineCount()) {
        const PivotData::Line l = d.LineAt(static_cast<std::size_t>(line));
        if (l.kind == PivotData::Kind::Data) {
            before = d.PlaceOfRow(l.index);
            onRow = before >= 0;
            before = std::max(before, 0);
        } else if (l.index < d.Groups().size()) {
            const PivotData::Group& g = d.Groups()[l.index];
            before = static_cast<int>(l.kind == PivotData::Kind::Group ? g.begin : g.end);
        }
    }
    // On the data row at place 3, Prior gives 2 and Next 4. On the line of a group that begins at
    // 3, Prior gives 2 and Next 3, its first row. On the footer line of a group that ends at 7,
    // they give 6 and 7. Prior from place 0 gives -1, as do First and Last when the grid already
    // stands on that row.
    switch (m) {
    case RecordMove::First: return onRow && before == 0 ? -1 : 0;
    case RecordMove::Prior: return before - 1;
    case RecordMove::Next: {
        const int to = onRow ? before + 1 : before;
        return to < n ? to : -1;
    }
    case RecordMove::Last: return onRow && before == n - 1 ? -1 : n - 1;
    }
    return -1;
}

bool PivotGrid::CanMoveRecord(RecordMove m) const { return TargetPlace(m) >= 0; }

void PivotGrid::MoveRecord(RecordMove m) {
    if (!viewTable_ || !viewTable_->Active()) return;
    // Waiting changes are taken in first, because they can shift the places that TargetPlace
    // counts.
    if (Data().Pending()) model_->Refresh();
    const int place = TargetPlace(m);
    if (place < 0) return;
    const std::uint32_t row = Data().OrderedRows()[static_cast<std::size_t>(place)];
    int line = Data().LineOfRow(row);
    // A row inside a closed group has no line. Its groups are opened and the line is looked up
    // again, since the numbers have changed.
    if (line < 0) {
        Change([&] { Data().Reveal(row); });
        line = Data().LineOfRow(row);
    }
    if (line < 0) return;
    // The grid moves, and the table with it (OnCurrentLine).
    SetCurrent(line);
    // SetCurrent sets off no signal if that line was current already, while the table may stand on
    // another record. The direct call covers this case and does nothing when the table is in
    // place.
    MoveTableToCurrent();
}

// Takes the table to the record of the grid's line. It does nothing while the grid itself is
// following the table, and group and footer lines have no row, so the table stays where it is on
// them.
void PivotGrid::OnCurrentLine(const QModelIndex& current) {
    if (settingCurrent_ || !current.isValid() || !viewTable_) return;
    const int row = model_->RowOf(current.row());
    if (row < 0) return;
    const Bookmark b = Data().BookmarkOf(static_cast<std::uint32_t>(row));
    if (!viewTable_->BookmarkValid(b)) return;
    const Bookmark now = viewTable_->GetBookmark();
    // The table already stands on this record. Going there again would only notify its listeners
    // for nothing.
    if (now.slot == b.slot && now.seq == b.seq) return;
    // Set while the table moves, so that the notice coming back through CurrentChanged does not
    // make the grid follow its own move. If the move throws, the message goes to OnError, the flag
    // is cleared, and the grid's line is not moved back here.
    movingTable_ = true;
    try {
        viewTable_->GotoBookmark(b);
    } catch (const std::exception& e) {
        if (OnError) OnError(QString::fromUtf8(e.what()));
    }
    movingTable_ = false;
}

void PivotGrid::CurrentChanged() {
    if (movingTable_) return;
    // After the change has been made (the rules move the view table while they work).
    QTimer::singleShot(0, this, [g = QPointer<PivotGrid>(this)] {
        if (g) g->FollowTable();
    });
}

// Several calls may be queued by CurrentChanged. The later ones end early, because the grid then
// stands on the table's row. A record that has no row in the grid leaves the current line alone.
void PivotGrid::FollowTable() {
    if (!viewTable_ || !viewTable_->Active()) return;
    if (Data().Pending()) model_->Refresh();
    const int row = Data().RowOfBookmark(viewTable_->GetBookmark());
    if (row < 0) return;
    const int cur = CurrentLine();
    if (cur >= 0 && model_->RowOf(cur) == row) return;
    int line = Data().LineOfRow(static_cast<std::uint32_t>(row));
    // Opening groups can only help when there is a grouping. Without one, a row that has no line
    // is not listed at all, for instance because of a filter.
    if (line < 0 && !Data().Grouping().empty()) {
        Change([&] { Data().Reveal(static_cast<std::uint32_t>(row)); });
        line = Data().LineOfRow(static_cast<std::uint32_t>(row));
    }
    if (line < 0) return;
    // The grid follows the table's record; rows selected besides stay selected.
    const KeptSelection kept = SelectionToKeep();
    // The selection was noted above because SetCurrent replaces it. The flag keeps OnCurrentLine
    // from sending the table anywhere while the grid catches up with it.
    settingCurrent_ = true;
    SetCurrent(line);
    settingCurrent_ = false;
    SelectAgain(kept);
}

// A data row is kept by its row number. A group is kept as its first row and its level, because
// its index may belong to another group after the rebuild. If all three stay -1, RestoreCurrent
// falls back on the table's record.
void PivotGrid::RememberCurrent() {
    keepSelection_ = SelectionToKeep();
    keepRow_ = keepGroupRow_ = keepGroupLevel_ = -1;
    keepCol_ = view_->currentIndex().isValid() ? view_->currentIndex().column() : -1;
    const int line = CurrentLine();
    if (line < 0 || static_cast<std::size_t>(line) >= Data().LineCount()) return;
    const PivotData::Line l = Data().LineAt(static_cast<std::size_t>(line));
    if (l.kind == PivotData::Kind::Data) {
        keepRow_ = static_cast<int>(l.index);
    } else if (l.index < Data().Groups().size()) {
        const auto& g = Data().Groups()[l.index];
        if (g.begin < Data().OrderedRows().size()) {
            keepGroupRow_ = static_cast<int>(Data().OrderedRows()[g.begin]);
            keepGroupLevel_ = g.level;
        }
    }
}

// Tries in turn the row's own line, the line of its innermost group if that group is closed, the
// remembered group, the table's record, and the top line. With two grouping columns the innermost
// level is 1. The table's record is not tried when a data row was remembered. A grid without lines
// is left with nothing current.
void PivotGrid::RestoreCurrent() {
    int line = -1;
    if (keepRow_ >= 0) {
        line = Data().LineOfRow(static_cast<std::uint32_t>(keepRow_));
        if (line < 0)
            line = Data().GroupLineOfRow(static_cast<std::uint32_t>(keepRow_),
                                         static_cast<int>(Data().Grouping().size()) - 1);
    } else if (keepGroupRow_ >= 0) {
        line = Data().GroupLineOfRow(static_cast<std::uint32_t>(keepGroupRow_), keepGroupLevel_);
    }
    // Else (nothing was current, or a group row whose grouping has gone) the table's record.
    if (line < 0 && keepRow_ < 0 && viewTable_ && viewTable_->Active()) {
        const int row = Data().RowOfBookmark(viewTable_->GetBookmark());
        if (row >= 0) line = Data().LineOfRow(static_cast<std::uint32_t>(row));
    }
    if (line < 0 && model_->rowCount() > 0) line = 0;
    if (line < 0) return;
    // The flag is up only while the old position is put back, so that a rebuild does not move the
    // table. It has to be down again before the last call in this method, which may need to move
    // it. If the remembered row is merely inside a closed group, that call finds a group line and
    // leaves the table alone.
    settingCurrent_ = true;
    SetCurrent(line, keepCol_);
    settingCurrent_ = false;
    SelectAgain(keepSelection_);
    // The row that was current is still there but no longer shown (a filter hides it): the grid
    // stands on another row now, and the table goes there too, so that the row shown as current
    // is the one "Редактировать" opens.
    if (keepRow_ >= 0 && Data().LineOfRow(static_cast<std::uint32_t>(keepRow_)) < 0 &&
        Data().RowOfBookmark(Data().BookmarkOf(static_cast<std::uint32_t>(keepRow_))) == keepRow_)
        OnCurrentLine(view_->currentIndex());
}

// A selection that is just the current line is reported as nothing to keep: SetCurrent selects
// that line anyway, and keeping it would leave the old line selected after a move. Rows are held
// as bookmarks, groups as the bookmark of their first row and a level. Selected group footer lines
// are dropped.
PivotGrid::KeptSelection PivotGrid::SelectionToKeep() const {
    KeptSelection k;
    const std::vector<std::size_t> lines = SelectedLines();
    if (lines.empty() || (lines.size() == 1 && static_cast<int>(lines.front()) == CurrentLine())) return k;
    const PivotData& d = Data();
    for (std::size_t line : lines) {
        if (line >= d.LineCount()) continue;
        const PivotData::Line l = d.LineAt(line);
        if (l.kind == PivotData::Kind::Data) {
            k.rows.push_back(d.BookmarkOf(l.index));
        } else if (l.kind == PivotData::Kind::Group && l.index < d.Groups().size()) {
            const PivotData::Group& g = d.Groups()[l.index];
            if (g.begin < d.OrderedRows().size()) k.groups.push_back({d.BookmarkOf(d.OrderedRows()[g.begin]), g.level});
        }
    }
    k.kept = true;
    return k;
}

// Rows that are gone or have no line are left out, as are groups whose level the grouping no
// longer has. If nothing is left, the line chosen by SetCurrent stays selected. The selection is
// replaced but the current cell does not move.
void PivotGrid::SelectAgain(const KeptSelection& k) {
    if (!k.kept) return;
    const PivotData& d = Data();
    std::vector<int> lines;
    for (const Bookmark& b : k.rows) {
        const int row = d.RowOfBookmark(b);
        if (row >= 0) lines.push_back(d.LineOfRow(static_cast<std::uint32_t>(row)));
    }
    for (const auto& [b, level] : k.groups) {
        const int row = d.RowOfBookmark(b);
        if (row >= 0 && level < static_cast<int>(d.Grouping().size()))
            lines.push_back(d.GroupLineOfRow(static_cast<std::uint32_t>(row), level));
    }
    lines.erase(std::remove(lines.begin(), lines.end(), -1), lines.end());
    if (lines.empty()) return;
    std::sort(lines.begin(), lines.end());
    // Neighbouring lines go in as one range.
    const int last = model_->columnCount() - 1;
    QItemSelection sel;
    for (std::size_t i = 0; i < lines.size();) {
        std::size_t j = i + 1;
        while (j < lines.size() && lines[j] <= lines[j - 1] + 1) ++j;
        sel.select(model_->index(lines[i], 0), model_->index(lines[j - 1], last));
        i = j;
    }
    view_->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Reads keepSelection_, so it relies on RememberCurrent having run for the same rebuild. It is
// called from the model's own signal and therefore opens groups straight on the data, not through
// Change as the other methods do.
void PivotGrid::RevealKeptRows() {
    // A row that changed elsewhere may land in a group not opened yet (its crew renamed): the
    // planner selected it, so its group opens. Groups the planner closes stay closed.
    if (!keepSelection_.kept || Data().Grouping().empty()) return;
    for (const Bookmark& b : keepSelection_.rows) {
        const int row = Data().RowOfBookmark(b);
        if (row >= 0 && Data().LineOfRow(static_cast<std::uint32_t>(row)) < 0)
            Data().Reveal(static_cast<std::uint32_t>(row));
    }
}

// The new font has to be set on the parts before this call, since the heights are measured from
// the fonts they have now.
void PivotGrid::FontChanged() {
    const QFontMetrics fm(view_->font());
    view_->verticalHeader()->setMinimumSectionSize(fm.height() + 2);
    view_->verticalHeader()->setDefaultSectionSize(fm.height() + 4);
    footer_->setFixedHeight(footer_->sizeHint().height());
    UpdatePanelHeight();
    // Every row fits its text again in the new font.
    model_->Refresh();
}

void PivotGrid::FitVisibleRows() {
    FitRowsInSight();
    if (!keepCurrentInSight_) return;
    // Cleared before the work, so that later calls, such as those after a column resize, fit rows
    // without pulling the view back to the current line.
    keepCurrentInSight_ = false;
    // Each scroll may bring rows into sight that grow in turn: a few rounds settle it.
    for (int round = 0; round < 8; ++round) {
        const QModelIndex cur = view_->currentIndex();
        if (!cur.isValid()) return;
        const QRect r = view_->visualRect(cur);
        if (r.isValid() && r.top() >= 0 && r.bottom() < view_->viewport()->height()) return;
        // Rows have just grown, and a scroll bar cannot go past its maximum. Its range is brought
        // up to date first, or a line near the end might stay out of reach.
        view_->UpdateScrollRange();
        view_->scrollTo(cur);
        // If no row grew, another round would end in the same place. This also ends the loop for a
        // row taller than the viewport, which can never be wholly in sight.
        if (!FitRowsInSight()) return;
    }
}

// Measures only lines in sight that are not marked yet, which keeps a long grid quick to show.
// Returns true if a height changed, which tells FitVisibleRows that the current line may have been
// pushed away.
bool PivotGrid::FitRowsInSight() {
    const int n = model_->rowCount();
    if (n == 0) return false;
    bool changed = false;
    if (fitted_.size() != static_cast<std::size_t>(n)) fitted_.assign(static_cast<std::size_t>(n), 0);
    const int first = std::max(0, view_->rowAt(0));
    int last = view_->rowAt(view_->viewport()->height() - 1);
    if (last < 0)
        last = std::min(
            n - 1, first + view_->viewport()->height() / std::max(1, view_->verticalHeader()->defaultSectionSize()));
    for (int line = first; line <= last && line < n; ++line) {
        if (fitted_[static_cast<std::size_t>(line)]) continue;
        fitted_[static_cast<std::size_t>(line)] = 1;
        // Rows grow to fit their text; group rows keep one line.
        const int base = view_->verticalHeader()->defaultSectionSize();
        // With a default of 20, a data row whose text needs 52 pixels gets 52, and one that needs
        // 15 stays at 20. Group and group footer lines get 24.
        const int h = model_->KindOf(line) == PivotData::Kind::Data ? std::max(base, view_->RowHint(line)) : base + 4;
        if (h != view_->rowHeight(line)) {
            view_->setRowHeight(line, h);
            changed = true;
        }
    }
    return changed;
}

// ---- hit test and the right-click rule ------------------------------------------------------------------------

PivotGrid::Hit PivotGrid::HitTest(const QPoint& global, int* col) const {
    // Takes a screen position because the event may come from any of the watched widgets, each
    // with its own coordinates. In the header the column is -1 to the side of the last section,
    // and the footer counts as hit only over a column.
    if (col) *col = -1;
    const QPoint hp = header_->viewport()->mapFromGlobal(global);
    if (header_->isVisible() && header_->viewport()->rect().contains(hp)) {
        if (col) *col = header_->logicalIndexAt(hp.x());
        return Hit::Header;
    }
    const QPoint fp = footer_->mapFromGlobal(global);
    if (footer_->rect().contains(fp)) {
        const int c = footer_->ColumnAt(fp.x());
        if (col) *col = c;
        return c >= 0 ? Hit::Footer : Hit::Other;
    }
    const QPoint vp = view_->viewport()->mapFromGlobal(global);
    if (view_->viewport()->rect().contains(vp)) {
        const int line = view_->rowAt(vp.y());
        if (line >= 0 && model_->KindOf(line) == PivotData::Kind::GroupFooter) return Hit::GroupFooter;
    }
    return Hit::Other;
}

// Opens a menu only for a plain right click. The buttons reported with a release no longer include
// the one released, so anything left means that another button is still down. The menus are shared
// between grids, hence SetColumn before each popup. A group footer line gets no menu, and the
// empty part of the header is treated like the rest of the window.
void PivotGrid::RightRelease(const QPoint& global, Qt::KeyboardModifiers mods, Qt::MouseButtons held) {
    if (mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) return;
    if (held != Qt::NoButton) return;
    int col = -1;
    switch (HitTest(global, &col)) {
    case Hit::Header:
        if (col < 0) break;
        TdxDBGridPopupMenuManager::Instance().HeaderMenu()->SetColumn(this, col);
        TdxDBGridPopupMenuManager::Instance().HeaderMenu()->popup(global);
        return;
    case Hit::Footer:
        TdxDBGridPopupMenuManager::Instance().FooterMenu()->SetColumn(this, col);
        TdxDBGridPopupMenuManager::Instance().FooterMenu()->popup(global);
        return;
    case Hit::GroupFooter: return;
    case Hit::Other: break;
    }
    if (OnOtherRightClick) OnOtherRightClick(global);
}

bool PivotGrid::eventFilter(QObject* watched, QEvent* event) {
    // The filter is installed on the grid's parts before the chooser is built, so events can
    // arrive here while there is no list yet.
    if (!chooserList_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::RightButton && watched != chooserList_->viewport()) {
            RightRelease(me->globalPosition().toPoint(), me->modifiers(), me->buttons());
            // The release ends here, so the widget under the cursor does not act on it as well.
            // Presses are passed on.
            return true;
        }
    }
    if (watched == chooserList_->viewport()) {
        // Dragging a hidden column from the chooser back into the header.
        int& dragCol = chooserDragCol_;
        QPoint& pressAt = chooserPressAt_;
        if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            QListWidgetItem* it = chooserList_->itemAt(me->position().toPoint());
            // Only a left press on an entry can start a drag. Any other press sets -1, which also
            // drops a drag left unfinished.
            dragCol = (it && me->button() == Qt::LeftButton) ? it->data(Qt::UserRole).toInt() : -1;
            pressAt = me->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease && dragCol >= 0) {
            auto* me = static_cast<QMouseEvent*>(event);
            const int col = dragCol;
            dragCol = -1;
            // A shorter movement is a click and is passed on, so that the double click that shows
            // a column still works. A real drag is swallowed below even if it ended outside the
            // header.
            if ((me->position().toPoint() - pressAt).manhattanLength() >= QApplication::startDragDistance()) {
                const QPoint global = me->globalPosition().toPoint();
                const QPoint hp = header_->viewport()->mapFromGlobal(global);
                if (header_->viewport()->rect().adjusted(0, -8, 0, 8).contains(hp)) {
                    // Counts the header columns whose middle lies left of the pointer. With three
                    // columns 100 wide and the pointer at 160, the middles are at 50, 150 and 250,
                    // so the count is 2.
                    int visual = 0;
                    for (int c : HeaderColumns())
                        if (header_->sectionViewportPosition(c) + header_->sectionSize(c) / 2 < hp.x()) ++visual;
                    SetColumnShown(col, true);
                    MoveColumn(col, visual);
                }
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- dropping a dragged column --------------------------------------------------------------------------------

void PivotGrid::DropColumn(int col, bool fromPanel, const QPoint& global) {
    // The group panel is checked before the header, whose target area is widened by a few pixels
    // up and down to make it easier to hit. With fromPanel set, the column must be one of the
    // grouping columns, because it is looked up and erased without a check.
    const QPoint pp = panel_->mapFromGlobal(global);
    const QPoint hp = header_->viewport()->mapFromGlobal(global);
    auto headerPlace = [&] {
        int visual = 0;
        for (int c : HeaderColumns())
            if (c != col && header_->sectionViewportPosition(c) + header_->sectionSize(c) / 2 < hp.x()) ++visual;
        return visual;
    };
    if (panel_->rect().contains(pp)) {
        const int level = panel_->LevelAt(pp.x());
        if (!fromPanel) {
            GroupBy(col, level);
        } else {
            // Another place among the grouping levels.
            std::vector<int> g = Data().Grouping();
            const auto it = std::find(g.begin(), g.end(), col);
            int from = static_cast<int>(it - g.begin());
            g.erase(it);
            // The level was counted with the column still in the list, so places after it move
            // down by one when it is taken out. With A, B, C and A dropped at level 2, the list
            // becomes B, C and A goes in at 1, giving B, A, C.
            int to = level > from ? level - 1 : level;
            to = std::clamp(to, 0, static_cast<int>(g.size()));
            g.insert(g.begin() + to, col);
            // A column dropped back on its own place leaves the list as it was, and the lines are
            // not rebuilt for nothing.
            if (g != Data().Grouping()) Change([&] { Data().SetGrouping(g); });
            UpdatePanelHeight();
            panel_->update();
        }
        return;
    }
    if (header_->viewport()->rect().adjusted(0, -4, 0, 8).contains(hp)) {
        if (fromPanel)
            Ungroup(col, headerPlace());
        else
            MoveColumn(col, headerPlace());
        return;
    }
    // Dropped anywhere else: a grouped column leaves the grouping, a header column is hidden.
    if (fromPanel)
        Ungroup(col);
    else
        SetColumnShown(col, false);
}

// ---- the hint ---------------------------------------------------------------------------------------------------

QString PivotGrid::HintText() { return kHint; }

bool PivotGrid::HintShown() const { return Data().Grouping().empty(); }

QRect PivotGrid::HintRect() const {
    const QFontMetrics fm(panel_->font());
    const int top = (panel_->height() - fm.height()) / 2;
    return QRect(10, top, fm.horizontalAdvance(kHint), fm.height());
}

// ---- widths
// ----------------------------------------------------------------------------------------------------------

std::vector<std::uint32_t> PivotGrid::FitSample() {
    // Waiting changes are taken in first, so that the row numbers collected here are current ones.
    // A row in sight may be in the sample twice, which costs little because FitWidths measures a
    // repeated text once.
    if (Data().Pending()) model_->Refresh();
    const PivotData& d = Data();
    // As Qt's own views measure a big model: the rows in sight, and rows spread evenly over all
    // the rows the grid orders (those in closed groups too), one in every n / kFitSample.
    std::vector<std::uint32_t> rows;
    const int lines = model_->rowCount();
    if (lines > 0) {
        const int first = std::max(0, view_->rowAt(0));
        int last = view_->rowAt(view_->viewport()->height() - 1);
        if (last < 0) last = lines - 1;
        for (int line = first; line <= last && line < lines; ++line)
            if (const int row = model_->RowOf(line); row >= 0) rows.push_back(static_cast<std::uint32_t>(row));
    }
    const std::vector<std::uint32_t>& ordered = d.OrderedRows();
    const std::size_t n = ordered.size(), take = std::min(n, kFitSample);
    // With 10 rows and 4 to take, the places are 0, 2, 5 and 7. Multiplying before dividing
    // spreads them over the whole order. If there are no more rows than the limit, each is taken
    // once.
    for (std::size_t i = 0; i < take; ++i) rows.push_back(ordered[i * n / take]);
    return rows;
}

// Returns the widths in the order of cols. The caption with room for the filter button is the
// least a column gets, so an empty grid still gives usable widths. A column must not appear in
// cols twice, because its text is moved away when it is measured; RowTexts fills the texts again
// for the next row.
std::vector<int> PivotGrid::FitWidths(const std::vector<int>& cols) {
    const PivotData::Busy busy(Data());
    const std::vector<std::uint32_t> rows = FitSample();
    const QFontMetrics fm(view_->font()), hm(header_->font());
    std::vector<int> w;
    for (int c : cols)
        w.push_back(hm.horizontalAdvance(model_->headerData(c, Qt::Horizontal).toString()) + kFilterButton + 16);
    // Neighbouring rows mostly repeat a text: each is measured once.
    std::vector<std::unordered_set<std::string>> seen(cols.size());
    std::string texts[kColumnCount];
    for (std::uint32_t r : rows) {
        Data().RowTexts(r, texts);
        for (std::size_t k = 0; k < cols.size(); ++k) {
            std::string& text = texts[cols[k]];
            if (!seen[k].insert(text).second) continue;
            w[k] = std::max(w[k], fm.horizontalAdvance(QString::fromStdString(ReplaceCount(std::move(text)))) + 10);
        }
    }
    return w;
}

void PivotGrid::BestFit(int col) {
    if (col < 0 || col >= kColumnCount) return;
    SetColumnWidth(col, FitWidths({col}).front());
}

// Measures the columns in one call, so the sample is built and its texts are read once, not once
// for each column. Hidden columns get a width too, ready for when they are shown.
void PivotGrid::BestFitAll() {
    std::vector<int> cols(kColumnCount);
    for (int c = 0; c < kColumnCount; ++c) cols[static_cast<std::size_t>(c)] = c;
    const std::vector<int> w = FitWidths(cols);
    for (int c = 0; c < kColumnCount; ++c) SetColumnWidth(c, w[static_cast<std::size_t>(c)]);
}

// Cuts down columns at least as wide as the grid, so that their right border can be reached with
// the mouse. In a grid 800 wide, a column of 900 becomes 790. The grid needs its real size by
// then, since width() is the measure.
void PivotGrid::FitColumnsToGrid() {
    const int gw = width();
    for (int c = 0; c < kColumnCount; ++c)
        if (ColumnWidth(c) >= gw) SetColumnWidth(c, gw - 10);
}

// ---- the chooser and the filter ------------------------------------------------------------------------------------

bool PivotGrid::ChooserOpen() const { return chooser_->isVisible(); }

void PivotGrid::ToggleChooser() {
    if (chooser_->isVisible()) {
        chooser_->hide();
        return;
    }
    // Fills the list afresh, because moving a column in the header changes the order of places
    // without updating the chooser.
    ApplyHeaderVisibility();
    // Opens 20 pixels in from the grid's right edge and 40 below its top. With a grid 800 wide and
    // a chooser of 180 that is 600 from the left, and in a narrow grid it is 0.
    chooser_->move(mapToGlobal(QPoint(std::max(0, width() - chooser_->width() - 20), 40)));
    chooser_->show();
    chooser_->raise();
}

void PivotGrid::OpenFilter(int col, const QPoint& global) { filterPopup_->Open(col, global); }

// ---- stored layout
// ------------------------------------------------------------------------------------------------------

void PivotGrid::SetLayoutStore(const QString& iniFile, const QString& section) {
    // Has to be set before SaveLayout or LoadLayout is called. If either name is empty, both do
    // nothing.
    layoutFile_ = iniFile;
    layoutSection_ = section;
}

// Stores each column under its field name, so the values do not depend on column numbers. The
// place is the visual index with hidden columns counted. Visibility comes from shown_ and not from
// the header, so a grouped column is still stored as visible. Grouping, filters and footer totals
// are not stored.
void PivotGrid::SaveLayout() {
    if (layoutFile_.isEmpty() || layoutSection_.isEmpty()) return;
    QList<std::pair<QString, QString>> values;
    for (int c = 0; c < kColumnCount; ++c) {
        const QString name = QString::fromLatin1(kColumns[c].field);
        values.append({name + QStringLiteral(".Index"), QString::number(header_->visualIndex(c))});
        values.append({name + QStringLiteral(".Width"), QString::number(ColumnWidth(c))});
        values.append({name + QStringLiteral(".Visible"), shown_[c] ? QStringLiteral("1") : QStringLiteral("0")});
    }
    // Sort keys are joined in order of weight, such as FIELD1:A;FIELD2:D for ascending and then
    // descending. An empty sort is written too, which LoadLayout tells apart from a missing entry.
    QStringList sort;
    for (const SortKey& k : Data().Sort())
        sort << QString::fromLatin1(kColumns[k.column].field) +
                    (k.descending ? QStringLiteral(":D") : QStringLiteral(":A"));
    values.append({QStringLiteral("Sort"), sort.join(QLatin1Char(';'))});
    values.append({QStringLiteral("RowHeight"), QString::number(view_->verticalHeader()->defaultSectionSize())});
    values.append({QStringLiteral("HeaderRows"), QStringLiteral("1")});
    values.append({QStringLiteral("GridLines"), view_->showGrid() ? QStringLiteral("1") : QStringLiteral("0")});
    values.append({QStringLiteral("BandWidth"), QString::number(header_->length())});
    IniSettings(layoutFile_, layoutSection_).WriteAll(values);
}

// A missing, unreadable or out of range value leaves the setting it belongs to as it is, so a
// damaged or partial layout does no more than lose those entries.
void PivotGrid::LoadLayout() {
    if (layoutFile_.isEmpty() || layoutSection_.isEmpty()) return;
    const IniSettings ini(layoutFile_, layoutSection_);
    std::vector<std::pair<int, int>> order;
    for (int c = 0; c < kColumnCount; ++c) {
        const QString name = QString::fromLatin1(kColumns[c].field);
        bool ok = false;
        const int w = ini.Read(name + QStringLiteral(".Width")).toInt(&ok);
        if (ok && w >= kMinWidth && w <= kMaxWidth) SetColumnWidth(c, w);
        const QString vis = ini.Read(name + QStringLiteral(".Visible"));
        if (vis == QLatin1String("0"))
            shown_[c] = false;
        else if (vis == QLatin1String("1"))
            shown_[c] = true;
        const int pos = ini.Read(name + QStringLiteral(".Index")).toInt(&ok);
        // A column without a usable place sorts after those that have one, in column order: with 5
        // columns, column 3 gets 8. If two columns claim the same place, the lower column number
        // comes first.
        order.push_back({ok && pos >= 0 && pos < kColumnCount ? pos : kColumnCount + c, c});
    }
    // A layout that hides every column would leave nothing in the header to work with, so the
    // first one is shown.
    if (std::none_of(std::begin(shown_), std::end(shown_), [](bool b) { return b; })) shown_[0] = true;
    std::stable_sort(order.begin(), order.end());
    // Filled from left to right. The column for place v still stands at v or further right, so
    // moving it does not disturb the places already set.
    for (int v = 0; v < kColumnCount; ++v)
        header_->moveSection(header_->visualIndex(order[static_cast<std::size_t>(v)].second), v);
    bool ok = false;
    const int rh = ini.Read(QStringLiteral("RowHeight")).toInt(&ok);
    if (ok && rh >= 8 && rh <= 400) view_->verticalHeader()->setDefaultSectionSize(rh);
    const QString lines = ini.Read(QStringLiteral("GridLines"));
    if (!lines.isEmpty()) view_->setShowGrid(lines != QLatin1String("0"));
    // Without the entry the present sort stays, while an empty entry clears it. Parts naming an
    // unknown field are skipped, and a direction other than D counts as ascending.
    if (ini.Contains(QStringLiteral("Sort"))) {
        std::vector<SortKey> keys;
        for (const QString& part : ini.Read(QStringLiteral("Sort")).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const int c = ColumnOfField(part.section(QLatin1Char(':'), 0, 0).toStdString());
            if (c >= 0) keys.push_back({c, part.section(QLatin1Char(':'), 1, 1) == QLatin1String("D")});
        }
        Change([&] { Data().SetSort(keys); });
    }
    // Comes last, once shown_ and the places are settled, because it hides the sections and lists
    // the chooser in place order.
    ApplyHeaderVisibility();
}

}   // namespace nb::pivot
