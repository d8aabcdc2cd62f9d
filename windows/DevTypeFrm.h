#pragma once
// The equipment window: the equipment of the current crew, its duplication with all repairs
// and grade norms ("Дубликат") and the two equipment repair cards ("Печать").

#include "windows/DataForm.h"

class QMenu;

class TDevTypeForm : public nb::DataForm {
    Q_OBJECT
public:
    explicit TDevTypeForm(const nb::DataFormHost& host, QWidget* parent = nullptr);

    QWidget* Panel2 = nullptr;   // table view
    nb::DataGrid* gridDevType = nullptr;
    QScrollArea* FormPanel = nullptr;   // form view
    QLabel* lbEditNo = nullptr;
    nb::DBEdit* DBEdit1 = nullptr;
    nb::DBEdit* DBEdit2 = nullptr;
    nb::DBMemo* MemoNaimen = nullptr;
    nb::DBMemo* MemoName = nullptr;

    QAction* Swap = nullptr;
    QAction* Twice = nullptr;
    QAction* Print = nullptr;
    QMenu* PopupMenuPrint = nullptr;
    QAction* N41 = nullptr;
    QAction* N51 = nullptr;

    void TwiceExecute();
    void PrintExecute();
    void N41Click();
    void N51Click();
    void FormPanelResize();

private:
    void Preview(nb::ReportKind kind);
};
