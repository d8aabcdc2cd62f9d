#pragma once
// The shared 16x16 icon list of the main window's commands (ImageList1).

#include <QIcon>
#include <QList>
#include <QPixmap>

namespace nb {

// 56 pictures; the commands use 0-2 (clipboard), 7 (form manager), 9 (preview), 15-17
// (window arrangement), 21-29 (record commands), 34 (open), 42 (font), 44 (colour), 54 (help).
QList<QIcon> MakeImageList1();
inline constexpr int kImageCount = 56;

// The program's icon: a sheet of norms with a gear, drawn at 16, 32 and 48 pixels.
QIcon MakeProgramIcon();
// The same picture drawn at any size (the desktop's icon sizes).
QPixmap DrawProgramIcon(int size);

} // namespace nb
