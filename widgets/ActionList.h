#pragma once
// The action list a window carries: named commands that the main window finds by name.
// The class name seen by the meta-object system is exactly "TActionList" (hence no namespace),
// because the main window recognises action lists by that name.

#include <QAction>
#include <QKeySequence>
#include <QObject>

#include <functional>
#include <map>

class QWidget;

class TActionList : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(QObject* sender)>;
    using UpdateHandler = std::function<void(QAction* action)>;

    // The list is a child of the window it belongs to; its actions are added to that window
    // so that their shortcuts work while the window has the focus.
    explicit TActionList(QWidget* owner, const QString& name = QStringLiteral("ActionList1"));

    // A new action named `name` (its object name), with caption, hint (status tip and tool
    // tip) and optional shortcut. `execute` is its execute handler.
    QAction* Add(const QString& name, const QString& caption, const QString& hint = QString(),
                 const Handler& execute = Handler(), const QKeySequence& shortcut = QKeySequence());

    // Sets the update handler of an action, run by RunUpdates().
    void SetUpdate(QAction* action, UpdateHandler update);

    // Actions of the list in order (its QAction children).
    QList<QAction*> Actions() const;
    // The first action whose name equals `name` exactly (case-sensitive), or null.
    QAction* Find(const QString& name) const;

    // Runs the update handler of every action of the list.
    void RunUpdates();

    // Runs the execute handler of `action` directly with `sender` as the sender, whatever the
    // action's enabled state: a handler set with Add, or else the action's triggered() slots.
    static void Execute(QAction* action, QObject* sender);

private:
    QWidget* owner_;
    std::map<QAction*, Handler> handlers_;
    std::map<QAction*, UpdateHandler> updates_;
};
