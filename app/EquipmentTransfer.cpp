#include "app/EquipmentTransfer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStatusBar>

#include <algorithm>

#include "app/MainFrm.h"
#include "app/Messages.h"
#include "app/OpenCommands.h"
#include "data/DMFrm.h"
#include "exchange/EquipmentExchange.h"
#include "widgets/ErrorGuard.h"

namespace nb {

namespace {

std::string ToFileName(const QString& name) { return QFile::encodeName(name).toStdString(); }

// A crew's name as a file name: what a file system or a spreadsheet program would refuse
// becomes "_".
QString FileNameFor(const std::string& crewName) {
    QString s = QString::fromStdString(crewName).trimmed();
    for (QChar& c : s)
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c)) c = u'_';
    return s.isEmpty() ? QStringLiteral("Оборудование") : s;
}

QString WithXlsx(const QString& name) {
    return name.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) ? name : name + QStringLiteral(".xlsx");
}

// A change being typed in the crew's tables is posted first (the details before their masters),
// through the tables' own rules, so that the import is checked against, and the export writes,
// what the windows show.
void PostPendingEdits(TDM& dm) {
    for (Table* t : {&dm.cliRepCath, &dm.cliDevRep, &dm.cliDevType, &dm.cliCrew})
        if (t->IsEditing()) t->Post();
}

bool Writable(const Table& t) { return t.Active() && !t.ReadOnly; }

// While an import adds its rows, the events its progress dialog needs are handled, but the
// timers of everything else wait: a window's timer (the repairs window's pin moves the current
// repair) must not move the tables' cursors between the rows the import adds. A held timer
// event only comes again at its next interval, so nothing is lost.
class HoldOtherTimers : public QObject {
public:
    explicit HoldOtherTimers(QWidget* keep) : keep_(keep) { qApp->installEventFilter(this); }
    ~HoldOtherTimers() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Timer) return false;
        for (QObject* o = watched; o; o = o->parent())
            if (o == keep_) return false;
        return true;
    }

private:
    QWidget* keep_;
};

}   // namespace

std::optional<CurrentCrew> CurrentCrewOf(TDM& dm) {
    Table& t = dm.cliCrew;
    if (!t.Active() || t.IsEmpty() || t.GetState() == Table::State::Insert) return std::nullopt;
    return CurrentCrew{t.FieldByName("ID_Crew").AsInteger(), t.FieldByName("Name_Crew").AsString()};
}

std::string ImportFaultsText(const QString& fileName, const ImportPlan& plan) {
    QString text = kImportFaults.arg(fileName).arg(plan.faultCount) + QStringLiteral("\n");
    for (const ImportFault& f : plan.faults) text += QStringLiteral("\n") + QString::fromStdString(f.Message());
    if (plan.faultCount > plan.faults.size())
        text += QStringLiteral("\n") + kMoreFaults.arg(plan.faultCount - plan.faults.size());
    return text.toStdString();
}

EquipmentTransfer::EquipmentTransfer(TMainForm& main, QAction* importCommand, QAction* exportCommand)
    : QObject(&main), main_(main), import_(importCommand), export_(exportCommand) {
    RunOpenDialog = [this](QString& name) { return RunFileDialog(openDialog_, false, name); };
    RunSaveDialog = [this](QString& name) { return RunFileDialog(saveDialog_, true, name); };
    connect(import_, &QAction::triggered, this, [this] { ImportEquipmentExecute(); });
    connect(export_, &QAction::triggered, this, [this] { ExportEquipmentExecute(); });
}

void EquipmentTransfer::Update() {
    TDM* dm = main_.DataModule();
    const bool crew = dm && CurrentCrewOf(*dm);
    export_->setEnabled(crew && dm->cliDevType.Active() && dm->cliDevRep.Active() && dm->cliRepCath.Active());
    import_->setEnabled(crew && Writable(dm->cliDevType) && Writable(dm->cliDevRep) && Writable(dm->cliRepCath) &&
                        Writable(dm->cliNormbookView));
}

void EquipmentTransfer::Status(const QString& text) {
    if (main_.StatusBar1) main_.StatusBar1->showMessage(text);
}

bool EquipmentTransfer::RunFileDialog(QFileDialog*& dialog, bool save, QString& name) {
    if (!dialog) {
        dialog = new QFileDialog(&main_, save ? kExportDialogTitle : kImportDialogTitle);
        dialog->setObjectName(save ? QStringLiteral("ExportDialog") : QStringLiteral("ImportDialog"));
        dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        if (save) {
            dialog->setNameFilters({kXlsxFilter});
            dialog->setDefaultSuffix(QStringLiteral("xlsx"));
        } else {
            dialog->setNameFilters({kSpreadsheetFilter, kXlsxFilter, kOdsFilter, kCsvFilter, kAnyFileFilter});
        }
    }
    if (save)
        dialog->selectFile(name);
    else
        dialog->setDirectory(name);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return false;
    name = dialog->selectedFiles().front();
    return true;
}

void EquipmentTransfer::ImportEquipmentExecute() {
    TDM* dm = main_.DataModule();
    if (!dm || !CurrentCrewOf(*dm)) return;
    QString name = lastFolder_.isEmpty() ? QDir::homePath() : lastFolder_;
    if (!RunOpenDialog || !RunOpenDialog(name)) return;
    lastFolder_ = QFileInfo(name).absolutePath();
    Guarded(main_.Dialogs(), [&] { Import(*dm, name); });
    main_.UpdateActions();
}

void EquipmentTransfer::Import(TDM& dm, const QString& file) {
    Dialogs* dialogs = main_.Dialogs();
    PostPendingEdits(dm);
    const std::optional<CurrentCrew> crew = CurrentCrewOf(dm);
    if (!crew || !dialogs) return;

    ImportPlan plan;
    {
        BusyScope busy(&busy_);
        plan = ReadEquipmentFile(ToFileName(file), dm, crew->key);
    }
    if (!plan.Ok()) {
        dialogs->MessageDlg(ImportFaultsText(QFileInfo(file).fileName(), plan), DlgIcon::Warning, DlgButtons::Ok);
        return;
    }
    if (dialogs->MessageDlg(ImportQuestion(crew->name, plan), DlgIcon::Confirmation, DlgButtons::YesNo) !=
        DlgResult::Yes)
        return;

    std::string failure;
    bool done = false;
    {
        BusyScope busy(&busy_);
        // A long import shows how far it has come and can be cancelled; a short one shows nothing.
        QProgressDialog progress(kImportProgress.arg(QString::fromStdString(crew->name)), kImportCancel, 0, 1000,
                                 &main_);
        progress.setObjectName(QStringLiteral("ImportProgress"));
        progress.setWindowTitle(main_.windowTitle());
        progress.setWindowModality(Qt::WindowModal);
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        progress.setMinimumDuration(ProgressDelay);
        progress.setValue(0);
        HoldOtherTimers hold(&progress);
        // The windows showing the crew's tables take the new rows once, when the import is
        // done or taken back, instead of row by row: with the equipment window open, a few
        // thousand items took minutes that way.
        ControlsFreeze items(dm.cliDevType), repairs(dm.cliDevRep), norms(dm.cliRepCath);
        done = ApplyEquipmentImport(
            dm, plan, crew->key,
            [&](std::size_t step, std::size_t total) {
                progress.setValue(total ? static_cast<int>(std::min<std::size_t>(1000, step * 1000 / total)) : 1000);
                QCoreApplication::processEvents();
                return !progress.wasCanceled();
            },
            failure);
    }
    if (!done) {
        if (failure.empty())
            Status(kImportCancelled);
        else
            dialogs->ShowError(failure);
        return;
    }
    ShowEquipment(dm, crew->key);
    Status(kImportDone.arg(QString::fromStdString(crew->name)).arg(plan.devTypes).arg(plan.devReps).arg(plan.norms));
}

void EquipmentTransfer::ShowEquipment(TDM& dm, std::int32_t crew) {
    Table& crews = dm.cliCrew;
    if (crews.Active() && !crews.IsEmpty() && crews.FieldByName("ID_Crew").AsInteger() != crew)
        crews.Locate("ID_Crew", Variant(crew));
    main_.OpenExecute(OpenCommand::DevType);
}

void EquipmentTransfer::ExportEquipmentExecute() {
    TDM* dm = main_.DataModule();
    if (!dm) return;
    Guarded(main_.Dialogs(), [&] {
        PostPendingEdits(*dm);
        const std::optional<CurrentCrew> crew = CurrentCrewOf(*dm);
        if (!crew) return;
        const QString folder = lastFolder_.isEmpty() ? QDir::homePath() : lastFolder_;
        QString name = QDir(folder).filePath(FileNameFor(crew->name) + QStringLiteral(".xlsx"));
        if (!RunSaveDialog || !RunSaveDialog(name)) return;
        const QString target = WithXlsx(name);
        lastFolder_ = QFileInfo(target).absolutePath();
        {
            BusyScope busy(&busy_);
            ExportCrewEquipment(*dm, crew->key, ToFileName(target));
        }
        Status(kExportDone.arg(QString::fromStdString(crew->name), QDir::toNativeSeparators(target)));
    });
}

}   // namespace nb
