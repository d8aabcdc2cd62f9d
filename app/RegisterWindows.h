#pragma once
// Registers the data windows with the main window's open commands. Header-only: it is compiled
// by the program and the tests that link both the main window's library and the windows'.

#include <QString>

#include "app/MainFrm.h"
#include "app/OpenCommands.h"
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
    PivotFormHost h{d.dm,
                    d.dialogs,
                    d.normbookIni,
                    d.defaultIni,
                    d.records.first,
                    d.records.prior,
                    d.records.next,
                    d.records.last,
                    d.setIniFile,
                    {}};
    TMainForm* m = &main;
    h.openWindow = [m](const QString& command) {
        if (QAction* a = m->ActionList1->Find(command)) TActionList::Execute(a, m);
    };
    return h;
}

// Makes windows of class Form for the open command `command`.
template <class Form>
void RegisterDataWindow(TMainForm& main, OpenCommand command) {
    TMainForm* m = &main;
    main.RegisterChildForm(QString::fromLatin1(OpenCommandOf(command).className),
                           [m] { return new Form(MakeDataFormHost(*m)); });
}

inline void RegisterDataWindows(TMainForm& main) {
    RegisterDataWindow<TDepartForm>(main, OpenCommand::Depart);
    RegisterDataWindow<TCrewForm>(main, OpenCommand::Crew);
    RegisterDataWindow<TCrewListForm>(main, OpenCommand::CrewList);
    RegisterDataWindow<TDevTypeForm>(main, OpenCommand::DevType);
    RegisterDataWindow<TDevRepForm>(main, OpenCommand::DevRep);
    RegisterDataWindow<TRepCathForm>(main, OpenCommand::RepCath);
    RegisterDataWindow<TNormStateForm>(main, OpenCommand::NormState);
    RegisterDataWindow<TSpravForm>(main, OpenCommand::Sprav);
    TMainForm* m = &main;
    main.RegisterChildForm(QString::fromLatin1(OpenCommandOf(OpenCommand::Pivot).className),
                           [m] { return new TPivotForm(MakePivotFormHost(*m)); });
}

}   // namespace nb
