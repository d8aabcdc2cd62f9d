#include "app/SplashFrm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "app/Messages.h"
#include "app/Version.h"
#include "widgets/ProgramFont.h"

namespace {

constexpr int kWidth = 398;
constexpr int kHeight = 197;

// The sixteen colours of the picture.
const QColor kBlack(0, 0, 0), kNavy(0, 0, 128), kTeal(0, 128, 128), kSilver(192, 192, 192), kGray(128, 128, 128),
    kRed(255, 0, 0), kBlue(0, 0, 255), kWhite(255, 255, 255), kYellow(255, 255, 0);

}   // namespace

TSplashForm::TSplashForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    // A title bar without text and without buttons, around a white client area the size of
    // the picture.
    setObjectName(QStringLiteral("SplashForm"));
    setWindowTitle(QString());
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, kWidth, kHeight);
    Image1->setPixmap(Picture());

    Label1 = new QLabel(nb::kSplashLoading, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(144, 40, 108, 25);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    Label1->setFont(nb::ProgramPixelFont(21, true));
    QPalette lp = Label1->palette();
    lp.setColor(QPalette::WindowText, kRed);
    Label1->setPalette(lp);
    // The designed box, grown round its centre when the font the system gives for "MS Sans
    // Serif" needs more room for the text.
    const QFontMetrics fm(Label1->font());
    const QRect designed(144, 40, 108, 25);
    const QSize need(std::max(designed.width(), fm.horizontalAdvance(Label1->text()) + 6),
                     std::max(designed.height(), fm.height() + 2));
    QRect box(QPoint(0, 0), need);
    box.moveCenter(designed.center());
    Label1->setGeometry(box);

    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
}

QPixmap TSplashForm::Picture() {
    QPixmap pm(kWidth, kHeight);
    pm.fill(kWhite);
    QPainter p(&pm);

    // The grid in the upper part.
    const QRect chart(10, 8, kWidth - 20, 112);
    p.setPen(QPen(kSilver, 1));
    for (int x = chart.left(); x <= chart.right(); x += 19) p.drawLine(x, chart.top(), x, chart.bottom());
    for (int y = chart.top(); y <= chart.bottom(); y += 14) p.drawLine(chart.left(), y, chart.right(), y);
    p.setPen(QPen(kGray, 1));
    p.drawRect(chart);

    // A curve over it: the yearly volume of work rising towards the norm.
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath curve;
    for (int x = 0; x <= chart.width(); x += 2) {
        const double t = double(x) / chart.width();
        const double y = chart.bottom() - (1 - std::exp(-3.2 * t)) * 0.8 * chart.height() - 6 * std::sin(t * 18);
        if (x == 0)
            curve.moveTo(chart.left(), y);
        else
            curve.lineTo(chart.left() + x, y);
    }
    p.setPen(QPen(kBlue, 2));
    p.drawPath(curve);
    p.setRenderHint(QPainter::Antialiasing, false);

    // The bars with the title and its version, and the purpose.
    const QRect titleBar(0, 128, kWidth, 34);
    const QRect purposeBar(0, 164, kWidth, kHeight - 164);
    p.fillRect(titleBar, kNavy);
    p.fillRect(QRect(0, 162, kWidth, 2), kYellow);
    p.fillRect(purposeBar, kTeal);

    QFont title(QStringLiteral("Sans"));
    title.setBold(true);
    title.setPixelSize(22);
    p.setFont(title);
    p.setPen(kWhite);
    p.drawText(titleBar, Qt::AlignCenter,
               QStringLiteral("Orvane Normbook ") + nb::FileVersionText(nb::ProgramVersion()));
    QFont sub(QStringLiteral("Sans"));
    sub.setPixelSize(14);
    p.setFont(sub);
    p.drawText(purposeBar, Qt::AlignCenter, nb::kProgramPurpose);
    p.setPen(kBlack);
    p.drawRect(0, 0, kWidth - 1, kHeight - 1);
    return pm;
}

bool TSplashForm::event(QEvent* e) {
    if (e->type() == QEvent::Paint) paintedAt_ = clock_.isValid() ? clock_.elapsed() : 0;
    return QWidget::event(e);
}

bool TSplashForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == windowHandle() && e->type() == QEvent::Expose) exposedAt_ = clock_.elapsed();
    return QWidget::eventFilter(watched, e);
}

void TSplashForm::ShowNow() {
    // The loop does not run yet: the events that map the window and, under a window manager,
    // the exposures that follow its framing are handled here until the window has been painted
    // after the last of them and nothing new has come for a moment (two seconds at most,
    // should the system never say so).
    clock_.start();
    create();
    if (QWindow* w = windowHandle()) w->installEventFilter(this);
    show();
    constexpr qint64 kQuiet = 120, kLongest = 2000;
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const qint64 now = clock_.elapsed();
        QWindow* w = windowHandle();
        if (w && w->isExposed() && exposedAt_ >= 0) {
            if (paintedAt_ < exposedAt_)
                repaint();
            else if (now - exposedAt_ >= kQuiet)
                break;
        }
        if (now > kLongest) break;
    }
    if (QWindow* w = windowHandle()) w->removeEventFilter(this);
}
