// The clock map's routing-delay figures against the timing netlist: a retimed register on a slot is
// timed at a stand-in clock leaf plus the difference between its slot's clock delay and that leaf's
// (both from the host's routing-delay data). That difference is only right when the routing-delay
// data differs between two places exactly as the routed clock network of the timing netlist does:
// over the leaves of fitted designs of both families, the hop delays summed from the clock's root
// minus the stored leaf figures are one constant per corner (the clock pad and the wire above the
// device clock line), early equal to late.
#include <gtest/gtest.h>

#include <set>

#include "device/rtm_clock_map.h"
#include "tests/engine/device/clock_map_gen/gen_fixture.h"

using namespace clock_gen_test;

namespace {

// The latest and the earliest clock arrival at a leaf: the hops' delays summed from the root.
std::pair<int32_t, int32_t> routed_delay(const GEN_DESIGN &d, TDB_RE_HOP_ID leaf, const TDB_CORNER *corner)
{
    const TDB_RE_HOP_MANAGER &hops = d.tdb->get_re_hop_manager();
    const TDB_RE_HOP_DELAYS &delays = d.tdb->get_re_hop_delays(corner);
    double sum[4] = {0, 0, 0, 0};
    for (TDB_RE_HOP_ID h = leaf; h != -1; h = hops.get_parent(h))
        for (int i = 0; i < 4; ++i)
            sum[i] += static_cast<double>(delays.get_re_hop(hops, h).m_delays[i]);
    auto ps = [](double s) { return static_cast<int32_t>(std::lround(s * 1e12)); };
    return {std::max(ps(sum[0]), ps(sum[1])), std::min(ps(sum[2]), ps(sum[3]))};
}

} // namespace

TEST(ClockMapDelays, LeafFiguresDifferAsTheRoutedClockNetworkDoes)
{
    GEN_OPTION_GUARD guard;
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        SCOPED_TRACE(family);
        GEN_DESIGN d;
        d.build_gen(family, chains_design(40), s_cm_sdc, true);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        auto map = d.make_map();
        map->build();
        const REFERENCE ref = build_reference(d);
        const TDB_RE_HOP_MANAGER &hops = d.tdb->get_re_hop_manager();
        std::set<DEV_GLOBAL_ID> tapoffs;
        for (int c = 0; c < d.corners->get_num_corners(); ++c) {
            SCOPED_TRACE(c);
            std::set<int32_t> late_offsets, early_offsets;
            for (const auto &[leaf, expected] : ref.leaf_delays) {
                MC_MICRO_DELAYS got;
                bool found = false;
                map->get_clock_leaf_micro_delays(leaf, hops, got, found);
                ASSERT_TRUE(found);
                const MICRO_DELAY &f = got[c];
                EXPECT_EQ(f.min_rise, f.max_rise);
                EXPECT_EQ(f.min_fall, f.max_fall);
                const auto [late, early] = routed_delay(d, leaf, d.corners->get_corner(c));
                late_offsets.insert(late - std::max(f.max_rise, f.max_fall));
                early_offsets.insert(early - std::min(f.min_rise, f.min_fall));
                tapoffs.insert(rtm_find_rowclk_tapoff_gid(leaf, hops, d.die(), map->get_block_db()));
            }
            EXPECT_EQ(late_offsets.size(), 1u);
            EXPECT_EQ(early_offsets.size(), 1u);
        }
        // Leaves under many tap-offs, at different distances from their sector buffers.
        EXPECT_GT(tapoffs.size(), 4u);
    }
}
