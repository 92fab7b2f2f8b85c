// Depopulation (see rtm_depopulation.h).
#include "repopulation/rtm_depopulation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include <tcl.h>

#include "h/rdb_table_sys.h"
#include "host/design/a2c/a2c_interface.h"
#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/support/atcl/atcl_package.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/design/cdb/cdb_zsym.h"
#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/cut/cut_dev_hipi_util.h"
#include "host/device/device/dev_constants.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/design/hdb/hdb_option_constants.h"
#include "host/design/lutil/lutil_atom.h"
#include "host/support/msg/msg_post.h"
#include "host/store/rdb/rdb_object.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "config/rtm_cfg.h"
#include "config/rtm_zsf.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_msg.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "device/rtm_node_capacity.h"
#include "graphs/rtm_dual_graph.h"
#include "graphs/rtm_dual_graph_builder.h"
#include "netlist/rtm_atom_netlist_dump.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_rnl_netlist.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "restrictions/rtm_skip.h"
#include "restrictions/rtm_synchronizer.h"
#include "timing/rtm_common_timing_analysis_tdc.h"
#include "timing/rtm_variable_latency.h"

// Picks the logic-block flip-flops that may become routing registers, records a reason for those
// its tests refuse, and marks or reports the outcome. Construction builds the timing, don't-touch
// and dual-graph data that the tests read. An operation first marks registers that must stay, then
// collects candidates; committing, and finding with the filter on, also rank them in a heap and
// thin them by chain length. The operations share the candidate set, the stay-put bits, the heap
// and the texts kept by atom id, so their internal steps must run in that order.
const char *const s_depop_restriction_texts[34] = {
    "Due to register must use LAB FF (may be cross-clock or unconstrained timing transfer)",
    "Due to register is synchronization chain register",
    "Due to ACF constraint prohibiting it",
    "Due to location constraint on register",
    "Due to register being a virtual IO",
    "Due to register in unconstrained timing path",
    "Due to register clock enable signal usage",
    "Due to register asynchronous signal usage",
    "Due to register synchronous clear/load usage",
    "Due to compiler optimizations",
    "Due to self feeding register loop",
    "Due to register is fed by a constant signal source",
    "Due to ALM dedicated connection",
    "Due to fanout toplogy of register",
    "Due to routing for hold closure (need k-aware)",
    "Due to multi-clock driven LUT",
    "Due to not LUT driver",
    "Due to not LAB FF driver",
    "Due to not LUT or LAB FF driver",
    "Due to driving LUT through non-data input",
    "Due to driving non-data input of LAB FF",
    "Due to not having the same clock as its load (LAB FF)'s clock",
    "Due to not having the same clock as its load (LUT with single fanout to LAB FF)'s clock",
    "Due to register driving multiple fanouts",
    "Due to user preserve on register",
    "Due to register driving IO, clock, asynchronous signals or multi clock domain",
    "Due to register involved in read only or partition boundary",
    "Due to register being a latch",
    "Due to register has user timing constraint",
    "Due to register using or part of a local or inverted clock",
    "Due to register has power up restriction",
    "Due to register and its load(s) do not belong to the same user floating region",
    "Due to register and its load(s) do not belong to the same user fixed region",
    "Due to unclassified timing reasons",
};

namespace {

// The values are indexes into s_depop_restriction_texts, so both lists must keep the same order
// and length: T_MUST_USE_LAB is entry 0 and T_UNCLASSIFIED is entry 33, the last of 34. An entry
// inserted in one list alone shifts the texts after it.
enum TEXT : int {
    T_MUST_USE_LAB = 0,
    T_SYNC_CHAIN,
    T_ACF,
    T_LOCATION,
    T_VIRTUAL_IO,
    T_UNCONSTRAINED,
    T_CLOCK_ENABLE,
    T_ASYNC,
    T_SYNC_CLEAR,
    T_QOR,
    T_SELF_LOOP,
    T_CONSTANT,
    T_ALM_DEDICATED,
    T_FANOUT_TOPOLOGY,
    T_K_AWARE,
    T_MULTI_CLOCK_LUT,
    T_NOT_LUT_DRIVER,
    T_NOT_LAB_FF_DRIVER,
    T_NOT_LUT_OR_LAB_FF_DRIVER,
    T_LUT_NON_DATA,
    T_FF_NON_DATA,
    T_SAME_CLOCK_FF,
    T_SAME_CLOCK_LUT_FF,
    T_MULTIPLE_FANOUTS,
    T_USER_PRESERVE,
    T_DRIVES_IO,
    T_READ_ONLY,
    T_LATCH,
    T_USER_TIMING,
    T_LOCAL_CLOCK,
    T_POWER_UP,
    T_FLOATING_REGION,
    T_FIXED_REGION,
    T_UNCLASSIFIED,
};

// There is no range check here; the argument has to be one of the enumerators above.
const char *text(TEXT t) { return s_depop_restriction_texts[t]; }

// Port types of the flip-flop terms and the LUT inputs.
constexpr int DEPOP_PORT_DATA = 20, DEPOP_PORT_CLOCK = 7, PORT_ENABLE = 8, PORT_SCLR = 30, PORT_SLOAD = 32, PORT_SDATA = 33;
constexpr int DEPOP_PORT_Q = 10;
constexpr int PORT_LUTRAM_CLOCK = 35;
constexpr int ATOM_BIT_VIRTUAL_IO = 41;

// Both ends count, so the range covers eight port types. A LUT term outside it is treated as a
// non-data input by the topology tests.
bool is_lut_data_port(int p) { return p >= 12 && p <= 19; }

// The user's routing-register assignment of a register: 429 force, 428 forbid, 0 none.
const HDB_INSTANCE_NAME *output_instance_name(const CDB_ATOM_NODE *atom)
{
    // The name on the Q output comes first, because the assignments are looked up on the
    // register's output. The atom's own name serves when the output is missing or has no name.
    const CDB_ATOM_OTERM *q = atom->get_output_term_by_type(DEPOP_PORT_Q);
    return q && q->get_instance_name() ? q->get_instance_name() : atom->get_instance_name();
}

// Zero covers both missing settings and a register without the assignment. Callers compare the
// result with the force and forbid values, so zero counts as neither.
int routing_register_assignment(const RTM_ZSF *zsf, const CDB_ATOM_NODE *atom)
{
    ACF_ENUM_VALUE_ENUM v{};
    if (zsf && zsf->get_instance_enum_option(output_instance_name(atom), ACF_ROUTING_REGISTER, v))
        return static_cast<int>(v);
    return 0;
}

// The instance-level switch of depopulation on the register's output: an assignment
// HIPI_DEPOPULATION=OFF on the register (or a level above it) keeps it in its logic block.
bool instance_forbids_depopulation(const RTM_ZSF *zsf, const CDB_ATOM_NODE *atom)
{
    // Only an assignment that is found and is off forbids the move. One that is found and on gives
    // false, the same as no assignment at all.
    bool on = true;
    if (zsf && zsf->get_instance_bool_option(output_instance_name(atom), ACF_HIPI_DEPOPULATION, on))
        return !on;
    return false;
}

// Compares the driving terminals seen through the hierarchy as well as the polarity, so a clock
// and its inverted form count as different signals. A missing term matches nothing, not even
// another missing term.
bool same_signal(const CDB_ATOM_ITERM *a, const CDB_ATOM_ITERM *b)
{
    return a && b && a->get_source(CDB_TRAVERSE_HIER) == b->get_source(CDB_TRAVERSE_HIER) &&
           a->is_inverted() == b->is_inverted();
}

// Takes ownership of the message: the unique_ptr deletes it after posting, also when posting
// throws. The caller must not use or delete the pointer afterwards.
void post(MSG_POST *msg)
{
    std::unique_ptr<MSG_POST> owned(msg);
    owned->post();
}

// The symbol is made on the first call and not at program start, so it does not depend on the
// order in which static objects are initialized. value_locked works the same way.
const ZSYM &key_retimer_no_touch()
{
    static const ZSYM key = ZSYM::use("RETIMER_NO_TOUCH");
    return key;
}

const ZSYM &value_locked()
{
    static const ZSYM v = ZSYM::use("LOCKED");
    return v;
}

// Changes the atom and tells nobody. Callers that mean the change to last must report it to the
// taint manager themselves; apply_chain_limit makes only temporary changes and does not report
// them.
void set_phys_impl(CDB_ATOM_NODE *atom, uint32_t impl) { atom->set_kind(impl); }

bool depop_is_hipi(const CDB_ATOM_NODE *a) { return CUT_ATOM_UTIL::is_hipi_marked_reg(a); }

} // namespace

// ---------------------------------------------------------------- flip-flop helpers

CDB_ATOM_ITERM *rtm_ff_data_in_iterm(const CDB_ATOM_NODE *ff)
{
    RTM_CHECK_TEXT(ff != nullptr && ff->is_ff(), "ff->is_ff()");
    return ff->get_input_term_by_type(DEPOP_PORT_DATA);
}

// Null stands for two cases, no data term and a data term without a source.
// check_lab_ff_properties reports both as a constant source.
CDB_ATOM_OTERM *rtm_ff_data_driver_oterm(const CDB_ATOM_NODE *ff)
{
    const CDB_ATOM_ITERM *d = rtm_ff_data_in_iterm(ff);
    return d ? d->get_source(CDB_TRAVERSE_HIER) : nullptr;
}

CDB_ATOM_ITERM *rtm_ff_clock_iterm(const CDB_ATOM_NODE *ff)
{
    RTM_CHECK_TEXT(ff != nullptr && ff->is_ff(), "ff->is_ff()");
    return ff->get_input_term_by_type(DEPOP_PORT_CLOCK);
}

CDB_ATOM_OTERM *rtm_ff_q_oterm(const CDB_ATOM_NODE *ff)
{
    RTM_CHECK_TEXT(ff != nullptr && ff->is_ff(), "ff->is_ff()");
    return ff->get_output_term_by_type(DEPOP_PORT_Q);
}

// A null terminal gives false, so callers can pass the result of a failed source lookup directly.
bool rtm_oterm_has_single_fanout(const CDB_ATOM_OTERM *oterm)
{
    return oterm && oterm->has_fanout(CDB_TRAVERSE_HIER) && oterm->has_fanout_exactly(1, CDB_TRAVERSE_HIER);
}

// Turns a set of don't-touch reason bits into one text. The tests run in order of precedence and
// the first match wins: 0x1004 has bits 2 and 12 set, and bit 2 lies in the first mask, so the
// user-preserve text is returned although bit 12 alone would give the latch text. Zero, or bits
// outside the masks, end at the unclassified text. Moving a test changes what users are told about
// registers with several reasons.
const char *rtm_depopulation_restriction_of_reasons(uint64_t r)
{
    auto bit = [&](int n) { return ((r >> n) & 1u) != 0; };
    if (r & 0x400eull)
        return text(T_USER_PRESERVE);
    if (bit(4))
        return text(T_VIRTUAL_IO);
    if (bit(41))
        return text(T_ASYNC);
    if (r & 0x2009e12020e1ull)
        return text(T_DRIVES_IO);
    if (r & 0x1800000000f00ull)
        return text(T_READ_ONLY);
    if (r & 0x401000ull)
        return text(T_LATCH);
    if (bit(15))
        return text(T_SYNC_CHAIN);
    if (r & 0x1001e030000ull)
        return text(T_USER_TIMING);
    if (r & 0x6007000000000ull)
        return text(T_LOCAL_CLOCK);
    if (r & 0x18000000800000ull)
        return text(T_UNCONSTRAINED);
    return text(T_UNCLASSIFIED);
}

// ---------------------------------------------------------------- construction

RTM_DEPOPULATION::RTM_DEPOPULATION(CMP_FACADE *facade, CDB_ATOM_NETLIST *atom_netlist, void *env_object,
                                   TDC_ATOM_NETLIST_TAINT_MANAGER *taint_mgr)
    : m_atom_netlist(atom_netlist), m_facade(facade), m_env_object(env_object), m_tdc_taint_mgr(taint_mgr)
{
    rtm_dbg_init(RTM_DBG_LOG_DEPOP);
    // The constraints are written before the retiming data is built. A missing interpreter is
    // turned into TCL_ERROR, so it fails the same check as a failed command.
    if (RTM_CFG::RTM_DEPOPULATE_WRITE_SDC) {
        Tcl_Interp *interp = static_cast<Tcl_Interp *>(atcl_get_interpreter());
        const int tcl_result =
            interp ? Tcl_EvalEx(interp, "write_sdc -expand -history rtm_depop.sdc.out", -1, TCL_EVAL_GLOBAL) : TCL_ERROR;
        RTM_CHECK_TEXT(tcl_result == TCL_OK, "tcl_result == TCL_OK");
    }
    if (RTM_CFG::RTM_DEPOPULATION_DEBUG || RTM_CFG::RTM_DUMP_ATOM_NETLISTS)
        rtm_dump_current_atom_netlist(m_facade, ".pre_depopulation_atom_netlist");
    // The settings must exist and be initialized before build_retiming_data, which hands them to
    // the don't-touch manager, the timing collector and the graph builder.
    m_settings = new RTM_ZSF(m_facade, false);
    rtm_cfg_initialize_for_flow(m_settings, 3, nullptr, false);
    m_depop_mode = CUT_DEV_HIPI_UTIL::is_rfpar_enabled(m_facade, m_atom_netlist);
    build_retiming_data();
    if (RTM_CFG::RTM_DEPOPULATION_DEBUG && m_tdb_netlist)
        m_tdb_netlist->dump_to_file("pre_depopulation_tdb_netlist", 1);
}

// Builds the helper objects in order of dependence: netlist view, slot manager, skip rules,
// don't-touch manager, timing collection, slot don't-touches, and last the dual graph. Each step
// is given objects from earlier ones, so a step cannot simply be moved up.
void RTM_DEPOPULATION::build_retiming_data()
{
    // The build may run only once per object; a second run would overwrite the owning pointers and
    // leak what they hold.
    RTM_ASSERT(m_dual_graph == nullptr);
    TDC_ACCESSORIES *accessories = tdc_get_accessories();
    RTM_CHECK_TEXT(accessories != nullptr, "tdc_accessories");
    // The timing netlist belongs to the accessories and is only borrowed here, which is why the
    // destructor does not delete it.
    m_tdb_netlist = accessories->get_tdb_netlist();
    RTM_CHECK_TEXT(m_tdb_netlist != nullptr, "m_tdb_netlist");

    m_node_capacity = new RTM_NODE_CAPACITY_NO_RES(false);
    m_netlist_view = new RTM_RNL_NETLIST(m_tdb_netlist, nullptr);
    m_hipi_slot_mgr = new RTM_HIPI_SLOT_MGR(m_netlist_view, false, nullptr, nullptr, nullptr, nullptr);
    m_hipi_slot_mgr->initialize_rtm_hipi_slot_info(m_tdb_netlist, m_node_capacity, m_atom_netlist);
    m_skip = new RTM_SKIP(m_settings, m_hipi_slot_mgr, false, true);
    m_dont_touch_mgr =
        new RTM_DONT_TOUCH_MGR(m_skip, m_settings, nullptr, m_hipi_slot_mgr, m_atom_netlist, false, true, false);

    // Selects nodes that are not timing nodes; the timing collector receives this as its node
    // filter.
    auto filter = [](RNL_NODE n, const RTM_RNL_NETLIST &view) { return !rtm_is_timing_node(view.get_tdb_node(n)); };
    auto collector = std::make_unique<RTM_COMMON_TIMING_ANALYSIS_TDC>(m_skip, m_dont_touch_mgr, m_hipi_slot_mgr, filter,
                                                                      m_settings, m_atom_netlist, false, true);
    // Each clock transfer's edges are its own: an edge that two transfers share (a design's logic
    // between two clocks) is seen once per transfer, so the collector starts each transfer afresh.
    collector->set_accumulate_edges(false);
    // A failed analysis is logged and construction goes on, so the later steps then work with
    // whatever the collector has gathered.
    std::string error;
    if (!perform_vanilla_timing_analysis(collector.get(), true, false, m_tdb_netlist, &error))
        rtm_dbg_print("RTM DEPOPULATION: timing analysis failed: %s", error.c_str());

    AMM_ATOM_MOD_MANAGER *amm = rtm_get_or_create_atom_mod_manager(m_atom_netlist, false);
    m_synchronizer = new RTM_SYNCHRONIZER(*m_hipi_slot_mgr);
    auto vlat = std::make_unique<RTM_VARIABLE_LATENCY>(m_skip, m_hipi_slot_mgr, nullptr);
    rtm_skip_initialize(*m_skip, vlat.get());

    // The modification manager is switched on just for this step, and its earlier state is put
    // back afterwards because the manager is obtained for the netlist and may be in use elsewhere.
    const bool was_enabled = amm->set_enabled(true);
    determine_slot_dont_touches(*m_dont_touch_mgr, amm);
    amm->set_enabled(was_enabled);

    // The graph is sized by the number of slot ids. mark_lab_ff_only_registers later looks up a
    // slot's edge in it to read the minimum register count.
    m_dual_graph = new RTM_DUAL_GRAPH(static_cast<uint32_t>(m_hipi_slot_mgr->get_num_slot_ids()), m_hipi_slot_mgr);
    {
        // The inner block ends the builder's life as soon as the graph is filled, before the skip
        // rules are linked to that graph.
        RTM_DUAL_GRAPH_BUILDER builder(m_dual_graph, vlat.get(), m_synchronizer, m_skip, m_dont_touch_mgr, m_settings,
                                       m_node_capacity, m_hipi_slot_mgr, false, true, nullptr, nullptr, false, nullptr);
        builder.build_dual_graph(nullptr, false);
    }
    m_skip->set_link(m_dual_graph);
    collector->clock_domain_data_post_processing(true);
    if (RTM_CFG::RTM_DONT_TOUCH_VERBOSE) {
        RTM_DOMAIN_MGR domains(collector->get_domain_mgr());
        m_dont_touch_mgr->print_dont_touch_list(m_tdb_netlist, &domains);
    }
    // The QoR test reads the edges' slacks of a timing update.
    if (RTM_CFG::RTM_DEPOPULATION_USE_QOR_METRICS && !accessories->update_timing_netlist(false, true, false, true))
        rtm_dbg_print("RTM DEPOPULATION: timing update failed; the QoR test reads the slacks of the analysis above");
}

// The slot manager goes after the graph, the skip rules, the don't-touch manager and the
// synchronizer, which were all built with it, and the netlist view goes last because the slot
// manager was built on it. The closing dump shows the netlist with the marks that the operations
// left.
RTM_DEPOPULATION::~RTM_DEPOPULATION()
{
    delete m_dual_graph;
    delete m_skip;
    delete m_dont_touch_mgr;
    delete m_node_capacity;
    delete m_settings;
    delete m_synchronizer;
    delete m_hipi_slot_mgr;
    delete m_netlist_view;
    if (RTM_CFG::RTM_DEPOPULATION_DEBUG || RTM_CFG::RTM_DUMP_ATOM_NETLISTS)
        rtm_dump_current_atom_netlist(m_facade, ".post_depopulation_atom_netlist");
}

// ---------------------------------------------------------------- registers that must stay

void RTM_DEPOPULATION::set_restriction(int64_t atom_id, const std::string &t)
{
    // The parameter is a signed 64-bit value, so a 32-bit atom id passes unchanged and a negative
    // value, such as a not-found marker, is caught before the cast.
    RTM_ASSERT(atom_id >= 0);
    // A later reason replaces an earlier one, so an atom has one text at a time: the reason from
    // the candidate test overwrites the one that mark_lab_ff_only_registers stored.
    m_atom_id_to_depopulation_restriction_string[static_cast<uint32_t>(atom_id)] = t;
    if (RTM_CFG::RTM_DEPOPULATION_VERBOSE_DEBUG)
        rtm_dbg_print("RTM DEPOPULATION: ATOM %d can't use Vexel registers because: %s\n", static_cast<int>(atom_id),
                      t.c_str());
}

// Returns a pointer to the stored text, or null when the atom has none. The pointer does not
// survive the erasing of its entry, which report_restrictions does for candidates; copy the text
// to keep it.
const std::string *RTM_DEPOPULATION::get_restriction(uint32_t atom_id) const
{
    auto it = m_atom_id_to_depopulation_restriction_string.find(atom_id);
    return it == m_atom_id_to_depopulation_restriction_string.end() ? nullptr : &it->second;
}

// Finds the registers that timing data or don't-touches tie to their logic block, sets their bits
// and stores their reasons. It must run before candidates are collected, since
// check_lab_ff_properties reads both the bit and the text.
void RTM_DEPOPULATION::mark_lab_ff_only_registers()
{
    // The bits are indexed by atom id, so the size is the largest id plus one: ids 3, 7 and 12
    // need 13 bits.
    uint32_t max_id = 0;
    for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER))
        max_id = std::max(max_id, a->get_id());
    // Shrinking to nothing first drops bits left from an earlier run; the second resize alone
    // would set only newly added bits to false.
    m_lab_ff_only.resize(0);
    m_lab_ff_only.resize(max_id + 1, false);
    const int n = m_netlist_view->get_node_count();
    for (int id = 0; id < n; ++id) {
        RNL_NODE node = m_netlist_view->get_node(id);
        if (node.is_null() || m_hipi_slot_mgr->get_node_type(node) == 0)
            continue;
        // Don't-touches and graph edges are looked up by the anchor slot of the keeper, not by the
        // node itself.
        const int anchor = m_hipi_slot_mgr->get_anchor_id_of_keeper(node);
        RTM_DONT_TOUCH dt;
        const bool has_dt = m_dont_touch_mgr->get_slot_dont_touch_by_id(anchor, dt);
        // An entry may exist without being a real don't-touch, so both conditions are needed.
        const bool effective = has_dt && dt.is_dont_touch();
        int min_reg = 0;
        // A slot without an edge in the graph gives a negative id and keeps the minimum of zero,
        // so only a don't-touch can then hold its register.
        const RDG_EDGE_ID e = m_dual_graph->get_rdg_edge_id_of_slot_id(anchor);
        if (e >= 0)
            min_reg = m_dual_graph->get_edge(e).m_reg_min;
        // A register is held by a don't-touch or by an edge that needs at least one register. With
        // no don't-touch and a minimum of 0 it stays free to move; with a minimum of 1 it is held.
        if (!effective && min_reg <= 0)
            continue;
        CDB_ATOM_NODE *atom = atom_of_rnl_node(node, *m_netlist_view);
        if (!rtm_atom_is_lab_ff(atom))
            continue;
        std::string t;
        // The don't-touch reasons are the most specific and come first, then membership in a
        // synchronizer, and last the general text for a positive register minimum.
        if (effective)
            t = rtm_depopulation_restriction_of_reasons(dt.m_types.to_ullong());
        else if (m_synchronizer->get_synchronizer_slots().contains(anchor))
            t = text(T_SYNC_CHAIN);
        else
            t = text(T_MUST_USE_LAB);
        set_restriction(atom->get_id(), t);
        // Being forced does not lift the restriction. The conflict is logged here, and the
        // register is later refused as a candidate.
        if (is_forced_hipi(atom))
            rtm_dbg_print("RTM DEPOPULATION: WARNING DON'T TOUCH ON MUST BE HIPI NODE: %s (reason: %s)",
                          rnl_node_name(node, *m_netlist_view).c_str(), t.c_str());
        m_lab_ff_only.set(atom->get_id());
    }
}

// ---------------------------------------------------------------- candidate test

bool RTM_DEPOPULATION::is_forced_hipi(const CDB_ATOM_NODE *atom) const
{
    if (RTM_CFG::RTM_DEPOPULATION_FORCE_DEPOP_POWER_UP_ONE && atom->is_power_up_high())
        return true;
    return routing_register_assignment(m_settings, atom) == static_cast<int>(ACF_ENUM_FORCE);
}

bool RTM_DEPOPULATION::is_location_free(const CDB_ATOM_NODE *atom) const
{
    // A location the user fixed (an early location) or the forbidding assignment keeps it.
    if (atom->get_eplace_location() != -1)
        return false;
    return routing_register_assignment(m_settings, atom) != static_cast<int>(ACF_ENUM_FORBID);
}

// Walks forward from Q through non-keeper nodes and collects the last edge of each path, the one
// that enters a keeper. One such edge that the skip rules reject makes the register unconstrained.
// When no keeper is reached the result is true.
bool RTM_DEPOPULATION::fanout_timing_is_constrained(const CDB_ATOM_NODE *atom) const
{
    const CDB_ATOM_OTERM *q = rtm_ff_q_oterm(atom);
    // A missing Q passes here and is left to the connection test in check_lab_ff_properties,
    // whereas a Q without a timing node counts as unconstrained.
    if (q == nullptr)
        return true;
    const TDB_NODE *node = m_tdb_netlist->get_tdb_node_from_oterm(q);
    if (node == nullptr)
        return false;
    std::vector<const TDB_EDGE *> edges;
    // The edges to the next keepers, at most ten levels of timing nodes deep.
    std::vector<std::pair<const TDB_NODE *, int>> stack{{node, 0}};
    while (!stack.empty()) {
        auto [n, level] = stack.back();
        stack.pop_back();
        for (TDB_EDGE *e : n->fanout_edges()) {
            const TDB_NODE *dst = e->get_dst_node();
            if (dst == nullptr)
                continue;
            if (dst->is_keeper())
                edges.push_back(e);
            else if (level + 1 <= 9)
                stack.push_back({dst, level + 1});
        }
    }
    for (const TDB_EDGE *e : edges)
        if (m_skip->skip_tdb_edge(e, true, false, true, false))
            return false;
    return true;
}

// Tests the register on its own, without regard to its neighbours' kinds. The first failing test
// sets the reason, so the order decides which text is reported. The reason is left untouched on
// success.
bool RTM_DEPOPULATION::check_lab_ff_properties(CDB_ATOM_NODE *atom, bool forced, std::string &reason)
{
    RTM_ASSERT(rtm_atom_is_lab_ff(atom));
    // The bit is read only on atoms for which it is legal.
    if (atom->bit_is_legal(ATOM_BIT_VIRTUAL_IO) && atom->test_bit(ATOM_BIT_VIRTUAL_IO)) {
        reason = text(T_VIRTUAL_IO);
        return false;
    }
    if (rtm_ff_data_driver_oterm(atom) == nullptr) {
        reason = text(T_CONSTANT);
        return false;
    }
    // Only clock and data may be connected. The first other connected input decides the text:
    // enable gives the clock-enable text, the three synchronous ports share one text, and
    // everything else falls to the asynchronous text.
    for (const CDB_ATOM_ITERM *t : atom->iterms()) {
        if (!t->is_connected())
            continue;
        const int p = t->get_port_type();
        if (p == DEPOP_PORT_CLOCK || p == DEPOP_PORT_DATA)
            continue;
        reason = p == PORT_ENABLE ? text(T_CLOCK_ENABLE)
                 : (p == PORT_SCLR || p == PORT_SLOAD || p == PORT_SDATA) ? text(T_SYNC_CLEAR)
                                                                         : text(T_ASYNC);
        return false;
    }
    // This is the one test in this method that a forced register skips.
    if (!forced && !fanout_timing_is_constrained(atom)) {
        reason = text(T_UNCONSTRAINED);
        return false;
    }
    if (!cdb_is_connected(rtm_ff_q_oterm(atom), CDB_TRAVERSE_HIER)) {
        reason = text(T_UNCONSTRAINED);
        return false;
    }
    // Unless the configuration declares that power-up values are handled, the register needs the
    // attribute tested here.
    if (!RTM_CFG::RTM_DEPOPULATE_POWER_UP_CARE && !rtm_atom_cga_attribute_240(atom)) {
        reason = text(T_POWER_UP);
        return false;
    }
    // The size test keeps an id past the end of the bits from being read; such an atom counts as
    // unmarked. A set bit must come with a stored text, because mark_lab_ff_only_registers writes
    // both.
    if (atom->get_id() < m_lab_ff_only.size() && m_lab_ff_only[atom->get_id()]) {
        const std::string *stored = get_restriction(atom->get_id());
        RTM_ASSERT(stored != nullptr);
        reason = *stored;
        return false;
    }
    return true;
}

// Looks for a sink, or a LUT RAM driver, that rules out the move while k-aware routing is not
// available. The non_data flag is set only when a flip-flop is fed through something other than
// its data port, so that the caller can choose the matching text.
bool RTM_DEPOPULATION::drives_k_aware_sink(const CDB_ATOM_NODE *atom, bool &non_data) const
{
    non_data = false;
    const CDB_ATOM_OTERM *q = rtm_ff_q_oterm(atom);
    if (q == nullptr)
        return false;
    const CDB_ATOM_ITERM *clock = rtm_ff_clock_iterm(atom);
    const CDB_ATOM_NODE *driver = rtm_ff_data_driver_atom(atom);
    for (CDB_ATOM_ITERM *t : q->fanout(CDB_TRAVERSE_HIER)) {
        const CDB_ATOM_NODE *sink = t->get_atom();
        const int p = t->get_port_type();
        if (sink->is_ff()) {
            if (p != DEPOP_PORT_DATA) {
                non_data = true;
                return true;
            }
        } else if (sink->is_ram() && sink->is_dual_clock_ram()) {
            return true;
        } else if (sink->is_lutram()) {
            // A LUT RAM sink is accepted only on the remaining ports and when it shares the
            // register's clock with the same polarity. It then skips the driver test below.
            if (p == 41 || p == 42 || p == 6 || sink->is_dual_clock_ram())
                return true;
            if (!same_signal(sink->get_input_term_by_type(PORT_LUTRAM_CLOCK), clock))
                return true;
            continue;
        }
        // The driver is examined for sinks that passed the tests above and are not LUT RAMs. A LUT
        // RAM that feeds the register from a different clock rules out the move.
        if (driver && driver->is_lutram() && !same_signal(driver->get_input_term_by_type(PORT_LUTRAM_CLOCK), clock))
            return true;
    }
    return false;
}

// Tests the register against its driver and its loads. Callers must have established that the data
// input has a driver, as check_lab_ff_properties does, since a null driver is an internal error
// here.
bool RTM_DEPOPULATION::check_driver_and_fanout_topology(CDB_ATOM_NODE *driver, CDB_ATOM_NODE *atom, bool forced,
                                                        std::string &reason)
{
    RTM_ASSERT(driver != nullptr);
    // Catches a register that feeds itself directly and a ring of two: if A feeds B and B feeds A,
    // the driver's own data driver is the atom under test. Longer rings are not looked for here.
    // The test precedes the forced exit, so it holds for forced registers too.
    if (driver->is_ff() && rtm_ff_data_driver_atom(driver) == atom) {
        reason = text(T_SELF_LOOP);
        return false;
    }
    if (forced)
        return true;
    const CDB_ATOM_ITERM *d = rtm_ff_data_in_iterm(atom);
    RTM_ASSERT(d != nullptr);
    const CDB_ATOM_OTERM *src = d->get_source(CDB_TRAVERSE_HIER);
    // A LUT that feeds only the register keeps it when the device joins them inside the logic
    // module: the register then costs no routing where it is. Where the device routes that
    // connection (the host says so), the register rides the route like any other.
    if (driver->is_lcell_comb() && src && src->has_fanout_exactly(1, CDB_TRAVERSE_HIER) &&
        CUT_DEV_HIPI_UTIL::is_dedicated_lut_ff_connection(src, d)) {
        reason = text(T_ALM_DEDICATED);
        return false;
    }
    // This concerns the fanout of the driver, not of the register: other loads on the net that
    // feeds the register prevent the move unless the multi-fanout option is on.
    if (!RTM_CFG::RTM_DEPOPULATE_MULTI_FANOUT && !rtm_oterm_has_single_fanout(src)) {
        reason = text(T_FANOUT_TOPOLOGY);
        return false;
    }
    bool non_data = false;
    if (!RTM_CFG::RTM_DEPOPULATE_K_AWARE_IS_AVAILABLE && drives_k_aware_sink(atom, non_data)) {
        reason = non_data ? text(T_FF_NON_DATA) : text(T_K_AWARE);
        return false;
    }
    const CDB_ATOM_OTERM *q = rtm_ff_q_oterm(atom);
    // These options limit what the register may drive. Each needs a single load, because only one
    // sink is examined below.
    if ((RTM_CFG::RTM_DEPOPULATE_LUT_DRIVER_ONLY || RTM_CFG::RTM_DEPOPULATE_ALM_FF_DRIVER_ONLY ||
         RTM_CFG::RTM_DEPOPULATE_LUT_OR_ALM_FF_DRIVER_ONLY) &&
        q != nullptr) {
        if (!q->has_fanout_exactly(1, CDB_TRAVERSE_HIER)) {
            reason = text(T_MULTIPLE_FANOUTS);
            return false;
        }
        const CDB_ATOM_ITERM *fo = q->get_first_fanout(CDB_TRAVERSE_HIER);
        const CDB_ATOM_NODE *sink = fo ? fo->get_atom() : nullptr;
        RTM_ASSERT(sink != nullptr);
        bool ok = true;
        if (RTM_CFG::RTM_DEPOPULATE_LUT_DRIVER_ONLY && !sink->is_lcell_comb()) {
            reason = text(T_NOT_LUT_DRIVER);
            ok = false;
        } else if (RTM_CFG::RTM_DEPOPULATE_ALM_FF_DRIVER_ONLY && !rtm_atom_is_lab_ff(sink)) {
            reason = text(T_NOT_LAB_FF_DRIVER);
            ok = false;
        } else if (RTM_CFG::RTM_DEPOPULATE_LUT_OR_ALM_FF_DRIVER_ONLY && !sink->is_lcell_comb() &&
                   !rtm_atom_is_lab_ff(sink)) {
            reason = text(T_NOT_LUT_OR_LAB_FF_DRIVER);
            ok = false;
        }
        // A failure from the chain above is held back in ok until this test is done, so that a LUT
        // entered through a non-data port gets the more exact text in place of the general one.
        if (sink->is_lcell_comb() && !is_lut_data_port(fo->get_port_type())) {
            reason = text(T_LUT_NON_DATA);
            return false;
        }
        if (!ok)
            return false;
        if (RTM_CFG::RTM_DEPOPULATE_ALM_FF_SAME_CLOCK_DRIVER_ONLY && rtm_atom_is_lab_ff(sink) &&
            !same_signal(rtm_ff_clock_iterm(sink), rtm_ff_clock_iterm(atom))) {
            reason = text(T_SAME_CLOCK_FF);
            return false;
        }
        // Looks one LUT further: each output the LUT has must feed exactly one logic-block
        // flip-flop on the register's clock. A LUT with neither output, or with an output that has
        // no load or two loads, fails.
        if (RTM_CFG::RTM_DEPOPULATE_ALM_FF_LUT_FF_SAME_CLOCK_DRIVER_ONLY && sink->is_lcell_comb()) {
            bool present = false, good = true;
            for (int type : {9, 8}) {
                const CDB_ATOM_OTERM *o = sink->get_output_term_by_type(type);
                if (o == nullptr)
                    continue;
                present = true;
                const CDB_ATOM_ITERM *f = o->has_fanout_exactly(1, CDB_TRAVERSE_HIER) ? o->get_first_fanout(CDB_TRAVERSE_HIER) : nullptr;
                const CDB_ATOM_NODE *ff = f ? f->get_atom() : nullptr;
                if (!ff || !rtm_atom_is_lab_ff(ff) || !same_signal(rtm_ff_clock_iterm(ff), rtm_ff_clock_iterm(atom)))
                    good = false;
            }
            if (!present || !good) {
                reason = text(T_SAME_CLOCK_LUT_FF);
                return false;
            }
        }
    }
    // A register stays with its loads in their user regions unless regions may be mixed.
    if (q && (!RTM_CFG::RTM_DEPOPULATE_MIX_FLOATING_REGIONS || !RTM_CFG::RTM_DEPOPULATE_MIX_FIXED_REGIONS)) {
        const int floating = LUTIL_ATOM::get_atom_floating_region_id(atom);
        const int fixed = LUTIL_ATOM::get_atom_fixed_region_id(atom);
        for (CDB_ATOM_ITERM *t : q->fanout(CDB_TRAVERSE_HIER)) {
            const CDB_ATOM_NODE *sink = t->get_atom();
            if (sink == nullptr)
                RTM_INTERNAL_ERROR("sink");
            if (!RTM_CFG::RTM_DEPOPULATE_MIX_FLOATING_REGIONS && LUTIL_ATOM::get_atom_floating_region_id(sink) != floating) {
                reason = text(T_FLOATING_REGION);
                return false;
            }
            if (!RTM_CFG::RTM_DEPOPULATE_MIX_FIXED_REGIONS && fixed != -1 &&
                LUTIL_ATOM::get_atom_fixed_region_id(sink) != fixed) {
                reason = text(T_FIXED_REGION);
                return false;
            }
        }
    }
    if (q)
        for (CDB_ATOM_ITERM *t : q->fanout(CDB_TRAVERSE_HIER)) {
            // For each LUT the register drives, the other flip-flops on its data inputs must share
            // the register's clock and polarity. Sources that are not flip-flops are ignored, so
            // the search does not look through a LUT in front of this one.
            CDB_ATOM_NODE *lut = t->get_atom();
            if (!lut->is_lcell_comb())
                continue;
            for (const CDB_ATOM_ITERM *in : lut->iterms()) {
                if (!is_lut_data_port(in->get_port_type()))
                    continue;
                const CDB_ATOM_OTERM *s = in->get_source(CDB_TRAVERSE_HIER);
                const CDB_ATOM_NODE *ff = s ? s->get_atom() : nullptr;
                if (!ff || !ff->is_ff() || ff == atom)
                    continue;
                if (!same_signal(rtm_ff_clock_iterm(ff), rtm_ff_clock_iterm(atom))) {
                    reason = text(T_MULTI_CLOCK_LUT);
                    return false;
                }
            }
        }
    static bool high_fanout_only = false;
    static int high_fanout_limit = 500;
    static std::once_flag once;
    // The two settings are read once per process, at the first register that gets this far; later
    // changes to them have no effect. call_once keeps this correct when several threads arrive
    // together.
    std::call_once(once, [] {
        high_fanout_only = cfg_is_on("depop_high_fanout_signals_only", false);
        high_fanout_limit = cfg_get_int_value("depop_high_fanout_limit", 500);
    });
    // With a limit of 500, a register with 499 loads is refused and one with 500 passes. The clamp
    // to zero keeps a negative limit from turning into a huge unsigned number that would refuse
    // every register.
    if (high_fanout_only && q && q->has_fanout_less_than(static_cast<size_t>(std::max(0, high_fanout_limit)), CDB_TRAVERSE_HIER)) {
        reason = text(T_UNCLASSIFIED);
        return false;
    }
    return true;
}

// Refuses registers that are timing-critical or already close to their driver. The slack part
// applies only for a positive cutoff, and covers the timing edges that leave Q directly and the
// connection into the data input.
bool RTM_DEPOPULATION::passes_qor_metrics(const CDB_ATOM_NODE *atom) const
{
    const double cutoff = RTM_CFG::RTM_DEPOPULATION_QOR_SLACK_CUTOFF;
    if (cutoff > 0) {
        const CDB_ATOM_OTERM *q = rtm_ff_q_oterm(atom);
        const TDB_NODE *node = q ? m_tdb_netlist->get_tdb_node_from_oterm(q) : nullptr;
        if (node)
            for (TDB_EDGE *e : node->fanout_edges())
                if (e->get_dst_node() && e->get_wc_slack() < cutoff)
                    return false;
        const TDB_EDGE *ic = m_tdb_netlist->get_ic_edge_to_iterm(rtm_ff_data_in_iterm(atom));
        if (ic && ic->get_wc_slack() < cutoff)
            return false;
    }
    const CDB_ATOM_NODE *driver = rtm_ff_data_driver_atom(atom);
    if (driver == nullptr)
        return true;
    const float x0 = atom->get_eplace_real_location_x(), y0 = atom->get_eplace_real_location_y();
    const float x1 = driver->get_eplace_real_location_x(), y1 = driver->get_eplace_real_location_y();
    // A negative coordinate on either atom skips the distance test. Distance is horizontal plus
    // vertical: atoms at (3, 4) and (1, 2) are 4 apart, so a cutoff of 5 refuses the move, as
    // would a cutoff of exactly 4.
    if (x0 >= 0 && y0 >= 0 && x1 >= 0 && y1 >= 0 &&
        std::fabs(x0 - x1) + std::fabs(y0 - y1) <= static_cast<float>(RTM_CFG::RTM_DEPOPULATION_QOR_APL_DISTANCE_CUTOFF))
        return false;
    return true;
}

// Combines the tests from the register's own properties outwards. With skip_filter only the
// assignment and property tests count. On failure the reason holds the text of the first test that
// failed.
bool RTM_DEPOPULATION::is_hipi_candidate(CDB_ATOM_NODE *atom, bool forced, std::string &reason, bool skip_filter,
                                         bool acf_controlled)
{
    RTM_CHECK_TEXT(atom != nullptr && atom->is_ff(), "atom->is_ff()");
    // Under assignment control, a switch that is off, for the design or for the register, refuses
    // the move. Only the force assignment overrides it; a register forced through its power-up
    // value alone is still subject to the switch.
    if (acf_controlled && routing_register_assignment(m_settings, atom) != static_cast<int>(ACF_ENUM_FORCE)) {
        if (!m_settings->is_hipi_depopulation_enabled() || instance_forbids_depopulation(m_settings, atom)) {
            reason = text(T_ACF);
            return false;
        }
    }
    const bool properties = check_lab_ff_properties(atom, forced, reason);
    if (skip_filter || !properties)
        return properties;
    if (!is_location_free(atom)) {
        reason = text(T_LOCATION);
        return false;
    }
    // The driver cannot be a missing one at this point, because the property test has already
    // refused registers without a data source.
    if (!check_driver_and_fanout_topology(rtm_ff_data_driver_atom(atom), atom, forced, reason))
        return false;
    if (RTM_CFG::RTM_DEPOPULATION_USE_QOR_METRICS && !forced && !passes_qor_metrics(atom)) {
        reason = text(T_QOR);
        return false;
    }
    return true;
}

// Sorts each logic-block flip-flop into the candidate set or the restriction texts. The result is
// false only if a forced register was refused; the search still runs to the end, so each such
// register gets its message.
bool RTM_DEPOPULATION::collect_hipi_candidates(bool skip_filter, bool acf_controlled)
{
    bool result = true;
    int forced_count = 0;
    for (CDB_ATOM_NODE *atom : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        if (!rtm_atom_is_lab_ff(atom))
            continue;
        const bool forced = is_forced_hipi(atom);
        forced_count += forced ? 1 : 0;
        std::string reason;
        if (is_hipi_candidate(atom, forced, reason, skip_filter, acf_controlled)) {
            if (RTM_CFG::RTM_DEPOPULATION_VERBOSE_DEBUG)
                rtm_dbg_print("RTM DEPOPULATION: found candidate atom for depopulation: (%s)",
                              atom->get_string_hpath().c_str());
            m_candidates.insert(atom);
            continue;
        }
        set_restriction(atom->get_id(), reason);
        if (forced) {
            post(make_msg_failed_hipi_assignment(atom->get_string_hpath().c_str()));
            result = false;
        }
    }
    rtm_dbg_print("RTM_DEPOPULATION: %d FFs in candidate list are forced\n", forced_count);
    return result;
}

// ---------------------------------------------------------------- priority order and chain limit

namespace {

// True when a ranks below b (the heap's top ranks highest).
bool ranks_below(const RTM_DEPOP_CANDIDATE &a, const RTM_DEPOP_CANDIDATE &b)
{
    if (a.forced != b.forced)
        return !a.forced;
    if (a.chain_depth != b.chain_depth)
        return a.chain_depth > b.chain_depth;
    return a.atom->get_id() > b.atom->get_id();
}

} // namespace

// Counts the unbroken run of candidates in front of the register. If A feeds B and B feeds C, all
// of them candidates and A's driver not one, the depths are 0, 1 and 2.
int32_t RTM_DEPOPULATION::get_candidate_chain_depth(const CDB_ATOM_NODE *atom) const
{
    // The walk stops at a register met before as well: a ring of candidates that feeds the
    // register without passing through it would never end otherwise.
    std::set<const CDB_ATOM_NODE *> visited{atom};
    int32_t depth = 0;
    // Membership is tested before the insertion, so only candidates enter the visited set, and a
    // failed insertion ends the walk at a repeated register.
    for (CDB_ATOM_NODE *d = rtm_ff_data_driver_atom(atom); d && m_candidates.count(d) && visited.insert(d).second;
         d = rtm_ff_data_driver_atom(d)) {
        RTM_ASSERT(d->is_ff());
        ++depth;
    }
    return depth;
}

void RTM_DEPOPULATION::build_candidate_priority_queue()
{
    // The heap must have been drained by the previous operation. The candidate set must be
    // complete by now, because the depths are computed from it here and not updated later.
    RTM_ASSERT(m_candidate_hipi_priority_queue.empty());
    for (CDB_ATOM_NODE *a : m_candidates)
        m_candidate_hipi_priority_queue.push_back({a, get_candidate_chain_depth(a), is_forced_hipi(a)});
    std::make_heap(m_candidate_hipi_priority_queue.begin(), m_candidate_hipi_priority_queue.end(), ranks_below);
}

// The heap must not be empty. pop_heap moves the top entry to the back and restores the heap order
// in front of it, so the entry has to be read from the back before it is removed.
RTM_DEPOP_CANDIDATE RTM_DEPOPULATION::pop_candidate()
{
    std::pop_heap(m_candidate_hipi_priority_queue.begin(), m_candidate_hipi_priority_queue.end(), ranks_below);
    RTM_DEPOP_CANDIDATE top = m_candidate_hipi_priority_queue.back();
    m_candidate_hipi_priority_queue.pop_back();
    return top;
}

namespace {

// The routing registers behind reg (reg itself counts one at its first visit); each atom is
// counted once, so rings of routing registers end the walk.
int count_forward_hipi_registers(const CDB_ATOM_NODE *reg, const CDB_ATOM_NODE *atom,
                                 std::set<const CDB_ATOM_NODE *> &visited)
{
    // The walk ends at anything that is not a flip-flop, so registers behind a LUT belong to
    // another chain.
    if (!atom->is_ff() || !visited.insert(atom).second)
        return 0;
    // The starting register is let through without a mark because it is the one being considered
    // for marking.
    if (atom != reg && !depop_is_hipi(atom))
        return 0;
    // The counts of all branches are added up; this is not the length of the longest one. A
    // register that drives two routing registers, each with no further ones behind it, gives 3.
    int count = 1;
    if (const CDB_ATOM_OTERM *q = atom->get_output_term_by_type(DEPOP_PORT_Q))
        for (CDB_ATOM_ITERM *t : q->fanout(CDB_TRAVERSE_HIER))
            count += count_forward_hipi_registers(reg, t->get_atom(), visited);
    return count;
}

} // namespace

// Tells whether marking the register would join too many routing registers in a row. It reads the
// marks now on the netlist, so the answer depends on which candidates were marked before this one.
bool RTM_DEPOPULATION::exceeds_chain_limit(CDB_ATOM_NODE *atom) const
{
    if (is_forced_hipi(atom))
        return false;
    const CDB_ATOM_NODE *driver = rtm_ff_data_driver_atom(atom);
    // With this option, a register at least 20 away from its driver is exempt from the limit,
    // provided that all four coordinates are known to be non-negative.
    if (RTM_CFG::RTM_DEPOPULATION_AGGRESSIVE_DEPOP_VIA_APL_DISTANCES && driver) {
        const float x0 = atom->get_eplace_real_location_x(), y0 = atom->get_eplace_real_location_y();
        const float x1 = driver->get_eplace_real_location_x(), y1 = driver->get_eplace_real_location_y();
        if (x0 >= 0 && y0 >= 0 && x1 >= 0 && y1 >= 0 && std::fabs(x0 - x1) + std::fabs(y0 - y1) >= 20.0f)
            return false;
    }
    int backward = 0;
    std::set<const CDB_ATOM_NODE *> seen;
    for (const CDB_ATOM_NODE *d = driver; d && depop_is_hipi(d); d = rtm_ff_data_driver_atom(d)) {
        if (d == atom)
            return true; // a loop through the register
        if (!seen.insert(d).second)
            break; // a ring of routing registers that does not pass through the register
        RTM_ASSERT(d->is_ff());
        ++backward;
    }
    std::set<const CDB_ATOM_NODE *> visited;
    const int forward = count_forward_hipi_registers(atom, atom, visited);
    // The register itself is part of the forward count. With a limit of 3, two routing registers
    // before it and none after give 2 + 1 = 3, which is allowed; one more on either side gives 4
    // and is refused.
    return backward + forward > RTM_CFG::RTM_DEPOPULATE_MAX_CHAIN_LENGTH;
}

// A trial run that leaves the netlist as it was. Each accepted register is marked at once so that
// exceeds_chain_limit counts it for the candidates popped later, and the marks are taken back at
// the end. The output lists the accepted registers in rank order.
void RTM_DEPOPULATION::apply_chain_limit(std::vector<CDB_ATOM_NODE *> &out)
{
    while (!m_candidate_hipi_priority_queue.empty()) {
        RTM_DEPOP_CANDIDATE c = pop_candidate();
        // Setting the accepted registers back to LAB afterwards restores the netlist only because
        // each of them was LAB before.
        RTM_ASSERT(c.atom->get_primitive_kind() == DEV_PHYS_IMPL_LAB);
        if (exceeds_chain_limit(c.atom))
            continue;
        set_phys_impl(c.atom, DEV_PHYS_IMPL_HIPI);
        out.push_back(c.atom);
    }
    for (CDB_ATOM_NODE *a : out)
        set_phys_impl(a, DEV_PHYS_IMPL_LAB);
}

// Drops what is valid for one operation only. The restriction texts stay, so get_restriction can
// still be asked afterwards.
void RTM_DEPOPULATION::release_operation_data()
{
    m_lab_ff_only.resize(0);
    m_candidates.clear();
}

// ---------------------------------------------------------------- the operations

bool RTM_DEPOPULATION::find_hipi_candidates(std::vector<CDB_ATOM_NODE *> *out)
{
    RTM_ASSERT(out != nullptr);
    mark_lab_ff_only_registers();
    RTM_CHECK_TEXT(m_depop_mode, "m_depop_mode");
    const bool apply_filter = cfg_is_on("rfpar_apply_ff_filter", true);
    const bool acf_controlled = cfg_is_on("acf_controlled_rfpar", false);
    const bool long_chains = cfg_is_on("rfpar_permit_long_chains", false);
    const bool result = collect_hipi_candidates(!apply_filter, acf_controlled);
    out->clear();
    // Without the filter, or with long chains permitted, the chain limit is left out and the
    // candidates are returned as collected, not in rank order.
    if (!apply_filter || long_chains) {
        rtm_dbg_print("RTM DEPOPULATION: Found %lu HIPI candidates", static_cast<unsigned long>(m_candidates.size()));
        out->assign(m_candidates.begin(), m_candidates.end());
    } else {
        build_candidate_priority_queue();
        rtm_dbg_print("RTM DEPOPULATION: Found %lu HIPI candidates (before chain limit is applied)",
                      static_cast<unsigned long>(m_candidate_hipi_priority_queue.size()));
        apply_chain_limit(*out);
        rtm_dbg_print("RTM DEPOPULATION: Found %lu HIPI candidates", static_cast<unsigned long>(out->size()));
    }
    // The report reads the candidate set, so it has to come before the release. It counts
    // candidates before the chain limit; a register dropped by that limit has no restriction text.
    report_restrictions(nullptr);
    release_operation_data();
    return result;
}

// The lasting counterpart of apply_chain_limit: it drains the heap and leaves the marks in place,
// so every accepted register lengthens the chains seen by those after it.
int RTM_DEPOPULATION::mark_hipi_candidates()
{
    RTM_CHECK_TEXT(m_tdc_taint_mgr != nullptr, "m_tdc_taint_mgr");
    int count = 0;
    while (!m_candidate_hipi_priority_queue.empty()) {
        RTM_DEPOP_CANDIDATE c = pop_candidate();
        if (exceeds_chain_limit(c.atom))
            continue;
        // The taint manager is told only about a real change, while the count below also includes
        // a register that was already marked.
        if (!depop_is_hipi(c.atom)) {
            set_phys_impl(c.atom, DEV_PHYS_IMPL_HIPI);
            m_tdc_taint_mgr->indicate_that_atom_netlist_is_modified();
        }
        if (RTM_CFG::RTM_DEPOPULATION_VERBOSE_DEBUG)
            rtm_dbg_print("RTM DEPOPULATION: marked HIPI on atom: (%s)", c.atom->get_string_hpath().c_str());
        ++count;
    }
    rtm_dbg_print("RTM DEPOPULATION: Committed %d to HIPI locations", count);
    return count;
}

bool RTM_DEPOPULATION::commit_depopulation()
{
    mark_lab_ff_only_registers();
    // Committing applies the full filter and always obeys the user's assignments, whatever the two
    // configuration switches read by find_hipi_candidates say.
    const bool result = collect_hipi_candidates(false, true);
    build_candidate_priority_queue();
    // Reporting before the marking makes the counts describe the netlist as it was before this
    // commit.
    report_restrictions(nullptr);
    RTM_CHECK_TEXT(RTM_CFG::RTM_DEPOPULATE_MARK_NETLIST, "RTM_CFG::RTM_DEPOPULATE_MARK_NETLIST");
    mark_hipi_candidates();
    release_operation_data();
    // Without an atom id there is nothing to dump: the dump says so in the debug log.
    if (RTM_CFG::RTM_DUMP_JSON_FILES) {
        // The longest name needs 25 characters of prefix, 11 for the smallest 32-bit number, 5 for
        // the extension and the closing zero, 42 in all, so 64 is enough.
        char name[64];
        std::snprintf(name, sizeof name, "rtm_depop_json_dump_atom_%d.json",
                      static_cast<int>(RTM_CFG::RTM_DUMP_JSON_BY_ATOM_ID));
        rtm_dump_atoms_json(*m_atom_netlist, name);
    }
    return result;
}

bool RTM_DEPOPULATION::report_depopulation(RDB_TABLE_OBJECT *table)
{
    // A forced register that cannot move has its message posted by the collection; the report is
    // still made, and the result says that such a register exists.
    mark_lab_ff_only_registers();
    // The filter is skipped and assignments are not consulted, so the report counts registers that
    // could move by their own properties, without location, topology, QoR or chain limits.
    const bool success = collect_hipi_candidates(true, false);
    report_restrictions(table);
    release_operation_data();
    return success;
}

void RTM_DEPOPULATION::report_restrictions(RDB_TABLE_OBJECT *table)
{
    // A candidate may still carry a text from an earlier operation, since the texts are not
    // released. It is erased so that the register is not counted as restricted.
    for (CDB_ATOM_NODE *a : m_candidates)
        m_atom_id_to_depopulation_restriction_string.erase(a->get_id());
    int total = 0, lab = 0, hipi = 0;
    ZTL_HASH_LITE<std::string, int> counts;
    std::vector<std::string> order; // texts in first-seen order, for a stable table
    for (CDB_ATOM_NODE *a : m_atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        if (!a->is_ff())
            continue;
        ++total;
        if (rtm_atom_is_lab_ff(a)) {
            ++lab;
            if (const std::string *r = get_restriction(a->get_id())) {
                int &c = counts[*r];
                if (c == 0)
                    order.push_back(*r);
                ++c;
            }
        } else if (depop_is_hipi(a)) {
            ++hipi;
        }
    }
    rtm_dbg_print("RTM DEPOPULATION: Collected %lu HIPI candidates (out of %d FFs in design)",
                  static_cast<unsigned long>(m_candidates.size()), total);
    rtm_dbg_print("\tOf the total design FFs %d were HIPI-able to begin with", lab);
    const int candidates = static_cast<int>(m_candidates.size());
    // Without a table the summary goes to the debug log only, and the rows below are not made.
    if (table == nullptr) {
        rtm_dbg_print("RTM DEPOPULATION: Summary of restrictions on blocks that prevented depopulation in this design");
        for (const auto &kv : counts)
            rtm_dbg_print("RTM DEPOPULATION:\tCount: %d\tRestriction: %s", kv.second, kv.first.c_str());
        return;
    }
    // The heading is added only to an empty table, so a table that the caller has already started
    // keeps its own.
    if (table->get_number_of_rows() == 0)
        rdb_table_add_row2(table, std::string("Register Description"), std::string("Value"), RDB_ROW_END);
    rdb_table_add_row2(table, std::string("Total user registers"), std::to_string(total), RDB_ROW_END);
    // Registers already in routing locations count as able to move. Of 100 registers with 10
    // already there and 60 candidates, this row shows 70 and the next one shows 30.
    rdb_table_add_row2(table, std::string("Number of registers able to fully retime to Vexel-Register locations"),
                       std::to_string(candidates + hipi), RDB_ROW_END);
    rdb_table_add_row2(table, std::string("Number of registers that must occupy part of an ALM resource"),
                       std::to_string(total - hipi - candidates), RDB_ROW_END);
    for (const auto &kv : counts) {
        rtm_dbg_print("RTM DEPOPULATION:\tCount: %d\tRestriction: %s", kv.second, kv.first.c_str());
        rdb_table_add_row2(table, std::string("\t    ") + kv.first, std::to_string(kv.second), RDB_ROW_END);
    }
}

// Marks the given registers without any candidate test or chain limit. The result is false if one
// of the newly marked registers was not a simple flip-flop, yet that register is marked all the
// same.
bool RTM_DEPOPULATION::force_depopulate(const std::vector<CDB_ATOM_NODE *> &atoms,
                                        TDC_ATOM_NETLIST_TAINT_MANAGER *taint_mgr, bool verbose)
{
    RTM_CHECK_TEXT(taint_mgr != nullptr, "m_tdc_taint_mgr");
    bool result = true;
    int count = 0;
    for (CDB_ATOM_NODE *atom : atoms) {
        RTM_CHECK_TEXT(atom != nullptr && atom->is_ff(), "atom->is_ff()");
        // Registers that are already marked are passed over before the simplicity test, so they
        // affect neither the count nor the result.
        if (depop_is_hipi(atom))
            continue;
        const bool simple = CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(atom);
        // The message to the user depends on verbose; the result reports the failure in either
        // case.
        if (!simple && verbose) {
            rtm_dbg_print("FF is being forced into a Vexel-register but uses control signals that are unsupported");
            post(make_msg_failed_hipi_assignment(atom->get_string_hpath().c_str()));
        }
        set_phys_impl(atom, DEV_PHYS_IMPL_HIPI);
        taint_mgr->indicate_that_atom_netlist_is_modified();
        result = result && simple;
        ++count;
    }
    if (verbose) {
        rtm_dbg_print("RTM FORCE DEPOPULATION: Committed %d to HIPI locations", count);
        rtm_dbg_print("RTM FORCE DEPOPULATION CHECK: %s", result ? "PASSED" : "FAILED");
    }
    return result;
}

// Works on its arguments alone and uses none of the candidate data, so no earlier operation is
// needed. The taint manager is optional here, unlike in force_depopulate.
int RTM_DEPOPULATION::undepopulate_atoms(CDB_ATOM_NETLIST *atom_netlist, CMP_FACADE *,
                                         TDC_ATOM_NETLIST_TAINT_MANAGER *taint_mgr)
{
    A2C_INTERFACE *a2c = A2C_INTERFACE::get_or_create_instance();
    RTM_CHECK_TEXT(a2c != nullptr, "a2c");
    RTM_CHECK_TEXT(atom_netlist != nullptr, "m_atom_netlist");
    int count = 0;
    for (CDB_ATOM_NODE *a : atom_netlist->nodes(CDB_TRAVERSE_HIER)) {
        // A routing register whose metadata locks it against the retimer keeps its place and is
        // not counted.
        if (!depop_is_hipi(a) || a2c->get_atom_metadata(a, key_retimer_no_touch()) == value_locked())
            continue;
        set_phys_impl(a, DEV_PHYS_IMPL_LAB);
        if (taint_mgr)
            taint_mgr->indicate_that_atom_netlist_is_modified();
        ++count;
    }
    rtm_dbg_print("RTM UNDEPOP: Undepop'ed %d from HIPI locations", count);
    return count;
}
