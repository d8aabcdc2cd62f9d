#pragma once
// What the pieces of the pivot grid share: their sizes, the hint of the group panel, the group
// colour and the caption that follows a dragged column. Included by the grid's own files only.

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QWidget>

namespace nb::pivot {

inline constexpr int kMinWidth = 16;
inline constexpr int kMaxWidth = 10000;
inline constexpr int kIndent = 16;         // per grouping level
inline constexpr int kFilterButton = 14;   // the filter drop-down button at a header's right edge
inline const QString kHint = QStringLiteral("Перетяните колонку сюда для группирования по этой колонке");

inline QColor GroupColor(const QWidget* w) { return w->palette().color(QPalette::Window); }

// A floating caption that follows the mouse while a column is dragged.
class DragGhost : public QLabel {
public:
    explicit DragGhost(const QString& text) : QLabel(text, nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
        setFrameShape(QFrame::Box);
        setMargin(3);
        setAutoFillBackground(true);
    }
};

}   // namespace nb::pivot
