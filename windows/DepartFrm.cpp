#include "windows/DepartFrm.h"

#include "data/DMFrm.h"

TDepartForm::TDepartForm(const nb::DataFormHost& host, QWidget* parent) : nb::DataForm(host, parent) {
    setObjectName(QStringLiteral("DepartForm"));
    setWindowTitle(QStringLiteral("Таблица подразделений"));
    resize(480, 360);

    nb::TableViewSpec v;
    v.grid = QStringLiteral("gridDepart");
    v.gridPos = {2, 3};
    v.table = DM() ? &DM()->cliDepart : nullptr;
    v.columns = {{"Name_Depart", false, false, 320}};
    v.options.editInCells = true;
    v.options.confirmDelete = true;
    v.options.layoutStored = true;
    v.options.autoCopySelection = true;
    v.keyField = QStringLiteral("ID_Depart");
    v.layoutSection = QStringLiteral("TDepartForm.gridDepart");
    v.settingsFile = host.normbookIni;
    gridDepart = BuildGridWindow(v);
    Panel2 = GridPanel();
}
