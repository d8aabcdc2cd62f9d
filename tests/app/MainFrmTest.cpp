// The main window: its commands, menus and toolbar, opening child windows, the dispatch of
// "Swap" and "Print", the record commands, window commands, help and the exit question.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include "app/ImageList.h"
#include "app/ManagerFrm.h"
#include "app/Messages.h"
#include "app/OpenCommands.h"
#include "data/DMFrm.h"
#include "data/table/Table.h"
#include "tests/app/TestForms.h"
#include "tests/support/qt/MainWindowFixture.h"
#include "widgets/FormStorage.h"

namespace apptest {
namespace {

using Fixture = nbtest::MainWindowFixture;
using nbtest::Flush;

// Drives a main window through its public commands and widgets and checks the results where they
// surface: widget state, the ini files, the logged dialogs and the files asked to be opened.
// Fixture supplies main, dir, dialogs and the other names used here without a declaration. Tests
// that need extra child windows register a factory or add a widget first, then call UpdateActions
// before reading enabled states, because those follow the active child window and its table.
// Entries in dialogs.log pile up until Clear, so an expected log size is a running total.
QAction* ActionNamed(TMainForm& m, const char* name) {
    for (QAction* a : m.ActionList1->Actions())
        if (a->objectName() == QLatin1String(name)) return a;
    // A null result lets the caller's ASSERT_NE stop under the command's trace name, before the
    // pointer is used to read properties.
    return nullptr;
}

// ---- title, settings file ---------------------------------------------------------------

TEST_F(Fixture, TitleAndSettingsFileAreSetAtCreation) {
    // The leading space is part of the expected title, as the comparison is character for
    // character.
    EXPECT_EQ(main->windowTitle(),
              QStringLiteral(" Orvane Normbook 1.0 - Учет нормативов по обслуживанию оборудования"));
    EXPECT_EQ(main->MainIniFile(), dir.filePath("Normbook.ini"));
    EXPECT_EQ(main->FormStorage1->IniFileName(), main->MainIniFile());
    EXPECT_EQ(main->FormStorage1->IniSection(), QStringLiteral("TMainForm"));
    // This path differs from MainIniFile only in the case of its extension. Where file names are
    // case-sensitive these are two files; elsewhere they are one, and the class-name sections keep
    // the main window's values apart from its children's.
    EXPECT_EQ(main->NormbookIniFile(), dir.filePath("Normbook.INI"));

    // SetIniFile points the store back at the main settings file.
    main->FormStorage1->SetIniFileName(dir.filePath("elsewhere.ini"));
    main->SetIniFile();
    EXPECT_EQ(main->FormStorage1->IniFileName(), main->MainIniFile());
    // The key is given without a section and is expected under TMainForm/. Reading it through a
    // separate QSettings on MainIniFile shows where it went: had the store still pointed at
    // elsewhere.ini, the value would be missing here.
    main->Settings().WriteString("LocalVersion", "True");
    EXPECT_EQ(QSettings(main->MainIniFile(), QSettings::IniFormat).value("TMainForm/LocalVersion").toString(),
              QStringLiteral("True"));
}

// ---- commands, menus, toolbar --------------------------------------------------------------

TEST_F(Fixture, CommandsCarryTheirCategoryCaptionHintShortcutAndIcon) {
    struct Case {
        const char* name;
        const char* category;
        const char* caption;
        const char* hint;
        // Key text as QKeySequence parses it. An empty string gives an empty sequence, so those
        // rows also check that the command has no shortcut.
        const char* shortcut;
        // Index of the command's image. -1 means none and is still expected as the ImageIndex
        // property, while 0 is a real image, used by EditCut1.
        int icon;
    };
    // A sample of 20 commands out of the 38 counted below. A new command therefore changes the
    // expected count even when it gets no row here.
    const Case cases[] = {
        {"OpenDepart", "Open", "Подразделения", "Таблица подразделений", "", 34},
        {"OpenCrew", "Open", "Список бригад", "Таблица бригад", "", 34},
        {"OpenManager", "Open", "Менеджер форм", "Открыть менеджер форм", "", 7},
        {"PreviewAction", "View", "Предварительный просмиотр", "Просмотреть отчет", "", 9},
        {"PrinterSetupAction", "File", "Параметры страницы", "Настроить параметры страницы", "", -1},
        {"SwapTable", "View", "Таблица/Форма", "В виде таблицы", "", -1},
        {"OpenHelp", "File", "Справка", "Запустить справку", "F1", 54},
        {"HelpAbout1", "Help", "О программе", "Информация от разработчика", "", -1},
        {"EditCut1", "Edit", "Вырезать", "Вырезать в буфер", "Ctrl+X", 0},
        {"EditCopy1", "Edit", "Копировать", "Копировать в буфер", "Ctrl+C", 1},
        {"EditPaste1", "Edit", "Вставить", "Вставить из буфера", "Ctrl+V", 2},
        {"WindowTileHorizontal1", "Window", "Горизонтально", "Расположить горизонтально", "", 15},
        {"WindowMinimizeAll1", "Window", "Свернуть все", "Свернуть все окна", "", -1},
        {"DataSetEdit1", "Dataset", "Редакт.", "Редактировать запись", "", 27},
        {"DataSetDelete1", "Dataset", "Удалить", "Удалить запись", "", 26},
        {"DataSetCancel1", "Dataset", "Отменить", "Отменить изменения", "", 29},
        {"FontEdit1", "Dialog", "Шрифт", "Font Select", "", 42},
        {"ColorSelect1", "Dialog", "Цвет шрифта", "Color Select", "", 44},
        {"ImportEquipment", "File", "Импорт оборудования из таблицы…",
         "Добавить в текущую бригаду оборудование, ремонты и нормы времени из таблицы", "", -1},
        {"ExportEquipment", "File", "Экспорт оборудования в таблицу…",
         "Записать оборудование, ремонты и нормы времени текущей бригады в таблицу", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QAction* a = ActionNamed(*main, c.name);
        // A missing command ends the whole test here, so the rows after it are not checked in that
        // run.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->property("Category").toString(), QString::fromUtf8(c.category));
        EXPECT_EQ(a->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(a->statusTip(), QString::fromUtf8(c.hint));
        EXPECT_EQ(a->toolTip(), QString::fromUtf8(c.hint));
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(c.shortcut)));
        EXPECT_EQ(a->property("ImageIndex").toInt(), c.icon);
        // Ties the index to the picture in both directions: -1 must leave the icon null, and 0 or
        // more must give one, so an index without a loaded image fails.
        EXPECT_EQ(a->icon().isNull(), c.icon < 0);
    }
    EXPECT_EQ(main->ActionList1->Actions().size(), 38);
    // The highest index in the table is 54, which needs at least 55 images counted from zero.
    EXPECT_GE(main->ImageList1.size(), 55);
}

// Flattens one menu level into strings that can be compared as a list: "-" for a separator, the
// title in brackets for a submenu, the plain text otherwise. A submenu's own items are not
// included; the caller fetches them through SubMenu.
QStringList Items(QMenu* m) {
    QStringList items;
    for (QAction* a : m->actions()) {
        if (a->isSeparator())
            items << "-";
        else if (a->menu())
            items << "[" + a->text() + "]";
        else
            items << a->text();
    }
    return items;
}

// Looks among the direct items of the menu and compares the whole title. An ordinary item with the
// same text is passed over because it has no menu.
QMenu* SubMenu(QMenu* m, const QString& title) {
    for (QAction* a : m->actions())
        if (a->menu() && a->text() == title) return a->menu();
    return nullptr;
}

TEST_F(Fixture, MenusHoldTheirItemsInOrder) {
    // Titles and menus are filled in the same pass, so index i means the same menu in both:
    // menus[0] is "Файл" and menus[5] is "Окно".
    QStringList titles;
    QList<QMenu*> menus;
    for (QAction* a : main->menuBar()->actions()) {
        titles << a->text();
        menus << a->menu();
    }
    EXPECT_EQ(titles, (QStringList{"Файл", "Правка", "Вид", "Данные", "Сервис", "Окно", "Справка"}));

    // The spreadsheet commands follow the menu's first items, which keep their places.
    EXPECT_EQ(Items(menus[0]),
              (QStringList{"[Открыть]", "Параметры страницы", "Предварительный просмиотр", "-", "Выход", "-",
                           "Импорт оборудования из таблицы…", "Экспорт оборудования в таблицу…"}));
    QMenu* open = SubMenu(menus[0], "Открыть");
    ASSERT_NE(open, nullptr);
    // The hint of a submenu sits on the action that represents it in the parent menu, not on the
    // menu's items.
    EXPECT_EQ(open->menuAction()->statusTip(), QStringLiteral("Открыть"));
    EXPECT_EQ(Items(open), (QStringList{"Подразделения", "Список бригад", "Состав бригады", "Оборудование", "Ремонты",
                                        "Тарификации ремонтов", "Штатные нормативы", "Сводная таблица тарификаций",
                                        "Справочники", "-", "Менеджер форм"}));
    EXPECT_EQ(Items(menus[1]), (QStringList{"Отменить", "-", "Вырезать", "Копировать", "Вставить", "Выделить все"}));
    EXPECT_EQ(Items(menus[2]), (QStringList{"Таблица/Форма", "Отчет"}));
    EXPECT_EQ(main->ViewReportItem->statusTip(), QStringLiteral("Просмотреть отчет"));
    EXPECT_EQ(Items(menus[3]), (QStringList{"[Запись]"}));
    EXPECT_EQ(Items(SubMenu(menus[3], "Запись")),
              (QStringList{"Первая", "Предыдущая", "Следующая", "Последняя", "Добавить", "Редакт.", "Удалить",
                           "Принять", "Отменить"}));
    EXPECT_EQ(Items(menus[4]), (QStringList{"Шрифт", "Цвет шрифта"}));
    // Read before the main window is shown, so there is no child window yet and the list ends
    // after its five fixed items.
    EXPECT_EQ(Items(menus[5]),
              (QStringList{"Каскад", "Горизонтально", "Вертикально", "Свернуть все", "Выстроить все"}));
    EXPECT_EQ(Items(menus[6]), (QStringList{"Справка", "-", "О программе"}));

    // The window menu lists the open child windows when it opens.
    main->show();   // opens the form manager
    // Emitting the signal by hand makes the menu refresh its window list without popping up, which
    // would need a user to dismiss it.
    emit menus[5]->aboutToShow();
    // mid(5) drops the five fixed items checked above. What is left is the separator and one
    // numbered entry, with & marking the digit as its mnemonic.
    EXPECT_EQ(Items(menus[5]).mid(5), (QStringList{"-", "&1 Менеджер форм"}));
}

TEST_F(Fixture, ToolbarButtonsAndStatusBar) {
    QStringList buttons;
    for (QAction* a : main->ToolBar1->actions()) {
        QWidget* w = main->ToolBar1->widgetForAction(a);
        // Pairs the widget's object name with the command behind it, so a button wired to the
        // wrong command shows up as well as a wrong order. A separator has no command to name and
        // becomes "|", as in "ToolButton3=|".
        buttons << (w ? w->objectName() : QString()) + "=" + (a->isSeparator() ? "|" : a->objectName());
    }
    EXPECT_EQ(buttons, (QStringList{"ToolButton1=OpenManager", "ToolButton2=OpenPivot", "ToolButton3=|",
                                    "ToolButton4=EditCut1", "ToolButton5=EditCopy1", "ToolButton6=EditPaste1",
                                    "ToolButton7=|", "ToolButton8=OpenHelp"}));
    // Both heights are read before the window is shown, so they have to be set at creation and not
    // by a first layout.
    EXPECT_EQ(main->ToolBar1->height(), 29);
    EXPECT_EQ(main->StatusBar1->height(), 15);

    // The hint of the button under the mouse shows in the status bar.
    main->show();
    QWidget* button = main->ToolBar1->findChild<QToolButton*>("ToolButton2");
    ASSERT_NE(button, nullptr);
    QTest::mouseMove(button);
    // The hint arrives through hover events, so the comparison is retried while the event loop
    // runs. ToolButton2 belongs to OpenPivot, whose hint is expected although no pivot window
    // class is registered in this test.
    QTRY_COMPARE(main->StatusBar1->currentMessage(), QStringLiteral("Сводная таблица тарификаций"));
}

// Only the form manager's toolbar button shows its tooltip; the other toolbar buttons show
// their hint in the status bar alone, and tool buttons elsewhere keep their tooltips.
TEST_F(Fixture, OnlyTheFormManagersToolbarButtonShowsATooltip) {
    main->show();
    auto* elsewhere = new QToolButton;
    // The button itself is the child window, which gives a QToolButton in the same main window but
    // outside ToolBar1. A rule that silenced tool buttons in general would fail on it.
    main->AddChildForm(elsewhere);
    elsewhere->setToolTip(QStringLiteral("Кнопка окна"));
    Flush();
    // Asks a widget for its tooltip as a resting mouse would and returns the text, or an empty
    // string when nothing appears. hideText may take effect with a delay, so an earlier tip is
    // waited out for up to two seconds. The "(still shown)" result makes a leftover tip fail the
    // comparison instead of being taken for this widget's own.
    auto tipOf = [](QWidget* w) {
        QToolTip::hideText();
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000)) return QStringLiteral("(still shown)");
        QHelpEvent e(QEvent::ToolTip, w->rect().center(), w->mapToGlobal(w->rect().center()));
        // sendEvent delivers at once, so whether a tip is visible can be read on the next line.
        QApplication::sendEvent(w, &e);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipOf(main->ToolBar1->findChild<QToolButton*>("ToolButton1")), main->OpenManager->toolTip());
    EXPECT_EQ(tipOf(main->ToolBar1->findChild<QToolButton*>("ToolButton2")), QString());
    EXPECT_EQ(tipOf(elsewhere), QStringLiteral("Кнопка окна"));
    QToolTip::hideText();
}

// ---- child windows -------------------------------------------------------------------------

TEST_F(Fixture, OpeningTwiceShowsOneWindowAndClosingMakesTheNextOneFresh) {
    int made = 0;
    // The factory counts its calls in made, which is how the test tells a reused window from a new
    // one. It captures made by reference and so must not be called after this test returns.
    main->RegisterChildForm("TTestChildForm", [&] {
        ++made;
        return new TTestChildForm;
    });
    auto* first = qobject_cast<TTestChildForm*>(main->OpenChildForm("TTestChildForm"));
    ASSERT_NE(first, nullptr);
    // Takes the activation away from the test window. Otherwise the later check that opening it
    // again activates it would hold without anything having happened.
    main->OpenExecute(nb::OpenCommand::Manager);
    EXPECT_NE(main->ActiveChild(), first);

    // The second open returns the existing window and brings it forward without calling the
    // factory, so made stays at 1. The two child windows counted are this one and the manager.
    EXPECT_EQ(main->OpenChildForm("TTestChildForm"), first);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(main->ActiveChild(), first);
    EXPECT_EQ(main->ChildForms().size(), 2);

    EXPECT_FALSE(main->ShowChildForm("ttestchildform"));   // exact class names only
    EXPECT_TRUE(main->ShowChildForm("TManagerForm"));
    EXPECT_EQ(main->ActiveChild()->metaObject()->className(), QByteArray("TManagerForm"));

    // Copied before closing, because first points to a freed object afterwards. The serial number
    // also tells the windows apart reliably: a new object may land at the old address, which would
    // make a pointer comparison misleading.
    const int serial = first->serial;
    const int destroyedBefore = TTestChildForm::destroyedCount;
    CloseChild(first);
    EXPECT_EQ(TTestChildForm::destroyedCount, destroyedBefore + 1);   // it freed itself
    auto* second = qobject_cast<TTestChildForm*>(main->OpenChildForm("TTestChildForm"));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->serial, serial);
    EXPECT_EQ(made, 2);
}

// A child window that refuses to close (a pending edit, say).
class StubbornForm : public QWidget {
public:
    // Keeps a reference to the test's counter, so the count can still be read after the window has
    // been destroyed. The counter must outlive the window.
    explicit StubbornForm(int& asked) : asked(asked) {}
    bool allow = false;
    int& asked;

protected:
    // Counts each request, refused or not, and answers through the event: an ignored close event
    // leaves the window open.
    void closeEvent(QCloseEvent* e) override {
        ++asked;
        if (allow)
            e->accept();
        else
            e->ignore();
    }
};

// Covers three ways out: the window closes itself, it is deleted outright, and it refuses at first
// and agrees later. In each case the frame has to go along with its window, or no empty frame
// would be noticed until the user saw it.
TEST_F(Fixture, AChildWindowThatClosesItselfIsFreedWithItsFrame) {
    auto* self = new TTestChildForm;
    // QPointer turns null when its object is destroyed, so the checks below can ask about freed
    // windows without touching them. They come after Flush because the freeing may happen later
    // than the return of close.
    QPointer<QMdiSubWindow> selfFrame = main->AddChildForm(self);
    QPointer<TTestChildForm> selfAlive = self;
    self->close();
    Flush();
    EXPECT_TRUE(selfAlive.isNull());
    EXPECT_TRUE(selfFrame.isNull());

    auto* deleted = new TTestChildForm;
    QPointer<QMdiSubWindow> deletedFrame = main->AddChildForm(deleted);
    // A plain delete sends no close event, so here the frame has to notice that its content has
    // gone.
    delete deleted;
    Flush();
    EXPECT_TRUE(deletedFrame.isNull());

    int asked = 0;
    auto* stubborn = new StubbornForm(asked);
    QPointer<QMdiSubWindow> frame = main->AddChildForm(stubborn);
    frame->close();   // the frame's close box asks the window, which says no
    Flush();
    // Must stop the test on failure: with the frame gone, stubborn could be a dangling pointer,
    // and the next statement writes to it.
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(asked, 1);
    stubborn->allow = true;
    stubborn->close();
    Flush();
    // The first refusal made the count 1. Closing from the window's side also involves the frame,
    // yet the pair may ask once between them, so the total is 2 and not 3.
    EXPECT_EQ(asked, 2);   // asked once more, through its frame
    EXPECT_TRUE(frame.isNull());
    EXPECT_TRUE(main->ChildForms().isEmpty());
}

TEST_F(Fixture, OpenCommandsWorkOnceTheirWindowClassIsRegistered) {
    main->UpdateActions();
    // These nine commands depend on a registered window class and start disabled. OpenManager is
    // checked separately because the main window can open the manager without a registration by
    // the test.
    for (QAction* a : {main->OpenDepart, main->OpenCrew, main->OpenCrewList, main->OpenDevType, main->OpenDevRep,
                       main->OpenRepCath, main->OpenNormState, main->OpenPivot, main->OpenSprav})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(main->OpenManager->isEnabled());

    main->OpenExecute(nb::OpenCommand::Depart);   // nothing registered: nothing opens
    EXPECT_TRUE(main->ChildForms().isEmpty());

    int made = 0;
    // A plain QWidget is enough here, because the command is enabled by the registered name and
    // not by the type that the factory returns.
    main->RegisterChildForm("TDepartForm", [&] {
        ++made;
        return new QWidget;
    });
    // Needed before the trigger below: registering is followed by a refresh of the enabled states,
    // and a disabled QAction ignores trigger.
    main->UpdateActions();
    EXPECT_TRUE(main->OpenDepart->isEnabled());
    main->OpenDepart->trigger();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(main->ChildForms().size(), 1);

    main->OpenManager->trigger();
    ASSERT_NE(qobject_cast<TManagerForm*>(main->ActiveChild()), nullptr);
}

TEST_F(Fixture, AWindowThatFailsToBuildIsReportedAndNothingOpens) {
    // The return type is spelled out because a lambda whose body only throws would be deduced to
    // return void and could not serve as a window factory.
    main->RegisterChildForm("TCrewForm", []() -> QWidget* { throw std::runtime_error("Таблица не найдена"); });
    main->OpenExecute(nb::OpenCommand::Crew);
    EXPECT_TRUE(main->ChildForms().isEmpty());
    // Stops before the indexing below if nothing was logged. The exception's text is expected in
    // the error box unchanged, with no prefix.
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].kind, nb::ScriptedDialogs::Entry::Error);
    EXPECT_EQ(dialogs.log[0].text, "Таблица не найдена");
}

// ---- dispatch of Swap and Print ---------------------------------------------------------------

class DispatchTest : public Fixture {
protected:
    // Opens a test window with one action list per inner list, each holding actions of the given
    // names, and refreshes the commands so that their states already belong to the new active
    // window.
    TTestChildForm* Child(const QList<QStringList>& lists) {
        auto* f = new TTestChildForm(lists);
        main->AddChildForm(f);
        main->UpdateActions();
        return f;
    }
    // Order of the result: table/form swap, report, preview, printer setup. The first depends on a
    // "Swap" action in the active child, the other three on "Print".
    std::vector<bool> ViewStates() const {
        return {main->SwapTable->isEnabled(), main->ViewReportItem->isEnabled(), main->PreviewAction->isEnabled(),
                main->PrinterSetupAction->isEnabled()};
    }
};

TEST_F(DispatchTest, ViewCommandsFollowTheActiveChildWindowsActions) {
    using V = std::vector<bool>;
    main->UpdateActions();
    EXPECT_EQ(ViewStates(), V(4, false));   // no child window at all

    main->OpenExecute(nb::OpenCommand::Manager);
    main->UpdateActions();
    EXPECT_EQ(ViewStates(), V(4, false));

    Child({{"First", "Swap", "Count", "Print"}});
    EXPECT_EQ(ViewStates(), V(4, true));

    // Only "Swap" matches here, so the first state is true and the three that need "Print" are
    // false.
    Child({{"Swap", "Fix"}});
    EXPECT_EQ(ViewStates(), (V{true, false, false, false}));

    // Names are matched with their case, so the lower-case pair enables nothing.
    Child({{"swap", "print"}});
    EXPECT_EQ(ViewStates(), V(4, false));

    // The test windows opened above are still there. With all four states off again, the commands
    // are shown to look at the active window alone and not at any open one.
    main->OpenExecute(nb::OpenCommand::Manager);   // back to the manager
    main->UpdateActions();
    EXPECT_EQ(ViewStates(), V(4, false));
}

TEST_F(DispatchTest, CommandsRunTheChildsHandlerWithTheMainCommandAsSender) {
    TTestChildForm* child = Child({{"Swap", "Print"}});
    // The three triggers give runs[0] to runs[2] in this order. The report and preview commands
    // both end in the child's "Print" handler, so the recorded sender is what tells them apart.
    main->SwapTable->trigger();
    main->ViewReportItem->trigger();
    main->PreviewAction->trigger();
    ASSERT_EQ(child->runs.size(), 3u);   // the child's own actions are disabled: not consulted
    EXPECT_EQ(child->runs[0].action, "Swap");
    EXPECT_EQ(child->runs[0].sender, main->SwapTable);
    EXPECT_EQ(child->runs[1].action, "Print");
    EXPECT_EQ(child->runs[2].sender, main->PreviewAction);
}

TEST_F(DispatchTest, TheMatchOfTheLastActionListWins) {
    // "Print" occurs in list 0 only, while "Swap" occurs in list 0 and twice in list 2. The search
    // must return the first "Swap" of list 2: later lists override earlier ones, but inside a list
    // the first match stays.
    TTestChildForm* child = Child({{"Print", "Swap"}, {"Count"}, {"Swap", "Swap"}});
    QAction* found = main->FindChildAction("Swap");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->parent(), child->actionLists[2]);
    EXPECT_EQ(found, child->actionLists[2]->Actions()[0]);   // the first match inside a list
    EXPECT_EQ(main->FindChildAction("Print")->parent(), child->actionLists[0]);
    EXPECT_EQ(main->FindChildAction("Fix"), nullptr);

    main->SwapTableExecute();
    ASSERT_EQ(child->runs.size(), 1u);
    // The lists are named from 1, so ActionList3 is actionLists[2], the same one that
    // FindChildAction picked.
    EXPECT_EQ(child->runs[0].list, "ActionList3");

    // Only objects whose class is exactly TActionList count as action lists.
    auto* other = new QObject(child);
    (new QAction(other))->setObjectName("Print");
    // The new "Print" hangs under a plain QObject added after the lists. If that object counted as
    // a list it would come last and win, so the unchanged answer shows that it is skipped.
    EXPECT_EQ(main->FindChildAction("Print")->parent(), child->actionLists[0]);
}

// ---- record commands -------------------------------------------------------------------------

class RecordCommandsTest : public Fixture {
protected:
    RecordCommandsTest()
        : depart("cliDepart", {nb::FieldDef::Int("ID_Depart"), nb::FieldDef::Text("Name", 30)}),
          crew("cliCrew", {nb::FieldDef::Int("ID_Crew"), nb::FieldDef::Text("Name", 30)}) {}

    // The base comes first because main is created there. Three rows go into depart while crew
    // stays open but empty, which gives the tests both situations. departEdit is created before
    // crewEdit, and the fallback to the first data-bound control relies on that order.
    void SetUp() override {
        Fixture::SetUp();
        depart.Open();
        crew.Open();
        for (int i = 1; i <= 3; ++i) {
            depart.Append();
            depart.FieldByName("ID_Depart").SetAsInteger(i);
            depart.FieldByName("Name").SetAsString("Цех " + std::to_string(i));
            depart.Post();
        }
        // Appending leaves the cursor at the last row, so it is moved back to give the tests a
        // known start at row 1 of 3.
        depart.First();
        form = new QWidget;
        plain = new QLineEdit(form);
        departEdit = new BoundLineEdit(&depart, form);
        crewEdit = new BoundLineEdit(&crew, form);
        main->AddChildForm(form);
    }

    // Refreshes the commands, then writes one digit per command: first, prior, next, last, insert,
    // edit, delete, post, cancel. Calling UpdateActions here keeps a test from reading states that
    // predate its last step.
    QString States() {
        main->UpdateActions();
        QString s;
        for (QAction* a :
             {main->DataSetFirst1, main->DataSetPrior1, main->DataSetNext1, main->DataSetLast1, main->DataSetInsert1,
              main->DataSetEdit1, main->DataSetDelete1, main->DataSetPost1, main->DataSetCancel1})
            s += a->isEnabled() ? '1' : '0';
        return s;
    }

    nb::Table depart;
    nb::Table crew;
    QWidget* form = nullptr;
    QLineEdit* plain = nullptr;
    BoundLineEdit* departEdit = nullptr;
    BoundLineEdit* crewEdit = nullptr;
};

TEST_F(RecordCommandsTest, StatesFollowTheTargetTable) {
    plain->setFocus();   // not data-bound: the first visible data-bound control takes the commands
    EXPECT_EQ(main->DataSetTarget(), &depart);
    //                 F P N L I E D P C
    EXPECT_EQ(States(), "001111100");   // at the first row (after First)
    // Row 2 of 3 has neighbours on both sides, so the four navigation digits are all 1. At the
    // last row the third and fourth drop to 0.
    main->DataSetNext1->trigger();
    EXPECT_EQ(depart.RecNo(), 2);
    EXPECT_EQ(States(), "111111100");
    main->DataSetLast1->trigger();
    EXPECT_EQ(States(), "110011100");
    main->DataSetEdit1->trigger();
    EXPECT_EQ(depart.GetState(), nb::Table::State::Edit);
    // While editing, the edit command goes off and post and cancel come on. The leading 1100 is
    // unchanged because the cursor is still on the last row.
    EXPECT_EQ(States(), "110010111");
    main->DataSetCancel1->trigger();
    EXPECT_EQ(depart.GetState(), nb::Table::State::Browse);

    depart.ReadOnly = true;
    // A read-only table keeps its navigation: the first two digits remain since the cursor is at
    // the last row, and the commands that change data are off.
    EXPECT_EQ(States(), "110000000");
    // Reset so that the zeros after Close come from the closed table and not from the read-only
    // flag.
    depart.ReadOnly = false;
    depart.Close();
    EXPECT_EQ(States(), "000000000");
}

TEST_F(RecordCommandsTest, TheFocusedBoundControlChoosesTheTable) {
    // departEdit stands first on the form, so getting crew as the target shows that focus outranks
    // the order of the controls.
    crewEdit->setFocus();
    EXPECT_EQ(main->DataSetTarget(), &crew);
    EXPECT_EQ(States(), "000011000");   // an empty table: insert and edit only
    main->DataSetInsert1->trigger();
    EXPECT_EQ(crew.GetState(), nb::Table::State::Insert);
    // Looks at the last two digits, post and cancel, and leaves the other states during an insert
    // open.
    EXPECT_EQ(States().right(2), "11");
    main->DataSetCancel1->trigger();
    EXPECT_EQ(crew.GetState(), nb::Table::State::Browse);

    departEdit->hide();
    // With focus on a control that has no table, the search falls back to the form's controls.
    // departEdit is hidden, so crewEdit is the first one left.
    plain->setFocus();
    EXPECT_EQ(main->DataSetTarget(), &crew);   // the hidden control is passed over
    crewEdit->hide();
    // Once both bound controls are hidden there is no target, and the nine commands go off even
    // though both tables are still open.
    EXPECT_EQ(main->DataSetTarget(), nullptr);
    EXPECT_EQ(States(), "000000000");
}

TEST_F(RecordCommandsTest, ARefusedOperationIsShownAndTheTableStaysAsItWas) {
    departEdit->setFocus();
    // The handler throws before the row is removed, so the count stays at 3 and the exception's
    // text reaches the user as an error box.
    depart.BeforeDelete = [](nb::Table&) { throw nb::DataError("Нельзя удалить системную запись"); };
    main->UpdateActions();
    ASSERT_TRUE(main->DataSetDelete1->isEnabled());
    main->DataSetDelete1->trigger();
    EXPECT_EQ(depart.RecordCount(), 3);
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].kind, nb::ScriptedDialogs::Entry::Error);
    EXPECT_EQ(dialogs.log[0].text, "Нельзя удалить системную запись");

    depart.BeforeDelete = [](nb::Table&) { throw nb::Abort(); };   // the silent abort
    main->DataSetDelete1->trigger();
    EXPECT_EQ(depart.RecordCount(), 3);
    // The log was not cleared, so 1 is the entry from the first refusal. The abort also keeps the
    // row but adds no message.
    EXPECT_EQ(dialogs.log.size(), 1u);
}

// ---- window commands, select all, help ------------------------------------------------------------

TEST_F(Fixture, WindowCommandsNeedAChildWindowAndArrangeThem) {
    main->show();
    // Showing the main window opens the manager, so it has to be closed to reach the state without
    // child windows.
    CloseChild(main->ActiveChild());   // the manager opened by the first show
    main->UpdateActions();
    EXPECT_FALSE(main->WindowCascade1->isEnabled());
    EXPECT_FALSE(main->WindowArrangeAll1->isEnabled());

    auto* a = new TTestChildForm;
    auto* b = new TTestChildForm;
    main->AddChildForm(a);
    main->AddChildForm(b);
    main->UpdateActions();
    EXPECT_TRUE(main->WindowCascade1->isEnabled());
    EXPECT_TRUE(main->WindowTileVertical1->isEnabled());

    const QRect area = main->MdiArea()->viewport()->rect();
    main->WindowTileHorizontal1->trigger();
    // Tiling follows the order in which the windows were added. In a viewport 600 high, the first
    // would take y 0 to 299 at full width and the second would start at 300. Vertical tiling
    // splits the width in the same way.
    EXPECT_EQ(SubOf(a)->geometry(), QRect(0, 0, area.width(), area.height() / 2));
    EXPECT_EQ(SubOf(b)->y(), area.height() / 2);
    main->WindowTileVertical1->trigger();
    EXPECT_EQ(SubOf(a)->geometry(), QRect(0, 0, area.width() / 2, area.height()));
    EXPECT_EQ(SubOf(b)->x(), area.width() / 2);

    main->WindowMinimizeAll1->trigger();
    EXPECT_TRUE(SubOf(a)->isMinimized());
    EXPECT_TRUE(SubOf(b)->isMinimized());
    main->WindowArrangeAll1->trigger();
    // Minimized windows line up along the bottom edge from the left: the first at x 0, the second
    // starting where the first one's width ends.
    EXPECT_EQ(SubOf(a)->geometry().bottom(), area.bottom());
    EXPECT_EQ(SubOf(a)->x(), 0);
    EXPECT_EQ(SubOf(b)->x(), SubOf(a)->width());
}

TEST_F(Fixture, SelectAllStaysDisabled) {
    main->show();
    main->UpdateActions();
    EXPECT_FALSE(main->SelectAll->isEnabled());
    auto* form = new QWidget;
    auto* edit = new QLineEdit("текст", form);
    main->AddChildForm(form);
    edit->setFocus();
    main->UpdateActions();
    // Serves as the control: copy is enabled for the focused line edit, so the update did see an
    // edit field, and select all is off in spite of that.
    EXPECT_TRUE(main->EditCopy1->isEnabled());
    EXPECT_FALSE(main->SelectAll->isEnabled());
}

TEST_F(Fixture, HelpOpensTheFileOfTheCurrentFolderOrSaysWhyNot) {
    const QString oldCwd = QDir::currentPath();
    // The help file is looked up in the current folder. That folder belongs to the whole process,
    // so the old one is put back at the end for the tests that follow.
    QDir::setCurrent(dir.path());
    const QString help = dir.filePath("Normbook.chm");

    main->OpenHelp->trigger();   // no file
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].kind, nb::ScriptedDialogs::Entry::Error);
    // The message has to name the full path that was tried, not just say that help is unavailable.
    EXPECT_NE(dialogs.log[0].text.find(help.toStdString()), std::string::npos) << dialogs.log[0].text;
    EXPECT_NE(dialogs.log[0].text.find("файл не найден"), std::string::npos);
    EXPECT_TRUE(opened.isEmpty());

    // An empty file will do, because the command checks that the file exists and leaves its
    // content to the viewer.
    QFile f(help);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    dialogs.Clear();
    main->OpenHelpExecute();
    EXPECT_TRUE(dialogs.log.empty());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(help));

    // The file still exists, so this failure comes from opening it and must give a different
    // message from the missing file.
    openSucceeds = false;   // no viewer for the file
    main->OpenHelpExecute();
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_NE(dialogs.log[0].text.find("не найдена программа"), std::string::npos);
    QDir::setCurrent(oldCwd);
}

// ---- closing ---------------------------------------------------------------------------------------

class ExitTest : public Fixture {
protected:
    // Asks the base for a data module, which supplies the dm object whose BackupRequested flag
    // records the answer.
    ExitTest() : Fixture({.dataModule = true}) {}
};

TEST_F(ExitTest, TheBackupQuestionIsAskedAndOnlyYesRequestsTheCopy) {
    // The same window is shown and closed twice, so closing may hide it but must not destroy it.
    // The flag, log and answers are reset in each pass to keep the first answer from leaking into
    // the second.
    for (nb::DlgResult answer : {nb::DlgResult::No, nb::DlgResult::Yes}) {
        SCOPED_TRACE(answer == nb::DlgResult::Yes ? "Yes" : "No");
        dm->BackupRequested = false;
        dialogs.Clear();
        dialogs.answers = {answer};
        main->show();
        // Puts text on the clipboard so that finding it empty after the close proves that closing
        // cleared it. This is expected for both answers.
        QApplication::clipboard()->setText("в буфере");
        EXPECT_TRUE(main->close());   // closing always goes ahead
        EXPECT_FALSE(main->isVisible());
        ASSERT_EQ(dialogs.log.size(), 1u);
        EXPECT_EQ(dialogs.log[0].kind, nb::ScriptedDialogs::Entry::Dialog);
        EXPECT_EQ(dialogs.log[0].text, nb::kBackupQuestion);
        EXPECT_EQ(dialogs.log[0].icon, nb::DlgIcon::Confirmation);
        EXPECT_EQ(dialogs.log[0].buttons, nb::DlgButtons::YesNo);
        EXPECT_EQ(dm->BackupRequested, answer == nb::DlgResult::Yes);
        EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
    }
}

TEST_F(ExitTest, PlacementOfTheMainWindowAndItsChildrenIsSavedOnClose) {
    main->show();
    // Set after show, because showing restores the saved placement and would overwrite an earlier
    // value.
    main->setGeometry(40, 50, 700, 500);
    auto* manager = qobject_cast<TManagerForm*>(main->ActiveChild());
    ASSERT_NE(manager, nullptr);
    SubOf(manager)->setGeometry(5, 6, 280, 200);
    main->FileExit1->trigger();
    EXPECT_FALSE(main->isVisible());

    // The main window's values go to MainIniFile and the child's to NormbookIniFile, each under
    // its class name. The numbers are those set above: width 700 and left 40 for the main window,
    // left 5 and width 280 for the manager's frame.
    QSettings mainIni(main->MainIniFile(), QSettings::IniFormat);
    EXPECT_EQ(mainIni.value("TMainForm/Width").toInt(), 700);
    EXPECT_EQ(mainIni.value("TMainForm/Left").toInt(), 40);
    QSettings normbookIni(main->NormbookIniFile(), QSettings::IniFormat);
    EXPECT_EQ(normbookIni.value("TManagerForm/Left").toInt(), 5);
    EXPECT_EQ(normbookIni.value("TManagerForm/Width").toInt(), 280);
    // Tests for the key alone, since the stored font depends on the platform.
    EXPECT_TRUE(normbookIni.contains("TManagerForm/TreeView1.Font"));

    // The next main window comes back at that place.
    main.reset();
    // Built by hand after the first window is gone, with the same exePath so that it finds the
    // same settings files. The geometry is compared after show, where the saved placement has been
    // applied.
    TMainForm::Environment env;
    env.exePath = exePath;
    env.dialogs = &dialogs;
    TMainForm again(env);
    again.show();
    EXPECT_EQ(again.geometry(), QRect(40, 50, 700, 500));
}

}   // namespace
}   // namespace apptest
