#pragma once
// The shared base of every data window: the client area with the table view (and, in some
// windows, a form view over it), the button column on the right carrying the main window's
// record commands, the status bar counting the rows of the window's table, the placement
// store, and the posting of a pending edit when the window is deactivated or its grid left.

#include <QPointer>
#include <QWidget>

#include <functional>

#include "widgets/TableModel.h"
#include "windows/DataFormHost.h"

class QAction;
class QLabel;
class QMdiSubWindow;
class QPushButton;
class QScrollArea;
class QStatusBar;
class TActionList;

namespace nb {

class DataGrid;
class FormStorage;
class Table;

class DataForm : public QWidget {
    Q_OBJECT
public:
    explicit DataForm(const DataFormHost& host, QWidget* parent = nullptr);
    ~DataForm() override;

    const DataFormHost& Host() const { return host_; }
    TDM* DM() const { return host_.dm; }

    // Components every data window has.
    QScrollArea* ScrollBox1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    TActionList* ActionList1 = nullptr;
    QAction* ActionStatusBar = nullptr;
    FormStorage* FormStorage1 = nullptr;

    QWidget* TableView() const { return tableView_; }
    QWidget* FormView() const { return formView_; }
    // The status bar's text.
    QString StatusText() const;
    // The controls of the button column, top to bottom.
    QList<QWidget*> ButtonColumn() const;

    // Grid columns for the named fields of `t`, captions from their display labels.
    static std::vector<GridColumn> ColumnsNamed(const Table& t, const QStringList& fields);

    // Posts the pending edit of a data grid's table and repaints the grid; a refused post is
    // shown and the row stays in edit.
    static void PostGridEdit(QWidget* grid, Dialogs* dialogs);
    // The shared resize rule: the control keeps its left and top margins on the right and at
    // the bottom of its panel (a panel smaller than the margins gives it no size).
    static void KeepMargins(QWidget* control, const QWidget* panel);

    // Toggles the table view and the form view.
    void SwapExecute();
    // Idle update of the status bar and of the button column.
    void ActionStatusBarUpdate(QAction* action);
    // The window is the active child window of the main window.
    bool IsActiveChild() const;

protected:
    // The table the status bar counts (the window's table, or what its grid shows).
    virtual Table* CountedTable() const = 0;
    // The window lost activation to another child window.
    virtual void FormDeactivate() {}
    // The window is being shown (after its placement was restored).
    virtual void FormShow();
    // The placement and the stored font have been applied.
    virtual void FormStorage1RestorePlacement();

    // Building blocks for the windows.
    void SetViews(QWidget* tableView, QWidget* formView = nullptr);
    // The next control of the button column: a button standing for `action`.
    QPushButton* AddButton(QAction* action);
    // The record buttons First, Prior, Next, Last, Insert, Delete (the windows add Cancel last
    // or after their own buttons).
    void AddNavigationButtons();
    void SetButtonColumnWidth(int width);
    // The placement store in `iniFile`, section named after the window class, keeping the font
    // of `fontControl` (null: no font) under "<its name>.Font".
    void SetupStorage(const QString& iniFile, QWidget* fontControl);
    // Runs `handler` whenever `panel` changes size.
    void OnResize(QWidget* panel, std::function<void()> handler);
    // Sets the grid whose font the window takes after the placement is restored.
    void SetFontControl(QWidget* control) { fontControl_ = control; }
    // Buttons stay enabled while the window is not active (the staffing norms window).
    void SetButtonsFollowActivation(bool on) { buttonsFollowActivation_ = on; }

    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WatchActivation();
    // The grid of the table view takes the focus (the window opened or was activated).
    void FocusGrid();
    // Places the controls of the button column and sizes the column (see the .cpp).
    void LayoutButtons();

    DataFormHost host_;
    QWidget* client_ = nullptr;
    QWidget* buttons_ = nullptr;
    QLabel* statusText_ = nullptr;
    QWidget* tableView_ = nullptr;
    QWidget* formView_ = nullptr;
    QPointer<QWidget> fontControl_;
    QPointer<QMdiSubWindow> sub_;
    std::vector<std::pair<QWidget*, std::function<void()>>> resizeHandlers_;
    bool buttonsFollowActivation_ = true;
    bool wasActive_ = false;
    int nextButtonTop_ = 16;
    int columnWidth_ = 123;      // the designed width of the button column
    bool shown_ = false;         // FormShow has run
};

} // namespace nb
