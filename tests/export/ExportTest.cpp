// The export writers read back by independent readers (Python's html.parser, ElementTree and
// xlrd), the file handling of a failed or cancelled export, and normbook-store export.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pivot/core/PivotData.h"
#include "pivot/export/ExportTable.h"
#include "tests/data/StoreFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/tools/MiniJson.h"
#include "tools/StoreTool.h"

namespace fs = std::filesystem;
using namespace nb::xport;

namespace {

struct Readback {
    int rc = -1;
    minijson::Value doc;
};

// Runs the reader script on a file; the JSON it prints is parsed strictly.
Readback Read(const std::string& format, const std::string& path) {
    const std::string cmd = "/usr/bin/python3 '" NB_TEST_DATA_DIR "/readback.py' " + format + " '" + path + "' 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    Readback r;
    r.rc = pclose(p);
    if (r.rc != 0) {
        ADD_FAILURE() << "reader failed: " << out;
        return r;
    }
    r.doc = minijson::Parser(out).Parse();
    return r;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The folder's entries (to see that no temporary file stays behind).
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

ExportTable Sample() {
    ExportTable t;
    t.header = {"Подразделение", "Знаки <&>\"'", "Норма"};
    t.rows.push_back(
        {{ExportCell::Text("Цех №1"), ExportCell::Text("a < b & c > \"d\" 'e'"), ExportCell::Number(12.5, "12,5")}});
    t.rows.push_back({{ExportCell::Text("Подразделение : Цех №2 (Колич=2) ")}, true});
    t.rows.push_back({{ExportCell::Text("Цех №2"), ExportCell{}, ExportCell::Number(-0.25, "-0,25")}});
    // A text longer than one BIFF record: the shared strings go on in CONTINUE records.
    t.rows.push_back(
        {{ExportCell::Text(std::string(6000, 'x') + "Ж"), ExportCell::Text("ёЁ"), ExportCell::Number(3, "3")}});
    return t;
}

}   // namespace

TEST(Export, EachFormatReadsBackWithTheSameRowsAndValues) {
    storetest::TempDir dir;
    const ExportTable t = Sample();
    struct Case {
        Format format;
        const char* reader;
        bool numbersAsNumbers;
    } cases[] = {{Format::Html, "html", false}, {Format::Xml, "xml", false}, {Format::Xls, "xls", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        const std::string path = dir.path() + "/out." + c.reader;
        ExportToFile(t, c.format, path);
        const Readback r = Read(c.reader, path);
        ASSERT_EQ(r.rc, 0);
        const minijson::Value& sheets = r.doc["sheets"];
        ASSERT_EQ(sheets.size(), 1u);
        const minijson::Value& s = sheets[0];
        ASSERT_EQ(s["header"].size(), t.header.size());
        for (std::size_t i = 0; i < t.header.size(); ++i) EXPECT_EQ(s["header"][i].text, t.header[i]);
        if (c.format == Format::Xls) {
            for (std::size_t i = 0; i < t.header.size(); ++i)
                EXPECT_TRUE(s["bold"][i].b) << "header cell " << i << " bold";
        }
        ASSERT_EQ(s["rows"].size(), t.rows.size());
        for (std::size_t i = 0; i < t.rows.size(); ++i) {
            const minijson::Value& row = s["rows"][i];
            const ExportRow& want = t.rows[i];
            if (want.group && c.format != Format::Xls) {
                EXPECT_EQ(row["group"].text, want.cells[0].text);
                continue;
            }
            for (std::size_t k = 0; k < t.header.size(); ++k) {
                const ExportCell& w = k < want.cells.size() ? want.cells[k] : ExportCell{};
                const minijson::Value& got = row[k];
                switch (w.kind) {
                case ExportCell::Kind::Empty: EXPECT_TRUE(got.IsNull()) << i << "," << k; break;
                case ExportCell::Kind::Text: EXPECT_EQ(got.text, w.text) << i << "," << k; break;
                case ExportCell::Kind::Number:
                    if (c.numbersAsNumbers) {
                        ASSERT_EQ(got.kind, minijson::Value::Object) << i << "," << k;
                        EXPECT_DOUBLE_EQ(std::stod(got["n"].text), w.number);
                    } else {
                        EXPECT_EQ(got.text, w.text);
                    }
                    break;
                }
            }
        }
    }
}

TEST(Export, LargeWorkbookContinuesOnFurtherSheetsEachWithTheHeader) {
    storetest::TempDir dir;
    ExportTable t;
    t.header = {"№", "Текст"};
    const std::size_t n = kXlsRowsPerSheet - 1 + 3;   // one full sheet and three rows more
    for (std::size_t i = 0; i < n; ++i)
        t.rows.push_back({{ExportCell::Number(static_cast<double>(i), std::to_string(i)),
                           ExportCell::Text("т" + std::to_string(i % 7))}});
    const std::string path = dir.path() + "/big.xls";
    ExportToFile(t, Format::Xls, path);
    const Readback r = Read("xls", path);
    ASSERT_EQ(r.rc, 0);
    const minijson::Value& sheets = r.doc["sheets"];
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0]["name"].text, "Лист1");
    EXPECT_EQ(sheets[1]["name"].text, "Лист2");
    for (std::size_t s = 0; s < 2; ++s) {
        EXPECT_EQ(sheets[s]["header"][0].text, "№");
        EXPECT_EQ(sheets[s]["header"][1].text, "Текст");
    }
    EXPECT_EQ(sheets[0]["rows"].size(), kXlsRowsPerSheet - 1);
    ASSERT_EQ(sheets[1]["rows"].size(), 3u);
    EXPECT_DOUBLE_EQ(std::stod(sheets[1]["rows"][0][0]["n"].text), static_cast<double>(kXlsRowsPerSheet - 1));
    EXPECT_EQ(sheets[1]["rows"][2][1].text, "т" + std::to_string((n - 1) % 7));
}

// The workbook stream's records: type, where the record starts, its body.
struct BiffRecord {
    unsigned type;
    std::size_t at;
    std::string body;
};

unsigned U16(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}
std::uint32_t U32(const std::string& b, std::size_t at) { return U16(b, at) | std::uint32_t{U16(b, at + 2)} << 16; }

std::vector<BiffRecord> Records(const std::string& wb) {
    std::vector<BiffRecord> out;
    for (std::size_t at = 0; at + 4 <= wb.size();) {
        const unsigned type = U16(wb, at), size = U16(wb, at + 2);
        if (at + 4 + size > wb.size()) {
            ADD_FAILURE() << "record at " << at << " runs past the stream";
            break;
        }
        out.push_back({type, at, wb.substr(at + 4, size)});
        at += 4 + size;
        if (type == 0x000A && wb.find_first_not_of('\0', at) == std::string::npos) break;   // padding
    }
    return out;
}

// The shared strings' counts hold for every sheet's cells, and EXTSST's index finds each bucket's
// first string where it starts, in the SST record or in a CONTINUE record after it.
TEST(Export, WorkbookSharedStringsCountEveryCellOfEverySheetAndAreIndexed) {
    ExportTable t;
    t.header = {"№", "Текст", "Да или нет"};
    const std::size_t n = kXlsRowsPerSheet - 1 + 3;   // two sheets
    for (std::size_t i = 0; i < n; ++i)
        t.rows.push_back({{ExportCell::Number(static_cast<double>(i), std::to_string(i)),
                           ExportCell::Text("строка " + std::to_string(i)), ExportCell::Text(i % 2 ? "да" : "нет")}});
    const std::string wb = BuildWorkbookStream(t);
    const std::vector<BiffRecord> recs = Records(wb);

    std::size_t sst = 0;
    while (sst < recs.size() && recs[sst].type != 0x00FC) ++sst;
    ASSERT_LT(sst, recs.size());
    // The strings as a reader finds them: where each starts, in the stream and in its record.
    struct Start {
        std::size_t pos, inRecord;
    };
    std::vector<Start> starts;
    std::vector<std::string> texts;
    std::size_t r = sst, at = 8;
    const std::uint32_t unique = U32(recs[sst].body, 4);
    while (texts.size() < unique) {
        ASSERT_LT(r, recs.size());
        if (at == recs[r].body.size()) {
            ++r;
            ASSERT_EQ(recs[r].type, 0x003Cu);
            at = 0;
        }
        starts.push_back({recs[r].at + 4 + at, 4 + at});
        std::size_t chars = U16(recs[r].body, at);
        unsigned wide = static_cast<unsigned char>(recs[r].body[at + 2]) & 1;
        at += 3;
        std::string text;
        while (chars > 0) {
            if (at == recs[r].body.size()) {   // the string goes on in the next record
                ++r;
                ASSERT_EQ(recs[r].type, 0x003Cu);
                wide = static_cast<unsigned char>(recs[r].body[0]) & 1;
                at = 1;
            }
            const unsigned ch = wide ? U16(recs[r].body, at) : static_cast<unsigned char>(recs[r].body[at]);
            at += wide ? 2 : 1;
            text += ch < 0x80 ? std::string(1, static_cast<char>(ch))
                              : std::string{static_cast<char>(0xC0 | ch >> 6), static_cast<char>(0x80 | (ch & 0x3F))};
            --chars;
        }
        texts.push_back(text);
    }
    ASSERT_EQ(at, recs[r].body.size());
    EXPECT_GT(r - sst, 10u);   // the table goes on in CONTINUE records
    EXPECT_EQ(unique, n + 2 + 3);
    EXPECT_EQ(texts[1], "Текст");
    EXPECT_EQ(texts[5], "строка 1");

    // Total: every string cell written, the headers of both sheets included.
    std::size_t cells = 0;
    for (const BiffRecord& rec : recs) {
        if (rec.type != 0x00FD) continue;
        ++cells;
        ASSERT_LT(U32(rec.body, 6), unique);
    }
    EXPECT_EQ(cells, 2 * 3 + 2 * n);
    EXPECT_EQ(U32(recs[sst].body, 0), cells);

    // EXTSST follows the last CONTINUE record.
    ASSERT_LT(r + 1, recs.size());
    const BiffRecord& ext = recs[r + 1];
    ASSERT_EQ(ext.type, 0x00FFu);
    const std::size_t perBucket = U16(ext.body, 0);
    EXPECT_GE(perBucket, 8u);
    const std::size_t buckets = (unique + perBucket - 1) / perBucket;
    EXPECT_LE(buckets, 128u);
    ASSERT_EQ(ext.body.size(), 2 + 8 * buckets);
    for (std::size_t b = 0; b < buckets; ++b) {
        SCOPED_TRACE("bucket " + std::to_string(b));
        EXPECT_EQ(U32(ext.body, 2 + 8 * b), starts[b * perBucket].pos);
        EXPECT_EQ(U16(ext.body, 6 + 8 * b), starts[b * perBucket].inRecord);
        EXPECT_EQ(U16(ext.body, 8 + 8 * b), 0u);
    }

    // xlrd reads the same workbook.
    storetest::TempDir dir;
    const std::string path = dir.path() + "/strings.xls";
    {
        std::ofstream out(path, std::ios::binary);
        out << WrapCompoundFile(wb);
    }
    const Readback back = Read("xls", path);
    ASSERT_EQ(back.rc, 0);
    const minijson::Value& sheets = back.doc["sheets"];
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[1]["header"][2].text, "Да или нет");
    EXPECT_EQ(sheets[0]["rows"][7][1].text, "строка 7");
    ASSERT_EQ(sheets[1]["rows"].size(), 3u);
    EXPECT_EQ(sheets[1]["rows"][2][1].text, "строка " + std::to_string(n - 1));
    EXPECT_EQ(sheets[1]["rows"][2][2].text, (n - 1) % 2 ? "да" : "нет");
}

TEST(Export, FailedOrCancelledWriteLeavesNothingInPlace) {
    storetest::TempDir dir;
    const ExportTable t = Sample();

    // A folder that does not exist: the system's reason, in Russian, and no file.
    const std::string missing = dir.path() + "/нет/out.xls";
    try {
        ExportToFile(t, Format::Xls, missing);
        FAIL() << "no error";
    } catch (const ExportError& e) {
        EXPECT_NE(std::string(e.what()).find("Нет такого файла или каталога"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(missing));

    // A folder in the target's place stays a folder.
    const std::string folder = dir.path() + "/folder.txt";
    fs::create_directory(folder);
    EXPECT_THROW(ExportToFile(t, Format::Html, folder), ExportError);
    EXPECT_TRUE(fs::is_directory(folder));

    // An existing file is overwritten when the export succeeds, and kept as it was when cancelled.
    const std::string target = dir.path() + "/out.xml";
    storetest::WriteBytes(target, "old");
    EXPECT_THROW(ExportToFile(t, Format::Xml, target, [](std::size_t, std::size_t) { return false; }), ExportCancelled);
    EXPECT_EQ(Slurp(target), "old");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"folder.txt", "out.xml"}));
    ExportToFile(t, Format::Xml, target);
    EXPECT_NE(Slurp(target).find("<table>"), std::string::npos);
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"folder.txt", "out.xml"}));
}

// Overwriting an existing file writes it as the file allows: a read-only file is refused with
// the system's reason and stays as it was; a writable one keeps its permissions.
TEST(Export, AnExistingFileKeepsItsProtection) {
    storetest::TempDir dir;
    const ExportTable t = Sample();
    const std::string locked = dir.path() + "/locked.txt";
    storetest::WriteBytes(locked, "old");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    try {
        ExportToFile(t, Format::Html, locked);
        FAIL() << "a read-only file was replaced";
    } catch (const ExportError& e) {
        EXPECT_NE(std::string(e.what()).find("Отказано в доступе"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Slurp(locked), "old");
    EXPECT_EQ(fs::status(locked).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    const std::string own = dir.path() + "/own.xml";
    storetest::WriteBytes(own, "old");
    fs::permissions(own, fs::perms::owner_read | fs::perms::owner_write);
    ExportToFile(t, Format::Xml, own);
    EXPECT_NE(Slurp(own).find("<table>"), std::string::npos);
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << "a private file stays private";
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"locked.txt", "own.xml"}));
}

TEST(Export, StoreToolWritesTheViewAsThePivotOpensIt) {
    storetest::TempDir dir;
    std::ostringstream out, err;
    ASSERT_EQ(nb::storetool::Run({"demo", dir.path()}, out, err), 0) << err.str();
    const std::string store = dir.path() + "/Normbook.bin";

    // What the pivot shows when it opens: its rows in their order, the initial columns.
    storetest::ScriptedDialogs dialogs;
    nb::DMEnvironment env;
    env.dialogs = &dialogs;
    env.dataDir = dir.path();
    env.saveOnDestroy = false;
    nb::TDM dm(env);
    const char sep = nb::DecimalSeparator();
    nb::SetDecimalSeparator(',');
    nb::pivot::PivotData data;
    data.Attach(&dm.cliNormbookView);
    const ExportTable table = data.BuildExport({0, 1, 2, 3, 4, 5, 6});
    ExportTable want;
    RowReader read(table);
    for (std::size_t i = 0; i < table.RowCount(); ++i) want.rows.push_back(read(i));
    nb::SetDecimalSeparator(sep);
    ASSERT_EQ(want.rows.size(), dm.cliNormbookView.StoreRowCount());
    ASSERT_GT(want.rows.size(), 100u);

    for (const char* f : {"html", "xls", "xml"}) {
        SCOPED_TRACE(f);
        const std::string target = dir.path() + "/view." + f;
        std::ostringstream o, e;
        ASSERT_EQ(nb::storetool::Run({"export", f, store, target}, o, e), 0) << e.str();
        const Readback r = Read(f, target);
        ASSERT_EQ(r.rc, 0);
        const minijson::Value& s = r.doc["sheets"][0];
        ASSERT_EQ(s["header"].size(), 7u);
        EXPECT_EQ(s["header"][0].text, "Подразделение");
        EXPECT_EQ(s["header"][6].text, "Норма времени на обслуживание");
        ASSERT_EQ(s["rows"].size(), want.rows.size());
        for (std::size_t i : {std::size_t{0}, want.rows.size() / 2, want.rows.size() - 1}) {
            for (std::size_t k = 0; k < 7; ++k) {
                const ExportCell& w = want.rows[i].cells[k];
                const minijson::Value& got = s["rows"][i][k];
                if (w.kind == ExportCell::Kind::Number && std::string(f) == "xls")
                    EXPECT_DOUBLE_EQ(std::stod(got["n"].text), w.number);
                else if (w.kind == ExportCell::Kind::Empty)
                    EXPECT_TRUE(got.IsNull());
                else
                    EXPECT_EQ(got.text, w.text) << i << "," << k;
            }
        }
    }

    // Bad store, bad target, bad format: a clear message, a failing status, no file.
    struct Bad {
        std::vector<std::string> args;
        int rc;
        const char* message;
        std::string target;
    } bad[] = {
        {{"export", "xls", dir.path() + "/none.bin", dir.path() + "/a.xls"}, 1, "не прочитано", dir.path() + "/a.xls"},
        {{"export", "xls", dir.path() + "/view.html", dir.path() + "/b.xls"}, 1, "не прочитано", dir.path() + "/b.xls"},
        {{"export", "xml", store, dir.path() + "/нет/c.xml"},
         1,
         "Нет такого файла или каталога",
         dir.path() + "/нет/c.xml"},
        {{"export", "csv", store, dir.path() + "/d.csv"}, 2, "Неизвестный формат", dir.path() + "/d.csv"},
        {{"export", "xls", store}, 2, "Команде export нужны", ""},
    };
    for (const Bad& b : bad) {
        std::ostringstream o, e;
        EXPECT_EQ(nb::storetool::Run(b.args, o, e), b.rc) << b.args[1];
        EXPECT_NE(e.str().find(b.message), std::string::npos) << e.str();
        if (!b.target.empty()) { EXPECT_FALSE(fs::exists(b.target)); }
    }
}

TEST(Export, StoreToolNeverWritesTheExportOverTheStoreItReads) {
    storetest::TempDir dir;
    std::ostringstream out, err;
    ASSERT_EQ(nb::storetool::Run({"demo", dir.path()}, out, err), 0) << err.str();
    const std::string store = dir.path() + "/Normbook.bin";
    const std::string before = Slurp(store);
    fs::create_symlink(store, dir.path() + "/link.bin");
    // The store's own name, written otherwise, and a link to it.
    for (const std::string& target : {store, dir.path() + "/./Normbook.bin", dir.path() + "/link.bin"}) {
        std::ostringstream o, e;
        EXPECT_EQ(nb::storetool::Run({"export", "html", store, target}, o, e), 1) << target;
        EXPECT_NE(e.str().find("Файл выгрузки — само хранилище"), std::string::npos) << e.str();
        EXPECT_EQ(o.str(), "");
        EXPECT_EQ(Slurp(store), before) << target;
    }
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"Normbook.bin", "Normbook.lock", "link.bin"}));
}

TEST(Export, SpreadsheetProgramOpensTheWorkbook) {
    std::string soffice;
    for (const char* p : {"/usr/bin/soffice", "/usr/bin/libreoffice"})
        if (fs::exists(p)) soffice = p;
    if (soffice.empty())
        GTEST_SKIP() << "no spreadsheet program to open the workbook: libreoffice (soffice) is not installed";
    storetest::TempDir dir;
    ExportTable t;
    t.header = {"Подразделение", "Норма"};
    t.rows.push_back({{ExportCell::Text("Цех 1"), ExportCell::Number(12.5, "12,5")}});
    t.rows.push_back({{ExportCell::Text("Цех 2"), ExportCell::Number(3, "3")}});
    const std::string xls = dir.path() + "/book.xls";
    ExportToFile(t, Format::Xls, xls);
    // Converted headless to UTF-8 CSV (filter options: comma, double quote, UTF-8).
    const std::string cmd = "cd '" + dir.path() + "' && HOME='" + dir.path() + "' '" + soffice +
                            "' --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir '" +
                            dir.path() + "' '" + xls + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(Slurp(dir.path() + "/book.csv"), "Подразделение,Норма\nЦех 1,12.5\nЦех 2,3\n");
}
