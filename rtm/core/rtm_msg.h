// The engine's user messages: the builders of the few messages the engine shows to the user
// (retimer and Fast Forward start, completion and failure, Fast Forward steps, routing-register
// assignment failures). Each builder returns a new message object owned by the caller, who
// posts it and deletes it. Information messages the user suppressed come back as MSG_I_NULL,
// so callers post unconditionally. The message ids are registered with the host when the
// library is loaded.
#pragma once

#include "host/support/msg/msg_constants.h"

class MSG_POST;

// Message ids of the engine.
enum RTM_MSG_ID : unsigned
{
    RTM_MSG_ID_FFC_STEP_NAME = 17959,
    RTM_MSG_ID_RESERVED_17961 = 17961,
    RTM_MSG_ID_RESERVED_17962 = 17962,
    RTM_MSG_ID_VEXEL_RETIMER_START = 17966,
    RTM_MSG_ID_RESERVED_17967 = 17967,
    RTM_MSG_ID_VEXEL_RETIMER_COMPLETED = 17968,
    RTM_MSG_ID_VEXEL_RETIMER_FAILED_REPOPULATION = 18139,
    RTM_MSG_ID_FAST_FORWARD_START = 18747,
    RTM_MSG_ID_FAST_FORWARD_COMPLETED = 18748,
    RTM_MSG_ID_VEXEL_RETIMER_FAILED_HIPI_ASSIGNMENT = 18752,
    RTM_MSG_ID_VEXEL_RETIMER_NO_MOVES = 18914,
    RTM_MSG_ID_RESERVED_19077 = 19077,
    RTM_MSG_ID_VEXEL_RETIMER_FAST_FORWARD_NO_MOVES = 19245,
};

// The registration table, in registration order.
inline constexpr int RTM_MSG_ID_COUNT = 13;
extern const unsigned rtm_msg_registered_ids[RTM_MSG_ID_COUNT];
extern const MSG_POST_TYPE rtm_msg_registered_types[RTM_MSG_ID_COUNT];

MSG_POST *make_msg_retimer_start();
MSG_POST *make_msg_fast_forward_start();
MSG_POST *make_msg_retimer_completed();
MSG_POST *make_msg_fast_forward_completed();
MSG_POST *make_msg_ffc_step_name(const char *step_name);
MSG_POST *make_msg_failed_hipi_assignment(const char *register_name);
MSG_POST *make_msg_failed_repopulation();
MSG_POST *make_msg_retimer_no_moves();
MSG_POST *make_msg_fast_forward_no_moves();
