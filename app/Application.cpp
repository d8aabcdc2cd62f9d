#include "app/Application.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "app/AboutFrm.h"
#include "app/ImageList.h"
#include "app/MainFrm.h"
#include "app/Messages.h"
#include "app/SessionEnd.h"
#include "app/SplashFrm.h"
#include "app/Version.h"
#include "data/table/Table.h"
#include "widgets/FormStorage.h"
#include "widgets/QtDialogs.h"

namespace nb {

// The program's boxes, until the session ends without anybody to answer them: then their
// texts go to the error output and a question takes the answer that cancels what it asks.
class EndingDialogs : public Dialogs {
public:
    Dialogs* target = nullptr;
    bool unattended = false;

    // A box that the session's end closes before anybody read it leaves its text in the error
    // output too.
    void ShowMessage(const std::string& text) override {
        if (unattended) return Note(text);
        target->ShowMessage(text);
        if (unattended) Note(text);
    }
    DlgResult MessageDlg(const std::string& text, DlgIcon icon, DlgButtons buttons,
                         const std::string& caption) override {
        if (!unattended) {
            const DlgResult r = target->MessageDlg(text, icon, buttons, caption);
            if (!unattended) return r;
        }
        Note(text);
        switch (buttons) {
        case DlgButtons::YesNo: return DlgResult::No;
        case DlgButtons::OkCancel: return DlgResult::Cancel;
        case DlgButtons::Ok: break;
        }
        return DlgResult::Ok;
    }
    void ShowError(const std::string& text) override {
        if (unattended) return Note(text);
        target->ShowError(text);
        if (unattended) Note(text);
    }

private:
    static void Note(const std::string& text) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
    }
};

namespace {
Application* running = nullptr;   // the program whose data a process exit must still save
}

Application::Application(StartupOptions options) : options_(std::move(options)) {
    gate_ = std::make_unique<EndingDialogs>();
    if (options_.dialogs) {
        gate_->target = options_.dialogs;
    } else {
        ownDialogs_ = std::make_unique<QtDialogs>(kProgramTitle);
        gate_->target = ownDialogs_.get();
    }
    dialogs_ = gate_.get();
}

Application::~Application() {
    Stop();
    if (running == this) running = nullptr;
}

void Application::SaveAtProcessExit() {
    // The process ends without returning to the program (the display connection broke and the
    // platform called exit()): the windows cannot be trusted any more, the data still are.
    Application* app = running;
    if (!app || app->stopped_) return;
    running = nullptr;
    app->gate_->unattended = true;
    try {
        if (app->dm_) app->dm_->DataModuleDestroy();
    } catch (...) {}
}

void Application::EndSession() {
    gate_->unattended = true;
    if (ending_ || stopped_) {
        // Already ending (a box of the save may be up): only the boxes' loops end.
        QCoreApplication::exit(0);
        return;
    }
    ending_ = true;
    if (!loopRunning_) {
        // Still starting (a box of the start-up may be up): the start-up ends at once and the
        // program ends when the loop would start.
        terminateRequested_ = true;
        QCoreApplication::exit(0);
        return;
    }
    if (mainForm_) mainForm_->CloseWithoutQuestion();
    QCoreApplication::exit(0);   // every loop, also a box's or a preview's, ends
}

int Application::Run() {
    Start();
    const int code = Loop();
    Stop();
    return code;
}

void Application::InitializeApplication() {
    QCoreApplication::setApplicationName(kProgramTitle);
    QCoreApplication::setApplicationVersion(FileVersionText(ProgramVersion()));
    QApplication::setWindowIcon(MakeProgramIcon());
    // The help file, as a bare name: it is looked for in the current folder.
    qApp->setProperty("HelpFile", kHelpFileName);
    // Qt's own dialogs and buttons in Russian, figures with the decimal comma.
    const QString exe = options_.exePath.isEmpty() ? QCoreApplication::applicationFilePath() : options_.exePath;
    if (options_.loadTranslations &&
        qtTranslator_.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QtTranslationsDir(exe)))
        QCoreApplication::installTranslator(&qtTranslator_);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    SetDecimalSeparator(',');
}

QString QtTranslationsDir(const QString& exePath) {
    // An installed program carries its own copy in "translations" beside the executable.
    QString beside = QFileInfo(exePath).absoluteDir().filePath(QStringLiteral("translations"));
    if (QFileInfo::exists(beside + QStringLiteral("/qtbase_ru.qm"))) return beside;
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

void Application::Start() {
    if (started_) return;
    started_ = true;
    running = this;
    endContext_ = std::make_unique<QObject>();   // the connections below go with it
    if (options_.watchSignals) {
        sessionEnd_ = std::make_unique<SessionEnd>();
        QObject::connect(sessionEnd_.get(), &SessionEnd::requested, endContext_.get(), [this](int) { EndSession(); });
    }
    // A session manager's logout: the data are saved and the program ends, nobody is asked.
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, endContext_.get(),
                     [this](QSessionManager&) { EndSession(); });

    // 1. The splash window, painted at once: the loop does not run yet.
    if (options_.showSplash) {
        splash_ = std::make_unique<TSplashForm>();
        splash_->ShowNow();
    }
    // 2-3. The application object's settings and the help file.
    InitializeApplication();

    // 4. Main window (it computes its settings file now), About window, report objects.
    TMainForm::Environment env;
    env.exePath = options_.exePath;
    env.dialogs = dialogs_;
    mainForm_ = std::make_unique<TMainForm>(env);
    if (options_.registerForms) options_.registerForms(*mainForm_);
    aboutBox_ = std::make_unique<TAboutBox>();
    mainForm_->SetAboutBox(aboutBox_.get());
    // The report objects (TCrewListReport, TDevTypeReport, TNormNbkReport, TDevTypeReport5)
    // are made here, in that order, once the reports module provides them.
    if (options_.makeReports) reports_ = options_.makeReports(*this);

    // 5. The data module, whose creation loads the store.
    MakeDataModule();

    // 6. The splash window goes before the loop starts.
    if (splash_) {
        splash_->hide();
        splash_.reset();
    }
}

void Application::MakeDataModule() {
    DMEnvironment env;
    env.settings = &mainForm_->Settings();
    env.dialogs = dialogs_;
    env.busy = &busy_;
    env.exePath = mainForm_->ExePath().toStdString();
    env.terminate = [this] { Terminate(); };
    env.readAhead = options_.readAhead;
    if (options_.adjustEnvironment) options_.adjustEnvironment(env);
    try {
        dm_ = options_.makeDataModule ? options_.makeDataModule(env) : std::make_unique<TDM>(env);
    } catch (const std::exception& e) {
        // A data module that cannot be made: one box, then the program ends without a usable table.
        dialogs_->MessageDlg(ErrorText(e), DlgIcon::None, DlgButtons::Ok, ">>>");
        dm_.reset();
        Terminate();
    } catch (...) {
        dialogs_->MessageDlg(kUnknownError, DlgIcon::None, DlgButtons::Ok, ">>>");
        dm_.reset();
        Terminate();
    }
    mainForm_->SetDataModule(dm_.get());
}

void Application::Terminate() {
    terminateRequested_ = true;
    // Asked during start-up, the end comes when the loop would start (Loop), so that every
    // message of the start-up stays on screen until it is answered: an exit queued now would
    // close the next message box at once.
    if (!loopRunning_) return;
    // exit() rather than quit(): quitting would close the windows and ask the backup question.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

int Application::Loop() {
    if (!mainForm_) return 1;
    // 7. The main window is shown now; its first show opens the form manager.
    mainForm_->show();
    if (terminateRequested_) {
        // An end asked for during start-up: the window shows briefly and the program ends,
        // without the close handler (no backup question).
        QCoreApplication::processEvents();
        return 0;
    }
    TakeScreenshotIfAsked();
    // Set up only now, after the start-up has used the settings files: exit handlers run in the
    // reverse order of their making, so this one runs while what the settings need is still there.
    static bool exitHookSet = false;
    if (!exitHookSet) {
        exitHookSet = true;
        std::atexit(&Application::SaveAtProcessExit);
    }
    loopRunning_ = true;
    const int code = options_.runLoop ? options_.runLoop() : QApplication::exec();
    loopRunning_ = false;
    return code;
}

void Application::TakeScreenshotIfAsked() {
    // NB_SCREENSHOT=<file.png>: a picture of the main window once it is up, then the program
    // ends (without the backup question); used to look at the window on a build machine.
    const QString path = qEnvironmentVariable("NB_SCREENSHOT");
    // NB_SCREENSHOT_OPEN=OpenDepart,DataSetNext1,OpenCrew: commands run first, one at a time
    // with the command states refreshed between them (a command enabled by the one before it),
    // so their windows show; the error output says when they have run.
    const QStringList commands = qEnvironmentVariable("NB_SCREENSHOT_OPEN").split(u',', Qt::SkipEmptyParts);
    // NB_STARTUP_PROBE=1: the error output says when the message loop first runs with the main
    // window shown (the start-up benchmark times a start from exec to this line).
    if (qEnvironmentVariableIsSet("NB_STARTUP_PROBE"))
        QTimer::singleShot(0, mainForm_.get(), [] {
            std::fprintf(stderr, "NB_STARTUP_PROBE: up\n");
            std::fflush(stderr);
        });
    int at = 500;
    for (qsizetype i = 0; i < commands.size(); ++i) {
        const QString name = commands[i].trimmed();
        const bool last = i + 1 == commands.size();
        QTimer::singleShot(at, mainForm_.get(), [this, name, last] {
            mainForm_->UpdateActions();
            if (auto* a = mainForm_->findChild<QAction*>(name)) a->trigger();
            if (last) {
                std::fprintf(stderr, "NB_SCREENSHOT_OPEN: done\n");
                std::fflush(stderr);
            }
        });
        at += 300;
    }
    if (path.isEmpty()) return;
    // NB_SCREENSHOT_WINDOW=active: only the active child window, with its frame; a class name
    // (TDepartForm, or PreviewWindow for a window of its own): only that window, and exit code 3
    // when no such window is open.
    // NB_SCREENSHOT_NEED=TDevTypeForm,TDevRepForm: exit code 3 unless those windows are open.
    const QString which = qEnvironmentVariable("NB_SCREENSHOT_WINDOW");
    const QStringList needed = qEnvironmentVariable("NB_SCREENSHOT_NEED").split(u',', Qt::SkipEmptyParts);
    QTimer::singleShot(at + 1000, mainForm_.get(), [this, path, which, needed] {
        // A child window by its class name, else a window of its own (a report preview) by its
        // class or object name.
        auto child = [this](const QString& cls) -> QWidget* {
            for (QMdiSubWindow* sub : mainForm_->MdiArea()->subWindowList())
                if (sub->widget() && QLatin1String(sub->widget()->metaObject()->className()) == cls) return sub;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && (w->objectName() == cls || QLatin1String(w->metaObject()->className()) == cls))
                    return w;
            return nullptr;
        };
        QWidget* shot = mainForm_.get();
        if (which == QLatin1String("active")) {
            if (QMdiSubWindow* active = mainForm_->MdiArea()->activeSubWindow()) shot = active;
        } else if (!which.isEmpty()) {
            shot = child(which);
        }
        for (const QString& cls : needed)
            if (!child(cls.trimmed())) shot = nullptr;
        if (!shot) {
            QCoreApplication::exit(3);
            return;
        }
        shot->grab().save(path);
        QCoreApplication::exit(0);
    });
}

void Application::Stop() {
    if (stopped_ || !started_) return;
    stopped_ = true;
    if (running == this) running = nullptr;
    splash_.reset();
    // The placements were saved when the windows closed; while they are destroyed nothing is
    // written and no box opens on a window half gone.
    FormStorage::SuspendAutomaticSaves(true);
    // A settings file that cannot be written is reported once, after the store is saved (the
    // main window's close began this already, unless the program ended during its start).
    IniSettings::DeferFailures(true);
    // The child windows made during the run go first, while the data module still exists; the
    // main window no longer refreshes its commands, which would call into them.
    if (mainForm_) {
        mainForm_->StopCommandUpdates();
        for (QMdiSubWindow* sub : mainForm_->MdiArea()->subWindowList()) delete sub;
    }
    // The data module saves the store; the main window's settings store is still there.
    if (mainForm_) mainForm_->SetDataModule(nullptr);
    dm_.reset();
    if (mainForm_) mainForm_->ReportSettingsFailures();
    while (!reports_.empty()) reports_.pop_back();   // in the reverse order of their making
    if (mainForm_) mainForm_->SetAboutBox(nullptr);
    aboutBox_.reset();
    mainForm_.reset();
    FormStorage::SuspendAutomaticSaves(false);
    IniSettings::DeferFailures(false);
    sessionEnd_.reset();   // the signals' own handlers again
    endContext_.reset();
}

}   // namespace nb
