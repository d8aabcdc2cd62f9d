/*
 * Shows the equipment as a grid and a form view on one table, and adds two commands: duplicating
 * equipment and previewing a report. Print opens a menu whose two entries each hand their own
 * report kind to Preview. Preview turns the grid's selection into ID_DevType keys, runs the
 * report, then restores the current row and the selection by key.
 */
#include "windows/DevTypeFrm.h"

#include <QAction>
#include <QCursor>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>

#include <set>

#include "calc/DuplicateDevType.h"
#include "data/DMFrm.h"
#include "widgets/ActionList.h"
#include "widgets/CommandNames.h"
#include "widgets/DataEditors.h"
#include "widgets/ErrorGuard.h"
#include "windows/Messages.h"

TDevTypeForm::TDevTypeForm(const nb::DataFormHost& host, QWidget* parent) : nb::DataForm(host, parent) {
    SetupWindow("DevTypeForm", QStringLiteral("Таблица оборудования"), {800, 420});
    nb::GridOptions options = nb::GridOptions::ListWindow();
    options.rowsGrowToFit = true;
    gridDevType = BuildTableView({"DevType",
                                  {{"RecN", true},
                                   {"No"},
                                   {"Naimen", false, false, 220},
                                   {"Name_DevType", false, false, 160},
                                   {"Dcount"},
                                   {"DateTime", true, false, 0, true},
                                   {"ID_DevType", true, true}},
                                  options});
    Panel2 = GridPanel();

    FormPanel = BuildFormView(QStringLiteral("FormPanel"), QSize(199, 221));
    nb::Table* t = ViewTable();
    // Kept in a member because FormPanelResize takes this label's top, 16, as the bottom margin of
    // the form view.
    lbEditNo = AddLabel(QStringLiteral("Номер"), 17, 16, QStringLiteral("lbEditNo"));
    AddLabel(QStringLiteral("Количество"), 105, 16);
    AddLabel(QStringLiteral("Наименование оборудования"), 17, 64);
    AddLabel(QStringLiteral("Марка оборудования"), 17, 140);
    DBEdit1 = AddEditor<nb::DBEdit>("DBEdit1", t, "No", QRect(17, 32, 65, 21));
    DBEdit2 = AddEditor<nb::DBEdit>("DBEdit2", t, "Dcount", QRect(105, 32, 65, 21));
    MemoNaimen = AddEditor<nb::DBMemo>("MemoNaimen", t, "Naimen", QRect(17, 80, 165, 49));
    MemoName = AddEditor<nb::DBMemo>("MemoName", t, "Name_DevType", QRect(17, 156, 165, 49));
    ChainTabOrder({DBEdit1, DBEdit2, MemoNaimen, MemoName});
    FinishFormView(Panel2, FormPanel, [this] { FormPanelResize(); });

    Swap = AddSwapCommand();
    Twice = AddCommand(nb::cmd::Twice(), QStringLiteral("Дубликат"), QStringLiteral("Дубликат"),
                       [this] { TwiceExecute(); });
    Print = AddPrintCommand(nb::kPrintReportHint, [this] { PrintExecute(); });

    PopupMenuPrint = new QMenu(this);
    PopupMenuPrint->setObjectName(QStringLiteral("PopupMenuPrint"));
    N41 = PopupMenuPrint->addAction(QStringLiteral("Отчет по 4 ремонтам"));
    N41->setObjectName(QStringLiteral("N41"));
    N51 = PopupMenuPrint->addAction(QStringLiteral("Отчет по 5 ремонтам"));
    N51->setObjectName(QStringLiteral("N51"));
    connect(N41, &QAction::triggered, this, [this] { N41Click(); });
    connect(N51, &QAction::triggered, this, [this] { N51Click(); });

    AddNavigationButtons();
    AddButton(Swap);
    AddButton(Twice);
    AddButton(host.records.cancel);
    AddButton(Print);
}

void TDevTypeForm::TwiceExecute() {
    nb::TDM* dm = DM();
    if (!dm || !Host().dialogs) return;
    // The editors are written before the question, so the copy starts from the values on screen;
    // they stay written even when the answer is No. A failed write ends the command.
    if (!UpdateEditors()) return;
    if (Host().dialogs->MessageDlg(nb::kTwiceQuestion, nb::DlgIcon::Information, nb::DlgButtons::YesNo) ==
        nb::DlgResult::No)
        return;
    nb::Guarded(Host().dialogs, [dm] { nb::DuplicateDevType(*dm); });
}

void TDevTypeForm::PrintExecute() {
    // The menu opens where the mouse pointer is, also when the main window's preview command
    // runs this handler.
    if (!Host().preview) return;
    // popup returns at once; the report starts later, when N41 or N51 is triggered.
    PopupMenuPrint->popup(QCursor::pos());
}

void TDevTypeForm::N41Click() { Preview(nb::ReportKind::DevType4); }

void TDevTypeForm::N51Click() { Preview(nb::ReportKind::DevType5); }

void TDevTypeForm::Preview(nb::ReportKind kind) {
    nb::TDM* dm = DM();
    if (!dm || !Host().preview) return;
    // The report lists the equipment rows selected in the grid.
    std::vector<int> keys;
    const int key = dm->cliDevType.FindField("ID_DevType");
    for (int row : gridDevType->SelectedTableRows())
        keys.push_back(static_cast<int>(dm->cliDevType.ValueAt(row, key).AsInt64()));
    // The card walks the crew's equipment while it runs; afterwards the window is back on the
    // row and the selection the planner had, ready for the other card.
    const int current = dm->cliDevType.IsEmpty() ? 0 : dm->cliDevType.FieldByName("ID_DevType").AsInteger();
    // Copied before keys is moved into PreviewReport, because the selection is rebuilt from this
    // set afterwards.
    const std::set<int> chosen(keys.begin(), keys.end());
    PreviewReport(kind, std::move(keys));
    // A current of 0 stands for an empty table, which has no row to go back to.
    if (current) dm->cliDevType.Locate("ID_DevType", nb::Variant(current));
    QItemSelection selection;
    QAbstractItemModel* m = gridDevType->model();
    // Rows are matched by key, not by remembered position: with chosen {7, 9} and rows keyed 7, 8,
    // 9, the first and third are selected. Grid rows with a negative TableRowOf are skipped before
    // ValueAt is called.
    for (int g = 0; g < m->rowCount(); ++g) {
        const int row = gridDevType->TableRowOf(g);
        if (row >= 0 && chosen.count(static_cast<int>(dm->cliDevType.ValueAt(row, key).AsInt64())))
            selection.select(m->index(g, 0), m->index(g, m->columnCount() - 1));
    }
    // ClearAndSelect replaces whatever selection is there by now; with no chosen keys it just
    // clears it.
    gridDevType->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TDevTypeForm::FormPanelResize() {
    QWidget* p = FormBody();
    // The left margin is repeated on the right: a body 199 wide gives 199 - 2 * 17 = 165, the
    // designed width, and below 34 the width stops at 0.
    MemoNaimen->resize(std::max(0, p->width() - 2 * MemoNaimen->x()), MemoNaimen->height());
    MemoName->resize(std::max(0, p->width() - 2 * MemoName->x()), MemoName->height());
    // The make memo reaches down to the bottom margin, never lower than the name memo.
    const int h = p->height() - MemoName->y() - lbEditNo->y();
    // At the designed height 221 - 156 - 16 gives 49, equal to the name memo; at 300 it gives 128.
    // A smaller result leaves the height as it is.
    if (h >= MemoNaimen->height()) MemoName->resize(MemoName->width(), h);
}
