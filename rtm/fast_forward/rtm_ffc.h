// Fast Forward: the what-if analysis of one Fast Forward retime. After a base retiming it raises
// the slack target of every super clock transfer step by step; where a raised target is blocked
// by a negative cycle of the constraint graph, it relaxes the constraint of the lowest priority
// class on the cycle (a don't-touch reason, a forward-only synchronizer, a variable-latency or RAM
// latency limit, power-up values, an unregistered DSP or RAM block, more short-path capacity),
// retimes again and records every step that gained. The relaxations stay in the run's graphs
// (masked don't-touch reasons, relaxed weights, raised limits) for the recommendations.
//
//   rtm_ffc.cpp        the driver (RTM_FFC::run) and the stop explanation
//   rtm_ffc_relax.cpp  the relaxation step, the priority classes and the constraint fixers
//
// The engine flow's Fast Forward retime mode creates one RTM_FFC on its stack and calls run once;
// the step records go to the Fast Forward report (reports/rtm_report_ffc.h).
#pragma once

#include <cstdint>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "h/ztl_bool_vector_sys.h"
#include "host/design/cut/cut_dev_hipi_dont_touch_reasons.h"
#include "core/rtm_slack.h"
#include "graphs/rtm_constraint_graph.h"
#include "reports/rtm_report_ffc.h"
#include "solver/rtm_nc_analyzer.h"

struct Tcl_Interp;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class RTM_HIPI_SLOT;
class RBF_EDGE;
class TDB_EDGE;
class RTM_FLOW;
class RTM_FLOW_STATE;
class RTM_FFC_REPORT;
class RTM_ZSF;
class RTM_FMAX_SUMMARY;
struct RTM_VLAT_INFO_NODE;

// Priority class of a blocking constraint; a lower class is relaxed first.
enum RTM_FFC_PRIORITY : int {
    RTM_FFC_PRIORITY_NONE = -1,
    DONT_TOUCH_ACLEAR = 0,
    DONT_TOUCH_USER = 1,
    SYNCHRONIZER_FW_ONLY_PRIO = 2,
    VLAT_LIMIT = 3,
    POWER_UP = 4,
    UNREGISTERED_DSP = 5,
    UNREGISTERED_RAM = 6,
    DONT_TOUCH_BURIED_FAST_FORWARDABLE = 7,
    DONT_TOUCH_NON_SLOT_FAST_FORWARDABLE = 8,
    DONT_TOUCH_BURIED_DUAL_CLOCK_RAM = 9,
    VLAT_RAM_LIMIT = 10,
    RAM_RW_LATENCY_LIMIT = 11,
    SP_BROADCAST_LIMIT = 12,
    SP_CAPACITY_LIMIT = 13,
    CRITICAL_TIMING_PATH = 14,
};

// "NONE" ... "CRITICAL_TIMING_PATH"; "<UNKNOWN PRIO?!?!>" for any other value.
const char *rtm_ffc_priority_name(int priority);

// f + step in Hz, saturated at the all-ones value (the Fmax of a slack without finite Fmax) instead
// of wrapping to a small frequency.
uint64_t rtm_ffc_add_fmax(uint64_t f, uint64_t step);

// The don't-touch reasons Fast Forward may not relax: every reason but 1, 2, 20, 41 and 54 (and 19
// once a run allowed dual-clock RAMs). The process-wide set the don't-touch manager also reads.
CUT_DEV_HIPI_DONT_TOUCH_REASONS rtm_ffc_unfixable_dont_touch_reasons();

class RTM_FFC
{
public:
    // A fix candidate: {priority, edge}, {-1, null} for none.
    using FIX_CANDIDATE = std::pair<int, RBF_EDGE *>;

    RTM_FFC(RTM_FLOW &flow, RTM_FLOW_STATE &flow_state, const RTM_FMAX_SUMMARY &fmax_summary, Tcl_Interp *interp);
    ~RTM_FFC();
    RTM_FFC(const RTM_FFC &) = delete;
    RTM_FFC &operator=(const RTM_FFC &) = delete;

    // ---- driver (rtm_ffc.cpp)
    // The whole analysis; false when the base retiming failed or the stop-after count ended it.
    bool run();
    // The lines of "Why did Fast-Forward stop?" (requires RTM_ENABLE_FF_OF_ALL_TIMING_CONSTRAINTS).
    std::vector<std::string> report_critical_chain_breaking(bool limit, int32_t iterations) const;
    const std::vector<std::string> &get_flow_warnings() const { return m_flow_warnings; }
    void add_flow_warning(const char *format, ...) __attribute__((format(printf, 2, 3)));

    // ---- relaxation step (rtm_ffc_relax.cpp)
    // Raises the targets in place and relaxes what blocks them; true when nothing was relaxed in
    // any super clock transfer (the limit).
    bool relax_step(RTM_SLACK_VEC &targets, uint64_t delta, bool &keep_iterating, bool &pipeline_registers_added,
                    ZTL_BOOL_VECTOR &fixed_scts);
    FIX_CANDIDATE choose_fixup_edge(const RTM_NEGATIVE_CYCLE &cycle, int nc_type);
    int get_fixup_priority(RBF_EDGE &edge, int nc_type);
    std::pair<RDG_NODE_ID, int> get_vlat_node_and_direction(const RBF_EDGE &edge) const;
    static int32_t get_max_vlat_limit(const RTM_VLAT_INFO_NODE &info, int direction);

    // ---- constraint fixers (rtm_ffc_relax.cpp)
    // Returns the reasons it masked.
    CUT_DEV_HIPI_DONT_TOUCH_REASONS remove_dont_touch_constraints(const RBF_EDGE &edge);
    void relax_synchronizer_fw_only(const RBF_EDGE &edge);
    void add_vlat_capacity(const RBF_EDGE &edge);
    void add_ram_rw_latency_capacity(const RBF_EDGE &edge);
    void increase_short_path_capacity(int nc_type, const RTM_NEGATIVE_CYCLE &cycle);
    bool is_unregistered_dsp_constraint(const RBF_EDGE &edge) const;
    bool is_unregistered_ram_constraint(const RBF_EDGE &edge) const;
    void relax_unregistered_dsp(RBF_EDGE &edge);
    void relax_unregistered_ram(RBF_EDGE &edge);

    // ---- broadcast signals (rtm_ffc_broadcast.cpp)
    // The fixer of class SP_BROADCAST_LIMIT: the signal behind the constraint marked relaxed, the
    // static-hold constraints of the slots it feeds and the architectural constraints of its leaf
    // slots disabled.
    void fix_broadcast_signal(RBF_EDGE &edge);
    // The broadcast output term behind an architectural or static-hold constraint, or null.
    const CDB_ATOM_OTERM *get_broadcast_oterm_from_sp_constraint(const RBF_EDGE &edge) const;
    // Of a static-hold constraint: the first node with a broadcast fan-out on the last hold path
    // that runs between its two sites, or null (a debug warning when no path runs there).
    const CDB_ATOM_OTERM *get_broadcast_oterm_on_hold_path(const RBF_EDGE &edge) const;
    // The output term that drives a slot through single fan-ins, or null.
    const CDB_ATOM_OTERM *trace_to_oterm(const RTM_HIPI_SLOT &slot) const;
    // At least RTM_BROADCAST_SIGNAL_FANOUT_MINIMUM fan-outs.
    bool has_broadcast_fanout(const CDB_ATOM_OTERM *oterm) const;
    // The slots the term's fan-out tree feeds, and its leaf slots (those below which a branch ends
    // without another slot).
    void collect_broadcast_slots(const CDB_ATOM_OTERM *oterm, std::vector<int> &all, std::vector<int> &leaves) const;
    bool remove_arch_constraint_on_leaf(RBF_EDGE &edge, const std::set<int> &leaves);
    bool remove_hold_constraint(RBF_EDGE &edge, const std::set<int> &slots);
    // The name of the keeper site of a dual-graph edge's slot ("INVALID" for none), for the debug log.
    std::string slot_site_name(int32_t rdg_edge) const;

    // ---- pipelining of critical paths (rtm_ffc_pipeline.cpp)
    bool can_break_long_path(RBF_EDGE &edge, int nc_type);
    // True, with the flow warning, when the broken long paths already reach rtm_max_broken_timing_constraints.
    bool broken_path_limit_reached();
    void pipeline_critical_path(RBF_EDGE &edge, int nc_type, const RTM_NEGATIVE_CYCLE &cycle,
                                const RTM_NC_ENTRY_PATH_LIST &cycle_paths);
    // The delay variant: the largest delay on the path taken away (on every corner) and the
    // timing constraints around it relaxed by that delay; the path recorded as broken.
    void relax_critical_path_using_delays(RBF_EDGE &edge, int nc_type, const RTM_NEGATIVE_CYCLE &cycle,
                                          const RTM_NC_ENTRY_PATH_LIST &cycle_paths);
    // The timing edge of largest delay between two non-register nodes of the path (the edge into
    // its last node excluded) and its dual-graph node; {null, -1} when none.
    std::pair<TDB_EDGE *, RDG_NODE_ID> find_max_delay_edge(const RTM_NC_ENTRY_PATH &path) const;
    // Records a broken critical path (its constraint, nodes, chain and the dual-graph edge named).
    void record_broken_path(const RBF_EDGE &edge, const RTM_NC_ENTRY_PATH &path, int nc_type,
                            const RTM_NEGATIVE_CYCLE &cycle, const RTM_NC_ENTRY_PATH_LIST &cycle_paths,
                            RDG_EDGE_ID added);
    // Empty slots of the path's interior nodes, in path order.
    std::vector<int> find_available_slots(const RTM_NC_ENTRY_PATH &path) const;
    void add_pipeline_register(int slot_id, RDG_EDGE_ID template_reg, int super_ct);
    int relax_basic_constraints(RDG_EDGE_ID id);
    // Setup constraints around a dual-graph edge crossing offset registers, relaxed by one
    // register (or by slack_increase in the delay mode); returns how many.
    int relax_timing_constraints(RDG_EDGE_ID id, int super_ct, int32_t offset, int32_t slack_increase);
    // Level sets around a node: set k holds the nodes reached across exactly k registers.
    void find_rdg_node_levels(RDG_NODE_ID start, std::vector<std::set<RDG_NODE_ID>> &result, bool forward,
                              int32_t levels, int32_t depth) const;
    void describe_unbreakable_edge(const RBF_EDGE &edge, const RTM_NC_ENTRY_PATH &path);

    // The relaxations since the last step record (and marks them recorded).
    std::vector<RTM_FFC_RELAXATION> take_relaxations();
    // The recommendations of the run's relaxations (rtm_ffc_recommendations.cpp).
    std::vector<RTM_FFC_RECOMMENDATION_SUMMARY> make_recommendations() const;
    // Files the recommendations of the run's relaxations into a classifier tree.
    void classify_recommendations(RTM_RECOMMENDATION_CLASSIFIER &root) const;
    const RTM_FFC_REPORT &get_report() const { return m_report; }
    // Every relaxation of the run, in order.
    const std::vector<RTM_FFC_RELAXATION> &get_relaxations() const { return m_relaxations; }

private:
    bool collect_broadcast_slots_from(RNL_NODE node, const std::string &indent, std::set<int> &visited,
                                      std::vector<int> &all, std::vector<int> &leaves) const;
    void find_rdg_nodes(RDG_NODE_ID node, std::set<RDG_NODE_ID> &visited, std::vector<RDG_EDGE_ID> &terminal,
                        bool forward, int32_t depth) const;
    RNL_NODE keeper_site_of_edge1(const RBF_EDGE &edge, bool second) const;
    std::vector<int> clock_domains(RNL_NODE node) const;
    // The negative-cycle analyzer of the run (bound to its flow state).
    RTM_NC_ANALYZER &analyzer();
    bool is_unregistered_constraint(const RBF_EDGE &edge, bool dsp) const;
    void relax_unregistered(RBF_EDGE &edge, bool dsp);
    std::vector<CDB_ATOM_NODE *> collect_unregistered(const RBF_EDGE &edge, bool dsp) const;

    RTM_FLOW &m_flow;
    RTM_FLOW_STATE &m_flow_state;
    const RTM_FMAX_SUMMARY &m_fmax_summary;
    Tcl_Interp *m_interp;
    std::vector<std::string> m_flow_warnings;
    std::vector<RTM_FFC_RELAXATION> m_relaxations;
    size_t m_recorded_relaxations = 0; // relaxations already handed to a step record
    RTM_FFC_REPORT m_report;
    std::unique_ptr<RTM_NC_ANALYZER> m_analyzer;
    // Unregistered DSP and RAM atoms already relaxed.
    std::set<const CDB_ATOM_NODE *> m_relaxed_unregistered_atoms;
    // Recommendation identity (rtm_recommendation_identity) -> the step whose relaxations first made it.
    std::map<std::string, int> m_recommendation_steps;
    // Enters the keys of the recommendations the relaxations so far make, not yet known, as
    // made at step.
    void record_recommendation_step(int step);
};
