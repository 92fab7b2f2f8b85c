// RTM_COMMON_TIMING_ANALYSIS_ITERATOR: the common timing analysis that asks the host's slack
// calculators for the path groups through each node and edge (the main retimer's timing analysis
// and the retiming-aware prediction own one each).
//
// compute_wc_slack_per_ct(_prl) walks every host timing node with the setup calculator (slacks)
// and the hold calculator (transfers only) into per-thread slack vectors, merged afterwards by
// element-wise minimum. New clock transfers found by the parallel walk are registered again by a
// serial walk, so that transfer ids follow node order whatever the thread count. The per-edge
// clock data comes from the calculators on demand, or from caches built once: one record per host
// edge (generate_tdb_clock_data_per_edge_cache, parallel) and one per engine edge
// (generate_rtm_clock_data_per_edge_cache), where edges the engine added take the data of the host
// edge they replace, pushed upstream while it changes something.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "timing/rtm_common_timing_analysis.h"

class RTM_CORNER_MGR;
class STA_SLACK_CALCULATOR;

class RTM_COMMON_TIMING_ANALYSIS_ITERATOR : public RTM_COMMON_TIMING_ANALYSIS
{
public:
    // The worst (slack, requirement) per clock transfer of the paths walked.
    class WC_SLACK_PER_CT_CALLBACK : public RTM_SLACK_CALCULATOR_CALLBACK_BASE
    {
    public:
        WC_SLACK_PER_CT_CALLBACK(RTM_COMMON_TIMING_ANALYSIS_ITERATOR *analysis, RTM_SLACK_VEC *adjusted,
                                 RTM_SLACK_VEC *original, bool record, bool lookup_only)
            : m_analysis(analysis), m_adjusted(adjusted), m_original(original), m_record(record),
              m_lookup_only(lookup_only)
        {
        }
        void on_slack(const STA_SLACK_CALCULATOR_HELPER &helper) override;

        RTM_COMMON_TIMING_ANALYSIS_ITERATOR *m_analysis;
        RTM_SLACK_VEC *m_adjusted;
        RTM_SLACK_VEC *m_original;
        bool m_record;
        bool m_lookup_only;
        bool m_found_new_ct = false;
    };
    // The clock transfer of every path walked, appended to a list.
    class CTS_OF_NODE_OR_EDGE_CALLBACK : public RTM_SLACK_CALCULATOR_CALLBACK_BASE
    {
    public:
        CTS_OF_NODE_OR_EDGE_CALLBACK(RTM_CT_ID_LIST *list, RTM_COMMON_TIMING_ANALYSIS_ITERATOR *analysis)
            : m_list(list), m_analysis(analysis)
        {
        }
        void on_slack(const STA_SLACK_CALCULATOR_HELPER &helper) override;

        RTM_CT_ID_LIST *m_list;
        RTM_COMMON_TIMING_ANALYSIS_ITERATOR *m_analysis;
    };
    // The requirements of the paths walked.
    class MULTIREQ_EDGE_CALLBACK : public RTM_SLACK_CALCULATOR_CALLBACK_BASE
    {
    public:
        explicit MULTIREQ_EDGE_CALLBACK(bool prediction_mode) : m_prediction_mode(prediction_mode) {}
        void on_slack(const STA_SLACK_CALCULATOR_HELPER &helper) override;

        RTM_EDGE_REQS m_reqs;
        bool m_prediction_mode;
    };
    // Clock transfers and requirements of the paths through an edge, and the edge's worst slack.
    class EDGE_CLOCK_DATA_CALLBACK : public RTM_SLACK_CALCULATOR_CALLBACK_BASE
    {
    public:
        EDGE_CLOCK_DATA_CALLBACK(bool prediction_mode, RTM_COMMON_TIMING_ANALYSIS_ITERATOR *analysis, TDB_EDGE *edge,
                                 RTM_CT_ID_LIST *list, RTM_EDGE_REQS *reqs)
            : m_prediction_mode(prediction_mode), m_analysis(analysis), m_edge(edge), m_list(list), m_reqs(reqs)
        {
        }
        void on_slack(const STA_SLACK_CALCULATOR_HELPER &helper) override;

        bool m_prediction_mode;
        RTM_COMMON_TIMING_ANALYSIS_ITERATOR *m_analysis;
        TDB_EDGE *m_edge;
        RTM_CT_ID_LIST *m_list;
        RTM_EDGE_REQS *m_reqs;
    };

    RTM_COMMON_TIMING_ANALYSIS_ITERATOR(const RTM_SKIP *skip, RTM_DONT_TOUCH_MGR *dont_touch_mgr,
                                        const RTM_CORNER_MGR *corner_mgr, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr,
                                        const RTM_ZSF *zsf, CDB_ATOM_NETLIST *atom_netlist, RTM_NODE_FILTER node_filter,
                                        bool racad_mode, bool depopulation_mode);
    ~RTM_COMMON_TIMING_ANALYSIS_ITERATOR() override;

    // New setup and hold calculators (the corner manager's models of each kind, else the given or
    // the current corner); a calculator not wanted is freed. True when every wanted calculator has
    // relevant analysis specs.
    bool setup_slack_calculators(bool want_setup, bool want_hold, const TDB_CORNER *corner = nullptr);
    // The host timing netlist of the analyses (after every host analysis).
    void set_tdb_netlist(TDB_NETLIST *netlist) { m_tdb_netlist = netlist; }
    void release_slack_calculators();
    STA_SLACK_CALCULATOR *get_setup_slack_calculator() const { return m_setup_slack_calc.get(); }
    STA_SLACK_CALCULATOR *get_hold_slack_calculator() const { return m_hold_slack_calc.get(); }

    // Worst slack of every clock transfer over all host timing nodes, serially or in parallel.
    void compute_wc_slack_per_ct();
    void compute_wc_slack_per_ct_prl();
    void clock_domain_data_post_processing(bool add_restrictions);

    // The host edges' cache also lowers each edge's stored worst slack to the slacks it walks
    // unless turned off (an analysis that only reads the transfers leaves the stored slacks alone).
    void generate_tdb_clock_data_per_edge_cache();
    void set_update_edge_wc_slack(bool on) { m_update_edge_wc_slack = on; }
    void generate_rtm_clock_data_per_edge_cache();
    void release_tdb_cached_edge_clock_data() { m_tdb_cached_edge_clock_data.reset(); }
    void release_rtm_cached_edge_clock_data() { m_rtm_cached_edge_clock_data.reset(); }
    const std::vector<RTM_EDGE_CLOCK_DATA> *get_tdb_cache() const { return m_tdb_cached_edge_clock_data.get(); }
    const std::vector<RTM_EDGE_CLOCK_DATA> *get_rtm_cache() const { return m_rtm_cached_edge_clock_data.get(); }
    int get_num_valid_wc_slack_edges() const { return m_num_valid_wc_slack_edges; }

    // ---- analysis slots
    void get_cts_of_rtm_edge(const RTM_EDGE *edge, RTM_CT_ID_LIST &list) override;
    void get_cts_of_edge(const TDB_EDGE *edge, RTM_CT_ID_LIST &list) override;
    void reset_edge_data() override {}
    int32_t compute_edge_slack(const TDB_EDGE *edge, bool setup) override;
    void get_cts_of_rnl_node_edges(const RTM_NODE *node, RTM_CT_ID_LIST &list, int kind) override;
    void get_cts_of_tdb_node_edges(const TDB_NODE *node, RTM_CT_ID_LIST &list, int kind) override;
    RTM_EDGE_REQS get_edge_reqs_of_rtm_edge(const RTM_EDGE *edge) override;
    RTM_EDGE_REQS get_edge_reqs_of_edge(const TDB_EDGE *edge) override;

    // Registry access of the callbacks (under the analysis's lock).
    CT_ID callback_get_or_add_ct(int32_t src, int32_t dst, bool &found) { return get_or_add_ct_locked(src, dst, found); }
    bool callback_find_ct(int32_t src, int32_t dst, CT_ID &ct) { return find_ct_locked(src, dst, ct); }
    void callback_extend_vecs(RTM_SLACK_VEC &adjusted, RTM_SLACK_VEC &original, uint32_t id) const;

private:
    // Range bodies of the parallel collections.
    // A lookup-only walk registers no transfer: one it does not know raises found_new.
    void collect_wc_slack_of_nodes(int begin, int end, RTM_SLACK_VEC &adjusted, RTM_SLACK_VEC &original,
                                   bool lookup_only, std::atomic<bool> &found_new);
    void collect_edge_clock_data(int begin, int end, std::atomic<int> &valid);
    static RTM_SLACK_VEC merge_slack_vecs(const RTM_SLACK_VEC &a, const RTM_SLACK_VEC &b);
    void build_rtm_ct_id_list_cache();
    void build_rtm_edge_reqs_cache();
    void check_calculators() const;
    // The own-kind fan-in edges of an engine node (stack pushes of the cache builders).
    void push_fanins(const RTM_NODE *node, std::vector<const RTM_EDGE *> &stack) const;
    // The single synchronous fan-in host edge of the host node an added edge ends at, or null.
    const TDB_EDGE *replaced_host_edge(const RTM_EDGE *edge) const;
    // Uncached answers for an engine edge that mirrors no host edge: walks back from the edge's
    // source to the nodes that stand for host nodes and hands visit each one's synchronous fan-in
    // edge, until visit returns true.
    void visit_mapped_fanin_edges(const RTM_EDGE *edge, const std::function<bool(const TDB_EDGE *)> &visit) const;
    void get_cts_of_rtm_edge_uncached(const RTM_EDGE *edge, RTM_CT_ID_LIST &list);
    RTM_EDGE_REQS get_edge_reqs_of_rtm_edge_uncached(const RTM_EDGE *edge);
    RTM_EDGE_CLOCK_DATA &rtm_cache_record(int id);

    std::unique_ptr<STA_SLACK_CALCULATOR> m_setup_slack_calc;
    std::unique_ptr<STA_SLACK_CALCULATOR> m_hold_slack_calc;
    std::unique_ptr<std::vector<RTM_EDGE_CLOCK_DATA>> m_tdb_cached_edge_clock_data;
    std::unique_ptr<std::vector<RTM_EDGE_CLOCK_DATA>> m_rtm_cached_edge_clock_data;
    const RTM_CORNER_MGR *m_corner_mgr;
    bool m_update_edge_wc_slack = true;
    int m_num_valid_wc_slack_edges = 0;
};

// Appends the ids of from that list lacks, in from's order.
void rtm_ct_list_merge(RTM_CT_ID_LIST &list, const RTM_CT_ID_LIST &from);
