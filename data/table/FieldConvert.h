#pragma once
// Conversions between cells and the component's values and texts. Private to the table
// component.

#include <string>

#include "data/table/RowStore.h"
#include "data/table/Table.h"

namespace nb {

// A field's caption in quotes, as messages name it.
std::string FieldQuote(const FieldDef& d);

// A cell as a value of the component's interface.
Variant CellVariant(const FieldDef& d, bool isNull, Cell c);
// A cell's text as shown: display format and the program's decimal separator applied.
std::string CellDisplayText(const FieldDef& d, bool isNull, Cell c);
// Turns a value into the cell of a field of type `d`, or refuses it with DataError and a clear
// message. Returns false for null.
bool ValueToCell(const FieldDef& d, const Variant& v, Cell& out);
// True when every cell of a field of type `from` is a valid cell of a field of type `to` as it
// stands: the same type, and room enough (texts are shared, so they copy as they are).
bool CellCopiesAsIs(const FieldDef& to, const FieldDef& from);

}   // namespace nb
