#pragma once
// Registers the data windows with the main window's open commands. Header-only: it is compiled
// by the program and the tests that link both the main window's library and the windows'.

#include <QString>

#include "app/MainFrm.h"
#include "app/OpenCommands.h"
#include "windows/CrewFrm.h"
#include "windows/DepartFrm.h"
#include "windows/SpravFrm.h"

namespace nb {

// What a data window made now needs of `main`.
inline DataFormHost MakeDataFormHost(TMainForm& main) {
    DataFormHost h;
    h.dm = main.DataModule();
    h.dialogs = main.Dialogs();
    h.normbookIni = main.NormbookIniFile();
    h.defaultIni = main.DefaultIniFile();
    h.first = main.DataSetFirst1;
    h.prior = main.DataSetPrior1;
    h.next = main.DataSetNext1;
    h.last = main.DataSetLast1;
    h.insert = main.DataSetInsert1;
    h.del = main.DataSetDelete1;
    h.cancel = main.DataSetCancel1;
    TMainForm* m = &main;
    h.setIniFile = [m] { m->SetIniFile(); };
    return h;
}

// Makes windows of class T for the open command `command`.
template <class T>
void RegisterDataWindow(TMainForm& main, OpenCommand command) {
    TMainForm* m = &main;
    main.RegisterChildForm(QString::fromLatin1(OpenCommandOf(command).className),
                           [m] { return new T(MakeDataFormHost(*m)); });
}

inline void RegisterDataWindows(TMainForm& main) {
    RegisterDataWindow<TDepartForm>(main, OpenCommand::Depart);
    RegisterDataWindow<TCrewForm>(main, OpenCommand::Crew);
    RegisterDataWindow<TSpravForm>(main, OpenCommand::Sprav);
}

} // namespace nb
