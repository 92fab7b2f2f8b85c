// Hold-fix cost estimator: the cost of fixing a hold violation at a destination location, used
// to weight hold constraints in the min-cost-flow retimer. It holds no state of its own; the flow
// state creates one for the retime stage unless RTM_HOLD_FIX_COST_EST_DISABLE is on, and its
// presence is what matters.
//
// Only the class exists so far; its cost query joins it with the flow state's hold-fix cost.
#pragma once

class RTM_HOLD_FIX_COST_EST
{
public:
    RTM_HOLD_FIX_COST_EST() = default;
};
