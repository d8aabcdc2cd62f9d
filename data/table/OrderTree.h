#pragma once
// The orders over a row store: counted B-trees of slot numbers. Used only by the table component
// and its tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/table/Blocks.h"

namespace nb {

constexpr std::uint32_t NIL = 0xFFFFFFFFu;

// Where element i of a chunked array lives: chunk c holds 64 << c elements and starts at
// 64 * (2^c - 1), so small tables stay small and a large one has a few dozen chunks.
struct ChunkPos {
    std::size_t chunk, offset;
    static ChunkPos Of(std::size_t i) {
        const std::size_t q = (i >> 6) + 1;
        const std::size_t c = static_cast<std::size_t>(63 - __builtin_clzll(q));
        return {c, i - (((std::size_t{1} << c) - 1) << 6)};
    }
    static std::size_t Capacity(std::size_t chunks) { return ((std::size_t{1} << chunks) - 1) << 6; }
    static std::size_t SizeOf(std::size_t chunk) { return std::size_t{64} << chunk; }
};

// A growable array kept in chunks: growing never moves or copies what is there, so the first
// new row of a million-row table costs what any other new row costs. Elements up to size() are
// always set: resize gives new ones `blank`, resize_for_overwrite leaves them to the caller.
template <class T>
class Chunked {
public:
    T& operator[](std::size_t i) {
        ChunkPos p = ChunkPos::Of(i);
        return chunks_[p.chunk][p.offset];
    }
    const T& operator[](std::size_t i) const {
        ChunkPos p = ChunkPos::Of(i);
        return chunks_[p.chunk][p.offset];
    }
    std::size_t size() const { return size_; }
    void resize(std::size_t n, const T& blank = T{}) {
        const std::size_t old = size_;
        resize_for_overwrite(n);
        for (std::size_t i = old; i < n; ++i) (*this)[i] = blank;
    }
    // Grows to n elements whose new ones the caller sets before reading them.
    void resize_for_overwrite(std::size_t n) {
        while (ChunkPos::Capacity(chunks_.size()) < n) chunks_.emplace_back(ChunkPos::SizeOf(chunks_.size()));
        size_ = n;
    }
    void push_back(const T& v) {
        resize_for_overwrite(size_ + 1);
        (*this)[size_ - 1] = v;
    }
    void assign(std::size_t n, const T& v) {
        resize_for_overwrite(n);
        for (std::size_t i = 0; i < n; ++i) (*this)[i] = v;
    }
    void clear() {
        chunks_.clear();
        size_ = 0;
    }

private:
    std::vector<Block<T>> chunks_;
    std::size_t size_ = 0;
};

// What a descent of a keyed order looks for as a key (see Tree::KeyBy): every row of a smaller
// key lies before the place, every row of a greater one after it.
struct OrderProbe {
    bool on = false;
    std::uint64_t key = 0;
};

// An order over the store: positional (the stored order) when `fields` is empty, otherwise
// by the fields and then by the rows' creation sequence. A B-tree whose leaves hold the slots in
// order and whose inner nodes count the rows below each child and name the first row of each;
// a map from slot to leaf finds a row's place. Rank, select and the keyed descents touch a few
// nodes of some cache lines each; the neighbour steps mostly stay in one leaf.
class Tree {
public:
    static constexpr unsigned kLeafSlots = 59;   // a leaf takes four cache lines
    static constexpr unsigned kFanout = 32;      // an inner node about ten
    // What an order takes per row, for a load's reckoning: its place in the map and, with some
    // room to spare, in a leaf.
    static constexpr std::size_t kRowBytes = 2 * sizeof(std::uint32_t) + sizeof(std::uint32_t) / 2;

    // Smaller nodes than the standard ones make every edge case of the nodes show with few rows.
    explicit Tree(unsigned leafSlots = kLeafSlots, unsigned fanout = kFanout);

    std::vector<int> fields;
    std::string key;   // field names joined by ';'
    // The row inserted last: rows added one after another mostly go right after it.
    std::uint32_t last = NIL;
    bool built = false;   // false: made ready by a load's plan, rows not sorted in yet

    std::uint32_t Size() const { return size_; }
    bool Holds(std::uint32_t x) const { return x < where_.size() && where_[x] != NIL; }
    std::uint32_t Rank(std::uint32_t x) const;
    std::uint32_t Select(std::uint32_t k) const;   // NIL when out of range
    std::uint32_t Succ(std::uint32_t x) const;     // NIL after the last
    std::uint32_t Pred(std::uint32_t x) const;     // NIL before the first
    std::uint32_t First() const { return head_ == NIL ? NIL : leaves_[head_].slot[0]; }
    std::uint32_t Last() const { return tail_ == NIL ? NIL : leaves_[tail_].slot[leaves_[tail_].n - 1]; }
    void InsertAt(std::uint32_t x, std::uint32_t rank);
    // x right after h, which is in the order.
    void InsertAfter(std::uint32_t h, std::uint32_t x);
    void Erase(std::uint32_t x);
    // Erase(x) in each of the trees, their first steps taken side by side so that the cache
    // misses of different trees overlap instead of following one another.
    static void EraseFromEach(Tree* const* trees, std::size_t n, std::uint32_t x);
    // The order of `sorted`, slots already in order, and of no other rows, built in O(n). The
    // slot map keeps its size, or grows to hold every slot given.
    void Build(const std::vector<std::uint32_t>& sorted);
    // No rows, and nothing held for them.
    void Clear();
    // Room in the slot map for slots below `slots`.
    void Grow(std::size_t slots) {
        if (where_.size() < slots) where_.resize(slots, NIL);
    }

    // For an order led by a number or a date: `keyOf(context, field, slot)` gives a row's value of
    // that field as 64 bits that order as the field does. Each child's first row has its key
    // beside it, so that a descent by a key decides most steps without reading a row. Set before
    // rows come in; it stays through Clear.
    using KeyOf = std::uint64_t (*)(const void* context, int field, std::uint32_t slot);
    void KeyBy(KeyOf keyOf, const void* context, int field) {
        keyOf_ = keyOf;
        keyContext_ = context;
        keyField_ = field;
    }
    bool Keyed() const { return keyOf_ != nullptr; }
    using Probe = OrderProbe;

    // The keyed descents. `before(slot)` holds for a first stretch of the order and for no row
    // after it; `cmp(slot)` tells whether a row lies before (< 0), in (0) or after (> 0) a stretch.
    // The rank of the first row for which `before` does not hold.
    template <class Before>
    std::uint32_t PartitionPoint(Before before, Probe probe = {}) const {
        return Find(before, probe).rank;
    }
    // x at the first place where `before` does not hold.
    template <class Before>
    void InsertBy(std::uint32_t x, Before before, Probe probe = {});
    // The stretch's ranks [lo, hi), and its first row (NIL when it is empty).
    template <class Cmp>
    std::uint32_t EqualRange(Cmp cmp, std::uint32_t& lo, std::uint32_t& hi, Probe probe = {}) const;

    // The first fault in the tree's links, counts, bounds or fill, or an empty text.
    std::string Verify() const;
    unsigned Height() const { return height_; }   // inner levels above the leaves

private:
    // Each node knows its parent and its place among the parent's children, so that the climbs
    // from a row to the root search no node.
    struct Leaf {
        std::uint32_t n, parent, at, prev, next;
        std::uint32_t slot[kLeafSlots];
    };
    struct Inner {
        std::uint32_t n, parent, at;
        std::uint32_t child[kFanout];
        std::uint32_t count[kFanout];   // rows below each child
        std::uint32_t first[kFanout];   // the first row below each child
        std::uint64_t key[kFanout];     // its key, when the order is keyed
    };
    struct Place {
        std::uint32_t leaf, pos, rank;
    };

    KeyOf keyOf_ = nullptr;
    const void* keyContext_ = nullptr;
    int keyField_ = 0;
    Chunked<std::uint32_t> where_;   // per slot: its leaf, NIL when it is not in the order
    Chunked<Leaf> leaves_;
    Chunked<Inner> inners_;
    std::vector<std::uint32_t> freeLeaves_, freeInners_;
    std::uint32_t root_ = NIL, head_ = NIL, tail_ = NIL;
    unsigned height_ = 0;
    std::uint32_t size_ = 0;
    unsigned leafCap_, fanout_;
    unsigned leafMin_, innerMin_;

    template <class Before>
    Place Find(Before before, Probe probe) const;
    std::uint64_t KeyOfRow(std::uint32_t slot) const { return keyOf_ ? keyOf_(keyContext_, keyField_, slot) : 0; }
    void SetFirst(Inner& in, unsigned j, std::uint32_t row) {
        in.first[j] = row;
        in.key[j] = KeyOfRow(row);
    }
    std::uint32_t PosIn(std::uint32_t leaf, std::uint32_t x) const;
    std::uint32_t ParentOf(std::uint32_t node, unsigned level) const {
        return level == 0 ? leaves_[node].parent : inners_[node].parent;
    }
    std::uint32_t AtOf(std::uint32_t node, unsigned level) const {
        return level == 0 ? leaves_[node].at : inners_[node].at;
    }
    void SetParent(std::uint32_t node, unsigned level, std::uint32_t parent, std::uint32_t at) {
        if (level == 0) {
            leaves_[node].parent = parent;
            leaves_[node].at = at;
        } else {
            inners_[node].parent = parent;
            inners_[node].at = at;
        }
    }
    // Tells the children of inner `node` from `from` on, at `level`, where they are.
    void Renumber(std::uint32_t node, unsigned from, unsigned level);
    std::uint32_t FirstOf(std::uint32_t node, unsigned level) const {
        return level == 0 ? leaves_[node].slot[0] : inners_[node].first[0];
    }
    std::uint32_t NewLeaf();
    std::uint32_t NewInner();
    void InsertInLeaf(std::uint32_t leaf, std::uint32_t pos, std::uint32_t x);
    void SplitLeaf(std::uint32_t leaf);
    void SplitInner(std::uint32_t node, unsigned level);
    // Hangs `right`, just split off `left` at `level`, after it in their parent.
    void Attach(std::uint32_t left, std::uint32_t right, std::uint32_t rightCount, std::uint32_t rightFirst,
                unsigned level);
    void RemoveChild(std::uint32_t parent, unsigned at, unsigned level);
    // The child at place j of `in` and a neighbour, the left one first, with their places.
    struct Pair {
        unsigned ja, jb;
        std::uint32_t a, b;
    };
    static Pair PairAt(const Inner& in, unsigned j) {
        const unsigned ja = j + 1 < in.n ? j : j - 1;
        return {ja, ja + 1, in.child[ja], in.child[ja + 1]};
    }
    void RebalanceLeaf(std::uint32_t leaf);
    void RebalanceInner(std::uint32_t node, unsigned level);
    // Moves the children [from, from + k) of inner `src` to inner `dst` at `at`.
    void MoveChildren(std::uint32_t src, unsigned from, unsigned k, std::uint32_t dst, unsigned at, unsigned level);
    void MoveSlots(std::uint32_t src, unsigned from, unsigned k, std::uint32_t dst, unsigned at);
    // Sets the first row of `node` in its ancestors, as far as it is their first.
    void FixFirstUp(std::uint32_t node, unsigned level);
    void FreeNodes();
    std::string VerifyNode(std::uint32_t node, unsigned level, std::uint32_t parent, std::uint32_t& count,
                           std::uint32_t& firstRow, std::vector<std::uint32_t>& leaves) const;
};

template <class Before>
Tree::Place Tree::Find(Before before, Probe probe) const {
    if (size_ == 0) return {NIL, 0, 0};
    const bool keyed = probe.on && keyOf_;
    std::uint32_t node = root_, rank = 0;
    for (unsigned level = height_; level > 0; --level) {
        const Inner& in = inners_[node];
        // The last child whose first row lies before the place: those before it lie wholly
        // before, and the place is in it or at its end.
        unsigned lo = 1, hi = in.n;
        while (lo < hi) {
            const unsigned mid = (lo + hi) / 2;
            if (keyed && in.key[mid] != probe.key ? in.key[mid] < probe.key : before(in.first[mid]))
                lo = mid + 1;
            else
                hi = mid;
        }
        const unsigned c = lo - 1;
        for (unsigned i = 0; i < c; ++i) rank += in.count[i];
        node = in.child[c];
    }
    const Leaf& leaf = leaves_[node];
    unsigned lo = 0, hi = leaf.n;
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (before(leaf.slot[mid]))
            lo = mid + 1;
        else
            hi = mid;
    }
    return {node, lo, rank + lo};
}

template <class Before>
void Tree::InsertBy(std::uint32_t x, Before before, Probe probe) {
    if (size_ == 0) {
        InsertAt(x, 0);
        return;
    }
    const Place p = Find(before, probe);
    InsertInLeaf(p.leaf, p.pos, x);
}

template <class Cmp>
std::uint32_t Tree::EqualRange(Cmp cmp, std::uint32_t& lo, std::uint32_t& hi, Probe probe) const {
    const Place from = Find([&](std::uint32_t s) { return cmp(s) < 0; }, probe);
    lo = from.rank;
    if (size_ == 0 || from.rank == size_) {
        hi = lo;
        return NIL;
    }
    const Leaf& leaf = leaves_[from.leaf];
    const std::uint32_t first = from.pos < leaf.n ? leaf.slot[from.pos] : leaves_[leaf.next].slot[0];
    if (cmp(first) != 0) {
        hi = lo;
        return NIL;
    }
    // Most stretches are a few rows: their end is found next to their start, in the same leaf,
    // without a second descent.
    constexpr std::uint32_t kNear = 8;
    for (std::uint32_t i = from.pos + 1; i < leaf.n && i <= from.pos + kNear; ++i)
        if (cmp(leaf.slot[i]) > 0) {
            hi = lo + (i - from.pos);
            return first;
        }
    hi = Find([&](std::uint32_t s) { return cmp(s) <= 0; }, probe).rank;
    return first;
}

}   // namespace nb
