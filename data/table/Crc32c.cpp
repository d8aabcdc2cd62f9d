#include "Crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define NB_CRC32C_X86 1
#endif

namespace nb {

namespace {

constexpr std::uint32_t kPoly = 0x82F63B78u;   // reflected Castagnoli polynomial

struct Tables {
    std::uint32_t t[8][256];
    constexpr Tables() : t{} {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1u) ? kPoly : 0u);
            t[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i)
            for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};

constexpr Tables kTables{};

std::uint32_t Portable(const unsigned char* p, std::size_t n, std::uint32_t c) {
    const auto& t = kTables.t;
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);   // the packet bytes are little-endian on every machine we build for
        const std::uint32_t lo = static_cast<std::uint32_t>(w) ^ c;
        const std::uint32_t hi = static_cast<std::uint32_t>(w >> 32);
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
    return c;
}

#ifdef NB_CRC32C_X86
__attribute__((target("sse4.2"))) std::uint32_t Hardware(const unsigned char* p, std::size_t n, std::uint32_t c) {
    std::uint64_t c64 = c;
    while (n >= 32) {
        std::uint64_t w[4];
        std::memcpy(w, p, 32);
        c64 = _mm_crc32_u64(c64, w[0]);
        c64 = _mm_crc32_u64(c64, w[1]);
        c64 = _mm_crc32_u64(c64, w[2]);
        c64 = _mm_crc32_u64(c64, w[3]);
        p += 32;
        n -= 32;
    }
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        c64 = _mm_crc32_u64(c64, w);
        p += 8;
        n -= 8;
    }
    std::uint32_t c32 = static_cast<std::uint32_t>(c64);
    while (n--) c32 = _mm_crc32_u8(c32, *p++);
    return c32;
}

bool HasSse42() {
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
#endif

} // namespace

std::uint32_t Crc32cPortable(const void* data, std::size_t size, std::uint32_t crc) {
    return ~Portable(static_cast<const unsigned char*>(data), size, ~crc);
}

std::uint32_t Crc32c(const void* data, std::size_t size, std::uint32_t crc) {
#ifdef NB_CRC32C_X86
    if (HasSse42()) return ~Hardware(static_cast<const unsigned char*>(data), size, ~crc);
#endif
    return Crc32cPortable(data, size, crc);
}

bool Crc32cAccelerated() {
#ifdef NB_CRC32C_X86
    return HasSse42();
#else
    return false;
#endif
}

} // namespace nb
