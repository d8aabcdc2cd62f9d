#pragma once
// What a data window needs of the main window: the data module, the message boxes, the
// settings files, the record commands its button column carries and the report previews. The
// main window fills it in when it makes a window (app/RegisterWindows.h), so the windows do not
// depend on the main window's library.

#include <QString>

#include <functional>

#include "widgets/ReportPreview.h"

class QAction;

namespace nb {

class Dialogs;
class TDM;

// The main window's record commands, as the button column shows them.
struct RecordCommands {
    QAction* first = nullptr;
    QAction* prior = nullptr;
    QAction* next = nullptr;
    QAction* last = nullptr;
    QAction* insert = nullptr;
    QAction* del = nullptr;
    QAction* cancel = nullptr;
};

struct DataFormHost {
    TDM* dm = nullptr;   // null when the data module could not be made
    Dialogs* dialogs = nullptr;
    QString normbookIni;   // Normbook.INI beside the executable
    QString defaultIni;    // the executable's name with its extension replaced by ".INI"
    RecordCommands records;
    // Opens a report in the preview; empty while the program has no reports.
    ReportPreview preview;
    // Points the main window's own settings store at its settings file again.
    std::function<void()> setIniFile;
};

}   // namespace nb
