#pragma once
// A main window on the offscreen platform with scripted boxes, a temporary program folder and
// child windows made for the tests.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

#include "data/Dialogs.h"
#include "app/MainFrm.h"

namespace apptest {

// Runs queued calls and the deletions they lead to (a close that frees a window).
inline void FlushDeletes() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

class MainFormFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        exePath = dir.filePath("Normbook");
        TMainForm::Environment env;
        env.exePath = exePath;
        env.dialogs = &dialogs;
        env.openUrl = [this](const QUrl& u) {
            opened << u;
            return openSucceeds;
        };
        main = std::make_unique<TMainForm>(env);
        main->resize(900, 700);
    }
    void TearDown() override {
        main.reset();
        FlushDeletes();
    }

    QMdiSubWindow* SubOf(QWidget* form) const {
        for (QMdiSubWindow* s : main->MdiArea()->subWindowList())
            if (s->widget() == form) return s;
        return nullptr;
    }
    void CloseChild(QWidget* form) {
        if (QMdiSubWindow* s = SubOf(form)) s->close();
        FlushDeletes();
    }

    QTemporaryDir dir;
    QString exePath;
    nb::ScriptedDialogs dialogs;
    QList<QUrl> opened;
    bool openSucceeds = true;
    std::unique_ptr<TMainForm> main;
};

} // namespace apptest
