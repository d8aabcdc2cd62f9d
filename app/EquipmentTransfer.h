#pragma once
// The main window's import of a crew's equipment, repairs and grade norms from a spreadsheet and
// their export to one: the file dialogs, the boxes, the progress of a long import and what the
// windows show afterwards. The reading, checking, adding and writing are the exchange library's.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "widgets/BusyCursor.h"

class QAction;
class QFileDialog;
class TMainForm;

namespace nb {

class TDM;
struct ImportPlan;

// The crew the commands work on: the current row of the crews table.
struct CurrentCrew {
    std::int32_t key = 0;
    std::string name;
};
// None while the crews table is closed, empty or has a crew being inserted.
std::optional<CurrentCrew> CurrentCrewOf(TDM& dm);

// The box of a file that did not pass: what was found, every listed fault on a line of its own,
// and how many more there are.
std::string ImportFaultsText(const QString& fileName, const ImportPlan& plan);

class EquipmentTransfer : public QObject {
public:
    EquipmentTransfer(TMainForm& main, QAction* importCommand, QAction* exportCommand);

    // The file dialogs: `name` comes in as the proposed file or folder and goes out as the one
    // chosen; false when the planner cancels. The program's own dialogs unless a test sets them.
    std::function<bool(QString& name)> RunOpenDialog;
    std::function<bool(QString& name)> RunSaveDialog;
    // How long an import runs before its progress dialog shows up, in milliseconds.
    int ProgressDelay = 1000;

    // Enabled states: both need a current crew; the import also needs the tables it adds to
    // open and writable.
    void Update();
    void ImportEquipmentExecute();
    void ExportEquipmentExecute();

private:
    // The program's own file dialog for opening or saving, made when first needed.
    bool RunFileDialog(QFileDialog*& dialog, bool save, QString& name);
    void Import(TDM& dm, const QString& file);
    // Shows the crew's equipment: the equipment window, opened or brought to the front.
    void ShowEquipment(TDM& dm, std::int32_t crew);
    void Status(const QString& text);

    TMainForm& main_;
    QAction* import_;
    QAction* export_;
    QFileDialog* openDialog_ = nullptr;
    QFileDialog* saveDialog_ = nullptr;
    QString lastFolder_;
    QtBusyCursor busy_;
};

}   // namespace nb
