#pragma once
// The frame window of the multiple-document interface: menus, toolbar, status bar, the shared
// commands (opening windows, record navigation and editing, clipboard, font and colour,
// window arrangement, help), the dispatch of "Swap" and "Print" to the active child window,
// and the program's settings file, which it lends to the data module.

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

#include "widgets/ReportPreview.h"

class QAction;
class QColorDialog;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QPrinter;
class QStatusBar;
class QTimer;
class QToolBar;
class QUrl;
class TActionList;

namespace nb {
class DataBoundControl;
class Dialogs;
class EquipmentTransfer;
class FormStorage;
class LimitedFontDialog;
class SettingsStore;
class Table;
class TDM;
class WindowList;
enum class OpenCommand;
}   // namespace nb

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    struct Environment {
        QString exePath;                            // empty: the running executable
        nb::Dialogs* dialogs = nullptr;             // every box of the window goes through it
        std::function<bool(const QUrl&)> openUrl;   // empty: the desktop's default viewer
    };

    explicit TMainForm(Environment env, QWidget* parent = nullptr);
    ~TMainForm() override;

    // ---- settings
    const QString& MainIniFile() const { return mainIniFile_; }
    nb::FormStorage* FormStorage1 = nullptr;   // section "TMainForm" of MainIniFile
    nb::SettingsStore& Settings();             // FormStorage1, as the data module sees it
    // Points FormStorage1 at MainIniFile again (child windows call it when they are shown).
    void SetIniFile();
    // Normbook.INI beside the executable: placement of most child windows and grid layouts.
    QString NormbookIniFile() const;
    // The default settings file: the executable's name with its extension replaced by ".INI".
    QString DefaultIniFile() const;
    const QString& ExePath() const { return exePath_; }
    nb::Dialogs* Dialogs() const { return dialogs_; }

    // ---- the data module (null until made, or when it could not be made)
    void SetDataModule(nb::TDM* dm) { dm_ = dm; }
    nb::TDM* DataModule() const { return dm_; }

    // ---- child windows
    using FormFactory = std::function<QWidget*()>;
    // Makes the open command of `className` work: the factory makes a new window of that class.
    void RegisterChildForm(const QString& className, FormFactory factory);
    bool IsChildFormRegistered(const QString& className) const;
    // Brings the first child window of that class (exact class name) to the front.
    bool ShowChildForm(const QString& className);
    // ShowChildForm, or else a new window from the registered factory; null when not registered.
    QWidget* OpenChildForm(const QString& className);
    // Puts a window into the client area as a child window that frees itself when closed.
    QMdiSubWindow* AddChildForm(QWidget* form);
    QWidget* ActiveChild() const;
    QList<QWidget*> ChildForms() const;
    QMdiArea* MdiArea() const { return mdiArea_; }
    // The action named `name` (exactly) of the active child window's action lists.
    QAction* FindChildAction(const QString& name) const;
    // The table the record commands act on, or null.
    nb::Table* DataSetTarget() const;
    // The same; `showsOnly` tells whether the control taking the commands only shows the table,
    // `control` is that control.
    nb::Table* DataSetTarget(bool* showsOnly, nb::DataBoundControl** control = nullptr) const;

    // Opens a report in the preview for a data window's print command; the windows made from
    // now on get it. Empty while the program has no reports.
    nb::ReportPreview PreviewReport;

    void SetAboutBox(QDialog* box) { aboutBox_ = box; }
    QPrinter* Printer();

    // ---- commands
    TActionList* ActionList1 = nullptr;
    QAction *OpenDepart, *OpenCrew, *OpenCrewList, *OpenDevType, *OpenDevRep, *OpenRepCath, *OpenNormState, *OpenPivot,
        *OpenSprav, *OpenManager;
    QAction *PrinterSetupAction, *PreviewAction, *SwapTable, *FileExit1, *OpenHelp, *HelpAbout1;
    QAction *EditCut1, *EditCopy1, *EditPaste1, *SelectAll;
    QAction *WindowCascade1, *WindowTileHorizontal1, *WindowTileVertical1, *WindowMinimizeAll1, *WindowArrangeAll1;
    QAction *DataSetFirst1, *DataSetPrior1, *DataSetNext1, *DataSetLast1, *DataSetInsert1, *DataSetEdit1,
        *DataSetDelete1, *DataSetPost1, *DataSetCancel1;
    QAction *FontEdit1, *ColorSelect1;
    // A crew's equipment from and to a spreadsheet (their handlers: EquipmentTransfer1).
    QAction *ImportEquipment, *ExportEquipment;
    nb::EquipmentTransfer* EquipmentTransfer1 = nullptr;
    QAction* ViewReportItem = nullptr;   // PreviewAction in the "Вид" menu, shown as "Отчет"
    QList<QIcon> ImageList1;
    QToolBar* ToolBar1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    nb::LimitedFontDialog* FontEdit1Dialog = nullptr;
    QColorDialog* ColorSelect1Dialog = nullptr;

    // The open command's handler: the window of its class, shown or made.
    void OpenExecute(nb::OpenCommand command);

    void SwapTableUpdate();
    void SwapTableExecute();
    void PreviewActionUpdate();
    void PreviewActionExecute();
    void PrinterSetupActionExecute();
    void OpenHelpExecute();
    void HelpAbout1Execute();

    void EditCut1Update();
    void EditPaste1Update();
    void EditCut1Execute();
    void EditCopy1Execute();
    void EditPaste1Execute();
    void FontEdit1Execute();
    void FontEdit1Accept(const QFont& font);
    void ColorSelect1Execute();
    void ColorSelect1Accept(const QColor& color);
    const QFont& FontEdit1Font() const { return fontEditFont_; }
    const QColor& ColorSelect1Color() const { return colorSelectColor_; }

    void WindowCascade1Execute();
    void WindowTileHorizontal1Execute();
    void WindowTileVertical1Execute();
    void WindowMinimizeAll1Execute();
    void WindowArrangeAll1Execute();

    // Closes the window as the Exit command does, without the exit question (the session ends
    // with nobody to answer it).
    void CloseWithoutQuestion();

    // Runs every update handler (the window's commands and the child windows' action lists).
    void UpdateActions();
    // The program ends: command states are no longer refreshed, so that nothing calls into the
    // child windows while they go.
    void StopCommandUpdates();
    // Settings writes that failed since the window closed, in one error box (once the store is
    // saved); from now on such a failure is reported where it happens again.
    void ReportSettingsFailures();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void DataSetUpdate();
    void DataSetExecute(void (nb::Table::*op)());
    void FormShow();
    void FormClose();
    void RebuildWindowList();
    void ScheduleUpdate();
    // Makes the child window holding `control` the active one, with its commands up to date.
    void ActivateChildOf(QWidget* control);
    QWidget* FocusedControl() const;
    template <class F>
    void Guard(F&& f);

    Environment env_;
    QString exePath_;
    QString mainIniFile_;
    nb::Dialogs* dialogs_ = nullptr;
    nb::TDM* dm_ = nullptr;
    QMdiArea* mdiArea_ = nullptr;
    QMenu* windowMenu_ = nullptr;
    nb::WindowList* windowList_ = nullptr;
    std::map<QString, FormFactory> registry_;
    std::map<QAction*, QString> openCommands_;
    QPointer<QDialog> aboutBox_;
    std::unique_ptr<QPrinter> printer_;
    QTimer* idleTimer_ = nullptr;
    QObject* pressFilter_ = nullptr;   // presses on child windows that are not active
    QFont fontEditFont_;
    QColor colorSelectColor_;
    bool firstShowDone_ = false;
    bool closeHandled_ = false;
    bool closeUnattended_ = false;
    bool updating_ = false;
    bool updateScheduled_ = false;
    bool updatesStopped_ = false;
};
