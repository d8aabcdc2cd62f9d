// normbook-store export and report run as processes on outputs that are not plain files: a
// named pipe, a device node, a link. Run as a user runs the tool, so that nothing in the test
// stands between the command line and the file system.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/data/StoreFixture.h"
#include "tools/StoreTool.h"

extern char** environ;

using namespace storetest;
namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int rc = -1;   // the exit status; -1 when it did not end by itself
    std::string out, err;
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The tool with `args`, its output and messages caught in files of `dir`. A run that hangs (as
// one that opened a pipe for writing would) is ended after two minutes and fails the test.
ToolRun Tool(const TempDir& dir, const std::vector<std::string>& args) {
    const std::string outFile = dir / "tool.out", errFile = dir / "tool.err";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all{NB_STORE_TOOL};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, NB_STORE_TOOL, &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    ToolRun r;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << NB_STORE_TOOL;
        return r;
    }
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the tool hangs on its output";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) r.rc = WEXITSTATUS(status);
    r.out = Slurp(outFile);
    r.err = Slurp(errFile);
    fs::remove(outFile);
    fs::remove(errFile);
    return r;
}

// The commands that write an output the user names, each after its own arguments.
std::vector<std::vector<std::string>> Writers() {
    std::vector<std::vector<std::string>> w = {
        {"export", "html"}, {"export", "xls"}, {"export", "xml"}, {"export", "xlsx"}};
#ifdef NB_TOOL_REPORTS
    w.push_back({"report", "crewlist"});
#endif
    return w;
}

std::string Joined(const std::vector<std::string>& cmd) { return cmd[0] + " " + cmd[1]; }

// What lstat says of a name, to see that it was not touched.
struct Node {
    bool ok = false;
    mode_t mode = 0;
    ino_t ino = 0;
    dev_t rdev = 0;
    std::string link;
    bool operator==(const Node&) const = default;
};

Node NodeOf(const std::string& path) {
    Node n;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return n;
    n.ok = true;
    n.mode = st.st_mode;
    n.ino = st.st_ino;
    n.rdev = st.st_rdev;
    if (S_ISLNK(st.st_mode)) n.link = fs::read_symlink(path).string();
    return n;
}

class ToolOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        std::ostringstream out, err;
        ASSERT_EQ(nb::storetool::Run({"demo", dir.path()}, out, err), 0) << err.str();
        store = dir / "Normbook.bin";
    }
    // Each writer on `out` is refused with the message naming it and its kind, and leaves it
    // and the folder exactly as they were.
    void ExpectRefused(const std::string& out, const std::string& why) {
        const Node before = NodeOf(out);
        ASSERT_TRUE(before.ok);
        const std::vector<std::string> entries = dir.Entries();
        for (const auto& cmd : Writers()) {
            const ToolRun r = Tool(dir, {cmd[0], cmd[1], store, out});
            EXPECT_EQ(r.rc, 1) << Joined(cmd) << ": " << r.out << r.err;
            EXPECT_EQ(r.out, "") << Joined(cmd);
            EXPECT_NE(r.err.find("Файл «" + out + "» не записан: " + why), std::string::npos)
                << Joined(cmd) << ": " << r.err;
            EXPECT_TRUE(NodeOf(out) == before) << Joined(cmd) << " changed " << out;
            EXPECT_EQ(dir.Entries(), entries) << Joined(cmd) << " left a file behind";
        }
    }
    TempDir dir;
    std::string store;
};

TEST_F(ToolOutputs, APipeAFolderOrALinkToAPipeIsRefusedAndLeftAsItIs) {
    const std::string pipe = dir / "out.fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    ExpectRefused(pipe, "это именованный канал, а не обычный файл");

    const std::string folder = dir / "out.d";
    fs::create_directory(folder);
    ExpectRefused(folder, "это папка, а не обычный файл");

    const std::string link = dir / "out.lnk";
    fs::create_symlink(pipe, link);
    ExpectRefused(link, "это ссылка на именованный канал, а не на обычный файл");
}

TEST_F(ToolOutputs, ADeviceNodeIsRefusedAndLeftAsItIs) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a device node";
    const std::string device = dir / "out.dev";
    if (::mknod(device.c_str(), S_IFCHR | 0644, makedev(1, 7)) != 0)
        GTEST_SKIP() << "this system does not let root make a device node here";
    ExpectRefused(device, "это устройство, а не обычный файл");
}

// Every writer writes the file a link leads to and keeps the link, as the store's own save does.
TEST_F(ToolOutputs, ALinkToAFileIsWrittenThroughAndStaysALink) {
    fs::create_directory(dir / "elsewhere");
    const std::string target = dir / "elsewhere/real", link = dir / "out.lnk";
    fs::create_symlink(target, link);
    for (const auto& cmd : Writers()) {
        { std::ofstream(target) << "old"; }
        const ToolRun r = Tool(dir, {cmd[0], cmd[1], store, link});
        EXPECT_EQ(r.rc, 0) << Joined(cmd) << ": " << r.err;
        EXPECT_EQ(r.out.rfind("Записано " + link + ": ", 0), 0u) << Joined(cmd) << ": " << r.out;
        ASSERT_TRUE(fs::is_symlink(link)) << Joined(cmd) << " replaced the link";
        EXPECT_EQ(fs::read_symlink(link), fs::path(target));
        const std::string written = Slurp(target);
        const std::string lead = cmd[1] == "html"   ? "<!DOCTYPE html>"
                                 : cmd[1] == "xml"  ? "<?xml"
                                 : cmd[1] == "xls"  ? "\xD0\xCF\x11\xE0"
                                 : cmd[1] == "xlsx" ? "PK\x03\x04"
                                                    : "%PDF";
        EXPECT_EQ(written.rfind(lead, 0), 0u) << Joined(cmd) << " did not write the target: " << written.substr(0, 40);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "elsewhere"), {}), 1)
            << Joined(cmd) << " left a file behind";
    }
}

}   // namespace
