#pragma once
// Fresh processes for the benchmarks that must not inherit a warm heap: the bench itself under a
// hidden sub-command, and the real program.

#include <map>
#include <string>
#include <vector>

namespace bench {

// Runs this executable again with `args` (after argv[0]) and returns what it wrote to its
// standard output; throws when it fails or ends with a non-zero code.
std::string RunSelf(const std::vector<std::string>& args);

// One start of the real program on the offscreen platform in `folder` (holding the program and
// its Data/ folder): seconds from its spawn until its message loop runs with the main window shown,
// its peak memory until then (VmHWM) and its memory once started (VmRSS a moment later), in
// bytes. The program is killed afterwards (nothing is saved). With `cores`, the program and
// every thread and process it starts run on those cores only.
struct StartupSample {
    double seconds = 0;
    double peakBytes = 0, steadyBytes = 0;
};
StartupSample StartProgram(const std::string& program, const std::string& folder, const std::vector<int>& cores = {});

// The cores this process may run on, in order.
std::vector<int> AllowedCores();

}   // namespace bench
