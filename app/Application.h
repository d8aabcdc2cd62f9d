#pragma once
// The program's start-up and shut-down: which objects exist for the whole run, the order in
// which they are made, what happens when the data module cannot be made, and the order in
// which they go so that the data are saved. main() only runs it.

#include <QObject>
#include <QString>
#include <QTranslator>

#include <functional>
#include <memory>
#include <vector>

#include "data/DMFrm.h"
#include "widgets/BusyCursor.h"

class QDialog;
class QSessionManager;
class TAboutBox;
class TMainForm;
class TSplashForm;

namespace nb {

class Application;
class EndingDialogs;
class SessionEnd;

struct StartupOptions {
    QString exePath;              // empty: the running executable
    Dialogs* dialogs = nullptr;   // empty: the program's message boxes
    // Makes the data module; empty: the real TDM.
    std::function<std::unique_ptr<TDM>(const DMEnvironment&)> makeDataModule;
    // Adjusts the data module's environment before it is made (tests: a temporary data folder).
    std::function<void(DMEnvironment&)> adjustEnvironment;
    // Makes the report objects (the crew composition card, the equipment repair cards and the
    // staffing norm report); they live until after the data module is gone.
    std::function<std::vector<std::unique_ptr<QObject>>(Application&)> makeReports;
    // Registers the data windows and the pivot window with the main window's open commands.
    std::function<void(TMainForm&)> registerForms;
    // Runs the message loop; empty: QApplication::exec().
    std::function<int()> runLoop;
    bool showSplash = true;
    bool loadTranslations = true;
    // SIGTERM, SIGHUP and SIGINT end the program as a normal exit does (without the backup
    // question).
    bool watchSignals = true;
    // The store read since the program began (it outlives the application); the data module
    // takes its rows over when they are still the store's.
    StoreReadAhead* readAhead = nullptr;
};

// The folder of Qt's own translations: "translations" beside the executable when it holds the
// Russian one (an installed program), else Qt's folder on this machine.
QString QtTranslationsDir(const QString& exePath);

class Application {
public:
    explicit Application(StartupOptions options = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The whole run: Start, Loop, Stop. Returns the program's exit code.
    int Run();

    // Splash, application settings, main window, About window, reports, data module; the
    // splash goes.
    void Start();
    // Shows the main window and runs the message loop, unless the end was asked for already.
    int Loop();
    // Destroys child windows, data module, reports, About window and main window, in that order.
    void Stop();

    // Asks the program to end: at once when the loop runs, at its start otherwise.
    void Terminate();
    // Ends the program the way a normal exit does, but with nobody there to answer: no backup
    // question, and from now on no box waits for an answer (their texts go to the error
    // output). A signal, a session manager's logout and the loss of the display come here.
    void EndSession();
    bool Ending() const { return ending_; }
    bool TerminateRequested() const { return terminateRequested_; }

    TMainForm* MainForm() const { return mainForm_.get(); }
    TAboutBox* AboutBox() const { return aboutBox_.get(); }
    TDM* DM() const { return dm_.get(); }
    TSplashForm* SplashForm() const { return splash_.get(); }
    Dialogs& Dlg() const { return *dialogs_; }

private:
    void InitializeApplication();
    void MakeDataModule();
    void TakeScreenshotIfAsked();
    static void SaveAtProcessExit();

    StartupOptions options_;
    std::unique_ptr<Dialogs> ownDialogs_;
    std::unique_ptr<EndingDialogs> gate_;   // every box of the program goes through it
    Dialogs* dialogs_ = nullptr;
    std::unique_ptr<SessionEnd> sessionEnd_;
    std::unique_ptr<QObject> endContext_;
    QtBusyCursor busy_;
    QTranslator qtTranslator_;
    std::unique_ptr<TSplashForm> splash_;
    std::unique_ptr<TMainForm> mainForm_;
    std::unique_ptr<TAboutBox> aboutBox_;
    std::vector<std::unique_ptr<QObject>> reports_;
    std::unique_ptr<TDM> dm_;
    bool terminateRequested_ = false;
    bool ending_ = false;
    bool loopRunning_ = false;   // the message loop runs
    bool started_ = false;
    bool stopped_ = false;
};

}   // namespace nb
