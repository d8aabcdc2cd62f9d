// The real program's start-up, timed from its exec until its message loop runs with the main
// window shown, on the bench's plant and on a plant of scale 1: on every core the bench may use,
// and pinned to two of them, as on a planner's laptop.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/Bench.h"
#include "bench/Process.h"
#include "tests/support/DemoStore.h"
#include "tools/StoreTool.h"

namespace bench {

namespace {

const LineHelp kStartupLines[] = {
    {"startup time-2cores",
     "the real program's start on the bench's plant over its start on a plant of scale 1, both pinned to the "
     "same two cores (the two least busy a moment before)"},
    {"time startup-2cores", "the two starts pinned to two cores, with the cores they ran on"},
};

std::string Fixed(double v, const char* format) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// The store of a demo plant of scale 1, as the store tool writes it.
std::string SmallPlant(const std::string& dir) {
    const std::string folder = dir + "/small-plant";
    std::filesystem::create_directories(folder);
    const bool written = nbtest::WriteStore(folder, [](nb::TDM& dm) {
        nb::storetool::FillFirstStore(dm);
        nb::storetool::BuildDemo(dm, 1);
    });
    if (!written) throw std::runtime_error("the small plant could not be saved");
    std::ifstream in(folder + "/Normbook.bin", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove_all(folder);
    return bytes;
}

// A folder holding a copy of the program and the store in its Data/ folder.
std::string Install(const std::string& folder, const std::string& image) {
    namespace fs = std::filesystem;
    fs::create_directories(folder + "/Data");
    fs::copy_file(NB_PROGRAM, folder + "/Normbook", fs::copy_options::overwrite_existing);
    std::ofstream out(folder + "/Data/Normbook.bin", std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    if (!out.flush()) throw std::runtime_error("cannot write the store in " + folder);
    return folder;
}

// The quickest of `runs` starts of each folder, the two taking turns.
std::pair<StartupSample, StartupSample> BestStarts(const std::string& big, const std::string& small, int runs,
                                                   const std::vector<int>& cores) {
    StartupSample b, s;
    for (int i = 0; i < runs; ++i) {
        const StartupSample nb = StartProgram(big + "/Normbook", big, cores);
        const StartupSample ns = StartProgram(small + "/Normbook", small, cores);
        if (i == 0 || nb.seconds < b.seconds) b = nb;
        if (i == 0 || ns.seconds < s.seconds) s = ns;
    }
    return {b, s};
}

std::string Ms(double s) { return Fixed(s * 1e3, "%.3f ms"); }

// Each core's idle time so far, from the system's counters.
std::vector<unsigned long long> IdleTimes() {
    std::vector<unsigned long long> idle;
    std::ifstream in("/proc/stat");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 3, "cpu") != 0 || line.size() < 4 || line[3] == ' ') continue;
        unsigned core = 0;
        unsigned long long user = 0, nice = 0, sys = 0, idleTime = 0, wait = 0;
        if (std::sscanf(line.c_str(), "cpu%u %llu %llu %llu %llu %llu", &core, &user, &nice, &sys, &idleTime, &wait) !=
            6)
            continue;
        if (idle.size() <= core) idle.resize(core + 1, 0);
        idle[core] = idleTime + wait;
    }
    return idle;
}

// The two cores this process may use that were the least busy over a moment, so that the other
// work of the machine disturbs the two-core starts as little as it can.
std::vector<int> TwoQuietCores() {
    std::vector<int> cores = AllowedCores();
    if (cores.size() <= 2) return cores;
    const std::vector<unsigned long long> before = IdleTimes();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<unsigned long long> after = IdleTimes();
    auto idle = [&](int c) {
        const auto i = static_cast<std::size_t>(c);
        return i < before.size() && i < after.size() ? after[i] - before[i] : 0;
    };
    std::stable_sort(cores.begin(), cores.end(), [&](int a, int b) { return idle(a) > idle(b); });
    cores.resize(2);
    std::sort(cores.begin(), cores.end());
    return cores;
}

}   // namespace

void RunStartup(std::ostream& out, const std::string& image, const std::string& dir, int scale, bool quick) {
#ifdef NB_PROGRAM
    namespace fs = std::filesystem;
    if (!fs::exists(NB_PROGRAM)) {
        out << "startup skipped: " << NB_PROGRAM << " is not built\n";
        return;
    }
    const std::string bigFolder = Install(dir + "/program-big", image);
    const std::string smallFolder = Install(dir + "/program-small", SmallPlant(dir));
    const int runs = quick ? 1 : 3;
    const auto [big, little] = BestStarts(bigFolder, smallFolder, runs, {});
    out << "time startup scale " << scale << " " << Ms(big.seconds) << " (peak " << Fixed(big.peakBytes / 1e6, "%.0f")
        << " MB, steady " << Fixed(big.steadyBytes / 1e6, "%.0f") << " MB), scale 1 " << Ms(little.seconds) << " (peak "
        << Fixed(little.peakBytes / 1e6, "%.0f") << " MB, steady " << Fixed(little.steadyBytes / 1e6, "%.0f")
        << " MB)\n";
    if (little.seconds > 0) out << "startup time " << Fixed(big.seconds / little.seconds, "%.2f") << "\n";
    if (big.steadyBytes > 0) out << "startup peak-memory " << Fixed(big.peakBytes / big.steadyBytes, "%.2f") << "\n";
    // Both plants start on the same two cores.
    const std::vector<int> two = TwoQuietCores();
    if (two.size() == 2) {
        const auto [big2, little2] = BestStarts(bigFolder, smallFolder, runs, two);
        out << "time startup-2cores (cores " << two[0] << "," << two[1] << ") scale " << scale << " "
            << Ms(big2.seconds) << ", scale 1 " << Ms(little2.seconds) << "\n";
        if (little2.seconds > 0) out << "startup time-2cores " << Fixed(big2.seconds / little2.seconds, "%.2f") << "\n";
    } else {
        out << "startup time-2cores skipped: the bench may use only one core\n";
    }
    fs::remove_all(bigFolder);
    fs::remove_all(smallFolder);
    out << std::flush;
#else
    (void)image;
    (void)dir;
    (void)scale;
    (void)quick;
    out << "startup skipped: built without the program\n";
#endif
}

}   // namespace bench
