// Node arena: block sizes, size classes, block-list filing, and the block sequence of a growing map.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "h/ztl_hash_set_lite_sys.h"
#include "h/ztl_node_arena_sys.h"

using BI = ZTL_NODE_ARENA::BLOCK_INFO;

namespace {

// Sizes of the blocks made since `before`, found by comparing the block multisets.
std::vector<uint32_t> new_block_sizes(const std::vector<BI> &before, const std::vector<BI> &after)
{
    std::multiset<uint32_t> a, b;
    for (auto &x : before)
        a.insert(x.size);
    for (auto &x : after)
        b.insert(x.size);
    std::vector<uint32_t> out;
    for (uint32_t s : b) {
        auto it = a.find(s);
        if (it != a.end())
            a.erase(it);
        else
            out.push_back(s);
    }
    return out;
}

} // namespace

TEST(NodeArena, BlockSequenceWhileAMapGrowsToTenThousandNodes)
{
    ZTL_HASH_LITE<int, int> m; // 16-byte nodes, initial block size 512
    std::vector<uint32_t> made;
    std::vector<BI> before;
    for (int i = 0; i < 10000; ++i) {
        m[i * 7] = i;
        auto after = m.node_arena()->blocks();
        for (uint32_t s : new_block_sizes(before, after))
            made.push_back(s);
        before = std::move(after);
    }
    std::vector<uint32_t> expect;
    uint64_t bytes = 0;
    for (uint32_t s : {512u, 512u, 512u, 512u, 1024u, 1024u, 1024u, 1024u, 2688u, 2688u, 2688u, 2688u}) {
        expect.push_back(s);
        bytes += s;
    }
    while (bytes < 10000 * 16) {
        expect.push_back(5376);
        bytes += 5376;
    }
    EXPECT_EQ(made, expect);
    uint64_t used = 0;
    for (auto &b : m.node_arena()->blocks())
        used += b.size - b.free_bytes;
    EXPECT_EQ(used, 10000u * 16);
}

TEST(NodeArena, InitialBlockSizesByContainerKind)
{
    ZTL_HASH_SET_LITE<uint32_t> small_set;
    small_set.insert(1);
    EXPECT_EQ(small_set.node_arena()->blocks(), (std::vector<BI>{{256, 240}}));
    ZTL_HASH_SET_LITE<std::string> string_set; // 40-byte nodes: ten node sizes
    string_set.insert("x");
    EXPECT_EQ(string_set.node_arena()->block_size(), 400u);
    EXPECT_EQ(string_set.node_arena()->blocks()[0].size, 448u); // size class of 400
    struct BIG
    {
        char c[48];
    };
    ZTL_HASH_LITE<int, BIG> big_map; // 56-byte nodes: 560, rounded to its size class 640
    big_map[1];
    EXPECT_EQ(big_map.node_arena()->blocks()[0].size, 640u);
}

TEST(NodeArena, SizeClasses)
{
    const std::vector<std::pair<uint32_t, uint32_t>> cases = {
        {1, 8},       {8, 8},       {9, 16},      {64, 64},     {65, 80},     {129, 160},   {256, 256},
        {257, 320},   {512, 512},   {560, 640},   {1024, 1024}, {1025, 1792}, {1120, 1792}, {2048, 2688},
        {2689, 4032}, {4096, 5376}, {5377, 8128}, {8129, 8152}, {8153, 8216}, {10000, 10008}};
    for (auto [s, c] : cases)
        EXPECT_EQ(ZTL_NODE_ARENA::size_class(s), c) << s;
}

TEST(NodeArena, StartingAt560)
{
    ZTL_NODE_ARENA a(560);
    std::vector<uint32_t> sizes;
    while (sizes.size() < 14) {
        auto before = a.blocks();
        a.allocate(8);
        for (uint32_t s : new_block_sizes(before, a.blocks()))
            sizes.push_back(s);
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{640, 640, 640, 640, 1792, 1792, 1792, 1792, 2688, 2688, 2688, 2688,
                                            5376, 5376}));
}

TEST(NodeArena, AllocationRoundingAndZeroedMemory)
{
    ZTL_NODE_ARENA a(512);
    auto *p = static_cast<unsigned char *>(a.allocate(16));
    EXPECT_EQ(a.blocks(), (std::vector<BI>{{512, 496}}));
    auto *q = static_cast<unsigned char *>(a.allocate(13));
    EXPECT_EQ(q - p, 16);
    EXPECT_EQ(a.blocks(), (std::vector<BI>{{512, 480}}));
    EXPECT_TRUE(std::all_of(q, q + 16, [](unsigned char c) { return c == 0; }));
}

TEST(NodeArena, DedicatedBlockGoesToTheTailWithoutCountdown)
{
    ZTL_NODE_ARENA a(512);
    a.allocate(16);
    a.allocate(600);
    EXPECT_EQ(a.blocks(), (std::vector<BI>{{512, 496}, {600, 0}}));
    EXPECT_EQ(a.block_size(), 512u);
    // Three more standard blocks keep 512; the fourth standard block doubles the size.
    for (int i = 0; i < 3; ++i)
        a.allocate(504);
    EXPECT_EQ(a.block_size(), 1024u);
}

TEST(NodeArena, SecondBlockServesAndBecomesHead)
{
    ZTL_NODE_ARENA a(512);
    a.allocate(400); // A: 112 free
    a.allocate(200); // B: new head with 312, A filed behind it
    EXPECT_EQ(a.blocks(), (std::vector<BI>{{512, 312}, {512, 112}}));
    a.allocate(312); // B full
    EXPECT_EQ(a.blocks(), (std::vector<BI>{{512, 0}, {512, 112}}));
    a.allocate(16); // from A, which becomes the head; B (no room) goes to the tail
    EXPECT_EQ(a.blocks(), (std::vector<BI>{{512, 96}, {512, 0}}));
    a.allocate(200); // new block C with 312 becomes the head; A is filed before the full block
    EXPECT_EQ(a.blocks(), (std::vector<BI>{{512, 312}, {512, 96}, {512, 0}}));
    a.allocate(304); // C has 8 left, still more than the keep threshold
    a.allocate(96);  // A serves and becomes head; C is filed by its room
    EXPECT_EQ(a.blocks(), (std::vector<BI>{{512, 0}, {512, 8}, {512, 0}}));
}
