#pragma once
// The shared base of every data window: the client area with the table view (and, in some
// windows, a form view over it), the button column on the right carrying the main window's
// record commands, the status bar counting the rows of the window's table, the placement
// store, and the posting of a pending edit when the window is deactivated or its grid left.

#include <QPointer>
#include <QWidget>

#include <QPoint>
#include <QRect>

#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "widgets/DataEditors.h"
#include "widgets/DataGrid.h"
#include "widgets/ReportPreview.h"
#include "widgets/TableModel.h"
#include "windows/DataFormHost.h"

class QAction;
class QCheckBox;
class QLabel;
class QMdiSubWindow;
class QPushButton;
class QScrollArea;
class QStatusBar;
class TActionList;

namespace nb {

class FormStorage;
class Table;

// One column of a window's grid.
struct ColumnSpec {
    const char* field;
    bool readOnly = false;
    bool hidden = false;
    int width = 0;   // pixels; 0: from the field's display width
    bool dateOnly = false;
};

// What a window's table view is: the panel and its grid, the table and columns the grid shows,
// the grid's options and key field, where its layout and the window's placement are kept, and
// whether the window keeps the grid's font. The stem names the rest after the project's
// convention: the table "cli<stem>", its grid "grid<stem>", its key field "ID_<stem>".
struct TableViewSpec {
    TableViewSpec(const char* stem, std::vector<ColumnSpec> columns, const GridOptions& options)
        : stem(QString::fromLatin1(stem)), columns(std::move(columns)), options(options) {}

    QString stem;   // e.g. "CrewList"
    std::vector<ColumnSpec> columns;
    GridOptions options;
    QString panel = QStringLiteral("Panel2");
    QPoint gridPos{2, 3};                  // the grid's margin in its panel
    QString layoutSection;                 // empty: "<window class>.<grid>" when the layout is stored
    std::optional<QString> settingsFile;   // the placement store's file; none: Normbook.INI
    bool storeFont = true;                 // the placement store keeps "<grid>.Font"
    bool postOnDeactivate = true;          // FormDeactivate posts the pending edit
};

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

    // The window's grid and its table view (set by BuildTableView).
    DataGrid* Grid() const { return grid_; }
    QWidget* GridPanel() const { return gridPanel_; }
    // The form view's editors sit on this widget inside its scrollable panel.
    QWidget* FormBody() const { return formBody_; }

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
    virtual Table* CountedTable() const;
    // The window lost activation to another child window: what the form view's editors hold
    // is written and the pending edit posted (unless the window says otherwise).
    virtual void FormDeactivate();
    // Focus left the grid: the pending edit is posted.
    virtual void GridExit();
    // The window is being shown (after its placement was restored); by default the grid
    // panel's resize rule runs.
    virtual void FormShow();
    // The placement and the stored font have been applied.
    virtual void FormStorage1RestorePlacement();

    // Builds the table view from its description: the panel, the grid bound to the table with
    // its columns, options, key field and stored layout, the grid's exit handler, the panel's
    // resize rule (the grid keeps its margins), the placement store and the font the window
    // takes from the grid. Returns the grid.
    DataGrid* BuildTableView(const TableViewSpec& spec);
    // The table the table view shows (null without a data module).
    Table* ViewTable() const { return viewTable_; }
    // The window's object name, caption and first size.
    void SetupWindow(const char* name, const QString& caption, const QSize& size);
    // Widens the first size, once the table view and the button column are built, so that the
    // table view shows every column side by side.
    void WidenToShowEveryColumn();
    // A form view: a scrollable panel over the table view, hidden at first. Its editors go on
    // FormBody(); `size` is the area the editors need before the panel scrolls.
    QScrollArea* BuildFormView(const QString& name, const QSize& size);
    // A label of the form view at (x, y).
    QLabel* AddLabel(const QString& text, int x, int y, const QString& name = QString());
    // Writes what the form view's editors hold into their tables.
    bool UpdateEditors();
    // The lookup width rule: `control` keeps its left margin on the right of the form view.
    void WidenToFormView(QWidget* control);

    // An editor of the form view, bound to `field` of `table` (see MakeBoundEditor).
    template <class Editor>
    Editor* AddEditor(const char* name, Table* table, const char* field, const QRect& rect) {
        return MakeBoundEditor<Editor>(formBody_, QString::fromLatin1(name), host_.dialogs, table,
                                       QString::fromLatin1(field), rect);
    }
    // A lookup editor of the form view offering the rows of `list`.
    DBLookupComboBox* AddLookup(const char* name, Table* table, const char* field, const LookupList& list,
                                const QRect& rect);
    // The worker grades, as the grade lookups offer them.
    LookupList GradeList() const;
    // The form view is done: the window shows `tableView` and `formView`, and `onResize` runs
    // whenever the form view's editors change size.
    void FinishFormView(QWidget* tableView, QWidget* formView, std::function<void()> onResize);
    // Moves the form view's controls down where a label, in the window's font, would run into
    // a control placed below it; at a font whose labels fit, every control is where designed.
    void PlaceFormControls();
    // The controls take the focus in this order.
    static void ChainTabOrder(std::initializer_list<QWidget*> controls);

    // A window that is only its table view: the view built from `spec`, the record buttons
    // and Cancel. Returns the grid.
    DataGrid* BuildGridWindow(const TableViewSpec& spec);

    // The window's commands the main window reaches by name: the view toggle, a command of
    // the window's own, and printing (off while the main window offers no report previews).
    QAction* AddSwapCommand();
    QAction* AddCommand(const QString& name, const QString& caption, const QString& hint,
                        std::function<void()> handler);
    QAction* AddPrintCommand(const QString& hint, std::function<void()> handler);
    // A calculation over the data module: what the form view's editors hold is written first;
    // a failure is shown.
    void RunCalculation(const std::function<void(TDM&)>& calculation);
    // Opens report `kind` for the current crew in the preview (and for the equipment rows
    // `devTypeKeys`).
    void PreviewReport(ReportKind kind, std::vector<int> devTypeKeys = {});

    // Building blocks for the windows.
    void SetViews(QWidget* tableView, QWidget* formView = nullptr);
    // The next control of the button column: a button standing for `action`.
    QPushButton* AddButton(QAction* action);
    // Another control in the next place of the button column (a check box).
    void AddToButtonColumn(QWidget* control);
    QWidget* ButtonColumnBody() const { return buttons_; }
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
    QWidget* formBody_ = nullptr;
    DataGrid* grid_ = nullptr;
    Table* viewTable_ = nullptr;
    QWidget* gridPanel_ = nullptr;
    bool postOnDeactivate_ = true;
    QPointer<QWidget> fontControl_;
    QPointer<QMdiSubWindow> sub_;
    std::vector<std::pair<QWidget*, std::function<void()>>> resizeHandlers_;
    // The form view's controls and body as designed, which PlaceFormControls starts from.
    std::vector<std::pair<QPointer<QWidget>, QRect>> designedControls_;
    int designedBodyHeight_ = 0;
    bool buttonsFollowActivation_ = true;
    bool wasActive_ = false;
    int nextButtonTop_ = 16;
    int columnWidth_ = 123;   // the designed width of the button column
    bool shown_ = false;      // FormShow has run
};

}   // namespace nb
