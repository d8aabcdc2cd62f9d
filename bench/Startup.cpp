// The real program's start-up, timed from its exec until its message loop runs with the main
// window shown, on the bench's plant and on a plant of scale 1: on every core the bench may use,
// and pinned to two of them, as on a planner's laptop.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/Bench.h"
#include "bench/Process.h"
#include "tests/support/ScriptedDialogs.h"
#include "tools/StoreTool.h"

namespace bench {

namespace {

std::string Fixed(double v, const char* format) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// The store of a demo plant of scale 1, as the store tool writes it.
std::string SmallPlant(const std::string& dir) {
    nb::ScriptedDialogs dialogs;
    nb::DMEnvironment env;
    env.dialogs = &dialogs;
    env.dataDir = dir;
    env.loadStore = false;
    env.saveOnDestroy = false;
    nb::TDM dm(env);
    nb::storetool::FillFirstStore(dm);
    nb::storetool::BuildDemo(dm, 1);
    const std::string path = dir + "/small.bin";
    if (!dm.SaveStoreTo(path)) throw std::runtime_error("the small plant could not be saved");
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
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
        << " MB, steady " << Fixed(big.steadyBytes / 1e6, "%.0f") << " MB), scale 1 " << Ms(little.seconds)
        << " (peak " << Fixed(little.peakBytes / 1e6, "%.0f") << " MB, steady "
        << Fixed(little.steadyBytes / 1e6, "%.0f") << " MB)\n";
    if (little.seconds > 0) out << "startup time " << Fixed(big.seconds / little.seconds, "%.2f") << "\n";
    if (big.steadyBytes > 0) out << "startup peak-memory " << Fixed(big.peakBytes / big.steadyBytes, "%.2f") << "\n";
    // Two cores of those the bench may use; both plants start on the same two.
    std::vector<int> two = AllowedCores();
    if (two.size() >= 2) {
        two.resize(2);
        const auto [big2, little2] = BestStarts(bigFolder, smallFolder, runs, two);
        out << "time startup-2cores (cores " << two[0] << "," << two[1] << ") scale " << scale << " "
            << Ms(big2.seconds) << ", scale 1 " << Ms(little2.seconds) << "\n";
        if (little2.seconds > 0)
            out << "startup time-2cores " << Fixed(big2.seconds / little2.seconds, "%.2f") << "\n";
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
