// The prediction's own timing analysis: runs the host's setup analysis on its timing netlist and
// keeps, per timing edge, the worst slack relative to its requirement ({slack, requirement}) with
// the clock transfer it belongs to, per node the super clock transfers of its edges, and per super
// clock transfer the worst slack. Clock transfers are the (launch clock, capture clock) pairs of
// the host's path groups, numbered in the order the edges meet them (raw transfer ids). Super
// clock transfers group them: transfers that meet on a register retiming may move are one super
// clock transfer (identify_super_cts, at every rebuild of the restriction data), numbered in the
// order of each group's lowest raw transfer; a transfer the grouping has not seen is one of its
// own. Edge records keep the raw transfer, node lists and worst slacks are per super clock
// transfer. Used by the prediction object (rtm_racad_retiming_prediction) and its constraint
// graph (rtm_tdb_cg_adapter).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/rtm_slack.h"

class CDB_ATOM_NETLIST;
class RTM_DONT_TOUCH_MGR;
class RTM_HIPI_SLOT_MGR;
class RTM_SKIP;
class RTM_ZSF;
class TDB_NETLIST;
class TDB_EDGE;
class TDB_CORNER;

// Worst slack of one timing edge: {slack, requirement} as an RTM_SLACK and its clock transfer.
struct RTM_RACAD_EDGE_WC_SLACK
{
    RTM_SLACK m_slack = RTM_SLACK::MAX_SLACK;
    int16_t m_raw_ct = -1; // -1: no timed path group through the edge
    int16_t m_super_ct = -1; // -1: none, or several (the edge then belongs to no single one)
    bool m_several_cts = false; // paths of several clock transfers pass the edge
};

class RTM_RACAD_TIMING_ANALYSIS
{
public:
    RTM_RACAD_TIMING_ANALYSIS() = default;

    // Runs the host's setup analysis of the netlist at the corner (null: the netlist's maximum
    // corner). False with the host's reason in get_error() when the analysis failed.
    bool run_timing_analysis(const TDB_NETLIST *netlist, const TDB_CORNER *corner = nullptr);
    // Reads every edge's path groups from the last analysis and fills the per-edge, per-node and
    // per-transfer records. Requires a successful run_timing_analysis.
    void compute_wc_slack_per_edge();
    const std::string &get_error() const { return m_error; }
    // Runs the host's hold analysis of the analysed netlist at the corner (null: the analysed one)
    // and gives every edge its worst hold slack (STA_MAX_SLACK where no hold path group passes
    // it). False when the analysis failed. Requires a successful run_timing_analysis.
    bool compute_hold_slack_per_edge(std::vector<int32_t> &out, const TDB_CORNER *corner = nullptr) const;

    // Lowers the worst-case slack the host keeps on every live edge of the netlist (the analysed
    // one) to the smallest path slack of the last setup analysis (setup) or of a hold analysis at
    // the analysed corner; a stored slack is never raised. Returns the number of edges that hold
    // a slack afterwards. Requires a successful run_timing_analysis.
    int update_tdb_edges_wc_slack(TDB_NETLIST *netlist, bool setup) const;

    // Groups the clock transfers of the last analysis into super clock transfers with the
    // engine's common timing analysis in prediction mode, over the restriction data being made:
    // the transfers of every register the don't-touch manager leaves movable are merged. The
    // grouping (by clock pair) holds until the next one; per-node lists and worst slacks follow it
    // at once. Requires compute_wc_slack_per_edge.
    void identify_super_cts(const RTM_SKIP *skip, RTM_DONT_TOUCH_MGR *dont_touch_mgr,
                            const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, const RTM_ZSF *zsf, CDB_ATOM_NETLIST *atoms);

    // Clock transfers (raw ids).
    int get_num_cts() const { return static_cast<int>(m_cts.size()); }
    std::pair<int, int> get_ct_clocks(int ct) const { return m_cts[static_cast<size_t>(ct)]; }
    // Super clock transfers.
    int get_num_super_cts() const { return m_num_scts; }
    int get_super_ct(int raw_ct) const { return m_ct_to_sct[static_cast<size_t>(raw_ct)]; }
    // The clock pairs of a super clock transfer, in raw transfer order.
    std::vector<std::pair<int, int>> get_super_ct_clocks(int sct) const;

    // The worst-case slack record of a timing edge (MAX_SLACK and no transfer when untimed).
    const RTM_RACAD_EDGE_WC_SLACK &get_tdb_edge_wc_slack(uint32_t edge_id) const;
    // The single super clock transfer of an edge, -1 when it has none or several.
    int get_edge_single_sct(uint32_t edge_id) const { return get_tdb_edge_wc_slack(edge_id).m_super_ct; }
    // The sorted super clock transfers of a node's timed edges.
    const std::vector<int16_t> &get_sct_list_of_node(uint32_t node_id) const;
    // The only super clock transfer of a node; get_num_super_cts() when it has none or several.
    int get_single_sct_of_node(uint32_t node_id) const;
    // Worst slack per super clock transfer ({slack, requirement}), every entry enabled; a transfer
    // without a timed edge holds MAX_SLACK.
    RTM_SLACK_VEC get_wc_slack_vec_per_ct() const;

    // A node that is no keeper but whose edges need slacks (an output term the restriction rules
    // hold): counted, and its transfer list takes in the transfers of its fan-out edges and of its
    // own kind of fan-in edges (data edges of a register or latch, all edges otherwise). The nodes
    // stay added for the later analyses until clear_additional_nodes.
    void add_node_for_timing_data(uint32_t node_id);
    void clear_additional_nodes() { m_additional_nodes.clear(); }
    int get_num_additional_nodes() const { return static_cast<int>(m_additional_nodes.size()); }
    bool is_additional_node(uint32_t node_id) const;

    // Releases the per-edge records (don't-touch-data-only calls).
    void release_memory();
    const TDB_NETLIST *get_netlist() const { return m_netlist; }

private:
    const TDB_NETLIST *m_netlist = nullptr;
    const TDB_CORNER *m_corner = nullptr;
    bool m_analysed = false;
    std::string m_error;
    std::vector<std::pair<int, int>> m_cts;
    std::vector<RTM_RACAD_EDGE_WC_SLACK> m_edge_wc;
    std::vector<std::vector<int16_t>> m_node_cts;  // raw transfers, sorted
    std::vector<std::vector<int16_t>> m_node_scts; // super clock transfers, sorted
    std::vector<RTM_SLACK> m_wc_per_ct;  // per raw transfer
    std::vector<RTM_SLACK> m_wc_per_sct; // per super clock transfer
    std::vector<uint32_t> m_additional_nodes; // sorted
    // The grouping: clock pair -> group key (transfers of one key are one super clock transfer).
    std::map<std::pair<int, int>, int> m_pair_group;
    std::vector<int> m_ct_to_sct;
    int m_num_scts = 0;
    void add_edges_of_additional_node(uint32_t node_id);
    // Numbers the super clock transfers of the raw ones from the grouping and derives the
    // edges' super transfers, the nodes' lists and the worst slacks per super clock transfer.
    void apply_super_cts();
};
