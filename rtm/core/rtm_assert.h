// Invariant checks of the engine. A failed check passes its condition text, the sub-system
// "RTM", the source file and the line to the host's internal-error report, which stops the run.
#pragma once

#include "host/support/msg/msg_internal_error.h"

#define RTM_ASSERT(cond) \
    ((cond) ? (void)0 : MSG_INTERNAL_ERROR::report(#cond, "RTM", __FILE__, __LINE__))

// Internal error with a formatted text in place of a condition.
#define RTM_INTERNAL_ERROR(...) MSG_INTERNAL_ERROR::report_varg("RTM", __FILE__, __LINE__, __VA_ARGS__)

// A check whose report carries the given condition text (used where the test is written in another
// form than the text, e.g. unsigned range checks of signed ids).
#define RTM_CHECK_TEXT(cond, text) ((cond) ? (void)0 : MSG_INTERNAL_ERROR::report(text, "RTM", __FILE__, __LINE__))
