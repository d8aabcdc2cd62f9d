#pragma once
// Where a file the user names is written: one rule for every writer that puts a whole new file
// in a name's place (the store's save, the store tool's export and report, the pivot window's
// export, the report preview's PDF).

#include <stdexcept>
#include <string>

#include "data/Environment.h"

namespace nb {

// An output refused before anything was opened. what() names the file and says why; Reason()
// says why alone, for a message that names the file itself.
class OutputRefused : public std::runtime_error {
public:
    OutputRefused(const std::string& path, const std::string& reason);
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

// The file to write for the name `path`: `path` itself when nothing or a regular file is there,
// and for a link the regular file it leads to, so that the link stays a link. Anything else at
// `path` (a folder, a device, a named pipe, a socket, or a link to one of them or to nothing) is
// refused with OutputRefused and left exactly as it is: it is only looked at, never opened.
// `files`: the real file system when null.
std::string OutputTarget(const std::string& path, FileOps* files = nullptr);

}   // namespace nb
