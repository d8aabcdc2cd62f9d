// normbook-pictures: the pictures the desktop and the manual need.
//
//   normbook-pictures icons DIR            DIR/NxN/apps/normbook.png for the desktop's icon sizes
//   normbook-pictures palette FILE...      rewrites each PNG with an 8-bit palette (smaller files)
//   normbook-pictures grab FILE            a picture of the whole screen (under Xvfb)
//
// "icons" and "palette" run on any platform (offscreen is enough); "grab" needs a real display.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QStringList>

#include <cstdio>

#include "app/ImageList.h"

namespace {

int Usage() {
    std::fputs("usage: normbook-pictures icons DIR | palette FILE... | grab FILE\n", stderr);
    return 2;
}

int Fail(const QString& text) {
    std::fprintf(stderr, "normbook-pictures: %s\n", qPrintable(text));
    return 1;
}

int WriteIcons(const QString& dir) {
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(dir).arg(size);
        if (!QDir().mkpath(folder)) return Fail(QStringLiteral("cannot make %1").arg(folder));
        const QString file = folder + QStringLiteral("/normbook.png");
        if (!nb::DrawProgramIcon(size).save(file, "PNG")) return Fail(QStringLiteral("cannot write %1").arg(file));
    }
    return 0;
}

// Screenshots of windows hold few colours: a palette of at most 256 keeps them sharp and small.
int ToPalette(const QStringList& files) {
    for (const QString& file : files) {
        QImage image(file);
        if (image.isNull()) return Fail(QStringLiteral("cannot read %1").arg(file));
        const QImage indexed = image.convertToFormat(QImage::Format_RGB32)
                                   .convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
        if (!indexed.save(file, "PNG", 0)) return Fail(QStringLiteral("cannot write %1").arg(file));
    }
    return 0;
}

int Grab(const QString& file) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return Fail(QStringLiteral("no screen"));
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull() || !shot.save(file, "PNG")) return Fail(QStringLiteral("cannot write %1").arg(file));
    return 0;
}

}   // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("icons")) return WriteIcons(args[1]);
    if (args.size() >= 2 && args[0] == QLatin1String("palette")) return ToPalette(args.mid(1));
    if (args.size() == 2 && args[0] == QLatin1String("grab")) return Grab(args[1]);
    return Usage();
}
