#pragma once
// The program's message boxes: nb::Dialogs over QMessageBox.

#include <QString>

#include <memory>

#include "data/Dialogs.h"

class QMessageBox;
class QWidget;

namespace nb {

class QtDialogs : public Dialogs {
public:
    // `title` is the program's title, the caption of the error box and of every
    // dialog that is not given its own caption.
    explicit QtDialogs(QString title);

    void ShowMessage(const std::string& text) override;
    DlgResult MessageDlg(const std::string& text, DlgIcon icon, DlgButtons buttons,
                         const std::string& caption = std::string()) override;
    void ShowError(const std::string& text) override;

    const QString& Title() const { return title_; }

    // The box each call shows, built but not shown (the calls above run it modally).
    std::unique_ptr<QMessageBox> MakeMessageBox(const std::string& text) const;
    std::unique_ptr<QMessageBox> MakeDialogBox(const std::string& text, DlgIcon icon, DlgButtons buttons,
                                               const std::string& caption) const;
    std::unique_ptr<QMessageBox> MakeErrorBox(const std::string& text) const;
    // The answer for the value QMessageBox::exec() returned.
    static DlgResult ResultFor(int execResult, DlgButtons buttons);

private:
    QString title_;
};

}   // namespace nb
