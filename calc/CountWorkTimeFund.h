#pragma once
// Working-time fund of one workplace of the crew composition.

#include "data/DMFrm.h"

namespace nb {

// Computes and stores LostDayUsedPC, LostDaySumPC, DayFundRez and DayFundP1E of the current
// row of cliCrewList. A missing input or any failure is reported in one message
// ("Расчет невозможен: ..."); the results of the steps done before it stay posted.
// Returns true when all four values were computed.
bool CountWorkTimeFund(TDM& dm);

}   // namespace nb
