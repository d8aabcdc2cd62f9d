// The HTML and XML documents of an export.

#include "pivot/export/ExportTable.h"

namespace nb::xport {

namespace {

constexpr std::size_t kProgressStep = 4096;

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
            if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') break;
            out += ch;
        }
    }
}

const ExportCell kEmpty;

const ExportCell& CellAt(const ExportRow& r, std::size_t c) { return c < r.cells.size() ? r.cells[c] : kEmpty; }

// The row walk both documents share: the progress, a group row as its text between its two
// tags, a data row as its cells (each as `cell` writes it) between the row's two tags.
template <class WriteCell>
void WriteRows(const ExportTable& t, std::string& out, const Progress& progress, const std::string& groupOpen,
               const char* groupClose, const char* rowOpen, const char* rowClose, WriteCell cell) {
    const std::size_t cols = t.header.size();
    const std::size_t n = t.RowCount();
    RowReader read(t);
    for (std::size_t i = 0; i < n; ++i) {
        Check(progress, i, n);
        const ExportRow& r = read(i);
        if (r.group) {
            out += groupOpen;
            AppendEscaped(out, CellAt(r, 0).text);
            out += groupClose;
            continue;
        }
        out += rowOpen;
        for (std::size_t c = 0; c < cols; ++c) cell(CellAt(r, c));
        out += rowClose;
    }
    Check(progress, n, n);
}

}   // namespace

void WriteHtml(const ExportTable& t, std::string& out, const Progress& progress) {
    const std::size_t cols = t.header.size();
    out +=
        "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Сводная таблица тарификаций</title>\n"
        "<style>table{border-collapse:collapse}td,th{border:1px solid #808080;padding:2px 4px}"
        "th{font-weight:bold;text-align:left}td.n{text-align:right}tr.g "
        "td{background:#d4d0c8;font-weight:bold}</style>\n"
        "</head>\n<body>\n<table>\n<thead>\n<tr>";
    for (const std::string& h : t.header) {
        out += "<th>";
        AppendEscaped(out, h);
        out += "</th>";
    }
    out += "</tr>\n</thead>\n<tbody>\n";
    const std::string groupOpen = "<tr class=\"g\"><td colspan=\"" + std::to_string(cols ? cols : 1) + "\">";
    WriteRows(t, out, progress, groupOpen, "</td></tr>\n", "<tr>", "</tr>\n", [&](const ExportCell& cell) {
        out += cell.kind == ExportCell::Kind::Number ? "<td class=\"n\">" : "<td>";
        AppendEscaped(out, cell.text);
        out += "</td>";
    });
    out += "</tbody>\n</table>\n</body>\n</html>\n";
}

void WriteXml(const ExportTable& t, std::string& out, const Progress& progress) {
    const std::size_t cols = t.header.size();
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<table>\n<columns>\n";
    for (std::size_t c = 0; c < cols; ++c) {
        out += "<column index=\"" + std::to_string(c) + "\">";
        AppendEscaped(out, t.header[c]);
        out += "</column>\n";
    }
    out += "</columns>\n<rows>\n";
    WriteRows(t, out, progress, "<group>", "</group>\n", "<row>", "</row>\n", [&](const ExportCell& cell) {
        switch (cell.kind) {
        case ExportCell::Kind::Empty: out += "<cell/>"; break;
        case ExportCell::Kind::Text:
            out += "<cell>";
            AppendEscaped(out, cell.text);
            out += "</cell>";
            break;
        case ExportCell::Kind::Number:
            out += "<cell type=\"number\">";
            AppendEscaped(out, cell.text);
            out += "</cell>";
            break;
        }
    });
    out += "</rows>\n</table>\n";
}

}   // namespace nb::xport
