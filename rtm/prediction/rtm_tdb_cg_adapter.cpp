// The prediction's constraint graph over the host timing netlist (see the header).
#include "prediction/rtm_tdb_cg_adapter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "host/support/gen/fio_path.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "prediction/rtm_racad_timing_analysis.h"

// Edges hold just an index into the secondary records, so EDGE_TDB_CG::secondary() needs this
// pointer to find the adapter that owns them. sort_and_rebuild_adj_list points it at its own
// adapter while it sorts and puts the earlier value back.
RTM_TDB_CG_ADAPTER *s_active_tdb_cg_adapter = nullptr;

namespace {

// Indexed by the edge type's number, so the names must stand in the order of the enum. A type
// added to the enum needs its name at the same position.
const char *const s_type_names[EDGE_TDB_CG_NUM_TYPES] = {
    "TIMING-LONG",   "TIMING-SHORT", "TIMING-SHORT-SIMPLE_PIPELINE", "DONT_TOUCH", "DONT_TOUCH_RACAD_EXTRA",
    "DONT_TOUCH_RACAD_ROUTER_EXTRA", "BW_ONLY", "FW_ONLY", "VLAT_ENTER", "VLAT_LEAVE", "BOUNDED"};

// Handed out by reference for the host node, which has no netlist node to ask. It has static
// storage so that the reference stays valid.
const std::vector<int16_t> s_empty_list;

// Edge type of a restriction reason.
uint8_t dont_touch_edge_type(RACAD_DONT_TOUCH_TYPES reason)
{
    // The default branch takes the reasons below RACAD_DONT_TOUCH_NONE that have no case of their
    // own. NONE itself is an error, because a caller gets here after it has found the node
    // restricted.
    switch (reason) {
    case DETERMINED_BY_DONT_TOUCH_MGR:
    case DETERMINED_BY_DUAL_GRAPH:
        return EDGE_TDB_CG_DONT_TOUCH;
    case RACAD_ROUTER_EXTRA_DONT_TOUCH:
        return EDGE_TDB_CG_DONT_TOUCH_RACAD_ROUTER_EXTRA;
    default:
        if (reason >= RACAD_DONT_TOUCH_NONE)
            RTM_INTERNAL_ERROR("Bad RACAD_DONT_TOUCH_TYPES");
        return EDGE_TDB_CG_DONT_TOUCH_RACAD_EXTRA;
    }
}

} // namespace

// Narrows a transfer number to the 16 bits kept in the edge records. 32766 passes and 32767 stops,
// one below what the type could hold. A negative number cast to unsigned by the caller becomes
// huge, as -1 becomes 4294967295, and is stopped too.
int16_t rtm_safe_unsigned_to_short_ct_id(uint32_t u)
{
    if (u > 32766u)
        RTM_INTERNAL_ERROR("u < (unsigned) std::numeric_limits<short>::max()");
    return static_cast<int16_t>(u);
}

// An out-of-range type gives "?", so a dump can still print a record with an unexpected type.
const char *edge_tdb_cg_type_name(int type)
{
    return type >= 0 && type < EDGE_TDB_CG_NUM_TYPES ? s_type_names[type] : "?";
}

const EDGE_TDB_CG_SECONDARY &EDGE_TDB_CG::secondary() const
{
    RTM_ASSERT(s_active_tdb_cg_adapter != nullptr);
    return s_active_tdb_cg_adapter->get_secondary(m_secondary_idx);
}

// Orders by source, netlist edge, destination and last the transfer. Ids are compared as signed
// numbers, so among the edges of one source the restriction edges with edge id -1 come before the
// timing edges.
bool EDGE_TDB_CG::operator<(const EDGE_TDB_CG &o) const
{
    const auto a = std::make_tuple(static_cast<int32_t>(m_src_node_id), m_edge_id, static_cast<int32_t>(m_dst_node_id));
    const auto b =
        std::make_tuple(static_cast<int32_t>(o.m_src_node_id), o.m_edge_id, static_cast<int32_t>(o.m_dst_node_id));
    if (a != b)
        return a < b;
    return get_super_ct() < o.get_super_ct();
}

// Takes the netlist from the prediction object and keeps both pointers, so both must outlive their
// use here. The offsets start as zeros, which reads as an empty graph. The keeper flags are not
// sized until generate_graph runs a full build.
RTM_TDB_CG_ADAPTER::RTM_TDB_CG_ADAPTER(RTM_RACAD_RETIMING_PREDICTION *racad) : m_rtm_racad(racad)
{
    RTM_ASSERT(racad != nullptr);
    m_tdb_netlist = racad->get_tdb_netlist();
    if (m_tdb_netlist == nullptr)
        RTM_INTERNAL_ERROR("m_tdb_netlist != NULL || m_rtm_racad->is_unit_test_mode()");
    m_n = static_cast<uint32_t>(m_tdb_netlist->get_node_count());
    m_adj_offsets.assign(get_node_count() + 1, 0);
}

// Ids from m_n up, such as the short-path copy d + m_n of a non-keeper, answer false without
// reading the flags. The flags must have been filled by a full generate_graph.
bool RTM_TDB_CG_ADAPTER::is_keeper_id(uint32_t id) const { return id < m_n && m_is_keeper[id] != 0; }

const std::vector<int16_t> &RTM_TDB_CG_ADAPTER::sct_list_of(uint32_t id) const
{
    // The host is tested first because it stands for no netlist node. The modulo leads a
    // short-path copy back to its node: with m_n = 100, id 107 reads the list of node 7.
    if (id == get_host_node_id())
        return s_empty_list;
    return m_rtm_racad->get_timing_analysis().get_sct_list_of_node(id % m_n);
}

// Share of the clock period that an edge carries. A path between two registers must get one period
// in total: a direct keeper to keeper edge gets FULL, while a chain keeper, a, b, keeper gets
// HALF, ZERO, HALF. Edges between a keeper and the host get ZERO, those between another node and
// the host HALF. Short paths get ZERO, and so do edges that belong to no single transfer.
uint8_t RTM_TDB_CG_ADAPTER::period_factor(uint32_t src, uint32_t dst, int16_t super_ct, bool short_path) const
{
    if (short_path || super_ct == EDGE_TDB_CG::ALL_CLOCK_TRANSFERS)
        return ZERO;
    const uint32_t host = get_host_node_id();
    auto kind = [&](uint32_t v) { return v == host ? 2 : (is_keeper_id(v) ? 0 : 1); }; // 0 keeper, 1 other, 2 host
    static const uint8_t table[3][3] = {{FULL, HALF, ZERO}, {HALF, ZERO, HALF}, {ZERO, HALF, ZERO}};
    return table[kind(src)][kind(dst)];
}

// Weight of a netlist edge before the period is added: minus the longest delay for a long path,
// plus the shortest for a short path, with register arcs and clock delays as the options ask. Long
// path with delay 300, clock to output 50 and setup 40: -390. Short path with delay 100, minimum
// output delay 30 and hold 20: 110.
int32_t RTM_TDB_CG_ADAPTER::compute_edge_base_weight(const TDB_EDGE *edge, int raw_ct, bool short_path) const
{
    if (raw_ct < 0)
        RTM_INTERNAL_ERROR("raw_ct >= 0");
    const bool src_keeper = is_keeper_id(static_cast<uint32_t>(edge->get_src_id()));
    const bool dst_keeper = is_keeper_id(static_cast<uint32_t>(edge->get_dst_id()));
    // Decides whether delay and register arcs count. Edges from keeper to keeper and edges
    // touching no keeper count regardless of options. An edge with one keeper end depends on the
    // option for that end, and with it off its delay is 0 while clock terms may still be added.
    bool counts = true;
    if (src_keeper && dst_keeper)
        counts = true;
    else if (dst_keeper)
        counts = short_path ? static_cast<bool>(RTM_CFG::RTM_RACAD_ADD_UTH_TO_TDB_CG)
                            : static_cast<bool>(RTM_CFG::RTM_RACAD_ADD_UTSU_TO_TDB_CG);
    else if (src_keeper)
        counts = RTM_CFG::RTM_RACAD_ADD_UTCO_TO_TDB_CG;
    int32_t delay = 0;
    if (counts) {
        const TDB_CORNER *corner = m_rtm_racad->get_timing_corner();
        const int32_t d = edge->get_delay(short_path ? TDB_MIN : TDB_MAX, TDB_DELAY_EDGE_BOTH, corner);
        // An illegal delay leaves the edge at 0, and the register arcs below are still applied to
        // it.
        if (d != TDB_ILLEGAL_DELAY)
            delay = short_path ? d : -d;
        // The host keeps a register's own arcs (clock to output, setup, hold) on the register node
        // rather than on its edges: the arc belongs to the edge that ends or starts at the register.
        auto micro = [&](const TDB_NODE *n, TDB_REGISTER_MICRO_DELAY which) {
            const int32_t v = n->get_micro_delay(which, corner);
            return v == TDB_ILLEGAL_DELAY ? 0 : v;
        };
        const TDB_NODE *src = edge->get_src_node();
        const TDB_NODE *dst = edge->get_dst_node();
        if (dst_keeper && dst != nullptr && dst->is_reg_or_latch())
            delay -= micro(dst, short_path ? TDB_MICRO_TH : TDB_MICRO_TSU);
        if (src_keeper && src != nullptr && src->is_reg_or_latch()) {
            // The short path wants the earliest output change, so the minimum arc is preferred.
            // Where it is illegal, the clock-to-output arc stands in, and 0 when that is illegal
            // too.
            if (short_path) {
                const int32_t tmin = src->get_micro_delay(TDB_MICRO_TMIN, corner);
                delay += tmin == TDB_ILLEGAL_DELAY ? micro(src, TDB_MICRO_TCO) : tmin;
            } else {
                delay -= micro(src, TDB_MICRO_TCO);
            }
        }
    }
    const bool add_clk = short_path ? static_cast<bool>(RTM_CFG::RTM_RACAD_ADD_SP_CLK_DELAY_TO_TDB_CG)
                                    : static_cast<bool>(RTM_CFG::RTM_RACAD_ADD_LP_CLK_DELAY_TO_TDB_CG);
    if (!add_clk)
        return delay;
    const std::pair<int, int> clocks = m_rtm_racad->get_timing_analysis().get_ct_clocks(raw_ct);
    // Summed in 64 bits because delay and two clock terms together can leave the 32-bit range. The
    // clamp stops at -2147483647 rather than one lower, so the result can be negated without
    // overflow.
    const int64_t w = static_cast<int64_t>(delay) + clock_term(edge, true, raw_ct, clocks.first, short_path) +
                      clock_term(edge, false, raw_ct, clocks.second, short_path);
    return static_cast<int32_t>(std::clamp<int64_t>(w, -2147483647, 2147483647));
}

// Clock delay at one end of an edge, with the sign it has in the edge's weight. An end that is not
// a keeper gives 0, so edges inside a combinational chain get no clock part and the chain gets it
// just at its ends.
int32_t RTM_TDB_CG_ADAPTER::clock_term(const TDB_EDGE *edge, bool src_end, int raw_ct, int clock_id, bool short_path) const
{
    const TDB_NODE *node = src_end ? edge->get_src_node() : edge->get_dst_node();
    if (node == nullptr || !is_keeper_id(static_cast<uint32_t>(node->get_id())))
        return 0;
    const TDB_CORNER *corner = m_rtm_racad->get_timing_corner();
    const TDC_CLOCK_UTIL *util = tdc_get_clock_util();
    int32_t lo = util->get_min_clock_delay(node, clock_id, corner);
    int32_t hi = util->get_max_clock_delay(node, clock_id, corner);
    // A missing clock delay is fatal for a register, since its constraint would be wrong without
    // notice. The messages before the error list the clocks the node does have, to show which one
    // the transfer asked for in vain.
    if (lo == TDB_ILLEGAL_DELAY || hi == TDB_ILLEGAL_DELAY) {
        if (!node->is_reg())
            return 0; // ports and other keepers: their clock is ideal
        std::string name;
        node->get_string_name(m_tdb_netlist, name);
        rtm_dbg_print("EDGE id:%d  keeper:%s - %d(%s)", edge->get_id(), src_end ? "src" : "dst", node->get_id(),
                      name.c_str());
        rtm_dbg_print("raw_ct=%d: clk_id=%d, min=%d, max=%d", raw_ct, clock_id, lo, hi);
        rtm_dbg_print("list of clk:");
        std::vector<int> ids;
        util->get_clocks_of_node(node, ids);
        for (int id : ids)
            rtm_dbg_print("\t%d", id);
        RTM_INTERNAL_ERROR("Cannot find valid clk delay");
    }
    // The constant replaces the delays after the validity test, so a register without a valid
    // clock delay still stops here and a port still returns 0. With a constant set, the averaging
    // below changes nothing, as both values are equal.
    if (RTM_CFG::RTM_RACAD_TDB_CG_CONST_CLK_DELAY != 0)
        lo = hi = RTM_CFG::RTM_RACAD_TDB_CG_CONST_CLK_DELAY;
    if (RTM_CFG::RTM_RACAD_TDB_CG_CLK_DELAY_USE_AVG)
        lo = hi = static_cast<int32_t>((static_cast<int64_t>(lo) + hi) / 2);
    // Long path: -max(launch) + min(capture); short path: +min(launch) - max(capture).
    const bool negative = src_end != short_path;
    // Both path kinds take the pessimistic pair. With launch 500 to 520 and capture 480 to 510, a
    // long path gets -520 + 480 = -40 and a short path +500 - 510 = -10.
    return negative ? -hi : lo;
}

// Adds the constraint of one netlist edge and marks both of its nodes as connected.
// generate_node_edges calls it from several threads, so the weight is worked out before the lock
// is taken and just the appending is serialized.
void RTM_TDB_CG_ADAPTER::add_timing_edge(const TDB_EDGE *edge, int16_t super_ct, bool short_path, int raw_ct)
{
    const int32_t w = compute_edge_base_weight(edge, raw_ct, short_path);
    const uint32_t s = static_cast<uint32_t>(edge->get_src_id());
    const uint32_t d = static_cast<uint32_t>(edge->get_dst_id());
    uint32_t src = s, dst = d;
    // A short-path constraint runs against the netlist edge, and its non-keeper ends move to a
    // second copy of the nodes, shifted by m_n. Keepers are shared by both copies, which ties the
    // two path kinds together. With m_n = 100, edge 7 to 9 and 9 a keeper, the long edge is 7 to 9
    // and the short one 9 to 107.
    if (short_path) {
        src = is_keeper_id(d) ? d : d + m_n;
        dst = is_keeper_id(s) ? s : s + m_n;
    }
    const uint8_t factor = period_factor(src, dst, super_ct, short_path);
    // An edge with a period share is weighed later from the slack record of its netlist edge and
    // the target of its transfer, so it needs both numbers.
    if (factor != ZERO && (edge->get_id() < 0 || super_ct < 0))
        RTM_INTERNAL_ERROR("super_ct >= 0 && super_ct != RBF_EDGE::ALL_CLOCK_TRANSFERS");
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_edges_secondary.size() >= 0xffffffffu)
        RTM_INTERNAL_ERROR("m_edges_secondary.size() < std::numeric_limits<EDGE_TDB_CG::SECONDARY_IDX>::max()");
    EDGE_TDB_CG_SECONDARY sec;
    sec.m_weight = w;
    sec.m_super_ct = super_ct;
    sec.m_edge_type = short_path ? EDGE_TDB_CG_TIMING_SHORT_PATH : EDGE_TDB_CG_TIMING_LONG_PATH;
    sec.m_period_factor = factor;
    // Record and edge are appended under one lock, since the edge stores the position of the
    // record just added. Another thread's record in between would give the edge the wrong one.
    m_edges_secondary.push_back(sec);
    m_edge_vec.push_back({static_cast<uint32_t>(m_edges_secondary.size() - 1), edge->get_id(), src, dst});
    m_is_node_connected[s] = 1;
    m_is_node_connected[d] = 1;
}

// Appends an edge that does not stand for a timing path, such as a restriction to or from the
// host. Offsets and order are left alone, so the caller has to run sort_and_rebuild_adj_list
// before the adjacency is used again.
void RTM_TDB_CG_ADAPTER::add_edge(uint32_t src, uint32_t dst, int16_t super_ct, int32_t weight, int32_t edge_id,
                                  uint8_t type)
{
    if (src == get_host_node_id() && dst == get_host_node_id())
        RTM_INTERNAL_ERROR("node_id != host_node_id");
    // With ALL_CLOCK_TRANSFERS the share is ZERO and edge id -1 is accepted. A combinational node
    // tied to the host under a real transfer gets HALF, and must then bring a netlist edge to take
    // the period from.
    const uint8_t factor = period_factor(src, dst, super_ct, false);
    if (factor != ZERO && (edge_id < 0 || super_ct < 0))
        RTM_INTERNAL_ERROR("edge_id >= 0");
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_edges_secondary.size() >= 0xffffffffu)
        RTM_INTERNAL_ERROR("m_edges_secondary.size() < std::numeric_limits<EDGE_TDB_CG::SECONDARY_IDX>::max()");
    EDGE_TDB_CG_SECONDARY sec;
    sec.m_weight = weight;
    sec.m_super_ct = super_ct;
    sec.m_edge_type = type;
    sec.m_period_factor = factor;
    m_edges_secondary.push_back(sec);
    m_edge_vec.push_back({static_cast<uint32_t>(m_edges_secondary.size() - 1), edge_id, src, dst});
}

// Ties a node to the host in both directions with the same weight, which limits its move both
// ways. A node without transfers gets no edges. The edges are appended unsorted, and
// remove_bounded_edges takes them out again.
void RTM_TDB_CG_ADAPTER::add_bounded_edges(uint32_t node, int32_t weight)
{
    if (sct_list_of(node).empty())
        return;
    // The other orientation no longer holds every edge.
    m_edge_cache.clear();
    add_edge(node, get_host_node_id(), EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, weight, -1, EDGE_TDB_CG_BOUNDED);
    add_edge(get_host_node_id(), node, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, weight, -1, EDGE_TDB_CG_BOUNDED);
}

// Builds the edges owned by one node: long paths from its fanouts and short paths from its fanins.
// Each netlist edge is thus visited once per path kind, and nodes can be handled in parallel
// without duplicates. With listed null it is a full build, otherwise just the flagged transfers
// are added. Returns 0 to 2, the number of path kinds with exactly one edge, which is used for a
// log line.
uint32_t RTM_TDB_CG_ADAPTER::generate_node_edges(uint32_t t, const std::vector<uint8_t> *listed)
{
    const TDB_NODE *node = m_tdb_netlist->get_live_node(static_cast<TDB_NODE_ID_TYPE>(t));
    if (node == nullptr || m_rtm_racad->is_skippable_tdb_node(t) || m_rtm_racad->is_tdb_node_super_ct_skipped(t))
        return 0;
    if (listed != nullptr) {
        // In an incremental build, a node with none of the new transfers has nothing to add.
        const std::vector<int16_t> &l = sct_list_of(t);
        if (std::none_of(l.begin(), l.end(), [&](int16_t s) { return (*listed)[static_cast<size_t>(s)] != 0; }))
            return 0;
    }
    const RTM_RACAD_TIMING_ANALYSIS &ta = m_rtm_racad->get_timing_analysis();
    // An edge is used when its far end is not skipped, the skip analysis lets the retimer look
    // through it, and it is timed: an edge of several transfers (a register launching into two
    // clocks) belongs to the transfer of its worst path.
    auto usable = [&](const TDB_EDGE *e, uint32_t other) -> int16_t {
        // Returns the edge's transfer, or -2 when it must not be used. Callers test for a negative
        // value, so the exact number has no further meaning.
        if (m_rtm_racad->is_skippable_tdb_node(other) || m_rtm_racad->is_tdb_edge_skipped_by_skip_analysis(e) ||
            m_rtm_racad->is_tdb_edge_skipped(e, false))
            return -2;
        const RTM_RACAD_EDGE_WC_SLACK &rec = ta.get_tdb_edge_wc_slack(static_cast<uint32_t>(e->get_id()));
        if (rec.m_raw_ct < 0)
            return -2;
        const int16_t s = rtm_safe_unsigned_to_short_ct_id(static_cast<uint32_t>(ta.get_super_ct(rec.m_raw_ct)));
        return m_skipped_scts[static_cast<size_t>(s)] != 0 ? -2 : s;
    };
    // In an incremental build, an edge of a transfer built before is there already: the node then
    // has its restriction edges too.
    bool other_transfer = false;
    // Besides filtering, this notes that the node has an edge of a transfer built earlier. That
    // note must be complete before the restrictions are decided, so it is read after both loops.
    auto unlisted = [&](int16_t s) {
        if (listed == nullptr || (*listed)[static_cast<size_t>(s)] != 0)
            return false;
        if (m_skipped_scts[static_cast<size_t>(s)] == 0)
            other_transfer = true;
        return true;
    };
    uint32_t long_count = 0, short_count = 0;
    int32_t first_edge_id = -1;
    int16_t first_sct = EDGE_TDB_CG::ALL_CLOCK_TRANSFERS;
    for (auto it = node->begin_fanout(); it != node->end_fanout(); ++it) {
        const TDB_EDGE *e = *it;
        if (e == nullptr || !e->is_valid())
            continue;
        const int16_t s = usable(e, static_cast<uint32_t>(e->get_dst_id()));
        if (s < 0 || unlisted(s))
            continue;
        add_timing_edge(e, s, false, ta.get_tdb_edge_wc_slack(static_cast<uint32_t>(e->get_id())).m_raw_ct);
        ++long_count;
        // The first long-path edge lends its id and transfer to the restriction edges of a
        // non-keeper below, because those carry half a period.
        if (first_edge_id < 0) {
            first_edge_id = e->get_id();
            first_sct = s;
        }
    }
    if (!m_rtm_racad->dont_model_short_paths()) {
        // For registers and latches just the synchronous inputs are walked, for other nodes all
        // inputs. Clock inputs are dropped in the loop, since they carry no data path.
        const uint32_t kind = node->is_reg_or_latch() ? TDB_EDGE_FANIN_TYPE_SYNCH : TDB_EDGE_FANIN_TYPE_ALL;
        for (auto it = node->begin_fanin(kind); it != node->end_fanin(); ++it) {
            const TDB_EDGE *e = *it;
            if (e == nullptr || !e->is_valid() || e->get_fanin_type() == TDB_EDGE_FANIN_TYPE_CLOCK)
                continue;
            const int16_t s = usable(e, static_cast<uint32_t>(e->get_src_id()));
            if (s < 0 || unlisted(s))
                continue;
            add_timing_edge(e, s, true, ta.get_tdb_edge_wc_slack(static_cast<uint32_t>(e->get_id())).m_raw_ct);
            ++short_count;
        }
    }
    // Adding the restrictions once more would leave duplicate edges to the host.
    if (other_transfer)
        return 0;
    // Restrictions of the node, only when it took part in a timing constraint.
    if (m_rtm_racad->dont_model_short_paths() || long_count + short_count > 0) {
        RACAD_DONT_TOUCH_TYPES reason = RACAD_DONT_TOUCH_NONE;
        // d holds the node in both directions, while an implied restriction of 0 or 1 holds it in
        // one. An edge from node to host carries the forward type and an edge from host to node
        // the backward type, both with weight 0.
        const bool d = m_rtm_racad->get_racad_dont_touch_type(t, &reason);
        const int implied = m_rtm_racad->get_implied_restriction(t);
        const bool f = implied == 0, b = implied == 1;
        if (d || f || b) {
            const uint8_t fw_type = d ? dont_touch_edge_type(reason) : static_cast<uint8_t>(EDGE_TDB_CG_FW_ONLY);
            const uint8_t bw_type = d ? dont_touch_edge_type(reason) : static_cast<uint8_t>(EDGE_TDB_CG_BW_ONLY);
            const uint32_t host = get_host_node_id();
            const bool has_list = !sct_list_of(t).empty();
            // A keeper's edge to the host has no period share, so it needs no transfer. A
            // non-keeper's has half of one and takes the first fanout's transfer and edge id.
            // Without such a fanout it falls back to ALL_CLOCK_TRANSFERS and id -1, which gives it
            // no share, and is then added if the node has a transfer list.
            if (is_keeper_id(t)) {
                if (has_list && (d || f))
                    add_edge(t, host, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, 0, -1, fw_type);
                if (has_list && (d || b))
                    add_edge(host, t, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, 0, -1, bw_type);
            } else if (first_sct >= 0 || has_list) {
                const int32_t eid = first_sct >= 0 ? first_edge_id : -1;
                if (d || f)
                    add_edge(t, host, first_sct, 0, eid, fw_type);
                if (d || b)
                    add_edge(host, t, first_sct, 0, eid, bw_type);
            }
        }
    }
    return (long_count == 1 ? 1u : 0u) + (short_count == 1 ? 1u : 0u);
}

// Tells whether a node's host edges are still to be added in this build. With transfers {2, 5} and
// 5 newly listed, the answer is false if 2 was built before, because the edges are there, and true
// if 2 is still skipped. In a full build each node that is not skipped qualifies.
bool RTM_TDB_CG_ADAPTER::is_node_in_listed_scts_only(uint32_t v, const std::vector<uint8_t> *listed) const
{
    if (m_rtm_racad->is_tdb_node_super_ct_skipped(v))
        return false;
    if (listed == nullptr)
        return true;
    bool in_listed = false;
    for (int16_t s : sct_list_of(v)) {
        if ((*listed)[static_cast<size_t>(s)] != 0)
            in_listed = true;
        else if (m_skipped_scts[static_cast<size_t>(s)] == 0)
            return false; // built before, with its restriction edges
    }
    return in_listed;
}

void RTM_TDB_CG_ADAPTER::add_vlat_edges(const std::vector<uint8_t> *listed)
{
    // Registers at the borders of a variable-latency region: latency may leave across them up to
    // the leave limit and enter up to the register's own limit (-1: unlimited).
    const int32_t leave = m_rtm_racad->mcf_slack_allocation_ran() && s_racad_router_call_count > 0
                              ? RTM_CFG::RTM_RACAD_ROUTER_VLAT_LEAVE_LIMIT
                              : RTM_CFG::RTM_RACAD_VLAT_LEAVE_LIMIT;
    // The two register sets are mirrored: for the in side, leaving is node to host and entering
    // host to node, for the out side the reverse. An in register with leave limit 2 and own limit
    // 3 gets node to host with 2 and host to node with 3. A negative limit adds no edge, which
    // leaves that direction free.
    const uint32_t host = get_host_node_id();
    for (const bool in : {true, false}) {
        const auto &map = in ? m_rtm_racad->get_in_vlat_registers() : m_rtm_racad->get_out_vlat_registers();
        std::vector<std::pair<uint32_t, int32_t>> regs(map.begin(), map.end());
        // Sorted by node id, so that the records get the same indices whatever order the container
        // yields.
        std::sort(regs.begin(), regs.end());
        for (const auto &[v, q] : regs) {
            if (v >= m_n || sct_list_of(v).empty() || !is_node_in_listed_scts_only(v, listed))
                continue;
            if (leave >= 0)
                add_edge(in ? v : host, in ? host : v, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, leave, -1,
                         EDGE_TDB_CG_VLAT_LEAVE);
            if (q >= 0)
                add_edge(in ? host : v, in ? v : host, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, q, -1, EDGE_TDB_CG_VLAT_ENTER);
        }
    }
}

void RTM_TDB_CG_ADAPTER::add_min_reg_edges(const std::vector<uint8_t> *listed)
{
    // Registers with a minimum next to don't-touch registers, held one way only (the query leaves
    // them free in this mode): the downstream ones backward, the upstream ones forward.
    if (!RTM_CFG::RTM_RACAD_IDENTIFY_ADVANCE_EXTRA_REG_RESTRICTIONS)
        return;
    // The limit becomes the edge weight, so it says how far the register may go in its held
    // direction. Negative values stop the run, as this option has no unlimited setting.
    const int32_t w = RTM_CFG::RTM_RACAD_FW_BW_ONLY_LIMIT;
    if (w < 0)
        RTM_INTERNAL_ERROR("weight_limit >= 0");
    const uint32_t host = get_host_node_id();
    for (const bool down : {true, false}) {
        const auto &set = down ? m_rtm_racad->get_downstream_min_regs() : m_rtm_racad->get_upstream_min_regs();
        std::vector<uint32_t> regs(set.begin(), set.end());
        std::sort(regs.begin(), regs.end());
        // Registers at a variable-latency border are left out, because add_vlat_edges has handled
        // them with their own limits.
        for (uint32_t v : regs) {
            if (v >= m_n || sct_list_of(v).empty() || !is_node_in_listed_scts_only(v, listed) ||
                m_rtm_racad->is_in_vlat_register(v) || m_rtm_racad->is_out_vlat_register(v))
                continue;
            if (down)
                add_edge(host, v, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, w, -1, EDGE_TDB_CG_BW_ONLY);
            else
                add_edge(v, host, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, w, -1, EDGE_TDB_CG_FW_ONLY);
        }
    }
}

void RTM_TDB_CG_ADAPTER::add_power_up_care_edges(const std::vector<uint8_t> *listed)
{
    // Registers with power-up care under a move limit: they may move forward only, that far
    // (limit -1: not at all past the host node). With limit 0 they are don't touch instead.
    if (!RTM_CFG::RTM_RACAD_RESTRICT_REGS_WITH_IC || RTM_CFG::RTM_RACAD_REGS_WITH_IC_MOVE_LIMIT == 0)
        return;
    // Accepts -1 or a positive limit. -1 becomes weight 0, a limit of 2 becomes weight 2, and -2
    // stops the run.
    const int32_t limit = RTM_CFG::RTM_RACAD_REGS_WITH_IC_MOVE_LIMIT;
    if (limit != -1 && !(limit > 0))
        RTM_INTERNAL_ERROR("RTM_CFG::RTM_RACAD_REGS_WITH_IC_MOVE_LIMIT > 0");
    std::vector<uint32_t> care(m_rtm_racad->get_power_up_care_registers().begin(),
                               m_rtm_racad->get_power_up_care_registers().end());
    std::sort(care.begin(), care.end());
    for (uint32_t v : care)
        if (v < m_n && !sct_list_of(v).empty() && is_node_in_listed_scts_only(v, listed))
            add_edge(v, get_host_node_id(), EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, limit == -1 ? 0 : limit, -1,
                     EDGE_TDB_CG_FW_ONLY);
}

namespace {

// Text for the log lines, with a comma after the last number too: {1, 4} gives "1,4,".
std::string join_ids(const std::vector<int16_t> &ids)
{
    std::string text;
    for (int16_t s : ids)
        text += std::to_string(s) + ",";
    return text;
}

} // namespace

// With scts null the graph is built from nothing. Otherwise the edges of the given transfers,
// skipped until now, are added to the present graph. Either way the new edges are appended first,
// and post_process_graph then sorts, condenses and rebuilds the offsets. The cached orientation is
// dropped at once, since it would lack the new edges.
void RTM_TDB_CG_ADAPTER::generate_graph(const std::vector<int16_t> *scts)
{
    m_edge_cache.clear();
    const int num_scts = m_rtm_racad->get_timing_analysis().get_num_super_cts();
    // Transfer numbers are stored in 16 bits, so the count is checked before any edge is made.
    if (num_scts >= 32767)
        RTM_INTERNAL_ERROR("u < (unsigned) std::numeric_limits<short>::max()");
    std::vector<uint8_t> listed;
    if (scts == nullptr) {
        m_edge_vec.clear();
        m_edges_secondary.clear();
        m_compressed_edges.clear();
        m_flipped = false;
        m_models_short_paths = !m_rtm_racad->dont_model_short_paths();
        m_is_node_connected.assign(m_n, 0);
        m_is_keeper.assign(m_n, 0);
        // The keeper flags are filled before edges are generated, because the parallel pass reads
        // them for period shares and for the choice between a node and its short-path copy.
        for (uint32_t t = 0; t < m_n; ++t) {
            const TDB_NODE *node = m_tdb_netlist->get_live_node(static_cast<TDB_NODE_ID_TYPE>(t));
            m_is_keeper[t] = node != nullptr && node->is_keeper() ? 1 : 0;
        }
        m_skipped_scts.assign(static_cast<size_t>(num_scts), 0);
        std::vector<int16_t> skipped;
        for (int s = 0; s < num_scts; ++s)
            if (m_rtm_racad->is_super_ct_skipped(static_cast<int16_t>(s), false)) {
                m_skipped_scts[static_cast<size_t>(s)] = 1;
                skipped.push_back(static_cast<int16_t>(s));
            }
        // Also taken when there are no transfers at all. The offsets are rebuilt even so, which
        // leaves a valid empty adjacency in place of the previous graph's.
        if (static_cast<int>(skipped.size()) == num_scts) {
            rtm_dbg_print("All SCTs are disabled, so no edges are created for RACAD graph");
            sort_and_rebuild_adj_list();
            return;
        }
        if (!skipped.empty())
            rtm_dbg_print("%d SCTs are skipped for graph generation: %s", static_cast<int>(skipped.size()),
                          join_ids(skipped).c_str());
        // Room for one long-path and one short-path edge per netlist edge, so the vectors rarely
        // have to grow while threads wait for the lock.
        m_edge_vec.reserve(2 * static_cast<size_t>(m_tdb_netlist->get_edge_count()));
        m_edges_secondary.reserve(2 * static_cast<size_t>(m_tdb_netlist->get_edge_count()));
    } else {
        // The new edges join the graph in its normal orientation.
        RTM_ASSERT(!m_flipped);
        rtm_dbg_print("Old graph size = %lu", static_cast<unsigned long>(m_edge_vec.size()));
        listed.assign(static_cast<size_t>(num_scts), 0);
        for (int16_t s : *scts) {
            // A transfer must still be marked as skipped, otherwise its edges would be added
            // twice. Since the mark is cleared right here, a transfer listed twice is caught on
            // its second turn.
            if (!(s >= 0 && s < num_scts && is_sct_skipped(s)))
                RTM_INTERNAL_ERROR("is_sct_skipped(sct)");
            m_skipped_scts[static_cast<size_t>(s)] = 0;
            listed[static_cast<size_t>(s)] = 1;
        }
        rtm_dbg_print("Generate additional edges for %lu SCTs: %s", static_cast<unsigned long>(scts->size()),
                      join_ids(*scts).c_str());
    }
    const std::vector<uint8_t> *l = scts == nullptr ? nullptr : &listed;
    std::atomic<uint32_t> one_dst{0};
    if (RTM_CFG::RTM_PARALLELIZE_RTM_TDB_CG_ADAPTER) {
        // Each block counts locally and adds to the shared counter once, which keeps the threads
        // from contending for it at each node.
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, m_n, 4096), [&](const tbb::blocked_range<uint32_t> &r) {
            uint32_t sum = 0;
            for (uint32_t t = r.begin(); t != r.end(); ++t)
                sum += generate_node_edges(t, l);
            one_dst += sum;
        });
    } else {
        for (uint32_t t = 0; t < m_n; ++t)
            one_dst += generate_node_edges(t, l);
    }
    // These passes run one after the other when the parallel pass is done. They go through whole
    // register sets and use the same list, so an incremental build does not repeat edges added
    // earlier.
    add_vlat_edges(l);
    add_power_up_care_edges(l);
    add_min_reg_edges(l);
    rtm_dbg_print("rtm_tdb_cg list has %lu edges (of which %d have 1 dst edge)",
                  static_cast<unsigned long>(m_edge_vec.size()), static_cast<int>(one_dst.load()));
    post_process_graph();
}

// Brings freshly appended edges into their final form: sorted, condensed if asked, marked and
// sorted again. The offsets change at several steps here, so positions in the edge vector taken
// before this call are not valid after it.
void RTM_TDB_CG_ADAPTER::post_process_graph()
{
    sort_and_rebuild_adj_list();
    if (RTM_CFG::RTM_RACAD_CONDENSE_ADJ_LIST) {
        dump_at_stage("rtm_racad_cg_raw", 0);
        if (RTM_CFG::RTM_RACAD_CONDENSE_ADJ_LIST_BY_SCT) {
            for (size_t s = 0; s < m_skipped_scts.size(); ++s)
                condense_adj_list(static_cast<int16_t>(s));
        } else {
            condense_adj_list(EDGE_TDB_CG::ALL_CLOCK_TRANSFERS);
        }
        rtm_dbg_print("relaxed adj list has %lu entries", static_cast<unsigned long>(m_edge_vec.size()));
    }
    // Marking comes after condensing, since it counts the edges that remain: a chain merged into
    // one keeper to keeper edge can then qualify too.
    identify_short_path_simple_pipeline_edges();
    sort_and_rebuild_adj_list();
    dump_at_stage("rtm_racad_cg_final", 0);
    if (m_edge_vec.size() >= 0xffffffffu)
        RTM_INTERNAL_ERROR("m_edge_vec.size() < std::numeric_limits<RTM_EDGE_OFFSET_ID>::max()");
    m_edge_vec.shrink_to_fit();
    m_edges_secondary.shrink_to_fit();
    m_compressed_edges.shrink_to_fit();
}

namespace {

bool is_short_path_type(uint8_t type)
{
    return type == EDGE_TDB_CG_TIMING_SHORT_PATH || type == EDGE_TDB_CG_TIMING_SHORT_PATH_SIMPLE_PIPELINE;
}

} // namespace

// Marks a short-path edge between two keepers when it is the sole short-path edge leaving its
// source and the sole one entering its destination. adjust_short_path_weight then scales it with
// the pipeline ratio. For registers A to B alone, the reversed edge B to A is marked. If A also
// feeds C, two edges enter A and neither is marked.
void RTM_TDB_CG_ADAPTER::identify_short_path_simple_pipeline_edges()
{
    const float pipeline = RTM_CFG::RTM_RACAD_PIPELINE_SHORT_PATH_ADJ_RATIO;
    if (pipeline == static_cast<float>(RTM_CFG::RTM_RACAD_SHORT_PATH_ADJ_RATIO) &&
        pipeline == static_cast<float>(RTM_CFG::RTM_RACAD_ROUTER_SHORT_PATH_ADJ_RATIO))
        return; // the marking would change no weight
    // One slot per netlist node is enough, because just keepers are counted and their ids lie
    // below m_n.
    std::vector<uint32_t> out_count(m_n, 0), in_count(m_n, 0);
    std::vector<size_t> candidates;
    int num_short = 0;
    for (size_t i = 0; i < m_edge_vec.size(); ++i) {
        const EDGE_TDB_CG &e = m_edge_vec[i];
        const EDGE_TDB_CG_SECONDARY &sec = m_edges_secondary[e.m_secondary_idx];
        if (!is_short_path_type(sec.m_edge_type))
            continue;
        ++num_short;
        const bool src_keeper = is_keeper_id(e.m_src_node_id);
        const bool dst_keeper = is_keeper_id(e.m_dst_node_id);
        if (src_keeper) {
            ++out_count[e.m_src_node_id];
            if (dst_keeper && sec.m_edge_type == EDGE_TDB_CG_TIMING_SHORT_PATH)
                candidates.push_back(i);
        }
        if (dst_keeper)
            ++in_count[e.m_dst_node_id];
    }
    int num_marked = 0;
    for (size_t i : candidates) {
        const EDGE_TDB_CG &e = m_edge_vec[i];
        if (out_count[e.m_src_node_id] != 1 || in_count[e.m_dst_node_id] != 1)
            continue;
        EDGE_TDB_CG_SECONDARY &sec = m_edges_secondary[e.m_secondary_idx];
        if (sec.m_edge_type != EDGE_TDB_CG_TIMING_SHORT_PATH)
            RTM_INTERNAL_ERROR("get_secondary()->m_edge_type == EDGE_TDB_CG_TIMING_SHORT_PATH");
        sec.m_edge_type = EDGE_TDB_CG_TIMING_SHORT_PATH_SIMPLE_PIPELINE;
        ++num_marked;
    }
    rtm_dbg_print("Num of short-path edges = %d", num_short);
    rtm_dbg_print("Num of short-path keeper->keeper edges = %lu", static_cast<unsigned long>(candidates.size()));
    rtm_dbg_print("Num of short-path simple pipeleine edges = %d", num_marked);
}

// Raises negative short-path weights between keepers to 0, so such an edge no longer demands a
// move to repair a hold shortfall. Edges with a non-keeper end are left as they are. Weights are
// not part of the sort order, so no rebuild is needed.
void RTM_TDB_CG_ADAPTER::adjust_negative_weight_on_short_path_timing_edges()
{
    int changed = 0;
    for (const EDGE_TDB_CG &e : m_edge_vec) {
        EDGE_TDB_CG_SECONDARY &sec = m_edges_secondary[e.m_secondary_idx];
        if (is_short_path_type(sec.m_edge_type) && sec.m_weight < 0 && is_keeper_id(e.m_src_node_id) &&
            is_keeper_id(e.m_dst_node_id)) {
            sec.m_weight = 0;
            ++changed;
        }
    }
    rtm_dbg_print("Num of timing-short-path keeper to keeper edge with negative weight= %d", changed);
    if (changed > 0)
        dump_at_stage("rtm_racad_cg_spfix", -1);
}

// Scales the stored short-path weights and adds delta, plus relax_weight when either end is a
// simple depop hipi node. The product is cut toward zero first: weight 101, ratio 0.5 and delta
// -10 give 50 - 10 = 40. The change is made in place, so a second call works on adjusted weights
// until update_edge_delays computes them afresh.
void RTM_TDB_CG_ADAPTER::adjust_short_path_weight(float ratio, int32_t delta, int32_t relax_weight)
{
    if (ratio == 1.0f && delta == 0 && relax_weight == 0)
        return;
    const float pipeline = RTM_CFG::RTM_RACAD_PIPELINE_SHORT_PATH_ADJ_RATIO;
    // Short-path copies have ids from m_n up and are not looked up, so the extra weight depends on
    // ends that kept their plain id.
    auto at_depop_hipi = [&](uint32_t id) { return id < m_n && m_rtm_racad->is_simple_depop_hipi(id); };
    int adjusted = 0, relaxed = 0;
    for (const EDGE_TDB_CG &e : m_edge_vec) {
        EDGE_TDB_CG_SECONDARY &sec = m_edges_secondary[e.m_secondary_idx];
        if (!is_short_path_type(sec.m_edge_type))
            continue;
        const float r = sec.m_edge_type == EDGE_TDB_CG_TIMING_SHORT_PATH_SIMPLE_PIPELINE ? pipeline : ratio;
        sec.m_weight = static_cast<int32_t>(static_cast<float>(sec.m_weight) * r) + delta;
        ++adjusted;
        if (relax_weight != 0 && (at_depop_hipi(e.m_src_node_id) || at_depop_hipi(e.m_dst_node_id))) {
            sec.m_weight += relax_weight;
            ++relaxed;
        }
    }
    rtm_dbg_print("Adjusting %d short path edges' weights by scaling factor of (%g, pipeline=%g) + delta of %d.",
                  adjusted, static_cast<double>(ratio), static_cast<double>(pipeline), delta);
    rtm_dbg_print("Add relax weight of %d to %d short path edges that are connected to hipi regs", relax_weight,
                  relaxed);
    if (relaxed > 0)
        dump_at_stage("rtm_racad_cg_sp_hipi_final", -1);
}

size_t RTM_TDB_CG_ADAPTER::add_router_extra_dont_touch_edges(const std::unordered_set<uint32_t> &nodes)
{
    // The cached orientation lacks the edges about to be added, and flip() would stop on the
    // different sizes.
    m_edge_cache.clear();
    // In id order, so that the edges do not depend on the set's layout.
    std::vector<uint32_t> ids(nodes.begin(), nodes.end());
    std::sort(ids.begin(), ids.end());
    size_t added = 0;
    const uint32_t host = get_host_node_id();
    for (uint32_t v : ids) {
        RACAD_DONT_TOUCH_TYPES reason = RACAD_DONT_TOUCH_NONE;
        // A node handed in without a don't-touch mark is an error. One restricted for another
        // reason is passed over, as its edges have a different type and must survive
        // remove_router_extra_dont_touch_edges.
        if (!m_rtm_racad->get_racad_dont_touch_type(v, &reason))
            RTM_INTERNAL_ERROR("is_dt");
        if (dont_touch_edge_type(reason) != EDGE_TDB_CG_DONT_TOUCH_RACAD_ROUTER_EXTRA)
            continue;
        if (!sct_list_of(v).empty()) {
            add_edge(v, host, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, 0, -1, EDGE_TDB_CG_DONT_TOUCH_RACAD_ROUTER_EXTRA);
            add_edge(host, v, EDGE_TDB_CG::ALL_CLOCK_TRANSFERS, 0, -1, EDGE_TDB_CG_DONT_TOUCH_RACAD_ROUTER_EXTRA);
        }
        added += 2;
    }
    sort_and_rebuild_adj_list();
    if (added > 2 * nodes.size())
        RTM_INTERNAL_ERROR("num_added_edges <= 2 * dont_touch_list.size()");
    dump_at_stage("rtm_racad_cg_added_extra_final", 0);
    m_edge_vec.shrink_to_fit();
    m_edges_secondary.shrink_to_fit();
    rtm_dbg_print("Incrementally added router-only DT edges: num_added_edges=%lu (max_dt_edges=%u)",
                  static_cast<unsigned long>(added), static_cast<unsigned>(2 * nodes.size()));
    if (m_edge_vec.size() >= 0xffffffffu)
        RTM_INTERNAL_ERROR("m_edge_vec.size() < std::numeric_limits<RTM_EDGE_OFFSET_ID>::max()");
    return added;
}

// Takes out the edges but leaves their secondary records in place, because dropping a record would
// shift the indices held by the remaining edges. The offsets are rebuilt here, so the graph is
// ready to use on return.
size_t RTM_TDB_CG_ADAPTER::remove_edges_of_type(uint8_t type, const char *dump_stage)
{
    m_edge_cache.clear();
    const size_t before = m_edge_vec.size();
    m_edge_vec.erase(std::remove_if(m_edge_vec.begin(), m_edge_vec.end(),
                                    [this, type](const EDGE_TDB_CG &e) {
                                        return m_edges_secondary[e.m_secondary_idx].m_edge_type == type;
                                    }),
                     m_edge_vec.end());
    const size_t removed = before - m_edge_vec.size();
    sort_and_rebuild_adj_list();
    dump_at_stage(dump_stage, 0);
    m_edge_vec.shrink_to_fit();
    m_edges_secondary.shrink_to_fit();
    return removed;
}

size_t RTM_TDB_CG_ADAPTER::remove_router_extra_dont_touch_edges()
{
    const size_t removed =
        remove_edges_of_type(EDGE_TDB_CG_DONT_TOUCH_RACAD_ROUTER_EXTRA, "rtm_racad_cg_deleted_extra_final");
    rtm_dbg_print("Incrementally deleted router-only DT edges: %lu", static_cast<unsigned long>(removed));
    return removed;
}

size_t RTM_TDB_CG_ADAPTER::remove_bounded_edges()
{
    // Without such edges the function returns before anything is touched, which keeps the cached
    // orientation and saves a sort.
    if (std::none_of(m_edge_vec.begin(), m_edge_vec.end(), [this](const EDGE_TDB_CG &e) {
            return m_edges_secondary[e.m_secondary_idx].m_edge_type == EDGE_TDB_CG_BOUNDED;
        }))
        return 0;
    const size_t removed = remove_edges_of_type(EDGE_TDB_CG_BOUNDED, "rtm_racad_cg_deleted_bounded_final");
    rtm_dbg_print("Deleted clock-skew bounding edges: %lu", static_cast<unsigned long>(removed));
    return removed;
}

namespace {

// Which edges a weight computation for a single transfer fills.
enum WEIGHT_EDGE_SELECTION { SELECT_SCT_EDGE_SET, SELECT_UNSKIPPED_EDGES };

} // namespace

// Weights for one transfer over its own edge set, which must have been loaded for that transfer,
// or for all enabled transfers with ALL_CLOCK_TRANSFERS.
void RTM_TDB_CG_ADAPTER::compute_edge_weights(std::vector<int32_t> &weights, const RTM_SLACK_VEC &targets,
                                              int16_t super_ct) const
{
    compute_weights(weights, targets, super_ct, SELECT_SCT_EDGE_SET);
}

// As compute_edge_weights, but for a single transfer it fills the edges that are not skipped,
// which requires the load for all transfers.
void RTM_TDB_CG_ADAPTER::compute_edge_weights_unskipped(std::vector<int32_t> &weights, const RTM_SLACK_VEC &targets,
                                                        int16_t super_ct) const
{
    compute_weights(weights, targets, super_ct, SELECT_UNSKIPPED_EDGES);
}

// Fills one weight per edge in the present order of the edge vector, so the result does not fit
// the graph after a flip or a rebuild. Edges outside the selection stay 0. The stored base weights
// are not changed, so the same graph can be weighed for many targets.
void RTM_TDB_CG_ADAPTER::compute_weights(std::vector<int32_t> &weights, const RTM_SLACK_VEC &targets,
                                         int16_t super_ct, int selection) const
{
    const bool all = super_ct == EDGE_TDB_CG::ALL_CLOCK_TRANSFERS;
    if (!all) {
        if (!(super_ct >= 0 && static_cast<uint32_t>(super_ct) < targets.size()))
            RTM_INTERNAL_ERROR("ct >= 0 && ct < slack_target_vec.size()");
        if (!targets.is_ct_enabled(static_cast<uint32_t>(super_ct)))
            RTM_INTERNAL_ERROR("slack_target_vec.is_ct_enabled(ct) == true");
        if (selection == SELECT_SCT_EDGE_SET ? !is_per_sct_loaded(super_ct) : !is_all_sct_loaded())
            RTM_INTERNAL_ERROR("the skip edge manager is loaded for the edges");
    }
    weights.assign(m_edge_vec.size(), 0);
    // The factor is one minus the slack target, so a higher target leaves less of the period.
    // Transfers that are disabled or not asked for keep 0.
    std::vector<float> factor(targets.size(), 0.0f);
    for (uint32_t k = 0; k < targets.size(); ++k)
        if (targets.is_ct_enabled(k) && (all || k == static_cast<uint32_t>(super_ct)))
            factor[k] = 1.0f - static_cast<float>(targets[k].to_double());
    const RTM_RACAD_TIMING_ANALYSIS &ta = m_rtm_racad->get_timing_analysis();
    auto adjusted = [&](const EDGE_TDB_CG &e, const EDGE_TDB_CG_SECONDARY &sec) {
        const RTM_SLACK &wc = ta.get_tdb_edge_wc_slack(static_cast<uint32_t>(e.m_edge_id)).m_slack;
        if (wc == RTM_SLACK::MAX_SLACK)
            RTM_INTERNAL_ERROR("wc_slack != RTM_SLACK::MAX_SLACK");
        // With divisor 2000 and target 0.25, x is 1500, and a FULL edge of base weight -1390 gets
        // 110. The clamp bounds the period part to 30000 either way before it is cut to an
        // integer.
        float x = static_cast<float>(wc.m_divisor) * factor[static_cast<size_t>(sec.m_super_ct)];
        x = std::clamp(x, -30000.0f, 30000.0f);
        const int32_t xi = static_cast<int32_t>(x);
        if (sec.m_period_factor == FULL)
            return sec.m_weight + xi;
        // The two half shares of a chain (the edge leaving a keeper or the host, and the edge
        // entering one) add up to exactly x: the leaving half is rounded down, the entering half
        // takes the rest.
        const int32_t low_half = xi >= 0 ? xi / 2 : -((1 - xi) / 2);
        // For xi = 1501 the shares are 750 and 751, for xi = -3 they are -2 and -1. Plain division
        // by two on both halves would lose one unit on odd values.
        return sec.m_weight + (is_leaving_half(e) ? low_half : xi - low_half);
    };
    tbb::parallel_for(tbb::blocked_range<size_t>(0, m_edge_vec.size(), 4096), [&](const tbb::blocked_range<size_t> &r) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
            const EDGE_TDB_CG &e = m_edge_vec[i];
            const EDGE_TDB_CG_SECONDARY &sec = m_edges_secondary[e.m_secondary_idx];
            if (all) {
                // Edges of a disabled transfer keep weight 0. Restriction edges without a transfer
                // have a negative number and go on to take their base weight.
                if (sec.m_super_ct >= 0 && !targets.is_ct_enabled(static_cast<uint32_t>(sec.m_super_ct)))
                    continue;
                if (sec.m_period_factor == ZERO)
                    weights[i] = sec.m_weight;
                else if (sec.m_super_ct < 0)
                    RTM_INTERNAL_ERROR("unique_domain");
                else
                    weights[i] = adjusted(e, sec);
                continue;
            }
            if (selection == SELECT_SCT_EDGE_SET ? !is_sct_edge(super_ct, i) : is_edge_skipped(i))
                continue;
            if (sec.m_period_factor == ZERO) {
                weights[i] = sec.m_weight;
            } else {
                if (sec.m_super_ct != super_ct)
                    RTM_INTERNAL_ERROR("edge_ct == ct");
                weights[i] = adjusted(e, sec);
            }
        }
    });
}

// Judged by the present source, so in a flipped graph the two halves swap roles. Their sum stays
// the same.
bool RTM_TDB_CG_ADAPTER::is_leaving_half(const EDGE_TDB_CG &e) const
{
    return e.m_src_node_id == get_host_node_id() || is_keeper_id(e.m_src_node_id);
}

void RTM_TDB_CG_ADAPTER::sort_and_rebuild_adj_list()
{
    rtm_dbg_print("RTM_TDB_CG_ADAPTER::sort_and_rebuild_adj_list()");
    RTM_TDB_CG_ADAPTER *saved = s_active_tdb_cg_adapter;
    s_active_tdb_cg_adapter = this; // the order reads the secondary records
    auto less = [this](const EDGE_TDB_CG &a, const EDGE_TDB_CG &b) {
        // The secondary index makes the order total, as no two appended edges share one. The
        // parallel sort is not stable and could otherwise place equal edges differently from run
        // to run.
        const auto ka = std::make_tuple(static_cast<int32_t>(a.m_src_node_id), a.m_edge_id,
                                        static_cast<int32_t>(a.m_dst_node_id),
                                        m_edges_secondary[a.m_secondary_idx].m_super_ct, a.m_secondary_idx);
        const auto kb = std::make_tuple(static_cast<int32_t>(b.m_src_node_id), b.m_edge_id,
                                        static_cast<int32_t>(b.m_dst_node_id),
                                        m_edges_secondary[b.m_secondary_idx].m_super_ct, b.m_secondary_idx);
        return ka < kb;
    };
    // Equal keys are ordered by their secondary record, so that the order (and with it every
    // solve) does not depend on the threads that built the graph.
    if (m_edge_vec.size() >= 500)
        tbb::parallel_sort(m_edge_vec.begin(), m_edge_vec.end(), less);
    else
        std::sort(m_edge_vec.begin(), m_edge_vec.end(), less);
    s_active_tdb_cg_adapter = saved;
    rebuild_adj_list();
}

// Computes, for each node, the position of its first edge, so the edges of v lie from offset v up
// to offset v + 1. The edge vector must be sorted by source. With five nodes and edges from
// sources 1, 1 and 3, the offsets are 0, 0, 2, 2, 3, 3.
void RTM_TDB_CG_ADAPTER::rebuild_adj_list()
{
    const int32_t count = static_cast<int32_t>(m_edge_vec.size());
    m_adj_offsets.assign(get_node_count() + 1, count);
    int32_t p = -1;
    for (int32_t pos = 0; pos < count; ++pos) {
        const int32_t src = static_cast<int32_t>(m_edge_vec[static_cast<size_t>(pos)].m_src_node_id);
        // Sources without edges between the last one and this one get the same position, which
        // gives them an empty range.
        while (p < src) {
            m_adj_offsets[static_cast<size_t>(p + 1)] = pos;
            ++p;
        }
    }
    if (p > static_cast<int32_t>(get_node_count()))
        RTM_INTERNAL_ERROR("pos <= static_cast<int>(get_node_count())");
    for (int32_t q = p + 1; q <= static_cast<int32_t>(get_node_count()); ++q)
        m_adj_offsets[static_cast<size_t>(q)] = count;
}

// ---------------------------------------------------------------- condensing (merging: rtm_racad_condense.cpp)

namespace {

const ZTL_SMALL_VECTOR<int32_t> s_no_compressed_edges;

// Relies on the three timing types being the lowest numbers of the enum. A new type placed among
// them would count as timing.
bool is_timing_type(uint8_t type) { return type <= EDGE_TDB_CG_TIMING_SHORT_PATH_SIMPLE_PIPELINE; }

} // namespace

// 0xffffffff marks an edge that was not merged from others. The returned reference points into the
// adapter's storage and ends its use when the merged lists are rebuilt.
const ZTL_SMALL_VECTOR<int32_t> &RTM_TDB_CG_ADAPTER::get_compressed_edges(const EDGE_TDB_CG &edge) const
{
    const uint32_t idx = m_edges_secondary[edge.m_secondary_idx].m_compressed_edge_idx;
    return idx == 0xffffffffu ? s_no_compressed_edges : m_compressed_edges[idx];
}

// ---------------------------------------------------------------- reuse between calls

void RTM_TDB_CG_ADAPTER::copy_edge_vec_to_cache() { m_edge_cache = m_edge_vec; }

// Reverses each edge. The first flip keeps a copy of the present order, swaps the ends and sorts,
// and later flips just exchange the two sorted vectors and rebuild the offsets. Both orientations
// refer to the same secondary records, so a weight changed in one is seen in the other. With
// caching off, each flip sorts anew.
void RTM_TDB_CG_ADAPTER::flip()
{
    m_flipped = !m_flipped;
    if (m_edge_cache.empty()) {
        if (!RTM_CFG::RTM_RACAD_TDB_CG_DONT_CACHE_FILP)
            copy_edge_vec_to_cache();
        for (EDGE_TDB_CG &e : m_edge_vec)
            std::swap(e.m_src_node_id, e.m_dst_node_id);
        sort_and_rebuild_adj_list();
        return;
    }
    // Catches edges added or removed without clearing the cache.
    if (m_edge_cache.size() != m_edge_vec.size())
        RTM_INTERNAL_ERROR("edge_cache_length_is_sane()");
    m_edge_vec.swap(m_edge_cache);
    rebuild_adj_list();
}

// Recomputes base weight and transfer of a timing edge from the present delays, replacing earlier
// adjustments to the weight. The edge type is kept, so a simple pipeline edge stays marked.
void RTM_TDB_CG_ADAPTER::refresh_edge_from_tdb_edge(const EDGE_TDB_CG &edge, const TDB_EDGE *tdb_edge)
{
    const RTM_RACAD_TIMING_ANALYSIS &ta = m_rtm_racad->get_timing_analysis();
    EDGE_TDB_CG_SECONDARY &sec = m_edges_secondary[edge.m_secondary_idx];
    const int raw_ct = ta.get_tdb_edge_wc_slack(static_cast<uint32_t>(tdb_edge->get_id())).m_raw_ct;
    if (raw_ct < 0 || raw_ct >= ta.get_num_cts()) {
        // No longer timed: the edge keeps what it had (it cannot be weighed anew).
        rtm_dbg_print("ct_index = %d size = %ld", raw_ct, static_cast<long>(ta.get_num_cts()));
        return;
    }
    const bool short_path = sec.m_edge_type != EDGE_TDB_CG_TIMING_LONG_PATH;
    int32_t w = compute_edge_base_weight(tdb_edge, raw_ct, short_path);
    // A merged edge weighs the sum of its parts: -200 for its own netlist edge and -150 and -90
    // for the merged ones give -440. The parts are computed with the first edge's transfer, so
    // that the clock terms at both ends belong to one launch and capture pair.
    for (int32_t id : get_compressed_edges(edge)) {
        const TDB_EDGE *c = m_tdb_netlist->get_live_edge(static_cast<TDB_EDGE_ID_TYPE>(id));
        if (c == nullptr)
            RTM_INTERNAL_ERROR("compressed_edge != NULL");
        const int c_ct = ta.get_tdb_edge_wc_slack(static_cast<uint32_t>(id)).m_raw_ct;
        // An edge of several transfers follows its worst path, which new delays can move to
        // another transfer: the merged edge keeps the transfer of its first edge.
        const bool multi = ta.get_edge_single_sct(static_cast<uint32_t>(tdb_edge->get_id())) < 0 ||
                           ta.get_edge_single_sct(static_cast<uint32_t>(id)) < 0;
        if (c_ct != raw_ct && !multi) {
            rtm_dbg_print("bad: tid=%d raw_ct=%d multi=%d -- compressed=%d new_ct=%d, mult=%d", tdb_edge->get_id(),
                          raw_ct, ta.get_edge_single_sct(static_cast<uint32_t>(tdb_edge->get_id())) < 0 ? 1 : 0, id,
                          c_ct, ta.get_edge_single_sct(static_cast<uint32_t>(id)) < 0 ? 1 : 0);
            RTM_INTERNAL_ERROR("new_ct == raw_ct");
        }
        w += compute_edge_base_weight(c, raw_ct, short_path);
    }
    sec.m_weight = w;
    sec.m_super_ct = rtm_safe_unsigned_to_short_ct_id(static_cast<uint32_t>(ta.get_super_ct(raw_ct)));
}

// Brings the graph up to date with new delays without rebuilding it. The set of edges and the
// orientation stay as they are. Short-path scaling has to be applied again afterwards, since the
// refreshed weights no longer contain it.
void RTM_TDB_CG_ADAPTER::update_edge_delays()
{
    const RTM_RACAD_TIMING_ANALYSIS &ta = m_rtm_racad->get_timing_analysis();
    auto update = [&](const EDGE_TDB_CG &e) {
        const EDGE_TDB_CG_SECONDARY &sec = m_edges_secondary[e.m_secondary_idx];
        if (is_timing_type(sec.m_edge_type)) {
            const TDB_EDGE *t = e.m_edge_id < 0 ? nullptr
                                                : m_tdb_netlist->get_live_edge(static_cast<TDB_EDGE_ID_TYPE>(e.m_edge_id));
            if (t != nullptr)
                refresh_edge_from_tdb_edge(e, t);
            return;
        }
        // Restriction edges have a fixed weight. Those with a period share still follow their
        // netlist edge's transfer, because the weight computation uses it to pick the target. If
        // the netlist edge is gone or no longer timed, the old transfer is kept.
        if (sec.m_period_factor == ZERO)
            return;
        if (e.m_edge_id == -1)
            RTM_INTERNAL_ERROR("edge_cg->get_edge_id() != -1");
        if (m_tdb_netlist->get_live_edge(static_cast<TDB_EDGE_ID_TYPE>(e.m_edge_id)) == nullptr)
            return;
        const int raw_ct = ta.get_tdb_edge_wc_slack(static_cast<uint32_t>(e.m_edge_id)).m_raw_ct;
        if (raw_ct >= 0 && raw_ct < ta.get_num_cts())
            m_edges_secondary[e.m_secondary_idx].m_super_ct =
                rtm_safe_unsigned_to_short_ct_id(static_cast<uint32_t>(ta.get_super_ct(raw_ct)));
    };
    if (RTM_CFG::RTM_PARALLELIZE_RTM_TDB_CG_ADAPTER && !m_edge_vec.empty()) {
        // The update writes to the record of the edge at hand alone, so blocks of edges can run
        // side by side without a lock.
        tbb::parallel_for(tbb::blocked_range<size_t>(0, m_edge_vec.size(), 4096),
                          [&](const tbb::blocked_range<size_t> &r) {
                              for (size_t i = r.begin(); i != r.end(); ++i)
                                  update(m_edge_vec[i]);
                          });
    } else {
        for (const EDGE_TDB_CG &e : m_edge_vec)
            update(e);
    }
    dump_at_stage("rtm_racad_cg_update", -1);
}

// Finds transfers that were skipped when the graph was built and no longer are, adds their edges
// and returns how many there were. With none the graph is untouched, otherwise it must be in its
// normal orientation. Transfers that have become skipped since keep their edges.
int RTM_TDB_CG_ADAPTER::incrementally_build_graph_for_previously_skipped_scts_if_needed()
{
    std::vector<int16_t> added;
    for (size_t s = 0; s < m_skipped_scts.size(); ++s)
        if (m_skipped_scts[s] != 0 && !m_rtm_racad->is_super_ct_skipped(static_cast<int16_t>(s), false)) {
            rtm_dbg_print("SCT %d is not skipped in current iteration, will incrementally add edges from this SCT to "
                          "RACAD graph",
                          static_cast<int>(s));
            added.push_back(static_cast<int16_t>(s));
        }
    if (!added.empty())
        generate_graph(&added);
    return static_cast<int>(added.size());
}

// ---------------------------------------------------------------- dumps

const std::vector<int16_t> *RTM_TDB_CG_ADAPTER::edge_sct_list(const EDGE_TDB_CG &e) const
{
    // A timing edge belongs to one transfer and has no list, so null is returned. For a
    // restriction edge the list comes from the end that is not the host.
    if (is_timing_type(m_edges_secondary[e.m_secondary_idx].m_edge_type))
        return nullptr;
    const uint32_t host = get_host_node_id();
    if (e.m_src_node_id == host && e.m_dst_node_id == host)
        RTM_INTERNAL_ERROR("node_id != host_node_id");
    return &sct_list_of(e.m_src_node_id != host ? e.m_src_node_id : e.m_dst_node_id);
}

bool RTM_TDB_CG_ADAPTER::is_keeper_node_of(const EDGE_TDB_CG &e, uint32_t id) const
{
    // On a short-path edge non-keepers appear as copies from m_n up, so an id below m_n must be a
    // keeper.
    if (is_short_path_type(m_edges_secondary[e.m_secondary_idx].m_edge_type))
        return id < m_n;
    return is_keeper_id(id);
}

void RTM_TDB_CG_ADAPTER::dump_at_stage(const char *stem, int level) const
{
    if (!RTM_CFG::RTM_RACAD_DUMP_GRAPHS)
        return;
    const int v = RTM_CFG::RTM_RACAD_VERBOSE_CALL;
    // Dumps when the verbose setting is at or below the stage's level, or equals the present call
    // number. At 3 the file is written in call 3 alone, at 0 in each call for stages of level 0,
    // and stages of level -1 need -1 or lower.
    if (!(v <= level || v == s_racad_call_count))
        return;
    char name[512];
    std::snprintf(name, sizeof(name), "%s_run%d", stem, s_racad_call_count);
    dump(std::string(name) + ".rcgdmp");
}

// Writes the graph as text and returns false when the file cannot be opened or writing fails. The
// extension of path is replaced by rcgdmp whatever it was.
bool RTM_TDB_CG_ADAPTER::dump(const std::string &path) const
{
    std::filesystem::path p(path);
    p.replace_extension("rcgdmp");
    const std::string full = fio_get_unc_full_path(p.string());
    std::ofstream os(full);
    if (!os) {
        rtm_dbg_print("Open failed: %s", full.c_str());
        return false;
    }
    rtm_dbg_print("Dumping RTM_TDB_CG_ADAPTER to %s", full.c_str());
    const uint32_t host = get_host_node_id();
    os << "HOST_NODE: " << host << "\nNODE_COUNT: " << get_node_count() << "\nNUM of EDGES: " << m_edge_vec.size()
       << "\n\n";
    const RTM_RACAD_TIMING_ANALYSIS &ta = m_rtm_racad->get_timing_analysis();
    auto mark = [&](const EDGE_TDB_CG &e, uint32_t id) -> const char * {
        if (id == host)
            return " [HOST_NODE] ";
        return is_keeper_node_of(e, id) ? " [KEEPER]" : "";
    };
    for (const EDGE_TDB_CG &e : m_edge_vec) {
        const EDGE_TDB_CG_SECONDARY &sec = m_edges_secondary[e.m_secondary_idx];
        // Ends are swapped back in a flipped graph, so a dump shows the normal direction. The
        // lines still follow the present sort order.
        const uint32_t a = m_flipped ? e.m_dst_node_id : e.m_src_node_id;
        const uint32_t b = m_flipped ? e.m_src_node_id : e.m_dst_node_id;
        os << "<" << edge_tdb_cg_type_name(sec.m_edge_type) << " (" << static_cast<int>(sec.m_edge_type) << ")>  " << a
           << mark(e, a) << " --> " << b << mark(e, b) << "  tdb_edge_id: " << e.m_edge_id
           << ", is_sp_simple_pipeline_edge: "
           << (sec.m_edge_type == EDGE_TDB_CG_TIMING_SHORT_PATH_SIMPLE_PIPELINE ? "T" : "F")
           << ", super_ct: " << sec.m_super_ct << ", weight: " << sec.m_weight
           << ", period_factor: " << static_cast<int>(sec.m_period_factor) << ", compressed edges {";
        const char *sep = "";
        for (int32_t id : get_compressed_edges(e)) {
            os << sep << id;
            sep = ",";
        }
        os << "}, sct_list {";
        if (const std::vector<int16_t> *l = edge_sct_list(e)) {
            sep = "";
            for (int16_t s : *l) {
                os << sep << s;
                sep = ",";
            }
        } else {
            os << "unset";
        }
        os << "}";
        if (e.m_edge_id >= 0)
            os << ", wc_slack: " << ta.get_tdb_edge_wc_slack(static_cast<uint32_t>(e.m_edge_id)).m_slack.to_string();
        os << "\n";
    }
    return static_cast<bool>(os);
}

// The graph as JSON, with the keys in the order they are set here. Like dump, it gives edges in
// their normal direction even when the graph is flipped. merged edges and transfer lists are left
// out where an edge has none.
nlohmann::ordered_json RTM_TDB_CG_ADAPTER::to_json() const
{
    nlohmann::ordered_json j;
    j["host_node_id"] = get_host_node_id();
    j["num_cg_edges"] = m_edge_vec.size();
    std::string connected;
    connected.reserve(m_is_node_connected.size());
    // Written from the highest node down, so the last character is node 0: four nodes with 0 and 2
    // connected give "0101".
    for (size_t i = m_is_node_connected.size(); i-- > 0;)
        connected += m_is_node_connected[i] ? '1' : '0';
    j["is_node_connected_bool_vec"] = connected;
    nlohmann::ordered_json edges = nlohmann::ordered_json::array();
    for (const EDGE_TDB_CG &e : m_edge_vec) {
        const EDGE_TDB_CG_SECONDARY &sec = m_edges_secondary[e.m_secondary_idx];
        nlohmann::ordered_json o;
        o["edge_type"] = sec.m_edge_type;
        o["src_id"] = m_flipped ? e.m_dst_node_id : e.m_src_node_id;
        o["dst_id"] = m_flipped ? e.m_src_node_id : e.m_dst_node_id;
        o["edge_id"] = e.m_edge_id;
        o["is_sp_simple_pipeline"] = sec.m_edge_type == EDGE_TDB_CG_TIMING_SHORT_PATH_SIMPLE_PIPELINE;
        o["sct"] = sec.m_super_ct;
        o["weight"] = sec.m_weight;
        o["period_factor"] = sec.m_period_factor;
        const auto &merged = get_compressed_edges(e);
        if (!merged.empty())
            o["compressed_edges"] = std::vector<int32_t>(merged.begin(), merged.end());
        if (const std::vector<int16_t> *l = edge_sct_list(e))
            o["sct_list"] = *l;
        edges.push_back(std::move(o));
    }
    j["edges_info"] = std::move(edges);
    return j;
}
