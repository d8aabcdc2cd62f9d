/*
 * Builds the pivot window and carries out its two larger tasks: leading the user from a grid row
 * to the matching record in the data windows, and exporting the grid to a file. The constructor
 * wires the grid, the buttons, the menu and the settings storage to what the host structure
 * supplies; several host members may be absent and are tested before use. An export runs from the
 * save dialog through ExportFileName and ExportTableOf to the file writer, with one filter index
 * choosing the extension and the format alike.
 */
#include "pivot/PivotFrm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStatusBar>
#include <QVBoxLayout>

#include "data/DMFrm.h"
#include "data/OutputFile.h"
#include "pivot/PivotGrid.h"
#include "widgets/ErrorGuard.h"
#include "widgets/FormStorage.h"
#include "widgets/ProgramFont.h"

using nb::pivot::kColumns;

namespace {

// A button of the button column standing for a command of the main window: its caption, hint
// and enabled state are the command's, and clicking it runs the command.
class CommandButton : public QPushButton {
public:
    // Without an action the button stays disabled and has no caption. With one, the action's
    // changed signal keeps caption, hint and enabled state current after construction.
    CommandButton(QAction* action, QWidget* parent) : QPushButton(parent), action_(action) {
        setFocusPolicy(Qt::StrongFocus);
        setAutoDefault(false);
        if (action_) {
            setObjectName(action_->objectName() + QStringLiteral("Button"));
            connect(action_, &QAction::changed, this, [this] { Refresh(); });
            connect(this, &QPushButton::clicked, this, [this] {
                if (action_) action_->trigger();
            });
        }
        Refresh();
    }

private:
    void Refresh() {
        if (!action_) {
            setEnabled(false);
            return;
        }
        setText(action_->text());
        setToolTip(action_->toolTip());
        setEnabled(action_->isEnabled());
    }
    // Becomes null when the action is destroyed, so a later click does nothing instead of reaching
    // a dead object.
    QPointer<QAction> action_;
};

}   // namespace

TPivotForm::TPivotForm(const nb::PivotFormHost& host, QWidget* parent) : QWidget(parent), host_(host) {
    setObjectName(QStringLiteral("PivotForm"));
    setWindowTitle(QStringLiteral("Сводная таблица тарификаций"));
    setFont(nb::ProgramPixelFont(10));
    resize(900, 520);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    outer->addLayout(row, 1);

    dxDBGrid1 = new nb::pivot::PivotGrid(this);
    row->addWidget(dxDBGrid1, 1);

    Panel3 = new QScrollArea(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFrameShape(QFrame::NoFrame);
    Panel3->setFixedWidth(125);
    Panel3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("Panel3Contents"));
    // The last button starts at 144 and is 25 high; 16 more pixels leave the same margin below it
    // as above the first, 185 in all. If the window is lower than that, the scroll area scrolls.
    buttons->resize(125, 144 + 25 + 16);
    Panel3->setWidget(buttons);
    row->addWidget(Panel3);
    // Gives each button its fixed place in the column. The object name set here replaces the one a
    // CommandButton took from its action.
    auto place = [buttons](QPushButton* b, const char* name, int top) {
        b->setParent(buttons);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(15, top, 96, 25);
        b->show();
        return b;
    };
    btnFirst = place(new CommandButton(host_.first, buttons), "btnFirst", 16);
    Button2 = place(new CommandButton(host_.prior, buttons), "Button2", 48);
    Button3 = place(new CommandButton(host_.next, buttons), "Button3", 80);
    Button4 = place(new CommandButton(host_.last, buttons), "Button4", 112);
    btnEdit = place(new QPushButton(QStringLiteral("Редактировать"), buttons), "btnEdit", 144);
    btnEdit->setToolTip(QStringLiteral("Добавить запись"));
    btnEdit->setAutoDefault(false);
    connect(btnEdit, &QPushButton::clicked, this, [this] { nb::Guarded(host_.dialogs, [this] { btnEditClick(); }); });

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    outer->addWidget(StatusBar1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1 = PopupMenu1->addAction(QStringLiteral("Сохранить выделенное"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = PopupMenu1->addAction(QStringLiteral("Сохранить все"));
    N2->setObjectName(QStringLiteral("N2"));
    connect(N1, &QAction::triggered, this, [this] { N1Click(); });
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    // PopupMenu1 never opens by itself: only through the grid's right-click rule.
    dxDBGrid1->OnOtherRightClick = [this](const QPoint& global) { PopupMenu1->popup(global); };
    dxDBGrid1->OnError = [this](const QString& text) {
        if (host_.dialogs) host_.dialogs->ShowError(text.toStdString());
    };

    // ExportGrid asks for the file through this member, so another function can be put in place of
    // the built-in dialog.
    RunSaveDialog = [this](QString& name, int& filter) { return DefaultSaveDialog(name, filter); };

    // The grid gets its table before its stored layout is loaded. Without a data module the window
    // still opens, but the grid has no table and its layout is neither loaded nor saved.
    if (host_.dm) {
        nb::Guarded(host_.dialogs, [this] { dxDBGrid1->SetTable(&host_.dm->cliNormbookView); });
        dxDBGrid1->SetLayoutStore(host_.normbookIni, QStringLiteral("TPivotForm.dxDBGrid1"));
        nb::Guarded(host_.dialogs, [this] { dxDBGrid1->LoadLayout(); });
    }

    // Placement only, in the program's default settings file.
    FormStorage1 = new nb::FormStorage(this, host_.defaultIni, QStringLiteral("TPivotForm"));
    FormStorage1->setObjectName(QStringLiteral("FormStorage1"));
    FormStorage1->SetDialogs(host_.dialogs);
    FormStorage1->OnRestorePlacement = [this] { FormStorage1RestorePlacement(); };
    // The grid's layout is written with the placement, when the window closes.
    if (host_.dm)
        FormStorage1->OnSavePlacement = [grid = QPointer<nb::pivot::PivotGrid>(dxDBGrid1)] {
            // The pointer is a guarded one: if the grid is already destroyed when the placement is
            // saved, its layout is skipped.
            if (grid) grid->SaveLayout();
        };
}

TPivotForm::~TPivotForm() = default;

void TPivotForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Only a show made by the program runs FormShow.
    if (event->spontaneous()) return;
    FormShow();
}

void TPivotForm::closeEvent(QCloseEvent* event) {
    // FormClose: the window frees itself.
    setAttribute(Qt::WA_DeleteOnClose);
    event->accept();
}

void TPivotForm::FormShow() {
    if (host_.setIniFile) host_.setIniFile();
    FitColumnsToGrid();
}

void TPivotForm::FitColumnsToGrid() { dxDBGrid1->FitColumnsToGrid(); }

void TPivotForm::FormStorage1RestorePlacement() {
    // The window takes the grid's font and the grid follows the window's font again, so the
    // font commands reach the grid.
    nb::WindowTakesControlFont(this, dxDBGrid1);
}

// ---- the jump to the data window ---------------------------------------------------------------------

void TPivotForm::btnEditClick() {
    // Moves five master and detail tables to the record behind the current grid row, then asks the
    // host to open the window that fits the focused column. Without a data module it does nothing.
    nb::TDM* dm = host_.dm;
    if (!dm) return;
    nb::Table& v = dm->cliNormbookView;
    // The record opened is the one shown as current, even when the table was moved elsewhere
    // (to a row the grid does not show) since.
    dxDBGrid1->MoveTableToCurrent();
    // A closed or empty view gives a null value, which makes the loop below skip that table.
    auto id = [&](const char* field) -> nb::Variant {
        if (!v.Active() || v.IsEmpty()) return {};
        return v.FieldByName(field).Value();
    };
    // All five keys are read before the first Locate, so every lookup starts from the same grid
    // record.
    const nb::Variant depart = id("ID_Depart"), crew = id("ID_Crew"), devType = id("ID_DevType"),
                      devRep = id("ID_DevRep"), repCath = id("ID_RepCath");
    // Each table is a detail of the one before: each lookup searches under the master row just
    // found. A lookup that finds nothing leaves its table where it was, without a word.
    const std::pair<nb::Table*, std::pair<const char*, nb::Variant>> chain[] = {
        {&dm->cliDepart, {"ID_Depart", depart}},    {&dm->cliCrew, {"ID_Crew", crew}},
        {&dm->cliDevType, {"ID_DevType", devType}}, {&dm->cliDevRep, {"ID_DevRep", devRep}},
        {&dm->cliRepCath, {"ID_RepCath", repCath}},
    };
    for (const auto& link : chain) {
        nb::Table* table = link.first;
        const auto& key = link.second;
        // A null key or a closed table skips only its own link. With no ID_Crew, cliCrew stays
        // where it is and cliDevType is still searched.
        if (key.second.IsNull() || !table->Active()) continue;
        nb::Guarded(host_.dialogs, [&] { table->Locate(key.first, key.second); });
    }
    const int col = dxDBGrid1->FocusedColumn();
    // With no focused column the tables have been moved, but no window is opened.
    if (col < 0) return;
    QString command;
    // The choice goes by the column's viewPos in kColumns, not by its index. Neighbouring
    // positions can share a window: 2 and 3 both open OpenDevType.
    switch (kColumns[col].viewPos) {
    case 0: command = QStringLiteral("OpenDepart"); break;
    case 1: command = QStringLiteral("OpenCrew"); break;
    case 2:
    case 3: command = QStringLiteral("OpenDevType"); break;
    case 4: command = QStringLiteral("OpenDevRep"); break;
    case 5:
    case 6: command = QStringLiteral("OpenRepCath"); break;
    default: return;
    }
    if (host_.openWindow) host_.openWindow(command);
}

// ---- export -----------------------------------------------------------------------------------------------

QStringList TPivotForm::ExportFilters() {
    // The order is a contract: a filter's index here also picks the extension in ExportFileName
    // and the format in ExportGrid. A new filter needs an entry in all three places and a matching
    // kExportFormats.
    return {QStringLiteral("Гипертекстовые файлы (*.txt)"), QStringLiteral("Файлы MS Excel (*.xls)"),
            QStringLiteral("Файлы данных (*.xml)"), QStringLiteral("Книга MS Excel 2007 (*.xlsx)")};
}

// Adds the filter's extension unless the name already ends in it, in upper or lower case. With
// filter 3 "file1" becomes "file1.xlsx"; with filter 1 "A.XLS" stays as it is. An index out of
// range is brought to the nearest valid one.
QString TPivotForm::ExportFileName(const QString& chosen, int filter) {
    static const char* const ext[] = {"txt", "xls", "xml", "xlsx"};
    const QString e = QString::fromLatin1(ext[std::clamp(filter, 0, kExportFormats - 1)]);
    if (chosen.right(e.size()).compare(e, Qt::CaseInsensitive) != 0) return chosen + QLatin1Char('.') + e;
    return chosen;
}

bool TPivotForm::DefaultSaveDialog(QString& fileName, int& filter) {
    // The dialog is made at the first export and reused, so only the filters and the suggested
    // name are set each time.
    if (!SaveDialog1) {
        SaveDialog1 = new QFileDialog(this);
        SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
        SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
        SaveDialog1->setFileMode(QFileDialog::AnyFile);
        SaveDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
        // An existing file is overwritten without a question.
        SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite, true);
    }
    const QStringList filters = ExportFilters();
    SaveDialog1->setNameFilters(filters);
    SaveDialog1->selectNameFilter(filters[std::clamp(filter, 0, kExportFormats - 1)]);
    SaveDialog1->selectFile(fileName);
    // On cancel both arguments keep the values they came with.
    if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty()) return false;
    fileName = SaveDialog1->selectedFiles().front();
    // indexOf gives -1 for a filter not in the list; that falls back to the first one.
    filter = std::max(0, static_cast<int>(filters.indexOf(SaveDialog1->selectedNameFilter())));
    return true;
}

nb::xport::ExportTable TPivotForm::ExportTableOf(bool all) {
    // Pending changes are applied first, because the columns and selected lines read below must
    // describe the refreshed rows.
    if (dxDBGrid1->Data().Pending()) dxDBGrid1->RefreshAll();
    const std::vector<int> cols = dxDBGrid1->HeaderColumns();
    const std::vector<std::size_t> lines = all ? std::vector<std::size_t>() : dxDBGrid1->SelectedLines();
    // A null pointer asks for all rows; otherwise only the selected lines are passed on.
    nb::xport::ExportTable t = dxDBGrid1->Data().BuildExport(cols, all ? nullptr : &lines);
    // Widths are added in the order of cols, the same order the table was built with.
    for (int c : cols) t.widths.push_back(dxDBGrid1->ColumnWidth(c));
    return t;
}

void TPivotForm::ExportGrid(bool all) {
    QString name = QStringLiteral("file1");
    int filter = lastFilter_;
    if (!RunSaveDialog || !RunSaveDialog(name, filter)) return;
    filter = std::clamp(filter, 0, kExportFormats - 1);
    // Remembered as soon as the dialog is accepted, so the next export proposes this format even
    // if this one fails or is cancelled.
    lastFilter_ = filter;
    const QString target = ExportFileName(name, filter);
    // Indexed by the filter, so it must keep the order of ExportFilters. The first entry writes
    // HTML, though its files end in .txt.
    static const nb::xport::Format formats[kExportFormats] = {nb::xport::Format::Html, nb::xport::Format::Xls,
                                                              nb::xport::Format::Xml, nb::xport::Format::Xlsx};

    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // Its destructor takes the wait cursor off on every way out of the function, exceptions
    // included; each override must be matched by one restore.
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;
    try {
        // A device, a pipe or a folder at the target is left as it is; a link is written through.
        // Its folder is tried (the temporary file made) before any row is made.
        nb::xport::ExportFile file(nb::OutputTarget(QFile::encodeName(target).toStdString()));
        const nb::xport::ExportTable t = ExportTableOf(all);
        // A long export shows how far it has come and can be cancelled.
        QProgressDialog progress(QStringLiteral("Сохранение в файл ") + target, QStringLiteral("Отмена"), 0, 1000,
                                 this);
        progress.setObjectName(QStringLiteral("ExportProgress"));
        progress.setWindowTitle(windowTitle());
        progress.setWindowModality(Qt::WindowModal);
        // Above 50000 rows the dialog is due at once; a smaller export shows it only if it lasts
        // about 800 ms.
        progress.setMinimumDuration(t.RowCount() > 50000 ? 0 : 800);
        // With these left on, reaching 1000 would reset and hide the dialog while the writer may
        // still be calling back.
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        file.Write(t, formats[filter], [&](std::size_t done, std::size_t total) {
            // Progress is counted in thousandths: 250 of 2000 gives 125. A zero total counts as
            // finished, which also avoids dividing by zero, and min holds the value at 1000.
            progress.setValue(total ? static_cast<int>(std::min<std::size_t>(1000, done * 1000 / total)) : 1000);
            // The export runs inside this call, so events must be processed here for the cancel
            // button to respond. The window-modal dialog keeps input away from this form
            // meanwhile.
            QCoreApplication::processEvents();
            return !progress.wasCanceled();
        });
    } catch (const nb::xport::ExportCancelled&) {
        // Nothing was written in the target's place.
    } catch (const std::exception& e) {
        if (host_.dialogs) host_.dialogs->ShowError(e.what());
    }
}
