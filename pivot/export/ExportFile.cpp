// Writing an export document into its file: a temporary file beside the target, renamed into
// place when complete.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <vector>

#include "pivot/export/ExportTable.h"

namespace nb::xport {

std::string SystemReason(int err) {
    switch (err) {
    case EACCES: return "Отказано в доступе";
    case EPERM: return "Операция не позволена";
    case ENOENT: return "Нет такого файла или каталога";
    case ENOTDIR: return "Это не каталог";
    case EISDIR: return "Это каталог";
    case EROFS: return "Файловая система доступна только для чтения";
    case ENOSPC: return "На устройстве не осталось свободного места";
    case EDQUOT: return "Превышена дисковая квота";
    case EBUSY: return "Устройство или ресурс занято";
    case ETXTBSY: return "Текстовый файл занят";
    case ENAMETOOLONG: return "Слишком длинное имя файла";
    case EMFILE:
    case ENFILE: return "Слишком много открытых файлов";
    case EIO: return "Ошибка ввода-вывода";
    case EEXIST: return "Файл существует";
    case ELOOP: return "Слишком много уровней символьных ссылок";
    case EFBIG: return "Файл слишком велик";
    default: return "Системная ошибка " + std::to_string(err) + " (" + std::strerror(err) + ")";
    }
}

void FailWrite(const std::string& path, const std::string& reason) {
    throw ExportError("Невозможно записать файл «" + path + "»: " + reason);
}

void FailWrite(const std::string& path, int err) { FailWrite(path, SystemReason(err)); }

namespace {

// The temporary file's bytes, handed to the system as the buffer fills.
class FdSink : public ByteSink {
public:
    FdSink(int fd, const std::string& path) : fd_(fd), path_(path) {}
    void Drain() override {
        std::size_t off = 0;
        while (off < buf.size()) {
            const ssize_t w = ::write(fd_, buf.data() + off, buf.size() - off);
            if (w < 0) {
                if (errno == EINTR) continue;
                FailWrite(path_, errno);
            }
            off += static_cast<std::size_t>(w);
        }
        buf.clear();
    }

private:
    int fd_;
    const std::string& path_;
};

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}   // namespace

ExportFile::ExportFile(std::string path) : path_(std::move(path)) {
    if (path_.empty()) throw ExportError("Не указано имя файла");
    // The new file takes the place of an existing one only where that one could be written
    // itself: a read-only file stays as it is (as it would when written in place), and a
    // replaced file keeps its permissions.
    struct stat existing {};
    const bool replaces = ::stat(path_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (replaces && ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path_.c_str(), W_OK) != 0))
        FailWrite(path_, EACCES);
    // A folder in the target's place would be replaced by rename(): refuse it as the system would.
    if (path_.back() == '/') FailWrite(path_, EISDIR);
    std::string tmp = path_ + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) {
        const int e = errno;
        // The folder itself may be missing or closed to us: report the target, not the temporary name.
        FailWrite(path_, e == EEXIST ? EACCES : e);
    }
    tmp_.assign(name.data());
    // A new file gets the usual permissions of new files (mkstemp makes them private).
    if (replaces) {
        ::fchmod(fd_, existing.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd_, 0666 & ~mask);
    }
}

ExportFile::~ExportFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!done_) ::unlink(tmp_.c_str());
}

void ExportFile::Write(const ExportTable& t, Format format, const Progress& progress) {
    if (done_ || fd_ < 0) throw std::logic_error("ExportFile::Write: written already");
    if (format == Format::Xlsx) {
        WriteXlsx(t, tmp_, FolderOf(path_), path_, progress);
    } else {
        FdSink out(fd_, path_);
        switch (format) {
        case Format::Html: WriteHtml(t, out, progress); break;
        case Format::Xml: WriteXml(t, out, progress); break;
        case Format::Xls: WriteXls(t, out, progress); break;
        case Format::Xlsx: break;
        }
    }
    Commit();
}

void ExportFile::Commit() {
    // The descriptor sees the bytes that libxlsxwriter wrote through the name too.
    if (::fsync(fd_) != 0 && errno != EINVAL) FailWrite(path_, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) FailWrite(path_, errno);
    if (::rename(tmp_.c_str(), path_.c_str()) != 0) FailWrite(path_, errno);
    done_ = true;
}

void ExportToFile(const ExportTable& t, Format format, const std::string& path, const Progress& progress) {
    ExportFile(path).Write(t, format, progress);
}

}   // namespace nb::xport
