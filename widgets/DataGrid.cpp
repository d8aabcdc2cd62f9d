#include "widgets/DataGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QValidator>

#include <algorithm>
#include <cmath>
#include <functional>

#include "data/Dialogs.h"
#include "data/table/Codec.h"
#include "widgets/DataEditors.h"
#include "widgets/ErrorGuard.h"
#include "widgets/IniSettings.h"
#include "widgets/Messages.h"

namespace nb {

// Display order of the grid: the table's own order, or the sort keys chosen by header clicks.
// Ties keep the table's order, so a sort by one column is stable.
class GridSortModel : public QSortFilterProxyModel {
public:
    explicit GridSortModel(QObject* parent) : QSortFilterProxyModel(parent) {}
    TableModel* table = nullptr;
    std::vector<GridSortKey> keys;

    // A whole sort reads every row's key values once instead of twice per comparison; the
    // rows sorted in later one by one (inserts, edits) read theirs from the table.
    void SortNow(const std::function<void()>& sort) {
        const int n = table->rowCount();
        cache_.assign(keys.size(), {});
        for (size_t k = 0; k < keys.size(); ++k) {
            cache_[k].reserve(static_cast<size_t>(n));
            for (int r = 0; r < n; ++r) cache_[k].push_back(table->ValueAt(r, keys[k].column));
        }
        cached_ = true;
        try {
            sort();
            rowCount();   // the mapping is built now, while the values are at hand
        } catch (...) {
            cached_ = false;
            cache_.clear();
            throw;
        }
        cached_ = false;
        cache_.clear();
    }

protected:
    bool filterAcceptsRow(int, const QModelIndex&) const override { return true; }
    bool lessThan(const QModelIndex& l, const QModelIndex& r) const override {
        const size_t a = static_cast<size_t>(l.row()), b = static_cast<size_t>(r.row());
        const bool useCache = cached_ && !cache_.empty() && a < cache_[0].size() && b < cache_[0].size();
        for (size_t k = 0; k < keys.size(); ++k) {
            const int c = useCache ? TableModel::CompareValues(cache_[k][a], cache_[k][b])
                                   : table->Compare(l.row(), r.row(), keys[k].column);
            if (c != 0) return keys[k].order == Qt::AscendingOrder ? c < 0 : c > 0;
        }
        return l.row() < r.row();
    }

private:
    bool cached_ = false;
    std::vector<std::vector<Variant>> cache_;
};

// What a number field can hold, while it is typed: an optional minus sign, digits, and for a
// decimal field one decimal comma or point followed by no more places than the field keeps.
// The whole part is limited to the digits the field can hold; a value still too large for
// the field (an integer over its range) is refused with the field's own message when written.
class NumberValidator : public QValidator {
public:
    static NumberValidator* For(const FieldDef& d, QObject* parent) {
        switch (d.type) {
        case FieldType::Integer: return new NumberValidator(10, 0, parent);
        case FieldType::Smallint: return new NumberValidator(5, 0, parent);
        case FieldType::Decimal: {
            const int places = d.Places();
            const int whole = d.size > 0 ? std::max(1, d.size - std::max(d.scale, 0)) : 14;
            return new NumberValidator(whole, places, parent);
        }
        default: return nullptr;
        }
    }
    State validate(QString& input, int&) const override {
        int i = 0;
        const int n = static_cast<int>(input.size());
        if (i < n && (input[i] == QLatin1Char('-') || input[i] == QLatin1Char('+'))) ++i;
        int whole = 0, frac = 0;
        bool point = false;
        for (; i < n; ++i) {
            const QChar c = input[i];
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
                if (point)
                    ++frac;
                else
                    ++whole;
            } else if ((c == QLatin1Char(',') || c == QLatin1Char('.')) && places_ > 0 && !point) {
                point = true;
            } else {
                return Invalid;
            }
        }
        if (whole > whole_ || frac > places_) return Invalid;
        return Acceptable;   // an empty text empties the field
    }

    int Whole() const { return whole_; }
    int Places() const { return places_; }

private:
    NumberValidator(int whole, int places, QObject* parent) : QValidator(parent), whole_(whole), places_(places) {}
    int whole_, places_;
};

// The cell editor: a line edit limited to the field's length. Ctrl+Delete inside it deletes
// the row as it does in the grid, and a text the user is typing is never overwritten.
class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(DataGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* e = new QLineEdit(parent);
        e->setFrame(false);
        QPointer<WholeInsertGuard> guard;
        Table* t = grid_->BoundTable();
        const QModelIndex src = static_cast<QSortFilterProxyModel*>(grid_->model())->mapToSource(index);
        const int f = grid_->BoundModel()->FieldOfColumn(src.column());
        if (t && f >= 0) {
            const FieldDef& d = t->Def(f);
            if (d.type == FieldType::Text && d.size > 0) {
                e->setMaxLength(d.size);
                const QString caption = QString::fromStdString(d.Caption());
                guard = new WholeInsertGuard(e, [g = grid_, caption, size = d.size] {
                    if (Dialogs* dlg = g->UserDialogs())
                        dlg->ShowError(QString::fromUtf8(kPasteDoesNotFit).arg(caption).arg(size).toStdString());
                });
            }
            if (d.type != FieldType::Text) e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (auto* v = NumberValidator::For(d, e)) {
                e->setValidator(v);
                // A pasted text that is no figure the field can hold is not taken, and says so.
                const QString caption = QString::fromStdString(d.Caption());
                const std::string needs = NeedsFigureText(v->Whole(), v->Places());
                guard = new WholeInsertGuard(e, {}, [g = grid_, caption, needs] {
                    if (Dialogs* dlg = g->UserDialogs())
                        dlg->ShowError(
                            QString::fromUtf8(kPasteRefused).arg(caption, QString::fromStdString(needs)).toStdString());
                });
            }
        }
        // The first change typed puts the row into edit, as typing into any data control does.
        connect(e, &QLineEdit::textEdited, grid_, [g = grid_, guard] {
            if (!guard || !guard->TakingBack()) g->EditorTextEdited();
        });
        return e;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* e = qobject_cast<QLineEdit*>(editor); e && e->isModified()) return;
        QStyledItemDelegate::setEditorData(editor, index);
    }

protected:
    bool eventFilter(QObject* o, QEvent* ev) override {
        if (ev->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(ev);
            if (k->key() == Qt::Key_Delete && (k->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
                if (auto* w = qobject_cast<QWidget*>(o)) grid_->DeleteFromEditor(w);
                return true;
            }
            if (k->key() == Qt::Key_Escape && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                // The editor goes unwritten; a row left without a change goes back as it was.
                const bool handled = QStyledItemDelegate::eventFilter(o, ev);
                grid_->CancelUntouchedEdit();
                return handled;
            }
        }
        return QStyledItemDelegate::eventFilter(o, ev);
    }

private:
    DataGrid* grid_;
};

namespace {

const QString kSortKey = QStringLiteral("Sort");
constexpr int kMinColumnWidth = 16;
constexpr int kMaxColumnWidth = 10000;

}   // namespace

DataGrid::DataGrid(QWidget* parent) : QTableView(parent) {
    model_ = new TableModel(this);
    proxy_ = new GridSortModel(this);
    proxy_->table = model_;
    proxy_->setDynamicSortFilter(true);
    proxy_->setSourceModel(model_);
    setModel(proxy_);
    setItemDelegate(new GridDelegate(this));

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setTabKeyNavigation(true);
    setAlternatingRowColors(false);
    QHeaderView* h = horizontalHeader();
    h->setSectionsMovable(true);
    h->setSectionsClickable(true);
    h->setSortIndicatorShown(true);
    h->setSortIndicator(-1, Qt::AscendingOrder);
    h->setHighlightSections(false);
    h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(h, &QHeaderView::sectionClicked, this, &DataGrid::OnHeaderClicked);
    verticalHeader()->setSectionsClickable(false);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);

    connect(model_, &TableModel::currentRowChanged, this, [this] { SyncFromTable(); });
    connect(model_, &TableModel::tableStateChanged, viewport(), [this] { viewport()->update(); });
    connect(model_, &TableModel::lookedUpValuesChanged, this, &DataGrid::FollowLookedUpValues);
    connect(proxy_, &QAbstractItemModel::modelReset, this, [this] { SyncFromTable(); });
    connect(qApp, &QApplication::focusChanged, this, &DataGrid::OnFocusChanged);
    // Whatever moves, inserts, deletes or posts the table (a command, a shortcut, a timer, a
    // rule) first writes the open editor into the row it belongs to; a cancel drops it.
    model_->writeEditor = [this] { return WriteOpenEditor(); };
    model_->discardEditor = [this] { DiscardOpenEditor(); };
    model_->rowAboutToGo = [this](int row) {
        if (OpenEditor() && proxy_->mapToSource(currentIndex()).row() == row) DiscardOpenEditor();
    };

    ApplyOptions();
    UpdateRowHeight();
}

DataGrid::~DataGrid() {
    model_->writeEditor = nullptr;
    model_->discardEditor = nullptr;
    model_->rowAboutToGo = nullptr;
    // No more table notifications once the grid goes.
    disconnect(qApp, &QApplication::focusChanged, this, &DataGrid::OnFocusChanged);
    model_->SetTable(nullptr, {});
}

void DataGrid::SetOptions(const GridOptions& o) {
    opt_ = o;
    ApplyOptions();
}

void DataGrid::ApplyOptions() {
    if (opt_.editInCells) {
        // A click on a selected cell opens the editor on the release (mouseReleaseEvent), not
        // after the view's double-click delay, which would take no keys and then open over them.
        EditTriggers tr = QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed;
        // With incremental search, typing searches; Enter, F2 or a double click edit.
        if (!opt_.incrementalSearch) tr |= QAbstractItemView::AnyKeyPressed;
        setEditTriggers(tr);
    } else {
        setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    setSelectionMode(opt_.multiSelect ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    horizontalHeader()->setStretchLastSection(opt_.columnsFillWidth);
    setWordWrap(opt_.rowsGrowToFit);
    verticalHeader()->setSectionResizeMode(opt_.rowsGrowToFit ? QHeaderView::ResizeToContents : QHeaderView::Fixed);
    FillColumns();
}

void DataGrid::SetDialogs(Dialogs* d) {
    dialogs_ = d;
    model_->SetDialogs(d);
}

Table* DataGrid::BoundTable() const { return model_->BoundTable(); }

void DataGrid::SetTable(Table* table, std::vector<GridColumn> columns) {
    // An editor open on the table shown so far is written into its row first, as leaving the
    // grid writes it; a value the field refuses has been shown and goes with the editor.
    if (OpenEditor() && !WriteOpenEditor()) DiscardOpenEditor();
    search_.clear();
    sort_.clear();
    proxy_->keys.clear();
    proxy_->sort(-1);
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    model_->SetTable(table, std::move(columns));
    ApplyDefaultWidths();
    FillColumns();
    SyncFromTable();
}

int DataGrid::ColumnOf(const QString& fieldName) const { return model_->ColumnOfField(fieldName); }

void DataGrid::SetColumnWidthByField(const QString& fieldName, int width) {
    const int c = ColumnOf(fieldName);
    if (c >= 0) setColumnWidth(c, width);
}

int DataGrid::FirstVisibleColumn() const {
    const QHeaderView* h = horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int l = h->logicalIndex(v);
        if (!h->isSectionHidden(l)) return l;
    }
    return -1;
}

void DataGrid::ApplyDefaultWidths() {
    Table* t = BoundTable();
    if (!t) return;
    const QFontMetrics fm(font());
    const int cw = std::max(1, fm.averageCharWidth());
    for (int c = 0; c < model_->columnCount(); ++c) {
        const FieldDef& d = t->Def(model_->FieldOfColumn(c));
        int chars = d.displayWidth;
        if (chars <= 0) {
            switch (d.type) {
            case FieldType::Text: chars = std::min(d.size > 0 ? d.size : 20, 25); break;
            case FieldType::DateTime: chars = 18; break;
            default: chars = 10; break;
            }
        }
        const int caption = fm.horizontalAdvance(model_->Columns()[static_cast<size_t>(c)].caption) + 16;
        setColumnWidth(c, std::clamp(std::max(chars * cw + 8, caption), kMinColumnWidth, kMaxColumnWidth));
    }
}

void DataGrid::FillColumns() {
    if (!opt_.columnsFillWidth || !model_ || model_->columnCount() == 0) return;
    QHeaderView* h = horizontalHeader();
    const int avail = viewport()->width();
    if (avail <= 0) return;
    std::vector<int> vis;
    long long total = 0;
    for (int v = 0; v < h->count(); ++v) {
        const int l = h->logicalIndex(v);
        if (h->isSectionHidden(l)) continue;
        vis.push_back(l);
        total += h->sectionSize(l);
    }
    if (vis.empty() || total <= 0) return;
    // Every column keeps its share of the width; the last one takes what rounding leaves.
    int used = 0;
    for (size_t i = 0; i + 1 < vis.size(); ++i) {
        const int w =
            std::max(kMinColumnWidth,
                     static_cast<int>(std::llround(static_cast<double>(h->sectionSize(vis[i])) * avail / total)));
        h->resizeSection(vis[i], w);
        used += w;
    }
    h->resizeSection(vis.back(), std::max(kMinColumnWidth, avail - used));
}

void DataGrid::UpdateRowHeight() {
    const QFontMetrics fm(font());
    verticalHeader()->setMinimumSectionSize(fm.height() + 2);
    verticalHeader()->setDefaultSectionSize(fm.height() + 6);
    verticalHeader()->setFixedWidth(fm.horizontalAdvance(QStringLiteral("\u25BA")) + 12);
}

void DataGrid::ResizeRowsToFit() { resizeRowsToContents(); }

QLineEdit* DataGrid::OpenEditor() const {
    if (state() != QAbstractItemView::EditingState) return nullptr;
    auto* e = qobject_cast<QLineEdit*>(indexWidget(currentIndex()));
    return (e && e->isVisible()) ? e : nullptr;
}

bool DataGrid::WriteOpenEditor() {
    QLineEdit* e = OpenEditor();
    if (!e) return true;
    Table* t = BoundTable();
    const QModelIndex src = proxy_->mapToSource(currentIndex());
    // The editor belongs to the table's current row while the grid is in step with the table;
    // one left over another row is dropped rather than written into the wrong row.
    if (!t || !src.isValid() || src.row() != model_->CurrentRow() || model_->rowCount() != t->ViewCount()) {
        closeEditor(e, QAbstractItemDelegate::RevertModelCache);
        return true;
    }
    if (!model_->WriteText(src.row(), src.column(), e->text())) return false;   // refused: shown, the editor stays
    closeEditor(e, QAbstractItemDelegate::NoHint);
    return true;
}

void DataGrid::DiscardOpenEditor() {
    if (QLineEdit* e = OpenEditor()) closeEditor(e, QAbstractItemDelegate::RevertModelCache);
}

void DataGrid::EditorTextEdited() {
    Table* t = BoundTable();
    if (!t || !t->Active() || t->IsEditing() || t->ReadOnly) return;
    const QModelIndex src = proxy_->mapToSource(currentIndex());
    if (!src.isValid() || src.row() != model_->CurrentRow()) return;
    Guarded(dialogs_, [t] { t->Edit(); });
}

void DataGrid::LeaveForAnotherWindow() {
    Table* t = BoundTable();
    if (!lastFocusInGrid_ || !t || !t->Active() || t->GetState() != Table::State::Insert || t->Modified()) return;
    if (QLineEdit* e = OpenEditor(); e && e->isModified()) return;
    lastFocusInGrid_ = false;
    Guarded(dialogs_, [t] { t->Cancel(); });
    SyncFromTable();
}

void DataGrid::CancelUntouchedEdit() {
    Table* t = BoundTable();
    if (!t || !t->Active() || !t->IsEditing() || t->Modified()) return;
    Guarded(dialogs_, [t] { t->Cancel(); });
    SyncFromTable();
}

// ---- rows of the grid and of the table -----------------------------------------------------

int DataGrid::TableRowOf(int gridRow) const {
    if (gridRow < 0 || gridRow >= proxy_->rowCount() || proxy_->columnCount() == 0) return -1;
    return proxy_->mapToSource(proxy_->index(gridRow, 0)).row();
}

int DataGrid::GridRowOf(int tableRow) const {
    if (tableRow < 0 || tableRow >= model_->rowCount() || model_->columnCount() == 0) return -1;
    return proxy_->mapFromSource(model_->index(tableRow, 0)).row();
}

std::vector<int> DataGrid::SelectedTableRows() const {
    std::vector<int> gridRows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) gridRows.push_back(i.row());
    std::sort(gridRows.begin(), gridRows.end());
    gridRows.erase(std::unique(gridRows.begin(), gridRows.end()), gridRows.end());
    std::vector<int> out;
    for (int g : gridRows) {
        const int t = TableRowOf(g);
        if (t >= 0) out.push_back(t);
    }
    return out;
}

// ---- the current row, both ways ----------------------------------------------------------------

void DataGrid::SyncFromTable() {
    if (syncing_) return;
    const int tableRow = model_->CurrentRow();
    QModelIndex want;
    if (tableRow >= 0) {
        const int g = GridRowOf(tableRow);
        int col = currentIndex().isValid() ? currentIndex().column() : FirstVisibleColumn();
        if (col >= 0 && horizontalHeader()->isSectionHidden(col)) col = FirstVisibleColumn();
        if (g >= 0 && col >= 0) want = proxy_->index(g, col);
    }
    QScopedValueRollback<bool> guard(syncing_, true);
    if (want != currentIndex()) {
        if (want.isValid())
            selectionModel()->setCurrentIndex(want, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        else
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    } else if (want.isValid() && !opt_.multiSelect && !selectionModel()->isRowSelected(want.row(), QModelIndex())) {
        selectionModel()->select(want, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    if (want.isValid()) scrollTo(want);
}

void DataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The base writes an open editor into the row it was on, while the table still stands there.
    QTableView::currentChanged(current, previous);
    // The view moves its current row off a row being removed: the table puts its own cursor
    // right once the removal is done.
    if (syncing_ || !current.isValid() || model_->InChange()) return;
    const int tableRow = TableRowOf(current.row());
    if (tableRow < 0 || tableRow == model_->CurrentRow()) return;
    const int before = model_->rowCount();
    model_->MoveToRow(tableRow);
    const bool refused = model_->rowCount() == before && model_->CurrentRow() != tableRow;
    // A refused post keeps the table on its row; dropping an untouched new row shifts the rows.
    SyncFromTable();
    if (refused) {
        // The key or click that made the move selects the row it aimed at once this returns: the
        // highlight goes back to the row still being edited, which Ctrl+Delete and the reports take.
        QTimer::singleShot(0, this, [this] {
            const QModelIndex c = currentIndex();
            if (c.isValid() && TableRowOf(c.row()) == model_->CurrentRow())
                selectionModel()->select(c, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        });
    } else if (model_->rowCount() != before && !opt_.multiSelect)
        QTimer::singleShot(0, this, [this] {
            const QModelIndex c = currentIndex();
            if (c.isValid())
                selectionModel()->select(c, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        });
}

QModelIndex DataGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex cur = currentIndex();
    // Tab stops at the last cell and Shift+Tab at the first instead of wrapping round.
    if (cur.isValid() && (action == MoveNext || action == MovePrevious)) {
        const QHeaderView* h = horizontalHeader();
        int first = -1, last = -1;
        for (int v = 0; v < h->count(); ++v) {
            if (h->isSectionHidden(h->logicalIndex(v))) continue;
            if (first < 0) first = v;
            last = v;
        }
        const int vc = h->visualIndex(cur.column());
        if (action == MoveNext && cur.row() == model()->rowCount() - 1 && vc == last) return cur;
        if (action == MovePrevious && cur.row() == 0 && vc == first) return cur;
    }
    return QTableView::moveCursor(action, modifiers);
}

// ---- clicks -----------------------------------------------------------------------------------

void DataGrid::mousePressEvent(QMouseEvent* e) {
    const QModelIndex at = indexAt(e->position().toPoint());
    const bool plain = e->button() == Qt::LeftButton &&
                       !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    // A press that closes an open editor only closes it.
    clickedSelected_ =
        plain && opt_.editInCells && state() != EditingState && at.isValid() && selectionModel()->isSelected(at)
            ? QPersistentModelIndex(at)
            : QPersistentModelIndex();
    QTableView::mousePressEvent(e);
}

void DataGrid::mouseReleaseEvent(QMouseEvent* e) {
    const QPersistentModelIndex pressed = clickedSelected_;
    clickedSelected_ = QPersistentModelIndex();
    QTableView::mouseReleaseEvent(e);
    // A click on the selected cell opens its editor now, so that what is typed next goes into it.
    if (pressed.isValid() && e->button() == Qt::LeftButton && indexAt(e->position().toPoint()) == pressed &&
        pressed == currentIndex() && state() != EditingState && (model()->flags(pressed) & Qt::ItemIsEditable))
        edit(pressed);
}

// ---- leaving the grid ----------------------------------------------------------------------------

bool DataGrid::InGrid(const QWidget* w) const { return w && (w == this || isAncestorOf(w)); }

void DataGrid::OnFocusChanged(QWidget* old, QWidget* now) {
    // Focus going to another control of the same frame; a message box or another program
    // taking the focus is not leaving the grid.
    if (InGrid(now))
        lastFocusInGrid_ = true;
    else if (now && now->window() == window())
        lastFocusInGrid_ = false;
    if (!InGrid(old) || InGrid(now) || !now || now->window() != window()) return;
    if (QLineEdit* e = OpenEditor()) {
        commitData(e);
        closeEditor(e, QAbstractItemDelegate::NoHint);
    }
    Table* t = BoundTable();
    if (t && t->GetState() == Table::State::Insert && !t->Modified()) Guarded(dialogs_, [t] { t->Cancel(); });
    emit exited();
}

// ---- keyboard ---------------------------------------------------------------------------------

void DataGrid::InsertRow(bool append) {
    Table* t = BoundTable();
    if (!t || !t->Active()) return;
    if (QLineEdit* e = OpenEditor()) {
        commitData(e);
        closeEditor(e, QAbstractItemDelegate::NoHint);
    }
    Guarded(dialogs_, [&] {
        if (append)
            t->Append();
        else
            t->Insert();
    });
    SyncFromTable();
}

void DataGrid::keyPressEvent(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (e->key() == Qt::Key_Delete && mods == Qt::ControlModifier) {
        DeleteSelection();
        e->accept();
        return;
    }
    if (opt_.autoCopySelection && !OpenEditor() && e->matches(QKeySequence::Copy)) {
        CopySelection();
        e->accept();
        return;
    }
    if (opt_.incrementalSearch && e->key() == Qt::Key_Backspace && !search_.isEmpty() && !OpenEditor()) {
        search_.chop(1);
        searchClock_.restart();
        e->accept();
        return;
    }
    Table* t = BoundTable();
    if (t && t->Active() && opt_.editInCells && mods == Qt::NoModifier) {
        switch (e->key()) {
        case Qt::Key_Insert:
            InsertRow(false);
            e->accept();
            return;
        case Qt::Key_Down: {
            const QModelIndex cur = currentIndex();
            if (!cur.isValid() || cur.row() == model()->rowCount() - 1) {
                if (QLineEdit* ed = OpenEditor()) {
                    commitData(ed);
                    closeEditor(ed, QAbstractItemDelegate::NoHint);
                }
                // An untouched new row at the end stays the only one.
                if (!(t->GetState() == Table::State::Insert && !t->Modified())) InsertRow(true);
                e->accept();
                return;
            }
            break;
        }
        case Qt::Key_Up:
            if (QLineEdit* ed = OpenEditor()) {
                commitData(ed);
                closeEditor(ed, QAbstractItemDelegate::NoHint);
            }
            if (t->GetState() == Table::State::Insert && !t->Modified() && t->InsertPos() == t->ViewCount() - 1) {
                Guarded(dialogs_, [t] { t->Cancel(); });
                SyncFromTable();
                e->accept();
                return;
            }
            break;
        case Qt::Key_Escape:
            // Escape takes back the row's pending change; a new row goes again.
            if (!OpenEditor() && t->IsEditing()) {
                Guarded(dialogs_, [t] { t->Cancel(); });
                SyncFromTable();
                e->accept();
                return;
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (state() != QAbstractItemView::EditingState && currentIndex().isValid() &&
                (model()->flags(currentIndex()) & Qt::ItemIsEditable)) {
                edit(currentIndex());
                e->accept();
                return;
            }
            break;
        default: break;
        }
    }
    QTableView::keyPressEvent(e);
}

void DataGrid::keyboardSearch(const QString& text) {
    if (!opt_.incrementalSearch || text.isEmpty() || proxy_->rowCount() == 0) return;
    if (!text.at(0).isPrint()) return;
    if (!searchClock_.isValid() || searchClock_.elapsed() > QApplication::keyboardInputInterval()) search_.clear();
    searchClock_.restart();
    const QString want = search_ + text;
    const std::string prefix = want.toStdString();
    int col = currentIndex().isValid() ? currentIndex().column() : FirstVisibleColumn();
    if (col < 0) return;
    const int n = proxy_->rowCount();
    const int start = std::max(0, currentIndex().row());
    // From the current row on, so that a longer prefix of the same value stays put.
    for (int i = 0; i < n; ++i) {
        const int r = (start + i) % n;
        const int tr = TableRowOf(r);
        if (StartsWithFolded(model_->DisplayText(tr, col).toStdString(), prefix)) {
            search_ = want;
            const QModelIndex idx = proxy_->index(r, col);
            if (idx != currentIndex())
                selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            scrollTo(idx);
            return;
        }
    }
    // No row begins so: the character is not taken.
}

// ---- deleting ---------------------------------------------------------------------------------------

void DataGrid::DeleteFromEditor(QWidget* editor) {
    // What was typed goes into the row first, so that a delete that does not happen (a Cancel,
    // a rule's refusal) leaves the row in edit with it; a delete that goes ahead drops it.
    if (editor == OpenEditor() && !WriteOpenEditor()) return;
    if (editor->isVisible()) closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    setFocus();
    DeleteSelection();
}

void DataGrid::DeleteSelection() {
    Table* t = BoundTable();
    if (!t || !t->Active() || t->ViewCount() == 0 || model_->CurrentRow() < 0) return;
    std::vector<int> rows;
    if (opt_.multiSelect) rows = SelectedTableRows();
    const bool several = rows.size() > 1;
    if (opt_.confirmDelete) {
        if (!dialogs_) return;
        const char* q = several ? "Delete all selected records?" : "Delete record?";
        if (dialogs_->MessageDlg(q, DlgIcon::Confirmation, DlgButtons::OkCancel, "Confirm") != DlgResult::Ok) return;
    }
    if (!several) {
        Guarded(dialogs_, [t] { t->Delete(); });
        SyncFromTable();
        return;
    }
    // Positions shift as rows go (and cascades may take others): follow the rows by bookmark.
    std::vector<Bookmark> marks;
    const bool collected = Guarded(dialogs_, [&] {
        for (int r : rows) {
            t->MoveTo(r);
            marks.push_back(t->GetBookmark());
        }
    });
    if (collected) {
        Guarded(dialogs_, [&] {
            for (const Bookmark& b : marks) {
                if (!t->BookmarkValid(b)) continue;
                t->GotoBookmark(b);
                t->Delete();
            }
        });
    }
    clearSelection();
    SyncFromTable();
}

void DataGrid::CopySelection() {
    std::vector<int> rows = SelectedTableRows();
    if (rows.empty() && model_->CurrentRow() >= 0) rows.push_back(model_->CurrentRow());
    if (rows.empty()) return;
    const QHeaderView* h = horizontalHeader();
    QStringList lines;
    for (int r : rows) {
        QStringList cells;
        for (int v = 0; v < h->count(); ++v) {
            const int l = h->logicalIndex(v);
            if (!h->isSectionHidden(l)) cells << model_->DisplayText(r, l);
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

// ---- sorting -----------------------------------------------------------------------------------------

void DataGrid::OnHeaderClicked(int section) {
    if (section < 0 || section >= model_->columnCount()) return;
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    std::vector<GridSortKey> keys = sort_;
    auto it = std::find_if(keys.begin(), keys.end(), [section](const GridSortKey& k) { return k.column == section; });
    auto flip = [](Qt::SortOrder o) { return o == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder; };
    if (opt_.multiSort && (mods & Qt::ShiftModifier)) {
        if (it != keys.end())
            it->order = flip(it->order);
        else
            keys.push_back({section, Qt::AscendingOrder});
    } else if (opt_.multiSort && (mods & Qt::ControlModifier)) {
        if (it != keys.end()) keys.erase(it);
    } else if (keys.size() == 1 && keys[0].column == section) {
        keys[0].order = flip(keys[0].order);
    } else {
        keys = {{section, Qt::AscendingOrder}};
    }
    SetSort(keys);
}

void DataGrid::SetSort(const std::vector<GridSortKey>& keys) {
    std::vector<GridSortKey> valid;
    for (const GridSortKey& k : keys)
        if (k.column >= 0 && k.column < model_->columnCount() &&
            std::none_of(valid.begin(), valid.end(), [&](const GridSortKey& v) { return v.column == k.column; }))
            valid.push_back(k);
    if (!opt_.multiSort && valid.size() > 1) valid.resize(1);
    sort_ = valid;
    ApplySort();
}

void DataGrid::ApplySort() {
    proxy_->keys = sort_;
    if (sort_.empty()) {
        proxy_->sort(-1);
        horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    } else {
        // The proxy compares by every key itself; it is told the first column only.
        const int col = sort_[0].column;
        proxy_->SortNow([this, col] {
            if (proxy_->sortColumn() == col && proxy_->sortOrder() == Qt::AscendingOrder)
                proxy_->invalidate();
            else
                proxy_->sort(col, Qt::AscendingOrder);
        });
        horizontalHeader()->setSortIndicator(sort_[0].column, sort_[0].order);
    }
    SyncFromTable();
}

void DataGrid::FollowLookedUpValues() {
    // Nothing tells the view of cells whose looked-up values changed with another table: a sort
    // by such a column is made again, and otherwise the cells in sight are read afresh.
    const bool resort =
        std::any_of(sort_.begin(), sort_.end(), [this](const GridSortKey& k) { return model_->Calculated(k.column); });
    if (resort)
        ApplySort();
    else
        viewport()->update();
}

// ---- stored layout ----------------------------------------------------------------------------------

void DataGrid::SetLayoutStore(const QString& iniFile, const QString& section) {
    layoutFile_ = iniFile;
    layoutSection_ = section;
}

void DataGrid::SaveLayout() {
    Table* t = BoundTable();
    if (layoutFile_.isEmpty() || layoutSection_.isEmpty() || !t) return;
    const QHeaderView* h = horizontalHeader();
    QList<std::pair<QString, QString>> values;
    for (int c = 0; c < model_->columnCount(); ++c) {
        const QString name = QString::fromStdString(t->Def(model_->FieldOfColumn(c)).name);
        values.append({name + QStringLiteral(".Index"), QString::number(h->visualIndex(c))});
        if (!h->isSectionHidden(c))
            values.append({name + QStringLiteral(".Width"), QString::number(h->sectionSize(c))});
        values.append(
            {name + QStringLiteral(".Visible"), h->isSectionHidden(c) ? QStringLiteral("0") : QStringLiteral("1")});
    }
    QStringList sort;
    for (const GridSortKey& k : sort_)
        sort << QString::fromStdString(t->Def(model_->FieldOfColumn(k.column)).name) +
                    (k.order == Qt::AscendingOrder ? QStringLiteral(":A") : QStringLiteral(":D"));
    values.append({kSortKey, sort.join(QLatin1Char(';'))});
    IniSettings(layoutFile_, layoutSection_).WriteAll(values);
}

void DataGrid::LoadLayout() {
    Table* t = BoundTable();
    if (layoutFile_.isEmpty() || layoutSection_.isEmpty() || !t) return;
    const IniSettings ini(layoutFile_, layoutSection_);
    QHeaderView* h = horizontalHeader();
    const int n = model_->columnCount();
    std::vector<std::pair<int, int>> order;   // stored visual place, column
    for (int c = 0; c < n; ++c) {
        const QString name = QString::fromStdString(t->Def(model_->FieldOfColumn(c)).name);
        bool ok = false;
        const int w = ini.Read(name + QStringLiteral(".Width")).toInt(&ok);
        if (ok && w >= kMinColumnWidth && w <= kMaxColumnWidth) h->resizeSection(c, w);
        const QString vis = ini.Read(name + QStringLiteral(".Visible"));
        if (vis == QLatin1String("0"))
            h->setSectionHidden(c, true);
        else if (vis == QLatin1String("1"))
            h->setSectionHidden(c, false);
        const int pos = ini.Read(name + QStringLiteral(".Index")).toInt(&ok);
        order.push_back({ok && pos >= 0 && pos < n ? pos : n + c, c});
    }
    // A hidden-everything layout would leave nothing to work with: show the first column then.
    if (FirstVisibleColumn() < 0 && n > 0) h->setSectionHidden(0, false);
    std::stable_sort(order.begin(), order.end());
    for (int v = 0; v < n; ++v) h->moveSection(h->visualIndex(order[static_cast<size_t>(v)].second), v);

    std::vector<GridSortKey> keys;
    for (const QString& part : ini.Read(kSortKey).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = part.section(QLatin1Char(':'), 0, 0);
        const QString dir = part.section(QLatin1Char(':'), 1, 1);
        const int c = ColumnOf(name);
        if (c >= 0) keys.push_back({c, dir == QLatin1String("D") ? Qt::DescendingOrder : Qt::AscendingOrder});
    }
    if (ini.Contains(kSortKey)) SetSort(keys);
    FillColumns();
}

// ---- size and font ------------------------------------------------------------------------------------

void DataGrid::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    FillColumns();
}

void DataGrid::changeEvent(QEvent* e) {
    QTableView::changeEvent(e);
    if (e->type() != QEvent::FontChange) return;
    UpdateRowHeight();
    WidenClippedCaptions();
}

void DataGrid::WidenClippedCaptions() {
    if (!model_) return;
    QHeaderView* h = horizontalHeader();
    const QFontMetrics fm(font());
    bool widened = false;
    for (int c = 0; c < model_->columnCount() && c < h->count(); ++c) {
        if (h->isSectionHidden(c)) continue;
        const int caption = fm.horizontalAdvance(model_->Columns()[static_cast<size_t>(c)].caption) + 16;
        if (h->sectionSize(c) >= caption) continue;
        h->resizeSection(c, std::min(caption, kMaxColumnWidth));
        widened = true;
    }
    if (widened) FillColumns();
}

}   // namespace nb
