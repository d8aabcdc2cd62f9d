// A whole run of the program through its real start-up and shut-down: a department typed into
// the departments grid survives closing the program (answering No to the backup question) and
// is there at the next start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <unistd.h>

#include "DMFrm.h"
#include "Dialogs.h"
#include "app/Application.h"
#include "app/MainFrm.h"
#include "widgets/DataGrid.h"
#include "widgets/TableModel.h"
#include "windows/DepartFrm.h"
#include "windows/RegisterWindows.h"

namespace {

void Flush() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir("Data"));
        // A first store, as the store tool writes it.
        nb::ScriptedDialogs quiet;
        nb::DMEnvironment env;
        env.dialogs = &quiet;
        env.dataDir = dir.filePath("Data").toStdString();
        env.loadStore = false;
        env.saveOnDestroy = false;
        nb::TDM first(env);
        first.cliDepart.Insert();
        first.cliDepart.FieldByName("Name_Depart").SetAsString("Энергетический цех");
        first.cliDepart.Post();
        ASSERT_TRUE(first.SaveStoreTo(first.StorePath()));
    }

    nb::StartupOptions Options() {
        nb::StartupOptions o;
        o.exePath = dir.filePath("Normbook");
        o.dialogs = &dialogs;
        o.loadTranslations = false;
        o.showSplash = false;
        o.registerForms = [](TMainForm& m) { nb::RegisterDataWindows(m); };
        return o;
    }

    // A run of the program whose message loop is `loop`, given the running program.
    int RunProgram(const std::function<int(nb::Application&)>& loop) {
        nb::Application* running = nullptr;
        nb::StartupOptions o = Options();
        o.makeReports = [&](nb::Application& a) {
            running = &a;
            return std::vector<std::unique_ptr<QObject>>{};
        };
        o.runLoop = [&] { return loop(*running); };
        nb::Application app(o);
        return app.Run();
    }

    // Activates the main window and opens the departments window from its command.
    static TDepartForm* OpenDepartments(TMainForm* main) {
        main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(main));
        main->findChild<QAction*>("OpenDepart")->trigger();
        Flush();
        return qobject_cast<TDepartForm*>(main->ActiveChild());
    }

    QTemporaryDir dir;
    nb::ScriptedDialogs dialogs;
};

TEST_F(EndToEndTest, ADepartmentTypedInTheGridIsThereAtTheNextStart) {
    const int first = RunProgram([&](nb::Application& running) {
        TMainForm* main = running.MainForm();
        auto* form = OpenDepartments(main);
        EXPECT_NE(form, nullptr);
        if (!form) return 1;
        nb::DataGrid* grid = form->gridDepart;
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Insert);
        QTest::keyClick(grid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        EXPECT_NE(editor, nullptr);
        if (!editor) return 1;
        editor->setText(QStringLiteral("Цех сборки"));
        QTest::keyClick(editor, Qt::Key_Return);
        Flush();
        dialogs.answers = {nb::DlgResult::No};
        main->close();
        return 0;
    });
    ASSERT_EQ(first, 0);
    ASSERT_FALSE(dialogs.log.empty());
    EXPECT_EQ(dialogs.log.back().text, "Сделать резервную копию данных?");
    EXPECT_TRUE(QDir(dir.filePath("Data")).entryList({"Резервная_копия_данных_*.bin"}).isEmpty());

    // The second run shows both departments in the departments window.
    dialogs.Clear();
    QStringList shown;
    const int second = RunProgram([&](nb::Application& running) {
        TMainForm* main = running.MainForm();
        auto* form = OpenDepartments(main);
        EXPECT_NE(form, nullptr);
        if (form) {
            QAbstractItemModel* model = form->gridDepart->model();
            for (int r = 0; r < model->rowCount(); ++r) shown << model->index(r, 0).data().toString();
            EXPECT_EQ(form->StatusText(), QStringLiteral("Число строк в таблице = 2"));
        }
        dialogs.answers = {nb::DlgResult::No};
        main->close();
        return 0;
    });
    ASSERT_EQ(second, 0);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Цех сборки"), QStringLiteral("Энергетический цех")}));
    for (const auto& e : dialogs.log) EXPECT_NE(e.kind, nb::ScriptedDialogs::Entry::Error) << e.text;
}

// A signal ends the run the way the Exit command does, without the backup question: the row
// typed into the grid and an edit left pending in another table are both in the store.
TEST_F(EndToEndTest, SigtermAndSighupSaveTheSessionWithoutAQuestion) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
        dialogs.Clear();
        const QString name = QStringLiteral("Цех ") + QString::number(sig);
        const int rc = RunProgram([&](nb::Application& running) {
            TMainForm* main = running.MainForm();
            auto* form = OpenDepartments(main);
            EXPECT_NE(form, nullptr);
            if (!form) return 1;
            nb::DataGrid* grid = form->gridDepart;
            grid->setFocus();
            QTest::keyClick(grid, Qt::Key_Insert);
            QTest::keyClick(grid, Qt::Key_F2);
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            EXPECT_NE(editor, nullptr);
            if (!editor) return 1;
            editor->setText(name);
            QTest::keyClick(editor, Qt::Key_Return);
            Flush();
            nb::TDM* dm = running.DM();
            dm->cliReps.Insert();
            dm->cliReps.FieldByName("Name_Reps").SetAsString("Осмотр " + std::to_string(sig));
            ::kill(::getpid(), sig);
            return QApplication::exec();
        });
        ASSERT_EQ(rc, 0);
        for (const auto& e : dialogs.log) EXPECT_NE(e.kind, nb::ScriptedDialogs::Entry::Dialog) << e.text;

        nb::ScriptedDialogs quiet;
        nb::DMEnvironment env;
        env.dialogs = &quiet;
        env.dataDir = dir.filePath("Data").toStdString();
        env.saveOnDestroy = false;
        nb::TDM saved(env);
        EXPECT_TRUE(quiet.log.empty());
        EXPECT_FALSE(saved.cliDepart.Lookup("Name_Depart", nb::Variant(name.toStdString()), "ID_Depart").IsNull());
        EXPECT_FALSE(saved.cliReps.Lookup("Name_Reps", nb::Variant("Осмотр " + std::to_string(sig)), "ID_Reps").IsNull());
    }
}

// A settings file that cannot be written (a folder of that name, or a file of random bytes):
// the failure is shown when the window closes, and nothing is shown while the windows go.
TEST_F(EndToEndTest, UnwritableSettingsShowNoBoxWhileTheWindowsAreDestroyed) {
    for (bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "a folder" : "random bytes");
        const QString ini = dir.filePath("Normbook.ini");
        QFile::remove(ini);
        QDir(ini).removeRecursively();
        if (folder) {
            ASSERT_TRUE(QDir(dir.path()).mkdir("Normbook.ini"));
        } else {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            QByteArray junk;
            for (int i = 0; i < 4096; ++i) junk.append(static_cast<char>((i * 7919 + 13) % 256));
            f.write(junk);
        }
        for (bool closed : {true, false}) {
            dialogs.Clear();
            std::size_t shownBeforeTheEnd = 0;
            const int rc = RunProgram([&](nb::Application& running) {
                OpenDepartments(running.MainForm());
                dialogs.answers = {nb::DlgResult::No};
                if (closed) running.MainForm()->close();
                Flush();
                shownBeforeTheEnd = dialogs.log.size();
                return 0;
            });
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(dialogs.log.size(), shownBeforeTheEnd) << dialogs.log.back().text;
            if (closed) {
                // The close reports the failed placement save, in Russian, while the windows are whole.
                bool reported = false;
                for (const auto& e : dialogs.log)
                    if (e.kind == nb::ScriptedDialogs::Entry::Error && e.text.find("Невозможно записать файл настроек") == 0)
                        reported = true;
                EXPECT_TRUE(reported);
            }
        }
    }
}

} // namespace
