// Fresh processes: fork and exec, a pipe for the output, /proc for the memory.

#include "bench/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

// Gets a result out of a fresh process in two ways: running this executable again and collecting
// its standard output, or starting another program and watching its standard error for a marker.
// Both paths create a pipe, fork, exec in the child and reap it with waitpid. The parent closes
// its own write end early, because the pipe reports end of file only when no writer is left. The
// startup path also reads /proc for the child, so those readings have to come before the kill and
// the wait.
extern char** environ;

namespace bench {

namespace {

std::string SelfPath() {
    char buf[4096];
    // readlink writes no terminating zero, so the string is built from the length it returns.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) throw std::runtime_error("cannot find this program's own path");
    return std::string(buf, static_cast<size_t>(n));
}

// The vector holds bare pointers into exe and args, so both must live until the exec call. The
// closing null marks the end of the list for execv.
std::vector<char*> Argv(const std::string& exe, const std::vector<std::string>& args) {
    std::vector<char*> v{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// "VmHWM" or "VmRSS" of a running process, in bytes (0 when it cannot be read).
double ProcBytes(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The colon makes the whole name match. The kernel gives the figure in kB: "VmRSS: 2048 kB"
    // becomes 2048 * 1024 = 2097152 bytes.
    const std::string k = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.compare(0, k.size(), k) == 0) return std::atof(line.c_str() + k.size()) * 1024.0;
    return 0;
}

}   // namespace

std::string RunSelf(const std::vector<std::string>& args) {
    const std::string exe = SelfPath();
    int fd[2];
    if (::pipe(fd) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> argv = Argv(exe, args);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(fd[1], 1);
        ::close(fd[0]);
        ::close(fd[1]);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fd[1]);
    std::string out;
    char buf[4096];
    // Drains the pipe before waiting: a child that fills the pipe would block in write and never
    // exit if waitpid came first.
    for (;;) {
        const ssize_t n = ::read(fd[0], buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fd[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A failed exec ends here too. The message shows the raw wait status, so exit code 127 reads
    // as 32512 (127 * 256).
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the sub-process " + args.at(0) + " " + (args.size() > 1 ? args[1] : "") +
                                 " failed (status " + std::to_string(status) + "): " + out);
    return out;
}

std::vector<int> AllowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cores.push_back(c);
    return cores;
}

namespace {

// Starts the program in `folder` on the offscreen platform with the start-up probe on, on
// `cores` only when they are given; its error output comes through `errFd`, its standard output
// goes nowhere. `t0` is the moment of the spawn.
pid_t SpawnProgram(const std::string& program, const std::string& folder, const std::vector<int>& cores, int& errFd,
                   std::chrono::steady_clock::time_point& t0) {
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    for (int c : cores) CPU_SET(c, &pinned);
    int fd[2];
    if (::pipe(fd) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string s = *e;
        if (s.rfind("QT_QPA_PLATFORM=", 0) == 0 || s.rfind("NB_", 0) == 0) continue;
        env.push_back(s);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("NB_STARTUP_PROBE=1");
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<char*> argv = Argv(program, {});

    // Spawned rather than forked: a fork of the bench, which holds gigabytes by now, and the
    // exec that undoes it would take longer than the start of a small plant itself. The child
    // takes this thread's affinity, which is set to the cores for the spawn only.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_adddup2(&actions, fd[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fd[0]);
    posix_spawn_file_actions_addclose(&actions, fd[1]);
    cpu_set_t own;
    CPU_ZERO(&own);
    const bool pin = !cores.empty();
    if (pin && (::sched_getaffinity(0, sizeof own, &own) != 0 || ::sched_setaffinity(0, sizeof pinned, &pinned) != 0))
        throw std::runtime_error("cannot pin the program to its cores");
    t0 = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    if (pin) ::sched_setaffinity(0, sizeof own, &own);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fd[1]);
    if (spawned != 0) {
        ::close(fd[0]);
        throw std::runtime_error("cannot start " + program);
    }
    errFd = fd[0];
    return pid;
}

// The CPU time the process has used so far, in clock ticks.
long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

// Waits until the process has used no CPU time for half a second (its work after the start, such
// as the index orders built later, is done), at most `limit`.
void WaitUntilSettled(pid_t pid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    long last = CpuTicks(pid);
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const long now = CpuTicks(pid);
        if (now == last) return;
        last = now;
    }
}

// Reads the program's error output until it says its message loop runs (true) or `deadline`.
template <class Deadline>
bool WaitUntilUp(int errFd, Deadline deadline, std::string& err) {
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{errFd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[1024];
        const ssize_t n = ::read(errFd, buf, sizeof buf);
        if (n <= 0) return false;
        err.append(buf, static_cast<size_t>(n));
        if (err.find("NB_STARTUP_PROBE: up") != std::string::npos) return true;
    }
    return false;
}

}   // namespace

StartupSample StartProgram(const std::string& program, const std::string& folder, const std::vector<int>& cores) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point t0;
    int errFd = -1;
    const pid_t pid = SpawnProgram(program, folder, cores, errFd, t0);
    StartupSample s;
    std::string err;
    const bool up = WaitUntilUp(errFd, t0 + std::chrono::seconds(120), err);
    if (up) {
        s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        s.peakBytes = ProcBytes(pid, "VmHWM");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));   // the first paint is done
        s.steadyBytes = ProcBytes(pid, "VmRSS");
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    ::close(errFd);
    if (!up) throw std::runtime_error("the program in " + folder + " did not come up: " + err.substr(0, 400));
    return s;
}

ExitSample RunAndExit(const std::string& program, const std::string& folder) {
    using Clock = std::chrono::steady_clock;
    int errFd = -1;
    Clock::time_point started;
    const pid_t pid = SpawnProgram(program, folder, {}, errFd, started);
    std::string err;
    if (!WaitUntilUp(errFd, started + std::chrono::seconds(120), err)) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        ::close(errFd);
        throw std::runtime_error("the program in " + folder + " did not come up: " + err.substr(0, 400));
    }
    // The first paint and what follows it are done, the index orders left for later built.
    WaitUntilSettled(pid, std::chrono::seconds(60));
    ExitSample s;
    s.steadyBytes = ProcBytes(pid, "VmRSS");
    // From now on VmHWM is the peak of the end alone ("5": reset the peak to the memory now).
    {
        std::ofstream reset("/proc/" + std::to_string(pid) + "/clear_refs");
        reset << "5";
    }
    double peak = s.steadyBytes;
    const auto t0 = Clock::now();
    ::kill(pid, SIGTERM);
    int status = 0;
    for (;;) {
        // The peak and the memory now, read as often as the machine lets: once the process is
        // gone its status holds no memory any more.
        peak = std::max({peak, ProcBytes(pid, "VmHWM"), ProcBytes(pid, "VmRSS")});
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
        if (Clock::now() - t0 > std::chrono::seconds(120)) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
            ::close(errFd);
            throw std::runtime_error("the program in " + folder + " did not end");
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    s.exitSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    s.peakBytes = peak;
    for (char buf[1024];;) {   // whatever it said on the way out
        const ssize_t n = ::read(errFd, buf, sizeof buf);
        if (n <= 0) break;
        err.append(buf, static_cast<size_t>(n));
    }
    ::close(errFd);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the program in " + folder + " ended with status " + std::to_string(status) + ": " +
                                 err.substr(0, 400));
    return s;
}

}   // namespace bench
