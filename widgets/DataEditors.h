#pragma once
// The data-aware editors of the form views: each shows one field of a table's active record
// (the current row, or the row being edited or inserted), follows the table's current row and
// state, puts the row into edit on the first keystroke and writes the typed value back when it
// loses the focus (or when a record command asks first). A text the field cannot take is
// refused with a message and the row keeps its old value.
//
// DBEdit and DBMemo are text edit controls, so the main window's cut, copy and paste reach
// them; the lookup list is a drop-down, which the clipboard commands leave alone.

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

#include "data/table/Table.h"
#include "widgets/DataBoundControl.h"

namespace nb {

class Dialogs;
class TableModel;

// One field of a table's active record, with the notifications an editor needs.
class FieldLink : public QObject, private TableListener {
    Q_OBJECT
public:
    explicit FieldLink(QObject* parent = nullptr);
    ~FieldLink() override;

    // Binds to the field called `name` of `table` (null unbinds). False when there is no such field.
    bool Bind(Table* table, const QString& name);
    Table* BoundTable() const { return table_; }
    int FieldIndex() const { return field_; }
    bool Bound() const { return table_ && field_ >= 0; }
    const FieldDef* Def() const;
    // The field's display label.
    QString Caption() const;

    Variant Value() const;
    QString DisplayText() const;   // display format and decimal comma
    QString EditText() const;      // full precision, decimal comma

    // The user may change the field: the table is open and writable, the field is stored and
    // not read-only.
    bool CanModify() const;
    // Puts the row into edit (an empty view gets a new row); a refusal is shown. True when the
    // table is in edit or insert state afterwards.
    bool StartEdit(Dialogs* dialogs);
    // The first change typed into an editor: puts the row into edit, the typed text staying as it
    // is, and marks the editor `modified` (`starting` is set meanwhile). False when the row cannot
    // go into edit: the editor then shows the stored value again.
    bool StartTyping(bool& modified, bool& starting, Dialogs* dialogs);
    // The value a typed text stands for, or the message why the field cannot take it.
    bool Parse(const QString& text, Variant& value, QString& message) const;
    // Writes a value into the field (the row is put into edit first); a refusal is shown and the
    // field keeps its value.
    bool Write(const Variant& value, Dialogs* dialogs);

    // While set, the link stays quiet: the owner is changing the table itself.
    void SetQuiet(bool on) { quiet_ = on; }

    // Asked before the table moves, inserts, deletes or posts: the editor writes what the user
    // typed (false: refused and shown, which stops the operation). And before a cancel: the
    // editor drops it.
    std::function<bool()> writePending;
    std::function<void()> dropPending;

signals:
    // The active record, its values or the table's state changed.
    void changed();

private:
    void RowChanged(int pos) override;
    void ViewReset() override;
    void CurrentChanged() override;
    void UpdateRecord() override;
    void DiscardEditor() override;
    void Notify();

    Table* table_ = nullptr;
    int field_ = -1;
    bool quiet_ = false;
};

// The value a text typed for a field of kind `d` stands for (figures with a comma or a point,
// dates as "dd.mm.yyyy", an empty text for null), or the message why the field cannot take it.
bool ParseFieldText(const FieldDef& d, const QString& typed, Variant& value, QString& message);

// A date typed as "dd.mm.yyyy" (optionally followed by "hh:nn" or "hh:nn:ss"); false when it
// is no real date.
bool ParseDateRu(const QString& text, double& days);

// Keeps a line edit limited to a text field's length (its maxLength) from cutting a paste or a
// drop to fit: an insert that does not fit is taken back whole and `refused` tells the user.
// A paste or drop its validator refuses (the line edit takes it back itself) is told of by
// `invalid`. Both are called once the event loop comes round. Typing at the limit, or a key the validator
// refuses, stays as the line edit has it: the key is not taken, without a message.
class WholeInsertGuard : public QObject {
public:
    WholeInsertGuard(QLineEdit* edit, std::function<void()> refused, std::function<void()> invalid = {});
    // True while the line edit announces a change that is being taken back: a textEdited
    // handler connected after the guard ignores it.
    bool TakingBack() const { return takingBack_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void Rejected();
    void Edited();
    void Tell(const std::function<void()>& message);

    QLineEdit* edit_;
    std::function<void()> refused_;
    std::function<void()> invalid_;
    QString last_;          // the text before the change being made
    bool typing_ = false;   // a character key is being pressed
    bool cut_ = false;      // the change being made was cut to fit
    bool takingBack_ = false;
    bool undoing_ = false;
};

// Text editor of one field. Decimals are typed with a comma or a point.
class DBEdit : public QLineEdit, public DataBoundControl {
    Q_OBJECT
public:
    explicit DBEdit(QWidget* parent = nullptr);

    void SetField(Table* table, const QString& fieldName);
    void SetDialogs(Dialogs* d) { dialogs_ = d; }
    FieldLink* Link() { return &link_; }
    const FieldLink* Link() const { return &link_; }
    // The user changed the text and it has not been written yet.
    bool IsModified() const { return modified_; }

    Table* BoundTable() const override { return link_.BoundTable(); }
    bool UpdateRecord() override;

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // Extra check of a typed text before the field sees it (the date editor's); empty = fine.
    virtual QString CheckTyped(const QString& text) const;

private:
    void Refresh();
    void OnEdited();

    FieldLink link_;
    Dialogs* dialogs_ = nullptr;
    WholeInsertGuard* wholeInserts_ = nullptr;
    bool modified_ = false;
    bool starting_ = false;
};

// Date editor: only digits, points, a space and colons can be typed, and the whole text must
// be a real date when it is written.
class DBDateEdit : public DBEdit {
    Q_OBJECT
public:
    explicit DBDateEdit(QWidget* parent = nullptr);

protected:
    QString CheckTyped(const QString& text) const override;
};

// Multi-line text editor of one field (lines kept with CR LF, as the store holds them).
class DBMemo : public QPlainTextEdit, public DataBoundControl {
    Q_OBJECT
public:
    explicit DBMemo(QWidget* parent = nullptr);

    void SetField(Table* table, const QString& fieldName);
    void SetDialogs(Dialogs* d) { dialogs_ = d; }
    FieldLink* Link() { return &link_; }
    bool IsModified() const { return modified_; }
    // The editor's text as the field stores it.
    QString FieldText() const;

    Table* BoundTable() const override { return link_.BoundTable(); }
    bool UpdateRecord() override;

protected:
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void Refresh();
    void OnChanged();
    // The field still holds the text with `inserted` put in place of the selection.
    bool Fits(const QString& inserted) const;

    FieldLink link_;
    Dialogs* dialogs_ = nullptr;
    bool modified_ = false;
    bool starting_ = false;
    bool setting_ = false;
};

// Lookup list: shows the value column of a reference table, stores the chosen reference row's
// key in the field. It drops down at most eight rows and follows the reference table's
// inserts, deletes and renames while it is open.
class DBLookupComboBox : public QComboBox, public DataBoundControl {
    Q_OBJECT
public:
    explicit DBLookupComboBox(QWidget* parent = nullptr);
    ~DBLookupComboBox() override;

    // The field that stores the key (e.g. IProfCathegory).
    void SetField(Table* table, const QString& keyFieldName);
    // The reference table, its key field and the field shown.
    void SetList(Table* list, const QString& listKeyField, const QString& listField);
    void SetDialogs(Dialogs* d);
    FieldLink* Link() { return &link_; }
    Table* ListTable() const;
    // Key of the reference row at `index` of the list, null when out of range.
    Variant KeyAt(int index) const;

    Table* BoundTable() const override { return link_.BoundTable(); }

protected:
    void wheelEvent(QWheelEvent* e) override;

private:
    void Sync();
    void OnActivated(int index);

    FieldLink link_;
    TableModel* listModel_ = nullptr;
    int listKey_ = -1;
    Dialogs* dialogs_ = nullptr;
    bool syncing_ = false;
};

// Where a lookup editor takes its choices from: the list table, its key field and the field
// it shows.
struct LookupList {
    Table* table = nullptr;
    QString keyField;
    QString shownField;
};

// An editor of a form view: made on `parent`, named `name`, showing its messages through
// `dialogs`, bound to `field` of `table` and placed at `rect`.
template <class Editor>
Editor* MakeBoundEditor(QWidget* parent, const QString& name, Dialogs* dialogs, Table* table, const QString& field,
                        const QRect& rect) {
    auto* e = new Editor(parent);
    e->setObjectName(name);
    e->SetDialogs(dialogs);
    e->SetField(table, field);
    e->setGeometry(rect);
    return e;
}

// A lookup editor likewise, offering the rows of `list`.
inline DBLookupComboBox* MakeLookupEditor(QWidget* parent, const QString& name, Dialogs* dialogs,
                                          const LookupList& list, Table* table, const QString& field,
                                          const QRect& rect) {
    auto* e = new DBLookupComboBox(parent);
    e->setObjectName(name);
    e->SetDialogs(dialogs);
    e->SetList(list.table, list.keyField, list.shownField);
    e->SetField(table, field);
    e->setGeometry(rect);
    return e;
}

}   // namespace nb
