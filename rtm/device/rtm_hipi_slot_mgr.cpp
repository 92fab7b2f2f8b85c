// Slot manager: node kinds, the anchor/keeper links, the atom and pseudo-node maps.
#include "device/rtm_hipi_slot_mgr.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/spin_mutex.h>
#include <tbb/task_arena.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "device/rtm_node_capacity.h"
#include "restrictions/rtm_partition_crossing.h"
#include "core/rtm_assert.h"
#include "device/rtm_device_element.h"
#include "device/rtm_dygr.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_netlist.h"

// The initializer list reads the view before the body checks it, so a null view gives a null
// timing netlist there and then fails the named check instead of being dereferenced. The timing
// netlist taken here is replaced by the one passed to initialize_rtm_hipi_slot_info.
RTM_HIPI_SLOT_MGR::RTM_HIPI_SLOT_MGR(const RTM_RNL_NETLIST *view, bool early_rtm, RTM_NETLIST *rtm,
                                     const RTM_FREE_FF_MAP *free_ff_map, const RTM_DYGR *dygr,
                                     const RTM_PARTITION_CROSSING_REGISTERS *pcr)
    : m_tdb_netlist(view ? view->get_tdb_netlist() : nullptr), m_rtm_netlist(rtm), m_view(view), m_dygr(dygr), m_pcr(pcr),
      m_free_ff_map(free_ff_map), m_early_rtm(early_rtm)
{
    RTM_CHECK_TEXT(view != nullptr, "rnl_netlist != nullptr");
}

// The type table and both link maps grow together so that one node id can index all three. New
// types start as 0 (RTM_NODE_TYPE_UNKNOWN) and new links as NONE. Growing may reallocate, so it
// has to be finished before several threads use the tables.
void RTM_HIPI_SLOT_MGR::grow_tables(size_t count)
{
    if (count > m_node_types.size())
        m_node_types.resize(count, 0);
    m_anchor_to_keeper.grow(count);
    m_keeper_to_anchor.grow(count);
}

// Stores the type and, for a known type on a keeper that has no anchor yet, links the node to
// itself. An existing link is kept: if keeper 12 is already linked to anchor 15, a new type for 12
// leaves 15 as its anchor. Setting UNKNOWN changes the type only and leaves the links alone.
void RTM_HIPI_SLOT_MGR::set_node_type(int node_id, RTM_NODE_TYPE type)
{
    RTM_ASSERT(node_id >= 0);
    grow_tables(static_cast<size_t>(node_id) + 1);
    m_node_types[node_id] = type;
    if (type != RTM_NODE_TYPE_UNKNOWN && !m_keeper_to_anchor.has(node_id))
        set_anchor_keeper(node_id, node_id); // a keeper site anchors its own slot
}

// Writes the link in both directions, since lookups start from either end. Only these two entries
// are overwritten: after (5, 3) and then (7, 3), keeper 3 leads to anchor 7 while anchor 5 still
// leads to 3 until forget_keeper_of_anchor or a clear removes it.
void RTM_HIPI_SLOT_MGR::set_anchor_keeper(int anchor_id, int keeper_id)
{
    RTM_ASSERT(anchor_id >= 0 && keeper_id >= 0);
    // The larger id sets the size: anchor 7 with keeper 12 needs 13 entries, because set throws
    // for an index past the end.
    grow_tables(static_cast<size_t>(std::max(anchor_id, keeper_id)) + 1);
    m_anchor_to_keeper.set(anchor_id, keeper_id);
    m_keeper_to_anchor.set(keeper_id, anchor_id);
}

// Changes the type alone. Unlike set_node_type it makes no self link, so the caller has to link an
// anchor before the node can be used as a slot.
void RTM_HIPI_SLOT_MGR::set_keeper_node_type(RNL_NODE node, RTM_NODE_TYPE type)
{
    RTM_CHECK_TEXT(!node.is_null(), "rnl_node != nullptr");
    grow_tables(static_cast<size_t>(node.get_id()) + 1);
    m_node_types[node.get_id()] = type;
}

void RTM_HIPI_SLOT_MGR::forget_keeper_of_anchor(int anchor_id)
{
    if (anchor_id < 0)
        return;
    // The keeper must be read before the next line erases the only path to it from this anchor.
    const int32_t keeper = m_anchor_to_keeper.get(anchor_id);
    m_anchor_to_keeper.erase(anchor_id);
    if (keeper == RTM_GENERIC_VECTOR_MAP::NONE)
        return;
    m_keeper_to_anchor.erase(keeper);
    // Resetting the keeper's type makes it eligible for typing again, as
    // initialize_rtm_hipi_slot_info skips nodes that already have a type.
    if (static_cast<size_t>(keeper) < m_node_types.size())
        m_node_types[keeper] = RTM_NODE_TYPE_UNKNOWN;
}

// Resets the contents but keeps the table sizes. The atom maps and the pseudo-node registries are
// untouched; those are rebuilt or cleared through their own methods.
void RTM_HIPI_SLOT_MGR::clear_slot_info()
{
    std::fill(m_node_types.begin(), m_node_types.end(), static_cast<uint8_t>(RTM_NODE_TYPE_UNKNOWN));
    m_anchor_to_keeper.clear();
    m_keeper_to_anchor.clear();
    m_num_slot_ids = 0;
}

// The four containers must be emptied together. The register methods add to the node sets only
// when the record is new in m_pseudo_oterm_nodes, so a record left behind would keep its node from
// being entered again.
void RTM_HIPI_SLOT_MGR::clear_pseudo_node_registries()
{
    m_ce_loop_nodes.clear();
    m_qfbk_nodes.clear();
    m_pseudo_oterm_nodes.clear();
    m_qfbk_iterms.clear();
}

void RTM_HIPI_SLOT_MGR::link_anchor_and_keeper_site(RNL_NODE anchor, RNL_NODE keeper)
{
    RTM_CHECK_TEXT(!anchor.is_null(), "anchor_node != nullptr");
    RTM_CHECK_TEXT(!keeper.is_null(), "keeper_site != nullptr");
    set_anchor_keeper(anchor.get_id(), keeper.get_id());
}

// Classifies by node flags and gid alone, without capacities, so it yields only LATCH, BURIED, FF,
// RE or UNKNOWN. It overwrites types that are already set, whereas initialize_rtm_hipi_slot_info
// leaves them in place.
void RTM_HIPI_SLOT_MGR::classify_from_netlist()
{
    const int count = m_view->get_node_count();
    grow_tables(std::max(count, 1));
    for (int id = 0; id < count; ++id) {
        RNL_NODE n = m_view->get_node(id);
        if (n.is_null())
            continue;
        TDB_NODE *t = m_view->get_tdb_node(n);
        RTM_NODE_TYPE type = RTM_NODE_TYPE_UNKNOWN;
        // The latch test comes first, so a node that answers to both tests becomes LATCH.
        if (n.is_latch())
            type = RTM_NODE_TYPE_LATCH;
        else if (n.is_reg())
            type = t && (t->get_flags() & TDB_NODE_FLAG_BURIED) ? RTM_NODE_TYPE_BURIED : RTM_NODE_TYPE_FF;
        else if (get_node_gid(n) != DEV_ILLEGAL_GLOBAL_ID)
            type = RTM_NODE_TYPE_RE;
        m_node_types[id] = type;
        // Only a keeper without an anchor is linked to itself; a link made earlier to a different
        // anchor node survives reclassification.
        if (type != RTM_NODE_TYPE_UNKNOWN && !m_keeper_to_anchor.has(id))
            set_anchor_keeper(id, id);
    }
    m_num_slot_ids = count;
}

// Builds the atom lookup by id, which output records need to find their atom again, and then the
// map from location to pre-placed atom, which exists only for a device with routing-register
// sites.
void RTM_HIPI_SLOT_MGR::fill_atom_maps(const CDB_ATOM_NETLIST *atoms)
{
    RTM_CHECK_TEXT(atoms != nullptr, "atom_netlist != nullptr");
    m_atom_by_id.clear();
    for (CDB_ATOM_NODE *atom : atoms->nodes(CDB_TRAVERSE_HIER))
        m_atom_by_id.emplace(atom->get_id(), atom);
    // Routing elements live in the engine's own netlist when the view has one, else in the host's.
    const RTM_NETLIST *rtm_netlist = m_view ? m_view->get_rtm_netlist() : nullptr;
    // The conditional covers the whole right-hand side: with an engine netlist only its answer
    // counts, and the timing netlist is asked only when there is none. With neither, the result is
    // false.
    const bool has_res = rtm_netlist ? rtm_netlist->has_hipi_res() : m_tdb_netlist && m_tdb_netlist->has_hipi_res();
    if (!has_res)
        return;
    m_re_gid_to_atom_node_hash.clear();
    // With the key on, routing-register atoms are never pre-placed: always placeholders.
    static const bool s_always_placeholder = cfg_is_on("hipi_marked_always_placeholder", false);
    // Returning after the clear leaves the map empty, so find_pre_placed_atom finds nothing and
    // marked registers are typed as FF rather than RE.
    if (s_always_placeholder)
        return;
    for (CDB_ATOM_NODE *atom : atoms->nodes(CDB_TRAVERSE_HIER)) {
        const DEV_GLOBAL_ID loc = static_cast<DEV_GLOBAL_ID>(atom->get_location_index());
        if (loc != DEV_ILLEGAL_GLOBAL_ID && CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(atom))
            m_re_gid_to_atom_node_hash.emplace(loc, atom);
    }
}

// Gives the destination of the only fanout edge, and a null node for no fanout as well as for two
// or more. Callers therefore read a non-null result as proof of exactly one fanout. The walk stops
// at the second edge, so high fanout costs nothing extra.
RNL_NODE RTM_HIPI_SLOT_MGR::single_successor(RNL_NODE node) const
{
    RNL_EDGE_RANGE range = m_view->fanout_edges(node);
    auto it = range.begin();
    if (it == range.end())
        return {};
    RNL_EDGE e = *it;
    if (++it != range.end())
        return {};
    return m_view->get_dst_node(e);
}

namespace {

bool slot_verbose() { return RTM_CFG::RTM_HIPI_SLOT_VERBOSE; }

// The node name is built only when verbose output is on, which keeps string work out of the
// per-node typing loop.
void slot_mgr_verbose(const char *fmt, RNL_NODE node, const RTM_RNL_NETLIST &view)
{
    if (slot_verbose())
        rtm_dbg_print(fmt, rnl_node_name(node, view).c_str());
}

bool has_fanout(const RTM_RNL_NETLIST &view, RNL_NODE n)
{
    RNL_EDGE_RANGE r = view.fanout_edges(n);
    return r.begin() != r.end();
}

} // namespace

// Picks the slot type of a keeper by an ordered list of rules in which the first match wins, so
// moving a rule changes results. It changes no tables, and find_anchor_of_keeper relies on what
// the FF and RE branches have established. UNKNOWN means that the node gets no slot.
RTM_NODE_TYPE RTM_HIPI_SLOT_MGR::determine_keeper_node_type(RNL_NODE node, const RTM_NODE_CAPACITY *capacity) const
{
    const RTM_RNL_NETLIST &view = *m_view;
    TDB_NODE *tdb_node = view.get_tdb_node(node);
    const CDB_ATOM_NODE *atom = tdb_node ? tdb_node->get_atom() : nullptr;
    const CDB_ATOM_OTERM *oterm = tdb_node ? tdb_node->get_oterm() : nullptr;
    const CDB_ATOM_ITERM *iterm = tdb_node ? tdb_node->get_iterm() : nullptr;
    const bool is_reg = (node.get_flags() & TDB_NODE_FLAG_REGISTER) != 0;
    const bool is_latch = (node.get_flags() & TDB_NODE_FLAG_LATCH) != 0;
    const bool is_terminal = (node.get_flags() & TDB_NODE_FLAG_PIN) != 0;

    // Has to precede the flip-flop rules: such an atom sits on a node flagged as a register and
    // would otherwise be typed as one.
    if (is_reg && atom && CUT_ATOM_UTIL::is_latch_marked_reg(atom)) {
        slot_mgr_verbose("Found a HIPI latch %s", node, view);
        return RTM_NODE_TYPE_LATCH;
    }
    if (is_latch)
        return RTM_NODE_TYPE_LATCH;
    // Pins never get I_TERMINAL here; that type comes only from the clock-source rule further
    // down.
    if (is_terminal)
        return oterm ? RTM_NODE_TYPE_O_TERMINAL : RTM_NODE_TYPE_B_TERMINAL;

    // Rules 4 to 12; "go to rule 13" sets to_rule_13.
    bool to_rule_13 = false;
    // An input term either has room for a register or skips all flip-flop, free flip-flop and
    // routing-element rules. With capacity 0 it can still become a terminal or a buried register
    // below.
    if (iterm) {
        if (capacity->get_iterm_capacity(iterm) > 0)
            return RTM_NODE_TYPE_ITERM;
        to_rule_13 = true;
    }
    const bool lab_ff = atom && rtm_atom_is_lab_ff(atom);
    if (!to_rule_13 && atom && rtm_atom_is_lab_or_hipi_ff(atom) && is_reg) {
        // Null when the register has no fanout or several, so a loop-back or feedback node is
        // recognised only as the sole successor.
        RNL_NODE succ = single_successor(node);
        if (is_ce_loop_node(succ)) {
            slot_mgr_verbose("Found registered CE Loopback node %s", node, view);
            return RTM_NODE_TYPE_FF;
        }
        if (is_qfbk_node(succ)) {
            slot_mgr_verbose("Found registered QFBK node %s", node, view);
            return RTM_NODE_TYPE_FF;
        }
        // A bypassed flip-flop that may be modified is kept as a fixed buried register in the
        // early flow and gets no slot otherwise. The loop-back and feedback tests come first, so
        // those registers stay FF even when bypassed.
        if (CUT_HIPI_UTIL::is_ff_bypassed(atom) && atom->is_modifiable()) {
            slot_mgr_verbose("Found bypassed FF: %s", node, view);
            return m_early_rtm ? RTM_NODE_TYPE_BURIED : RTM_NODE_TYPE_UNKNOWN;
        }
        // Without a successor there is no output node to anchor an FF slot on, and
        // find_anchor_of_keeper would fail its check, so the register becomes its own anchor as
        // BURIED.
        if (!has_fanout(view, node))
            return RTM_NODE_TYPE_BURIED;
        const DEV_GLOBAL_ID loc = static_cast<DEV_GLOBAL_ID>(atom->get_location_index());
        // The register already occupies a routing-register site. If the site has a node, this
        // register becomes the RE keeper and the site's node its anchor; if not, it stays where it
        // is as BURIED.
        if (find_pre_placed_atom(loc)) {
            if (!get_node_of_gid(loc).is_null()) {
                RTM_CHECK_TEXT(!succ.is_null(), "has_exactly_one_fanout");
                slot_mgr_verbose("Found pre-placed HIPI node %s considering as RE", node, view);
                return RTM_NODE_TYPE_RE;
            }
            // This only reports. The register becomes BURIED either way, and without a
            // partition-crossing object nothing is reported.
            if (m_pcr && !m_pcr->is_partition_crossing_register(atom))
                MSG_INTERNAL_ERROR::report_warning_varg("RTM", __FILE__, __LINE__,
                                                        "Found hipi %s with no RE that's not a boundary port",
                                                        rnl_node_name(node, view).c_str());
            slot_mgr_verbose("Treating pre-placed HIPI node %s on bport as buried", node, view);
            return RTM_NODE_TYPE_BURIED;
        }
        // When pre-placed atoms are known, a marked register must have been found among them
        // above. Reaching this line with a marked register is allowed only while the map is empty,
        // as with the always-placeholder key.
        RTM_CHECK_TEXT(!CUT_ATOM_UTIL::is_hipi_marked_reg(atom) || m_re_gid_to_atom_node_hash.empty(),
                       "!CUT_ATOM_UTIL::is_hipi_marked_reg(atom) || m_re_gid_to_atom_node_hash.empty()");
        return RTM_NODE_TYPE_FF;
    }
    // Takes flip-flop nodes that are not flagged as registers, since a flagged one has returned
    // above. They count as keepers only when their sole successor is a loop-back node, a feedback
    // node or, for a bypassed flip-flop, a node with an output term.
    if (!to_rule_13 && lab_ff) {
        RNL_NODE succ = single_successor(node);
        if (is_ce_loop_node(succ)) {
            slot_mgr_verbose("Found CE Loopback node %s", node, view);
            return RTM_NODE_TYPE_FF;
        }
        if (is_qfbk_node(succ)) {
            slot_mgr_verbose("Found QFBK node %s", node, view);
            return RTM_NODE_TYPE_FF;
        }
        TDB_NODE *succ_tdb = view.get_tdb_node(succ);
        if (CUT_HIPI_UTIL::is_ff_bypassed(atom) && atom->is_modifiable() && succ_tdb && succ_tdb->get_oterm()) {
            RTM_CHECK_TEXT(!is_reg, "!node->is_reg()");
            RTM_CHECK_TEXT(oterm == nullptr, "node->get_oterm() == nullptr");
            RTM_CHECK_TEXT(iterm == nullptr, "node->get_iterm() == nullptr");
            slot_mgr_verbose("Found keeper site for bypassed ff: %s", node, view);
            return RTM_NODE_TYPE_FF;
        }
    }
    if (!to_rule_13) {
        if (RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT && oterm && capacity->get_oterm_capacity(oterm) > 0)
            return RTM_NODE_TYPE_FREE_FF;
        // A register with at least one edge on either side is fixed in place as BURIED. One with
        // no edges at all falls through to the later rules and may end as UNKNOWN.
        if (is_reg) {
            if (has_fanout(view, node) || !view.fanin_edges_empty(node))
                return RTM_NODE_TYPE_BURIED;
        } else {
            const DEV_GLOBAL_ID gid = get_node_gid(node);
            if (gid != DEV_ILLEGAL_GLOBAL_ID && capacity->get_gid_capacity(gid) > 0) {
                // If an atom is pre-placed on this element, the register's own node is the RE
                // keeper and is linked to this node as its anchor. Typing this node as RE too
                // would give one anchor two keepers, so it is left to the later rules.
                if (!find_pre_placed_atom(gid))
                    return RTM_NODE_TYPE_RE;
                slot_mgr_verbose("Skipping RE %s because have hipi atom for it", node, view);
            } else if (gid != DEV_ILLEGAL_GLOBAL_ID && RTM_CFG::RTM_LIM_IS_NOT_HIPI && rtm_is_lim_gid(gid)) {
                // A LIM element that holds no register still counts as a routing element (of
                // capacity 0) when LIMs are not routing-register sites.
                return RTM_NODE_TYPE_RE;
            }
        }
    }
    // Rule 13 onwards.
    if (oterm && atom && atom->is_pll())
        return RTM_NODE_TYPE_O_TERMINAL;
    // Flip-flops are kept out of both the clock-source rule and the catch-all below, so one that
    // no earlier rule accepted stays UNKNOWN.
    const bool lab_or_hipi_ff = atom && rtm_atom_is_lab_or_hipi_ff(atom);
    if (!lab_or_hipi_ff &&
        (RTM_CFG::RTM_TREAT_ALL_CLOCK_SOURCES_AS_TERMINALS || RTM_CFG::RTM_TREAT_OTERM_CLOCK_SOURCES_AS_TERMINALS) &&
        tdb_node && STA_TDC_CLOCK_INTERFACE::has_a_clock(tdb_node)) {
        // An output term qualifies under either clock-source setting; input terms and other nodes
        // need the wider one that covers all clock sources.
        if (oterm)
            return RTM_NODE_TYPE_O_TERMINAL;
        if (RTM_CFG::RTM_TREAT_ALL_CLOCK_SOURCES_AS_TERMINALS)
            return iterm ? RTM_NODE_TYPE_I_TERMINAL : RTM_NODE_TYPE_B_TERMINAL;
    }
    if (RTM_CFG::RTM_MAKE_ALL_UNKNOWN_KEEPERS_BURIED_REG &&
        (node.get_flags() & (TDB_NODE_FLAG_REGISTER | TDB_NODE_FLAG_LATCH | TDB_NODE_FLAG_PIN)) && !lab_or_hipi_ff)
        return RTM_NODE_TYPE_BURIED;
    return RTM_NODE_TYPE_UNKNOWN;
}

// Finds the node on which the keeper's slot stands. An FF keeper is anchored at its successor, a
// pre-placed register typed RE at the node of its routing element, and other keepers at
// themselves. The type must come from determine_keeper_node_type, whose rules make the checks here
// hold.
RNL_NODE RTM_HIPI_SLOT_MGR::find_anchor_of_keeper(RNL_NODE keeper, RTM_NODE_TYPE type) const
{
    const RTM_RNL_NETLIST &view = *m_view;
    TDB_NODE *tdb_node = view.get_tdb_node(keeper);
    const CDB_ATOM_NODE *atom = tdb_node ? tdb_node->get_atom() : nullptr;
    if (type == RTM_NODE_TYPE_FF) {
        RNL_NODE q = single_successor(keeper);
        RTM_CHECK_TEXT(!q.is_null(), "(node->fanout_edges_size(m_rnl_netlist) == 1)");
        RTM_CHECK_TEXT(atom != nullptr, "atom != nullptr");
        const CDB_ATOM_OTERM *oterm = atom->get_output_term_by_type(DB_OPORT_REG_OUT, 0);
        RTM_CHECK_TEXT(oterm != nullptr, "oterm != nullptr");
        TDB_NODE *oterm_tdb_node = m_tdb_netlist->get_tdb_node_from_oterm(oterm);
        RTM_CHECK_TEXT(oterm_tdb_node != nullptr, "oterm_tdb_node != nullptr");
        RNL_NODE oterm_node = view.get_rnl_node_of_tdb_node(oterm_tdb_node);
        RTM_CHECK_TEXT(!oterm_node.is_null(), "oterm_rnl_node != nullptr");
        // The sole successor must be one of the two pseudo nodes or the register output's own
        // node. Any other node would give the slot an id that its output record cannot lead back
        // to.
        if (is_ce_loop_node(q) || is_qfbk_node(q) || q == oterm_node)
            return q;
        RTM_INTERNAL_ERROR("q_node == oterm_rnl_node");
    }
    // A plain routing element of type RE is not a register and skips this block, so it anchors
    // itself.
    if (type == RTM_NODE_TYPE_RE && keeper.is_reg()) {
        RTM_CHECK_TEXT(atom != nullptr, "atom != nullptr");
        const DEV_GLOBAL_ID loc = static_cast<DEV_GLOBAL_ID>(atom->get_location_index());
        if (!CUT_ATOM_UTIL::is_hipi_marked_reg_with_place_check(atom) || loc == DEV_ILLEGAL_GLOBAL_ID)
            RTM_INTERNAL_ERROR("RE node %s is not pre-placed hipi", rnl_node_name(keeper, view).c_str());
        RNL_NODE re_node = get_node_of_gid(loc);
        RTM_CHECK_TEXT(!re_node.is_null(), "re_node != nullptr");
        return re_node;
    }
    return keeper;
}

// Types the nodes that have no type yet and links each newly typed keeper to its anchor. Types set
// beforehand survive, so a full rebuild needs clear_slot_info first.
void RTM_HIPI_SLOT_MGR::initialize_rtm_hipi_slot_info(TDB_NETLIST *tdb, const RTM_NODE_CAPACITY *capacity,
                                                      const CDB_ATOM_NETLIST *atoms)
{
    if (slot_verbose())
        rtm_dbg_print("Setting node types for all nodes in tdb netlist");
    RTM_CHECK_TEXT(tdb != nullptr, "tdb_netlist != nullptr");
    RTM_CHECK_TEXT(capacity != nullptr, "capacity != nullptr");
    m_tdb_netlist = tdb;
    // Must run before the typing loop, which asks find_pre_placed_atom to tell RE, BURIED and FF
    // apart.
    fill_atom_maps(atoms);
    const int count = m_view->get_node_count();
    // Sizing for all node ids here means that grow_tables, called again through set_anchor_keeper
    // inside the loop, finds nothing to resize. A resize there could move the vectors while other
    // threads use them.
    grow_tables(static_cast<size_t>(std::max(count, 1)));

    int max_anchor = -1;
    tbb::spin_mutex max_lock;
    auto type_block = [&](const tbb::blocked_range<int> &r) {
        int block_max = -1;
        for (int id = r.begin(); id != r.end(); ++id) {
            RNL_NODE node = m_view->get_node(id);
            if (node.is_null() || m_node_types[id] != RTM_NODE_TYPE_UNKNOWN)
                continue;
            const RTM_NODE_TYPE type = determine_keeper_node_type(node, capacity);
            if (type == RTM_NODE_TYPE_UNKNOWN)
                continue;
            m_node_types[id] = type;
            RNL_NODE anchor = find_anchor_of_keeper(node, type);
            link_anchor_and_keeper_site(anchor, node);
            block_max = std::max(block_max, anchor.get_id());
        }
        // The lock is taken once per block rather than once per node; block_max collects the
        // result locally until then.
        tbb::spin_mutex::scoped_lock lock(max_lock);
        max_anchor = std::max(max_anchor, block_max);
    };
    // The setting is read once per process. Both paths cut the range at 4096 nodes: in the serial
    // loop 10000 nodes give 0 to 4095, 4096 to 8191 and 8192 to 9999.
    static const bool s_parallel = cfg_is_on("rtm_parallel_initialize_rtm_hipi_slot_info", true);
    // Isolation keeps this thread, while it waits for the loop, from picking up unrelated outer
    // tasks.
    if (count > 0 && s_parallel)
        tbb::this_task_arena::isolate([&] { tbb::parallel_for(tbb::blocked_range<int>(0, count, 4096), type_block); });
    else
        for (int begin = 0; begin < count; begin += 4096)
            type_block(tbb::blocked_range<int>(begin, std::min(count, begin + 4096), 4096));
    m_num_slot_ids = count;
    RTM_CHECK_TEXT(max_anchor <= m_num_slot_ids, "max_hipi_slot_id <= static_cast<int>(m_num_slot_ids)");
}

uint8_t RTM_HIPI_SLOT_MGR::get_node_type(RNL_NODE node) const
{
    RTM_CHECK_TEXT(!node.is_null(), "rnl_node != nullptr");
    return get_node_type(node.get_id());
}

// A timing node without a counterpart in the view gives 0, the same answer as an untyped node,
// where the overload taking a view node treats null as an error.
uint8_t RTM_HIPI_SLOT_MGR::get_tdb_node_type(const TDB_NODE *node) const
{
    RNL_NODE n = m_view->get_rnl_node_of_tdb_node(node);
    return n.is_null() ? 0 : get_node_type(n.get_id());
}

// A link alone is not enough: the keeper must also have a known type. Hence setting a keeper's
// type to UNKNOWN retires its anchor even while the link remains.
bool RTM_HIPI_SLOT_MGR::is_node_anchor_site(RNL_NODE node) const
{
    if (node.is_null())
        return false;
    const int32_t keeper = m_anchor_to_keeper.get(node.get_id());
    return keeper != RTM_GENERIC_VECTOR_MAP::NONE && get_node_type(keeper) != RTM_NODE_TYPE_UNKNOWN;
}

RNL_NODE RTM_HIPI_SLOT_MGR::get_keeper_site_of_anchor(RNL_NODE anchor) const
{
    RTM_CHECK_TEXT(!anchor.is_null(), "anchor_node");
    const int32_t keeper = m_anchor_to_keeper.get(anchor.get_id());
    return keeper == RTM_GENERIC_VECTOR_MAP::NONE ? RNL_NODE() : m_view->get_node(keeper);
}

RNL_NODE RTM_HIPI_SLOT_MGR::get_anchor_node_of_keeper(int keeper_id) const
{
    if (keeper_id < 0)
        return {};
    const int32_t anchor = m_keeper_to_anchor.get(keeper_id);
    return anchor == RTM_GENERIC_VECTOR_MAP::NONE ? RNL_NODE() : m_view->get_node(anchor);
}

RNL_NODE RTM_HIPI_SLOT_MGR::get_anchor_of_keeper_site(RNL_NODE keeper) const
{
    RTM_CHECK_TEXT(!keeper.is_null(), "keeper_site != nullptr");
    return get_anchor_node_of_keeper(keeper.get_id());
}

int RTM_HIPI_SLOT_MGR::get_anchor_id(RNL_NODE anchor) const
{
    RTM_CHECK_TEXT(!anchor.is_null(), "anchor");
    RTM_CHECK_TEXT(is_node_anchor_site(anchor), "is_node_anchor_site(anchor)");
    return anchor.get_id();
}

// A keeper without an anchor yields a null node here, which then fails the check in get_anchor_id.
// Callers must pass a linked and typed keeper.
int RTM_HIPI_SLOT_MGR::get_anchor_id_of_keeper(RNL_NODE keeper) const
{
    RTM_CHECK_TEXT(!keeper.is_null(), "keeper");
    return get_anchor_id(get_anchor_of_keeper_site(keeper));
}

// Slot ids are anchor ids, so the type has to be fetched through the link: it is stored under the
// keeper. A negative id or a missing link gives 0, the unknown type.
uint8_t RTM_HIPI_SLOT_MGR::get_keeper_byte_of_anchor(int slot_id) const
{
    if (slot_id < 0)
        return 0;
    const int32_t keeper = m_anchor_to_keeper.get(slot_id);
    return keeper == RTM_GENERIC_VECTOR_MAP::NONE ? 0 : get_node_type(keeper);
}

// Returns the register capacity of a slot reached from its anchor or its keeper. An unknown type
// gives 0, but a keeper without an anchor is an internal error.
int32_t RTM_HIPI_SLOT_MGR::visit_node_by_type(bool by_anchor, RNL_NODE node, const RTM_NODE_CAPACITY *capacity) const
{
    uint8_t type;
    if (by_anchor) {
        type = node.is_null() ? 0 : get_keeper_byte_of_anchor(node.get_id());
    } else {
        type = get_node_type(node);
        // The type is read from the keeper, but terms and gids belong to the anchor, so the node
        // is swapped only after the type is known. For a pre-placed register at node 40 anchored
        // at element 17, the type RE comes from 40 and the gid from 17.
        node = get_anchor_of_keeper_site(node);
        RTM_CHECK_TEXT(!node.is_null(), "keeper_site != nullptr");
    }
    TDB_NODE *tdb_node = m_view->get_tdb_node(node);
    switch (type) {
    case RTM_NODE_TYPE_UNKNOWN: return 0;
    case RTM_NODE_TYPE_FF:
        // A placeholder has its own capacity only when the setting supports it; otherwise it
        // counts like any other flip-flop.
        if (RTM_CFG::RTM_SUPPORT_PLACEHOLDER_HIPI && make_slot(node).is_hipi_placeholder())
            return capacity->get_placeholder_capacity();
        return capacity->get_default_capacity();
    case RTM_NODE_TYPE_ITERM: return capacity->get_iterm_capacity(tdb_node ? tdb_node->get_iterm() : nullptr);
    case RTM_NODE_TYPE_RE: return capacity->get_gid_capacity(get_node_gid(node));
    case RTM_NODE_TYPE_BURIED:
    case RTM_NODE_TYPE_LATCH: return capacity->get_default_capacity();
    case RTM_NODE_TYPE_FREE_FF: return capacity->get_oterm_capacity(tdb_node ? tdb_node->get_oterm() : nullptr);
    case RTM_NODE_TYPE_I_TERMINAL:
    case RTM_NODE_TYPE_O_TERMINAL:
    case RTM_NODE_TYPE_B_TERMINAL: return node.is_reg_or_latch() ? capacity->get_default_capacity() : 0;
    default: RTM_INTERNAL_ERROR("Unknown node_type: %d", type);
    }
}

// Types 1 to 6 can hold a register unless the slot is a placeholder, and terminals 8 to 10 only if
// the node passed in is itself a register or latch. Type 7 is unassigned and ends in the internal
// error, as does anything above 10.
bool rtm_slot_can_hold_register(const RTM_HIPI_SLOT_MGR &mgr, int trait, RNL_NODE node)
{
    const RTM_HIPI_SLOT slot(trait, node, mgr);
    const int type = slot.get_type();
    if (type == RTM_NODE_TYPE_UNKNOWN)
        return false;
    if (type >= RTM_NODE_TYPE_FF && type <= RTM_NODE_TYPE_FREE_FF)
        return !slot.is_hipi_placeholder();
    if (type >= RTM_NODE_TYPE_I_TERMINAL && type <= RTM_NODE_TYPE_B_TERMINAL)
        return node.is_reg_or_latch();
    RTM_INTERNAL_ERROR("Unknown node_type: %d", type);
}

// Returns the node of the output term itself, provided that it is the anchor of a typed keeper;
// the link to that keeper is not followed. The result is null when the term has no timing node or
// its node is no anchor.
RNL_NODE RTM_HIPI_SLOT_MGR::get_keeper_node_of_ff_oterm(const CDB_ATOM_OTERM *oterm) const
{
    RTM_CHECK_TEXT(oterm && oterm->get_atom() && oterm->get_atom()->is_ff(),
                   "oterm->get_my_node() && oterm->get_my_node()->is_ff()");
    TDB_NODE *t = m_tdb_netlist ? m_tdb_netlist->get_tdb_node_from_oterm(oterm) : nullptr;
    if (!t)
        return {};
    RNL_NODE n = m_view->get_rnl_node_of_tdb_node(t);
    RTM_CHECK_TEXT(!n.is_null(), "the_node");
    return is_node_anchor_site(n) ? n : RNL_NODE();
}

// The invalid id -1 gives an invalid slot. Any other id outside the node range turns into a null
// node, which is never an anchor, and so fails the check instead of indexing the view.
RTM_HIPI_SLOT RTM_HIPI_SLOT_MGR::get_slot_from_slot_id(int slot_id) const
{
    if (slot_id == RTM_HIPI_SLOT::INVALID_SLOT_ID)
        return {};
    RNL_NODE anchor = slot_id >= 0 && slot_id < m_view->get_node_count() ? m_view->get_node(slot_id) : RNL_NODE();
    RTM_CHECK_TEXT(is_node_anchor_site(anchor), "is_node_anchor_site(anchor_node)");
    return make_slot(anchor);
}

CDB_ATOM_NODE *RTM_HIPI_SLOT_MGR::find_atom_by_id(uint32_t atom_id) const
{
    auto it = m_atom_by_id.find(atom_id);
    return it == m_atom_by_id.end() ? nullptr : it->second;
}

// A site holds at most one atom, so adding to an occupied gid is an internal error, just as
// erasing an absent one is. To replace an atom, erase its entry first.
void RTM_HIPI_SLOT_MGR::add_re_gid_atom(DEV_GLOBAL_ID gid, CDB_ATOM_NODE *atom)
{
    RTM_CHECK_TEXT(m_re_gid_to_atom_node_hash.find(gid) == m_re_gid_to_atom_node_hash.end(),
                   "!m_re_gid_to_atom_node_hash.exists(gid)");
    m_re_gid_to_atom_node_hash.emplace(gid, atom);
}

void RTM_HIPI_SLOT_MGR::erase_re_gid_atom(DEV_GLOBAL_ID gid)
{
    auto it = m_re_gid_to_atom_node_hash.find(gid);
    RTM_CHECK_TEXT(it != m_re_gid_to_atom_node_hash.end(), "m_re_gid_to_atom_node_hash.exists(gid)");
    m_re_gid_to_atom_node_hash.erase(it);
}

CDB_ATOM_NODE *RTM_HIPI_SLOT_MGR::find_pre_placed_atom(DEV_GLOBAL_ID gid) const
{
    auto it = m_re_gid_to_atom_node_hash.find(gid);
    return it == m_re_gid_to_atom_node_hash.end() ? nullptr : it->second;
}

RNL_NODE RTM_HIPI_SLOT_MGR::find_pseudo_oterm_node(const RTM_INVARIANT_OTERM &record) const
{
    auto it = m_pseudo_oterm_nodes.find(record);
    return it == m_pseudo_oterm_nodes.end() ? RNL_NODE() : m_view->get_node(it->second);
}

// Uses the literal index of the real register output, so the loop-back and feedback records of one
// register differ only in port type. The output lookup also rejects a null atom before its id is
// read.
RTM_INVARIANT_OTERM RTM_HIPI_SLOT_MGR::pseudo_record(const CDB_ATOM_NODE *reg_atom, uint32_t port_type) const
{
    const CDB_ATOM_OTERM *oterm = get_reg_out_oterm(reg_atom);
    return {reg_atom->get_id(), port_type, static_cast<uint16_t>(oterm->get_literal_index())};
}

void RTM_HIPI_SLOT_MGR::register_ce_loop_node(RNL_NODE node, const CDB_ATOM_NODE *reg_atom)
{
    RTM_CHECK_TEXT(!node.is_null(), "node != nullptr");
    // The first registration of a record wins. If node 20 is registered for a register and node 25
    // later for the same one, the map keeps 20 and node 25 does not enter the set.
    if (m_pseudo_oterm_nodes.emplace(pseudo_record(reg_atom, RTM_HIPI_SLOT_CE_LOOP_PORT_TYPE), node.get_id()).second)
        m_ce_loop_nodes.insert(node.get_id());
}

void RTM_HIPI_SLOT_MGR::register_qfbk_node(RNL_NODE node, const CDB_ATOM_NODE *reg_atom, const CDB_ATOM_ITERM *iterm)
{
    RTM_CHECK_TEXT(!node.is_null(), "node != nullptr");
    RTM_CHECK_TEXT(iterm != nullptr, "iterm != nullptr");
    // The node and the input term are recorded only along with a new record, which keeps the sets
    // in step with the map.
    if (m_pseudo_oterm_nodes.emplace(pseudo_record(reg_atom, RTM_HIPI_SLOT_QFBK_PORT_TYPE), node.get_id()).second) {
        m_qfbk_nodes.insert(node.get_id());
        m_qfbk_iterms.insert(iterm);
    }
}

CDB_ATOM_OTERM *RTM_HIPI_SLOT_MGR::get_reg_out_oterm(const CDB_ATOM_NODE *atom) const
{
    RTM_CHECK_TEXT(atom != nullptr, "atom != nullptr");
    RTM_CHECK_TEXT(rtm_atom_is_lab_or_hipi_ff(atom), "rtm_atom_is_lab_or_hipi_ff(atom)");
    CDB_ATOM_OTERM *oterm = atom->get_output_term_by_type(DB_OPORT_REG_OUT, 0);
    RTM_CHECK_TEXT(oterm != nullptr, "oterm != nullptr");
    return oterm;
}

// A node without a timing node passes null on, which fails the atom check there; the result is
// never null.
CDB_ATOM_OTERM *RTM_HIPI_SLOT_MGR::get_lab_or_hipi_ff_oterm(RNL_NODE node) const
{
    TDB_NODE *t = m_view->get_tdb_node(node);
    return get_reg_out_oterm(t ? t->get_atom() : nullptr);
}

// Turns a stored record back into the atom's current output term. The two pseudo port types lie
// above every real one and have no term, so callers must test for them first.
CDB_ATOM_OTERM *RTM_HIPI_SLOT_MGR::resolve_rtm_invariant_oterm(const RTM_INVARIANT_OTERM &record) const
{
    const CDB_ATOM_NODE *atom = find_atom_by_id(record.atom_id);
    RTM_CHECK_TEXT(atom != nullptr, "atom");
    if (record.is_ce_loop())
        RTM_INTERNAL_ERROR("Asking for oterm for ce_loop: %s", rtm_invariant_oterm_text(record, *this).c_str());
    if (record.is_qfbk())
        RTM_INTERNAL_ERROR("Asking for oterm for qfbk: %s", rtm_invariant_oterm_text(record, *this).c_str());
    CDB_ATOM_OTERM *oterm = atom->get_output_term_by_type(record.port_type, record.literal_index);
    RTM_CHECK_TEXT(oterm != nullptr, "oterm");
    return oterm;
}

DEV_GLOBAL_ID RTM_HIPI_SLOT_MGR::get_node_gid(RNL_NODE node) const
{
    if (node.is_null())
        return DEV_ILLEGAL_GLOBAL_ID;
    if (node.is_rtm() && m_rtm_netlist) {
        DEV_GLOBAL_ID gid = m_rtm_netlist->get_node_gid(node.rtm());
        // An illegal gid is final for an ordinary engine node. For a mirror node the search goes
        // on in the timing netlist, through the timing node it corresponds to.
        if (gid != DEV_ILLEGAL_GLOBAL_ID || !node.rtm()->is_mirror())
            return gid;
    }
    TDB_NODE *t = m_view->get_tdb_node(node);
    return t && m_tdb_netlist ? m_tdb_netlist->get_re_gid_for_node(t) : DEV_ILLEGAL_GLOBAL_ID;
}

// The engine's netlist takes precedence, so a gid known to both gives the engine's node. The
// result is null when neither knows it.
RNL_NODE RTM_HIPI_SLOT_MGR::get_node_of_gid(DEV_GLOBAL_ID gid) const
{
    if (m_rtm_netlist)
        if (RTM_NODE *n = m_rtm_netlist->rtm_node_from_gid(gid))
            return RNL_NODE::of(n);
    TDB_NODE *t = m_tdb_netlist ? m_tdb_netlist->get_node_for_re_gid(gid) : nullptr;
    return t ? m_view->get_rnl_node_of_tdb_node(t) : RNL_NODE();
}

std::string RTM_HIPI_SLOT_MGR::get_gid_name(DEV_GLOBAL_ID gid) const
{
    return m_dygr ? m_dygr->get_gid_name(gid) : get_device_gid_name(gid);
}

std::string RTM_HIPI_SLOT_MGR::get_device_gid_name(DEV_GLOBAL_ID gid) const
{
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    if (device && device->get_die_info())
        return device->get_die_info()->get_gid_name(gid);
    // Without die information the name is just the number. The longest 32-bit value has ten
    // digits, so the text takes at most 15 of the 40 bytes, including the terminator.
    char buf[40];
    std::snprintf(buf, sizeof buf, "gid:%u", gid);
    return buf;
}
