#include "app/ManagerFrm.h"

#include <QShowEvent>
#include <QVBoxLayout>

#include "app/MainFrm.h"
#include "widgets/FormStorage.h"
#include "widgets/ProgramFont.h"

namespace nb {

void ManagerTree::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    emit DoubleClicked();
}

} // namespace nb

namespace {

struct Node {
    const char* text;
    void (TMainForm::*open)();
};

const Node kNodes[] = {
    {"Сводная таблица тарификаций", &TMainForm::OpenPivotExecute},
    {"Подразделения", &TMainForm::OpenDepartExecute},
    {"Бригады", &TMainForm::OpenCrewExecute},
    {"Состав бригады", &TMainForm::OpenCrewListExecute},
    {"Оборудование", &TMainForm::OpenDevTypeExecute},
    {"Ремонты", &TMainForm::OpenDevRepExecute},
    {"Тарификации", &TMainForm::OpenRepCathExecute},
    {"Штатные нормативы", &TMainForm::OpenNormStateExecute},
    {"Справочники", &TMainForm::OpenSpravExecute},
};

} // namespace

const QStringList& TManagerForm::NodeTexts() {
    static const QStringList texts = [] {
        QStringList t;
        for (const Node& n : kNodes) t << QString::fromUtf8(n.text);
        return t;
    }();
    return texts;
}

TManagerForm::TManagerForm(TMainForm* mainForm, QWidget* parent) : QWidget(parent), mainForm_(mainForm) {
    setObjectName(QStringLiteral("ManagerForm"));
    setWindowTitle(QStringLiteral("Менеджер форм"));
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

void TManagerForm::TreeView1DblClick() {
    const QList<QTreeWidgetItem*> selected = TreeView1->selectedItems();
    if (selected.isEmpty()) return;
    const QString text = selected.first()->text(0);
    for (const Node& n : kNodes) {
        if (text == QString::fromUtf8(n.text)) {
            (mainForm_->*n.open)();
            return;
        }
    }
}

void TManagerForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) mainForm_->SetIniFile();   // FormShow
}
