#pragma once
// The data module's texts for the user: its messages, questions and errors, used by the code and
// the tests alike.

#include <string>

namespace nb {

// ---- the store
inline constexpr const char* kReadFailure = "Невозможно считать локальную копию данных!";
// Followed by what failed (the file or the table) and why.
inline constexpr const char* kSaveFailure = "Ошибка при сохранении данных на диск. ";
// A pending row that could not be posted at exit, not even the second time: its change is given
// up so that the rest is saved.
inline std::string UnsavedRowText(const std::string& table, const std::string& why) {
    return "Изменения строки таблицы " + table + " не записаны и не сохранены (" + why +
           "); остальные данные сохранены.";
}
inline constexpr const char* kOutdatedCopy =
    "Данные, сохраненные локально в прошлый раз могут быть устаревшими или испорченными!";
// Followed by the folder.
inline constexpr const char* kNoDataFolder = "Невозможно создать директорию /Data ";
inline constexpr const char* kAlreadyOpen =
    "Данные уже открыты в другой копии программы. Эта копия программы будет закрыта.";
// What has the lock file's name cannot serve as the lock, and the start is refused. The folder's
// or the file's path follows the first two, then the reason in brackets for the second; the last
// text ends either.
inline constexpr const char* kLockIsFolder = "На месте файла блокировки данных находится папка ";
inline constexpr const char* kLockUnusable = "Файл блокировки данных нельзя ни открыть, ни заменить: ";
inline constexpr const char* kLockNeeded =
    ". Без файла блокировки нельзя проверить, не открыты ли данные в другой копии программы. Эта копия "
    "программы будет закрыта.";
inline constexpr const char* kStoreTooLarge = "хранилище больше 2 ГБ";
// The backup copy's name: "Резервная_копия_данных_" dd "(день)" mm "(месяц)" yyyy "(год)"
// hh "(час)" nn "(мин)" ss "(сек).bin".
inline constexpr const char* kBackupPrefix = "Резервная_копия_данных_";
inline constexpr const char* kBackupDay = "(день)";
inline constexpr const char* kBackupMonth = "(месяц)";
inline constexpr const char* kBackupYear = "(год)";
inline constexpr const char* kBackupHour = "(час)";
inline constexpr const char* kBackupMinute = "(мин)";
inline constexpr const char* kBackupSecond = "(сек).bin";

// ---- file operations
// Followed by the file.
inline constexpr const char* kFileReadError = "Ошибка чтения файла ";
inline constexpr const char* kFileShorter = "файл стал короче во время чтения";
inline constexpr const char* kFileWriteError = "Ошибка записи";
inline constexpr const char* kDiskWriteError = "Ошибка записи на диск";
inline constexpr const char* kFileCloseError = "Ошибка закрытия файла";
// Followed by the file.
inline constexpr const char* kCannotCreateFile = "Невозможно создать файл ";
inline constexpr const char* kCannotRename = "Невозможно переименовать ";
inline constexpr const char* kCannotLock = "Невозможно заблокировать файл ";
inline constexpr const char* kCannotSetMode = "Невозможно задать права файла";

// ---- a file to be written that the user names, and what stands in its place
inline std::string OutputRefusedText(const std::string& path, const std::string& reason) {
    return "Файл «" + path + "» не записан: " + reason;
}
inline std::string NotRegularOutputText(const std::string& what) {
    return "это " + what + ", а не обычный файл; ничего не изменено";
}
inline std::string LinkToNotRegularText(const std::string& what) {
    return "это ссылка на " + what + ", а не на обычный файл; ничего не изменено";
}
inline constexpr const char* kLinkToNothing = "это ссылка на несуществующий файл; ничего не изменено";

// ---- record identifiers
inline constexpr const char* kNoKeyField = "Не найдено поле ID_";
// Followed by the table.
inline constexpr const char* kIdsExhausted = "Исчерпаны номера записей таблицы ";

// ---- the integrity rules
// The name of the system zero record of the tables that have one (key 1).
inline constexpr const char* kZeroName = "<нет>";
inline constexpr const char* kZeroWarning = "Нельзя удалить эту запись - это системная нулевая запись.";
inline constexpr const char* kAgree = "Согласны?";
inline constexpr const char* kDayFundInUse =
    "Невозможно удалить. \r"
    "В таблице <Состав бригад> еще есть ссылки на данный Номинальный фонд рабочего времени в днях";

// A new row of a detail table while its master table has no row to own it: what to add first.
inline constexpr const char* kAddDepartFirst =
    "Сначала добавьте подразделение: бригада добавляется в текущее подразделение.";
inline constexpr const char* kAddCrewFirstForList =
    "Сначала добавьте бригаду: рабочее место добавляется в состав текущей бригады.";
inline constexpr const char* kAddCrewFirstForDevType =
    "Сначала добавьте бригаду: оборудование закрепляется за текущей бригадой.";
inline constexpr const char* kAddCrewFirstForNormState =
    "Сначала добавьте бригаду: штатный норматив добавляется к текущей бригаде.";
inline constexpr const char* kAddDevTypeFirst =
    "Сначала добавьте оборудование: ремонт добавляется к текущему оборудованию.";
inline constexpr const char* kAddDevRepFirst =
    "Сначала добавьте ремонт оборудования: тарификация добавляется к текущему ремонту.";

// A cascade delete's question: lead, the number of rows, middle, end, then kAgree.
struct CascadeText {
    const char* lead;
    const char* middle;
    const char* end;
};
inline constexpr CascadeText kDepartCrews{"Все бригады (", ") в таблице бригад, соответствующие данному подразделению ",
                                          "будут уничтожены. "};
inline constexpr CascadeText kCrewList{
    "Состав бригады (", ") в таблице <состав бригад>, соответствующие данной бригаде ", "будет уничтожен. "};
inline constexpr CascadeText kCrewDevType{
    "Все оборудование (", ") в таблице <оборудование>, закрепленное за данной бригадой ", "будет уничтожено. "};
inline constexpr CascadeText kCrewNormState{"Все нормативная иформация (",
                                            ") в таблице <штатные нормативы>, соответствующие данной бригаде ",
                                            "будет уничтожены. "};
inline constexpr CascadeText kDevTypeRepairs{
    "Все виды обслуживания (", ") в таблице <ремонты>, соответствующие данному оборудованию ", "будут уничтожены. "};
inline constexpr CascadeText kDevRepNorms{"Все сотрудники (",
                                          ") в таблице <тарификация ремонтов>, занимающиеся данным видом обслуживания ",
                                          "будут уничтожены. "};
inline constexpr CascadeText kRepsRepairs{"Все ремонты (", ") в таблице <ремонты> в которых есть данный вид ремонта ",
                                          "будут уничтожены. "};

}   // namespace nb
