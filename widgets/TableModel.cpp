/*
 * Presents a Table to Qt's views as a grid of chosen columns, reading cells on demand and writing
 * edits back through WriteText. The table announces row insertions, removals and moves in two
 * calls, before and after, which become Qt's begin and end pairs. Meanwhile count_ holds the row
 * count Qt has been told, and TableRow maps Qt's rows to the table's while a pair is open. When
 * the two calls do not match, the model resets itself. A separate queued path tells models with
 * calculated columns that looked-up tables have changed.
 */
#include "widgets/TableModel.h"

#include <QCoreApplication>
#include <QPointer>

#include <atomic>

#include "data/Dialogs.h"
#include "data/table/Codec.h"
#include "widgets/ErrorGuard.h"

namespace nb {

namespace {

bool IsNumeric(FieldType t) { return t == FieldType::Integer || t == FieldType::Smallint || t == FieldType::Decimal; }

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The models alive, on the application's thread.
std::vector<TableModel*>& Models() {
    // Filled by the constructor and emptied by the destructor. There is no lock, so models must be
    // created and destroyed on that one thread.
    static std::vector<TableModel*> models;
    return models;
}
// True from the moment a call is posted until it starts to run. Atomic because the table's hook
// may set it from another thread.
std::atomic<bool> lookedUpPending{false};

}   // namespace

// A table tells of the change from whatever thread made it and before it is finished: one call
// is posted to the application's thread for any number of changes until it has run.
void TableModel::PostLookedUpChange() {
    // exchange sets the flag and returns its old value in one step, so of several threads arriving
    // together just one posts.
    if (lookedUpPending.exchange(true)) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        // Nothing was posted, so the flag is taken back; left true, it would block every later
        // post.
        lookedUpPending = false;
        return;
    }
    QMetaObject::invokeMethod(
        app, [] { TableModel::LookedUpTablesChanged(); }, Qt::QueuedConnection);
}

void TableModel::LookedUpTablesChanged() {
    // Cleared before the models are told, so a change that comes during the loop posts a new call
    // instead of being lost.
    lookedUpPending = false;
    bool later = false;
    // A copy, because slots run by FollowLookedUp may create or destroy models and so alter the
    // list. The QPointers turn null for models destroyed on the way.
    const std::vector<QPointer<TableModel>> models(Models().begin(), Models().end());
    for (const QPointer<TableModel>& m : models) {
        if (!m) continue;
        // A model in the middle of a change of its rows hears of it once the change is told.
        if (m->InChange())
            later = true;
        else
            m->FollowLookedUp();
    }
    if (later) PostLookedUpChange();
}

void TableModel::FollowLookedUp() {
    // lookedUpSeen_ is the change count this model last dealt with; an equal count means there is
    // nothing new to show.
    if (Table::LookedUpChange() == lookedUpSeen_) return;
    if (table_ && table_->Active())
        for (int c = 0; c < columnCount(); ++c)
            if (Calculated(c)) {
                // One signal covers the whole model, so the search stops at the first calculated
                // column.
                emit lookedUpValuesChanged();
                break;
            }
    // What the display read meanwhile (an index order built for a lookup, say) is no news to it.
    lookedUpSeen_ = Table::LookedUpChange();
}

// Starting from the present change count keeps changes made before the model existed from being
// reported to it. Each model sets the same static hook, so repeating it alters nothing.
TableModel::TableModel(QObject* parent) : QAbstractTableModel(parent), lookedUpSeen_(Table::LookedUpChange()) {
    Models().push_back(this);
    Table::SetLookedUpChangeHook(&TableModel::PostLookedUpChange);
}

TableModel::~TableModel() {
    // The table must stop calling this listener before the object goes. A table still set here is
    // called, so it has to be alive.
    Detach();
    std::erase(Models(), this);
}

void TableModel::Detach() {
    if (table_) table_->RemoveListener(this);
    table_ = nullptr;
}

void TableModel::SetTable(Table* table, std::vector<GridColumn> columns) {
    beginResetModel();
    // With the same table only the columns are replaced, and the listener is not added a second
    // time.
    if (table != table_) {
        Detach();
        table_ = table;
        if (table_) table_->AddListener(this);
    }
    columns_ = std::move(columns);
    count_ = table_ ? table_->ViewCount() : 0;
    pending_ = Pending::None;
    // -2 matches no position, not even the -1 of "no current row", so the CurrentChanged below
    // always reports a move.
    lastCurrent_ = -2;
    lastState_ = table_ ? table_->GetState() : Table::State::Inactive;
    endResetModel();
    CurrentChanged();
}

void TableModel::SetColumns(std::vector<GridColumn> columns) { SetTable(table_, std::move(columns)); }

std::vector<GridColumn> TableModel::ColumnsOf(const Table& t, bool visibleOnly) {
    std::vector<GridColumn> out;
    for (int i = 0; i < t.FieldCount(); ++i) {
        const FieldDef& d = t.Def(i);
        if (visibleOnly && !d.visible) continue;
        out.push_back({i, Q(d.Caption()), false});
    }
    return out;
}

int TableModel::ColumnOfField(const QString& name) const {
    if (!table_) return -1;
    for (size_t c = 0; c < columns_.size(); ++c)
        if (Q(table_->Def(columns_[c].field).name) == name) return static_cast<int>(c);
    return -1;
}

int TableModel::FieldOfColumn(int column) const {
    if (column < 0 || column >= static_cast<int>(columns_.size())) return -1;
    return columns_[static_cast<size_t>(column)].field;
}

int TableModel::CurrentRow() const { return table_ ? table_->CurrentPos() : -1; }

bool TableModel::MoveToRow(int row) {
    // Rows here are the table's positions. A false result covers a missing or inactive table and a
    // row out of range; the move itself runs under Guarded.
    if (!table_ || !table_->Active() || row < 0 || row >= table_->ViewCount()) return false;
    if (row == table_->CurrentPos()) return true;
    return Guarded(dialogs_, [&] { table_->MoveTo(row); });
}

QString TableModel::DisplayText(int row, int column) const {
    const int f = FieldOfColumn(column);
    if (!table_ || f < 0 || row < 0 || row >= table_->ViewCount()) return {};
    if (columns_[static_cast<size_t>(column)].dateOnly) {
        const Variant v = table_->ValueAt(row, f);
        // Keeps the first ten characters of the formatted date and time. A value that is not a
        // date, Null included, falls through to the table's own display text.
        if (v.kind() == Variant::Kind::Date) return Q(FormatDateTimeRu(v.AsDateTime())).left(10);
    }
    return Q(table_->DisplayTextAt(row, f));
}

// The text an editor starts from, made from the value itself and not from the field's display
// text. Null gives an empty text.
QString EditTextOf(const Variant& v) {
    switch (v.kind()) {
    case Variant::Kind::Null: return {};
    case Variant::Kind::Int: return QString::number(v.AsInt64());
    case Variant::Kind::Dec: return Q(FormatDecimalPlain(v.AsScaled(), DecimalSeparator()));
    case Variant::Kind::Date: return Q(FormatDateTimeRu(v.AsDateTime()));
    case Variant::Kind::Text: return Q(v.AsString());
    }
    return {};
}

QString TableModel::EditText(int row, int column) const {
    const int f = FieldOfColumn(column);
    if (!table_ || f < 0 || row < 0 || row >= table_->ViewCount()) return {};
    return EditTextOf(table_->ValueAt(row, f));
}

Variant TableModel::ValueAt(int row, int column) const {
    const int f = FieldOfColumn(column);
    if (!table_ || f < 0 || row < 0 || row >= table_->ViewCount()) return {};
    return table_->ValueAt(row, f);
}

bool TableModel::Calculated(int column) const {
    const int f = FieldOfColumn(column);
    return table_ && f >= 0 && table_->Def(f).kind == FieldKind::Calc;
}

int TableModel::Compare(int rowA, int rowB, int column) const {
    if (FieldOfColumn(column) < 0) return 0;
    return CompareValues(ValueAt(rowA, column), ValueAt(rowB, column));
}

int TableModel::CompareValues(const Variant& a, const Variant& b) {
    // Null sorts before every value: Null against a value gives 0 - 1 = -1, and two Nulls give 0.
    if (a.IsNull() || b.IsNull()) return (a.IsNull() ? 0 : 1) - (b.IsNull() ? 0 : 1);
    // The kind of the first value alone picks the comparison, so both should be of matching kinds,
    // as two cells of one column are.
    switch (a.kind()) {
    case Variant::Kind::Text: return CollateUtf8(a.AsString(), b.AsString());
    case Variant::Kind::Date: {
        const double x = a.AsDateTime(), y = b.AsDateTime();
        // Compared, not subtracted: a difference of half a day would become 0 as an int.
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    default: {
        const std::int64_t x = a.AsScaled(), y = b.AsScaled();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    }
}

// Gives count_ and not the table's ViewCount, since Qt requires the row count to change only in
// step with the begin and end calls.
int TableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

int TableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

// Between a begin and its end, views still use the old row numbers, while the table may already
// hold the new order (afterFact_). This gives the table's row for an old number, or -1 when it has
// none.
int TableModel::TableRow(int qtRow) const {
    if (qtRow < 0 || qtRow >= count_) return -1;
    if (pending_ == Pending::None || !afterFact_) return qtRow;
    const int p = pendingFrom_;
    switch (pending_) {
    // Insert at 2: Qt's row 1 stays 1, and its row 2 is now the table's row 3.
    case Pending::Insert: return qtRow < p ? qtRow : qtRow + 1;
    // Removal of 2: Qt's row 2 is gone and gives -1, and its row 3 is now the table's row 2.
    case Pending::Remove: return qtRow < p ? qtRow : (qtRow == p ? -1 : qtRow - 1);
    case Pending::Move: {
        const int to = pendingTo_;
        // Move from 1 to 3: row 1 is found at 3, row 2 at 1 and row 3 at 2. Move from 3 to 1: row
        // 3 is found at 1, row 1 at 2 and row 2 at 3.
        if (qtRow == p) return to;
        if (p < to && qtRow > p && qtRow <= to) return qtRow - 1;
        if (to < p && qtRow >= to && qtRow < p) return qtRow + 1;
        return qtRow;
    }
    default: return qtRow;
    }
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    if (!table_ || !index.isValid()) return {};
    const int f = FieldOfColumn(index.column());
    const int row = TableRow(index.row());
    if (f < 0 || row < 0) return {};
    switch (role) {
    case Qt::DisplayRole: {
        // Multi-line texts are stored with CR LF; the view breaks lines at LF alone.
        QString text = DisplayText(row, index.column());
        if (text.contains(QLatin1Char('\r'))) text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return text;
    }
    case Qt::EditRole: return EditText(row, index.column());
    case Qt::TextAlignmentRole:
        if (IsNumeric(table_->Def(f).type)) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
        return columns_[static_cast<size_t>(section)].caption;
    }
    // The row indicator: the current row, marked by what is being done to it.
    if (!table_ || section < 0 || TableRow(section) != table_->CurrentPos()) return QString();
    switch (table_->GetState()) {
    case Table::State::Insert: return QStringLiteral("*");
    case Table::State::Edit: return QStringLiteral("I");
    default: return QStringLiteral("\u25BA");
    }
}

bool TableModel::Editable(int column) const {
    const int f = FieldOfColumn(column);
    if (!table_ || f < 0 || table_->ReadOnly) return false;
    const FieldDef& d = table_->Def(f);
    // The column, the field and the table (checked above) can each forbid editing, and a
    // calculated field is never edited.
    return !columns_[static_cast<size_t>(column)].readOnly && d.kind != FieldKind::Calc && !d.readOnly;
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (Editable(index.column())) fl |= Qt::ItemIsEditable;
    return fl;
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // The conditions are checked here as well, because WriteText answers true when there is
    // nothing it can write, and Qt must get false.
    if (role != Qt::EditRole || !table_ || !index.isValid() || !Editable(index.column())) return false;
    if (!table_->Active() || index.row() >= table_->ViewCount()) return false;
    return WriteText(index.row(), index.column(), value.toString());
}

bool TableModel::WriteText(int rowAt, int column, const QString& text) {
    if (!table_ || !table_->Active() || !Editable(column) || rowAt < 0 || rowAt >= table_->ViewCount()) return true;
    const int f = FieldOfColumn(column);
    return Guarded(dialogs_, [&] {
        if (rowAt != table_->CurrentPos()) table_->MoveTo(rowAt);
        // Read again after the move, so that the rest works on the row that is current now,
        // whatever number it has.
        const int row = table_->CurrentPos();
        if (row < 0) return;
        if (!table_->IsEditing()) {
            // An editor closed without a change does not start an edit.
            if (text == EditText(row, column)) return;
            table_->Edit();
        }
        // Reached with unchanged text only when an edit was already under way.
        table_->Fields(f).SetAsString(text.toStdString());
    });
}

void TableModel::UpdateRecord() {
    // A writeEditor that answers false refuses the text; Abort then stops the operation that asked
    // for the record. Without a callback there is nothing to write.
    if (writeEditor && !writeEditor()) throw Abort();
}

void TableModel::DiscardEditor() {
    if (discardEditor) discardEditor();
}

// ---- following the table ----------------------------------------------------------------

void TableModel::ResetFromTable() {
    beginResetModel();
    count_ = table_ ? table_->ViewCount() : 0;
    pending_ = Pending::None;
    // Forgets the current row, so the next CurrentChanged reports it to the views again even if
    // its number is the same.
    lastCurrent_ = -2;
    endResetModel();
}

void TableModel::FinishPending() {
    // A pair left open (should not happen): close it as announced, then start afresh.
    const Pending p = pending_;
    // Cleared before the end call, during which views read cells again and need TableRow to map
    // straight through.
    pending_ = Pending::None;
    switch (p) {
    case Pending::Insert:
        ++count_;
        endInsertRows();
        break;
    case Pending::Remove:
        --count_;
        endRemoveRows();
        break;
    case Pending::Move: endMoveRows(); break;
    default: break;
    }
    ResetFromTable();
}

void TableModel::RowAboutToBeInserted(int pos) {
    if (pending_ != Pending::None) FinishPending();
    if (pos < 0 || pos > count_) {
        // No begin call was made to Qt, so the closing notice finds no matching pair and resets
        // the model.
        pending_ = Pending::Broken;
        return;
    }
    pendingFrom_ = pos;
    // Tells whether the table already holds the row: with count_ 5, a ViewCount of 6 means it does
    // and 5 means it is still to come.
    afterFact_ = table_ && table_->ViewCount() == count_ + 1;
    pending_ = Pending::Insert;
    beginInsertRows(QModelIndex(), pos, pos);
}

void TableModel::RowInserted(int) {
    if (pending_ != Pending::Insert) {
        ResetFromTable();
        return;
    }
    // The count and pending_ are brought up to date before endInsertRows, because views query the
    // model from inside it.
    ++count_;
    pending_ = Pending::None;
    // The row that was current moved down with the rows after it.
    if (lastCurrent_ >= pendingFrom_) ++lastCurrent_;
    endInsertRows();
    // A count that still differs from the table's means that the steps told do not add up to its
    // present rows, so everything is read afresh.
    if (table_ && count_ != table_->ViewCount()) ResetFromTable();
}

void TableModel::RowAboutToBeRemoved(int pos) {
    if (pending_ != Pending::None) FinishPending();
    if (pos < 0 || pos >= count_) {
        pending_ = Pending::Broken;
        return;
    }
    // Called before beginRemoveRows, while the row still has its number in the model.
    if (rowAboutToGo) rowAboutToGo(pos);
    pendingFrom_ = pos;
    afterFact_ = table_ && table_->ViewCount() == count_ - 1;
    pending_ = Pending::Remove;
    beginRemoveRows(QModelIndex(), pos, pos);
}

void TableModel::RowRemoved(int) {
    if (pending_ != Pending::Remove) {
        ResetFromTable();
        return;
    }
    --count_;
    pending_ = Pending::None;
    // If row 3 goes and the next record becomes row 3, the number is the same but the record is
    // not; -2 makes CurrentChanged report it as a move.
    if (lastCurrent_ == pendingFrom_)
        lastCurrent_ = -2;
    else if (lastCurrent_ > pendingFrom_)
        --lastCurrent_;
    endRemoveRows();
    if (table_ && count_ != table_->ViewCount()) ResetFromTable();
}

void TableModel::RowAboutToMove(int from, int to) {
    if (pending_ != Pending::None) FinishPending();
    if (from < 0 || to < 0 || from >= count_ || to >= count_) {
        pending_ = Pending::Broken;
        return;
    }
    // Nothing is opened for a row that stays in place; RowMoved recognises this by Pending::None
    // and treats it as a plain change.
    if (from == to) return;
    // Qt names the place before which the row goes, counted before the move.
    const int dest = to > from ? to + 1 : to;
    // From 1 to 3 the destination is 4, before the old row 4; from 3 to 1 it is 1.
    pendingFrom_ = from;
    pendingTo_ = to;
    afterFact_ = true;   // a row moves when it is posted, after the post
    pending_ = Pending::Move;
    if (!beginMoveRows(QModelIndex(), from, from, QModelIndex(), dest)) pending_ = Pending::Broken;
}

void TableModel::RowMoved(int from, int to) {
    if (from == to && pending_ == Pending::None) {
        RowChanged(to);
        return;
    }
    if (pending_ != Pending::Move) {
        ResetFromTable();
        return;
    }
    pending_ = Pending::None;
    // lastCurrent_ follows its record: after a move from 1 to 3, a current row 1 becomes 3 and a
    // current row 2 becomes 1.
    if (lastCurrent_ == from)
        lastCurrent_ = to;
    else if (from < to && lastCurrent_ > from && lastCurrent_ <= to)
        --lastCurrent_;
    else if (to < from && lastCurrent_ >= to && lastCurrent_ < from)
        ++lastCurrent_;
    endMoveRows();
    if (table_ && count_ != table_->ViewCount()) {
        ResetFromTable();
        return;
    }
    // The move alone does not make views read the cells again, so the row is also reported as
    // changed.
    RowChanged(to);
}

void TableModel::RowChanged(int pos) {
    if (pending_ != Pending::None) FinishPending();
    if (pos < 0 || pos >= count_ || columns_.empty()) return;
    emit dataChanged(index(pos, 0), index(pos, static_cast<int>(columns_.size()) - 1));
}

void TableModel::ViewReset() {
    // An open begin must get its end before a reset may start; FinishPending does both. Broken has
    // no open begin and can reset directly.
    if (pending_ == Pending::Insert || pending_ == Pending::Remove || pending_ == Pending::Move)
        FinishPending();
    else
        ResetFromTable();
}

void TableModel::CurrentChanged() {
    const int pos = CurrentRow();
    const Table::State st = table_ ? table_->GetState() : Table::State::Inactive;
    const int old = lastCurrent_;
    const bool moved = pos != old;
    const bool stateChanged = st != lastState_;
    // Stored before the signals go out, so a slot that leads back here compares with the new
    // values.
    lastCurrent_ = pos;
    lastState_ = st;
    // The row indicator is drawn in the vertical header, so the old row is redrawn to lose its
    // mark and the new one to gain it. The old number may lie beyond the rows left, hence the
    // check.
    if (moved && old >= 0 && old < count_) emit headerDataChanged(Qt::Vertical, old, old);
    if ((moved || stateChanged) && pos >= 0 && pos < count_) emit headerDataChanged(Qt::Vertical, pos, pos);
    if (moved) emit currentRowChanged(pos);
    // Sent on every call, even when neither the row nor the state differs, so receivers must bear
    // repeats.
    emit tableStateChanged();
}

}   // namespace nb
