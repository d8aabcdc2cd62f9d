/*
 * Builds the program's fonts from one family name, so the point-sized and pixel-sized fonts share
 * the same typeface.
 */
#include "widgets/ProgramFont.h"

#include <QString>

namespace nb {

namespace {
const QString& Family() {
    static const QString family = QStringLiteral("MS Sans Serif");
    return family;
}
}   // namespace

QFont ProgramFont(int points) { return QFont(Family(), points); }

QFont ProgramPixelFont(int pixels, bool bold) {
    QFont f(Family());
    f.setPixelSize(pixels);
    if (bold) f.setBold(true);
    return f;
}

}   // namespace nb
