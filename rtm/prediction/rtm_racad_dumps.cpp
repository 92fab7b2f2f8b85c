// Debug reports of the prediction: the slack histogram in the debug log, and the files written
// into the current directory under their options: the clock skews a call applied, the nodes it
// does not retime, and the host's timing netlist of a call. None of them changes the prediction.
// Members of RTM_RACAD_RETIMING_PREDICTION.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "prediction/rtm_racad_timing_analysis.h"
#include "tdb/rtm_tdb_netlist_mgr.h"

namespace {

// Width of one histogram bin, in the raw units of the slack value.
constexpr int32_t s_bin_width = 200;
// Bins whose lower bound reaches this value are summed into one closing line by print_stats.
// Bounds go in steps of 200, so the first such bin starts at 10000000.
constexpr int32_t s_overflow_bound = 9999999;

// Integer division truncates toward zero, so values of zero or less are moved down one bin;
// otherwise -150 and 150 would share bin 0. 250 gives 1, 150 gives 0, both 0 and -150 give -1, and
// -200 gives -2. Zero thus counts with the negative slacks, in the bin printed as -200 - 0.
int32_t slack_bin(int32_t w)
{
    return w > 0 ? w / s_bin_width : w / s_bin_width - 1;
}

// Running totals for one group of slacks. hist[j] counts the bin offset + j, where offset is
// handed to add_slack and print_stats and is not kept here, so both must get the same value.
struct SLACK_STATS
{
    int32_t count = 0;
    int64_t sum = 0;
    // Squares need 64 bits: a slack of 50000 already squares to more than 32 bits hold.
    int64_t sum_sq = 0;
    int32_t min = 0x7fffffff;
    int32_t max = static_cast<int32_t>(0x80000001);
    std::vector<int32_t> hist;
};

// The offset must not lie above the bin of any slack added, or the index turns negative and the
// internal error is raised. With a smallest slack of -450 the offset is -3, so -450 goes to
// hist[0], 0 to hist[2] and 250 to hist[4].
void add_slack(SLACK_STATS &s, int32_t w, int32_t offset)
{
    ++s.count;
    s.sum += w;
    s.sum_sq += static_cast<int64_t>(w) * w;
    s.min = std::min(s.min, w);
    s.max = std::max(s.max, w);
    const int64_t j = static_cast<int64_t>(slack_bin(w)) - offset;
    if (j < 0)
        RTM_INTERNAL_ERROR("abs_slack_bin >= 0");
    // The initial size need not reach the largest positive slacks, so the histogram grows on
    // demand with zeroed bins.
    if (static_cast<size_t>(j) >= s.hist.size())
        s.hist.resize(static_cast<size_t>(j) + 1, 0);
    ++s.hist[static_cast<size_t>(j)];
}

void print_stats(const SLACK_STATS &s, int32_t offset)
{
    const double avg = static_cast<double>(s.sum) / s.count;
    // Sample deviation from the running sums, without a second pass over the slacks. For 100 and
    // 300 the average is 200 and the sum of squares 100000, so the variance is (100000 - 80000) /
    // 1 and the deviation about 141.4.
    const double sd = std::sqrt((static_cast<double>(s.sum_sq) - s.count * avg * avg) / (s.count - 1));
    rtm_dbg_print("Avg Slack = %.0f, Std dev = %f, Min = %d, Max = %d, Num = %d", avg, sd, s.min, s.max, s.count);
    double overflow = 0.0;
    for (size_t j = 0; j < s.hist.size(); ++j) {
        // Turns the index back into a slack bound: with offset -3, index 0 starts at -600 and
        // index 3 at 0.
        const int64_t lower = static_cast<int64_t>(s_bin_width) * (offset + static_cast<int64_t>(j));
        const double p = 100.0 * s.hist[j] / s.count;
        if (lower >= s_overflow_bound)
            overflow += p;
        else if (s.hist[j] > 0)
            rtm_dbg_print("%lu: %d - %d : %.4f%%", static_cast<unsigned long>(j), static_cast<int>(lower),
                          static_cast<int>(lower + s_bin_width), p);
    }
    if (overflow > 0)
        rtm_dbg_print("%d+ : %.4f%%", s_overflow_bound, overflow);
    rtm_dbg_print("\n");
}

// The enum value is the index into the table, so the names must stay in the order of the
// enumeration, with RACAD_DONT_TOUCH_NONE last. Values outside that range give "UNKNOWN" instead
// of reading past the table.
const char *dont_touch_type_name(RACAD_DONT_TOUCH_TYPES t)
{
    static const char *const names[] = {
        "DETERMINED_BY_DONT_TOUCH_MGR",
        "DETERMINED_BY_DUAL_GRAPH",
        "RACAD_EXTRA_DONT_TOUCH",
        "RACAD_ROUTER_EXTRA_DONT_TOUCH",
        "RACAD_DONT_TOUCH_HIPI_REG",
        "RACAD_IMPLIED_DONT_TOUCH_DUE_TO_OTHER_DONT_TOUCH",
        "RACAD_IMPORTED_DONT_TOUCH_FROM_API",
        "RACAD_DONT_TOUCH_REG_IN_LOOP",
        "RACAD_DONT_TOUCH_ON_CONSTRAINTED_IO_PIN",
        "RACAD_DONT_TOUCH_ON_SYNCHRONIZER",
        "RACAD_DONT_TOUCH_ON_FF_WITH_INITIAL_CONDITION",
        "RACAD_DONT_TOUCH_ON_FF_NEXT_TO_PARTITION_DT_LUT",
        "RACAD_DONT_TOUCH_NONE",
    };
    const int i = static_cast<int>(t);
    return i >= 0 && i <= static_cast<int>(RACAD_DONT_TOUCH_NONE) ? names[i] : "UNKNOWN";
}

} // namespace

// Works in two passes over the same edge list: the first finds the smallest slack, which fixes the
// bin offset, and the second fills the overall group and one group per pair. All groups share the
// offset, so equal indices mean equal slack ranges in the whole report.
void RTM_RACAD_RETIMING_PREDICTION::print_slack_histogram(const char *name) const
{
    if (!RTM_CFG::RTM_RACAD_DUMP_SLACK_HISTORGRAM)
        return;
    if (m_tdb_netlist == nullptr || m_racad_timing_analysis == nullptr)
        return;
    const RTM_RACAD_TIMING_ANALYSIS &ta = *m_racad_timing_analysis;
    // Edges between terms of different atoms: no edge from an input term, none into an output term.
    std::vector<const TDB_EDGE *> edges;
    for (int i = 0; i < m_tdb_netlist->get_edge_count(); ++i) {
        const TDB_EDGE *e = m_tdb_netlist->get_live_edge(i);
        if (e == nullptr || !e->is_valid())
            continue;
        const TDB_NODE *src = e->get_src_node(), *dst = e->get_dst_node();
        if ((src != nullptr && src->get_iterm() != nullptr) || (dst != nullptr && dst->get_oterm() != nullptr))
            continue;
        edges.push_back(e);
    }
    // Starting at 0 keeps the offset at -1 or below, even when every slack is positive.
    int32_t smallest = 0;
    for (const TDB_EDGE *e : edges)
        smallest = std::min(smallest, ta.get_tdb_edge_wc_slack(e->get_id()).m_slack.m_value);
    const int32_t offset = slack_bin(smallest);
    // At least 20 bins, or as many as lie between the smallest slack and zero.
    const size_t initial = static_cast<size_t>(std::max<int32_t>(20, -offset));

    SLACK_STATS overall;
    overall.hist.assign(initial, 0);
    // Per (super clock transfer, requirement), in the order the pairs are met.
    std::vector<std::pair<std::pair<int32_t, int32_t>, SLACK_STATS>> pairs;
    // Maps a pair to its position in the vector. A position stays valid when the vector grows,
    // where a pointer to the element would not.
    std::unordered_map<int64_t, size_t> pair_index;
    for (const TDB_EDGE *e : edges) {
        const RTM_RACAD_EDGE_WC_SLACK &rec = ta.get_tdb_edge_wc_slack(e->get_id());
        // Edges at MAX_SLACK enter no group, so the percentages are shares of the remaining edges.
        if (rec.m_slack == RTM_SLACK::MAX_SLACK)
            continue;
        const int32_t w = rec.m_slack.m_value;
        const int32_t sct = rec.m_raw_ct >= 0 ? ta.get_super_ct(rec.m_raw_ct) : -1;
        const int32_t req = rec.m_slack.m_divisor;
        // The transfer fills the upper 32 bits and the requirement the lower ones. The cast to
        // unsigned keeps a negative requirement from spreading its sign bits over the transfer.
        const int64_t key = (static_cast<int64_t>(sct) << 32) ^ static_cast<uint32_t>(req);
        auto [it, added] = pair_index.emplace(key, pairs.size());
        if (added) {
            pairs.emplace_back(std::make_pair(sct, req), SLACK_STATS());
            pairs.back().second.hist.assign(initial, 0);
        }
        add_slack(overall, w, offset);
        add_slack(pairs[it->second].second, w, offset);
    }
    rtm_dbg_print("=== %s - Slack Historgram ===", name);
    rtm_dbg_print("--- Overall Slacks ---");
    print_stats(overall, offset);
    for (const auto &[key, stats] : pairs) {
        rtm_dbg_print("--- SCT=%d Requirement=%d", key.first, key.second);
        print_stats(stats, offset);
    }
    rtm_dbg_print("=== END Slack Historgram ===");
}

// A verbose call of 0 or -1 writes the report in every call; another value limits it to the call
// with that number.
void RTM_RACAD_RETIMING_PREDICTION::dump_clock_skews(const std::string &file_name) const
{
    const int32_t vc = RTM_CFG::RTM_RACAD_VERBOSE_CALL;
    if (!RTM_CFG::RTM_RACAD_DUMP_CLOCK_SKEWS_AT_FINAL_TARGET || !(vc == 0 || vc == -1 || vc == s_racad_call_count))
        return;
    if (m_tdb_netlist == nullptr)
        return;
    rtm_dbg_print("dumping %s", file_name.c_str());
    std::ofstream out(file_name);
    const RTM_RACAD_TIMING_ANALYSIS &ta = *m_racad_timing_analysis;
    const int num_ct = ta.get_num_cts();
    // Gives -1 where there is no transfer to name: the slack is still MAX_SLACK, or the index lies
    // outside the analysis's transfers and must not be looked up.
    auto sct_of = [&](const RTM_SLACK &s, uint16_t ct) {
        return s == RTM_SLACK::MAX_SLACK || ct >= num_ct ? -1 : ta.get_super_ct(ct);
    };
    for (const auto &[edge, v] : m_applied_clock_skews) {
        const TDB_NODE *n = edge->get_dst_node();
        if (n == nullptr)
            continue;
        std::string name;
        n->get_string_name(m_tdb_netlist, name);
        RTM_SLACK in_s, out_s;
        // The call fills the slack through its first argument and returns the transfer it belongs
        // to; the flag selects the input or the output side of the node.
        const uint16_t in_ct = get_worst_slack_ratio_ct(in_s, n, true);
        const uint16_t out_ct = get_worst_slack_ratio_ct(out_s, n, false);
        out << "Node " << n->get_id() << ": " << name << "\n";
        out << "\tisct = " << ta.get_single_sct_of_node(static_cast<uint32_t>(n->get_id()))
            << " clock edge id = " << edge->get_id() << "\n";
        out << "\twc_in_slack = " << in_s.to_string() << " isct = " << sct_of(in_s, in_ct) << "\n";
        out << "\twc_out_slack = " << out_s.to_string() << " isct = " << sct_of(out_s, out_ct) << "\n";
        // The stored value is printed with its sign reversed: an applied 120 appears as -120.
        out << "\tadj clock skew = " << -v << "\n\n";
    }
}

// Lists each restricted node once, under the first rule that matches: a recorded don't-touch type,
// then the input and output limits, then the implied directions. Nodes that match none are left
// out. The call count in the file name keeps the reports of different calls apart.
void RTM_RACAD_RETIMING_PREDICTION::dump_dont_touch_tdb_nodes() const
{
    if (m_tdb_netlist == nullptr)
        return;
    std::ofstream out("rtm_racad_dont_touch_tdb_nodes_call" + std::to_string(s_racad_call_count) + ".txt");
    // The prediction's don't-touch manager lives only while the restriction data is made.
    out << "!!! RTM_DONT_TOUCH data structures not available. DT reasons will - and other information may - be "
           "missing !!!\n\n";
    for (int i = 0; i < m_tdb_netlist->get_node_count(); ++i) {
        const TDB_NODE *n = m_tdb_netlist->get_live_node(i);
        if (n == nullptr)
            continue;
        const uint32_t id = static_cast<uint32_t>(i);
        std::string name;
        n->get_string_name(m_tdb_netlist, name);
        const std::string head = "TDB NODE ID = " + std::to_string(i) + " (" + name + ") --- TYPE: ";
        RACAD_DONT_TOUCH_TYPES reason = RACAD_DONT_TOUCH_NONE;
        if (get_racad_dont_touch_type(id, &reason)) {
            out << head << dont_touch_type_name(reason) << "\n";
        } else if (const auto in = m_in_vlat_registers.find(id); in != m_in_vlat_registers.end()) {
            // A limit of 0 leaves no room to move, so it is marked as a don't-touch.
            out << head << "IN_VLAT - limit = " << in->second << (in->second != 0 ? "\n" : " ==> DONT_TOUCH\n");
        } else if (const auto ov = m_out_vlat_registers.find(id); ov != m_out_vlat_registers.end()) {
            out << head << "OUT_VLAT - limit = " << ov->second << (ov->second != 0 ? "\n" : " ==> DONT_TOUCH\n");
        } else if (const auto im = m_implied_restrictions_tdb_nodes.find(id);
                   im != m_implied_restrictions_tdb_nodes.end()) {
            out << head << (im->second != 0 ? "IMPLIED_BACKWARD_ONLY\n" : "IMPLIED_FORWARD_ONLY\n");
        }
    }
    for (const uint32_t eid : m_skipped_lutram_tdb_edges) {
        // The set holds bare edge ids, so each must still name a live edge of the netlist; a stale
        // id raises the internal error.
        const TDB_EDGE *e = m_tdb_netlist->get_live_edge(static_cast<TDB_EDGE_ID_TYPE>(eid));
        if (e == nullptr)
            RTM_INTERNAL_ERROR("tdb_edge != nullptr");
        std::string sn, dn;
        e->get_src_node()->get_string_name(m_tdb_netlist, sn);
        e->get_dst_node()->get_string_name(m_tdb_netlist, dn);
        out << "TDB EDGE ID = " << eid << " -- (" << e->get_src_id() << " -> " << e->get_dst_id() << ") --- "
            << "(" << sn << ") -> (" << dn << ")\n";
    }
}

// Returns true in every case, also when there is no netlist and nothing is written.
bool RTM_RACAD_RETIMING_PREDICTION::dump_tdb_netlist() const
{
    const std::string name = "rtm_bskew_tdb_netlist_run" + std::to_string(s_racad_call_count);
    rtm_dbg_print("dumping %s", name.c_str());
    if (m_tdb_netlist != nullptr)
        m_tdb_netlist->dump_to_file(name, true);
    return true;
}

void RTM_RACAD_RETIMING_PREDICTION::write_tdb_netlist_if_enabled()
{
    // The prediction never stores the host's netlist itself: the skip form writes nothing.
    if (RTM_CFG::RTM_WRITE_TDB_NETLIST)
        rtm_write_tdb_netlist(true);
}
