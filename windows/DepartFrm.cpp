/*
 * Shows the departments in a grid with one column that is edited in place, with the record buttons
 * beside it and no form view.
 */
#include "windows/DepartFrm.h"

#include "data/DMFrm.h"

TDepartForm::TDepartForm(const nb::DataFormHost& host, QWidget* parent) : nb::DataForm(host, parent) {
    SetupWindow("DepartForm", QStringLiteral("Таблица подразделений"), {480, 360});
    gridDepart = BuildGridWindow(
        {"Depart",
         {{"Name_Depart", false, false, 320}},
         {.editInCells = true, .confirmDelete = true, .layoutStored = true, .autoCopySelection = true}});
    Panel2 = GridPanel();
}
