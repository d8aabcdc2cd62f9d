#include "widgets/FormStorage.h"

#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "data/Dialogs.h"
#include "data/Environment.h"

namespace nb {

namespace {

// Keys of the placement inside the window's section.
const QString kLeft = QStringLiteral("Left");
const QString kTop = QStringLiteral("Top");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");
const QString kState = QStringLiteral("State");   // 0 normal, 1 minimised, 2 maximised
const QString kColorSuffix = QStringLiteral(".Color");

constexpr int kMaxExtent = 32000;

bool savesSuspended = false;

bool ReadInt(const IniSettings& ini, const QString& key, int& out) {
    bool ok = false;
    const int v = ini.Read(key).trimmed().toInt(&ok);
    if (ok) out = v;
    return ok;
}

}   // namespace

QColor FontColor(const QWidget* w) { return w->palette().color(QPalette::Text); }

void SetFontColor(QWidget* w, const QColor& c) {
    QPalette p = w->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::WindowText, c);
        p.setColor(g, QPalette::Text, c);
        p.setColor(g, QPalette::ButtonText, c);
    }
    w->setPalette(p);
}

void WindowTakesControlFont(QWidget* window, QWidget* control) {
    if (!window || !control || window == control) return;
    const QFont f = control->font();
    const QColor c = FontColor(control);
    window->setFont(f);
    SetFontColor(window, c);
    // An empty font or palette has no roles of its own: the control inherits again.
    control->setFont(QFont());
    control->setPalette(QPalette());
}

FormStorage::FormStorage(QWidget* form, const QString& iniFileName, const QString& section)
    : QObject(form),
      form_(form),
      ini_(iniFileName, section.isEmpty() && form ? QString::fromLatin1(form->metaObject()->className()) : section) {
    if (form) form->installEventFilter(this);
}

FormStorage::~FormStorage() = default;

void FormStorage::SuspendAutomaticSaves(bool on) { savesSuspended = on; }
bool FormStorage::AutomaticSavesSuspended() { return savesSuspended; }

QWidget* FormStorage::Frame() const {
    if (!form_) return nullptr;
    if (!form_->isWindow())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(form_->parentWidget())) return sub;
    return form_;
}

QWidget* FormStorage::PropTarget(const QString& prop) const {
    if (!form_) return nullptr;
    const QString name = prop.section(QLatin1Char('.'), 0, 0);
    if (name.isEmpty()) return nullptr;
    if (form_->objectName() == name) return form_;
    return form_->findChild<QWidget*>(name);
}

void FormStorage::TrackFrame() {
    QWidget* frame = Frame();
    if (frame == trackedFrame_) return;
    if (trackedFrame_ && trackedFrame_ != form_) trackedFrame_->removeEventFilter(this);
    trackedFrame_ = frame;
    if (frame && frame != form_) frame->installEventFilter(this);
    if (frame && !(frame->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        normalGeometry_ = frame->geometry();
}

void FormStorage::RestorePlacement() {
    restored_ = true;
    TrackFrame();
    QWidget* frame = Frame();
    if (!frame) return;

    int left = 0, top = 0, width = 0, height = 0, state = 0;
    const bool hasPos = ReadInt(ini_, kLeft, left) && ReadInt(ini_, kTop, top);
    const bool hasSize = ReadInt(ini_, kWidth, width) && ReadInt(ini_, kHeight, height) && width > 0 && height > 0 &&
                         width < kMaxExtent && height < kMaxExtent;
    if (hasSize || hasPos) {
        QRect r = frame->geometry();
        if (hasSize) r.setSize(QSize(width, height));

        if (hasPos && std::abs(left) < kMaxExtent && std::abs(top) < kMaxExtent) {
            const QRect moved(QPoint(left, top), r.size());
            // A place entirely outside the visible area would lose the window: keep the designed one.
            bool visible = true;
            if (frame->isWindow()) {
                visible = false;
                for (QScreen* s : QGuiApplication::screens())
                    if (s->availableGeometry().intersects(moved)) visible = true;
            } else if (QWidget* area = frame->parentWidget(); area && area->isVisible()) {
                // (An area not on screen yet has no size to judge by.)
                visible = area->rect().intersects(moved);
            }
            if (visible) r = moved;
        }
        // No stored size larger than the room the window has (the available area of the screen
        // it comes to be on, the client area for a child window), and a window partly off its
        // screen is moved back onto it.
        QRect room;
        if (frame->isWindow()) {
            const QScreen* screen = QGuiApplication::screenAt(r.topLeft());
            if (!screen) screen = frame->screen() ? frame->screen() : QGuiApplication::primaryScreen();
            if (screen) room = screen->availableGeometry();
            // The window's frame takes its share of the room too.
            const QRect outer = frame->frameGeometry(), inner = frame->geometry();
            room = room.marginsRemoved(
                QMargins(std::max(0, inner.left() - outer.left()), std::max(0, inner.top() - outer.top()),
                         std::max(0, outer.right() - inner.right()), std::max(0, outer.bottom() - inner.bottom())));
        } else if (QWidget* area = frame->parentWidget(); area && area->isVisible()) {
            room = area->rect();
        }
        if (room.isValid()) r.setSize(r.size().boundedTo(room.size()));
        if (frame->isWindow() && room.isValid()) {
            r.moveLeft(std::clamp(r.left(), room.left(), room.right() + 1 - r.width()));
            r.moveTop(std::clamp(r.top(), room.top(), room.bottom() + 1 - r.height()));
        }
        frame->setGeometry(r);
        normalGeometry_ = r;
    }
    if (ReadInt(ini_, kState, state)) {
        if (state == 2) {
            frame->setWindowState(frame->windowState() | Qt::WindowMaximized);
            // A child window is restored while it is being shown, and the client area may take
            // it over as it becomes active (when the window before it was maximised): it is
            // looked at again once it stands.
            if (frame != form_) QTimer::singleShot(0, this, [this] { EnsureMaximized(); });
        } else if (state == 1)
            frame->setWindowState(frame->windowState() | Qt::WindowMinimized);
    }

    for (const QString& prop : props_) {
        QWidget* target = PropTarget(prop);
        if (!target || !prop.endsWith(QLatin1String(".Font"))) continue;
        const QString text = ini_.Read(prop);
        // Only a complete font description is taken (QFont::toString() writes ten fields or more).
        QFont f;
        if (text.count(QLatin1Char(',')) >= 9 && f.fromString(text)) target->setFont(f);
        const QColor c = QColor::fromString(ini_.Read(prop + kColorSuffix));
        if (c.isValid()) SetFontColor(target, c);
    }

    if (OnRestorePlacement) OnRestorePlacement();
}

void FormStorage::EnsureMaximized() {
    QWidget* frame = Frame();
    if (!frame || frame == form_ || !frame->isVisible() || frame->isMinimized()) return;
    const QWidget* area = frame->parentWidget();
    if (!area) return;
    if ((frame->windowState() & Qt::WindowMaximized) && frame->geometry() == area->contentsRect()) return;
    // Stored maximised, yet put back at its normal place on the way (still marked maximised but
    // without its frame, or restored by the client area): maximised anew, with the normal place
    // it was given kept for its restore.
    const QRect normal = normalGeometry_;
    frame->showNormal();
    if (normal.isValid()) frame->setGeometry(normal);
    frame->showMaximized();
}

void FormStorage::SavePlacement() {
    QWidget* frame = Frame();
    if (!frame) return;
    TrackFrame();
    const Qt::WindowStates st = frame->windowState();
    QRect r = normalGeometry_;
    if (!(st & (Qt::WindowMinimized | Qt::WindowMaximized)) || !r.isValid()) r = frame->geometry();
    // A window closed as an icon comes back in its normal place: an icon is no way to find it.
    const int state = (st & Qt::WindowMaximized) ? 2 : 0;

    QList<std::pair<QString, QString>> values{
        {kLeft, QString::number(r.x())},        {kTop, QString::number(r.y())},   {kWidth, QString::number(r.width())},
        {kHeight, QString::number(r.height())}, {kState, QString::number(state)},
    };
    for (const QString& prop : props_) {
        QWidget* target = PropTarget(prop);
        if (!target || !prop.endsWith(QLatin1String(".Font"))) continue;
        values.append({prop, target->font().toString()});
        values.append({prop + kColorSuffix, FontColor(target).name()});
    }
    std::exception_ptr failure;
    try {
        ini_.WriteAll(values);
    } catch (const std::exception&) { failure = std::current_exception(); }
    if (OnSavePlacement) {
        try {
            OnSavePlacement();
        } catch (const std::exception&) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

void FormStorage::SaveReported() {
    try {
        SavePlacement();
    } catch (const std::exception& e) {
        if (dialogs_) dialogs_->ShowError(ErrorText(e));
    }
}

bool FormStorage::FrameMinimized() const {
    const QWidget* frame = Frame();
    return frame && frame != form_ && (frame->windowState() & Qt::WindowMinimized);
}

std::string FormStorage::ReadString(const std::string& key, const std::string& defaultValue) {
    return ini_.ReadString(key, defaultValue);
}

void FormStorage::WriteString(const std::string& key, const std::string& value) { ini_.WriteString(key, value); }

bool FormStorage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == trackedFrame_ && watched != form_) {
        // Keep the last normal geometry of an MDI sub-window: a maximised or minimised
        // sub-window does not report the size it will return to.
        if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && trackedFrame_ &&
            !(trackedFrame_->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
            normalGeometry_ = trackedFrame_->geometry();
        // A child window closed while it is an icon: its window was hidden when it became the
        // icon, so the frame going is the close.
        if (event->type() == QEvent::Hide && !event->spontaneous() && automatic_ && restored_ && trackedFrame_ &&
            (trackedFrame_->windowState() & Qt::WindowMinimized))
            SaveReported();
        return false;
    }
    if (watched != form_ || !automatic_) return false;
    switch (event->type()) {
    case QEvent::Show:
        if (!restored_) RestorePlacement();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (form_ && form_->isWindow() &&
            !(form_->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
            normalGeometry_ = form_->geometry();
        break;
    case QEvent::Hide:
        // Only a hide made by the program (closing the window or its frame) saves; a
        // window minimised by the window system does not write the file.
        // A child window hidden because its frame became an icon is not closing.
        if (restored_ && !event->spontaneous() && !savesSuspended && !FrameMinimized()) SaveReported();
        break;
    default: break;
    }
    return false;
}

QSize SizeOnScreen(const QWidget* window, QSize designed) {
    const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return designed;
    const QSize room = screen->availableGeometry().size();
    if (designed.width() > room.width()) designed.setWidth(room.width() * 9 / 10);
    if (designed.height() > room.height()) designed.setHeight(room.height() * 9 / 10);
    return designed;
}

}   // namespace nb
