#pragma once
// The About window: product name, version and the running executable, shown modally.

#include <QDialog>
#include <QLabel>

#include <functional>
#include <optional>

#include "app/Version.h"

class QFrame;
class QPushButton;

namespace nb {

// A label whose text wraps at word boundaries and, where a word (a long path) is wider than
// the label, anywhere inside the word.
class WrapLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    // Lines the text takes at `width` pixels.
    int LineCount(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}   // namespace nb

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QFrame* Panel1 = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    nb::WrapLabel* Comments = nullptr;
    QLabel* ContactLabel = nullptr;
    QPushButton* OKButton = nullptr;

    // Reads the executable's version record; nullopt when it has none.
    std::function<std::optional<nb::VersionInfo>()> ReadVersionInfo;
    // The executable whose path the file line names (the running one unless set).
    std::function<QString()> ExecutablePath;

    // Sets the version and file lines; runs on every show.
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
};
