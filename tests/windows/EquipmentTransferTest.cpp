// The import of a crew's equipment from a spreadsheet and its export, as a planner reaches them
// in the main window's "Файл" menu with the demo plant loaded: where the commands stand and when
// they can be chosen, the box listing a file's faults, the question before a good file is taken,
// the progress dialog's Cancel, a refused post part-way, and a crew exported and imported into
// another one.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <QApplication>
#include <QFileInfo>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/EquipmentTransfer.h"
#include "app/MainFrm.h"
#include "data/DMFrm.h"
#include "exchange/EquipmentLayout.h"
#include "tests/support/DemoStore.h"
#include "tests/support/qt/MainWindowFixture.h"
#include "tests/support/qt/QtTest.h"
#include "widgets/DataGrid.h"
#include "windows/DevRepFrm.h"
#include "windows/DevTypeFrm.h"

namespace {

using nb::Variant;
using nbtest::Flush;
using Entry = nb::ScriptedDialogs::Entry;

const char* const kFitters = "Бригада слесарей-ремонтников";

// Runs `f` whenever a widget of the program is shown.
class ShowWatcher : public QObject {
public:
    explicit ShowWatcher(std::function<void()> f) : f_(std::move(f)) { qApp->installEventFilter(this); }
    ~ShowWatcher() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) f_();
        return false;
    }

private:
    std::function<void()> f_;
};

// A CSV file in the import's layout: the header row with every caption, then `rows`, each of
// them the cells in the layout's column order.
std::string Csv(const std::vector<std::vector<std::string>>& rows) {
    std::string text;
    for (std::size_t c = 0; c < nb::layout::kColumnCount; ++c)
        text += std::string(c ? ";" : "") + nb::layout::kColumns[c].caption;
    text += "\n";
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) text += (c ? ";" : "") + row[c];
        text += "\n";
    }
    return text;
}

class EquipmentTransferTest : public nbtest::MainWindowFixture {
protected:
    EquipmentTransferTest()
        : MainWindowFixture({.size = {1200, 800}, .dataWindows = true, .fill = nbtest::DemoStore}) {}

    void SetUp() override {
        MainWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        transfer = main->EquipmentTransfer1;
        ASSERT_TRUE(dm->cliDepart.Locate("Name_Depart", Variant("Ремонтно-механический цех")));
        ASSERT_TRUE(dm->cliCrew.Locate("Name_Crew", Variant(kFitters)));
        fitters = dm->cliCrew.FieldByName("ID_Crew").AsInteger();
        // A crew of the same department without any equipment yet.
        dm->cliCrew.Append();
        dm->cliCrew.FieldByName("Name_Crew").SetAsString("Новая бригада");
        dm->cliCrew.Post();
        fresh = dm->cliCrew.FieldByName("ID_Crew").AsInteger();
        transfer->RunOpenDialog = [this](QString& name) {
            name = nextFile;
            return !nextFile.isEmpty();
        };
        transfer->RunSaveDialog = [this](QString& name) {
            name = nextFile;
            return !nextFile.isEmpty();
        };
    }

    QString WriteFile(const char* name, const std::string& text) {
        QString path = dir.filePath(QString::fromUtf8(name));
        std::ofstream(path.toStdString(), std::ios::binary) << text;
        return path;
    }

    // The "Файл" menu opened with a click on its title in the menu bar.
    QMenu* OpenFileMenu() {
        QMenuBar* bar = main->menuBar();
        QAction* title = bar->actions().front();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(title).center());
        QMenu* menu = title->menu();
        EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000));
        return menu;
    }
    // Chooses a command of the "Файл" menu with the mouse.
    void Choose(QAction* command) {
        QMenu* menu = OpenFileMenu();
        ASSERT_TRUE(command->isEnabled()) << command->text().toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(command).center());
        Flush();
    }
    // Whether the two commands can be chosen, read in the opened menu.
    std::pair<bool, bool> EnabledInMenu() {
        QMenu* menu = OpenFileMenu();
        const std::pair<bool, bool> states{main->ImportEquipment->isEnabled(), main->ExportEquipment->isEnabled()};
        menu->close();
        Flush();
        return states;
    }

    bool EquipmentWindowOpen() const {
        for (QWidget* w : main->ChildForms())
            if (qobject_cast<TDevTypeForm*>(w)) return true;
        return false;
    }

    void GoToCrew(int key) {
        ASSERT_TRUE(dm->cliCrew.Locate("ID_Crew", Variant(key)));
        main->UpdateActions();
    }

    // Rows of the whole store of the tables an import adds to.
    std::vector<std::size_t> Counts() const {
        return {dm->cliDevType.StoreRowCount(), dm->cliDevRep.StoreRowCount(), dm->cliRepCath.StoreRowCount(),
                dm->cliNormbookView.StoreRowCount()};
    }

    // A crew's equipment with its repairs and grade norms, one line per grade norm (or repair, or
    // item without them), in the tables' order.
    std::vector<std::string> Content(int crew) const {
        std::vector<std::string> lines;
        auto items = dm->cliDevType.CloneCursor();
        auto repairs = dm->cliDevRep.CloneCursor();
        auto norms = dm->cliRepCath.CloneCursor();
        items->SetIndexFieldNames("ICrew;No;Naimen");
        repairs->SetIndexFieldNames("IDevType;R_No");
        norms->SetIndexFieldNames("IDevRep;ICathegory");
        items->SetRange({Variant(crew)});
        for (items->First(); !items->Eof(); items->Next()) {
            std::string item;
            for (const char* f : {"No", "Naimen", "Name_DevType", "Dcount"})
                item += items->FieldByName(f).AsString() + "|";
            repairs->SetRange({items->FieldByName("ID_DevType").Value()});
            if (repairs->IsEmpty()) lines.push_back(item);
            for (repairs->First(); !repairs->Eof(); repairs->Next()) {
                std::string repair = item;
                for (const char* f : {"R_No", "IRep", "RT", "RT_PC", "RCount"})
                    repair += repairs->FieldByName(f).AsString() + "|";
                norms->SetRange({repairs->FieldByName("ID_DevRep").Value()});
                if (norms->IsEmpty()) lines.push_back(repair);
                for (norms->First(); !norms->Eof(); norms->Next())
                    lines.push_back(repair + norms->FieldByName("ICathegory").AsString() + "|" +
                                    norms->FieldByName("Value").AsString());
            }
        }
        return lines;
    }

    nb::EquipmentTransfer* transfer = nullptr;
    int fitters = 0;
    int fresh = 0;
    QString nextFile;
};

TEST_F(EquipmentTransferTest, TheCommandsNeedACurrentCrewAndTheImportWritableTables) {
    main->UpdateActions();
    EXPECT_EQ(main->ImportEquipment->statusTip(),
              QStringLiteral("Добавить в текущую бригаду оборудование, ремонты и нормы времени из таблицы"));
    EXPECT_EQ(EnabledInMenu(), std::make_pair(true, true));

    // A department without crews: no current crew.
    dm->cliDepart.Append();
    dm->cliDepart.FieldByName("Name_Depart").SetAsString("Склад");
    dm->cliDepart.Post();
    EXPECT_EQ(EnabledInMenu(), std::make_pair(false, false));

    // A crew being entered is no crew yet.
    dm->cliCrew.Insert();
    EXPECT_EQ(EnabledInMenu(), std::make_pair(false, false));
    dm->cliCrew.Cancel();

    // Tables that cannot be changed: the export still writes what they hold.
    ASSERT_TRUE(dm->cliDepart.Locate("Name_Depart", Variant("Ремонтно-механический цех")));
    dm->cliRepCath.ReadOnly = true;
    EXPECT_EQ(EnabledInMenu(), std::make_pair(false, true));
    dm->cliRepCath.ReadOnly = false;
    dm->cliDevType.Close();
    EXPECT_EQ(EnabledInMenu(), std::make_pair(false, false));
}

// A file that does not pass: one box with its faults, each with its sheet, row and column, at
// most twenty of them and a line with how many more; an unreadable file: the error box. The
// store stays as it was either way and the equipment window is not opened.
TEST_F(EquipmentTransferTest, AFileWithFaultsIsListedInOneBoxAndChangesNothing) {
    const std::vector<std::string> good = {"1", "Насос", "К 100", "2", "1", "Текущий ремонт", "2", "10", "4", "6"};
    auto with = [&](std::size_t column, const std::string& value) {
        std::vector<std::string> row = good;
        row[column] = value;
        return row;
    };
    std::vector<std::vector<std::string>> many;
    many.reserve(25);
    for (int i = 0; i < 25; ++i) many.push_back(with(nb::layout::kDevCount, "много" + std::to_string(i)));
    struct Case {
        const char* file;
        std::string text;
        std::vector<std::string> lines;   // the box's text, line by line
        Entry::Kind kind;
    };
    const Case cases[] = {
        {"three.csv",
         Csv({good, with(nb::layout::kRepKind, "Ремонт крыши"), with(nb::layout::kDevCount, "много"),
              with(nb::layout::kGrade, "9")}),
         {"Файл «three.csv» не загружен, данные не изменены. Ошибок в файле: 3.", "",
          "Лист «three», строка 3, столбец «Вид ремонта»: нет вида ремонта «Ремонт крыши» в справочнике",
          "Лист «three», строка 4, столбец «Количество»: «много» — не число",
          "Лист «three», строка 5, столбец «Разряд»: нет разряда 9 в справочнике"},
         Entry::Dialog},
        {"many.csv", Csv(many), {}, Entry::Dialog},
        {"broken.xlsx", "not a workbook", {}, Entry::Error},
    };
    const std::vector<std::size_t> before = Counts();
    const std::vector<std::string> content = Content(fitters);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        dialogs.Clear();
        nextFile = WriteFile(c.file, c.text);
        Choose(main->ImportEquipment);
        ASSERT_EQ(dialogs.log.size(), 1u);
        const Entry& box = dialogs.log[0];
        EXPECT_EQ(box.kind, c.kind);
        const QStringList lines = QString::fromStdString(box.text).split(u'\n');
        if (!c.lines.empty()) {
            EXPECT_EQ(box.icon, nb::DlgIcon::Warning);
            EXPECT_EQ(lines.size(), static_cast<qsizetype>(c.lines.size()));
            for (std::size_t i = 0; i < c.lines.size() && i < static_cast<std::size_t>(lines.size()); ++i)
                EXPECT_EQ(lines[i].toStdString(), c.lines[i]);
        } else if (c.kind == Entry::Dialog) {
            // The header, an empty line, twenty faults and the rest counted.
            ASSERT_EQ(lines.size(), 23);
            EXPECT_EQ(lines[0], QStringLiteral("Файл «many.csv» не загружен, данные не изменены. Ошибок в файле: 25."));
            EXPECT_EQ(lines[21], QStringLiteral("Лист «many», строка 21, столбец «Количество»: «много19» — не число"));
            EXPECT_EQ(lines[22], QStringLiteral("… и ещё 5"));
        } else {
            EXPECT_EQ(box.text, "Файл «" + nextFile.toStdString() + "» не прочитан: это не книга .xlsx");
        }
        EXPECT_EQ(Counts(), before);
        EXPECT_EQ(Content(fitters), content);
        EXPECT_EQ(dm->cliCrew.FieldByName("ID_Crew").AsInteger(), fresh);
        EXPECT_FALSE(EquipmentWindowOpen());
    }
}

// The crew exported through its command and imported into another one: the question sums the
// file up, No leaves everything as it was, Yes adds the same equipment, repairs and grade norms
// to the other crew and shows them in the equipment window.
TEST_F(EquipmentTransferTest, ACrewExportedAndImportedIntoAnother) {
    GoToCrew(fitters);
    const std::vector<std::string> original = Content(fitters);
    ASSERT_GT(original.size(), 20u);
    nextFile = dir.filePath(QStringLiteral("слесари"));
    Choose(main->ExportEquipment);
    const QString file = nextFile + QStringLiteral(".xlsx");
    ASSERT_TRUE(QFileInfo::exists(file)) << "the extension is added";
    EXPECT_TRUE(dialogs.log.empty()) << dialogs.log[0].text;
    EXPECT_EQ(main->StatusBar1->currentMessage(),
              QStringLiteral("Оборудование бригады «%1» записано в файл %2").arg(QString::fromUtf8(kFitters), file));

    GoToCrew(fresh);
    const std::vector<std::size_t> before = Counts();
    nextFile = file;
    dialogs.answers = {nb::DlgResult::No};
    Choose(main->ImportEquipment);
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].kind, Entry::Dialog);
    EXPECT_EQ(dialogs.log[0].icon, nb::DlgIcon::Confirmation);
    EXPECT_EQ(dialogs.log[0].buttons, nb::DlgButtons::YesNo);
    std::size_t repairs = 0;
    const std::size_t items = dm->cliDevType.StoreCount("ICrew", {Variant(fitters)});
    {
        auto r = dm->cliDevType.CloneCursor();
        r->SetIndexFieldNames("ICrew");
        r->SetRange({Variant(fitters)});
        for (r->First(); !r->Eof(); r->Next())
            repairs += dm->cliDevRep.StoreCount("IDevType", {r->FieldByName("ID_DevType").Value()});
    }
    EXPECT_EQ(dialogs.log[0].text, "Будет добавлено в бригаду «Новая бригада»: " + std::to_string(items) +
                                       " единиц оборудования, " + std::to_string(repairs) + " ремонтов, " +
                                       std::to_string(original.size()) + " норм времени. Продолжить?");
    EXPECT_EQ(Counts(), before);
    EXPECT_FALSE(EquipmentWindowOpen());

    // With the equipment window open on the crew, which takes the new rows at once, not one by one.
    main->OpenDevType->trigger();
    Flush();
    auto* window = qobject_cast<TDevTypeForm*>(main->ActiveChild());
    ASSERT_NE(window, nullptr);
    QAbstractItemModel* shown = window->gridDevType->model();
    ASSERT_EQ(shown->rowCount(), 0);
    QSignalSpy inserted(shown, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(shown, &QAbstractItemModel::modelReset);
    main->OpenManager->trigger();   // the import brings the equipment window to the front
    dialogs.Clear();
    Choose(main->ImportEquipment);
    ASSERT_EQ(dialogs.log.size(), 1u) << "Yes: no other box";
    EXPECT_EQ(Content(fresh), original);
    EXPECT_EQ(Content(fitters), original);
    EXPECT_EQ(dm->cliCrew.FieldByName("ID_Crew").AsInteger(), fresh);
    EXPECT_EQ(main->ActiveChild(), window) << "the equipment window shows the crew's equipment";
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_GE(reset.count(), 1);
    ASSERT_EQ(shown->rowCount(), static_cast<int>(items));
    EXPECT_EQ(window->StatusText(), QStringLiteral("Число строк в таблице = %1").arg(items));
    EXPECT_EQ(main->StatusBar1->currentMessage(),
              QStringLiteral("В бригаду «Новая бригада» добавлено: оборудование — %1, ремонты — %2, нормы времени — %3")
                  .arg(items)
                  .arg(repairs)
                  .arg(original.size()));
}

// Cancel in the progress dialog once rows have gone in, and a post a table refuses part-way:
// what the import added is taken back, the cancel says so in the status bar, the refusal in the
// error box.
TEST_F(EquipmentTransferTest, ACancelOrARefusedPostPartWayLeavesTheStoreAsItWas) {
    // One item with 600 repairs of two grade norms each: the progress is looked at more than once.
    std::vector<std::vector<std::string>> rows;
    for (int r = 1; r <= 600; ++r)
        for (const char* grade : {"3", "4"})
            rows.push_back({"1", "Насос", "К 100", "2", std::to_string(r), "Текущий ремонт", "1", "10", grade, "5"});
    nextFile = WriteFile("big.csv", Csv(rows));
    transfer->ProgressDelay = 0;
    const std::vector<std::size_t> before = Counts();
    const std::vector<std::string> content = Content(fitters);

    // The planner clicks Cancel in the progress dialog when it has moved on from its start.
    int clicks = 0;
    QMetaObject::Connection watch;
    auto whenShown = [&] {
        auto* progress = main->findChild<QProgressDialog*>(QStringLiteral("ImportProgress"));
        if (!progress || !progress->isVisible() || watch) return;
        watch = QObject::connect(progress->findChild<QProgressBar*>(), &QProgressBar::valueChanged, progress,
                                 [&, progress](int value) {
                                     if (value == 0 || clicks) return;
                                     ++clicks;
                                     QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
                                 });
    };
    // The dialog shows during the first look at the progress, from the dialog's own timer.
    ShowWatcher shown(whenShown);
    Choose(main->ImportEquipment);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(dialogs.log.size() == 1 && dialogs.log[0].icon == nb::DlgIcon::Confirmation) << "no error box";
    EXPECT_EQ(main->StatusBar1->currentMessage(), QStringLiteral("Импорт отменен, данные не изменены"));
    EXPECT_EQ(Counts(), before);
    EXPECT_EQ(Content(fresh), std::vector<std::string>{});
    EXPECT_EQ(main->findChild<QProgressDialog*>(QStringLiteral("ImportProgress")), nullptr);

    // The 500th grade norm is refused by its table.
    dialogs.Clear();
    int posts = 0;
    auto rule = dm->cliRepCath.BeforePost;
    dm->cliRepCath.BeforePost = [&](nb::Table& t) {
        if (++posts == 500) throw nb::DataError("Норма не принята");
        rule(t);
    };
    Choose(main->ImportEquipment);
    ASSERT_EQ(dialogs.log.size(), 2u);
    EXPECT_EQ(dialogs.log[1].kind, Entry::Error);
    EXPECT_EQ(dialogs.log[1].text, "Импорт не выполнен: Норма не принята. Добавленные записи удалены");
    EXPECT_EQ(Counts(), before);
    EXPECT_EQ(Content(fitters), content);
    EXPECT_EQ(Content(fresh), std::vector<std::string>{});
}

// The repairs window pinned to a repair kind moves the current repair on its timer; while an
// import adds its rows the timer waits, so every grade norm goes to the repair it belongs to.
TEST_F(EquipmentTransferTest, ThePinnedRepairsWindowWaitsWhileTheImportAddsItsRows) {
    GoToCrew(fitters);
    main->OpenDevType->trigger();
    main->OpenDevRep->trigger();
    Flush();
    auto* repairs = qobject_cast<TDevRepForm*>(main->ActiveChild());
    ASSERT_NE(repairs, nullptr);
    ASSERT_TRUE(dm->cliDevRep.Locate("Name_Reps", Variant("Текущий ремонт")));
    QTest::mouseClick(repairs->Fix, Qt::LeftButton, Qt::NoModifier, QPoint(5, repairs->Fix->height() / 2));
    ASSERT_TRUE(repairs->Fix->isChecked());

    // One more item for the crew, with 600 repairs of that kind and one grade norm each: the
    // import looks at its progress, and lets the program's events be handled, right after a
    // repair is added.
    std::vector<std::vector<std::string>> rows;
    for (int r = 1; r <= 600; ++r)
        rows.push_back(
            {"1", "Насос", "К 100", "2", std::to_string(r), "Текущий ремонт", "1", "10", "4", std::to_string(r)});
    nextFile = WriteFile("pinned.csv", Csv(rows));
    Choose(main->ImportEquipment);
    ASSERT_TRUE(repairs->Fix->isChecked());
    ASSERT_EQ(dialogs.log.size(), 1u) << dialogs.log.back().text;
    auto norms = dm->cliRepCath.CloneCursor();
    norms->SetIndexFieldNames("IDevRep");
    auto added = dm->cliDevRep.CloneCursor();
    added->SetIndexFieldNames("IDevType;R_No");
    ASSERT_TRUE(dm->cliDevType.Locate("Naimen", Variant("Насос")));
    added->SetRange({dm->cliDevType.FieldByName("ID_DevType").Value()});
    ASSERT_EQ(added->RecordCount(), 600);
    for (added->First(); !added->Eof(); added->Next()) {
        norms->SetRange({added->FieldByName("ID_DevRep").Value()});
        ASSERT_EQ(norms->RecordCount(), 1) << "repair " << added->FieldByName("R_No").AsString();
        EXPECT_EQ(norms->FieldByName("Value").AsString(), added->FieldByName("R_No").AsString());
    }
}

}   // namespace
