#include "windows/RepCathFrm.h"

#include <QAction>
#include <QScrollArea>

#include "data/DMFrm.h"
#include "calc/ShareRepairNorm.h"
#include "widgets/ActionList.h"
#include "widgets/CommandNames.h"
#include "widgets/DataEditors.h"
#include "widgets/ErrorGuard.h"
#include "windows/Messages.h"

TRepCathForm::TRepCathForm(const nb::DataFormHost& host, QWidget* parent) : nb::DataForm(host, parent) {
    setObjectName(QStringLiteral("RepCathForm"));
    setWindowTitle(QStringLiteral("Таблица тарификаций ремонтов"));
    resize(520, 400);
    nb::TDM* dm = DM();

    nb::TableViewSpec v;
    v.grid = QStringLiteral("gridRepCath");
    v.table = dm ? &dm->cliRepCath : nullptr;
    v.columns = {{"Cathegory", true, false, 160}, {"Value"}};
    v.options.editInCells = true;
    v.options.multiSort = true;
    v.options.multiSelect = true;
    v.options.layoutStored = true;
    v.keyField = QStringLiteral("ID_RepCath");
    v.settingsFile = host.normbookIni;
    // The placement only: this window keeps no font. Its edits are posted when the grid is
    // left, not when the window loses activation.
    v.storeFont = false;
    v.postOnDeactivate = false;
    gridRepCath = BuildTableView(v);
    Panel2 = GridPanel();

    FormPanel = BuildFormView(QStringLiteral("FormPanel"), QSize(260, 120));
    AddLabel(QStringLiteral("Разряд сотрудника"), 17, 16);
    LookName = AddLookup("LookName", v.table, "ICathegory", GradeList(), QRect(17, 32, 225, 21));
    AddLabel(QStringLiteral("Норма времени"), 17, 64);
    EditRT = AddEditor<nb::DBEdit>("EditRT", v.table, "Value", QRect(17, 80, 105, 21));
    ChainTabOrder({LookName, EditRT});
    FinishFormView(Panel2, FormPanel, [this] { FormPanelResize(); });

    Swap = AddSwapCommand();
    Share = AddCommand(nb::cmd::Share(), QStringLiteral("Разделить"), QStringLiteral("Разделить норму времени на всех"),
                       [this] { ShareExecute(); });

    AddNavigationButtons();
    AddButton(Swap);
    AddButton(host.records.cancel);
    AddButton(Share);
}

void TRepCathForm::ShareExecute() { RunCalculation(nb::ShareRepairNorm); }

void TRepCathForm::FormPanelResize() { WidenToFormView(LookName); }
