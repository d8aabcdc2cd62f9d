#include "windows/CrewFrm.h"

#include "data/DMFrm.h"

TCrewForm::TCrewForm(const nb::DataFormHost& host, QWidget* parent) : nb::DataForm(host, parent) {
    SetupWindow("CrewForm", QStringLiteral("Таблица бригад"), {480, 360});
    nb::TableViewSpec v("Crew", {{"Name_Crew"}}, {.editInCells = true, .columnsFillWidth = true});
    v.gridPos = {3, 3};
    // The crews window keeps its placement in the program's default settings file.
    v.settingsFile = host.defaultIni;
    gridCrew = BuildGridWindow(v);
    Panel2 = GridPanel();
    if (ViewTable()) gridCrew->SetSort({{0, Qt::AscendingOrder}});
}
