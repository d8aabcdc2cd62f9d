#pragma once
// Copy of an equipment item with all its repairs and their grade norms.

#include "calc/Messages.h"
#include "data/DMFrm.h"

namespace nb {

// Copies the current cliDevType row into a new row of the same crew (number + 1), then each
// of its repairs followed by that repair's grade norms. The post rules run for every new row
// (stamp, annual volume, view rows). An error stops the copy and escapes; rows copied so far
// stay. Does nothing when there is no current equipment row.
void DuplicateDevType(TDM& dm);

}   // namespace nb
