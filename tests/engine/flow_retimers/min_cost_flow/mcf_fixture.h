// The fixture of the min-cost-flow retimer tests: a problem taken over by a flow state (on a
// device of its own), the current and cumulative solutions, the options snapshot, and a retimer
// made with the arguments a test names.
#pragma once

#include <memory>
#include <mutex>

#include "flow_retimers/rtm_min_cost_flow_retimer.h"
#include "tests/engine/flow_retimers/flow_retimer_test.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

namespace flowret_test {

struct RETIMER_ARGS
{
    int32_t super_ct = RBF_EDGE::ALL_CLOCK_TRANSFERS;
    bool minimize_register_area = true;
    bool minimize_hold_cost = true;
    bool minimize_setup_cost = false;
    bool use_cost_scaling = false;
    bool use_small_costs = true;
    int32_t iteration = 1;
    RTM_SLACK_VEC targets = RTM_SLACK_VEC(1, RTM_SLACK(0, 1));
    ZTL_BOOL_VECTOR costed;
};

class MCF_TEST : public ::testing::Test
{
protected:
    // Takes the problem over (its graphs go to the flow state).
    void adopt(PROBLEM &&p)
    {
        m_domain_mgr = std::move(p.domain_mgr);
        m_fs = make_flow_state(p);
        m_current = std::make_unique<RTM_RETIMING_SOLUTION>(*m_fs->m_dual_graph);
    }
    RTM_CONSTRAINT_GRAPH &cg() { return *m_fs->m_constraint_graph; }
    const RTM_DUAL_GRAPH &dg() { return *m_fs->m_dual_graph; }
    RTM_RETIMING_SOLUTION &current() { return *m_current; }
    RTM_RETIMING_SOLUTION &cumulative() { return *m_fs->m_cumulative_solution; }

    std::unique_ptr<RTM_MIN_COST_FLOW_RETIMER> retimer(const RETIMER_ARGS &a = RETIMER_ARGS())
    {
        return std::make_unique<RTM_MIN_COST_FLOW_RETIMER>(
            *m_current, *m_fs->m_cumulative_solution, a.targets, a.costed, *m_fs->m_constraint_graph,
            m_domain_mgr.get(), a.minimize_register_area, a.minimize_hold_cost, a.minimize_setup_cost, a.super_ct,
            &m_counter, *m_fs, a.use_cost_scaling, a.use_small_costs, false, a.iteration, false, &m_lock);
    }

    vexel_test::RTM_OPTION_SNAPSHOT m_options;
    DEVICE_GUARD m_device;
    std::unique_ptr<RTM_DOMAIN_MGR> m_domain_mgr;
    std::unique_ptr<RTM_FLOW_STATE> m_fs;
    std::unique_ptr<RTM_RETIMING_SOLUTION> m_current;
    uint64_t m_counter = 0;
    std::mutex m_lock;
};

} // namespace flowret_test
