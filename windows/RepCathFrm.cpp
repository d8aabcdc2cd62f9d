/*
 * Offers one table as an editable grid or as a form with a grade lookup and a norm field, plus a
 * command that runs ShareRepairNorm through RunCalculation. Both views are built in the
 * constructor, and the form's editors bind to the table returned by ViewTable, so the grid is
 * built first.
 */
#include "windows/RepCathFrm.h"

#include <QAction>
#include <QScrollArea>

#include "calc/ShareRepairNorm.h"
#include "data/DMFrm.h"
#include "widgets/ActionList.h"
#include "widgets/CommandNames.h"
#include "widgets/DataEditors.h"
#include "widgets/ErrorGuard.h"
#include "windows/Messages.h"

TRepCathForm::TRepCathForm(const nb::DataFormHost& host, QWidget* parent) : nb::DataForm(host, parent) {
    SetupWindow("RepCathForm", QStringLiteral("Таблица тарификаций ремонтов"), {520, 400});
    nb::TableViewSpec v("RepCath", {{"Cathegory", true, false, 160}, {"Value"}},
                        {.editInCells = true, .multiSort = true, .multiSelect = true, .layoutStored = true});
    // The placement only: this window keeps no font. Its edits are posted when the grid is
    // left, not when the window loses activation.
    v.storeFont = false;
    v.postOnDeactivate = false;
    // The spec must be complete here, since this call reads it to build the grid.
    gridRepCath = BuildTableView(v);
    Panel2 = GridPanel();

    FormPanel = BuildFormView(QStringLiteral("FormPanel"), QSize(260, 120));
    AddLabel(QStringLiteral("Разряд сотрудника"), 17, 16);
    LookName = AddLookup("LookName", ViewTable(), "ICathegory", GradeList(), QRect(17, 32, 225, 21));
    AddLabel(QStringLiteral("Норма времени"), 17, 64);
    EditRT = AddEditor<nb::DBEdit>("EditRT", ViewTable(), "Value", QRect(17, 80, 105, 21));
    ChainTabOrder({LookName, EditRT});
    FinishFormView(Panel2, FormPanel, [this] { FormPanelResize(); });

    Swap = AddSwapCommand();
    Share = AddCommand(nb::cmd::Share(), QStringLiteral("Разделить"), QStringLiteral("Разделить норму времени на всех"),
                       [this] { ShareExecute(); });

    // Buttons are added in call order: navigation, view switch, cancel, then the share command.
    // Cancel is the host's own action, not one created here.
    AddNavigationButtons();
    AddButton(Swap);
    AddButton(host.records.cancel);
    AddButton(Share);
}

void TRepCathForm::ShareExecute() { RunCalculation(nb::ShareRepairNorm); }

void TRepCathForm::FormPanelResize() { WidenToFormView(LookName); }
