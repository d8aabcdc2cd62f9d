/*
 * Keeps row numbers in a given order in a counted B+ tree, so that a row's place, the row at a
 * place and a row's neighbours are found without a full scan. Leaves hold the rows and are linked
 * both ways; inner nodes hold for each child its row count, first row and that row's key. where_
 * leads from a row to its leaf, and reads by row climb from there. Callers choose the place of a
 * new row; nothing here compares rows. Inserts split full nodes upwards, erases merge or even out
 * thin ones, and Build replaces the whole tree.
 */
#include "data/table/OrderTree.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace nb {

// The minimum fill is a third, not a half, so the halves of a fresh split can lose rows before
// they need rebalancing: 64 slots split into 32 and 32, and the minimum is 21. An inner node keeps
// at least two children, so a thin node has a sibling to pair with. The smallest sizes allowed, 2
// and 4, still split into halves that meet these minimums.
Tree::Tree(unsigned leafSlots, unsigned fanout)
    : leafCap_(leafSlots), fanout_(fanout), leafMin_(std::max(1u, leafSlots / 3)), innerMin_(std::max(2u, fanout / 3)) {
    if (leafSlots < 2 || leafSlots > kLeafSlots || fanout < 4 || fanout > kFanout)
        throw std::invalid_argument("order tree node sizes out of range");
}

// Requires that the leaf holds x: finding it is the only end of the scan.
std::uint32_t Tree::PosIn(std::uint32_t leaf, std::uint32_t x) const {
    const Leaf& l = leaves_[leaf];
    std::uint32_t i = 0;
    while (l.slot[i] != x) ++i;
    return i;
}

// Restores the children's links back to their parent from place `from` on, after entries were
// shifted or added. `level` is the level of the children, not of the node; leaves are level 0.
void Tree::Renumber(std::uint32_t node, unsigned from, unsigned level) {
    const Inner& in = inners_[node];
    for (unsigned i = from; i < in.n; ++i) SetParent(in.child[i], level, node, i);
}

namespace {

// A node of `pool` from the free ones, else a new one at its end.
template <class Node>
std::uint32_t TakeNode(Chunked<Node>& pool, std::vector<std::uint32_t>& free) {
    // The node freed last is reused first. Nodes are named by index, so ids stay valid while the
    // pool grows.
    if (!free.empty()) {
        const std::uint32_t id = free.back();
        free.pop_back();
        return id;
    }
    // The new node's memory is left unset, so NewLeaf and NewInner must set every header field
    // themselves, as they must for a reused node.
    pool.resize_for_overwrite(pool.size() + 1);
    return static_cast<std::uint32_t>(pool.size() - 1);
}

}   // namespace

std::uint32_t Tree::NewLeaf() {
    const std::uint32_t id = TakeNode(leaves_, freeLeaves_);
    Leaf& l = leaves_[id];
    l.n = l.at = 0;
    l.parent = l.prev = l.next = NIL;
    return id;
}

// The node starts empty because Build appends children at in.n and MoveChildren shifts by the
// count already there.
std::uint32_t Tree::NewInner() {
    const std::uint32_t id = TakeNode(inners_, freeInners_);
    Inner& in = inners_[id];
    in.n = in.at = 0;
    in.parent = NIL;
    return id;
}

// Leaves where_ untouched. Erase has already cleared the entry of the last row when it comes here,
// and Build refills the map itself; only Clear drops the map too.
void Tree::FreeNodes() {
    leaves_.clear();
    inners_.clear();
    freeLeaves_.clear();
    freeInners_.clear();
    root_ = head_ = tail_ = NIL;
    height_ = 0;
    size_ = 0;
    last = NIL;
}

void Tree::Clear() {
    FreeNodes();
    where_.clear();
}

// ---- reading ----------------------------------------------------------------------------

std::uint32_t Tree::Rank(std::uint32_t x) const {
    // The rank counts from 0: the place in the leaf plus, at each level up, the rows of the
    // siblings to the left. Place 3 in the second leaf, after a first leaf of 40 rows, gives 43.
    const std::uint32_t leaf = where_[x];
    std::uint32_t r = PosIn(leaf, x);
    unsigned j = leaves_[leaf].at;
    for (std::uint32_t p = leaves_[leaf].parent; p != NIL; p = inners_[p].parent) {
        const Inner& in = inners_[p];
        for (unsigned i = 0; i < j; ++i) r += in.count[i];
        j = in.at;
    }
    return r;
}

// The inverse of Rank. A place at or past the end gives NIL, and this test also covers the empty
// tree, whose root_ is NIL.
std::uint32_t Tree::Select(std::uint32_t k) const {
    if (k >= size_) return NIL;
    std::uint32_t node = root_;
    for (unsigned level = height_; level > 0; --level) {
        // The scan needs no bound, as k is below the sum of the counts. With counts 40 and 50, k =
        // 43 passes the first child and goes on as 3 in the second.
        const Inner& in = inners_[node];
        unsigned c = 0;
        while (k >= in.count[c]) k -= in.count[c++];
        node = in.child[c];
    }
    return leaves_[node].slot[k];
}

std::uint32_t Tree::Succ(std::uint32_t x) const {
    const std::uint32_t leaf = where_[x];
    const Leaf& l = leaves_[leaf];
    const std::uint32_t i = PosIn(leaf, x);
    if (i + 1 < l.n) return l.slot[i + 1];
    // The neighbouring leaf can be read at once because no leaf stays empty between calls.
    return l.next == NIL ? NIL : leaves_[l.next].slot[0];
}

std::uint32_t Tree::Pred(std::uint32_t x) const {
    const std::uint32_t leaf = where_[x];
    const Leaf& l = leaves_[leaf];
    const std::uint32_t i = PosIn(leaf, x);
    if (i > 0) return l.slot[i - 1];
    return l.prev == NIL ? NIL : leaves_[l.prev].slot[leaves_[l.prev].n - 1];
}

// ---- inserting ---------------------------------------------------------------------------

void Tree::InsertAt(std::uint32_t x, std::uint32_t rank) {
    // The first row needs no descent: one leaf becomes root, head and tail at height 0.
    if (size_ == 0) {
        FreeNodes();
        root_ = head_ = tail_ = NewLeaf();
        InsertInLeaf(root_, 0, x);
        return;
    }
    std::uint32_t node = root_;
    for (unsigned level = height_; level > 0; --level) {
        const Inner& in = inners_[node];
        unsigned c = 0;
        // A place between two children goes to the end of the first.
        while (c + 1 < in.n && rank > in.count[c]) rank -= in.count[c++];
        node = in.child[c];
    }
    InsertInLeaf(node, rank, x);
}

// Needs no rank and no descent, but h must be in the tree. A full leaf is dealt with in
// InsertInLeaf.
void Tree::InsertAfter(std::uint32_t h, std::uint32_t x) {
    const std::uint32_t leaf = where_[h];
    InsertInLeaf(leaf, PosIn(leaf, h) + 1, x);
}

// Moves k rows between two different leaves: opens a gap in the target, copies, then closes the
// gap in the source. The target must have room for them. Only the moved rows change leaf, so only
// their where_ entries are rewritten; the counts and first rows in the parent are left to the
// caller.
void Tree::MoveSlots(std::uint32_t src, unsigned from, unsigned k, std::uint32_t dst, unsigned at) {
    Leaf& s = leaves_[src];
    Leaf& d = leaves_[dst];
    std::memmove(d.slot + at + k, d.slot + at, (d.n - at) * sizeof(std::uint32_t));
    std::memcpy(d.slot + at, s.slot + from, k * sizeof(std::uint32_t));
    std::memmove(s.slot + from, s.slot + from + k, (s.n - from - k) * sizeof(std::uint32_t));
    d.n += k;
    s.n -= k;
    for (unsigned i = at; i < at + k; ++i) where_[d.slot[i]] = dst;
}

// The same move for inner nodes, done on four parallel arrays that must stay in step. `level` is
// that of the two nodes, so their children lie one below.
void Tree::MoveChildren(std::uint32_t src, unsigned from, unsigned k, std::uint32_t dst, unsigned at, unsigned level) {
    Inner& s = inners_[src];
    Inner& d = inners_[dst];
    for (std::uint32_t* a : {d.child, d.count, d.first})
        std::memmove(a + at + k, a + at, (d.n - at) * sizeof(std::uint32_t));
    std::memmove(d.key + at + k, d.key + at, (d.n - at) * sizeof(std::uint64_t));
    std::memcpy(d.child + at, s.child + from, k * sizeof(std::uint32_t));
    std::memcpy(d.count + at, s.count + from, k * sizeof(std::uint32_t));
    std::memcpy(d.first + at, s.first + from, k * sizeof(std::uint32_t));
    std::memcpy(d.key + at, s.key + from, k * sizeof(std::uint64_t));
    for (std::uint32_t* a : {s.child, s.count, s.first})
        std::memmove(a + from, a + from + k, (s.n - from - k) * sizeof(std::uint32_t));
    std::memmove(s.key + from, s.key + from + k, (s.n - from - k) * sizeof(std::uint64_t));
    d.n += k;
    s.n -= k;
    // Both nodes need this after their counts are updated: in the target the moved and shifted
    // children, in the source those that closed the gap.
    Renumber(dst, at, level - 1);
    Renumber(src, from, level - 1);
}

void Tree::InsertInLeaf(std::uint32_t leaf, std::uint32_t pos, std::uint32_t x) {
    // where_ needs x + 1 entries for the write to where_[x] below. x is widened first, so that
    // adding one cannot wrap.
    Grow(std::size_t{x} + 1);
    // The split comes before size_ and the counts above take in x, because Attach works out a new
    // root's left count from size_.
    if (leaves_[leaf].n == leafCap_) {
        SplitLeaf(leaf);
        const std::uint32_t kept = leaves_[leaf].n;
        // A place equal to `kept` stays at the end of the left leaf, so the right one's first row
        // does not change. With 4 rows kept, place 6 becomes 2 in the right leaf and place 4 is
        // appended to the left.
        if (pos > kept) {
            pos -= kept;
            leaf = leaves_[leaf].next;
        }
    }
    Leaf& l = leaves_[leaf];
    std::memmove(l.slot + pos + 1, l.slot + pos, (l.n - pos) * sizeof(std::uint32_t));
    l.slot[pos] = x;
    ++l.n;
    where_[x] = leaf;
    ++size_;
    last = x;
    // Every ancestor counts one row more. x is also the first row of an ancestor's entry as long
    // as each node on the way up is child 0 of its parent.
    bool first = pos == 0;
    unsigned j = l.at;
    for (std::uint32_t p = l.parent; p != NIL; p = inners_[p].parent) {
        Inner& in = inners_[p];
        ++in.count[j];
        if (first) {
            SetFirst(in, j, x);
            first = j == 0;
        }
        j = in.at;
    }
}

void Tree::SplitLeaf(std::uint32_t leaf) {
    // The new leaf is taken before the references are bound, so they do not depend on the pool
    // staying put as it grows.
    const std::uint32_t right = NewLeaf();
    Leaf& l = leaves_[leaf];
    Leaf& r = leaves_[right];
    // The left leaf keeps the smaller half: 9 rows become 4 and 5.
    MoveSlots(leaf, l.n / 2, l.n - l.n / 2, right, 0);
    r.prev = leaf;
    r.next = l.next;
    if (l.next != NIL)
        leaves_[l.next].prev = right;
    else
        tail_ = right;
    l.next = right;
    Attach(leaf, right, r.n, r.slot[0], 0);
}

// Splits a full inner node and hands the right half to Attach, which may split the parent in turn.
// That chain ends at a parent with room or at a new root.
void Tree::SplitInner(std::uint32_t node, unsigned level) {
    const std::uint32_t right = NewInner();
    Inner& in = inners_[node];
    MoveChildren(node, in.n / 2, in.n - in.n / 2, right, 0, level);
    const Inner& r = inners_[right];
    std::uint32_t count = 0;
    for (unsigned i = 0; i < r.n; ++i) count += r.count[i];
    Attach(node, right, count, r.first[0], level);
}

// Enters `right` just after `left` in their parent. `level` is that of the two siblings;
// `rightCount` is the number of rows moved out of `left`.
void Tree::Attach(std::uint32_t left, std::uint32_t right, std::uint32_t rightCount, std::uint32_t rightFirst,
                  unsigned level) {
    std::uint32_t p = ParentOf(left, level);
    if (p == NIL) {
        // A new root above the two.
        p = NewInner();
        Inner& root = inners_[p];
        // `left` was the root, so it holds whatever part of the tree `right` does not.
        std::uint32_t leftCount = size_ - rightCount;
        root.n = 2;
        root.child[0] = left;
        root.count[0] = leftCount;
        SetFirst(root, 0, FirstOf(left, level));
        root.child[1] = right;
        root.count[1] = rightCount;
        SetFirst(root, 1, rightFirst);
        SetParent(left, level, p, 0);
        SetParent(right, level, p, 1);
        root_ = p;
        ++height_;
        return;
    }
    if (inners_[p].n == fanout_) {
        SplitInner(p, level + 1);
        // The split may have moved `left` into the new node, so its parent is read again, and its
        // place below.
        p = ParentOf(left, level);
    }
    Inner& in = inners_[p];
    const unsigned j = AtOf(left, level) + 1;
    for (std::uint32_t* a : {in.child, in.count, in.first})
        std::memmove(a + j + 1, a + j, (in.n - j) * sizeof(std::uint32_t));
    std::memmove(in.key + j + 1, in.key + j, (in.n - j) * sizeof(std::uint64_t));
    in.child[j] = right;
    in.count[j] = rightCount;
    SetFirst(in, j, rightFirst);
    // The entry of `left` still counted the rows of both. The parent's total is unchanged, so
    // nothing higher needs an update.
    in.count[j - 1] -= rightCount;
    ++in.n;
    Renumber(p, j, level);
}

// ---- erasing -----------------------------------------------------------------------------

void Tree::Erase(std::uint32_t x) {
    const std::uint32_t leaf = where_[x];
    Leaf& l = leaves_[leaf];
    const std::uint32_t pos = PosIn(leaf, x);
    std::memmove(l.slot + pos, l.slot + pos + 1, (l.n - pos - 1) * sizeof(std::uint32_t));
    --l.n;
    where_[x] = NIL;
    --size_;
    // `last` names the row inserted most recently and must not outlive it.
    if (last == x) last = NIL;
    // The counts above, and the first row as far as the leaf's was its ancestors' first.
    bool first = pos == 0 && l.n > 0;
    unsigned j = l.at;
    for (std::uint32_t p = l.parent; p != NIL; p = inners_[p].parent) {
        Inner& in = inners_[p];
        --in.count[j];
        if (first) {
            SetFirst(in, j, l.slot[0]);
            first = j == 0;
        }
        j = in.at;
    }
    // An empty tree keeps no nodes, and a leaf that is the root may hold fewer rows than leafMin_,
    // as it has no sibling.
    if (size_ == 0)
        FreeNodes();
    else if (l.n < leafMin_ && height_ > 0)
        RebalanceLeaf(leaf);
}

// Has the same effect as calling Erase(x) on each tree in turn; x must be in every one of them.
void Tree::EraseFromEach(Tree* const* trees, std::size_t n, std::uint32_t x) {
    // Each tree's slot map, then its leaf and the leaf's count in its parent, are fetched for every tree
    // before any is read, then the erases run on lines that have mostly arrived.
    constexpr std::size_t kTogether = 16;
    // Forty trees go in groups of 16, 16 and 8, which limits how much is fetched ahead of its use.
    for (std::size_t from = 0; from < n; from += kTogether) {
        const std::size_t k = std::min(kTogether, n - from);
        Tree* const* t = trees + from;
        for (std::size_t i = 0; i < k; ++i) __builtin_prefetch(&t[i]->where_[x]);
        for (std::size_t i = 0; i < k; ++i) {
            const char* leaf = reinterpret_cast<const char*>(&t[i]->leaves_[t[i]->where_[x]]);
            for (std::size_t line = 0; line < sizeof(Leaf); line += 64) __builtin_prefetch(leaf + line);
        }
        for (std::size_t i = 0; i < k; ++i) {
            const Leaf& leaf = t[i]->leaves_[t[i]->where_[x]];
            if (leaf.parent != NIL) __builtin_prefetch(&t[i]->inners_[leaf.parent].count[leaf.at], 1);
        }
        for (std::size_t i = 0; i < k; ++i) t[i]->Erase(x);
    }
}

// Only takes the entry out. The caller first adds its count to the sibling that took its contents,
// and afterwards puts the node on the free list.
void Tree::RemoveChild(std::uint32_t parent, unsigned at, unsigned level) {
    Inner& in = inners_[parent];
    for (std::uint32_t* a : {in.child, in.count, in.first})
        std::memmove(a + at, a + at + 1, (in.n - at - 1) * sizeof(std::uint32_t));
    std::memmove(in.key + at, in.key + at + 1, (in.n - at - 1) * sizeof(std::uint64_t));
    --in.n;
    Renumber(parent, at, level);
}

void Tree::FixFirstUp(std::uint32_t node, unsigned level) {
    const std::uint32_t f = FirstOf(node, level);
    unsigned j = AtOf(node, level);
    for (std::uint32_t p = ParentOf(node, level); p != NIL; p = inners_[p].parent) {
        Inner& in = inners_[p];
        // Stops once an entry is already right, or after a child other than 0, whose first row is
        // not its parent's.
        if (in.first[j] == f) return;
        SetFirst(in, j, f);
        if (j != 0) return;
        j = in.at;
    }
}

void Tree::RebalanceLeaf(std::uint32_t leaf) {
    const std::uint32_t p = leaves_[leaf].parent;
    Inner& in = inners_[p];
    // a is the left and b the right of two neighbours under the same parent; ja and jb are their
    // places there.
    const auto [ja, jb, a, b] = PairAt(in, leaves_[leaf].at);
    Leaf& la = leaves_[a];
    Leaf& lb = leaves_[b];
    if (la.n + lb.n <= leafCap_ - leafCap_ / 8) {
        // The right one into the left, leaving room for a few rows before the next split.
        MoveSlots(b, 0, lb.n, a, la.n);
        la.next = lb.next;
        if (lb.next != NIL)
            leaves_[lb.next].prev = a;
        else
            tail_ = a;
        // Must precede RemoveChild, which overwrites the entry at jb.
        in.count[ja] += in.count[jb];
        RemoveChild(p, jb, 0);
        freeLeaves_.push_back(b);
        FixFirstUp(a, 0);
        // The root may go down to two children, other nodes to innerMin_.
        if (p == root_ ? in.n == 1 : in.n < innerMin_) RebalanceInner(p, 1);
        return;
    }
    // Rows from the fuller one, so that both hold about half.
    const unsigned half = (la.n + lb.n) / 2;
    if (la.n < half)
        MoveSlots(b, 0, half - la.n, a, la.n);
    else
        MoveSlots(a, half, la.n - half, b, 0);
    in.count[ja] = la.n;
    in.count[jb] = lb.n;
    SetFirst(in, jb, lb.slot[0]);
    FixFirstUp(a, 0);
}

void Tree::RebalanceInner(std::uint32_t node, unsigned level) {
    // The callers bring the root here only when one child is left. This is the one place where an
    // erase lowers the tree.
    if (level == height_) {
        // A root with one child gives way to it.
        const std::uint32_t child = inners_[node].child[0];
        SetParent(child, level - 1, NIL, 0);
        root_ = child;
        --height_;
        freeInners_.push_back(node);
        return;
    }
    const std::uint32_t p = inners_[node].parent;
    Inner& in = inners_[p];
    const auto [ja, jb, a, b] = PairAt(in, inners_[node].at);
    Inner& na = inners_[a];
    Inner& nb = inners_[b];
    // Unlike leaves, inner nodes merge even if the result is full.
    if (na.n + nb.n <= fanout_) {
        MoveChildren(b, 0, nb.n, a, na.n, level);
        in.count[ja] += in.count[jb];
        RemoveChild(p, jb, level);
        freeInners_.push_back(b);
        FixFirstUp(a, level);
        if (p == root_ ? in.n == 1 : in.n < innerMin_) RebalanceInner(p, level + 1);
        return;
    }
    const unsigned half = (na.n + nb.n) / 2;
    if (na.n < half)
        MoveChildren(b, 0, half - na.n, a, na.n, level);
    else
        MoveChildren(a, half, na.n - half, b, 0, level);
    std::uint32_t ca = 0;
    for (unsigned i = 0; i < na.n; ++i) ca += na.count[i];
    // The right node gains what the left one lost, so this must use the old left count. If the
    // left gained, the unsigned difference wraps and the sum still comes out right: 300 + (100 -
    // 160) = 240.
    in.count[jb] += in.count[ja] - ca;
    in.count[ja] = ca;
    in.first[jb] = nb.first[0];
    in.key[jb] = nb.key[0];
    FixFirstUp(a, level);
}

// ---- building ----------------------------------------------------------------------------

void Tree::Build(const std::vector<std::uint32_t>& sorted) {
    FreeNodes();
    const std::size_t n = sorted.size();
    std::size_t need = where_.size();
    for (std::uint32_t s : sorted) need = std::max<std::size_t>(need, std::size_t{s} + 1);
    // The map may be longer than n from earlier use or because of gaps in the row numbers; the
    // entries of absent rows must then be NIL. Rows 5 and 1 need 6 entries, while 2, 0 and 1 fill
    // all 3.
    if (need > n)
        where_.assign(need, NIL);
    else
        where_.resize_for_overwrite(need);   // every slot is among the rows given
    if (n == 0) return;
    // Leaves filled evenly, with room for a few rows each, then each level above them the same.
    auto groups = [](std::size_t items, std::size_t fill) { return (items + fill - 1) / fill; };
    // A leaf of 64 slots is filled to at most 60: 1000 rows make 17 leaves.
    const std::size_t leafCount = groups(n, leafCap_ - leafCap_ / 16);
    // What the level above has to record about a finished node.
    struct Child {
        std::uint32_t id, count, first;
        std::uint64_t key;
    };
    std::vector<Child> level(leafCount);
    // The slots' places in the map lie scattered: the one some rows ahead is fetched early.
    constexpr std::size_t kAhead = 16;
    std::size_t at = 0;
    for (std::size_t g = 0; g < leafCount; ++g) {
        const std::uint32_t id = NewLeaf();
        Leaf& l = leaves_[id];
        // Multiplying before dividing spreads the remainder, so these leaves get 58 or 59 rows,
        // and no thin one is left at the end.
        const std::size_t end = n * (g + 1) / leafCount;
        l.n = static_cast<std::uint32_t>(end - at);
        // The neighbours' ids are id - 1 and id + 1 because FreeNodes emptied the pool and the
        // free list, so new leaves are numbered in sequence.
        l.prev = g == 0 ? NIL : id - 1;
        l.next = g + 1 == leafCount ? NIL : id + 1;
        for (std::uint32_t i = 0; at < end; ++at, ++i) {
            if (at + kAhead < n) __builtin_prefetch(&where_[sorted[at + kAhead]], 1);
            l.slot[i] = sorted[at];
            where_[sorted[at]] = id;
        }
        level[g] = {id, l.n, l.slot[0], KeyOfRow(l.slot[0])};
    }
    head_ = level.front().id;
    tail_ = level.back().id;
    unsigned height = 0;
    // Each round groups the nodes of one level under new parents until a single node, the root, is
    // left. `height` is the level of the nodes being grouped.
    while (level.size() > 1) {
        const std::size_t count = groups(level.size(), fanout_ - fanout_ / 8);
        std::vector<Child> up(count);
        std::size_t from = 0;
        for (std::size_t g = 0; g < count; ++g) {
            const std::uint32_t id = NewInner();
            Inner& in = inners_[id];
            const std::size_t end = level.size() * (g + 1) / count;
            std::uint32_t rows = 0;
            for (; from < end; ++from) {
                const Child& c = level[from];
                in.child[in.n] = c.id;
                in.count[in.n] = c.count;
                in.first[in.n] = c.first;
                in.key[in.n] = c.key;
                ++in.n;
                SetParent(c.id, height, id, in.n - 1);
                rows += c.count;
            }
            up[g] = {id, rows, in.first[0], in.key[0]};
        }
        level.swap(up);
        ++height;
    }
    root_ = level.front().id;
    height_ = height;
    size_ = static_cast<std::uint32_t>(n);
}

// ---- checking ----------------------------------------------------------------------------

std::string Tree::VerifyNode(std::uint32_t node, unsigned level, std::uint32_t parent, std::uint32_t& count,
                             std::uint32_t& firstRow, std::vector<std::uint32_t>& leaves) const {
    const bool isRoot = parent == NIL;
    if (ParentOf(node, level) != parent || (parent != NIL && inners_[parent].child[AtOf(node, level)] != node))
        return "a node's parent link is wrong";
    if (level == 0) {
        const Leaf& l = leaves_[node];
        if (l.n == 0 || l.n > leafCap_) return "a leaf holds too many or no rows";
        if (!isRoot && l.n < leafMin_) return "a leaf is too empty";
        for (unsigned i = 0; i < l.n; ++i)
            if (l.slot[i] >= where_.size() || where_[l.slot[i]] != node) return "the slot map misplaces a row";
        count = l.n;
        firstRow = l.slot[0];
        leaves.push_back(node);
        return {};
    }
    const Inner& in = inners_[node];
    if (in.n > fanout_ || in.n < (isRoot ? 2u : innerMin_)) return "an inner node has too many or too few children";
    count = 0;
    for (unsigned i = 0; i < in.n; ++i) {
        std::uint32_t c = 0, f = NIL;
        std::string fault = VerifyNode(in.child[i], level - 1, node, c, f, leaves);
        if (!fault.empty()) return fault;
        if (c != in.count[i]) return "an inner node miscounts a child";
        if (f != in.first[i]) return "an inner node names a child's first row wrongly";
        if (in.key[i] != KeyOfRow(f)) return "an inner node holds a wrong key";
        count += c;
    }
    firstRow = in.first[0];
    return {};
}

// Checks the structure: links, fill, counts, first rows, keys and the slot map. It does not
// compare rows with one another, so a wrong order goes unnoticed.
std::string Tree::Verify() const {
    if (size_ == 0) return root_ == NIL && head_ == NIL && tail_ == NIL ? std::string{} : "an empty tree holds nodes";
    std::uint32_t count = 0, firstRow = NIL;
    std::vector<std::uint32_t> leaves;
    std::string fault = VerifyNode(root_, height_, NIL, count, firstRow, leaves);
    if (!fault.empty()) return fault;
    if (count != size_) return "the tree miscounts its rows";
    if (leaves.front() != head_ || leaves.back() != tail_) return "the first or last leaf is wrong";
    // The leaves found by descent give the order that the links must repeat, with NIL at both
    // ends.
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        const Leaf& l = leaves_[leaves[i]];
        if (l.prev != (i == 0 ? NIL : leaves[i - 1]) || l.next != (i + 1 == leaves.size() ? NIL : leaves[i + 1]))
            return "the leaves' links are wrong";
    }
    // Each row in a leaf is known to map to that leaf, so a surplus here means entries left behind
    // for erased rows. A row held twice in one leaf would show as a shortfall.
    std::size_t mapped = 0;
    for (std::size_t s = 0; s < where_.size(); ++s) mapped += where_[s] != NIL;
    if (mapped != size_) return "the slot map holds rows that are not in the tree";
    return {};
}

}   // namespace nb
