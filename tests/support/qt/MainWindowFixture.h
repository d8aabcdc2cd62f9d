#pragma once
// A main window on the offscreen platform with scripted boxes and a temporary program folder;
// with a data module (of empty tables, or filled by the suite, e.g. with the demo plant) and the
// registered data windows when the suite asks.

#include <gtest/gtest.h>

#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <functional>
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
        // Fills the data module's tables before the main window takes it (nbtest::DemoStore: the
        // reference tables and the demo plant); implies the data module.
        std::function<void(nb::TDM&)> fill = {};
    };
    MainWindowFixture() = default;
    explicit MainWindowFixture(Options o) : options_(std::move(o)) {}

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
        if (!options_.dataModule && !options_.dataWindows && !options_.fill) return;
        nb::DMEnvironment de;
        de.settings = &main->Settings();
        de.dialogs = &dialogs;
        de.exePath = exePath.toStdString();
        de.loadStore = false;
        de.saveOnDestroy = false;
        dm = std::make_unique<nb::TDM>(de);
        if (options_.fill) options_.fill(*dm);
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
