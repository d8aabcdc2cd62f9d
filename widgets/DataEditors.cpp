#include "widgets/DataEditors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDate>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScopedValueRollback>
#include <QWheelEvent>

#include <algorithm>

#include "data/Dialogs.h"
#include "data/table/Codec.h"
#include "widgets/ErrorGuard.h"
#include "widgets/Messages.h"
#include "widgets/TableModel.h"

namespace nb {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QString Refusal(const QString& text, const QString& caption, const char* what) {
    return QString::fromUtf8(kRefusedValue).arg(text, caption, QString::fromUtf8(what));
}

void Show(Dialogs* d, const QString& text) {
    if (d) d->ShowError(text.toStdString());
}

}   // namespace

bool ParseFieldText(const FieldDef& d, const QString& typed, Variant& value, QString& message) {
    const QString caption = Q(d.Caption());
    const QString text = d.type == FieldType::Text ? typed : typed.trimmed();
    if (text.isEmpty()) {
        value = Variant();
        return true;
    }
    switch (d.type) {
    case FieldType::Text: value = Variant(text.toStdString()); return true;
    case FieldType::Integer:
    case FieldType::Smallint: {
        const auto p = ParseDecimal(text.toStdString());
        const auto figure = p ? std::nullopt : PlainFigureText(text.toStdString(), '.');
        if (figure && figure->find('.') == std::string::npos) {
            // A whole number too large to be read: the field refuses it for its range, with
            // the message it gives any number beyond it.
            value = Variant(text.toStdString());
            return true;
        }
        if (!p || *p % kDecScale != 0) {
            message = Refusal(text, caption, kNeedsInteger);
            return false;
        }
        value = Variant(static_cast<std::int64_t>(*p / kDecScale));
        return true;
    }
    case FieldType::Decimal: {
        const auto p = ParseDecimal(text.toStdString());
        if (!p && !PlainFigureText(text.toStdString(), '.')) {
            message = Refusal(text, caption, kNeedsNumber);
            return false;
        }
        // Places the field does not keep would be rounded away: refused, as the grid's cell
        // editor takes no such key. Zeros there lose nothing.
        const qsizetype sep = std::max(text.indexOf(QLatin1Char(',')), text.indexOf(QLatin1Char('.')));
        if (sep >= 0) {
            QString places = text.mid(sep + 1);
            while (places.endsWith(QLatin1Char('0'))) places.chop(1);
            if (places.size() > d.Places()) {
                message = Refusal(text, caption, NeedsPlacesText(d.Places()).c_str());
                return false;
            }
        }
        // A figure too large to be read goes to the field as typed, which refuses it for its
        // size as it does any figure with more digits than it holds.
        value = p ? Variant::Decimal(*p) : Variant(text.toStdString());
        return true;
    }
    case FieldType::DateTime: {
        double days = 0;
        if (!ParseDateRu(text, days)) {
            message = Refusal(text, caption, kNeedsDate);
            return false;
        }
        value = Variant::DateTime(days);
        return true;
    }
    }
    return false;
}

// ---- FieldLink ------------------------------------------------------------------------------

FieldLink::FieldLink(QObject* parent) : QObject(parent) {}

FieldLink::~FieldLink() {
    if (table_) table_->RemoveListener(this);
}

bool FieldLink::Bind(Table* table, const QString& name) {
    if (table_) table_->RemoveListener(this);
    table_ = nullptr;
    field_ = -1;
    if (table) {
        const int f = table->FindField(name.toStdString());
        if (f >= 0) {
            table_ = table;
            field_ = f;
            table_->AddListener(this);
        }
    }
    Notify();
    return Bound();
}

const FieldDef* FieldLink::Def() const { return Bound() ? &table_->Def(field_) : nullptr; }

QString FieldLink::Caption() const { return Bound() ? Q(Def()->Caption()) : QString(); }

Variant FieldLink::Value() const {
    if (!Bound() || !table_->Active()) return {};
    return table_->Fields(field_).Value();
}

QString FieldLink::DisplayText() const {
    if (!Bound() || !table_->Active()) return {};
    return Q(table_->Fields(field_).DisplayText());
}

QString FieldLink::EditText() const { return EditTextOf(Value()); }

bool FieldLink::CanModify() const {
    if (!Bound() || !table_->Active() || table_->ReadOnly) return false;
    const FieldDef& d = *Def();
    return d.kind == FieldKind::Data && !d.readOnly;
}

bool FieldLink::StartEdit(Dialogs* dialogs) {
    if (!CanModify()) return false;
    if (table_->IsEditing()) return true;
    Guarded(dialogs, [this] { table_->Edit(); });
    return table_->IsEditing();
}

bool FieldLink::StartTyping(bool& modified, bool& starting, Dialogs* dialogs) {
    if (modified) return true;
    {
        QScopedValueRollback<bool> guard(starting, true);
        modified = StartEdit(dialogs);
    }
    return modified;
}

bool FieldLink::Parse(const QString& typed, Variant& value, QString& message) const {
    if (!Bound()) return false;
    return ParseFieldText(*Def(), typed, value, message);
}

bool FieldLink::Write(const Variant& value, Dialogs* dialogs) {
    if (!CanModify()) return false;
    if (!table_->IsEditing()) {
        if (table_->Fields(field_).Value() == value) return true;   // nothing changed: no edit
        if (!StartEdit(dialogs)) return false;
    }
    return Guarded(dialogs, [&] { table_->Fields(field_).SetValue(value); });
}

void FieldLink::RowChanged(int pos) {
    if (!table_) return;
    const int active = table_->GetState() == Table::State::Insert ? table_->InsertPos() : table_->CurrentPos();
    if (pos == active) Notify();
}

void FieldLink::ViewReset() { Notify(); }

void FieldLink::UpdateRecord() {
    if (writePending && !writePending()) throw Abort();
}

void FieldLink::DiscardEditor() {
    if (dropPending) dropPending();
}

void FieldLink::CurrentChanged() { Notify(); }

void FieldLink::Notify() {
    if (!quiet_) emit changed();
}

bool ParseDateRu(const QString& text, double& days) {
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return false;
    const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (!date.isValid()) return false;
    LocalDateTime t;
    t.year = date.year();
    t.month = date.month();
    t.day = date.day();
    if (m.capturedLength(4) > 0) {
        t.hour = m.captured(4).toInt();
        t.minute = m.captured(5).toInt();
        t.second = m.capturedLength(6) > 0 ? m.captured(6).toInt() : 0;
        if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
    }
    days = EncodeDateTime(t);
    return true;
}

// ---- WholeInsertGuard ----------------------------------------------------------------------------

WholeInsertGuard::WholeInsertGuard(QLineEdit* edit, std::function<void()> refused, std::function<void()> invalid)
    : QObject(edit), edit_(edit), refused_(std::move(refused)), invalid_(std::move(invalid)), last_(edit->text()) {
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::inputRejected, this, [this] { Rejected(); });
    // Connected before the owner's own handlers, so that they hear of a taken-back change as such.
    connect(edit_, &QLineEdit::textEdited, this, [this] { Edited(); });
    // A change the line edit makes without telling textEdited is taken back all the same.
    connect(edit_, &QLineEdit::textChanged, this, [this] {
        if (undoing_) return;
        if (cut_)
            Edited();
        else
            last_ = edit_->text();
    });
}

bool WholeInsertGuard::eventFilter(QObject* o, QEvent* e) {
    if (o == edit_) {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            typing_ = !k->text().isEmpty() && k->text().at(0).isPrint() && !k->matches(QKeySequence::Paste);
        } else if (e->type() == QEvent::KeyRelease || e->type() == QEvent::FocusOut) {
            typing_ = false;
        }
    }
    return QObject::eventFilter(o, e);
}

void WholeInsertGuard::Rejected() {
    if (undoing_) return;
    if (edit_->text().size() < edit_->maxLength()) {
        // Short of the limit: the validator refused the change, which the line edit takes back
        // itself once it has told of it.
        if (!typing_ && edit_->validator() && edit_->text() != last_) Tell(invalid_);
        return;
    }
    // What meets the limit was cut by it: the line edit has put in what fitted, or nothing when
    // there was no room.
    if (edit_->text() != last_)
        cut_ = true;
    else if (!typing_)
        Tell(refused_);   // a paste into a full field: nothing changed, but the user is told
}

void WholeInsertGuard::Edited() {
    if (undoing_) return;
    takingBack_ = false;
    if (!cut_) return;
    cut_ = false;
    takingBack_ = true;
    {
        QScopedValueRollback<bool> guard(undoing_, true);
        edit_->undo();
        if (edit_->text() != last_) edit_->setText(last_);
    }
    Tell(refused_);
}

void WholeInsertGuard::Tell(const std::function<void()>& message) {
    // The box opens once the line edit has finished with the change, not in the middle of it.
    if (message)
        QMetaObject::invokeMethod(
            this, [message] { message(); }, Qt::QueuedConnection);
}

// ---- DBEdit -----------------------------------------------------------------------------------

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent) {
    connect(&link_, &FieldLink::changed, this, [this] {
        if (!starting_) Refresh();
    });
    link_.writePending = [this] { return UpdateRecord(); };
    link_.dropPending = [this] { modified_ = false; };
    wholeInserts_ = new WholeInsertGuard(
        this,
        [this] {
            if (const FieldDef* d = link_.Def())
                Show(dialogs_, QString::fromUtf8(kPasteDoesNotFit).arg(link_.Caption()).arg(d->size));
        },
        // The validator is the date editor's: what it refuses of a paste is no date.
        [this] {
            Show(dialogs_, QString::fromUtf8(kPasteRefused).arg(link_.Caption(), QString::fromUtf8(kNeedsDate)));
        });
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (!wholeInserts_->TakingBack()) OnEdited();
    });
    connect(this, &QLineEdit::returnPressed, this, [this] { UpdateRecord(); });
    Refresh();
}

void DBEdit::SetField(Table* table, const QString& fieldName) {
    link_.Bind(table, fieldName);
    const FieldDef* d = link_.Def();
    setMaxLength(d && d->type == FieldType::Text && d->size > 0 ? d->size : 32767);
    Refresh();
}

void DBEdit::Refresh() {
    modified_ = false;
    setReadOnly(!link_.CanModify());
    const QString text = hasFocus() ? link_.EditText() : link_.DisplayText();
    if (text != QLineEdit::text()) setText(text);
}

void DBEdit::OnEdited() {
    if (!link_.StartTyping(modified_, starting_, dialogs_)) Refresh();
}

QString DBEdit::CheckTyped(const QString&) const { return {}; }

bool DBEdit::UpdateRecord() {
    if (!modified_) return true;
    const QString typed = text();
    QString message = CheckTyped(typed);
    Variant v;
    if (message.isEmpty() && !link_.Parse(typed, v, message) && message.isEmpty()) return true;
    if (!message.isEmpty()) {
        modified_ = false;
        Show(dialogs_, message);
        Refresh();
        return false;
    }
    modified_ = false;
    const bool ok = link_.Write(v, dialogs_);
    Refresh();
    return ok;
}

void DBEdit::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    if (!modified_) {
        const QString text = link_.EditText();
        if (text != QLineEdit::text()) setText(text);
        if (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason) selectAll();
    }
}

void DBEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // A box shown over the window takes the focus for a moment: that is not leaving the editor.
    if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason) return;
    UpdateRecord();
    if (!modified_) Refresh();
}

void DBEdit::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && modified_) {
        // Escape takes back what was typed; the record command Cancel takes back the row.
        Refresh();
        if (hasFocus()) setText(link_.EditText());
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

// ---- DBDateEdit -----------------------------------------------------------------------------

DBDateEdit::DBDateEdit(QWidget* parent) : DBEdit(parent) {
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9. :]*")), this));
    setPlaceholderText(QString::fromUtf8(kDatePlaceholder));
}

QString DBDateEdit::CheckTyped(const QString& text) const {
    double days = 0;
    if (text.trimmed().isEmpty() || ParseDateRu(text, days)) return {};
    return Refusal(text, Link()->Caption(), kNeedsDate);
}

// ---- DBMemo -------------------------------------------------------------------------------------

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    link_.writePending = [this] { return UpdateRecord(); };
    link_.dropPending = [this] { modified_ = false; };
    connect(&link_, &FieldLink::changed, this, [this] {
        if (!starting_) Refresh();
    });
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!setting_) OnChanged();
    });
}

void DBMemo::SetField(Table* table, const QString& fieldName) {
    link_.Bind(table, fieldName);
    Refresh();
}

QString DBMemo::FieldText() const {
    QString t = toPlainText();
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return t;
}

void DBMemo::Refresh() {
    modified_ = false;
    setReadOnly(!link_.CanModify());
    QString text = link_.EditText();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text != toPlainText()) {
        QScopedValueRollback<bool> guard(setting_, true);
        setPlainText(text);
    }
}

void DBMemo::OnChanged() {
    if (!link_.StartTyping(modified_, starting_, dialogs_)) Refresh();
}

bool DBMemo::UpdateRecord() {
    if (!modified_) return true;
    modified_ = false;
    const bool ok = link_.Write(FieldText().isEmpty() ? Variant() : Variant(FieldText().toStdString()), dialogs_);
    Refresh();
    return ok;
}

void DBMemo::focusOutEvent(QFocusEvent* e) {
    QPlainTextEdit::focusOutEvent(e);
    if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason) return;
    UpdateRecord();
}

namespace {

// The length of a text as the field stores it: every line break as CR LF.
int StoredLength(const QString& text) {
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
        const bool lineBreak = c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator ||
                               c == QChar::LineSeparator;
        n += lineBreak ? 2 : 1;
    }
    return n;
}

}   // namespace

bool DBMemo::Fits(const QString& inserted) const {
    const FieldDef* d = link_.Def();
    if (!d || d->type != FieldType::Text || d->size <= 0) return true;
    const int length = StoredLength(toPlainText()) - StoredLength(textCursor().selectedText()) + StoredLength(inserted);
    return length <= d->size;
}

void DBMemo::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && modified_) {
        Refresh();
        e->accept();
        return;
    }
    // Typing stops at the field's size, as in a line editor: the key is not taken, without a word.
    if (!isReadOnly() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        QString inserted;
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
            inserted = QStringLiteral("\n");
        else if (!e->text().isEmpty() && e->text().at(0).isPrint())
            inserted = e->text();
        if (!inserted.isEmpty() && !Fits(inserted)) {
            e->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(e);
}

void DBMemo::inputMethodEvent(QInputMethodEvent* e) {
    if (!isReadOnly() && !e->commitString().isEmpty() && !Fits(e->commitString())) {
        e->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(e);
}

void DBMemo::insertFromMimeData(const QMimeData* source) {
    // A paste or a drop that does not fit is not taken at all (not cut to fit), and says so once
    // the editor has finished with it; what was typed before stays.
    if (source && source->hasText() && !Fits(source->text())) {
        if (const FieldDef* d = link_.Def()) {
            const QString text = QString::fromUtf8(kPasteDoesNotFit).arg(link_.Caption()).arg(d->size);
            QPointer<DBMemo> self = this;
            QMetaObject::invokeMethod(
                this,
                [self, text] {
                    if (self) Show(self->dialogs_, text);
                },
                Qt::QueuedConnection);
        }
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

// ---- DBLookupComboBox -------------------------------------------------------------------------

namespace {

// The list of a lookup: the reference table's value column, read left to right like a text.
class LookupListModel : public TableModel {
public:
    using TableModel::TableModel;
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return TableModel::data(index, role);
    }
};

// The program's style, with the drop-down of a combo box as a plain list (which honours the
// number of visible rows) instead of a menu over the box.
class PlainListComboStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == QStyle::SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

QStyle* PlainListStyle() {
    // One for the program, going with the application after every window.
    static QPointer<QStyle> style;
    if (!style) {
        style = new PlainListComboStyle;
        style->setParent(qApp);
    }
    return style;
}

}   // namespace

DBLookupComboBox::DBLookupComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    // The wheel does not take the focus: it reaches the list only once the user is in it.
    setFocusPolicy(Qt::StrongFocus);
    setMaxVisibleItems(8);
    // A plain list under the box, so the eight-row limit holds in every style. Through a style
    // rather than a style sheet, which would keep the box from taking the window's font.
    setStyle(PlainListStyle());
    listModel_ = new LookupListModel(this);
    setModel(listModel_);
    connect(&link_, &FieldLink::changed, this, [this] { Sync(); });
    connect(this, &QComboBox::activated, this, [this](int i) { OnActivated(i); });
    // The reference table changed under the list: the shown value follows it.
    connect(listModel_, &QAbstractItemModel::modelReset, this, [this] { Sync(); });
    connect(listModel_, &QAbstractItemModel::rowsInserted, this, [this] { Sync(); });
    connect(listModel_, &QAbstractItemModel::rowsRemoved, this, [this] { Sync(); });
    connect(listModel_, &QAbstractItemModel::rowsMoved, this, [this] { Sync(); });
    connect(listModel_, &QAbstractItemModel::dataChanged, this, [this] { Sync(); });
}

DBLookupComboBox::~DBLookupComboBox() { listModel_->SetTable(nullptr, {}); }

void DBLookupComboBox::SetDialogs(Dialogs* d) {
    dialogs_ = d;
    listModel_->SetDialogs(d);
}

void DBLookupComboBox::SetField(Table* table, const QString& keyFieldName) {
    link_.Bind(table, keyFieldName);
    Sync();
}

void DBLookupComboBox::SetList(Table* list, const QString& listKeyField, const QString& listField) {
    listKey_ = list ? list->FindField(listKeyField.toStdString()) : -1;
    const int shown = list ? list->FindField(listField.toStdString()) : -1;
    if (!list || listKey_ < 0 || shown < 0) {
        listModel_->SetTable(nullptr, {});
    } else {
        listModel_->SetTable(list, {{shown, Q(list->Def(shown).Caption()), true}});
    }
    setModelColumn(0);
    Sync();
}

Table* DBLookupComboBox::ListTable() const { return listModel_->BoundTable(); }

Variant DBLookupComboBox::KeyAt(int index) const {
    Table* list = ListTable();
    if (!list || !list->Active() || index < 0 || index >= list->ViewCount()) return {};
    return list->ValueAt(index, listKey_);
}

void DBLookupComboBox::Sync() {
    if (syncing_) return;
    QScopedValueRollback<bool> guard(syncing_, true);
    setEnabled(link_.Bound());
    const Variant key = link_.Value();
    int found = -1;
    Table* list = ListTable();
    if (!key.IsNull() && list && list->Active()) {
        // Reference tables are short lists: a scan costs what the drop-down shows.
        const int n = list->ViewCount();
        for (int i = 0; i < n && found < 0; ++i)
            if (list->ValueAt(i, listKey_) == key) found = i;
    }
    if (currentIndex() != found) setCurrentIndex(found);
}

void DBLookupComboBox::wheelEvent(QWheelEvent* e) {
    // A wheel turned over the list on the way through a form view scrolls the view; it does not
    // pick another reference for the row.
    if (!hasFocus()) {
        e->ignore();
        return;
    }
    QComboBox::wheelEvent(e);
}

void DBLookupComboBox::OnActivated(int index) {
    const Variant key = KeyAt(index);
    if (!key.IsNull() && link_.CanModify()) {
        if (!link_.Write(Variant(key.AsInt64()), dialogs_)) {
            Sync();
            return;
        }
    }
    Sync();
}

}   // namespace nb
