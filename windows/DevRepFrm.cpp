/*
 * Shows the repairs as a grid and as a form view on the same table, and can pin one repair kind.
 * Checking Fix stores the current row's kind name in the data module, and a repeating timer looks
 * for that name among the rows in view. The two handlers meet in dm->FixedRepName, while
 * dm->FixLocated says whether the search is done: it runs while the flag is false and ends by
 * setting it.
 */
#include "windows/DevRepFrm.h"

#include <QAction>
#include <QCheckBox>
#include <QScrollArea>
#include <QTimer>

#include "data/DMFrm.h"
#include "widgets/ActionList.h"
#include "widgets/CommandNames.h"
#include "widgets/DataEditors.h"
#include "widgets/ErrorGuard.h"
#include "windows/Messages.h"

TDevRepForm::TDevRepForm(const nb::DataFormHost& host, QWidget* parent) : nb::DataForm(host, parent) {
    SetupWindow("DevRepForm", QStringLiteral("Таблица ремонтов оборудования"), {720, 400});
    nb::TDM* dm = DM();
    // The grid is built first because BuildTableView sets what ViewTable() returns, and the form
    // view must exist before labels and editors are put on it.
    gridDevRep = BuildTableView({"DevRep",
                                 {{"R_No"}, {"Name_Reps", true, false, 180}, {"RT_PC"}, {"RT"}, {"RCount"}},
                                 nb::GridOptions::ListWindow()});
    Panel2 = GridPanel();

    FormPanel = BuildFormView(QStringLiteral("FormPanel"), QSize(380, 160));
    nb::Table* t = ViewTable();
    // The editor sits 16 pixels under its label: for (257, 112) it starts at y 128 and ends at x
    // 362, level with LookName's right edge.
    auto edit = [&](const char* name, const char* field, const QString& label, int x, int y) {
        AddLabel(label, x, y);
        return AddEditor<nb::DBEdit>(name, t, field, QRect(x, y + 16, 105, 21));
    };
    DBEdit1 = edit("DBEdit1", "R_No", QStringLiteral("Номер"), 17, 16);
    AddLabel(QStringLiteral("Наименование ремонта"), 17, 64);
    LookName = AddLookup("LookName", t, "IRep",
                         {dm ? &dm->cliReps : nullptr, QStringLiteral("ID_Reps"), QStringLiteral("Name_Reps")},
                         QRect(17, 80, 345, 21));
    EditRT_PC = edit("EditRT_PC", "RT_PC", QStringLiteral("Повторяемость"), 17, 112);
    EditRT = edit("EditRT", "RT", QStringLiteral("Норма времени"), 137, 112);
    EditRCount = edit("EditRCount", "RCount", QStringLiteral("Годовой объем"), 257, 112);
    ChainTabOrder({DBEdit1, LookName, EditRT_PC, EditRT, EditRCount});
    FinishFormView(Panel2, FormPanel, [this] { FormPanelResize(); });

    Swap = AddSwapCommand();

    AddNavigationButtons();
    AddButton(Swap);
    Fix = new QCheckBox(QStringLiteral("Зафиксировать"));
    Fix->setObjectName(QStringLiteral("Fix"));
    Fix->setChecked(false);
    AddToButtonColumn(Fix);
    connect(Fix, &QCheckBox::toggled, this, [this] { FixClick(); });
    AddButton(host.records.cancel);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1->start();
}

void TDevRepForm::FixClick() {
    nb::TDM* dm = DM();
    if (!dm || !Fix->isChecked()) return;
    nb::Table& t = dm->cliDevRep;
    // An inactive table gives an empty name, so the pin is refused the same way. Unchecking Fix
    // calls this handler again, and that call returns at the first test.
    dm->FixedRepName = t.Active() ? t.FieldByName("Name_Reps").AsString() : std::string();
    if (dm->FixedRepName.empty()) {
        if (Host().dialogs) Host().dialogs->ShowMessage(nb::kEmptyRepName);
        Fix->setChecked(false);
    }
}

void TDevRepForm::Timer1Timer() {
    nb::TDM* dm = DM();
    if (!dm) return;
    nb::Table& t = dm->cliDevRep;
    // While a row is being edited or inserted FixLocated stays false, so the search waits for a
    // later tick instead of leaving that row.
    if (!t.Active() || t.GetState() != nb::Table::State::Browse || !Fix->isChecked() || dm->FixLocated) return;
    nb::Guarded(Host().dialogs, [&] {
        // The first repair of the pinned kind among the current equipment's repairs, in the
        // table's order. The kind's name is a looked-up field, so the rows are read one by one;
        // one piece of equipment has a handful of repairs.
        const int name = t.FindField("Name_Reps");
        // With rows A, B, B and the name B the loop stops at position 1; with no rows, found stays
        // -1 and the pin is released.
        const int n = t.ViewCount();
        int found = -1;
        for (int pos = 0; pos < n && found < 0; ++pos)
            if (t.ValueAt(pos, name).AsString() == dm->FixedRepName) found = pos;
        if (found < 0)
            Fix->setChecked(false);
        else if (found != t.CurrentPos())
            t.MoveTo(found);
    });
    // After the move, so the scroll it causes does not ask for another one.
    dm->FixLocated = true;
}

void TDevRepForm::FormPanelResize() { WidenToFormView(LookName); }
