#pragma once
// The form-placement store of one window: keeps its position, size and state (normal,
// maximised, minimised) and the fonts of named controls in one section of an INI file.
// The section is named after the window class. The placement is read when the window is
// first shown and written when the window is hidden by the program (closed, or its frame
// closing); a missing file or section leaves the designed placement.
//
// The store is also an nb::SettingsStore over the same file and section, which is how the
// main window lends its store to the data module for the data module's two flags.

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <functional>

#include "data/SettingsStore.h"
#include "widgets/IniSettings.h"

class QWidget;

namespace nb {

class Dialogs;

class FormStorage : public QObject, public SettingsStore {
    Q_OBJECT
public:
    // `form` is the window: a top-level window, or the widget shown inside an MDI sub-window
    // (the sub-window's placement is kept then). `section` defaults to the form's class name.
    FormStorage(QWidget* form, const QString& iniFileName, const QString& section = QString());
    ~FormStorage() override;

    QString IniFileName() const { return ini_.FileName(); }
    void SetIniFileName(const QString& name) { ini_.SetFileName(name); }
    QString IniSection() const { return ini_.Section(); }

    // Stored properties of the form "<control name>.Font": the font and font colour of the
    // control with that object name (the form itself when the name is the form's).
    void AddStoredProp(const QString& prop) { props_ << prop; }
    const QStringList& StoredProps() const { return props_; }

    // Runs after the stored placement and the stored fonts have been applied.
    std::function<void()> OnRestorePlacement;
    // Runs when the placement is written (the window closes): what else the window keeps, such
    // as its grid's layout, is written with it. May throw as SavePlacement does.
    std::function<void()> OnSavePlacement;

    // Where failures of the automatic save are shown (the standard error box); may be null.
    void SetDialogs(Dialogs* d) { dialogs_ = d; }

    // Automatic restore on first show and save on hide; on by default.
    void SetAutomatic(bool on) { automatic_ = on; }
    // While the program's windows are being destroyed no store saves on hide: the placements
    // were saved when the windows closed, and no box may open on a half-destroyed window.
    static void SuspendAutomaticSaves(bool on);
    static bool AutomaticSavesSuspended();

    // Reads the stored placement and fonts, applies them and runs OnRestorePlacement.
    void RestorePlacement();
    // Writes the placement and the stored fonts, then runs OnSavePlacement; throws
    // std::runtime_error when the file cannot be written (the first failure of the two).
    void SavePlacement();
    bool Restored() const { return restored_; }

    // SettingsStore over the same file and section.
    std::string ReadString(const std::string& key, const std::string& defaultValue) override;
    void WriteString(const std::string& key, const std::string& value) override;

    // The window whose geometry is kept: the MDI sub-window around the form, or the form.
    QWidget* Frame() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* PropTarget(const QString& prop) const;
    void TrackFrame();
    void SaveReported();
    bool FrameMinimized() const;
    void EnsureMaximized();

    QPointer<QWidget> form_;
    QPointer<QWidget> trackedFrame_;
    IniSettings ini_;
    QStringList props_;
    Dialogs* dialogs_ = nullptr;
    bool automatic_ = true;
    bool restored_ = false;
    QRect normalGeometry_;
};

// The size a top-level window first opens in: its designed size, where a side of it does not
// fit the available area of the window's screen, nine tenths of that side (the rest is room for
// the window's frame), so that a small or scaled screen shows the whole window.
QSize SizeOnScreen(const QWidget* window, QSize designed);

// The colour a control's text is drawn in ("the font colour").
QColor FontColor(const QWidget* w);
void SetFontColor(QWidget* w, const QColor& c);
// Gives `window` the font and font colour of `control`, then makes `control` follow the
// window's font and colour again (as every other control of the window does).
void WindowTakesControlFont(QWidget* window, QWidget* control);

}   // namespace nb
