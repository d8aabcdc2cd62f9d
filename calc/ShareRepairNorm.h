#pragma once
// Equal share of a repair's annual volume among its grade norms.

#include "data/DMFrm.h"

namespace nb {

// Sets Value of every cliRepCath row of the current repair to the repair's RCount divided by
// the number of those rows. Posting carries each new value into the view. A refused post stops
// the share with the table's error (rows already rewritten keep their values).
void ShareRepairNorm(TDM& dm);

}   // namespace nb
