#pragma once
// The program shell's texts for the user: the main window's menus and boxes, the titles of its
// own windows, used by the code and the tests alike. The commands' captions and hints stand in
// their tables (app/OpenCommands.h and MainFrm.cpp).

#include <QString>

namespace nb {

// ---- boxes
inline constexpr const char* kBackupQuestion = "Сделать резервную копию данных?";
inline constexpr const char* kUnknownError = "Неизвестная ошибка";
// At the end of the run, after the store is saved; followed by one line per settings file that
// could not be written.
inline constexpr const char* kSettingsNotSaved = "Настройки программы не сохранены:";
// %1: the help file's full path.
inline const QString kHelpFileMissing = QStringLiteral("Не удается открыть файл справки \"%1\": файл не найден.");
inline const QString kHelpViewerMissing =
    QStringLiteral("Не удается открыть файл справки \"%1\": не найдена программа для его просмотра.");

// ---- the import and export of a crew's equipment
inline const QString kImportDialogTitle = QStringLiteral("Импорт оборудования из таблицы");
inline const QString kExportDialogTitle = QStringLiteral("Экспорт оборудования в таблицу");
inline const QString kSpreadsheetFilter = QStringLiteral("Таблицы (*.xlsx *.ods *.csv)");
inline const QString kXlsxFilter = QStringLiteral("Книги Excel (*.xlsx)");
inline const QString kOdsFilter = QStringLiteral("Таблицы OpenDocument (*.ods)");
inline const QString kCsvFilter = QStringLiteral("Текст с разделителями (*.csv)");
inline const QString kAnyFileFilter = QStringLiteral("Все файлы (*)");
// %1: the file's name, %2: how many faults the file has.
inline const QString kImportFaults = QStringLiteral("Файл «%1» не загружен, данные не изменены. Ошибок в файле: %2.");
// %1: how many faults are not listed.
inline const QString kMoreFaults = QStringLiteral("… и ещё %1");
// %1: the crew's name.
inline const QString kImportProgress = QStringLiteral("Импорт оборудования в бригаду «%1»...");
inline const QString kImportCancel = QStringLiteral("Отмена");
inline const QString kImportCancelled = QStringLiteral("Импорт отменен, данные не изменены");
// %1: the crew's name, %2, %3, %4: the equipment, repairs and grade norms added.
inline const QString kImportDone =
    QStringLiteral("В бригаду «%1» добавлено: оборудование — %2, ремонты — %3, нормы времени — %4");
// %1: the crew's name, %2: the file.
inline const QString kExportDone = QStringLiteral("Оборудование бригады «%1» записано в файл %2");

// ---- window titles and labels
inline const QString kAboutTitle = QStringLiteral("О программе");
inline const QString kAboutSupport = QStringLiteral("Orvane, служба поддержки");
inline const QString kAboutProduct = QStringLiteral("Подсистема учета нормативов \nпо обслуживанию оборудования");
inline const QString kAboutContact = QStringLiteral("Orvane\nСлужба поддержки\nпользователей\nсм. справку программы");
// Followed by the product version and the description.
inline const QString kAboutVersion = QStringLiteral("Версия ");
// Followed by the executable's path.
inline const QString kAboutFile = QStringLiteral("Файл  ");
inline const QString kManagerTitle = QStringLiteral("Менеджер форм");
inline const QString kSplashLoading = QStringLiteral("Загрузка...");

// ---- the main window's menus
inline const QString kFileMenu = QStringLiteral("Файл");
inline const QString kOpenMenu = QStringLiteral("Открыть");
inline const QString kEditMenu = QStringLiteral("Правка");
inline const QString kViewMenu = QStringLiteral("Вид");
inline const QString kViewReport = QStringLiteral("Отчет");
inline const QString kDataMenu = QStringLiteral("Данные");
inline const QString kRecordMenu = QStringLiteral("Запись");
inline const QString kToolsMenu = QStringLiteral("Сервис");
inline const QString kWindowMenu = QStringLiteral("Окно");
inline const QString kHelpMenu = QStringLiteral("Справка");

}   // namespace nb
