#pragma once
// CRC-32C (Castagnoli), the check value of a data packet. Uses the processor's crc32
// instruction where it has one, a slice-by-8 table otherwise; both give the same value.

#include <cstddef>
#include <cstdint>

namespace nb {

// The CRC-32C of `size` bytes, continuing from `crc` (0 for a fresh start).
std::uint32_t Crc32c(const void* data, std::size_t size, std::uint32_t crc = 0);
// The CRC-32C of two stretches one after the other, from the value of each alone and the size of
// the second: stretches checked on different threads make the check value of the whole.
std::uint32_t Crc32cCombine(std::uint32_t first, std::uint32_t second, std::uint64_t secondSize);
// The table-driven routine alone (tests compare the two).
std::uint32_t Crc32cPortable(const void* data, std::size_t size, std::uint32_t crc = 0);
// True when Crc32c uses the processor's instruction.
bool Crc32cAccelerated();

}   // namespace nb
