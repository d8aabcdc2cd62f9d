#pragma once
// The crew composition window: the workplaces of the current crew, edited in the form view,
// and the working-time fund of the current workplace computed by "Расчет".

#include "windows/DataForm.h"

class TCrewListForm : public nb::DataForm {
    Q_OBJECT
public:
    explicit TCrewListForm(const nb::DataFormHost& host, QWidget* parent = nullptr);

    QWidget* FormPanel = nullptr;   // table view
    nb::DataGrid* gridCrewList = nullptr;
    QScrollArea* Panel2 = nullptr;   // form view

    nb::DBEdit* EditNo = nullptr;
    nb::DBEdit* EditProfNaimen = nullptr;
    nb::DBLookupComboBox* EditCathegory = nullptr;
    nb::DBEdit* EditProfNum = nullptr;
    nb::DBEdit* EditSmenaNum = nullptr;
    nb::DBLookupComboBox* EditWorkDayLenth = nullptr;
    nb::DBLookupComboBox* EditDayFundNom = nullptr;
    nb::DBLookupComboBox* EditLostDayUsed = nullptr;
    nb::DBEdit* EditLostDayUsedPC = nullptr;
    nb::DBLookupComboBox* EditLostDayMiscPC = nullptr;
    nb::DBEdit* EditLostDaySumPC = nullptr;
    nb::DBEdit* EditDayFundRez = nullptr;
    nb::DBEdit* EditDayFundP1E = nullptr;

    QAction* Swap = nullptr;
    QAction* Count = nullptr;
    QAction* Print = nullptr;

    void CountExecute();
    void PrintExecute();
};
