#include "data/table/Crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define NB_CRC32C_X86 1
#endif

namespace nb {

namespace {

constexpr std::uint32_t kPoly = 0x82F63B78u;   // reflected Castagnoli polynomial

// t[0][i] is the register after byte i alone; t[s][i] is the same after s further zero bytes,
// which lets eight bytes be looked up independently and XORed.
struct Tables {
    std::uint32_t t[8][256];
    constexpr Tables() : t{} {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1u) ? kPoly : 0u);
            t[0][i] = c;
        }
        // Needs t[0] complete, because the low byte of the previous entry may index any place in
        // it.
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
        // The register overlaps only the first four bytes. The first byte has seven more after it,
        // hence t[7]; the last has none, hence t[0].
        const std::uint32_t lo = static_cast<std::uint32_t>(w) ^ c;
        const std::uint32_t hi = static_cast<std::uint32_t>(w >> 32);
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
            t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
    return c;
}

#ifdef NB_CRC32C_X86
// One stream of crc32 instructions waits for each result before the next; three streams over
// three lanes of a block keep the unit busy. The lanes' values are joined by "shifting" a value
// over a lane's length of zero bytes, a linear map kept as four byte tables.
constexpr std::size_t kLane = 8192;

// The target attribute permits the instruction in this function alone, so a caller must have
// checked the processor first.
__attribute__((target("sse4.2"))) std::uint32_t OneStream(const unsigned char* p, std::size_t n, std::uint32_t c) {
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

struct LaneShift {
    std::uint32_t t[4][256];
    __attribute__((target("sse4.2"))) LaneShift() : t{} {
        static const unsigned char zeros[kLane] = {};
        std::uint32_t basis[32];
        // The map is linear over XOR, so 32 runs, one for each register bit, describe it
        // completely.
        for (int b = 0; b < 32; ++b) basis[b] = OneStream(zeros, kLane, std::uint32_t{1} << b);
        for (int i = 0; i < 4; ++i)
            for (std::uint32_t v = 0; v < 256; ++v) {
                // For example, v = 5 in table 1 has bits 0 and 2 set and becomes basis[8] ^
                // basis[10].
                std::uint32_t x = 0;
                for (int bit = 0; bit < 8; ++bit)
                    if ((v >> bit) & 1u) x ^= basis[8 * i + bit];
                t[i][v] = x;
            }
    }
    std::uint32_t operator()(std::uint32_t c) const {
        return t[0][c & 0xFF] ^ t[1][(c >> 8) & 0xFF] ^ t[2][(c >> 16) & 0xFF] ^ t[3][c >> 24];
    }
};

__attribute__((target("sse4.2"))) std::uint32_t Hardware(const unsigned char* p, std::size_t n, std::uint32_t c) {
    // Below 24576 bytes the lane tables are neither needed nor built; the first longer input
    // builds them once.
    if (n >= 3 * kLane) {
        static const LaneShift shift;
        do {
            // Only the first lane carries the incoming register; the others start at zero because
            // the join adds what precedes them.
            std::uint64_t c0 = c, c1 = 0, c2 = 0;
            for (std::size_t i = 0; i < kLane; i += 8) {
                std::uint64_t w0, w1, w2;
                std::memcpy(&w0, p + i, 8);
                std::memcpy(&w1, p + kLane + i, 8);
                std::memcpy(&w2, p + 2 * kLane + i, 8);
                c0 = _mm_crc32_u64(c0, w0);
                c1 = _mm_crc32_u64(c1, w1);
                c2 = _mm_crc32_u64(c2, w2);
            }
            // The first lane's value ends up shifted twice, over the second and the third lane,
            // and the second lane's value once. Swapping these two lines would join the lanes in
            // the wrong order.
            c = shift(static_cast<std::uint32_t>(c0)) ^ static_cast<std::uint32_t>(c1);
            c = shift(c) ^ static_cast<std::uint32_t>(c2);
            p += 3 * kLane;
            n -= 3 * kLane;
        } while (n >= 3 * kLane);
    }
    return OneStream(p, n, c);
}

bool HasSse42() {
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
#endif

}   // namespace

std::uint32_t Crc32cPortable(const void* data, std::size_t size, std::uint32_t crc) {
    return ~Portable(static_cast<const unsigned char*>(data), size, ~crc);
}

std::uint32_t Crc32c(const void* data, std::size_t size, std::uint32_t crc) {
#ifdef NB_CRC32C_X86
    if (HasSse42()) return ~Hardware(static_cast<const unsigned char*>(data), size, ~crc);
#endif
    return Crc32cPortable(data, size, crc);
}

namespace {

// Polynomials modulo the Castagnoli polynomial, bit-reflected as the check value is: bit 31 is
// the coefficient of x^0. The product of a and b:
std::uint32_t MultiplyModP(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t bit = std::uint32_t{1} << 31; bit != 0; bit >>= 1) {
        if (a & bit) product ^= b;
        b = (b & 1u) ? (b >> 1) ^ kPoly : b >> 1;   // b times x
    }
    return product;
}

// x to the power 8 * bytes: the shift that appending that many bytes gives the earlier ones.
std::uint32_t ShiftOfBytes(std::uint64_t bytes) {
    std::uint32_t power = std::uint32_t{1} << 23;    // x^8
    std::uint32_t result = std::uint32_t{1} << 31;   // 1
    for (; bytes != 0; bytes >>= 1) {
        if (bytes & 1u) result = MultiplyModP(result, power);
        power = MultiplyModP(power, power);
    }
    return result;
}

}   // namespace

std::uint32_t Crc32cCombine(std::uint32_t first, std::uint32_t second, std::uint64_t secondSize) {
    // The pre- and post-inversion cancel out: what remains is the first value moved past the
    // second stretch's bytes.
    return MultiplyModP(ShiftOfBytes(secondSize), first) ^ second;
}

bool Crc32cAccelerated() {
#ifdef NB_CRC32C_X86
    return HasSse42();
#else
    return false;
#endif
}

}   // namespace nb
