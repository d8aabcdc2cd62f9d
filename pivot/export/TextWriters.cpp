// The HTML document and the XML spreadsheet of an export, written as the rows come.

#include <charconv>

#include "pivot/export/ExportTable.h"

namespace nb::xport {

namespace {

// Turns an export table into an HTML page or an XML document, appended to the caller's string.
// Both writers put out the header, then pull the rows in order through a RowReader, so a table
// filled on demand needs just one row in memory at a time. Captions and cell texts go through the
// same escaping. A progress callback that returns false ends the work by an exception, leaving the
// unfinished text in the string.
constexpr std::size_t kProgressStep = 4096;

// For 5000 rows the callback hears 0, 4096 and, from the call after the loop, 5000; an empty table
// reports once, as 0 of 0.
void Check(const Progress& progress, std::size_t done, std::size_t total) {
    if (progress && (done % kProgressStep == 0 || done == total) && !progress(done, total)) throw ExportCancelled();
}

// Escapes the five markup characters; control characters other than tab, line feed and
// carriage return cannot stand in XML 1.0 and are dropped.
void AppendEscaped(std::string& out, const std::string& s) {
    for (char ch : s) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // Without the cast, where char is signed, the bytes of Cyrillic UTF-8 letters would be
            // negative and dropped as control characters.
            if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') break;
            out += ch;
        }
    }
}

// The row walk both documents share: the progress, a group row as `group` writes it, a data
// row as its cells (each as `cell` writes it) between the row's two tags; `before` runs ahead of
// every row with its index.
template <class Before, class WriteGroup, class WriteCell>
void WriteRows(const ExportTable& t, ByteSink& out, const Progress& progress, const char* rowOpen, const char* rowClose,
               Before before, WriteGroup group, WriteCell cell) {
    const std::size_t cols = t.header.size();
    const std::size_t n = t.RowCount();
    RowReader read(t);
    for (std::size_t i = 0; i < n; ++i) {
        Check(progress, i, n);
        before(i);
        const ExportRow& r = read(i);
        if (r.group) {
            group(CellAt(r, 0).text);
        } else {
            out.buf += rowOpen;
            for (std::size_t c = 0; c < cols; ++c) cell(CellAt(r, c));
            out.buf += rowClose;
        }
        out.Spill();
    }
    Check(progress, n, n);
}

}   // namespace

const ExportCell& CellAt(const ExportRow& r, std::size_t c) {
    static const ExportCell kEmpty;
    return c < r.cells.size() ? r.cells[c] : kEmpty;
}

std::size_t CellsWritten(const ExportRow& r, std::size_t columns) {
    return r.group ? std::min<std::size_t>(1, r.cells.size()) : std::min(columns, r.cells.size());
}

void WriteHtml(const ExportTable& t, ByteSink& out, const Progress& progress) {
    const std::size_t cols = t.header.size();
    std::string& o = out.buf;
    o += "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<title>Сводная таблица тарификаций</title>\n"
         "<style>table{border-collapse:collapse}td,th{border:1px solid #808080;padding:2px 4px}"
         "th{font-weight:bold;text-align:left}td.n{text-align:right}tr.g "
         "td{background:#d4d0c8;font-weight:bold}</style>\n"
         "</head>\n<body>\n<table>\n<thead>\n<tr>";
    for (const std::string& h : t.header) {
        o += "<th>";
        AppendEscaped(o, h);
        o += "</th>";
    }
    o += "</tr>\n</thead>\n<tbody>\n";
    const std::string groupOpen = "<tr class=\"g\"><td colspan=\"" + std::to_string(cols ? cols : 1) + "\">";
    WriteRows(
        t, out, progress, "<tr>", "</tr>\n", [](std::size_t) {},
        [&](const std::string& text) {
            o += groupOpen;
            AppendEscaped(o, text);
            o += "</td></tr>\n";
        },
        [&](const ExportCell& cell) {
            o += cell.kind == ExportCell::Kind::Number ? "<td class=\"n\">" : "<td>";
            AppendEscaped(o, cell.text);
            o += "</td>";
        });
    o += "</tbody>\n</table>\n</body>\n</html>\n";
    out.Drain();
}

// The 2003 XML spreadsheet vocabulary, which the spreadsheet programs open: one worksheet per
// `rowsPerSheet` rows, each starting with the bold header; a group row's text stands across
// the row in the group style; numbers are Number cells written with a decimal point.
void WriteXml(const ExportTable& t, ByteSink& out, const Progress& progress) {
    const std::size_t cols = t.header.size();
    const std::size_t limit = t.rowsPerSheet ? std::min(t.rowsPerSheet, kXlsxRowsPerSheet - 1) : kXlsxRowsPerSheet - 1;
    std::string& o = out.buf;
    o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<?mso-application progid=\"Excel.Sheet\"?>\n"
         "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\""
         " xmlns:o=\"urn:schemas-microsoft-com:office:office\""
         " xmlns:x=\"urn:schemas-microsoft-com:office:excel\""
         " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n"
         "<Styles>\n"
         "<Style ss:ID=\"Default\" ss:Name=\"Normal\"><Alignment ss:Vertical=\"Bottom\"/></Style>\n"
         "<Style ss:ID=\"h\"><Font ss:Bold=\"1\"/></Style>\n"
         "<Style ss:ID=\"g\"><Font ss:Bold=\"1\"/><Interior ss:Color=\"#D4D0C8\" ss:Pattern=\"Solid\"/></Style>\n"
         "</Styles>\n";
    std::size_t sheets = 0;
    auto openSheet = [&] {
        o += "<Worksheet ss:Name=\"Лист" + std::to_string(++sheets) + "\">\n<Table>\n";
        for (std::size_t c = 0; c < cols; ++c) {
            // Points, as the format measures widths: three quarters of a pixel on a 96 dpi screen.
            if (c < t.widths.size() && t.widths[c] > 0)
                o += "<Column ss:Index=\"" + std::to_string(c + 1) + "\" ss:Width=\"" +
                     std::to_string(t.widths[c] * 3 / 4) + "\"/>\n";
        }
        o += "<Row>";
        for (const std::string& h : t.header) {
            o += "<Cell ss:StyleID=\"h\"><Data ss:Type=\"String\">";
            AppendEscaped(o, h);
            o += "</Data></Cell>";
        }
        o += "</Row>\n";
    };
    auto closeSheet = [&] {
        o += "</Table>\n"
             "<WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\">"
             "<FreezePanes/><FrozenNoSplit/><SplitHorizontal>1</SplitHorizontal>"
             "<TopRowBottomPane>1</TopRowBottomPane><ActivePane>2</ActivePane>"
             "</WorksheetOptions>\n</Worksheet>\n";
    };
    openSheet();
    const std::string groupOpen = "<Row><Cell ss:StyleID=\"g\"" +
                                  (cols > 1 ? " ss:MergeAcross=\"" + std::to_string(cols - 1) + "\"" : std::string()) +
                                  "><Data ss:Type=\"String\">";
    WriteRows(
        t, out, progress, "<Row>", "</Row>\n",
        [&](std::size_t i) {
            if (i > 0 && i % limit == 0) {
                closeSheet();
                openSheet();
            }
        },
        [&](const std::string& text) {
            o += groupOpen;
            AppendEscaped(o, text);
            o += "</Data></Cell></Row>\n";
        },
        [&](const ExportCell& cell) {
            switch (cell.kind) {
            case ExportCell::Kind::Empty: o += "<Cell/>"; break;
            case ExportCell::Kind::Text:
                o += "<Cell><Data ss:Type=\"String\">";
                AppendEscaped(o, cell.text);
                o += "</Data></Cell>";
                break;
            case ExportCell::Kind::Number: {
                // The shortest text that reads back as the same value, with a point.
                char num[400];
                const auto res = std::to_chars(num, num + sizeof num, cell.number, std::chars_format::fixed);
                o += "<Cell><Data ss:Type=\"Number\">";
                o.append(num, res.ec == std::errc() ? res.ptr : num);
                o += "</Data></Cell>";
                break;
            }
            }
        });
    closeSheet();
    o += "</Workbook>\n";
    out.Drain();
}

}   // namespace nb::xport
