// Cut, copy and paste between the clipboard and the active child window's text controls, and
// the font and colour commands on the active child window.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTreeWidget>

#include "app/ManagerFrm.h"
#include "app/OpenCommands.h"
#include "tests/support/qt/MainWindowFixture.h"
#include "widgets/FontDialog.h"
#include "widgets/FormStorage.h"

namespace apptest {
namespace {

using MainFormFixture = nbtest::MainWindowFixture;
using nbtest::Flush;

// Gives each test one child window holding two text editors (a line edit and a plain text edit)
// and three controls that are not: an editable combo box, a spin box and a label. The tests move
// the focus among them and check how the main window's edit actions and handlers respond.
class ClipboardTest : public MainFormFixture {
protected:
    void SetUp() override {
        MainFormFixture::SetUp();
        form = new QWidget;
        edit = new QLineEdit(QStringLiteral("Цех номер один"), form);
        memo = new QPlainTextEdit(QStringLiteral("Примечание"), form);
        combo = new QComboBox(form);
        combo->setEditable(true);
        combo->addItem(QStringLiteral("Слесарь"));
        spin = new QSpinBox(form);
        label = new QLabel(QStringLiteral("Надпись"), form);
        // A QLabel's default policy is NoFocus. With this one it takes focus by Tab and click, so
        // it stands for a focusable control that shows text without editing it.
        label->setFocusPolicy(Qt::StrongFocus);
        main->AddChildForm(form);
        // The clipboard is shared by the whole process, so text left by an earlier test would
        // enable Paste and break the checks that expect it empty.
        QApplication::clipboard()->clear();
    }
    // Returns the enabled states as (cut, copy). It refreshes the actions itself, so the pair
    // reflects the focus at the moment of the call and does not wait for the event loop.
    std::pair<bool, bool> CutCopy() {
        main->UpdateActions();
        return {main->EditCut1->isEnabled(), main->EditCopy1->isEnabled()};
    }

    // None of these pointers owns anything. The form is the Qt parent of the five controls, so
    // deleting it deletes them too and leaves all six pointers dangling.
    QWidget* form = nullptr;
    QLineEdit* edit = nullptr;
    QPlainTextEdit* memo = nullptr;
    QComboBox* combo = nullptr;
    QSpinBox* spin = nullptr;
    QLabel* label = nullptr;
};

// The first four checks alternate between enabled and disabled, so each must see the state change
// and cannot pass on a leftover value.
TEST_F(ClipboardTest, CutAndCopyAreEnabledExactlyInTextEditControls) {
    using P = std::pair<bool, bool>;
    edit->setFocus();
    EXPECT_EQ(CutCopy(), P(true, true));
    combo->setFocus();   // a combo box, editable or not, is not a text edit control
    EXPECT_EQ(CutCopy(), P(false, false));
    memo->setFocus();
    EXPECT_EQ(CutCopy(), P(true, true));
    spin->setFocus();
    EXPECT_EQ(CutCopy(), P(false, false));
    combo->lineEdit()->setFocus();   // the line edit inside the combo box belongs to it
    EXPECT_EQ(CutCopy(), P(false, false));
    label->setFocus();
    EXPECT_EQ(CutCopy(), P(false, false));

    // Once the last child window has gone, the state stays as it was.
    edit->setFocus();
    // Both actions must be enabled before the close. From the label's (false, false), a state that
    // was kept could not be told from one that was switched off.
    EXPECT_EQ(CutCopy(), P(true, true));
    CloseChild(form);
    EXPECT_EQ(CutCopy(), P(true, true));
    main->EditCut1Execute();   // does nothing, and does not fail
    // SetUp emptied the clipboard and nothing has been cut or copied since, so text found here
    // could only come from the call above.
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
}

TEST_F(ClipboardTest, PasteIsEnabledExactlyWhileTheClipboardHoldsText) {
    main->UpdateActions();
    EXPECT_FALSE(main->EditPaste1->isEnabled());
    QApplication::clipboard()->setText(QStringLiteral("Бригада"));
    main->UpdateActions();
    EXPECT_TRUE(main->EditPaste1->isEnabled());
    combo->setFocus();   // whatever has the focus
    main->UpdateActions();
    EXPECT_TRUE(main->EditPaste1->isEnabled());
    // Setting an empty string counts as holding no text, so Paste goes off again.
    QApplication::clipboard()->setText(QString());
    main->UpdateActions();
    EXPECT_FALSE(main->EditPaste1->isEnabled());
    // An image fills the clipboard without offering text, which shows that the action depends on
    // text and not on the clipboard merely having content.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QApplication::clipboard()->setImage(picture);
    main->UpdateActions();
    EXPECT_FALSE(main->EditPaste1->isEnabled());
}

// The steps build on each other through the clipboard: the copy replaces the cut word, and the
// paste then puts the copied word in front of the space that the cut left in the line edit.
TEST_F(ClipboardTest, CommandsMoveTextBetweenTheClipboardAndTheFocusedEditor) {
    edit->setFocus();
    edit->setSelection(0, 3);   // "Цех"
    // A disabled QAction ignores trigger(), so this step also needs Cut to be enabled, unlike the
    // direct handler calls below.
    main->EditCut1->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Цех"));
    EXPECT_EQ(edit->text(), QStringLiteral(" номер один"));

    memo->setFocus();
    memo->selectAll();
    main->EditCopy1Execute();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Примечание"));
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("Примечание"));

    edit->setFocus();
    edit->setCursorPosition(0);
    main->EditPaste1Execute();
    EXPECT_EQ(edit->text(), QStringLiteral("Примечание номер один"));

    combo->setFocus();   // not a text edit: nothing happens
    // The clipboard still holds the copied word, so unchanged text means the focused control was
    // passed over, not that there was nothing to paste.
    const QString before = combo->currentText();
    main->EditPaste1Execute();
    EXPECT_EQ(combo->currentText(), before);
}

// ---- font and colour ----------------------------------------------------------------------

using FontTest = MainFormFixture;

TEST_F(FontTest, DialogsStartAtTheDesignedChoices) {
    EXPECT_EQ(main->FontEdit1Font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(main->FontEdit1Font().pointSize(), 8);
    EXPECT_EQ(main->FontEdit1Dialog->MinFontSize(), 6);
    EXPECT_EQ(main->FontEdit1Dialog->MaxFontSize(), 12);
    EXPECT_EQ(main->ColorSelect1Color(), QColor(Qt::black));
}

TEST_F(FontTest, TheFontDialogsSampleIsInRussian) {
    QStringList texts;
    // The sample field is looked for among all the dialog's line edits. "AaBbYyZz" is Qt's own
    // Latin sample, and a failure prints every text found.
    for (QLineEdit* e : main->FontEdit1Dialog->findChildren<QLineEdit*>()) texts << e->text();
    EXPECT_FALSE(texts.contains(QStringLiteral("AaBbYyZz"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QString::fromUtf8(nb::kFontSampleText)));
}

TEST_F(FontTest, AcceptedFontAndColourGoToTheActiveChildWindowAndItsControls) {
    auto* form = new QWidget;
    auto* label = new QLabel(QStringLiteral("Надпись"), form);
    auto* other = new QWidget;
    main->AddChildForm(other);
    // Added last so that it is the active child; the other window is there to show that inactive
    // ones keep their font.
    main->AddChildForm(form);
    ASSERT_EQ(main->ActiveChild(), form);

    // Through the dialog as the user accepts it.
    const QFont chosen(QStringLiteral("DejaVu Serif"), 11, QFont::Bold, true);
    main->FontEdit1Dialog->setCurrentFont(chosen);
    main->FontEdit1Dialog->done(QDialog::Accepted);
    EXPECT_EQ(form->font().family(), QStringLiteral("DejaVu Serif"));
    // The label never gets a font of its own in this test, so the size chosen for the window must
    // reach it as well.
    EXPECT_EQ(label->font().pointSize(), 11);
    EXPECT_TRUE(label->font().italic());
    EXPECT_NE(other->font().pointSize(), 11);
    // Offered the next time.
    EXPECT_EQ(main->FontEdit1Font().family(), chosen.family());
    EXPECT_EQ(main->FontEdit1Font().pointSize(), 11);
    EXPECT_TRUE(main->FontEdit1Font().italic());

    main->ColorSelect1Dialog->setCurrentColor(Qt::darkGreen);
    main->ColorSelect1Dialog->accept();
    EXPECT_EQ(nb::FontColor(label), QColor(Qt::darkGreen));
    EXPECT_EQ(label->font().pointSize(), 11);   // the other attributes stay
    EXPECT_EQ(main->ColorSelect1Color(), QColor(Qt::darkGreen));

    // A font chosen after a colour keeps that colour: the font dialog offers none of its own.
    main->FontEdit1Dialog->setCurrentFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    main->FontEdit1Dialog->done(QDialog::Accepted);
    EXPECT_EQ(label->font().pointSize(), 9);
    EXPECT_EQ(nb::FontColor(label), QColor(Qt::darkGreen));

    // Cancelled dialogs change nothing.
    main->FontEdit1Dialog->setCurrentFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    main->FontEdit1Dialog->done(QDialog::Rejected);
    main->ColorSelect1Dialog->setCurrentColor(Qt::red);
    main->ColorSelect1Dialog->reject();
    // The size goes from 11 to 9 by acceptance; the 12 set before the rejection must reach neither
    // the window nor the choice offered next.
    EXPECT_EQ(form->font().pointSize(), 9);
    EXPECT_EQ(main->FontEdit1Font().pointSize(), 9);
    EXPECT_NE(nb::FontColor(label), QColor(Qt::red));
}

// With no child window to apply them to, both handlers must still store the choice as the dialogs'
// next starting point.
TEST_F(FontTest, WithoutChildWindowsTheChoiceIsOnlyKept) {
    main->FontEdit1Accept(QFont(QStringLiteral("DejaVu Sans"), 10));
    main->ColorSelect1Accept(Qt::blue);
    EXPECT_EQ(main->FontEdit1Font().pointSize(), 10);
    EXPECT_EQ(main->ColorSelect1Color(), QColor(Qt::blue));
}

TEST_F(FontTest, TheFormManagerKeepsTheChosenFontAcrossReopening) {
    main->show();   // opens the manager
    auto* manager = qobject_cast<TManagerForm*>(main->ActiveChild());
    ASSERT_NE(manager, nullptr);
    main->FontEdit1Accept(QFont(QStringLiteral("DejaVu Sans"), 11, QFont::Bold));
    main->ColorSelect1Accept(QColor(128, 0, 0));
    EXPECT_EQ(manager->TreeView1->font().pointSize(), 11);   // the tree follows the window
    EXPECT_EQ(nb::FontColor(manager->TreeView1), QColor(128, 0, 0));
    CloseChild(manager);

    main->OpenExecute(nb::OpenCommand::Manager);
    // The first window has been closed, so the pointer is fetched again before use. No font or
    // colour is accepted after the close, so the values checked below must have outlasted it.
    manager = qobject_cast<TManagerForm*>(main->ActiveChild());
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->TreeView1->font().pointSize(), 11);
    EXPECT_TRUE(manager->TreeView1->font().bold());
    EXPECT_EQ(manager->font().pointSize(), 11);
    EXPECT_EQ(nb::FontColor(manager->TreeView1), QColor(128, 0, 0));
}

}   // namespace
}   // namespace apptest
