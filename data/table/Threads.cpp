/*
 * Sizes parallel work by the process's affinity mask and spreads numbered jobs over plain threads,
 * holding failures back until all are joined.
 */
#include "data/table/Threads.h"

#include <sched.h>
#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace nb {

std::size_t UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

void SideBySide(std::size_t n, const std::function<void(std::size_t)>& job) {
    // One slot per job needs no lock; an exception escaping a thread would terminate the process.
    std::vector<std::exception_ptr> errors(n);
    auto run = [&](std::size_t i) {
        try {
            job(i);
        } catch (...) { errors[i] = std::current_exception(); }
    };
    std::vector<std::thread> threads;
    // Job 0 is the caller's. If thread 2 of 4 fails to start, jobs 2 and 3 run here after it.
    std::size_t started = 1;
    for (; started < n; ++started) {
        try {
            threads.emplace_back(run, started);
        } catch (const std::system_error&) {
            break;   // the rest run here
        }
    }
    if (n > 0) run(0);
    for (std::size_t i = started; i < n; ++i) run(i);
    for (std::thread& t : threads) t.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

}   // namespace nb
