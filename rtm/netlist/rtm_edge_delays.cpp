// Per-corner edge delays, register fan-in minimum delays, block tmin delays and the forced delay
// annotation.
#include "netlist/rtm_edge_delays.h"

#include <algorithm>
#include <unordered_set>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/timing/pti/pti_delay_annotator.h"
#include "host/timing/tdb/tdb_corner.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/flow/zcu/zcu_ddb.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "device/rtm_corner_mgr.h"
#include "core/rtm_dbg.h"
#include "netlist/rtm_edge_4_delays.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_rnl_netlist.h"

namespace {

// Corner i of the manager, with the record-vector bound checked first.
const TDB_CORNER *corner_at(const RTM_CORNER_MGR &corner_mgr, int i)
{
    // The unsigned cast turns a negative index into a huge one, so this single test covers both
    // ends of the range.
    RTM_CHECK_TEXT(static_cast<uint64_t>(i) < MC_MICRO_DELAYS::s_num_corners, "index < s_num_corners");
    return corner_mgr.get_corner(i);
}

// Only the field order is mapped, minimums at 0 and 1 and maximums at 2 and 3; signs and the hold
// reduction are left to the record's load and store.
RTM_EDGE_4_DELAYS to_edge_4(const MICRO_DELAY &r) { return RTM_EDGE_4_DELAYS{{r.min_rise, r.min_fall, r.max_rise, r.max_fall}}; }
MICRO_DELAY from_edge_4(const RTM_EDGE_4_DELAYS &d) { return MICRO_DELAY(d[0], d[1], d[2], d[3]); }

int dsp_min_tmin()
{
    // Read once, on the first call; a later change of the setting has no effect in the running
    // process.
    static const int s_value = cfg_get_int_value("pti_hipi_nf_dsp_min_tmin_delay_in_ps", 1000);
    return s_value;
}
int fp_dsp_min_tmin()
{
    static const int s_value = cfg_get_int_value("pti_hipi_nf_fp_dsp_min_tmin_delay_in_ps", 1333);
    return s_value;
}
int ram_tmin()
{
    static const int s_value = cfg_get_int_value("pti_hipi_nf_ram_tmin_delay_in_ps", 1000);
    return s_value;
}

// Sets the value even where the register already holds a larger one, and requires
// RTM_ENABLE_FF_VEXELOPTIMIZATIONS to be on.
void raise_block_register(TDB_NODE *node, int32_t value, const RTM_CORNER_MGR &corner_mgr)
{
    RTM_CHECK_TEXT(RTM_CFG::RTM_ENABLE_FF_VEXELOPTIMIZATIONS, "RTM_CFG::RTM_ENABLE_FF_VEXELOPTIMIZATIONS");
    rtm_raise_reg_tmin_micro_delay(node, value, true, corner_mgr);
}

// Depth-first walk state for one block, shared by the walks from its input nodes. The output ids
// are the border and must be filled before the first step. visited holds edges, not nodes, so a
// node reached by two edges is entered twice while each edge is handled once.
struct BLOCK_WALK
{
    const TDB_NETLIST *netlist;
    const RTM_CORNER_MGR &corner_mgr;
    const CDB_ATOM_NODE *atom;
    std::unordered_set<TDB_NODE_ID_TYPE> outputs;
    std::unordered_set<TDB_EDGE_ID_TYPE> visited;

    void step(TDB_NODE *node)
    {
        RTM_CHECK_TEXT(node != nullptr, "node");
        RTM_CHECK_TEXT(atom != nullptr, "atom");
        // Tested first, so an output node that is itself a register is not raised here, and the
        // walk never leaves the block through it.
        if (outputs.count(node->get_id()))
            return;
        if (node->is_reg()) {
            // A register in an atom that is neither a MAC nor a RAM gets no tmin, yet its fanout
            // edges are still walked.
            const bool is_mac = CUT_HIPI_UTIL::is_a_mac(atom);
            if (is_mac && !atom->is_fp_mac())
                raise_block_register(node, dsp_min_tmin(), corner_mgr);
            else if (is_mac)
                raise_block_register(node, fp_dsp_min_tmin(), corner_mgr);
            else if (atom->is_ram())
                raise_block_register(node, ram_tmin(), corner_mgr);
        }
        for (auto it = TDB_FANOUT_EDGE_GROUP(netlist, node).begin(); it != TDB_EDGE_ITERATOR(); ++it) {
            TDB_EDGE *edge = *it;
            RTM_CHECK_TEXT(edge != nullptr && edge->is_valid(), "edge");
            // Marking the edge before recursing ends loops inside the block; the recursion goes
            // one level deeper per edge.
            if (!visited.insert(edge->get_id()).second)
                continue;
            rtm_clamp_tdb_edge_delays(edge, corner_mgr);
            TDB_NODE *dst = edge->get_dst_node();
            RTM_CHECK_TEXT(dst != nullptr, "dst_node");
            step(dst);
        }
    }
};

} // namespace

int rtm_get_tdb_edge_corner_delays(const TDB_EDGE *edge, bool as_edge_4_delays, MC_MICRO_DELAYS &delays,
                                   const RTM_CORNER_MGR &corner_mgr)
{
    const int n = corner_mgr.get_num_corners();
    for (int i = 0; i < n; ++i) {
        // corner_at comes first, because its bound check guards the delays index on the next line.
        const TDB_CORNER *corner = corner_at(corner_mgr, i);
        MICRO_DELAY &r = delays[static_cast<uint64_t>(i)];
        if (as_edge_4_delays) {
            RTM_EDGE_4_DELAYS d;
            d.load_from_tdb_edge(edge, corner);
            r = from_edge_4(d);
        } else {
            edge->get_4_delays(r.max_rise, r.min_rise, r.max_fall, r.min_fall, corner);
        }
    }
    return n;
}

// as_edge_4_delays must match the form the records are in. A minimum of 80 loaded in the
// RTM_EDGE_4_DELAYS form is held as -80, and a plain write would put -80 on the edge.
void rtm_set_tdb_edge_corner_delays(const RTM_CORNER_MGR &corner_mgr, TDB_EDGE *edge, bool as_edge_4_delays,
                                    const MC_MICRO_DELAYS &delays)
{
    for (int i = 0; i < corner_mgr.get_num_corners(); ++i) {
        const TDB_CORNER *corner = corner_at(corner_mgr, i);
        const MICRO_DELAY &r = delays[static_cast<uint64_t>(i)];
        if (as_edge_4_delays)
            to_edge_4(r).store_to_tdb_edge(edge, corner);
        else
            edge->set_4_delays(r.max_rise, r.min_rise, r.max_fall, r.min_fall, corner);
    }
}

int rtm_get_rtm_edge_corner_delays(const RTM_NETLIST &netlist, bool is_input, MC_MICRO_DELAYS &delays,
                                   const RTM_CORNER_MGR &corner_mgr, const RTM_EDGE *edge)
{
    RTM_CHECK_TEXT(!is_input, "is_input == false");
    const int n = corner_mgr.get_num_corners();
    for (int i = 0; i < n; ++i) {
        // Called for its bound check alone; the engine's netlist takes the corner index itself.
        corner_at(corner_mgr, i);
        MICRO_DELAY &r = delays[static_cast<uint64_t>(i)];
        netlist.get_edge_4_delays(edge, r.max_rise, r.min_rise, r.max_fall, r.min_fall, i);
    }
    return n;
}

TDB_EDGE *rtm_set_rtm_edge_corner_delays(RTM_NETLIST &netlist, const RTM_CORNER_MGR &corner_mgr, RNL_EDGE edge,
                                         bool is_input, const MC_MICRO_DELAYS &delays)
{
    RTM_CHECK_TEXT(!is_input, "is_input == false");
    RTM_CHECK_TEXT(!edge.is_null(), "edge");
    // A host-based view holds no engine edge, so this test must come before edge.rtm() is used.
    if (!edge.is_rtm())
        return edge.tdb();
    const RTM_EDGE *rtm_edge = edge.rtm();
    if (TDB_EDGE *host = netlist.get_tdb_edge_if_mirrored(rtm_edge))
        return host;
    // An engine edge whose host edge was added later reads that host edge's delays: writing the
    // engine's own records would never be seen, so the host edge goes back to the caller as well.
    if (TDB_EDGE *host = netlist.get_added_edge_tdb_edge(rtm_edge))
        return host;
    const RTM_EDGE_ID id = rtm_edge->get_id();
    // Records are allocated only when none exist, and before the loop that writes them.
    if (!netlist.has_edge_delays(id))
        netlist.allocate_edge_delays(id);
    for (int i = 0; i < corner_mgr.get_num_corners(); ++i) {
        corner_at(corner_mgr, i);
        const MICRO_DELAY &r = delays[static_cast<uint64_t>(i)];
        netlist.set_edge_4_delays(id, r.max_rise, r.min_rise, r.max_fall, r.min_fall, i);
    }
    return nullptr;
}

void rtm_set_tdb_edge_delay_all_corners(TDB_EDGE *edge, int32_t value, const RTM_CORNER_MGR &corner_mgr)
{
    for (int i = 0; i < corner_mgr.get_num_corners(); ++i)
        edge->set_4_delays(value, value, value, value, corner_at(corner_mgr, i));
}

void rtm_zero_tdb_edge_delays(TDB_EDGE *edge, const RTM_CORNER_MGR &corner_mgr)
{
    rtm_set_tdb_edge_delay_all_corners(edge, 0, corner_mgr);
}

// Reads all four delays first and changes only the minimums, so the maximums go back as they came.
// With a value of -200 the host edge receives minimums of 200 when the reduction is 0, and of 50 +
// 200 = 250 when it is 50.
void rtm_set_register_fanin_min_delays(TDB_NODE *reg, int32_t value, TDB_NETLIST *netlist,
                                       const RTM_CORNER_MGR &corner_mgr)
{
    RTM_CHECK_TEXT(reg != nullptr && reg->is_reg(), "node->is_reg()");
    for (auto it = TDB_FANIN_EDGE_GROUP(netlist, reg, reg->own_fanin_type()).begin(); it != TDB_EDGE_ITERATOR(); ++it) {
        TDB_EDGE *edge = *it;
        RTM_CHECK_TEXT(MC_MICRO_DELAYS::s_num_corners > 0, "s_num_corners > 0");
        MC_MICRO_DELAYS delays;
        rtm_get_tdb_edge_corner_delays(edge, true, delays, corner_mgr);
        for (int i = 0; i < delays.size(); ++i) {
            delays[static_cast<uint64_t>(i)].min_rise = value;
            delays[static_cast<uint64_t>(i)].min_fall = value;
        }
        rtm_set_tdb_edge_corner_delays(corner_mgr, edge, true, delays);
    }
}

// Fills the border with the cell's output ids, then starts one walk per input over the same
// visited set, so logic shared between inputs is clamped once. A null netlist leaves cell null and
// trips the check.
void rtm_apply_block_tmin_delays(TDB_NETLIST *netlist, const RTM_CORNER_MGR &corner_mgr, const CDB_ATOM_NODE *atom)
{
    RTM_CHECK_TEXT(atom != nullptr, "atom");
    const TDB_NETLIST_CELL *cell = netlist ? netlist->get_cell_from_atom_id(atom->get_id()) : nullptr;
    RTM_CHECK_TEXT(cell != nullptr, "cell");
    BLOCK_WALK walk{netlist, corner_mgr, atom, {}, {}};
    walk.outputs.insert(cell->outputs().begin(), cell->outputs().end());
    for (TDB_NODE_ID_TYPE id : cell->inputs()) {
        TDB_NODE *node = netlist->get_live_node(id);
        RTM_CHECK_TEXT(node != nullptr, "node");
        walk.step(node);
    }
}

void rtm_clamp_tdb_edge_delays(TDB_EDGE *edge, const RTM_CORNER_MGR &corner_mgr)
{
    if (edge == nullptr || (edge->get_flags() & (TDB_EDGE_FLAG_CUT | TDB_EDGE_FLAG_ADDED_TPD | TDB_EDGE_FLAG_SCC)))
        return;
    for (int i = 0; i < corner_mgr.get_num_corners(); ++i) {
        const TDB_CORNER *corner = corner_at(corner_mgr, i);
        int32_t d[4];
        edge->get_4_delays(d[0], d[1], d[2], d[3], corner);
        // A delay of 250 becomes 0 and -30 stays. The no-delay marker is negative as an int32_t,
        // so it survives too. The values need no field names because they are written back in the
        // order they were read.
        for (int32_t &v : d)
            v = std::min(v, 0);
        edge->set_4_delays(d[0], d[1], d[2], d[3], corner);
    }
}

void rtm_raise_reg_tmin_micro_delay(TDB_NODE *reg, int32_t value, bool force, const RTM_CORNER_MGR &corner_mgr)
{
    // This return precedes the checks, so a block setting of 0 or less leaves the registers as
    // they are, even with force.
    if (value < 1)
        return;
    RTM_CHECK_TEXT(reg != nullptr, "tdb_node != 0");
    RTM_CHECK_TEXT(reg->is_reg(), "tdb_node->is_reg()");
    for (int i = 0; i < corner_mgr.get_num_corners(); ++i) {
        const TDB_CORNER *corner = corner_at(corner_mgr, i);
        const int32_t current = reg->get_micro_delay(TDB_MICRO_TMIN, corner);
        // With value 1000, a current 800 rises to 1000 either way; a current 1200 stays without
        // force and drops to 1000 with it.
        if (force || value >= current)
            reg->set_micro_delay(TDB_MICRO_TMIN, value, corner);
    }
}

bool rtm_force_dat(CMP_FACADE *facade, int invoke_mode, bool retimer_mode, const TDB_TIMING_MODEL *model)
{
    rtm_dbg_print("Forcing DAT\n");
    const TDB_TIMING_MODEL chosen = model ? *model : TDB_TIMING_MODEL::create_default_timing_model(0);
    zcu_require_ddb(true);
    bool result;
    {
        // The inner scope destroys the annotator before the outcome is logged and returned, so
        // only the bool outlives it. The retimer mode is set before start so that the run sees it.
        PTI_DELAY_ANNOTATOR annotator(facade, true);
        annotator.set_retimer_mode(retimer_mode);
        result = annotator.start(invoke_mode, false, chosen, false);
    }
    rtm_dbg_print("DAT returned bool %s\n", result ? "True" : "False");
    return result;
}
