// The export writers read back by independent readers (Python's html.parser, ElementTree and
// xlrd), the file handling of a failed or cancelled export, and normbook-store export.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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

// rc stays -1 when the reader could not be started, and doc is filled only when rc is 0, so the
// tests assert rc before they look into doc.
struct Readback {
    int rc = -1;
    minijson::Value doc;
};

// The reader's status when the Python module for a format is not installed.
constexpr int kNoReader = 77;
#define SKIP_WITHOUT_READER(r) \
    if ((r).rc == kNoReader) GTEST_SKIP() << "python3-openpyxl is not installed: the .xlsx cannot be read back"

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
    const int status = pclose(p);
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r.rc == kNoReader) return r;
    if (r.rc != 0) {
        ADD_FAILURE() << "reader failed: " << out;
        return r;
    }
    r.doc = minijson::Parser(out).Parse();
    return r;
}

// A file that cannot be opened gives an empty string and no exception, so a comparison with
// expected contents simply fails.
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
    // The directory iterator promises no order. Sorting is by bytes, so expected lists must put
    // capitals first: "Normbook.bin" comes before "link.bin".
    std::sort(out.begin(), out.end());
    return out;
}

// Each row is there for a different risk: characters that markup must escape, a group row with a
// single cell and a trailing space, a blank between two filled cells, a negative fraction, and a
// very long text. At two bytes a character that text takes 12002 bytes, against the 8224 a BIFF8
// record can hold.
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
    } cases[] = {{Format::Html, "html", false},
                 {Format::Xml, "xml", true},
                 {Format::Xls, "xls", true},
                 {Format::Xlsx, "xlsx", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        const std::string path = dir.path() + "/out." + c.reader;
        ExportToFile(t, c.format, path);
        const Readback r = Read(c.reader, path);
        SKIP_WITHOUT_READER(r);
        ASSERT_EQ(r.rc, 0);
        const minijson::Value& sheets = r.doc["sheets"];
        ASSERT_EQ(sheets.size(), 1u);
        const minijson::Value& s = sheets[0];
        ASSERT_EQ(s["header"].size(), t.header.size());
        for (std::size_t i = 0; i < t.header.size(); ++i) EXPECT_EQ(s["header"][i].text, t.header[i]);
        if (c.format != Format::Html) {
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
    // The header takes one row of every sheet. Were the limit 10, a sheet would hold 9 data rows,
    // n would be 12, and the sheets would get 9 and 3.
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
    // Each number is its row's index, so it shows where the split fell. With a limit of 10, rows 0
    // to 8 fill the first sheet and the second must start with 9; a row lost or repeated at the
    // border would shift this value.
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
    for (Format f : {Format::Html, Format::Xls, Format::Xml, Format::Xlsx}) {
        EXPECT_THROW(ExportToFile(t, f, target, [](std::size_t, std::size_t) { return false; }), ExportCancelled);
        EXPECT_EQ(Slurp(target), "old");
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"folder.txt", "out.xml"}));
    }
    ExportToFile(t, Format::Xml, target);
    EXPECT_NE(Slurp(target).find("<Workbook"), std::string::npos);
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
    EXPECT_NE(Slurp(own).find("<Workbook"), std::string::npos);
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

    for (const char* f : {"html", "xls", "xml", "xlsx"}) {
        SCOPED_TRACE(f);
        const std::string target = dir.path() + "/view." + f;
        std::ostringstream o, e;
        ASSERT_EQ(nb::storetool::Run({"export", f, store, target}, o, e), 0) << e.str();
        const Readback r = Read(f, target);
        if (r.rc == kNoReader) continue;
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
                if (w.kind == ExportCell::Kind::Number && std::string(f) != "html")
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
    // The bytes are kept from before the first attempt and compared after each one, so damage is
    // pinned to the target name that caused it.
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
    // The lock file beside the store is expected, and the link must still be there, neither
    // replaced by an export nor removed.
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"Normbook.bin", "Normbook.lock", "link.bin"}));
}

// LibreOffice opens the .xls workbook, the XML spreadsheet and the .xlsx workbook and finds the
// same values in each: the numbers with their decimal point, the Cyrillic texts, the group row.
TEST(Export, SpreadsheetProgramOpensEachWorkbook) {
    std::string soffice;
    for (const char* p : {"/usr/bin/soffice", "/usr/bin/libreoffice"})
        if (fs::exists(p)) soffice = p;
    if (soffice.empty())
        GTEST_SKIP() << "no spreadsheet program to open the workbooks: libreoffice (soffice) is not installed";
    storetest::TempDir dir;
    ExportTable t;
    t.header = {"Подразделение", "Норма"};
    t.rows.push_back({{ExportCell::Text("Цех 1"), ExportCell::Number(12.5, "12,5")}});
    t.rows.push_back({{ExportCell::Text("Подразделение : Цех 2 (Колич=1) ")}, true});
    t.rows.push_back({{ExportCell::Text("Цех 2 <&>"), ExportCell::Number(3, "3")}});
    std::string files;
    for (const char* ext : {"xls", "xml", "xlsx"}) {
        const std::string path = dir.path() + "/book-" + ext + "." + ext;
        ExportToFile(t,
                     ext == std::string("xls")   ? Format::Xls
                     : ext == std::string("xml") ? Format::Xml
                                                 : Format::Xlsx,
                     path);
        files += " '" + path + "'";
    }
    // Converted headless to UTF-8 CSV (filter options: comma, double quote, UTF-8), all in one run.
    const std::string cmd = "cd '" + dir.path() + "' && HOME='" + dir.path() + "' '" + soffice +
                            "' --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir '" +
                            dir.path() + "/csv'" + files + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const char* ext : {"xls", "xml", "xlsx"}) {
        SCOPED_TRACE(ext);
        EXPECT_EQ(Slurp(dir.path() + "/csv/book-" + ext + ".csv"),
                  "Подразделение,Норма\nЦех 1,12.5\nПодразделение : Цех 2 (Колич=1) ,\nЦех 2 <&>,3\n");
    }
}

namespace {

std::uint64_t Fnv1a(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Rows made one at a time, as the pivot makes them, counted.
ExportTable Counted(std::size_t n, std::size_t& made) {
    ExportTable t;
    t.header = {"№", "Текст", "Цех"};
    t.rowCount = n;
    t.fill = [&made](std::size_t i, ExportRow& r) {
        ++made;
        r.group = false;
        r.cells = {ExportCell::Number(static_cast<double>(i), std::to_string(i)),
                   ExportCell::Text("строка " + std::to_string(i % 100)), ExportCell::Text("Цех")};
    };
    return t;
}

}   // namespace

// The writers that now write as the rows come give the bytes that the writers building the whole
// document in memory gave for the same rows (their FNV-1a values, taken from them): the sample;
// two sheets with group rows, their strings going on in CONTINUE records; texts past a cell's
// 32,767 characters in a workbook whose compound file needs DIFAT sectors.
TEST(Export, StreamedHtmlAndXlsAreTheBytesOfTheWholeDocumentWriters) {
    storetest::TempDir dir;
    ExportTable twoSheets;
    twoSheets.header = {"№", "Текст", "Да или нет"};
    twoSheets.rowCount = kXlsRowsPerSheet - 1 + 3;
    twoSheets.fill = [](std::size_t i, ExportRow& r) {
        r.group = i % 1000 == 5;
        if (r.group) {
            r.cells = {ExportCell::Text("Группа " + std::to_string(i))};
            return;
        }
        r.cells = {ExportCell::Number(static_cast<double>(i) / 4, std::to_string(i)),
                   ExportCell::Text("строка " + std::to_string(i % 5000)), ExportCell::Text(i % 2 ? "да" : "нет")};
    };
    ExportTable longTexts;
    longTexts.header = {"Текст"};
    std::string zhe = "ж";
    while (zhe.size() < 66000) zhe += zhe;
    zhe.resize(66000);   // 33,000 of them
    for (int i = 0; i < 120; ++i) longTexts.rows.push_back({{ExportCell::Text(std::to_string(i) + zhe)}});
    const ExportTable sample = Sample();
    struct Case {
        const char* name;
        const ExportTable& table;
        Format format;
        std::size_t size;
        std::uint64_t fnv;
    } cases[] = {
        {"sample.html", sample, Format::Html, 6840, 0x37251ec90e7f14ffull},
        {"sample.xls", sample, Format::Xls, 14848, 0x3ff197494636e60cull},
        {"two-sheets.xls", twoSheets, Format::Xls, 3165184, 0x483a15bb8f0c0a3bull},
        {"long.xls", longTexts, Format::Xls, 7936000, 0xb315f1d9fdde99e0ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path() + "/" + c.name;
        ExportToFile(c.table, c.format, path);
        const std::string bytes = Slurp(path);
        EXPECT_EQ(bytes.size(), c.size);
        EXPECT_EQ(Fnv1a(bytes), c.fnv);
    }
}

// The .xlsx workbook and the XML spreadsheet as a spreadsheet reads them: numbers as numbers,
// Cyrillic texts, the bold header on every sheet, the group row, the grid's widths; the .xlsx
// with its header frozen and an autofilter over each sheet. Past the rows a sheet holds (three
// here) the next sheet starts with the header again.
TEST(Export, SpreadsheetsReadBackWithTheirHeaderAndWidthsAndSplitPastTheRowLimit) {
    storetest::TempDir dir;
    ExportTable t;
    t.header = {"Подразделение", "Норма"};
    t.widths = {180, 76};
    t.rowsPerSheet = 3;
    for (int i = 0; i < 7; ++i) {
        if (i == 3)
            t.rows.push_back({{ExportCell::Text("Подразделение : Цех Б (Колич=3) ")}, true});
        else
            t.rows.push_back({{ExportCell::Text(i < 3 ? "Цех А" : "Цех Б"), ExportCell::Number(i + 0.25, "")}});
    }
    for (const char* f : {"xml", "xlsx"}) {
        SCOPED_TRACE(f);
        const std::string path = dir.path() + "/split." + f;
        ExportToFile(t, std::string(f) == "xml" ? Format::Xml : Format::Xlsx, path);
        const Readback r = Read(f, path);
        SKIP_WITHOUT_READER(r);
        ASSERT_EQ(r.rc, 0);
        const minijson::Value& sheets = r.doc["sheets"];
        ASSERT_EQ(sheets.size(), 3u);
        const std::size_t rowsOf[] = {3, 3, 1};
        std::size_t next = 0;
        for (std::size_t s = 0; s < 3; ++s) {
            const minijson::Value& sh = sheets[s];
            EXPECT_EQ(sh["name"].text, "Лист" + std::to_string(s + 1));
            ASSERT_EQ(sh["header"].size(), 2u);
            EXPECT_EQ(sh["header"][0].text, "Подразделение");
            EXPECT_TRUE(sh["bold"][0].b && sh["bold"][1].b);
            ASSERT_EQ(sh["rows"].size(), rowsOf[s]);
            if (std::string(f) == "xlsx") {
                EXPECT_EQ(sh["freeze"].text, "A2");
                EXPECT_EQ(sh["filter"].text, "A1:B" + std::to_string(rowsOf[s] + 1));
                // Characters of the default font: a pixel width of 180 is about 25 of them.
                EXPECT_NEAR(std::stod(sh["widths"][0].text), 25.6, 0.5);
                EXPECT_NEAR(std::stod(sh["widths"][1].text), 10.6, 0.5);
            } else {
                EXPECT_EQ(sh["widths"][0].text, "135");   // points
                EXPECT_EQ(sh["widths"][1].text, "57");
            }
            for (std::size_t k = 0; k < rowsOf[s]; ++k, ++next) {
                const minijson::Value& row = sh["rows"][k];
                if (next == 3) {
                    EXPECT_EQ(row["group"].text, "Подразделение : Цех Б (Колич=3) ");
                    continue;
                }
                EXPECT_EQ(row[0].text, next < 3 ? "Цех А" : "Цех Б");
                ASSERT_EQ(row[1].kind, minijson::Value::Object) << "a number cell";
                EXPECT_DOUBLE_EQ(std::stod(row[1]["n"].text), static_cast<double>(next) + 0.25);
            }
        }
    }
}

// A disk that fills up part-way (files limited to 512 KB, in a child process): every format
// reports the system's reason naming the target, leaves the file that was there as it was and
// no temporary or scratch file beside it; the documents written front to back stop making rows
// at the failure instead of making them all first.
TEST(Export, AFailurePartWayLeavesTheTargetAsItWasAndNoTemporaryFile) {
    storetest::TempDir dir;
    const std::size_t n = 20000;
    const std::string target = dir.path() + "/out";
    storetest::WriteBytes(target, "old");
    struct Case {
        Format format;
        std::size_t mostMade;   // rows made before the failure, at most
    } cases[] = {{Format::Html, n - 1}, {Format::Xml, n - 1}, {Format::Xls, 2 * n - 1}, {Format::Xlsx, n}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        int pipeFd[2];
        ASSERT_EQ(::pipe(pipeFd), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeFd[0]);
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit lim{};
            ::getrlimit(RLIMIT_FSIZE, &lim);
            lim.rlim_cur = 512 * 1024;
            ::setrlimit(RLIMIT_FSIZE, &lim);
            std::size_t made = 0;
            std::string said = "no error";
            try {
                ExportToFile(Counted(n, made), c.format, target);
            } catch (const ExportError& e) { said = e.what(); }
            said = std::to_string(made) + "\n" + said;
            (void)!::write(pipeFd[1], said.data(), said.size());
            ::_exit(0);
        }
        ::close(pipeFd[1]);
        std::string said;
        char buf[4096];
        for (ssize_t k; (k = ::read(pipeFd[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(k));
        ::close(pipeFd[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::size_t made = std::stoul(said);
        const std::string message = said.substr(said.find('\n') + 1);
        EXPECT_EQ(message, "Невозможно записать файл «" + target + "»: Файл слишком велик");
        EXPECT_LE(made, c.mostMade);
        EXPECT_TRUE(Slurp(target) == "old") << "the target was replaced";
        EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"out"});
    }
}

// A folder that is missing or closed is refused before a single row is made.
TEST(Export, TheFolderIsTriedBeforeAnyRowIsMade) {
    storetest::TempDir dir;
    const std::string closed = dir.path() + "/закрыта";
    fs::create_directory(closed);
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
    const bool root = ::geteuid() == 0;   // root writes into a closed folder all the same
    for (Format f : {Format::Html, Format::Xls, Format::Xml, Format::Xlsx}) {
        SCOPED_TRACE(static_cast<int>(f));
        struct Case {
            std::string path;
            const char* reason;
        } cases[] = {{dir.path() + "/нет/out", "Нет такого файла или каталога"},
                     {closed + "/out", "Отказано в доступе"}};
        for (const Case& c : cases) {
            if (root && c.path.rfind(closed, 0) == 0) continue;
            std::size_t made = 0;
            try {
                ExportToFile(Counted(1000, made), f, c.path);
                ADD_FAILURE() << "no error for " << c.path;
            } catch (const ExportError& e) {
                EXPECT_EQ(std::string(e.what()), "Невозможно записать файл «" + c.path + "»: " + c.reason);
            }
            EXPECT_EQ(made, 0u);
        }
    }
    fs::permissions(closed, fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(closed));
}
