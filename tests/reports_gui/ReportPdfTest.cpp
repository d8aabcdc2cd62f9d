// Each report written to PDF by the engine and its painter, read back with pdftotext -layout;
// and the batch printing of the store tool.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sstream>

#include "reports/CrewListRpt.h"
#include "reports/DevTypeRpt.h"
#include "reports/DevTypeRpt5.h"
#include "reports/NormNbkRpt.h"
#include "reports/qt/BatchReport.h"
#include "reports/qt/PdfWriter.h"
#include "tests/reports/ReportFixture.h"
#include "tests/reports_gui/PdfTools.h"
#include "tests/support/ScriptedDialogs.h"
#include "tools/StoreTool.h"

using namespace nb;
using namespace nb::report;
using namespace reportgui;
using namespace reporttest;

namespace {

// The demo plant's first crews, with their cards as the program prints them.
struct Demo : ReportPlant {
    // Record keys filled by the constructor; the equipment reports get pump through
    // SetSelectedDevTypes.
    int crew = 0, pump = 0;
    // Each helper returns the key the next one hangs its record on: department, crew, equipment,
    // repair, then the hours by grade.
    Demo() {
        const int dep = Depart("Ремонтно-механический цех");
        crew = Crew(dep, "Бригада слесарей-ремонтников");
        Workplace(crew, "Слесарь-ремонтник", 3, 2, 1);
        Workplace(crew, "Электрогазосварщик", 5, 1, 1);
        pump = DevType(crew, 1, "Насос центробежный", "К 100-65-200", 4);
        const int r1 = DevRep(pump, 1, repT, 1.5, 12);
        const int r2 = DevRep(pump, 2, repTO, 6, 2);
        // The hours 7.25 are given to this repair alone, so finding "7,25" in a PDF tells the
        // TDevTypeReport5 card from the TDevTypeReport one.
        const int r5 = DevRep(pump, 5, repKR2, 60, 0.17);
        RepCath(r1, grade[3], 10);
        RepCath(r2, grade[3], 2.5);
        RepCath(r5, grade[4], 7.25);
        NormState(crew, grade[3]);
        // These fractions show how the norm report prints numbers: 1720.1732 is looked for as
        // "1720,17" and 0.008 as "0,01", while 12.5 and 13.75 are looked for with all their
        // digits.
        Table& n = D().cliNormState;
        n.Edit();
        n.FieldByName("PlanHour").SetAsFloat(12.5);
        n.FieldByName("YearPlan").SetAsFloat(13.75);
        n.FieldByName("PlanP1E").SetAsFloat(1720.1732);
        n.FieldByName("Required").SetAsFloat(0.008);
        n.Post();
        // The reports are handed the data module and no crew key, so the crew must be the current
        // one before a report is built.
        GoCrew(crew);
    }
};

// Builds the report, writes it to `path` and returns the text pdftotext finds there. `pages` gets
// the page count, or -1 when pdfinfo cannot read the file. The checks are EXPECT because gtest's
// ASSERT macros need a function that returns void.
std::string WriteAndRead(Report& r, const QString& path, int* pages) {
    Document doc;
    r.Build(doc);
    QString why;
    // NB_REPORT_PDF_DIR=<folder>: the PDFs are kept there too, to be looked at.
    if (const QString keep = qEnvironmentVariable("NB_REPORT_PDF_DIR"); !keep.isEmpty())
        WritePdf(doc, QDir(keep).filePath(QFileInfo(path).fileName()), &why);
    // Only this write decides the test; the result of the kept copy is not looked at.
    EXPECT_TRUE(WritePdf(doc, path, &why)) << why.toStdString();
    *pages = PdfPages(path.toStdString());
    // The comparison is with exact text, so the page must be in whole points: 297 x 210 mm is
    // 841.89 x 595.28 points, rounded to 842 x 595.
    EXPECT_EQ(PdfPageSize(path.toStdString()), "842 x 595");   // A4 landscape in points
    return PdfText(path.toStdString());
}

TEST(ReportPdf, EachReportWritesItsTextsOnA4Landscape) {
    Demo p;
    QTemporaryDir dir;
    // Holds `p` by reference, so the plant must outlive the reports made with it.
    auto dm = [&p] { return &p.D(); };
    int pages = 0;

    TCrewListReport crew(dm);
    std::string text = WriteAndRead(crew, dir.filePath("crew.pdf"), &pages);
    EXPECT_EQ(pages, 1);
    // pdftotext closes up the letter-spaced title.
    EXPECT_NE(text.find("РАСЧЕТНАЯ КАРТА"), std::string::npos) << text;
    // The crew's name is looked for in two adjoining pieces, "Бригада слес" and "арей-ремонтн", so
    // the check holds when the name is broken between them.
    for (const char* s :
         {"штатных нормативов по ремонтному персоналу", "Завод", "Карта", "Состав бригады", "Слесарь-ремонтник",
          "Электрогазосварщик", "1720,17", "Бригада слес", "арей-ремонтн", "Разряд", "рабочего", "Невыходы в % к"})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;

    TDevTypeReport four(dm);
    // The selection has to be set before WriteAndRead, which builds the document at once.
    four.SetSelectedDevTypes({p.pump});
    text = WriteAndRead(four, dir.filePath("four.pdf"), &pages);
    EXPECT_EQ(pages, 1);
    for (const char* s : {"Наименование оборудования", "Повторяемость ремонта в год", "Насос центробежный",
                          "К 100-65-200", "12,50", "Количество", "часы", "17"})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    // The hours of the repair numbered 5 must not get into this card.
    EXPECT_EQ(text.find("7,25"), std::string::npos);

    TDevTypeReport5 five(dm);
    five.SetSelectedDevTypes({p.pump});
    text = WriteAndRead(five, dir.filePath("five.pdf"), &pages);
    EXPECT_EQ(pages, 1);
    // 7,25 and 0,17 both come from the repair numbered 5, which the card before this one leaves
    // out.
    for (const char* s : {"7,25", "12,50", "20", "0,17"})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;

    TNormNbkReport norms(dm);
    text = WriteAndRead(norms, dir.filePath("norms.pdf"), &pages);
    EXPECT_EQ(pages, 1);
    for (const char* s : {"Расчет штатных нормативов", "Плановое количество часов на весь комплекс работ", "Потребная",
                          "12,5", "13,75", "1720,17", "0,01"})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
}

TEST(ReportPdf, AFailedWriteLeavesNoFileAndAnExistingOneIsReplacedWhole) {
    Demo p;
    QTemporaryDir dir;
    TNormNbkReport norms([&p] { return &p.D(); });
    Document doc;
    norms.Build(doc);
    QString why;
    // The folder "нет" does not exist, and the write must fail with a reason and without making
    // the file.
    EXPECT_FALSE(WritePdf(doc, dir.filePath("нет/отчет.pdf"), &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("нет/отчет.pdf")));
    EXPECT_FALSE(WritePdf(doc, dir.path(), &why));   // a folder is not replaced
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());

    const QString path = dir.filePath("отчет.pdf");
    {
        // The block closes the file, so the old contents are on disk before WritePdf replaces
        // them.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("старый файл");
    }
    ASSERT_TRUE(WritePdf(doc, path, &why)) << why.toStdString();
    EXPECT_EQ(PdfPages(path.toStdString()), 1);
    // The report is the only file in the folder, so neither the failed writes nor the replacement
    // left a partial or temporary file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("отчет.pdf")});
}

// ---- batch printing ----------------------------------------------------------------------------

// The demo plant's store, with what the tests expect of it read from the tables.
struct Store {
    // Holds the store and the PDFs made from it, and removes them when the Store goes.
    QTemporaryDir dir;
    std::string path;
    int crews = 0;               // crews, the system zero record not counted
    std::int64_t equipped = 0;   // a crew with equipment
    std::vector<std::string> itemsOfEquipped;
    // One entry for each counted crew, so a department with several crews is repeated.
    std::vector<std::string> departs;
    // Fills a data module with the demo plant, walks its tables for the expected values and saves
    // it to `path`. The dialogs are declared before the module because it uses them until it is
    // destroyed.
    Store() {
        ScriptedDialogs dialogs;
        DMEnvironment env;
        env.dialogs = &dialogs;
        env.loadStore = false;
        env.saveOnDestroy = false;
        TDM dm(env);
        storetool::FillFirstStore(dm);
        storetool::BuildDemo(dm, 1);
        // The walk relies on the crew table following the current department, and the equipment
        // table the current crew.
        for (dm.cliDepart.First(); !dm.cliDepart.Eof(); dm.cliDepart.Next())
            for (dm.cliCrew.First(); !dm.cliCrew.Eof(); dm.cliCrew.Next()) {
                // Key 1 is the system zero record. It gets no card, so counting it would make the
                // expected number of cards too high.
                if (dm.cliCrew.FieldByName("ID_Crew").AsInteger() == 1) continue;
                ++crews;
                departs.push_back(dm.cliDepart.FieldByName("Name_Depart").AsString());
                // The crew is already counted here; what follows is for the first crew with
                // equipment only, and `equipped` stays 0 until one is found.
                if (equipped || dm.cliDevType.IsEmpty()) continue;
                equipped = dm.cliCrew.FieldByName("ID_Crew").AsInt64();
                for (dm.cliDevType.First(); !dm.cliDevType.Eof(); dm.cliDevType.Next())
                    itemsOfEquipped.push_back(dm.cliDevType.FieldByName("Naimen").AsString());
            }
        path = dir.filePath("Normbook.bin").toStdString();
        // A constructor cannot use gtest's ASSERT macros, so a failure is thrown, and gtest
        // reports it as a failed test.
        if (!dm.SaveStoreTo(path)) throw std::runtime_error("store not written");
    }
    // Only makes the name; the file need not exist.
    std::string Out(const char* name) const { return dir.filePath(name).toStdString(); }
};

// The file's bytes unchanged, or an empty string when it cannot be opened.
std::string Slurp(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// Runs the store tool's report command in this process and returns its exit code. The arguments
// are the kind, the store, the PDF and then the options; normal output is dropped, and `err`
// receives the error text if asked for.
int Batch(std::vector<std::string> args, std::string* err = nullptr) {
    std::ostringstream o, e;
    const int rc = RunReportCommand(args, o, e);
    if (err) *err = e.str();
    return rc;
}

TEST(BatchReport, EveryCrewInTurnIntoOnePdf) {
    Store s;
    // With a single crew the test could not show that crews follow one another, and the --crew run
    // below needs a crew with equipment.
    ASSERT_GT(s.crews, 1);
    ASSERT_NE(s.equipped, 0);
    const std::string out = s.Out("crews.pdf");
    ASSERT_EQ(Batch({"crewlist", s.path, out, "--all"}), 0);
    // One card per crew, each starting on a page of its own; the system zero crew is no crew.
    const std::string text = PdfText(out);
    EXPECT_EQ(Count(text, "РАСЧЕТНАЯ КАРТА"), s.crews);
    EXPECT_GE(PdfPages(out), s.crews);
    // pdftotext ends each page with a form feed, so three pages give three of them.
    EXPECT_EQ(Count(text, "\f"), PdfPages(out));
    for (const std::string& d : s.departs)   // the department's first word (the box wraps it), in its crews' first row
        EXPECT_NE(text.find(d.substr(0, d.find_first_of(" -"))), std::string::npos) << d;

    // One crew by its key; the equipment cards list every piece of equipment of the crew.
    const std::string one = s.Out("one.pdf");
    ASSERT_EQ(Batch({"devtype5", s.path, one, "--crew", std::to_string(s.equipped)}), 0);
    const std::string cards = PdfText(one);
    EXPECT_EQ(Count(cards, "Повторяемость ремонта в год"), 1);   // the header on the first page only
    for (const std::string& item : s.itemsOfEquipped) {
        // Cuts at the first space or hyphen: "Насос центробежный" gives "Насос". A name with
        // neither is taken whole.
        const std::string firstWord = item.substr(0, item.find_first_of(" -"));
        EXPECT_NE(cards.find(firstWord), std::string::npos) << item;
    }
    // Without --crew or --all: every crew.
    ASSERT_EQ(Batch({"normstate", s.path, s.Out("n.pdf")}), 0);
    EXPECT_EQ(Count(PdfText(s.Out("n.pdf")), "Расчет штатных нормативов"), s.crews);
}

TEST(BatchReport, BadKindStoreOrCrewLeaveNoPdf) {
    Store s;
    const std::string out = s.Out("bad.pdf");
    struct Case {
        std::vector<std::string> args;
        int rc;
        const char* message;
    };
    // Code 2 answers a command line that is wrong in itself: unknown kind, a key that is no
    // number, options that exclude each other, a missing argument. Code 1 answers a well-formed
    // command that fails on its data: no such store or no such crew.
    const Case cases[] = {
        {{"crews", s.path, out}, 2, "Неизвестный вид отчета «crews»"},
        {{"crewlist", s.Out("нет.bin"), out}, 1, "Cannot open file"},
        {{"crewlist", s.path, out, "--crew", "99999"}, 1, "нет бригады с ключом 99999"},
        {{"crewlist", s.path, out, "--crew", "x"}, 2, "--crew"},
        {{"crewlist", s.path, out, "--crew", "2", "--all"}, 2, "либо --crew ID, либо --all"},
        {{"crewlist", s.path}, 2, "нужны вид отчета"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(Batch(c.args, &err), c.rc) << c.args[0];
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // The cases share one output name, so a PDF left by any of them would be seen here.
        EXPECT_FALSE(QFile::exists(QString::fromStdString(out))) << c.args[0];
    }
    // A store that cannot be read: message, no PDF.
    const std::string broken = s.Out("broken.bin");
    {
        // Closed at the end of the block, so the command reads the complete text.
        QFile f(QString::fromStdString(broken));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a store");
    }
    std::string err;
    EXPECT_EQ(Batch({"normstate", broken, out}, &err), 1);
    EXPECT_NE(err.find("не прочитано"), std::string::npos) << err;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));

    // The PDF is never written over the store it is made from, by any spelling of its name.
    const std::string before = Slurp(s.path);
    // The second name has "./" before the file name: it differs as a string but leads to the same
    // file, so comparing the two names as text would not be enough.
    for (const std::string& target : {s.path, s.Out("./Normbook.bin")}) {
        err.clear();
        EXPECT_EQ(Batch({"crewlist", s.path, target, "--all"}, &err), 1) << target;
        EXPECT_NE(err.find("Файл отчета — само хранилище"), std::string::npos) << err;
        // The refusal must come before the store is touched, so its bytes are compared with those
        // read earlier.
        EXPECT_EQ(Slurp(s.path), before) << target;
    }
}

}   // namespace
