#pragma once
// A settings file seen as string values under keys of one section.
// The main window's INI store implements it; the data module reads and writes its flags through it.
// Tests use MemorySettings (tests/support/MemorySettings.h).

#include <string>

namespace nb {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::string ReadString(const std::string& key, const std::string& defaultValue) = 0;
    // Throws std::runtime_error when the value cannot be written.
    virtual void WriteString(const std::string& key, const std::string& value) = 0;
};

}   // namespace nb
