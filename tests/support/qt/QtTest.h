#pragma once
// Helpers of the GUI suites: event flushing and typing on real widgets.

#include <QString>

class QWidget;

namespace nbtest {

// Runs queued calls and the deletions they lead to (a close that frees a window).
void Flush();

// Types text the way a keyboard does (QTest::keyClicks knows only Latin letters).
void Type(QWidget* w, const QString& text);

}   // namespace nbtest
