#pragma once
// Staffing norm of one worker grade of the current crew.

#include "calc/Messages.h"
#include "data/DMFrm.h"

namespace nb {

// Computes PlanHour, YearPlan, PlanP1E and Required of the current cliNormState row from the
// view's norms of the crew and grade and the smallest DayFundP1E of the crew composition;
// creates one norm row per grade first when the crew has none. Pending edits of cliRepCath,
// cliDevRep and cliCrewList are posted first. Leaves cliCrewList on its last row. Errors (a
// grade without a number, a refused post) escape to the caller.
void CountNormState(TDM& dm);

}   // namespace nb
