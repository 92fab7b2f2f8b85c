// RTM_TDB_NETLIST_MGR: keeps the host timing netlist (TDB_NETLIST) in step with the engine for the
// whole life of a run. At the start of a run it keeps the host's netlist and expands it with one
// node per routing element of every routed net, or rebuilds it (reload of the copy on disk, or a
// base rebuild by the host's delay annotator); both roads end in post_initial_netlist_work_done,
// which moves the delay of placed slot registers onto their clock-to-output edges, saves the
// flip-flop delays, reshapes flip-flops (clock-enable and Q-feedback loops, bypassed flip-flops,
// registered carry slots), types the slots, builds the clock map and saves every slot keeper's
// identity and clocking. In every outer-loop iteration do_hipi_conversion turns the slots that
// the resolution listed in the conversion list (HIPI_CONVERT_INFO) into registers or wires, in the
// host netlist and (with RTM_NETLIST_ENABLE) in the engine netlist, and sets the delays and clock
// delays of the changed edges.
//
// The flow state creates one manager (after the corner manager, delay model, engine netlist,
// slot manager and clock map) and owns it; the manager reads the other run objects through it.
// A manager made over a netlist, a slot manager and a clock map alone (no flow state) only keeps
// the keeper records and builds the clock map (its least form, used where no run exists).
//
// Sources: rtm_tdb_netlist_mgr.cpp (phases, rebuilds, conversion driver),
// rtm_tdb_netlist_mgr_delays.cpp (delay queries, incoming slot delays, keeper records,
// post-conversion delays), rtm_tdb_netlist_mgr_transforms.cpp (netlist transforms),
// rtm_tdb_netlist_mgr_dumps.cpp (netlist files, slot and wire timing dumps).
#pragma once

#include <unordered_map>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "h/ztl_tiny_vector_sys.h"
#include "host/timing/tdb/tdb_defs.h"
#include "device/rtm_corner_mgr.h"
#include "netlist/rtm_rnl_netlist.h"
#include "tdb/rtm_hipi_convert.h"

struct Tcl_Interp;
class CDB_ATOM_ITERM;
class CDB_ATOM_NETLIST;
class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;
class CMP_FACADE;
class HDB_INSTANCE_NAME;
class RTM_CLOCK_MAP;
class RTM_CONSTRAINT_GRAPH;
class RTM_DELAY_MODEL;
class RTM_DOMAIN_MGR;
class RTM_DUAL_GRAPH;
class RTM_EARLY_RETIME;
class RTM_FLOW_STATE;
class RTM_HIPI_SLOT_MGR;
class RTM_NETLIST;
class RTM_NETLIST_HIPI_CONVERTER;
class RTM_TDB_HIPI_CONVERTER;
class TDB_EDGE;
class TDB_NETLIST;
class TDB_NODE;

// Identity and clocking of the keeper of one slot, taken before retiming changes the netlist.
struct RTM_KEEPER_NODE_INFO
{
    uint32_t m_atom_id = 0;
    // The keeper node's own instance name, else its atom's (not owned).
    HDB_INSTANCE_NAME *m_iname = nullptr;
    // Routing-element hop of the keeper's clock input edge (the clock leaf), -1 for none.
    TDB_RE_HOP_ID m_clock_re_hop = TDB_ILLEGAL_ID;
    const CDB_ATOM_OTERM *m_clock_oterm = nullptr;
    // The clock input edge's delays at the current corner (no value each when there is none).
    RTM_EDGE_DELAY_INFO m_clock_delays;
    // The clocks that reach the keeper, as the host's clock utility lists them.
    ZTL_TINY_VECTOR<int> m_clock_ids;

    RTM_KEEPER_NODE_INFO() = default;
    RTM_KEEPER_NODE_INFO(const TDB_NODE *keeper, const RTM_HIPI_SLOT_MGR &hipi_slot_mgr);
};

class RTM_TDB_NETLIST_MGR
{
public:
    // The run's manager: takes the host's current netlist and everything else from the flow state.
    // The early retimer before placement prepares its netlist here at once.
    explicit RTM_TDB_NETLIST_MGR(RTM_FLOW_STATE *flow_state);
    // The least form over a netlist, a slot manager and a clock map (null in early retiming).
    RTM_TDB_NETLIST_MGR(TDB_NETLIST *tdb_netlist, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr, RTM_CLOCK_MAP *clock_map);
    ~RTM_TDB_NETLIST_MGR();
    RTM_TDB_NETLIST_MGR(const RTM_TDB_NETLIST_MGR &) = delete;
    RTM_TDB_NETLIST_MGR &operator=(const RTM_TDB_NETLIST_MGR &) = delete;

    TDB_NETLIST *tdb_netlist() const { return m_tdb_netlist; }
    HIPI_CONVERT_INFO &get_convert_info() { return m_convert_info; }
    const HIPI_CONVERT_INFO &get_convert_info() const { return m_convert_info; }
    HIPI_CONVERT_INFO &get_hipi_convert_info() { return m_convert_info; }
    const HIPI_CONVERT_INFO &get_hipi_convert_info() const { return m_convert_info; }
    RTM_TDB_HIPI_CONVERTER *tdb_hipi_converter() const { return m_tdb_hipi_converter.get(); }
    RTM_NETLIST_HIPI_CONVERTER *rtm_hipi_converter() const { return m_rtm_hipi_converter.get(); }
    RTM_FLOW_STATE *flow_state() const { return m_flow_state; }

    // ---- start of a run
    // How the flow state's initialisation prepared the startup netlist.
    enum class STARTUP { PREPARED, KEPT, REBUILT };
    // The keep-or-rebuild decision of the flow state's initialisation, after the engine netlist
    // was built from the host netlist: nothing more for the early retimer before placement (the
    // constructor prepared the netlist); the host's netlist kept and expanded
    // (write_tdb_netlist(true), update_netlist_with_res) when the run is the early retimer, or
    // RTM_USE_STARTUP_NETLIST is on, there is a netlist and RTM_ENABLE_LAB_HIPI_NODES is off or the
    // host's route stage already expanded the LAB slots; otherwise a soft check and
    // rebuild_tdb_netlist(true, false).
    STARTUP prepare_startup_netlist();
    // The two halves around every (re)build of the host netlist.
    void pre_initial_netlist_work();
    void post_initial_netlist_work_done(bool netlist_updated);
    // Least form: builds the clock map (pre-cached with the retiming graphs when set) and saves the
    // keeper records.
    void post_initial_netlist_work_done();
    // Replaces the host netlist by the original one (reloaded from disk, or rebuilt from the
    // design) and prepares it again; every conversion made so far is gone.
    void rebuild_tdb_netlist(bool add_res, bool force_base_rebuild);
    // Keeps the host netlist, expands it with routing-element nodes and prepares it.
    void update_netlist_with_res();
    // The routing-element expansion of both netlists.
    void update_netlist_with_res_helper();
    // skip false (and not early): the host netlist goes to disk, after which it may no longer be
    // reloaded. Every caller passes true.
    void write_tdb_netlist(bool skip);
    // The checks and dumps after the host netlist changed.
    void netlist_updated();
    // The retiming graphs the clock map pre-caches for; null until they exist.
    void set_retiming_graphs(const RTM_DUAL_GRAPH *dual_graph, const RTM_CONSTRAINT_GRAPH *constraint_graph,
                             const RTM_DOMAIN_MGR *domain_mgr)
    {
        m_dual_graph = dual_graph;
        m_constraint_graph = constraint_graph;
        m_domain_mgr = domain_mgr;
    }

    // ---- every outer-loop iteration
    // Converts the slots of the conversion list in both netlists, keeps the timing analysis
    // attached, updates the slot manager's keeper maps and the delays, and empties the list.
    void do_hipi_conversion();
    void post_hipi_conversion_work();

    // ---- delay records and queries
    using DELAY_MAP = ZTL_HASH_LITE<uint32_t, MC_MICRO_DELAYS>;
    const DELAY_MAP &get_ff_micro_delays() const { return m_ff_micro_delays; }
    const DELAY_MAP &get_original_ff_delays() const { return m_original_ff_delays; }
    // The record under the id, a new all-no-value record inserted when absent.
    static MC_MICRO_DELAYS &find_or_insert(DELAY_MAP &map, uint32_t edge_id);
    // Saves the edge's delays (of source when given) under the edge's id in m_ff_micro_delays or
    // m_original_ff_delays; a saved edge keeps its first record.
    void save_edge_delays(const TDB_EDGE *edge, bool as_edge_4_delays, bool into_ff_micro_delays,
                          const TDB_EDGE *source = nullptr);
    void get_ff_tsu_micro_delays(const TDB_EDGE *data_edge, MC_MICRO_DELAYS &out) const;
    void get_ff_tco_micro_delays(const TDB_EDGE *tco_edge, MC_MICRO_DELAYS &out) const;
    // Largest maximum delay at a corner on the node's outgoing or incoming side (slot nodes: the
    // delay model's record of the slot); 0 when no edge gives a value.
    int get_node_max_delay(RNL_NODE node, bool is_output, int corner_index) const;
    // The delays a data edge takes when its flip-flop is bypassed (tco: the clock-to-output record).
    void get_bypassed_edge_delays(const TDB_EDGE *edge, const MC_MICRO_DELAYS &tco, bool netlist_valid,
                                  MC_MICRO_DELAYS &out) const;

    // ---- incoming slot delays, keeper records
    void adjust_incoming_hipi_delays_tdb();
    void adjust_incoming_hipi_delays_rtm();
    void save_all_keeper_node_info();
    void save_keeper_node_info(TDB_NODE_ID_TYPE id);
    void save_all_original_ff_delays();
    void save_bypassed_ff_output_delays(const TDB_NODE *q_node);
    bool has_original_node_info(int slot_id) const { return m_keeper_node_info.contains(static_cast<uint32_t>(slot_id)); }
    // The record of a slot; a slot without one is an internal error.
    const RTM_KEEPER_NODE_INFO &get_original_node_info(int slot_id) const;
    const ZTL_HASH_LITE<uint32_t, RTM_KEEPER_NODE_INFO> &get_keeper_node_info() const { return m_keeper_node_info; }

    // ---- post-conversion delays and slot clock delays
    void update_restored_ff_delays(const HIPI_CONVERT_ENTRY &entry);
    void update_bypassed_ff_delays(const HIPI_CONVERT_ENTRY &entry);
    void update_enabled_re_delays(const HIPI_CONVERT_ENTRY &entry);
    void apply_slot_clock_delays(const HIPI_CONVERT_ENTRY &entry);
    void apply_clock_map_delta(TDB_NODE *reg, TDB_EDGE *keeper_clock_edge, TDB_RE_HOP_ID hop);
    bool re_hop_delays_match_edge(const TDB_EDGE *edge, TDB_RE_HOP_ID hop) const;
    int32_t get_converted_hold_delay(const HIPI_CONVERT_ENTRY &entry) const;

    // ---- netlist files
    // The host netlist dump(s) and, with an engine netlist, name + ".rtm.xml".
    void write_rtm_netlist_xml(const std::string &name) const;

    // ---- netlist transforms for the retimer
    void transform_netlist_for_retimer();
    void fix_lutram_clock_path(TDB_NODE *node);
    void add_ce_loop_nodes(TDB_NODE *q_node, TDB_NODE *keeper, CDB_ATOM_NODE *atom);
    void add_qfbk_nodes(TDB_NODE *q_node, TDB_NODE *input_node, CDB_ATOM_NODE *atom);
    TDB_NODE *reclock_ce_loop_register(CDB_ATOM_NODE *atom, TDB_NODE *old_reg, TDB_NODE *new_reg);
    bool find_ff_reg_and_input_nodes(TDB_NODE *q_node, const CDB_ATOM_NODE *atom, TDB_NODE *&reg_node,
                                     TDB_NODE *&input_node) const;
    TDB_NODE *handle_bypassed_ff(TDB_NODE *q_node, CDB_ATOM_NODE *atom);
    void insert_bypass_node(TDB_NODE *new_node, TDB_NODE *node);
    void handle_registered_carry_hipi(TDB_NODE *node, CDB_ATOM_NODE *atom);
    void save_ff_reg_delays(TDB_NODE *reg_node);
    // Q-feedback input terms per flip-flop atom (both Q-feedback options on).
    void build_qfbk_iterm_map();
    bool find_qfbk_iterm(const CDB_ATOM_NODE *atom, const CDB_ATOM_ITERM *&iterm) const;
    const ZTL_HASH_LITE<const CDB_ATOM_NODE *, const CDB_ATOM_ITERM *> &get_qfbk_iterms() const { return m_qfbk_iterms; }

    // Host edits mirrored into the engine netlist when it exists.
    TDB_NODE *add_buried_node(CDB_ATOM_NODE *atom, const std::string &name);
    TDB_NODE *add_buried_reg_node(CDB_ATOM_NODE *atom, const std::string &name);
    TDB_EDGE *add_edge(TDB_NODE *src, TDB_NODE *dst);
    TDB_EDGE *add_edge_with_delay(TDB_NODE *src, TDB_NODE *dst, int32_t delay);
    TDB_EDGE *add_synch_edge(TDB_NODE *src, TDB_NODE *dst);
    TDB_EDGE *clone_edge(const TDB_EDGE *edge, TDB_NODE *src, TDB_NODE *dst);
    void remove_edge(TDB_EDGE *edge);
    void move_edge_dst(TDB_EDGE *edge, TDB_NODE *node, uint32_t fanin_type);
    void move_edge_src(TDB_EDGE *edge, TDB_NODE *node);

    RTM_NETLIST *rtm_netlist() const { return m_rtm_netlist; }
    const RTM_CORNER_MGR *corner_mgr() const { return m_corner_mgr; }
    const RTM_HIPI_SLOT_MGR *hipi_slot_mgr() const { return m_hipi_slot_mgr; }

private:
    // The keeper record of a live timing node with a keeper site (slot id and record), looked up in
    // the given view; none for other nodes and for a virtual keeper without its flip-flop.
    std::optional<std::pair<uint32_t, RTM_KEEPER_NODE_INFO>> keeper_record(TDB_NODE_ID_TYPE id,
                                                                          const RTM_RNL_NETLIST &view) const;
    RTM_HIPI_SLOT_MGR *slot_mgr() const;
    void read_sdc() const;
    // The host's timing update after reading the SDC; the engine netlist follows its edits when
    // `engine_follows` and it mirrors the current host netlist.
    void sta_update_after_read_sdc(bool full, bool engine_follows = true) const;
    template <class NETLIST_SIDE> void adjust_incoming_hipi_delays(NETLIST_SIDE &side);

    RTM_FLOW_STATE *m_flow_state = nullptr;
    Tcl_Interp *m_interp = nullptr;
    CMP_FACADE *m_facade = nullptr;
    CDB_ATOM_NETLIST *m_atom_netlist = nullptr;
    RTM_CORNER_MGR *m_corner_mgr = nullptr;
    const RTM_DELAY_MODEL *m_delay_model = nullptr;
    RTM_EARLY_RETIME *m_er_data = nullptr;
    const RTM_HIPI_SLOT_MGR *m_hipi_slot_mgr = nullptr;
    TDB_NETLIST *m_tdb_netlist = nullptr;
    RTM_NETLIST *m_rtm_netlist = nullptr;
    RTM_RNL_NETLIST *m_rnl_netlist = nullptr;
    bool m_is_in_early_rtm = false;
    bool m_is_fm = false, m_is_nd = false;
    bool m_use_ff_bypass_delta = true;
    DELAY_MAP m_ff_micro_delays;
    DELAY_MAP m_original_ff_delays;
    // What the incoming adjustment moved from a slot register's output wire into its
    // clock-to-output, by the register's host output node id.
    std::unordered_map<uint32_t, MC_MICRO_DELAYS> m_incoming_hipi_deltas;
    ZTL_HASH_LITE<uint32_t, RTM_KEEPER_NODE_INFO> m_keeper_node_info;
    ZTL_HASH_LITE<const CDB_ATOM_NODE *, const CDB_ATOM_ITERM *> m_qfbk_iterms;
    HIPI_CONVERT_INFO m_convert_info;
    std::unique_ptr<RTM_TDB_HIPI_CONVERTER> m_tdb_hipi_converter;
    std::unique_ptr<RTM_NETLIST_HIPI_CONVERTER> m_rtm_hipi_converter;

    // Least form and the clock map's pre-cache.
    RTM_CLOCK_MAP *m_clock_map = nullptr;
    const RTM_DUAL_GRAPH *m_dual_graph = nullptr;
    const RTM_CONSTRAINT_GRAPH *m_constraint_graph = nullptr;
    const RTM_DOMAIN_MGR *m_domain_mgr = nullptr;
};

// Frees host memory the retimer no longer needs (INI "rtm_unload_pti_before_retiming" and
// "rtm_unload_zdl_before_retiming", both on by default, read once).
void unload_models_before_retiming();
// The manager's write without the early-retimer test; every caller passes skip true.
void rtm_write_tdb_netlist(bool skip);
// Whether the copy of the host netlist on disk is still the original one.
bool rtm_timing_db_reads_allowed();
// Host netlist dumps: for every loaded model (RTM_DUMP_TDB_ALL_CORNERS) or at the current corner,
// name + ".tdb.xml" (or ".xml" with RTM_DUMP_TDB_IN_XML), and with RTM_DUMP_TDB_EDGES a Graphviz
// file of every host edge beside it.
void write_tdb_netlist_dumps(const std::string &name, TDB_NETLIST *tdb_netlist);
void write_tdb_netlist_dump(const std::string &name, const TDB_NETLIST *tdb_netlist);
void dump_tdge_edges(const std::string &path, const TDB_NETLIST *tdb_netlist);
// The two Tcl timing dumps: delays at the placed slot registers, and wire delays into and out of
// every slot at the routed and the final snapshot (files per corner in the current directory,
// each written whole). Each returns the first file it could not write ("PATH: cannot write the
// file: REASON"), or "" when all were written.
std::string dump_hipi_reg_timing_data(TDB_NETLIST *tdb_netlist, CDB_ATOM_NETLIST *atom_netlist, CMP_FACADE *facade);
std::string dump_wire_timing_data(TDB_NETLIST *tdb_netlist, CDB_ATOM_NETLIST *atom_netlist, CMP_FACADE *facade);
