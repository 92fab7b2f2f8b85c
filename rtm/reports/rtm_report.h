// The engine's report builder RTM_REPORT: fills the host's report database with the retiming
// reports. The flow state creates one while it initialises a run and keeps it for the run; every
// report writer works through it.
//
// The frame (rtm_report.cpp): the reports by type (the compile stage's report, type 8, holds the
// stage folder "Retime Stage", or the Fast Forward folder in a Fast Forward compile; the retiming
// report, type 15; the TAW report, type 4, created when the host has none and deleted again with the
// builder), the legal notice of an empty main folder, the report section RTM_REPORT_SECTION (a
// scoped handle on the stage folder whose end writes the stage report), cleaning every retiming
// report before a retiming and finalising the stage folder after it, the check that the set of
// clock transfers is final, and small folder operations.
// The writers that fill it:
//   rtm_report_panels.cpp        the settings and INI-usage panels, the folder order, the Fast
//                                Forward timing-models line, the early/strict retime report files
//   rtm_report_locate_names.cpp  locate names of critical chains after the atom write-back
// Objects handed to the report database belong to it once added. Everything runs on the host's
// calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "core/rtm_slack.h"
#include "solver/rtm_nc_analyzer.h"

class CDB_ATOM_NODE;
class CMP_FACADE;
class HDB_INSTANCE_NAME;
class MSG_GEN_LOC_CONNECTION;
class MSG_GEN_LOC_NODE;
class MSG_GEN_LOC_PATH;
class RDB_FOLDER_OBJECT;
class RDB_OBJECT;
class RDB_PATH_OBJECT;
class RDB_REPORT;
class RDB_TABLE_OBJECT;
class RDB_TABLE_ROW;
class RDB_TABLE_TCL_CMD_ELEMENT;
class RTM_ATOM_MGR;
class RTM_DOMAIN_MGR;
class RTM_FLOW_STATE;
class RTM_HIPI_SLOT_MGR;
class RTM_TDB_NETLIST_MGR;

// ---------------------------------------------------------------- records

// A power-up restriction found on a critical chain.
struct RTM_POWER_UP_RESTRICTION_INFO
{
    RNL_NODE m_node;
    std::vector<RNL_NODE> m_support_set;
    bool m_is_forward = false;
    int32_t m_join_point = 0;
};

// A critical-chain path entry as a join point: its netlist handle, or without one its constraint
// edge's (source, destination) pair.
struct RTM_JOIN_POINT_KEY
{
    uintptr_t m_node = 0;
    uint32_t m_src = UINT32_MAX;
    uint32_t m_dst = UINT32_MAX;
    static RTM_JOIN_POINT_KEY of(const RTM_NC_PATH_ENTRY &entry);
    bool operator==(const RTM_JOIN_POINT_KEY &o) const { return m_node == o.m_node && m_src == o.m_src && m_dst == o.m_dst; }
};
struct RTM_JOIN_POINT_KEY_OPS
{
    uint32_t hash(const RTM_JOIN_POINT_KEY &k) const
    {
        return static_cast<uint32_t>(k.m_node >> 3) ^ (k.m_src * 7u + k.m_dst);
    }
    bool equal(const RTM_JOIN_POINT_KEY &a, const RTM_JOIN_POINT_KEY &b) const { return a == b; }
};

// What the details table finds on one critical chain (filled by build_critical_chain_details, read
// by the Recommendation table). The lists keep repeats.
struct RTM_CRITICAL_CHAIN_INFO
{
    std::vector<RNL_NODE> m_required_registers;
    std::vector<RNL_NODE> m_shift_register_ip_nodes;
    std::vector<RNL_NODE> m_underregistered_dsp_nodes;
    std::vector<RNL_NODE> m_unregistered_ram_nodes;
    std::vector<RNL_NODE> m_fifo_ip_nodes;
    std::vector<RNL_NODE> m_slow_ip_nodes;
    std::vector<RNL_NODE> m_synchronizer_registers;
    std::vector<RTM_POWER_UP_RESTRICTION_INFO> m_power_up_restrictions;
    std::vector<RNL_NODE> m_no_clock_nodes;
    std::vector<RNL_NODE> m_boundary_port_nodes;
    std::vector<RNL_NODE> m_partition_crossing_nodes;
    std::vector<CDB_ATOM_NODE *> m_global_routing_atoms;
    ZTL_HASH_LITE<RTM_JOIN_POINT_KEY, int32_t, RTM_JOIN_POINT_KEY_OPS> m_path_entry_to_join_point_hash;
    std::vector<RTM_NC_PATH_ENTRY> m_join_points;
    int32_t nc_type = RTM_CHAIN::NONE_TYPE;
    bool m_has_domain_boundary = false;
};

// What the report of a normal retime shows for one reported clock transfer: its display name, the
// critical chain's tables (not owned until handed to a path object), the limiting reason, the
// locate text, the node names of the chain's critical registers in chain order, and the worst
// slack and relationship of its super clock transfer (ps). status: -1, or the Fast Forward
// status of a transfer that stopped early (0 to 3) with its text.
struct RTM_CT_CHAIN_REPORT
{
    std::string m_name;
    int32_t m_status = -1;
    std::string m_status_text;
    RDB_TABLE_OBJECT *m_critical_chain_table = nullptr;
    RDB_TABLE_OBJECT *m_recommendations_table = nullptr;
    RDB_TABLE_OBJECT *m_internal_negative_cycle_table = nullptr;
    std::string m_limiting_reason;
    std::string m_gen_loc_path_str;
    std::vector<std::string> m_detail_lines;
    int32_t m_slack = 0;
    int32_t m_relationship = 0;
    // The recommendations of the retime for this transfer (the lines of its "Optimizations
    // Analyzed" table; none: no table).
    int32_t m_recommendation_count = 0;
    std::vector<std::string> m_recommendation_lines;
    // The table of the clock transfers of the related clock group the entry stands for (not owned
    // until added to the report folder; null for a transfer alone in its super clock transfer).
    RDB_TABLE_OBJECT *m_related_clock_group_table = nullptr;
};

// An "Optimizations Analyzed" table: the title as its header row, then one row per line, each
// line's first "<SUPERCT_TEXT_TEMPLATE>" replaced by the transfer's display name (in the line
// itself). More than ten lines show without a row limit.
RDB_TABLE_OBJECT *rtm_build_optimizations_table(const std::string &title, std::vector<std::string> &lines,
                                                const std::string &display_name);

// The timing-analysis figures the report reads: the clock-transfer registry and the worst-case
// slack per super clock transfer. The flow state's timing analysis supplies them.
struct RTM_REPORT_TIMING_SOURCE
{
    const RTM_DOMAIN_MGR *m_domain_mgr = nullptr;
    std::function<RTM_SLACK_VEC()> m_wc_slack_vec;
};

// Timing-node name -> the atom instance it stands for after the atom write-back (the atom
// manager's lookup); false for names the write-back did not record.
using RTM_LOCATE_NAME_LOOKUP = std::function<bool(const std::string &tdb_node_name, const HDB_INSTANCE_NAME *&iname)>;

// A matrix of (min, max) register counts per pair of domains (input ports, output ports, then
// the clocks); (100, -100) where no transfer crosses.
struct RTM_VLAT_MATRIX
{
    explicit RTM_VLAT_MATRIX(int clocks)
        : m_clocks(clocks), m_cells(static_cast<size_t>(clocks + 2) * static_cast<size_t>(clocks + 2), {100, -100})
    {
    }
    std::pair<int32_t, int32_t> &at(size_t row, size_t column) { return m_cells[row * static_cast<size_t>(m_clocks + 2) + column]; }
    const std::pair<int32_t, int32_t> &at(size_t row, size_t column) const
    {
        return m_cells[row * static_cast<size_t>(m_clocks + 2) + column];
    }
    int m_clocks;
    std::vector<std::pair<int32_t, int32_t>> m_cells;
};

// ---------------------------------------------------------------- the report section

// A scoped handle on the stage folder of one compile stage ("Retime Stage", or the Fast Forward
// folder in a Fast Forward compile); its end writes the stage report.
class RTM_REPORT_SECTION
{
public:
    RTM_REPORT_SECTION(const std::string &report_name, bool fast_forward_compile);
    // The section of a run: the report name and Fast Forward flag of the report's flow state.
    explicit RTM_REPORT_SECTION(const class RTM_REPORT &report);
    // The same for a builder held by pointer; the flag is the run's Fast Forward compile flag.
    RTM_REPORT_SECTION(const class RTM_REPORT *report, bool fast_forward_compile);
    ~RTM_REPORT_SECTION() { write_and_close(); }
    RTM_REPORT_SECTION(const RTM_REPORT_SECTION &) = delete;
    RTM_REPORT_SECTION &operator=(const RTM_REPORT_SECTION &) = delete;

    // The stage folder; a missing folder ("Cannot find folder ...") or a non-folder object
    // ("folder_object") is an internal error.
    RDB_FOLDER_OBJECT *get_folder() const;
    bool folder_exists() const;
    // Writes the stage report (once; the destructor does it otherwise).
    void write_and_close();
    const std::string &get_folder_name() const { return m_folder_name; }

private:
    std::string m_report_name;
    bool m_fast_forward_compile;
    std::string m_folder_name;
    bool m_closed = false;
};

// The stage folder name of a compile.
std::string rtm_report_stage_folder_name(bool fast_forward_compile);

// ---------------------------------------------------------------- the builder

class RTM_REPORT
{
public:
    // Report-type labels.
    static constexpr int TAW_REPORT = 4;
    static constexpr int STAGE_REPORT = 8;
    static constexpr int RTM_REPORT_TYPE = 15;

    // A builder without a run (folder operations only).
    RTM_REPORT() : RTM_REPORT(nullptr, true) {}
    // The builder of a run; unless skip_initialize, initialize() runs at once. The flow state
    // skips it outside the retimer (the third argument is unused).
    RTM_REPORT(RTM_FLOW_STATE *flow_state, bool skip_initialize, int reserved = 0);
    ~RTM_REPORT();
    RTM_REPORT(const RTM_REPORT &) = delete;
    RTM_REPORT &operator=(const RTM_REPORT &) = delete;

    RTM_FLOW_STATE *get_flow_state() const { return m_flow_state; }
    // The name under which the host keeps the design's reports (the compile's design name).
    std::string get_report_name() const;
    // The run is a Fast Forward compile (the settings reader's flag; false without one).
    bool is_fast_forward_compile() const;
    void set_timing_source(RTM_REPORT_TIMING_SOURCE source) { m_timing = std::move(source); }
    const RTM_DOMAIN_MGR &get_domain_mgr() const;
    RTM_SLACK_VEC get_wc_slack_vec() const;

    // ---- frame (rtm_report.cpp)
    void initialize();
    RDB_REPORT *get_report(int label) const;
    void setup_report(RDB_REPORT *report, int label, CMP_FACADE *facade) const;
    void clean_all_reports();
    void delete_taw_report();
    bool created_taw_report() const { return m_taw_created; }
    void finalize();
    void add_object_to_folder(RDB_FOLDER_OBJECT *folder, RDB_OBJECT *object);
    static void append_footer_line(RDB_OBJECT *object, const std::string &text);
    // Declares the set of clock transfers final (internal error "m_cts_are_finalized == false" the
    // second time).
    void finalize_cts();
    // The number of clock transfers, after checking that the set is final and unchanged.
    uint32_t get_finalized_ct_count() const;

    // ---- panels and files (rtm_report_panels.cpp)
    // The settings panel (the engine options changed from their defaults), the INI-usage table
    // (the INI keys this process has set) and the folder order.
    void add_settings_panels(RDB_FOLDER_OBJECT *folder);
    // Fast Forward: the "Timing Models" rows of the Summary panel name the setup timing models.
    void update_summary_timing_models(RDB_FOLDER_OBJECT *folder);
    // The reset-sequence table "Reset Sequence Requirement" (new): per clock the additional reset
    // cycles the retime needs (with the reset-cycle bookkeeping on: this run's latency, plus what
    // earlier retimer stages stored in the persisted generic database, plus one).
    RDB_TABLE_OBJECT *create_reset_sequence_table();
    // The largest retiming value of the nodes each source clock launches (clock -1: top-level
    // ports); only 0 entries without the reset-cycle bookkeeping.
    void collect_clock_max_latency(std::map<int, int32_t> &latency) const;
    // Adds this run's latency per clock to the persisted generic database (after the early retimer).
    void store_reset_sequence_cycles();
    // Writes the early or strict retime report file; false when no file applies or it could not
    // be written (a failure is posted as a warning message).
    bool write_retime_report_file(RDB_FOLDER_OBJECT *folder);

    // ---- critical chains (rtm_report_chain.cpp, rtm_report_chain_details.cpp)
    // Analyses the chain (the flow state's analyzer), names its kind and, unless details are
    // skipped, builds its Critical Chain Details and Recommendation tables (new, handed to the
    // caller) and the names of its critical registers for the timing script.
    void report_critical_chain(const RTM_NEGATIVE_CYCLE &chain, bool skip_details, RDB_TABLE_OBJECT *&details_table,
                               RDB_TABLE_OBJECT *&recommendation_table, std::string &type_name,
                               std::string &locate_text, std::vector<std::string> &report_timing_names,
                               bool show_preserve_advice, bool build_details);
    static void get_nc_type_name(int nc_type, std::string &name);
    // The restriction rows under every restricted register (join point) of a chain.
    void add_join_point_restrictions(RDB_TABLE_OBJECT *table, const RTM_CRITICAL_CHAIN_INFO &info,
                                     const RTM_RNL_NETLIST &view);
    void build_chain_recommendation_table(RDB_TABLE_OBJECT *&table, const RTM_CRITICAL_CHAIN_INFO &info,
                                          bool show_preserve_advice);
    // A cell that opens a report section ("rpwq_open_report_section \"section\"").
    static RDB_TABLE_TCL_CMD_ELEMENT *make_report_section_link(const std::string &text, const std::string &section);
    void get_critical_chain_text_lines(int nc_type, const RTM_NC_ENTRY_PATH_LIST &paths, std::vector<std::string> &lines);
    void build_critical_chain_details(RDB_TABLE_OBJECT *&table, int nc_type, const RTM_NC_ENTRY_PATH_LIST &paths,
                                      RTM_CRITICAL_CHAIN_INFO &info, std::vector<std::string> &report_timing_names);
    static void number_join_points(const RTM_NC_ENTRY_PATH_LIST &paths, RTM_CRITICAL_CHAIN_INFO &info);
    // Adds the rows of every path (the lists own their rows until then), starting with path start,
    // with a separator row between paths.
    static void add_critical_chain_path_rows(RDB_TABLE_OBJECT *table, std::vector<std::vector<RDB_TABLE_ROW *>> &rows,
                                             const std::string &separator, size_t start);
    bool is_domain_boundary_entry(const RBF_EDGE *edge) const;
    // Counts the chain in the statistic of failing heuristic constraints on final critical chains
    // when one of its live edges is a heuristic setup constraint of negative weight.
    void count_failing_heuristic_constraints(const RTM_NEGATIVE_CYCLE &chain) const;
    // Membership tests of one chain node (a null handle is an internal error): a register packed
    // into an inferred shift-register IP, a DSP block that is not fully registered, an unregistered
    // RAM block (neither one relaxed by Fast Forward), a node inside a FIFO IP instance, inside a
    // slow IP block, or a boundary port.
    bool is_shift_register_ip_keeper(RNL_NODE keeper) const;
    bool is_underregistered_dsp_node(RNL_NODE node) const;
    bool is_unregistered_ram_node(RNL_NODE node) const;
    bool is_fifo_ip_node(RNL_NODE node) const;
    bool is_slow_ip_node(RNL_NODE node) const;
    bool is_boundary_port_node(RNL_NODE node) const;
    // The registers a required register exchanges data with across an asynchronous transfer: the
    // stopping registers reached forward (fan_out) and backward (fan_in) over a cut edge, each
    // once, sorted by short name.
    void find_asynchronous_transfer_registers(RNL_NODE reg, std::vector<RNL_NODE> &fan_out,
                                              std::vector<RNL_NODE> &fan_in) const;
    void collect_asynchronous_transfer_registers(RNL_NODE node, bool forward, bool crossed_cut, bool is_start,
                                                 std::vector<RNL_NODE> &found, std::vector<uint8_t> &visited) const;
    const ZTL_HASH_LITE<std::string, int32_t> &get_register_number_map() const { return m_register_numbers; }

    // ---- locate links (rtm_report_locate.cpp)
    // The Tcl text of the chain's location object (one section per path) into text.
    void build_locate_text(const RTM_NC_ENTRY_PATH_LIST &paths, std::string &text);
    std::unique_ptr<MSG_GEN_LOC_PATH> build_locate_path(const RTM_NC_ENTRY_PATH &path);
    bool is_locatable_node(RNL_NODE node) const;
    int get_locate_atom_type(RNL_NODE node) const;
    // A new instance-based location node (ports equal to MSG_GEN_LOC_NODE::UNSET stay unset).
    std::unique_ptr<MSG_GEN_LOC_NODE> make_locate_node(const std::string &instance, int atom_type, int input_port,
                                                       int output_port, const std::string &tooltip,
                                                       const std::string &extra_label) const;
    void set_locate_node_label(MSG_GEN_LOC_NODE &node, const std::string &extra_label) const;
    void attach_bank_register_label(MSG_GEN_LOC_NODE &target, std::unique_ptr<MSG_GEN_LOC_NODE> &pending, int bank_count,
                                    const MSG_GEN_LOC_PATH &path) const;
    // Enters source among the carry-skip sources of key; its input index (1 for the first source);
    // exists tells that the source was there already.
    int add_carry_skip_source(const std::string &key, const std::string &source, bool &exists);
    // The carry-skip construction from source to node; the node that ends it when node was placed
    // into a connection, else null (node is then still the caller's).
    MSG_GEN_LOC_NODE *add_carry_skip(MSG_GEN_LOC_PATH &path, std::unique_ptr<MSG_GEN_LOC_NODE> source,
                                     std::unique_ptr<MSG_GEN_LOC_NODE> &node, bool within_lab, bool between_labs,
                                     const std::vector<uint32_t> &gids, MSG_GEN_LOC_CONNECTION *&last);

    // ---- the critical chain summary (rtm_report_summary.cpp)
    // The summary table and the path folder of the reported clock transfers (in the order given),
    // added to folder; the tables of each entry go to its path object, and the table of its
    // related clock group, when it has one, to folder. With
    // RTM_REPORT_GENERATE_REPORT_TIMING_TCL, the timing script "retime_cc_report_timing.tcl" in
    // the project output directory; false when it could not be written (posted as a warning message).
    bool write_critical_chain_summary(RDB_FOLDER_OBJECT *folder, std::vector<RTM_CT_CHAIN_REPORT> &transfers);

    // ---- variable-latency tables (rtm_report_debug_tables.cpp)
    // The input and output tables (new, into tables[0] and tables[1], titles followed by suffix
    // when given) and their debug text; the registers needed at variable-latency nodes in total.
    int32_t report_vlat_tables(RDB_TABLE_OBJECT **tables, const char *suffix);
    // Enters one node's registers (retiming value r) into the matrices; its registers.
    int32_t add_vlat_node_registers(const class RDG_NODE &node, int32_t r, RTM_VLAT_MATRIX &in, RTM_VLAT_MATRIX &out);
    // The variable-latency summary in the debug log: per variable-latency node of the dual graph
    // its retiming value and the register slots around it, then the slots grouped by that value.
    // Nodes with value 0 only with RTM_VARIABLE_LATENCY_EXTRA_VERBOSE.
    void print_vlat_summary();

    // ---- the report of a normal retime (rtm_report_limit.cpp)
    // The critical chains of a normal retime, one per super clock transfer (chains[i] limits super
    // clock transfer i; an empty chain reports "None"): the clock transfers are declared final, each
    // chain is analysed and reported with its details, recommendation and negative-cycle tables,
    // and the critical chain summary goes into folder: one entry per related clock group and per
    // clock transfer alone in its super clock transfer, named by the group or the transfer, worst
    // slack first (or by clock names with RTM_REPORT_SORT_BY_CLOCK_NAME). The timing source is taken from the flow
    // state's timing analysis when none was set. False when the timing script could not be written.
    bool report_limit_per_ct(RDB_FOLDER_OBJECT *folder, const std::vector<RTM_NEGATIVE_CYCLE> &chains);
    // The texts of the early-exit states 0 to 3 of a super clock transfer.
    static const char *sct_state_text(int32_t state);

private:
    RTM_FLOW_STATE *m_flow_state;
    // Full node name -> register number of the last chain's details table.
    ZTL_HASH_LITE<std::string, int32_t> m_register_numbers;
    // Carry-skip key (target instance followed by "_CARRYSKIP") -> the sources that feed it, over
    // the paths of one chain.
    std::map<std::string, std::vector<std::string>> m_carry_skip_sources;
    bool m_taw_created = false;
    bool m_cts_are_finalized = false;
    uint32_t m_finalized_ct_count = 0;
    RTM_REPORT_TIMING_SOURCE m_timing;
};

// ---------------------------------------------------------------- free operations

// The input port type of carry-skip input index (1 to 6); MSG_GEN_LOC_NODE::UNSET past them.
int rtm_carry_skip_input_port_type(int input_index);
// The persisted generic database's entries in the debug log ("%s --> %d"); nothing without one.
void rtm_dump_generic_rtm_db();
// Posts a warning message for a report file that could not be written (and the debug line).
void rtm_report_post_write_failure(const std::string &error);

// A new legal notice.
std::unique_ptr<RDB_OBJECT> rtm_make_legal_object();
// The folder's path objects that carry a critical-chain table, in folder order.
std::vector<RDB_PATH_OBJECT *> rtm_critical_chain_path_objects(RDB_FOLDER_OBJECT *folder);
// Opens a section of the retiming report in the host's user interface (IPC shell mode only).
void rtm_open_rtm_report_section(const std::string &sub_path);
void rtm_write_reports_and_open_section(const std::string &section_path);
// Rewrites the element cells and locate strings of the folder's critical chains into the atoms
// the write-back made.
void update_report_locate_names(RDB_FOLDER_OBJECT *folder, const RTM_LOCATE_NAME_LOOKUP &lookup);
// The atom manager's lookup: the timing-node names its write-back recorded, each with the atom
// instance it now stands for.
RTM_LOCATE_NAME_LOOKUP rtm_atom_mgr_locate_lookup(const RTM_ATOM_MGR &atom_mgr);
// The "Internal Negative Cycle Information" table of a chain (new, handed to the caller); ids that
// name no live constraint edge are reported and passed over.
void rtm_dump_negative_cycle_table(RTM_REPORT *report, const RTM_NEGATIVE_CYCLE &cycle, RDB_TABLE_OBJECT *&table);
// The instance name of the register at a keeper (slot id): the atom at the keeper site of the
// slot; null when the keeper has none. The host timing-netlist manager, when given, is where
// the names of registers it replaced are kept; no such records exist while it is absent.
HDB_INSTANCE_NAME *get_keeper_iname(int keeper_id, const RTM_TDB_NETLIST_MGR *tdb_netlist_mgr,
                                    const RTM_HIPI_SLOT_MGR &slot_mgr);
// Instance texts of a chain node (a null handle is an internal error; a node without atom or
// instance name gives ""): the hierarchy path of its atom; the full hierarchy path of its
// instance name from the root; the segment of that path from the shift-register IP marker to the
// next "|"; the same for the slow-IP markers (the last marker in table order that matches wins).
std::string rtm_get_atom_hpath_of_rnl_node(RNL_NODE node, const RTM_RNL_NETLIST &view);
std::string rtm_get_instance_hpath_of_rnl_node(RNL_NODE node, const RTM_HIPI_SLOT_MGR *slot_mgr);
std::string rtm_get_shift_register_ip_text(RNL_NODE node, const RTM_HIPI_SLOT_MGR *slot_mgr);
std::string rtm_get_slow_ip_text(RNL_NODE node, const RTM_HIPI_SLOT_MGR *slot_mgr);
// The segment of path that starts at marker and ends before the next "|"; "" when the marker or a
// following "|" is missing.
std::string rtm_ip_segment(const std::string &path, const std::string &marker);

// The short hierarchy path of the register at a keeper, or else the full name of its keeper site.
std::string get_keeper_short_hpath(int keeper_id, const RTM_TDB_NETLIST_MGR *tdb_netlist_mgr,
                                   const RTM_HIPI_SLOT_MGR &slot_mgr);
