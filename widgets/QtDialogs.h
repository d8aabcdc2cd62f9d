#pragma once
// The program's message boxes: nb::Dialogs over QMessageBox.

#include <QString>

#include "Dialogs.h"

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

private:
    QString title_;
};

} // namespace nb
