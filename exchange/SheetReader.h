#pragma once
// Reading a spreadsheet file into rows of cells, through liborcus: .xlsx, .ods, and .csv in UTF-8
// or Windows-1251 with semicolons or commas between cells. The rows go to a sink one at a time,
// in order, so that a big file is never held as a whole.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nb::sheet {

// One cell as the file holds it. A text is UTF-8 and lives until the sink's Row returns.
struct Cell {
    enum class Kind : unsigned char { Empty, Number, Text, Error };
    Kind kind = Kind::Empty;
    double number = 0;
    std::string_view text;   // the text, or the error's literal ("#DIV/0!")
};

class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void BeginSheet(std::string_view name) = 0;
    // Row `row` (1-based) of the current sheet; rows come in ascending order, rows without any
    // cell may be left out. `cells[c]` is column c (0-based); missing ones are empty.
    virtual void Row(std::size_t row, const std::vector<Cell>& cells) = 0;
};

enum class Format { Xlsx, Ods, Csv };

// The format of a file: by its contents (a zip package of a workbook or of a spreadsheet
// document), otherwise by its extension; anything else is read as CSV.
Format DetectFormat(std::string_view contents, const std::string& path);

// Told now and then how far a read has come: while the file is parsed (done cells, total 0: not
// known yet), and while its rows go to the sink (done and total cells). Returning false stops
// the read with ReadCancelled.
using Progress = std::function<bool(std::size_t done, std::size_t total)>;

class ReadCancelled : public std::runtime_error {
public:
    ReadCancelled() : std::runtime_error("Чтение файла отменено") {}
};

// Reads the whole file into `sink`. Throws std::runtime_error with a message for the planner
// when it cannot be read.
void ReadFile(const std::string& path, RowSink& sink, const Progress& progress = {});
// The same over the file's contents; `name` names a CSV's one sheet.
void ReadContents(std::string_view contents, Format format, const std::string& name, RowSink& sink,
                  const Progress& progress = {});

// ---- CSV, without liborcus' document import (it has no separator but the comma) -------------

// True when the bytes are valid UTF-8 (a byte-order mark allowed).
bool IsUtf8(std::string_view bytes);
// The separator of a CSV by its header row: ';' when the first line has more semicolons than
// commas outside quotes, ',' otherwise.
char DetectSeparator(std::string_view utf8);

}   // namespace nb::sheet
