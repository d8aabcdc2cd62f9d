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

// One session of the real program on the offscreen platform in `folder`, ended as a normal exit
// ends it (SIGTERM: the store is saved, without the backup question): its memory once started
// (VmRSS once it has used no CPU time for half a second after its message loop first runs), its peak from then until it
// has ended (VmHWM, reset when the end is asked, read until the process is gone) and the seconds the end took. Throws
// when the program does not come up or does not end with code 0.
struct ExitSample {
    double steadyBytes = 0, peakBytes = 0;
    double exitSeconds = 0;
};
ExitSample RunAndExit(const std::string& program, const std::string& folder);

}   // namespace bench
