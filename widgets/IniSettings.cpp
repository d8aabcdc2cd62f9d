/*
 * Reads and writes one section of an INI file, opening a QSettings for each access, so a changed
 * file name or section counts from the next call. The std::string methods convert and pass to the
 * Qt ones, and every write ends in WriteAll. Reads fall back to the default, while failed writes
 * throw.
 */
#include "widgets/IniSettings.h"

#include <QDir>
#include <QSettings>

#include <stdexcept>

#include "widgets/Messages.h"

namespace nb {

namespace {

// Section "A" and key "B" give "A/B", which QSettings files as key B under [A].
QString GroupKey(const QString& section, const QString& key) {
    return section.isEmpty() ? key : section + QLatin1Char('/') + key;
}

}   // namespace

IniSettings::IniSettings(QString fileName, QString section)
    : file_(std::move(fileName)), section_(std::move(section)) {}

QString IniSettings::Read(const QString& key, const QString& def) const {
    if (file_.isEmpty()) return def;
    QSettings s(file_, QSettings::IniFormat);
    const QVariant v = s.value(GroupKey(section_, key));
    // Only an absent key gives def; a key stored with empty text comes back empty.
    return v.isValid() ? v.toString() : def;
}

bool IniSettings::Contains(const QString& key) const {
    if (file_.isEmpty()) return false;
    QSettings s(file_, QSettings::IniFormat);
    return s.contains(GroupKey(section_, key));
}

std::string IniSettings::ReadString(const std::string& key, const std::string& defaultValue) {
    return Read(QString::fromStdString(key), QString::fromStdString(defaultValue)).toStdString();
}

void IniSettings::WriteString(const std::string& key, const std::string& value) {
    Write(QString::fromStdString(key), QString::fromStdString(value));
}

void IniSettings::WriteAll(const QList<std::pair<QString, QString>>& values) {
    const std::string name = QDir::toNativeSeparators(file_).toStdString();
    if (file_.isEmpty()) throw std::runtime_error(kNoSettingsFile);
    QSettings s(file_, QSettings::IniFormat);
    if (!s.isWritable()) throw std::runtime_error(kCannotWriteSettings + name);
    for (const auto& [key, value] : values) s.setValue(GroupKey(section_, key), value);
    // setValue changes only memory; sync writes the file, so the status is checked after it.
    s.sync();
    if (s.status() == QSettings::FormatError) throw std::runtime_error(kCannotWriteSettings + name + kNotASettingsFile);
    if (s.status() != QSettings::NoError) throw std::runtime_error(kCannotWriteSettings + name);
}

}   // namespace nb
