#pragma once
// The repair norms by grade window: how the work of the current repair is split among worker
// grades, and the equal share of the repair's annual volume ("Разделить").

#include "windows/DataForm.h"

class TRepCathForm : public nb::DataForm {
    Q_OBJECT
public:
    explicit TRepCathForm(const nb::DataFormHost& host, QWidget* parent = nullptr);

    QWidget* Panel2 = nullptr;   // table view
    nb::DataGrid* gridRepCath = nullptr;
    QScrollArea* FormPanel = nullptr;   // form view
    nb::DBLookupComboBox* LookName = nullptr;
    nb::DBEdit* EditRT = nullptr;

    QAction* Swap = nullptr;
    QAction* Share = nullptr;

    void ShareExecute();
    void FormPanelResize();
};
