// The flip solve of a prediction call: after the target search, one Bellman-Ford run over the
// transposed constraint graph for every transfer at its final target gives a second solution (the
// registers pushed the other way as far as they go); the applied solution lies midway between the
// search's solution and the negated flip solution, so that registers are not moved further than
// the targets need. The graph is left transposed; the next call turns it back by its own flag.
#include <cmath>
#include <optional>

#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "prediction/rtm_stats.h"
#include "prediction/rtm_tdb_cg_adapter.h"
#include "solver/rtm_bf_solver_tdb.h"
#include "solver/rtm_retiming_solution.h"

bool RTM_RACAD_RETIMING_PREDICTION::run_balancing_in_this_call() const
{
    if (!m_run_slack_balancing)
        return false;
    const bool p = RTM_CFG::RTM_RACAD_BALANCE_ONLY_IN_PLACER, r = RTM_CFG::RTM_RACAD_BALANCE_ONLY_IN_ROUTER;
    const int n = s_racad_router_call_count;
    if (p)
        return n == 0 || (r && n > 0);
    return !r || n > 0;
}

bool RTM_RACAD_RETIMING_PREDICTION::is_mcf_router_call() const
{
    return (m_mcf_slack_allocation_ran && s_racad_router_call_count == 1) ||
           (RTM_CFG::RTM_RACAD_RUN_MCF_RACAD_SOLVER && s_racad_router_call_count > 0);
}

bool RTM_RACAD_RETIMING_PREDICTION::flip_solve_runs_in_this_call() const
{
    return (!run_balancing_in_this_call() || RTM_CFG::RTM_RACAD_BALANCE_AFTER_FLIP) && !is_mcf_router_call();
}

void racad_centre_solution(RTM_RETIMING_SOLUTION &solution, const RTM_RETIMING_SOLUTION &flip)
{
    // Midway between r and -r': floor((r - r') / 2). Rounding the difference once, downward, keeps
    // every constraint that both solutions keep (r(v) - r(u) <= w and r'(u) - r'(v) <= w give
    // floor(a / 2) - floor(b / 2) <= w for a - b <= 2w); halving each solution on its own, toward
    // zero, can break a constraint by one unit.
    for (size_t i = 0; i < solution.get_size() && i < flip.get_size(); ++i) {
        const int64_t d = static_cast<int64_t>(solution[i]) - static_cast<int64_t>(flip[i]);
        solution[i] = static_cast<int32_t>(d >= 0 ? d / 2 : -((-d + 1) / 2));
    }
}

bool RTM_RACAD_RETIMING_PREDICTION::run_flip_solve(const RTM_SLACK_VEC &targets, RTM_RETIMING_SOLUTION &solution)
{
    RTM_SLACK_VEC flip_targets = targets;
    flip_targets.fill_disabled(RTM_SLACK::ILLEGAL_SLACK);
    m_tdb_cg_adapter->flip();
    RTM_RETIMING_SOLUTION flip(m_tdb_cg_adapter->get_host_node_id(), m_tdb_cg_adapter->get_node_count());
    // Statistics: the flip solve's bin runs for the solve, with one search record of one run.
    std::optional<RTM_STATS_TIMER_GUARD> bin_guard, run_guard;
    RTM_BF_SOLVER_ITER_STATS *run_stats = nullptr;
    if (m_call_stats != nullptr) {
        RTM_BF_SOLVER_BIN_STATS &bin = m_call_stats->bins[2];
        bin_guard.emplace(bin.timer);
        bin_guard->start();
        RTM_BF_SOLVER_THD_STATS &record = bin.new_sct_stats();
        run_guard.emplace(record.timer);
        run_guard->start();
        run_stats = &record.iterations.emplace_back();
    }
    m_tdb_cg_adapter->load_all_sct(flip_targets);
    rtm_dbg_print("UTILS == SKIP_EDGE_USE_CACHE_ALL_SCT");
    // The run's values are over the visible nodes of the transposed graph (solver node k is graph
    // node m_visible_node_list[k]); the nodes it does not see keep 0.
    RTM_RETIMING_SOLUTION local(0, 0);
    const bool ok =
        rtm_bf_solve_tdb_local(*m_tdb_cg_adapter, flip_targets, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, local, run_stats);
    run_guard.reset();
    if (ok) {
        const std::vector<int32_t> &visible = m_tdb_cg_adapter->get_visible_node_list();
        for (size_t k = 0; k < visible.size(); ++k)
            flip[static_cast<size_t>(visible[k])] = local[k];
    }
    m_tdb_cg_adapter->clear_all_sct_skip_edge_cache();
    if (!ok) {
        rtm_dbg_print("  flip: unsuccessful");
        rtm_dbg_print("Going to discard flip solution as it is invalid");
        return false;
    }
    rtm_dbg_print("  flip: successful at all domains");
    racad_centre_solution(solution, flip);
    return true;
}
