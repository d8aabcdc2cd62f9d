// The export of every view row, each format in a fresh process of its own as the user starts the
// program: "memory export-FORMAT-peak MB", the resident memory the export adds at its peak over
// what the loaded rows already hold, and "throughput export-xlsx MBps".

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench/Bench.h"
#include "bench/Process.h"
#include "pivot/core/PivotData.h"
#include "tools/StoreTool.h"

namespace bench {

namespace {

const LineHelp kExportLines[] = {
    {"memory export-FORMAT-peak",
     "the resident memory, in MB, that exporting every view row adds at its peak over the loaded rows, for "
     "xls, html, xml and xlsx, each in a fresh process"},
    {"throughput export-xlsx", "the .xlsx export of every view row, its file's MB over its time"},
};

// "VmRSS" or "VmHWM" of this process, in bytes.
double OwnBytes(const char* key) {
    // Matching lines read like "VmRSS: 2048 kB": atof skips the blanks and stops at the unit, so
    // 2048 becomes 2048 * 1024 = 2097152 bytes. A key that is not found gives 0.
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string k = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.compare(0, k.size(), k) == 0) return std::atof(line.c_str() + k.size()) * 1024.0;
    return 0;
}

// An unknown name throws, and in ExportChild that happens only after the store is loaded, since
// the name is resolved in the export call itself.
nb::xport::Format FormatOf(const std::string& name) {
    if (name == "html") return nb::xport::Format::Html;
    if (name == "xls") return nb::xport::Format::Xls;
    if (name == "xml") return nb::xport::Format::Xml;
    if (name == "xlsx") return nb::xport::Format::Xlsx;
    throw std::runtime_error("unknown export format " + name);
}

}   // namespace

int ExportChild(const std::string& store, const std::string& format, const std::string& out) {
    std::string image;
    {
        // The inner block ends the lives of both streams, so their copy of the file is gone before
        // the tables load.
        std::ifstream in(store, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        image = s.str();
    }
    // Messages go to stderr because RunExportBench parses what the child writes to stdout.
    nb::storetool::StreamDialogs dialogs(std::cerr);
    nb::TDM dm(nb::storetool::DetachedEnvironment(dialogs, {}));
    if (dm.LoadStoreImage(image) != 0) throw std::runtime_error("the store could not be loaded");
    // Swapping with an empty temporary gives the buffer up, where clear() could keep its capacity
    // and inflate the steady figure.
    std::string().swap(image);
    nb::SetDecimalSeparator(',');
    nb::pivot::PivotData data;
    data.Attach(&dm.cliNormbookView);
    std::vector<int> shown;
    for (int c = 0; c < nb::pivot::kColumnCount; ++c)
        if (nb::pivot::kColumns[c].shown) shown.push_back(c);
    // Built before the steady reading and the clock, so the table's memory counts as steady and
    // only writing the file is measured.
    nb::xport::ExportTable t = data.BuildExport(shown);
    t.widths = nb::storetool::OpeningWidths(data, shown);
    // What the program holds before the export: the loaded tables and the pivot's rows, the
    // load's passing peak given back; from here the peak counts again.
    ::malloc_trim(0);
    const double steady = OwnBytes("VmRSS");
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const auto t0 = std::chrono::steady_clock::now();
    nb::xport::ExportToFile(t, FormatOf(format), out);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double peak = OwnBytes("VmHWM");
    // The order is a contract with RunExportBench, which extracts steady, peak, seconds, bytes and
    // rows in this sequence.
    std::printf("%.0f %.0f %.6f %ju %zu\n", steady, peak, seconds,
                static_cast<std::uintmax_t>(std::filesystem::file_size(out)), t.RowCount());
    return 0;
}

void RunExportBench(const std::string& image, const std::string& dir, bool quick) {
    const std::string store = dir + "/export-store.bin";
    {
        // The block closes the file, so all of it is written out before a child opens it.
        std::ofstream o(store, std::ios::binary);
        o << image;
    }
    for (const char* format : {"xls", "html", "xml", "xlsx"}) {
        double best = 0, peakAdded = 0, steady = 0, bytes = 0;
        std::size_t rows = 0;
        // Of two runs the shortest time and the largest added peak are kept; steady, bytes and
        // rows come from the last one.
        for (int run = 0; run < (quick ? 1 : 2); ++run) {
            const std::string out = dir + "/export." + format;
            std::istringstream in(RunSelf({"--child", "export", store, format, out}));
            double st = 0, pk = 0, secs = 0;
            in >> st >> pk >> secs >> bytes >> rows;
            std::filesystem::remove(out);
            // Extraction fails if any of the five numbers is missing; the output file has been
            // removed by then.
            if (!in) throw std::runtime_error(std::string("the export child for ") + format + " said nothing");
            // The first run must seed best, as no time is below its initial 0.
            if (run == 0 || secs < best) best = secs;
            peakAdded = std::max(peakAdded, pk - st);
            steady = st;
        }
        char line[200];
        std::snprintf(line, sizeof line,
                      "memory export-%s-peak %.1f MB (over %.0f MB steady; %zu rows, %.1f MB file)\n", format,
                      peakAdded / 1e6, steady / 1e6, rows, bytes / 1e6);
        std::cout << line;
        if (std::string(format) == "xlsx") {
            // MB here means 1e6 bytes: a file of 50,000,000 bytes with a best time of 2 s prints
            // 25.0 MBps.
            std::snprintf(line, sizeof line, "throughput export-xlsx %.1f MBps (%zu rows, %.1f MB, %.2f s)\n",
                          bytes / 1e6 / best, rows, bytes / 1e6, best);
            std::cout << line;
        }
    }
    std::cout << std::flush;
    // Every format's child loads this same store, so it stays until the loop is done.
    std::filesystem::remove(store);
}

}   // namespace bench
