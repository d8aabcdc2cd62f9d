#pragma once
// The form manager: a small child window listing the program's working windows by name;
// a double click on a name opens that window.

#include <QTreeWidget>
#include <QWidget>

class TMainForm;

namespace nb {
class FormStorage;

// The manager's tree; tells when it has been double-clicked anywhere, with the node under the
// pointer or, on empty space, the current node (null when there is none), and when Return or
// Enter is pressed on the current node.
class ManagerTree : public QTreeWidget {
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;
signals:
    void DoubleClicked(QTreeWidgetItem* node);
    void ReturnPressed(QTreeWidgetItem* node);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
}   // namespace nb

class TManagerForm : public QWidget {
    Q_OBJECT
public:
    explicit TManagerForm(TMainForm* mainForm, QWidget* parent = nullptr);

    nb::ManagerTree* TreeView1 = nullptr;
    nb::FormStorage* FormStorage1 = nullptr;   // "Normbook.INI", with "TreeView1.Font"

    // The node texts in their order; they are the only link from a node to its window.
    static const QStringList& NodeTexts();

    // Opens the window of `node` (null: the current node), found by its exact text.
    void TreeView1DblClick(QTreeWidgetItem* node = nullptr);
    void FormStorage1RestorePlacement();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TMainForm* mainForm_;
};
