#pragma once
// The boxes of tests and the benchmark: every text recorded, questions answered from a queue.

#include <deque>
#include <string>
#include <vector>

#include "data/Dialogs.h"

namespace nb {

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

    void ShowMessage(const std::string& text) override {
        log.push_back({Entry::Message, text, DlgIcon::None, DlgButtons::Ok, {}});
    }
    DlgResult MessageDlg(const std::string& text, DlgIcon icon, DlgButtons buttons,
                         const std::string& caption) override {
        log.push_back({Entry::Dialog, text, icon, buttons, caption});
        if (answers.empty()) return defaultAnswer;
        DlgResult r = answers.front();
        answers.pop_front();
        return r;
    }
    void ShowError(const std::string& text) override {
        log.push_back({Entry::Error, text, DlgIcon::Error, DlgButtons::Ok, {}});
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& e : log) t.push_back(e.text);
        return t;
    }
    void Clear() { log.clear(); }
};

}   // namespace nb
