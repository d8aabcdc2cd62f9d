// The data-aware editors of the form views on real widgets over small tables: following the
// current row, the first keystroke starting an edit, typed figures with comma or point, refused
// numbers and dates with the row unchanged, the memo's lines and the lookup list.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

#include "data/Dialogs.h"
#include "data/table/Codec.h"
#include "data/table/Table.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/qt/QtTest.h"
#include "widgets/DataEditors.h"
#include "widgets/Messages.h"

using namespace nb;

namespace {

using nbtest::Type;

class DataEditorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        rows = std::make_unique<Table>(
            "Rows", std::vector<FieldDef>{FieldDef::Int("No").Label("Номер"), FieldDef::Text("Name", 20),
                                          FieldDef::Dec("Qty", 18, 6).Label("Количество").Format("0.##"),
                                          FieldDef::Date("Day").Label("Дата"), FieldDef::Int("IRef")});
        ref = std::make_unique<Table>("Ref",
                                      std::vector<FieldDef>{FieldDef::Int("ID_Ref"), FieldDef::Text("Name_Ref", 30)});
        rows->Open();
        ref->Open();
        for (int i = 1; i <= 12; ++i) {
            ref->Append();
            ref->FieldByName("ID_Ref").SetAsInteger(100 + i);
            ref->FieldByName("Name_Ref").SetAsString("Вид " + std::to_string(i));
            ref->Post();
        }
        AddRow(1, "Первая", 1.5, 102);
        AddRow(2, "Вторая", 9.4467, 0);
        rows->First();

        window = std::make_unique<QWidget>();
        auto* l = new QVBoxLayout(window.get());
        other = new QLineEdit(window.get());
        l->addWidget(other);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        window.reset();
        rows.reset();
        ref.reset();
    }
    void AddRow(int no, const char* name, double qty, int iref) {
        rows->Append();
        rows->FieldByName("No").SetAsInteger(no);
        rows->FieldByName("Name").SetAsString(name);
        rows->FieldByName("Qty").SetAsFloat(qty);
        if (iref) rows->FieldByName("IRef").SetAsInteger(iref);
        rows->Post();
    }
    template <class E>
    E* Make(const char* field) {
        auto* e = new E(window.get());
        window->layout()->addWidget(e);
        e->SetDialogs(&dialogs);
        e->SetField(rows.get(), QString::fromLatin1(field));
        e->show();
        return e;
    }
    // Focus in, type, focus out: the way a user fills an editor.
    void Enter(QWidget* e, const QString& text) {
        e->setFocus();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Delete);
        Type(e, text);
        other->setFocus();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<Table> rows, ref;
    std::unique_ptr<QWidget> window;
    QLineEdit* other = nullptr;
    ScriptedDialogs dialogs;
};

TEST_F(DataEditorsTest, TextEditorFollowsTheCurrentRowAndTheFirstKeystrokeStartsAnEdit) {
    DBEdit* name = Make<DBEdit>("Name");
    DBEdit* qty = Make<DBEdit>("Qty");
    EXPECT_EQ(name->text(), QStringLiteral("Первая"));
    EXPECT_EQ(name->maxLength(), 20);
    rows->Next();
    EXPECT_EQ(name->text(), QStringLiteral("Вторая"));
    // Away from the editor the display format shows; in it, the full value.
    EXPECT_EQ(qty->text(), QStringLiteral("9,45"));
    qty->setFocus();
    EXPECT_EQ(qty->text(), QStringLiteral("9,4467"));
    other->setFocus();

    name->setFocus();
    EXPECT_EQ(rows->GetState(), Table::State::Browse);
    Type(name, QStringLiteral("Ж"));
    EXPECT_EQ(rows->GetState(), Table::State::Edit);
    EXPECT_TRUE(name->text().endsWith(QStringLiteral("Ж"))) << name->text().toStdString();
    other->setFocus();
    EXPECT_EQ(rows->FieldByName("Name").AsString(), name->text().toStdString());
    rows->Cancel();
    EXPECT_EQ(name->text(), QStringLiteral("Вторая"));
    EXPECT_TRUE(dialogs.log.empty());
}

TEST_F(DataEditorsTest, WhatIsTypedGoesIntoThePostAndACancelDropsIt) {
    DBEdit* qty = Make<DBEdit>("Qty");
    qty->setFocus();
    QTest::keyClick(qty, Qt::Key_A, Qt::ControlModifier);
    Type(qty, QStringLiteral("3,25"));
    ASSERT_TRUE(qty->IsModified());
    // A post by anyone (a rule, a command) first takes what the focused editor holds.
    rows->Post();
    EXPECT_EQ(rows->FieldByName("Qty").AsScaled(), 32500);
    EXPECT_FALSE(qty->IsModified());

    // A refused text stops the post: the row stays in edit with its old value.
    QTest::keyClick(qty, Qt::Key_A, Qt::ControlModifier);
    Type(qty, QStringLiteral("x"));
    EXPECT_THROW(rows->Post(), Abort);
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(rows->GetState(), Table::State::Edit);
    EXPECT_EQ(rows->FieldByName("Qty").AsScaled(), 32500);

    // Cancel takes back the row and what was typed.
    Type(qty, QStringLiteral("9"));
    rows->Cancel();
    EXPECT_EQ(rows->GetState(), Table::State::Browse);
    EXPECT_FALSE(qty->IsModified());
    EXPECT_EQ(qty->text(), QStringLiteral("3,25"));
    // Moving to another row writes what was typed and posts it, as a move posts any edit.
    QTest::keyClick(qty, Qt::Key_End);
    Type(qty, QStringLiteral("7"));
    rows->Next();
    EXPECT_EQ(rows->GetState(), Table::State::Browse);
    rows->Prior();
    EXPECT_EQ(rows->FieldByName("Qty").AsScaled(), 32570);
}

TEST_F(DataEditorsTest, FiguresAreTypedWithCommaOrPoint) {
    DBEdit* qty = Make<DBEdit>("Qty");
    DBEdit* no = Make<DBEdit>("No");
    const struct {
        DBEdit* editor;
        const char* typed;
        const char* field;
        std::int64_t scaled;
        const char* shown;
    } cases[] = {
        {qty, "12,5", "Qty", 125000, "12,5"},   {qty, "12.5", "Qty", 125000, "12,5"},
        {qty, "-0,255", "Qty", -2550, "-0,26"}, {qty, " 7 ", "Qty", 70000, "7"},
        {no, "42", "No", 420000, "42"},         {no, "5,0", "No", 50000, "5"},
    };
    for (const auto& c : cases) {
        Enter(c.editor, QString::fromUtf8(c.typed));
        EXPECT_EQ(rows->FieldByName(c.field).AsScaled(), c.scaled) << c.typed;
        EXPECT_EQ(c.editor->text(), QString::fromUtf8(c.shown)) << c.typed;
    }
    EXPECT_TRUE(dialogs.log.empty());
    rows->Post();
    EXPECT_EQ(rows->FieldByName("No").AsInteger(), 5);
}

TEST_F(DataEditorsTest, AValueTheFieldCannotTakeIsRefusedAndTheRowKeepsItsOldValue) {
    DBEdit* no = Make<DBEdit>("No");
    DBEdit* qty = Make<DBEdit>("Qty");
    DBDateEdit* day = Make<DBDateEdit>("Day");
    const struct {
        DBEdit* editor;
        const char* typed;
        const char* message;
    } cases[] = {
        {no, "4,5",
         "Значение «4,5» нельзя занести в поле «Номер»: нужно целое число. В записи осталось прежнее значение."},
        {qty, "12,5,1",
         "Значение «12,5,1» нельзя занести в поле «Количество»: нужно число (дробная часть через запятую или точку). "
         "В записи осталось прежнее значение."},
        {qty, "1e3",
         "Значение «1e3» нельзя занести в поле «Количество»: нужно число (дробная часть через запятую или точку). "
         "В записи осталось прежнее значение."},
        // More places than the field keeps would be rounded away: the grid takes no such key either.
        {qty, "1,23456",
         "Значение «1,23456» нельзя занести в поле «Количество»: нужно число не более чем с 4 знаками после "
         "запятой. В записи осталось прежнее значение."},
        {day, "31.02.2024",
         "Значение «31.02.2024» нельзя занести в поле «Дата»: нужна дата в виде ДД.ММ.ГГГГ. В записи осталось прежнее "
         "значение."},
        {day, "12.2024",
         "Значение «12.2024» нельзя занести в поле «Дата»: нужна дата в виде ДД.ММ.ГГГГ. В записи осталось прежнее "
         "значение."},
    };
    for (const auto& c : cases) {
        dialogs.Clear();
        const std::int64_t noBefore = rows->FieldByName("No").AsScaled();
        const std::int64_t qtyBefore = rows->FieldByName("Qty").AsScaled();
        const bool dayNull = rows->FieldByName("Day").IsNull();
        Enter(c.editor, QString::fromUtf8(c.typed));
        ASSERT_EQ(dialogs.log.size(), 1u) << c.typed;
        EXPECT_EQ(dialogs.log[0].kind, ScriptedDialogs::Entry::Error);
        EXPECT_EQ(dialogs.log[0].text, c.message);
        EXPECT_EQ(rows->FieldByName("No").AsScaled(), noBefore);
        EXPECT_EQ(rows->FieldByName("Qty").AsScaled(), qtyBefore);
        EXPECT_EQ(rows->FieldByName("Day").IsNull(), dayNull);
        EXPECT_NE(c.editor->text(), QString::fromUtf8(c.typed)) << "the editor shows the old value again";
    }
    // A value the field's range refuses: the table's own message, the same outcome.
    dialogs.Clear();
    Enter(qty, QStringLiteral("123456789012345678901"));
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(rows->FieldByName("Qty").AsScaled(), 15000);
    // Zeros past the field's places lose nothing and are taken.
    dialogs.Clear();
    Enter(qty, QStringLiteral("2,500000"));
    EXPECT_TRUE(dialogs.log.empty());
    EXPECT_EQ(rows->FieldByName("Qty").AsScaled(), 25000);
}

TEST_F(DataEditorsTest, AFigureWithTooManyDigitsIsToldItsSizeHoweverLongItIs) {
    DBEdit* qty = Make<DBEdit>("Qty");
    DBEdit* no = Make<DBEdit>("No");
    const std::string digits13 = "1234567890123", digits20 = "12345678901234567890",
                      digits30 = "123456789012345678901234567890";
    const struct {
        DBEdit* editor;
        std::string typed;
        std::string message;
    } cases[] = {
        {qty, digits13, "Значение 1234567890123 не помещается в поле «Количество» (не более 12 цифр до запятой)"},
        {qty, digits20, "Значение " + digits20 + " не помещается в поле «Количество» (не более 12 цифр до запятой)"},
        {qty, digits30, "Значение " + digits30 + " не помещается в поле «Количество» (не более 12 цифр до запятой)"},
        {qty, digits13 + ",5",
         "Значение 1234567890123,5 не помещается в поле «Количество» (не более 12 цифр до запятой)"},
        {qty, digits20 + ".25",
         "Значение " + digits20 + ",25 не помещается в поле «Количество» (не более 12 цифр до запятой)"},
        {qty, "-" + digits20,
         "Значение -" + digits20 + " не помещается в поле «Количество» (не более 12 цифр до запятой)"},
        {qty, "-" + digits30 + ",5",
         "Значение -" + digits30 + ",5 не помещается в поле «Количество» (не более 12 цифр до запятой)"},
        // More places than the field keeps: that reason comes first, as for a smaller figure.
        {qty, digits20 + ",123456",
         "Значение «" + digits20 +
             ",123456» нельзя занести в поле «Количество»: нужно число не более чем с 4 "
             "знаками после запятой. В записи осталось прежнее значение."},
        // A whole number beyond the range of an integer field, however long.
        {no, "12345678901", "Значение 12345678901 вне допустимого диапазона поля «Номер»"},
        {no, "-" + digits20, "Значение -" + digits20 + " вне допустимого диапазона поля «Номер»"},
        // And a text that is no number is still told so.
        {qty, digits20 + "x",
         "Значение «" + digits20 +
             "x» нельзя занести в поле «Количество»: нужно число (дробная часть через запятую "
             "или точку). В записи осталось прежнее значение."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        dialogs.Clear();
        Enter(c.editor, QString::fromStdString(c.typed));
        ASSERT_EQ(dialogs.log.size(), 1u);
        EXPECT_EQ(dialogs.log[0].text, c.message);
        EXPECT_EQ(rows->FieldByName("Qty").AsScaled(), 15000);
        EXPECT_EQ(rows->FieldByName("No").AsInteger(), 1);
        EXPECT_NE(c.editor->text().toStdString(), c.typed) << "the editor shows the old value again";
    }
}

TEST_F(DataEditorsTest, APasteLongerThanTheFieldIsRefusedWholeNotCutToFit) {
    DBEdit* name = Make<DBEdit>("Name");
    const QString refused = QString::fromUtf8(kPasteDoesNotFit).arg(QStringLiteral("Name")).arg(20);
    const struct {
        bool wholeText;   // the paste replaces the whole text, or goes after it
        int length;       // of the pasted text
        bool byKey;       // Ctrl+V, or the paste command (as the main window's)
        bool fits;
    } cases[] = {{true, 21, true, false},
                 {true, 21, false, false},
                 {false, 15, true, false},
                 {true, 20, false, true},
                 {false, 14, true, true}};
    for (const auto& c : cases) {
        rows->First();
        dialogs.Clear();
        const QString pasted = QString(c.length, QChar(u'Я'));
        QApplication::clipboard()->setText(pasted);
        name->setFocus();
        if (c.wholeText)
            name->selectAll();
        else
            name->end(false);
        if (c.byKey)
            QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
        else
            name->paste();
        QCoreApplication::processEvents();
        const QString want =
            c.fits ? (c.wholeText ? pasted : QStringLiteral("Первая") + pasted) : QStringLiteral("Первая");
        EXPECT_EQ(name->text().toStdString(), want.toStdString()) << c.length;
        other->setFocus();
        QCoreApplication::processEvents();
        EXPECT_EQ(rows->FieldByName("Name").AsString(), want.toStdString()) << c.length;
        if (c.fits) {
            EXPECT_TRUE(dialogs.log.empty()) << c.length;
            rows->Cancel();
        } else {
            ASSERT_EQ(dialogs.log.size(), 1u) << c.length;
            EXPECT_EQ(dialogs.log[0].kind, ScriptedDialogs::Entry::Error);
            EXPECT_EQ(dialogs.log[0].text, refused.toStdString());
            EXPECT_FALSE(rows->Modified());
        }
    }
    // Typing at the limit is only not taken, as before: no message.
    dialogs.Clear();
    QApplication::clipboard()->setText(QString(14, QChar(u'Я')));
    name->setFocus();
    name->end(false);
    name->paste();
    Type(name, QStringLiteral("ЖЖ"));
    EXPECT_EQ(name->text().size(), 20);
    EXPECT_TRUE(dialogs.log.empty());
    // A paste into the full field takes nothing, and says so.
    const QString full = name->text();
    QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(name->text().toStdString(), full.toStdString());
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].text, refused.toStdString());
    rows->Cancel();
}

TEST_F(DataEditorsTest, DateEditorTakesOnlyWhatADateIsMadeOf) {
    DBDateEdit* day = Make<DBDateEdit>("Day");
    day->setFocus();
    Type(day, QStringLiteral("ab"));
    EXPECT_EQ(day->text(), QString());
    EXPECT_EQ(rows->GetState(), Table::State::Browse) << "a refused key starts no edit";
    Enter(day, QStringLiteral("05.03.2024"));
    LocalDateTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 5;
    EXPECT_DOUBLE_EQ(rows->FieldByName("Day").AsDateTime(), EncodeDateTime(t));
    EXPECT_EQ(day->text(), QStringLiteral("05.03.2024"));
    EXPECT_TRUE(dialogs.log.empty());
    // A pasted text with other characters is not taken either, and says so.
    QApplication::clipboard()->setText(QStringLiteral("6 марта 2024"));
    day->setFocus();
    day->selectAll();
    day->paste();
    QCoreApplication::processEvents();
    EXPECT_EQ(day->text(), QStringLiteral("05.03.2024"));
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(
        dialogs.log[0].text,
        QString::fromUtf8(kPasteRefused).arg(QStringLiteral("Дата"), QString::fromUtf8(kNeedsDate)).toStdString());
}

TEST_F(DataEditorsTest, MemoKeepsItsLinesAsTheStoreHoldsThem) {
    DBMemo* memo = Make<DBMemo>("Name");
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Первая"));
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_End);
    EXPECT_EQ(rows->GetState(), Table::State::Browse);
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_EQ(rows->GetState(), Table::State::Edit);
    Type(memo, QStringLiteral("Б"));
    other->setFocus();
    EXPECT_EQ(rows->FieldByName("Name").AsString(), "Первая\r\nБ");
    rows->Post();
    rows->Next();
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Вторая"));
    rows->Prior();
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Первая\nБ"));
}

// A memo takes no more than its field holds, as the stored text counts it (a line break is two
// characters there): typing stops at the limit without a word and keeps what was typed; a paste
// that does not fit is refused whole with the message, and what was typed before stays.
TEST_F(DataEditorsTest, MemoStopsTypingAtTheFieldsSizeAndRefusesAPasteThatDoesNotFit) {
    DBMemo* memo = Make<DBMemo>("Name");
    memo->setFocus();
    memo->selectAll();
    Type(memo, QString(25, QChar(u'Ж')));
    EXPECT_EQ(memo->toPlainText(), QString(20, QChar(u'Ж')));
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.log.empty());
    EXPECT_EQ(rows->FieldByName("Name").AsString(), QString(20, QChar(u'Ж')).toStdString());
    rows->Post();

    // Nineteen characters: a line break (two in the store) is not taken, one more letter is.
    memo->setFocus();
    QTest::keyClick(memo, Qt::Key_End);
    QTest::keyClick(memo, Qt::Key_Backspace);
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_EQ(memo->toPlainText(), QString(19, QChar(u'Ж')));
    Type(memo, QStringLiteral("Б"));
    EXPECT_EQ(memo->FieldText(), QString(19, QChar(u'Ж')) + QStringLiteral("Б"));

    // Over a selection of five: a paste of six is refused whole, a paste of five is taken.
    const QString typed = memo->toPlainText();
    for (const int length : {6, 5}) {
        dialogs.Clear();
        QApplication::clipboard()->setText(QString(length, QChar(u'Я')));
        QTextCursor c = memo->textCursor();
        c.setPosition(0);
        c.setPosition(5, QTextCursor::KeepAnchor);
        memo->setTextCursor(c);
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
        QCoreApplication::processEvents();
        if (length == 6) {
            EXPECT_EQ(memo->toPlainText(), typed);
            ASSERT_EQ(dialogs.log.size(), 1u);
            EXPECT_EQ(dialogs.log[0].text,
                      QString::fromUtf8(kPasteDoesNotFit).arg(QStringLiteral("Name")).arg(20).toStdString());
        } else {
            EXPECT_EQ(memo->toPlainText(), QString(5, QChar(u'Я')) + typed.mid(5));
            EXPECT_TRUE(dialogs.log.empty());
        }
    }
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.log.empty());
    EXPECT_EQ(rows->FieldByName("Name").AsString(), memo->FieldText().toStdString());
}

TEST_F(DataEditorsTest, LookupListShowsTheValueStoresTheKeyAndFollowsTheReferenceTable) {
    auto* look = new DBLookupComboBox(window.get());
    window->layout()->addWidget(look);
    look->show();
    look->SetDialogs(&dialogs);
    look->SetList(ref.get(), QStringLiteral("ID_Ref"), QStringLiteral("Name_Ref"));
    look->SetField(rows.get(), QStringLiteral("IRef"));
    EXPECT_EQ(look->count(), 12);
    EXPECT_EQ(look->currentText(), QStringLiteral("Вид 2"));
    rows->Next();
    EXPECT_EQ(look->currentIndex(), -1) << "no reference: nothing shown";

    // The keyboard picks a value: the row goes into edit and stores the key.
    look->setFocus();
    QTest::keyClick(look, Qt::Key_Down);
    QTest::keyClick(look, Qt::Key_Down);
    EXPECT_EQ(rows->GetState(), Table::State::Edit);
    EXPECT_EQ(look->currentText(), QStringLiteral("Вид 2"));
    EXPECT_EQ(rows->FieldByName("IRef").AsInteger(), 102);
    rows->Post();

    // A rename and an insert in the reference table while the list is open.
    ASSERT_TRUE(ref->Locate("ID_Ref", Variant(102)));
    ref->Edit();
    ref->FieldByName("Name_Ref").SetAsString("Капитальный ремонт");
    ref->Post();
    EXPECT_EQ(look->currentText(), QStringLiteral("Капитальный ремонт"));
    ref->First();
    ref->Insert();
    ref->FieldByName("ID_Ref").SetAsInteger(200);
    ref->FieldByName("Name_Ref").SetAsString("Осмотр");
    ref->Post();
    EXPECT_EQ(look->count(), 13);
    EXPECT_EQ(look->currentText(), QStringLiteral("Капитальный ремонт"));
    EXPECT_EQ(rows->FieldByName("IRef").AsInteger(), 102);

    // At most eight rows drop down.
    EXPECT_EQ(look->maxVisibleItems(), 8);
    look->showPopup();
    QAbstractItemView* v = look->view();
    const int rowHeight = v->sizeHintForRow(0);
    EXPECT_GT(rowHeight, 0);
    EXPECT_LE(v->viewport()->height(), 8 * rowHeight + 2);
    EXPECT_GE(v->viewport()->height(), 8 * rowHeight - 2);
    look->hidePopup();
    EXPECT_TRUE(dialogs.log.empty());
}

// A wheel turned while the pointer crosses a lookup of a form view is left to the view (so it
// scrolls) and the row's reference stays; in the list the user has entered, the wheel picks as
// before.
TEST_F(DataEditorsTest, WheelOverALookupIsLeftToTheFormViewUntilTheUserIsInTheList) {
    auto* look = Make<DBLookupComboBox>("IRef");
    look->SetList(ref.get(), QStringLiteral("ID_Ref"), QStringLiteral("Name_Ref"));
    ASSERT_EQ(look->currentText(), QStringLiteral("Вид 2"));
    other->setFocus();
    // Qt gives the focus to a control with wheel focus before it delivers the wheel to it.
    EXPECT_NE(look->focusPolicy(), Qt::WheelFocus);

    auto wheel = [look] {
        const QPointF at(20, 10);
        QWheelEvent e(at, look->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(look, &e);
        QCoreApplication::processEvents();
        return e.isAccepted();
    };
    EXPECT_FALSE(wheel()) << "the wheel goes on to the form view";
    EXPECT_FALSE(wheel());
    EXPECT_EQ(rows->GetState(), Table::State::Browse);
    EXPECT_EQ(rows->FieldByName("IRef").AsInteger(), 102);
    EXPECT_EQ(look->currentText(), QStringLiteral("Вид 2"));

    look->setFocus();
    EXPECT_TRUE(wheel());
    EXPECT_EQ(rows->GetState(), Table::State::Edit);
    EXPECT_EQ(rows->FieldByName("IRef").AsInteger(), 103);
    rows->Cancel();
    EXPECT_TRUE(dialogs.log.empty());
}

}   // namespace
