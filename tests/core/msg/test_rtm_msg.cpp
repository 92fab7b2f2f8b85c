// The engine's user messages: the thirteen registered ids, the builders' texts and kinds,
// suppression giving a null message, and the register name in place of its placeholder.
#include <gtest/gtest.h>

#include <memory>

#include "host/support/msg/msg_index.h"
#include "host/support/msg/msg_post.h"
#include "core/rtm_msg.h"

// The test registers nothing itself, so the ids must already be in the default index when the test
// body begins.
TEST(RtmMsg, ThirteenIdsRegisteredAtLoad)
{
    const unsigned errors[] = {18139, 18752};
    // The order is that of rtm_msg_registered_ids, not numeric, because the two are compared
    // element by element below.
    const unsigned expected[] = {17959, 17966, 18747, 18748, 17961, 17962, 17967,
                                 17968, 18139, 18752, 18914, 19245, 19077};
    MSG_INDEX &index = MSG_INDEX::get_default_index();
    for (unsigned id : expected) {
        // Stops at an unknown id, so the type is asked for registered ones alone.
        ASSERT_TRUE(index.is_registered(id)) << id;
        bool is_error = id == errors[0] || id == errors[1];
        EXPECT_EQ(index.get_type(id), is_error ? MSG_POST_TYPE_ERROR : MSG_POST_TYPE_INFO) << id;
    }
    // An exact total: a further id registered in the default index by anything linked into this
    // test program would fail here.
    EXPECT_EQ(index.registered_count(), 13u);
    EXPECT_EQ(std::vector<unsigned>(rtm_msg_registered_ids, rtm_msg_registered_ids + RTM_MSG_ID_COUNT),
              std::vector<unsigned>(std::begin(expected), std::end(expected)));
}

TEST(RtmMsg, BuildersPostTheirMessages)
{
    // Silences the console and empties the posted list, which is shared by the whole process, so
    // that the list holds this test's messages alone.
    msg_set_console(nullptr);
    msg_clear_posted_messages();
    // The builders without arguments share one signature and can go through a table. The two that
    // take text are called separately afterwards.
    MSG_POST *(*builders[])() = {make_msg_retimer_start,      make_msg_fast_forward_start, make_msg_retimer_completed,
                                 make_msg_fast_forward_completed, make_msg_failed_repopulation,
                                 make_msg_retimer_no_moves,   make_msg_fast_forward_no_moves};
    for (auto builder : builders) {
        // The caller owns the message a builder returns. It is deleted after each round, so the
        // posted list read later cannot depend on the message object.
        std::unique_ptr<MSG_POST> msg(builder());
        msg->post();
    }
    std::unique_ptr<MSG_POST>(make_msg_ffc_step_name("4"))->post();
    std::unique_ptr<MSG_POST>(make_msg_failed_hipi_assignment("top|pipe_reg[3]"))->post();

    auto list = msg_get_posted_messages();
    // Fatal on a wrong count, because the loop and the fixed indexes below would otherwise read
    // past an end.
    ASSERT_EQ(list.size(), 9u);
    // Every builder's id, kind and text, in the order posted above.
    const struct
    {
        unsigned id;
        MSG_POST_TYPE type;
        const char *text;
    } expected[] = {
        {17966, MSG_POST_TYPE_INFO, "Starting Vexel-Retimer operations."},
        {18747, MSG_POST_TYPE_INFO, "Starting Fast Forward Timing Closure Recommendations analysis."},
        {17968, MSG_POST_TYPE_INFO, "Completed Vexel-Retimer operations."},
        {18748, MSG_POST_TYPE_INFO, "Completed Fast Forward Timing Closure Recommendations analysis."},
        {18139, MSG_POST_TYPE_ERROR, "Vexel-Retimer failed to successfully retime the circuit."},
        {18914, MSG_POST_TYPE_INFO,
         "The Vexel-Retimer was unable to optimize the design due to retiming restrictions. Run Fast Forward Timing "
         "Closure Recommendations to see step-by-step suggestions for design changes and show the estimated "
         "performance improvement from making these changes."},
        {19245, MSG_POST_TYPE_INFO,
         "Unable to provide further Fast Forward analysis of the design due to retiming restrictions (RTL or timing "
         "constraints)."},
        {17959, MSG_POST_TYPE_INFO, "Fast Forward step #4 completed."},
        {18752, MSG_POST_TYPE_ERROR,
         "Vexel-Retimer failed to place the register top|pipe_reg[3] at the assigned Vexel-Register location "
         "constraint."},
    };
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].id, expected[i].id) << i;
        EXPECT_EQ(list[i].type, expected[i].type) << i;
        EXPECT_EQ(list[i].text, expected[i].text) << i;
    }
    EXPECT_EQ(list[0].id, 17966u);
    EXPECT_EQ(list[0].text, "Starting Vexel-Retimer operations.");
    EXPECT_EQ(list[4].id, 18139u);
    EXPECT_EQ(list[4].type, MSG_POST_TYPE_ERROR);
    // The table above has no name column, so the symbolic name of a message is checked just here.
    EXPECT_EQ(list[6].name, "RTM_VEXEL_RETIMER_FAST_FORWARD_NO_MOVES");
    EXPECT_EQ(list[6].text, "Unable to provide further Fast Forward analysis of the design due to retiming "
                            "restrictions (RTL or timing constraints).");
    EXPECT_EQ(list[7].text, "Fast Forward step #4 completed.");
    EXPECT_EQ(list[8].id, 18752u);
    EXPECT_EQ(list[8].type, MSG_POST_TYPE_ERROR);
    EXPECT_EQ(list[8].text, "Vexel-Retimer failed to place the register top|pipe_reg[3] at the assigned "
                            "Vexel-Register location constraint.");
    // "Error (18752): " is exactly 15 characters, so the comparison covers the prefix including
    // the blank before the text.
    EXPECT_EQ(msg_console_line(list[8].type, list[8].id, list[8].text).substr(0, 15), "Error (18752): ");
}

// Both a notice and an error are marked as suppressed, and the builders are then called as usual;
// the mark affects the notice alone.
TEST(RtmMsg, SuppressedInformationIsNullErrorsAreNot)
{
    msg_set_console(nullptr);
    msg_clear_posted_messages();
    MSG_INDEX::get_default_index().set_suppressed(17966, true);
    MSG_INDEX::get_default_index().set_suppressed(18139, true);
    std::unique_ptr<MSG_POST> start(make_msg_retimer_start());
    // Suppression yields an object of the null message type, not a null pointer, so callers can
    // post without testing the result.
    EXPECT_NE(dynamic_cast<MSG_I_NULL *>(start.get()), nullptr);
    // post() reports whether the message went out: false for the null message, true for the error
    // below despite its mark.
    EXPECT_FALSE(start->post());
    std::unique_ptr<MSG_POST> failed(make_msg_failed_repopulation());
    EXPECT_TRUE(failed->post());
    auto list = msg_get_posted_messages();
    // One entry proves that the suppressed notice left no trace in the posted list.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, 18139u);
}
