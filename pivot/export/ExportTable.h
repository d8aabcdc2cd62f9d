#pragma once
// What the export writers are fed: a header of column captions and rows of cells, each cell
// empty, a text, or a number with the text it is shown as. Standard library only, so that the
// pivot window, the store tool and the tests share the writers.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nb::xport {

struct ExportCell {
    enum class Kind : std::uint8_t { Empty, Text, Number };
    Kind kind = Kind::Empty;
    std::string text;   // UTF-8; for a number the text it is shown as
    double number = 0;

    static ExportCell Text(std::string t) {
        ExportCell c;
        c.kind = Kind::Text;
        c.text = std::move(t);
        return c;
    }
    static ExportCell Number(double v, std::string shown) {
        ExportCell c;
        c.kind = Kind::Number;
        c.number = v;
        c.text = std::move(shown);
        return c;
    }
};

struct ExportRow {
    std::vector<ExportCell> cells;   // as many as the header has, or fewer (the rest empty)
    bool group = false;              // a group row: its text stands in the first cell
};

// The rows are either held in `rows`, or made one at a time on demand by `fill` (so that an
// export of a million rows does not hold them all twice).
struct ExportTable {
    std::vector<std::string> header;
    std::vector<ExportRow> rows;
    std::size_t rowCount = 0;
    std::function<void(std::size_t index, ExportRow& out)> fill;
    // The columns' widths on screen in pixels, in header order (none: the writer's defaults).
    // The .xlsx workbook and the XML spreadsheet give their columns these widths.
    std::vector<int> widths;
    // Data rows per sheet of the .xlsx workbook and the XML spreadsheet: 0 for the most a sheet
    // holds; a smaller number starts the next sheet sooner.
    std::size_t rowsPerSheet = 0;

    std::size_t RowCount() const { return fill ? rowCount : rows.size(); }
};

// Reads the rows of a table in turn, whichever way it holds them.
class RowReader {
public:
    explicit RowReader(const ExportTable& t) : t_(t) {}
    const ExportRow& operator()(std::size_t i) {
        if (!t_.fill) return t_.rows[i];
        t_.fill(i, scratch_);
        return scratch_;
    }

private:
    const ExportTable& t_;
    ExportRow scratch_;
};

// Told how far a long write has come; returns false to cancel it.
using Progress = std::function<bool(std::size_t done, std::size_t total)>;

// The user cancelled an export; nothing was written in place of the target.
class ExportCancelled : public std::runtime_error {
public:
    ExportCancelled() : std::runtime_error("Экспорт прерван") {}
};

// A write that failed; the text (in Russian) names the file and the system's reason.
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Format { Html, Xls, Xml, Xlsx };

// Rows that one BIFF8 worksheet holds, the header row included.
constexpr std::size_t kXlsRowsPerSheet = 65536;
// Rows that one sheet of a .xlsx workbook (and of an XML spreadsheet) holds, the header included.
constexpr std::size_t kXlsxRowsPerSheet = 1048576;

// Where the writers put their bytes: a buffer handed on whenever it grows past a bound.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    std::string buf;   // the bytes not yet handed on; writers append here, then call Spill()
    void Put(std::string_view s) {
        buf.append(s);
        Spill();
    }
    void Spill() {
        if (buf.size() >= kBound) Drain();
    }
    // Hands on every byte in `buf` and empties it.
    virtual void Drain() = 0;

    static constexpr std::size_t kBound = std::size_t{1} << 18;
};

// A sink that keeps everything in a string (for the tests' look at the bytes).
class StringSink : public ByteSink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    ~StringSink() override { StringSink::Drain(); }
    void Drain() override {
        out_ += buf;
        buf.clear();
    }

private:
    std::string& out_;
};

// The documents themselves, written into `out` as the rows come.
void WriteHtml(const ExportTable& t, ByteSink& out, const Progress& progress = {});
void WriteXml(const ExportTable& t, ByteSink& out, const Progress& progress = {});
// The .xls file: the workbook stream (BIFF8 records) in its compound file. A first pass over the
// rows collects the shared strings and the sizes, so that the file is then written front to back.
void WriteXls(const ExportTable& t, ByteSink& out, const Progress& progress = {});
// The workbook stream alone, and the compound file around a stream (for the tests).
std::string BuildWorkbookStream(const ExportTable& t);
std::string WrapCompoundFile(const std::string& workbook);
// The .xlsx workbook, written by libxlsxwriter into the file `file` (which it replaces) in its
// constant-memory mode, its scratch files in `scratchDir`; errors name `shown`.
void WriteXlsx(const ExportTable& t, const std::string& file, const std::string& scratchDir, const std::string& shown,
               const Progress& progress = {});

// The export file: a temporary file made beside the target when this is constructed (so that a
// missing or closed folder is refused before any row is made), written by Write() and renamed
// into place only when complete. A failed or cancelled write, or one never made, leaves no
// partial file and an existing file as it was. Throws ExportError or ExportCancelled. `path` is
// the file itself: the callers take it from the data module's OutputTarget, which writes a link
// through and refuses what is no regular file.
class ExportFile {
public:
    explicit ExportFile(std::string path);
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;
    void Write(const ExportTable& t, Format format, const Progress& progress = {});

private:
    void Commit();
    std::string path_, tmp_;
    int fd_ = -1;
    bool done_ = false;
};

// ExportFile(path).Write(t, format, progress).
void ExportToFile(const ExportTable& t, Format format, const std::string& path, const Progress& progress = {});

// The system's reason for an error number, in Russian.
std::string SystemReason(int err);
// Throws the ExportError of a failed write of `path`, with the system's reason for `err`.
[[noreturn]] void FailWrite(const std::string& path, int err);
// Throws the ExportError of a failed write of `path`, with the reason given.
[[noreturn]] void FailWrite(const std::string& path, const std::string& reason);

// The cell `c` of a row (an empty one past its cells).
const ExportCell& CellAt(const ExportRow& r, std::size_t c);
// How many of a row's cells a spreadsheet writes: a group row's text alone, else the columns'.
std::size_t CellsWritten(const ExportRow& r, std::size_t columns);

}   // namespace nb::xport
