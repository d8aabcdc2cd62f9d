// The orders' B-tree on its own, with small nodes so that a few hundred rows make several levels,
// splits and merges: every step against a plain vector of the slots in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "data/table/OrderTree.h"

using namespace nb;

namespace {

// Rank, select and the neighbour steps of every row, and the ends, as the model has them.
void ExpectSameOrder(const Tree& t, const std::vector<std::uint32_t>& model) {
    ASSERT_EQ(t.Verify(), "");
    ASSERT_EQ(t.Size(), model.size());
    EXPECT_EQ(t.First(), model.empty() ? NIL : model.front());
    EXPECT_EQ(t.Last(), model.empty() ? NIL : model.back());
    EXPECT_EQ(t.Select(static_cast<std::uint32_t>(model.size())), NIL);
    for (std::uint32_t i = 0; i < model.size(); ++i) {
        const std::uint32_t x = model[i];
        ASSERT_EQ(t.Rank(x), i);
        ASSERT_EQ(t.Select(i), x);
        ASSERT_EQ(t.Succ(x), i + 1 < model.size() ? model[i + 1] : NIL);
        ASSERT_EQ(t.Pred(x), i > 0 ? model[i - 1] : NIL);
    }
}

struct NodeSizes {
    unsigned leaf, fanout;
};
const NodeSizes kSizes[] = {{2, 4}, {4, 4}, {5, 7}, {Tree::kLeafSlots, Tree::kFanout}};

}   // namespace

TEST(OrderTree, RandomEditsKeepEveryPlaceOfAPlainList) {
    // Inserts by rank and after a row, erases, a fresh build of what is there now and then, and
    // runs that empty the tree and fill it again.
    for (const NodeSizes& n : kSizes) {
        SCOPED_TRACE(testing::Message() << n.leaf << "/" << n.fanout);
        constexpr std::uint32_t kSlots = 400;
        Tree t(n.leaf, n.fanout);
        std::vector<std::uint32_t> model, free;
        for (std::uint32_t s = kSlots; s-- > 0;) free.push_back(s);
        std::mt19937 rng(17);
        unsigned tallest = 0;
        bool emptied = false;
        for (int step = 0; step < 4000; ++step) {
            const unsigned op = rng() % 100;
            // Long stretches of growth and of shrinking, so the tree climbs and falls by levels.
            const bool growing = (step / 500) % 2 == 0;
            if (!free.empty() && (model.empty() || op < (growing ? 70u : 15u))) {
                const std::uint32_t x = free.back();
                free.pop_back();
                if (!model.empty() && rng() % 2) {
                    const std::size_t after = rng() % model.size();
                    t.InsertAfter(model[after], x);
                    model.insert(model.begin() + static_cast<std::ptrdiff_t>(after + 1), x);
                } else {
                    const std::size_t at = rng() % (model.size() + 1);
                    t.InsertAt(x, static_cast<std::uint32_t>(at));
                    model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), x);
                }
            } else if (op < 99) {
                const std::size_t at = rng() % model.size();
                t.Erase(model[at]);
                free.push_back(model[at]);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
                emptied = emptied || model.empty();
            } else {
                t.Build(model);
            }
            tallest = std::max(tallest, t.Height());
            ASSERT_EQ(t.Verify(), "") << "step " << step;
            ASSERT_EQ(t.Size(), model.size());
            if (step % 97 == 0) ExpectSameOrder(t, model);
        }
        ExpectSameOrder(t, model);
        while (!model.empty()) {   // down to nothing from the front, the back and the middle
            const std::size_t at = model.size() % 3 == 0   ? 0
                                   : model.size() % 3 == 1 ? model.size() - 1
                                                           : model.size() / 2;
            t.Erase(model[at]);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            ASSERT_EQ(t.Verify(), "");
        }
        ExpectSameOrder(t, model);
        EXPECT_TRUE(emptied);
        if (n.leaf < 10) { EXPECT_GE(tallest, 3u); }
    }
}

TEST(OrderTree, BuiltTreesOfEverySizeTakeEditsAtBothEnds) {
    // Around the sizes where leaves and inner levels fill up.
    for (const NodeSizes& n : kSizes) {
        for (const std::uint32_t rows : {0u, 1u, 2u, 3u, 4u, 5u, 16u, 17u, 60u, 61u, 300u, 2600u}) {
            SCOPED_TRACE(testing::Message() << n.leaf << "/" << n.fanout << " rows " << rows);
            std::vector<std::uint32_t> model(rows);
            for (std::uint32_t i = 0; i < rows; ++i) model[i] = (i * 7919u) % rows;   // scattered slots
            Tree t(n.leaf, n.fanout);
            t.Build(model);
            ExpectSameOrder(t, model);
            t.InsertAt(rows, 0);
            model.insert(model.begin(), rows);
            t.InsertAfter(model.back(), rows + 1);
            model.push_back(rows + 1);
            ExpectSameOrder(t, model);
            for (int i = 0; i < 6 && !model.empty(); ++i) {
                const std::size_t at = i % 2 ? model.size() - 1 : 0;
                t.Erase(model[at]);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            }
            ExpectSameOrder(t, model);
        }
    }
}

TEST(OrderTree, KeyedDescentsFindTheStretchOfEveryKey) {
    // Rows ordered by a small key and then by slot, many rows to a key; every key's stretch,
    // keys below, between and above the rows held among them, in the tree as edited and as built.
    // Once with the keys kept in the nodes, once without.
    for (const NodeSizes& n : kSizes)
        for (const bool keyed : {false, true}) {
            SCOPED_TRACE(testing::Message() << n.leaf << "/" << n.fanout << (keyed ? " keyed" : ""));
            constexpr std::uint32_t kRows = 600;
            std::vector<int> key(kRows);
            std::mt19937 rng(23);
            for (int& k : key) k = 2 * static_cast<int>(rng() % 40);   // even keys only
            auto less = [&](std::uint32_t a, std::uint32_t b) { return key[a] != key[b] ? key[a] < key[b] : a < b; };
            Tree t(n.leaf, n.fanout);
            if (keyed)
                t.KeyBy(
                    [](const void* keys, int, std::uint32_t s) {
                        return static_cast<std::uint64_t>((*static_cast<const std::vector<int>*>(keys))[s]);
                    },
                    &key, 0);
            auto probe = [&](int k) { return Tree::Probe{keyed, static_cast<std::uint64_t>(std::max(k, 0))}; };
            std::vector<std::uint32_t> model;
            for (std::uint32_t s = 0; s < kRows; ++s) {
                t.InsertBy(
                    s, [&](std::uint32_t x) { return less(x, s); }, probe(key[s]));
                model.insert(std::lower_bound(model.begin(), model.end(), s, less), s);
                if (s % 5 == 4) {   // now and then a row leaves
                    const std::size_t at = rng() % model.size();
                    t.Erase(model[at]);
                    model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
                }
            }
            ExpectSameOrder(t, model);
            for (const bool rebuilt : {false, true}) {   // as edited, then as built from the rows
                if (rebuilt) {
                    t.Build(model);
                    ExpectSameOrder(t, model);
                }
                for (int k = -1; k <= 81; ++k) {
                    auto cmp = [&](std::uint32_t x) { return key[x] < k ? -1 : key[x] > k ? 1 : 0; };
                    std::uint32_t lo = 0, hi = 0;
                    const std::uint32_t first = k < 0 ? t.EqualRange(cmp, lo, hi) : t.EqualRange(cmp, lo, hi, probe(k));
                    const auto from =
                        std::find_if(model.begin(), model.end(), [&](std::uint32_t x) { return cmp(x) >= 0; });
                    const auto to =
                        std::find_if(model.begin(), model.end(), [&](std::uint32_t x) { return cmp(x) > 0; });
                    ASSERT_EQ(lo, from - model.begin()) << k;
                    ASSERT_EQ(hi, to - model.begin()) << k;
                    ASSERT_EQ(first, from == to ? NIL : *from) << k;
                    ASSERT_EQ(t.PartitionPoint([&](std::uint32_t x) { return cmp(x) < 0; }), lo) << k;
                }
            }
        }
}
