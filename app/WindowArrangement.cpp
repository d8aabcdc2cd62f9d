#include "app/WindowArrangement.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <algorithm>

namespace nb {

namespace {

// One cascade step: the height of a child window's title bar.
int CascadeStep(const QMdiSubWindow* s) {
    QStyleOptionTitleBar opt;
    opt.initFrom(s);
    return std::max(1, s->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, s));
}

// Where the `index`-th step of a cascade puts a window of `size` inside `area`: `index` steps
// down and to the right, starting at the corner again once a step would leave less than half
// the area; the window keeps its size where it fits and is shrunk only to fit.
QRect CascadePlace(const QRect& area, int index, int step, QSize size) {
    const int steps = std::max(1, std::min(area.width(), area.height()) / 2 / step);
    const int k = index % steps;
    const QPoint at = area.topLeft() + QPoint(k * step, k * step);
    size = size.boundedTo(QSize(area.right() + 1 - at.x(), area.bottom() + 1 - at.y()));
    return QRect(at, size);
}

}   // namespace

void PlaceNewWindow(QMdiArea* area, QMdiSubWindow* sub, int others) {
    const QRect r = area->viewport()->rect();
    if (area->isVisible() && !r.isEmpty()) sub->setGeometry(CascadePlace(r, others, CascadeStep(sub), sub->size()));
}

QList<QMdiSubWindow*> TiledWindows(QMdiArea* area) {
    QList<QMdiSubWindow*> subs;
    for (QMdiSubWindow* s : area->subWindowList(QMdiArea::CreationOrder))
        if (s->isVisible() && !s->isMinimized()) subs << s;
    return subs;
}

void Cascade(QMdiArea* area) {
    QList<QMdiSubWindow*> subs = TiledWindows(area);
    if (subs.isEmpty()) return;
    // The active window comes last, in front of the others.
    QMdiSubWindow* active = area->activeSubWindow();
    if (active && subs.removeOne(active)) subs.append(active);
    const QRect r = area->viewport()->rect();
    for (int i = 0; i < subs.size(); ++i) {
        QMdiSubWindow* s = subs[i];
        if (s->isMaximized()) s->showNormal();
        s->setGeometry(CascadePlace(r, i, CascadeStep(s), s->size()));
        s->raise();
    }
    if (active) area->setActiveSubWindow(active);
}

namespace {

// The shown windows in bands one above another (`horizontal`) or side by side; the last band
// takes what the division leaves.
void Tile(QMdiArea* area, bool horizontal) {
    const QList<QMdiSubWindow*> subs = TiledWindows(area);
    if (subs.isEmpty()) return;
    const QRect r = area->viewport()->rect();
    const int length = horizontal ? r.height() : r.width();
    const int band = length / int(subs.size());
    for (int i = 0; i < subs.size(); ++i) {
        subs[i]->showNormal();
        const int size = i + 1 == subs.size() ? length - i * band : band;
        if (horizontal)
            subs[i]->setGeometry(0, i * band, r.width(), size);
        else
            subs[i]->setGeometry(i * band, 0, size, r.height());
    }
}

}   // namespace

void TileHorizontally(QMdiArea* area) { Tile(area, true); }
void TileVertically(QMdiArea* area) { Tile(area, false); }

void MinimizeAll(QMdiArea* area) {
    const QList<QMdiSubWindow*> subs = area->subWindowList(QMdiArea::CreationOrder);
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) (*it)->showMinimized();
}

void ArrangeIcons(QMdiArea* area) {
    const QRect r = area->viewport()->rect();
    int x = 0, y = r.bottom() + 1;
    int rowHeight = 0;
    for (QMdiSubWindow* s : area->subWindowList(QMdiArea::CreationOrder)) {
        if (!s->isMinimized()) continue;
        const QSize sz = s->size();
        if (rowHeight == 0) {
            rowHeight = sz.height();
            y -= rowHeight;
        }
        if (x > 0 && x + sz.width() > r.width()) {
            x = 0;
            y -= rowHeight;
        }
        s->move(x, y);
        x += sz.width();
    }
}

WindowList::WindowList(QMenu* menu, QMdiArea* area, QObject* parent) : QObject(parent), menu_(menu), area_(area) {}

void WindowList::Rebuild() {
    for (QAction* a : items_) {
        menu_->removeAction(a);
        delete a;
    }
    items_.clear();
    if (separator_) {
        menu_->removeAction(separator_);
        delete separator_;
        separator_ = nullptr;
    }
    const QList<QMdiSubWindow*> subs = area_->subWindowList(QMdiArea::CreationOrder);
    if (subs.isEmpty()) return;
    separator_ = menu_->addSeparator();
    int n = 0;
    for (QMdiSubWindow* s : subs) {
        QAction* a = menu_->addAction(QStringLiteral("&%1 %2").arg(++n).arg(s->windowTitle()));
        a->setCheckable(true);
        a->setChecked(s == area_->currentSubWindow());
        QPointer<QMdiSubWindow> target = s;
        QMdiArea* area = area_;
        connect(a, &QAction::triggered, this, [area, target] {
            if (!target) return;
            if (target->isMinimized()) target->showNormal();
            area->setActiveSubWindow(target);
        });
        items_ << a;
    }
}

}   // namespace nb
