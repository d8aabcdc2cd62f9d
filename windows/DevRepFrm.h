#pragma once
// The equipment repairs window: the repairs of the current equipment, and the pin
// ("Зафиксировать") that keeps the repairs table on one repair kind while the user steps
// through the equipment.

#include "windows/DataForm.h"

class QTimer;

class TDevRepForm : public nb::DataForm {
    Q_OBJECT
public:
    explicit TDevRepForm(const nb::DataFormHost& host, QWidget* parent = nullptr);

    QWidget* Panel2 = nullptr;   // table view
    nb::DataGrid* gridDevRep = nullptr;
    QScrollArea* FormPanel = nullptr;   // form view
    nb::DBEdit* DBEdit1 = nullptr;
    nb::DBLookupComboBox* LookName = nullptr;
    nb::DBEdit* EditRT_PC = nullptr;
    nb::DBEdit* EditRT = nullptr;
    nb::DBEdit* EditRCount = nullptr;

    QAction* Swap = nullptr;
    QCheckBox* Fix = nullptr;
    QTimer* Timer1 = nullptr;

    void FixClick();
    void Timer1Timer();
    void FormPanelResize();
};
