#pragma once
// The widget layer's texts for the user, used by the code and the tests alike.

#include <string>

namespace nb {

// ---- the font dialog
// The sample line of the font dialog, in the letters the program's texts are written in.
inline constexpr const char* kFontSampleText = "АаБбВвЭэЮюЯя";
inline std::string FontSizeRangeText(int min, int max) {
    return "Размер шрифта должен быть от " + std::to_string(min) + " до " + std::to_string(max) + " пунктов.";
}

// ---- settings files
inline constexpr const char* kNoSettingsFile = "Невозможно записать настройки: не задан файл настроек";
// Followed by the file, and for a file that is something else, kNotASettingsFile.
inline constexpr const char* kCannotWriteSettings = "Невозможно записать файл настроек ";
inline constexpr const char* kNotASettingsFile = ": это не файл настроек";

// ---- the data-aware editors
// A typed value a field cannot take: %1 the text, %2 the field's caption, %3 what the field needs
// (one of the texts below).
inline constexpr const char* kRefusedValue =
    "Значение «%1» нельзя занести в поле «%2»: %3. В записи осталось прежнее значение.";
inline constexpr const char* kNeedsInteger = "нужно целое число";
inline constexpr const char* kNeedsNumber = "нужно число (дробная часть через запятую или точку)";
inline constexpr const char* kNeedsDate = "нужна дата в виде ДД.ММ.ГГГГ";
inline std::string NeedsPlacesText(int places) {
    return places == 0 ? std::string(kNeedsInteger)
                       : "нужно число не более чем с " + std::to_string(places) + " знаками после запятой";
}
// A paste or drop longer than the room a text field has left: %1 the field's caption, %2 its length.
inline constexpr const char* kPasteDoesNotFit =
    "Вставляемый текст не помещается в поле «%1» (не более %2 знаков) и не вставлен. В записи осталось прежнее "
    "значение.";
// What a number field's cell takes: at most `whole` digits before the comma and `places` after.
inline std::string NeedsFigureText(int whole, int places) {
    if (places == 0) return "нужно целое число не более чем из " + std::to_string(whole) + " цифр";
    return "нужно число не более чем с " + std::to_string(whole) + " цифрами до запятой и " + std::to_string(places) +
           " после";
}
// A paste or drop into a number cell or a date editor that the field cannot take: %1 the field's
// caption, %2 what the field needs.
inline constexpr const char* kPasteRefused =
    "Вставляемый текст нельзя занести в поле «%1»: %2. В записи осталось прежнее значение.";
inline constexpr const char* kDatePlaceholder = "ДД.ММ.ГГГГ";

}   // namespace nb
