// The shell's own widget layer on real widgets: message boxes, INI settings, the placement
// store, action lists, the font dialog and the busy cursor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <new>
#include <stdexcept>

#include "tests/support/ScriptedDialogs.h"
#include "tests/support/qt/QtTest.h"
#include "widgets/ActionList.h"
#include "widgets/BusyCursor.h"
#include "widgets/ErrorGuard.h"
#include "widgets/FontDialog.h"
#include "widgets/FormStorage.h"
#include "widgets/IniSettings.h"
#include "widgets/QtDialogs.h"

namespace {

using nbtest::Flush;

// ---- message boxes ------------------------------------------------------------------

TEST(QtDialogsTest, BoxesHaveTheirIconCaptionAndButtons) {
    // The string given here is the fallback window title: the cases with an empty caption expect
    // "Normbook", and the ">>>" case shows that a caption of its own replaces it.
    nb::QtDialogs dlg(QStringLiteral("Normbook"));
    struct Case {
        nb::DlgIcon icon;
        nb::DlgButtons buttons;
        std::string caption;
        QMessageBox::Icon qtIcon;
        QMessageBox::StandardButtons qtButtons;
        // The buttons that Return and Escape stand for. In a box with Ok alone both are Ok, so
        // Escape can still close it.
        QMessageBox::StandardButton def, esc;
        QString title;
    };
    const Case cases[] = {
        {nb::DlgIcon::Confirmation, nb::DlgButtons::YesNo, "", QMessageBox::Question,
         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No, "Normbook"},
        {nb::DlgIcon::Warning, nb::DlgButtons::OkCancel, "", QMessageBox::Warning,
         QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel, "Normbook"},
        {nb::DlgIcon::None, nb::DlgButtons::Ok, ">>>", QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok,
         QMessageBox::Ok, ">>>"},
        {nb::DlgIcon::Information, nb::DlgButtons::Ok, "", QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok,
         QMessageBox::Ok, "Normbook"},
    };
    for (const Case& c : cases) {
        // The cases share the same expectation lines, so without this trace a failure would not
        // tell which row of the table it came from.
        SCOPED_TRACE("icon " + std::to_string(static_cast<int>(c.icon)) + ", buttons " +
                     std::to_string(static_cast<int>(c.buttons)) + ", caption \"" + c.caption + "\"");
        // The box is built and inspected but not executed, so no modal loop waits for a user
        // during the test.
        auto box = dlg.MakeDialogBox("Текст вопроса", c.icon, c.buttons, c.caption);
        EXPECT_EQ(box->text(), QStringLiteral("Текст вопроса"));
        EXPECT_EQ(box->icon(), c.qtIcon);
        EXPECT_EQ(box->windowTitle(), c.title);
        // This check has to come with the two below: button() gives null for a button the box
        // lacks, and null would equal a default or escape button that was not set either.
        EXPECT_EQ(box->standardButtons(), c.qtButtons);
        EXPECT_EQ(box->defaultButton(), box->button(c.def));
        EXPECT_EQ(box->escapeButton(), box->button(c.esc));
    }

    auto error = dlg.MakeErrorBox("Cannot open file x");
    EXPECT_EQ(error->icon(), QMessageBox::Critical);
    EXPECT_EQ(error->windowTitle(), QStringLiteral("Normbook"));
    EXPECT_EQ(error->standardButtons(), QMessageBox::Ok);

    auto plain = dlg.MakeMessageBox("Готово");
    EXPECT_EQ(plain->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(plain->standardButtons(), QMessageBox::Ok);
}

TEST(QtDialogsTest, AClosedQuestionIsNeverAYes) {
    using nb::DlgButtons;
    using nb::DlgResult;
    EXPECT_EQ(nb::QtDialogs::ResultFor(QMessageBox::Yes, DlgButtons::YesNo), DlgResult::Yes);
    EXPECT_EQ(nb::QtDialogs::ResultFor(QMessageBox::No, DlgButtons::YesNo), DlgResult::No);
    // The code -1 matches none of the standard buttons. The answer then depends on the button set:
    // No for a Yes/No box, Cancel for an Ok/Cancel box, so code that waits for Yes or Ok does not
    // go ahead.
    EXPECT_EQ(nb::QtDialogs::ResultFor(-1, DlgButtons::YesNo), DlgResult::No);
    EXPECT_EQ(nb::QtDialogs::ResultFor(-1, DlgButtons::OkCancel), DlgResult::Cancel);
    EXPECT_EQ(nb::QtDialogs::ResultFor(QMessageBox::Ok, DlgButtons::OkCancel), DlgResult::Ok);
}

// ---- INI settings -------------------------------------------------------------------

TEST(IniSettingsTest, RoundTripsUtf8TextAndKeepsSectionsApart) {
    QTemporaryDir dir;
    const QString file = dir.filePath("Normbook.ini");
    // Two objects on one file, told apart by their section name alone. Both write the same key
    // below, so a store that mixed the sections up would give back "2" for the main form.
    nb::IniSettings main(file, "TMainForm");
    nb::IniSettings other(file, "TDepartForm");

    EXPECT_EQ(main.ReadString("LocalVersion", "dflt"), "dflt");   // no file yet
    main.WriteString("LocalVersion", "Подразделение №1");
    other.WriteString("LocalVersion", "2");

    // A new object does the reading, so the value has to come from the file and not from something
    // the writing object still holds.
    nb::IniSettings again(file, "TMainForm");
    EXPECT_EQ(again.ReadString("LocalVersion", ""), "Подразделение №1");
    EXPECT_EQ(nb::IniSettings(file, "TDepartForm").ReadString("LocalVersion", ""), "2");

    // The round trip alone would also succeed if the text were escaped on writing and unescaped on
    // reading. The raw bytes show that the section header is plain and the Cyrillic text is stored
    // as UTF-8.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains("[TMainForm]"));
    EXPECT_TRUE(bytes.contains(QStringLiteral("Подразделение").toUtf8())) << bytes.constData();
}

TEST(IniSettingsTest, WriteToAnUnwritablePlaceThrowsAndNamesTheFile) {
    QTemporaryDir dir;
    // A regular file where the settings file's folder should be: no one can write there.
    const QString blocker = dir.filePath("blocker");
    QFile b(blocker);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write("x");
    b.close();
    // Construction stands outside the try block: a bad path must not be reported here, but at the
    // first write.
    nb::IniSettings s(blocker + "/Normbook.ini", "TMainForm");
    try {
        s.WriteString("HDD_Save_Base", "1");
        // FAIL() records the failure and returns from the test; it is reached when WriteString()
        // did not throw.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("blocker/Normbook.ini"), std::string::npos) << e.what();
    }
    // Reading from the same impossible path raises nothing and gives the caller's default.
    EXPECT_EQ(s.ReadString("HDD_Save_Base", "0"), "0");
}

// ---- placement store ----------------------------------------------------------------

class PlacementTest : public ::testing::Test {
protected:
    // The area is shown so that child windows get real show events and geometry. The path is only
    // composed here; a test may change `ini` before it calls Open(), which hands the current value
    // to the store.
    void SetUp() override {
        area.resize(900, 700);
        area.show();
        ini = dir.filePath("Normbook.INI");
    }

    // Borrowed pointers to one child window and its parts. They dangle once the sub window is
    // destroyed, so a test that reopens the window goes on with the Form of the second Open()
    // call.
    struct Form {
        QWidget* widget = nullptr;
        QTreeWidget* tree = nullptr;
        nb::FormStorage* storage = nullptr;
        QMdiSubWindow* sub = nullptr;
    };

    // A child window with a tree whose font the store keeps, made the way the main window
    // makes child windows; `hook` runs as the store's restore handler.
    Form Open(std::function<void(Form&)> hook = {}, bool show = true) {
        Form f;
        f.widget = new QWidget;
        f.widget->setObjectName("ManagerForm");
        f.tree = new QTreeWidget(f.widget);
        f.tree->setObjectName("TreeView1");
        (new QVBoxLayout(f.widget))->addWidget(f.tree);
        f.storage = new nb::FormStorage(f.widget, ini, "TTestForm");
        f.storage->AddStoredProp("TreeView1.Font");
        f.storage->SetDialogs(&dialogs);
        // The restore handler outlives this call, so it works on a heap copy of the Form. The
        // copy's `sub` is filled in further down, before show(), because showing starts the
        // automatic restore and the hook may need the frame.
        auto* shared = new Form(f);
        f.storage->OnRestorePlacement = [shared, hook] {
            if (hook) hook(*shared);
        };
        // The copy belongs to no one else; it is freed together with the form widget.
        QObject::connect(f.widget, &QObject::destroyed, [shared] { delete shared; });
        f.sub = area.addSubWindow(f.widget);
        shared->sub = f.sub;
        // With `show` false the caller can still change the store, for example switch the
        // automatic restore off, before the first show sets it going.
        if (show) f.sub->show();
        return f;
    }

    // Members are destroyed in reverse order, so the folder declared first outlives the area and
    // the windows still open in it.
    QTemporaryDir dir;
    QString ini;
    QMdiArea area;
    nb::ScriptedDialogs dialogs;
};

TEST_F(PlacementTest, CloseSavesAndTheNextShowRestoresPlaceFontAndColour) {
    Form first = Open();
    first.sub->setGeometry(30, 40, 320, 210);
    QFont f(QStringLiteral("DejaVu Sans"), 11);
    f.setBold(true);
    first.tree->setFont(f);
    nb::SetFontColor(first.tree, Qt::red);
    // Nothing calls the store directly: closing the sub window is what writes the file, as the
    // existence check after it confirms.
    first.sub->close();
    Flush();
    ASSERT_TRUE(QFile::exists(ini));

    QFont fontSeenByHook;
    Form second = Open([&](Form& fm) {
        fontSeenByHook = fm.tree->font();
        nb::WindowTakesControlFont(fm.widget, fm.tree);
    });
    EXPECT_EQ(second.sub->geometry(), QRect(30, 40, 320, 210));
    // The hook runs after the stored font is in the tree.
    EXPECT_EQ(fontSeenByHook.pointSize(), 11);
    EXPECT_TRUE(fontSeenByHook.bold());
    // The window took the tree's font and colour; the tree follows the window again.
    EXPECT_EQ(second.widget->font().pointSize(), 11);
    EXPECT_EQ(nb::FontColor(second.widget), QColor(Qt::red));
    // With WA_SetFont cleared the tree has no font of its own and inherits the window's. That is
    // why the 7 points set on the window next reach the tree.
    EXPECT_FALSE(second.tree->testAttribute(Qt::WA_SetFont));
    second.widget->setFont(QFont(QStringLiteral("DejaVu Sans"), 7));
    EXPECT_EQ(second.tree->font().pointSize(), 7);
    EXPECT_TRUE(dialogs.log.empty());
}

TEST_F(PlacementTest, MaximisedStateComesBackWithItsNormalPlace) {
    Form first = Open();
    // The normal place is set before maximising. The second window must come back maximised and
    // still know this rectangle, which showNormal() then uncovers.
    first.sub->setGeometry(10, 20, 250, 150);
    first.sub->showMaximized();
    first.sub->close();
    Flush();

    Form second = Open();
    EXPECT_TRUE(second.sub->isMaximized());
    second.sub->showNormal();
    EXPECT_EQ(second.sub->geometry(), QRect(10, 20, 250, 150));
}

TEST_F(PlacementTest, MissingOrBadEntriesKeepTheDesignedPlacement) {
    int hookRuns = 0;
    Form f = Open([&](Form&) { ++hookRuns; }, false);
    // Switched off before the first show, so the geometry and font read next are the designed ones
    // and each explicit RestorePlacement() below adds exactly one hook run.
    f.storage->SetAutomatic(false);
    f.sub->show();
    const QRect designed = f.sub->geometry();
    const QFont designedFont = f.tree->font();

    f.storage->RestorePlacement();   // no file at all
    EXPECT_EQ(hookRuns, 1);
    EXPECT_EQ(f.sub->geometry(), designed);
    EXPECT_FALSE(QFile::exists(ini));   // reading never creates the file

    // Top 5 and Height 100 are usable by themselves, but Left and Width are not. The geometry must
    // stay as a whole, with no mixture of stored and designed values.
    nb::IniSettings(ini, "TTestForm")
        .WriteAll({{"Left", "abc"},
                   {"Top", "5"},
                   {"Width", "-3"},
                   {"Height", "100"},
                   {"State", "x"},
                   {"TreeView1.Font", "not a font"},
                   {"TreeView1.Font.Color", "nocolour"}});
    f.storage->RestorePlacement();
    EXPECT_EQ(hookRuns, 2);
    EXPECT_EQ(f.sub->geometry(), designed);
    EXPECT_FALSE(f.sub->isMaximized());
    EXPECT_EQ(f.tree->font(), designedFont);

    // A place entirely outside the client area would lose the window: only the size is taken.
    nb::IniSettings(ini, "TTestForm")
        .WriteAll({{"Left", "5000"}, {"Top", "5000"}, {"Width", "200"}, {"Height", "120"}, {"State", "0"}});
    // The area is 900 by 700, so the point 5000,5000 lies far outside it. The window stays at its
    // designed corner and becomes 200 by 120.
    f.storage->RestorePlacement();
    EXPECT_EQ(f.sub->geometry(), QRect(designed.topLeft(), QSize(200, 120)));
}

TEST_F(PlacementTest, AFailedSaveIsShownInTheErrorBoxAndTheWindowStillCloses) {
    QFile b(dir.filePath("blocker"));
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.close();
    // "blocker" is a file, so nothing can be created beneath it. The path is changed before
    // Open(), which passes it to the store.
    ini = dir.filePath("blocker/Normbook.INI");
    Form f = Open();
    // QPointer turns null when the sub window is deleted, which shows that the failed save did not
    // hold the window open.
    QPointer<QMdiSubWindow> sub = f.sub;
    f.sub->close();
    Flush();
    EXPECT_TRUE(sub.isNull());
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].kind, nb::ScriptedDialogs::Entry::Error);
    EXPECT_NE(dialogs.log[0].text.find("Невозможно записать файл настроек"), std::string::npos);
}

TEST_F(PlacementTest, AbsurdStoredSizesAreCutToTheScreenAndTheClientArea) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char *left, *top, *width, *height;
    };
    // Oversized both ways, far off to the top left, and a start that may be on the screen with a
    // size that is not: in the last case the lower edge would be at 500 + 31999 = 32499.
    const Case cases[] = {
        {"0", "0", "31999", "31999"}, {"-20000", "-20000", "31999", "200"}, {"700", "500", "400", "31999"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + "," + c.top + " " + c.width + "x" + c.height);
        nb::IniSettings(ini, "TWindow")
            .WriteAll({{"Left", c.left}, {"Top", c.top}, {"Width", c.width}, {"Height", c.height}});
        QWidget window;
        // Declared after the window, so the store is destroyed first, while its window still
        // exists.
        nb::FormStorage storage(&window, ini, "TWindow");
        window.show();
        // Without this check a store that ignored the entries would pass, since a plain window of
        // default size may fit the screen anyway.
        ASSERT_TRUE(storage.Restored());
        const QRect outer = window.frameGeometry();
        EXPECT_TRUE(screen.contains(outer))
            << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
        // What is written back is the placement the window really has.
        storage.SavePlacement();
        EXPECT_LE(nb::IniSettings(ini, "TWindow").Read("Width").toInt(), screen.width());
        EXPECT_LE(nb::IniSettings(ini, "TWindow").Read("Height").toInt(), screen.height());
    }
    // A child window is held to its client area.
    nb::IniSettings(ini, "TTestForm").WriteAll({{"Left", "0"}, {"Top", "0"}, {"Width", "31999"}, {"Height", "31999"}});
    Form f = Open();
    EXPECT_LE(f.sub->width(), area.width());
    EXPECT_LE(f.sub->height(), area.height());
}

TEST_F(PlacementTest, NoSaveAndNoBoxWhileTheWindowsAreDestroyed) {
    // The settings file is a folder: every write fails.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Normbook.INI"));
    Form f = Open();
    // The switch is static and so not tied to this store. It has to be turned back below, or
    // closing windows in later tests would not save either.
    nb::FormStorage::SuspendAutomaticSaves(true);
    delete f.sub;
    nb::FormStorage::SuspendAutomaticSaves(false);
    EXPECT_TRUE(dialogs.log.empty());
}

TEST_F(PlacementTest, StoreIsTheSettingsOfItsSection) {
    Form f = Open();
    f.storage->WriteString("HDD_Save_Base", "1");
    EXPECT_EQ(nb::IniSettings(ini, "TTestForm").ReadString("HDD_Save_Base", ""), "1");
    EXPECT_EQ(f.storage->ReadString("LocalVersion", "def"), "def");
    // After the change of file the key written before is no longer found, so the caller's default
    // comes back.
    f.storage->SetIniFileName(dir.filePath("other.ini"));
    EXPECT_EQ(f.storage->ReadString("HDD_Save_Base", "none"), "none");
}

// ---- action lists ----------------------------------------------------------------------

TEST(ActionListTest, NamedActionsRunTheirHandlerWhateverTheirState) {
    QWidget window;
    // The list has the window as its QObject parent but lives on the stack. Declared after the
    // window, it is destroyed first and leaves the parent; in the other order the window would
    // delete a stack object.
    TActionList list(&window);
    EXPECT_STREQ(list.metaObject()->className(), "TActionList");
    EXPECT_EQ(list.parent(), &window);

    QObject* seenSender = nullptr;
    int swaps = 0;
    QAction* swap = list.Add("Swap", "Таблица/Форма", "Таблица/Форма", [&](QObject* s) {
        ++swaps;
        seenSender = s;
    });
    // Print gets an empty handler and is followed through its triggered signal, while Swap has a
    // handler that receives the sender. Execute() has to serve both kinds.
    QAction* print = list.Add("Print", "Печать", "Печать отчета", {}, QKeySequence("Ctrl+P"));
    int prints = 0;
    QObject::connect(print, &QAction::triggered, [&] { ++prints; });

    EXPECT_EQ(list.Actions(), (QList<QAction*>{swap, print}));
    EXPECT_EQ(list.Find("Swap"), swap);
    EXPECT_EQ(list.Find("swap"), nullptr);
    EXPECT_EQ(swap->statusTip(), QStringLiteral("Таблица/Форма"));
    EXPECT_TRUE(window.actions().contains(print));   // shortcut works inside the window

    QObject sender;
    // Both are disabled first, so the counts of one below show that Execute() does not depend on
    // the enabled state.
    swap->setEnabled(false);
    print->setEnabled(false);
    TActionList::Execute(swap, &sender);
    TActionList::Execute(print, &sender);
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(seenSender, &sender);
    EXPECT_EQ(prints, 1);

    int updates = 0;
    list.SetUpdate(swap, [&](QAction* a) {
        ++updates;
        a->setEnabled(true);
    });
    list.RunUpdates();
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(swap->isEnabled());
}

// ---- font dialog --------------------------------------------------------------------------

TEST(FontDialogTest, OnlySizesInsideTheRangeAreAccepted) {
    nb::ScriptedDialogs dialogs;
    nb::LimitedFontDialog dlg(6, 12, &dialogs);
    dlg.show();
    dlg.setCurrentFont(QFont(QStringLiteral("DejaVu Sans"), 14));
    // accept() and reject() both end in done(), so the range check is tested there. A refused size
    // leaves the dialog open with one message; 12, the upper limit itself, is accepted further
    // down.
    dlg.done(QDialog::Accepted);
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].text, "Размер шрифта должен быть от 6 до 12 пунктов.");

    dlg.setCurrentFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    dlg.done(QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    dlg.show();
    dlg.setCurrentFont(QFont(QStringLiteral("DejaVu Sans"), 20));
    dlg.done(QDialog::Rejected);   // cancelling is always allowed
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dialogs.log.size(), 1u);
}

// The size list offers only the sizes the dialog takes, for every family: what the user picks
// there, down to the last entry, is accepted.
TEST(FontDialogTest, TheSizeListOffersOnlySizesInsideTheRange) {
    nb::ScriptedDialogs dialogs;
    nb::LimitedFontDialog dlg(6, 12, &dialogs);
    // The list of sizes: the one whose entries are all numbers.
    QListView* sizes = nullptr;
    for (QListView* v : dlg.findChildren<QListView*>()) {
        // Starts as false for an empty model, so a list without rows is not mistaken for the size
        // list. One entry that is no number rules a list out.
        bool numbers = v->model()->rowCount() > 0;
        for (int r = 0; r < v->model()->rowCount(); ++r) {
            bool ok = false;
            v->model()->index(r, 0).data().toString().toInt(&ok);
            numbers = numbers && ok;
        }
        if (numbers) sizes = v;
    }
    ASSERT_NE(sizes, nullptr);
    for (const char* family : {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"}) {
        SCOPED_TRACE(family);
        // Each pair is a key and the size it must lead to: End to 12, Home to 6. The dialog starts
        // at 10, away from both ends, so the key really has to move the selection.
        for (const auto& [key, size] : {std::pair{Qt::Key_End, 12}, std::pair{Qt::Key_Home, 6}}) {
            dlg.show();
            dlg.setCurrentFont(QFont(QString::fromLatin1(family), 10));
            QStringList shown;
            // rowCount() includes hidden rows, so they are left out to get what the user sees.
            for (int r = 0; r < sizes->model()->rowCount(); ++r)
                if (!sizes->isRowHidden(r)) shown << sizes->model()->index(r, 0).data().toString();
            EXPECT_EQ(shown, (QStringList{"6", "7", "8", "9", "10", "11", "12"}));
            sizes->setFocus();
            QTest::keyClick(sizes, key);
            QTest::keyClick(sizes, key == Qt::Key_End ? Qt::Key_Down : Qt::Key_Up);   // no further
            dlg.done(QDialog::Accepted);
            EXPECT_FALSE(dlg.isVisible());
            EXPECT_EQ(dlg.selectedFont().pointSize(), size);
        }
    }
    EXPECT_TRUE(dialogs.log.empty());
}

// ---- busy cursor ----------------------------------------------------------------------------

TEST(BusyCursorTest, HourglassIsRestoredOnEveryPath) {
    nb::QtBusyCursor busy;
    // The override cursor belongs to the whole application. One left behind earlier would make the
    // null check at the end meaningless.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    try {
        // The scope's destructor runs while the exception unwinds the try block, so the cursor is
        // already restored when the handler is entered.
        nb::BusyScope scope(&busy);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        throw std::runtime_error("rule failed");
    } catch (const std::runtime_error&) {}
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}   // namespace

TEST(ErrorGuardTest, ALackOfMemoryIsShownInRussian) {
    nb::ScriptedDialogs dialogs;
    // Guarded() turns the exception into a false result and one error box. The text is a fixed
    // Russian sentence, not the exception's own what().
    EXPECT_FALSE(nb::Guarded(&dialogs, [] { throw std::bad_alloc(); }));
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].kind, nb::ScriptedDialogs::Entry::Error);
    EXPECT_EQ(dialogs.log[0].text, "Недостаточно памяти");
}
