#include "widgets/FontDialog.h"

#include <QLineEdit>

#include "data/Dialogs.h"

namespace nb {

LimitedFontDialog::LimitedFontDialog(int minSize, int maxSize, Dialogs* dialogs, QWidget* parent)
    : QFontDialog(parent), min_(minSize), max_(maxSize), dialogs_(dialogs) {
    setOption(QFontDialog::DontUseNativeDialog, true);
    // The sample shows Cyrillic letters, as the program's texts are.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        if (e->text() == QLatin1String("AaBbYyZz")) e->setText(QString::fromUtf8(kFontSampleText));
}

bool LimitedFontDialog::SizeAllowed(const QFont& f) const {
    const double size = f.pointSizeF();
    return size >= min_ && size <= max_;
}

void LimitedFontDialog::done(int result) {
    if (result == QDialog::Accepted && !SizeAllowed(currentFont())) {
        // The dialog stays open until a size inside the range is chosen.
        if (dialogs_) dialogs_->ShowMessage(FontSizeRangeText(min_, max_));
        return;
    }
    QFontDialog::done(result);
}

}   // namespace nb
