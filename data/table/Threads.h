#pragma once
// Work side by side on the cores this process may run on.

#include <cstddef>
#include <functional>

namespace nb {

// The cores this process may run on (its affinity, as taskset sets it).
std::size_t UsableCores();

// Runs job(0) .. job(n - 1) at once, job(0) on the calling thread and the others on threads of
// their own (on the calling thread too when no thread can be had); returns once all have ended
// and raises the first job's exception, by job number, if any failed.
void SideBySide(std::size_t n, const std::function<void(std::size_t)>& job);

}   // namespace nb
