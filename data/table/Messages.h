/*
 * Keeps fixed messages as constants and builds the others by joining strings, with no state of its
 * own. The texts up to PacketWriteText are whole messages. Those from kPacketCut on are only
 * reasons, which DamagedPacketText takes as `why` and sets in brackets between the table's name
 * and the byte. Some texts put quotes round a name or value themselves and need it bare; the
 * others print it exactly as passed.
 */
#pragma once
// The table component's texts for the user: what it refuses and why, used by the code and the
// tests alike. The texts that name a table, a field or a value are put together here too.

#include <string>
#include <string_view>

namespace nb {

// ---- the table's state
inline constexpr const char* kClosedDataset = "Cannot perform this operation on a closed dataset";
inline constexpr const char* kOpenDataset = "Cannot perform this operation on an open dataset";
inline constexpr const char* kEmptyDataset = "Cannot perform this operation on an empty dataset";
inline constexpr const char* kReadOnlyDataset = "Cannot modify a read-only dataset";
inline constexpr const char* kNotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* kRecordNotFound = "Record not found";
inline constexpr const char* kTableFull = "Таблица переполнена";

// ---- the table's structure
inline std::string TooManyFieldsText(const std::string& table) { return "Слишком много полей в таблице " + table; }
// The quotes are added here, so `field` comes without them. The view is copied into a string
// before the join; the copy goes by the view's length, so the name need not end with a zero byte.
inline std::string FieldNotFoundText(const std::string& table, std::string_view field) {
    return table + ": Field '" + std::string(field) + "' not found";
}
inline std::string NoFieldNumberText(const std::string& table) { return table + ": нет такого поля"; }
inline std::string TakenRowsText(const std::string& table) {
    return table + ": строки другой таблицы не подходят к ее полям";
}
// The number is printed as passed, negative ones too, so the message shows the caller's own
// numbering.
inline std::string NoFieldWithNumberText(const std::string& table, int field) {
    return table + ": нет поля с номером " + std::to_string(field);
}
// No quotes are added here: the field appears just as the caller passes it.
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
// Adds the quotes itself, unlike the texts below that take a caption already in quotes. Passing
// such a caption here would quote the name twice.
inline std::string ReadOnlyFieldText(const std::string& field) { return "Field '" + field + "' cannot be modified"; }

// ---- values a field cannot hold (`field` is the field's caption in quotes)
inline std::string NotIntegerText(const std::string& text) { return "'" + text + "' is not a valid integer value"; }
// `text` is the refused value, not a field, and gets its quotes here: 12x is shown as '12x'.
inline std::string NotNumberText(const std::string& text) { return "'" + text + "' — недопустимое числовое значение"; }
inline std::string NotDateText(const std::string& text) {
    return "'" + text + "' — недопустимое значение даты и времени";
}
// Names the field alone; the two ValueOutOfRangeText overloads show the refused value as well.
inline std::string OutOfRangeText(const std::string& field) {
    return "Значение вне допустимого диапазона поля " + field;
}
inline std::string ValueOutOfRangeText(const std::string& value, const std::string& field) {
    return "Значение " + value + " вне допустимого диапазона поля " + field;
}
// Integers of any size up to long long choose this overload and are printed in decimal. A double
// would choose it too and lose its fraction, 2.5 being shown as 2, so fractional values must be
// passed as text.
inline std::string ValueOutOfRangeText(long long value, const std::string& field) {
    return ValueOutOfRangeText(std::to_string(value), field);
}
// `digits` counts only the places before the decimal comma: with 4 the message ends in "(не более
// 4 цифр до запятой)".
inline std::string TooManyDigitsText(const std::string& value, const std::string& field, int digits) {
    return "Значение " + value + " не помещается в поле " + field + " (не более " + std::to_string(digits) +
           " цифр до запятой)";
}
inline std::string BadDateText(const std::string& field) { return "Недопустимая дата в поле " + field; }
inline std::string BadNumberText(const std::string& field) { return "Недопустимое число для поля " + field; }
// A whole message; TextNotCp1251Text is the matching reason for a packet. They are not
// interchangeable, as that one is worded to stand inside brackets.
inline std::string NotCp1251Text(const std::string& field) {
    return "Текст поля " + field + " содержит знаки, которые нельзя сохранить в кодировке Windows-1251";
}
// The limit comes before the actual length. Both have the same type, so swapped arguments would
// compile and give a wrong message. Limit 20 and length 25 read "длиннее 20 знаков (25)".
inline std::string TextTooLongText(const std::string& field, std::size_t limit, std::size_t length) {
    return "Текст поля " + field + " длиннее " + std::to_string(limit) + " знаков (" + std::to_string(length) + ")";
}
inline std::string NotInt32Text(const std::string& field) {
    return "Значение поля " + field + " не помещается в целое число";
}

// ---- data packets
// A damaged packet: the table, the reason (one of the texts below) and the byte it was found at.
inline std::string DamagedPacketText(const std::string& table, const std::string& why, std::size_t at) {
    // With table T, kPacketCut and byte 12 this gives "Таблица T: пакет данных испорчен (пакет
    // данных обрывается, байт 12)".
    return "Таблица " + table + ": пакет данных испорчен (" + why + ", байт " + std::to_string(at) + ")";
}
// No byte is named, because a checksum that does not match shows that the data differ but not
// where.
inline std::string FailedCheckText(const std::string& table) {
    return "Таблица " + table + ": пакет данных испорчен (контрольная сумма не сходится)";
}
inline std::string PacketWriteText(const std::string& table) {
    return "Внутренняя ошибка записи пакета таблицы " + table;
}
// The reasons begin in lower case and have no full stop, since they land in the middle of
// DamagedPacketText's sentence. A new one should keep to that form.
inline constexpr const char* kPacketCut = "пакет данных обрывается";
inline constexpr const char* kNoPacketMark = "нет признака пакета";
inline constexpr const char* kUnknownVersion = "неизвестная версия пакета";
inline constexpr const char* kTooManyPacketFields = "слишком много полей";
inline constexpr const char* kBadFieldName = "недопустимое имя поля";
inline constexpr const char* kRowsWithoutFields = "строки без полей";
inline constexpr const char* kMoreRowsThanData = "число строк больше, чем данных";
inline constexpr const char* kRowsBeyondPacket = "слишком много строк для пакета такого размера";
inline constexpr const char* kExtraMaskBits = "лишние биты в маске пустых полей";
inline constexpr const char* kBytesAfterRows = "лишние байты после строк";
inline std::string UnknownTypeText(std::string_view field) { return "неизвестный тип поля " + std::string(field); }
inline std::string UnknownFlagsText(std::string_view field) {
    return "неизвестные признаки поля " + std::string(field);
}
inline std::string NoSuchFieldText(std::string_view field) { return "в таблице нет поля " + std::string(field); }
inline std::string RepeatedFieldText(std::string_view field) { return "поле " + std::string(field) + " повторяется"; }
inline std::string OtherTypeText(std::string_view field) { return "поле " + std::string(field) + " другого типа"; }
inline std::string TextNotCp1251Text(const std::string& field) {
    return "текст поля " + field + " не в кодировке Windows-1251";
}
// Gives no lengths, unlike TextTooLongText; the byte added by DamagedPacketText tells where the
// text was found.
inline std::string TextLongerText(const std::string& field) { return "текст поля " + field + " длиннее поля"; }
inline std::string ExtraPlacesText(const std::string& field) { return "значение поля " + field + " с лишними знаками"; }
inline std::string BeyondPrecisionText(const std::string& field) {
    return "значение поля " + field + " вне его точности";
}
// The reason that matches the whole message BadDateText: for field D at byte 40 the brackets hold
// "недопустимая дата в поле D, байт 40".
inline std::string PacketDateText(const std::string& field) { return "недопустимая дата в поле " + field; }

}   // namespace nb
