#pragma once
// The one little-endian codec of the data packets and the store file. Values are copied as they
// stand in memory, which is their file order on every machine the program runs on.

#include <bit>
#include <cstdint>
#include <cstring>

namespace nb::le {

static_assert(std::endian::native == std::endian::little, "the files are little-endian, as memory is");

template <class T>
inline T Get(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline std::uint16_t Get16(const char* p) { return Get<std::uint16_t>(p); }
inline std::uint32_t Get32(const char* p) { return Get<std::uint32_t>(p); }
inline std::uint64_t Get64(const char* p) { return Get<std::uint64_t>(p); }

// Each writes the value at `p` and returns the place after it.
template <class T>
inline char* Put(char* p, T v) {
    std::memcpy(p, &v, sizeof v);
    return p + sizeof v;
}
inline char* Put16(char* p, std::uint16_t v) { return Put(p, v); }
inline char* Put32(char* p, std::uint32_t v) { return Put(p, v); }
inline char* Put64(char* p, std::uint64_t v) { return Put(p, v); }

}   // namespace nb::le
