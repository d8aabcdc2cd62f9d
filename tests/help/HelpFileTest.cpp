// The compiled manual: Normbook.chm beside the built program holds every page of its table of
// contents under its Russian title, with the pictures the pages show; the help command (F1)
// asks the desktop to open exactly that file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <array>
#include <memory>

#include "app/MainFrm.h"
#include "data/Dialogs.h"
#include "exchange/EquipmentLayout.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

// The tests look at the built help file from outside: the chmls tool lists and extracts its
// content, and the contents, index and pages are decoded from code page 1251 before regular
// expressions search them. The fixture copies the file into a temporary folder and puts the copy's
// path into a global that extraction reads, so nothing can be extracted before that path is set.
// It then gathers the listed paths and the contents entries, from which the tests start. The F1
// test uses no fixture: it runs the main window with a recording URL opener and compares the
// recorded URL with the built file.
const QString kChm = QStringLiteral(NB_BUILT_CHM);

// The Windows Cyrillic code page, in which the help file holds its pages, contents and index.
QString FromCp1251(const QByteArray& bytes) {
    // Indexed by the byte minus 0x80, so the order and the count of 64 must stay: the slots cover
    // 0x80 to 0xBF. Bytes from 0xC0 need no table, as the Russian letters run in one block there:
    // 0xC0 gives 0x0410 and 0xFF gives 0x0410 + 63 = 0x044F.
    static const std::array<char16_t, 64> high = {
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
        0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
        0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
        0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
        0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
    QString text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        // Plain char may be signed; without the cast a byte such as 0xC0 would be negative, pass
        // the test for ASCII and come out as a wrong character.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            text += QChar(b);
        else if (b < 0xC0)
            text += QChar(high[b - 0x80]);
        else
            text += QChar(char16_t(0x0410 + (b - 0xC0)));
    }
    return text;
}

// chmls takes an exclusive lock on the file it reads: each test reads a copy of its own, so that
// the tests can run side by side.
QString chm;

// Runs chmls with the arguments; its standard output.
QByteArray Chmls(const QStringList& args) {
    // The checks here are EXPECT and not ASSERT because a function that returns a value cannot
    // hold a fatal assertion. After a failure the caller still gets whatever was printed, possibly
    // nothing.
    QProcess p;
    p.start(QStringLiteral("chmls"), args);
    // False both when the tool could not be started and when it ran longer than 20 seconds. The
    // wait also has to come before the exit code and the output are read.
    EXPECT_TRUE(p.waitForFinished(20000)) << "chmls " << args.join(' ').toStdString();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

// Writes one file of the archive to disk through chmls and reads it back. The name is the full
// path inside the help file, with its leading slash; on disk just the last part is kept. If the
// file cannot be opened the test is marked failed and the result is empty.
QByteArray Extract(const QString& name, const QDir& into) {
    const QString out = into.filePath(QFileInfo(name).fileName());
    Chmls({QStringLiteral("extract"), chm, name, out});
    QFile f(out);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString() << " was not extracted";
    return f.readAll();
}

// One entry of the contents or of the index: the title as shown and the page's path inside the
// help file, without the leading slash that chmls prints.
struct TocEntry {
    QString name, local;
};

// The sitemap objects of a contents file that name a page.
QList<TocEntry> Pages(const QString& hhc) {
    QList<TocEntry> entries;
    // The lazy match ends each object at its own closing tag; a greedy one would swallow
    // everything up to the last object. The dot must match line breaks because an object's
    // parameters may stand on separate lines.
    static const QRegularExpression object(QStringLiteral(R"re(<OBJECT type="text/sitemap">(.*?)</OBJECT>)re"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression name(QStringLiteral(R"re(<param name="Name" value="([^"]*)">)re"));
    static const QRegularExpression local(QStringLiteral(R"re(<param name="Local" value="([^"]*)">)re"));
    for (auto it = object.globalMatch(hhc); it.hasNext();) {
        const QString body = it.next().captured(1);
        const auto l = local.match(body);
        // An object without a Local parameter, such as a heading that opens no page, is left out.
        // One without a Name is kept with an empty title. Entries stay in file order, on which the
        // default topic check relies.
        if (l.hasMatch()) entries.push_back({name.match(body).captured(1), l.captured(1)});
    }
    return entries;
}

class HelpFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fatal assertions in SetUp keep the test body from running, so a missing help file is
        // reported once and not as a string of later errors.
        ASSERT_TRUE(QFileInfo(kChm).isFile()) << "no help file at " << kChm.toStdString();
        ASSERT_TRUE(work.isValid());
        chm = work.filePath("Normbook.chm");
        ASSERT_TRUE(QFile::copy(kChm, chm));
        // Lines that do not start with a slash are not paths and are dropped. Trimming removes a
        // trailing carriage return, which would make each lookup in the set fail.
        for (const QByteArray& line : Chmls({QStringLiteral("-n"), QStringLiteral("list"), chm}).split('\n'))
            if (line.startsWith('/')) listed.insert(QString::fromLatin1(line.trimmed()));
        toc = Pages(FromCp1251(Extract(QStringLiteral("/Normbook.hhc"), QDir(work.path()))));
    }

    QTemporaryDir work;
    QSet<QString> listed;
    QList<TocEntry> toc;
};

TEST_F(HelpFileTest, EveryPageOfTheContentsIsInTheFileWithItsRussianTitle) {
    // A lower bound, so that a contents file from which nothing was parsed cannot pass by leaving
    // the loop empty.
    ASSERT_GE(toc.size(), 20);
    QSet<QString> locals;
    for (const TocEntry& e : toc) {
        SCOPED_TRACE(e.local.toStdString());
        EXPECT_FALSE(locals.contains(e.local)) << "listed twice";
        locals.insert(e.local);
        // Fatal, since a page that is not listed cannot be extracted. The slash turns a contents
        // path into the listed form: "index.html" is looked up as "/index.html".
        ASSERT_TRUE(listed.contains('/' + e.local)) << "page missing from the help file";
        const QByteArray raw = Extract('/' + e.local, QDir(work.path()));
        EXPECT_TRUE(raw.contains("charset=windows-1251"));
        const QString page = FromCp1251(raw);
        static const QRegularExpression title(QStringLiteral("<title>(.*?)</title>"));
        // The title, the heading and the contents entry must be the same text, character for
        // character. The dot does not match a line break here, so the title has to stand on one
        // line.
        EXPECT_EQ(title.match(page).captured(1).toStdString(), e.name.toStdString());
        EXPECT_TRUE(page.contains(QStringLiteral("<h1>") + e.name + QStringLiteral("</h1>")));
        // One Cyrillic letter is enough. Ё and ё are named separately because in Unicode they lie
        // outside the range from А to я.
        EXPECT_TRUE(e.name.contains(QRegularExpression(QStringLiteral("[А-Яа-яЁё]")))) << "title not in Russian";
        // Every picture a page shows is in the file too.
        static const QRegularExpression image(QStringLiteral(R"re(<img src="([^"]+)")re"));
        for (auto it = image.globalMatch(page); it.hasNext();) {
            // The source is looked up from the root of the help file, whatever page shows it.
            const QString src = it.next().captured(1);
            EXPECT_TRUE(listed.contains('/' + src)) << src.toStdString();
        }
    }
}

TEST_F(HelpFileTest, EveryIndexEntryLeadsToAPageOfTheFile) {
    ASSERT_TRUE(listed.contains(QStringLiteral("/Normbook.hhk"))) << "no index";
    const QList<TocEntry> index = Pages(FromCp1251(Extract(QStringLiteral("/Normbook.hhk"), QDir(work.path()))));
    ASSERT_GE(index.size(), 40);
    QSet<QString> pages;
    // Index targets are compared with these paths as whole strings, so a target with an anchor
    // after the page name would not be found.
    for (const TocEntry& e : toc) pages.insert(e.local);
    for (const TocEntry& e : index) {
        EXPECT_TRUE(pages.contains(e.local)) << e.name.toStdString() << " -> " << e.local.toStdString();
        EXPECT_FALSE(e.name.isEmpty());
    }
}

TEST_F(HelpFileTest, TheContentsCoverEveryWindowAndTheTasksOfAPlanner) {
    QStringList titles;
    for (const TocEntry& e : toc) titles << e.name;
    const QStringList expected = {
        // the windows, by their captions
        QStringLiteral("Главное окно"), QStringLiteral("Менеджер форм"), QStringLiteral("Таблица подразделений"),
        QStringLiteral("Таблица бригад"), QStringLiteral("Состав бригады"), QStringLiteral("Таблица оборудования"),
        QStringLiteral("Таблица ремонтов оборудования"), QStringLiteral("Таблица тарификаций ремонтов"),
        QStringLiteral("Таблица штатных нормативов"), QStringLiteral("Справочники"),
        QStringLiteral("Сводная таблица тарификаций"), QStringLiteral("Окно предварительного просмотра и отчеты"),
        QStringLiteral("О программе и заставка"),
        // the tasks
        QStringLiteral("Начало работы с демонстрационным заводом"),
        QStringLiteral("Типичная заявка: от подразделения до штатного норматива"),
        QStringLiteral("Как считаются фонд рабочего времени и штатный норматив"),
        QStringLiteral("Дублирование оборудования"), QStringLiteral("Закрепление вида ремонта"),
        QStringLiteral("Сводная таблица: группировка, фильтры, итоги и экспорт"),
        QStringLiteral("Печать и сохранение в PDF"), QStringLiteral("Резервные копии и восстановление данных")};
    // Titles may stand in any order and further pages are allowed; renaming a page or a window's
    // help title means changing this list too.
    for (const QString& t : expected) EXPECT_TRUE(titles.contains(t)) << t.toStdString();
    // The first page of the contents is the file's default topic.
    ASSERT_FALSE(toc.isEmpty());
    EXPECT_EQ(toc.first().local, QStringLiteral("index.html"));
}

TEST_F(HelpFileTest, TheBackupPageExplainsTheWarningAboutTheLastSave) {
    const QString page = FromCp1251(Extract(QStringLiteral("/backup.html"), QDir(work.path())));
    EXPECT_TRUE(page.contains(
        QStringLiteral("Данные, сохраненные локально в прошлый раз могут быть устаревшими или испорченными!")));
    EXPECT_TRUE(page.contains(QStringLiteral("Сделать резервную копию данных?")));
}

// The manual is read by a planner with an installed program: no page sends him to the sources'
// scripts, their README or a build folder; the About window's "см. справку программы" finds the
// support page in the contents; the store tool installed beside the program has its page with
// every command.
TEST_F(HelpFileTest, ThePagesSpeakToAPlannerWithAnInstalledProgram) {
    for (const TocEntry& e : toc) {
        const QString page = FromCp1251(Extract('/' + e.local, QDir(work.path())));
        for (const char* word : {"scripts/", "README", "build/", "build-test"})
            EXPECT_FALSE(page.contains(QLatin1String(word))) << e.local.toStdString() << " mentions " << word;
    }
    QMap<QString, QString> byTitle;
    for (const TocEntry& e : toc) byTitle.insert(e.name, e.local);
    const QString support = byTitle.value(QStringLiteral("Служба поддержки пользователей"));
    ASSERT_FALSE(support.isEmpty()) << "no support page in the contents";
    EXPECT_TRUE(FromCp1251(Extract(QStringLiteral("/about.html"), QDir(work.path())))
                    .contains(QStringLiteral("href=\"") + support + '"'));
    const QString tool =
        byTitle.value(QStringLiteral("Программа normbook-store: хранилище, пакетная печать и выгрузка"));
    ASSERT_FALSE(tool.isEmpty()) << "no page of the store tool in the contents";
    const QString page = FromCp1251(Extract('/' + tool, QDir(work.path())));
    for (const char* command : {"init", "demo", "dump", "report", "export"})
        EXPECT_TRUE(page.contains(QStringLiteral("<code>") + QLatin1String(command) + ' ')) << command;
}

// The page on the import and export of a crew's equipment describes the layout the program
// reads and writes: every column's caption with its meaning, as the exchange defines them.
TEST_F(HelpFileTest, TheImportPageListsEveryColumnOfTheLayout) {
    QMap<QString, QString> byTitle;
    for (const TocEntry& e : toc) byTitle.insert(e.name, e.local);
    const QString local = byTitle.value(QStringLiteral("Импорт и экспорт оборудования бригады"));
    ASSERT_FALSE(local.isEmpty()) << "no import page in the contents";
    const QString page = FromCp1251(Extract('/' + local, QDir(work.path())))
                             .simplified()
                             .replace(QStringLiteral("> <"), QStringLiteral("><"));
    for (const nb::layout::ColumnInfo& c : nb::layout::kColumns) {
        const QString row = QStringLiteral("<tr><td>%1</td><td>%2</td></tr>")
                                .arg(QString::fromUtf8(c.caption), QString::fromUtf8(c.description));
        EXPECT_TRUE(page.contains(row)) << row.toStdString();
    }
    EXPECT_TRUE(page.contains(QStringLiteral("«") + QString::fromUtf8(nb::layout::kSheetName) + QStringLiteral("»")));
}

// ---- the help command ----------------------------------------------------------------------

TEST(HelpCommand, F1AsksTheDesktopToOpenTheBuiltManual) {
    QTemporaryDir dir;   // the main window's settings files go here, not beside the built program
    ASSERT_TRUE(dir.isValid());
    nb::ScriptedDialogs dialogs;
    QList<QUrl> opened;
    TMainForm::Environment env;
    env.exePath = dir.filePath("Normbook");
    env.dialogs = &dialogs;
    // Stands in for the desktop: it records the URL and reports success, so no viewer is started.
    env.openUrl = [&](const QUrl& u) {
        opened << u;
        return true;
    };
    // The program is started in its own folder, where the build put the manual.
    const QString oldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QFileInfo(kChm).absolutePath()));
    {
        auto main = std::make_unique<TMainForm>(env);
        main->show();
        main->activateWindow();
        // The key press is meant for the active window; sent earlier, it might not reach the help
        // shortcut.
        ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
        QTest::keyClick(main.get(), Qt::Key_F1);
        // The window is destroyed before the log is checked, so a dialog raised while closing
        // counts as well, and while the working folder is still the program's.
        main.reset();
    }
    QDir::setCurrent(oldCwd);

    EXPECT_TRUE(dialogs.log.empty()) << dialogs.log.front().text;
    ASSERT_EQ(opened.size(), 1);
    const QString asked = opened[0].toLocalFile();
    // Canonical paths make links and differing spellings of one file equal. They are empty for a
    // missing file, so the opening below is needed to prove that the file exists.
    EXPECT_EQ(QFileInfo(asked).canonicalFilePath(), QFileInfo(kChm).canonicalFilePath());
    QFile f(asked);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(4), QByteArray("ITSF")) << "not a compiled help file";
}

}   // namespace
