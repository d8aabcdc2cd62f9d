#include "data/Environment.h"
#include "data/Messages.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace nb {

LocalDateTime SystemClock::Now() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalDateTime r;
    r.year = tm.tm_year + 1900;
    r.month = tm.tm_mon + 1;
    r.day = tm.tm_mday;
    r.hour = tm.tm_hour;
    r.minute = tm.tm_min;
    r.second = tm.tm_sec;
    r.msec = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return r;
}

namespace {
[[noreturn]] void SysFail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}
} // namespace

bool FileOps::DirectoryExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void FileOps::CreateDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) SysFail(path);
}

bool FileOps::FileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string FileOps::ReadFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("Cannot open file " + path);
    std::string data;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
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

int FileOps::OpenForWrite(const std::string& path, bool exclusive) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) SysFail("Cannot create file " + path);
    return fd;
}

void FileOps::Write(int handle, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(handle, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            SysFail(kFileWriteError);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void FileOps::Sync(int handle) {
    if (::fsync(handle) != 0) SysFail(kDiskWriteError);
}

void FileOps::CloseFile(int handle) {
    if (::close(handle) != 0) SysFail(kFileCloseError);
}

void FileOps::Rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) SysFail("Cannot rename " + from);
}

void FileOps::Remove(const std::string& path) noexcept { ::unlink(path.c_str()); }

void FileOps::SyncDirectory(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) SysFail(path);
    int r = ::fsync(fd);
    int e = errno;
    ::close(fd);
    errno = e;
    if (r != 0) SysFail(path);
}

} // namespace nb
