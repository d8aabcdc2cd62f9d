#pragma once
// The data windows' messages and the captions their commands share, used by the code and the
// tests alike. The labels of each window's form view stand where the window lays them out.

#include <QString>

namespace nb {

// The status bar's row count; the number follows.
inline constexpr const char* kRowCountText = "Число строк в таблице = ";
inline constexpr const char* kEmptyRepName = "Запись не зафиксирована, т.к. наименование ремонта пустое.";

// ---- the commands' captions and hints
inline const QString kSwapCaption = QStringLiteral("Таблица/Форма");
inline const QString kCountCaption = QStringLiteral("Расчет");
inline const QString kPrintCaption = QStringLiteral("Печать");
inline const QString kPrintReportHint = QStringLiteral("Напечатать отчет");

}   // namespace nb
