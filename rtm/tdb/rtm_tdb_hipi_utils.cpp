// Routing-element expansion of the host timing netlist.
#include "tdb/rtm_tdb_hipi_utils.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/support/cfg/cfg.h"
#include "host/device/clk/clk_block_db.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/design/dbs/dbs_translator.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/support/gen/gen_profiler.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/device/hipi/hipi_util.h"
#include "host/support/msg/msg_debug.h"
#include "host/support/msg/msg_post.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/device/u2b2/u2b2_port_map.h"
#include "host/design/zhd/zhd.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "device/rtm_early_retime.h"
#include "netlist/rtm_hier_atom_iterator.h"

namespace {

// Keys of the host pass read when the library loads (the engine pass reads its own copies).
const bool s_tdb_force_repop_ea = cfg_is_on("fdrgn_force_repop_ea", true);
const bool s_tdb_new_repop_ea = cfg_is_on("pti_new_repop_ea", true);
const bool s_check_skip_on_iterm_re_hop_id = cfg_is_on("pti_hipi_add_res_check_skip_on_iterm_re_hop_id", true);
// While this is on, tdb_mark_new_res_scc_or_cut stops after the sink node and the one edge into
// it. Off, it walks on along the chain towards the driver.
const bool s_set_flags_only_on_iterm_edge = cfg_is_on("pti_hipi_set_flags_only_on_iterm_edge", true);
// Off, a sink with several fan-in edges still gets the first one found expanded, and the other
// edges stay as they are. On, rtm_choose_net_edge passes over such a sink.
const bool s_skip_nodes_with_more_than_one_fanin = cfg_is_on("pti_hipi_skip_nodes_with_more_than_one_fanin", false);
// Off, cut edges are expanded too, and the cut mark is carried over to the new chain by
// tdb_mark_new_res_scc_or_cut.
const bool s_skip_cut_edges = cfg_is_on("pti_hipi_skip_cut_edges", false);
const bool s_hipi_debug = cfg_is_on("pti_hipi_enable_debug", false);
const bool s_tdb_debug_memory = cfg_is_on("tdb_debug_memory", false);
// The delay per estimated routing element divides the net delays of early retiming: a value
// below 1 is refused when the library loads, with an error naming the key, and 500 is used.
int validated_re_insertion_delay()
{
    const int value = cfg_get_int_value("pti_re_insertion_delay", 500);
    // Zero must not get through, since build_res_early divides by this value, and a negative one
    // could push its edge count below 1 and fail the check there.
    if (value >= 1)
        return value;
    MSG_E error;
    error.fill_args("Invalid value %1!d! of INI pti_re_insertion_delay: the delay per estimated routing element "
                    "must be a positive number of picoseconds; 500 is used",
                    value);
    error.post();
    return 500;
}
const int s_re_insertion_delay = validated_re_insertion_delay();
const bool s_disable_hipi_carry = cfg_is_on("pti_disable_hipi_carry", false);
const bool s_disable_cross_sector_hipi_carry = cfg_is_on("pti_disable_cross_sector_hipi_carry", true);
const bool s_disable_hipi_sclr = cfg_is_on("pti_disable_hipi_sclr", false);
const bool s_disable_lutram_hipi_sclr = cfg_is_on("pti_disable_lutram_hipi_sclr", false);
const bool s_disable_hipi_ena = cfg_is_on("pti_disable_hipi_ena", false);
const bool s_disable_lutram_hipi_ena = cfg_is_on("pti_disable_lutram_hipi_ena", false);
// Lets is_disabled_lab_hipi return at once when no kind of LAB slot is switched off. The
// cross-sector key defaults to true, so with default settings this is true and the detailed tests
// run. It has to stay below the constants it reads: objects at namespace scope in one file are
// initialised in the order of their definitions.
const bool s_some_lab_hipi_disabled = s_disable_hipi_carry || s_disable_cross_sector_hipi_carry ||
                                      s_disable_hipi_sclr || s_disable_lutram_hipi_sclr || s_disable_hipi_ena ||
                                      s_disable_lutram_hipi_ena;

// Debug lines of the pass: under pti_hipi_enable_debug.
#define HIPI_DEBUG(...)                                                                                                \
    do {                                                                                                               \
        if (s_hipi_debug)                                                                                              \
            rtm_dbg_print(__VA_ARGS__);                                                                                \
    } while (0)

// The returned pointer points into buf, so it is valid until buf changes or goes away. A message
// that prints two atoms needs two buffers, as the a and b of the callers show; sharing one would
// print the second path twice or leave a dangling pointer.
const char *atom_path(const CDB_ATOM_NODE *atom, std::string &buf)
{
    buf = atom ? atom->get_string_hpath() : std::string("<null>");
    return buf.c_str();
}

bool is_slot_register(const CDB_ATOM_NODE *atom) { return atom && CUT_ATOM_UTIL::is_hipi_marked_reg(atom); }

// A null atom gives the illegal gid, but the location index of an existing atom is cast as it is,
// even when negative. Several callers therefore test get_location_index() >= 0 before they use the
// result as a place on the device.
DEV_GLOBAL_ID tdb_atom_location(const CDB_ATOM_NODE *atom)
{
    return atom ? static_cast<DEV_GLOBAL_ID>(atom->get_location_index()) : DEV_ILLEGAL_GLOBAL_ID;
}

int tdb_device_family(CMP_FACADE *facade)
{
    if (facade)
        return facade->get_device_family_enum();
    const DEV_DEVICE *dev = DMGR_UTILITY::get_current_device();
    return dev ? dev->get_shape().family : -1;
}

std::string gid_name(const DYGR_DIE_INFO *die, DEV_GLOBAL_ID gid)
{
    if (gid == DEV_ILLEGAL_GLOBAL_ID)
        return "<none>";
    return die ? die->get_gid_name(gid) : "gid:" + std::to_string(gid);
}

// Decides under which fan-in type a new chain edge is filed. An edge into a register or latch
// takes the type from its source node; an edge into another node, such as an RE node, counts as
// combinational.
TDB_EDGE_FANIN_TYPE chain_fanin_type(const TDB_NODE *src, const TDB_NODE *dst)
{
    return dst->is_reg_or_latch() ? src->deprecated_get_edge_fanin_type() : TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB;
}

// The state of one pass.
struct TDB_PASS
{
    // Filled by position in tdb_netlist_update_with_res, so a field added or moved here has to be
    // matched in that initialiser. The pointers are borrowed: util, for one, points to a local of
    // the pass and must outlive this struct.
    TDB_NETLIST *tdb;
    const DYGR_DIE_INFO *die;
    const HIPI::UTIL *util;
    bool early;
    // Null means that nets with a global driver are not filtered out, which is how
    // pti_hipi_expand_res_for_global_nets takes effect.
    const RTM_GLOBAL_NET_DRIVERS *global_drivers;
    ZTL_HASH_SET_LITE<const CDB_ATOM_OTERM *> cross_partition_sources;
    const RTM_EARLY_RETIME *early_data;
    // Early retiming: free slot gids by block position, and the chains that sinks at one position
    // share.
    std::unordered_map<int64_t, std::vector<DEV_GLOBAL_ID>> gid_pool;
    struct REUSE
    {
        // The chain edge that ends at the first sink served at this position. Later sinks branch
        // off from its source node, so neither the edge nor that node may be deleted during the
        // pass.
        TDB_EDGE *edge;
        // Number of edges in the stored chain from driver to sink. The branch point therefore lies
        // n - 1 edges after the driver, the count that split_reused_edge_delays subtracts.
        int n;
    };
    using REUSE_KEY = std::pair<int64_t, const CDB_ATOM_OTERM *>;
    struct REUSE_HASH
    {
        size_t operator()(const REUSE_KEY &k) const
        {
            // The pointer is divided by 8 because the low bits of an aligned address carry little
            // information. Two keys with the same hash cost some time but do not mix up chains,
            // since the map compares the full pair.
            return std::hash<int64_t>()(7 * k.first + static_cast<int64_t>(reinterpret_cast<uintptr_t>(k.second) / 8));
        }
    };
    // Keyed by sink position and driver together, so that two nets ending at the same position do
    // not share a chain.
    std::unordered_map<REUSE_KEY, REUSE, REUSE_HASH> reuse_edges;
};

// Writes the chain edge's delays and unateness from its hop, for every loaded corner.
void set_chain_edge_from_hop(TDB_NETLIST *tdb, TDB_EDGE *edge, TDB_RE_HOP_ID hop, TDB_RE_HOP_ID parent)
{
    // Both helpers check that the parent and the grandparent of the hop exist. The trace loops
    // leave before they reach such a hop, so a new caller needs the same test before calling this.
    edge->set_unateness(static_cast<CDB_UNATENESS_ENUM>(get_re_hop_edge_unateness(hop, parent, tdb)));
    for (const auto &[model, corner] : tdb->get_corner_manager().models_and_corners()) {
        int32_t d[4];
        get_re_hop_edge_delays(hop, parent, tdb, corner, d);
        edge->set_4_delays(d[0], d[1], d[2], d[3], corner);
        HIPI_DEBUG("    new edge (%s): delay %d/%d/%d/%d: %s -> %s", model.get_debug_string().c_str(), d[0], d[1], d[2],
                   d[3], rtm_tdb_node_name(tdb, edge->get_src_node()).c_str(), rtm_tdb_node_name(tdb, edge->get_dst_node()).c_str());
    }
}

// The chain of a net edge (the current trace): RE nodes from the sink's leaf hop up to the root,
// stitched onto an RE node that an earlier sink made. Returns the zero-delay edge from the driver,
// or null after a stitch; no_chain is set (and nothing made) when the route has no routing element
// between its root and the sink's leaf.
TDB_EDGE *tdb_build_res(TDB_PASS &p, const CDB_ATOM_ITERM *iterm, TDB_NODE *src_node, TDB_NODE *sink_node, bool &no_chain)
{
    // The walk runs backwards, from the sink's leaf hop towards the root of the route. Each step
    // finds or makes the RE node of the parent hop and puts an edge from it to the previous node,
    // so previous is the upstream end of the part built so far.
    TDB_NETLIST *tdb = p.tdb;
    const TDB_RE_HOP_MANAGER &hops = tdb->get_re_hop_manager();
    const CDB_ATOM_OTERM *driver = iterm->get_source(CDB_TRAVERSE_HIER);
    CDB_ATOM_NODE *src_atom = driver ? driver->get_atom() : nullptr;
    const CDB_ATOM_NODE *dst_atom = iterm->get_atom();
    std::string a, b;
    HIPI_DEBUG("build_res: iterm %p, tdb %s [%s to %s]", static_cast<const void *>(iterm),
               rtm_tdb_node_name(tdb, sink_node).c_str(), atom_path(src_atom, a), atom_path(dst_atom, b));
    HIPI_DEBUG("    original GIDs: oterm: %u iterm: %u", tdb_atom_location(src_atom), tdb_atom_location(dst_atom));
    HIPI_DEBUG("    src atom %s dst atom %s", is_slot_register(src_atom) ? "IS HIPI" : "NOT HIPI",
               is_slot_register(dst_atom) ? "IS HIPI" : "NOT HIPI");
    RTM_CHECK_TEXT(src_atom != nullptr, "src_atom != NULL");
    // The sink may sit behind slot registers that have no hop of their own. The trace then takes
    // the hop of the terminal further down, and the loop below skips back up to this sink's own
    // location.
    const CDB_ATOM_ITERM *real = rtm_real_sink_term(iterm, hops, false, s_hipi_debug);
    TDB_RE_HOP_ID hop = hops.get_re_hop_for_iterm(real);
    HIPI_DEBUG("    starting RE trace with oterm: %u real_iterm: %d", tdb_atom_location(src_atom), hop);
    TDB_NODE *previous = sink_node;
    const DEV_GLOBAL_ID start_gid = tdb_atom_location(dst_atom);
    // False when the sink is the D input of a slot register. The hop found may then belong to a
    // terminal behind that register, and hops below the register's location must not be put on
    // this edge, because they lie on its output side.
    bool found_start = !(is_slot_register(dst_atom) && iterm->get_port_type() == DB_IPORT_D);
    bool found_end = false, stitched = false;
    while (hop != TDB_ILLEGAL_ID && !stitched && !found_end) {
        const TDB_RE_HOP_ID parent = hops.get_parent(hop);
        // Stops when parent is the root or missing. The root gets no RE node, and the delay and
        // unateness lookups need a valid grandparent. With a route leaf - A - B - root, the loop
        // makes nodes for A and B and breaks at hop B, whose parent is the root.
        if (parent == TDB_ILLEGAL_ID || hops.get_parent(parent) == TDB_ILLEGAL_ID)
            break;
        const DEV_GLOBAL_ID parent_gid = hops.get_gid(parent);
        HIPI_DEBUG("        gid=%u display_gid=%u %s", hops.get_gid(hop), parent_gid,
                   gid_name(p.die, parent_gid).c_str());
        if (!found_start) {
            // Moves up without making nodes until the hop lies at the sink register's location. If
            // that location is not on the route, the loop ends with found_start still false and
            // the check after it fails.
            if (hops.get_gid(hop) != start_gid) {
                HIPI_DEBUG("        Skipping");
                hop = parent;
                continue;
            }
            HIPI_DEBUG("        Found starting point %u", start_gid);
            found_start = true;
        }
        TDB_NODE *node = tdb->get_node_for_re_gid(parent_gid);
        if (node) {
            // The edge below is still made, from the existing node to previous, and the loop ends
            // after it. From that node up to the driver, the edges made for the earlier sink serve
            // this one as well.
            stitched = true;
        } else {
            node = create_tdb_re_node(tdb, p.die, src_atom, parent_gid);
            HIPI_DEBUG("        New node: %s", rtm_tdb_node_name(tdb, node).c_str());
        }
        TDB_EDGE *e = tdb->create_edge_internal(node, previous, chain_fanin_type(node, previous));
        e->set_cell_arc(false);
        set_chain_edge_from_hop(tdb, e, hop, parent);
        previous = node;
        // The source is itself a slot register on this route. Hops above its location lie on its
        // input side, so the chain must end here and not run past the register.
        if (parent_gid == tdb_atom_location(src_atom)) {
            HIPI_DEBUG("        Found end point %u", parent_gid);
            found_end = true;
        }
        hop = parent;
    }
    RTM_CHECK_TEXT(found_start, "found_start_point");
    no_chain = false;
    if (stitched) {
        HIPI_DEBUG("    Found stitch point");
        // Null here is no failure: no_chain is false, so the pass goes on to delete the net edge.
        // An edge from the driver would be one too many, as the stitched node already has its way
        // back to it.
        return nullptr;
    }
    if (previous == sink_node) {
        // No routing element between the route's root and the sink's leaf (or no route at all):
        // the net edge keeps standing for the connection with its own delay.
        no_chain = true;
        return nullptr;
    }
    // The route's delay sits on the chain edges, with the topmost one using a partial sum, so this
    // last link to the driver adds nothing.
    return create_zero_delay_edge(tdb, src_node, previous);
}

// The older trace (both repopulation keys not on).
TDB_EDGE *build_res_old(TDB_PASS &p, const CDB_ATOM_ITERM *iterm, TDB_NODE *src_node, TDB_NODE *sink_node, bool &no_chain)
{
    // Differs from tdb_build_res in three ways: a slot register as source gets a direct edge and
    // no chain, the walk starts at the hop of the real sink without looking for the sink's own
    // location, and it does not stop at the source's location but at the root or at an existing RE
    // node.
    TDB_NETLIST *tdb = p.tdb;
    const TDB_RE_HOP_MANAGER &hops = tdb->get_re_hop_manager();
    const CDB_ATOM_OTERM *driver = iterm->get_source(CDB_TRAVERSE_HIER);
    CDB_ATOM_NODE *src_atom = driver ? driver->get_atom() : nullptr;
    std::string a, b;
    HIPI_DEBUG("build_res: iterm %p, tdb %s [%s to %s]", static_cast<const void *>(iterm),
               rtm_tdb_node_name(tdb, sink_node).c_str(), atom_path(src_atom, a), atom_path(iterm->get_atom(), b));
    HIPI_DEBUG("    src atom %s dst atom %s", is_slot_register(src_atom) ? "IS HIPI" : "NOT HIPI",
               is_slot_register(iterm->get_atom()) ? "IS HIPI" : "NOT HIPI");
    no_chain = false;
    if (is_slot_register(src_atom)) {
        // The connection is kept with zero delay in every corner and no RE node. As no_chain is
        // false, the pass then deletes the net edge, and this edge takes its place.
        TDB_EDGE *e = tdb->create_edge_internal(src_node, sink_node, chain_fanin_type(src_node, sink_node));
        for (const auto &[model, corner] : tdb->get_corner_manager().models_and_corners())
            e->set_4_delays(0, 0, 0, 0, corner);
        HIPI_DEBUG("    depop src: adding zero edge to %s", rtm_tdb_node_name(tdb, sink_node).c_str());
        return e;
    }
    RTM_CHECK_TEXT(src_atom != nullptr, "src_atom != NULL");
    const CDB_ATOM_ITERM *real = rtm_real_sink_term(iterm, hops, true, s_hipi_debug);
    TDB_NODE *previous = sink_node;
    for (TDB_RE_HOP_ID hop = hops.get_re_hop_for_iterm(real); hop != TDB_ILLEGAL_ID;) {
        const TDB_RE_HOP_ID parent = hops.get_parent(hop);
        if (parent == TDB_ILLEGAL_ID || hops.get_parent(parent) == TDB_ILLEGAL_ID)
            break;
        const DEV_GLOBAL_ID parent_gid = hops.get_gid(parent);
        TDB_NODE *node = tdb->get_node_for_re_gid(parent_gid);
        // Remembered before a node is made, because afterwards node is set in both cases. The edge
        // to the existing node has to be created first; returning earlier would leave the sink's
        // part of the chain hanging.
        const bool stitch = node != nullptr;
        if (!node) {
            node = create_tdb_re_node(tdb, p.die, src_atom, parent_gid);
            HIPI_DEBUG("        New node: %s", rtm_tdb_node_name(tdb, node).c_str());
        }
        TDB_EDGE *e = tdb->create_edge_internal(node, previous, chain_fanin_type(node, previous));
        e->set_cell_arc(false);
        set_chain_edge_from_hop(tdb, e, hop, parent);
        previous = node;
        if (stitch)
            return nullptr;
        hop = parent;
    }
    if (previous == sink_node) {
        no_chain = true;
        return nullptr;
    }
    return create_zero_delay_edge(tdb, src_node, previous);
}

// ---------------------------------------------------------------- early retiming

int64_t position_key(int x, int y) { return 7 * static_cast<int64_t>(x) + y; }

void build_gid_pool(TDB_PASS &p)
{
    // Without route information the pool stays empty, and the first sink that needs a
    // routing-element node fails the gid check in build_res_early. A sink with one edge needs no
    // gid and still goes through.
    const DYGR_ROUTE_INFO *route = p.die ? p.die->get_route_info() : nullptr;
    if (!route)
        return;
    for (auto it = route->get_begin_itr_hipi_hash(); it != route->get_end_itr_hipi_hash(); ++it) {
        const DYGR_ROUTE_ELEMENT *e = route->get_route_element(it->first);
        // LAB slots are left out, so the estimated chains do not use up places that belong to a
        // LAB.
        if (!e || e->get_element_enum() == DEV_ELEMENT_LAB_RE)
            continue;
        p.gid_pool[position_key(e->get_x(), e->get_y())].push_back(it->first);
    }
}

// A free slot gid near (x0, y0) on a square spiral, taken out of the pool; -1 when none.
DEV_GLOBAL_ID take_hipi_gid_near(TDB_PASS &p, int x0, int y0)
{
    const DYGR_PLACE_INFO *place = p.die->get_place_info();
    const int W = place->get_width(), H = place->get_height();
    // Two limits end the search: the number of spiral steps, at most the larger grid side squared,
    // and 5000 probes. Steps outside the grid count as steps but not as probes, so a start near a
    // corner does not use up its probes on positions that do not exist.
    const int64_t limit = static_cast<int64_t>(std::max(W, H)) * std::max(W, H);
    int ox = 0, oy = 0, dx = 0, dy = -1, probes = 0;
    for (int64_t steps = 0; steps < limit && probes < 5000; ++steps) {
        const int x = x0 + ox, y = y0 + oy;
        if (x >= 0 && x < W && y >= 0 && y < H) {
            auto found = p.gid_pool.find(position_key(x, y));
            if (found != p.gid_pool.end() && !found->second.empty()) {
                const DEV_GLOBAL_ID gid = found->second.back();
                // Taking the gid out of the pool keeps it from being given to a second node, as
                // the caller registers its node under it.
                found->second.pop_back();
                return gid;
            }
            ++probes;
        }
        // Turns the direction by 90 degrees at the corners of the spiral. From (0,0) with
        // direction (0,-1) the first turn gives (1,0), and the offsets then run (1,0), (1,1),
        // (0,1), (-1,1), (-1,0), (-1,-1) and on outwards. The test has to come before the move, or
        // the first step would go the wrong way.
        if (ox == oy || (ox < 0 && ox == -oy) || (ox > 0 && ox == 1 - oy)) {
            const int t = dx;
            dx = -dy;
            dy = t;
        }
        ox += dx;
        oy += dy;
    }
    return DEV_ILLEGAL_GLOBAL_ID;
}

// For every corner, both max/min values and both transitions: new = net * factor (truncated).
void scale_edge_delays(double factor, const TDB_EDGE *net_edge, TDB_EDGE *new_edge, TDB_NETLIST *tdb)
{
    // The cast drops the fraction, so a chain can add up to slightly less than the net. With 1001
    // ps and four edges each gets 250 ps, 1000 ps in total. An illegal delay is copied unscaled,
    // so it stays recognisable as illegal.
    for (const auto &[model, corner] : tdb->get_corner_manager().models_and_corners())
        for (TDB_MAXMIN mm : {TDB_MAX, TDB_MIN})
            for (TDB_DELAY_EDGE de : {TDB_RISE, TDB_FALL}) {
                const int32_t d = net_edge->get_delay(mm, de, corner);
                new_edge->set_or_add_delay(mm, de, d == TDB_ILLEGAL_DELAY ? d : static_cast<int32_t>(d * factor), corner);
            }
}

// The reusing sink's edge: net - (n - 1) x stored, per value.
void split_reused_edge_delays(const TDB_EDGE *stored, const TDB_EDGE *net_edge, TDB_EDGE *new_edge, int n,
                              TDB_NETLIST *tdb)
{
    // The branch starts after n - 1 edges of the stored chain, each with about the stored delay,
    // so the new edge carries what is left of this sink's own net delay. With n = 5, 400 ps stored
    // and a net of 2100 ps, it gets 2100 - 4 x 400 = 500 ps. A sink closer than the first one can
    // get a negative value.
    RTM_CHECK_TEXT(n >= 1, "split_val_for_reuse_edge >= 1");
    for (const auto &[model, corner] : tdb->get_corner_manager().models_and_corners())
        for (TDB_MAXMIN mm : {TDB_MAX, TDB_MIN})
            for (TDB_DELAY_EDGE de : {TDB_RISE, TDB_FALL}) {
                const int32_t d = net_edge->get_delay(mm, de, corner), s = stored->get_delay(mm, de, corner);
                // If either value is illegal, the result is illegal too; subtracting would turn
                // the marker into an ordinary looking number.
                const int32_t v = d == TDB_ILLEGAL_DELAY || s == TDB_ILLEGAL_DELAY
                                      ? TDB_ILLEGAL_DELAY
                                      : static_cast<int32_t>(static_cast<double>(d) - (n - 1) * static_cast<double>(s));
                new_edge->set_or_add_delay(mm, de, v, corner);
            }
}

bool single_edge_port(int port)
{
    // Connections into these ports keep a single edge in early retiming: n stays 1, and the sink
    // position is not read, so their edges are neither stored for reuse nor built from a stored
    // chain.
    return port == DB_IPORT_CARRY_IN || port == 3 || port == 244 || port == DB_IPORT_CARRY_IN_ALT || port == 543;
}

TDB_EDGE *build_res_early(TDB_PASS &p, const CDB_ATOM_ITERM *iterm, TDB_NODE *sink_node, TDB_NODE *src_node,
                          const TDB_EDGE *net_edge)
{
    // Early retiming has no route to trace, so the chain is estimated from the net delay. The
    // steps are: choose the edge count n, find the placed source, branch off a stored chain if the
    // position and driver match, and otherwise build n - 1 buried nodes from the sink back to the
    // driver with equal shares of the delay.
    TDB_NETLIST *tdb = p.tdb;
    int n = 1;
    const bool single = single_edge_port(iterm->get_port_type()) ||
                        (p.early_data && p.early_data->in_first_iterm_set(iterm));
    if (net_edge->is_ic_edge() && !iterm->is_global() && !single) {
        int32_t largest = TDB_ILLEGAL_DELAY;
        for (const auto &[model, corner] : tdb->get_corner_manager().models_and_corners())
            largest = std::max(largest, net_edge->get_delay(TDB_MAX, TDB_DELAY_EDGE_BOTH, corner));
        // Integer division, plus two, capped at five. With 500 ps per element, 1200 ps gives 1200
        // / 500 + 2 = 4 edges and so 3 nodes, while 1500 ps and more gives 5 edges. Even a small
        // positive delay gives 2 edges and one node. A net without a positive delay keeps n = 1.
        if (largest > 0)
            n = std::min(largest / s_re_insertion_delay + 2, 5);
    }
    const CDB_ATOM_OTERM *driver = iterm->get_source(CDB_TRAVERSE_HIER);
    CDB_ATOM_NODE *src_atom = driver ? driver->get_atom() : nullptr;
    // Goes back through slot registers that have no location to the atom that drives them, because
    // the estimate needs a placed starting point. An unplaced atom of another kind fails the
    // check, and a D input without a source ends with a null atom that the placement check below
    // catches.
    while (src_atom && src_atom->get_location_index() < 0) {
        RTM_CHECK_TEXT(CUT_ATOM_UTIL::is_hipi_marked_reg(src_atom), "CUT_ATOM_UTIL::is_hipi_marked_reg(src_atom)");
        const CDB_ATOM_ITERM *d = src_atom->get_input_term_by_type(DB_IPORT_D);
        const CDB_ATOM_OTERM *o = d ? d->get_source(CDB_TRAVERSE_HIER) : nullptr;
        src_atom = o ? o->get_atom() : nullptr;
    }
    const DYGR_PLACE_INFO *place = p.die->get_place_info();
    const DYGR_PLACE_ELEMENT *src_pl = src_atom ? place->get_place_element(tdb_atom_location(src_atom)) : nullptr;
    RTM_CHECK_TEXT(src_pl != nullptr, "src_pl_blk != nullptr");
    const int x0 = src_pl->x, y0 = src_pl->y;
    int x1 = -1, y1 = -1;
    // The value -1 in key, x1 and y1 means that the sink has no usable position. The later tests
    // on x1 and y1 then keep its edge out of reuse_edges.
    int64_t key = -1;
    const CDB_ATOM_NODE *sink_atom = iterm->get_atom();
    if (sink_atom && sink_atom->get_location_index() >= 0 && driver && !single) {
        if (const DYGR_PLACE_ELEMENT *dst_pl = place->get_place_element(tdb_atom_location(sink_atom))) {
            x1 = dst_pl->x;
            y1 = dst_pl->y;
            key = static_cast<int64_t>(y1) * place->get_width() + x1;
            auto hit = p.reuse_edges.find({key, driver});
            if (hit != p.reuse_edges.end()) {
                // The new edge leaves the stored chain at its last node before the first sink, so
                // the two sinks share everything up to there. If the stored chain had one edge,
                // that source is the driver's node and the sink simply gets its own full net
                // delay.
                TDB_EDGE *e = create_zero_delay_edge(tdb, hit->second.edge->get_src_node(), sink_node);
                split_reused_edge_delays(hit->second.edge, net_edge, e, hit->second.n, tdb);
                return nullptr;
            }
        }
    }
    RTM_CHECK_TEXT(n >= 1, "num_edges_to_make >= 1");
    const double factor = 1.0 / n;
    TDB_NODE *current = sink_node;
    bool stored = false;
    // Runs n - 1 times and builds from the sink upwards. For n = 4 the result is driver -> RE_2 ->
    // RE_1 -> RE_0 -> sink, where the last link is added after the loop. For n = 1 nothing is made
    // here and the sink is joined directly to the driver.
    for (int i = 0; i <= n - 2; ++i) {
        const char *port = dsym_enum_to_string(iterm->get_port_type());
        // The sink node's id is part of the name because all these nodes belong to the source
        // atom. Without it, two sinks on the same port type would ask for the same name.
        const std::string name = "_" + std::string(port ? port : "PORT") + "_" + std::to_string(sink_node->get_id()) +
                                 "_RE_" + std::to_string(i);
        TDB_NODE *node = tdb_find_or_create_buried_node(src_atom, name, tdb, true);
        TDB_EDGE *e = create_zero_delay_edge(tdb, node, current);
        current = node;
        // Stores the first edge made, the one into the sink, since its source is the point where
        // later sinks branch off. It is stored before its delay is written, which works because
        // the map holds the pointer to the edge.
        if (i == 0 && x1 >= 0 && y1 >= 0 && !p.reuse_edges.count({key, driver})) {
            p.reuse_edges.emplace(std::make_pair(key, driver), TDB_PASS::REUSE{e, n});
            stored = true;
        }
        scale_edge_delays(factor, net_edge, e, tdb);
        const int tx = static_cast<int>((x1 - x0) * factor * i + x0), ty = static_cast<int>((y1 - y0) * factor * i + y0);
        const DEV_GLOBAL_ID gid = take_hipi_gid_near(p, tx, ty);
        // An exhausted search is fatal here. Going on would register the node under the illegal
        // gid.
        RTM_CHECK_TEXT(gid != DEV_ILLEGAL_GLOBAL_ID, "hipi_gid != DEV_ILLEGAL_GLOBAL_ID");
        tdb->register_node_with_re_gid(node, gid);
    }
    TDB_EDGE *last = create_zero_delay_edge(tdb, src_node, current);
    // Unlike the last link of a traced chain, this one carries a full share of the delay. For n =
    // 4 the loop has handed out three quarters of the net, and this edge takes the fourth.
    scale_edge_delays(factor, net_edge, last, tdb);
    // Reached with stored false when n is 1 and the loop made nothing. The direct edge is then
    // stored with n = 1, so a later sink subtracts nothing from its own delay.
    if (!stored && x1 >= 0 && y1 >= 0 && !p.reuse_edges.count({key, driver}))
        p.reuse_edges.emplace(std::make_pair(key, driver), TDB_PASS::REUSE{last, n});
    return last;
}

// ---------------------------------------------------------------- marking

void tdb_mark_new_res_scc_or_cut(TDB_NETLIST *tdb, bool is_scc, bool is_cut, TDB_NODE *driver, TDB_NODE *sink)
{
    std::string what = std::string(is_scc ? " scc" : "") + (is_cut ? " cut" : "");
    HIPI_DEBUG("  marking new nodes because edge is part of %s: %s  ==>  %s", what.c_str(),
               rtm_tdb_node_name(tdb, driver).c_str(), rtm_tdb_node_name(tdb, sink).c_str());
    // Follows the single fan-in edge from the sink back towards the driver. The order matters: the
    // net edge has to be deleted before this is called, because the sink would otherwise have both
    // the old and the new edge as fan-in and the check for one edge would have to fail.
    for (TDB_NODE *node = sink; node != driver;) {
        RTM_CHECK_TEXT(node != nullptr, "check_node != nullptr");
        HIPI_DEBUG("  marking node as %s: %s", what.c_str(), rtm_tdb_node_name(tdb, node).c_str());
        if (is_scc)
            node->set_flags(node->get_flags() | TDB_NODE_FLAG_SCC);
        bool several = false;
        TDB_EDGE *e = tdb_get_unique_fanin_edge(tdb, node, several);
        RTM_CHECK_TEXT(!several, "more_than_one == false");
        // A node without a fan-in edge ends the walk quietly, so the driver need not be reached.
        if (!e)
            break;
        if (is_scc)
            e->set_flags(e->get_flags() | TDB_EDGE_FLAG_SCC);
        if (is_cut)
            e->set_cut(true);
        node = e->get_src_node();
        if (s_set_flags_only_on_iterm_edge)
            break;
    }
}

// Pre-registration of a read-only slot register's output node under its location.
void tdb_pre_register(TDB_NETLIST *tdb, TDB_NODE *node, DEV_GLOBAL_ID gid, const HIPI::UTIL *util)
{
    // Looks the pair up from both sides, since node and gid may each be registered already. If the
    // node is known, the two lookups must agree with each other; if neither is known, the node is
    // registered as the last branch does.
    const DEV_GLOBAL_ID registered_gid = tdb->get_re_gid_for_node(node);
    TDB_NODE *registered_node = tdb->get_node_for_re_gid(gid);
    if (registered_gid != DEV_ILLEGAL_GLOBAL_ID) {
        HIPI_DEBUG("Skipping registration of pre-registered node %s", rtm_tdb_node_name(tdb, node).c_str());
        RTM_CHECK_TEXT(registered_gid == gid, "registered_gid == gid");
        RTM_CHECK_TEXT(registered_node == node, "registered_node == node");
        RTM_CHECK_TEXT(util->get_hipi_loc_type(gid) == HIPI::HIPI_LOC_LAB,
                       "hipi_util.get_hipi_loc_type(gid) == HIPI::HIPI_LOC_TYPE::LAB");
    } else if (registered_node) {
        HIPI_DEBUG("Should re-register pre-registered node from %s to %s", rtm_tdb_node_name(tdb, registered_node).c_str(),
                   rtm_tdb_node_name(tdb, node).c_str());
        RTM_CHECK_TEXT(util->get_hipi_loc_type(gid) == HIPI::HIPI_LOC_LAB,
                       "hipi_util.get_hipi_loc_type(gid) == HIPI::HIPI_LOC_TYPE::LAB");
        RTM_CHECK_TEXT(registered_node->get_cell_id() == node->get_cell_id(),
                       "registered_node->get_cell_id() == node->get_cell_id()");
    } else {
        tdb->register_node_with_re_gid(node, gid);
    }
}

} // namespace

// ---------------------------------------------------------------- shared by both passes

const CDB_ATOM_ITERM *rtm_real_sink_term(const CDB_ATOM_ITERM *iterm, const TDB_RE_HOP_MANAGER &hops,
                                         bool old_variant, bool debug)
{
    // Steps from the D input of a slot register to the first fan-out of its output until a
    // terminal is reached that is not such an input. For driver -> slot register 1 -> slot
    // register 2 -> LUT, the input of register 1 leads to the LUT's input.
    const CDB_ATOM_ITERM *t = iterm;
    while (t && t->get_port_type() == DB_IPORT_D && is_slot_register(t->get_atom())) {
        // The newer form stops early at a slot register whose D input has a routing hop of its
        // own, because the trace can start right there.
        if (!old_variant && s_check_skip_on_iterm_re_hop_id && hops.get_re_hop_for_iterm(t) != TDB_ILLEGAL_ID)
            break;
        const CDB_ATOM_OTERM *out = t->get_atom()->get_output_term_by_type(DB_OPORT_REG_OUT);
        // The older form insists on a single fan-out, so that the terminal it goes on with is the
        // one possible continuation and not a choice among several.
        if (old_variant)
            RTM_CHECK_TEXT(out && out->has_fanout_exactly(1, CDB_TRAVERSE_HIER),
                           "hipi_oterm->has_fanout_exactly(1, CDB_TRAVERSE::FLATTEN)");
        const CDB_ATOM_ITERM *next = out ? out->get_first_fanout(CDB_TRAVERSE_HIER) : nullptr;
        RTM_CHECK_TEXT(next != nullptr, old_variant ? "real_dst_iterm != NULL" : "real_dst_iterm != nullptr");
        if (debug) {
            std::string p;
            rtm_dbg_print("    change iterm from %u to %u [%s]", tdb_atom_location(t->get_atom()),
                          tdb_atom_location(next->get_atom()), atom_path(next->get_atom(), p));
        }
        t = next;
    }
    return t;
}

void rtm_collect_cross_partition_sources(ZTL_HASH_SET_LITE<const CDB_ATOM_OTERM *> &out)
{
    const ZHD_DESIGN *design = ZHD_ROOT::get()->get_design("");
    // Leaves the set empty when the key allows such nets or there is no design, and the filter in
    // rtm_choose_net_edge then skips nothing on this ground.
    if (cfg_is_on("pti_hipi_expand_res_on_cross_partition_paths", false) || !design)
        return;
    const ZHD_PARTITION *top = design->get_top_partition();
    if (!top || !top->get_netlist())
        return;
    for (CDB_ATOM_NODE *atom : rtm_collect_hier_atoms(*top->get_netlist()))
        for (const CDB_ATOM_ITERM *t : atom->iterms()) {
            // If the two ways of looking up the source disagree, the net passes through a
            // partition boundary. The source found with CDB_TRAVERSE_HIER is stored, because
            // rtm_choose_net_edge looks its driver up in the same way; storing the other one would
            // make the filter miss.
            const CDB_ATOM_OTERM *flat = t->get_source(CDB_TRAVERSE_HIER);
            if (flat && flat != t->get_source(CDB_TRAVERSE_FLAT))
                out.insert(flat);
        }
}

size_t rtm_count_read_only_partitions()
{
    const ZHD_DESIGN *design = ZHD_ROOT::get()->get_design("");
    size_t n = 0;
    if (design)
        for (const ZHD_PARTITION *part : design->get_partitions())
            if (part->get_netlist() && !part->get_netlist()->is_modifiable())
                ++n;
    return n;
}

bool rtm_choose_net_edge(const TDB_NETLIST *tdb, TDB_NODE *node, const RTM_NET_EDGE_FILTER &filter, bool debug,
                         bool host_form, RTM_NET_EDGE_CHOICE &out)
{
    // The tests that need just the terminal and its driver come first, those on the edge after
    // them. A terminal without a driver passes the two net filters. When the result is false, out
    // is left untouched, so the caller must not read it.
    const CDB_ATOM_ITERM *iterm = node->get_iterm();
    auto say = [&](const char *fmt, const std::string &a = std::string(), const std::string &b = std::string()) {
        if (debug)
            rtm_dbg_print(fmt, a.c_str(), b.c_str());
    };
    if (iterm->is_global()) {
        say("skipping: global");
        return false;
    }
    const CDB_ATOM_OTERM *driver = iterm->get_source(CDB_TRAVERSE_HIER);
    if (driver && filter.global_drivers && filter.global_drivers->contains(driver)) {
        say("skipping: global net");
        return false;
    }
    if (driver && filter.cross_partition_sources && filter.cross_partition_sources->contains(driver)) {
        say("skipping: cross-partition");
        return false;
    }
    if (!filter.expand_read_only && iterm->get_atom() && !iterm->get_atom()->is_modifiable()) {
        say("skipping: read-only");
        return false;
    }
    bool several = false;
    TDB_EDGE *edge = rtm_get_unique_fanin_edge(tdb, node, true, several);
    // With several fan-in edges, edge is the first one found and several is true. The default
    // setting goes on with that edge.
    if (!edge || (several && s_skip_nodes_with_more_than_one_fanin)) {
        if (debug) {
            const unsigned long n = static_cast<unsigned long>(node->fanin_edges_size(node->own_fanin_type()));
            if (host_form) {
                rtm_dbg_print("skipping: iterm=%p num_sync=%lu", static_cast<const void *>(iterm), n);
            } else {
                std::string p;
                rtm_dbg_print("skipping: iterm=%s:%s[%d] num_sync=%lu", atom_path(iterm->get_atom(), p),
                              dsym_enum_to_string(iterm->get_port_type()), iterm->get_literal_index(), n);
            }
        }
        return false;
    }
    TDB_NODE *src = edge->get_src_node();
    TDB_NODE *sink = node;
    if (!src) {
        say("skipping: no src node");
        return false;
    }
    if (edge->is_cut() && s_skip_cut_edges) {
        say("  edge is cut: %s  ==>  %s", rtm_tdb_node_name(tdb, src), rtm_tdb_node_name(tdb, sink));
        return false;
    }
    // The unique fan-in search already leaves out edges with this flag; the test guards the choice
    // in case that search changes.
    if (edge->get_flags() & TDB_EDGE_FLAG_ADDED_TPD) {
        say("  edge is added: %s  ==>  %s", rtm_tdb_node_name(tdb, src), rtm_tdb_node_name(tdb, sink));
        return false;
    }
    // A cell arc means that the interconnect lies further back, behind buried nodes of the same
    // atom. On success the helper returns false and has replaced src, sink and edge, so the chain
    // ends at a node other than the one visited. True means that no interconnect edge was found.
    if (edge->is_cell_arc() && find_ic_fanin_edge(iterm, tdb, src, sink, edge)) {
        say("  edge not IC: %s  ==>  %s", rtm_tdb_node_name(tdb, src), rtm_tdb_node_name(tdb, node));
        return false;
    }
    say("node: %s", rtm_tdb_node_name(tdb, src));
    out.edge = edge;
    out.src = src;
    out.sink = sink;
    // Taken from the final src and sink, after a possible replacement above. Both ends must carry
    // the flag, since an edge with one end outside is not part of the loop.
    out.is_scc = (src->get_flags() & TDB_NODE_FLAG_SCC) && (sink->get_flags() & TDB_NODE_FLAG_SCC);
    out.is_cut = edge->is_cut();
    return true;
}

// ---------------------------------------------------------------- shared host operations

int rtm_re_insertion_delay() { return s_re_insertion_delay; }

int32_t rtm_re_hop_delay_to_ps(float seconds)
{
    // Values at or below the limit stand for a missing delay and become the illegal marker, so
    // they are not rounded into an ordinary number.
    if (seconds <= TDB_RE_HOP_NO_DELAY_LIMIT)
        return TDB_ILLEGAL_DELAY;
    const float x = seconds * 1e12f;
    // The cast cuts towards zero, so half a picosecond is added away from zero first: 2.6 ps
    // becomes 3.1 and then 3, and -2.6 ps becomes -3.1 and then -3.
    return static_cast<int32_t>(x >= 0 ? x + 0.5f : x - 0.5f);
}

void get_re_hop_edge_delays(TDB_RE_HOP_ID hop, TDB_RE_HOP_ID parent, const TDB_NETLIST *tdb, const TDB_CORNER *corner,
                            int32_t out[4])
{
    const TDB_RE_HOP_MANAGER &hops = tdb->get_re_hop_manager();
    RTM_CHECK_TEXT(parent != TDB_ILLEGAL_ID, "parent_re_hop_id != ZGL::INVALID_ID");
    const TDB_RE_HOP_ID grandparent = hops.get_parent(parent);
    RTM_CHECK_TEXT(grandparent != TDB_ILLEGAL_ID, "grandparent_re_hop_id != ZGL::INVALID_ID");
    const TDB_RE_HOP_DELAYS &delays = tdb->get_re_hop_delays(corner);
    // Max rise, max fall, min rise, min fall.
    const std::array<float, 4> v = hops.get_parent(grandparent) == TDB_ILLEGAL_ID ? delays.get_partial_sum(hops, hop)
                                                                                 : delays.get_re_hop(hops, hop).m_delays;
    // The two middle values change places on the way out: v holds max rise, max fall, min rise,
    // min fall, while out holds max rise, min rise, max fall, min fall, the order in which the
    // caller passes them to set_4_delays.
    out[0] = rtm_re_hop_delay_to_ps(v[0]);
    out[1] = rtm_re_hop_delay_to_ps(v[2]);
    out[2] = rtm_re_hop_delay_to_ps(v[1]);
    out[3] = rtm_re_hop_delay_to_ps(v[3]);
}

uint32_t get_re_hop_edge_unateness(TDB_RE_HOP_ID hop, TDB_RE_HOP_ID parent, const TDB_NETLIST *tdb)
{
    const TDB_RE_HOP_MANAGER &hops = tdb->get_re_hop_manager();
    const uint32_t u = hops.get_partial_sum_unateness(hop);
    RTM_CHECK_TEXT(parent != TDB_ILLEGAL_ID, "parent_re_hop_id != ZGL::INVALID_ID");
    const TDB_RE_HOP_ID grandparent = hops.get_parent(parent);
    RTM_CHECK_TEXT(grandparent != TDB_ILLEGAL_ID, "grandparent_re_hop_id != ZGL::INVALID_ID");
    // If the grandparent is the root, this is the topmost edge of the chain, and it takes the
    // partial sum as it is, matching the choice made for the delays.
    if (hops.get_parent(grandparent) == TDB_ILLEGAL_ID)
        return u;
    // The partial sums of hop and parent share everything beyond the parent, so comparing them
    // leaves the part of this hop alone. Sums 1 and 1 give 0, sums 1 and 0 give 1.
    return u != static_cast<uint32_t>(hops.get_partial_sum_unateness(parent)) ? 1u : 0u;
}

std::string rtm_tdb_node_name(const TDB_NETLIST *tdb_netlist, const TDB_NODE *node)
{
    if (!node)
        return "<null>";
    std::string s;
    node->get_string_name(tdb_netlist, s, 0);
    return s;
}

TDB_EDGE *rtm_get_unique_fanin_edge(const TDB_NETLIST *tdb, const TDB_NODE *node, bool skip_added, bool &several)
{
    (void)tdb;
    several = false;
    TDB_EDGE *found = nullptr;
    for (auto it = node->begin_fanin(node->own_fanin_type()); it != node->end_fanin(); ++it) {
        TDB_EDGE *e = *it;
        // One kind of edge is ignored per call, not both: added edges when skip_added is true,
        // loop edges otherwise. When several edges remain, the first is still returned, so a
        // caller that needs a unique edge must test several.
        const uint32_t ignore = skip_added ? TDB_EDGE_FLAG_ADDED_TPD : TDB_EDGE_FLAG_SCC;
        if (e->get_flags() & ignore)
            continue;
        if (found) {
            several = true;
            break;
        }
        found = e;
    }
    return found;
}

TDB_EDGE *create_zero_delay_edge(TDB_NETLIST *tdb, TDB_NODE *src, TDB_NODE *dst)
{
    TDB_EDGE *e = tdb->create_edge_internal(src, dst, chain_fanin_type(src, dst));
    // Sets unateness and all four delays for each corner, so the edge is complete as soon as it is
    // returned. build_res_early starts from these zeros and writes its shares over them.
    e->set_cell_arc(false);
    e->set_unateness(CDB_UNATENESS_POSITIVE);
    for (const auto &[model, corner] : tdb->get_corner_manager().models_and_corners())
        e->set_4_delays(0, 0, 0, 0, corner);
    return e;
}

namespace {

TDB_NODE *find_or_create_buried(CDB_ATOM_NODE *atom, const std::string &name, TDB_NETLIST *tdb, bool remove_from_cell,
                                bool is_reg)
{
    std::string iname = atom->get_string_hpath();
    TDB_NETLIST_CELL *cell = tdb->get_cell_from_atom_id(atom->get_id());
    TDB_NODE *node = cell ? cell->find_node(tdb, iname, name, is_reg) : nullptr;
    if (!node)
        node = tdb->create_buried_node(is_reg ? TDB_BURIED_REGISTER : TDB_BURIED_COMB, atom, atom->get_id(), iname, name);
    // Takes the node out of the cell's list when asked. Routing-element nodes use this and are
    // found again by their gid, through get_node_for_re_gid, not by their name.
    if (remove_from_cell && cell)
        cell->remove_node_from_cell(tdb, node);
    return node;
}

} // namespace

TDB_NODE *tdb_find_or_create_buried_node(CDB_ATOM_NODE *atom, const std::string &name, TDB_NETLIST *tdb,
                                         bool remove_from_cell)
{
    RTM_CHECK_TEXT(atom != nullptr && atom->get_instance_name() != nullptr, "iname != nullptr");
    return find_or_create_buried(atom, name, tdb, remove_from_cell, false);
}

TDB_NODE *tdb_find_or_create_buried_reg_node(CDB_ATOM_NODE *atom, const std::string &name, TDB_NETLIST *tdb,
                                             bool remove_from_cell)
{
    RTM_ASSERT(atom != nullptr);
    return find_or_create_buried(atom, name, tdb, remove_from_cell, true);
}

TDB_NODE *create_tdb_re_node(TDB_NETLIST *tdb, const DYGR_DIE_INFO *die, CDB_ATOM_NODE *atom, DEV_GLOBAL_ID gid,
                             bool register_gid)
{
    // The name of the gid comes from the route data, which may not be loaded yet. The load changes
    // the die object, hence the cast that removes const.
    if (die && !die->is_data_loaded(DEV_DIE_INFO_TYPE_ROUTE))
        const_cast<DYGR_DIE_INFO *>(die)->load_data(DEV_DIE_INFO_TYPE_ROUTE, "create_tdb_re_node");
    std::string name = gid_name(die, gid);
    if (atom->get_string_hpath().find(HDB_INSTANCE_NAME::get_syn_separator()) != std::string::npos)
        name = "_" + name;
    TDB_NODE *node = tdb_find_or_create_buried_node(atom, name, tdb, true);
    // The registration is what lets tdb_build_res find the node for a later sink and stitch onto
    // it. A caller that passes false has to see to it itself if it needs that.
    if (register_gid)
        tdb->register_node_with_re_gid(node, gid);
    return node;
}

void move_fanouts_to_re_node(TDB_NODE *re_node, TDB_NODE *reg_out_node, TDB_NETLIST *tdb)
{
    // The edges are copied first because swap_src_node takes them out of the list being walked,
    // which could upset the iterator.
    std::vector<TDB_EDGE *> edges;
    for (auto it = reg_out_node->begin_fanout(); it != reg_out_node->end_fanout(); ++it)
        edges.push_back(*it);
    for (TDB_EDGE *e : edges)
        e->swap_src_node(re_node);
    // Must come after the move. If it were made earlier, this edge would be among the fan-outs and
    // would be moved as well, ending as a loop from the RE node to itself.
    create_zero_delay_edge(tdb, reg_out_node, re_node);
}

bool find_ic_fanin_edge(const CDB_ATOM_ITERM *iterm, const TDB_NETLIST *tdb, TDB_NODE *&src, TDB_NODE *&sink,
                        TDB_EDGE *&edge)
{
    (void)tdb;
    const CDB_ATOM_NODE *atom = iterm->get_atom();
    TDB_NODE *node = src;
    // Goes back while the way is clear: the same atom, no output terminal and exactly one fan-in
    // edge. Where one of these fails, the search gives up and returns true, and src, sink and edge
    // keep the values they came in with.
    while (node && node->get_atom() == atom && !node->get_oterm() && node->fanin_edges_size(node->own_fanin_type()) == 1) {
        TDB_EDGE *e = *node->begin_fanin(node->own_fanin_type());
        RTM_CHECK_TEXT(e != nullptr, "curr_edge != nullptr");
        if (!e->get_src_node() || (e->get_flags() & TDB_EDGE_FLAG_ADDED_TPD))
            return true;
        if (e->is_ic_edge()) {
            // The three results are changed together and just here, so the caller gets either a
            // matching set or its own values back.
            edge = e;
            src = e->get_src_node();
            sink = node;
            return false;
        }
        node = e->get_src_node();
    }
    return true;
}

bool rtm_atom_block_xy(const CDB_ATOM_NODE *atom, const DYGR_DIE_INFO *die, int &x, int &y)
{
    const DEV_GLOBAL_ID loc = tdb_atom_location(atom);
    if (loc == DEV_ILLEGAL_GLOBAL_ID || !die)
        return false;
    // A location can be a routing element, as for slot registers, or a placed block, and the two
    // are looked up in different tables. If the lookup fails, x and y are not written.
    if (dev_is_routing_gid(loc)) {
        const DYGR_ROUTE_ELEMENT *e = die->get_route_info() ? die->get_route_info()->get_route_element(loc) : nullptr;
        if (!e)
            return false;
        x = e->get_x();
        y = e->get_y();
        return true;
    }
    const DYGR_PLACE_ELEMENT *pe = die->get_place_info()->get_place_element(loc);
    if (!pe)
        return false;
    x = pe->x;
    y = pe->y;
    return true;
}

namespace {

// A LAB control slot (synchronous clear or clock enable) is left out when its kind is disabled,
// or disabled for LUTRAM blocks and the atom is one; the reason goes to the debug log when debug
// is on (the debug switch of the side that asks).
bool is_disabled_control_slot(const std::string &name, const CDB_ATOM_NODE *atom, const char *kind, bool disabled,
                              bool disabled_on_lutram, bool debug)
{
    if (disabled) {
        if (debug)
            rtm_dbg_print("    Not considering %s %s hipi", kind, name.c_str());
        return true;
    }
    if (disabled_on_lutram && atom->is_lutram()) {
        if (debug)
            rtm_dbg_print("    Not considering lutram %s %s hipi", kind, name.c_str());
        return true;
    }
    return false;
}

} // namespace

bool is_disabled_lab_hipi(DEV_GLOBAL_ID gid, const TDB_NETLIST *tdb, const TDB_NODE *node, const CDB_ATOM_NODE *atom,
                          const HIPI::UTIL *util, const DYGR_DIE_INFO *die, bool engine_side)
{
    if (!s_some_lab_hipi_disabled)
        return false;
    const bool debug = engine_side ? RTM_CFG::RTM_NETLIST_EXTRA_VERBOSE : s_hipi_debug;
#undef HIPI_DEBUG
// The macro is redefined for this function so that its messages follow the local debug switch,
// which depends on whether the host or the engine asks. It is set back to the host's key after the
// function, and the code below relies on that.
#define HIPI_DEBUG(...)                                                                                                \
    do {                                                                                                               \
        if (debug)                                                                                                     \
            rtm_dbg_print(__VA_ARGS__);                                                                                \
    } while (0)
    const std::string name = rtm_tdb_node_name(tdb, node);
    switch (util->get_lab_hipi_type(gid)) {
    case HIPI::LAB_HIPI_TYPE::CARRY_CHAIN: {
        if (s_disable_hipi_carry) {
            HIPI_DEBUG("    Not considering carry chain %s hipi", name.c_str());
            return true;
        }
        if (!s_disable_cross_sector_hipi_carry)
            return false;
        // A carry output that drives nothing cannot cross into another sector, so the slot stays
        // usable.
        const CDB_ATOM_OTERM *cout = atom->get_output_term_by_type(DB_OPORT_CARRY_OUT);
        if (!cout || !cout->has_fanout(CDB_TRAVERSE_HIER)) {
            HIPI_DEBUG("    carry chain %s hipi has no fanout, so ok to include", name.c_str());
            return false;
        }
        std::shared_ptr<CLK::BLOCK_DB> db = CLK::obtain_block_db();
        const int region = db->get_sclk_region_for_atom(atom);
        RTM_CHECK_TEXT(region != CLK::INVALID_CLOCK_REGION_ID, "hipi_region_id != CLK::INVALID_CLOCK_REGION_ID");
        int sx = 0, sy = 0;
        db->get_sector_coordinates(region, sx, sy);
        for (CDB_ATOM_ITERM *t : cout->fanout(CDB_TRAVERSE_HIER)) {
            const CDB_ATOM_NODE *next = t->get_atom();
            RTM_CHECK_TEXT(next != nullptr, "next_atom != nullptr");
            const int next_region = db->get_sclk_region_for_atom(next);
            RTM_CHECK_TEXT(next_region != CLK::INVALID_CLOCK_REGION_ID, "next_region_id != CLK::INVALID_CLOCK_REGION_ID");
            int nx = 0, ny = 0;
            db->get_sector_coordinates(next_region, nx, ny);
            // One fan-out in another sector is enough to leave the slot out. Coordinates are
            // compared and not region ids: with the source at 2/3, a fan-out at 2/4 disables the
            // slot, while another region that also lies at 2/3 does not.
            if (nx != sx || ny != sy) {
                std::string a, b;
                HIPI_DEBUG("    Not considering cross-sector carry chain %s hipi [%s (%s) %d/%d -> %s (%s) %d/%d]",
                           name.c_str(), atom_path(atom, a), gid_name(die, gid).c_str(), sx, sy, atom_path(next, b),
                           gid_name(die, tdb_atom_location(next)).c_str(), nx, ny);
                return true;
            }
        }
        return false;
    }
    case HIPI::LAB_HIPI_TYPE::SCLR:
        return is_disabled_control_slot(name, atom, "sclr", s_disable_hipi_sclr, s_disable_lutram_hipi_sclr, debug);
    case HIPI::LAB_HIPI_TYPE::CEN:
        return is_disabled_control_slot(name, atom, "ena", s_disable_hipi_ena, s_disable_lutram_hipi_ena, debug);
    default:
        return false;
    }
}

#undef HIPI_DEBUG
#define HIPI_DEBUG(...)                                                                                                \
    do {                                                                                                               \
        if (s_hipi_debug)                                                                                              \
            rtm_dbg_print(__VA_ARGS__);                                                                                \
    } while (0)

bool register_lab_hipi_node(TDB_NODE *node, TDB_NETLIST *tdb, const U2B2_TIMING_UTIL *u2b2, const HIPI::UTIL *util,
                            const DYGR_DIE_INFO *die)
{
    if (!node->is_sta_type(TDB_STA_TYPE_OUTPUT_TERM) && !node->get_oterm())
        return false;
    const CDB_ATOM_NODE *atom = node->get_atom();
    // Slot registers are turned away here, because the main loop treats them itself and needs to
    // see them.
    if (!atom || atom->get_location_index() < 0 || is_slot_register(atom))
        return false;
    int x = 0, y = 0;
    if (!rtm_atom_block_xy(atom, die, x, y))
        return false;
    const std::string full = rtm_tdb_node_name(tdb, node);
    // The part of the node name after the last tilde is used as the port, so a name like a~b~X
    // gives X. Without a tilde the whole name is tried.
    const size_t tilde = full.rfind('~');
    const std::string port = tilde == std::string::npos ? full : full.substr(tilde + 1);
    // The host keeps no device pin ids on its nodes, so the name is the only way to the slot.
    const DEV_GLOBAL_ID gid = u2b2 ? u2b2->get_lab_hipi_gid(port, x, y) : DEV_ILLEGAL_GLOBAL_ID;
    // False hands the node back to the main loop, which goes on with its other tests. True ends
    // the work on the node.
    if (gid == DEV_ILLEGAL_GLOBAL_ID)
        return false;
    // True although nothing is registered: a disabled slot is left without a gid, and the main
    // loop does not go on with the node.
    if (is_disabled_lab_hipi(gid, tdb, node, atom, util, die))
        return true;
    tdb->register_node_with_re_gid(node, gid);
    HIPI_DEBUG("skipping: lab hipi %s [gid %d]", full.c_str(), static_cast<int>(gid));
    return true;
}

// ---------------------------------------------------------------- the pass

void tdb_netlist_update_with_res(TDB_NETLIST *tdb, CMP_FACADE *facade, bool is_early_retiming,
                                 const RTM_GLOBAL_NET_DRIVERS &global_net_drivers, const RTM_EARLY_RETIME *early_data)
{
    GEN_PROFILER profile("RTM", "update_netlist_with_res");
    RTM_CHECK_TEXT(tdb != nullptr, "tdb_netlist != nullptr");
    RTM_CHECK_TEXT(HIPI::is_hipi_family(tdb_device_family(facade)), "HIPI::is_hipi_family(facade->get_base_family_enum())");
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    RTM_CHECK_TEXT(device != nullptr, "device != nullptr");
    HIPI::UTIL util(device);
    TDB_PASS p{tdb, device->get_die_info(), &util, is_early_retiming, nullptr, {}, early_data, {}, {}};
    HIPI_DEBUG("Doing post-tdb netlist creation RE building");

    // The nodes as they are now: nodes the pass makes are not visited.
    const int count = tdb->get_node_count();
    // Ids without a live node leave a null entry, which the loop tests for. The list also keeps
    // the walk independent of the node table, which grows while RE nodes are made.
    std::vector<TDB_NODE *> nodes(static_cast<size_t>(count), nullptr);
    for (int id = 0; id < count; ++id)
        nodes[static_cast<size_t>(id)] = tdb->get_live_node(id);

    const bool expand_read_only = cfg_is_on("pti_hipi_expand_read_only_partitions", false);
    HIPI_DEBUG("Found %lu read-only partitions (expand_read_only=%d)",
               static_cast<unsigned long>(rtm_count_read_only_partitions()), expand_read_only ? 1 : 0);
    // Has to run before the main loop, as build_res_early takes its gids from this pool.
    if (is_early_retiming)
        build_gid_pool(p);
    rtm_collect_cross_partition_sources(p.cross_partition_sources);
    HIPI_DEBUG("Skipping RE expansion for %u cross-partition nets", static_cast<unsigned>(p.cross_partition_sources.size()));
    const bool expand_global = cfg_is_on("pti_hipi_expand_res_for_global_nets", false);
    p.global_drivers = expand_global ? nullptr : &global_net_drivers;
    HIPI_DEBUG("Skipping RE expansion for %u global nets",
               static_cast<unsigned>(p.global_drivers ? p.global_drivers->size() : 0));
    std::unique_ptr<U2B2_TIMING_UTIL> u2b2 = U2B2_TIMING_UTIL::create_util(tdb_device_family(facade));
    // One key being off is enough to select the older trace; the newer one needs both.
    const bool old_variant = !(s_tdb_force_repop_ea && s_tdb_new_repop_ea);

    // Each node goes through the same stations: LAB slot outputs, read-only slot registers, slot
    // registers on LAB signals, outputs without fan-out, and at last sinks with a net edge to
    // expand. Most stations end with a continue, so their order decides how a node that fits more
    // than one is treated.
    for (TDB_NODE *node : nodes) {
        if (!node || !node->is_valid())
            continue;
        const std::string name = s_hipi_debug ? rtm_tdb_node_name(tdb, node) : std::string();
        HIPI_DEBUG("Checking %s", name.c_str());
        if (!is_early_retiming && register_lab_hipi_node(node, tdb, u2b2.get(), &util, p.die))
            continue;
        CDB_ATOM_NODE *atom = node->get_atom();
        const CDB_ATOM_OTERM *oterm = node->get_oterm();
        // Slot registers of read-only partitions: their output node is registered, nothing more.
        if (!expand_read_only && (oterm || node->is_sta_type(TDB_STA_TYPE_OUTPUT_TERM)) && atom &&
            !atom->is_modifiable() && atom->get_location_index() >= 0) {
            if (is_slot_register(atom))
                tdb_pre_register(tdb, node, tdb_atom_location(atom), &util);
            HIPI_DEBUG("skipping: read-only");
            continue;
        }
        // Slot registers on a LAB's secondary signals get an RE node of their own.
        if (oterm && atom && (atom->is_modifiable() || expand_read_only) && atom->get_location_index() >= 0 &&
            is_slot_register(atom) && util.get_hipi_loc_type(tdb_atom_location(atom)) == HIPI::HIPI_LOC_LAB) {
            const DEV_GLOBAL_ID gid = tdb_atom_location(atom);
            TDB_EDGE *only = node->fanout_edges_size() == 1 ? *node->begin_fanout() : nullptr;
            // If the single fan-out already leads to the node registered for this location, the
            // work has been done, and a second RE node for the same gid must not be made.
            if (only && tdb->get_re_gid_for_node(only->get_dst_node()) == gid) {
                HIPI_DEBUG("Skipping registration of secondary-signal hipi already registered %s", name.c_str());
            } else {
                TDB_NODE *re = create_tdb_re_node(tdb, p.die, atom, gid);
                // Afterwards the register's output drives just the RE node. That edge also means
                // the fan-out is not empty, so the branch for unconnected outputs further down
                // does not make another node.
                move_fanouts_to_re_node(re, node, tdb);
                HIPI_DEBUG("Found second-signal HIPI with no anchor: %s. Created RE node %s", name.c_str(),
                           rtm_tdb_node_name(tdb, re).c_str());
            }
        }
        const CDB_ATOM_ITERM *iterm = node->get_iterm();
        if (!iterm || !iterm->is_connected()) {
            if (oterm && node->fanout_edges_empty()) {
                RTM_CHECK_TEXT(atom != nullptr, "atom != nullptr");
                const DEV_GLOBAL_ID gid = tdb_atom_location(atom);
                // An output that drives nothing has no sink from which a trace could start, so its
                // slot would get no RE node otherwise. The last condition leaves a gid alone that
                // already has a node.
                if (is_slot_register(atom) && (atom->is_modifiable() || expand_read_only) &&
                    gid != DEV_ILLEGAL_GLOBAL_ID && !tdb->get_node_for_re_gid(gid)) {
                    TDB_NODE *re = create_tdb_re_node(tdb, p.die, atom, gid);
                    create_zero_delay_edge(tdb, node, re);
                    std::string a;
                    HIPI_DEBUG("Found dangling HIPI oterm on atom %s. Created RE node %s", atom_path(atom, a),
                               rtm_tdb_node_name(tdb, re).c_str());
                }
            }
            HIPI_DEBUG("skipping: iterm=%p num_sync=%lu", static_cast<const void *>(iterm),
                       static_cast<unsigned long>(node->fanin_edges_size(node->own_fanin_type())));
            continue;
        }
        const RTM_NET_EDGE_FILTER filter{p.global_drivers, &p.cross_partition_sources, expand_read_only};
        RTM_NET_EDGE_CHOICE choice;
        if (!rtm_choose_net_edge(tdb, node, filter, s_hipi_debug, true, choice))
            continue;
        TDB_EDGE *edge = choice.edge;
        TDB_NODE *src = choice.src, *sink = choice.sink;
        const bool is_scc = choice.is_scc, is_cut = choice.is_cut;
        bool no_chain = false;
        // The early form does not set no_chain, because it makes a replacement edge in each case,
        // even when n is 1. The net edge is therefore deleted after it every time.
        if (is_early_retiming)
            build_res_early(p, iterm, sink, src, edge);
        else if (old_variant)
            build_res_old(p, iterm, src, sink, no_chain);
        else
            tdb_build_res(p, iterm, src, sink, no_chain);
        if (no_chain)
            continue; // the net edge stays with its delay
        // Comes after the build, which reads the delays of this edge in early retiming, and before
        // the marking, which expects one fan-in edge at the sink. The loop and cut properties were
        // copied beforehand, as edge must not be used after this.
        tdb->delete_edge(edge);
        if (is_scc || is_cut)
            tdb_mark_new_res_scc_or_cut(tdb, is_scc, is_cut, src, sink);
    }
    if (s_tdb_debug_memory)
        rtm_dbg_print("%s", tdb->debug_dump_memory_usage().c_str());
}
