/*
 * Reads and writes one section of an INI file through a QSettings opened anew in each call, so the
 * objects themselves hold only the file name and the section. WriteString ends in WriteAll, which
 * reports a failure either by throwing or, while deferral is on, by adding its text to a list that
 * all instances share and TakeDeferredFailures empties.
 */
#include "widgets/IniSettings.h"

#include <QDir>
#include <QSettings>

#include <algorithm>
#include <stdexcept>

#include "widgets/Messages.h"

namespace nb {

namespace {

bool deferring = false;
std::vector<std::string> deferred;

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
    // A key stored with an empty value is still valid and comes back empty; the default is for a
    // missing key.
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

void IniSettings::DeferFailures(bool on) { deferring = on; }
bool IniSettings::FailuresDeferred() { return deferring; }

std::vector<std::string> IniSettings::TakeDeferredFailures() {
    std::vector<std::string> out;
    out.swap(deferred);
    return out;
}

void IniSettings::WriteAll(const QList<std::pair<QString, QString>>& values) {
    const std::string name = QDir::toNativeSeparators(file_).toStdString();
    auto fail = [](const std::string& text) {
        if (!deferring) throw std::runtime_error(text);
        // A text that names its file is kept once however many writes to that file fail.
        if (std::find(deferred.begin(), deferred.end(), text) == deferred.end()) deferred.push_back(text);
    };
    if (file_.isEmpty()) return fail(kNoSettingsFile);
    QSettings s(file_, QSettings::IniFormat);
    if (!s.isWritable()) return fail(kCannotWriteSettings + name);
    for (const auto& [key, value] : values) s.setValue(GroupKey(section_, key), value);
    // setValue changes only memory, so the status says nothing about the disk until this sync.
    // FormatError is tested first because the general check below would catch it too.
    s.sync();
    if (s.status() == QSettings::FormatError) return fail(kCannotWriteSettings + name + kNotASettingsFile);
    if (s.status() != QSettings::NoError) return fail(kCannotWriteSettings + name);
}

}   // namespace nb
