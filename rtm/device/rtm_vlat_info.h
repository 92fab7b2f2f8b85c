// Variable-latency node information: for every dual-graph node that the dual-graph builder flags
// as variable latency, the keepers on either side of the edges that made it so, the clock domains
// of those keepers and the register limits that the constraint graph's variable-latency
// constraints write back. One object per run, created by the flow state before the dual graph is
// built; read by the constraint graph, the Fast Forward fixers and recommendations and the
// "VLAT report" panel. Beside it, the record of paired RAM read and write slots.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "h/ztl_hash_set_lite_sys.h"
#include "graphs/rtm_dual_graph.h"
#include "netlist/rtm_rnl_netlist.h"

class HDB_INSTANCE_NAME;
class RTM_HIPI_SLOT_MGR;
class RTM_TDB_NETLIST_MGR;
class RTM_ZSF;
class RTM_VLAT_INFO;

// The kinds of a variable-latency node are the dual graph's: IN_VLAT 0, OUT_VLAT 1,
// RAM_READ_VLAT 2, RAM_WRITE_VLAT 3; MAX_VLAT is their count.
using RTM_VLAT_TYPE = RDG_VLAT_TYPE;
inline constexpr RTM_VLAT_TYPE MAX_VLAT = NO_VLAT;

// Domain ids besides the host's clock domains 0 .. clocks - 1.
inline constexpr int RTM_VLAT_DOMAIN_INPUT = -2;
inline constexpr int RTM_VLAT_DOMAIN_OUTPUT = -1;
// Stored for a keeper without a clock that is a terminal: reads as input on the source side and
// as output on the destination side.
inline constexpr int RTM_VLAT_DOMAIN_TERMINAL = -3;
// Stored for any other keeper without a clock.
inline constexpr int RTM_VLAT_DOMAIN_NO_CLOCK = -4;

// "IN_VLAT", "OUT_VLAT", "RAM_READ_VLAT", "RAM_WRITE_VLAT", "MAX_VLAT".
const char *RTM_VLAT_TYPE_name(int vlat_type);
// "input" for -2, "output" for -1, else the number.
std::string vlat_domain_text(int domain);
// Each domain's text followed by one blank.
std::string vlat_domains_text(const std::vector<int> &domains);

// What one kind of variable latency of a node records.
struct RTM_VLAT_INFO_ENTRY
{
    std::vector<uint32_t> m_src_keepers;
    std::vector<uint32_t> m_dst_keepers;
    std::vector<std::pair<int, int>> m_domain_pairs;
    std::vector<uint32_t> m_keepers_without_domains;
    // Index 0 and 1: the two limit directions of the variable-latency constraints.
    int m_min_regs[2] = {-1, -1};
    int m_max_regs[2] = {-1, -1};
};

struct RTM_VLAT_INFO_NODE
{
    RTM_VLAT_INFO_NODE(uint32_t rdg_node_id, RTM_VLAT_INFO *vlat_info) : m_rdg_node_id(rdg_node_id), m_vlat_info(vlat_info) {}
    // The entry of a kind; a kind past RAM_WRITE_VLAT is an internal error.
    RTM_VLAT_INFO_ENTRY &get_entry(int vlat_type);
    const RTM_VLAT_INFO_ENTRY &get_entry(int vlat_type) const;
    // The kind whose limit in direction dir (0 or 1) limits the node: the first kind (IN_VLAT,
    // OUT_VLAT, RAM_READ_VLAT, RAM_WRITE_VLAT) whose limit is the smallest non-negative one, else
    // the first without a limit (-1); a node with neither is an internal error.
    RTM_VLAT_TYPE get_limiting_vlat_type(int dir) const;

    uint32_t m_rdg_node_id;
    RTM_VLAT_INFO *m_vlat_info;
    RTM_VLAT_INFO_ENTRY m_entries[MAX_VLAT];
};

class RTM_VLAT_INFO
{
public:
    RTM_VLAT_INFO(const RTM_RNL_NETLIST *view, const RTM_ZSF *zsf, const RTM_TDB_NETLIST_MGR *tdb_netlist_mgr,
                  const RTM_HIPI_SLOT_MGR *hipi_slot_mgr);
    ~RTM_VLAT_INFO();
    RTM_VLAT_INFO(const RTM_VLAT_INFO &) = delete;
    RTM_VLAT_INFO &operator=(const RTM_VLAT_INFO &) = delete;

    // The clock domains of every keeper of the view (timing nodes that are keeper sites).
    void build_node_to_domains_map(const RTM_RNL_NETLIST *view);
    // Records the keepers around edge e, which makes dual-graph node rdg_node_id variable latency
    // of the kind. One call at a time.
    void add_vlat_node(RNL_EDGE e, uint32_t rdg_node_id, RTM_VLAT_TYPE vlat_type);
    // Once the dual graph is complete: keepers sorted without duplicates, domains and pairs.
    void finalize_vlat_nodes();

    bool has_vlat_info_node(uint32_t rdg_node_id) const { return m_vlat_node_to_vlat_info_node.contains(rdg_node_id); }
    RTM_VLAT_INFO_NODE &get_vlat_info_node(uint32_t rdg_node_id);
    const RTM_VLAT_INFO_NODE &get_vlat_info_node(uint32_t rdg_node_id) const;
    // True when an IN_VLAT or OUT_VLAT entry of the node has keepers without domains.
    bool is_empty_vlat_node(uint32_t rdg_node_id) const;

    // The per-instance add_pipelining (add_pipelining_max) setting that governs direction j of
    // kind vlat_type of the node, or default_value.
    int get_configured_add_pipelining(uint32_t rdg_node_id, int default_value, int vlat_type, int j) const;
    int get_configured_add_pipelining_max(uint32_t rdg_node_id, int default_value, int vlat_type, int j) const;
    // The limits before per-instance settings.
    static int get_default_vlat_limit(int vlat_type, int j, int enter_limit, int leave_limit);
    static int get_default_vlat_max_limit(int vlat_type, int j, int leave_limit);

    bool exists_keeper_to_domains(uint32_t keeper_id) const { return m_keeper_to_domains.contains(keeper_id); }
    // A keeper's domains as a source (source true) or destination keeper.
    void get_keeper_domains(uint32_t keeper_id, bool source, std::vector<int> &domains) const;
    std::string keeper_domains_text(uint32_t keeper_id, bool source) const;

    int get_number_of_clocks() const { return m_number_of_clocks; }
    const ZTL_HASH_SET_LITE<const HDB_INSTANCE_NAME *> &get_src_keeper_names() const { return m_src_keeper_names; }
    const ZTL_HASH_SET_LITE<const HDB_INSTANCE_NAME *> &get_dst_keeper_names() const { return m_dst_keeper_names; }

    // Keeper id (slot id) -> clock-domain ids.
    ZTL_HASH_LITE<uint32_t, std::vector<int>> m_keeper_to_domains;
    // Dual-graph node id -> its record (owned).
    ZTL_HASH_LITE<uint32_t, RTM_VLAT_INFO_NODE *> m_vlat_node_to_vlat_info_node;
    int m_number_of_clocks = -1;

private:
    bool is_keeper_timing_node(RNL_NODE node, const RTM_RNL_NETLIST &view) const;
    void collect_keepers(RNL_NODE start, bool forward, std::vector<uint32_t> &keepers);
    void add_keeper_names(const std::vector<uint32_t> &keepers, ZTL_HASH_SET_LITE<const HDB_INSTANCE_NAME *> &names) const;
    // Domains of the entry's keepers of one side; keepers without domains are recorded.
    void side_domains(RTM_VLAT_INFO_ENTRY &entry, const std::vector<uint32_t> &keepers, bool source,
                      std::vector<int> &domains) const;
    int configured_limit(uint32_t rdg_node_id, int default_value, int vlat_type, int j, bool max) const;

    const RTM_RNL_NETLIST *m_view;
    const RTM_ZSF *m_zsf;
    const RTM_TDB_NETLIST_MGR *m_tdb_netlist_mgr;
    const RTM_HIPI_SLOT_MGR *m_hipi_slot_mgr;
    std::vector<int> m_visit_stamps;
    int m_current_stamp = 0;
    ZTL_HASH_SET_LITE<const HDB_INSTANCE_NAME *> m_src_keeper_names;
    ZTL_HASH_SET_LITE<const HDB_INSTANCE_NAME *> m_dst_keeper_names;
};

// Paired RAM read and write slots of single-clock RAMs, as the dual-graph builder pairs them.
struct RTM_RAM_RW_LATENCY_RECORD
{
    int latency = 0;
    int second_value = -1;
    int node_id = -1;
};

class RTM_RAM_RW_LATENCY_INFO
{
public:
    using KEY = std::pair<int, int>;

    // Enters {0, -1, node's id} for the pair; a pair entered before and a null node are internal
    // errors.
    void add_latency_info(int first_id, int second_id, RNL_NODE node);
    bool has_latency_info(int first_id, int second_id) const { return m_latency_info.contains(KEY(first_id, second_id)); }
    // The record of a pair; a missing pair is an internal error.
    RTM_RAM_RW_LATENCY_RECORD &get_latency_info(int first_id, int second_id);

    ZTL_HASH_LITE<KEY, RTM_RAM_RW_LATENCY_RECORD> m_latency_info;
};
