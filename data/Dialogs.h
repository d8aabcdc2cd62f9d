#pragma once
// How the data module, the calculations and the windows speak to the user.
// The program uses the Qt implementation (widgets/); tests use ScriptedDialogs
// (tests/support/ScriptedDialogs.h), which records every text and answers from a queue, so no
// test waits on a box.

#include <string>

namespace nb {

enum class DlgIcon { None, Warning, Information, Confirmation, Error };
enum class DlgButtons { Ok, YesNo, OkCancel };
enum class DlgResult { Ok, Cancel, Yes, No };

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Plain message: text, OK, no icon.
    virtual void ShowMessage(const std::string& text) = 0;
    // Dialog with an icon and buttons; returns the button pressed.
    virtual DlgResult MessageDlg(const std::string& text, DlgIcon icon, DlgButtons buttons,
                                 const std::string& caption = std::string()) = 0;
    // The standard error box: the error's text, the program's title as caption, error icon, OK.
    virtual void ShowError(const std::string& text) = 0;
};

}   // namespace nb
