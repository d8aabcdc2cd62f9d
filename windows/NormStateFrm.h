#pragma once
// The staffing norms window: per worker grade of the current crew the yearly work, the hours
// of one employee and the employees required ("Расчет"), and the staffing norm report.

#include "windows/DataForm.h"

class TNormStateForm : public nb::DataForm {
    Q_OBJECT
public:
    explicit TNormStateForm(const nb::DataFormHost& host, QWidget* parent = nullptr);

    QWidget* Panel2 = nullptr;   // table view
    nb::DataGrid* gridNormState = nullptr;
    QScrollArea* FormPanel = nullptr;   // form view
    nb::DBLookupComboBox* LookName = nullptr;
    nb::DBEdit* EditPlanHour = nullptr;
    nb::DBEdit* EditExtPlanPC = nullptr;
    nb::DBEdit* EditExtPlan = nullptr;
    nb::DBEdit* EditYearPlan = nullptr;
    nb::DBEdit* EditPlanP1E = nullptr;
    nb::DBEdit* EditRequired = nullptr;

    QAction* Swap = nullptr;
    QAction* Count = nullptr;
    QAction* Print = nullptr;

    void CountExecute();
    void PrintExecute();
    void FormPanelResize();

protected:
    void FormShow() override;
};
