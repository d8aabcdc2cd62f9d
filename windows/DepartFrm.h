#pragma once
// The departments window: every department of the plant, in the table's order.

#include "windows/DataForm.h"

class TDepartForm : public nb::DataForm {
    Q_OBJECT
public:
    explicit TDepartForm(const nb::DataFormHost& host, QWidget* parent = nullptr);

    QWidget* Panel2 = nullptr;
    nb::DataGrid* gridDepart = nullptr;
};
