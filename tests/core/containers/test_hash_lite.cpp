// Hash-lite map and set: a differential run against the standard containers, and the iteration
// order checked against an independent model of the table (bucket walk, newest first in a chain,
// growth by half to the next prime, chain reversal on rehash and copy).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <ranges>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "h/ztl_hash_set_lite_sys.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/support/ztl/ztl_support.h"

namespace {

// Returns the smallest prime not below n, and at least 2, by trial division. It shares no code
// with the library's own prime search, so the tests compare two separate derivations. The 64-bit
// counters keep d * d from wrapping.
uint32_t model_next_prime(uint64_t n)
{
    for (uint64_t p = std::max<uint64_t>(n, 2);; ++p) {
        bool prime = true;
        for (uint64_t d = 2; d * d <= p && prime; ++d)
            prime = p % d != 0;
        if (prime)
            return static_cast<uint32_t>(p);
    }
}

// The table as a list of chains, head first, with the documented growth rule.
template <class K, class HASH>
struct ORDER_MODEL
{
    // Must stay declared before chains, whose initialiser reads it. The search from 60 gives 61,
    // the bucket count an empty table reports.
    uint32_t buckets = model_next_prime(60);
    std::vector<std::vector<K>> chains = std::vector<std::vector<K>>(buckets);
    uint32_t count = 0;
    HASH hash;

    // The result depends on the current bucket count, so a reference obtained here must not be
    // used across regrow().
    std::vector<K> &chain_of(const K &k) { return chains[hash(k) % buckets]; }
    bool insert(const K &k)
    {
        auto &c = chain_of(k);
        if (std::find(c.begin(), c.end(), k) != c.end())
            return false;
        // The key is linked before the growth test, so a key that triggers growth is relinked
        // together with all the others and its final place follows from the old bucket walk.
        c.insert(c.begin(), k);
        // With 61 buckets the limit is 4 * 61 / 5 = 48, so the 49th key grows the table: 61 + 30 =
        // 91, and the next prime is 97.
        if (++count > 4ull * buckets / 5)
            regrow(model_next_prime(uint64_t(buckets) + buckets / 2));
        return true;
    }
    bool erase(const K &k)
    {
        auto &c = chain_of(k);
        auto it = std::find(c.begin(), c.end(), k);
        if (it == c.end())
            return false;
        c.erase(it);
        --count;
        return true;
    }
    void regrow(uint32_t n)
    {
        // The old chains are moved aside and the new bucket count is set before any key is placed,
        // because chain_of() reduces the hash by the current count.
        std::vector<std::vector<K>> old = std::move(chains);
        buckets = n;
        chains.assign(n, {});
        // Each key goes to the front of its new chain, so keys that share a bucket both before and
        // after growth end up in reverse order.
        for (auto &c : old)
            for (auto &k : c)
                chain_of(k).insert(chain_of(k).begin(), k);
    }
    // Gives the sequence an iterator over the real table has to produce: buckets in ascending
    // order, each chain from its head.
    std::vector<K> order() const
    {
        std::vector<K> out;
        for (auto &c : chains)
            out.insert(out.end(), c.begin(), c.end());
        return out;
    }
    // Keeps the bucket count, so keys sharing a chain stay together and each chain is exactly
    // reversed: 127, 66, 5 becomes 5, 66, 127. No growth test is needed, since the source already
    // fits its limit.
    ORDER_MODEL copy() const
    {
        ORDER_MODEL m;
        m.buckets = buckets;
        m.chains.assign(buckets, {});
        for (auto &k : order()) {
            m.chain_of(k).insert(m.chain_of(k).begin(), k);
            ++m.count;
        }
        return m;
    }
    // Drops back to 61 buckets instead of keeping the grown size, which is what the map's own
    // clear() is held to.
    void clear() { *this = ORDER_MODEL(); }
};

// The model has to place keys as the real table does, otherwise the order comparisons fail even
// when the contents agree.
struct U32_HASH
{
    uint32_t operator()(uint32_t k) const { return k; }
};

template <class MAP>
std::vector<uint32_t> keys_in_order(const MAP &m)
{
    std::vector<uint32_t> out;
    for (auto &kv : m)
        out.push_back(kv.first);
    return out;
}

} // namespace

// Checks the prime search and the growth step on fixed values, then against the model. A prime
// argument is returned unchanged, while a growth step always gives a larger count until the upper
// limit.
TEST(HashLitePrimes, DocumentedBucketCountSequence)
{
    EXPECT_EQ(ztl_hash_lite_get_next_prime(60), 61u);
    EXPECT_EQ(ztl_hash_lite_get_next_prime(61), 61u);
    EXPECT_EQ(ztl_hash_lite_get_next_prime(125), 127u);
    EXPECT_EQ(ztl_hash_lite_get_next_prime(0), 2u);
    const std::vector<uint32_t> growth = {61, 97, 149, 223, 337, 509, 769, 1153, 1733, 2609, 3917};
    for (size_t i = 0; i + 1 < growth.size(); ++i)
        EXPECT_EQ(ztl_hash_lite_50_percent_increase_size(growth[i]), growth[i + 1]);
    for (uint32_t n : {1u, 2u, 3u, 4u, 100u, 65u, 12345u, 1000003u}) {
        EXPECT_EQ(ztl_hash_lite_get_next_prime(n), model_next_prime(n)) << n;
        // The n + 1 bound matters for tiny tables: for n = 1 half of n is 0, so only n + 1 = 2
        // makes the table grow.
        EXPECT_EQ(ztl_hash_lite_50_percent_increase_size(n), model_next_prime(std::max<uint64_t>(n + n / 2, n + 1)));
        EXPECT_EQ(ztl_hash_50_percent_increase_size(n), ztl_hash_lite_50_percent_increase_size(n));
    }
    // No 32-bit prime is that large, so the search has to stop at the largest bucket count. The
    // next line needs the same limit because 4000000000 plus its half exceeds 32 bits and must not
    // wrap.
    EXPECT_EQ(ztl_hash_lite_get_next_prime(4294967295u), ZTL_LARGEST_BUCKET_COUNT);
    EXPECT_EQ(ztl_hash_lite_50_percent_increase_size(4000000000u), ZTL_LARGEST_BUCKET_COUNT);
}

// Applies the same random operations to the map, to std::unordered_map for contents and to the
// order model for layout. The fixed seed makes a failure repeatable.
TEST(HashLite, DifferentialAgainstStdUnorderedMapWithOrderModel)
{
    std::mt19937 rng(12345);
    ZTL_HASH_LITE<uint32_t, uint64_t> map;
    std::unordered_map<uint32_t, uint64_t> ref;
    ORDER_MODEL<uint32_t, U32_HASH> model;
    const int ops = 1000000;
    for (int i = 0; i < ops; ++i) {
        // Key ranges move over time so the table grows, shrinks in count and grows again.
        const uint32_t range = (i / 100000) % 2 ? 3000 : 60000;
        // The reduction by range limits the number of distinct keys, so duplicates and successful
        // erasures are frequent. The multiplication then scatters the small numbers over a wide
        // span of key values.
        const uint32_t key = rng() % range * 2654435761u % 4000000000u;
        const uint32_t op = rng() % 100;
        if (op < 30) {
            const uint64_t v = rng();
            auto [it, inserted] = map.insert(key, v);
            auto [rit, rinserted] = ref.insert({key, v});
            ASSERT_EQ(inserted, rinserted);
            ASSERT_EQ(it->first, key);
            // A rejected insert must leave the stored value alone and return the existing entry,
            // so the comparison is with the reference's value and not with v.
            ASSERT_EQ(it->second, rit->second);
            ASSERT_EQ(model.insert(key), inserted);
        } else if (op < 45) {
            // Has to be read before the two increments, since operator[] adds a missing key. A new
            // entry starts from zero and therefore ends at 3 in both maps.
            const bool had = ref.count(key) != 0;
            map[key] += 3;
            ref[key] += 3;
            ASSERT_EQ(model.insert(key), !had);
        } else if (op < 65) {
            const uint32_t removed = map.erase(key);
            ASSERT_EQ(removed, ref.erase(key));
            ASSERT_EQ(model.erase(key), removed == 1);
        } else if (op < 80) {
            auto it = map.find(key);
            auto rit = ref.find(key);
            ASSERT_EQ(it == map.end(), rit == ref.end());
            if (rit != ref.end()) {
                ASSERT_EQ(it->second, rit->second);
            }
        } else if (op < 95) {
            ASSERT_EQ(map.contains(key), ref.count(key) != 0);
            if (ref.count(key)) {
                ASSERT_EQ(map.at(key), ref.at(key));
            } else {
                ASSERT_THROW(map.at(key), std::out_of_range);
            }
        } else if (op == 95 && rng() % 2000 == 0) {
            // Reached about once in 200000 operations, so the table has time to grow between
            // clears.
            map.clear();
            ref.clear();
            model.clear();
        } else if (op == 96 && rng() % 500 == 0) {
            ZTL_HASH_LITE<uint32_t, uint64_t> copy(map);
            // One model copy stands for the copy constructor and the next for the assignment. Two
            // reversals restore the chain order the map had before.
            model = model.copy();
            map = copy; // assignment of a copy reverses the chains once more
            model = model.copy();
        }
        ASSERT_EQ(map.size(), ref.size());
        // Walking the whole table is slow, so layout and values are compared only now and then and
        // after the last operation, while the size is compared every time.
        if (i % 50000 == 0 || i == ops - 1) {
            ASSERT_EQ(map.bucket_count(), model.buckets) << "op " << i;
            ASSERT_EQ(keys_in_order(map), model.order()) << "op " << i;
            for (auto &[k, v] : map)
                ASSERT_EQ(v, ref.at(k));
        }
    }
}

// Runs string keys through random insertions and erasures. There is no order model here: the final
// comparison is between unordered sets and ignores the iteration order.
TEST(HashLite, DifferentialSetOfStrings)
{
    std::mt19937 rng(7);
    ZTL_HASH_SET_LITE<std::string> set;
    std::unordered_set<std::string> ref;
    for (int i = 0; i < 200000; ++i) {
        std::string key = "n" + std::to_string(rng() % 20000);
        if (rng() % 3 == 0)
            key.push_back(static_cast<char>(0x80 + rng() % 100)); // high bytes hash as negative values
        if (rng() % 3 != 0)
            ASSERT_EQ(set.insert(key).second, ref.insert(key).second);
        else
            ASSERT_EQ(set.erase(key), ref.erase(key));
        ASSERT_EQ(set.size(), ref.size());
    }
    std::unordered_set<std::string> seen(set.begin(), set.end());
    EXPECT_EQ(seen, ref);
}

// An unused map reports its future 61 buckets and limit of 48 but has no node arena, and lookups,
// erasure and iteration must all work in that state.
TEST(HashLite, DefaultMapAllocatesNothing)
{
    ZTL_HASH_LITE<int, int> m;
    EXPECT_EQ(m.size(), 0u);
    EXPECT_EQ(m.bucket_count(), 61u);
    EXPECT_EQ(m.grow_limit(), 48u);
    EXPECT_TRUE(m.find(5) == m.end());
    EXPECT_THROW(m.at(5), std::out_of_range);
    // EXPECT_THROW checks only the type, so the call is repeated to read the message.
    try {
        m.at(5);
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ(e.what(), "ZTL_HASH_LITE key-not-found");
    }
    EXPECT_EQ(m.erase(5), 0u);
    EXPECT_TRUE(m.begin() == m.end());
    EXPECT_EQ(m.node_arena(), nullptr);
}

// The limit itself is still allowed: 48 keys stay in 61 buckets and only the next one grows the
// table. The new limit is 4 * 97 / 5 = 77.
TEST(HashLite, GrowsAtTheFortyNinthElement)
{
    ZTL_HASH_SET_LITE<uint32_t> s;
    for (uint32_t i = 0; i < 48; ++i)
        s.insert(i * 1000);
    EXPECT_EQ(s.bucket_count(), 61u);
    s.insert(48000);
    EXPECT_EQ(s.bucket_count(), 97u);
    EXPECT_EQ(s.grow_limit(), 77u);
}

// The keys 5, 66 and 127 all leave 5 modulo 61 and share one chain, which makes the effect of
// insertion and copying on the order visible.
TEST(HashLite, SameBucketNewestFirstAndCopyReverses)
{
    ZTL_HASH_LITE<uint32_t, int> m;
    m.insert(5, 1);       // a
    m.insert(5 + 61, 2);  // b
    m.insert(5 + 122, 3); // c
    EXPECT_EQ(keys_in_order(m), (std::vector<uint32_t>{127, 66, 5}));
    ZTL_HASH_LITE<uint32_t, int> copy(m);
    EXPECT_EQ(keys_in_order(copy), (std::vector<uint32_t>{5, 66, 127}));
    ZTL_HASH_LITE<uint32_t, int> assigned;
    // Gives the target an entry of its own, which the assignment has to discard.
    assigned[1] = 1;
    assigned = m;
    EXPECT_EQ(keys_in_order(assigned), (std::vector<uint32_t>{5, 66, 127}));
    EXPECT_EQ(assigned.at(66), 2);
}

// An iterator notes the bucket count it was made with, and advancing it after that count has
// changed raises an internal error. The map and the set have separate checks with different
// condition texts, so both are exercised.
TEST(HashLite, IteratingWhileTheTableGrowsIsAnInternalError)
{
    ZTL_HASH_LITE<uint32_t, int> m;
    for (uint32_t i = 0; i < 48; ++i)
        m[i] = 0;
    auto it = m.begin();
    m[1000] = 1; // 49th element: rehash
    try {
        ++it;
        FAIL() << "no internal error";
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), "(m_hash != 0) && (m_bucket_cnt == m_hash->bucket_count())");
        EXPECT_EQ(e.subsystem(), "RTM");
        EXPECT_NE(e.file().find("ztl_hash_lite_sys"), std::string::npos);
    }
    // Insertions without growth and erasure of other elements keep iterators usable.
    auto it2 = m.begin();
    // The table holds 49 entries in 97 buckets, far below its limit of 77, so neither this
    // insertion nor the erasure changes the bucket count that the iterator compares.
    m[2000] = 2;
    m.erase(1000);
    EXPECT_NO_THROW(++it2);

    ZTL_HASH_SET_LITE<uint32_t> s;
    for (uint32_t i = 0; i < 48; ++i)
        s.insert(i);
    auto sit = s.begin();
    s.insert(99);
    try {
        ++sit;
        FAIL() << "no internal error";
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), "(m_set != 0) && (m_bucket_cnt == m_set->bucket_count())");
        EXPECT_NE(e.file().find("ztl_hash_set_lite_sys"), std::string::npos);
    }
}

// The 49th insertion rehashes before it returns, so its iterator must describe the new table: key
// 500 is in bucket 500 % 97 = 15, where the old table would have had 500 % 61 = 12.
TEST(HashLite, InsertReturnsIteratorValidAfterGrowth)
{
    ZTL_HASH_LITE<uint32_t, int> m;
    for (uint32_t i = 0; i < 48; ++i)
        m[i] = 0;
    auto [it, inserted] = m.insert(500, 7);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(m.bucket_count(), 97u);
    EXPECT_EQ(it.bucket(), 500u % 97);
    EXPECT_EQ(it->second, 7);
    int n = 0;
    // Each step runs the iterator's bucket count check, so a count left from before the growth
    // would fail here.
    for (; it != m.end(); ++it)
        ++n;
    EXPECT_GE(n, 1);
}

// One erasure followed by one insertion must not need another arena block, and a reference to a
// value must survive growth.
TEST(HashLite, ErasedNodeIsReusedAndReferencesStayValid)
{
    ZTL_HASH_LITE<uint32_t, std::string> m;
    for (uint32_t i = 0; i < 30; ++i)
        m[i] = "v" + std::to_string(i);
    std::string &ref7 = m.at(7);
    const auto blocks = m.node_arena()->blocks();
    EXPECT_EQ(m.erase(3), 1u);
    EXPECT_EQ(m.erase(3), 0u);
    m.insert(100, "x");
    EXPECT_EQ(m.size(), 30u);
    EXPECT_EQ(m.node_arena()->blocks(), blocks);
    // Raises the size from 30 to 230, which passes the limits 48, 77, 119 and 178 and so relinks
    // the nodes four times while ref7 is held.
    for (uint32_t i = 200; i < 400; ++i)
        m[i] = "grow";
    EXPECT_EQ(&ref7, &m.at(7)); // growth relinks nodes, never moves them
    EXPECT_EQ(ref7, "v7");
}

// Covers the calls that set the bucket count directly. Reserving 40 changes nothing because 61
// buckets hold 48 entries, while 100 entries need 127, whose limit is 101; the prime before it,
// 113, allows only 90.
TEST(HashLite, ClearReserveAndRehash)
{
    ZTL_HASH_LITE<uint32_t, int> m;
    m.reserve(40);
    EXPECT_EQ(m.bucket_count(), 61u);
    m.reserve(100);
    EXPECT_EQ(m.bucket_count(), 127u);
    EXPECT_EQ(m.node_arena(), nullptr); // no storage before the first insertion
    for (uint32_t i = 0; i < 500; ++i)
        m[i] = int(i);
    EXPECT_GT(m.bucket_count(), 127u);
    m.clear();
    EXPECT_EQ(m.size(), 0u);
    EXPECT_EQ(m.bucket_count(), 61u);
    EXPECT_EQ(m.node_arena(), nullptr);
    m[3] = 4;
    EXPECT_EQ(m.at(3), 4);
    // An argument of 0 asks for an ordinary growth step, here from 61 to 97, even though the table
    // holds one entry. An explicit count may also shrink the table, as 13 does next.
    m.rehash(0);
    EXPECT_EQ(m.bucket_count(), 97u);
    m.rehash(13);
    EXPECT_EQ(m.bucket_count(), 13u);
    EXPECT_EQ(m.at(3), 4);
}

// A copy takes over the source's bucket count even when there are no entries to copy. Assigning an
// empty default map therefore brings the grown table back to 61 buckets.
TEST(HashLite, CopyOfEmptyGrownTables)
{
    ZTL_HASH_LITE<uint32_t, int> grown;
    for (uint32_t i = 0; i < 200; ++i)
        grown[i] = 1;
    ZTL_HASH_LITE<uint32_t, int> empty_grown;
    empty_grown.reserve(1000);
    const uint32_t big = empty_grown.bucket_count();
    ZTL_HASH_LITE<uint32_t, int> copy(empty_grown);
    EXPECT_EQ(copy.bucket_count(), big);
    ZTL_HASH_LITE<uint32_t, int> empty;
    grown = empty;
    EXPECT_TRUE(grown.empty());
    EXPECT_EQ(grown.bucket_count(), 61u);
}

TEST(HashLite, RangeConstructionAndValueInitialisation)
{
    // The repeated key 1 shows that the first value wins. It still counts for the sizing, which
    // uses the range length: (5 * 3 + 3) / 4 = 4, and the next prime is 5, not the default 61.
    std::vector<std::pair<uint32_t, int>> pairs = {{1, 10}, {2, 20}, {1, 99}};
    ZTL_HASH_LITE<uint32_t, int> m(pairs.begin(), pairs.end());
    EXPECT_EQ(m.bucket_count(), ztl_hash_lite_get_next_prime((5 * 3 + 3) / 4));
    EXPECT_EQ(m.at(1), 10);
    EXPECT_EQ(m.size(), 2u);

    // The non-zero default tells a properly constructed value from one that was merely zeroed.
    struct REC
    {
        int a = -1;
        int b = 0;
    };
    ZTL_HASH_LITE<int, REC> recs;
    EXPECT_EQ(recs[4].a, -1);
    ZTL_HASH_LITE<int, int *> ptrs;
    EXPECT_EQ(ptrs[4], nullptr);

    // Construction from a range sets up the arena even when the range is empty, unlike default
    // construction.
    std::vector<uint32_t> none;
    ZTL_HASH_SET_LITE<uint32_t> s(none.begin(), none.end());
    EXPECT_NE(s.node_arena(), nullptr);
    EXPECT_EQ(s.bucket_count(), 61u);
}

// Pins exact hash values, because the hash decides the bucket and with it the iteration order; a
// changed hash function would reorder every walk over a table.
TEST(HashLite, KeyHashes)
{
    ZTL_OPS<std::string> sops;
    EXPECT_EQ(sops.hash(""), 0u);
    // One byte of 0x80 is -128: h = 0 ^ (0 + 0 - 128).
    EXPECT_EQ(sops.hash(std::string(1, '\x80')), static_cast<uint32_t>(-128));
    EXPECT_EQ(sops.hash("a"), 97u);
    // Each character c is mixed in as h ^= (h << 5) + (h >> 2) + c. For "ab" that is 97 ^ (3104 +
    // 24 + 98) = 3323.
    EXPECT_EQ(sops.hash("ab"), 97u ^ ((97u << 5) + (97u >> 2) + 98u));
    // The explicit length keeps the bytes after the embedded zero. Keys that differ only there
    // must stay distinct, so comparison cannot stop at the zero as C string functions do.
    const std::string z1("a\0b", 3), z2("a\0c", 3);
    EXPECT_FALSE(sops.equal(z1, z2));
    ZTL_HASH_SET_LITE<std::string> s;
    s.insert(z1);
    EXPECT_FALSE(s.contains(z2));
    EXPECT_TRUE(s.contains(z1));

    // Both pair results equal 7 times the first member's hash plus the second's: 7 * 3 + 4 = 25,
    // and 7 * 2 + 97 for the string.
    EXPECT_EQ((ZTL_OPS<std::pair<int, int>>().hash({3, 4})), 25u);
    EXPECT_EQ((ZTL_OPS<std::pair<int, std::string>>().hash({2, "a"})), 14u + 97u);
    int x;
    EXPECT_EQ((ZTL_OPS<int *>().hash(&x)), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&x) >> 3));
    // This tuple type is a plain exclusive or, with the 16-bit member taken as unsigned: -1
    // contributes 0xffff and not 0xffffffff.
    EXPECT_EQ((ZTL_OPS<std::tuple<int, int, int16_t>>().hash({1, 2, int16_t(-1)})), 1u ^ 2u ^ 0xffffu);
    // A tuple of three ints is combined differently, with shifts that make the result depend on
    // the order of the members. The loop recomputes it step by step.
    uint32_t h = 0;
    for (uint32_t v : {1u, 2u, 3u})
        h ^= v + 0x9e3779b9u + (h << 6) + (h >> 2);
    EXPECT_EQ((ZTL_OPS<std::tuple<int, int, int>>().hash({1, 2, 3})), h);
    enum class E : int { A = 9 };
    EXPECT_EQ(ZTL_OPS<E>().hash(E::A), 9u);
}

// The sizes assume a 64-bit build with a 32-byte std::string. They leave 8 bytes for the chain
// link, so any additional field in a node shows up here.
TEST(HashLite, NodeSizes)
{
    EXPECT_EQ(sizeof(ZTL_HASH_SET_LITE<uint32_t>::NODE), 16u);
    EXPECT_EQ((sizeof(ZTL_HASH_LITE<std::string, void *>::NODE)), 48u);
}

// The assertions are checked at compile time. The filter drops 0, 3, 6 and 9, whose value is -1,
// and the rest come out ascending because each small key has a bucket to itself.
TEST(HashLite, IteratorsComposeWithRangeAdaptors)
{
    static_assert(std::forward_iterator<ZTL_HASH_LITE<int, int>::iterator>);
    static_assert(std::forward_iterator<ZTL_HASH_LITE<int, int>::const_iterator>);
    static_assert(std::forward_iterator<ZTL_HASH_SET_LITE<int>::iterator>);
    ZTL_HASH_LITE<int, int> m;
    for (int i = 0; i < 10; ++i)
        m[i] = i % 3 == 0 ? -1 : i;
    auto kept = std::ranges::subrange(m.begin(), m.end()) |
                std::views::filter([](const auto &kv) { return kv.second != -1; });
    std::vector<int> keys;
    for (auto &kv : kept)
        keys.push_back(kv.first);
    EXPECT_EQ(keys, (std::vector<int>{1, 2, 4, 5, 7, 8}));
    const auto &cm = m;
    std::vector<std::pair<int, int>> copied(cm.begin(), cm.end());
    EXPECT_EQ(copied.size(), 10u);
}

// Moving hands over the whole table, so bucket count and order stay as they were, and the source
// returns to the empty default state and can be filled again.
TEST(HashLite, MoveKeepsTheTableAndItsOrder)
{
    ZTL_HASH_LITE<uint32_t, int> m;
    for (uint32_t i = 0; i < 300; ++i)
        m[i * 61] = int(i); // long chains
    const auto order = keys_in_order(m);
    const uint32_t buckets = m.bucket_count();
    std::vector<ZTL_HASH_LITE<uint32_t, int>> holder;
    holder.push_back(std::move(m));
    for (int i = 0; i < 20; ++i) // reallocation moves the maps, it does not copy them
        holder.emplace_back();
    EXPECT_EQ(keys_in_order(holder[0]), order);
    EXPECT_EQ(holder[0].bucket_count(), buckets);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.bucket_count(), 61u);
    m[1] = 2; // a moved-from map is usable
    EXPECT_EQ(m.at(1), 2);
    ZTL_HASH_SET_LITE<int> s;
    s.insert(4);
    ZTL_HASH_SET_LITE<int> t;
    t.insert(9);
    // Move assignment replaces the target's contents, so the 9 inserted before must be gone.
    t = std::move(s);
    EXPECT_TRUE(t.contains(4));
    EXPECT_FALSE(t.contains(9));
}
