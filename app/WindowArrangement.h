#pragma once
// Where the child windows of the client area go: the place of a new window, the cascade, the
// tiling, minimising and lining up the minimised windows, and the list of windows at the end of
// the "Окно" menu.

#include <QList>
#include <QObject>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace nb {

// Places a window just added to `area` where a cascade would put it next, among the `others`
// windows shown before it; a stored placement (applied when the window is first shown) takes
// over from there.
void PlaceNewWindow(QMdiArea* area, QMdiSubWindow* sub, int others);
// The windows shown and not minimised, in the order they were made.
QList<QMdiSubWindow*> TiledWindows(QMdiArea* area);

void Cascade(QMdiArea* area);
void TileHorizontally(QMdiArea* area);
void TileVertically(QMdiArea* area);
void MinimizeAll(QMdiArea* area);
// The minimised windows in rows along the bottom of the client area.
void ArrangeIcons(QMdiArea* area);

// The numbered list of the child windows at the end of a menu, the active one checked; made
// again each time the menu opens.
class WindowList : public QObject {
public:
    WindowList(QMenu* menu, QMdiArea* area, QObject* parent);
    void Rebuild();

private:
    QMenu* menu_;
    QMdiArea* area_;
    QAction* separator_ = nullptr;
    QList<QAction*> items_;
};

}   // namespace nb
