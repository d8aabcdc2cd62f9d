/*
 * Draws the command pictures and the program's icon with QPainter, so no image files are needed.
 * For the commands, each index gets its own transparent 16x16 pixmap and a new painter, and one
 * switch chooses the figure, so pens and brushes left by one picture cannot reach the next. The
 * place in the returned list is the Icon value. The program icon is described once on a 32-unit
 * grid and scaled to the size asked for.
 */
#include "app/ImageList.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace nb {

namespace {

const QColor kInk(0, 0, 0);
const QColor kNavy(0, 0, 128);
const QColor kTeal(0, 128, 128);
const QColor kYellow(255, 255, 0);
const QColor kGray(128, 128, 128);
const QColor kRed(192, 0, 0);
const QColor kGreen(0, 128, 0);

void Page(QPainter& p, const QRect& r) {
    p.setPen(kInk);
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setPen(kGray);
    // QRect::bottom() is top + height - 1: for QRect(1, 1, 8, 10) it is 10, and the grey lines
    // fall at 4, 6 and 8. The pen stays grey and the brush white for the caller.
    for (int y = r.top() + 3; y < r.bottom() - 1; y += 2) p.drawLine(r.left() + 2, y, r.right() - 2, y);
}

void Triangle(QPainter& p, QPointF a, QPointF b, QPointF c) {
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    p.fillPath(path, kNavy);
}

// Record navigation: arrows with or without a stop bar, pointing left or right.
void Navigate(QPainter& p, bool right, bool bar) {
    // The arrow is centred on row 8 and the bar meets its tip: pointing right, the tip is at 12
    // and the bar covers 12 to 14.
    const qreal tip = right ? 12 : 3, base = right ? 5 : 10;
    Triangle(p, {base, 3}, {tip, 8}, {base, 13});
    if (bar) p.fillRect(right ? QRectF(12, 3, 2, 10) : QRectF(2, 3, 2, 10), kNavy);
}

void Draw(QPainter& p, int i) {
    switch (i) {
    case IconCut:   // cut: scissors
        p.setPen(QPen(kInk, 1));
        p.drawLine(5, 1, 10, 9);
        p.drawLine(10, 1, 5, 9);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kNavy, 1.5));
        p.drawEllipse(QRectF(2, 9, 4.5, 4.5));
        p.drawEllipse(QRectF(9, 9, 4.5, 4.5));
        break;
    case IconCopy:   // copy: two pages
        Page(p, QRect(1, 1, 8, 10));
        Page(p, QRect(6, 5, 8, 10));
        break;
    case IconPaste:   // paste: clipboard with a page
        p.setPen(kInk);
        p.setBrush(QColor(160, 110, 40));
        p.drawRect(2, 2, 9, 12);
        p.setBrush(kGray);
        p.drawRect(4, 1, 5, 2);
        Page(p, QRect(7, 6, 7, 9));
        break;
    case IconManager:   // form manager: a window with a tree
        p.setPen(kInk);
        p.setBrush(Qt::white);
        // An outline reaches one pixel beyond the size given, so this one spans columns 1 to 15,
        // the last of the pixmap. fillRect has no outline, and the 13 wide title bar fills columns
        // 2 to 14 between the borders.
        p.drawRect(1, 1, 14, 13);
        p.fillRect(2, 2, 13, 3, kNavy);
        p.setPen(kInk);
        p.drawLine(4, 7, 4, 12);
        for (int y : {7, 10, 12}) {
            p.drawLine(4, y, 7, y);
            p.fillRect(8, y - 1, 5, 2, kTeal);
        }
        break;
    case IconPreview:   // preview: page and magnifier
        Page(p, QRect(1, 1, 10, 13));
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(QColor(200, 230, 255));
        p.drawEllipse(QRectF(6.5, 6.5, 6, 6));
        p.drawLine(QPointF(11.5, 11.5), QPointF(14.5, 14.5));
        break;
    case IconTileHorizontal:   // tile horizontally: windows one above another
    case IconTileVertical:     // tile vertically: windows side by side
        p.setPen(kInk);
        p.setBrush(Qt::white);
        if (i == IconTileHorizontal) {
            p.drawRect(1, 1, 14, 6);
            p.drawRect(1, 8, 14, 6);
            p.fillRect(2, 2, 13, 2, kNavy);
            p.fillRect(2, 9, 13, 2, kNavy);
        } else {
            p.drawRect(1, 1, 6, 13);
            p.drawRect(8, 1, 6, 13);
            p.fillRect(2, 2, 5, 2, kNavy);
            p.fillRect(9, 2, 5, 2, kNavy);
        }
        break;
    case IconCascade:   // cascade
        p.setPen(kInk);
        p.setBrush(Qt::white);
        // Each window is filled white and drawn over the one before, 3 pixels further right and
        // down; the third starts at 7 and its border ends at column 15.
        for (int k = 0; k < 3; ++k) {
            p.drawRect(1 + 3 * k, 1 + 3 * k, 8, 7);
            p.fillRect(2 + 3 * k, 2 + 3 * k, 7, 2, kNavy);
        }
        break;
    case IconFirst: Navigate(p, false, true); break;    // first
    case IconPrior: Navigate(p, false, false); break;   // prior
    case IconNext: Navigate(p, true, false); break;     // next
    case IconLast: Navigate(p, true, true); break;      // last
    case IconInsert:                                    // insert: plus
        p.fillRect(7, 3, 2, 10, kGreen);
        p.fillRect(3, 7, 10, 2, kGreen);
        break;
    case IconDelete:   // delete: minus
        p.fillRect(3, 7, 10, 2, kRed);
        break;
    case IconEdit:   // edit: a pencil
        p.setPen(QPen(kInk, 1));
        p.setBrush(kYellow);
        {
            QPainterPath path;
            path.moveTo(3, 13);
            path.lineTo(4, 10);
            path.lineTo(11, 3);
            path.lineTo(13, 5);
            path.lineTo(6, 12);
            path.closeSubpath();
            p.drawPath(path);
        }
        break;
    case IconPost:   // post: a tick
        p.setPen(QPen(kGreen, 2));
        p.drawLine(3, 8, 6, 12);
        p.drawLine(6, 12, 13, 3);
        break;
    case IconCancel:   // cancel: a cross
        p.setPen(QPen(kRed, 2));
        p.drawLine(4, 4, 12, 12);
        p.drawLine(12, 4, 4, 12);
        break;
    case IconOpen:   // open: a folder
        p.setPen(kInk);
        p.setBrush(kYellow);
        p.drawRect(1, 4, 13, 9);
        p.drawRect(1, 2, 5, 2);
        break;
    case IconFont:          // font: a letter
    case IconFontColor: {   // font colour: a letter over a colour bar
        QFont f(QStringLiteral("Serif"));
        f.setPixelSize(13);
        f.setBold(true);
        p.setFont(f);
        p.setPen(kNavy);
        // The box ends at row 12, which keeps rows 13 to 15 free for the colour bar and puts the
        // letter in the same place in both pictures.
        p.drawText(QRect(0, -1, 16, 14), Qt::AlignCenter, QStringLiteral("A"));
        if (i == IconFontColor) p.fillRect(1, 13, 14, 3, kRed);
        break;
    }
    case IconHelp:   // help: a question mark in a circle
        p.setPen(kInk);
        p.setBrush(kYellow);
        p.drawEllipse(QRectF(1, 1, 13.5, 13.5));
        {
            QFont f(QStringLiteral("Sans"));
            f.setPixelSize(11);
            f.setBold(true);
            p.setFont(f);
            p.setPen(kNavy);
            p.drawText(QRect(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
        }
        break;
    default: {   // pictures no command uses: a plain sheet tinted by its place in the list
        Page(p, QRect(2, 1, 11, 13));
        // The remainder keeps the hue within 0 to 359: index 10 gives 370, so 10. As 37 and 360
        // share no factor, no two places in the list get the same hue.
        p.fillRect(4, 3, 4, 3, QColor::fromHsv((i * 37) % 360, 160, 200));
        break;
    }
    }
}

}   // namespace

QList<QIcon> MakeImageList1() {
    QList<QIcon> list;
    list.reserve(kImageCount);
    for (int i = 0; i < kImageCount; ++i) {
        QPixmap pm(16, 16);
        // A new pixmap's contents are undefined until it is filled.
        pm.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixmap is copied into the icon.
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing, true);
            Draw(p, i);
        }
        // Exactly one icon is appended per index; skipping one would shift every later Icon value
        // to the wrong picture.
        list << QIcon(pm);
    }
    return list;
}

QPixmap DrawProgramIcon(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    // From here on coordinates and pen widths are in 32nds of the side: at size 16 the factor is
    // 0.5 and a pen of 3 draws 1.5 pixels wide.
    p.scale(size / 32.0, size / 32.0);
    p.setPen(QPen(kInk, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 2.5, 20, 27));
    p.setPen(QPen(kTeal, 1));
    for (int y = 8; y <= 24; y += 4) p.drawLine(QPointF(8, y), QPointF(21, y));
    // The gear of equipment servicing.
    p.setPen(QPen(kNavy, 3));
    // With the origin at the gear's centre, rotate() turns each tooth about it. Eight turns of 45
    // degrees make a full circle. The teeth run from radius 5 to 8, so the disc of radius 5.5,
    // drawn after them, hides their inner ends.
    p.translate(23, 22);
    for (int k = 0; k < 8; ++k) {
        p.drawLine(QPointF(0, -5), QPointF(0, -8));
        p.rotate(45);
    }
    p.setPen(QPen(kNavy, 1));
    p.setBrush(kYellow);
    p.drawEllipse(QPointF(0, 0), 5.5, 5.5);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(0, 0), 2, 2);
    // The return value is made before the painter would be destroyed, so painting is ended here
    // first.
    p.end();
    return pm;
}

QIcon MakeProgramIcon() {
    QIcon icon;
    // Each size is drawn afresh rather than scaled from another, which keeps the small icon's
    // lines sharper.
    for (int size : {16, 32, 48}) icon.addPixmap(DrawProgramIcon(size));
    return icon;
}

}   // namespace nb
