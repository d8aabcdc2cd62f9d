#pragma once
// The table component's texts for the user: what it refuses and why, used by the code and the
// tests alike. The texts that name a table, a field or a value are put together here too.

#include <string>
#include <string_view>

namespace nb {

// ---- the table's state
inline constexpr const char* kClosedDataset = "Cannot perform this operation on a closed dataset";
inline constexpr const char* kEmptyDataset = "Cannot perform this operation on an empty dataset";
inline constexpr const char* kReadOnlyDataset = "Cannot modify a read-only dataset";
inline constexpr const char* kNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* kRecordNotFound = "Record not found";
inline constexpr const char* kTableFull = "Таблица переполнена";

// ---- the table's structure
inline std::string TooManyFieldsText(const std::string& table) { return "Слишком много полей в таблице " + table; }
inline std::string FieldNotFoundText(const std::string& table, std::string_view field) {
    return table + ": Field '" + std::string(field) + "' not found";
}
inline std::string NoFieldNumberText(const std::string& table) { return table + ": нет такого поля"; }
inline std::string NoFieldWithNumberText(const std::string& table, int field) {
    return table + ": нет поля с номером " + std::to_string(field);
}
inline std::string NotIntegerFieldText(const std::string& table, const std::string& field) {
    return table + ": поле " + field + " не целое";
}
inline std::string SearchCountText(const std::string& table) {
    return table + ": число значений не совпадает с числом полей поиска";
}
inline std::string RangeFieldsText(const std::string& table) {
    return table + ": диапазон задан по полям, которых нет в порядке сортировки";
}
inline std::string LinkOrderText(const std::string& table) {
    return table + ": для связи с главной таблицей нужен порядок сортировки по полям связи";
}
inline std::string LinkTypeText(const std::string& table, const std::string& field) {
    return table + ": поле связи " + field + " другого типа, чем в главной таблице";
}
inline std::string ReadOnlyFieldText(const std::string& field) { return "Field '" + field + "' cannot be modified"; }

// ---- values a field cannot hold (`field` is the field's caption in quotes)
inline std::string NotIntegerText(const std::string& text) { return "'" + text + "' is not a valid integer value"; }
inline std::string NotNumberText(const std::string& text) { return "'" + text + "' is not a valid floating point value"; }
inline std::string NotDateText(const std::string& text) { return "'" + text + "' is not a valid date and time"; }
inline std::string OutOfRangeText(const std::string& field) { return "Значение вне допустимого диапазона поля " + field; }
inline std::string ValueOutOfRangeText(long long value, const std::string& field) {
    return "Значение " + std::to_string(value) + " вне допустимого диапазона поля " + field;
}
inline std::string TooManyDigitsText(const std::string& value, const std::string& field, int digits) {
    return "Значение " + value + " не помещается в поле " + field + " (не более " + std::to_string(digits) +
           " цифр до запятой)";
}
inline std::string BadDateText(const std::string& field) { return "Недопустимая дата в поле " + field; }
inline std::string BadNumberText(const std::string& field) { return "Недопустимое число для поля " + field; }
inline std::string NotCp1251Text(const std::string& field) {
    return "Текст поля " + field + " содержит знаки, которые нельзя сохранить в кодировке Windows-1251";
}
inline std::string TextTooLongText(const std::string& field, std::size_t limit, std::size_t length) {
    return "Текст поля " + field + " длиннее " + std::to_string(limit) + " знаков (" + std::to_string(length) + ")";
}
inline std::string NotInt32Text(const std::string& field) {
    return "Значение поля " + field + " не помещается в целое число";
}

} // namespace nb
