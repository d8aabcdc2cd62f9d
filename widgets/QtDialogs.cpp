/*
 * Shows the program's messages as modal QMessageBoxes. Each showing call has a Make method that
 * builds the box, so a box can be examined without being run; the caller owns it through the
 * unique_ptr. MessageDlg also passes the value of exec() through ResultFor, which turns Qt's
 * button into the program's answer.
 */
#include "widgets/QtDialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace nb {

namespace {

QWidget* BoxParent() {
    // The box belongs to the window the user is working in, so it stays in front of it.
    if (QWidget* w = QApplication::activeModalWidget()) return w;
    // With no modal dialog open the active window is taken; when there is none either, the result
    // is null and the box has no parent.
    return QApplication::activeWindow();
}

QMessageBox::Icon ToQtIcon(DlgIcon icon) {
    switch (icon) {
    case DlgIcon::Warning: return QMessageBox::Warning;
    case DlgIcon::Information: return QMessageBox::Information;
    case DlgIcon::Confirmation: return QMessageBox::Question;
    case DlgIcon::Error: return QMessageBox::Critical;
    case DlgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

}   // namespace

QtDialogs::QtDialogs(QString title) : title_(std::move(title)) {}

std::unique_ptr<QMessageBox> QtDialogs::MakeMessageBox(const std::string& text) const {
    return std::make_unique<QMessageBox>(QMessageBox::NoIcon, title_, QString::fromStdString(text), QMessageBox::Ok,
                                         BoxParent());
}

std::unique_ptr<QMessageBox> QtDialogs::MakeDialogBox(const std::string& text, DlgIcon icon, DlgButtons buttons,
                                                      const std::string& caption) const {
    // Built without buttons, because the switch below sets them together with the default and the
    // escape button.
    auto box = std::make_unique<QMessageBox>(ToQtIcon(icon), caption.empty() ? title_ : QString::fromStdString(caption),
                                             QString::fromStdString(text), QMessageBox::NoButton, BoxParent());
    switch (buttons) {
    case DlgButtons::Ok:
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
        break;
    case DlgButtons::YesNo:
        // Escape and the close box mean No: the question is never taken as a Yes.
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Enter answers Yes while Escape answers No, so the two keys differ here.
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
        break;
    case DlgButtons::OkCancel:
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Cancel);
        break;
    }
    return box;
}

std::unique_ptr<QMessageBox> QtDialogs::MakeErrorBox(const std::string& text) const {
    return std::make_unique<QMessageBox>(QMessageBox::Critical, title_, QString::fromStdString(text), QMessageBox::Ok,
                                         BoxParent());
}

// Maps the button pressed first; any other value falls to the second switch, where the button set
// decides. A YesNo box closed without a known button gives No, an OkCancel box Cancel.
DlgResult QtDialogs::ResultFor(int execResult, DlgButtons buttons) {
    switch (execResult) {
    case QMessageBox::Yes: return DlgResult::Yes;
    case QMessageBox::No: return DlgResult::No;
    case QMessageBox::Cancel: return DlgResult::Cancel;
    case QMessageBox::Ok: return DlgResult::Ok;
    default: break;
    }
    // Closed some other way: the safe answer of the button set.
    switch (buttons) {
    case DlgButtons::YesNo: return DlgResult::No;
    case DlgButtons::OkCancel: return DlgResult::Cancel;
    case DlgButtons::Ok: break;
    }
    return DlgResult::Ok;
}

// The temporary box lives until the end of the statement, so it is destroyed only after exec() has
// returned.
void QtDialogs::ShowMessage(const std::string& text) { MakeMessageBox(text)->exec(); }

DlgResult QtDialogs::MessageDlg(const std::string& text, DlgIcon icon, DlgButtons buttons, const std::string& caption) {
    auto box = MakeDialogBox(text, icon, buttons, caption);
    // The same button set goes to the box and to ResultFor, so the fallback answer is one the box
    // offered.
    return ResultFor(box->exec(), buttons);
}

void QtDialogs::ShowError(const std::string& text) { MakeErrorBox(text)->exec(); }

}   // namespace nb
