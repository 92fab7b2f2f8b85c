// RTM_COMMON_TIMING_ANALYSIS_TDC: the common timing analysis fed by the host's timing-constraint
// callbacks during one full timing analysis (the depopulation flow's analysis).
//
// The object is installed as the host's callback (perform_vanilla_timing_analysis); the host
// calls before, once per timed edge of each clock sub-domain, after each sub-domain and after.
// Each processed sub-domain (setup kind) registers its clock transfer, competes with its worst
// edge slack (edges that start at timing nodes) for the transfer's worst slack, and, while clock
// data is collected, appends the transfer and the requirement to every edge reported in it.
// clock_domain_data_post_processing then adds the restrictions, groups the super clock transfers
// and freezes the clock data until reset_edge_data.
//
// Edges are reported within a window stamped by m_cookie: the whole analysis when edges
// accumulate, else one sub-domain. An edge reported twice in one window is an internal error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/timing/tdc/tdc_accessories.h"
#include "timing/rtm_common_timing_analysis.h"

// Per host edge: the stamp of the window that reported it, and its slack with the clamped
// requirement of its sub-domain as divisor.
struct RTM_TDC_EDGE_DATA
{
    int32_t m_cookie = 0;
    RTM_SLACK m_slack{RTM_UNKNOWN_REQ, 1};
};

class RTM_COMMON_TIMING_ANALYSIS_TDC : public TDC_ACCESSORIES_CALLBACK_INTERFACE, public RTM_COMMON_TIMING_ANALYSIS
{
public:
    RTM_COMMON_TIMING_ANALYSIS_TDC(const RTM_SKIP *skip, RTM_DONT_TOUCH_MGR *dont_touch_mgr,
                                   const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, RTM_NODE_FILTER node_filter,
                                   const RTM_ZSF *zsf, CDB_ATOM_NETLIST *atom_netlist, bool racad_mode,
                                   bool depopulation_mode);
    ~RTM_COMMON_TIMING_ANALYSIS_TDC() override;

    // ---- host callbacks
    void before_tdc_timing_analysis(TDB_NETLIST *netlist) override;
    void after_tdc_timing_analysis() override;
    void on_tdc_edge(int32_t slack, TDB_EDGE *edge) override;
    void after_tdc_sub_domain_analysis(int32_t requirement, int32_t wc_slack, int domain_type, int num_edges,
                                       int32_t uncertainty, int multicycle, int src_inverted, int dst_inverted,
                                       int src_clock, int dst_clock) override;
    bool query_default_false() override { return false; }

    // ---- engine operations
    void set_accumulate_edges(bool on) { m_accumulate_edges = on; }
    bool get_accumulate_edges() const { return m_accumulate_edges; }
    void clock_domain_data_post_processing(bool add_restrictions);
    bool is_obtaining_ct_data() const { return m_obtain_ct_data; }
    const std::vector<RTM_EDGE_CLOCK_DATA> &get_edge_clock_data() const { return m_edge_clock_data; }
    const std::vector<RTM_TDC_EDGE_DATA> &get_edge_data() const { return m_edge_data; }
    bool is_multi_ct_edge(int edge_id) const
    {
        return edge_id >= 0 && static_cast<uint32_t>(edge_id) < m_multi_ct_edges.size() && m_multi_ct_edges[edge_id];
    }
    int32_t get_sub_domain_wc_slack() const { return m_sub_domain_wc_slack; }
    static bool is_processed_domain_type(int domain_type);

    // ---- analysis slots
    void get_cts_of_rtm_edge(const RTM_EDGE *edge, RTM_CT_ID_LIST &list) override;
    void get_cts_of_edge(const TDB_EDGE *edge, RTM_CT_ID_LIST &list) override;
    void reset_edge_data() override;
    int32_t compute_edge_slack(const TDB_EDGE *edge, bool setup) override;
    void get_cts_of_rnl_node_edges(const RTM_NODE *node, RTM_CT_ID_LIST &list, int kind) override;
    void get_cts_of_tdb_node_edges(const TDB_NODE *node, RTM_CT_ID_LIST &list, int kind) override;
    RTM_EDGE_REQS get_edge_reqs_of_rtm_edge(const RTM_EDGE *edge) override;
    RTM_EDGE_REQS get_edge_reqs_of_edge(const TDB_EDGE *edge) override;

private:
    void process_tdc_sub_domain(int32_t requirement, int src_clock, int dst_clock);

    bool m_obtain_ct_data = true;
    std::vector<RTM_EDGE_CLOCK_DATA> m_edge_clock_data;
    ZTL_BOOL_VECTOR m_multi_ct_edges;
    std::vector<RTM_TDC_EDGE_DATA> m_edge_data;
    int32_t m_sub_domain_wc_slack = RTM_UNBOUNDED_SLACK;
    int32_t m_cookie = 0;
    std::vector<int32_t> m_sub_domain_edges;
    bool m_accumulate_edges = true;
};

// Runs the host's full analysis with the object as its timing-constraint callback (the previous
// callback is restored afterwards). A netlist given must be the host's current timing netlist
// (with RTM_TDB_NODE_ID_DEBUG its selected nodes are dumped to "rtm_tdb_netlist_scc_dump_<n>").
// After a successful analysis the script that INI rtm_post_compute_slack_script names (none by
// default) runs in the host's interpreter. False when the analysis or that script failed, with
// the reason in error.
bool perform_vanilla_timing_analysis(TDC_ACCESSORIES_CALLBACK_INTERFACE *callback, bool setup, bool hold,
                                     TDB_NETLIST *netlist = nullptr, std::string *error = nullptr);
