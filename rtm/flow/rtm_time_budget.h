// The retime's time budget: the INI key rtm_time_limit (seconds; `vexel retime --time-limit`)
// bounds the search of the plain retimer. The budget counts from the first iteration of the
// retime loop; the iteration running when it passes ends, and the loop ends there: it keeps the
// best earlier state whose timing analysis showed no hold failure where that is better than the
// state reached and passes the legality check (hold, power-up values, clocks, the device's
// routing-register rules), else the state reached when it passes the check, else that earlier
// state if it does, else the state the retime started from. The record of the last retime tells a
// caller (the summary) whether the budget ended it.
#pragma once

#include <string>

struct RTM_TIME_BUDGET_RECORD
{
    double limit_seconds = 0;   // the budget (0: none)
    bool ended_search = false;  // the budget ended the search
    int iterations = 0;         // the iterations run when it did
    double seconds = 0;         // the search's seconds when it did
    std::string kept;           // "reached", "earlier", "start": the state the run kept
    int kept_iteration = 0;     // the iteration whose state was kept (0: the start)
};

// The budget in seconds the INI sets; 0 when none (unset, not a number, or not above 0).
double rtm_time_limit_seconds();
// A budget of iterations (the developer key rtm_time_limit_iterations, for tests): the search ends
// as the time limit ends it once this many iterations have run; 0 when none.
int rtm_time_limit_iterations();

// The record of the last retime loop of the process (cleared by each plain retime's loop).
RTM_TIME_BUDGET_RECORD rtm_time_budget_record();
void rtm_time_budget_set_record(const RTM_TIME_BUDGET_RECORD &record);
void rtm_time_budget_clear();
