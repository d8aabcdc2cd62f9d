#pragma once
// The reference tables window: one grid over whichever of the six reference tables is picked
// in the selector above it, rebuilt with one column per field of that table.

#include "windows/DataForm.h"

class QComboBox;
class QFrame;

namespace nb {
class DataGrid;
}

class TSpravForm : public nb::DataForm {
    Q_OBJECT
public:
    explicit TSpravForm(const nb::DataFormHost& host, QWidget* parent = nullptr);

    QFrame* FormPanel = nullptr;
    QComboBox* ComboBox1 = nullptr;
    nb::DataGrid* Grid = nullptr;

    // The selector's items, in order.
    static const QStringList& Items();

    void ComboBox1Change();
    void FormPanelResize();

protected:
    nb::Table* CountedTable() const override;
    void FormShow() override;
    void FormDeactivate() override;
};
