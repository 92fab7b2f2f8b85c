// The clock of registers and slots: clock-path queries and the regular clock map.
#include "device/rtm_clock_map.h"

#include <algorithm>
#include <atomic>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "host/device/clk/clk_block_db.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/device/dev_symbols.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/gen/stl_sprintf.h"
#include "host/device/hipi/hipi_util.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "device/rtm_corner_mgr.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_misc.h"

namespace {

// The sector clock multiplexer's element enum, looked up by symbol when the library loads.
const DEV_ELEMENT_ENUM s_sclkmux_re_enum = dsym_symbol_to_enum("SCLKMUX_RE");

bool workaround_multiple_clock_edges()
{
    // The setting is read on the first call and kept for the life of the process, so a later
    // configuration change has no effect here.
    static const bool s_on = cfg_is_on("workaround_case_339560", true);
    return s_on;
}

bool workaround_carry_hipi_multiple_clock_fanin()
{
    static const bool s_on = cfg_is_on("rtm_workaround_carry_hipi_multiple_clock_fanin", true);
    return s_on;
}

bool rtm_debug_on() { return MSG_D::debug_messages_enabled() && MSG_D("RTM", 2).is_enabled(); }
bool cm_verbose() { return RTM_CFG::RTM_CLOCK_MAP_VERBOSE && rtm_debug_on(); }

std::string oterm_text(const CDB_ATOM_OTERM *t) { return t ? t->get_string_hpath() : std::string("<null>"); }

// A node with several fan-ins may still be passed on a clock path: the clock input of an atom that
// sits at a LAB carry slot (its clock arrives over the carry chain's own clock as well).
bool passes_carry_hipi_clock_fanin(const TDB_NODE *node, const HIPI::UTIL *hipi_util)
{
    // Without the utility object the slot's type can't be asked, so the node is treated as an
    // ordinary one and several fan-ins end the walk.
    if (!workaround_carry_hipi_multiple_clock_fanin() || !hipi_util)
        return false;
    const CDB_ATOM_ITERM *iterm = node->get_iterm();
    // The exception is limited to clock inputs; several fan-ins on another port remain ambiguous.
    if (!iterm || iterm->get_port_type() != DB_IPORT_CLK)
        return false;
    const CDB_ATOM_NODE *atom = iterm->get_atom();
    return atom && hipi_util->get_lab_hipi_type(static_cast<DEV_GLOBAL_ID>(atom->get_location_index())) ==
                       HIPI::LAB_HIPI_TYPE::CARRY_CHAIN;
}

// A delay that takes part in a sum: "no delay" and "unbounded" count as 0.
int64_t summable_delay(int32_t d) { return d == TDB_ILLEGAL_DELAY || d == 0x7fffffff ? 0 : d; }

// The clock sources the regular map leaves out: clocks of PLLs (their trees are compensated) and
// clocks that enter through a hierarchy boundary (their source lies in another netlist).
bool clock_source_atom_is_excluded(const CDB_ATOM_NODE *atom)
{
    return atom && (atom->is_pll() || atom->is_box() || atom->is_hier_port());
}

} // namespace

// ================================================================ clock-path queries

TDB_EDGE *get_keeper_clock_edge(const TDB_NODE *keeper, const TDB_NETLIST *tdb_netlist, const HIPI::UTIL *hipi_util)
{
    RTM_CHECK_TEXT(keeper != nullptr, "keeper != NULL");
    const size_t num_clock_edges = keeper->deprecated_clock_edges_size();
    if (workaround_multiple_clock_edges()) {
        // With the workaround on, a keeper may have several clock edges as long as they trace back
        // to the same source output.
        RTM_CHECK_TEXT(num_clock_edges != 0, "keeper->deprecated_clock_edges_size(tdb_netlist) != 0");
        if (num_clock_edges >= 2) {
            const CDB_ATOM_OTERM *first = nullptr;
            bool have_first = false;
            // The loop runs to the end of the whole fan-in range, so it relies on the clock edges
            // being the last part of that range.
            for (TDB_EDGE_ITERATOR it = keeper->begin_clock_edges(); it != keeper->end_fanin(); ++it) {
                TDB_EDGE *clk_edge = *it;
                RTM_ASSERT(clk_edge != nullptr);
                TDB_NODE *clk_node = clk_edge->get_src_node();
                RTM_ASSERT(clk_node != nullptr);
                const CDB_ATOM_OTERM *source = get_clock_source_oterm(clk_node, hipi_util);
                // A separate flag is needed because the source itself may be null. Two edges that
                // both trace to nothing count as equal, while one with a source and one without
                // are reported as different clocks.
                if (!have_first) {
                    first = source;
                    have_first = true;
                } else if (source != first) {
                    RTM_INTERNAL_ERROR("Found two different clocks driving %s: %s and %s",
                                       tdb_node_name(keeper, tdb_netlist).c_str(), oterm_text(first).c_str(),
                                       oterm_text(source).c_str());
                }
            }
        }
    } else {
        // With the workaround off there is no comparison of sources, so exactly one clock edge is
        // required.
        RTM_CHECK_TEXT(num_clock_edges == 1, "keeper->deprecated_clock_edges_size(tdb_netlist) == 1");
    }
    // When several edges agree on the source, the first one stands for them. Delay and polarity
    // computed from it describe that edge's path and not the others.
    TDB_EDGE *clk_edge = *keeper->begin_clock_edges();
    RTM_CHECK_TEXT(clk_edge != nullptr && clk_edge->is_valid(), "clk_edge != NULL");
    return clk_edge;
}

// A node that is not from the retimer's netlist has its timing edge wrapped directly. Otherwise
// the search runs on the matching timing node, and the edge found is translated back by its id.
RNL_EDGE rtm_get_keeper_clock_edge_rnl(RNL_NODE keeper, const RTM_RNL_NETLIST &view, const HIPI::UTIL *hipi_util)
{
    if (!keeper.is_rtm())
        return RNL_EDGE::of(get_keeper_clock_edge(keeper.tdb(), view.get_tdb_netlist(), hipi_util));
    const TDB_NODE *tdb_keeper = view.get_tdb_node(keeper);
    TDB_EDGE *clk_edge = get_keeper_clock_edge(tdb_keeper, view.get_tdb_netlist(), hipi_util);
    const RTM_NETLIST *rtm = view.get_rtm_netlist();
    // Without a retimer netlist the result wraps a null edge, so callers have to test it before
    // use.
    return RNL_EDGE::of(rtm ? rtm->get_rtm_edge_of_tdb_edge(clk_edge->get_id()) : nullptr);
}

// Null means either no fan-in or an ambiguous choice between several, and the walks below stop on
// it. For a carry slot's clock input the first fan-in is taken although there are more.
TDB_EDGE *get_single_clock_fanin_edge(const TDB_NODE *node, const HIPI::UTIL *hipi_util)
{
    const size_t num_fanins = node->fanin_edges_size(TDB_EDGE_FANIN_TYPE_ALL);
    if (num_fanins == 0)
        return nullptr;
    if (num_fanins == 1 || passes_carry_hipi_clock_fanin(node, hipi_util))
        return *node->begin_fanin(TDB_EDGE_FANIN_TYPE_ALL);
    return nullptr;
}

// Follows single fan-ins upstream to the first node that has an output terminal; a start node that
// has one is its own source. Null covers a null start, a dead end, an ambiguous fan-in and a loop
// alike.
const CDB_ATOM_OTERM *get_clock_source_oterm(const TDB_NODE *clock_node, const HIPI::UTIL *hipi_util)
{
    const TDB_NODE *node = clock_node;
    if (!node)
        return nullptr;
    // A walk longer than the netlist has nodes runs in a loop: there is no source.
    const int max_steps = node->get_netlist() ? node->get_netlist()->get_node_count() : 1 << 30;
    for (int steps = 0; node->get_oterm() == nullptr; ++steps) {
        if (steps > max_steps)
            return nullptr;
        TDB_EDGE *fanin = get_single_clock_fanin_edge(node, hipi_util);
        if (!fanin)
            return nullptr;
        TDB_NODE *src = fanin->get_src_node();
        RTM_CHECK_TEXT(src != nullptr, "clk_node");
        node = src;
    }
    return node->get_oterm();
}

const CDB_ATOM_OTERM *get_keeper_clock_oterm(const TDB_NODE *keeper, const HIPI::UTIL *hipi_util)
{
    // The null test just protects the netlist argument; get_keeper_clock_edge still checks the
    // keeper itself.
    TDB_EDGE *clk_edge = get_keeper_clock_edge(keeper, keeper ? keeper->get_netlist() : nullptr, hipi_util);
    return get_clock_source_oterm(clk_edge->get_src_node(), hipi_util);
}

// Gives the hop at the clock node's end of the route, taken from its first fan-in edge. Walks such
// as rtm_find_rowclk_tapoff_gid start here and climb through the parents.
TDB_RE_HOP_ID rtm_get_clock_node_leaf_hop(const TDB_NETLIST *tdb_netlist, const TDB_NODE *clock_node)
{
    if (!clock_node || !tdb_netlist)
        return TDB_ILLEGAL_ID;
    TDB_EDGE *first = *clock_node->begin_fanin(TDB_EDGE_FANIN_TYPE_ALL);
    return first ? tdb_netlist->get_re_hop_for_ic_edge(first) : TDB_ILLEGAL_ID;
}

TDB_RE_HOP_ID rtm_get_keeper_clock_leaf_hop(const TDB_NETLIST *tdb_netlist, const TDB_NODE *keeper,
                                            const HIPI::UTIL *hipi_util)
{
    TDB_EDGE *clk_edge = get_keeper_clock_edge(keeper, tdb_netlist, hipi_util);
    TDB_NODE *clk_node = clk_edge->get_src_node();
    RTM_CHECK_TEXT(clk_node != nullptr, "clk_node != NULL");
    return rtm_get_clock_node_leaf_hop(tdb_netlist, clk_node);
}

int32_t rtm_get_clock_path_delay(const TDB_EDGE *edge, TDB_MAXMIN max_or_min, const TDB_CORNER *corner,
                                 const HIPI::UTIL *hipi_util)
{
    // The sum is kept in 64 bits so that a long path can't overflow before the final clamp.
    int64_t sum = summable_delay(edge->get_delay(max_or_min, TDB_DELAY_EDGE_BOTH, corner));
    const int max_steps = edge->get_netlist() ? edge->get_netlist()->get_node_count() : 1 << 30;
    for (int steps = 0;; ++steps) {
        TDB_NODE *node = edge->get_src_node();
        RTM_CHECK_TEXT(node != nullptr, "node");
        // The source test comes after the edge's delay has been added, so the edge leaving the
        // source is counted and nothing upstream of it is.
        if (node->get_oterm() != nullptr)
            break;
        edge = get_single_clock_fanin_edge(node, hipi_util);
        // Unlike get_clock_source_oterm, which returns null, a path that ends early or loops is an
        // internal error here, because a partial sum would pass for a real delay.
        if (!edge || steps > max_steps)
            RTM_INTERNAL_ERROR("tdb node %d has %ld fanins", node->get_id(),
                               static_cast<long>(node->fanin_edges_size(TDB_EDGE_FANIN_TYPE_ALL)));
        sum += summable_delay(edge->get_delay(max_or_min, TDB_DELAY_EDGE_BOTH, corner));
    }
    // The clamp stops one short of 0x7fffffff, which summable_delay reads as unbounded, so a large
    // finite sum can't be mistaken for that marker.
    return static_cast<int32_t>(std::clamp<int64_t>(sum, -0x7ffffffe, 0x7ffffffe));
}

// Tracks the parity of inverting edges from the keeper back to the clock source: two inversions
// cancel, three leave the clock inverted. The third possible result, unknown, is returned when the
// source can't be reached.
int rtm_is_clock_path_inverted(const TDB_EDGE *clk_edge, const TDB_NETLIST *tdb_netlist, const HIPI::UTIL *hipi_util,
                               bool report)
{
    bool inverted = false;
    const TDB_EDGE *edge = clk_edge;
    const int max_steps = tdb_netlist ? tdb_netlist->get_node_count() : 1 << 30;
    for (int steps = 0;; ++steps) {
        // Whatever is not positive unate counts as an inversion, including an edge with no
        // definite sense.
        const bool edge_inverts = edge->get_unateness() != CDB_UNATENESS_POSITIVE;
        if (edge_inverts)
            inverted = !inverted;
        TDB_NODE *node = edge->get_src_node();
        RTM_CHECK_TEXT(node != nullptr, "node");
        if (node->get_oterm() != nullptr) {
            // The own-cell exception concerns the edge next to the source alone, so if that edge
            // doesn't invert, the parity is already final.
            if (!edge_inverts)
                return inverted ? RTM_CLOCK_INVERTED : RTM_CLOCK_NOT_INVERTED;
            // An inversion inside the source register's or LUT's own cell is not the clock's.
            const CDB_ATOM_NODE *src_atom = node->get_atom();
            // This is the far end of the edge leaving the source, not the keeper the walk began
            // at, unless the path has one edge.
            const TDB_NODE *dst = edge->get_dst_node();
            bool own_cell = false;
            if (src_atom && (src_atom->is_ff() || src_atom->is_lcell_comb()) && dst && tdb_netlist) {
                const TDB_NETLIST_CELL *cell = tdb_netlist->get_cell_from_tdb_node(dst);
                // Four things must hold: the source is a register or LUT, both ends lie in the
                // same cell, the far end has no routing element of its own, and the cell lists
                // that end as buried.
                own_cell = cell && cell == tdb_netlist->get_cell_from_tdb_node(node) &&
                           tdb_netlist->get_re_gid_for_node(dst) == DEV_ILLEGAL_GLOBAL_ID &&
                           std::find(cell->buried().begin(), cell->buried().end(), dst->get_id()) != cell->buried().end();
            }
            // Takes back the toggle made for this edge at the top of the loop. If the rest of the
            // path was not inverted, the value went from false to true there and returns to false
            // here.
            if (own_cell)
                inverted = !inverted;
            return inverted ? RTM_CLOCK_INVERTED : RTM_CLOCK_NOT_INVERTED;
        }
        // Running past the step limit is handled like a dead end, so a loop in the netlist ends in
        // the unknown result and not in an endless walk.
        const TDB_EDGE *next = steps > max_steps ? nullptr : get_single_clock_fanin_edge(node, hipi_util);
        if (!next) {
            const TDB_NODE *start = clk_edge->get_dst_node();
            std::string text = stl_sprintf("tdb node %d (%s)has %ld fanins start_node %d (%s)", node->get_id(),
                                           tdb_node_name(node, tdb_netlist).c_str(),
                                           static_cast<long>(node->fanin_edges_size(TDB_EDGE_FANIN_TYPE_ALL)),
                                           start ? start->get_id() : -1,
                                           start ? tdb_node_name(start, tdb_netlist).c_str() : "<null>");
            // The caller chooses between a warning and silence; in the silent case the text is
            // still printed when debug output is on.
            if (report) {
                RTM_INTERNAL_WARNING("%s", text.c_str());
            } else if (rtm_debug_on()) {
                // The counter is shared by all calls in the process, and it is atomic so that
                // concurrent callers don't lose counts.
                static std::atomic<int> s_count{0};
                // When the limit is not enforced the counter is read without being raised, so
                // these calls don't use up the ten messages.
                const int count = RTM_CFG::RTM_DBG_MSG_LIMIT_ENFORCED ? ++s_count : s_count.load();
                if (count <= 10)
                    rtm_dbg_print("ERROR: %s", text.c_str());
                // The tenth message is followed by this notice, and later ones are dropped while
                // the limit is enforced.
                if (count == 10)
                    rtm_dbg_print("WARNING: message limit (%d) reached for %s, %d", 10, __FILE__, __LINE__);
            }
            return RTM_CLOCK_POLARITY_UNKNOWN;
        }
        edge = next;
    }
}

// ================================================================ lab types

const char *rtm_lab_type_to_string(int lab_type)
{
    switch (lab_type) {
    case RTM_FF_LAB: return "FF_LAB";
    case RTM_RAM_LAB: return "RAM_LAB";
    case RTM_DSP_LAB: return "DSP_LAB";
    case RTM_LUTRAM_LAB: return "LUTRAM_LAB";
    case RTM_DDIO_LAB: return "DDIO_LAB";
    case RTM_UNKNOWN_LAB: return "UNKNOWN_LAB";
    default: RTM_INTERNAL_ERROR("Unknown lab type: %d", lab_type); return "UNKNOWN_LAB";
    }
}

// The atom must be one of the kinds tested here; null and other kinds, such as a LUT, end in an
// internal error. Callers that may hold other atoms have to filter first, as get_lab_type does for
// input terminals.
int rtm_get_atom_lab_type(const CDB_ATOM_NODE *atom)
{
    int lab_type = RTM_DDIO_LAB;
    if (atom && atom->is_ff())
        lab_type = RTM_FF_LAB;
    else if (atom && atom->is_ram())
        lab_type = RTM_RAM_LAB;
    else if (atom && atom->is_lutram())
        lab_type = RTM_LUTRAM_LAB;
    else if (atom && atom->is_mac())
        lab_type = RTM_DSP_LAB;
    else if (atom && atom->is_ddio())
        lab_type = RTM_DDIO_LAB;
    else
        RTM_INTERNAL_ERROR("unsupported atom type for atom %d(%s)", atom ? static_cast<int>(atom->get_id()) : -1,
                           atom ? atom->get_string_hpath().c_str() : "<null>");
    // The single-type setting is applied last, so an unsupported atom is still reported when all
    // types are merged into FF_LAB.
    return RTM_CFG::RTM_CLOCK_MAP_SINGLE_LAB_TYPE ? RTM_FF_LAB : lab_type;
}

int RTM_HIPI_SLOT::get_lab_type(const RTM_HIPI_SLOT_MGR &mgr) const
{
    int lab_type = RTM_UNKNOWN_LAB;
    switch (get_type()) {
    case RTM_NODE_TYPE_FF:
    case RTM_NODE_TYPE_RE:
    case RTM_NODE_TYPE_FREE_FF:
        lab_type = RTM_FF_LAB;
        break;
    case RTM_NODE_TYPE_ITERM: {
        const CDB_ATOM_NODE *atom = get_atom_node(mgr);
        // An input terminal may belong to an atom that rtm_get_atom_lab_type rejects. Such slots,
        // and those without an atom, are therefore counted as FF_LAB and not passed on.
        lab_type = atom && (atom->is_ram() || atom->is_lutram() || atom->is_mac() || atom->is_ddio())
                       ? rtm_get_atom_lab_type(atom)
                       : RTM_FF_LAB;
        break;
    }
    case RTM_NODE_TYPE_BURIED:
        // There is no filter for buried slots, so one whose atom is missing or of another kind
        // raises the internal error.
        lab_type = rtm_get_atom_lab_type(get_atom_node(mgr));
        break;
    default:
        rtm_dbg_print("INFO: got a request for lab type of slot %s", get_string(mgr).c_str());
        // Returns directly, so an unsupported slot stays UNKNOWN_LAB even when the single-type
        // setting merges the others.
        return RTM_UNKNOWN_LAB;
    }
    return RTM_CFG::RTM_CLOCK_MAP_SINGLE_LAB_TYPE ? RTM_FF_LAB : lab_type;
}

// ================================================================ clock-network helpers

DEV_ELEMENT_ENUM rtm_sclkmux_re_enum() { return s_sclkmux_re_enum; }

DEV_ELEMENT_ENUM rtm_get_clock_element_kind(DEV_GLOBAL_ID gid, const DYGR_DIE_INFO *die, const CLK::BLOCK_DB *block_db)
{
    // While the route data is unloaded, a routing gid's kind comes from the die's route cache.
    const DEV_ELEMENT_ENUM kind = dygr_get_element_enum(gid, die, die ? die->peek_shared_route_cache().get() : nullptr);
    // If the symbol look-up failed at load time, the stored enum may be the invalid one. The
    // second test then stops an unknown element from matching it and being looked up as a clock
    // multiplexer.
    if (kind != s_sclkmux_re_enum || kind == DEV_ELEMENT_INVALID || !block_db)
        return kind;
    // The die reports these elements under one multiplexer kind, so the clock block database is
    // asked which role this one has. The select and delay nodes all map to a single delay kind;
    // other roles keep the original kind.
    switch (block_db->get_node_type(block_db->get_node_id(gid))) {
    case CLK_NODE_SCLK_TO_ROWCLK_BUF: return DEV_ELEMENT_SCLK_TO_ROWCLK_BUF;
    case CLK_NODE_ROWCLK: return DEV_ELEMENT_ROWCLK;
    case CLK_NODE_CASCADE_LOCAL_SELECT:
    case CLK_NODE_ROWCLK_DELAY_MUX:
    case CLK_NODE_ROWCLK_DELAY1:
    case CLK_NODE_ROWCLK_DELAY2:
    case CLK_NODE_ROWCLK_DELAY3: return DEV_ELEMENT_ROWCLK_DELAY;
    case CLK_NODE_ROWCLK_TAPOFF: return DEV_ELEMENT_ROWCLK_TAPOFF;
    default: return kind;
    }
}

bool rtm_get_gid_coords(DEV_GLOBAL_ID gid, const DYGR_DIE_INFO *die, int &x, int &y)
{
    // The tests are in this order so that the die is not asked about an illegal id; in that case,
    // or without a die, x and y are left untouched.
    return gid != DEV_ILLEGAL_GLOBAL_ID && die && die->get_gid_xy(gid, x, y);
}

std::string rtm_gid_to_string(DEV_GLOBAL_ID gid, const DYGR_DIE_INFO *die)
{
    if (gid == DEV_ILLEGAL_GLOBAL_ID || !die)
        return "<unknown>";
    return die->get_gid_name(gid);
}

std::string rtm_re_hop_to_string(TDB_RE_HOP_ID hop, const TDB_RE_HOP_MANAGER &hops, const DYGR_DIE_INFO *die)
{
    // A hop outside the manager's range is turned into the illegal id first, so it prints as
    // "<unknown>" and doesn't index the hop table.
    return rtm_gid_to_string(hop < 0 || hop >= hops.get_num_re_hops() ? DEV_ILLEGAL_GLOBAL_ID : hops.get_gid(hop), die);
}

DEV_GLOBAL_ID rtm_find_rowclk_tapoff_gid(TDB_RE_HOP_ID leaf, const TDB_RE_HOP_MANAGER &hops, const DYGR_DIE_INFO *die,
                                         const CLK::BLOCK_DB *block_db)
{
    // Climbs from the leaf through the parents, with the leaf itself tested first, so the tap-off
    // nearest to the register wins. A parent outside the hop range ends the walk, and the step
    // count ends it if the parents form a cycle.
    for (TDB_RE_HOP_ID hop = leaf, steps = 0; hop >= 0 && hop < hops.get_num_re_hops() && steps <= hops.get_num_re_hops();
         hop = hops.get_parent(hop), ++steps) {
        const DEV_GLOBAL_ID gid = hops.get_gid(hop);
        if (rtm_get_clock_element_kind(gid, die, block_db) == DEV_ELEMENT_ROWCLK_TAPOFF)
            return gid;
    }
    return DEV_ILLEGAL_GLOBAL_ID;
}

// ================================================================ regular map records

RTM_CLOCK_OTERM_ID RTM_CLOCK_OTERM_ID::of(const CDB_ATOM_OTERM *oterm)
{
    // A null terminal yields the default id. Otherwise the key is made of ids and not of the
    // pointer, so grids are found by the terminal's identity in the netlist.
    RTM_CLOCK_OTERM_ID id;
    if (oterm) {
        id.m_atom_id = oterm->get_atom() ? oterm->get_atom()->get_id() : 0;
        id.m_port_type = static_cast<uint32_t>(oterm->get_any_usage_as());
        id.m_literal_index = static_cast<uint16_t>(oterm->get_literal_index());
    }
    return id;
}

// Drops earlier clock data and queued seeds, so bounds must be set before the first seed. Both
// ends are inclusive: x from -1 to 2 and y from -1 to 1 give 4 * 3 = 12 cells.
void RTM_CLOCK_DATA_GRID::set_bounds(int min_x, int max_x, int min_y, int max_y)
{
    m_min_x = min_x;
    m_max_x = max_x;
    m_min_y = min_y;
    m_max_y = max_y;
    m_bfs_queue.clear();
    m_cells.assign(is_empty() || min_y > max_y
                       ? 0
                       : static_cast<size_t>(max_x - min_x + 1) * static_cast<size_t>(max_y - min_y + 1),
                   INVALID);
}

size_t RTM_CLOCK_DATA_GRID::index_of(COORDS c) const
{
    if (!in_bounds(c))
        RTM_INTERNAL_ERROR("coords=%d, %d, bounds=x:%d to %d, y:%d to %d", c.x, c.y, m_min_x, m_max_x, m_min_y, m_max_y);
    // Cells are stored row by row. With x from -1 to 2 and y from -1 to 1, the cell (0, 1) is at
    // (1 + 1) * 4 + (0 + 1) = 9.
    return static_cast<size_t>(c.y - m_min_y) * static_cast<size_t>(m_max_x - m_min_x + 1) +
           static_cast<size_t>(c.x - m_min_x);
}

// The first leaf written to a cell stays, and a later one is refused with false. A newly set cell
// is queued at once, so seeds and filled cells spread in the same way.
bool RTM_CLOCK_DATA_GRID::set_clock_data_if_invalid(COORDS c, int32_t leaf)
{
    const size_t i = index_of(c);
    if (m_cells[i] != INVALID)
        return false;
    m_cells[i] = leaf;
    m_bfs_queue.emplace_back(c, i);
    return true;
}

// Breadth-first fill from all seeds at once, so a cell gets the leaf of the seed fewest horizontal
// and vertical steps away. Ties go to the seed queued first: in a single row with leaf 7 at x = 0
// and then leaf 9 at x = 4, the cell x = 2 gets 7.
void RTM_CLOCK_DATA_GRID::fill_by_nearest()
{
    // At least one seed is required, since nothing could reach the cells otherwise;
    // fill_in_regular_maps skips grids that have none.
    RTM_CHECK_TEXT(!m_bfs_queue.empty(), "!bfs_queue.empty()");
    while (!m_bfs_queue.empty()) {
        // The front entry is copied, because pop_front destroys it and the pushes below change the
        // queue.
        const auto [c, i] = m_bfs_queue.front();
        m_bfs_queue.pop_front();
        const int32_t leaf = m_cells[i];
        RTM_CHECK_TEXT(leaf != INVALID, "node.m_clock_data->is_valid()");
        for (COORDS n : {COORDS(c.x, c.y - 1), COORDS(c.x, c.y + 1), COORDS(c.x - 1, c.y), COORDS(c.x + 1, c.y)})
            if (in_bounds(n))
                set_clock_data_if_invalid(n, leaf);
    }
    // Cells set by the fill were queued and drained above; the queue ends empty.
    for (int y = m_min_y; y <= m_max_y; ++y)
        for (int x = m_min_x; x <= m_max_x; ++x)
            RTM_CHECK_TEXT(get_nearest_clock_data(COORDS(x, y)) != INVALID,
                           "get_nearest_clock_data(COORDS(x, y)).is_valid()");
}

RTM_CLOCK_DELAY_TABLE::RTM_CLOCK_DELAY_TABLE()
{
    const uint64_t num_corners = MC_MICRO_DELAYS::s_num_corners;
    RTM_ASSERT(num_corners > 0);
    m_per_corner.resize(num_corners);
}

// ================================================================ the clock map

RTM_CLOCK_MAP::RTM_CLOCK_MAP(TDB_NETLIST *tdb_netlist, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr,
                             const RTM_CORNER_MGR *corner_mgr, const CDB_ATOM_NETLIST *atom_netlist,
                             const RTM_TDB_NETLIST_MGR *tdb_mgr)
    : m_tdb_netlist(tdb_netlist), m_hipi_slot_mgr(hipi_slot_mgr), m_corner_mgr(corner_mgr),
      m_atom_netlist(atom_netlist), m_tdb_netlist_mgr(tdb_mgr)
{
    // There may be no current device. The die pointer is then null and coordinate look-ups through
    // it fail.
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    m_hipi_util = std::make_unique<HIPI::UTIL>(device);
    m_die_info = device ? device->get_die_info() : nullptr;
    m_block_db = CLK::obtain_block_db(device);
    if (device) {
        const int device_enum = device->get_basic_info().get_device_enum();
        const int base = DEV_PART_MANAGER::get_base_device_of(device_enum);
        // A base of 0 means there is no separate base device, so the device's own enum is compared
        // instead.
        m_use_dspf_delays = (base != 0 ? base : device_enum) == DEV_DEVICE_ENUM_BASE;
    }
    // Both settings are copied when the map is created, so changing the configuration later
    // doesn't switch the mode of an existing map between builds.
    m_use_rowclk_tapoff_map = RTM_CFG::RTM_CLOCK_MAP_USE_ROWCLK_TAPOFF_MAP;
    m_is_px7_map = RTM_CFG::RTM_ENABLE_PX7_CLOCK_MAP;
}

RTM_CLOCK_MAP::~RTM_CLOCK_MAP() { clear_clock_trees(); }

bool RTM_CLOCK_MAP::debug_on() const { return rtm_debug_on(); }

const RTM_CLOCK_MAP::GRID_MAP &RTM_CLOCK_MAP::get_clock_oterm_map(int lab_type) const
{
    RTM_CHECK_TEXT(lab_type >= 0 && lab_type < RTM_NUM_LAB_TYPES, "lab_type < RTM_NUM_LAB_TYPES");
    return m_clock_oterm_maps[lab_type];
}

// Uses find and not operator[], so a query for an unknown source returns null and leaves no empty
// grid behind. The lab type must be in range, which the accessor checks.
const RTM_CLOCK_DATA_GRID *RTM_CLOCK_MAP::find_clock_data_grid(int lab_type, const RTM_CLOCK_OTERM_ID &id) const
{
    const GRID_MAP &map = get_clock_oterm_map(lab_type);
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}

// A clock id can have several source terminals; they are kept in order of arrival without repeats.
// The table must already have been sized by reset_clock_id_to_oterm_vec.
void RTM_CLOCK_MAP::add_clock_id_oterm(int clock_id, const CDB_ATOM_OTERM *oterm)
{
    RTM_CHECK_TEXT(clock_id >= 0 && static_cast<size_t>(clock_id) < m_clock_id_to_oterm_vec.size(),
                   "clock_id < m_clock_id_to_oterm_vec.size()");
    auto &terms = m_clock_id_to_oterm_vec[static_cast<size_t>(clock_id)];
    if (std::find(terms.begin(), terms.end(), oterm) == terms.end())
        terms.push_back(oterm);
}

void RTM_CLOCK_MAP::reset_clock_id_to_oterm_vec()
{
    std::vector<int> ids = tdc_get_clock_util()->get_clock_list();
    // Starting at -1 makes an empty clock list give a table of size 0. Ids 2 and 5 give six
    // entries, and those for the unused ids stay empty.
    int largest = -1;
    for (int id : ids)
        largest = std::max(largest, id);
    m_clock_id_to_oterm_vec.clear();
    m_clock_id_to_oterm_vec.resize(static_cast<size_t>(largest + 1));
}

void RTM_CLOCK_MAP::dump_clock_id_to_oterm_map(const TDB_NETLIST *tdb_netlist) const
{
    rtm_dbg_print("Clock ID to OTERM map:");
    for (size_t id = 0; id < m_clock_id_to_oterm_vec.size(); ++id) {
        std::string text;
        for (const CDB_ATOM_OTERM *t : m_clock_id_to_oterm_vec[id]) {
            const TDB_NODE *n = tdb_netlist ? tdb_netlist->get_tdb_node_from_oterm(t) : nullptr;
            text += stl_sprintf(" %d:%s", n ? n->get_id() : -1, n ? tdb_node_name(n, tdb_netlist).c_str() : "<none>");
        }
        rtm_dbg_print("    Clock id %lu:%s", static_cast<unsigned long>(id), text.c_str());
    }
}

void RTM_CLOCK_MAP::build()
{
    // The flag is shared by all maps in the process, so the id check belongs to the first build of
    // whichever map comes first. It comes before the enable test and so can run even when the
    // clock map is switched off.
    static bool s_first_build = true;
    if (s_first_build) {
        s_first_build = false;
        if (rtm_clock_map_check_all_valid_gids_ini())
            check_all_valid_gids();
    }
    if (!RTM_CFG::RTM_ENABLE_CLOCK_MAP)
        return;
    GEN_PROFILER profile("RTM", "clock map computation");
    if (cm_verbose())
        rtm_dbg_print("Building clock map");
    if (m_is_px7_map) {
        initialize_maps_px7();
    } else {
        // Order matters: the first call creates the grids and queues their seeds, the second
        // spreads those seeds over the remaining cells.
        initialize_regular_map();
        fill_in_regular_maps();
    }
}

// Works in two passes. The first collects usable clock inputs and their distinct sources per lab
// type; grids are then created with their bounds, and the second pass seeds them, because a seed
// needs a grid that already has its cells.
void RTM_CLOCK_MAP::initialize_regular_map()
{
    rtm_dbg_print("Initializing regular clock map");
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    // Without a device the maximum is -1, which fails the bounds assertion below as soon as there
    // is a source to map.
    const int max_x = device ? device->get_basic_info().get_location_int(DEV_LOCATION_X) : -1;
    const int max_y = device ? device->get_basic_info().get_location_int(DEV_LOCATION_Y) : -1;
    const TDB_NETLIST *tdb = m_tdb_netlist;
    RTM_ASSERT(tdb != nullptr);
    const HIPI::UTIL *hipi_util = m_hipi_util.get();
    const bool verbose = cm_verbose();

    // The clocked registers: clock-input nodes of registers and blocks on a global clock net.
    struct WORK
    {
        const TDB_NODE *node;
        const CDB_ATOM_OTERM *clock_oterm;
    };
    std::vector<WORK> work;
    std::vector<RTM_CLOCK_OTERM_ID> sources[RTM_NUM_LAB_TYPES];
    for (TDB_NODE_ID_TYPE id = 0; id < tdb->get_node_count(); ++id) {
        const TDB_NODE *node = tdb->get_live_node(id);
        // Ids of removed nodes give null, and nodes that are not input terminals are passed over
        // the same way.
        const CDB_ATOM_ITERM *iterm = node ? node->get_iterm() : nullptr;
        if (!iterm || !iterm->is_global())
            continue;
        const CDB_ATOM_NODE *atom = iterm->get_atom();
        const int port = iterm->get_port_type();
        bool clock_input = false;
        if (atom->is_ff() || atom->is_mac() || atom->is_ddio())
            clock_input = port == DB_IPORT_CLK;
        else if (atom->is_ram() || atom->is_lutram())
            clock_input = port == DB_IPORT_CLK0 || port == DB_IPORT_CLK1;
        if (!clock_input)
            continue;
        // The net's source is used for the exclusion test alone; the grid key comes from the path
        // traced back from the keeper further down.
        const CDB_ATOM_OTERM *source = iterm->get_source();
        if (!source || clock_source_atom_is_excluded(source->get_atom()))
            continue;
        // The clock input is reached over the routing: it needs a fan-in of its own kind.
        if (node->fanin_edges_size(node->is_reg_or_latch() ? TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB
                                                           : TDB_EDGE_FANIN_TYPE_ALL) == 0)
            continue;
        // The clock input must lead to the register it clocks. That register is taken from the
        // first fan-out, and inputs leading elsewhere are skipped.
        TDB_EDGE *fanout = *node->begin_fanout();
        const TDB_NODE *keeper = fanout ? fanout->get_dst_node() : nullptr;
        if (!keeper || !keeper->is_reg_or_latch())
            continue;
        TDB_EDGE *clk_edge = get_keeper_clock_edge(keeper, tdb, hipi_util);
        const CDB_ATOM_OTERM *clock_oterm = get_clock_source_oterm(clk_edge->get_src_node(), hipi_util);
        // A path that can't be traced to a source has no key to file it under, so the input is
        // skipped without an error.
        if (!clock_oterm)
            continue;
        TDB_EDGE *first_fanin = *node->begin_fanin(TDB_EDGE_FANIN_TYPE_ALL);
        // The input needs a routed interconnect edge with a known hop. The second pass relies on
        // this and treats a missing hop as an internal error.
        if (!first_fanin || !first_fanin->is_ic_edge() || tdb->get_re_hop_for_ic_edge(first_fanin) == TDB_ILLEGAL_ID)
            continue;
        const int lab_type = rtm_get_atom_lab_type(atom);
        work.push_back({node, clock_oterm});
        auto &set = sources[lab_type];
        const RTM_CLOCK_OTERM_ID key = RTM_CLOCK_OTERM_ID::of(clock_oterm);
        // Many registers share a source, so its key is entered once per lab type, in the order
        // first seen.
        if (std::find(set.begin(), set.end(), key) == set.end())
            set.push_back(key);
        if (verbose)
            rtm_dbg_print("tdb node id %d(%s), atom node %d(%s), clock oterm (%d:%s/%s), lab_type %s", node->get_id(),
                          tdb_node_name(node, tdb).c_str(), static_cast<int>(atom->get_id()),
                          atom->get_string_hpath().c_str(), static_cast<int>(clock_oterm->get_atom()->get_id()),
                          clock_oterm->get_atom()->get_string_hpath().c_str(), clock_oterm->get_pin_name().c_str(),
                          rtm_lab_type_to_string(lab_type));
    }

    for (int lab_type = 0; lab_type < RTM_NUM_LAB_TYPES; ++lab_type) {
        m_clock_oterm_maps[lab_type].clear();
        for (const RTM_CLOCK_OTERM_ID &key : sources[lab_type]) {
            RTM_CLOCK_DATA_GRID &grid = m_clock_oterm_maps[lab_type][key];
            // The grid starts at -1 on both axes, so it covers that row and column in addition to
            // 0 up to the maximum.
            const int min_x = -1, min_y = -1;
            RTM_CHECK_TEXT(grid.get_min_x() > grid.get_max_x() && grid.get_min_y() > grid.get_max_x(),
                           "m_min_x > m_max_x && m_min_y > m_max_x");
            RTM_ASSERT(min_x < max_x && min_y < max_x);
            grid.set_bounds(min_x, max_x, min_y, max_y);
        }
    }

    // Must come before the loop below, because add_clock_id_oterm rejects ids beyond the table's
    // size.
    reset_clock_id_to_oterm_vec();

    const TDB_RE_HOP_MANAGER &hops = tdb->get_re_hop_manager();
    std::vector<int> clock_ids;
    for (const WORK &w : work) {
        const CDB_ATOM_NODE *atom = w.node->get_iterm()->get_atom();
        const int lab_type = rtm_get_atom_lab_type(atom);
        const DEV_GLOBAL_ID gid = static_cast<DEV_GLOBAL_ID>(atom->get_location_index());
        if (gid == DEV_ILLEGAL_GLOBAL_ID) {
            // An unplaced atom is accepted if it is marked as a routing register. It gives no
            // seed, so a source with no other registers of this lab type is left with an empty
            // grid.
            RTM_ASSERT(CUT_ATOM_UTIL::is_hipi_marked_reg(atom));
            continue;
        }
        const TDB_EDGE *first_fanin = *w.node->begin_fanin(TDB_EDGE_FANIN_TYPE_ALL);
        const TDB_RE_HOP_ID leaf = first_fanin ? tdb->get_re_hop_for_ic_edge(first_fanin) : TDB_ILLEGAL_ID;
        if (leaf == TDB_ILLEGAL_ID)
            RTM_INTERNAL_ERROR("no re hopId for tdb node id %d", w.node->get_id());
        // The seed normally sits at the register's own location. In tap-off mode it moves to the
        // tap-off that feeds the register, so look-ups in that mode have to use tap-off
        // coordinates too.
        DEV_GLOBAL_ID place = gid;
        if (m_use_rowclk_tapoff_map) {
            const DEV_GLOBAL_ID rowclk_tapoff_gid = rtm_find_rowclk_tapoff_gid(leaf, hops, m_die_info, m_block_db.get());
            RTM_ASSERT(rowclk_tapoff_gid != DEV_ILLEGAL_GLOBAL_ID);
            place = rowclk_tapoff_gid;
        }
        COORDS c;
        if (!rtm_get_gid_coords(place, m_die_info, c.x, c.y))
            RTM_INTERNAL_ERROR("no coordinates for gid %s", rtm_gid_to_string(place, m_die_info).c_str());
        // The lab type and source are computed as in the first pass, so operator[] finds the grid
        // set up above and doesn't insert one without bounds.
        RTM_CLOCK_DATA_GRID &grid = m_clock_oterm_maps[lab_type][RTM_CLOCK_OTERM_ID::of(w.clock_oterm)];
        // The result is ignored on purpose: when several registers share a coordinate, the leaf of
        // the first one in node order stands for the place.
        grid.set_clock_data_if_invalid(c, leaf);

        if (TDB_EDGE *fanout = *w.node->begin_fanout()) {
            tdc_get_clock_util()->get_clocks_of_node(fanout->get_dst_node(), clock_ids);
            if (!clock_ids.empty())
                add_clock_id_oterm(clock_ids.front(), w.clock_oterm);
        }
    }
    if (verbose)
        dump_clock_id_to_oterm_map(tdb);
}

// Expects the seeds queued by initialize_regular_map. Afterwards each seeded grid has a leaf in
// every cell, so look-ups within its bounds find clock data.
void RTM_CLOCK_MAP::fill_in_regular_maps()
{
    for (int lab_type = 0; lab_type < RTM_NUM_LAB_TYPES; ++lab_type)
        for (auto &entry : m_clock_oterm_maps[lab_type]) {
            // A source whose registers of this lab type are all unplaced routing registers has no
            // site: its grid keeps no clock data and every look-up in it misses.
            if (entry.second.queue_size() == 0)
                continue;
            // The fill drains the queue, so calling this method again without new seeds would skip
            // the grid and leave its cells unchanged.
            entry.second.fill_by_nearest();
        }
}
