#pragma once
// The fields of a table: their types and definitions, and the handle on one field of a
// cursor's active record. Standard library only.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "data/table/Variant.h"

namespace nb {

class Table;

// ---- Field definitions -----------------------------------------------------------

enum class FieldType : std::uint8_t { Integer = 1, Smallint = 2, Text = 3, Decimal = 4, DateTime = 5 };
enum class FieldKind : std::uint8_t { Data, Calc };

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Integer;
    int size = 0;    // Text: N characters; Decimal: declared precision p (0 = none)
    int scale = 0;   // Decimal: declared scale s (4 when none is declared)
    FieldKind kind = FieldKind::Data;
    bool visible = true;         // shown by grids that build their columns from the table
    std::string displayLabel;    // column caption; the name when empty
    int displayWidth = 0;        // characters; 0 = default
    std::string displayFormat;   // e.g. "0.##"; empty = plain
    bool readOnly = false;

    static FieldDef Make(std::string n, FieldType t, int size = 0, int scale = 0) {
        FieldDef d;
        d.name = std::move(n);
        d.type = t;
        d.size = size;
        d.scale = scale;
        return d;
    }
    static FieldDef Int(std::string n) { return Make(std::move(n), FieldType::Integer); }
    static FieldDef Small(std::string n) { return Make(std::move(n), FieldType::Smallint); }
    static FieldDef Text(std::string n, int chars) { return Make(std::move(n), FieldType::Text, chars); }
    static FieldDef Dec(std::string n, int p, int s) { return Make(std::move(n), FieldType::Decimal, p, s); }
    static FieldDef Date(std::string n) { return Make(std::move(n), FieldType::DateTime); }
    FieldDef& Calc() {
        kind = FieldKind::Calc;
        return *this;
    }
    FieldDef& Hidden() {
        visible = false;
        return *this;
    }
    FieldDef& Label(std::string l) {
        displayLabel = std::move(l);
        return *this;
    }
    FieldDef& Width(int w) {
        displayWidth = w;
        return *this;
    }
    FieldDef& Format(std::string f) {
        displayFormat = std::move(f);
        return *this;
    }
    // Places kept: 4, or 2 for a two-place decimal.
    int Places() const { return (type == FieldType::Decimal && scale < 4) ? scale : 4; }
    const std::string& Caption() const { return displayLabel.empty() ? name : displayLabel; }
};

// ---- Fields --------------------------------------------------------------------------

// A light handle on one field of a table's active record (the current row, the row being
// edited or inserted, or the row whose calculated fields are being computed).
class Field {
public:
    Field(Table* t, int index) : t_(t), i_(index) {}
    Field() = default;

    int Index() const { return i_; }
    const FieldDef& Def() const;
    const std::string& Name() const { return Def().name; }
    FieldType Type() const { return Def().type; }

    bool IsNull() const;
    std::int32_t AsInteger() const;   // null reads 0; decimals rounded half to even
    std::int64_t AsInt64() const;
    double AsFloat() const;          // null reads 0
    std::int64_t AsScaled() const;   // decimals: value x 10^4; integers x 10^4
    double AsDateTime() const;
    std::string AsString() const;   // null reads ""; decimals "12.5"; dates "dd.mm.yyyy hh:nn:ss"
    Variant Value() const;
    // Text as shown: display format and the program's decimal separator applied.
    std::string DisplayText() const;
    // For displays that keep a copy of the rows: one identity per distinct text, the same for
    // equal texts for the life of the program; null for an empty cell or a field that is not text.
    const void* TextIdentity() const;

    // Setting needs edit or insert state (calculated fields: only while they are computed).
    // A value the field cannot hold is refused with DataError and the field keeps its value.
    void SetAsInteger(std::int64_t v) const;
    void SetAsFloat(double v) const;
    void SetAsScaled(std::int64_t scaled) const;
    void SetAsDateTime(double days) const;
    void SetAsString(std::string_view utf8) const;   // numbers accept ',' and '.'; "" sets null
    void SetValue(const Variant& v) const;
    // The value of another field, as SetValue(source.Value()) sets it; a cell that fits as it
    // is is copied without being turned into a value and back.
    void SetFrom(const Field& source) const;
    void Clear() const;

private:
    friend class Table;
    void CheckSettable() const;
    void Put(bool has, std::uint64_t cell) const;   // the store's cell, or null
    Table* t_ = nullptr;
    int i_ = -1;
};

}   // namespace nb
