#pragma once
// The one table of the main window's open commands: each command's action, the window class it
// opens, its caption and hint, and its node in the form manager.

#include <cstddef>
#include <iterator>

#include "app/ImageList.h"

namespace nb {

enum class OpenCommand { Depart, Crew, CrewList, DevType, DevRep, RepCath, NormState, Pivot, Sprav, Manager };

struct OpenCommandDef {
    OpenCommand command;
    const char* action;      // the action's object name
    const char* className;   // the window class it opens
    const char* caption;
    const char* hint;
    Icon icon;
    const char* node;   // the form manager's node text; null: not in the manager
    int nodePlace;      // the node's place in the manager's list
};

// In the order of the main window's action list.
inline constexpr OpenCommandDef kOpenCommands[] = {
    {OpenCommand::Depart, "OpenDepart", "TDepartForm", "Подразделения", "Таблица подразделений", IconOpen,
     "Подразделения", 1},
    {OpenCommand::Crew, "OpenCrew", "TCrewForm", "Список бригад", "Таблица бригад", IconOpen, "Бригады", 2},
    {OpenCommand::CrewList, "OpenCrewList", "TCrewListForm", "Состав бригады", "Состав бригады", IconOpen,
     "Состав бригады", 3},
    {OpenCommand::DevType, "OpenDevType", "TDevTypeForm", "Оборудование", "Таблица оборудования", IconOpen,
     "Оборудование", 4},
    {OpenCommand::DevRep, "OpenDevRep", "TDevRepForm", "Ремонты", "Таблица ремонтов", IconOpen, "Ремонты", 5},
    {OpenCommand::RepCath, "OpenRepCath", "TRepCathForm", "Тарификации ремонтов", "Таблица тарификаций ремонтов",
     IconOpen, "Тарификации", 6},
    {OpenCommand::NormState, "OpenNormState", "TNormStateForm", "Штатные нормативы", "Таблица штатных нормативов",
     IconOpen, "Штатные нормативы", 7},
    {OpenCommand::Pivot, "OpenPivot", "TPivotForm", "Сводная таблица тарификаций", "Сводная таблица тарификаций",
     IconOpen, "Сводная таблица тарификаций", 0},
    {OpenCommand::Sprav, "OpenSprav", "TSpravForm", "Справочники", "Таблицы справочников", IconOpen, "Справочники", 8},
    {OpenCommand::Manager, "OpenManager", "TManagerForm", "Менеджер форм", "Открыть менеджер форм", IconManager,
     nullptr, -1},
};

// OpenCommandOf indexes the table by the enum: each row must stand at its command's place, and
// every command must have its row.
constexpr bool EveryOpenCommandAtItsPlace() {
    for (std::size_t i = 0; i < std::size(kOpenCommands); ++i)
        if (static_cast<std::size_t>(kOpenCommands[i].command) != i) return false;
    return std::size(kOpenCommands) == static_cast<std::size_t>(OpenCommand::Manager) + 1;
}
static_assert(EveryOpenCommandAtItsPlace(), "kOpenCommands must list the commands in the order of OpenCommand");

inline constexpr const OpenCommandDef& OpenCommandOf(OpenCommand c) {
    return kOpenCommands[static_cast<std::size_t>(c)];
}

}   // namespace nb
