/*
 * Builds a window with two views of the same table, a read-only grid and a hand-placed form of
 * editors, which the Swap command exchanges. The constructor does nearly all the work and its
 * order matters: the grid view finds the table the editors bind to, the form body must exist
 * before labels and editors are put on it, and the form is finished once its controls stand in
 * their final places. The calculation and print handlers only pass their work to the base class.
 */
#include "windows/CrewListFrm.h"

#include <QAction>
#include <QScrollArea>

#include "calc/CountWorkTimeFund.h"
#include "data/DMFrm.h"
#include "widgets/ActionList.h"
#include "widgets/CommandNames.h"
#include "widgets/DataEditors.h"
#include "widgets/ErrorGuard.h"
#include "windows/Messages.h"

namespace {

// Columns of the form view and the height of one labelled row.
constexpr int kCol[3] = {17, 292, 567};
// Leaves 15 pixels between columns: the first ends at 17 + 260 = 277 and the second starts at 292.
constexpr int kEditWidth = 260;
// A label takes the top 16 pixels and its editor the next 21, which leaves 11 before the next row.
constexpr int kRowStep = 48;
constexpr int kTop = 12;

}   // namespace

TCrewListForm::TCrewListForm(const nb::DataFormHost& host, QWidget* parent) : nb::DataForm(host, parent) {
    SetupWindow("CrewListForm", QStringLiteral("Состав бригады"), {1020, 440});
    // Gives a 96 pixel button the same 15 pixel margin on both sides: 15 + 96 + 15 = 126.
    SetButtonColumnWidth(126);
    nb::TDM* dm = DM();

    nb::TableViewSpec v("CrewList",
                        {{"No"},
                         {"ProfNaimen"},
                         {"Cathegory"},
                         {"ProfNum"},
                         {"SmenaNum"},
                         {"WorkDayLenth"},
                         {"DayFundNom"},
                         {"LostDayUsed"},
                         {"LostDayUsedPC"},
                         {"LostDayMiscPC"},
                         {"LostDaySumPC"},
                         {"DayFundRez"},
                         {"DayFundP1E"}},
                        nb::GridOptions::ListWindow());
    // Rows are edited in the form view, not in the cells.
    v.options.editInCells = false;
    v.panel = QStringLiteral("FormPanel");
    // Looks up the table by the name "cli" plus the stem, so ViewTable and GridPanel are asked
    // only after this call.
    gridCrewList = BuildTableView(v);
    FormPanel = GridPanel();

    // The minimum size is 844 by 330: the right edge of the third column plus a 17 pixel margin,
    // and six rows plus 30 pixels that leave room for the lowered last row. A smaller window
    // scrolls.
    Panel2 = BuildFormView(QStringLiteral("Panel2"), QSize(kCol[2] + kEditWidth + 17, kTop + 6 * kRowStep + 30));
    nb::Table* t = ViewTable();
    auto edit = [&](const char* name, const char* field, int col, int row, const QString& label,
                    int width = kEditWidth) {
        // An empty label is skipped, for an editor whose caption is placed by hand.
        if (!label.isEmpty()) AddLabel(label, kCol[col], kTop + row * kRowStep);
        return AddEditor<nb::DBEdit>(name, t, field, QRect(kCol[col], kTop + row * kRowStep + 16, width, 21));
    };
    auto lookup = [&](const char* name, const char* field, int col, int row, const QString& label, nb::Table* list,
                      const char* key, const char* shown) {
        AddLabel(label, kCol[col], kTop + row * kRowStep);
        return AddLookup(name, t, field, {list, QString::fromLatin1(key), QString::fromLatin1(shown)},
                         QRect(kCol[col], kTop + row * kRowStep + 16, kEditWidth, 21));
    };
    EditNo = edit("EditNo", "No", 0, 0, QStringLiteral("No"), 65);
    AddLabel(QStringLiteral("Наименование рабочего места"), 105, kTop);
    // The width 567 + 260 - 105 = 722 makes the editor end at 827, level with the third column,
    // once it has been moved to 105. The helper can only place it at a column start.
    EditProfNaimen = edit("EditProfNaimen", "ProfNaimen", 0, 0, QString(), kCol[2] + kEditWidth - 105);
    EditProfNaimen->move(105, EditProfNaimen->y());
    // The editor is bound to IProfCathegory, while the grid lists Cathegory. Without a data module
    // the list is null, here and in the other lookups.
    EditCathegory = lookup("EditCathegory", "IProfCathegory", 0, 1, QStringLiteral("Квалификационный разряд"),
                           dm ? &dm->cliCathegory : nullptr, "ID_Cathegory", "Cathegory");
    EditProfNum = edit("EditProfNum", "ProfNum", 1, 1, QStringLiteral("Списочная численность"));
    EditSmenaNum = edit("EditSmenaNum", "SmenaNum", 0, 2, QStringLiteral("Сменность явочная"));
    EditWorkDayLenth =
        lookup("EditWorkDayLenth", "IWorkDayLenth", 1, 2, QStringLiteral("Продолжительность рабочего дня в часах"),
               dm ? &dm->cliWorkDayLenth : nullptr, "ID", "Lenth");
    EditDayFundNom =
        lookup("EditDayFundNom", "IDayFundNom", 0, 3, QStringLiteral("Номинальный фонд рабочего времени в днях"),
               dm ? &dm->cliDayFund : nullptr, "ID_DayFund", "DayFundNum");
    EditLostDayUsed = lookup("EditLostDayUsed", "ILostDayUsed", 1, 3, QStringLiteral("Очередные отпуска в днях"),
                             dm ? &dm->cliLostDayUsed : nullptr, "ID_LostDayUsed", "LostDayUsed");
    EditLostDayUsedPC = edit("EditLostDayUsedPC", "LostDayUsedPC", 0, 4, QStringLiteral("Очередные отпуска в %"));
    EditLostDayMiscPC = lookup("EditLostDayMiscPC", "ILostDayMiscPC", 1, 4, QStringLiteral("Прочие потери в %"),
                               dm ? &dm->cliLostDayMiscPC : nullptr, "ID_LostDayMiscPC", "LostDayMiscPC");
    EditLostDaySumPC = edit("EditLostDaySumPC", "LostDaySumPC", 2, 4, QStringLiteral("Сумма потерь в %"));
    EditDayFundRez = edit("EditDayFundRez", "DayFundRez", 0, 5, QStringLiteral("Эффективный фонд времени в днях"));
    // The last label takes two lines; its editor sits below them.
    EditDayFundP1E = edit("EditDayFundP1E", "DayFundP1E", 1, 5,
                          QStringLiteral("Эффективный фонд времени на\nодного сотрудника в часах"));
    EditDayFundP1E->move(EditDayFundP1E->x(), EditDayFundP1E->y() + 14);
    // Both editors of the last row get the same height on the form, 268 + 14 = 282.
    // PlaceFormControls groups controls by equal y, so they also stay in line when a bigger font
    // pushes rows down.
    EditDayFundRez->move(EditDayFundRez->x(), EditDayFundP1E->y());
    ChainTabOrder({EditNo, EditProfNaimen, EditCathegory, EditProfNum, EditSmenaNum, EditWorkDayLenth, EditDayFundNom,
                   EditLostDayUsed, EditLostDayUsedPC, EditLostDayMiscPC, EditLostDaySumPC, EditDayFundRez,
                   EditDayFundP1E});
    // Records the present geometry of every control as the designed one, so controls must be added
    // and moved before this call. Nothing here stretches with the window, hence no resize handler.
    FinishFormView(FormPanel, Panel2, nullptr);

    Swap = AddSwapCommand();
    Count = AddCommand(nb::cmd::Count(), nb::kCountCaption,
                       QStringLiteral("Расчитать вычисляемые значения для данного рабочего места"),
                       [this] { CountExecute(); });
    Print = AddPrintCommand(QStringLiteral("Напечатать список"), [this] { PrintExecute(); });

    // Buttons stack downwards in the order they are added.
    AddNavigationButtons();
    AddButton(Swap);
    AddButton(Count);
    AddButton(host.records.cancel);
    AddButton(Print);
}

// What is typed in the editors is written to the record first, and a refused value stops the
// calculation.
void TCrewListForm::CountExecute() { RunCalculation(nb::CountWorkTimeFund); }

void TCrewListForm::PrintExecute() { PreviewReport(nb::ReportKind::CrewList); }
