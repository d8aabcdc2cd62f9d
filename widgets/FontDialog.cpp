#include "widgets/FontDialog.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>

#include <algorithm>
#include <vector>

#include "data/Dialogs.h"

namespace nb {

LimitedFontDialog::LimitedFontDialog(int minSize, int maxSize, Dialogs* dialogs, QWidget* parent)
    : QFontDialog(parent), min_(minSize), max_(maxSize), dialogs_(dialogs) {
    setOption(QFontDialog::DontUseNativeDialog, true);
    // The sample shows Cyrillic letters, as the program's texts are.
    for (QLineEdit* e : findChildren<QLineEdit*>())
        if (e->text() == QLatin1String("AaBbYyZz")) e->setText(QString::fromUtf8(kFontSampleText));
    // The list of sizes (the third list: families, styles, sizes) offers only the sizes taken.
    // Their rows are hidden rather than removed, each time the dialog fills the list for another
    // family or style, so that the dialog's own positions in the list stay right.
    const QList<QListView*> lists = findChildren<QListView*>();
    if (lists.size() >= 3) {
        sizeList_ = lists[2];
        connect(sizeList_->model(), &QAbstractItemModel::modelReset, this, [this] { HideSizesOutsideRange(); });
        HideSizesOutsideRange();
        sizeList_->installEventFilter(this);
    }
}

bool LimitedFontDialog::eventFilter(QObject* watched, QEvent* event) {
    // The keys that move in the list of sizes stay on the sizes it shows.
    if (watched == sizeList_ && event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        const int key = k->key();
        if ((k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
             key == Qt::Key_Home || key == Qt::Key_End)) {
            std::vector<int> shown;
            for (int r = 0; r < sizeList_->model()->rowCount(); ++r)
                if (!sizeList_->isRowHidden(r)) shown.push_back(r);
            if (!shown.empty()) {
                const int current = sizeList_->currentIndex().row();
                int target = shown.front();
                if (key == Qt::Key_End || key == Qt::Key_PageDown) {
                    target = shown.back();
                } else if (key == Qt::Key_Down) {
                    const auto next = std::upper_bound(shown.begin(), shown.end(), current);
                    target = next != shown.end() ? *next : shown.back();
                } else if (key == Qt::Key_Up) {
                    const auto at = std::lower_bound(shown.begin(), shown.end(), current);
                    target = at != shown.begin() ? *std::prev(at) : shown.front();
                }
                sizeList_->setCurrentIndex(sizeList_->model()->index(target, 0));
            }
            return true;
        }
    }
    return QFontDialog::eventFilter(watched, event);
}

void LimitedFontDialog::HideSizesOutsideRange() {
    if (!sizeList_) return;
    const QAbstractItemModel* m = sizeList_->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        bool ok = false;
        const int size = m->index(r, 0).data().toString().toInt(&ok);
        sizeList_->setRowHidden(r, ok && (size < min_ || size > max_));
    }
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
