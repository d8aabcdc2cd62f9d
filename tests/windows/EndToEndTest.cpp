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

#include <functional>

#include "data/DMFrm.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/qt/QtTest.h"
#include "app/Application.h"
#include "app/MainFrm.h"
#include "widgets/DataGrid.h"
#include "widgets/TableModel.h"
#include "windows/DepartFrm.h"
#include "app/RegisterWindows.h"

namespace {

using nbtest::Flush;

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

} // namespace
