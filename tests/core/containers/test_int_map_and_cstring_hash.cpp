// Open-address integer map and set, and the C-string table.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <unordered_map>

#include "h/ztl_hash_sys.h"
#include "h/ztl_open_address_int_map_sys.h"

// The capacity is a power of two filled to at most three quarters: 4 slots take 3 keys and 8 take
// 6, so the 4th and the 7th key double it. A repeated key is refused and leaves the size alone.
TEST(OpenAddressIntMap, CapacitySteps)
{
    OPEN_ADDRESS_INT_SET s;
    std::vector<uint32_t> caps;
    for (int k = 1; k <= 7; ++k) {
        s.insert(k * 100);
        caps.push_back(s.capacity());
    }
    EXPECT_EQ(caps[2], 4u);
    EXPECT_EQ(caps[3], 8u);
    EXPECT_EQ(caps[5], 8u);
    EXPECT_EQ(caps[6], 16u);
    EXPECT_FALSE(s.insert(100));
    EXPECT_EQ(s.size(), 7u);
}

// In a table of 8 all multiples of 8 start at slot 0, and the steps grow by one each time: 0, 1,
// 3, 6, then 10, 15 and 21 modulo 8, which are 2, 7 and 5.
TEST(OpenAddressIntMap, TriangularProbingFromOneStartSlot)
{
    OPEN_ADDRESS_INT_SET s;
    s.reserve(6); // capacity 8
    ASSERT_EQ(s.capacity(), 8u);
    for (int k : {0, 8, 16})
        s.insert(k);
    std::vector<uint32_t> slots;
    for (auto it = s.begin(); it != s.end(); ++it)
        slots.push_back(it.slot());
    EXPECT_EQ(slots, (std::vector<uint32_t>{0, 1, 3}));
    // The full probe sequence from slot 0 in a table of 8.
    for (int k : {24, 32, 40, 48})
        s.insert(k);
    // Occupied 0, 1, 3, 6, 2, 7 after two more; the map rebuilt at the seventh key.
    EXPECT_EQ(s.size(), 7u);
    EXPECT_EQ(s.capacity(), 16u);
    // Six keys are the most that 8 slots take, so this second set keeps its capacity and shows the
    // longer probe sequence. Iteration goes by slot, hence the sorted list.
    OPEN_ADDRESS_INT_SET t;
    t.reserve(6);
    for (int k : {0, 8, 16, 24, 32, 40})
        t.insert(k);
    std::vector<uint32_t> order;
    for (auto it = t.begin(); it != t.end(); ++it)
        order.push_back(it.slot());
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2, 3, 6, 7}));
    // For an absent key the result is the free slot where the probe ends, which is where an
    // insertion would put it.
    EXPECT_EQ(t.find_slot(48), 5u);
}

TEST(OpenAddressIntMap, MapAgainstStdUnorderedMap)
{
    OPEN_ADDRESS_INT_MAP<int32_t> m;
    EXPECT_THROW(m.at(3), std::out_of_range);
    try {
        m.at(3);
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ(e.what(), "Key not found");
    }
    // Failed lookups must not allocate anything.
    EXPECT_EQ(m.capacity(), 0u);
    std::unordered_map<int32_t, int32_t> ref;
    std::mt19937 rng(3);
    for (int i = 0; i < 200000; ++i) {
        // The range -2500 to 2499 includes zero and negative numbers, so no key in it may double
        // as an empty-slot marker.
        const int32_t key = static_cast<int32_t>(rng() % 5000) - 2500;
        switch (rng() % 4) {
        case 0:
        case 1:
            m[key] += i;
            ref[key] += i;
            break;
        case 2:
            ASSERT_EQ(m.erase(key), ref.erase(key));
            break;
        default:
            ASSERT_EQ(m.contains(key), ref.count(key) != 0);
            if (ref.count(key)) {
                ASSERT_EQ(m.at(key), ref[key]);
            }
        }
        ASSERT_EQ(m.size(), ref.size());
        // Written without division, the three-quarters rule also holds for the unallocated map,
        // where both sides are 0.
        ASSERT_LE(m.size() * 4, m.capacity() * 3);
    }
    size_t n = 0;
    for (auto &slot : m) {
        ASSERT_EQ(slot.second, ref.at(slot.first));
        ++n;
    }
    EXPECT_EQ(n, ref.size());
}

TEST(CStringHash, FillFromTableAndGrowth)
{
    static const char *const names[] = {"-unused", "-h", "-help", "-long_help", "-config", "-value"};
    // The second argument is the last index, not the number of names. Entry 0 is skipped, and each
    // other name maps to its own index.
    ZTL_HASH table(names, 5);
    for (int i = 1; i <= 5; ++i) {
        auto it = table.find(names[i]);
        ASSERT_TRUE(it.found());
        EXPECT_EQ(it.value(), i);
    }
    EXPECT_FALSE(table.find("-unused").found());
    EXPECT_EQ(table.find("-unused").m_bucket, ZTL_HASH::hash("-unused") % 61);

    static const char *const dup[] = {"", "a", "b", "a"};
    ZTL_HASH d(dup, 3);
    // For a repeated name the later index wins.
    EXPECT_EQ(d["a"], 3);
    EXPECT_EQ(d.size(), 2u);

    static std::vector<std::string> keys;
    // All texts are created before any c_str() is taken, because a growing vector can move its
    // strings and leave earlier pointers dangling.
    for (int i = 0; i < 60; ++i)
        keys.push_back("name_" + std::to_string(i));
    ZTL_HASH g;
    for (int i = 0; i < 51; ++i)
        g[keys[i].c_str()] = i;
    EXPECT_EQ(g.bucket_count(), 61u);
    // The 52nd key triggers growth, and the new count is the growth step taken from 65: 65 + 32 =
    // 97, already a prime.
    g[keys[51].c_str()] = 51;
    EXPECT_EQ(g.bucket_count(), ztl_hash_50_percent_increase_size(65));
    for (int i = 0; i < 52; ++i)
        EXPECT_EQ(g.find(keys[i].c_str()).value(), i);
    // A lookup by an equal text at another address finds the same entry.
    std::string copy = keys[7];
    EXPECT_EQ(g[copy.c_str()], 7);
    EXPECT_EQ(g.size(), 52u);
}
