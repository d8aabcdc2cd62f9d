#pragma once
// Staffing norm of one worker grade of the current crew.

#include "data/DMFrm.h"

namespace nb {

// Text of the message shown when the crew has no staffing norm rows.
inline constexpr const char* kNoNormStateRows = "Нет записей в таблице штатных нормативов";
// Text of the message shown when the time fund per person is not above zero.
inline constexpr const char* kRequiredNotCounted =
    "Требуемое количество сотрудников не подсчитано, т.к.\r"
    "норма времени на одного человека <= 0 (таблица состава бригад)";

// Computes PlanHour, YearPlan, PlanP1E and Required of the current cliNormState row from the
// view's norms of the crew and grade and the smallest DayFundP1E of the crew composition;
// creates one norm row per grade first when the crew has none. Leaves cliCrewList on its last
// row. Errors (a grade without a number, a refused post) escape to the caller.
void CountNormState(TDM& dm);

} // namespace nb
