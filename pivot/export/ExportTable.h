#pragma once
// What the export writers are fed: a header of column captions and rows of cells, each cell
// empty, a text, or a number with the text it is shown as. Standard library only, so that the
// pivot window, the store tool and the tests share the writers.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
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

enum class Format { Html, Xls, Xml };

// Rows that one BIFF8 worksheet holds, the header row included.
constexpr std::size_t kXlsRowsPerSheet = 65536;

// The documents themselves, appended to `out`.
void WriteHtml(const ExportTable& t, std::string& out, const Progress& progress = {});
void WriteXml(const ExportTable& t, std::string& out, const Progress& progress = {});
// The workbook stream (BIFF8 records) and the compound file around it.
std::string BuildWorkbookStream(const ExportTable& t, const Progress& progress = {});
std::string WrapCompoundFile(std::string workbook);
void WriteXls(const ExportTable& t, std::string& out, const Progress& progress = {});

// Writes the document of `format` to `path`: first to a temporary file beside it, renamed into
// place only when complete, so that a failed or cancelled write leaves no partial file and an
// existing file as it was. Throws ExportError or ExportCancelled. `path` is the file itself: the
// callers take it from the data module's OutputTarget, which writes a link through and refuses
// what is no regular file.
void ExportToFile(const ExportTable& t, Format format, const std::string& path, const Progress& progress = {});

// The system's reason for an error number, in Russian.
std::string SystemReason(int err);

}   // namespace nb::xport
