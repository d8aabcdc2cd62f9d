#pragma once
// A file or folder this process cannot write: without its write permission, and for root, whom
// permissions do not stop, immutable. Undone when the guard goes, so that it can be removed.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace nb::test {

class Unwritable {
public:
    explicit Unwritable(std::string path) : path_(std::move(path)) {
        if (::geteuid() != 0) {
            struct stat st {};
            done_ = ::stat(path_.c_str(), &st) == 0 && ::chmod(path_.c_str(), st.st_mode & ~0222u) == 0;
            mode_ = st.st_mode & 07777;
        } else {
            done_ = SetImmutable(true);
        }
    }
    ~Unwritable() {
        if (!done_) return;
        if (::geteuid() != 0)
            ::chmod(path_.c_str(), mode_);
        else
            SetImmutable(false);
    }
    Unwritable(const Unwritable&) = delete;
    Unwritable& operator=(const Unwritable&) = delete;
    // False when neither could be done here (a file system without the flag, no right to set it).
    bool Done() const { return done_; }

private:
    bool SetImmutable(bool on) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }
    std::string path_;
    unsigned mode_ = 0;
    bool done_ = false;
};

}   // namespace nb::test
