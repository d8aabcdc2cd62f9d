// Feeds arbitrary rows of cells to the import's row mapping: it may not crash, and what it
// gives is either faults alone or rows that the tables can take as they are.
//
// The input is a workbook written plainly: '\f' starts a sheet, '\n' ends a row, '\t' a cell. A
// cell that begins with byte 1 is a number (the next eight bytes as a double, or the text after
// it read as one), with byte 2 a formula error, and any other cell is a text.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "data/Tables.h"
#include "data/table/Codec.h"
#include "exchange/RowMapping.h"

namespace {

using nb::sheet::Cell;

const nb::FieldDef& Def(const std::vector<nb::FieldDef>& defs, const char* name) {
    for (const nb::FieldDef& d : defs)
        if (d.name == name) return d;
    std::abort();
}

nb::MappingLookups Lookups() {
    static const std::vector<nb::FieldDef> devType = nb::DefsDevType(), devRep = nb::DefsDevRep(),
                                           repCath = nb::DefsRepCath(), reps = nb::DefsReps(),
                                           grades = nb::DefsCathegory();
    nb::MappingLookups l;
    // Repair ids 11 to 13 and, below, grade ids 21 to 28 (20 plus the grade) are what the checks
    // on the finished plan expect; change both together.
    l.repairKinds = {{"Техническое обслуживание", 11}, {"Текущий ремонт", 12}, {"ТО", 13}};
    for (int g = 1; g <= 8; ++g) l.grades.emplace(g, 20 + g);
    l.fields = {Def(devType, "No"),       Def(devType, "Naimen"), Def(devType, "Name_DevType"), Def(devType, "Dcount"),
                Def(devRep, "R_No"),      Def(reps, "Name_Reps"), Def(devRep, "RT_PC"),         Def(devRep, "RT"),
                Def(grades, "Cathegory"), Def(repCath, "Value")};
    return l;
}

// Calls abort rather than assert, so the checks still hold in a build with NDEBUG, and the fuzzer
// sees a failure as a crash.
void Require(bool ok) {
    if (!ok) std::abort();
}

void CheckText(const std::string& s, bool required) {
    Require(!required || !s.empty());
    Require(nb::Utf8Length(s) <= 240);
    Require(nb::Utf8ToCp1251(s).has_value());
}

// An absent figure passes; a present one must lie strictly between -10^16 and 10^16.
void CheckFigure(const std::optional<std::int64_t>& v) {
    Require(!v || (*v < 1'000'000'000'000'0000LL && *v > -1'000'000'000'000'0000LL));
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    nb::EquipmentRowMapper mapper(Lookups());
    std::vector<Cell> cells;
    std::vector<std::string> texts;
    std::size_t row = 0;
    bool sheetOpen = false;
    // Ends the current row. A blank row still advances the row number but is not passed to the
    // mapper, so later rows keep their position in the sheet.
    auto flush = [&] {
        if (!sheetOpen) {
            mapper.BeginSheet("Лист");
            sheetOpen = true;
        }
        ++row;
        bool any = false;
        for (const Cell& c : cells) any = any || c.kind != Cell::Kind::Empty;
        if (any) mapper.Row(row, cells);
        cells.clear();
    };
    std::size_t start = 0;
    // Runs one step past the end, where a made-up '\n' closes the last cell and row even if the
    // input lacks one.
    for (std::size_t i = 0; i <= in.size(); ++i) {
        const char c = i < in.size() ? in[i] : '\n';
        if (c != '\t' && c != '\n' && c != '\f') continue;
        std::string_view t = in.substr(start, i - start);
        start = i + 1;
        Cell cell;
        if (!t.empty() && t[0] == '\x01') {
            cell.kind = Cell::Kind::Number;
            // Nine bytes are the marker plus a whole double, which may be NaN or infinite.
            // Anything shorter is read as text: byte 1 and "21.6" make five bytes and give 21.6,
            // while text that is no number gives 0.
            if (t.size() >= 9) {
                std::memcpy(&cell.number, t.data() + 1, sizeof(double));
            } else {
                const std::string s(t.substr(1));
                cell.number = std::strtod(s.c_str(), nullptr);
            }
        } else if (!t.empty() && t[0] == '\x02') {
            cell.kind = Cell::Kind::Error;
            cell.text = t.substr(1);
        } else if (!t.empty()) {
            cell.kind = Cell::Kind::Text;
            cell.text = t;
        }
        cells.push_back(cell);
        if (c == '\n') flush();
        // The row before the break belongs to the old sheet, so it is flushed before the new one
        // begins. The byte offset in the name keeps sheet names distinct.
        if (c == '\f') {
            flush();
            sheetOpen = false;
            row = 0;
            mapper.BeginSheet("Лист " + std::to_string(i));
            sheetOpen = true;
        }
    }
    const nb::ImportPlan plan = mapper.Finish();
    // The list of faults is capped while the count goes on, so the two differ once the cap is
    // passed.
    Require(plan.faults.size() == std::min(plan.faultCount, nb::kMaxListedFaults));
    for (const nb::ImportFault& f : plan.faults) Require(!f.Message().empty());
    if (!plan.Ok()) {
        // One fault empties the whole plan: no partial import is allowed.
        Require(plan.items.empty() && plan.devTypes == 0 && plan.devReps == 0 && plan.norms == 0);
        return 0;
    }
    std::size_t repairs = 0, norms = 0;
    for (const nb::ImportDevType& d : plan.items) {
        CheckText(d.name, true);
        CheckText(d.make, false);
        CheckFigure(d.count);
        for (const nb::ImportRepair& r : d.repairs) {
            ++repairs;
            Require(r.kind >= 11 && r.kind <= 13);
            CheckFigure(r.repeat);
            CheckFigure(r.norm);
            std::set<std::int32_t> grades;
            for (const nb::ImportNorm& n : r.norms) {
                ++norms;
                Require(n.grade >= 21 && n.grade <= 28);
                // insert reports false for a repeated grade, so each grade may occur once per
                // repair.
                Require(grades.insert(n.grade).second);
                CheckFigure(n.value);
            }
        }
    }
    // The plan's own totals must equal a recount of its nested rows.
    Require(plan.devTypes == plan.items.size() && plan.devReps == repairs && plan.norms == norms);
    return 0;
}
