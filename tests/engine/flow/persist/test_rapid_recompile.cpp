// The exported incremental-recompile classes: layouts, value semantics and the fix-up flow test.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <vector>

#include "flow/rtm_rapid_recompile.h"

namespace {

// The first corner becomes the box's low end and index 0 is x, so make_box(-3, 4, 10, 20) answers
// lo(0) with -3.
RAPID_RECOMPILE_PLACER_HINT::BOX make_box(int x0, int y0, int x1, int y1)
{
    return RAPID_RECOMPILE_PLACER_HINT::BOX({x0, y0}, {x1, y1});
}

// Each expected size counts on there being no hidden members. A field added to one of these
// classes, or a virtual function added to a class that has none, shows up here first.
TEST(RapidRecompile, LayoutsAreFixed)
{
    EXPECT_EQ(sizeof(RAPID_RECOMPILE_PLACER_HINT::BOX), 16u);
    // 4 + 4 + 16 + 1 = 25 bytes, rounded up to 28 because the ints need 4-byte alignment.
    EXPECT_EQ(sizeof(RAPID_RECOMPILE_PLACER_HINT), 28u); // gid, strength, four ints, flag + padding
    EXPECT_EQ(sizeof(RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS), 16u);
    // One byte per flag with no padding; the flag test below depends on this when it copies the
    // object into bool[13].
    EXPECT_EQ(sizeof(RAPID_RECOMPILE_DIRECTOR), 13u);
    EXPECT_EQ(sizeof(RAPID_RECOMPILE_OP), 8u);
    EXPECT_TRUE(std::is_abstract_v<RAPID_RECOMPILE_ENV>);
    EXPECT_TRUE(std::is_abstract_v<RAPID_RECOMPILE_CALLBACK>);
    EXPECT_EQ(sizeof(RAPID_RECOMPILE_ENV), sizeof(void *)); // only the virtual table pointer
    EXPECT_EQ(sizeof(RAPID_RECOMPILE_CALLBACK), sizeof(void *));
}

TEST(RapidRecompile, PlacerHintAccessorsAndCopy)
{
    RAPID_RECOMPILE_PLACER_HINT h;
    // The value is above the largest signed int, so a gid narrowed or treated as signed would not
    // compare equal.
    h.set_gid(0xFFFFFFFEu);
    h.set_strength(RAPID_RECOMPILE_PLACER_HINT::hint_strength_high());
    h.set_box(make_box(-3, 4, 10, 20));
    h.set_from_pfit_netlist(true);
    EXPECT_EQ(h.gid(), 0xFFFFFFFEu);
    // Exact float comparison works because the same 0.99f constant is stored and returned with no
    // arithmetic in between.
    EXPECT_EQ(h.strength(), 0.99f);
    EXPECT_EQ(h.box(), make_box(-3, 4, 10, 20));
    EXPECT_TRUE(h.from_pfit_netlist());

    RAPID_RECOMPILE_PLACER_HINT copy;
    copy = h;
    EXPECT_EQ(copy.gid(), h.gid());
    EXPECT_EQ(copy.strength(), h.strength());
    EXPECT_EQ(copy.box(), h.box());
    EXPECT_TRUE(copy.from_pfit_netlist());

    // box() hands out a copy: changing it leaves the hint alone.
    auto b = copy.box();
    b.set_lo(0, 99);
    EXPECT_EQ(copy.box().lo(0), -3);
    // The copy is independent of its source.
    h.set_gid(1);
    EXPECT_EQ(copy.gid(), 0xFFFFFFFEu);
}

TEST(RapidRecompile, HintStrengthConstants)
{
    EXPECT_EQ(RAPID_RECOMPILE_PLACER_HINT::hint_strength_high(), 0.99f);
    EXPECT_EQ(RAPID_RECOMPILE_PLACER_HINT::hint_strength_locked(), 1.0f);
    EXPECT_LT(RAPID_RECOMPILE_PLACER_HINT::hint_strength_high(), RAPID_RECOMPILE_PLACER_HINT::hint_strength_locked());
}

TEST(RapidRecompile, PreservationStatsWidenWithSign)
{
    // Counts go in as int and come out as uint64_t. The conversion sign-extends: -1 becomes 2^64 -
    // 1, not 4294967295 as it would by way of a 32-bit unsigned.
    struct CASE {
        int preserved, total;
        uint64_t want_preserved, want_total;
    };
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int
    // literal; widened, it has its upper 32 bits all set.
    const std::vector<CASE> cases = {
        {-1, 5, 18446744073709551615ull, 5},
        {0, 0, 0, 0},
        {2147483647, -2147483647 - 1, 2147483647ull, 0xFFFFFFFF80000000ull},
    };
    for (const CASE &c : cases) {
        RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS s(c.preserved, c.total);
        EXPECT_EQ(s.get_num_preserved_routing_elements(), c.want_preserved) << c.preserved;
        EXPECT_EQ(s.get_num_total_routing_elements(), c.want_total) << c.total;
    }
    RAPID_RECOMPILE_ROUTING_PRESERVATION_STATS a(1, 2), b(-1, 5);
    a = b;
    EXPECT_EQ(a.get_num_preserved_routing_elements(), 18446744073709551615ull);
    EXPECT_EQ(a.get_num_total_routing_elements(), 5u);
}

TEST(RapidRecompile, DirectorTraitsAndOptimizationsAreSeparateFlags)
{
    using D = RAPID_RECOMPILE_DIRECTOR;
    // The loop below expects the other twelve flags to be false, so default construction has to
    // clear them all.
    D d;
    d.set_recompile_needs_optimization(D::RAPID_RECOMPILE_OPT_0, true);
    // Optimization 0 is flag 6; trait 0 is flag 0.
    EXPECT_TRUE(d.is_optimization_enabled(D::RAPID_RECOMPILE_OPT_0));
    EXPECT_TRUE(d.get_recompile_needs_optimization(D::RAPID_RECOMPILE_OPT_0));
    EXPECT_FALSE(d.get_recompile_trait(D::RAPID_RECOMPILE_TRAIT_0));
    bool raw[13];
    std::memcpy(raw, &d, sizeof raw);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(raw[i], i == 6) << i;

    // These are the edges of the two groups: trait 5 is flag 5, just below optimization 0, and
    // optimization 6 is flag 6 + 6 = 12, the last one.
    d.set_recompile_trait(D::RAPID_RECOMPILE_TRAIT_5, true);
    d.set_recompile_needs_optimization(D::RAPID_RECOMPILE_OPT_6, true);
    std::memcpy(raw, &d, sizeof raw);
    EXPECT_TRUE(raw[5]);
    EXPECT_TRUE(raw[12]);

    // Copy and move assignment take all 13 flags.
    D copy, moved;
    copy = d;
    // A bytewise compare is valid because the 13 flags leave no padding bytes with undefined
    // contents.
    EXPECT_EQ(std::memcmp(&copy, &d, sizeof(D)), 0);
    D tmp = d;
    moved = std::move(tmp);
    EXPECT_EQ(std::memcmp(&moved, &d, sizeof(D)), 0);
}

TEST(RapidRecompile, OpCopyAndPostRouteFixupFlow)
{
    // All eight bytes differ, so a partial or reordered copy of the word would be noticed.
    RAPID_RECOMPILE_OP a(0x0123456789ABCDEFull), b;
    b = a;
    EXPECT_EQ(b.get_word(), 0x0123456789ABCDEFull);

    struct CASE {
        int kind;
        bool fixup;
    };
    // Only the three fix-up kinds answer true; 42 stands for a value outside the named kinds and
    // must answer false, not fail.
    for (const CASE &c : std::vector<CASE>{{RAPID_RECOMPILE_OP::FLOW_NONE, false},
                                           {RAPID_RECOMPILE_OP::FLOW_PLACE_FIXUP, true},
                                           {RAPID_RECOMPILE_OP::FLOW_PLACE_FIXUP_BSYN, true},
                                           {RAPID_RECOMPILE_OP::FLOW_HOLD_FIXUP, true},
                                           {42, false}}) {
        // The flow kind is static, shared by the whole process and not held per object.
        RAPID_RECOMPILE_OP::set_flow_kind(c.kind);
        EXPECT_EQ(RAPID_RECOMPILE_OP::is_post_route_fixup_flow(), c.fixup) << c.kind;
    }
    // Puts the shared kind back so that later tests in this process do not start in a fix-up flow.
    RAPID_RECOMPILE_OP::set_flow_kind(RAPID_RECOMPILE_OP::FLOW_NONE);
}

// A host implementation of the callback with data of its own: the interface's copy and move
// members neither copy nor disturb it.
class COUNTING_CALLBACK final : public RAPID_RECOMPILE_CALLBACK
{
public:
    // This state belongs to the derived class, so only its own copy operations can carry it over.
    int starts = 0, ends = 0;
    void on_recompile_start(const RAPID_RECOMPILE_ENV &) override { ++starts; }
    void on_recompile_end(const RAPID_RECOMPILE_ENV &, bool) override { ++ends; }
};

TEST(RapidRecompile, InterfacesCopyAsDerivedClassesSay)
{
    COUNTING_CALLBACK a, b;
    a.starts = 3;
    b = a; // derived assignment copies its own members; the base's does nothing
    EXPECT_EQ(b.starts, 3);
    // Through this reference the static type selects the interface's assignment operator, not the
    // derived one.
    RAPID_RECOMPILE_CALLBACK &base_b = b;
    base_b = static_cast<const RAPID_RECOMPILE_CALLBACK &>(a); // base assignment alone: nothing changes
    EXPECT_EQ(b.starts, 3);
    // The implicit copy constructor runs the interface's copy constructor first, then copies the
    // two counters.
    COUNTING_CALLBACK c(a);
    EXPECT_EQ(c.starts, 3);
}

} // namespace
