/*
 * Settles Qt's event queue and sends made-up key events straight to a widget, so that GUI tests
 * need no running event loop.
 */
#include "tests/support/qt/QtTest.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace nbtest {

void Flush() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        // processEvents does not carry out deleteLater requests, so they are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void Type(QWidget* w, const QString& text) {
    for (QChar ch : text) {
        const int key = ch.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}

}   // namespace nbtest
