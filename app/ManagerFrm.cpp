#include "app/ManagerFrm.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "app/MainFrm.h"
#include "app/Messages.h"
#include "app/OpenCommands.h"
#include "widgets/FormStorage.h"
#include "widgets/ProgramFont.h"

namespace nb {

void ManagerTree::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    // The first press of a double click on empty space has taken the selection away, but the
    // node clicked before is still the current one.
    QTreeWidgetItem* node = itemAt(event->position().toPoint());
    emit DoubleClicked(node ? node : currentItem());
}

void ManagerTree::keyPressEvent(QKeyEvent* event) {
    // Return and the keypad's Enter open the current node, the keyboard's way to a window. A
    // node being renamed takes the key in its own editor and opens nothing.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && state() != EditingState) {
        event->accept();
        if (QTreeWidgetItem* node = currentItem()) emit ReturnPressed(node);
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

}   // namespace nb

namespace {

// The open commands with a node, in the manager's order.
const std::vector<const nb::OpenCommandDef*>& Nodes() {
    // Built on the first call and then shared; the pointers stay good because kOpenCommands has
    // static storage. Pivot is the eighth row of the table, but its nodePlace 0 puts it first
    // here, while Manager, with a null node, is left out.
    static const std::vector<const nb::OpenCommandDef*> nodes = [] {
        std::vector<const nb::OpenCommandDef*> n;
        for (const nb::OpenCommandDef& c : nb::kOpenCommands)
            if (c.node) n.push_back(&c);
        std::sort(n.begin(), n.end(), [](auto* a, auto* b) { return a->nodePlace < b->nodePlace; });
        return n;
    }();
    return nodes;
}

}   // namespace

const QStringList& TManagerForm::NodeTexts() {
    static const QStringList texts = [] {
        QStringList t;
        for (const nb::OpenCommandDef* n : Nodes()) t << QString::fromUtf8(n->node);
        return t;
    }();
    return texts;
}

TManagerForm::TManagerForm(TMainForm* mainForm, QWidget* parent) : QWidget(parent), mainForm_(mainForm) {
    setObjectName(QStringLiteral("ManagerForm"));
    setWindowTitle(nb::kManagerTitle);
    setFont(nb::ProgramPixelFont(10));
    resize(299, 225);

    TreeView1 = new nb::ManagerTree(this);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setColumnCount(1);
    TreeView1->setHeaderHidden(true);
    TreeView1->setIndentation(19);
    TreeView1->setRootIsDecorated(false);
    TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Label editing as in any tree: F2, or a click on the selected node.
    TreeView1->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    for (const QString& text : NodeTexts()) {
        auto* item = new QTreeWidgetItem(TreeView1, QStringList{text});
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TreeView1);
    connect(TreeView1, &nb::ManagerTree::DoubleClicked, this, &TManagerForm::TreeView1DblClick);
    connect(TreeView1, &nb::ManagerTree::ReturnPressed, this, &TManagerForm::TreeView1DblClick);

    FormStorage1 = new nb::FormStorage(this, mainForm_->NormbookIniFile(), QStringLiteral("TManagerForm"));
    FormStorage1->setObjectName(QStringLiteral("FormStorage1"));
    FormStorage1->AddStoredProp(QStringLiteral("TreeView1.Font"));
    FormStorage1->SetDialogs(mainForm_->Dialogs());
    FormStorage1->OnRestorePlacement = [this] { FormStorage1RestorePlacement(); };
}

void TManagerForm::FormStorage1RestorePlacement() {
    // The window takes the stored tree font and the tree follows the window's font from now
    // on, so the font and colour commands reach the tree and the store keeps them.
    nb::WindowTakesControlFont(this, TreeView1);
}

void TManagerForm::TreeView1DblClick(QTreeWidgetItem* node) {
    if (!node) node = TreeView1->currentItem();
    if (!node) return;
    const QString text = node->text(0);
    for (const nb::OpenCommandDef* n : Nodes()) {
        if (text == QString::fromUtf8(n->node)) {
            mainForm_->OpenExecute(n->command);
            return;
        }
    }
}

void TManagerForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system; only a show made by the program resets
    // the settings file.
    if (!event->spontaneous()) mainForm_->SetIniFile();   // FormShow
}
