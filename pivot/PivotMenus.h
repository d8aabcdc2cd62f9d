#pragma once
// The header and footer menus of the pivot grid and their shared holder: one header menu and
// one footer menu shared by every grid, told the grid and the column before each opening.

#include <QMenu>
#include <QObject>
#include <QPointer>

class QAction;

namespace nb::pivot {
class PivotGrid;
}

// The shared holder of the grid's header and footer menus, made on first use.
class TdxDBGridHeaderPopupMenu;
class TdxDBGridFooterPopupMenu;
class TdxDBGridPopupMenuManager : public QObject {
    Q_OBJECT
public:
    static TdxDBGridPopupMenuManager& Instance();
    TdxDBGridHeaderPopupMenu* HeaderMenu() const { return header_; }
    TdxDBGridFooterPopupMenu* FooterMenu() const { return footer_; }

private:
    TdxDBGridPopupMenuManager();
    TdxDBGridHeaderPopupMenu* header_;
    TdxDBGridFooterPopupMenu* footer_;
};

class TdxDBGridHeaderPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit TdxDBGridHeaderPopupMenu(QWidget* parent = nullptr);
    // Told the grid and column before it opens: sets its ticks and enabled states.
    void SetColumn(nb::pivot::PivotGrid* grid, int col);
    QAction *SortAsc, *SortDesc, *Group, *Hide, *Chooser, *AlignLeft, *AlignRight, *AlignCenter, *BestFit, *BestFitAll;
    QMenu* AlignMenu;

private:
    QPointer<nb::pivot::PivotGrid> grid_;
    int col_ = -1;
};

class TdxDBGridFooterPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit TdxDBGridFooterPopupMenu(QWidget* parent = nullptr);
    void SetColumn(nb::pivot::PivotGrid* grid, int col);
    QAction *Sum, *Min, *Max, *Count, *Avg, *None;

private:
    QPointer<nb::pivot::PivotGrid> grid_;
    int col_ = -1;
};
