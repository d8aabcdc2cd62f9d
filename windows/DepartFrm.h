#pragma once
// The departments window: every department of the plant, in the table's order.

#include "windows/DataForm.h"

namespace nb {
class DataGrid;
}

class TDepartForm : public nb::DataForm {
    Q_OBJECT
public:
    explicit TDepartForm(const nb::DataFormHost& host, QWidget* parent = nullptr);

    QWidget* Panel2 = nullptr;
    nb::DataGrid* gridDepart = nullptr;

    void gridDepartExit();
    void Panel2Resize();

protected:
    nb::Table* CountedTable() const override;
    void FormShow() override;
    void FormDeactivate() override;
};
