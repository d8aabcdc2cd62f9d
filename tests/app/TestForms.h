#pragma once
// Child windows made for the tests: action lists with chosen command names, and editors bound
// to a table.

#include <QLineEdit>
#include <QWidget>

#include <vector>

#include "widgets/ActionList.h"
#include "widgets/DataBoundControl.h"

namespace nb {
class Table;
}

// A child window with one action list per entry of `lists`, each holding actions of those
// names; every execution is recorded with the list's name and the sender.
class TTestChildForm : public QWidget {
    Q_OBJECT
public:
    struct Run {
        QString list;
        QString action;
        QObject* sender;
    };

    explicit TTestChildForm(const QList<QStringList>& lists = {}, QWidget* parent = nullptr);
    ~TTestChildForm() override;

    std::vector<Run> runs;
    QList<TActionList*> actionLists;
    int serial;

    static int made;
    static int destroyedCount;
};

// A single-line editor showing a field of a table.
class BoundLineEdit : public QLineEdit, public nb::DataBoundControl {
    Q_OBJECT
public:
    explicit BoundLineEdit(nb::Table* table, QWidget* parent = nullptr) : QLineEdit(parent), table_(table) {}
    nb::Table* BoundTable() const override { return table_; }

private:
    nb::Table* table_;
};
