/*
 * Turns a name given by the user into the path to write, or into a refusal worded in Russian, from
 * one status query. OutputTarget sorts the cases and NameOf supplies the noun for the message.
 */
#include "data/OutputFile.h"

#include "data/Messages.h"

namespace nb {

OutputRefused::OutputRefused(const std::string& path, const std::string& reason)
    : std::runtime_error(OutputRefusedText(path, reason)), reason_(reason) {}

namespace {

// What stands at a name, as a message names it: itself and after "ссылка на".
struct KindName {
    const char* itself;
    const char* linked;
};

KindName NameOf(FileKind kind) {
    switch (kind) {
    case FileKind::Folder: return {"папка", "папку"};
    case FileKind::Device: return {"устройство", "устройство"};
    case FileKind::Fifo: return {"именованный канал", "именованный канал"};
    case FileKind::Socket: return {"сокет", "сокет"};
    // Takes every kind without a case of its own, so OutputTarget deals with regular files and
    // links to nothing before asking for a name.
    default: return {"особый файл", "особый файл"};
    }
}

}   // namespace

std::string OutputTarget(const std::string& path, FileOps* files) {
    FileOps own;
    FileOps& fs = files ? *files : own;
    const FileStatus st = fs.Status(path);
    // `exists` speaks of the name itself, `kind` of what a link leads to: a link to nothing passes
    // this line and is refused below.
    if (!st.exists) return path;
    if (st.kind == FileKind::Regular) return st.isLink ? fs.ResolvePath(path) : path;
    if (!st.isLink) throw OutputRefused(path, NotRegularOutputText(NameOf(st.kind).itself));
    // Must precede the last throw, which would call the absent target "особый файл".
    if (st.kind == FileKind::None) throw OutputRefused(path, kLinkToNothing);
    throw OutputRefused(path, LinkToNotRegularText(NameOf(st.kind).linked));
}

}   // namespace nb
