#include "data/table/Blocks.h"

#include <sys/mman.h>
#include <cstdint>
#include <cstdlib>

namespace nb::blocks {

namespace {

// Blocks from this size on are mapped on their own, in whole huge pages.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMapped = 2 * kHugePage;

std::size_t MappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}   // namespace

void* Take(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes < kMapped) {
        void* p = std::malloc(bytes);
        if (!p) throw std::bad_alloc();
        return p;
    }
    // Map a huge page more than needed and cut the ends off, so the block starts on a huge page.
    const std::size_t size = MappedSize(bytes);
    void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto at = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = (at + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    if (start > at) ::munmap(raw, start - at);
    const std::uintptr_t end = at + size + kHugePage;
    if (end > start + size) ::munmap(reinterpret_cast<void*>(start + size), end - (start + size));
    void* p = reinterpret_cast<void*>(start);
#ifdef MADV_HUGEPAGE
    ::madvise(p, size, MADV_HUGEPAGE);   // only advice: without huge pages the block works the same
#endif
    return p;
}

void Give(void* p, std::size_t bytes) noexcept {
    if (bytes == 0) bytes = 1;
    if (bytes < kMapped)
        std::free(p);
    else
        ::munmap(p, MappedSize(bytes));
}

}   // namespace nb::blocks
