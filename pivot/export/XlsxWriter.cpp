// The .xlsx workbook of an export, through libxlsxwriter in its constant-memory mode: each row
// goes to the library's scratch file as soon as the next one starts, and the workbook is zipped
// from those files at the end, so that a million rows take no more memory than one.

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>

#include "pivot/export/ExportTable.h"

namespace nb::xport {

namespace {

// A cell holds at most 32,767 characters (the library counts UTF-8 characters).
constexpr std::size_t kMaxCellChars = 32767;

// A cell's text as the other formats write it: without the control characters other than tab,
// line feed and carriage return, which a spreadsheet's XML cannot carry.
std::string CellText(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    std::size_t chars = 0;
    for (char ch : s) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') continue;
        if ((u & 0xC0) != 0x80 && ++chars > kMaxCellChars) break;
        out += ch;
    }
    return out;
}

// The reason of a library error, in Russian; the system's reason where the system gave one.
std::string Reason(lxw_error e, int err) {
    switch (e) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return SystemReason(ENOMEM);
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        if (err != 0) return SystemReason(err);
        return e == LXW_ERROR_CREATING_TMPFILE || e == LXW_ERROR_READING_TMPFILE ? "Ошибка временного файла книги"
                                                                                 : "Ошибка при сжатии книги";
    case LXW_ERROR_ZIP_BAD_ZIP_FILE: return "Книга слишком велика для формата .xlsx";
    default: return std::string("Ошибка библиотеки libxlsxwriter: ") + lxw_strerror(e);
    }
}

class Book {
public:
    Book(const std::string& file, const std::string& scratchDir, const std::string& shown, bool zip64)
        : shown_(shown), dir_(scratchDir) {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = dir_.data();
        options.use_zip64 = zip64 ? LXW_TRUE : LXW_FALSE;
        errno = 0;
        wb_ = workbook_new_opt(file.c_str(), &options);
        if (!wb_) FailWrite(shown_, errno ? errno : ENOMEM);
    }
    ~Book() {
        if (wb_) lxw_workbook_free(wb_);   // nothing is written: the caller removes the file
    }
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    lxw_workbook* operator->() const { return wb_; }
    lxw_workbook* get() const { return wb_; }

    void Check(lxw_error e) const {
        if (e != LXW_NO_ERROR) FailWrite(shown_, Reason(e, errno));
    }
    lxw_worksheet* AddSheet(const std::string& name) {
        errno = 0;
        lxw_worksheet* ws = workbook_add_worksheet(wb_, name.c_str());
        if (!ws) FailWrite(shown_, errno ? errno : ENOMEM);
        sheets_.push_back(ws);
        return ws;
    }
    // The rows went to the scratch files through stdio, and the library does not look at the
    // result: a full disk would give a workbook without its last rows. Each sheet's pending row
    // is written out (the library then has nothing left to write there) and the files' errors
    // are asked for.
    void CheckScratch() const {
        for (lxw_worksheet* ws : sheets_) {
            lxw_worksheet_write_single_row(ws);
            FILE* f = ws->optimize_tmpfile;
            if (f && (std::fflush(f) != 0 || std::ferror(f))) FailWrite(shown_, errno ? errno : EIO);
        }
    }
    void Close() {
        errno = 0;
        const lxw_error e = workbook_close(wb_);
        wb_ = nullptr;
        Check(e);
    }

private:
    const std::string& shown_;
    std::string dir_;
    lxw_workbook* wb_ = nullptr;
    std::vector<lxw_worksheet*> sheets_;
};

}   // namespace

void WriteXlsx(const ExportTable& t, const std::string& file, const std::string& scratchDir, const std::string& shown,
               const Progress& progress) {
    const std::size_t cols = std::min<std::size_t>(t.header.size(), LXW_COL_MAX);
    const std::size_t limit = t.rowsPerSheet ? std::min(t.rowsPerSheet, kXlsxRowsPerSheet - 1) : kXlsxRowsPerSheet - 1;
    const std::size_t n = t.RowCount();
    // A sheet's XML over 4 GB needs the zip's 64-bit sizes, which older readers lack: they are
    // asked for only where a sheet's cells could come near that size.
    const std::uint64_t cellsPerSheet = std::uint64_t{std::min(n, limit)} * cols;
    Book book(file, scratchDir, shown, cellsPerSheet > (std::uint64_t{1} << 32) / 512);

    lxw_format* bold = workbook_add_format(book.get());
    format_set_bold(bold);
    // Group rows as the HTML document shows them: bold on the grey of the group panel.
    lxw_format* group = workbook_add_format(book.get());
    format_set_bold(group);
    format_set_pattern(group, LXW_PATTERN_SOLID);
    format_set_bg_color(group, 0xD4D0C8);

    lxw_worksheet* ws = nullptr;
    std::size_t sheetRows = 0;
    auto finishSheet = [&] {
        if (!ws) return;
        if (cols > 0)
            book.Check(
                worksheet_autofilter(ws, 0, 0, static_cast<lxw_row_t>(sheetRows), static_cast<lxw_col_t>(cols - 1)));
    };
    auto openSheet = [&] {
        finishSheet();
        ws = book.AddSheet("Лист" + std::to_string(book->num_sheets + 1));
        sheetRows = 0;
        for (std::size_t c = 0; c < cols; ++c) {
            if (c < t.widths.size() && t.widths[c] > 0)
                book.Check(worksheet_set_column_pixels(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                                       static_cast<std::uint32_t>(t.widths[c]), nullptr));
            book.Check(worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), CellText(t.header[c]).c_str(), bold));
        }
        worksheet_freeze_panes(ws, 1, 0);
    };

    openSheet();
    RowReader read(t);
    for (std::size_t i = 0; i < n; ++i) {
        if (progress && i % 4096 == 0 && !progress(i, n)) throw ExportCancelled();
        if (i > 0 && i % limit == 0) openSheet();
        const ExportRow& r = read(i);
        const auto row = static_cast<lxw_row_t>(++sheetRows);
        if (r.group) {
            book.Check(worksheet_write_string(ws, row, 0, CellText(CellAt(r, 0).text).c_str(), group));
            for (std::size_t c = 1; c < cols; ++c)
                book.Check(worksheet_write_blank(ws, row, static_cast<lxw_col_t>(c), group));
            continue;
        }
        const std::size_t k = CellsWritten(r, cols);
        for (std::size_t c = 0; c < k; ++c) {
            const ExportCell& cell = r.cells[c];
            const auto col = static_cast<lxw_col_t>(c);
            if (cell.kind == ExportCell::Kind::Number)
                book.Check(worksheet_write_number(ws, row, col, cell.number, nullptr));
            else if (cell.kind == ExportCell::Kind::Text && !cell.text.empty())
                book.Check(worksheet_write_string(ws, row, col, CellText(cell.text).c_str(), nullptr));
        }
    }
    finishSheet();
    if (progress && !progress(n, n)) throw ExportCancelled();
    book.CheckScratch();
    book.Close();
}

}   // namespace nb::xport
