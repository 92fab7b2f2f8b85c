/*
 * Registers the engine's message ids with the host and builds the message objects for them. Two
 * parallel tables, one of ids and one of types, feed a registrar object when the library loads.
 * Each make_msg function passes an id and its definition text to make_info or make_error, which
 * fills in the arguments, sets the id and hands back a heap object that the receiver then owns.
 * Only the info path asks whether the id is suppressed.
 */
#include "core/rtm_msg.h"

#include <memory>

#include "host/support/msg/msg_index.h"
#include "host/support/msg/msg_post.h"

// The order matters, because the types table below is matched to it by position. The reserved ids
// are registered as well, although no function here builds a message for them.
const unsigned rtm_msg_registered_ids[RTM_MSG_ID_COUNT] = {
    RTM_MSG_ID_FFC_STEP_NAME,
    RTM_MSG_ID_VEXEL_RETIMER_START,
    RTM_MSG_ID_FAST_FORWARD_START,
    RTM_MSG_ID_FAST_FORWARD_COMPLETED,
    RTM_MSG_ID_RESERVED_17961,
    RTM_MSG_ID_RESERVED_17962,
    RTM_MSG_ID_RESERVED_17967,
    RTM_MSG_ID_VEXEL_RETIMER_COMPLETED,
    RTM_MSG_ID_VEXEL_RETIMER_FAILED_REPOPULATION,
    RTM_MSG_ID_VEXEL_RETIMER_FAILED_HIPI_ASSIGNMENT,
    RTM_MSG_ID_VEXEL_RETIMER_NO_MOVES,
    RTM_MSG_ID_VEXEL_RETIMER_FAST_FORWARD_NO_MOVES,
    RTM_MSG_ID_RESERVED_19077,
};

// Entry i is the type of id i above: the two errors, ninth and tenth, belong to the failed
// repopulation and the failed assignment. Insert an id and its type at the same position in both
// tables; if RTM_MSG_ID_COUNT grows alone, the compiler fills the missing tail with zeros and
// gives no error.
const MSG_POST_TYPE rtm_msg_registered_types[RTM_MSG_ID_COUNT] = {
    MSG_POST_TYPE_INFO,  MSG_POST_TYPE_INFO, MSG_POST_TYPE_INFO,  MSG_POST_TYPE_INFO, MSG_POST_TYPE_INFO,
    MSG_POST_TYPE_INFO,  MSG_POST_TYPE_INFO, MSG_POST_TYPE_INFO,  MSG_POST_TYPE_ERROR, MSG_POST_TYPE_ERROR,
    MSG_POST_TYPE_INFO,  MSG_POST_TYPE_INFO, MSG_POST_TYPE_INFO,
};

namespace {

// Lives while the library is loaded; its destruction at exit withdraws the ids.
const MSG_ID_REGISTRAR s_rtm_msg_id_registrar(rtm_msg_registered_ids, rtm_msg_registered_types, RTM_MSG_ID_COUNT);

const char *const RTM_FFC_STEP_NAME = "Fast Forward step #%1!s! completed./IRTM_FFC_STEP_NAME";
const char *const RTM_VEXEL_RETIMER_START = "Starting Vexel-Retimer operations./IRTM_VEXEL_RETIMER_START";
const char *const RTM_FAST_FORWARD_START =
    "Starting Fast Forward Timing Closure Recommendations analysis./IRTM_FAST_FORWARD_START";
const char *const RTM_FAST_FORWARD_COMPLETED =
    "Completed Fast Forward Timing Closure Recommendations analysis./IRTM_FAST_FORWARD_COMPLETED";
const char *const RTM_VEXEL_RETIMER_COMPLETED = "Completed Vexel-Retimer operations./IRTM_VEXEL_RETIMER_COMPLETED";
const char *const RTM_VEXEL_RETIMER_FAILED_REPOPULATION =
    "Vexel-Retimer failed to successfully retime the circuit./ERTM_VEXEL_RETIMER_FAILED_REPOPULATION";
const char *const RTM_VEXEL_RETIMER_FAILED_HIPI_ASSIGNMENT =
    "Vexel-Retimer failed to place the register %1!s! at the assigned Vexel-Register location "
    "constraint./ERTM_VEXEL_RETIMER_FAILED_HIPI_ASSIGNMENT";
const char *const RTM_VEXEL_RETIMER_NO_MOVES =
    "The Vexel-Retimer was unable to optimize the design due to retiming restrictions. Run Fast Forward "
    "Timing Closure Recommendations to see step-by-step suggestions for design changes and show the estimated "
    "performance improvement from making these changes./IRTM_VEXEL_RETIMER_NO_MOVES";
const char *const RTM_VEXEL_RETIMER_FAST_FORWARD_NO_MOVES =
    "Unable to provide further Fast Forward analysis of the design due to retiming restrictions (RTL or timing "
    "constraints)./IRTM_VEXEL_RETIMER_FAST_FORWARD_NO_MOVES";

template <typename... ARGS> MSG_POST *make_info(unsigned id, const char *definition, const ARGS &...args)
{
    // Asked at each call, before any formatting, so a change of suppression takes effect from the
    // next message. A suppressed id still yields an object, a MSG_I_NULL, so callers need no null
    // test.
    if (MSG_INDEX::get_default_index().is_suppressed(id))
        return new MSG_I_NULL();
    // The unique_ptr deletes the message if filling it throws; release passes ownership on only
    // once it is complete.
    auto msg = std::make_unique<MSG_I>();
    msg->fill_args(definition, args...);
    msg->set_id(id);
    return msg.release();
}

template <typename... ARGS> MSG_POST *make_error(unsigned id, const char *definition, const ARGS &...args)
{
    // There is no suppression test here: an error is built in full even if its id is suppressed.
    auto msg = std::make_unique<MSG_E>();
    msg->fill_args(definition, args...);
    msg->set_id(id);
    return msg.release();
}

} // namespace

MSG_POST *make_msg_retimer_start() { return make_info(RTM_MSG_ID_VEXEL_RETIMER_START, RTM_VEXEL_RETIMER_START); }

MSG_POST *make_msg_fast_forward_start() { return make_info(RTM_MSG_ID_FAST_FORWARD_START, RTM_FAST_FORWARD_START); }

MSG_POST *make_msg_retimer_completed()
{
    return make_info(RTM_MSG_ID_VEXEL_RETIMER_COMPLETED, RTM_VEXEL_RETIMER_COMPLETED);
}

MSG_POST *make_msg_fast_forward_completed()
{
    return make_info(RTM_MSG_ID_FAST_FORWARD_COMPLETED, RTM_FAST_FORWARD_COMPLETED);
}

MSG_POST *make_msg_ffc_step_name(const char *step_name)
{
    // The step name replaces the marker after the number sign, so "3" reads "Fast Forward step #3
    // completed."
    return make_info(RTM_MSG_ID_FFC_STEP_NAME, RTM_FFC_STEP_NAME, step_name);
}

MSG_POST *make_msg_failed_hipi_assignment(const char *register_name)
{
    // The only error here that takes an argument: the register's name fills the one marker in the
    // text.
    return make_error(RTM_MSG_ID_VEXEL_RETIMER_FAILED_HIPI_ASSIGNMENT, RTM_VEXEL_RETIMER_FAILED_HIPI_ASSIGNMENT,
                      register_name);
}

MSG_POST *make_msg_failed_repopulation()
{
    return make_error(RTM_MSG_ID_VEXEL_RETIMER_FAILED_REPOPULATION, RTM_VEXEL_RETIMER_FAILED_REPOPULATION);
}

MSG_POST *make_msg_retimer_no_moves()
{
    return make_info(RTM_MSG_ID_VEXEL_RETIMER_NO_MOVES, RTM_VEXEL_RETIMER_NO_MOVES);
}

MSG_POST *make_msg_fast_forward_no_moves()
{
    return make_info(RTM_MSG_ID_VEXEL_RETIMER_FAST_FORWARD_NO_MOVES, RTM_VEXEL_RETIMER_FAST_FORWARD_NO_MOVES);
}
