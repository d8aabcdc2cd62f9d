#pragma once
// Seams between the data module and the machine: the clock, file access and the busy cursor.
// Tests replace each of them; the program uses the System* implementations.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// The system's reason for a failure, in Russian ("На диске нет свободного места" for ENOSPC).
std::string SystemReason(int err);
// The text of an error for a message box: a lack of memory in Russian, otherwise what().
std::string ErrorText(const std::exception& e);

// Raised by an exclusive create when the name is already taken.
class FileExistsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised by a gathered write that failed part way: how many of its bytes are in the file.
class WriteFailure : public std::runtime_error {
public:
    WriteFailure(const std::string& what, std::uint64_t written) : std::runtime_error(what), written(written) {}
    std::uint64_t written;
};

// What a name stands for on the disk.
enum class FileKind { None, Regular, Folder, Device, Fifo, Socket, Other };

// Raised by TryLock when the lock file cannot be made because nothing can be written in its folder.
class ReadOnlyFolderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised by TryLock when what has the lock file's name can neither serve as the lock nor be
// replaced by a lock file; the text says why, for the user.
class UnusableLockError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What lstat says of a name.
struct FileStatus {
    bool exists = false;
    bool isLink = false;
    unsigned mode = 0;                // permission bits of the file itself (of the link's target for a link)
    FileKind kind = FileKind::None;   // of the file itself, of the link's target for a link (None: it leads nowhere)
    bool IsRegular() const { return kind == FileKind::Regular; }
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
    // Reading a file where it lies: open (throws "Cannot open file <path>"), its size, and reads
    // at offsets, safe from several threads at once: the bytes read, fewer only at the file's
    // end. CloseFile closes it.
    virtual int OpenForRead(const std::string& path);
    virtual std::uint64_t FileSize(int handle);
    virtual std::size_t ReadAt(int handle, std::uint64_t offset, char* dst, std::size_t n);

    // Writing a file: open (create/truncate), write its bytes, flush to disk, close. An exclusive
    // open creates a new file and never follows a link at the name (FileExistsError when the
    // name is taken).
    virtual int OpenForWrite(const std::string& path, bool exclusive);   // returns a handle
    virtual void SetMode(int handle, unsigned mode);
    // The permission bits a newly made file gets by the process's file mode mask.
    virtual unsigned NewFileMode();
    // Writes the runs of bytes one after another at the file's position, in few system calls,
    // going on after a partial write; the disk starts on each stretch written while the next
    // one is handed over. A failure throws WriteFailure.
    virtual void WriteGather(int handle, std::span<const std::string_view> runs);
    virtual void Sync(int handle);
    virtual void CloseFile(int handle);
    // Closes a file on a thread of its own (or here when none can be had), for a close that may
    // take long, as the last close of a replaced big file does.
    virtual void CloseInBackground(int handle) noexcept;
    virtual void Rename(const std::string& from, const std::string& to);
    virtual void Remove(const std::string& path) noexcept;
    virtual void SyncDirectory(const std::string& path);
    // A hard link `to` of the file `from`; false when `to` exists already.
    virtual bool LinkNew(const std::string& from, const std::string& to);
    virtual FileStatus Status(const std::string& path);
    // Both names are one existing file (under other spellings, through links or hard links).
    virtual bool SameFile(const std::string& a, const std::string& b);
    // The absolute path with every link resolved; throws when it cannot be resolved.
    virtual std::string ResolvePath(const std::string& path);
    // Names of the entries of a folder (without "." and "..").
    virtual std::vector<std::string> ListDirectory(const std::string& path);

    // An advisory lock on `path` (created when missing), held until ReleaseLock or the end of
    // the process: a handle, or -1 when another holder has it. The lock is always on a plain file
    // of that name in that folder: a link, a device, a pipe or a file with other names too is
    // replaced by a new lock file (a link is never followed), and so is a file that cannot be
    // opened, or only read (then while its lock is held). Throws ReadOnlyFolderError when the
    // folder cannot take the lock file, UnusableLockError when a folder has the name or the name
    // cannot be replaced, std::runtime_error when the system refuses the lock.
    virtual int TryLock(const std::string& path);
    // TryLock again and again for up to `ms` milliseconds: a handle, or -1 when it stayed held.
    virtual int WaitForLock(const std::string& path, int ms);
    // Makes `state` the whole content of a held lock's file, for other programs to read.
    virtual void MarkLock(int handle, std::string_view state) noexcept;
    virtual void ReleaseLock(int handle) noexcept;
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
    explicit BusyScope(BusyCursor* b) : b_(b) {
        if (b_) b_->Push();
    }
    ~BusyScope() {
        if (b_) b_->Pop();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    BusyCursor* b_;
};

}   // namespace nb
