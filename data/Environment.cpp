#include "data/Environment.h"
#include "data/Messages.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <stdexcept>
#include <thread>

namespace nb {

LocalDateTime SystemClock::Now() {
    using namespace std::chrono;
    // The clock is read once, so the milliseconds belong to the same moment as the date and the
    // seconds.
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalDateTime r;
    // tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 is January 2024.
    r.year = tm.tm_year + 1900;
    r.month = tm.tm_mon + 1;
    r.day = tm.tm_mday;
    r.hour = tm.tm_hour;
    r.minute = tm.tm_min;
    r.second = tm.tm_sec;
    r.msec = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return r;
}

std::string SystemReason(int err) {
    switch (err) {
    case ENOSPC: return "На диске нет свободного места";
    case EDQUOT: return "Превышена дисковая квота";
    case EACCES: return "Доступ запрещен";
    case EPERM: return "Операция не разрешена";
    case EROFS: return "Файловая система доступна только для чтения";
    case ENOENT: return "Нет такого файла или папки";
    case ENOTDIR: return "Часть пути не является папкой";
    case EISDIR: return "Это папка, а не файл";
    case EEXIST: return "Файл уже существует";
    case ELOOP: return "На месте файла символическая ссылка";
    case ENAMETOOLONG: return "Слишком длинное имя файла";
    case EIO: return "Ошибка ввода-вывода";
    case EMFILE:
    case ENFILE: return "Слишком много открытых файлов";
    case ENOMEM: return "Недостаточно памяти";
    case EFBIG: return "Файл слишком велик";
    case EBUSY: return "Устройство или файл заняты";
    case EXDEV: return "Файлы на разных дисках";
    case EINVAL: return "Недопустимый аргумент";
    default: return "системная ошибка " + std::to_string(err);
    }
}

std::string ErrorText(const std::exception& e) {
    // The library's own what() for a lack of memory is a technical English name, so it is replaced
    // here.
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "Недостаточно памяти";
    return e.what();
}

namespace {
[[noreturn]] void SysFail(const std::string& what) {
    // errno is copied before anything else, since building the message may change it. Callers must
    // likewise arrive with errno still holding their own failure.
    const int err = errno;
    if (err == EEXIST) throw FileExistsError(what + ": " + SystemReason(err));
    throw std::runtime_error(what + ": " + SystemReason(err));
}
}   // namespace

bool FileOps::DirectoryExists(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void FileOps::CreateDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return;
    // A name taken by a plain file is no folder.
    if (errno == EEXIST && DirectoryExists(path)) return;
    SysFail(path);
}

bool FileOps::FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FileOps::ReadFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("Cannot open file " + path);
    std::string data;
    struct stat st {};
    // The size only saves reallocations. The loop reads until read returns 0, so a file that grows
    // or reports size 0 is still taken whole.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // close may overwrite errno, so the read's error is kept and put back for SysFail.
            int e = errno;
            ::close(fd);
            errno = e;
            SysFail(kFileReadError + path);
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

// A plain open empties an existing file at once and leaves its mode alone. An exclusive open fails
// with EEXIST on a taken name, which SysFail turns into FileExistsError.
int FileOps::OpenForWrite(const std::string& path, bool exclusive) {
    // A new file starts readable by its owner only; the save gives it its lasting mode.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL | O_NOFOLLOW : O_TRUNC);
    int fd = ::open(path.c_str(), flags, exclusive ? 0600 : 0666);
    if (fd < 0) SysFail(kCannotCreateFile + path);
    return fd;
}

unsigned FileOps::NewFileMode() {
    // The mask can only be read by setting another, so it is set to 0 and put back. A mask of 022
    // gives 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<unsigned>(0666 & ~mask);
}

void FileOps::SetMode(int handle, unsigned mode) {
    // fchmod does not apply the process's mask, so the file gets exactly these bits.
    if (::fchmod(handle, static_cast<mode_t>(mode & 07777)) != 0) SysFail(kCannotSetMode);
}

namespace {
// A gathered write hands the system this many bytes at a time and has the disk start on each
// stretch at once, so that the final flush finds most of the file already on its way.
constexpr std::size_t kWriteStretch = std::size_t{32} << 20;
}   // namespace

void FileOps::WriteGather(int handle, std::span<const std::string_view> runs) {
    // Where the file's bytes start: the stretches' places in the file (none on a pipe).
    const off_t origin = ::lseek(handle, 0, SEEK_CUR);
    // Both count bytes from origin: [0, started) has been handed to the disk, [started, written)
    // has not yet.
    std::uint64_t written = 0, started = 0;
    std::size_t at = 0, into = 0;   // the run being written and its bytes already in the file
    std::vector<iovec> batch;
    // Has the disk start on what was written since it last started. Only a hint: a file system
    // without it is flushed by the sync all the same.
    auto startDisk = [&] {
        if (origin >= 0)
            ::sync_file_range(handle, origin + static_cast<off_t>(started), static_cast<off_t>(written - started),
                              SYNC_FILE_RANGE_WRITE);
        started = written;
    };
    while (at < runs.size()) {
        batch.clear();
        std::size_t want = 0;
        // A batch ends at IOV_MAX pieces, the most writev accepts, or at 32 MiB; a longer run is
        // split over several batches.
        for (std::size_t i = at; i < runs.size() && batch.size() < IOV_MAX && want < kWriteStretch; ++i) {
            const std::size_t skip = i == at ? into : 0;
            const std::size_t len = std::min(runs[i].size() - skip, kWriteStretch - want);
            if (len == 0) continue;
            batch.push_back({const_cast<char*>(runs[i].data() + skip), len});
            want += len;
        }
        if (want == 0) break;   // only empty runs are left
        const ssize_t n = ::writev(handle, batch.data(), static_cast<int>(batch.size()));
        if (n < 0) {
            const int err = errno;
            if (err == EINTR) continue;
            // The count covers the earlier successful calls, as the failed one added nothing.
            throw WriteFailure(std::string(kFileWriteError) + ": " + SystemReason(err), written);
        }
        written += static_cast<std::uint64_t>(n);
        // Past the runs now in the file, into the one the system stopped in.
        auto left = static_cast<std::size_t>(n);
        // With runs of 10, 0 and 5 bytes and n = 12, the first two are passed and into becomes 2,
        // so the next batch starts at the third byte of the last run. Afterwards into is less than
        // the size of the run at `at`, so the subtractions cannot wrap.
        while (at < runs.size() && left >= runs[at].size() - into) {
            left -= runs[at].size() - into;
            ++at;
            into = 0;
        }
        into += left;
        if (written - started >= kWriteStretch) startDisk();
    }
    if (written > started) startDisk();
}

void FileOps::Sync(int handle) {
    // The early starts in WriteGather promise nothing about durability; this call waits for the
    // disk and reports its errors.
    if (::fsync(handle) != 0) SysFail(kDiskWriteError);
}

int FileOps::OpenForRead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("Cannot open file " + path);
    return fd;
}

std::uint64_t FileOps::FileSize(int handle) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) SysFail(kFileReadError);
    return st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::size_t FileOps::ReadAt(int handle, std::uint64_t offset, char* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        // pread leaves the file position alone, which lets threads share the handle. Reading 5
        // bytes at offset 8 of a 10-byte file gets 2, then 0, and returns 2.
        const ssize_t got = ::pread(handle, dst + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            SysFail(kFileReadError);
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void FileOps::CloseFile(int handle) {
    // Some file systems report a failed write only at close, so the result matters.
    if (::close(handle) != 0) SysFail(kFileCloseError);
}

void FileOps::CloseInBackground(int handle) noexcept {
    try {
        // The thread owns the handle from here on, and the caller must not use it again. The
        // close's result is dropped.
        std::thread([handle] { ::close(handle); }).detach();
    } catch (...) { ::close(handle); }
}

void FileOps::Rename(const std::string& from, const std::string& to) {
    // rename replaces an existing `to` in one step, so readers see either the old file or the new
    // one.
    if (::rename(from.c_str(), to.c_str()) != 0) SysFail(kCannotRename + from);
}

void FileOps::Remove(const std::string& path) noexcept { ::unlink(path.c_str()); }

bool FileOps::LinkNew(const std::string& from, const std::string& to) {
    // link never overwrites, so the check for a taken name and the creation are one step. Both
    // names remain afterwards.
    if (::link(from.c_str(), to.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
    // A file system without hard links: put the file in place unless the name is taken.
    const int err = errno;
    if (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK) {
        struct stat st {};
        // lstat also sees a dangling link, which counts as a taken name.
        if (::lstat(to.c_str(), &st) == 0) return false;
        // On this path `from` is gone afterwards, unlike after a hard link.
        Rename(from, to);
        return true;
    }
    SysFail(kCannotCreateFile + to);
}

FileStatus FileOps::Status(const std::string& path) {
    FileStatus r;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return r;
    r.exists = true;
    r.isLink = S_ISLNK(st.st_mode);
    if (r.isLink && ::stat(path.c_str(), &st) != 0) return r;
    r.mode = static_cast<unsigned>(st.st_mode & 07777);
    r.kind = S_ISREG(st.st_mode)                          ? FileKind::Regular
             : S_ISDIR(st.st_mode)                        ? FileKind::Folder
             : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? FileKind::Device
             : S_ISFIFO(st.st_mode)                       ? FileKind::Fifo
             : S_ISSOCK(st.st_mode)                       ? FileKind::Socket
                                                          : FileKind::Other;
    return r;
}

bool FileOps::SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // Device and inode together identify a file. If either name cannot be read, the answer is
    // false.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string FileOps::ResolvePath(const std::string& path) {
    char* p = ::realpath(path.c_str(), nullptr);
    if (!p) SysFail(path);
    std::string r(p);
    std::free(p);
    return r;
}

std::vector<std::string> FileOps::ListDirectory(const std::string& path) {
    std::vector<std::string> out;
    DIR* d = ::opendir(path.c_str());
    // A folder that cannot be opened gives the same empty list as an empty one.
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") out.push_back(name);
    }
    ::closedir(d);
    return out;
}

namespace {

bool CannotWriteThere(int err) { return err == EACCES || err == EPERM || err == EROFS; }

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A new lock file under a temporary name beside `path`, then put in place of whatever has the
// name: a link is replaced itself, never followed.
void ReplaceLockFile(const std::string& path) {
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = path + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) break;
        const int err = errno;
        if (err == EEXIST && attempt < 100) continue;
        if (CannotWriteThere(err)) throw ReadOnlyFolderError(kCannotCreateFile + path + ": " + SystemReason(err));
        SysFail(kCannotCreateFile + temp);
    }
    (void)::fchmod(fd, 0644);   // every copy of the program can open it, whatever the mask
    ::close(fd);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw UnusableLockError(kLockUnusable + path + " (" + SystemReason(err) + ")" + kLockNeeded);
    }
}

}   // namespace

int FileOps::TryLock(const std::string& path) {
    int held = -1;   // the lock of a file being replaced, kept until its successor is locked
    struct Release {
        int& fd;
        ~Release() {
            if (fd >= 0) ::close(fd);
        }
    } release{held};
    for (int attempt = 0; attempt < 50; ++attempt) {
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0) {
            if (errno != ENOENT) SysFail(kCannotLock + path);
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0) {
                const int err = errno;
                if (err == EEXIST) continue;
                if (CannotWriteThere(err))
                    throw ReadOnlyFolderError(kCannotCreateFile + path + ": " + SystemReason(err));
                SysFail(kCannotCreateFile + path);
            }
            (void)::fchmod(fd, 0644);
            ::close(fd);
            continue;   // locked below, as a lock file that was there
        }
        if (S_ISDIR(named.st_mode)) throw UnusableLockError(kLockIsFolder + path + kLockNeeded);
        if (!S_ISREG(named.st_mode)) {
            // A link, a device, a pipe or a socket: no copy of the program locks those.
            ReplaceLockFile(path);
            continue;
        }
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        // A lock holds through a handle that only reads as well.
        if (fd < 0 && CannotWriteThere(errno))
            fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            const int err = errno;
            if (err == ENOENT || err == ELOOP) continue;   // replaced meanwhile
            // Nobody can open it, so no copy started since holds it: a new one takes its place.
            if (err == EACCES || err == EPERM) {
                ReplaceLockFile(path);
                continue;
            }
            SysFail(kCannotLock + path);
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !SameInode(opened, named)) {
            ::close(fd);
            continue;
        }
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK) return -1;
            errno = err;
            SysFail(kCannotLock + path);
        }
        // The lock counts on the file that has the name now: another copy may have put a new one
        // in place meanwhile.
        struct stat now {};
        if (::lstat(path.c_str(), &now) != 0 || !SameInode(now, opened)) {
            ::close(fd);
            continue;
        }
        const bool writable = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
        if (writable && opened.st_nlink == 1) return fd;
        // A file this copy may only read, or one with other names as well (the lock's marks would
        // reach them): a new lock file takes its place while its lock is held, so that no other
        // copy can start meanwhile.
        if (held >= 0) ::close(held);
        held = fd;
        try {
            ReplaceLockFile(path);
        } catch (const std::exception&) {
            // It cannot be replaced (a folder nothing can be written to, or one where only its
            // owner may replace it): the file read is locked all the same.
            if (opened.st_nlink != 1) throw;
            held = -1;
            return fd;
        }
    }
    errno = EAGAIN;
    SysFail(kCannotLock + path);
}

int FileOps::WaitForLock(const std::string& path, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const int lock = TryLock(path);
        // The test follows the attempt, so even ms = 0 tries once. With ms = 50 the attempts come
        // at about 0, 20, 40 and 60 ms.
        if (lock >= 0 || std::chrono::steady_clock::now() >= until) return lock;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void FileOps::MarkLock(int handle, std::string_view state) noexcept {
    if (handle < 0) return;
    // Emptying the file first keeps the tail of a longer earlier state from remaining behind a
    // shorter one.
    if (::ftruncate(handle, 0) != 0) return;
    (void)!::pwrite(handle, state.data(), state.size(), 0);
}

void FileOps::ReleaseLock(int handle) noexcept {
    // The lock file itself stays on disk for the next holder.
    if (handle >= 0) ::close(handle);   // closing the file releases its lock
}

void FileOps::SyncDirectory(const std::string& path) {
    // Syncing a file does not secure its name; a rename or a new link survives a power loss only
    // once the folder is flushed too.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) SysFail(path);
    int r = ::fsync(fd);
    int e = errno;
    ::close(fd);
    errno = e;
    if (r != 0) SysFail(path);
}

}   // namespace nb
