#pragma once
// The store file's record layout spelled out on its own, so that the tests take store images
// apart and put them together without the program's reader and writer: record k is a
// little-endian 32-bit length and the packets of tables 0..k.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nbtest {

inline std::uint32_t Le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + static_cast<size_t>(i)])) << (8 * i);
    return v;
}

inline void PutLe32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Offsets of the first `records` records (of their length fields) and where the last one ends.
inline std::vector<std::size_t> RecordOffsets(const std::string& img, int records = 14) {
    std::vector<std::size_t> at{0};
    for (int k = 0; k < records; ++k) at.push_back(at.back() + 4 + Le32(img, at.back()));
    return at;
}

// The packets of a store image, in table order.
inline std::vector<std::string> Packets(const std::string& img, int records = 14) {
    std::vector<std::string> out;
    std::size_t at = 0, prev = 0;
    for (int k = 0; k < records; ++k) {
        const std::size_t len = Le32(img, at);
        out.push_back(img.substr(at + 4 + prev, len - prev));
        at += 4 + len;
        prev = len;
    }
    return out;
}

// A store image of one record a packet.
inline std::string StoreOf(const std::vector<std::string>& packets) {
    std::string img, buffer;
    for (const std::string& p : packets) {
        buffer += p;
        std::string len(4, '\0');
        PutLe32(len, 0, static_cast<std::uint32_t>(buffer.size()));
        img += len + buffer;
    }
    return img;
}

}   // namespace nbtest
