#pragma once
// The pivot window: every repair norm of the plant in one read-only grid that the user groups,
// sorts, filters, sums and exports, with the jump to the data window that holds the value under
// the cursor.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

#include "pivot/export/ExportTable.h"

class QAction;
class QFileDialog;
class QMenu;
class QPushButton;
class QScrollArea;
class QStatusBar;

namespace nb {
class Dialogs;
class FormStorage;
class TDM;
namespace pivot {
class PivotGrid;
}

// What the pivot window needs of the main window, filled in by the program when it makes the
// window, so that the pivot does not depend on the main window's library.
struct PivotFormHost {
    TDM* dm = nullptr;
    Dialogs* dialogs = nullptr;
    QString normbookIni;   // grid layout
    QString defaultIni;    // placement
    QAction* first = nullptr;
    QAction* prior = nullptr;
    QAction* next = nullptr;
    QAction* last = nullptr;
    std::function<void()> setIniFile;
    // Runs the main window's open command of that name ("OpenDepart", "OpenRepCath", ...).
    std::function<void(const QString& openCommand)> openWindow;
};

}   // namespace nb

class TPivotForm : public QWidget {
    Q_OBJECT
public:
    explicit TPivotForm(const nb::PivotFormHost& host, QWidget* parent = nullptr);
    ~TPivotForm() override;

    nb::pivot::PivotGrid* dxDBGrid1 = nullptr;
    QScrollArea* Panel3 = nullptr;
    QPushButton *btnFirst = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr, *btnEdit = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* N1 = nullptr;
    QAction* N2 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
    nb::FormStorage* FormStorage1 = nullptr;

    // The export's file dialog: given the preset name and filter, returns false when cancelled,
    // else the chosen name and filter (0 HTML, 1 Excel, 2 XML, 3 Excel 2007). Tests replace it.
    std::function<bool(QString& fileName, int& filter)> RunSaveDialog;
    static constexpr int kExportFormats = 4;
    static QStringList ExportFilters();
    // The name written to for a chosen name and filter (the extension rule).
    static QString ExportFileName(const QString& chosen, int filter);
    int LastFilter() const { return lastFilter_; }

    void FormShow();
    void FitColumnsToGrid();
    void FormStorage1RestorePlacement();
    void btnEditClick();
    void N1Click() { ExportGrid(false); }
    void N2Click() { ExportGrid(true); }
    void ExportGrid(bool all);
    // What an export writes: the shown columns in their order, every line (all) or the selected.
    nb::xport::ExportTable ExportTableOf(bool all);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool DefaultSaveDialog(QString& fileName, int& filter);
    nb::PivotFormHost host_;
    int lastFilter_ = 0;
};
