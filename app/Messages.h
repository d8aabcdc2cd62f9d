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
