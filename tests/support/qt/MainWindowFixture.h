#pragma once
// A main window on the offscreen platform with scripted boxes and a temporary program folder;
// with a data module of empty tables and the registered data windows when the suite asks.

#include <gtest/gtest.h>

#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

#include "app/MainFrm.h"
#include "app/RegisterWindows.h"
#include "data/DMFrm.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/qt/QtTest.h"

namespace nbtest {

class MainWindowFixture : public ::testing::Test {
protected:
    struct Options {
        QSize size{900, 700};
        // A data module of empty tables; the boxes of its start forgotten.
        bool dataModule = false;
        // With the data module, the data windows under the open commands and the main window
        // shown and active.
        bool dataWindows = false;
    };
    MainWindowFixture() = default;
    explicit MainWindowFixture(Options o) : options_(o) {}

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        exePath = dir.filePath(QStringLiteral("Normbook"));
        TMainForm::Environment env;
        env.exePath = exePath;
        env.dialogs = &dialogs;
        env.openUrl = [this](const QUrl& u) {
            opened << u;
            return openSucceeds;
        };
        main = std::make_unique<TMainForm>(env);
        main->resize(options_.size);
        if (!options_.dataModule && !options_.dataWindows) return;
        nb::DMEnvironment de;
        de.settings = &main->Settings();
        de.dialogs = &dialogs;
        de.exePath = exePath.toStdString();
        de.loadStore = false;
        de.saveOnDestroy = false;
        dm = std::make_unique<nb::TDM>(de);
        main->SetDataModule(dm.get());
        if (options_.dataWindows) {
            nb::RegisterDataWindows(*main);
            main->show();
            main->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
            Flush();
        }
        dialogs.Clear();
    }
    void TearDown() override {
        main.reset();
        Flush();
        dm.reset();
    }

    QMdiSubWindow* SubOf(QWidget* form) const {
        for (QMdiSubWindow* s : main->MdiArea()->subWindowList())
            if (s->widget() == form) return s;
        return nullptr;
    }
    void CloseChild(QWidget* form) {
        if (QMdiSubWindow* s = SubOf(form)) s->close();
        Flush();
    }

    QTemporaryDir dir;
    QString exePath;
    nb::ScriptedDialogs dialogs;
    QList<QUrl> opened;
    bool openSucceeds = true;
    std::unique_ptr<TMainForm> main;
    std::unique_ptr<nb::TDM> dm;

private:
    Options options_;
};

}   // namespace nbtest
