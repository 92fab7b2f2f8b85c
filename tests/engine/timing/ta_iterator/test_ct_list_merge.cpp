// Merging clock-transfer id lists: an empty target takes the source, two short lists (five ids at
// most) keep the target's order with the new ids appended, and anything longer becomes the sorted
// union without repeats.
#include <gtest/gtest.h>

#include <vector>

#include "timing/rtm_common_timing_analysis_iterator.h"

namespace {

RTM_CT_ID_LIST ct_list(const std::vector<uint32_t> &ids)
{
    RTM_CT_ID_LIST l;
    l.append(ids.begin(), ids.end());
    return l;
}

std::vector<uint32_t> ids_of(const RTM_CT_ID_LIST &l) { return std::vector<uint32_t>(l.begin(), l.end()); }

} // namespace

TEST(CtListMerge, ShortListsAppendLongListsBecomeTheSortedUnion)
{
    struct CASE
    {
        std::vector<uint32_t> target, source, expected;
    };
    const CASE cases[] = {
        {{}, {7, 3, 7}, {7, 3, 7}},                              // empty target: a copy
        {{9, 2}, {2, 5, 1}, {9, 2, 5, 1}},                       // short: order kept, new appended
        {{4, 3, 2, 1, 0}, {5}, {4, 3, 2, 1, 0, 5}},              // five and one
        {{9, 7, 5, 3, 1, 0}, {4}, {0, 1, 3, 4, 5, 7, 9}},        // six and one: sorted
        {{3}, {8, 6, 4, 2, 0, 3}, {0, 2, 3, 4, 6, 8}},           // long source: sorted, once each
        {{5, 1, 5, 1, 5, 1}, {1, 5}, {1, 5}},                    // repeats of a long target go
    };
    for (const CASE &c : cases) {
        RTM_CT_ID_LIST target = ct_list(c.target);
        rtm_ct_list_merge(target, ct_list(c.source));
        EXPECT_EQ(ids_of(target), c.expected) << ::testing::PrintToString(c.target) << " + "
                                              << ::testing::PrintToString(c.source);
    }
}
