// Chip-generation clock-legality check: the clocks of registers in slots, placed into the host's
// slot-legality manager; clock changes through retiming pinned back; free flip-flops of one LAB
// kept on one clock; the manager's conflicts converted to slot ids and victimized.
#include "restrictions/rtm_clock_legality_check_px7.h"

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "device/rtm_clock_map.h"
#include "graphs/rtm_constraint_graph.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_misc.h"
#include "solver/rtm_retiming_solution.h"

namespace {

// Records at construction which clock each slot had, which registers occupy which routing
// locations and which clock each LAB uses, then judges every solution against those records. For a
// solution it walks the registers: clocks of newly used routing slots go to the legality manager,
// free flip-flops are matched against their LAB's clock, and other registers are compared with the
// recorded clock. Checking then turns the manager's conflicts into slot ids for the victim
// selection of the base class. The changed flag ties the steps together: populating resets it,
// added constraints and conflicts set it, and the check returns it, so populating must come first.
bool px7_rtm_debug_on() { return MSG_D::debug_messages_enabled() && MSG_D("RTM", 2).is_enabled(); }

const char *inversion_text(bool inverted) { return inverted ? "INVERTED" : "NON-INVERTED"; }

// Recorded clocks may lack a term, so messages need a printable text for null.
std::string oterm_name(const CDB_ATOM_OTERM *oterm) { return oterm ? oterm->get_string_hpath() : "<null>"; }

// Node flags of a register, a latch or a port: a keeper of its own.
constexpr uint32_t k_keeper_flags = 0x1c000;

} // namespace

// The slot clocks are recorded once, here, and serve as the original for each later run. Building
// the object after registers have moved would make the moved clocks look original.
RTM_CLOCK_LEGALITY_CHECK_PX7::RTM_CLOCK_LEGALITY_CHECK_PX7(RTM_CONSTRAINT_GRAPH *constraint_graph,
                                                           const RTM_DUAL_GRAPH *dual_graph,
                                                           const RTM_HIPI_SLOT_MGR *hipi_slot_mgr,
                                                           const CDB_CHIP_DB_ENTRY *chip_db_entry,
                                                           const DYGR_DIE_INFO *die_info)
    : RTM_CLOCK_LEGALITY_CHECK(constraint_graph, dual_graph, hipi_slot_mgr), m_lchip_hipi_mgr(chip_db_entry),
      m_die_info(die_info)
{
    GEN_PROFILER profiler("RTM", "RTM_CLOCK_LEGALITY_CHECK_PX7");
    build_re_gid_hash(chip_db_entry);
    build_slot_clock_hash();
}

RTM_CLOCK_LEGALITY_CHECK_PX7::~RTM_CLOCK_LEGALITY_CHECK_PX7() = default;

// Without die information this returns false and leaves x and y as the caller set them.
bool RTM_CLOCK_LEGALITY_CHECK_PX7::location_xy(DEV_GLOBAL_ID gid, int &x, int &y) const
{
    if (m_die_info)
        return m_die_info->get_gid_xy(gid, x, y);
    return false;
}

// Fills two maps in one walk over the atoms: LAB position to clock, and location index to routing
// register. Without a chip database entry or netlist both stay empty.
void RTM_CLOCK_LEGALITY_CHECK_PX7::build_re_gid_hash(const CDB_CHIP_DB_ENTRY *chip_db_entry)
{
    GEN_PROFILER profiler("RTM", "build re gid hash");
    const CDB_ATOM_NETLIST *atoms = chip_db_entry ? chip_db_entry->get_atom_netlist() : nullptr;
    if (!atoms)
        return;
    const bool free_ff_after_lut = RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT;
    for (CDB_ATOM_NODE *atom : atoms->nodes(CDB_TRAVERSE_HIER_WITH_BOXES)) {
        // LAB clocks matter only when free flip-flops may be used, so the map stays empty when
        // that option is off.
        if (free_ff_after_lut && rtm_atom_is_lab_ff(atom)) {
            const CDB_ATOM_ITERM *clk = atom->get_input_term_by_type(DB_IPORT_CLK);
            CDB_ATOM_OTERM *src = clk ? clk->get_source(CDB_TRAVERSE_HIER) : nullptr;
            int x = 0, y = 0;
            if (src && atom->is_placed() &&
                location_xy(static_cast<DEV_GLOBAL_ID>(atom->get_location_index()), x, y)) {
                // LAB clocks are compared by pointer, so the term passes through the same resolver
                // here as in populate_clock_map; otherwise one clock could appear as two different
                // terms.
                const CDB_ATOM_OTERM *phys_clk_oterm = rtm_resolve_hier_oterm(src);
                RTM_ASSERT(phys_clk_oterm);
                const std::pair<int, int> xy{x, y};
                // The first flip-flop found at a position sets its clock and later ones must
                // agree. If one at (4, 7) uses clkA, a second at (4, 7) using clkB fails the
                // check.
                auto found = m_lab_clock_map.find(xy);
                if (found == m_lab_clock_map.end())
                    m_lab_clock_map.insert(xy, phys_clk_oterm);
                else
                    RTM_CHECK_TEXT(found->second == phys_clk_oterm, "m_lab_clock_map[xy] == phys_clk_oterm");
            }
        }
        // Independent of the free flip-flop option. The key is the location index cast as in the
        // lookups by gid, so both sides must keep the same cast.
        if (atom->is_placed() && CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(atom))
            m_hipi_reg_by_gid.insert(static_cast<uint32_t>(atom->get_location_index()), atom);
    }
}

// Walks the dual graph's edges instead of all nodes, so only slots that retiming can reach get a
// record. The key is the anchor's node id, which is also the slot id.
void RTM_CLOCK_LEGALITY_CHECK_PX7::build_slot_clock_hash()
{
    GEN_PROFILER profiler("RTM", "build slot/clock-invert hash");
    const RTM_HIPI_SLOT_MGR &mgr = *m_hipi_slot_mgr;
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
    const TDB_NETLIST *tdb = mgr.get_tdb_netlist();
    // The clock of a register's host node: its first clock edge.
    auto clock_of_register = [&](const TDB_NODE *tdb_node, RTM_SLOT_CLOCK &out) {
        // The clock edges run to the end of the fan-in, so meeting end_fanin at once means the
        // register has no clock edge.
        auto it = tdb_node->begin_clock_edges();
        if (it == tdb_node->end_fanin())
            return false;
        const TDB_EDGE *edge = *it;
        out.clock_oterm = get_clock_source_oterm(edge->get_src_node(), &m_hipi_util);
        // Any result other than not inverted counts as inverted. populate_clock_map applies the
        // same test; if the two differed, an untouched register would seem to have changed its
        // clock.
        out.inverted = rtm_is_clock_path_inverted(edge, tdb, &m_hipi_util, false) != RTM_CLOCK_NOT_INVERTED;
        return true;
    };
    for (const RDG_EDGE &edge : m_dual_graph->get_edges()) {
        // Edges without a usable slot give an id outside the node range and are dropped before the
        // node lookup.
        const int32_t slot_id = static_cast<int32_t>(edge.get_hipi_slot_id());
        if (slot_id < 0 || slot_id >= view.get_node_count())
            continue;
        const RNL_NODE anchor = view.get_node(slot_id);
        if (anchor.is_null() || !mgr.is_node_anchor_site(anchor))
            continue;
        const RTM_HIPI_SLOT slot = mgr.make_slot(anchor);
        RTM_SLOT_CLOCK clock;
        bool found = false;
        // A node without these flags is not a register itself, so its clock has to be found
        // through the atom or through the keeper site.
        if ((anchor.get_flags() & k_keeper_flags) == 0) {
            if (slot.get_type() == RTM_NODE_TYPE_FF && !slot.is_ce_loop_or_qfbk_ff()) {
                RTM_CHECK_TEXT(slot.is_rtm_invariant_oterm(), "is_rtm_invariant_oterm()");
                const CDB_ATOM_NODE *atom = slot.get_atom_node(mgr);
                const CDB_ATOM_ITERM *clk = atom ? atom->get_input_term_by_type(DB_IPORT_CLK) : nullptr;
                // A bypassed flip-flop still has a clock pin, and that pin gives the clock and
                // polarity for its slot. This source is tried first; the keeper below is used only
                // if it yields nothing.
                if (atom && atom->is_ff() && CUT_HIPI_UTIL::is_ff_bypassed(atom) && clk) {
                    clock.clock_oterm = clk->get_source(CDB_TRAVERSE_HIER);
                    clock.inverted = clk->is_inverted();
                    found = true;
                }
            }
            // A register site anchored away from its register (a flip-flop at its output, a
            // pre-placed routing register at its routing element): the register's own clock.
            if (!found && slot.get_type() != RTM_NODE_TYPE_FREE_FF) {
                const RNL_NODE keeper = mgr.get_keeper_site_of_anchor(anchor);
                // A null keeper must be caught before the view is asked for its timing node.
                const TDB_NODE *keeper_tdb = keeper.is_null() ? nullptr : view.get_tdb_node(keeper);
                if (keeper_tdb && keeper.is_reg_or_latch())
                    found = clock_of_register(keeper_tdb, clock);
            }
        } else {
            // The anchor is its own keeper here, so its timing node must exist and supplies the
            // clock directly.
            const TDB_NODE *tdb_node = view.get_tdb_node(anchor);
            RTM_ASSERT(tdb_node != nullptr);
            found = clock_of_register(tdb_node, clock);
        }
        if (found)
            m_slot_clock_map.insert(static_cast<uint32_t>(slot_id), clock); // the first record stays
    }
}

// Visits each keeper site of the netlist and sorts its register by slot type: place it in the
// manager, match it with its LAB, or compare it with the recorded clock. Constraints may be added
// already in this step, before any conflict is asked for.
void RTM_CLOCK_LEGALITY_CHECK_PX7::populate_clock_map(const RTM_RETIMING_SOLUTION &solution)
{
    GEN_PROFILER profiler("RTM", "populate_clock_map");
    GEN_PROFILER inner("RTM", "do_populate_clock_map");
    const bool verbose = RTM_CFG::RTM_CLOCK_COUNT_RESTRICTIONS_VERBOSE;
    const bool extra_verbose = RTM_CFG::RTM_CLOCK_COUNT_RESTRICTIONS_EXTRA_VERBOSE;
    rtm_clock_legality_print(verbose, "populate clock map");
    // The manager outlives a single run, so placements of the previous solution are removed first;
    // otherwise their clocks would count towards this solution's overuse.
    m_lchip_hipi_mgr.unplace_all();
    m_lchip_hipi_mgr.initialize(true, false, false);
    // Works on a copy, so a LAB claimed by a free flip-flop in this solution is unclaimed again in
    // the next, while the clocks recorded at construction remain.
    ZTL_HASH_LITE<std::pair<int, int>, const CDB_ATOM_OTERM *> lab_clocks = m_lab_clock_map;
    // Must be reset before the loop, since the steps inside it set the flag.
    m_changed = false;

    const RTM_HIPI_SLOT_MGR &mgr = *m_hipi_slot_mgr;
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
    const TDB_NETLIST *tdb = mgr.get_tdb_netlist();
    const int num_nodes = view.get_node_count();
    for (int id = 0; id < num_nodes; ++id) {
        const RNL_NODE node = view.get_node(id);
        if (node.is_null() || !mgr.is_node_keeper_site(node))
            continue;
        const RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(node, mgr);
        const RTM_NODE_TYPE type = slot.get_type();
        const bool is_reg = node.is_reg();
        std::string node_name;
        if (extra_verbose) {
            node_name = rnl_node_name(node, view);
            rtm_clock_legality_print(true, "    Checking %s type=%s is_reg=%c", node_name.c_str(),
                                     RTM_NODE_TYPE_name(type), is_reg ? 'Y' : 'N');
        }
        // A constraint needs a dual graph edge to act on, so a site without one is left out before
        // any clock work.
        if (m_dual_graph->get_rdg_edge_id_of_slot_id(slot.get_id()) == RDG_INVALID_EDGE_ID) {
            rtm_clock_legality_print(extra_verbose, "        Not in dual graph");
            continue;
        }
        // Outside extra-verbose mode the name is built only now, which spares that work for the
        // sites skipped above.
        if (node_name.empty())
            node_name = rnl_node_name(node, view);

        // A site without a register uses no clock, so nothing is placed or constrained; these
        // branches only report atoms whose state does not match the empty site.
        if (!is_reg) {
            if (type == RTM_NODE_TYPE_RE) {
                auto it = m_hipi_reg_by_gid.find(static_cast<uint32_t>(slot.get_gid()));
                if (it != m_hipi_reg_by_gid.end())
                    rtm_clock_legality_print(extra_verbose, "        Should be unplacing hipi atom %s",
                                             it->second->get_string_hpath().c_str());
            } else if (type == RTM_NODE_TYPE_FF) {
                const CDB_ATOM_NODE *atom = slot.get_atom_node(mgr);
                RTM_ASSERT(atom);
                if (CUT_HIPI_UTIL::is_ff_enabled(atom))
                    rtm_clock_legality_print(extra_verbose, "        Should be unplacing bypassed ff atom %s",
                                             atom->get_string_hpath().c_str());
            } else if (type == RTM_NODE_TYPE_BURIED) {
                const CDB_ATOM_NODE *atom = slot.get_atom_node(mgr);
                RTM_ASSERT(atom);
                // A buried site is expected to be empty only for a bypassed flip-flop; an enabled
                // one, or an atom that is no flip-flop, is reported.
                if (!atom->is_ff() || CUT_HIPI_UTIL::is_ff_enabled(atom))
                    RTM_INTERNAL_WARNING("Buried node %s is not registered", node_name.c_str());
            }
            continue;
        }

        const TDB_NODE *tdb_node = view.get_tdb_node(node);
        if (!tdb_node)
            continue;
        // Kept across all clock edges of one register: several edges may lead to the same clock,
        // but two different sources are an error.
        const CDB_ATOM_OTERM *seen_clock = nullptr;
        for (auto it = tdb_node->begin_clock_edges(); it != tdb_node->end_fanin(); ++it) {
            const TDB_EDGE *clk_edge = *it;
            const TDB_NODE *clk_node = clk_edge->get_src_node();
            RTM_ASSERT(clk_node != nullptr);
            const CDB_ATOM_OTERM *clock = get_clock_source_oterm(clk_node, &m_hipi_util);
            // An edge whose source term cannot be determined is ignored and does not take part in
            // the comparison.
            if (!clock)
                continue;
            if (seen_clock && seen_clock != clock)
                RTM_INTERNAL_ERROR("Have multiple different clocks connected to tdb node %s: %s and %s",
                                   node_name.c_str(), oterm_name(seen_clock).c_str(), oterm_name(clock).c_str());
            seen_clock = clock;
            const bool inverted =
                rtm_is_clock_path_inverted(clk_edge, tdb, &m_hipi_util, false) != RTM_CLOCK_NOT_INVERTED;
            // This slot serves only to look up the recorded clock; a resulting constraint is still
            // put on the keeper's own slot.
            const RTM_HIPI_SLOT placement_slot =
                slot.is_ce_loop_or_qfbk_ff() ? mgr.get_ff_atom_slot(slot.get_atom_node(mgr)) : slot;
            switch (type) {
            case RTM_NODE_TYPE_RE: {
                const DEV_GLOBAL_ID gid = slot.get_gid();
                // The netlist already has a register at this location, so its clock is compared
                // with the record instead of being placed as a new one.
                if (m_hipi_reg_by_gid.find(static_cast<uint32_t>(gid)) != m_hipi_reg_by_gid.end()) {
                    clock_change_step(node, slot, placement_slot, clock, inverted, solution);
                    break;
                }
                rtm_clock_legality_print(extra_verbose, "        Adding RE clock %s [%s]", oterm_name(clock).c_str(),
                                         inversion_text(inverted));
                // The resolver takes a non-const term, hence the cast. The resolved term, not the
                // one found on the edge, is what the manager receives.
                const CDB_ATOM_OTERM *phys_clk_oterm = rtm_resolve_hier_oterm(const_cast<CDB_ATOM_OTERM *>(clock));
                RTM_ASSERT(phys_clk_oterm);
                m_lchip_hipi_mgr.place(gid, phys_clk_oterm, inverted, true);
                break;
            }
            case RTM_NODE_TYPE_FREE_FF: {
                rtm_clock_legality_print(extra_verbose && px7_rtm_debug_on(), "        Adding FREE_FF clock %s [%s]",
                                         oterm_name(clock).c_str(), inversion_text(inverted));
                const CDB_ATOM_OTERM *phys_clk_oterm = rtm_resolve_hier_oterm(const_cast<CDB_ATOM_OTERM *>(clock));
                RTM_ASSERT(phys_clk_oterm);
                const DEV_GLOBAL_ID gid = slot.get_location_id(mgr);
                RTM_ASSERT(gid != DEV_ILLEGAL_GLOBAL_ID);
                int x = 0, y = 0;
                location_xy(gid, x, y);
                const std::pair<int, int> xy{x, y};
                // Suppose the LAB at (4, 7) is recorded with clkA: a free flip-flop on clkA
                // passes, one on clkB has its slot made a bridge. In a LAB without a clock the
                // first free flip-flop, in node order, claims it and the later ones must match.
                auto found = lab_clocks.find(xy);
                if (found == lab_clocks.end()) {
                    lab_clocks.insert(xy, phys_clk_oterm);
                } else if (found->second != phys_clk_oterm) {
                    rtm_clock_legality_print(verbose && px7_rtm_debug_on(), "        Conflict for FREE_FF clock %s [%s]",
                                             oterm_name(clock).c_str(), inversion_text(inverted));
                    make_slot_bridge(slot);
                }
                break;
            }
            case RTM_NODE_TYPE_FF: {
                const CDB_ATOM_NODE *atom = slot.get_atom_node(mgr);
                if (atom && atom->is_ff() && CUT_HIPI_UTIL::is_ff_bypassed(atom)) {
                    rtm_clock_legality_print(verbose && px7_rtm_debug_on(), "Found bypassed FF %s",
                                             atom->get_string_hpath().c_str());
                    // Without a clock pin there was no original clock to record from the atom, so
                    // the register is reported and not compared.
                    if (!atom->get_input_term_by_type(DB_IPORT_CLK)) {
                        RTM_INTERNAL_WARNING("Unsupported bypassed FF %s with no clock on entry to retimer",
                                             atom->get_string_hpath().c_str());
                        break;
                    }
                }
                // Such flip-flops are exempt from clock pinning, so no constraint results from
                // them.
                if (slot.is_ce_loop_or_qfbk_ff())
                    break;
                clock_change_step(node, slot, placement_slot, clock, inverted, solution);
                break;
            }
            default:
                // Register types without a case of their own are held to their recorded clock as
                // well.
                clock_change_step(node, slot, placement_slot, clock, inverted, solution);
                break;
            }
        }
    }
}

void RTM_CLOCK_LEGALITY_CHECK_PX7::clock_change_step(RNL_NODE node, const RTM_HIPI_SLOT &keeper_slot,
                                                     const RTM_HIPI_SLOT &placement_slot, const CDB_ATOM_OTERM *clock,
                                                     bool inverted, const RTM_RETIMING_SOLUTION &solution)
{
    // A change is not fatal here: it is answered with a constraint, so that the next solution can
    // avoid it.
    if (has_source_clock_changed(node, placement_slot, clock, inverted, false))
        add_clock_change_bounded_constraint(node, keeper_slot, solution);
}

// Both the term and the polarity must match: the same clock with the opposite inversion counts as
// a change. With fatal set, a mismatch against a record raises an internal error.
bool RTM_CLOCK_LEGALITY_CHECK_PX7::has_source_clock_changed(RNL_NODE node, const RTM_HIPI_SLOT &slot,
                                                            const CDB_ATOM_OTERM *clock, bool inverted,
                                                            bool fatal) const
{
    const std::string name = rnl_node_name(node, *m_hipi_slot_mgr->get_rnl_netlist());
    auto it = m_slot_clock_map.find(static_cast<uint32_t>(slot.get_id()));
    // A missing record is treated as a change. The caller then adds a constraint, which is the
    // cautious answer when nothing proves the clock unchanged.
    if (it == m_slot_clock_map.end()) {
        RTM_INTERNAL_WARNING("No original clock when checking clock change for %s", name.c_str());
        return true;
    }
    const RTM_SLOT_CLOCK &orig = it->second;
    if (orig.clock_oterm == clock && orig.inverted == inverted)
        return false;
    rtm_clock_legality_print(RTM_CFG::RTM_CLOCK_COUNT_RESTRICTIONS_VERBOSE,
                             "Source clock for %s has changed clock due to retiming: Orig %s [%s] != %s [%s]",
                             name.c_str(), oterm_name(orig.clock_oterm).c_str(),
                             orig.inverted ? "INVERTED" : "NON_INVERTED", oterm_name(clock).c_str(),
                             inverted ? "INVERTED" : "NON_INVERTED");
    if (fatal)
        RTM_INTERNAL_ERROR("Unexpected change of clock");
    return true;
}

// Equal nonzero retiming values at both ends leave the edge's register count as it was although
// registers moved across it. The slot can therefore hold a different register with another clock,
// and the bound restrains that movement.
bool RTM_CLOCK_LEGALITY_CHECK_PX7::add_clock_change_bounded_constraint(RNL_NODE node, const RTM_HIPI_SLOT &slot,
                                                                       const RTM_RETIMING_SOLUTION &solution)
{
    const RDG_EDGE_ID edge_id = m_dual_graph->get_rdg_edge_id_of_slot_id(slot.get_id());
    // The edge is dereferenced next, so an invalid id has to stop here; populate_clock_map has
    // already skipped slots without an edge.
    RTM_CHECK_TEXT(m_dual_graph->is_valid_edge_id(edge_id), "is_valid_edge_id(edge_id)");
    const RDG_EDGE &edge = m_dual_graph->get_edge_const(edge_id);
    const RDG_NODE_ID u = edge.get_src_node_id();
    const RDG_NODE_ID v = edge.get_dst_node_id();
    const int32_t a = solution[static_cast<size_t>(u)];
    const int32_t b = solution[static_cast<size_t>(v)];
    const std::string name = rnl_node_name(node, *m_hipi_slot_mgr->get_rnl_netlist());
    // Only a warning: with values 2 and 1 the constraint is still added, chosen from the source
    // value alone.
    if (!(a == b && a != 0))
        RTM_INTERNAL_WARNING("unexpected rval: src=%d dst=%d for %s", a, b, name.c_str());
    // With both values at 2, the source node gets an upper bound and rval -1. With both at -1, the
    // destination node gets a lower bound and rval 1. A source value of 0 also takes the second
    // path.
    const bool upper = a > 0;
    const RDG_NODE_ID bounded = upper ? u : v;
    const int32_t rval = upper ? -1 : 1;
    const bool added = m_constraint_graph->add_bounded_constraint(bounded, upper, rval, edge_id, edge_id) == 1;
    rtm_clock_legality_print(RTM_CFG::RTM_CLOCK_COUNT_RESTRICTIONS_VERBOSE,
                             "Adding bounded constraint for %s: rdg_node_id %d, upper_bound %c, rval %d", name.c_str(),
                             bounded, upper ? 'Y' : 'N', rval);
    // Set even when the graph reports nothing added, because the clock change itself makes this
    // solution illegal.
    m_changed = true;
    return added;
}

void RTM_CLOCK_LEGALITY_CHECK_PX7::make_slot_bridge(const RTM_HIPI_SLOT &slot)
{
    rtm_clock_legality_print(RTM_CFG::RTM_CLOCK_COUNT_RESTRICTIONS_VERBOSE && px7_rtm_debug_on(), "Making SLOT %s a bridge",
                             slot.get_string(*m_hipi_slot_mgr).c_str());
    // Applies the same restriction as the victim selection, but at once and for a single slot,
    // without its tests on the edge.
    m_constraint_graph->add_slot_restriction_constraint(slot.get_id(), slot.get_id(), RBF_EDGE::RESTRICT_SLOT_USE, 1, 0);
    // Without this the check could return false although a new constraint awaits the next
    // iteration.
    m_changed = true;
}

// The solution itself is not needed, since the manager already holds its clocks;
// populate_clock_map must therefore have run for the same solution.
bool RTM_CLOCK_LEGALITY_CHECK_PX7::check_and_fix_clocks(const RTM_RETIMING_SOLUTION &)
{
    const std::vector<LCHIP_HIPI_CONFLICT> conflicts = m_lchip_hipi_mgr.get_illegal_hipi_re_gids();
    if (!conflicts.empty()) {
        // Set before the fixes and whatever they achieve: even if no clock can be victimized, the
        // overuse remains and the solution must not pass.
        m_changed = true;
        for (const LCHIP_HIPI_CONFLICT &conflict : conflicts)
            fix_clock_conflict(convert_conflict(conflict));
    }
    // Also true without any conflict, when populating pinned a clock change or made a free
    // flip-flop's slot a bridge.
    return m_changed;
}

// Keeps the order of groups and locations and yields exactly one slot id per location, so the list
// lengths used to rank victims equal the manager's counts.
RTM_CLOCK_CONFLICT RTM_CLOCK_LEGALITY_CHECK_PX7::convert_conflict(const LCHIP_HIPI_CONFLICT &conflict) const
{
    const RTM_HIPI_SLOT_MGR &mgr = *m_hipi_slot_mgr;
    const RTM_RNL_NETLIST &view = *mgr.get_rnl_netlist();
    const TDB_NETLIST *tdb = mgr.get_tdb_netlist();
    RTM_CLOCK_CONFLICT out;
    out.overused_type = conflict.type;
    out.num_victims = conflict.num_to_remove;
    for (const LCHIP_HIPI_CONFLICT::GROUP &group : conflict.groups) {
        RTM_CLOCK_CONFLICT_ENTRY entry;
        entry.clock.clock_oterm = group.clock;
        entry.clock.inverted = group.inverted;
        for (uint32_t gid : group.gids) {
            // Stays invalid unless one of the two lookups below succeeds.
            int32_t slot_id = RTM_HIPI_SLOT::INVALID_SLOT_ID;
            const RNL_NODE node = mgr.get_node_of_gid(gid);
            // In the direct case the location's own node is an anchor, and its node id is the slot
            // id.
            if (!node.is_null() && mgr.is_node_anchor_site(node)) {
                slot_id = node.get_id();
            } else if (const CDB_ATOM_NODE *atom = mgr.find_pre_placed_atom(gid);
                       atom && rtm_atom_is_lab_or_hipi_ff(atom) && tdb) {
                // The register's single fan-in into its output: the keeper whose anchor is the slot.
                const CDB_ATOM_OTERM *oterm = atom->get_output_term_by_type(DB_OPORT_REG_OUT);
                const TDB_NODE *out_node = oterm ? tdb->get_tdb_node_from_oterm(oterm) : nullptr;
                if (out_node) {
                    // A register node is followed through its synchronous edges only, so other
                    // fan-in cannot disturb the count below; any other node is judged by all its
                    // edges.
                    const uint32_t kind = out_node->is_reg() ? TDB_EDGE_FANIN_TYPE_SYNCH : TDB_EDGE_FANIN_TYPE_ALL;
                    // With no edge or with several there is no single keeper to name, so the id
                    // stays invalid.
                    if (out_node->fanin_edges_size(kind) == 1) {
                        const RNL_NODE src = view.get_rnl_node_of_tdb_node((*out_node->begin_fanin(kind))->get_src_node());
                        // The anchor is tested for null before its id is requested, as not every
                        // keeper need have one.
                        if (!src.is_null() && mgr.is_node_keeper_site(src) &&
                            !mgr.get_anchor_of_keeper_site(src).is_null())
                            slot_id = mgr.get_anchor_id_of_keeper(src);
                    }
                }
            }
            if (slot_id == RTM_HIPI_SLOT::INVALID_SLOT_ID)
                rtm_clock_legality_print(RTM_CFG::RTM_CLOCK_COUNT_RESTRICTIONS_VERBOSE, "WARNING: No node for gid %u",
                                         gid);
            // An unidentified location is kept in the list on purpose: dropping it would let the
            // clock count as victimized while one of its registers stayed in the region.
            entry.illegal_hipi_slots.push_back(slot_id);
        }
        out.illegal_hipi_slots.push_back(std::move(entry));
    }
    return out;
}
