#pragma once
// Names of the commands that a child window offers and the main window looks up by name in
// the active child window's action list. Both sides spell them from here.

#include <QString>

namespace nb::cmd {

inline QString Swap() { return QStringLiteral("Swap"); }     // table view / form view
inline QString Print() { return QStringLiteral("Print"); }   // print or preview
inline QString Count() { return QStringLiteral("Count"); }   // the window's calculation
inline QString Twice() { return QStringLiteral("Twice"); }   // duplicate the equipment row
inline QString Share() { return QStringLiteral("Share"); }   // share a repair's volume

}   // namespace nb::cmd
