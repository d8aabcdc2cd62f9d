/*
 * Shows one of several reference tables in a single grid, chosen by a selector above it. The array
 * kItems ties each caption to a table of the data module and its key field, and the position in
 * that array is the selector's index. The constructor only builds the widgets; showing the window
 * binds the first table, and each later change of the selector unbinds the grid and binds it anew.
 */
#include "windows/SpravFrm.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>

#include "data/DMFrm.h"
#include "widgets/DataGrid.h"

namespace {

struct Item {
    const char* text;
    // A pointer to member, so the list needs no data module; it is resolved against the live one
    // when a table is picked.
    nb::Table nb::TDM::*table;
    const char* key;
};

// Order matters: the selector is filled from this array and its index is used to look up the row
// here.
const Item kItems[] = {
    {"Квалификационные разряды", &nb::TDM::cliCathegory, "ID_Cathegory"},
    {"Номинальный фонд рабочего времени в днях", &nb::TDM::cliDayFund, "ID_DayFund"},
    {"Очередные отпуска в днях", &nb::TDM::cliLostDayUsed, "ID_LostDayUsed"},
    {"Продолжительность рабочего дня", &nb::TDM::cliWorkDayLenth, "ID"},
    {"Прочие потери в %", &nb::TDM::cliLostDayMiscPC, "ID_LostDayMiscPC"},
    {"Виды ремонтов", &nb::TDM::cliReps, "ID_Reps"},
};

}   // namespace

const QStringList& TSpravForm::Items() {
    static const QStringList items = [] {
        QStringList l;
        for (const Item& i : kItems) l << QString::fromUtf8(i.text);
        return l;
    }();
    return items;
}

TSpravForm::TSpravForm(const nb::DataFormHost& host, QWidget* parent) : nb::DataForm(host, parent) {
    setObjectName(QStringLiteral("SpravForm"));
    setWindowTitle(QStringLiteral("Справочники"));
    resize(600, 380);
    SetButtonColumnWidth(125);

    FormPanel = new QFrame(this);
    FormPanel->setObjectName(QStringLiteral("FormPanel"));
    FormPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    FormPanel->setLineWidth(1);

    Grid = new nb::DataGrid(FormPanel);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->move(13, 39);
    nb::GridOptions o;
    o.editInCells = true;
    o.columnsFillWidth = true;
    o.confirmDelete = true;
    Grid->SetOptions(o);
    Grid->SetDialogs(host.dialogs);

    // Made after the grid, which so comes first in the window: opened or activated, the keys
    // go to the grid.
    ComboBox1 = new QComboBox(FormPanel);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false);
    ComboBox1->addItems(Items());
    ComboBox1->setGeometry(13, 7, 200, 21);
    ComboBox1->setCurrentIndex(0);

    SetViews(FormPanel);

    // Connected after the selector is filled, so filling it does not run the handler; FormShow
    // makes the first binding.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });

    AddNavigationButtons();
    AddButton(host.records.cancel);

    SetFontControl(Grid);
    SetupStorage(host.normbookIni, Grid);
    OnResize(FormPanel, [this] { FormPanelResize(); });
}

nb::Table* TSpravForm::CountedTable() const { return Grid->BoundTable(); }

void TSpravForm::FormShow() {
    DataForm::FormShow();
    ComboBox1Change();
    FormPanelResize();
}

void TSpravForm::FormDeactivate() { PostGridEdit(Grid, Host().dialogs); }

void TSpravForm::ComboBox1Change() {
    // A row of the table shown so far that is being edited stays so: switching does not post it.
    Grid->SetTable(nullptr, {});
    Grid->SetKeyFieldName(QString());
    // No early return may come between here and the re-enabling below, or the grid would stop
    // repainting.
    Grid->setUpdatesEnabled(false);
    const int index = ComboBox1->currentIndex();
    nb::TDM* dm = DM();
    // Without a data module, or with index -1 for no selection, the grid stays unbound.
    if (dm && index >= 0 && index < static_cast<int>(std::size(kItems))) {
        const Item& item = kItems[index];
        nb::Table& t = dm->*item.table;
        // One column per field in field order; the identifier and reference fields hidden.
        Grid->SetTable(&t, nb::TableModel::ColumnsOf(t, false));
        // Fields are hidden rather than left out, so column c remains field c.
        for (int c = 0; c < t.FieldCount(); ++c) Grid->setColumnHidden(c, !t.Def(c).visible);
        Grid->SetKeyFieldName(QString::fromLatin1(item.key));
        Grid->FillColumns();
    }
    Grid->setUpdatesEnabled(true);
}

void TSpravForm::FormPanelResize() {
    const int w = FormPanel->width(), h = FormPanel->height();
    // The grid's left offset serves as the bottom margin as well.
    Grid->resize(std::max(0, w - 2 * Grid->x()), std::max(0, h - 2 * Grid->x() - ComboBox1->height()));
    // The left offset is kept on both sides: a panel 400 wide gives 400 - 2 * 13 = 374. The floor
    // of 0 covers panels narrower than the margins.
    ComboBox1->resize(std::max(0, w - 2 * ComboBox1->x()), ComboBox1->height());
}
