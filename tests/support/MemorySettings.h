#pragma once
// A settings store in memory, for tests and the benchmark.

#include <map>
#include <stdexcept>
#include <string>

#include "data/SettingsStore.h"

namespace nb {

// Values in a map; can be told to refuse writes.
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

}   // namespace nb
