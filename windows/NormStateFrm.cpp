#include "windows/NormStateFrm.h"

#include <QAction>
#include <QScrollArea>

#include "calc/CountNormState.h"
#include "data/DMFrm.h"
#include "widgets/ActionList.h"
#include "widgets/CommandNames.h"
#include "widgets/DataEditors.h"
#include "widgets/ErrorGuard.h"
#include "windows/Messages.h"

TNormStateForm::TNormStateForm(const nb::DataFormHost& host, QWidget* parent) : nb::DataForm(host, parent) {
    SetupWindow("NormStateForm", QStringLiteral("Таблица штатных нормативов"), {900, 420});
    gridNormState = BuildTableView(
        {"NormState",
         {{"Cathegory", true}, {"PlanHour"}, {"ExtPlanPC"}, {"ExtPlan"}, {"YearPlan"}, {"PlanP1E"}, {"Required"}},
         {.editInCells = true, .layoutStored = true}});
    Panel2 = GridPanel();

    FormPanel = BuildFormView(QStringLiteral("FormPanel"), QSize(400, 160));
    nb::Table* t = ViewTable();
    AddLabel(QStringLiteral("Разряд сотрудника"), 17, 16);
    LookName = AddLookup("LookName", t, "ICathegory", GradeList(), QRect(17, 32, 366, 21));
    auto edit = [&](const char* name, const char* field, const QString& label, int col, int row) {
        const int x = 17 + col * 125, y = 64 + row * 48;
        AddLabel(label, x, y);
        return AddEditor<nb::DBEdit>(name, t, field, QRect(x, y + 16, 110, 21));
    };
    EditPlanHour = edit("EditPlanHour", "PlanHour", QStringLiteral("План по часам"), 0, 0);
    EditExtPlanPC = edit("EditExtPlanPC", "ExtPlanPC", QStringLiteral("Доп. объем в %"), 1, 0);
    EditExtPlan = edit("EditExtPlan", "ExtPlan", QStringLiteral("Доп. план"), 2, 0);
    EditYearPlan = edit("EditYearPlan", "YearPlan", QStringLiteral("Годовой объем"), 0, 1);
    EditPlanP1E = edit("EditPlanP1E", "PlanP1E", QStringLiteral("План на 1 чел."), 1, 1);
    EditRequired = edit("EditRequired", "Required", QStringLiteral("Требуемый объем"), 2, 1);
    // Tab order: the two input figures first, then the grade, then the rest.
    ChainTabOrder({EditPlanHour, EditExtPlanPC, LookName, EditExtPlan, EditYearPlan, EditPlanP1E, EditRequired});
    FinishFormView(Panel2, FormPanel, [this] { FormPanelResize(); });

    Swap = AddSwapCommand();
    Count = AddCommand(nb::cmd::Count(), nb::kCountCaption, QStringLiteral("Расчитать штатные нормативы"),
                       [this] { CountExecute(); });
    Print = AddPrintCommand(nb::kPrintReportHint, [this] { PrintExecute(); });

    AddNavigationButtons();
    AddButton(Swap);
    AddButton(Count);
    AddButton(host.records.cancel);
    AddButton(Print);
    // The buttons stay enabled while another window is active.
    SetButtonsFollowActivation(false);
    // Every figure up to the headcount in "Требуемый объем" is in sight when the window opens.
    WidenToShowEveryColumn();
}

void TNormStateForm::FormShow() {
    // The host may leave this callback empty, so it is tested before the call.
    if (Host().setIniFile) Host().setIniFile();
    FormPanelResize();
}

void TNormStateForm::CountExecute() { RunCalculation(nb::CountNormState); }

void TNormStateForm::PrintExecute() {
    nb::TDM* dm = DM();
    if (!dm) return;
    // The report walks the crew's grade rows while it runs; afterwards the window is back on the
    // planner's row, so that the next "Расчет" computes that grade.
    nb::Table& norms = dm->cliNormState;
    const bool onRow = norms.Active() && norms.CurrentPos() >= 0;
    const nb::Variant current = onRow ? norms.FieldByName("ID_NormState").Value() : nb::Variant();
    PreviewReport(nb::ReportKind::NormState);
    if (onRow && norms.Active() && !norms.IsEmpty()) norms.Locate("ID_NormState", current);
}

// Only the lookup is passed for widening; the six boxes keep their fixed width of 110.
void TNormStateForm::FormPanelResize() { WidenToFormView(LookName); }
