#pragma once
// The program's own font: the windows' "MS Sans Serif", sized in points where the main window
// and the About box size it and in pixels where the child windows and the splash do.

#include <QFont>

namespace nb {

QFont ProgramFont(int points);
QFont ProgramPixelFont(int pixels, bool bold = false);

}   // namespace nb
