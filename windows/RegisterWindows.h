#pragma once
// Registers the data windows with the main window's open commands. Header-only on purpose:
// it is compiled by the program (which links both the main window and the windows), so the
// windows' library does not depend on the main window's.

#include <QString>

#include "app/MainFrm.h"
#include "pivot/PivotFrm.h"
#include "widgets/ActionList.h"
#include "windows/CrewFrm.h"
#include "windows/CrewListFrm.h"
#include "windows/DepartFrm.h"
#include "windows/DevRepFrm.h"
#include "windows/DevTypeFrm.h"
#include "windows/NormStateFrm.h"
#include "windows/RepCathFrm.h"
#include "windows/SpravFrm.h"

namespace nb {

// What a data window made now needs of `main`.
inline DataFormHost MakeDataFormHost(TMainForm& main) {
    DataFormHost h;
    h.dm = main.DataModule();
    h.dialogs = main.Dialogs();
    h.normbookIni = main.NormbookIniFile();
    h.defaultIni = main.DefaultIniFile();
    h.records = {main.DataSetFirst1,  main.DataSetPrior1,  main.DataSetNext1,  main.DataSetLast1,
                 main.DataSetInsert1, main.DataSetDelete1, main.DataSetCancel1};
    h.preview = main.PreviewReport;
    TMainForm* m = &main;
    h.setIniFile = [m] { m->SetIniFile(); };
    return h;
}

// The pivot window's host: the data windows' host and the main window's open commands.
inline PivotFormHost MakePivotFormHost(TMainForm& main) {
    const DataFormHost d = MakeDataFormHost(main);
    PivotFormHost h{d.dm, d.dialogs, d.normbookIni, d.defaultIni, d.records.first, d.records.prior, d.records.next, d.records.last, d.setIniFile, {}};
    TMainForm* m = &main;
    h.openWindow = [m](const QString& command) {
        if (QAction* a = m->ActionList1->Find(command)) TActionList::Execute(a, m);
    };
    return h;
}

template <class Form>
void RegisterDataWindow(TMainForm& main, const char* className) {
    TMainForm* m = &main;
    main.RegisterChildForm(QString::fromLatin1(className), [m] { return new Form(MakeDataFormHost(*m)); });
}

inline void RegisterDataWindows(TMainForm& main) {
    RegisterDataWindow<TDepartForm>(main, "TDepartForm");
    RegisterDataWindow<TCrewForm>(main, "TCrewForm");
    RegisterDataWindow<TCrewListForm>(main, "TCrewListForm");
    RegisterDataWindow<TDevTypeForm>(main, "TDevTypeForm");
    RegisterDataWindow<TDevRepForm>(main, "TDevRepForm");
    RegisterDataWindow<TRepCathForm>(main, "TRepCathForm");
    RegisterDataWindow<TNormStateForm>(main, "TNormStateForm");
    RegisterDataWindow<TSpravForm>(main, "TSpravForm");
    TMainForm* m = &main;
    main.RegisterChildForm(QStringLiteral("TPivotForm"), [m] { return new TPivotForm(MakePivotFormHost(*m)); });
}

} // namespace nb
