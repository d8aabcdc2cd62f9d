#pragma once
// One section of an INI file seen as an nb::SettingsStore (UTF-8 text).

#include <QString>
#include <QVariant>

#include "data/SettingsStore.h"

namespace nb {

class IniSettings : public SettingsStore {
public:
    IniSettings(QString fileName, QString section);

    const QString& FileName() const { return file_; }
    void SetFileName(const QString& fileName) { file_ = fileName; }
    const QString& Section() const { return section_; }
    void SetSection(const QString& section) { section_ = section; }

    std::string ReadString(const std::string& key, const std::string& defaultValue) override;
    // Throws std::runtime_error naming the file when it cannot be written.
    void WriteString(const std::string& key, const std::string& value) override;

    // The same for Qt callers. A missing file or key gives `def`.
    QString Read(const QString& key, const QString& def = QString()) const;
    bool Contains(const QString& key) const;
    // Writes several keys at once and flushes them; throws std::runtime_error on failure.
    void WriteAll(const QList<std::pair<QString, QString>>& values);
    void Write(const QString& key, const QString& value) { WriteAll({{key, value}}); }

private:
    QString file_;
    QString section_;
};

}   // namespace nb
