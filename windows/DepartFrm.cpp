#include "windows/DepartFrm.h"

#include <QAction>

#include "data/DMFrm.h"
#include "widgets/DataGrid.h"

TDepartForm::TDepartForm(const nb::DataFormHost& host, QWidget* parent) : nb::DataForm(host, parent) {
    setObjectName(QStringLiteral("DepartForm"));
    setWindowTitle(QStringLiteral("Таблица подразделений"));
    resize(480, 360);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    gridDepart = new nb::DataGrid(Panel2);
    gridDepart->setObjectName(QStringLiteral("gridDepart"));
    gridDepart->move(2, 3);
    SetViews(Panel2);

    nb::GridOptions o;
    o.editInCells = true;
    o.confirmDelete = true;
    o.layoutStored = true;
    o.autoCopySelection = true;
    gridDepart->SetOptions(o);
    gridDepart->SetDialogs(host.dialogs);
    if (nb::TDM* dm = DM()) {
        gridDepart->SetTable(&dm->cliDepart, ColumnsNamed(dm->cliDepart, {QStringLiteral("Name_Depart")}));
        gridDepart->SetColumnWidthByField(QStringLiteral("Name_Depart"), 320);
    }
    gridDepart->SetKeyFieldName(QStringLiteral("ID_Depart"));
    // The stored layout is read when the window is made and written when it goes.
    gridDepart->SetLayoutStore(host.normbookIni, QStringLiteral("TDepartForm.gridDepart"));
    gridDepart->LoadLayout();
    connect(gridDepart, &nb::DataGrid::exited, this, &TDepartForm::gridDepartExit);

    AddNavigationButtons();
    AddButton(host.cancel);

    SetFontControl(gridDepart);
    SetupStorage(host.normbookIni, gridDepart);
    OnResize(Panel2, [this] { Panel2Resize(); });
}

nb::Table* TDepartForm::CountedTable() const { return gridDepart->BoundTable(); }

void TDepartForm::FormShow() {
    DataForm::FormShow();
    Panel2Resize();
}

void TDepartForm::FormDeactivate() { PostGridEdit(gridDepart, Host().dialogs); }

void TDepartForm::gridDepartExit() { PostGridEdit(gridDepart, Host().dialogs); }

void TDepartForm::Panel2Resize() {
    KeepMargins(gridDepart, Panel2);
}
