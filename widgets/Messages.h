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

} // namespace nb
