#pragma once
// The crews window: the crews of the department that is current in the departments table.

#include "windows/DataForm.h"

class TCrewForm : public nb::DataForm {
    Q_OBJECT
public:
    explicit TCrewForm(const nb::DataFormHost& host, QWidget* parent = nullptr);

    QWidget* Panel2 = nullptr;
    nb::DataGrid* gridCrew = nullptr;
};
