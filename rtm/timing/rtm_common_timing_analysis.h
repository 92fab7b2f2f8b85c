// RTM_COMMON_TIMING_ANALYSIS: what the engine learns of clock transfers from the host's static
// timing analysis.
//
// Per clock transfer (a source/destination clock pair numbered by the owned registry
// RTM_DOMAIN_MGR) it keeps the worst slack of all paths, as a slack-to-requirement ratio, in two
// vectors: one with the clamped requirement (the one the retimer plans with) and one with the raw
// requirement. Per timing edge the variants answer which clock transfers pass through it and which
// requirements its paths have (RTM_EDGE_CLOCK_DATA). From these the analysis groups clock
// transfers that meet on one register into super clock transfers (identify_super_cts) and makes
// registers and nodes with cross-clock transfers, several clock transfers or several requirements
// unmovable (add_cross_clock_constraints_and_dont_touches), through don't-touch entries and, in
// the main flow, unmovable constraints.
//
// The class is abstract. RTM_COMMON_TIMING_ANALYSIS_TDC (rtm_common_timing_analysis_tdc.h) is fed
// by the host's timing-constraint callbacks during one full analysis (depopulation);
// RTM_COMMON_TIMING_ANALYSIS_ITERATOR (rtm_common_timing_analysis_iterator.h) asks the host's
// slack calculators node by node and edge by edge (main retimer, prediction).
//
// Every slack callback of the engine derives from RTM_SLACK_CALCULATOR_CALLBACK_BASE, which also
// refuses max-skew paths, and overrides on_slack only.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "h/ztl_bool_vector_sys.h"
#include "h/ztl_tiny_vector_sys.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "graphs/rtm_domain_mgr.h"
#include "netlist/rtm_rnl_netlist.h"
#include "core/rtm_slack.h"

class CDB_ATOM_NETLIST;
class RTM_CONSTRAINT_GRAPH;
class RTM_DONT_TOUCH_MGR;
class RTM_HIPI_SLOT_MGR;
class RTM_SKIP;
class RTM_ZSF;
class TDB_EDGE;
class TDB_NETLIST;
class TDB_NODE;

inline constexpr int32_t RTM_UNKNOWN_REQ = static_cast<int32_t>(0x80000001u);
inline constexpr int32_t RTM_UNBOUNDED_SLACK = 0x7fffffff;

// The requirements seen on one edge: the first, the last one that differed from it, and a count
// (0 nothing seen, 1 after the first, +1 for every later one that differs from the first).
struct RTM_EDGE_REQS
{
    int32_t req1 = RTM_UNKNOWN_REQ;
    int32_t req2 = RTM_UNKNOWN_REQ;
    int32_t count = 0;

    void add(int32_t r)
    {
        if (count == 0) {
            req1 = r;
            req2 = RTM_UNKNOWN_REQ;
            count = 1;
        } else if (r != req1) {
            req2 = r;
            ++count;
        }
    }
    bool empty() const { return count == 0; }
    bool has_multiple() const { return count > 1; }
    bool operator==(const RTM_EDGE_REQS &o) const { return req1 == o.req1 && req2 == o.req2 && count == o.count; }
};

using RTM_CT_ID_LIST = ZTL_SMALL_VECTOR<uint32_t>;

inline void rtm_ct_list_push(RTM_CT_ID_LIST &list, uint32_t ct) { list.append(&ct, &ct + 1); }

// The clock transfers and requirements of one edge.
struct RTM_EDGE_CLOCK_DATA
{
    RTM_CT_ID_LIST m_ct_ids;
    RTM_EDGE_REQS m_reqs;
};

// Base of every slack callback of the engine: a slack is taken when the host would take it for
// the timing-constraint side and the path is not under a max-skew constraint.
class RTM_SLACK_CALCULATOR_CALLBACK_BASE : public STA_SLACK_CALCULATOR_CALLBACK_BASE
{
public:
    bool accept_slack(const STA_SLACK_CALCULATOR_HELPER &helper) override
    {
        return STA_SX2::is_valid_slack_for_tdc(helper) && !helper.is_max_skew_constraint();
    }
};

// The requirement of a path as the analysis uses it (latch minus launch; uncertainty included by
// RTM_RACAD_INCLUDE_UNCERTAINTY_IN_REQUIREMENT in prediction mode, else by
// RTM_INCLUDE_UNCERTAINTY_IN_REQUIREMENT).
int32_t rtm_path_requirement(const STA_SLACK_CALCULATOR_HELPER &helper, bool prediction_mode);

// The worst-slack rules. keep_on_tie: the slack callbacks' rule ((s, r) wins only when its ratio is
// strictly smaller); otherwise the sub-domain rule ((s, r) wins unless the stored ratio is strictly
// smaller). The stored pair is written whole.
void rtm_apply_worst_slack(RTM_SLACK &stored, int32_t s, int32_t r, bool keep_on_tie);

// Leaves a node out of the restriction passes when it answers true.
using RTM_NODE_FILTER = std::function<bool(RNL_NODE, const RTM_RNL_NETLIST &)>;
// The main retimer's filter (keeps every node) and the depopulation/prediction filter (leaves out
// engine records that mirror no host node and nodes that are not timing nodes).
bool rtm_node_filter_keep_all(RNL_NODE node, const RTM_RNL_NETLIST &view);
bool rtm_node_filter_non_timing(RNL_NODE node, const RTM_RNL_NETLIST &view);

class RTM_COMMON_TIMING_ANALYSIS
{
public:
    // Edge selections of get_cts_of_fanout.
    static constexpr int FANOUT = 0;
    static constexpr int FANIN = 1;
    static constexpr int FANOUT_AND_FANIN = 2;

    RTM_COMMON_TIMING_ANALYSIS(const RTM_SKIP *skip, RTM_DONT_TOUCH_MGR *dont_touch_mgr,
                               const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, RTM_NODE_FILTER node_filter, const RTM_ZSF *zsf,
                               CDB_ATOM_NETLIST *atom_netlist, bool racad_mode, bool depopulation_mode);
    virtual ~RTM_COMMON_TIMING_ANALYSIS();
    RTM_COMMON_TIMING_ANALYSIS(const RTM_COMMON_TIMING_ANALYSIS &) = delete;
    RTM_COMMON_TIMING_ANALYSIS &operator=(const RTM_COMMON_TIMING_ANALYSIS &) = delete;

    // ---- per-edge clock data (slots 1 to 11)
    // The clock transfers of the edge's paths go into the list (the iterator adds, the TDC variant
    // replaces).
    virtual void get_cts(RNL_EDGE edge, RTM_CT_ID_LIST &list);
    virtual void get_cts_of_rtm_edge(const RTM_EDGE *edge, RTM_CT_ID_LIST &list) = 0;
    virtual void get_cts_of_edge(const TDB_EDGE *edge, RTM_CT_ID_LIST &list) = 0;
    virtual void reset_edge_data() = 0;
    virtual int32_t compute_edge_slack(const TDB_EDGE *edge, bool setup) = 0;
    // The list becomes the sorted, duplicate-free clock transfers of the node's fan-out edges (kind
    // 0), own-kind fan-in edges (1) or both (2).
    virtual void get_cts_of_fanout(RNL_NODE node, RTM_CT_ID_LIST &list, int kind);
    virtual void get_cts_of_rnl_node_edges(const RTM_NODE *node, RTM_CT_ID_LIST &list, int kind) = 0;
    virtual void get_cts_of_tdb_node_edges(const TDB_NODE *node, RTM_CT_ID_LIST &list, int kind) = 0;
    virtual RTM_EDGE_REQS get_edge_reqs(RNL_EDGE edge);
    virtual RTM_EDGE_REQS get_edge_reqs_of_rtm_edge(const RTM_EDGE *edge) = 0;
    virtual RTM_EDGE_REQS get_edge_reqs_of_edge(const TDB_EDGE *edge) = 0;

    // ---- worst slacks
    // Per super clock transfer: the clamped-requirement vector, respectively the raw one, folded.
    void get_wc_slack_vec_per_sct(RTM_SLACK_VEC &out) const;
    void get_original_wc_slack_vec_per_sct(RTM_SLACK_VEC &out) const;
    const RTM_SLACK_VEC &get_adjusted_wc_slack_vec_per_ct() const { return m_adjusted_wc_slack_vec_per_ct; }
    const RTM_SLACK_VEC &get_original_wc_slack_vec_per_ct() const { return m_original_wc_slack_vec_per_ct; }
    int32_t clamp_requirement(int32_t r) const;
    void set_clamp_min_requirement(bool on) { m_clamp_min_requirement = on; }
    void set_clamp_max_requirement(bool on) { m_clamp_max_requirement = on; }

    // ---- restrictions and super clock transfers
    void identify_super_cts(RTM_DOMAIN_MGR &registry);
    void add_cross_clock_constraints_and_dont_touches(RTM_CONSTRAINT_GRAPH *graph,
                                                      const std::vector<int> *node_to_rdg_node_id);
    void add_missing_self_ct_dont_touches(RTM_CONSTRAINT_GRAPH *graph);

    // ---- other services
    RTM_DONT_TOUCH_MGR *get_dont_touch_mgr() const;
    RTM_DOMAIN_MGR &get_domain_mgr() { return m_rtm_domain_mgr; }
    const RTM_DOMAIN_MGR &get_domain_mgr() const { return m_rtm_domain_mgr; }
    TDB_NETLIST *get_tdb_netlist() const { return m_tdb_netlist; }
    const RTM_RNL_NETLIST &get_rnl_netlist() const { return m_rnl_netlist; }
    bool is_racad_mode() const { return m_racad_mode; }
    bool is_depopulation_mode() const { return m_depopulation_mode; }
    bool is_tdb_node_mode() const { return m_racad_mode || m_depopulation_mode; }
    // A Fast Forward compile or RTM_SETUP_CONSTRAINT_IGNORE_NON_MODIFIABLE.
    bool is_skip_mode() const;
    // Sizes m_skipped_atoms and marks the atoms whose registers take no part in the worst slack.
    void initialize_skipped_atoms();
    bool is_skipped_atom(uint32_t atom_id) const { return atom_id < m_skipped_atoms.size() && m_skipped_atoms[atom_id]; }
    // The node is a keeper site whose slot is a flip-flop or pre-placed.
    bool is_ff_or_pre_placed_node(const TDB_NODE *node) const;
    bool has_multiple_cts(RNL_NODE node);

protected:
    // Both slack vectors get at least id + 1 entries (new ones MAX_SLACK, enabled).
    void extend_slack_vecs(uint32_t id);
    void clear_slack_vecs();
    // The registry is shared by parallel collections: these take the analysis's lock.
    CT_ID get_or_add_ct_locked(int32_t src, int32_t dst, bool &found);
    bool find_ct_locked(int32_t src, int32_t dst, CT_ID &ct);

    bool m_racad_mode;
    bool m_depopulation_mode;
    bool m_clamp_min_requirement = false;
    bool m_clamp_max_requirement = false;
    TDB_NETLIST *m_tdb_netlist = nullptr;
    const RTM_SKIP *m_skip;
    RTM_DONT_TOUCH_MGR *m_dont_touch_mgr;
    const RTM_HIPI_SLOT_MGR *m_hipi_slot_mgr;
    RTM_RNL_NETLIST m_rnl_netlist;
    const RTM_ZSF *m_zsf;
    CDB_ATOM_NETLIST *m_atom_netlist;
    RTM_DOMAIN_MGR m_rtm_domain_mgr;
    RTM_NODE_FILTER m_node_filter;
    RTM_SLACK_VEC m_adjusted_wc_slack_vec_per_ct;
    RTM_SLACK_VEC m_original_wc_slack_vec_per_ct;
    ZTL_BOOL_VECTOR m_skipped_atoms;
    std::mutex m_registry_lock;

private:
    bool is_left_out(RNL_NODE node) const { return m_node_filter && m_node_filter(node, m_rnl_netlist); }
    // A keeper site the analysis considers and the don't-touch manager leaves movable.
    bool is_movable_keeper(RNL_NODE node, RTM_DONT_TOUCH_MGR *dt) const;
    // The slot id of a keeper-site node.
    int slot_id_of(RNL_NODE node) const;
    std::string node_name(RNL_NODE node) const;
    std::string edge_name(RNL_EDGE edge) const;
    bool skip_edge_for_reqs(RNL_EDGE edge) const;
};
