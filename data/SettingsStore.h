#pragma once
// A settings file seen as string values under keys of one section.
// The main window's INI store implements it; the data module reads and writes its flags through it.

#include <map>
#include <stdexcept>
#include <string>

namespace nb {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::string ReadString(const std::string& key, const std::string& defaultValue) = 0;
    // Throws std::runtime_error when the value cannot be written.
    virtual void WriteString(const std::string& key, const std::string& value) = 0;
};

// In-memory store for tests and tools; can be told to refuse writes.
class MemorySettings : public SettingsStore {
public:
    std::map<std::string, std::string> values;
    bool failWrites = false;

    std::string ReadString(const std::string& key, const std::string& def) override {
        auto it = values.find(key);
        return it == values.end() ? def : it->second;
    }
    void WriteString(const std::string& key, const std::string& value) override {
        if (failWrites) throw std::runtime_error("Cannot write settings");
        values[key] = value;
    }
};

} // namespace nb
