#include "windows/CrewFrm.h"

#include "data/DMFrm.h"

TCrewForm::TCrewForm(const nb::DataFormHost& host, QWidget* parent) : nb::DataForm(host, parent) {
    setObjectName(QStringLiteral("CrewForm"));
    setWindowTitle(QStringLiteral("Таблица бригад"));
    resize(480, 360);

    nb::TableViewSpec v;
    v.grid = QStringLiteral("gridCrew");
    v.gridPos = {3, 3};
    v.table = DM() ? &DM()->cliCrew : nullptr;
    v.columns = {{"Name_Crew"}};
    v.options.editInCells = true;
    v.options.columnsFillWidth = true;
    v.keyField = QStringLiteral("ID_Crew");
    // The crews window keeps its placement in the program's default settings file.
    v.settingsFile = host.defaultIni;
    gridCrew = BuildGridWindow(v);
    Panel2 = GridPanel();
    if (v.table) gridCrew->SetSort({{0, Qt::AscendingOrder}});
}
