/*
 * Builds the fixed-size About dialog from labels at hand-set positions, one of which breaks its
 * own lines. Measuring and painting that label go through the same layout routine, so the height
 * reserved matches the lines drawn. The constructor fills in the fixed texts and sets default
 * sources for the version and the path. Each show that the program itself causes asks those
 * sources again, then sizes the path line and shifts the contact block below it.
 */
#include "app/AboutFrm.h"

#include <QCoreApplication>
#include <QFrame>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QTextLayout>

#include "app/ImageList.h"
#include "app/Messages.h"
#include "widgets/ProgramFont.h"

namespace nb {

namespace {

// Lays `text` out in lines no wider than `width`; calls `line` for each one.
template <class F>
int LayOut(const QString& text, const QFont& font, int width, F&& line) {
    // `line` is called once, after the layout is finished, with the whole layout and its total
    // height; the number of lines is the return value.
    QTextLayout layout(text, font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    qreal y = 0;
    int count = 0;
    for (;;) {
        QTextLine l = layout.createLine();
        if (!l.isValid()) break;
        // A width of zero or less is laid out as one pixel.
        l.setLineWidth(qMax(1, width));
        l.setPosition(QPointF(0, y));
        y += l.height();
        ++count;
    }
    layout.endLayout();
    line(layout, y);
    return count;
}

}   // namespace

int WrapLabel::LineCount(int width) const {
    return LayOut(text(), font(), width, [](QTextLayout&, qreal) {});
}

int WrapLabel::heightForWidth(int width) const {
    int h = 0;
    // Rounded up, so a height of 25.2 gives 26 and the last line is not cut.
    LayOut(text(), font(), width, [&](QTextLayout&, qreal y) { h = qCeil(y); });
    return h;
}

QSize WrapLabel::sizeHint() const {
    const int w = width() > 0 ? width() : 280;
    return QSize(w, heightForWidth(w));
}

void WrapLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    // QLabel's own painting is not called, so alignment and pixmaps have no effect. This wraps at
    // the contents width, heightForWidth at the width it is given; they agree while the label has
    // no frame or margins.
    LayOut(text(), font(), contentsRect().width(),
           [&](QTextLayout& layout, qreal) { layout.draw(&p, contentsRect().topLeft()); });
}

}   // namespace nb

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(nb::kAboutTitle);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(nb::ProgramFont(8));
    setFixedSize(338, 341);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(15, 12, 306, 269);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(16, 16, 32, 32);
    ProgramIcon->setPixmap(nb::MakeProgramIcon().pixmap(32, 32));

    auto label = [this](const char* name, const QString& text, const QRect& r) {
        auto* l = new QLabel(text, Panel1);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(r);
        return l;
    };

    Label1 = label("Label1", QStringLiteral("Orvane Normbook"), QRect(72, 20, 220, 24));
    {
        // Copies the dialog's font, so setFont must have run before this.
        QFont f = font();
        f.setBold(true);
        f.setPixelSize(21);
        Label1->setFont(f);
        QPalette p = Label1->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 128));
        Label1->setPalette(p);
    }
    Label2 = label("Label2", nb::kAboutSupport, QRect(72, 44, 220, 16));
    {
        QFont f = font();
        f.setBold(true);
        f.setPixelSize(13);
        Label2->setFont(f);
    }
    ProductName = label("ProductName", nb::kAboutProduct, QRect(24, 70, 270, 32));
    Version = label("Version", QString(), QRect(24, 110, 270, 16));

    Comments = new nb::WrapLabel(Panel1);
    Comments->setObjectName(QStringLiteral("Comments"));
    Comments->setGeometry(24, 141, 270, 40);

    ContactLabel = label("ContactLabel", nb::kAboutContact, QRect(24, 182, 150, 52));
    ContactLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(133, 294, 65, 33);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    // Either source can be replaced before the window is shown, or left empty, since FormShow
    // tests each before calling it.
    ReadVersionInfo = [] { return std::optional<nb::VersionInfo>(nb::ProgramVersion()); };
    ExecutablePath = [] { return QCoreApplication::applicationFilePath(); };
}

void TAboutBox::FormShow() {
    const std::optional<nb::VersionInfo> info = ReadVersionInfo ? ReadVersionInfo() : std::nullopt;
    const QString product = info ? nb::ProductVersionText(*info) : QString();
    const QString description = info ? info->fileDescription : QString();
    Version->setText(nb::kAboutVersion + product + QStringLiteral(" ") + description);
    Comments->setText(nb::kAboutFile + (ExecutablePath ? ExecutablePath() : QString()));
    // A long path wraps onto further lines; the contact block moves down to make room.
    const int h = qMax(16, Comments->heightForWidth(Comments->width()));
    Comments->setFixedHeight(h);
    // Text up to 39 pixels high leaves the block at 182; 52 pixels put it at 195. The block is 52
    // tall in a panel of 269, so it fits down to 217, which is h = 74.
    ContactLabel->move(24, qMax(182, 141 + h + 2));
}

void TAboutBox::showEvent(QShowEvent* event) {
    // A spontaneous event comes from the window system, for example when a minimized window is
    // restored; the texts then stay as they are.
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}
