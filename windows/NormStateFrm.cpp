#include "windows/NormStateFrm.h"

#include <QAction>
#include <QScrollArea>

#include "data/DMFrm.h"
#include "calc/CountNormState.h"
#include "widgets/ActionList.h"
#include "widgets/CommandNames.h"
#include "widgets/DataEditors.h"
#include "widgets/ErrorGuard.h"
#include "windows/Messages.h"

TNormStateForm::TNormStateForm(const nb::DataFormHost& host, QWidget* parent) : nb::DataForm(host, parent) {
    setObjectName(QStringLiteral("NormStateForm"));
    setWindowTitle(QStringLiteral("Таблица штатных нормативов"));
    resize(900, 420);
    nb::TDM* dm = DM();

    nb::TableViewSpec v;
    v.grid = QStringLiteral("gridNormState");
    v.table = dm ? &dm->cliNormState : nullptr;
    v.columns = {{"Cathegory", true}, {"PlanHour"}, {"ExtPlanPC"}, {"ExtPlan"}, {"YearPlan"}, {"PlanP1E"}, {"Required"}};
    v.options.editInCells = true;
    v.options.layoutStored = true;
    v.keyField = QStringLiteral("ID_NormState");
    v.settingsFile = host.normbookIni;
    gridNormState = BuildTableView(v);
    Panel2 = GridPanel();

    FormPanel = BuildFormView(QStringLiteral("FormPanel"), QSize(400, 160));
    nb::Table* t = v.table;
    AddLabel(QStringLiteral("Разряд сотрудника"), 17, 16);
    LookName = new nb::DBLookupComboBox(FormBody());
    LookName->setObjectName(QStringLiteral("LookName"));
    LookName->SetDialogs(host.dialogs);
    LookName->SetList(dm ? &dm->cliCathegory : nullptr, QStringLiteral("ID_Cathegory"), QStringLiteral("Name_Cathegory"));
    LookName->SetField(t, QStringLiteral("ICathegory"));
    LookName->setGeometry(17, 32, 366, 21);
    auto edit = [&](const char* name, const char* field, const QString& label, int col, int row) {
        const int x = 17 + col * 125, y = 64 + row * 48;
        AddLabel(label, x, y);
        auto* e = new nb::DBEdit(FormBody());
        e->setObjectName(QString::fromLatin1(name));
        e->SetDialogs(host.dialogs);
        e->SetField(t, QString::fromLatin1(field));
        e->setGeometry(x, y + 16, 110, 21);
        return e;
    };
    EditPlanHour = edit("EditPlanHour", "PlanHour", QStringLiteral("План по часам"), 0, 0);
    EditExtPlanPC = edit("EditExtPlanPC", "ExtPlanPC", QStringLiteral("Доп. объем в %"), 1, 0);
    EditExtPlan = edit("EditExtPlan", "ExtPlan", QStringLiteral("Доп. план"), 2, 0);
    EditYearPlan = edit("EditYearPlan", "YearPlan", QStringLiteral("Годовой объем"), 0, 1);
    EditPlanP1E = edit("EditPlanP1E", "PlanP1E", QStringLiteral("План на 1 чел."), 1, 1);
    EditRequired = edit("EditRequired", "Required", QStringLiteral("Требуемый объем"), 2, 1);
    // Tab order: the two input figures first, then the grade, then the rest.
    QWidget* order[] = {EditPlanHour, EditExtPlanPC, LookName, EditExtPlan, EditYearPlan, EditPlanP1E, EditRequired};
    for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
    SetViews(Panel2, FormPanel);
    OnResize(FormBody(), [this] { FormPanelResize(); });

    Swap = ActionList1->Add(nb::cmd::Swap(), nb::kSwapCaption, nb::kSwapCaption,
                            [this](QObject*) { SwapExecute(); });
    Count = ActionList1->Add(nb::cmd::Count(), nb::kCountCaption, QStringLiteral("Расчитать штатные нормативы"),
                             [this](QObject*) { CountExecute(); });
    Print = ActionList1->Add(nb::cmd::Print(), nb::kPrintCaption, nb::kPrintReportHint,
                             [this](QObject*) { PrintExecute(); });
    Print->setEnabled(static_cast<bool>(host.preview));

    AddNavigationButtons();
    AddButton(Swap);
    AddButton(Count);
    AddButton(host.records.cancel);
    AddButton(Print);
    // The buttons stay enabled while another window is active.
    SetButtonsFollowActivation(false);
}

void TNormStateForm::FormShow() {
    if (Host().setIniFile) Host().setIniFile();
    FormPanelResize();
}

void TNormStateForm::CountExecute() {
    nb::TDM* dm = DM();
    if (!dm) return;
    if (!UpdateEditors()) return;
    nb::Guarded(Host().dialogs, [dm] { nb::CountNormState(*dm); });
}

void TNormStateForm::PrintExecute() {
    nb::TDM* dm = DM();
    if (!dm || !Host().preview) return;
    nb::ReportRequest r;
    r.kind = nb::ReportKind::NormState;
    r.crewKey = dm->cliCrew.Active() ? dm->cliCrew.FieldByName("ID_Crew").AsInteger() : 0;
    Host().preview(r);
}

void TNormStateForm::FormPanelResize() { WidenToFormView(LookName); }
