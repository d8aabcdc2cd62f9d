/*
 * Stacks wait cursors on the application, so each Push needs its own Pop.
 */
#include "widgets/BusyCursor.h"

#include <QApplication>
#include <QCursor>

namespace nb {

void QtBusyCursor::Push() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }

void QtBusyCursor::Pop() { QApplication::restoreOverrideCursor(); }

}   // namespace nb
