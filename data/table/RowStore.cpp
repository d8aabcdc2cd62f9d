#include "data/table/RowStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "data/table/Blocks.h"
#include "data/table/Codec.h"
#include "data/table/Messages.h"

namespace nb {

// ---- interned texts ----------------------------------------------------------------

namespace {

std::uint32_t HashBytes(std::string_view s) {
    // Eight bytes at a time: texts are interned on every set and every load.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    const char* p = s.data();
    std::size_t n = s.size();
    while (n >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
        p += 8;
        n -= 8;
    }
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

// The pool of interned texts, in shards by hash so that loads on several threads rarely wait
// for one another.
class StrPool {
public:
    const Str* Intern(std::string_view s) {
        const std::uint32_t h = HashBytes(s);
        // Each thread remembers the texts it met last, so that the texts every row repeats (the
        // names of a few owners) are found without taking a shard's lock.
        thread_local const Str* recent[kRecent] = {};
        const Str*& seen = recent[h & (kRecent - 1)];
        if (seen && seen->hash == h && seen->len == s.size() && std::memcmp(seen->data, s.data(), s.size()) == 0)
            return seen;
        Shard& shard = shards_[h >> (32 - kShardBits)];
        std::lock_guard<std::mutex> lock(shard.mutex);
        seen = shard.Intern(s, h);
        return seen;
    }

private:
    static constexpr unsigned kShardBits = 6;
    static constexpr std::size_t kRecent = 256;
    struct Shard {
        std::mutex mutex;
        std::vector<const Str*> slots = std::vector<const Str*>(256, nullptr);
        std::size_t count = 0;
        std::vector<std::unique_ptr<char[]>> chunks;
        std::size_t used = 0, cap = 0;

        const Str* Intern(std::string_view s, std::uint32_t h) {
            if (count * 2 >= slots.size()) Rehash();
            const std::size_t mask = slots.size() - 1;
            for (std::size_t i = h & mask;; i = (i + 1) & mask) {
                const Str* e = slots[i];
                if (!e) {
                    const Str* n = Make(s, h);
                    slots[i] = n;
                    ++count;
                    return n;
                }
                if (e->hash == h && e->len == s.size() && std::memcmp(e->data, s.data(), s.size()) == 0) return e;
            }
        }
        const Str* Make(std::string_view s, std::uint32_t h) {
            const std::size_t need = (offsetof(Str, data) + s.size() + 1 + 7) & ~std::size_t{7};
            if (need > cap - used) {
                const std::size_t sz = std::max<std::size_t>(need, 256 << 10);
                chunks.emplace_back(new char[sz]);
                used = 0;
                cap = sz;
            }
            Str* n = reinterpret_cast<Str*>(chunks.back().get() + used);
            used += need;
            n->len = static_cast<std::uint32_t>(s.size());
            n->hash = h;
            if (!s.empty()) std::memcpy(n->data, s.data(), s.size());
            n->data[s.size()] = 0;
            return n;
        }
        void Rehash() {
            std::vector<const Str*> old(slots.size() * 2, nullptr);
            old.swap(slots);
            const std::size_t mask = slots.size() - 1;
            for (const Str* e : old) {
                if (!e) continue;
                std::size_t i = e->hash & mask;
                while (slots[i]) i = (i + 1) & mask;
                slots[i] = e;
            }
        }
    };
    Shard shards_[std::size_t{1} << kShardBits];
};

StrPool& Pool() {
    static StrPool* pool = new StrPool();   // lives as long as the program
    return *pool;
}

}   // namespace

const Str* InternCp1251(std::string_view cp) { return Pool().Intern(cp); }

int CompareCells(FieldType t, bool nullA, Cell a, bool nullB, Cell b) {
    if (nullA || nullB) return (nullA ? 0 : 1) - (nullB ? 0 : 1);
    switch (t) {
    case FieldType::Integer:
    case FieldType::Smallint:
    case FieldType::Decimal: {
        std::int64_t x = CellInt(a), y = CellInt(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::DateTime: {
        double x = CellDouble(a), y = CellDouble(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case FieldType::Text:
        if (a == b) return 0;
        return CollateCp1251(CellStr(a)->view(), CellStr(b)->view());
    }
    return 0;
}

// ---- row store -----------------------------------------------------------------------

std::atomic<std::uint64_t> RowStore::anyChange{1};
std::atomic<void (*)()> RowStore::anyChangeHook{nullptr};

RowStore::RowStore(std::vector<FieldDef> d)
    : defs(std::move(d)), F(static_cast<int>(defs.size())), cells(F), maxes(defs.size()) {}

std::int64_t RowStore::MaxInt(int f, std::int64_t empty) {
    MaxOf& m = maxes[static_cast<size_t>(f)];
    if (!m.known) {
        m.any = false;
        for (std::size_t s = 0; s < seqs.size(); ++s) {
            std::uint32_t slot = static_cast<std::uint32_t>(s);
            if (seqs[s] == 0 || IsNull(slot, f)) continue;
            std::int64_t v = CellInt(At(slot, f));
            if (!m.any || v > m.value) {
                m.value = v;
                m.any = true;
            }
        }
        m.known = true;
    }
    return m.any ? m.value : empty;
}

int RowStore::CompareKeyed(const Tree& t, std::uint32_t a, std::uint32_t b) const {
    const Cell* ra = cells.Row(a);
    const Cell* rb = cells.Row(b);
    const std::uint64_t na = nulls[a], nb = nulls[b];
    for (int f : t.fields) {
        const int c = CompareCells(defs[static_cast<size_t>(f)].type, (na >> f) & 1u, ra[f], (nb >> f) & 1u, rb[f]);
        if (c) return c;
    }
    return seqs[a] < seqs[b] ? -1 : (seqs[a] > seqs[b] ? 1 : 0);
}

int RowStore::ComparePrefix(const Tree& t, std::uint32_t s, const Record& key, int n) const {
    const Cell* row = cells.Row(s);
    const std::uint64_t rowNulls = nulls[s];
    for (int i = 0; i < n; ++i) {
        const int f = t.fields[static_cast<size_t>(i)];
        const int c = CompareCells(defs[static_cast<size_t>(f)].type, (rowNulls >> f) & 1u, row[f], key.IsNull(i),
                                   key.cells[static_cast<size_t>(i)]);
        if (c) return c;
    }
    return 0;
}

std::uint32_t RowStore::EqualRange(const Tree& t, const Record& key, int n, std::uint32_t& lo,
                                   std::uint32_t& hi) const {
    // A search by one whole-number key, as most of the rules' searches are, compares the
    // numbers in place.
    if (n == 1) {
        const int f = t.fields[0];
        const FieldType type = defs[static_cast<size_t>(f)].type;
        if (type == FieldType::Integer || type == FieldType::Smallint || type == FieldType::Decimal) {
            const bool keyNull = key.IsNull(0);
            const std::int64_t k = CellInt(key.cells[0]);
            return t.EqualRange(
                [&](std::uint32_t s) {
                    const bool rowNull = IsNull(s, f);
                    if (rowNull || keyNull) return (rowNull ? 0 : 1) - (keyNull ? 0 : 1);
                    const std::int64_t v = CellInt(At(s, f));
                    return v < k ? -1 : (v > k ? 1 : 0);
                },
                lo, hi, ProbeOf(t, key));
        }
    }
    return t.EqualRange([&](std::uint32_t s) { return ComparePrefix(t, s, key, n); }, lo, hi,
                        n > 0 ? ProbeOf(t, key) : Tree::Probe{});
}

void RowStore::InsertKeyed(Tree& t, std::uint32_t s) {
    // Right after the row inserted last, as rows added in a run mostly go: two comparisons
    // show it, and the row goes in from there without comparing rows on the way down.
    const std::uint32_t h = t.last;
    if (h != NIL && h != s && t.Holds(h) && CompareKeyed(t, h, s) < 0) {
        const std::uint32_t next = t.Succ(h);
        if (next == NIL || CompareKeyed(t, next, s) > 0) {
            t.InsertAfter(h, s);
            return;
        }
    }
    const Tree::Probe probe{t.Keyed(), t.Keyed() ? OrderKey(t.fields[0], s) : 0};
    t.InsertBy(
        s, [&](std::uint32_t x) { return CompareKeyed(t, x, s) < 0; }, probe);
}

std::uint32_t RowStore::KeyedRank(const Tree& t, std::uint32_t s) const {
    const Tree::Probe probe{t.Keyed(), t.Keyed() ? OrderKey(t.fields[0], s) : 0};
    return t.PartitionPoint([&](std::uint32_t x) { return CompareKeyed(t, x, s) < 0; }, probe);
}

namespace {

// Sorts slots into an index order. The values of each field are first turned into 64-bit keys
// that compare the same way (texts by their rank among the distinct texts of the column), so the
// sort runs over compact arrays instead of comparing rows through the store.
constexpr int kMaxKeyFields = 4;
struct SortKey {
    std::uint64_t w[kMaxKeyFields];
    std::uint64_t seq;
    std::uint32_t notNull;   // bit i: field i has a value
    std::uint32_t slot;
};

std::uint64_t OrderedBits(FieldType t, Cell c) {
    if (t == FieldType::DateTime) {
        std::uint64_t b = c;
        return (b & (std::uint64_t{1} << 63)) ? ~b : (b | (std::uint64_t{1} << 63));
    }
    return c ^ (std::uint64_t{1} << 63);
}

// The rank of each distinct text of a column in collation order. Built per sort, so sorts on
// several threads never share working space.
class TextRanks {
public:
    template <class EachText>
    explicit TextRanks(EachText each) {
        each([this](const Str* s) {
            if (s != last_) Add(s);
            last_ = s;
        });
        std::vector<const Str*> order = distinct_;
        std::sort(order.begin(), order.end(),
                  [](const Str* a, const Str* b) { return CollateCp1251(a->view(), b->view()) < 0; });
        for (std::size_t r = 0; r < order.size(); ++r) *Find(order[r]) = static_cast<std::uint32_t>(r);
        last_ = nullptr;
    }
    std::uint32_t Of(const Str* s) {
        if (s != last_) {
            last_ = s;
            lastRank_ = *Find(s);
        }
        return lastRank_;
    }

private:
    struct Entry {
        const Str* s = nullptr;
        std::uint32_t rank = 0;
    };
    std::vector<Entry> table_ = std::vector<Entry>(64);
    std::vector<const Str*> distinct_;
    const Str* last_ = nullptr;
    std::uint32_t lastRank_ = 0;

    std::size_t Home(const Str* s) const { return (s->hash * 0x9E3779B1u) & (table_.size() - 1); }
    std::uint32_t* Find(const Str* s) {
        for (std::size_t i = Home(s);; i = (i + 1) & (table_.size() - 1))
            if (table_[i].s == s) return &table_[i].rank;
    }
    void Add(const Str* s) {
        for (std::size_t i = Home(s);; i = (i + 1) & (table_.size() - 1)) {
            if (table_[i].s == s) return;
            if (!table_[i].s) {
                table_[i].s = s;
                distinct_.push_back(s);
                if (distinct_.size() * 2 > table_.size()) Grow();
                return;
            }
        }
    }
    void Grow() {
        std::vector<Entry> old(table_.size() * 2);
        old.swap(table_);
        for (const Entry& e : old) {
            if (!e.s) continue;
            std::size_t i = Home(e.s);
            while (table_[i].s) i = (i + 1) & (table_.size() - 1);
            table_[i] = e;
        }
    }
};

}   // namespace

void RowStore::SortSlots(const Tree& t, std::vector<std::uint32_t>& slots) const {
    const std::size_t k = t.fields.size();
    if (k == 0) return;
    bool seqAscending = true;
    for (std::size_t i = 1; i < slots.size() && seqAscending; ++i) seqAscending = seqs[slots[i - 1]] < seqs[slots[i]];
    if (seqAscending) {
        SortSlotsInSequence(t, slots);
        return;
    }
    if (k > kMaxKeyFields) {
        std::sort(slots.begin(), slots.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return CompareKeyed(t, a, b) < 0; });
        return;
    }
    std::vector<SortKey> keys(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        keys[i].slot = slots[i];
        keys[i].seq = seqs[slots[i]];
        keys[i].notNull = 0;
    }
    for (std::size_t j = 0; j < k; ++j) {
        const int f = t.fields[j];
        const FieldType type = defs[static_cast<size_t>(f)].type;
        if (type == FieldType::Text) {
            TextRanks ranks([&](auto add) {
                for (std::uint32_t s : slots)
                    if (!IsNull(s, f)) add(CellStr(At(s, f)));
            });
            for (auto& key : keys) {
                if (IsNull(key.slot, f)) {
                    key.w[j] = 0;
                    continue;
                }
                key.w[j] = ranks.Of(CellStr(At(key.slot, f)));
                key.notNull |= 1u << j;
            }
        } else {
            for (auto& key : keys) {
                if (IsNull(key.slot, f)) {
                    key.w[j] = 0;
                    continue;
                }
                key.w[j] = OrderedBits(type, At(key.slot, f));
                key.notNull |= 1u << j;
            }
        }
    }
    std::sort(keys.begin(), keys.end(), [k](const SortKey& a, const SortKey& b) {
        for (std::size_t j = 0; j < k; ++j) {
            std::uint32_t na = (a.notNull >> j) & 1u, nb = (b.notNull >> j) & 1u;
            if (na != nb) return na < nb;
            if (a.w[j] != b.w[j]) return a.w[j] < b.w[j];
        }
        return a.seq < b.seq;
    });
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = keys[i].slot;
}

// How many rows ahead a pass over one field of every row fetches that row's cells.
constexpr std::size_t kCellsAhead = 16;

void RowStore::SortSlotsInSequence(const Tree& t, std::vector<std::uint32_t>& slots) const {
    // The rows come in creation order, which is the tie-break: a stable sort field by field,
    // last field first, gives the index order. Each pass works on the positions of the rows,
    // with counting sorts where the values span a small range. The working arrays are blocks
    // of huge pages where the system offers them: a big table's are fresh memory at its load.
    const std::size_t n = slots.size();
    Block<std::uint32_t> pos(n), tmp(n);
    for (std::size_t i = 0; i < n; ++i) pos[i] = static_cast<std::uint32_t>(i);
    Block<std::uint64_t> key(n);   // by position; 0 where the value is null
    Block<std::uint8_t> present(n);
    for (std::size_t jj = t.fields.size(); jj-- > 0;) {
        const int f = t.fields[jj];
        const FieldType type = defs[static_cast<size_t>(f)].type;
        std::uint64_t lo = ~std::uint64_t{0}, hi = 0;
        auto put = [&](std::size_t i, bool here, std::uint64_t k) {
            present[i] = here;
            key[i] = k;
            if (here) {
                lo = std::min(lo, k);
                hi = std::max(hi, k);
            }
        };
        if (type == FieldType::Text) {
            const KeyColumn* column = KeyColumnOf(f);
            auto text = [&](std::uint32_t s) { return CellStr(column ? column->At(s) : At(s, f)); };
            TextRanks ranks([&](auto add) {
                for (std::uint32_t s : slots)
                    if (!IsNull(s, f)) add(text(s));
            });
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t s = slots[i];
                const bool here = !IsNull(s, f);
                put(i, here, here ? ranks.Of(text(s)) : 0);
            }
        } else {
            // Each row's cells lie in a line of their own: without a column of the field, the
            // rows some way ahead are fetched while this one is read.
            const KeyColumn* column = KeyColumnOf(f);
            for (std::size_t i = 0; i < n; ++i) {
                if (!column && i + kCellsAhead < n) __builtin_prefetch(cells.Row(slots[i + kCellsAhead]) + f);
                const std::uint32_t s = slots[i];
                const bool here = !IsNull(s, f);
                put(i, here, here ? OrderedBits(type, column ? column->At(s) : At(s, f)) : 0);
            }
        }
        if (lo > hi) continue;   // all null: no reordering by this field
        const std::uint64_t span = hi - lo;
        if (span < std::max<std::uint64_t>(std::uint64_t{1} << 22, 2 * static_cast<std::uint64_t>(n))) {
            const std::size_t buckets = static_cast<std::size_t>(span) + 2;   // bucket 0: null
            Block<std::uint32_t> count(buckets + 1);
            std::fill_n(count.get(), buckets + 1, 0u);
            auto bucket = [&](std::uint32_t p) -> std::size_t {
                return present[p] ? static_cast<std::size_t>(key[p] - lo) + 1 : 0;
            };
            for (std::size_t i = 0; i < n; ++i) ++count[bucket(pos[i]) + 1];
            for (std::size_t b = 1; b <= buckets; ++b) count[b] += count[b - 1];
            for (std::size_t i = 0; i < n; ++i) tmp[count[bucket(pos[i])]++] = pos[i];
            std::swap(pos, tmp);
        } else {
            std::stable_sort(pos.get(), pos.get() + n, [&](std::uint32_t a, std::uint32_t b) {
                if (present[a] != present[b]) return present[a] < present[b];
                return present[a] && key[a] < key[b];
            });
        }
    }
    for (std::size_t i = 0; i < n; ++i) tmp[i] = slots[pos[i]];
    std::copy_n(tmp.get(), n, slots.begin());
}

std::uint64_t RowStore::OrderKey(int f, std::uint32_t s) const {
    return IsNull(s, f) ? 0 : OrderedBits(defs[static_cast<size_t>(f)].type, At(s, f));
}

Tree::Probe RowStore::ProbeOf(const Tree& t, const Record& key) const {
    if (!t.Keyed()) return {};
    return {true, key.IsNull(0) ? 0 : OrderedBits(defs[static_cast<size_t>(t.fields[0])].type, key.cells[0])};
}

Tree& RowStore::PlanOrder(const std::vector<int>& fields) {
    if (fields.empty()) return order;
    for (auto& t : indexes)
        if (t->fields == fields) return *t;
    auto t = std::make_unique<Tree>();
    t->fields = fields;
    // Null is the least key, as it is the least value; texts keep no keys, their order being
    // their collation's.
    if (defs[static_cast<size_t>(fields[0])].type != FieldType::Text)
        t->KeyBy([](const void* store, int f,
                    std::uint32_t s) { return static_cast<const RowStore*>(store)->OrderKey(f, s); },
                 this, fields[0]);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) t->key += ';';
        t->key += defs[static_cast<size_t>(fields[i])].name;
    }
    indexes.push_back(std::move(t));
    return *indexes.back();
}

void RowStore::BuildOrder(Tree& t) {
    std::vector<std::uint32_t> slots = SlotsInOrder();
    // Every slot in use in the order of the slots, as after a load: they are in creation order.
    if (orderFollowsSlots && freeSlots.empty() && slots.size() == seqs.size() && !t.fields.empty())
        SortSlotsInSequence(t, slots);
    else
        SortSlots(t, slots);
    t.Clear();
    t.Build(slots);
    t.Grow(seqs.size());
    t.built = true;
}

Tree& RowStore::IndexFor(const std::vector<int>& fields) {
    Tree& t = PlanOrder(fields);
    if (&t != &order && !Ready(t)) {
        BuildOrder(t);
        Changed();
    }
    return t;
}

// ---- index orders built after the load ---------------------------------------------------------------

bool RowStore::Ready(Tree& t) {
    if (laterCount_.load(std::memory_order_acquire) == 0) {
        // Every order of the load is built: the columns its sorts read are no longer needed.
        if (!keyColumns.empty()) keyColumns.clear();
        return t.built;
    }
    std::unique_lock<std::mutex> lock(laterMutex_);
    for (;;) {
        auto it = std::find_if(later_.begin(), later_.end(), [&](const Later& l) { return l.tree == &t; });
        if (it == later_.end()) break;
        if (!it->begun)
            BuildTaken(lock, *it);   // nobody has begun it: built here, at once
        else
            AwaitBuilders(lock);
    }
    return t.built;
}

void RowStore::BuildLater(Tree& t) {
    const std::lock_guard<std::mutex> lock(laterMutex_);
    t.built = false;
    later_.push_back({&t, false});
    laterCount_.fetch_add(1, std::memory_order_release);
}

void RowStore::BuildTaken(std::unique_lock<std::mutex>& lock, Later& entry) {
    entry.begun = true;
    Tree& t = *entry.tree;   // the entry may move while the lock is not held
    auto mine = [&](const Later& l) { return l.tree == &t; };
    lock.unlock();
    try {
        BuildOrder(t);
    } catch (...) {
        // Left to the next one who needs it, who meets the same fault.
        lock.lock();
        std::find_if(later_.begin(), later_.end(), mine)->begun = false;
        laterBuilt_.notify_all();
        throw;
    }
    lock.lock();
    later_.erase(std::find_if(later_.begin(), later_.end(), mine));
    laterCount_.fetch_sub(1, std::memory_order_release);
    laterBuilt_.notify_all();
}

void RowStore::AwaitBuilders(std::unique_lock<std::mutex>& lock) {
    ++laterWaiters_;
    laterBuilt_.wait(lock);
    --laterWaiters_;
}

bool RowStore::BuildOneLater(const std::function<void(const Tree&)>& begin) {
    std::unique_lock<std::mutex> lock(laterMutex_);
    auto it = std::find_if(later_.begin(), later_.end(), [](const Later& l) { return !l.begun; });
    if (it == later_.end()) return false;
    if (begin) {
        // Called without the lock, the order marked as begun meanwhile.
        it->begun = true;
        Tree& t = *it->tree;
        lock.unlock();
        begin(t);
        lock.lock();
        it = std::find_if(later_.begin(), later_.end(), [&](const Later& l) { return l.tree == &t; });
    }
    BuildTaken(lock, *it);
    return true;
}

void RowStore::SettleOrders() {
    if (laterCount_.load(std::memory_order_acquire) != 0) {
        std::unique_lock<std::mutex> lock(laterMutex_);
        while (!later_.empty()) {
            auto it = std::find_if(later_.begin(), later_.end(), [](const Later& l) { return !l.begun; });
            if (it != later_.end())
                BuildTaken(lock, *it);
            else
                AwaitBuilders(lock);
        }
    }
    keyColumns.clear();   // they hold the rows as loaded
}

void RowStore::DropLaterOrders() {
    if (laterCount_.load(std::memory_order_acquire) == 0) return;
    std::unique_lock<std::mutex> lock(laterMutex_);
    for (;;) {
        // Again after each wait: a build that failed is given back unbegun.
        const auto kept = std::remove_if(later_.begin(), later_.end(), [](const Later& l) { return !l.begun; });
        laterCount_.fetch_sub(static_cast<std::size_t>(later_.end() - kept), std::memory_order_release);
        later_.erase(kept, later_.end());
        if (later_.empty()) break;
        AwaitBuilders(lock);
    }
}

bool RowStore::IsLater(const Tree& t) {
    if (laterCount_.load(std::memory_order_acquire) == 0) return false;
    const std::lock_guard<std::mutex> lock(laterMutex_);
    return std::any_of(later_.begin(), later_.end(), [&](const Later& l) { return l.tree == &t; });
}

std::uint32_t RowStore::FirstByScan(const Tree& t) const {
    if (t.fields.empty()) return order.First();
    const int f0 = t.fields[0];
    const bool text = defs[static_cast<size_t>(f0)].type == FieldType::Text;
    // How the texts of the first field compare with the best row's, each worked out once; rows
    // mostly repeat the text of the row before.
    std::unordered_map<const Str*, int> seen;
    const Str* last = nullptr;
    int lastCompared = 0;
    auto firstField = [&](std::uint32_t s, std::uint32_t best) {
        const bool ns = IsNull(s, f0), nb = IsNull(best, f0);
        const Cell a = At(s, f0), b = At(best, f0);
        if (ns || nb || !text || a == b) return CompareCells(defs[static_cast<size_t>(f0)].type, ns, a, nb, b);
        const Str* str = CellStr(a);
        if (str != last) {
            last = str;
            const auto known = seen.find(str);
            lastCompared = known != seen.end()
                               ? known->second
                               : seen.emplace(str, CollateCp1251(str->view(), CellStr(b)->view())).first->second;
        }
        return lastCompared;
    };
    std::uint32_t best = NIL;
    for (std::size_t i = 0; i < seqs.size(); ++i) {
        const auto s = static_cast<std::uint32_t>(i);
        if (seqs[i] == 0) continue;
        if (best == NIL) {
            best = s;
            continue;
        }
        int c = firstField(s, best);
        if (c == 0) c = CompareKeyed(t, s, best);
        if (c < 0) {
            best = s;
            seen.clear();
            last = nullptr;
        }
    }
    return best;
}

std::size_t RowStore::LaterWaiters() {
    const std::lock_guard<std::mutex> lock(laterMutex_);
    return laterWaiters_;
}

bool RowStore::AwaitBegunOrders() {
    std::unique_lock<std::mutex> lock(laterMutex_);
    // Not counted among the waiters, which are the tables' own uses.
    while (std::any_of(later_.begin(), later_.end(), [](const Later& l) { return l.begun; })) laterBuilt_.wait(lock);
    return later_.empty();
}

std::uint32_t RowStore::Allocate() {
    std::uint32_t s;
    if (!freeSlots.empty()) {
        s = freeSlots.back();
        freeSlots.pop_back();
    } else {
        s = static_cast<std::uint32_t>(seqs.size());
        if (s == NIL) throw DataError(kTableFull);
        seqs.push_back(0);
        nulls.push_back(0);
        cells.ResizeRows(seqs.size());
        order.Grow(seqs.size());
        for (auto& t : indexes) t->Grow(seqs.size());
    }
    seqs[s] = nextSeq++;
    nulls[s] = F >= 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << F) - 1);
    ++live;
    return s;
}

void RowStore::Release(std::uint32_t s) {
    for (int f = 0; f < F; ++f) {
        MaxOf& m = maxes[static_cast<size_t>(f)];
        if (m.known && m.any && IsIntField(f) && !IsNull(s, f) && CellInt(At(s, f)) == m.value) m.known = false;
    }
    seqs[s] = 0;
    nulls[s] = 0;
    std::fill_n(cells.Row(s), F, Cell{0});
    freeSlots.push_back(s);
    --live;
}

void RowStore::LoadRecord(std::uint32_t s, Record& r) const {
    const Cell* row = cells.Row(s);
    r.cells.assign(row, row + F);
    r.nulls = nulls[s];
}

void RowStore::StoreRecord(std::uint32_t s, const Record& r) {
    for (int f = 0; f < F; ++f) {
        MaxOf& m = maxes[static_cast<size_t>(f)];
        if (!m.known || !IsIntField(f)) continue;
        const bool oldHeldMax = !IsNull(s, f) && m.any && CellInt(At(s, f)) == m.value;
        const bool hasNew = !r.IsNull(f);
        const std::int64_t v = hasNew ? CellInt(r.cells[static_cast<size_t>(f)]) : 0;
        if (hasNew && (!m.any || v > m.value)) {
            m.value = v;
            m.any = true;
        } else if (oldHeldMax && (!hasNew || v < m.value))
            m.known = false;
    }
    std::copy(r.cells.begin(), r.cells.end(), cells.Row(s));
    nulls[s] = r.nulls;
}

void RowStore::ClearRows() {
    DropLaterOrders();
    keyColumns.clear();
    cells.clear();
    nulls.clear();
    seqs.clear();
    freeSlots.clear();
    live = 0;
    order.Clear();
    for (auto& t : indexes) {
        t->Clear();
        t->built = true;   // the order of no rows
    }
    for (auto& m : maxes) m = MaxOf{};
    orderFollowsSlots = true;
    Changed();
}

std::vector<std::uint32_t> RowStore::SlotsInOrder() const {
    std::vector<std::uint32_t> slots;
    slots.reserve(live);
    if (orderFollowsSlots && live == seqs.size()) {
        slots.resize(live);
        for (std::size_t s = 0; s < live; ++s) slots[s] = static_cast<std::uint32_t>(s);
    } else if (orderFollowsSlots) {
        for (std::size_t s = 0; s < seqs.size(); ++s)
            if (seqs[s] != 0) slots.push_back(static_cast<std::uint32_t>(s));
    } else {
        for (std::uint32_t s = order.First(); s != NIL; s = order.Succ(s)) slots.push_back(s);
    }
    return slots;
}

void RowStore::PlaceInOrder(std::uint32_t slot, std::uint32_t rank) {
    // Appending a slot that is the highest one keeps the stored order equal to the slot order.
    if (rank != order.Size() || slot + 1 != seqs.size()) orderFollowsSlots = false;
    order.InsertAt(slot, rank);
}

}   // namespace nb
