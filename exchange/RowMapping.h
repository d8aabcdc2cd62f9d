#pragma once
// The import's row mapping: from the rows of cells of a spreadsheet to the equipment, repairs and
// grade norms to add, or to the faults that keep the file from being taken. It needs no data
// module: the references it resolves and the fields' limits are passed in as plain data.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/table/Field.h"
#include "exchange/EquipmentExchange.h"
#include "exchange/EquipmentLayout.h"
#include "exchange/SheetReader.h"

namespace nb {

struct MappingLookups {
    std::unordered_map<std::string, std::int32_t> repairKinds;   // cliReps.Name_Reps -> ID_Reps
    std::map<std::int64_t, std::int32_t> grades;                 // cliCathegory.Cathegory -> ID_Cathegory
    // The field each column goes into (its type and size), in layout::Column order.
    std::vector<FieldDef> fields;
};

// Feed it a file's sheets (it is the reader's sink), then take the plan.
class EquipmentRowMapper : public sheet::RowSink {
public:
    explicit EquipmentRowMapper(MappingLookups lookups);
    void BeginSheet(std::string_view name) override;
    void Row(std::size_t row, const std::vector<sheet::Cell>& cells) override;
    // The plan with its rows and counts, or its faults (then without rows).
    ImportPlan Finish();

private:
    struct Value {
        bool present = false;
        std::optional<std::int64_t> number;   // whole numbers as they are, figures scaled by 10^4
        std::string text;
        bool operator==(const Value&) const = default;
    };
    void Header(std::size_t row, const std::vector<sheet::Cell>& cells);
    void Data(std::size_t row, const std::vector<sheet::Cell>& cells);
    bool Read(std::size_t row, layout::Column col, const sheet::Cell& cell, Value& out);
    void Fault(std::size_t row, layout::Column col, std::string text);
    void SheetFault(std::size_t row, std::string column, std::string text);

    MappingLookups lookups_;
    ImportPlan plan_;
    std::string sheet_, firstSheet_;
    bool anySheet_ = false;
    bool headerSeen_ = false;    // the current sheet's header row has been read
    bool layoutSheet_ = false;   // and it names the layout's columns
    bool anyLayout_ = false;
    std::vector<int> columnOf_;   // per layout column, the sheet's column, or -1
    // The current item and repair, to tell a row that goes on with them from one that starts anew.
    bool haveItem_ = false, haveRepair_ = false;
    std::vector<Value> itemKey_, repairKey_;
    std::map<std::int32_t, std::size_t> repairGrades_;   // grade key -> the row that gave it
};

}   // namespace nb
