#pragma once
// The font dialog of the "Шрифт" command: Qt's own dialog (the same on every platform), which
// lists and accepts only point sizes inside a range and says so when a size typed is outside it.

#include <QFontDialog>

#include "widgets/Messages.h"

class QListView;

namespace nb {

class Dialogs;

class LimitedFontDialog : public QFontDialog {
    Q_OBJECT
public:
    LimitedFontDialog(int minSize, int maxSize, Dialogs* dialogs, QWidget* parent = nullptr);

    int MinFontSize() const { return min_; }
    int MaxFontSize() const { return max_; }
    bool SizeAllowed(const QFont& f) const;

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void HideSizesOutsideRange();

    QListView* sizeList_ = nullptr;
    int min_;
    int max_;
    Dialogs* dialogs_;
};

}   // namespace nb
