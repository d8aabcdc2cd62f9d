#pragma once
// Raw storage for the row store's chunks. The memory is not cleared: the containers set each
// element before it is first read, so a load that overwrites every row never pays for a clearing
// pass, and pages past the rows in use are never touched. Large blocks are mapped on their own,
// aligned for huge pages and marked for them where the system offers them.

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace nb {

namespace blocks {
void* Take(std::size_t bytes);
void Give(void* p, std::size_t bytes) noexcept;
}   // namespace blocks

// An array of n elements of a trivial type, uninitialized.
template <class T>
class Block {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);

public:
    Block() = default;
    explicit Block(std::size_t n) : p_(static_cast<T*>(blocks::Take(n * sizeof(T)))), n_(n) {}
    Block(Block&& o) noexcept : p_(o.p_), n_(o.n_) {
        o.p_ = nullptr;
        o.n_ = 0;
    }
    Block& operator=(Block&& o) noexcept {
        if (this != &o) {
            Reset();
            p_ = o.p_;
            n_ = o.n_;
            o.p_ = nullptr;
            o.n_ = 0;
        }
        return *this;
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { Reset(); }

    T* get() const { return p_; }
    T& operator[](std::size_t i) const { return p_[i]; }

private:
    void Reset() noexcept {
        if (p_) blocks::Give(p_, n_ * sizeof(T));
        p_ = nullptr;
        n_ = 0;
    }
    T* p_ = nullptr;
    std::size_t n_ = 0;
};

}   // namespace nb
