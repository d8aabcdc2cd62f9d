#pragma once
// Registers the data windows with the main window's open commands. Header-only on purpose:
// it is compiled by the program (which links both the main window and the windows), so the
// windows' library does not depend on the main window's.

#include <QString>

#include "app/MainFrm.h"
#include "pivot/PivotFrm.h"
#include "widgets/ActionList.h"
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

// The pivot window's host: the data windows' host and the main window's open commands.
inline PivotFormHost MakePivotFormHost(TMainForm& main) {
    const DataFormHost d = MakeDataFormHost(main);
    PivotFormHost h{d.dm, d.dialogs, d.normbookIni, d.defaultIni, d.first, d.prior, d.next, d.last, d.setIniFile, {}};
    TMainForm* m = &main;
    h.openWindow = [m](const QString& command) {
        if (QAction* a = m->ActionList1->Find(command)) TActionList::Execute(a, m);
    };
    return h;
}

inline void RegisterDataWindows(TMainForm& main) {
    TMainForm* m = &main;
    main.RegisterChildForm(QStringLiteral("TPivotForm"), [m] { return new TPivotForm(MakePivotFormHost(*m)); });
    main.RegisterChildForm(QStringLiteral("TDepartForm"), [m] { return new TDepartForm(MakeDataFormHost(*m)); });
    main.RegisterChildForm(QStringLiteral("TCrewForm"), [m] { return new TCrewForm(MakeDataFormHost(*m)); });
    main.RegisterChildForm(QStringLiteral("TSpravForm"), [m] { return new TSpravForm(MakeDataFormHost(*m)); });
}

} // namespace nb
