#pragma once
// Import of a crew's equipment, repairs and grade norms from a spreadsheet (.xlsx, .ods, .csv),
// and the export of a crew's equipment in the same layout, which serves as the import's template.
// The layout's captions are in exchange/EquipmentLayout.h.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nb {

class TDM;

// One fault of a file: where it is (sheet, 1-based row, the column's caption) and what was
// expected there.
struct ImportFault {
    std::string sheet;
    std::size_t row = 0;
    std::string column;
    std::string text;
    // "Лист «…», строка N, столбец «…»: …" (the column left out when the fault has none).
    std::string Message() const;
};

// The rows an import adds, as the file gives them: figures scaled by 10^4, references as keys.
struct ImportNorm {
    std::int32_t grade = 0;   // cliCathegory.ID_Cathegory
    std::optional<std::int64_t> value;
};
struct ImportRepair {
    std::optional<std::int32_t> number;
    std::int32_t kind = 0;   // cliReps.ID_Reps
    std::optional<std::int64_t> repeat, norm;
    std::vector<ImportNorm> norms;
};
struct ImportDevType {
    std::optional<std::int32_t> number;
    std::string name, make;
    std::optional<std::int64_t> count;
    std::vector<ImportRepair> repairs;
};

// What a file holds, checked against the data module; nothing changed yet.
struct ImportPlan {
    std::vector<ImportFault> faults;   // the first 20 found
    std::size_t faultCount = 0;        // all faults found
    std::size_t devTypes = 0, devReps = 0, norms = 0;
    bool Ok() const { return faultCount == 0; }
    std::vector<ImportDevType> items;   // the rows to add, in the file's order
};

// The most faults a plan lists.
constexpr std::size_t kMaxListedFaults = 20;

// Reads FILE (.xlsx, .ods, .csv by its contents or extension) and checks it for the crew.
// Throws std::runtime_error with a message for the planner when the file can't be read at all.
ImportPlan ReadEquipmentFile(const std::string& path, TDM& dm, std::int32_t crew);

// Thrown by ReadEquipmentFile when its progress asks to stop; nothing has changed.
class ImportCancelled : public std::runtime_error {
public:
    ImportCancelled() : std::runtime_error("Импорт отменен") {}
};

// The same, telling `progress(done, total)` now and then, on the calling thread: while the file
// is parsed total is 0 (not known yet); while its rows are checked, done and total count its
// cells. Returning false stops the reading with ImportCancelled.
ImportPlan ReadEquipmentFile(const std::string& path, TDM& dm, std::int32_t crew,
                             const std::function<bool(std::size_t, std::size_t)>& progress);

// Adds the plan's rows to the crew through the tables' rules; all or nothing.
// `progress(done, total)` is called now and then; returning false cancels. On a cancel or a
// refused post everything added is taken back; returns false then, with `failure` set (empty on
// cancel).
bool ApplyEquipmentImport(TDM& dm, const ImportPlan& plan, std::int32_t crew,
                          const std::function<bool(std::size_t, std::size_t)>& progress, std::string& failure);

// Writes the crew's equipment, repairs and grade norms in the import's layout to an .xlsx file
// (temporary file and rename; refusals as data/OutputFile.h's OutputTarget gives them).
void ExportCrewEquipment(TDM& dm, std::int32_t crew, const std::string& out);

// The same for several crews one after the other, as one crew's layout.
void ExportEquipment(TDM& dm, const std::vector<std::int32_t>& crews, const std::string& out);

// The question before an import is taken.
std::string ImportQuestion(const std::string& crewName, const ImportPlan& plan);

}   // namespace nb
