#pragma once
// The program's version record, compiled in, and the few names the whole program shares.

#include <QString>

#include <array>

namespace nb {

struct VersionInfo {
    QString fileVersion;               // the version record's "FileVersion" string
    QString productVersion;            // "ProductVersion" string
    QString fileDescription;           // "FileDescription" string
    std::array<int, 4> fileNumber{};   // major, minor, release, build
    std::array<int, 4> productNumber{};
};

inline const VersionInfo& ProgramVersion() {
    static const VersionInfo v{QStringLiteral("1.0"), QStringLiteral("1.0"), QString(), {1, 0, 0, 0}, {1, 0, 0, 0}};
    return v;
}

inline QString NumberText(const std::array<int, 4>& n) {
    return QStringLiteral("%1.%2.%3.%4").arg(n[0]).arg(n[1]).arg(n[2]).arg(n[3]);
}

// The version string, or the four-part number when the string is empty.
inline QString FileVersionText(const VersionInfo& v) {
    return v.fileVersion.isEmpty() ? NumberText(v.fileNumber) : v.fileVersion;
}
inline QString ProductVersionText(const VersionInfo& v) {
    return v.productVersion.isEmpty() ? NumberText(v.productNumber) : v.productVersion;
}

// The program's title: caption of the standard error box and of untitled dialogs.
inline const QString kProgramTitle = QStringLiteral("Normbook");
// The help file, opened from the current folder.
inline const QString kHelpFileName = QStringLiteral("Normbook.chm");
// What the program is for; part of the main window's caption and of the splash picture.
inline const QString kProgramPurpose = QStringLiteral("Учет нормативов по обслуживанию оборудования");

}   // namespace nb
