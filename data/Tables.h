/*
 * Hands out the field list of each table as a new vector on every call, so a caller may change its
 * own copy without affecting another's; the functions share no state.
 */
#pragma once
// Field definitions of the data module's tables.

#include <vector>

#include "data/table/Table.h"

namespace nb {

std::vector<FieldDef> DefsLostDayMiscPC();
std::vector<FieldDef> DefsWorkDayLenth();
std::vector<FieldDef> DefsCathegory();
std::vector<FieldDef> DefsLostDayUsed();
std::vector<FieldDef> DefsDayFund();
std::vector<FieldDef> DefsReps();
std::vector<FieldDef> DefsDepart();
std::vector<FieldDef> DefsCrew();
std::vector<FieldDef> DefsCrewList();
std::vector<FieldDef> DefsDevType();
std::vector<FieldDef> DefsDevRep();
std::vector<FieldDef> DefsRepCath();
std::vector<FieldDef> DefsNormState();
std::vector<FieldDef> DefsNormbookView();

}   // namespace nb
