#pragma once
// Seams between the data module and the machine: the clock, file access and the busy cursor.
// Tests replace each of them; the program uses the System* implementations.

#include <cstdint>
#include <string>
#include <string_view>

#include "data/table/Codec.h"

namespace nb {

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalDateTime Now() = 0;   // current local date and time
};

class SystemClock : public Clock {
public:
    LocalDateTime Now() override;
};

// Every file operation of the store. Each write step is a virtual call so that tests can make
// any one of them fail; failures throw std::runtime_error with the system's reason.
class FileOps {
public:
    virtual ~FileOps() = default;
    virtual bool DirectoryExists(const std::string& path);
    virtual void CreateDirectory(const std::string& path);   // one level
    virtual bool FileExists(const std::string& path);
    // Whole file; throws std::runtime_error("Cannot open file <path>") when it cannot be opened.
    virtual std::string ReadFile(const std::string& path);

    // Writing a file: open (create/truncate), write chunks, flush to disk, close.
    virtual int OpenForWrite(const std::string& path, bool exclusive);   // returns a handle
    virtual void Write(int handle, std::string_view bytes);
    virtual void Sync(int handle);
    virtual void CloseFile(int handle);
    virtual void Rename(const std::string& from, const std::string& to);
    virtual void Remove(const std::string& path) noexcept;
    virtual void SyncDirectory(const std::string& path);
};

// The hourglass while long rules run; restored on every path through BusyScope.
class BusyCursor {
public:
    virtual ~BusyCursor() = default;
    virtual void Push() {}
    virtual void Pop() {}
};

class BusyScope {
public:
    explicit BusyScope(BusyCursor* b) : b_(b) { if (b_) b_->Push(); }
    ~BusyScope() { if (b_) b_->Pop(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
private:
    BusyCursor* b_;
};

} // namespace nb
