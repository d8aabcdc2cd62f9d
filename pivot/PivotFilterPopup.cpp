/*
 * Shows a checkable list of one column's distinct values and passes the choice to the grid as a
 * column filter. Open fills the list and remembers the column and the keys; Accept and ClearColumn
 * work from what it left in col_ and keys_. Nothing reaches the grid while boxes are being ticked:
 * only those two methods call SetColumnFilter.
 */
#include "pivot/PivotFilterPopup.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "pivot/PivotGrid.h"
#include "widgets/BusyCursor.h"

namespace nb::pivot {

PivotFilterPopup::PivotFilterPopup(PivotGrid* grid) : QWidget(grid, Qt::Popup), grid_(grid) {
    setObjectName(QStringLiteral("FilterPopup"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("FilterList"));
    list_->setUniformItemSizes(true);
    v->addWidget(list_);
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("FilterOk"));
    auto* clear = new QPushButton(QStringLiteral("Очистить"), this);
    clear->setObjectName(QStringLiteral("FilterClear"));
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("FilterCancel"));
    row->addWidget(ok);
    row->addWidget(clear);
    row->addWidget(cancel);
    v->addLayout(row);
    connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
    connect(clear, &QPushButton::clicked, this, [this] { ClearColumn(); });
    connect(cancel, &QPushButton::clicked, this, [this] { hide(); });
    // Setting a check state emits itemChanged again from inside this handler, so updating_ stops
    // the recursion. Row 0 stands for all values: ticking it ticks the rest, and unticking one of
    // three values unticks row 0.
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) {
        if (updating_) return;
        updating_ = true;
        if (list_->row(it) == 0) {
            for (int i = 1; i < list_->count(); ++i) list_->item(i)->setCheckState(it->checkState());
        } else {
            bool all = true;
            for (int i = 1; i < list_->count(); ++i) all = all && list_->item(i)->checkState() == Qt::Checked;
            list_->item(0)->setCheckState(all ? Qt::Checked : Qt::Unchecked);
        }
        updating_ = false;
    });
    resize(220, 260);
}

void PivotFilterPopup::Open(int col, const QPoint& global) {
    // A column of many distinct values takes a while to list.
    nb::QtBusyCursor hourglass;
    const nb::BusyScope busy(&hourglass);
    col_ = col;
    // Adding items and setting their ticks would otherwise run the itemChanged handler on a
    // half-filled list.
    updating_ = true;
    list_->clear();
    keys_.clear();
    PivotData& d = grid_->Data();
    // An empty key list means the column has no filter, so every value starts ticked.
    const std::vector<std::uint64_t> now = d.FilterKeys(col);
    auto* all = new QListWidgetItem(QStringLiteral("(Все)"), list_);
    all->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    bool every = true;
    for (const FilterValue& v : d.DistinctValues(col)) {
        auto* it = new QListWidgetItem(
            v.text.empty() ? QStringLiteral("(пусто)") : QString::fromStdString(ReplaceCount(v.text)), list_);
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        const bool on = now.empty() || std::find(now.begin(), now.end(), v.key) != now.end();
        every = every && on;
        it->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        // Kept in step with the list: keys_[i] belongs to list row i + 1, because row 0 is the
        // "(Все)" item.
        keys_.push_back(v.key);
    }
    all->setCheckState(every ? Qt::Checked : Qt::Unchecked);
    updating_ = false;
    move(global);
    show();
    list_->setFocus();
}

void PivotFilterPopup::Accept() {
    std::vector<std::uint64_t> keep;
    for (int i = 1; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked) keep.push_back(keys_[static_cast<std::size_t>(i - 1)]);
    hide();
    if (col_ < 0) return;
    // An empty list stands for no filter, so three ticked out of three is passed as none, not as
    // three keys.
    if (keep.size() == keys_.size()) keep.clear();
    // Nothing ticked would show nothing: the same as no filter on the column.
    grid_->SetColumnFilter(col_, keep);
}

void PivotFilterPopup::ClearColumn() {
    hide();
    if (col_ >= 0) grid_->SetColumnFilter(col_, {});
}

}   // namespace nb::pivot
