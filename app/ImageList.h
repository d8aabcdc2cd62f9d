#pragma once
// The shared 16x16 icon list of the main window's commands (ImageList1).

#include <QIcon>
#include <QList>
#include <QPixmap>

namespace nb {

// The pictures the commands use, by their place in the list.
enum Icon : int {
    IconNone = -1,
    IconCut = 0,
    IconCopy = 1,
    IconPaste = 2,
    IconManager = 7,
    IconPreview = 9,
    IconTileHorizontal = 15,
    IconTileVertical = 16,
    IconCascade = 17,
    IconFirst = 21,
    IconPrior = 22,
    IconNext = 23,
    IconLast = 24,
    IconInsert = 25,
    IconDelete = 26,
    IconEdit = 27,
    IconPost = 28,
    IconCancel = 29,
    IconOpen = 34,
    IconFont = 42,
    IconFontColor = 44,
    IconHelp = 54,
};

// 56 pictures; the ones no command uses are plain sheets.
QList<QIcon> MakeImageList1();
inline constexpr int kImageCount = 56;

// The program's icon: a sheet of norms with a gear, drawn at 16, 32 and 48 pixels.
QIcon MakeProgramIcon();
// The same picture drawn at any size (the desktop's icon sizes).
QPixmap DrawProgramIcon(int size);

}   // namespace nb
