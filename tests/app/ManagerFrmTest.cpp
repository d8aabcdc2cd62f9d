// The form manager: its nodes, opening windows by the exact node text, renaming nodes.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <map>

#include "app/ManagerFrm.h"
#include "app/Messages.h"
#include "app/OpenCommands.h"
#include "tests/support/qt/MainWindowFixture.h"
#include "widgets/FormStorage.h"

namespace apptest {
namespace {

using MainFormFixture = nbtest::MainWindowFixture;
using nbtest::Flush;

// Feeds clicks, keys and direct handler calls to the form manager and checks which window they
// open. The nine window classes behind its nodes are registered as factories that return plain
// widgets and count their calls in made. Opening a window takes the activation from the manager,
// so the tests bring it back through OpenExecute before sending more input. The manager and tree
// pointers hold until a test closes the manager.
class ManagerTest : public MainFormFixture {
protected:
    void SetUp() override {
        MainFormFixture::SetUp();
        for (const char* cls : {"TPivotForm", "TDepartForm", "TCrewForm", "TCrewListForm", "TDevTypeForm",
                                "TDevRepForm", "TRepCathForm", "TNormStateForm", "TSpravForm"}) {
            const QString name = QString::fromLatin1(cls);
            // name is captured by value because the loop variable is gone by the time the factory
            // runs. It also becomes the window title, which lets a test recognise the active
            // window.
            main->RegisterChildForm(name, [this, name] {
                made[name]++;
                auto* w = new QWidget;
                w->setWindowTitle(name);
                return w;
            });
        }
        main->show();
        main->activateWindow();
        manager = qobject_cast<TManagerForm*>(main->ActiveChild());
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can use
        // manager and tree without checking them.
        ASSERT_NE(manager, nullptr);
        tree = manager->TreeView1;
    }

    // Compares the whole text with its case, so "бригады" does not find "Бригады". The result is
    // null when no node matches.
    QTreeWidgetItem* Node(const QString& text) {
        const auto found = tree->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    // What a mouse sends: press, release, then a press that is a double click, and its release.
    void DoubleClickAt(QPoint at) {
        // An item view receives its mouse input on the viewport, so the events go there and the
        // point is in viewport coordinates, as visualItemRect returns it.
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    }
    void DoubleClick(QTreeWidgetItem* item) { DoubleClickAt(tree->visualItemRect(item).center()); }
    void Click(QTreeWidgetItem* item) {
        const QPoint at = tree->visualItemRect(item).center();
        QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    }
    // Sums the openings over all classes. Checked next to a single class's count, it exposes a
    // wrong window opened in addition to the right one.
    int Total() const {
        int n = 0;
        for (const auto& [k, v] : made) n += v;
        return n;
    }

    std::map<QString, int> made;
    TManagerForm* manager = nullptr;
    QTreeWidget* tree = nullptr;
};

TEST_F(ManagerTest, NineNodesInTheirOrder) {
    EXPECT_EQ(manager->windowTitle(), nb::kManagerTitle);
    // This is the size of the frame around the manager, not of the form inside it.
    EXPECT_EQ(SubOf(manager)->size(), QSize(299, 225));
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        texts << tree->topLevelItem(i)->text(0);
        EXPECT_EQ(tree->topLevelItem(i)->childCount(), 0);
    }
    EXPECT_EQ(texts, (QStringList{"Сводная таблица тарификаций", "Подразделения", "Бригады", "Состав бригады",
                                  "Оборудование", "Ремонты", "Тарификации", "Штатные нормативы", "Справочники"}));
    EXPECT_EQ(tree->indentation(), 19);
    EXPECT_EQ(manager->FormStorage1->IniFileName(), main->NormbookIniFile());
    EXPECT_EQ(manager->FormStorage1->StoredProps(), QStringList{"TreeView1.Font"});
}

TEST_F(ManagerTest, DoubleClickOpensTheNodeUnderThePointerOrOnEmptySpaceTheCurrentOne) {
    DoubleClick(Node("Бригады"));
    EXPECT_EQ(made["TCrewForm"], 1);
    EXPECT_EQ(Total(), 1);
    EXPECT_EQ(main->ActiveChild()->windowTitle(), QStringLiteral("TCrewForm"));

    // A click on a node, then a double click on the empty space below the last one: the press
    // there takes the selection away, and the node clicked before, still the current one, opens.
    main->OpenExecute(nb::OpenCommand::Manager);
    const QRect last = tree->visualItemRect(tree->topLevelItem(tree->topLevelItemCount() - 1));
    // Makes sure there is empty space to click: the point lies 15 pixels below the last node, and
    // a viewport too short for that would make the steps below meaningless.
    ASSERT_LT(last.bottom() + 20, tree->viewport()->height());
    const QPoint below(20, last.bottom() + 15);
    Click(Node("Оборудование"));
    DoubleClickAt(below);
    EXPECT_EQ(made["TDevTypeForm"], 1);
    EXPECT_EQ(Total(), 2);

    // A double click on a node opens that node, whatever was current before.
    main->OpenExecute(nb::OpenCommand::Manager);
    // Leaves another node current on purpose. If the double click opened the current node instead
    // of the one under the pointer, TDevRepForm would stay at 0.
    Click(Node("Оборудование"));
    DoubleClick(Node("Ремонты"));
    EXPECT_EQ(made["TDevRepForm"], 1);
    EXPECT_EQ(Total(), 3);

    // No current node: a double click on empty space opens nothing.
    main->OpenExecute(nb::OpenCommand::Manager);
    // With no current node there is nothing to fall back on, so the total stays at the 3 windows
    // opened so far.
    tree->setCurrentItem(nullptr);
    DoubleClickAt(below);
    EXPECT_EQ(Total(), 3);
}

TEST_F(ManagerTest, ReturnAndKeypadEnterOpenTheCurrentNode) {
    // Keys typed at once after a click on a node.
    Click(Node("Бригады"));
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(made["TCrewForm"], 1);
    EXPECT_EQ(Total(), 1);
    EXPECT_EQ(main->ActiveChild()->windowTitle(), QStringLiteral("TCrewForm"));

    // Arrows move to another node; the keypad's Enter opens it.
    main->OpenExecute(nb::OpenCommand::Manager);
    Click(Node("Оборудование"));
    // Moves from "Оборудование" to the next node, "Ремонты", so TDevRepForm is the one expected.
    // Key_Enter is a different key code from Key_Return and has to be handled as well.
    QTest::keyClick(tree, Qt::Key_Down);
    QTest::keyClick(tree, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(made["TDevRepForm"], 1);
    EXPECT_EQ(Total(), 2);

    // No current node: nothing opens.
    main->OpenExecute(nb::OpenCommand::Manager);
    tree->setCurrentItem(nullptr);
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(Total(), 2);
}

TEST_F(ManagerTest, EveryNodeCallsItsOwnOpenHandler) {
    const std::pair<const char*, const char*> nodes[] = {{"Сводная таблица тарификаций", "TPivotForm"},
                                                         {"Подразделения", "TDepartForm"},
                                                         {"Бригады", "TCrewForm"},
                                                         {"Состав бригады", "TCrewListForm"},
                                                         {"Оборудование", "TDevTypeForm"},
                                                         {"Ремонты", "TDevRepForm"},
                                                         {"Тарификации", "TRepCathForm"},
                                                         {"Штатные нормативы", "TNormStateForm"},
                                                         {"Справочники", "TSpravForm"}};
    // Makes the node current and calls the handler directly, leaving mouse handling out. Since no
    // class repeats, each count must be 1 and the total 9; a node wired to another's window would
    // break both its own count and that one's.
    for (const auto& [text, cls] : nodes) {
        SCOPED_TRACE(cls);
        tree->setCurrentItem(Node(QString::fromUtf8(text)));
        manager->TreeView1DblClick();
        EXPECT_EQ(made[QString::fromLatin1(cls)], 1);
    }
    EXPECT_EQ(Total(), 9);
}

TEST_F(ManagerTest, ARenamedNodeOpensNothingAndTheNextManagerHasTheDesignedTexts) {
    QTreeWidgetItem* crews = Node("Бригады");
    tree->setFocus();
    tree->setCurrentItem(crews);
    QTest::keyClick(tree, Qt::Key_F2);   // in-place label editing
    // The label editor is a child of the viewport and exists only while a label is being edited,
    // so finding it shows that F2 started the renaming.
    auto* editor = tree->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("бригады"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Retried because the new text may reach the node after the key event has returned.
    QTRY_COMPARE(crews->text(0), QStringLiteral("бригады"));
    EXPECT_EQ(Total(), 0);   // the Return that ends the renaming opens nothing

    // The new text differs from the designed one in a single letter's case, which is enough for
    // the exact comparison to find no window for it.
    DoubleClick(crews);
    EXPECT_EQ(Total(), 0);

    CloseChild(manager);
    main->OpenExecute(nb::OpenCommand::Manager);
    auto* again = qobject_cast<TManagerForm*>(main->ActiveChild());
    ASSERT_NE(again, nullptr);
    // The old manager and its tree are gone, so the new one is read through again. Index 2 is the
    // place of "Бригады" in the designed order, and its original text shows that the renaming was
    // not stored.
    EXPECT_EQ(again->TreeView1->topLevelItem(2)->text(0), QStringLiteral("Бригады"));
}

TEST_F(ManagerTest, ShowingTheManagerPointsTheMainStoreBack) {
    main->FormStorage1->SetIniFileName(dir.filePath("other.ini"));
    // The manager has to be closed first, so that the next command builds and shows a new one
    // instead of activating the window already open.
    CloseChild(manager);
    main->OpenExecute(nb::OpenCommand::Manager);
    EXPECT_EQ(main->FormStorage1->IniFileName(), main->MainIniFile());
}

}   // namespace
}   // namespace apptest
