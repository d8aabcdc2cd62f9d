/*
 * Builds windows from lists of names, one action list per entry, and appends each executed action
 * to `runs`, while static counters track windows made and destroyed so tests can compare them.
 */
#include "tests/app/TestForms.h"

int TTestChildForm::made = 0;
int TTestChildForm::destroyedCount = 0;

TTestChildForm::TTestChildForm(const QList<QStringList>& lists, QWidget* parent) : QWidget(parent), serial(++made) {
    setWindowTitle(QStringLiteral("Тестовое окно %1").arg(serial));
    int n = 0;
    for (const QStringList& names : lists) {
        auto* list = new TActionList(this, QStringLiteral("ActionList%1").arg(++n));
        const QString listName = list->objectName();
        for (const QString& name : names) {
            // `listName` and `name` are captured by value because the callback outlives the loop
            // variables.
            QAction* a = list->Add(name, name, name, [this, listName, name](QObject* sender) {
                runs.push_back({listName, name, sender});
            });
            a->setEnabled(false);   // the main window does not consult the child's own state
        }
        actionLists << list;
    }
}

TTestChildForm::~TTestChildForm() { ++destroyedCount; }
