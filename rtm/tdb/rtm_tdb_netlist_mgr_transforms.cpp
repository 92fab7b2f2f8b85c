// The timing-netlist manager's transforms before the first iteration: LUTRAM clock paths,
// clock-as-data arcs, registered carry slots, bypassed flip-flops, clock-enable loops and
// Q-feedback loops; and the host edits that the engine netlist mirrors.
#include <atomic>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_device.h"
#include "host/support/gen/gen_profiler.h"
#include "host/device/hipi/hipi_util.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_delay_model.h"
#include "device/rtm_dygr.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_edge_4_delays.h"
#include "netlist/rtm_edge_delays.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "tdb/rtm_mc_micro_delays.h"
#include "tdb/rtm_tdb_hipi_utils.h"
#include "tdb/rtm_tdb_netlist_mgr.h"

namespace {

bool transforms_debug_on() { return MSG_D::debug_messages_enabled() && MSG_D("RTM", 2).is_enabled(); }
// The cheap setting is tested first, so the message system is not asked when verbose output is
// off.
bool transforms_verbose() { return RTM_CFG::RTM_TDB_NETLIST_MGR_VERBOSE && transforms_debug_on(); }

// A debug line limited to ten per call site and process while RTM_DBG_MSG_LIMIT_ENFORCED is on.
void limited_debug(std::atomic<int> &counter, const char *file, int line, const std::string &message)
{
    // Calls made while debug output is off do not count towards the limit.
    if (!transforms_debug_on())
        return;
    // The atomic increment gives concurrent callers different numbers. Calls 1 to 10 print, the
    // tenth adds the warning, and from the eleventh on the site is silent. With the limit off n
    // stays 0, so the message is printed and the warning is not.
    const int n = RTM_CFG::RTM_DBG_MSG_LIMIT_ENFORCED ? ++counter : 0;
    if (n <= 10)
        rtm_dbg_print("%s", message.c_str());
    if (n == 10)
        rtm_dbg_print("WARNING: message limit (%d) reached for %s, %d", 10, file, line);
}

// Returns a copy of the edge pointers of one fan-in group, so that callers can remove or move
// those edges while looping. Doing so on the live iterators would change the list being walked.
// The edges still belong to the netlist.
std::vector<TDB_EDGE *> fanin_list(const TDB_NODE *n, uint32_t kind)
{
    std::vector<TDB_EDGE *> out;
    for (auto it = n->begin_fanin(kind); it != n->end_fanin(); ++it)
        out.push_back(*it);
    return out;
}

// The fan-out counterpart of fanin_list, a copy for the same reason.
std::vector<TDB_EDGE *> fanout_list(const TDB_NODE *n)
{
    std::vector<TDB_EDGE *> out;
    for (auto it = n->begin_fanout(); it != n->end_fanout(); ++it)
        out.push_back(*it);
    return out;
}

// Fan-in edges from the synchronous group on (all but the clock edges).
std::vector<TDB_EDGE *> transforms_synch_and_later(const TDB_NODE *n)
{
    std::vector<TDB_EDGE *> out;
    for (auto it = n->begin_fanin(TDB_EDGE_FANIN_TYPE_ALL); it != n->end_fanin(); ++it)
        if ((*it)->get_fanin_type() != TDB_EDGE_FANIN_TYPE_CLOCK)
            out.push_back(*it);
    return out;
}

// Each message has its own counter, so many removed LUTRAM edges do not use up the ten lines for
// negative delays.
std::atomic<int> s_lutram_counter{0};
std::atomic<int> s_negative_counter{0};

} // namespace

// ---------------------------------------------------------------- mirrored edits

TDB_NODE *RTM_TDB_NETLIST_MGR::add_buried_node(CDB_ATOM_NODE *atom, const std::string &name)
{
    // The call may return a node that exists already, so the engine node is created just when
    // there is none for this id; repeating the call does not duplicate it. Buried nodes lie on no
    // routing element, hence the illegal gid. A null result is passed back to the caller.
    TDB_NODE *n = tdb_find_or_create_buried_node(atom, name, m_tdb_netlist, false);
    if (m_rtm_netlist && n && !m_rtm_netlist->get_rtm_node_of_tdb_node(n->get_id()))
        m_rtm_netlist->create_node(n, nullptr, DEV_ILLEGAL_GLOBAL_ID);
    return n;
}

// Like add_buried_node, but for a node that is a register. That matters to later calls: add_edge
// makes a synchronous edge when its destination is a register.
TDB_NODE *RTM_TDB_NETLIST_MGR::add_buried_reg_node(CDB_ATOM_NODE *atom, const std::string &name)
{
    TDB_NODE *n = tdb_find_or_create_buried_reg_node(atom, name, m_tdb_netlist, true);
    if (m_rtm_netlist && n && !m_rtm_netlist->get_rtm_node_of_tdb_node(n->get_id()))
        m_rtm_netlist->create_node(n, nullptr, DEV_ILLEGAL_GLOBAL_ID);
    return n;
}

// Adds an edge whose fan-in group follows from the destination: synchronous into a register,
// asynchronous or combinational otherwise. The delay is set in the corners before the engine edge
// is made, so the mirror is built from an edge that already has it.
TDB_EDGE *RTM_TDB_NETLIST_MGR::add_edge_with_delay(TDB_NODE *src, TDB_NODE *dst, int32_t delay)
{
    TDB_EDGE *e = m_tdb_netlist->create_edge_internal(
        src, dst, dst->is_reg() ? TDB_EDGE_FANIN_TYPE_SYNCH : TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    rtm_set_tdb_edge_delay_all_corners(e, delay, *m_corner_mgr);
    if (m_rtm_netlist)
        m_rtm_netlist->create_edge_from_tdb_edge(e);
    return e;
}

TDB_EDGE *RTM_TDB_NETLIST_MGR::add_edge(TDB_NODE *src, TDB_NODE *dst) { return add_edge_with_delay(src, dst, 0); }

// Sets no delay, unlike add_edge, so the caller has to supply the setup and hold values
// afterwards, as handle_registered_carry_hipi does.
TDB_EDGE *RTM_TDB_NETLIST_MGR::add_synch_edge(TDB_NODE *src, TDB_NODE *dst)
{
    TDB_EDGE *e = m_tdb_netlist->create_edge_internal(src, dst, TDB_EDGE_FANIN_TYPE_SYNCH);
    RTM_CHECK_TEXT(e != nullptr, "tdb_edge != nullptr");
    if (m_rtm_netlist)
        m_rtm_netlist->create_edge_from_tdb_edge(e);
    return e;
}

// Copies an edge between new end nodes. A failed copy is returned as null and not mirrored, so
// callers must check the result.
TDB_EDGE *RTM_TDB_NETLIST_MGR::clone_edge(const TDB_EDGE *edge, TDB_NODE *src, TDB_NODE *dst)
{
    TDB_EDGE *e = edge->clone(m_tdb_netlist, src, dst, TDB_EDGE_FANIN_TYPE_ALL);
    if (e && m_rtm_netlist)
        m_rtm_netlist->create_edge_from_tdb_edge(e);
    return e;
}

// The engine edge goes first, because it is looked up through the id of the host edge, which can
// no longer be read after the deletion. The caller's pointer is dead once this returns.
void RTM_TDB_NETLIST_MGR::remove_edge(TDB_EDGE *edge)
{
    if (m_rtm_netlist)
        if (RTM_EDGE *mirror = m_rtm_netlist->get_rtm_edge_of_tdb_edge(edge->get_id()))
            m_rtm_netlist->delete_edge(mirror);
    m_tdb_netlist->delete_edge(edge);
}

// Redirects an edge without replacing it, so the edge can still be found by its id, which is also
// the key of the saved flip-flop delays. When an engine netlist exists, the edge must already have
// its counterpart there, and the new end node should have one too.
void RTM_TDB_NETLIST_MGR::move_edge_dst(TDB_EDGE *edge, TDB_NODE *node, uint32_t fanin_type)
{
    edge->swap_dst_node(node, fanin_type);
    if (m_rtm_netlist) {
        RTM_EDGE *mirror = m_rtm_netlist->get_rtm_edge_of_tdb_edge(edge->get_id());
        RTM_CHECK_TEXT(mirror != nullptr, "rtm_edge");
        m_rtm_netlist->set_edge_dst(mirror, m_rtm_netlist->get_rtm_node_of_tdb_node(node->get_id()), fanin_type);
    }
}

// The same for the source end; the fan-in group stays as it is because the destination does not
// change.
void RTM_TDB_NETLIST_MGR::move_edge_src(TDB_EDGE *edge, TDB_NODE *node)
{
    edge->swap_src_node(node);
    if (m_rtm_netlist) {
        RTM_EDGE *mirror = m_rtm_netlist->get_rtm_edge_of_tdb_edge(edge->get_id());
        RTM_CHECK_TEXT(mirror != nullptr, "rtm_edge");
        m_rtm_netlist->set_edge_src(mirror, m_rtm_netlist->get_rtm_node_of_tdb_node(node->get_id()));
    }
}

// ---------------------------------------------------------------- the transforms

void RTM_TDB_NETLIST_MGR::transform_netlist_for_retimer()
{
    GEN_PROFILER profile("RTM", "transform_netlist_for_retimer");
    // Comes before the early exit, so that registrations of pseudo nodes from a previous run are
    // dropped even when no transform follows.
    slot_mgr()->clear_pseudo_node_registries();
    if (m_is_in_early_rtm)
        return;
    const bool ce_on = RTM_CFG::RTM_ENABLE_SPECIAL_CE_HANDLING && RTM_CFG::RTM_ENABLE_SPECIAL_CE_HANDLING_FOR_PX7;
    const bool qfbk_on = RTM_CFG::RTM_ENABLE_SPECIAL_QFBK_HANDLING && RTM_CFG::RTM_ENABLE_SPECIAL_QFBK_HANDLING_FOR_PX7;
    // Both overrides are read once per process. The forcing one wins: if both are set, the LUTRAM
    // step runs.
    static const bool s_force_no_fix = cfg_is_on("rtm_force_no_fix_lutram_clock_path", false);
    static const bool s_force_fix = cfg_is_on("rtm_force_fix_lutram_clock_path", false);
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    int base = device ? device->get_basic_info().get_device_enum() : 0;
    if (const int b = DEV_PART_MANAGER::get_base_device_of(base))
        base = b;
    const bool lutram_fix = (base == 548 && !s_force_no_fix) || s_force_fix;
    HIPI::UTIL util(device);

    // The transforms add nodes while they run. Working from a list made beforehand keeps the new
    // buried nodes from being transformed in turn, and the validity test in the loop covers listed
    // nodes that have since gone.
    std::vector<TDB_NODE *> snapshot;
    for (int id = 0; id < m_tdb_netlist->get_node_count(); ++id)
        if (TDB_NODE *n = m_tdb_netlist->get_live_node(id))
            snapshot.push_back(n);
    for (TDB_NODE *g : snapshot) {
        if (!g->is_valid())
            continue;
        if (lutram_fix)
            fix_lutram_clock_path(g);
        CDB_ATOM_NODE *node_atom = g->get_atom();
        if (RTM_CFG::RTM_SKIP_CLK_AS_DATA_IN_NON_FF_IN_TDB && g->is_reg() && node_atom && !node_atom->is_ff()) {
            // The arcs are gathered before any is removed, so the test sees the register's fan-in
            // unchanged for each edge.
            std::vector<TDB_EDGE *> arcs;
            for (TDB_EDGE *e : fanin_list(g, TDB_EDGE_FANIN_TYPE_SYNCH))
                if (is_clk_as_data_arc_in_non_ff(e, m_tdb_netlist))
                    arcs.push_back(e);
            for (TDB_EDGE *e : arcs)
                remove_edge(e);
        }
        // From here on the node must be the output term of a cell. The two steps above apply to
        // other nodes as well and so come first.
        const CDB_ATOM_OTERM *oterm = g->get_oterm();
        CDB_ATOM_NODE *atom = oterm ? oterm->get_atom() : nullptr;
        if (!atom)
            continue;
        // A placed cell in a carry slot gets its own treatment and skips the flip-flop steps. The
        // index is tested first because a negative one is no location.
        if (atom->get_location_index() >= 0 &&
            util.get_lab_hipi_type(static_cast<DEV_GLOBAL_ID>(atom->get_location_index())) ==
                HIPI::LAB_HIPI_TYPE::CARRY_CHAIN) {
            handle_registered_carry_hipi(g, atom);
            continue;
        }
        if (!rtm_atom_is_lab_ff(atom) || !atom->is_modifiable())
            continue;
        // Has to precede the loop steps. A bypassed Q may have several pins as direct fan-ins,
        // while find_ff_reg_and_input_nodes accepts one; the inserted .comb node becomes that one.
        // The keeper returned here is also what supplies the clock for the enable loop.
        TDB_NODE *keeper = CUT_HIPI_UTIL::is_ff_bypassed(atom) ? handle_bypassed_ff(g, atom) : nullptr;
        const CDB_ATOM_ITERM *ena = atom->get_input_term_by_type(DB_IPORT_ENA);
        const bool do_ce = ce_on && ena && ena->is_connected();
        auto qfbk = m_qfbk_iterms.find(atom);
        const bool do_qfbk = qfbk_on && qfbk != m_qfbk_iterms.end();
        if (!do_ce && !do_qfbk)
            continue;
        // Loop nodes would add data arcs to a clock path, so flip-flops whose output is on the
        // clock network are left without them. A bypass made just above stays in place.
        if (sta_is_node_in_clock_network(g)) {
            if (transforms_verbose())
                rtm_dbg_print("node %s is on the clock network; skipping ce/qfbk transform", rtm_tdb_node_name(m_tdb_netlist, g).c_str());
            continue;
        }
        if (do_ce)
            add_ce_loop_nodes(g, keeper, atom);
        if (do_qfbk) {
            TDB_NODE *input = m_tdb_netlist->get_tdb_node_from_iterm(qfbk->second);
            RTM_CHECK_TEXT(input != nullptr, "iterm_node != nullptr");
            add_qfbk_nodes(g, input, atom);
        }
    }
}

// Removes the direct arcs from input terms of port types 35 and 36 to a LUTRAM output of port type
// 42. Keepers and other nodes are left alone.
void RTM_TDB_NETLIST_MGR::fix_lutram_clock_path(TDB_NODE *g)
{
    const CDB_ATOM_NODE *atom = g->get_atom();
    const CDB_ATOM_OTERM *oterm = g->get_oterm();
    if (!atom || !atom->is_lutram() || !oterm || oterm->get_port_type() != 42 || g->is_keeper())
        return;
    std::vector<TDB_EDGE *> bad;
    for (TDB_EDGE *e : fanin_list(g, TDB_EDGE_FANIN_TYPE_ALL)) {
        const TDB_NODE *s = e->get_src_node();
        const CDB_ATOM_ITERM *t = s ? s->get_iterm() : nullptr;
        if (t && (t->get_port_type() == 35 || t->get_port_type() == 36))
            bad.push_back(e);
    }
    for (TDB_EDGE *e : bad) {
        // The message must be built before the removal, since it reads both ends of the edge.
        limited_debug(s_lutram_counter, __FILE__, __LINE__,
                      "Removing bad edge: " + rtm_tdb_node_name(m_tdb_netlist, e->get_src_node()) + " -> " + rtm_tdb_node_name(m_tdb_netlist, g));
        remove_edge(e);
    }
}

// Finds the node that drives Q and the input pin that represents the flip-flop's data. For an
// enabled flip-flop the driver is its register; for a bypassed one it is the .comb node. Returns
// false with a debug line when the shape does not fit, and the caller then skips its loop.
bool RTM_TDB_NETLIST_MGR::find_ff_reg_and_input_nodes(TDB_NODE *q, const CDB_ATOM_NODE *atom, TDB_NODE *&reg,
                                                      TDB_NODE *&input) const
{
    RTM_CHECK_TEXT(atom->is_ff(), "atom->is_ff()");
    const std::string qname = rtm_tdb_node_name(m_tdb_netlist, q);
    // More than one fan-in would make the choice of the driver ambiguous, so anything but exactly
    // one is refused.
    const size_t fanins = q->fanin_edges_size(q->own_fanin_type());
    if (fanins != 1) {
        rtm_dbg_print("Q node %s fanin count %lu != 1", qname.c_str(), static_cast<unsigned long>(fanins));
        return false;
    }
    TDB_NODE *r = (*q->begin_fanin(q->own_fanin_type()))->get_src_node();
    if (!r) {
        rtm_dbg_print("Q node %s has no reg node", qname.c_str());
        return false;
    }
    if (r->fanin_edges_size(TDB_EDGE_FANIN_TYPE_ALL) == 0) {
        rtm_dbg_print("reg node %s has no fanin", rtm_tdb_node_name(m_tdb_netlist, r).c_str());
        return false;
    }
    // The data pin is preferred, then the clear, then the enable. A flip-flop with no data input
    // can thus still supply an edge from which the setup is read.
    const CDB_ATOM_ITERM *t = atom->get_input_term_by_type(DB_IPORT_D);
    if (!t)
        t = atom->get_input_term_by_type(DB_IPORT_SCLR);
    if (!t)
        t = atom->get_input_term_by_type(DB_IPORT_ENA);
    if (!t) {
        rtm_dbg_print("reg node %s has no data, sclr or ena input", rtm_tdb_node_name(m_tdb_netlist, r).c_str());
        return false;
    }
    TDB_NODE *in = m_tdb_netlist->get_tdb_node_from_iterm(t);
    if (!in) {
        rtm_dbg_print("reg node %s has no input node", rtm_tdb_node_name(m_tdb_netlist, r).c_str());
        return false;
    }
    // Ties the netlist to the cell's state: an enabled flip-flop must have a register in front of
    // Q, and a bypassed one must not.
    RTM_CHECK_TEXT(CUT_HIPI_UTIL::is_ff_enabled(atom) == r->is_reg(),
                   "CUT_HIPI_UTIL::is_ff_enabled(atom) == reg_node->is_reg()");
    // The outputs are written just here, so on a false return the caller's variables keep their
    // old values.
    reg = r;
    input = in;
    return true;
}

// Gives a new loop register the clock of an existing one by copying the last two edges of its
// clock path. Beside source to old clock to old register there is then source to new clock to new
// register, with the copied edges' types and delays as their starting point. Returns the new clock
// node.
TDB_NODE *RTM_TDB_NETLIST_MGR::reclock_ce_loop_register(CDB_ATOM_NODE *atom, TDB_NODE *old_reg, TDB_NODE *new_reg)
{
    RTM_CHECK_TEXT(old_reg->is_reg(), "old_reg_node->is_reg()");
    const HIPI::UTIL *util = m_hipi_slot_mgr->get_dygr() ? m_hipi_slot_mgr->get_dygr()->get_hipi_util() : nullptr;
    TDB_EDGE *old_clk_edge = get_keeper_clock_edge(old_reg, m_tdb_netlist, util);
    RTM_CHECK_TEXT(old_clk_edge != nullptr, "old_clk_edge != nullptr");
    TDB_NODE *old_clk = old_clk_edge->get_src_node();
    RTM_CHECK_TEXT(old_clk != nullptr, "old_clk_node != nullptr");
    TDB_EDGE *old_input = get_single_clock_fanin_edge(old_clk, util);
    RTM_CHECK_TEXT(old_input != nullptr, "old_clk_edge_fanin != nullptr");
    TDB_NODE *source = old_input->get_src_node();
    RTM_CHECK_TEXT(source != nullptr, "source_clock != nullptr");
    // Read from the old clock node and placed on the copied source edge below, so that the new
    // clock node hangs on the same leaf of the clock route.
    const TDB_RE_HOP_ID hop = rtm_get_clock_node_leaf_hop(m_tdb_netlist, old_clk);
    RTM_CHECK_TEXT(hop != TDB_ILLEGAL_ID, "re_hop_id != ZGL::INVALID_ID");
    TDB_NODE *clk = add_buried_node(atom, "ce_loop.clk");
    RTM_CHECK_TEXT(clk != nullptr, "new_clk_node != nullptr");
    RTM_CHECK_TEXT(clone_edge(old_clk_edge, clk, new_reg) != nullptr, "new_clk_edge != nullptr");
    TDB_EDGE *input = clone_edge(old_input, source, clk);
    RTM_CHECK_TEXT(input != nullptr, "new_clk_edge_fanin != nullptr");
    m_tdb_netlist->override_re_hop_for_ic_edge(input, hop);
    return clk;
}

// Models clock-enable hold as an explicit loop: Q to ce_loop.d, through a middle node to
// ce_loop.q, and back into the node that drives Q. For a bypassed flip-flop the middle node is a
// register and needs the keeper's clock; otherwise it is combinational. In the bypassed case
// keeper must not be null.
void RTM_TDB_NETLIST_MGR::add_ce_loop_nodes(TDB_NODE *q, TDB_NODE *keeper, CDB_ATOM_NODE *atom)
{
    if (transforms_verbose())
        rtm_dbg_print("Add CE feedback nodes for %s", rtm_tdb_node_name(m_tdb_netlist, q).c_str());
    const bool bypassed = CUT_HIPI_UTIL::is_ff_bypassed(atom);
    TDB_NODE *reg = nullptr, *input = nullptr;
    // Done before any node is created, so an unsuitable flip-flop leaves the netlist unchanged.
    if (!find_ff_reg_and_input_nodes(q, atom, reg, input))
        return;
    TDB_NODE *d = add_buried_node(atom, "ce_loop.d");
    RTM_CHECK_TEXT(d != nullptr, "ce_d_node != nullptr");
    TDB_NODE *buried = bypassed ? add_buried_reg_node(atom, "ce_loop_dff") : add_buried_node(atom, "ce_loop.comb");
    RTM_CHECK_TEXT(buried != nullptr, "ce_buried_node != nullptr");
    TDB_NODE *cq = add_buried_node(atom, "ce_loop.q");
    RTM_CHECK_TEXT(cq != nullptr, "ce_q_node != nullptr");
    if (bypassed) {
        RTM_CHECK_TEXT(keeper != nullptr && keeper->is_reg(), "keeper_node != nullptr && keeper_node->is_reg()");
        RTM_CHECK_TEXT(buried->is_reg(), "ce_buried_node->is_reg()");
        // The new register has no clock edge of its own yet. The keeper still has one, because
        // handle_bypassed_ff removes its data edges and leaves the clock.
        RTM_CHECK_TEXT(reclock_ce_loop_register(atom, keeper, buried) != nullptr, "ce_clk_node != nullptr");
    }
    add_edge(q, d);
    TDB_EDGE *e1 = add_edge_with_delay(d, buried, RTM_CFG::RTM_CE_LOOP_BYPASS_DELAY);
    TDB_EDGE *e2 = add_edge(buried, cq);
    // Its group depends on the flip-flop: synchronous into a real register, combinational into the
    // .comb node of a bypassed one.
    TDB_EDGE *e3 = add_edge(cq, reg);
    TDB_EDGE *tco_edge = reg->fanout_edges_find_edge_with_destination(q);
    if (!tco_edge)
        RTM_INTERNAL_ERROR("can't find expected edge from %s to %s", rtm_tdb_node_name(m_tdb_netlist, reg).c_str(),
                           rtm_tdb_node_name(m_tdb_netlist, q).c_str());
    TDB_EDGE *data_edge = input->fanout_edges_find_edge_with_destination(reg);
    if (!data_edge)
        RTM_INTERNAL_ERROR("can't find expected edge from %s to %s", rtm_tdb_node_name(m_tdb_netlist, input).c_str(),
                           rtm_tdb_node_name(m_tdb_netlist, reg).c_str());
    // All three sets come from the flip-flop's existing edges: the setup and hold of its data
    // edge, the clock-to-output of the edge to Q, and the delay that the pair would have if
    // bypassed.
    MC_MICRO_DELAYS tsu, tco, bypass;
    get_ff_tsu_micro_delays(data_edge, tsu);
    get_ff_tco_micro_delays(tco_edge, tco);
    get_bypassed_edge_delays(data_edge, tco, true, bypass);
    rtm_set_tdb_edge_corner_delays(*m_corner_mgr, e3, true, tsu);
    // Must be stored before the loop below, which changes tsu in place. This edge enters the
    // flip-flop itself and so keeps the unreduced setup and hold.
    find_or_insert(m_ff_micro_delays, static_cast<uint32_t>(e3->get_id())) = tsu;
    // Takes the bypass delay off the max values and adds it to the min values. With a setup of 100
    // and a bypass of 30 the max becomes 70; with a hold of 20 and a bypass of 5 the min becomes
    // 25. The clock-to-output is replaced by the configured loop values.
    for (int k = 0; k < tsu.size(); ++k) {
        tsu[k].max_rise = mc_value_difference(tsu[k].max_rise, bypass[k].max_rise);
        tsu[k].max_fall = mc_value_difference(tsu[k].max_fall, bypass[k].max_fall);
        tsu[k].min_rise = mc_value_sum(tsu[k].min_rise, bypass[k].min_rise);
        tsu[k].min_fall = mc_value_sum(tsu[k].min_fall, bypass[k].min_fall);
        tco[k].min_rise = tco[k].min_fall = RTM_CFG::RTM_CE_LOOP_REGISTERED_MIN_TCO;
        tco[k].max_rise = tco[k].max_fall = RTM_CFG::RTM_CE_LOOP_REGISTERED_MAX_TCO;
    }
    // Saved under the edge ids in both cases, so the registered values are on record even while
    // the middle node is combinational.
    find_or_insert(m_ff_micro_delays, static_cast<uint32_t>(e1->get_id())) = tsu;
    find_or_insert(m_ff_micro_delays, static_cast<uint32_t>(e2->get_id())) = tco;
    // Set on the edges just when the loop contains a register. Otherwise the first edge keeps
    // RTM_CE_LOOP_BYPASS_DELAY and the second its zero.
    if (bypassed) {
        rtm_set_tdb_edge_corner_delays(*m_corner_mgr, e1, true, tsu);
        rtm_set_tdb_edge_corner_delays(*m_corner_mgr, e2, false, tco);
    }
    // The slot manager is told of the loop by its last node, so that node must have a counterpart
    // in the m_rnl_netlist view by now.
    RNL_NODE rnl_cq = m_rnl_netlist->get_rnl_node_of_tdb_node(cq);
    RTM_CHECK_TEXT(!rnl_cq.is_null(), "rnl_ce_q_node != nullptr");
    slot_mgr()->register_ce_loop_node(rnl_cq, atom);
}

// Inserts three nodes into the wire from Q back to one input pin. Q to pin becomes Q to qfbk.d to
// qfbk.comb to qfbk.q to pin. Here input_node is the pin that receives the feedback, while input,
// found below, is the flip-flop's own data pin, used for the delays.
void RTM_TDB_NETLIST_MGR::add_qfbk_nodes(TDB_NODE *q, TDB_NODE *input_node, CDB_ATOM_NODE *atom)
{
    if (transforms_verbose())
        rtm_dbg_print("Add QFBK feedback nodes for %s -> %s", rtm_tdb_node_name(m_tdb_netlist, q).c_str(),
                      rtm_tdb_node_name(m_tdb_netlist, input_node).c_str());
    TDB_NODE *reg = nullptr, *input = nullptr;
    if (!find_ff_reg_and_input_nodes(q, atom, reg, input))
        return;
    TDB_NODE *d = add_buried_node(atom, "qfbk.d");
    RTM_CHECK_TEXT(d != nullptr, "qfbk_d_node != nullptr");
    TDB_NODE *comb = add_buried_node(atom, "qfbk.comb");
    RTM_CHECK_TEXT(comb != nullptr, "qfbk_comb_node != nullptr");
    TDB_NODE *fq = add_buried_node(atom, "qfbk.q");
    RTM_CHECK_TEXT(fq != nullptr, "qfbk_q_node != nullptr");
    const std::vector<TDB_EDGE *> synch = transforms_synch_and_later(input_node);
    // Exactly one non-clock fan-in is needed: a second arrival would bypass the inserted nodes.
    RTM_CHECK_TEXT(synch.size() == 1, "iterm_node->deprecated_synch_edges_size() == 1");
    TDB_EDGE *es = synch.front();
    TDB_NODE *src = es->get_src_node();
    RTM_CHECK_TEXT(src != nullptr, "iterm_src != nullptr");
    // A different source is reported but tolerated. The new chain starts at src, the node that
    // really drives the pin, so the connection is preserved.
    if (src != q)
        RTM_INTERNAL_WARNING("QFBK source node not the FF Q node: %s != %s", rtm_tdb_node_name(m_tdb_netlist, q).c_str(),
                             rtm_tdb_node_name(m_tdb_netlist, src).c_str());
    add_edge(src, d);
    TDB_EDGE *e_dc = add_edge(d, comb);
    TDB_EDGE *e_cq = add_edge(comb, fq);
    // The original edge is moved, not rebuilt, and so keeps its own delay. The new edges have zero
    // delay, which leaves the total from source to pin as it was.
    move_edge_src(es, fq);
    TDB_EDGE *tco_edge = reg->fanout_edges_find_edge_with_destination(q);
    if (!tco_edge)
        RTM_INTERNAL_ERROR("can't find expected edge from %s to %s", rtm_tdb_node_name(m_tdb_netlist, reg).c_str(),
                           rtm_tdb_node_name(m_tdb_netlist, q).c_str());
    TDB_EDGE *data_edge = input->fanout_edges_find_edge_with_destination(reg);
    if (!data_edge)
        RTM_INTERNAL_ERROR("can't find expected edge from %s to %s", rtm_tdb_node_name(m_tdb_netlist, input).c_str(),
                           rtm_tdb_node_name(m_tdb_netlist, reg).c_str());
    MC_MICRO_DELAYS tco, tsu, bypass;
    rtm_get_tdb_edge_corner_delays(tco_edge, false, tco, *m_corner_mgr);
    rtm_get_tdb_edge_corner_delays(data_edge, true, tsu, *m_corner_mgr);
    get_bypassed_edge_delays(data_edge, tco, true, bypass);
    // Same arithmetic as in the enable loop: max values less the bypass delay, min values plus it.
    // The clock-to-output is kept as read, and the results are just saved, not set on the edges,
    // since the loop here is combinational.
    for (int k = 0; k < tsu.size(); ++k) {
        tsu[k].max_rise = mc_value_difference(tsu[k].max_rise, bypass[k].max_rise);
        tsu[k].max_fall = mc_value_difference(tsu[k].max_fall, bypass[k].max_fall);
        tsu[k].min_rise = mc_value_sum(tsu[k].min_rise, bypass[k].min_rise);
        tsu[k].min_fall = mc_value_sum(tsu[k].min_fall, bypass[k].min_fall);
    }
    find_or_insert(m_ff_micro_delays, static_cast<uint32_t>(e_dc->get_id())) = tsu;
    find_or_insert(m_ff_micro_delays, static_cast<uint32_t>(e_cq->get_id())) = tco;
    RNL_NODE rnl_fq = m_rnl_netlist->get_rnl_node_of_tdb_node(fq);
    RTM_CHECK_TEXT(!rnl_fq.is_null(), "rnl_qfbk_q_node != nullptr");
    RNL_NODE rnl_input = m_rnl_netlist->get_rnl_node_of_tdb_node(input_node);
    RTM_CHECK_TEXT(!rnl_input.is_null(), "rnl_iterm_node != nullptr");
    const CDB_ATOM_ITERM *iterm = input_node->get_iterm();
    RTM_CHECK_TEXT(iterm != nullptr, "iterm != nullptr");
    // The pin is passed along with the cell, because this loop belongs to one particular input and
    // not to the flip-flop as a whole.
    slot_mgr()->register_qfbk_node(rnl_fq, atom, iterm);
}

// ---------------------------------------------------------------- bypassed flip-flops and carry slots

void RTM_TDB_NETLIST_MGR::insert_bypass_node(TDB_NODE *new_node, TDB_NODE *node)
{
    // Moves the non-clock fan-ins of node to new_node, each keeping its fan-in group, then joins
    // the two with a zero-delay edge. A to Q and B to Q become A to .comb, B to .comb and .comb to
    // Q. The joining edge comes last; made earlier, it would be in the list and be moved onto its
    // own source.
    for (TDB_EDGE *e : transforms_synch_and_later(node))
        move_edge_dst(e, new_node, e->get_fanin_type());
    TDB_EDGE *e = m_tdb_netlist->create_edge_internal(
        new_node, node, node->is_reg() ? TDB_EDGE_FANIN_TYPE_SYNCH : TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
    rtm_set_tdb_edge_delay_all_corners(e, 0, *m_corner_mgr);
    if (m_rtm_netlist)
        m_rtm_netlist->create_edge_from_tdb_edge(e);
}

// Reduces a bypassed flip-flop to one combinational node in front of Q and detaches its unused
// register. Returns that register, or null if none is found, in which case the .comb node remains
// in place.
TDB_NODE *RTM_TDB_NETLIST_MGR::handle_bypassed_ff(TDB_NODE *q, CDB_ATOM_NODE *atom)
{
    auto yn = [&](int port) { return rtm_atom_input_is_connected(atom, port) ? 'Y' : 'N'; };
    rtm_dbg_print("Found bypassed ff case with %s (data %c, ena %c, sclr %c)", rtm_tdb_node_name(m_tdb_netlist, q).c_str(),
                  yn(DB_IPORT_D), yn(DB_IPORT_ENA), yn(DB_IPORT_SCLR));
    TDB_NODE *comb = add_buried_node(atom, ".comb");
    RTM_CHECK_TEXT(comb != nullptr, "ff_comb_node != nullptr");
    insert_bypass_node(comb, q);
    TDB_NODE *keeper = nullptr;
    // The pins now feed .comb, but a pin may also still feed the register. The first register
    // found among the fan-outs of those pins is the keeper.
    for (TDB_EDGE *in : fanin_list(comb, TDB_EDGE_FANIN_TYPE_ALL)) {
        const TDB_NODE *s = in->get_src_node();
        if (!s)
            continue;
        for (auto it = s->begin_fanout(); it != s->end_fanout() && !keeper; ++it)
            if ((*it)->get_dst_node() && (*it)->get_dst_node()->is_reg())
                keeper = (*it)->get_dst_node();
        if (keeper)
            break;
    }
    if (!keeper)
        return nullptr;
    // With these edges gone, the pins reach just the bypass path. Clock edges are not in the list
    // and stay, because add_ce_loop_nodes may copy the keeper's clock.
    for (TDB_EDGE *e : transforms_synch_and_later(keeper))
        remove_edge(e);
    if (!keeper->fanout_edges_empty())
        RTM_INTERNAL_WARNING("bypassed keeper has fanout: %s", rtm_tdb_node_name(m_tdb_netlist, keeper).c_str());
    // A bypassed register must not launch data. Fan-out is unexpected here, hence the warning, but
    // it is removed all the same.
    for (TDB_EDGE *e : fanout_list(keeper))
        remove_edge(e);
    return keeper;
}

// Rearranges a registered carry slot so that the keeper's data passes through the cell's data pin
// node. The keeper's data edges are moved to that node, and one new edge from it to the keeper
// carries the slot's setup and hold.
void RTM_TDB_NETLIST_MGR::handle_registered_carry_hipi(TDB_NODE *node, CDB_ATOM_NODE *atom)
{
    RTM_CHECK_TEXT(node->get_oterm() != nullptr, "carry_oterm != nullptr");
    const std::string name = atom->get_string_hpath();
    TDB_NODE *keeper = rtm_get_ff_keeper_tdb_node(atom, m_tdb_netlist);
    if (!keeper) {
        RTM_INTERNAL_WARNING("Cannot find keeper for registered Carry HIPI: %s", name.c_str());
        return;
    }
    const CDB_ATOM_ITERM *datain = atom->get_input_term_by_type(DB_IPORT_D);
    if (!datain) {
        RTM_INTERNAL_WARNING("Cannot find datain for registered Carry HIPI: %s", name.c_str());
        return;
    }
    TDB_NODE *d_node = m_tdb_netlist->get_tdb_node_from_iterm(datain);
    // In this mode the pin node is expected to be missing and is created; an existing one is
    // reported and reused. In the other mode it must exist already.
    if (m_is_fm) {
        if (d_node)
            RTM_INTERNAL_WARNING("Found |d node for registered Carry HIPI: %s", name.c_str());
        else
            d_node = add_buried_node(atom, ".d");
    }
    if (!d_node) {
        RTM_INTERNAL_WARNING("Cannot find |d node for registered Carry HIPI: %s", name.c_str());
        return;
    }
    // Clears the way for the single edge to the keeper that is added at the end.
    for (TDB_EDGE *e : fanout_list(d_node))
        remove_edge(e);
    const CDB_ATOM_OTERM *source = datain->get_source(CDB_TRAVERSE_HIER);
    if (!source) {
        RTM_INTERNAL_WARNING("Cannot find source oterm for registered Carry HIPI: %s", name.c_str());
        return;
    }
    TDB_NODE *cout = m_tdb_netlist->get_tdb_node_from_oterm(source);
    if (!cout) {
        RTM_INTERNAL_WARNING("Cannot find source |cout node for registered Carry HIPI: %s", name.c_str());
        return;
    }
    const size_t expected = m_is_nd ? 1 : 0;
    // A different count is reported, but the edges are removed below regardless.
    if (cout->fanout_edges_size() != expected)
        RTM_INTERNAL_WARNING("Fanout from source cout (%s) is %lu (not %u) for registered Carry HIPI: %s",
                             rtm_tdb_node_name(m_tdb_netlist, cout).c_str(), static_cast<unsigned long>(cout->fanout_edges_size()),
                             static_cast<unsigned>(expected), name.c_str());
    for (TDB_EDGE *e : fanout_list(cout))
        remove_edge(e);
    for (TDB_EDGE *e : fanin_list(cout, TDB_EDGE_FANIN_TYPE_ALL))
        remove_edge(e);
    // Taken before the new synchronous edge exists, so that edge is not among those moved. The
    // keeper's clock edge is left out and stays where it is. The cell's location is valid, as the
    // caller has tested it.
    const std::vector<TDB_EDGE *> data = transforms_synch_and_later(keeper);
    const MC_MICRO_DELAYS &slot =
        m_delay_model->get_gid_th_tsu_delays(static_cast<DEV_GLOBAL_ID>(atom->get_location_index()));
    for (TDB_EDGE *e : data) {
        move_edge_dst(e, d_node, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
        MC_MICRO_DELAYS s;
        // Read as setup and hold, because that is what the edge carried into the register. It is
        // written back below as a plain delay, since the edge now ends at a combinational node.
        rtm_get_tdb_edge_corner_delays(e, true, s, *m_corner_mgr);
        // Splits the old value between the two edges so that the sum is unchanged: 100 with a slot
        // value of 40 leaves 60 on the moved edge, and 40 goes on the new one.
        for (int k = 0; k < s.size(); ++k) {
            s[k].max_rise = mc_value_difference(s[k].max_rise, slot[k].max_rise);
            s[k].max_fall = mc_value_difference(s[k].max_fall, slot[k].max_fall);
            // The minimum values lose the slot's minimum values the same way.
            s[k].min_rise = mc_value_difference(s[k].min_rise, slot[k].min_rise);
            s[k].min_fall = mc_value_difference(s[k].min_fall, slot[k].min_fall);
        }
        // A slot value above the edge's own gives a negative rest, for example 30 less 40, which
        // is clamped and reported. With fake FDI delays just the limited debug line appears; with
        // real ones a warning follows as well.
        if (mc_clamp_negative(s)) {
            const std::string line = "Found negative delays for edge " + rtm_tdb_node_name(m_tdb_netlist, e->get_src_node()) +
                                     " -> " + rtm_tdb_node_name(m_tdb_netlist, e->get_dst_node());
            limited_debug(s_negative_counter, __FILE__, __LINE__, line);
            if (!m_delay_model->uses_fake_fdi())
                RTM_INTERNAL_WARNING("%s", line.c_str());
        }
        rtm_set_tdb_edge_corner_delays(*m_corner_mgr, e, false, s);
    }
    TDB_EDGE *synch = add_synch_edge(d_node, keeper);
    RTM_CHECK_TEXT(synch != nullptr, "new_synch_edge != nullptr");
    rtm_set_tdb_edge_corner_delays(*m_corner_mgr, synch, true, slot);
    // The new data edge is the register's data edge from now on: its setup and hold go into the
    // flip-flop delays saved before the transforms, as the old one's did, so that a slot
    // conversion that bypasses the register (a retime that moves it away) finds them.
    save_edge_delays(synch, true, true);
}

// Saves a register's clock-to-output and its setup and hold. For a bypassed flip-flop it reads
// them through the pin-to-Q edges, so it expects these to be direct, as they are before
// handle_bypassed_ff puts the .comb node between.
void RTM_TDB_NETLIST_MGR::save_ff_reg_delays(TDB_NODE *r)
{
    RTM_CHECK_TEXT(r != nullptr && r->is_reg(), "tdb_node->is_reg()");
    const CDB_ATOM_NODE *atom = tdb_get_atom_from_node(r, m_tdb_netlist);
    RTM_CHECK_TEXT(atom != nullptr, "atom != nullptr");
    const bool bypassed = CUT_HIPI_UTIL::is_ff_bypassed(atom);
    const CDB_ATOM_OTERM *reg_out = atom->get_output_term_by_type(DB_OPORT_REG_OUT);
    TDB_NODE *q = reg_out ? m_tdb_netlist->get_tdb_node_from_oterm(reg_out) : nullptr;
    if (bypassed) {
        // If nothing uses Q, there is no bypass edge to read delays from, and the function returns
        // without saving anything.
        if (reg_out && cdb_is_connected(reg_out, CDB_TRAVERSE_HIER) && q) {
            if (!r->fanout_edges_empty())
                RTM_INTERNAL_WARNING("bypassed FF reg has fanout: %s", rtm_tdb_node_name(m_tdb_netlist, r).c_str());
        } else {
            rtm_dbg_print("Found bypassed FF with no fanout: %s", rtm_tdb_node_name(m_tdb_netlist, r).c_str());
            return;
        }
    } else {
        for (TDB_EDGE *e : fanout_list(r)) {
            RTM_CHECK_TEXT(e != nullptr, "tdb_edge != nullptr");
            save_edge_delays(e, false, true);
        }
    }
    for (TDB_EDGE *d : fanin_list(r, TDB_EDGE_FANIN_TYPE_SYNCH)) {
        // The edge to read the delays from. For an enabled flip-flop this is the register's data
        // edge itself; for a bypassed one it is the pin's other fan-out, which leads to Q.
        TDB_EDGE *a = d;
        if (bypassed) {
            TDB_NODE *src = d->get_src_node();
            // The two expected fan-outs are the register and Q. With another count the first edge
            // other than d is still taken, and if there is none, d itself stays selected.
            if (src->fanout_edges_size() != 2)
                RTM_INTERNAL_WARNING("bypassed FF reg input node does not have two fanout: %s (%lu)",
                                     rtm_tdb_node_name(m_tdb_netlist, src).c_str(),
                                     static_cast<unsigned long>(src->fanout_edges_size()));
            for (TDB_EDGE *o : fanout_list(src))
                if (o != d) {
                    a = o;
                    break;
                }
            if (a->get_dst_node() != q)
                RTM_INTERNAL_WARNING("expected bypassed edge from %s does not feed oterm node: %s != %s",
                                     rtm_tdb_node_name(m_tdb_netlist, src).c_str(), rtm_tdb_node_name(m_tdb_netlist, a->get_dst_node()).c_str(),
                                     rtm_tdb_node_name(m_tdb_netlist, q).c_str());
        }
        // Both edges are passed: a is the one whose delays are read, and d is the register's data
        // edge that they concern.
        save_edge_delays(a, true, true, d);
    }
}
