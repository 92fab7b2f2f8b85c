// Static setup constraints (see rtm_timing_analysis.h): on the first analysis, with
// RTM_STATIC_SETUP_ENABLE, the combinational fan-out of every retimable single-clock site is
// walked (across at most one register) and every site reached whose estimated setup slack misses
// the threshold of its super clock transfer gets a HEURISTIC_SETUP constraint from the start site.
#include <memory>
#include <string>
#include <vector>

#include "h/ztl_bool_vector_sys.h"
#include "host/gen/gen_profiler.h"
#include "host/sta/sta_db_mgr.h"
#include "host/tdb/tdb_netlist.h"
#include "host/tdc/tdc_accessories.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "config/rtm_cfg.h"
#include "device/rtm_corner_mgr.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_dual_graph.h"
#include "restrictions/rtm_skip.h"
#include "timing/rtm_common_timing_analysis.h"
#include "timing/rtm_timing_analysis.h"

namespace {

// Host node flag of a node that carries a user assignment.
constexpr uint32_t TDB_NODE_FLAG_ASSIGNMENT = 0x100000;

bool is_number(int32_t v) { return v != static_cast<int32_t>(0x80000001u) && v != 0x7fffffff; }

} // namespace

// The state one step of the walk carries.
struct RTM_STATIC_SETUP_WALK
{
    RNL_NODE start;
    int32_t src_clock_delay = 0;
    int32_t clock_id = -1;
    const CDB_ATOM_OTERM *clock_oterm = nullptr;
    int32_t tco = 0;
    const RTM_SLACK_VEC *thresholds = nullptr;
    const STA_SLACK_CALCULATOR *calc = nullptr;
    ZTL_BOOL_VECTOR *visited = nullptr;
    std::vector<std::pair<RNL_NODE, int32_t>> *stack = nullptr;
    bool extra_verbose = false;
};

namespace {

void check_edge(RTM_TIMING_ANALYSIS &ta, const RTM_STATIC_SETUP_WALK &w, RNL_EDGE edge, int32_t delay, int32_t num_reg,
                RTM_FAST_FORWARD_ATOMS atoms, int level);

} // namespace

// The pieces of the walk that need the object's helpers.
class RTM_STATIC_SETUP_ACCESS
{
public:
    static const RTM_RNL_NETLIST &view(const RTM_TIMING_ANALYSIS &ta) { return ta.view(); }
    static bool is_keeper_site(const RTM_TIMING_ANALYSIS &ta, RNL_NODE n) { return ta.is_keeper_site(n); }
    static RTM_HIPI_SLOT slot_of(const RTM_TIMING_ANALYSIS &ta, RNL_NODE n) { return ta.slot_of(n); }
    static std::string name(const RTM_TIMING_ANALYSIS &ta, RNL_NODE n) { return ta.node_name(n); }
    static const TDB_CORNER *corner(const RTM_TIMING_ANALYSIS &ta) { return ta.setup_corner(); }
    static int32_t clock_delay(const RTM_TIMING_ANALYSIS &ta, RNL_NODE n, const CDB_ATOM_OTERM *oterm)
    {
        if (n.is_keeper()) {
            const TDB_NODE *t = ta.view().get_tdb_node(n);
            RTM_CHECK_TEXT(t != nullptr, "tdb_src_node != nullptr");
            return ta.get_register_clock_delay(t, TDB_MAX, ta.setup_corner());
        }
        return ta.clock_delay_of_site(n, oterm, true);
    }
    static bool dont_touch(const RTM_TIMING_ANALYSIS &ta, RNL_NODE n) { return ta.is_dont_touch_site(n); }
    static RTM_CONSTRAINT_GRAPH &graph(const RTM_TIMING_ANALYSIS &ta) { return ta.graph(); }
    static const RTM_DOMAIN_MGR &registry(const RTM_TIMING_ANALYSIS &ta)
    {
        return ta.m_common_timing_analysis->get_domain_mgr();
    }
    static const RTM_TIMING_ANALYSIS_RUN &run(const RTM_TIMING_ANALYSIS &ta) { return ta.m_run; }
};

namespace {

using ACCESS = RTM_STATIC_SETUP_ACCESS;

bool rejected_node(const RTM_TIMING_ANALYSIS &ta, RNL_NODE n, bool verbose)
{
    const RTM_RNL_NETLIST &v = ACCESS::view(ta);
    // Names only for the log: building one on every step of the walk costs more than the step.
    if (rnl_node_is_in_non_default_subdomain(n, v)) {
        if (verbose)
            rtm_dbg_print("Skipping %s because of sdc constraint", ACCESS::name(ta, n).c_str());
        return true;
    }
    const TDB_NODE *t = v.get_tdb_node(n);
    if (t && (t->get_flags() & TDB_NODE_FLAG_ASSIGNMENT)) {
        if (verbose)
            rtm_dbg_print("Skipping %s because of assignment", ACCESS::name(ta, n).c_str());
        return true;
    }
    if (n.is_pin()) {
        if (verbose)
            rtm_dbg_print("Skipping %s because is pin", ACCESS::name(ta, n).c_str());
        return true;
    }
    return false;
}

void check_edge(RTM_TIMING_ANALYSIS &ta, const RTM_STATIC_SETUP_WALK &w, RNL_EDGE edge, int32_t delay, int32_t num_reg,
                RTM_FAST_FORWARD_ATOMS atoms, int level)
{
    const RTM_RNL_NETLIST &v = ACCESS::view(ta);
    const std::string pad(static_cast<size_t>(level) + 8, ' ');
    const RNL_NODE src = v.get_src_node(edge), dst = v.get_dst_node(edge);
    if (w.extra_verbose)
        rtm_dbg_print("%scheck_edge: %s (tco %d, delay %d reg %d)", pad.c_str(),
                      (ACCESS::name(ta, src) + " => " + ACCESS::name(ta, dst)).c_str(), w.tco, delay, num_reg);
    const int32_t requirement = tdc_get_clock_util()->get_clock_setup_requirement(w.clock_id);
    RTM_CHECK_TEXT(is_number(requirement), "rtm_is_legal_time(requirement)");
    if (ta.should_skip_edge_for_static_setup(edge, w.clock_id, requirement, w.calc, w.extra_verbose)) {
        if (w.extra_verbose)
            rtm_dbg_print("%sskip", pad.c_str());
        return;
    }
    RTM_CHECK_TEXT(!dst.is_null(), "dst_node != nullptr");
    if (rejected_node(ta, dst, w.extra_verbose))
        return;
    const uint32_t dst_id = static_cast<uint32_t>(dst.get_id());
    if ((*w.visited)[dst_id]) {
        if (RTM_CFG::RTM_STATIC_SETUP_VERBOSE || w.extra_verbose)
            rtm_dbg_print("%sSETUP check loop detected: %s (tid=%d) to %s (tid=%d); cumul_delay %d, num_reg %d",
                          pad.c_str(), ACCESS::name(ta, src).c_str(), src.get_id(), ACCESS::name(ta, dst).c_str(),
                          dst.get_id(), delay, num_reg);
        return;
    }
    w.visited->set(dst_id);
    const int32_t edge_delay = ta.get_check_edge_delay(edge, src == w.start);
    w.stack->emplace_back(dst, edge_delay);
    const int32_t cumulative = delay + edge_delay;
    const bool site = ACCESS::is_keeper_site(ta, dst);
    if (site) {
        int32_t dst_clock_delay = ACCESS::clock_delay(ta, dst, w.clock_oterm);
        if (!is_number(dst_clock_delay))
            dst_clock_delay = w.src_clock_delay;
        const int32_t tsu_raw = ta.get_node_max_delay(dst, false);
        const int32_t tsu = is_number(tsu_raw) ? tsu_raw : 0;
        const int64_t total = static_cast<int64_t>(w.tco) + cumulative + tsu +
                              (static_cast<int64_t>(w.src_clock_delay) - dst_clock_delay) -
                              RTM_CFG::RTM_STATIC_SETUP_HEURISTIC_GUARDBAND;
        const RTM_SLACK slack(static_cast<int32_t>(requirement - total), requirement);
        CT_ID ct = 0;
        bool found = false;
        ACCESS::registry(ta).find_clock_transfer(w.clock_id, w.clock_id, ct, found);
        RTM_CHECK_TEXT(found, "found");
        const int sct = ACCESS::registry(ta).get_super_ct(static_cast<int>(ct));
        const RTM_SLACK threshold = static_cast<uint32_t>(sct) < w.thresholds->size()
                                        ? (*w.thresholds)[static_cast<uint32_t>(sct)]
                                        : RTM_SLACK::MAX_SLACK;
        if (w.extra_verbose)
            rtm_dbg_print("%sslack %s (threshold %s): delay %ld = %d(tco) + %d(dly) + %d(tsu) + (%d - %d)ckl_dly - "
                          "%d(guard) from %s to %s",
                          pad.c_str(), slack.to_string().c_str(), threshold.to_string().c_str(),
                          static_cast<long>(total), w.tco, cumulative, tsu, w.src_clock_delay, dst_clock_delay,
                          static_cast<int32_t>(RTM_CFG::RTM_STATIC_SETUP_HEURISTIC_GUARDBAND),
                          ACCESS::name(ta, w.start).c_str(), ACCESS::name(ta, dst).c_str());
        if (slack < threshold) {
            // One line per constraint and node of the walk: only when asked for (on a large design
            // this alone fills gigabytes of log).
            if (RTM_CFG::RTM_STATIC_SETUP_VERBOSE || w.extra_verbose) {
                rtm_dbg_print("%sadding constraint from %s to %s", pad.c_str(), ACCESS::name(ta, w.start).c_str(),
                              ACCESS::name(ta, dst).c_str());
                rtm_dbg_print("%sNode stack", pad.c_str());
                const std::string pad2(static_cast<size_t>(level) + 10, ' ');
                for (const auto &[n, d] : *w.stack)
                    rtm_dbg_print("%s%s %d", pad2.c_str(), ACCESS::name(ta, n).c_str(), d);
            }
            RTM_CHECK_TEXT(num_reg <= 1, "num_reg <= 1");
            ta.collect_fast_forward_atom(dst, atoms);
            ACCESS::graph(ta).add_timing_constraint(ACCESS::slot_of(ta, w.start).get_id(),
                                                    ACCESS::slot_of(ta, dst).get_id(), num_reg == 1,
                                                    RBF_EDGE::HEURISTIC_SETUP, slack, sct, &atoms);
        }
    }
    int32_t regs = num_reg;
    if (dst.get_flags() & (RTM_NODE_FLAG_REGISTER | RTM_NODE_FLAG_LATCH))
        ++regs;
    if (regs <= 1 && !(site && ACCESS::dont_touch(ta, dst))) {
        if (w.extra_verbose)
            rtm_dbg_print("%s recursing", pad.c_str());
        for (RNL_EDGE e : v.fanout_edges(dst))
            if (!e.is_null())
                check_edge(ta, w, e, cumulative, regs, atoms, level + 1);
    }
    w.stack->pop_back();
    w.visited->set_range(dst_id, dst_id, false);
}

} // namespace

void RTM_TIMING_ANALYSIS::add_static_setup_constraints(const RTM_SLACK_VEC &thresholds)
{
    GEN_PROFILER profile("RTM", "add_static_setup_constraints");
    rtm_dbg_print("add_static_setup_constraints");
    const RTM_RNL_NETLIST &v = view();
    const bool extra_verbose = RTM_CFG::RTM_STATIC_SETUP_EXTRA_VERBOSE;
    ZTL_BOOL_VECTOR visited;
    visited.resize(static_cast<uint32_t>(v.get_node_count()), false);
    std::vector<std::pair<RNL_NODE, int32_t>> stack;
    STA_SLACK_CALCULATOR calc;
    if (m_run.corner_mgr)
        calc.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, m_run.corner_mgr->get_models(1));
    else
        calc.set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, sta_get_current_tdb_corner());
    for (int id = 0; id < v.get_node_count(); ++id) {
        const RNL_NODE n = v.get_node(id);
        if (n.is_null() || !is_keeper_site(n))
            continue;
        if (RTM_CFG::RTM_SKIP_USELESS_NODES && m_run.skip && m_run.skip->is_useless_node(n))
            continue;
        if (rnl_node_is_in_non_default_subdomain(n, v)) {
            if (extra_verbose)
                rtm_dbg_print("Skipping %s because of sdc constraint", node_name(n).c_str());
            continue;
        }
        GEN_PROFILER from("RTM", "apply_static_setup_constraints_from_node");
        if (extra_verbose)
            rtm_dbg_print("Start %s", node_name(n).c_str());
        auto reject = [&](const char *why) {
            if (extra_verbose)
                rtm_dbg_print("%s", why);
        };
        const RTM_HIPI_SLOT slot = slot_of(n);
        if (slot.is_hipi_placeholder()) {
            reject("     placeholder");
            continue;
        }
        const RDG_EDGE *rdg = get_rdg_edge_of_keeper(n);
        if (!rdg) {
            reject("     not in dual graph");
            continue;
        }
        if (rdg->get_reg_capacity() <= 0) {
            reject("     no capacity");
            continue;
        }
        RTM_STATIC_SETUP_WALK w;
        w.tco = get_node_max_delay(n, true);
        if (w.tco == static_cast<int32_t>(0x80000001u)) {
            reject("     can't get tco");
            continue;
        }
        w.clock_oterm = get_clock_oterm(n, false, w.clock_id, extra_verbose);
        if (!w.clock_oterm) {
            reject("     does not have exactly one relevant clock");
            continue;
        }
        const TDB_NODE *t = v.get_tdb_node(n);
        if (t && (t->get_flags() & TDB_NODE_FLAG_ASSIGNMENT)) {
            reject("     has assignment");
            continue;
        }
        if (n.is_pin()) {
            reject("     is pin");
            continue;
        }
        w.src_clock_delay = RTM_STATIC_SETUP_ACCESS::clock_delay(*this, n, w.clock_oterm);
        if (!is_number(w.src_clock_delay)) {
            reject("     Cannot find src clock delay");
            continue;
        }
        w.start = n;
        w.thresholds = &thresholds;
        w.calc = &calc;
        w.visited = &visited;
        w.stack = &stack;
        w.extra_verbose = extra_verbose;
        visited.set(static_cast<uint32_t>(id));
        for (RNL_EDGE e : v.fanout_edges(n))
            if (!e.is_null())
                check_edge(*this, w, e, 0, 0, RTM_FAST_FORWARD_ATOMS(), 1);
        visited.set_range(static_cast<uint32_t>(id), static_cast<uint32_t>(id), false);
    }
    rtm_dbg_print("add_static_setup_constraints done.");
}
