// Slack queries of the host's static timing analysis. A slack calculator is set to an analysis
// type (1 setup, 2 hold, 3 both) over a list of corners; it then walks the timed paths through a
// node or an edge and calls a callback once per path group (a source clock, a destination
// clock and a requirement), carrying the worst slack of that group over the corners. The walks
// only read the results of the last analysis and may run from parallel loops. Used by the
// engine's timing analysis, prediction and restrictions, and by vexel sta.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/timing/tdb/tdb_netlist.h"

class STA_ANALYSIS_RESULT;
struct STA_PATH_GROUP;

// Path analysis kinds (STA_DO_LONG_OR_SHORT_PATH_ANALYSIS).
enum STA_DO_LONG_OR_SHORT_PATH_ANALYSIS : int {
    STA_DO_LONG_PATH_ANALYSIS = 1,  // setup
    STA_DO_SHORT_PATH_ANALYSIS = 2, // hold
    STA_DO_LONG_AND_SHORT_PATH_ANALYSIS = 3,
};

constexpr int32_t STA_ILLEGAL_SLACK = static_cast<int32_t>(0x80000001u);
constexpr int32_t STA_MAX_SLACK = 0x7fffffff;

// One path group as seen by a callback.
class STA_SLACK_CALCULATOR_HELPER
{
public:
    STA_SLACK_CALCULATOR_HELPER(const STA_PATH_GROUP *group, bool setup, int32_t slack, const TDB_NETLIST *nl,
                                const TDB_NODE *dst_node)
        : m_group(group), m_setup(setup), m_slack(slack), m_netlist(nl), m_dst_node(dst_node)
    {
    }
    int get_src_clock_id() const;
    int get_dst_clock_id() const;
    // True when the register is clocked on the falling edge of its clock.
    bool is_src_clock_inverted() const;
    bool is_dst_clock_inverted() const;
    // Latch edge minus launch edge of the group (setup: capture edge after the launch edge,
    // multicycles applied; hold: the hold relationship). With include_uncertainty the clock
    // uncertainty is taken off (setup) or added (hold). The other two arguments are accepted for
    // the callers that pass them (edge kind, borrow kind) and do not change the result.
    int32_t get_latch_minus_launch_time(bool include_uncertainty = true, bool use_edges = true,
                                        int borrow_kind = 2) const;
    // The group's worst slack in ps (uncertainty included); the delay-edge argument selects
    // nothing here, both transitions are always included.
    int32_t compute_slack(int delay_edge = 2) const { (void)delay_edge; return m_slack; }
    bool is_setup() const { return m_setup; }
    bool is_hold() const { return !m_setup; }
    bool is_false_path_constraint() const;
    bool is_multicycle_constraint() const;
    bool is_clk_to_clk_exception() const;
    bool is_max_skew_constraint() const { return false; }
    bool is_minmax_constraint() const { return false; }
    bool is_datapath_constraint() const { return false; }
    // The group is a false path declared latency-insensitive (for this analysis side).
    bool is_latency_insensitive_false_path() const;
    // The same, for paths launched by the source register (host node id) under one of its clocks:
    // the group's source clock is in the set. The node's own exceptions are already part of the
    // group (its launch key), so the id only names the register.
    bool is_src_node_latency_insensitive_false_path(int src_node_id, const std::set<int> &clocks) const;
    int32_t get_uncertainty() const;
    // The group itself (host use).
    const STA_PATH_GROUP *get_group() const { return m_group; }
    // Name of the path's end node when the walk knows a single one (edge walks), else "".
    std::string get_sta_dst_node_name() const;

private:
    const STA_PATH_GROUP *m_group;
    bool m_setup;
    int32_t m_slack;
    const TDB_NETLIST *m_netlist;
    const TDB_NODE *m_dst_node;
};

namespace STA_SX2 {
// A slack the timing-constraint side takes: a real slack of a path that is not a false path.
bool is_valid_slack_for_tdc(const STA_SLACK_CALCULATOR_HELPER &helper);
}

class STA_SLACK_CALCULATOR_CALLBACK_BASE
{
public:
    virtual void on_slack(const STA_SLACK_CALCULATOR_HELPER &) {}
    virtual bool accept_slack(const STA_SLACK_CALCULATOR_HELPER &helper)
    {
        return STA_SX2::is_valid_slack_for_tdc(helper);
    }
    virtual ~STA_SLACK_CALCULATOR_CALLBACK_BASE() = default;
};

class STA_SLACK_CALCULATOR
{
public:
    STA_SLACK_CALCULATOR();
    ~STA_SLACK_CALCULATOR();
    STA_SLACK_CALCULATOR(const STA_SLACK_CALCULATOR &) = delete;
    STA_SLACK_CALCULATOR &operator=(const STA_SLACK_CALCULATOR &) = delete;

    // Selects the analysis over the corners of these models (loaded ones only) and brings the
    // analysis up to date for them on the calling thread. False when the analysis failed or no
    // corner is loaded; the calculator then has no relevant specs and walks report nothing.
    bool set_analysis_types(int type, const std::vector<TDB_TIMING_MODEL> &models, bool update = true);
    bool set_analysis_types(int type, const TDB_CORNER *corner, bool update = true);
    bool set_analysis_types(int type, const std::vector<const TDB_CORNER *> &corners, bool update = true);
    bool relevant_specs() const;

    // Calls the callback once per path group through the node (for a register or port both the
    // paths that end there and those that start there). The two flags are accepted for callers
    // that pass them.
    void iterate_over_node_slacks(STA_SLACK_CALCULATOR_CALLBACK_BASE &cb, const TDB_NODE *node, bool = false,
                                  bool = true) const;
    void iterate_over_edge_slacks(STA_SLACK_CALCULATOR_CALLBACK_BASE &cb, const TDB_EDGE *edge) const;
    // Worst accepted slack through the node or edge; STA_MAX_SLACK when none.
    int32_t get_slack_for_node(const TDB_NODE *node, bool = true) const;
    int32_t get_slack_for_edge(const TDB_EDGE *edge, bool = true) const;

    int get_analysis_type() const { return m_type; }
    // Binds the calculator to an analysis result directly (host use).
    void bind(int type, std::vector<int> corners, std::shared_ptr<const STA_ANALYSIS_RESULT> result)
    {
        m_type = type;
        m_corners = std::move(corners);
        m_result = std::move(result);
    }
    const std::vector<int> &corner_indices() const { return m_corners; }

private:
    int m_type = 0;
    std::vector<int> m_corners;
    std::shared_ptr<const STA_ANALYSIS_RESULT> m_result;
};
