#pragma once
// How the data module, the calculations and the windows speak to the user.
// The program uses the Qt implementation (widgets/); tests use ScriptedDialogs,
// which records every text and answers from a queue, so no test waits on a box.

#include <deque>
#include <string>
#include <vector>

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

// Records every box and answers questions from a queue (default answer when the queue is empty).
class ScriptedDialogs : public Dialogs {
public:
    struct Entry {
        enum Kind { Message, Dialog, Error } kind;
        std::string text;
        DlgIcon icon = DlgIcon::None;
        DlgButtons buttons = DlgButtons::Ok;
        std::string caption;
    };

    std::vector<Entry> log;
    std::deque<DlgResult> answers;
    DlgResult defaultAnswer = DlgResult::Yes;

    void ShowMessage(const std::string& text) override { log.push_back({Entry::Message, text, DlgIcon::None, DlgButtons::Ok, {}}); }
    DlgResult MessageDlg(const std::string& text, DlgIcon icon, DlgButtons buttons,
                         const std::string& caption) override {
        log.push_back({Entry::Dialog, text, icon, buttons, caption});
        if (answers.empty()) return defaultAnswer;
        DlgResult r = answers.front();
        answers.pop_front();
        return r;
    }
    void ShowError(const std::string& text) override { log.push_back({Entry::Error, text, DlgIcon::Error, DlgButtons::Ok, {}}); }

    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& e : log) t.push_back(e.text);
        return t;
    }
    void Clear() { log.clear(); }
};

} // namespace nb
