// The import's row mapping: header captions to columns, cells to the rows to add or to faults.

#include "exchange/RowMapping.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "data/table/Codec.h"

namespace nb {

namespace {

using sheet::Cell;

// The result is a view into the given text, so it lives no longer than that text. The loops take
// off spaces, tabs, CR and LF and leave other blanks, such as a no-break space, in place.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// A number cell's value as a planner sees it: up to fifteen digits, the decimal comma.
std::string FigureText(double v) {
    char buf[40];
    // Fifteen significant digits drop the binary tail of a double: 0.1 + 0.2 gives "0.3", which
    // the loop below turns into "0,3".
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string s = buf;
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

std::string Quoted(std::string_view s) { return "«" + std::string(s) + "»"; }

// A whole-number field that is not Smallint gets the 32-bit limits; Data relies on this when it
// narrows the checked numbers to int32.
std::int64_t MinOf(const FieldDef& d) {
    return d.type == FieldType::Smallint ? kSmallintMin : std::numeric_limits<std::int32_t>::min();
}
std::int64_t MaxOf(const FieldDef& d) {
    return d.type == FieldType::Smallint ? kSmallintMax : std::numeric_limits<std::int32_t>::max();
}
// Digits left of the comma: a size of 15 with a scale of 2 leaves 13. Without a size the limit is
// 14, which still fits 64 bits once scaled by 10^4.
int IntegerDigits(const FieldDef& d) { return d.size > 0 ? d.size - std::max(d.scale, 0) : 14; }

}   // namespace

EquipmentRowMapper::EquipmentRowMapper(MappingLookups lookups) : lookups_(std::move(lookups)) {
    // Read indexes the fields by column, so a list that came short is filled up with default
    // definitions.
    lookups_.fields.resize(layout::kColumnCount);
}

// Clears what belongs to one sheet. plan_ and anyLayout_ carry on, so the items of several sheets
// gather in one plan, and a sheet's first data row starts a new item even if it equals the
// previous sheet's last row.
void EquipmentRowMapper::BeginSheet(std::string_view name) {
    sheet_ = std::string(name);
    if (!anySheet_) firstSheet_ = sheet_;
    anySheet_ = true;
    headerSeen_ = false;
    layoutSheet_ = false;
    columnOf_.assign(layout::kColumnCount, -1);
    haveItem_ = haveRepair_ = false;
    repairGrades_.clear();
}

void EquipmentRowMapper::SheetFault(std::size_t row, std::string column, std::string text) {
    // The count goes on after the list is full, so it still gives the number of faults while the
    // list stays bounded.
    ++plan_.faultCount;
    if (plan_.faults.size() < kMaxListedFaults)
        plan_.faults.push_back(ImportFault{sheet_, row, std::move(column), std::move(text)});
}

void EquipmentRowMapper::Fault(std::size_t row, layout::Column col, std::string text) {
    SheetFault(row, layout::kColumns[col].caption, std::move(text));
}

void EquipmentRowMapper::Row(std::size_t row, const std::vector<Cell>& cells) {
    if (!layoutSheet_)
        Header(row, cells);
    else
        Data(row, cells);
}

// The first row that names one of the layout's columns is the sheet's header; rows above it and
// sheets without one are not the layout's.
void EquipmentRowMapper::Header(std::size_t row, const std::vector<Cell>& cells) {
    std::vector<int> found(layout::kColumnCount, -1);
    bool any = false;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (cells[c].kind != Cell::Kind::Text) continue;
        const std::string_view caption = Trim(cells[c].text);
        for (std::size_t k = 0; k < layout::kColumnCount; ++k) {
            if (caption != layout::kColumns[k].caption) continue;
            any = true;
            // The first column with a caption is the one that is read; a second one is a fault and
            // leaves found[k] as it was.
            if (found[k] >= 0)
                Fault(row, static_cast<layout::Column>(k), "второй столбец с этим заголовком");
            else
                found[k] = static_cast<int>(c);
        }
    }
    if (!any) return;
    // Set even when columns are missing, so the data rows are still checked and their faults come
    // out in the same run. A missing column keeps -1, which Data reads as empty cells.
    layoutSheet_ = anyLayout_ = true;
    columnOf_ = found;
    for (std::size_t k = 0; k < layout::kColumnCount; ++k)
        if (found[k] < 0) Fault(row, static_cast<layout::Column>(k), "нет столбца с этим заголовком");
}

// Reads one cell into the form its field takes; false after a fault.
bool EquipmentRowMapper::Read(std::size_t row, layout::Column col, const Cell& cell, Value& out) {
    out = Value{};
    if (cell.kind == Cell::Kind::Empty) return true;
    if (cell.kind == Cell::Kind::Text && Trim(cell.text).empty()) return true;
    // Set before the checks, so that a cell with a fault still counts as filled and Data does not
    // report it as empty too.
    out.present = true;
    if (cell.kind == Cell::Kind::Error) {
        out.text = cell.text;
        Fault(row, col,
              "ошибка в формуле: " + (cell.text.empty() ? std::string("у нее нет значения") : std::string(cell.text)));
        return false;
    }
    const FieldDef& d = lookups_.fields[col];
    if (d.type == FieldType::Text) {
        out.text = cell.kind == Cell::Kind::Number ? FigureText(cell.number) : std::string(cell.text);
        if (!Utf8ToCp1251(out.text)) {
            Fault(row, col, "в тексте есть знак, которого нет в кодировке Windows-1251");
            return false;
        }
        const std::size_t n = Utf8Length(out.text);
        if (d.size > 0 && n > static_cast<std::size_t>(d.size)) {
            Fault(row, col,
                  "текст длиннее " + std::to_string(d.size) + " символов (в ячейке " + std::to_string(n) + ")");
            return false;
        }
        return true;
    }
    const bool whole = d.type != FieldType::Decimal;
    std::optional<std::int64_t> scaled;
    std::string shown;
    if (cell.kind == Cell::Kind::Number) {
        shown = FigureText(cell.number);
        scaled = DecimalFromDouble(cell.number);
        // 9.0e14 scaled by 10^4 is 9.0e18, just under the 64-bit limit of about 9.22e18.
        if (!scaled || std::fabs(cell.number) >= 9.0e14) {
            Fault(row, col, "число " + shown + " не помещается в поле");
            return false;
        }
    } else {
        const std::string_view t = Trim(cell.text);
        shown = std::string(t);
        scaled = ParseDecimal(t);
        if (!scaled) {
            // Tells a figure that is too large or too fine for the scaled form from text that is
            // no figure, with either decimal sign.
            if (PlainFigureText(t, ',') || PlainFigureText(t, '.'))
                Fault(row, col, "число " + Quoted(t) + " не помещается в поле");
            else
                Fault(row, col, Quoted(t) + " — не число");
            out.text = shown;
            return false;
        }
    }
    out.text = shown;
    if (whole) {
        // With the scale of 10^4, "2,5" is 25000 and leaves 5000, so it is refused; "2,0" is 20000
        // and passes as 2.
        if (*scaled % kDecScale != 0) {
            Fault(row, col, "нужно целое число, а не " + Quoted(shown));
            return false;
        }
        const std::int64_t v = *scaled / kDecScale;
        // A grade skips the range check because it serves as a 64-bit lookup key; one out of range
        // is reported by Data as missing from the reference list.
        if (col != layout::kGrade && (v < MinOf(d) || v > MaxOf(d))) {
            Fault(row, col,
                  "число " + Quoted(shown) + " не помещается в поле: нужно целое от " + std::to_string(MinOf(d)) +
                      " до " + std::to_string(MaxOf(d)));
            return false;
        }
        out.number = v;
        return true;
    }
    if (DecimalIntegerDigits(*scaled) > IntegerDigits(d)) {
        Fault(row, col,
              "число " + Quoted(shown) + " не помещается в поле: в нем не больше " + std::to_string(IntegerDigits(d)) +
                  " цифр до запятой");
        return false;
    }
    // Stays scaled by 10^4, unlike the whole numbers above: "1,5" is stored as 15000.
    out.number = *scaled;
    return true;
}

void EquipmentRowMapper::Data(std::size_t row, const std::vector<Cell>& cells) {
    using namespace layout;
    std::vector<Value> v(kColumnCount);
    static const Cell kEmpty{};
    // Read's result is not needed here: a bad cell has recorded its fault and has no number, and
    // reading on collects the faults of the other cells in the row.
    for (std::size_t k = 0; k < kColumnCount; ++k) {
        const int c = columnOf_[k];
        const Cell& cell =
            c >= 0 && static_cast<std::size_t>(c) < cells.size() ? cells[static_cast<std::size_t>(c)] : kEmpty;
        Read(row, static_cast<Column>(k), cell, v[k]);
    }
    auto anyOf = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k)
            if (v[k].present) return true;
        return false;
    };
    // The ranges are half-open and rest on the order of layout::Column: equipment up to kRepNo,
    // repair up to kGrade, then the grade. A column moved across these borders changes its group.
    const bool dev = anyOf(kDevNo, kRepNo), rep = anyOf(kRepNo, kGrade), grade = anyOf(kGrade, kColumnCount);
    if (!dev && !rep && !grade) return;   // only columns of the planner's own are filled
    constexpr const char* kMissing = "пустая ячейка, а она обязательна";
    if (!v[kDevName].present) Fault(row, kDevName, kMissing);
    if (grade && !rep)
        Fault(row, kRepKind, std::string(kMissing) + ": у нормы по разряду должен быть ремонт");
    else if (rep && !v[kRepKind].present)
        Fault(row, kRepKind, kMissing);
    if (grade && !v[kGrade].present) Fault(row, kGrade, kMissing);

    std::int32_t kind = 0, gradeKey = 0;
    // The text is empty here when a formula failed without a message; Read has reported that cell
    // already.
    if (v[kRepKind].present && !v[kRepKind].text.empty()) {
        auto it = lookups_.repairKinds.find(v[kRepKind].text);
        if (it == lookups_.repairKinds.end())
            Fault(row, kRepKind, "нет вида ремонта " + Quoted(v[kRepKind].text) + " в справочнике");
        else
            kind = it->second;
    }
    if (v[kGrade].number) {
        auto it = lookups_.grades.find(*v[kGrade].number);
        if (it == lookups_.grades.end())
            Fault(row, kGrade, "нет разряда " + std::to_string(*v[kGrade].number) + " в справочнике");
        else
            gradeKey = it->second;
    }

    auto asInt = [](const Value& x) -> std::optional<std::int32_t> {
        if (!x.number) return std::nullopt;
        return static_cast<std::int32_t>(*x.number);
    };
    // The whole cells are compared, text included: a numeric cell 1 and a text cell "1" match,
    // while "1" and "1,0" start separate items.
    std::vector<Value> itemKey(v.begin() + kDevNo, v.begin() + kRepNo);
    const bool newItem = !haveItem_ || itemKey != itemKey_;
    if (newItem) {
        itemKey_ = std::move(itemKey);
        haveItem_ = true;
        haveRepair_ = false;
        ImportDevType item;
        item.number = asInt(v[kDevNo]);
        item.name = v[kDevName].text;
        item.make = v[kDevMake].text;
        item.count = v[kDevCount].number;
        plan_.items.push_back(std::move(item));
    }
    if (!rep) return;
    std::vector<Value> repairKey(v.begin() + kRepNo, v.begin() + kGrade);
    // The same repair cells under a new item are a new repair, since a repair belongs to its item.
    if (newItem || !haveRepair_ || repairKey != repairKey_) {
        repairKey_ = std::move(repairKey);
        haveRepair_ = true;
        repairGrades_.clear();
        ImportRepair r;
        r.number = asInt(v[kRepNo]);
        r.kind = kind;
        r.repeat = v[kRepRepeat].number;
        r.norm = v[kRepNorm].number;
        plan_.items.back().repairs.push_back(std::move(r));
    }
    // A key of 0 means the grade was not resolved, and its fault is already recorded above.
    if (!grade || gradeKey == 0) return;
    // emplace keeps the first row for a grade, so the fault on a repeat can name the row that gave
    // it first.
    auto [it, added] = repairGrades_.emplace(gradeKey, row);
    if (!added) {
        Fault(row, kGrade,
              "разряд " + std::to_string(*v[kGrade].number) + " у этого ремонта уже есть (строка " +
                  std::to_string(it->second) + ")");
        return;
    }
    plan_.items.back().repairs.back().norms.push_back(ImportNorm{gradeKey, v[kGradeNorm].number});
}

ImportPlan EquipmentRowMapper::Finish() {
    if (!anySheet_) {
        SheetFault(0, {}, "в файле нет ни одной строки");
    } else if (!anyLayout_) {
        // SheetFault takes the sheet's name from sheet_, which by now holds the last sheet; the
        // fault is to name the first.
        sheet_ = firstSheet_;
        SheetFault(0, {},
                   std::string("нет строки заголовков: ни одна строка не называет столбцы, например ") +
                       Quoted(layout::kColumns[layout::kDevName].caption));
    }
    ImportPlan plan = std::move(plan_);
    plan_ = ImportPlan{};
    // One fault anywhere drops the rows of the whole file, so a caller never gets part of it. The
    // counts below are then not filled in.
    if (!plan.Ok()) {
        plan.items.clear();
        return plan;
    }
    plan.devTypes = plan.items.size();
    for (const ImportDevType& d : plan.items) {
        plan.devReps += d.repairs.size();
        for (const ImportRepair& r : d.repairs) plan.norms += r.norms.size();
    }
    return plan;
}

}   // namespace nb
