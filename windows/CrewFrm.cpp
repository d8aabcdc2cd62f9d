#include "windows/CrewFrm.h"

#include <QAction>

#include "data/DMFrm.h"
#include "widgets/DataGrid.h"

TCrewForm::TCrewForm(const nb::DataFormHost& host, QWidget* parent) : nb::DataForm(host, parent) {
    setObjectName(QStringLiteral("CrewForm"));
    setWindowTitle(QStringLiteral("Таблица бригад"));
    resize(480, 360);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    gridCrew = new nb::DataGrid(Panel2);
    gridCrew->setObjectName(QStringLiteral("gridCrew"));
    gridCrew->move(3, 3);
    SetViews(Panel2);

    nb::GridOptions o;
    o.editInCells = true;
    o.columnsFillWidth = true;
    gridCrew->SetOptions(o);
    gridCrew->SetDialogs(host.dialogs);
    if (nb::TDM* dm = DM()) {
        gridCrew->SetTable(&dm->cliCrew, ColumnsNamed(dm->cliCrew, {QStringLiteral("Name_Crew")}));
        gridCrew->SetSort({{0, Qt::AscendingOrder}});
    }
    gridCrew->SetKeyFieldName(QStringLiteral("ID_Crew"));
    connect(gridCrew, &nb::DataGrid::exited, this, &TCrewForm::gridCrewExit);

    AddNavigationButtons();
    AddButton(host.cancel);

    SetFontControl(gridCrew);
    // The crews window keeps its placement in the program's default settings file.
    SetupStorage(host.defaultIni, gridCrew);
    OnResize(Panel2, [this] { Panel2Resize(); });
}

nb::Table* TCrewForm::CountedTable() const { return gridCrew->BoundTable(); }

void TCrewForm::FormShow() {
    DataForm::FormShow();
    Panel2Resize();
}

void TCrewForm::FormDeactivate() { PostGridEdit(gridCrew, Host().dialogs); }

void TCrewForm::gridCrewExit() { PostGridEdit(gridCrew, Host().dialogs); }

void TCrewForm::Panel2Resize() {
    KeepMargins(gridCrew, Panel2);
}
