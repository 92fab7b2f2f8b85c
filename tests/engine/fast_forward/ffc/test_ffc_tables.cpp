// Fast Forward's fixed tables and small rules: priority names, the Fmax step that must not wrap,
// the recommendation texts and type sets, the don't-touch reason map and the conversion of a
// don't-touch entry into recommendation types.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/rtm_slack.h"
#include "fast_forward/rtm_ffc.h"
#include "fast_forward/rtm_recommendations.h"
#include "restrictions/rtm_dont_touch.h"
#include "tests/support/test_support.h"

TEST(FfcTables, PriorityNames)
{
    EXPECT_STREQ(rtm_ffc_priority_name(-1), "NONE");
    EXPECT_STREQ(rtm_ffc_priority_name(0), "DONT_TOUCH_ACLEAR");
    EXPECT_STREQ(rtm_ffc_priority_name(1), "DONT_TOUCH_USER");
    EXPECT_STREQ(rtm_ffc_priority_name(4), "POWER_UP");
    EXPECT_STREQ(rtm_ffc_priority_name(14), "CRITICAL_TIMING_PATH");
    EXPECT_STREQ(rtm_ffc_priority_name(15), "<UNKNOWN PRIO?!?!>");
    EXPECT_STREQ(rtm_ffc_priority_name(-2), "<UNKNOWN PRIO?!?!>");
}

TEST(FfcTables, UnfixableReasonsLeaveTheUserAndClearReasonsOut)
{
    const CUT_DEV_HIPI_DONT_TOUCH_REASONS r = rtm_ffc_unfixable_dont_touch_reasons();
    for (int bit : {1, 2, 20, 41, 54})
        EXPECT_FALSE(r.test(bit)) << bit;
    for (int bit : {0, 3, 19, 40, 58})
        EXPECT_TRUE(r.test(bit)) << bit;
}

// A target without finite Fmax (slack value at or above its relationship) has the all-ones Fmax;
// raising it must not wrap to a small frequency, which would lower the target instead.
TEST(FfcTables, FmaxStepSaturatesInsteadOfWrapping)
{
    const uint64_t all = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(rtm_ffc_add_fmax(all, 25000000), all);
    EXPECT_EQ(rtm_ffc_add_fmax(all - 10, 25000000), all);
    EXPECT_EQ(rtm_ffc_add_fmax(100000000, 25000000), 125000000u);
    RTM_SLACK unbounded(1000, 1000);
    ASSERT_EQ(unbounded.to_fmax_hz(), all);
    RTM_SLACK raised = unbounded;
    raised.set_from_fmax_hz(rtm_ffc_add_fmax(unbounded.to_fmax_hz(), 25000000));
    EXPECT_GE(raised, RTM_SLACK(999, 1000)) << raised.to_string();
}

TEST(RecommendationTables, TextsTypesAndCategories)
{
    for (int t = 0; t < MAX_RECOMMENDATIONS; ++t) {
        ASSERT_NE(RTM_RECOMMENDATION::RECOMMEND_STR[t], nullptr) << t;
        ASSERT_NE(RTM_RECOMMENDATION::REASON_STR[t], nullptr) << t;
        const std::string r = RTM_RECOMMENDATION::RECOMMEND_STR[t];
        size_t places = 0;
        for (size_t p = r.find("%s"); p != std::string::npos; p = r.find("%s", p + 2))
            ++places;
        EXPECT_EQ(places, t >= 6 && t <= 10 ? 2u : 1u) << t << ": " << r;
    }
    EXPECT_STREQ(RTM_RECOMMENDATION::RECOMMEND_STR[0], "Removed user don't-touch assignments from %s");
    EXPECT_STREQ(RTM_RECOMMENDATION::RECOMMEND_STR[46], "Changed power-up state for %s to \"DON'T CARE\"");
    EXPECT_STREQ(RTM_RECOMMENDATION::REASON_STR[61],
                 "Node has assignment VEXEL_RETIMER_FAST_FORWARD_ON_HIERARCHY=OFF, and cannot be retimed");
    EXPECT_TRUE(RTM_RECOMMENDATION::is_pipelining_type(46));
    EXPECT_TRUE(RTM_RECOMMENDATION::is_optimization_type(47));
    EXPECT_FALSE(RTM_RECOMMENDATION::is_pipelining_type(2));
    EXPECT_FALSE(RTM_RECOMMENDATION::is_optimization_type(2));
    EXPECT_EQ(rtm_recommendation_text(0, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE, "top|r1"),
              "Removed user don't-touch assignments from top|r1");
    EXPECT_EQ(rtm_recommendation_text(6, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE, "p", 2), "Added at least 2 pipeline stages in p");
    EXPECT_EQ(rtm_recommendation_text(9, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE, "p", 1),
              "Moved at least 1 pipeline stage forward across RAM read port in p");
    // A subject is a design name, never a format.
    EXPECT_EQ(rtm_recommendation_text(5, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE, "a%s%n"),
              "Removed asynchronous clears on a%s%n");
    EXPECT_EQ(rtm_recommendation_text(0, RTM_RECOMMENDATION::REASON_MESSAGE, "x"), "Node has user don't-touch assignments");
    EXPECT_INTERNAL_ERROR([] { RTM_RECOMMENDATION::get_template(62, 0); },
                          "get_type() < MAX_RECOMMENDATIONS && get_type() >= 0");
    EXPECT_INTERNAL_ERROR([] { RTM_RECOMMENDATION::get_template(0, 2); }, "I don't recognize that message class");
}

TEST(RecommendationTables, ReasonMap)
{
    EXPECT_EQ(RTM_RECOMMENDATION::get_type_of_dont_touch_reason(20), 47);
    EXPECT_EQ(RTM_RECOMMENDATION::get_type_of_dont_touch_reason(54), 47);
    EXPECT_EQ(RTM_RECOMMENDATION::get_type_of_dont_touch_reason(0), 32);
    EXPECT_EQ(RTM_RECOMMENDATION::get_type_of_dont_touch_reason(45), 32);
    EXPECT_EQ(RTM_RECOMMENDATION::get_type_of_dont_touch_reason(27), MAX_RECOMMENDATIONS);
    EXPECT_EQ(RTM_RECOMMENDATION::get_type_of_dont_touch_reason(58), 61);
    // Bits the map has no entry for give no type (with a soft warning).
    EXPECT_EQ(RTM_RECOMMENDATION::get_type_of_dont_touch_reason(41), MAX_RECOMMENDATIONS);
}

namespace {

RTM_DONT_TOUCH entry(std::initializer_list<int> reasons)
{
    RTM_DONT_TOUCH dt;
    for (int r : reasons)
        dt.m_types.set(r);
    return dt;
}

} // namespace

TEST(RecommendationTables, DontTouchTypes)
{
    const int rec = RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE, why = RTM_RECOMMENDATION::REASON_MESSAGE;
    // The user reasons first, in the order 1, 2, 41, then the map in bit order; an entry without an
    // atom (null) is handled, not dereferenced.
    EXPECT_EQ(rtm_dont_touch_types(entry({1, 2, 41, 6}), nullptr, rec, nullptr), (std::vector<int>{0, 2, 5, 3}));
    EXPECT_EQ(rtm_dont_touch_types(entry({27, 28}), nullptr, rec, nullptr), std::vector<int>{});
    RTM_DONT_TOUCH removed = entry({1});
    removed.m_ignore_mask.set(1);
    EXPECT_EQ(rtm_dont_touch_types(removed, nullptr, rec, nullptr), std::vector<int>{59});
    EXPECT_EQ(rtm_dont_touch_types(removed, nullptr, why, nullptr), std::vector<int>{});
    RTM_DONT_TOUCH kept = entry({1});
    kept.m_keep_set.set(1);
    EXPECT_EQ(rtm_dont_touch_types(kept, nullptr, rec, nullptr), std::vector<int>{});
    EXPECT_EQ(rtm_dont_touch_types(kept, nullptr, why, nullptr), std::vector<int>{59});
    RTM_DONT_TOUCH preserve = entry({2});
    preserve.m_ignore_mask.set(2);
    EXPECT_EQ(rtm_dont_touch_types(preserve, nullptr, rec, nullptr), std::vector<int>{60});
    RTM_DONT_TOUCH clear = entry({41});
    clear.m_ignore_mask.set(41);
    EXPECT_EQ(rtm_dont_touch_types(clear, nullptr, rec, nullptr), std::vector<int>{57});
    // A reason above 58 that is not in the first mask is an internal error; masked it is ignored.
    EXPECT_INTERNAL_ERROR([] { rtm_dont_touch_types(entry({60}), nullptr, 0, nullptr); },
                          "dt.get_user_masked_types().none()");
    RTM_DONT_TOUCH high = entry({60});
    high.m_ignore_mask.set(60);
    EXPECT_EQ(rtm_dont_touch_types(high, nullptr, rec, nullptr), std::vector<int>{});
}

TEST(RecommendationTables, GroupingSortsAndDropsRepeatedKeys)
{
    auto item = [](int type, std::string subject, std::string key) {
        RTM_RECOMMENDATION_ITEM i;
        i.m_type = type;
        i.m_subject = std::move(subject);
        i.m_key = std::move(key);
        return i;
    };
    // Keys carry a separator: type 1 of site 23 and type 12 of site 3 are different. Two
    // recommendations whose subjects read alike (a variable-latency subject names only its first
    // register) stay two when their keys differ.
    const std::vector<RTM_RECOMMENDATION_ITEM> out = rtm_group_recommendations(
        {item(12, "b", "12|3"), item(1, "a", "1|23"), item(12, "b", "12|3"), item(1, "a", "1|24"), item(0, "z", "0|1")});
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].m_type, 0);
    EXPECT_EQ(out[1].m_key, "1|23");
    EXPECT_EQ(out[2].m_key, "1|24");
    EXPECT_EQ(out[3].m_key, "12|3");

    // A variable-latency node that is both an input and an output boundary: the pipeline stages
    // after its sources and those before its destinations share type and key but are two pieces
    // of advice; a repeat of either is still dropped.
    auto stages = [&](bool ingress, std::string subject) {
        RTM_RECOMMENDATION_ITEM i = item(6, std::move(subject), "6|5");
        i.m_direction_relevant = true;
        i.m_ingress = ingress;
        return i;
    };
    const std::vector<RTM_RECOMMENDATION_ITEM> both =
        rtm_group_recommendations({stages(false, "a -> b"), stages(true, "c -> d"), stages(true, "c -> d")});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_FALSE(both[0].m_ingress);
    EXPECT_TRUE(both[1].m_ingress);
}
