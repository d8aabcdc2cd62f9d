#pragma once
// The calculations' texts for the user, used by the code, the windows and the tests alike.

namespace nb {

// ---- the working-time fund
// Starts the message of a calculation that stops; the missing values follow, each on its own
// line, then " | " and the reason.
inline constexpr const char* kCannotCount = "Расчет невозможен: ";
inline constexpr const char* kNoLeave = "- пустое значение продолжительности отпуска";
inline constexpr const char* kNoNominalFund = "- пустое значение номинального фонда рабочего времени";
inline constexpr const char* kNoMiscLosses = "- пустое значение прочих потерь рабочего времени";
inline constexpr const char* kNoDayLength = "- пустое значение продолжительности рабочего дня";

// ---- the staffing norm
// Shown when the crew has no staffing norm rows.
inline constexpr const char* kNoNormStateRows = "Нет записей в таблице штатных нормативов";
// Shown when the time fund per person is not above zero.
inline constexpr const char* kRequiredNotCounted =
    "Требуемое количество сотрудников не подсчитано, т.к.\r"
    "норма времени на одного человека <= 0 (таблица состава бригад)";

// ---- the copy of an equipment item
// The equipment window's question before DuplicateDevType (information icon, Yes and No).
inline constexpr const char* kTwiceQuestion =
    "Текущая запись об оборудовании вместе с записями о ремонтах и\r"
    "тарификациях будет скопирована в новую запись. Согласны?";

}   // namespace nb
