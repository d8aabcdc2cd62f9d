/*
 * Keeps a window's commands as QAction children, with execute and update handlers in maps keyed by
 * action pointer. A triggered signal looks up the handler and passes the action itself as sender,
 * while Execute finds the same map through the action's parent and passes the caller's sender.
 * RunUpdates walks the children and calls the update handlers that are set.
 */
#include "widgets/ActionList.h"

#include <QWidget>

TActionList::TActionList(QWidget* owner, const QString& name) : QObject(owner), owner_(owner) { setObjectName(name); }

QAction* TActionList::Add(const QString& name, const QString& caption, const QString& hint, const Handler& execute,
                          const QKeySequence& shortcut) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    if (!hint.isEmpty()) {
        a->setStatusTip(hint);
        a->setToolTip(hint);
    }
    if (!shortcut.isEmpty()) {
        a->setShortcut(shortcut);
        // Fires only while the focus is in the owner or its children, so two windows can share a
        // key.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    if (execute) {
        handlers_[a] = execute;
        connect(a, &QAction::triggered, this, [this, a] {
            auto it = handlers_.find(a);
            if (it != handlers_.end()) it->second(a);
        });
    }
    // Entries go with their action; a stale one could attach to a later action allocated at the
    // same address.
    connect(a, &QObject::destroyed, this, [this, a] {
        handlers_.erase(a);
        updates_.erase(a);
    });
    if (owner_) owner_->addAction(a);
    return a;
}

void TActionList::SetUpdate(QAction* action, UpdateHandler update) {
    if (action) updates_[action] = std::move(update);
}

QList<QAction*> TActionList::Actions() const { return findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly); }

QAction* TActionList::Find(const QString& name) const {
    for (QAction* a : Actions())
        if (a->objectName() == name) return a;
    return nullptr;
}

void TActionList::RunUpdates() {
    for (QAction* a : Actions()) {
        auto it = updates_.find(a);
        if (it != updates_.end() && it->second) it->second(a);
    }
}

void TActionList::Execute(QAction* action, QObject* sender) {
    if (!action) return;
    if (auto* list = qobject_cast<TActionList*>(action->parent())) {
        auto it = list->handlers_.find(action);
        // triggered() is connected to this handler too, so going on to the emit would run it
        // twice.
        if (it != list->handlers_.end()) {
            if (it->second) it->second(sender);
            return;
        }
    }
    // An action wired only through its signal: call its slots directly. QAction::trigger()
    // would refuse a disabled action, and the child's own enabled state is not consulted here.
    Q_EMIT action->triggered(action->isChecked());
}
