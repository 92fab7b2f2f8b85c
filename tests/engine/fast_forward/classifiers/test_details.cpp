// The detail lines of recommendations made by hand (no flow state): the timing requirements behind a
// register with several requirements, the note on the user's pipelining settings, the clock
// domains of a pipelined critical path, which no filter narrows, the registers a block moved by
// hand, and the stage count in a pipelining recommendation's identity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fast_forward/rtm_recommendations.h"

namespace {

// A don't-touch register recommendation of the given type made from the entry.
RTM_RECOMMENDATION dont_touch(int type, const RTM_DONT_TOUCH &dt)
{
    RTM_RECOMMENDATION_ITEM item;
    item.m_type = type;
    item.m_type_string = "Register";
    item.m_subject = "top|r";
    item.m_key = std::to_string(type) + "|1";
    item.m_dont_touch = true;
    item.m_dt = dt;
    return RTM_RECOMMENDATION(std::move(item));
}

std::vector<std::string> details(const RTM_RECOMMENDATION &r, int mc)
{
    std::vector<std::string> lines;
    r.get_details(lines, nullptr, mc);
    return lines;
}

} // namespace

TEST(DontTouchDetails, TimingRequirementsOfARegisterWithSeveral)
{
    using RM = RTM_RECOMMENDATION;
    RTM_DONT_TOUCH one;
    one.m_types.set(RTM_DONT_TOUCH_REASONS::MULTI_REQS_REG_1);
    one.m_req_1 = RTM_DT_REQUIREMENT(std::string("top|a"), std::nullopt, 1500);
    // The second requirement was not analysed; a requirement without a destination has no "To".
    EXPECT_EQ(details(dont_touch(27, one), RM::REASON_MESSAGE),
              (std::vector<std::string>{RM::REASON_STR[27], " Timing Relationship #1 was 1500 ps", "  From top|a",
                                        "  Timing Relationship #2 was an unanalyzed path"}));

    RTM_DONT_TOUCH two;
    two.m_types.set(RTM_DONT_TOUCH_REASONS::MULTI_REQS_REG_2);
    two.m_req_1 = RTM_DT_REQUIREMENT(std::string("top|a"), std::string("top|r"), 1000);
    two.m_req_2 = RTM_DT_REQUIREMENT(std::nullopt, std::string("top|r"), -250);
    EXPECT_EQ(details(dont_touch(27, two), RM::REASON_MESSAGE),
              (std::vector<std::string>{RM::REASON_STR[27], " Timing Relationship #1 was 1000 ps", "  From top|a",
                                        "  To top|r", " Timing Relationship #2 was -250 ps", "  To top|r"}));

    // What the user should change names the register only: the reasons are the reason class's.
    EXPECT_EQ(details(dont_touch(27, two), RM::RECOMMENDATION_MESSAGE),
              (std::vector<std::string>{"Registered top|r has paths with multiple requirements, and cannot be retimed"}));
    // A type without detail lines of its own.
    EXPECT_EQ(details(dont_touch(0, two), RM::REASON_MESSAGE), (std::vector<std::string>{RM::REASON_STR[0]}));
}

TEST(DontTouchDetails, BlockKindLinesNeedAnAtom)
{
    RTM_DONT_TOUCH dt;
    dt.m_types.set(18);
    // Without an atom a block that cannot be retimed adds no line.
    EXPECT_EQ(details(dont_touch(24, dt), RTM_RECOMMENDATION::REASON_MESSAGE),
              (std::vector<std::string>{RTM_RECOMMENDATION::REASON_STR[24]}));
}

TEST(UserPipeliningNote, ValuesMaximaAndMessageClasses)
{
    using RM = RTM_RECOMMENDATION;
    struct CASE
    {
        int mc;
        int32_t value;
        bool is_default;
        int32_t max;
        int32_t latency;
        const char *note;
    };
    const CASE cases[] = {
        {RM::RECOMMENDATION_MESSAGE, 0, true, -1, 2, ""},                      // no assignment
        {RM::RECOMMENDATION_MESSAGE, -1, true, -1, 2, ""},                     // the automatic default
        {RM::RECOMMENDATION_MESSAGE, 3, false, -1, 2, " (user asked for 3)"},
        {RM::RECOMMENDATION_MESSAGE, -1, false, -1, 2, " (user asked for unbounded)"},
        {RM::RECOMMENDATION_MESSAGE, 0, false, -1, 2, ""},
        {RM::RECOMMENDATION_MESSAGE, 3, false, 3, -3, " (user asked for 3; hit user max of 3)"},
        {RM::RECOMMENDATION_MESSAGE, 0, true, 2, 2, " (hit user max of 2)"},
        {RM::RECOMMENDATION_MESSAGE, 0, true, 4, 2, ""},                       // below the maximum
        {RM::REASON_MESSAGE, 3, false, 3, 3, " (hit user max of 3)"},          // the reason class: the maximum only
        {RM::REASON_MESSAGE, 3, false, -1, 3, ""},
    };
    for (const CASE &c : cases)
        EXPECT_EQ(rtm_user_pipelining_note_text(c.mc, c.value, c.is_default, c.max, c.latency), c.note)
            << c.value << " " << c.max << " " << c.latency;
}

TEST(BrokenLongPathDomains, NoFilterNarrowsThem)
{
    RTM_RECOMMENDATION_ITEM item;
    item.m_type = 48;
    item.m_type_string = "Path";
    item.m_key = "48|0";
    item.m_cts = {{1, 2, 0, true, true}};
    item.m_cts_unfiltered = true;
    item.m_path_domains = {2, 1};
    RTM_RECOMMENDATION r(std::move(item));
    r.m_endpoint[0].m_domain = 1;
    r.m_super_ct = 5;
    EXPECT_EQ(r.get_domains(nullptr, 0), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(r.get_super_cts(nullptr), (std::vector<int32_t>{0}));
}

// A block that moves registers only by hand tells how many registers moved across it and which
// way; without a move, or asked why, it gives its reason.
TEST(MoveLatencyMessage, CountAndDirectionOfTheMovedRegisters)
{
    using RM = RTM_RECOMMENDATION;
    struct CASE
    {
        int32_t moved;
        int mc;
        std::string text;
    };
    const std::vector<CASE> cases = {
        {-3, RM::RECOMMENDATION_MESSAGE, "Retimed 3 registers backward across top|m"},
        {2, RM::RECOMMENDATION_MESSAGE, "Retimed 2 registers forward across top|m"},
        {1, RM::RECOMMENDATION_MESSAGE, "Retimed 1 register forward across top|m"},
        {-1, RM::RECOMMENDATION_MESSAGE, "Retimed 1 register backward across top|m"},
        {0, RM::RECOMMENDATION_MESSAGE, RM::REASON_STR[47]},
        {-3, RM::REASON_MESSAGE, RM::REASON_STR[47]},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.moved);
        RTM_RECOMMENDATION_ITEM item;
        item.m_type = 47;
        item.m_type_string = "DSP Block";
        item.m_subject = "top|m";
        item.m_move_latency = c.moved;
        item.m_key = "47|5|12";
        item.m_dont_touch = true;
        const RM r(std::move(item));
        EXPECT_EQ(details(r, c.mc).front(), c.text);
        // The latency it answers is the stage count of pipelining advice, which it is not.
        EXPECT_EQ(r.get_latency(nullptr), 0);
        EXPECT_EQ(r.get_key(nullptr), "47|5|12");
    }
}

// The identity of pipelining advice carries its stage count, so that more stages at a later step
// are new advice; found new at a step, it still names all its stages (a step may add several).
TEST(NodeRecommendationKey, CarriesTheStageCount)
{
    RTM_RECOMMENDATION_ITEM item;
    item.m_type = 6;
    item.m_type_string = "Path";
    item.m_key = "6|5";
    item.m_latency = -2;
    item.m_direction_relevant = true;
    RTM_RECOMMENDATION r(std::move(item));
    for (const bool marked : {false, true}) {
        r.m_is_marked = marked;
        EXPECT_EQ(r.get_key(nullptr), "6|5|-2");
        EXPECT_EQ(r.get_latency(nullptr), -2);
        EXPECT_EQ(r.get_message(nullptr, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE),
                  "Added at least 2 pipeline stages in %s");
    }
}
