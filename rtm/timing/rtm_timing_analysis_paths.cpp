// Services of the constraint searches (see rtm_timing_analysis.h): clock delays and clock sources
// of registers and sites, edge and micro delays, the walks along worst paths with their history,
// the routing-element chains of the engine netlist between two mapped nodes, the edge filter of
// the static setup pass, and the relevant clock transfers of variable-latency boundary nodes.
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <functional>

#include "host/support/cfg/cfg.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_corner_mgr.h"
#include "device/rtm_delay_model.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_dual_graph.h"
#include "netlist/rtm_misc.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "restrictions/rtm_skip.h"
#include "timing/rtm_common_timing_analysis_tdc.h"
#include "timing/rtm_timing_analysis.h"
#include "timing/rtm_variable_latency.h"

namespace {

// The level is read last, once messaging is known to be up and debug messages are enabled.
bool paths_debug_on() { return msg_initialized() && MSG_D::debug_messages_enabled() && MSG_D::debug_level("RTM") >= 2; }
bool paths_extra_verbose() { return RTM_CFG::RTM_NETLIST_TIMING_ANALYSIS_EXTRA_VERBOSE && paths_debug_on(); }

// The two excluded values mean "no value". The first is what the delay functions below return when
// they have no delay to give.
bool paths_is_number(int32_t v) { return v != static_cast<int32_t>(0x80000001u) && v != 0x7fffffff; }
// Used before adding, so that a missing delay counts as nothing instead of swamping or overflowing
// the sum.
int32_t number_or_zero(int32_t v) { return paths_is_number(v) ? v : 0; }

// Messages "Couldn't get rtm re edges between %s and %s", limited per process.
std::atomic<int> s_missing_chain_messages{0};

void report_missing_chain(const std::string &from, const std::string &to)
{
    constexpr int limit = 100;
    // The atomic increment gives each caller its own number, so with the limit enforced message
    // 100 is printed together with the warning and message 101 onwards stays silent, whichever
    // threads report them.
    const int n = ++s_missing_chain_messages;
    if (RTM_CFG::RTM_DBG_MSG_LIMIT_ENFORCED && n > limit)
        return;
    rtm_dbg_print("Couldn't get rtm re edges between %s and %s", from.c_str(), to.c_str());
    if (RTM_CFG::RTM_DBG_MSG_LIMIT_ENFORCED && n == limit)
        rtm_dbg_print("WARNING: message limit (%d) reached for %s, %d", limit, "Couldn't get rtm re edges between",
                      n);
}

const HIPI::UTIL *hipi_util_of(const RTM_CLOCK_MAP *clock_map) { return clock_map ? clock_map->get_hipi_util() : nullptr; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Host analysis

bool RTM_TIMING_ANALYSIS::run_host_analysis(bool setup, bool hold)
{
    std::string error;
    // The error text is taken over on failure alone; on success m_last_error is left as it was.
    if (perform_vanilla_timing_analysis(nullptr, setup, hold, m_run.tdb_netlist, &error))
        return true;
    m_last_error = error;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Clocks

int32_t RTM_TIMING_ANALYSIS::get_register_clock_delay(const TDB_NODE *node, TDB_MAXMIN delay_kind,
                                                      const TDB_CORNER *corner) const
{
    // Nodes that are not registers have no clock delay and give the "no value" number, which
    // callers must test for before doing arithmetic.
    if (!node || !(node->get_flags() & TDB_NODE_FLAG_REGISTER))
        return static_cast<int32_t>(0x80000001u);
    const HIPI::UTIL *util = hipi_util_of(m_run.clock_map);
    const TDB_EDGE *clock_edge = get_keeper_clock_edge(node, node->get_netlist(), util);
    if (!clock_edge)
        return static_cast<int32_t>(0x80000001u);
    // The setting is read once per process, on the first call that gets here; changing it later
    // has no effect.
    static const bool from_logical_source = cfg_is_on("rtm_get_clock_delay_from_logical_clock_source", false);
    if (from_logical_source)
        return rtm_get_clock_path_delay(clock_edge, delay_kind, corner, util);
    const TDB_NODE *src = clock_edge->get_src_node();
    RTM_CHECK_TEXT(src != nullptr, "tdb_node");
    // In the default mode the delay is that of the single clock edge feeding the source of the
    // register's clock edge, not of the whole path from the logical clock source.
    const TDB_EDGE *fanin = get_single_clock_fanin_edge(src, util);
    if (!fanin)
        RTM_INTERNAL_ERROR("tdb node %d has %ld fanins", src->get_id(), static_cast<long>(src->fanin_edges_size()));
    return fanin->get_delay(delay_kind, TDB_DELAY_EDGE_BOTH, corner);
}

const RDG_EDGE *RTM_TIMING_ANALYSIS::get_rdg_edge_of_keeper(RNL_NODE node) const
{
    // Goes from the keeper site to its anchor slot and from there to the dual-graph edge. Null
    // means that the node is no keeper site, that there is no dual graph or that the slot has no
    // edge. The returned pointer refers into the dual graph.
    if (!is_keeper_site(node) || !m_run.dual_graph)
        return nullptr;
    const RDG_EDGE_ID id = m_run.dual_graph->get_rdg_edge_id_of_slot_id(slot_mgr().get_anchor_id_of_keeper(node));
    if (id == RDG_INVALID_EDGE_ID)
        return nullptr;
    RTM_CHECK_TEXT(m_run.dual_graph->is_valid_edge_id(id), "is_valid_edge_id(edge_id)");
    return &m_run.dual_graph->get_edge(id);
}

const CDB_ATOM_OTERM *RTM_TIMING_ANALYSIS::get_clock_oterm(RNL_NODE node, bool dir, int32_t &clock_id,
                                                           bool verbose) const
{
    const RDG_EDGE *edge = get_rdg_edge_of_keeper(node);
    if (!edge) {
        rtm_dbg_print("get_clock_oterm: No rdge edge for node %d:%s", node.get_id(), node_name(node).c_str());
        return nullptr;
    }
    // The true direction reads the transfers at the edge's source end, false those at its
    // destination end.
    const uint32_t rdg_node = static_cast<uint32_t>(dir ? edge->get_src_node_id() : edge->get_dst_node_id());
    const ZTL_BOOL_VECTOR &cts = graph().get_relevant_cts(rdg_node);
    int count = 0;
    uint32_t ct = 0;
    // The first relevant transfer is kept and the rest are counted, because the answer is usable
    // only when there is exactly one.
    for (uint32_t i = 0; i < cts.size(); ++i)
        if (cts[i]) {
            if (count == 0)
                ct = i;
            ++count;
        }
    const bool say = verbose && paths_debug_on();
    if (count == 0) {
        if (say)
            rtm_dbg_print("get_clock_oterm: No relevant CTs for node %d:%s", node.get_id(), node_name(node).c_str());
        return nullptr;
    }
    if (count > 1) {
        if (say)
            rtm_dbg_print("get_clock_oterm: Too many relevant CTs (%d) for node %d:%s", count, node.get_id(),
                          node_name(node).c_str());
        return nullptr;
    }
    const RTM_DOMAIN_MGR &registry = m_common_timing_analysis->get_domain_mgr();
    RTM_CHECK_TEXT(static_cast<int>(ct) < registry.get_num_ct(), "ct_index < m_reverse_ct_mapper.size()");
    const std::pair<int32_t, int32_t> clocks = registry.get_stored_pair(static_cast<int>(ct));
    // The pair holds the two clocks of the transfer. A pair (3, 3) gives clock 3; a pair (3, 5)
    // crosses clocks, names no single clock and is refused.
    if (clocks.first != clocks.second) {
        if (say)
            rtm_dbg_print("get_clock_oterm: cross-clock tranfer for node %d:%s", node.get_id(), node_name(node).c_str());
        return nullptr;
    }
    // Written before the clock source is looked up, so the caller can have a clock id even when
    // the function then returns null.
    clock_id = clocks.first;
    if (!m_run.clock_map) {
        rtm_dbg_print("No clock oterms for clock id %d for rnl node %d:%s", clock_id, node.get_id(),
                      node_name(node).c_str());
        return nullptr;
    }
    const auto &oterms = m_run.clock_map->get_clock_id_to_oterm_vec();
    RTM_CHECK_TEXT(clock_id >= 0 && static_cast<size_t>(clock_id) < oterms.size(),
                   "clock_id < m_clock_id_to_oterm_vec.size()");
    if (oterms[static_cast<size_t>(clock_id)].empty()) {
        rtm_dbg_print("No clock oterms for clock id %d for rnl node %d:%s", clock_id, node.get_id(),
                      node_name(node).c_str());
        return nullptr;
    }
    // When a clock has several sources, the first in the clock map's list stands for it.
    return oterms[static_cast<size_t>(clock_id)].front();
}

void RTM_TIMING_ANALYSIS::begin_site_delay_memo()
{
    // Zero means that no pass is active. The early return below leaves it so, and the look-ups
    // then go straight to the clock map or delay model.
    m_site_memo_pass = 0;
    // A clock map that records or prints on every look-up is asked every time.
    if (RTM_CFG::RTM_CLOCK_MAP_UPDATE_MAP_ON_LOOKUP || RTM_CFG::RTM_CLOCK_MAP_VERBOSE ||
        RTM_CFG::RTM_CLOCK_MAP_EXTRA_VERBOSE || !m_run.hipi_slot_mgr)
        return;
    const size_t slots = static_cast<size_t>(std::max(0, slot_mgr().get_num_slot_ids()));
    // Raising the pass number makes the entries of older passes stale without touching them. The
    // number 0 is kept for unused entries, so at 2^31 the array is replaced by a zeroed one and
    // counting restarts at 1. If only the slot count grew, the counter keeps its value.
    if (++m_site_memo_passes == (1u << 31) || slots > m_site_memo_slots) {
        // Fresh entries (all zero: no pass) when the slots grew or the pass numbers wrapped.
        m_site_memo = std::make_unique<std::atomic<uint64_t>[]>(slots * SITE_MEMO_KINDS);
        m_site_memo_slots = slots;
        if (m_site_memo_passes == (1u << 31))
            m_site_memo_passes = 1;
    }
    m_site_memo_pass = m_site_memo_passes;
    // Each pass chooses its clock source anew: the first one asked for claims it in
    // site_memo_entry.
    m_site_memo_oterm.store(nullptr, std::memory_order_relaxed);
}

// With the pass at zero, site_memo_entry returns null, so later questions are computed and not
// kept. The array stays allocated for the next pass.
void RTM_TIMING_ANALYSIS::end_site_delay_memo() { m_site_memo_pass = 0; }

// Entries lie slot by slot, one for each kind: 0 and 1 are the clock delay by flag, 2 the setup
// time, 3 the clock-to-output delay and 4 the spine tap. Slot 7, kind 3 is at 7 * SITE_MEMO_KINDS
// + 3. Null means "do not keep", for instance for a slot beyond the allocated range.
std::atomic<uint64_t> *RTM_TIMING_ANALYSIS::site_memo_entry(const RTM_HIPI_SLOT &slot, int kind) const
{
    const int id = slot.get_id();
    if (m_site_memo_pass == 0 || id < 0 || static_cast<size_t>(id) >= m_site_memo_slots)
        return nullptr;
    return &m_site_memo[static_cast<size_t>(id) * SITE_MEMO_KINDS + static_cast<size_t>(kind)];
}

std::atomic<uint64_t> *RTM_TIMING_ANALYSIS::site_memo_entry(const RTM_HIPI_SLOT &slot, int kind,
                                                            const CDB_ATOM_OTERM *clock_oterm) const
{
    // The pass keeps the values of the first clock source asked for (read first: every thread
    // asks, and an exchange would take the cache line each time).
    if (m_site_memo_pass == 0)
        return nullptr;
    const CDB_ATOM_OTERM *kept = m_site_memo_oterm.load(std::memory_order_relaxed);
    // If another thread claims the pass first, the failed exchange loads that thread's clock
    // source into kept, so the comparison below is made against the winner.
    if (kept == nullptr && m_site_memo_oterm.compare_exchange_strong(kept, clock_oterm, std::memory_order_relaxed))
        kept = clock_oterm;
    // Values of another clock source get no entry and are computed on each request. Sharing the
    // entry would mix delays of different clocks, since the index does not contain the clock.
    return kept == clock_oterm ? site_memo_entry(slot, kind) : nullptr;
}

namespace {

// The kept value of an entry for the pass, or none.
std::optional<int32_t> memo_value(const std::atomic<uint64_t> *entry, uint32_t pass)
{
    if (entry == nullptr)
        return std::nullopt;
    // Pass number and value share one 64-bit word, so a reader cannot see a new pass number with
    // an old value. That is why relaxed ordering is enough here.
    const uint64_t v = entry->load(std::memory_order_relaxed);
    // An entry stamped by an earlier pass, or still zero, counts as empty.
    if (static_cast<uint32_t>(v >> 32) != pass)
        return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

int32_t memo_store(std::atomic<uint64_t> *entry, uint32_t pass, int32_t value)
{
    // The value goes through uint32_t first; a negative one would otherwise be sign-extended over
    // the pass number. Pass 5 with value -1 is stored as 0x00000005FFFFFFFF and read back as -1.
    if (entry != nullptr)
        entry->store(static_cast<uint64_t>(pass) << 32 | static_cast<uint32_t>(value), std::memory_order_relaxed);
    return value;
}

} // namespace

int32_t RTM_TIMING_ANALYSIS::clock_delay_of_site(RNL_NODE node, const CDB_ATOM_OTERM *clock_oterm, bool flag) const
{
    // A real register takes its delay from the host netlist, so the clock source and the flag play
    // no part. A site that could hold a register is answered by the clock map below.
    if (node.is_keeper()) {
        const TDB_NODE *tdb = view().get_tdb_node(node);
        return get_register_clock_delay(tdb, TDB_MAX, setup_corner());
    }
    if (!m_run.clock_map || !clock_oterm || !is_keeper_site(node))
        return static_cast<int32_t>(0x80000001u);
    const RTM_HIPI_SLOT slot = slot_of(node);
    // The two flag values give separate delays and therefore have separate entries.
    std::atomic<uint64_t> *entry = site_memo_entry(slot, flag ? 1 : 0, clock_oterm);
    if (const std::optional<int32_t> kept = memo_value(entry, m_site_memo_pass))
        return *kept;
    const int32_t d = m_run.clock_map->get_clock_delay(m_run.tdb_netlist, clock_oterm, slot, flag, setup_corner());
    // The clock map's lowest slack value means that it has no delay and is turned into this file's
    // "no value" number. That result is kept too, so a site without a delay is not looked up again
    // in the pass.
    return memo_store(entry, m_site_memo_pass,
                      d == RTM_SLACK::MIN_SLACK.m_value ? static_cast<int32_t>(0x80000001u) : d);
}

DEV_GLOBAL_ID RTM_TIMING_ANALYSIS::checked_spine_tap_of_site(const CDB_ATOM_OTERM *clock_oterm,
                                                             const RTM_HIPI_SLOT &slot) const
{
    // The caller must have a clock map, since it is used here without a test. A kept value was
    // already checked when it was stored, so the costly comparison with the walk is not repeated
    // for it.
    std::atomic<uint64_t> *entry = site_memo_entry(slot, 4, clock_oterm);
    if (const std::optional<int32_t> kept = memo_value(entry, m_site_memo_pass))
        return static_cast<DEV_GLOBAL_ID>(*kept);
    const DEV_GLOBAL_ID spine = m_run.clock_map->get_cached_spine_tap_re(clock_oterm, slot);
    // Only the chip-generation map keeps spine taps per leaf; the regular map's cached answer is
    // always -1 (no cross-sector guard band), so there is nothing to compare with the walk.
    if (m_run.clock_map->is_px7_map())
        RTM_CHECK_TEXT(spine == m_run.clock_map->get_spine_tap_re(m_run.tdb_netlist, clock_oterm, slot),
                       "intermediate_spine_clock_re == clock_map->get_spine_tap_re( tdb_netlist, clock_oterm, "
                       "intermediate_slot)");
    memo_store(entry, m_site_memo_pass, static_cast<int32_t>(spine));
    return spine;
}

bool RTM_TIMING_ANALYSIS::is_dont_touch_site(RNL_NODE keeper) const
{
    // The site test must come before slot_of, which is asked for keeper sites alone. Without a
    // don't-touch manager no site is blocked.
    return m_run.dont_touch_mgr && is_keeper_site(keeper) && m_run.dont_touch_mgr->is_dont_touch(slot_of(keeper));
}

// ---------------------------------------------------------------------------------------------
// Delays

int32_t RTM_TIMING_ANALYSIS::get_ff_micro_delay(const TDB_EDGE *synch_edge, const TDB_EDGE *tco_edge) const
{
    if (!synch_edge || !tco_edge)
        return 0;
    const TDB_NODE *reg = tco_edge->get_src_node();
    // The two edges must meet in one register: the synchronous edge ends where the output edge
    // starts. Any other pair contributes no delay.
    if (!reg || !reg->is_reg_or_latch() || synch_edge->get_dst_node() != reg)
        return 0;
    // The register's setup time at its input plus its clock to output.
    const TDB_CORNER *corner = setup_corner();
    // Missing parts count as zero. A setup time of 30, a clock-to-output of 40 and an output edge
    // of 10 give 80.
    const int32_t tsu = number_or_zero(reg->get_micro_delay(TDB_MICRO_TSU, corner));
    const int32_t tco = number_or_zero(reg->get_micro_delay(TDB_MICRO_TCO, corner)) +
                        number_or_zero(tco_edge->get_delay(TDB_MAX, TDB_DELAY_EDGE_BOTH, corner));
    return tsu + tco;
}

int32_t RTM_TIMING_ANALYSIS::get_node_max_delay(RNL_NODE node, bool tco) const
{
    constexpr int32_t none = static_cast<int32_t>(0x80000001u);
    if (node.is_null())
        return none;
    const TDB_CORNER *corner = setup_corner();
    const TDB_NODE *tdb = view().get_tdb_node(node);
    // A register in the host netlist answers from its own delays, and either question gives a
    // number, since missing delays become zero. The "no value" result is left to the cases below.
    if (tdb && tdb->is_reg_or_latch()) {
        if (!tco)
            return number_or_zero(tdb->get_micro_delay(TDB_MICRO_TSU, corner));
        // Starting at 0 takes the slowest output edge while keeping a missing or negative edge
        // delay from lowering the result. With a clock-to-output of 40 and output edges of 10 and
        // 25, the result is 65.
        int32_t out = 0;
        for (auto it = tdb->begin_fanout(); it != tdb->end_fanout(); ++it)
            out = std::max(out, number_or_zero(it->get_delay(TDB_MAX, TDB_DELAY_EDGE_BOTH, corner)));
        return number_or_zero(tdb->get_micro_delay(TDB_MICRO_TCO, corner)) + out;
    }
    if (!is_keeper_site(node) || !m_run.delay_model)
        return none;
    // A routing-register site: the register that would sit there.
    const RTM_HIPI_SLOT slot = slot_of(node);
    // These delays do not depend on the clock, so the entry is asked for without a clock source.
    std::atomic<uint64_t> *entry = site_memo_entry(slot, tco ? 3 : 2);
    if (const std::optional<int32_t> kept = memo_value(entry, m_site_memo_pass))
        return *kept;
    const int32_t v = tco ? m_run.delay_model->get_slot_delay_hi(slot, setup_corner_index())
                          : m_run.delay_model->get_slot_tsu(slot, setup_corner_index());
    // The delay model's own markers for a missing delay are folded into the single "no value"
    // number before the result is kept.
    return memo_store(entry, m_site_memo_pass, paths_is_number(v) ? v : none);
}

int32_t RTM_TIMING_ANALYSIS::get_check_edge_delay(RNL_EDGE edge, bool setup_only) const
{
    const RTM_RNL_NETLIST &v = view();
    const RNL_NODE src = v.get_src_node(edge), dst = v.get_dst_node(edge);
    // A placeholder slot at either end makes the edge count as zero, before any delay is looked
    // up.
    if (RTM_CFG::RTM_SUPPORT_PLACEHOLDER_HIPI)
        for (RNL_NODE n : {src, dst})
            if (is_keeper_site(n) && slot_of(n).is_hipi_placeholder())
                return 0;
    // An edge leaving a register stands for the register's setup time plus its clock-to-output
    // including this edge. A setup-only question leaves that out and gets zero.
    if (src.get_flags() & RTM_NODE_FLAG_REGISTER) {
        if (setup_only)
            return 0;
        const CDB_ATOM_NODE *atom = atom_of_rnl_node(src, v);
        if (!atom || !rtm_atom_is_lab_ff(atom))
            return 0;
        const TDB_NODE *tdb_src = v.get_tdb_node(src);
        RTM_CHECK_TEXT(tdb_src != nullptr, "tdb_src_node");
        // The first synchronous fan-in edge stands for the register's input. The iterator is
        // compared with the end of the fan-ins, so a register without one ends here with zero.
        auto it = tdb_src->begin_synch_edges();
        if (it == tdb_src->end_fanin())
            return 0;
        const TDB_EDGE *synch = *it;
        RTM_CHECK_TEXT(synch != nullptr, "synch_edge");
        const TDB_EDGE *tco_edge = v.get_tdb_edge(edge);
        // An engine edge may have no direct host twin in the view; the engine netlist is then
        // asked for the host edge it belongs to.
        if (!tco_edge && edge.is_rtm())
            tco_edge = v.get_rtm_netlist()->tdb_edge_from_rtm_edge(edge.rtm());
        RTM_CHECK_TEXT(tco_edge != nullptr, "tco_edge");
        return number_or_zero(get_ff_micro_delay(synch, tco_edge));
    }
    // An edge into a register adds nothing here; a register's delay is charged on the edge that
    // leaves it.
    if (dst.get_flags() & RTM_NODE_FLAG_REGISTER)
        return 0;
    int32_t d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    if (edge.is_rtm()) {
        RTM_CHECK_TEXT(m_run.corner_mgr && setup_corner_index() < m_run.corner_mgr->get_num_corners(),
                       "i < m_corners.size()");
        v.get_rtm_netlist()->get_edge_4_delays(edge.rtm(), d1, d2, d3, d4, setup_corner_index());
    } else {
        edge.tdb()->get_4_delays(d1, d2, d3, d4, setup_corner());
    }
    // Of the four delays, the first and third decide, and the smaller one is returned. Values of
    // 120 and 95 give 95; if the third is missing the result is 120, and if both are missing it is
    // 0.
    const bool a = paths_is_number(d1), b = paths_is_number(d3);
    if (a && b)
        return std::min(d1, d3);
    return a ? d1 : b ? d3 : 0;
}

// ---------------------------------------------------------------------------------------------
// Walks

const TDB_NODE *RTM_TIMING_ANALYSIS::search_next_tdb_node(const TDB_NODE *node, int dir, int32_t super_ct,
                                                          int32_t requirement)
{
    const RTM_NETLIST *rtm = view().get_rtm_netlist();
    RTM_ASSERT(rtm != nullptr);
    const bool verbose = paths_extra_verbose();
    if (verbose)
        rtm_dbg_print("    searching for next tdb node:");
    while (node) {
        if (verbose)
            rtm_dbg_print("        %s", node_name(node).c_str());
        // Stops at a host node that has an engine twin. The starting node is tested too, so it is
        // returned unchanged when it has one.
        if (rtm->get_rtm_node_of_tdb_node(node->get_id()) != nullptr)
            break;
        // The next step follows the worst setup path within the same clock transfer and
        // requirement group. If no edge qualifies, the walk ends with null, which the caller
        // treats as a failed search.
        const RTM_NODE_PATHS_RESULT worst = check_node_paths(node, dir, false, super_ct, requirement, true);
        if (!worst.m_edge)
            return nullptr;
        node = far_node(worst.m_edge, dir);
    }
    if (verbose && node)
        rtm_dbg_print("    found non-re other_node %s", node_name(node).c_str());
    return node;
}

std::vector<const RTM_EDGE *> RTM_TIMING_ANALYSIS::find_rtm_re_edges_between(const RTM_NODE *from, const RTM_NODE *to,
                                                                             int dir) const
{
    const RTM_NETLIST *rtm = view().get_rtm_netlist();
    RTM_ASSERT(rtm != nullptr && from != nullptr && to != nullptr);
    if (paths_extra_verbose())
        rtm_dbg_print("    Finding RTM REs edges between %s and %s (direction %s)", rtm->get_node_name(from).c_str(),
                      rtm->get_node_name(to).c_str(), dir == RTM_TA_BACKWARD ? "backward" : "forward");
    // Backward from the later node of the pair towards the other one.
    const RTM_NODE *start = dir == RTM_TA_BACKWARD ? from : to;
    // The search runs over fan-ins whichever way the caller walks, so the node later in signal
    // flow is the start and the earlier one the target.
    const RTM_NODE *target = dir == RTM_TA_BACKWARD ? to : from;
    std::vector<const RTM_EDGE *> path;
    // Equal nodes give an empty path, the same answer as a chain that cannot be used.
    if (start == target)
        return path;
    // Each entry holds an edge and the number of edges that lead to it from the start, which is
    // its place in the path.
    std::vector<std::pair<const RTM_EDGE *, size_t>> stack;
    auto push_fanins = [&](const RTM_NODE *n, size_t depth) {
        for (RTM_EDGE_ITER it = rtm->begin_own_fanin(n); it != RTM_NETLIST::end_edges(); ++it)
            stack.emplace_back(*it, depth);
    };
    push_fanins(start, 0);
    const RTM_NODE *last = start;
    while (!stack.empty()) {
        const auto [edge, depth] = stack.back();
        stack.pop_back();
        RTM_CHECK_TEXT(path.size() >= depth, "rtm_edges.size() == depth");
        // Drops the edges of a branch that was given up. If the path holds 3 edges and the popped
        // edge has depth 1, it is cut to 1 edge and becomes 2 with the push below.
        path.resize(depth);
        // A null, cut or loop edge gives up the whole search, not just this branch, and the caller
        // sees an empty chain. With expanded routing elements in the host netlist, cut and loop
        // edges are followed.
        if (!edge || ((edge->get_flags() & (RTM_EDGE_FLAG_CUT | RTM_EDGE_FLAG_SCC)) != 0 &&
                      !RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES))
            return {};
        path.push_back(edge);
        const RTM_NODE *n = rtm->get_src_node(edge);
        last = n;
        if (n == target) {
            // The path was collected from the later node towards the earlier one. Reversing it for
            // a forward walk makes the first edge touch the from node in both directions, which is
            // the order the caller adds delays in.
            if (dir != RTM_TA_BACKWARD)
                std::reverse(path.begin(), path.end());
            return path;
        }
        // A mirror node other than the target ends its branch, so a chain found here runs through
        // non-mirror nodes between its two ends.
        if (!n || n->is_mirror())
            continue;
        push_fanins(n, depth + 1);
    }
    // The stack ran empty without meeting the target; the last node visited is named to show where
    // the search ended.
    RTM_INTERNAL_ERROR("hit %s instead of %s while traversing backward from %s",
                       last ? rtm->get_node_name(last).c_str() : "NULL", rtm->get_node_name(target).c_str(),
                       rtm->get_node_name(start).c_str());
    return {};
}

const RTM_EDGE *RTM_TIMING_ANALYSIS::rtm_netlist_setup_search(const TDB_NODE *node, int dir, int32_t super_ct,
                                                              int32_t requirement, TDB_EDGE *edge,
                                                              CONSTRAINT_HISTORY_VEC &history, int32_t num_reg,
                                                              RTM_FAST_FORWARD_ATOMS &atoms)
{
    const RTM_NETLIST *rtm = view().get_rtm_netlist();
    RTM_ASSERT(rtm != nullptr);
    const bool verbose = paths_extra_verbose();
    const bool expand = RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES;
    if (verbose)
        rtm_dbg_print("RTM_NETLIST (setup): searching %s from %s", dir == RTM_TA_BACKWARD ? "backward" : "forward",
                      node_name(node).c_str());
    const TDB_CORNER *corner = setup_corner();
    const int corner_index = setup_corner_index();
    // Accumulates from the starting node over the whole walk, so each history entry holds the
    // delay from the start to its node, not that of a single hop.
    int32_t delay = 0;
    const TDB_NODE *current = node;
    const RTM_EDGE *last_rtm_edge = nullptr;
    while (edge) {
        // The walk relies on each node it stands on having an engine twin. The starting node must
        // bring one, and the check at the end of each round holds for the next.
        const RTM_NODE *current_rtm = rtm->get_rtm_node_of_tdb_node(current->get_id());
        RTM_CHECK_TEXT(current_rtm != nullptr, "current_rtm_node != nullptr");
        const TDB_NODE *other = far_node(edge, dir);
        RTM_CHECK_TEXT(other != nullptr, "other_tdb_node");
        if (verbose)
            rtm_dbg_print("    other_node %s", node_name(other).c_str());
        const RTM_EDGE *mirror = rtm->get_rtm_edge_of_tdb_edge(edge->get_id());
        // A host edge with an engine twin, or one marked as not expanded, is a single step with
        // the host's delay. Other edges are replaced by their chain of routing-element hops.
        if (mirror || ((edge->get_flags() & TDB_EDGE_FLAG_NOT_EXPANDED) && !expand)) {
            delay += number_or_zero(edge->get_delay(TDB_MAX, TDB_DELAY_EDGE_BOTH, corner));
            last_rtm_edge = mirror;
        } else {
            // When the host netlist holds the routing elements too, the far node may itself be
            // one. The walk then moves on to the next host node with an engine twin, because a
            // chain can only be searched between such nodes.
            if (expand) {
                other = search_next_tdb_node(other, dir, super_ct, requirement);
                if (!other)
                    return nullptr;
            }
            const RTM_NODE *other_rtm = rtm->get_rtm_node_of_tdb_node(other->get_id());
            RTM_CHECK_TEXT(other_rtm != nullptr, "other_rtm_node != nullptr");
            const std::vector<const RTM_EDGE *> chain = find_rtm_re_edges_between(current_rtm, other_rtm, dir);
            // Without a chain the search is given up, unless the setting allows the edge to be
            // treated as having no routing elements; its host delay is then added as one step.
            if (chain.empty()) {
                report_missing_chain(node_name(current), node_name(other));
                if (!RTM_CFG::RTM_HANDLE_SCC_EDGES_AS_NO_RE)
                    return nullptr;
                delay += number_or_zero(edge->get_delay(TDB_MAX, TDB_DELAY_EDGE_BOTH, corner));
            } else {
                // The last hop is left out, since its far node is the host node recorded further
                // down. Hops of 10, 20 and 30 give entries at 10 and 30 here and bring the delay
                // to 60 for the node at the end.
                for (size_t i = 0; i + 1 < chain.size(); ++i) {
                    delay += number_or_zero(rtm->get_edge_delay(chain[i], TDB_MAX, TDB_DELAY_EDGE_BOTH, corner_index));
                    const RTM_NODE *far = dir == RTM_TA_BACKWARD ? rtm->get_src_node(chain[i]) : rtm->get_dst_node(chain[i]);
                    collect_fast_forward_atom(RNL_NODE::of(far), atoms);
                    history.emplace_back(RNL_NODE::of(far), delay, num_reg, static_cast<int32_t>(atoms.size()));
                }
                const RTM_EDGE *last = chain.back();
                delay += number_or_zero(rtm->get_edge_delay(last, TDB_MAX, TDB_DELAY_EDGE_BOTH, corner_index));
                const RTM_NODE *far = dir == RTM_TA_BACKWARD ? rtm->get_src_node(last) : rtm->get_dst_node(last);
                // The end of the chain is mapped back to the host and must be the expected node;
                // otherwise the delay and history would belong to a different path than the one
                // followed next.
                const TDB_NODE *reached = far ? rtm->tdb_node_from_rtm_node(far) : nullptr;
                if (!reached)
                    RTM_INTERNAL_ERROR("last rtm node %s has no tdb map", far ? rtm->get_node_name(far).c_str() : "NULL");
                if (reached != other)
                    RTM_INTERNAL_ERROR("expected %s but ended with %s", node_name(other).c_str(), node_name(reached).c_str());
                last_rtm_edge = last;
            }
        }
        const RTM_NODE *other_rtm = rtm->get_rtm_node_of_tdb_node(other->get_id());
        // Done before the timing-node test, so the atom of the final node is offered for
        // collection although that node gets no history entry.
        collect_fast_forward_atom(other_rtm ? RNL_NODE::of(other_rtm) : RNL_NODE::of(other), atoms);
        if (rtm_is_timing_node(other)) {
            if (verbose)
                rtm_dbg_print("Hit timing node: %s", node_name(other).c_str());
            return last_rtm_edge;
        }
        if (!other_rtm)
            RTM_INTERNAL_ERROR("not rtm node for tdb node %s", node_name(other).c_str());
        if (verbose)
            rtm_dbg_print("    Updating history for tdb node: %s %d %lu", node_name(other).c_str(), delay,
                          static_cast<unsigned long>(atoms.size()));
        // The atom count is stored with the node, so the list can later be related to this point
        // of the walk: the first that many atoms were gathered up to here.
        history.emplace_back(RNL_NODE::of(other_rtm), delay, num_reg, static_cast<int32_t>(atoms.size()));
        // If no edge qualifies, the loop ends and the search returns null, but the entries already
        // added to the history and the atom list remain.
        edge = check_node_paths(other, dir, false, super_ct, requirement, true).m_edge;
        current = other;
    }
    return nullptr;
}

// The counterpart of rtm_netlist_setup_search for walks on the host netlist alone: the same
// accumulated delays and history entries, without twins or chains. It returns the edge that
// reaches the next timing node, or null when the worst path stops before one.
TDB_EDGE *RTM_TIMING_ANALYSIS::tdb_setup_search(const TDB_NODE *node, int dir, int32_t super_ct, int32_t requirement,
                                                TDB_EDGE *edge, CONSTRAINT_HISTORY_VEC &history, int32_t num_reg,
                                                RTM_FAST_FORWARD_ATOMS &atoms)
{
    (void)node;
    const TDB_CORNER *corner = setup_corner();
    int32_t delay = 0;
    while (edge) {
        const TDB_NODE *other = far_node(edge, dir);
        RTM_CHECK_TEXT(other != nullptr, "other_node");
        delay += number_or_zero(edge->get_delay(TDB_MAX, TDB_DELAY_EDGE_BOTH, corner));
        collect_fast_forward_atom(RNL_NODE::of(other), atoms);
        // The final edge's delay is added but not recorded, as the timing node itself gets no
        // history entry.
        if (rtm_is_timing_node(other))
            return edge;
        history.emplace_back(RNL_NODE::of(other), delay, num_reg, static_cast<int32_t>(atoms.size()));
        edge = check_node_paths(other, dir, false, super_ct, requirement, true).m_edge;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Static setup edge filter

namespace {

// What the paths of one host edge say about a (clock, requirement) pair.
class STATIC_SETUP_SLACK_CALLBACK : public RTM_SLACK_CALCULATOR_CALLBACK_BASE
{
public:
    STATIC_SETUP_SLACK_CALLBACK(int32_t clock_id, int32_t requirement) : m_clock_id(clock_id), m_requirement(requirement)
    {
    }
    // Called for each path of the edge. The flags are only ever set, so a single deviating path is
    // enough to rule the edge out, whatever the order of the calls.
    void on_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
    {
        const int32_t req = h.get_latch_minus_launch_time(RTM_CFG::RTM_INCLUDE_UNCERTAINTY_IN_REQUIREMENT, true, 2);
        const bool same_clock = h.get_src_clock_id() == m_clock_id && h.get_dst_clock_id() == m_clock_id;
        // A path proves a match only if its slack is a real number. One without a slack can still
        // raise the flags below.
        if (paths_is_number(h.compute_slack(2)) && same_clock && req == m_requirement)
            m_matching = true;
        if (!same_clock)
            m_other_clock = true;
        if (req != m_requirement)
            m_other_requirement = true;
        if (h.is_minmax_constraint() || h.is_datapath_constraint() || h.is_max_skew_constraint() ||
            h.is_false_path_constraint() || h.is_latency_insensitive_false_path() || h.is_multicycle_constraint() ||
            h.is_clk_to_clk_exception())
            m_exception = true;
    }
    // Paths under exceptions are seen too (a false path must stop the walk).
    bool accept_slack(const STA_SLACK_CALCULATOR_HELPER &) override { return true; }
    // An edge is kept when its paths all have the given clock at both ends and the given
    // requirement, and none has an exception. For clock 2 and requirement 1000, one further path
    // from clock 2 to clock 3 is enough to skip it. An edge without paths is skipped too, as
    // nothing matched.
    bool skip() const { return m_exception || !m_matching || m_other_clock || m_other_requirement; }

private:
    int32_t m_clock_id;
    int32_t m_requirement;
    bool m_exception = false;
    bool m_matching = false;
    bool m_other_clock = false;
    bool m_other_requirement = false;
};

} // namespace

bool RTM_TIMING_ANALYSIS::should_skip_edge_for_static_setup(RNL_EDGE edge, int32_t clock_id, int32_t requirement,
                                                            const STA_SLACK_CALCULATOR *calc, bool verbose) const
{
    (void)verbose;
    // The tests that need no walk over paths come first; the calculator is consulted last.
    if (m_run.skip && rtm_is_skipped_node(*m_run.skip, edge))
        return true;
    const RTM_RNL_NETLIST &v = view();
    if (edge.is_rtm()) {
        // An edge without any slack carries no constrained path. The engine netlist and the host
        // netlist each have their own way of telling.
        if (v.get_rtm_netlist()->is_unconstrained_edge(edge.rtm()->get_id()))
            return true;
    } else if (edge.tdb()->get_wc_slack() == TDB_NO_SLACK) {
        return true;
    }
    const TDB_EDGE *tdb_edge = v.get_tdb_edge(edge);
    if (!tdb_edge && edge.is_rtm()) {
        // Routing-element hops have host twins only when the host netlist holds the routing
        // elements too; the hops of a net the engine alone expanded have none and are followed.
        const RTM_NETLIST *nl = v.get_rtm_netlist();
        tdb_edge = RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES ? nl->tdb_edge_from_rtm_edge(edge.rtm())
                                                       : nl->get_added_edge_tdb_edge(edge.rtm());
    }
    // With no host edge or no calculator there is no evidence against the edge, so it is followed.
    if (!tdb_edge || !calc)
        return false;
    STATIC_SETUP_SLACK_CALLBACK cb(clock_id, requirement);
    calc->iterate_over_edge_slacks(cb, tdb_edge);
    return cb.skip();
}

// ---------------------------------------------------------------------------------------------
// Relevant clock transfers of variable-latency boundary nodes

void RTM_TIMING_ANALYSIS::compute_vlat_relevant_cts()
{
    // The walk reads m_node_to_rdg_node_id, which is set during the first analysis alone.
    RTM_CHECK_TEXT(m_first_timing_analysis, "m_first_timing_analysis");
    if (!m_variable_latency)
        return;
    const RTM_RNL_NETLIST &v = view();
    const uint32_t num_ct = static_cast<uint32_t>(m_common_timing_analysis->get_domain_mgr().get_num_ct());
    const uint32_t num_nodes = static_cast<uint32_t>(v.get_node_count());
    RTM_CONSTRAINT_GRAPH &g = graph();
    const RTM_SKIP *skip = m_run.skip;

    // Depth-first collection from one node; d = 0 walks fan-outs, d = 1 fan-ins.
    std::function<void(RNL_NODE, int, ZTL_BOOL_VECTOR &, ZTL_BOOL_VECTOR &)> collect =
        [&](RNL_NODE node, int d, ZTL_BOOL_VECTOR &bits, ZTL_BOOL_VECTOR &marks) {
            const uint32_t id = static_cast<uint32_t>(node.get_id());
            // A marked node lies on the current path, so meeting it again means a loop and the
            // walk turns back. Nodes skipped in either direction contribute nothing.
            if (marks[id] || (skip && (skip->is_skipped(node, RTM_SKIP::DIR_FORWARD) ||
                                       skip->is_skipped(node, RTM_SKIP::DIR_BACKWARD))))
                return;
            int32_t target = -1;
            if (is_keeper_site(node)) {
                if (const RDG_EDGE *e = get_rdg_edge_of_keeper(node)) {
                    // A fan-in walk arrives from the destination side of the site's dual-graph
                    // edge, so that end receives the result and the source end may already know
                    // its transfers. A fan-out walk has the two ends swapped.
                    target = d == 1 ? e->get_dst_node_id() : e->get_src_node_id();
                    const int32_t opposite = d == 1 ? e->get_src_node_id() : e->get_dst_node_id();
                    const ZTL_BOOL_VECTOR &known = g.get_relevant_cts(static_cast<uint32_t>(opposite));
                    // If the opposite end is known, its transfers are carried across the site to
                    // the target and the walk need not go further.
                    if (known.any()) {
                        for (uint32_t i = 0; i < known.size() && i < bits.size(); ++i)
                            if (known[i])
                                bits.set(i);
                        g.add_relevant_cts(static_cast<uint32_t>(target), bits);
                        return;
                    }
                }
            } else if (m_node_to_rdg_node_id && id < m_node_to_rdg_node_id->size()) {
                // A node that is itself a dual-graph node with known transfers ends the walk; with
                // none known, the walk continues through its edges.
                const int32_t rdg = (*m_node_to_rdg_node_id)[id];
                if (rdg >= 0) {
                    const ZTL_BOOL_VECTOR &known = g.get_relevant_cts(static_cast<uint32_t>(rdg));
                    if (known.any()) {
                        for (uint32_t i = 0; i < known.size() && i < bits.size(); ++i)
                            if (known[i])
                                bits.set(i);
                        return;
                    }
                }
            }
            const RNL_EDGE_RANGE range = d == 1 ? v.fanin_edges(node) : v.fanout_edges(node);
            for (RNL_EDGE e : range) {
                if (e.is_null())
                    continue;
                if (skip && skip->skip_rnl_edge(e, skip->wc_slack_check_for_walks(), true, false, true))
                    continue;
                RTM_CT_ID_LIST cts;
                m_common_timing_analysis->get_cts(e, cts);
                // An edge with transfers of its own supplies them directly and is not followed.
                // Ids beyond the vector are left out, since it was sized before the walk.
                if (!cts.empty()) {
                    for (uint32_t ct : cts)
                        if (ct < bits.size())
                            bits.set(ct);
                    continue;
                }
                // The mark is held only during the recursion, so it describes the current path.
                // Another path may still pass through the same node.
                marks.set(id);
                collect(d == 1 ? v.get_src_node(e) : v.get_dst_node(e), d, bits, marks);
                marks.set_range(id, id, false);
            }
            // The target is filled after the edges are done, when the bits hold what this part of
            // the walk has found. Later walks can then stop at it as known.
            if (target >= 0)
                g.add_relevant_cts(static_cast<uint32_t>(target), bits);
        };

    // A walk clears every mark it sets on its way back: one set of marks serves every walk.
    ZTL_BOOL_VECTOR marks;
    marks.resize(num_nodes, false);
    // Output boundary nodes are walked through their fan-outs and input boundary nodes through
    // their fan-ins.
    for (int d = 0; d < 2; ++d) {
        const ZTL_HASH_SET_LITE<uint32_t> &set =
            d == 0 ? m_variable_latency->get_vlat_out_nodes() : m_variable_latency->get_vlat_in_nodes();
        for (uint32_t id : set) {
            const RNL_NODE node = v.get_node(static_cast<int>(id));
            RTM_CHECK_TEXT(!node.is_null(), "rnl_node != nullptr");
            if (const RDG_EDGE *e = get_rdg_edge_of_keeper(node)) {
                // This is the same end that collect would fill as its target, so a boundary node
                // whose end already has transfers needs no walk.
                const int32_t end = d == 0 ? e->get_src_node_id() : e->get_dst_node_id();
                if (g.get_relevant_cts(static_cast<uint32_t>(end)).any())
                    continue;
            }
            // Each boundary node starts with an empty set, so transfers found for one do not leak
            // into the next; the recursion below it adds to this one vector.
            ZTL_BOOL_VECTOR bits;
            bits.resize(num_ct, false);
            collect(node, d, bits, marks);
        }
    }
}
