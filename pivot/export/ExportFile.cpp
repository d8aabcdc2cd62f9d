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

namespace {

[[noreturn]] void Fail(const std::string& path, int err) {
    throw ExportError("Невозможно записать файл «" + path + "»: " + SystemReason(err));
}

}   // namespace

void ExportToFile(const ExportTable& t, Format format, const std::string& path, const Progress& progress) {
    if (path.empty()) throw ExportError("Не указано имя файла");
    // The new file takes the place of an existing one only where that one could be written
    // itself: a read-only file stays as it is (as it would when written in place), and a
    // replaced file keeps its permissions.
    struct stat existing {};
    const bool replaces = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (replaces && ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0))
        Fail(path, EACCES);
    std::string doc;
    switch (format) {
    case Format::Html: WriteHtml(t, doc, progress); break;
    case Format::Xml: WriteXml(t, doc, progress); break;
    case Format::Xls: WriteXls(t, doc, progress); break;
    }

    // A folder in the target's place would be replaced by rename(): refuse it as the system would.
    if (path.back() == '/') Fail(path, EISDIR);
    std::string tmp = path + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        const int e = errno;
        // The folder itself may be missing or closed to us: report the target, not the temporary name.
        Fail(path, e == EEXIST ? EACCES : e);
    }
    tmp.assign(name.data());
    struct Cleanup {
        std::string tmp;
        int fd;
        bool done = false;
        ~Cleanup() {
            if (fd >= 0) ::close(fd);
            if (!done) ::unlink(tmp.c_str());
        }
    } cleanup{tmp, fd};

    // A new file gets the usual permissions of new files (mkstemp makes them private).
    if (replaces) {
        ::fchmod(fd, existing.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }

    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::size_t off = 0;
    while (off < doc.size()) {
        if (progress && !progress(t.RowCount(), t.RowCount())) throw ExportCancelled();
        const std::size_t len = std::min(kChunk, doc.size() - off);
        const ssize_t w = ::write(fd, doc.data() + off, len);
        if (w < 0) {
            if (errno == EINTR) continue;
            Fail(path, errno);
        }
        off += static_cast<std::size_t>(w);
    }
    if (::fsync(fd) != 0 && errno != EINVAL) Fail(path, errno);
    const int fdCopy = cleanup.fd;
    cleanup.fd = -1;
    if (::close(fdCopy) != 0) Fail(path, errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) Fail(path, errno);
    cleanup.done = true;
}

}   // namespace nb::xport
