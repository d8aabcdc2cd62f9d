#include "widgets/QtDialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace nb {

namespace {

QWidget* BoxParent() {
    // The box belongs to the window the user is working in, so it stays in front of it.
    if (QWidget* w = QApplication::activeModalWidget()) return w;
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

} // namespace

QtDialogs::QtDialogs(QString title) : title_(std::move(title)) {}

void QtDialogs::ShowMessage(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, title_, QString::fromStdString(text), QMessageBox::Ok,
                    BoxParent());
    box.exec();
}

DlgResult QtDialogs::MessageDlg(const std::string& text, DlgIcon icon, DlgButtons buttons,
                                const std::string& caption) {
    QMessageBox box(ToQtIcon(icon), caption.empty() ? title_ : QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::NoButton, BoxParent());
    switch (buttons) {
    case DlgButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    case DlgButtons::YesNo:
        // Escape and the close box mean No: the question is never taken as a Yes.
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    case DlgButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    }
    const int r = box.exec();
    switch (r) {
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

void QtDialogs::ShowError(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, title_, QString::fromStdString(text), QMessageBox::Ok,
                    BoxParent());
    box.exec();
}

} // namespace nb
