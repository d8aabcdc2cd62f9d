// The real program's memory on the bench's plant: steady once started, and at its peak while the
// exit saves the store.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>

#include "bench/Bench.h"
#include "bench/Process.h"

namespace bench {

namespace {

// The first string of each of these three is how the matching line printed by RunMemory begins, so
// the two change together.
const LineHelp kSavePeak("memory save-peak",
                         "the real program's peak resident memory during the save at its exit over its steady "
                         "memory before it (the program ended as a normal exit ends it)");
const LineHelp kSteady("memory steady-vs-sqlite-file",
                       "the real program's steady resident memory once started over the size of SQLite's database "
                       "file holding the same rows and the indexes the rules search by");
const LineHelp kExitTime("time exit-save",
                         "how long the real program's exit takes, the store's save included, with its steady and "
                         "peak memory");

// Reads in binary so that the comparison with the image is byte for byte. A file that cannot be
// opened gives an empty string, which differs from any non-empty image.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}   // namespace

void RunMemory(std::ostream& out, const std::string& image, double sqliteFileBytes, const std::string& dir,
               bool quick) {
#ifdef NB_PROGRAM
    namespace fs = std::filesystem;
    if (!fs::exists(NB_PROGRAM)) {
        out << "memory skipped: " << NB_PROGRAM << " is not built\n";
        return;
    }
    const std::string folder = dir + "/program-exit", store = folder + "/Data/Normbook.bin";
    fs::create_directories(folder + "/Data");
    // A folder left behind by a run that threw may still hold the copy, and without the overwrite
    // option copy_file would fail on it.
    fs::copy_file(NB_PROGRAM, folder + "/Normbook", fs::copy_options::overwrite_existing);
    // The lowest peak of a few sessions: another process's work on the machine can only add to it.
    const int runs = quick ? 1 : 3;
    ExitSample best;
    for (int i = 0; i < runs; ++i) {
        {
            // Every run starts from the same image. The inner block closes the stream, so the
            // bytes are in the file before the program starts and reads it.
            std::ofstream f(store, std::ios::binary | std::ios::trunc);
            f.write(image.data(), static_cast<std::streamsize>(image.size()));
            if (!f) throw std::runtime_error("cannot write " + store);
        }
        const ExitSample s = RunAndExit(folder + "/Normbook", folder);
        // Nothing was changed in the session: the exit writes the very bytes it read.
        if (ReadAll(store) != image) throw std::runtime_error("the program's exit saved other bytes than it loaded");
        // Runs are ranked by peak over steady, not by peak alone: 264 MB over 220 MB (1.20) beats
        // 260 MB over 200 MB (1.30). The sample is kept whole, so the exit time printed belongs to
        // that run and need not be the shortest.
        if (i == 0 || s.peakBytes / s.steadyBytes < best.peakBytes / best.steadyBytes) best = s;
    }
    fs::remove_all(folder);
    char line[256];
    std::snprintf(line, sizeof line, "time exit-save %.3f ms (steady %.0f MB, peak %.0f MB; sqlite's file %.0f MB)\n",
                  best.exitSeconds * 1e3, best.steadyBytes / 1e6, best.peakBytes / 1e6, sqliteFileBytes / 1e6);
    out << line;
    // ProcBytes gives 0 when the process's status cannot be read; the ratio is then left out
    // instead of dividing by zero.
    if (best.steadyBytes > 0) {
        std::snprintf(line, sizeof line, "memory save-peak (the program's save on up to %u threads) %.2f\n",
                      UsableThreads(), best.peakBytes / best.steadyBytes);
        out << line;
    }
    // Without a SQLite size there is nothing to compare with. A steady 150 MB against a 300 MB
    // file prints 0.50.
    if (sqliteFileBytes > 0) {
        std::snprintf(line, sizeof line, "memory steady-vs-sqlite-file %.2f\n", best.steadyBytes / sqliteFileBytes);
        out << line;
    }
    out << std::flush;
#else
    (void)image, (void)sqliteFileBytes, (void)dir, (void)quick;
    out << "memory skipped: built without the program\n";
#endif
}

}   // namespace bench
