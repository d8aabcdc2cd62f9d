#pragma once
// One section of an INI file seen as an nb::SettingsStore (UTF-8 text).

#include <QString>
#include <QVariant>

#include <string>
#include <vector>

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

    // While the program ends, a settings file that cannot be written is not reported at each
    // write (a box then could open on a window half gone): the writes go on as if done and
    // their failures are kept, each text once, for one report after the store is saved.
    static void DeferFailures(bool on);
    static bool FailuresDeferred();
    // The failures kept so far, in their order; they are forgotten.
    static std::vector<std::string> TakeDeferredFailures();

private:
    QString file_;
    QString section_;
};

}   // namespace nb
