// The import of a crew's equipment from spreadsheets and its export: every fault with its place,
// nothing changed by a file with faults, a refused post or a cancel; the readers of .csv (both
// encodings and separators), .xlsx and .ods; the round trip from one crew to another down to the
// equipment cards; and normbook-store import and export equipment as a planner runs them.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <xlsxwriter.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "data/table/Codec.h"
#include "exchange/EquipmentExchange.h"
#include "exchange/EquipmentLayout.h"
#include "exchange/SheetReader.h"
#include "reports/DevTypeRpt.h"
#include "reports/DevTypeRpt5.h"
#include "reports/engine/DisplayList.h"
#include "tests/data/StoreFixture.h"
#include "tests/support/DemoStore.h"
#include "tools/StoreTool.h"

namespace {

using namespace nb;
using storetest::ReadBytes;
using storetest::TempDir;
using storetest::WriteBytes;

// Every table's rows and values, as the store file would hold them.
std::string Image(TDM& dm) {
    // One comparison of two images covers all tables at once, so the tests take an image before a
    // refused or cancelled import and compare it with one taken afterwards.
    std::string s;
    for (Table* t : dm.Tables()) t->SaveToStream(s);
    return s;
}

// The separator goes in front of each caption but the first, where the string is still empty.
// Captions are not quoted, so none may contain the separator. The closing newline lets a test
// append its data rows directly.
std::string Header(char sep) {
    std::string s;
    for (const auto& c : layout::kColumns) s += (s.empty() ? "" : std::string(1, sep)) + c.caption;
    return s + "\n";
}

// A whole file's cells, row by row, as the import reads them.
struct Grid : sheet::RowSink {
    // Each entry holds the sheet's name, the row number the reader gave and the cell texts. Two
    // files are therefore equal only if their rows also stand at the same places on sheets of the
    // same name.
    std::vector<std::tuple<std::string, std::size_t, std::vector<std::string>>> rows;
    std::string sheet;
    void BeginSheet(std::string_view name) override { sheet = name; }
    void Row(std::size_t row, const std::vector<sheet::Cell>& cells) override {
        // Numbers and texts both end up as strings. Empty cells at the end of the row are then
        // dropped, so {"2", "Вентилятор", "", "1", "", ""} compares equal to a row that stops
        // after its fourth cell, while the empty third cell keeps its place.
        std::vector<std::string> texts;
        for (const sheet::Cell& c : cells)
            texts.push_back(c.kind == sheet::Cell::Kind::Number ? std::to_string(c.number) : std::string(c.text));
        while (!texts.empty() && texts.back().empty()) texts.pop_back();
        // A row whose cells are all empty is still recorded, with no texts.
        rows.emplace_back(sheet, row, texts);
    }
};

// Goes through the import's own reader but needs no store and makes no plan, so it shows what a
// file says, not what the import would make of it.
Grid Cells(const std::string& path) {
    Grid g;
    sheet::ReadFile(path, g);
    return g;
}

// GoogleTest builds this fixture anew for each test, so each one starts from a fresh demo store.
// The dialogs are declared before the store that is constructed with them, and so are destroyed
// after it; keep that order.
struct Exchange : ::testing::Test {
    TempDir tmp;
    ScriptedDialogs dialogs;
    std::unique_ptr<TDM> dm;
    std::int32_t crewA = 2;   // the demo's first crew: 11 items, 55 repairs, 165 grade norms

    Exchange() {
        dm = std::make_unique<TDM>(storetool::DetachedEnvironment(dialogs, {}));
        nbtest::DemoStore(*dm);
    }
    // A new, empty crew in the demo's first department.
    std::int32_t NewCrew(const std::string& name) {
        // Only the crew's name is set below, so its department comes from where the department
        // table stands. This Locate has to come before the Append.
        dm->cliDepart.Locate("Name_Depart", Variant("Ремонтно-механический цех"));
        dm->cliCrew.Append();
        dm->cliCrew.FieldByName("Name_Crew").SetAsString(name);
        dm->cliCrew.Post();
        // The id is read after Post, from the record the cursor still stands on. The crew table
        // thus stays on the new crew when this returns.
        return dm->cliCrew.FieldByName("ID_Crew").AsInteger();
    }
    // A .csv has no sheet name of its own, so the file's stem serves as one: the default name is
    // why the expected messages say «faults». A second call with the same name overwrites the
    // first file.
    std::string Csv(const std::string& text, const std::string& name = "faults.csv") {
        const std::string path = tmp / name;
        WriteBytes(path, text);
        return path;
    }
    // The rows of a crew's equipment with everything the rules computed, by position.
    std::vector<std::string> Rows(std::int32_t crew) {
        // Items, their repairs and their grade norms are walked as three nested ranges and told
        // apart by an indent of zero, one or two spaces. Record ids are left out, so two crews
        // with the same equipment give equal lists. The walk uses cloned cursors and leaves the
        // store's own tables where they stand.
        std::vector<std::string> out;
        auto dt = dm->cliDevType.CloneCursor();
        auto dr = dm->cliDevRep.CloneCursor();
        auto rc = dm->cliRepCath.CloneCursor();
        auto v = dm->cliNormbookView.CloneCursor();
        // Each index starts with the field that SetRange below is given a value for; the fields
        // after it set the order within the range. Changing an index without its range would
        // select the wrong rows.
        dt->SetIndexFieldNames("ICrew;No;Naimen");
        dr->SetIndexFieldNames("IDevType;R_No");
        rc->SetIndexFieldNames("IDevRep;Cathegory");
        v->SetIndexFieldNames("ID_RepCath");
        auto f = [](Table& t, const char* n) { return t.FieldByName(n).AsString(); };
        for (dt->SetRange({Variant(crew)}); !dt->Eof(); dt->Next()) {
            // Only whether DateTime is filled is listed, not its value, so rows that differ in
            // that value alone still compare equal.
            out.push_back(f(*dt, "No") + "|" + f(*dt, "Naimen") + "|" + f(*dt, "Name_DevType") + "|" +
                          f(*dt, "Dcount") + "|" + (dt->FieldByName("DateTime").IsNull() ? "no date" : "dated"));
            // For an item without repairs this range is empty and the item's line stands alone, as
            // «2|Вентилятор||1|dated» does in the test of the file kinds.
            for (dr->SetRange({dt->FieldByName("ID_DevType").Value()}); !dr->Eof(); dr->Next()) {
                out.push_back(" " + f(*dr, "R_No") + "|" + f(*dr, "Name_Reps") + "|" + f(*dr, "RT_PC") + "|" +
                              f(*dr, "RT") + "|" + f(*dr, "RCount"));
                for (rc->SetRange({dr->FieldByName("ID_DevRep").Value()}); !rc->Eof(); rc->Next()) {
                    // Gathers what the joined view shows for this one norm. A norm missing from
                    // the view adds nothing and one shown twice adds two parts, so either changes
                    // the line. The crew is written as "own crew" and not by its id, which would
                    // differ between two crews being compared.
                    std::string view;
                    for (v->SetRange({rc->FieldByName("ID_RepCath").Value()}); !v->Eof(); v->Next())
                        view += " view " + f(*v, "Naimen_DevType") + "|" + f(*v, "Name_DevType") + "|" +
                                f(*v, "Name_Reps") + "|" + f(*v, "Cathegory") + "|" + f(*v, "Value") + "|" +
                                (f(*v, "ID_Crew") == std::to_string(crew) ? "own crew" : "?");
                    out.push_back("  " + f(*rc, "NumCathegory") + "|" + f(*rc, "Value") + view);
                }
            }
        }
        return out;
    }
    // The crew's department is looked up through a cursor of its own, then the department table is
    // moved, and the crew is located last, under its department. The ASSERT macros need a void
    // function, and a failure leaves this function only, not the test that called it.
    void GoToCrew(std::int32_t crew) {
        auto c = dm->cliCrew.CloneCursor();
        c->SetIndexFieldNames("ID_Crew");
        ASSERT_TRUE(c->Locate("ID_Crew", Variant(crew)));
        ASSERT_TRUE(dm->cliDepart.Locate("ID_Depart", c->FieldByName("IDepart").Value()));
        ASSERT_TRUE(dm->cliCrew.Locate("ID_Crew", Variant(crew)));
    }
    // A card of every item of the crew, as a text listing of its pages.
    std::string Card(report::DevTypeCard& card, std::int32_t crew) {
        // The card is never told the crew: it takes it from where the store's tables stand, so the
        // move must come before the selection and the build.
        GoToCrew(crew);
        card.SelectAllDevTypes();
        report::Document doc;
        card.Build(doc);
        return report::DumpDocument(doc);
    }
    // A false result has two meanings: after a refusal the failure holds the message, after a
    // cancel it is empty. Without a progress argument an empty function is passed on.
    bool Apply(const ImportPlan& plan, std::int32_t crew, std::string& failure,
               const std::function<bool(std::size_t, std::size_t)>& progress = {}) {
        return ApplyEquipmentImport(*dm, plan, crew, progress, failure);
    }
};

// An .xlsx in the layout with one row whose grade norm is a formula that failed.
std::string FormulaErrorXlsx(const std::string& path) {
    lxw_workbook* book = workbook_new(path.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(book, "Оборудование");
    for (std::size_t c = 0; c < layout::kColumnCount; ++c)
        worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), layout::kColumns[c].caption, nullptr);
    // The library counts rows and columns from zero, so row 1 here is the «строка 2» of the
    // expected message. The rest of the row is valid, which leaves the formula as its single
    // fault.
    worksheet_write_number(ws, 1, 0, 1, nullptr);
    worksheet_write_string(ws, 1, 1, "Насос", nullptr);
    worksheet_write_number(ws, 1, 4, 1, nullptr);
    worksheet_write_string(ws, 1, 5, "Текущий ремонт", nullptr);
    worksheet_write_number(ws, 1, 8, 3, nullptr);
    // libxlsxwriter does not calculate formulas. The last argument is stored as the formula's
    // result, and that is the text the reader finds.
    worksheet_write_formula_str(ws, 1, 9, "=1/0", nullptr, "#DIV/0!");
    // The file is written out and the book freed only here, so the path must not be read earlier.
    workbook_close(book);
    return path;
}

TEST_F(Exchange, EveryFaultNamesItsPlaceAndWhatWasExpectedAndNothingChanges) {
    const std::string h = Header(';');
    // A valid row cut off just before the grade. A case completes it with grade and norm: pump +
    // "9;36\n" is a full row with grade 9.
    const std::string pump = "1;Насос;К-1;2;1;Текущий ремонт;12;1,5;";
    // One character more than the name field takes. The letters are ASCII, so characters and bytes
    // agree.
    const std::string longName(241, 'x');
    struct Case {
        const char* what;
        // The file is made when its case runs, not when the table is built. The .csv cases share
        // one file name, so writing them all beforehand would leave just the last text on disk.
        std::function<std::string()> file;
        std::string message;
    };
    const Case cases[] = {
        {"unknown repair kind", [&] { return Csv(h + "1;Насос;К-1;2;1;Покраска;12;1,5;3;36\n"); },
         "Лист «faults», строка 2, столбец «Вид ремонта»: нет вида ремонта «Покраска» в справочнике"},
        {"unknown grade", [&] { return Csv(h + pump + "9;36\n"); },
         "Лист «faults», строка 2, столбец «Разряд»: нет разряда 9 в справочнике"},
        {"text longer than its field", [&] { return Csv(h + "1;" + longName + ";К-1;2;;;;;;\n"); },
         "Лист «faults», строка 2, столбец «Наименование оборудования»: текст длиннее 240 символов (в ячейке 241)"},
        {"text the code page cannot hold", [&] { return Csv(h + "1;Насос ☃;К-1;2;;;;;;\n"); },
         "Лист «faults», строка 2, столбец «Наименование оборудования»: в тексте есть знак, которого нет в кодировке "
         "Windows-1251"},
        {"figure too large for a decimal field", [&] { return Csv(h + "1;Насос;К-1;10000000000000;;;;;;\n"); },
         "Лист «faults», строка 2, столбец «Количество»: число «10000000000000» не помещается в поле: в нем не больше "
         "12 цифр до запятой"},
        {"figure too large for a whole field", [&] { return Csv(h + "3000000000;Насос;К-1;2;;;;;;\n"); },
         "Лист «faults», строка 2, столбец «Номер оборудования»: число «3000000000» не помещается в поле: нужно целое "
         "от -2147483648 до 2147483647"},
        {"fraction in a whole field", [&] { return Csv(h + "1;Насос;К-1;2;1,5;Текущий ремонт;12;1,5;;\n"); },
         "Лист «faults», строка 2, столбец «Номер ремонта»: нужно целое число, а не «1,5»"},
        {"missing required cell", [&] { return Csv(h + "1;;К-1;2;;;;;;\n"); },
         "Лист «faults», строка 2, столбец «Наименование оборудования»: пустая ячейка, а она обязательна"},
        {"grade without a repair", [&] { return Csv(h + "1;Насос;К-1;2;;;;;3;36\n"); },
         "Лист «faults», строка 2, столбец «Вид ремонта»: пустая ячейка, а она обязательна: у нормы по разряду "
         "должен быть ремонт"},
        {"number that is no number", [&] { return Csv(h + "1;Насос;К-1;много;;;;;;\n"); },
         "Лист «faults», строка 2, столбец «Количество»: «много» — не число"},
        {"duplicate grade within a repair", [&] { return Csv(h + pump + "3;36\n" + pump + "4;20\n" + pump + "3;1\n"); },
         "Лист «faults», строка 4, столбец «Разряд»: разряд 3 у этого ремонта уже есть (строка 2)"},
        {"missing column",
         [&] {
             // The caption is matched together with both its separators and one separator is put
             // back, so exactly one column disappears. The data row that follows has nine cells to
             // fit the shortened header.
             const std::string grade = ";Разряд;";
             std::string without = h;
             without.replace(without.find(grade), grade.size(), ";");
             return Csv(without + "1;Насос;К-1;2;;;;;\n");
         },
         "Лист «faults», строка 1, столбец «Разряд»: нет столбца с этим заголовком"},
        {"no header at all", [&] { return Csv("Номер;Название\n1;Насос\n"); },
         "Лист «faults»: нет строки заголовков: ни одна строка не называет столбцы, например «Наименование "
         "оборудования»"},
        {"formula error", [&] { return FormulaErrorXlsx(tmp / "faults.xlsx"); },
         "Лист «Оборудование», строка 2, столбец «Норма времени по разряду»: ошибка в формуле: #DIV/0!"},
    };
    // The crew is added before the image is taken; otherwise the crew itself would count as a
    // change.
    const std::int32_t crew = NewCrew("Бригада Б");
    const std::string before = Image(*dm);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImportPlan plan = ReadEquipmentFile(c.file(), *dm, crew);
        // With more than one fault a case would not show which rule it tests; with none, reading
        // the first fault below would run past the end.
        ASSERT_EQ(plan.faultCount, 1u);
        ASSERT_EQ(plan.faults.size(), 1u);
        EXPECT_EQ(plan.faults[0].Message(), c.message);
        // One fault empties the whole plan, even if other rows are good. In the duplicate case the
        // header is row 1 and the grades 3, 4 and 3 stand in rows 2 to 4: row 4 is at fault and
        // names row 2, yet the good rows 2 and 3 are not offered either.
        EXPECT_TRUE(plan.items.empty());
        std::string failure;
        // The faulty plan is applied all the same, to see that the import itself refuses it and
        // does not rely on the caller to check.
        EXPECT_FALSE(Apply(plan, crew, failure));
        EXPECT_EQ(Image(*dm), before);
    }
}

TEST_F(Exchange, MoreThanTwentyFaultsListTwentyAndCountThemAll) {
    std::string text = Header(';');
    // Each row has one fault, the unknown repair kind; the empty make is allowed and adds none. So
    // 25 rows give a count of 25.
    for (int i = 0; i < 25; ++i) text += std::to_string(i + 1) + ";Насос;;1;1;Покраска;;;;\n";
    const ImportPlan plan = ReadEquipmentFile(Csv(text), *dm, crewA);
    EXPECT_EQ(plan.faultCount, 25u);
    ASSERT_EQ(plan.faults.size(), kMaxListedFaults);
    // The header is row 1, so the faults lie in rows 2 to 26 and the twentieth, the last one
    // listed, is in row 21.
    EXPECT_EQ(plan.faults.back().row, 21u);
}

// The same two items from files of every kind the import reads: .csv in UTF-8 and in
// Windows-1251 with either separator and either decimal mark, .ods, and a planner's .xlsx whose
// numbers are texts and whose columns are in another order.
TEST_F(Exchange, EveryFileKindGivesTheSameRows) {
    const std::string utf8 = "1;Насос «Ёж»;К-1;2,5;1;Текущий ремонт;12;1,5;3;36,25\n2;Вентилятор;;1;;;;;;\n";
    // The conversion's result is dereferenced unchecked, so only texts that Windows-1251 can hold
    // may be passed in.
    auto to1251 = [](const std::string& s) { return *Utf8ToCp1251(s); };
    // Replaces each semicolon and quotes nothing, so it suits only texts without commas of their
    // own. That is why the text with decimal points goes through it, while the one with quoted
    // decimal commas is written out by hand.
    auto commas = [](std::string s) {
        std::string o;
        for (char c : s) o += c == ';' ? std::string(",") : std::string(1, c);
        return o;
    };
    const std::string points = "1;Насос «Ёж»;К-1;2.5;1;Текущий ремонт;12;1.5;3;36.25\n2;Вентилятор;;1;;;;;;\n";
    // Lines ended as a spreadsheet on Windows saves them, with the make's column moved to the end.
    auto windowsLines = [](const std::string& text) {
        // A line is handled when its newline arrives, so text after the last newline would be
        // lost; the inputs all end with one.
        std::string out, line;
        for (char c : text) {
            if (c != '\n') {
                line += c;
                continue;
            }
            // Starting with one empty cell makes nine separators give ten cells, trailing empty
            // ones included, so the second item's short row keeps its full width.
            std::vector<std::string> cells(1);
            for (char d : line) {
                if (d == ';')
                    cells.emplace_back();
                else
                    cells.back().push_back(d);
            }
            // The copy is added at the end before the original at index 2 is erased, which would
            // shift the cells after it. The header line takes the same path, so the caption moves
            // along with its cells.
            cells.push_back(cells[2]);
            cells.erase(cells.begin() + 2);
            for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? ";" : "") + cells[i];
            out += "\r\n";
            line.clear();
        }
        return out;
    };
    const std::string quoted =
        "1,Насос «Ёж»,К-1,\"2,5\",1,Текущий ремонт,12,\"1,5\",3,\"36,25\"\n2,Вентилятор,,1,,,,,,\n";
    auto ods = [&](const std::string& path) {
        std::string rows;
        // A number sits in an attribute with a decimal point, a text in a paragraph element.
        // Values go in without XML escaping, so they must not contain markup characters.
        auto cell = [](const std::string& v, bool number) {
            return number
                       ? "<table:table-cell office:value-type=\"float\" office:value=\"" + v + "\"/>"
                       : "<table:table-cell office:value-type=\"string\"><text:p>" + v + "</text:p></table:table-cell>";
        };
        auto row = [&](std::vector<std::pair<std::string, bool>> cells) {
            rows += "<table:table-row>";
            // An empty value still writes a cell element; without it the cells after it would move
            // one column to the left.
            for (auto& [v, n] : cells) rows += v.empty() ? "<table:table-cell/>" : cell(v, n);
            rows += "</table:table-row>";
        };
        std::vector<std::pair<std::string, bool>> head;
        for (const auto& c : layout::kColumns) head.emplace_back(c.caption, false);
        row(head);
        row({{"1", true},
             {"Насос «Ёж»", false},
             {"К-1", false},
             {"2.5", true},
             {"1", true},
             {"Текущий ремонт", false},
             {"12", true},
             {"1.5", true},
             {"3", true},
             {"36.25", true}});
        // Six cells shorter than the header: the cells left out at the end have to read as empty.
        row({{"2", true}, {"Вентилятор", false}, {"", false}, {"1", true}});
        const std::string content =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
            "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\"><office:body>"
            "<office:spreadsheet><table:table table:name=\"Лист1\">" +
            rows + "</table:table></office:spreadsheet></office:body></office:document-content>";
        WriteBytes(tmp / "content.xml", content);
        // An OpenDocument file is a zip archive whose first entry, the mimetype, is stored
        // uncompressed. Python's zipfile keeps the order in which the entries are added.
        const std::string py =
            "import zipfile,sys\n"
            "z=zipfile.ZipFile(sys.argv[1],'w')\n"
            "z.writestr('mimetype','application/vnd.oasis.opendocument.spreadsheet',zipfile.ZIP_STORED)\n"
            "z.writestr('META-INF/manifest.xml','<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
            "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\"><manifest:file-entry "
            "manifest:full-path=\"/\" manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
            "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
            "</manifest:manifest>',zipfile.ZIP_DEFLATED)\n"
            "z.write(sys.argv[2],'content.xml',zipfile.ZIP_DEFLATED)\n"
            "z.close()\n";
        WriteBytes(tmp / "ods.py", py);
        // An EXPECT, because an ASSERT cannot be used in a lambda that returns a value. If the
        // script fails, the path is returned all the same and reading it fails next.
        EXPECT_EQ(
            std::system(
                ("/usr/bin/python3 '" + (tmp / "ods.py") + "' '" + path + "' '" + (tmp / "content.xml") + "'").c_str()),
            0);
        return path;
    };
    auto xlsx = [&](const std::string& path) {
        lxw_workbook* book = workbook_new(path.c_str());
        lxw_worksheet* ws = workbook_add_worksheet(book, "Данные");
        // The title stands in the first row, the second stays blank and the captions come in the
        // third, so the reader has to search for the header row.
        worksheet_write_string(ws, 0, 0, "Оборудование бригады", nullptr);   // a title above the header
        // Puts layout column c into sheet column 9 - c: the item's number goes last and the grade
        // norm first. Cells must be matched by caption, not by position.
        const int order[] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
        const char* first[] = {"1", "Насос «Ёж»", "К-1", "2,5", "1", "Текущий ремонт", "12", "1.5", "3", "36,25"};
        const char* second[] = {"2", "Вентилятор", "", "1", "", "", "", "", "", ""};
        for (int c = 0; c < 10; ++c) {
            const auto col = static_cast<lxw_col_t>(order[c]);
            worksheet_write_string(ws, 2, col, layout::kColumns[c].caption, nullptr);
            worksheet_write_string(ws, 3, col, first[c], nullptr);
            // Empty values are not written at all, so these cells are absent from the sheet
            // instead of holding an empty text.
            if (*second[c]) worksheet_write_string(ws, 4, col, second[c], nullptr);
        }
        workbook_close(book);
        return path;
    };
    struct Case {
        const char* what;
        std::function<std::string()> file;
    };
    const Case cases[] = {
        {"UTF-8, semicolons, decimal commas", [&] { return Csv(Header(';') + utf8, "a.csv"); }},
        {"UTF-8 with its mark, commas, decimal points",
         [&] { return Csv("\xEF\xBB\xBF" + commas(Header(';') + points), "b.csv"); }},
        {"Windows-1251, semicolons, decimal points", [&] { return Csv(to1251(Header(';') + points), "c.csv"); }},
        {"Windows-1251, commas, quoted decimal commas",
         [&] { return Csv(to1251(commas(Header(';')) + quoted), "d.txt"); }},
        {"Windows-1251, lines ended by CR LF", [&] { return Csv(to1251(windowsLines(Header(';') + utf8)), "g.csv"); }},
        {"OpenDocument spreadsheet", [&] { return ods(tmp / "e.ods"); }},
        {"workbook with texts for numbers", [&] { return xlsx(tmp / "f.xlsx"); }},
    };
    // One list for all the kinds: 2,5 and 2.5, and numbers given as texts, must be stored as the
    // same figure.
    const std::vector<std::string> expected = {
        "1|Насос «Ёж»|К-1|2.5|dated",
        " 1|Текущий ремонт|12|1.5|45",   // the annual volume 2.5 x 12 x 1.5 by the repair's post rule
        "  3|36.25 view Насос «Ёж»|К-1|Текущий ремонт|3|36.25|own crew",
        "2|Вентилятор||1|dated",
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A crew of its own for each case, so that rows from the files before it do not show up in
        // the comparison.
        const std::int32_t crew = NewCrew("Бригада " + std::to_string(++n));
        const ImportPlan plan = ReadEquipmentFile(c.file(), *dm, crew);
        ASSERT_TRUE(plan.Ok()) << plan.faults.front().Message();
        EXPECT_EQ(
            ImportQuestion("Бригада", plan),
            "Будет добавлено в бригаду «Бригада»: 2 единиц оборудования, 1 ремонтов, 1 норм времени. Продолжить?");
        std::string failure;
        ASSERT_TRUE(Apply(plan, crew, failure)) << failure;
        EXPECT_EQ(Rows(crew), expected);
    }
}

TEST_F(Exchange, ACrewExportedAndImportedIntoAnEmptyOneGivesTheSameRowsAndCards) {
    const std::int32_t crewB = NewCrew("Бригада Б");
    const std::string a = tmp / "a.xlsx", b = tmp / "b.xlsx";
    ExportCrewEquipment(*dm, crewA, a);
    const ImportPlan plan = ReadEquipmentFile(a, *dm, crewB);
    ASSERT_TRUE(plan.Ok()) << plan.faults.front().Message();
    EXPECT_EQ(std::tie(plan.devTypes, plan.devReps, plan.norms), std::make_tuple(11u, 55u, 165u));
    std::string failure;
    ASSERT_TRUE(Apply(plan, crewB, failure)) << failure;

    std::vector<std::string> rowsA = Rows(crewA), rowsB = Rows(crewB);
    // One line for each item, repair and norm, 231 in all. Without this count two empty lists
    // would pass the comparison that follows.
    ASSERT_EQ(rowsA.size(), 11u + 55u + 165u);
    EXPECT_EQ(rowsA, rowsB);
    ExportCrewEquipment(*dm, crewB, b);
    // The files are compared by their cells, sheet names and row numbers, not by their bytes.
    EXPECT_EQ(Cells(a).rows, Cells(b).rows);

    TDevTypeReport four{[this] { return dm.get(); }};
    TDevTypeReport5 five{[this] { return dm.get(); }};
    const std::string fourA = Card(four, crewA), fiveA = Card(five, crewA);
    // Proves that the listing has content, since two empty cards would also be equal.
    EXPECT_NE(fourA.find("Насос центробежный"), std::string::npos);
    EXPECT_EQ(Card(four, crewB), fourA);
    EXPECT_EQ(Card(five, crewB), fiveA);
}

TEST_F(Exchange, ARefusedPostPartWayTakesBackEverythingAdded) {
    const std::int32_t crewB = NewCrew("Бригада Б");
    ExportCrewEquipment(*dm, crewA, tmp / "a.xlsx");
    const ImportPlan plan = ReadEquipmentFile(tmp / "a.xlsx", *dm, crewB);
    ASSERT_TRUE(plan.Ok());
    const std::string before = Image(*dm);
    // The refusal a rule gives (the silent abort) at the n-th post of each table in turn: of an
    // item, of a repair after several items, of a grade norm deep in the file.
    dialogs.log.clear();
    // The positions lie within the 11 items, 55 repairs and 165 norms of the plan, so the refusal
    // does come in each round, with records already added before it.
    for (auto [refusing, at] :
         {std::pair{&dm->cliDevType, 6}, std::pair{&dm->cliDevRep, 30}, std::pair{&dm->cliRepCath, 100}}) {
        // Plain copies, because before C++20 a lambda cannot capture structured bindings.
        Table* table = refusing;
        const int n = at;
        SCOPED_TRACE(table->Name());
        auto rule = table->BeforePost;
        int posts = 0;
        // Counts the posts and refuses the n-th; the others still run the table's own rule, so the
        // records added before the refusal are complete ones.
        table->BeforePost = [&, rule](Table& t) {
            if (++posts == n) throw Abort();
            if (rule) rule(t);
        };
        std::string failure;
        EXPECT_FALSE(Apply(plan, crewB, failure));
        // The replacement refers to variables of this round, so the original rule must be back
        // before the round ends.
        table->BeforePost = rule;
        EXPECT_EQ(failure,
                  "Импорт не выполнен: Таблица «" + table->Name() + "» не приняла запись. Добавленные записи удалены");
        EXPECT_EQ(Image(*dm), before);
        EXPECT_TRUE(dialogs.log.empty()) << "the take-back asks nothing: " << dialogs.log.front().text;
        // The equipment table shows the crew's rows again, in its own order.
        EXPECT_EQ(dm->cliCrew.FieldByName("ID_Crew").AsInteger(), crewB);
        EXPECT_EQ(dm->cliDevType.IndexFieldNames(), "ICrew;No;Naimen");
        EXPECT_FALSE(dm->cliDevType.HasRange());
        // Crew B was empty before the import, so no rows may be left once the added ones are taken
        // back.
        EXPECT_EQ(dm->cliDevType.RecordCount(), 0);
    }
    // A planner's pending edit that its rule refuses stops the import before it begins.
    {
        // Crew B has no item to edit, so the pending edit is made on an item of crew A.
        GoToCrew(crewA);
        Table& dt = dm->cliDevType;
        auto rule = dt.BeforePost;
        dt.BeforePost = [](Table&) { throw Abort(); };
        dt.Edit();
        dt.FieldByName("No").SetAsInteger(99);
        std::string failure;
        EXPECT_FALSE(Apply(plan, crewB, failure));
        EXPECT_EQ(failure, "Импорт не начат: запись не сохранена");
        // The edit is still open with its 99 after the refusal. It is dropped before the image is
        // compared.
        dt.Cancel();
        dt.BeforePost = rule;
        EXPECT_EQ(Image(*dm), before);
    }
    std::string failure;
    // Four refused runs have used this plan by now. Applying it only reads it, so it can be used
    // again.
    EXPECT_TRUE(Apply(plan, crewB, failure)) << "and the same plan goes in whole afterwards";
    EXPECT_EQ(Rows(crewB), Rows(crewA));
}

TEST_F(Exchange, CancelThroughTheProgressLeavesTheStoreAsItWas) {
    // Every crew of the demo in one file: more rows than one step of the progress.
    std::vector<std::int32_t> crews;
    // Crew ids 2 to 7 of the demo store; a single crew's 231 records would not reach the second
    // progress report.
    for (std::int32_t c = 2; c <= 7; ++c) crews.push_back(c);
    ExportEquipment(*dm, crews, tmp / "all.xlsx");
    const std::int32_t crewB = NewCrew("Бригада Б");
    // While the file is read: first with no total yet, then counting the cells as they are checked.
    std::vector<std::pair<std::size_t, std::size_t>> reading;
    const ImportPlan plan = ReadEquipmentFile(tmp / "all.xlsx", *dm, crewB, [&](std::size_t done, std::size_t all) {
        reading.emplace_back(done, all);
        return true;
    });
    ASSERT_TRUE(plan.Ok());
    ASSERT_GE(reading.size(), 2u);
    EXPECT_EQ(reading.front(), (std::pair<std::size_t, std::size_t>{4096, 0}));
    EXPECT_GT(reading.back().second, 0u);
    EXPECT_LE(reading.back().first, reading.back().second);
    int calls = 0;
    // The callback agrees once and refuses at its second call. Cancelling the reading throws,
    // while cancelling the adding, further down, returns false.
    EXPECT_THROW(ReadEquipmentFile(tmp / "all.xlsx", *dm, crewB, [&](std::size_t, std::size_t) { return ++calls < 2; }),
                 ImportCancelled);
    const std::size_t total = plan.devTypes + plan.devReps + plan.norms;
    // With fewer records the report at 1024 would not come and the import would run to its end,
    // uncancelled.
    ASSERT_GT(total, 1024u);
    const std::string before = Image(*dm);
    std::vector<std::pair<std::size_t, std::size_t>> adding;
    // A starting text that is not empty, so the check for "" shows that the cancel cleared it.
    std::string failure = "not set";
    EXPECT_FALSE(Apply(plan, crewB, failure, [&](std::size_t done, std::size_t all) {
        adding.emplace_back(done, all);
        // Agrees at 0 and refuses at 1024, when 1024 records are already in the store and have to
        // be removed again.
        return done < 1024;
    }));
    EXPECT_EQ(failure, "");
    // Also shows that no report follows the refusal, not even for the removal.
    EXPECT_EQ(adding, (std::vector<std::pair<std::size_t, std::size_t>>{{0, total}, {1024, total}}));
    EXPECT_EQ(Image(*dm), before);
}

// ---- the store tool ----------------------------------------------------------------------------

struct ToolRun {
    int rc = -1;
    std::string out, err;
};

// Runs the built tool as a separate process. Arguments are put in single quotes, so none may
// contain one. The two output files are overwritten by each run, so their texts are read before
// returning.
ToolRun Tool(const TempDir& tmp, const std::vector<std::string>& args) {
    std::string cmd = "'" NB_STORE_TOOL "'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " >'" + (tmp / "out") + "' 2>'" + (tmp / "err") + "'";
    const int status = std::system(cmd.c_str());
    // A tool ended by a signal has no exit code and gives -1, which none of the expected codes
    // matches.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(tmp / "out"), ReadBytes(tmp / "err")};
}

TEST(EquipmentTool, ImportsExportsAndRefusesWhileTheProgramHoldsTheData) {
    TempDir tmp;
    const std::string data = tmp / "Data";
    std::filesystem::create_directories(data);
    ASSERT_TRUE(nbtest::WriteStore(data, nbtest::DemoStore));
    const std::string store = data + "/Normbook.bin", a = tmp / "a.xlsx", b = tmp / "b.xlsx";
    ToolRun r = Tool(tmp, {"export", "equipment", store, a, "--crew", "2"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The stored bytes are the reference for the check, the faulty file, the call without a crew
    // and the locked runs below; none of them may change the store.
    const std::string stored = ReadBytes(store);

    // With --check the tool reports the same counts as an import but writes nothing.
    r = Tool(tmp, {"import", store, a, "--crew", "1", "--check"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("будет добавлено 11 единиц оборудования, 55 ремонтов, 165 норм времени"), std::string::npos)
        << r.out;
    WriteBytes(tmp / "bad.csv", Header(';') + "1;Насос;;1;1;Покраска;;;;\n");
    r = Tool(tmp, {"import", store, tmp / "bad.csv", "--crew", "1"});
    // The tool ends with 1 when it refuses the data and, below, with 2 when the call itself is
    // incomplete.
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("Лист «bad», строка 2, столбец «Вид ремонта»: нет вида ремонта «Покраска» в справочнике"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Tool(tmp, {"import", store, a}).rc, 2) << "no crew named";
    EXPECT_EQ(ReadBytes(store), stored);

    {
        FileOps holder;
        // This process takes the lock file next to the store, and the tool, a process of its own,
        // then finds it held.
        const int held = holder.TryLock(data + "/Normbook.lock");
        ASSERT_GE(held, 0);
        for (const std::vector<std::string>& cmd :
             {std::vector<std::string>{"import", store, a, "--crew", "1"},
              std::vector<std::string>{"export", "equipment", store, b, "--crew", "2"}}) {
            r = Tool(tmp, cmd);
            EXPECT_EQ(r.rc, 1) << cmd[0];
            EXPECT_NE(r.err.find("открыто программой Normbook"), std::string::npos) << r.err;
        }
        // The lock has to be released before the last part, where the import refused here must
        // succeed.
        holder.ReleaseLock(held);
    }
    EXPECT_EQ(ReadBytes(store), stored);
    // A refused export must not leave even an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(b));

    r = Tool(tmp, {"import", store, a, "--crew", "1"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("Добавлено в бригаду «<нет>»: 11 единиц оборудования"), std::string::npos) << r.out;
    // The import and this export are separate processes, so the rows compared below have passed
    // through the saved store file.
    r = Tool(tmp, {"export", "equipment", store, b, "--crew", "1"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Cells(a).rows, Cells(b).rows);
}

}   // namespace
