#pragma once
// The bytes of a table's data packet as a load reads them, and the check of a packet's check
// value. Standard library only.

#include <cstddef>
#include <string_view>

namespace nb {

// What the check value of a packet says: a version 2 packet whose CRC-32C holds or fails, a
// version 1 packet (written before packets carried one), or bytes that are not a packet at all.
enum class PacketCheck { Good, Failed, Unchecked, NotAPacket };
PacketCheck CheckPacket(std::string_view packet);

// The bytes of one packet for a load: in memory, or read from a file a stretch at a time.
class PacketSource {
public:
    virtual ~PacketSource() = default;
    virtual std::size_t Size() const = 0;
    // The n bytes from `offset` on, into dst; throws std::runtime_error when they cannot be read.
    virtual void ReadAt(std::size_t offset, char* dst, std::size_t n) = 0;
    // Every byte, when they are in memory already (then ReadAt is never needed); else nullptr.
    virtual const char* InMemory() const { return nullptr; }
    // How many bytes a load reads at a time.
    virtual std::size_t Stretch() const { return std::size_t{1} << 20; }
};

class MemoryPacket : public PacketSource {
public:
    explicit MemoryPacket(std::string_view bytes) : bytes_(bytes) {}
    std::size_t Size() const override { return bytes_.size(); }
    void ReadAt(std::size_t offset, char* dst, std::size_t n) override;
    const char* InMemory() const override { return bytes_.data(); }

private:
    std::string_view bytes_;
};

}   // namespace nb
