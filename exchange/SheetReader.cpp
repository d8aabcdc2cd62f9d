// Reading spreadsheet files into rows of cells: liborcus' import filters for .xlsx and .ods fed
// into a small cell sink of our own, and liborcus' CSV parser for .csv.

#include "exchange/SheetReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include <orcus/csv_parser.hpp>
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>

#include "data/table/Codec.h"

namespace nb::sheet {

namespace ss = orcus::spreadsheet;

namespace {

// The most columns a row may have: a workbook's own limit.
constexpr std::size_t kMaxColumns = 16384;

// ReadContents lets this exception type through unchanged, and ReadFile puts the file's name in
// front, so the text should be just the reason.
[[noreturn]] void Unreadable(const std::string& why) { throw std::runtime_error(why); }

// The texts a spreadsheet shows for a formula that failed (in English and in Russian).
bool IsErrorLiteral(std::string_view s) {
    // Compared with the whole text, so a cell that merely mentions one of these stays ordinary
    // text.
    static const char* const kErrors[] = {"#NULL!",   "#DIV/0!", "#VALUE!", "#REF!",   "#NAME?",
                                          "#NUM!",    "#N/A",    "#ПУСТО!", "#ДЕЛ/0!", "#ЗНАЧ!",
                                          "#ССЫЛКА!", "#ИМЯ?",   "#ЧИСЛО!", "#Н/Д",    "#GETTING_DATA"};
    if (s.rfind("Err:", 0) == 0) return true;   // LibreOffice's own error codes
    for (const char* e : kErrors)
        if (s == e) return true;
    return false;
}

// The cells of a workbook as they come from the import filter, kept compactly until the filter
// is done, since it delivers the results of formulas only after all other cells; then handed
// to the sink sheet by sheet and row by row.
class CellStore {
public:
    // Both references are kept, so the sink and the progress callback must outlive the store.
    CellStore(RowSink& sink, const Progress& progress) : sink_(sink), progress_(progress) {}

    // The position in sheets_ is the sheet number that Put and FillDown take, so sheets must be
    // added in the filter's own order.
    void AddSheet(std::string name) { sheets_.push_back({std::move(name), {}}); }
    // `text` is copied unless `stable` (it lives as long as the file is read).
    void Put(std::size_t sheet, long long row, long long col, Cell::Kind kind, double number, std::string_view text,
             bool stable) {
        // Cells with an unknown sheet or a place out of range are dropped without an error,
        // whereas too many columns end the reading. Both checks come before the casts below, which
        // would otherwise cut the numbers.
        if (sheet >= sheets_.size() || row < 0 || col < 0 || row > 0xFFFFFFF) return;
        if (static_cast<std::size_t>(col) >= kMaxColumns) Unreadable("в строке больше 16384 столбцов");
        Rec r;
        r.row = static_cast<std::uint32_t>(row);
        r.col = static_cast<std::uint16_t>(col);
        r.kind = kind;
        // A record that is not a number needs a valid index into texts_, even when it is empty,
        // because Emit looks the text up for those kinds.
        if (kind == Cell::Kind::Number)
            r.number = number;
        else
            r.text = Text(stable ? text : Keep(text));
        sheets_[sheet].cells.push_back(r);
        // Reports once per 4096 cells. The second argument is 0 because the total is not known
        // while the filter runs.
        if ((++count_ & 0xFFF) == 0 && progress_ && !progress_(count_, 0)) throw ReadCancelled();
    }
    // The cell at (row, col) repeated in the `count` rows below it.
    void FillDown(std::size_t sheet, long long row, long long col, long long count) {
        if (sheet >= sheets_.size() || count <= 0) return;
        std::vector<Rec>& cells = sheets_[sheet].cells;
        // Searching from the end finds the value put last at that place, the same one that wins in
        // Emit. Without a source cell nothing is filled.
        for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
            if (it->row != row || it->col != col) continue;
            // A copy, because push_back below may move the vector's contents and leave the
            // iterator dangling; for the same reason the method returns straight after the loop.
            const Rec src = *it;
            if (static_cast<unsigned long long>(row + count) > 0xFFFFFFF) Unreadable("слишком много строк");
            // A source in row 5 with a count of 3 fills rows 6, 7 and 8. The copies share the
            // source's text index, so no text is stored again.
            for (long long k = 1; k <= count; ++k) {
                Rec r = src;
                r.row = static_cast<std::uint32_t>(row + k);
                cells.push_back(r);
            }
            return;
        }
    }
    // Call it once, after the filter has finished: it sorts the cells of each sheet, hands them
    // over and frees them. Sheets without cells are not announced to the sink.
    void Emit() {
        std::vector<Cell> row;
        std::size_t done = 0, next = 0;
        for (Sheet& s : sheets_) {
            if (s.cells.empty()) continue;
            // The filter may deliver cells out of order, formula results above all. A stable sort
            // keeps cells at the same place in the order they were put, which the rule that the
            // later one wins depends on.
            std::stable_sort(s.cells.begin(), s.cells.end(),
                             [](const Rec& a, const Rec& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
            sink_.BeginSheet(s.name);
            for (std::size_t i = 0; i < s.cells.size();) {
                const std::uint32_t r = s.cells[i].row;
                row.clear();
                bool any = false;
                for (; i < s.cells.size() && s.cells[i].row == r; ++i) {
                    const Rec& c = s.cells[i];
                    // The row reaches as far as its last stored column, and gaps are left as
                    // default cells: a lone cell in column D gives a row of four.
                    if (row.size() <= c.col) row.resize(c.col + std::size_t{1});
                    Cell& cell = row[c.col];   // a later cell at the same place wins
                    cell.kind = c.kind;
                    cell.number = c.kind == Cell::Kind::Number ? c.number : 0;
                    // The views point into own_ or the shared strings, and the row vector is
                    // reused, so a sink that keeps anything past its Row call must copy the cells.
                    cell.text = c.kind == Cell::Kind::Number ? std::string_view() : texts_[c.text];
                    any = any || c.kind != Cell::Kind::Empty;
                }
                // Stored rows count from 0 and the sink's from 1. Rows with nothing but empty
                // cells are left out, but the rows after them keep their numbers.
                if (any) sink_.Row(std::size_t{r} + 1, row);
                // Counts row widths with their gaps, so on sparse sheets done can run past the
                // total in count_.
                if (progress_ && (done += row.size()) >= next) {
                    next = done + 0xFFF;
                    if (!progress_(done, count_)) throw ReadCancelled();
                }
            }
            // Swapping with an empty vector gives the memory back before the next sheet is
            // handled; clear() would keep the capacity.
            std::vector<Rec>().swap(s.cells);
        }
    }

private:
    struct Rec {
        std::uint32_t row = 0;
        std::uint16_t col = 0;
        Cell::Kind kind = Cell::Kind::Empty;
        // kind tells which member is in use: the number for Cell::Kind::Number, otherwise an index
        // into texts_.
        union {
            double number;
            std::uint32_t text;
        };
        Rec() : number(0) {}
    };
    struct Sheet {
        std::string name;
        std::vector<Rec> cells;
    };
    // A deque does not move its strings when it grows at the end, so views handed out earlier stay
    // valid. In a vector, short strings would move along with their characters.
    std::string_view Keep(std::string_view s) {
        own_.emplace_back(s);
        return own_.back();
    }
    // Records hold a 32-bit index instead of a view to stay small, hence the limit on the number
    // of texts.
    std::uint32_t Text(std::string_view s) {
        if (texts_.size() >= 0xFFFFFFFFu) Unreadable("слишком много текстов");
        texts_.push_back(s);
        return static_cast<std::uint32_t>(texts_.size() - 1);
    }

    RowSink& sink_;
    const Progress& progress_;
    std::size_t count_ = 0;
    std::vector<Sheet> sheets_;
    // Views into own_ or into memory the caller declared stable; nothing here owns those
    // characters.
    std::vector<std::string_view> texts_;
    std::deque<std::string> own_;
};

// The workbook's strings, shared by its cells.
class SharedStrings : public ss::iface::import_shared_strings {
public:
    // An unknown id gives an empty text, which Sheet::set_string turns into an empty cell.
    std::string_view Get(std::size_t id) const { return id < pool_.size() ? std::string_view(pool_[id]) : ""; }
    // Does not look for duplicates: the id is the position in the pool, and cells refer to strings
    // by position, so leaving out a repeat would shift the ids after it.
    std::size_t append(std::string_view s) override {
        pool_.emplace_back(s);
        return pool_.size() - 1;
    }
    // Gives a repeated text its earlier id, but knows just the texts that came through add, not
    // those from append.
    std::size_t add(std::string_view s) override {
        auto it = index_.find(s);
        if (it != index_.end()) return it->second;
        const std::size_t id = append(s);
        // The key must view the pool's copy, because the characters behind the argument may be
        // gone after the call.
        index_.emplace(pool_.back(), id);
        return id;
    }
    void set_segment_font(std::size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    // A text with mixed formatting arrives in pieces; they are joined here without their formats,
    // and commit_segments stores the result as one string and empties the buffer for the next.
    void append_segment(std::string_view s) override { segments_.append(s); }
    std::size_t commit_segments() override {
        const std::size_t id = append(segments_);
        segments_.clear();
        return id;
    }

private:
    std::deque<std::string> pool_;   // a deque keeps every string where it is
    std::unordered_map<std::string_view, std::size_t> index_;
    std::string segments_;
};

// Cell addresses in the A1 notation of the workbook's sheets ("B7", "$B$7", "A1:C3").
class A1Resolver : public ss::iface::import_reference_resolver {
public:
    // Turns an address into a zero-based row and column. The letters are digits from 1 to 26:
    // "AB7" gives 1 * 26 + 2 = 28, so column 27 and row 6. The bounds in both loops stop the sums
    // long before they could overflow.
    ss::src_address_t resolve_address(std::string_view a) override {
        ss::src_address_t r{0, 0, 0};
        std::size_t i = 0;
        if (i < a.size() && a[i] == '$') ++i;
        long long col = 0, row = 0;
        for (; i < a.size() && a[i] >= 'A' && a[i] <= 'Z' && col <= 1 << 20; ++i) col = col * 26 + (a[i] - 'A' + 1);
        if (i < a.size() && a[i] == '$') ++i;
        for (; i < a.size() && a[i] >= '0' && a[i] <= '9' && row <= 1 << 24; ++i) row = row * 10 + (a[i] - '0');
        // Refuses an address without letters, with row 0, or with anything left over, such as
        // small letters or a sheet name in front.
        if (col == 0 || row == 0 || i != a.size()) throw std::invalid_argument("неверный адрес ячейки");
        r.row = static_cast<ss::row_t>(row - 1);
        r.column = static_cast<ss::col_t>(col - 1);
        return r;
    }
    // A single address is a range whose two ends are the same cell.
    ss::src_range_t resolve_range(std::string_view range) override {
        const std::size_t colon = range.find(':');
        if (colon == std::string_view::npos) {
            const ss::src_address_t a = resolve_address(range);
            return {a, a};
        }
        return {resolve_address(range.substr(0, colon)), resolve_address(range.substr(colon + 1))};
    }
};

// Declared ahead because FormulaCell and Sheet hold references to it; their methods that call it
// are defined below the class.
class Factory;

// A formula cell: only its last computed result matters here.
class FormulaCell : public ss::iface::import_formula {
public:
    explicit FormulaCell(Factory& f) : f_(f) {}
    // One object serves all formulas, so the result of the previous one is wiped here. The
    // position is not, so set_position has to come before commit.
    void Reset(ss::sheet_t sheet) {
        sheet_ = sheet;
        // A formula given no result at all is one that failed (the filter passes error values on
        // as nothing).
        kind_ = Cell::Kind::Error;
        number_ = 0;
        text_.clear();
    }
    void set_position(ss::row_t row, ss::col_t col) override {
        row_ = row;
        col_ = col;
    }
    void set_formula(ss::formula_grammar_t, std::string_view) override {}
    void set_shared_formula_index(std::size_t) override {}
    // A failed formula may also arrive as its error text; that is kept as the text of an Error
    // cell, so that a fault can quote it.
    void set_result_string(std::string_view value) override {
        kind_ = IsErrorLiteral(value) ? Cell::Kind::Error : Cell::Kind::Text;
        text_ = value;
    }
    void set_result_value(double value) override {
        // A formula without a computed value (never calculated, or failed) gives NaN.
        kind_ = std::isfinite(value) ? Cell::Kind::Number : Cell::Kind::Error;
        number_ = value;
        if (kind_ == Cell::Kind::Error) text_.clear();
    }
    // Passed on as text and not as 1 or 0, so that a logical value is not taken for a figure.
    void set_result_bool(bool value) override {
        kind_ = Cell::Kind::Text;
        text_ = value ? "TRUE" : "FALSE";
    }
    // Overrides the Error that Reset assumed: an explicitly empty result is an empty cell, not a
    // failure.
    void set_result_empty() override { kind_ = Cell::Kind::Empty; }
    void commit() override;

private:
    Factory& f_;
    ss::sheet_t sheet_ = 0;
    ss::row_t row_ = 0;
    ss::col_t col_ = 0;
    Cell::Kind kind_ = Cell::Kind::Empty;
    double number_ = 0;
    std::string text_;
};

// Receives one sheet's cells from the filter and passes them to the factory's store under its own
// index, each value brought to one of the Cell kinds first.
class Sheet : public ss::iface::import_sheet {
public:
    Sheet(Factory& f, ss::sheet_t index, std::string name) : f_(f), index_(index), name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    ss::iface::import_formula* get_formula() override;
    void set_auto(ss::row_t row, ss::col_t col, std::string_view s) override;
    void set_string(ss::row_t row, ss::col_t col, ss::string_id_t sindex) override;
    void set_value(ss::row_t row, ss::col_t col, double value) override;
    void set_bool(ss::row_t row, ss::col_t col, bool value) override;
    void set_date_time(ss::row_t row, ss::col_t col, int year, int month, int day, int hour, int minute,
                       double second) override;
    void set_format(ss::row_t, ss::col_t, std::size_t) override {}
    void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, std::size_t) override {}
    void fill_down_cells(ss::row_t src_row, ss::col_t src_col, ss::row_t range_size) override;
    ss::range_size_t get_sheet_size() const override { return {1048576, static_cast<ss::col_t>(kMaxColumns)}; }

private:
    Factory& f_;
    ss::sheet_t index_;
    std::string name_;
};

// The filter's way in: it hands out the strings, sheets and resolver and gathers the cells in one
// store. It must live until Emit returns, since stored cells view the texts in strings_.
class Factory : public ss::iface::import_factory {
public:
    Factory(RowSink& sink, const Progress& progress) : cells_(sink, progress), formula_(*this) {}
    ss::iface::import_shared_strings* get_shared_strings() override { return &strings_; }
    ss::iface::import_reference_resolver* get_reference_resolver(ss::formula_ref_context_t) override {
        return &resolver_;
    }
    ss::iface::import_sheet* append_sheet(ss::sheet_t index, std::string_view name) override {
        // Accepts just the next index in turn, so that sheets_ and the store's sheets keep the
        // same numbering.
        if (index < 0 || static_cast<std::size_t>(index) != sheets_.size()) return nullptr;
        sheets_.push_back(std::make_unique<Sheet>(*this, index, std::string(name)));
        cells_.AddSheet(std::string(name));
        return sheets_.back().get();
    }
    ss::iface::import_sheet* get_sheet(std::string_view name) override {
        for (auto& s : sheets_)
            if (s->Name() == name) return s.get();
        return nullptr;
    }
    ss::iface::import_sheet* get_sheet(ss::sheet_t index) override {
        return index >= 0 && static_cast<std::size_t>(index) < sheets_.size() ? sheets_[index].get() : nullptr;
    }
    void finalize() override {}
    // The rows, once the filter is done.
    void Emit() { cells_.Emit(); }

    void Put(ss::sheet_t sheet, ss::row_t row, ss::col_t col, Cell::Kind kind, double number, std::string_view text,
             bool stable) {
        // A negative sheet number becomes a huge one in the cast, and the store's range check
        // drops it.
        cells_.Put(static_cast<std::size_t>(sheet), row, col, kind, number, text, stable);
    }
    void FillDown(ss::sheet_t sheet, ss::row_t row, ss::col_t col, ss::row_t count) {
        cells_.FillDown(static_cast<std::size_t>(sheet), row, col, count);
    }
    std::string_view String(std::size_t id) const { return strings_.Get(id); }
    FormulaCell& Formula(ss::sheet_t sheet) {
        formula_.Reset(sheet);
        return formula_;
    }

private:
    CellStore cells_;
    SharedStrings strings_;
    A1Resolver resolver_;
    FormulaCell formula_;
    // Held by pointer because the filter is given raw pointers to the sheets, which must stay
    // valid while the vector grows.
    std::vector<std::unique_ptr<Sheet>> sheets_;
};

// Not stable: text_ is overwritten by the next formula, so the store has to copy it.
void FormulaCell::commit() { f_.Put(sheet_, row_, col_, kind_, number_, text_, false); }

ss::iface::import_formula* Sheet::get_formula() { return &f_.Formula(index_); }

// A number when the whole text is one, as a spreadsheet reads a typed cell.
void Sheet::set_auto(ss::row_t row, ss::col_t col, std::string_view s) {
    // strtod needs a terminating zero, which a string_view does not promise.
    std::string t(s);
    char* end = nullptr;
    const double v = t.empty() ? 0 : std::strtod(t.c_str(), &end);
    // The whole text must be used up: "12.5" and "1e3" become numbers, while "12 kg" stops at the
    // space and stays text.
    if (!t.empty() && end == t.c_str() + t.size())
        f_.Put(index_, row, col, Cell::Kind::Number, v, {}, false);
    else
        f_.Put(index_, row, col, t.empty() ? Cell::Kind::Empty : Cell::Kind::Text, 0, s, false);
}

void Sheet::set_string(ss::row_t row, ss::col_t col, ss::string_id_t sindex) {
    const std::string_view s = f_.String(sindex);
    // Stable, as the pool's strings keep their place and live in the same factory as the store, so
    // shared texts are not copied for each cell.
    f_.Put(index_, row, col, s.empty() ? Cell::Kind::Empty : Cell::Kind::Text, 0, s, true);
}

void Sheet::set_value(ss::row_t row, ss::col_t col, double value) {
    f_.Put(index_, row, col, Cell::Kind::Number, value, {}, false);
}

void Sheet::set_bool(ss::row_t row, ss::col_t col, bool value) {
    f_.Put(index_, row, col, Cell::Kind::Text, 0, value ? "TRUE" : "FALSE", true);
}

// A date is no figure and no name here: it is passed on as the text a planner would see.
void Sheet::set_date_time(ss::row_t row, ss::col_t col, int year, int month, int day, int, int, double) {
    std::ostringstream s;
    // The fifth of March 2024 becomes "05.03.2024"; the time of day is dropped.
    s << (day < 10 ? "0" : "") << day << '.' << (month < 10 ? "0" : "") << month << '.' << year;
    f_.Put(index_, row, col, Cell::Kind::Text, 0, s.str(), false);
}

void Sheet::fill_down_cells(ss::row_t src_row, ss::col_t src_col, ss::row_t range_size) {
    f_.FillDown(index_, src_row, src_col, range_size);
}

// ---- CSV ----------------------------------------------------------------------------------

class CsvRows {
public:
    // The handler that orcus::csv_parser calls by method name, for each row begin_row, then cell
    // per cell, then end_row. The empty methods are there because the parser calls them too.
    CsvRows(RowSink& sink, const Progress& progress) : sink_(sink), progress_(progress) {}
    void begin_parse() {}
    void end_parse() {}
    void begin_row() {
        // The cells view texts_, so both are emptied together; what the sink got for the previous
        // row may not be used after this.
        cells_.clear();
        texts_.clear();
    }
    void end_row() {
        // Counted before the check for content, so that rows left out as empty still move the
        // number on.
        ++row_;
        bool any = false;
        for (const Cell& c : cells_) any = any || c.kind != Cell::Kind::Empty;
        if (any) sink_.Row(row_, cells_);
        // cells is the running total for the file, cells_ the current row. Progress comes about
        // every 4095 cells, with 0 for the unknown total.
        if ((cells += cells_.size()) >= next && progress_) {
            next = cells + 0xFFF;
            if (!progress_(cells, 0)) throw ReadCancelled();
        }
    }
    void cell(const char* p, std::size_t n, bool transient) {
        if (cells_.size() >= kMaxColumns) Unreadable("в строке больше 16384 столбцов");
        Cell c;
        // A cell without characters stays empty. Others are passed on as text, figures too, and it
        // is up to the sink to read them as numbers.
        if (n > 0) {
            c.kind = Cell::Kind::Text;
            // A transient cell lies in a buffer the parser reuses, so it is copied; others point
            // straight into the file's text.
            if (transient) {
                texts_.emplace_back(p, n);
                c.text = texts_.back();
            } else {
                c.text = std::string_view(p, n);
            }
        }
        cells_.push_back(c);
    }

private:
    RowSink& sink_;
    const Progress& progress_;
    std::vector<Cell> cells_;
    std::deque<std::string> texts_;
    std::size_t row_ = 0, cells = 0, next = 0xFFF;
};

void ReadCsv(std::string_view bytes, const std::string& name, RowSink& sink, const Progress& progress) {
    std::string converted;
    std::string_view text = bytes;
    // A byte order mark left in place would become part of the first cell, and a caption there
    // would not be recognised.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Windows-1251 is the fallback for bytes that are not valid UTF-8; plain ASCII passes as UTF-8
    // unchanged.
    if (!IsUtf8(text)) {
        auto utf8 = Cp1251ToUtf8(text);
        if (!utf8) Unreadable("текст файла не в кодировке UTF-8 и не в Windows-1251");
        // text has to move over to converted, because utf8 ends with this block.
        converted = std::move(*utf8);
        text = converted;
    }
    // Lines ended by CR LF, as spreadsheets on Windows save them (or by a lone CR): the parser
    // ends lines at LF only and would keep the CR in the last cell of every line.
    if (text.find('\r') != std::string_view::npos) {
        // Built in a separate string because text may view converted, which is replaced after the
        // loop. "a", CR LF, "b", CR, "c" becomes three lines: the CR before an LF is dropped and a
        // lone one turned into LF.
        std::string lines;
        lines.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\r')
                lines.push_back(text[i]);
            else if (i + 1 >= text.size() || text[i + 1] != '\n')
                lines.push_back('\n');
        }
        converted = std::move(lines);
        text = converted;
    }
    orcus::csv::parser_config config;
    config.delimiters = std::string(1, DetectSeparator(text));
    config.text_qualifier = '"';
    // Blanks around a value are kept, so trimming is left to the sink.
    config.trim_cell_value = false;
    // A CSV file is one sheet under the given name, announced even when the file is empty.
    sink.BeginSheet(name);
    CsvRows rows(sink, progress);
    // The parser reads text in place, so converted and the caller's bytes must stay untouched
    // until parse returns.
    orcus::csv_parser<CsvRows> parser(text.data(), text.size(), rows, config);
    parser.parse();
}

// Changes ASCII letters alone; the bytes of UTF-8 letters in a path are outside that range and
// stay as they are.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Extension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "v1.2/plan" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return Lower(path.substr(dot));
}

std::string Stem(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    // Cuts the last extension, so "plan.v2.csv" gives "plan.v2". A name that begins with its sole
    // dot, such as ".csv", is kept whole rather than made empty.
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
}

}   // namespace

// Checks the form of the bytes: a lead byte and the right number of continuation bytes. Russian
// text in Windows-1251 soon fails this: "Но" is CD EE, and EE does not continue the character
// begun by CD.
bool IsUtf8(std::string_view b) {
    std::size_t i = 0;
    const std::size_t n = b.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(b[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        // C0 and C1 could only begin overlong forms, and bytes from F5 on lie beyond Unicode, so
        // neither is taken as a lead byte.
        if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4;
        else
            return false;
        // A character cut off by the end of the text is an error; this also keeps the loop below
        // within the bytes.
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(b[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// Judges by the first line, leaving out what stands in quotes. "a;b,c;d" has two semicolons to one
// comma and gives ';'; a tie, or a line with neither, gives ','.
char DetectSeparator(std::string_view s) {
    std::size_t semicolons = 0, commas = 0;
    bool quoted = false;
    for (char c : s) {
        // A doubled quote inside a quoted cell flips the state twice and so changes nothing. A
        // line break in quotes does not end the first line, because the check for it comes after
        // the skip.
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n' || c == '\r') break;
        if (c == ';') ++semicolons;
        if (c == ',') ++commas;
    }
    return semicolons > commas ? ';' : ',';
}

Format DetectFormat(std::string_view contents, const std::string& path) {
    const auto* blob = reinterpret_cast<const unsigned char*>(contents.data());
    const std::string ext = Extension(path);
    // Contents go before the name: both workbook formats are ZIP archives with this signature, so
    // a renamed workbook is still recognised. The extension decides when neither detector knows
    // the archive.
    if (contents.substr(0, 4) == std::string_view("PK\x03\x04", 4)) {
        if (orcus::orcus_xlsx::detect(blob, contents.size())) return Format::Xlsx;
        if (orcus::orcus_ods::detect(blob, contents.size())) return Format::Ods;
        if (ext == ".ods") return Format::Ods;
        return Format::Xlsx;
    }
    if (contents.substr(0, 4) == std::string_view("\xD0\xCF\x11\xE0", 4))
        Unreadable("это книга старого формата Excel (.xls); сохраните ее как .xlsx");
    // Without the ZIP signature the file cannot be the workbook its extension promises, and
    // reading it as CSV would give meaningless rows. Other extensions are taken as CSV.
    if (ext == ".xlsx") Unreadable("это не книга .xlsx");
    if (ext == ".ods") Unreadable("это не документ .ods");
    return Format::Csv;
}

void ReadContents(std::string_view contents, Format format, const std::string& name, RowSink& sink,
                  const Progress& progress) {
    try {
        if (format == Format::Csv) {
            ReadCsv(contents, name, sink, progress);
            return;
        }
        // Declared outside the filter's blocks because the filter works through a pointer to it
        // and the rows are emitted after the filter has gone.
        Factory factory(sink, progress);
        if (format == Format::Xlsx) {
            orcus::orcus_xlsx filter(&factory);
            filter.read_stream(contents);
        } else {
            orcus::orcus_ods filter(&factory);
            filter.read_stream(contents);
        }
        // Reached when the filter has ended without an exception, so a workbook that breaks off
        // midway gives the sink no rows. A CSV file, by contrast, is passed on row by row as it is
        // parsed.
        factory.Emit();
    } catch (const std::runtime_error&) { throw; } catch (const std::exception& e) {
        // For exceptions that are not runtime_error, such as the invalid_argument of A1Resolver if
        // the filter lets it out; reasons from Unreadable pass the first handler unchanged.
        Unreadable(std::string("файл поврежден (") + e.what() + ")");
    }
}

void ReadFile(const std::string& path, RowSink& sink, const Progress& progress) {
    try {
        // Binary mode keeps the bytes as they are, which ZIP archives and the handling of CR in
        // ReadCsv need.
        std::ifstream in(path, std::ios::binary);
        if (!in) Unreadable("файла нет или он не открывается");
        std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) Unreadable("ошибка чтения");
        // contents stays alive for the whole call; the cells of a CSV file may point straight into
        // it.
        ReadContents(contents, DetectFormat(contents, path), Stem(path), sink, progress);
    } catch (const ReadCancelled&) { throw; } catch (const std::exception& e) {
        // Cancelling is passed on under its own type, so a caller can tell it from a failure;
        // other errors get the file's path in front of the reason.
        throw std::runtime_error("Файл «" + path + "» не прочитан: " + e.what());
    }
}

}   // namespace nb::sheet
