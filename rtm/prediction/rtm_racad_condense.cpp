// Condensing of the prediction's constraint graph: a non-keeper node whose only fan-out constraint
// is one timing edge drops out, every edge into it absorbing that edge; with
// RTM_RACAD_MERGE_SIMPLE_PIPELINE_EDGES a register-to-register stage of one net (keeper -> output
// term -> input term -> keeper, nothing else on the way) becomes one keeper-to-keeper edge first.
// Members of RTM_TDB_CG_ADAPTER (see rtm_tdb_cg_adapter.h).
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "config/rtm_cfg.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "prediction/rtm_racad_timing_analysis.h"
#include "prediction/rtm_tdb_cg_adapter.h"

namespace {

bool is_timing_edge_type(uint8_t type) { return type <= EDGE_TDB_CG_TIMING_SHORT_PATH_SIMPLE_PIPELINE; }

// Long-path or short-path kind of a timing edge type.
int path_kind(uint8_t type) { return type == EDGE_TDB_CG_TIMING_LONG_PATH ? 0 : 1; }

} // namespace

void RTM_TDB_CG_ADAPTER::merge_edges(EDGE_TDB_CG &a, const EDGE_TDB_CG &b, bool pipeline)
{
    EDGE_TDB_CG_SECONDARY &sa = m_edges_secondary[a.m_secondary_idx];
    const EDGE_TDB_CG_SECONDARY &sb = m_edges_secondary[b.m_secondary_idx];
    if (!pipeline) {
        if (sa.m_period_factor != ZERO)
            RTM_INTERNAL_ERROR("get_adjustment_weight_period_factor() == WEIGHT_PERIOD_ADJ_FACTOR::ZERO");
        if (sb.m_period_factor != ZERO)
            RTM_INTERNAL_ERROR("dst_edge.get_adjustment_weight_period_factor() == WEIGHT_PERIOD_ADJ_FACTOR::ZERO");
    } else {
        const int sum = sa.m_period_factor + sb.m_period_factor;
        if (sum > FULL || (sa.m_period_factor == FULL && sb.m_period_factor != ZERO))
            RTM_INTERNAL_ERROR("Merging of these two edges (%d - wt=%d, %d - wt=%d) is illegal", a.m_edge_id,
                                   sa.m_weight, b.m_edge_id, sb.m_weight);
        sa.m_period_factor = static_cast<uint8_t>(sum);
    }
    a.m_dst_node_id = b.m_dst_node_id;
    sa.m_weight += sb.m_weight;
    if (sa.m_compressed_edge_idx == 0xffffffffu) {
        if (m_compressed_edges.size() >= 0xffffffffu)
            RTM_INTERNAL_ERROR("idx < std::numeric_limits<COMPRESSED_EDGE_IDX>::max()");
        sa.m_compressed_edge_idx = static_cast<uint32_t>(m_compressed_edges.size());
        m_compressed_edges.emplace_back();
    }
    // B's own list is read before A's list may move (both live in m_compressed_edges).
    const ZTL_SMALL_VECTOR<int32_t> tail = get_compressed_edges(b);
    ZTL_SMALL_VECTOR<int32_t> &list = m_compressed_edges[sa.m_compressed_edge_idx];
    list.append(&b.m_edge_id, &b.m_edge_id + 1);
    list.append(tail.begin(), tail.end());
}

void RTM_TDB_CG_ADAPTER::condense_adj_list(int16_t sct)
{
    rtm_dbg_print("RTM_TDB_CG_ADAPTER::condense_adj_list()");
    const size_t num_edges = m_edge_vec.size();
    if (m_compressed_edges.empty())
        m_compressed_edges.reserve(static_cast<size_t>(m_tdb_netlist->get_edge_count()));
    else
        m_compressed_edges.reserve(2 * m_compressed_edges.size());
    auto takes_part = [&](const EDGE_TDB_CG &e) {
        const int16_t s = m_edges_secondary[e.m_secondary_idx].m_super_ct;
        return sct == EDGE_TDB_CG::ALL_CLOCK_TRANSFERS || s == EDGE_TDB_CG::ALL_CLOCK_TRANSFERS || s == sct;
    };
    // Fan-out count per node (-1: an end of a non-timing edge, never eliminated) and the last
    // edge leaving it.
    std::vector<int32_t> fanout(get_node_count(), 0);
    std::vector<int64_t> last_out(get_node_count(), -1);
    // Pipeline mode: per node, its long-path in-edges that can start or continue a register stage.
    const bool pipeline = RTM_CFG::RTM_RACAD_MERGE_SIMPLE_PIPELINE_EDGES;
    std::unordered_map<uint32_t, int32_t> pipeline_in;
    std::vector<int32_t> in_degree(pipeline ? get_node_count() : 0, 0);
    auto is_long_path = [&](const EDGE_TDB_CG &e) {
        return m_edges_secondary[e.m_secondary_idx].m_edge_type == EDGE_TDB_CG_TIMING_LONG_PATH;
    };
    // A long-path edge into v counts for v when it leaves a keeper, or when v is an atom's input
    // term whose one timing fan-out enters a keeper.
    auto is_pipeline_in_edge = [&](const EDGE_TDB_CG &e) {
        if (!is_long_path(e))
            return false;
        if (is_keeper_id(e.m_src_node_id))
            return true;
        const uint32_t v = e.m_dst_node_id;
        const TDB_NODE *node = v < m_n ? m_tdb_netlist->get_live_node(static_cast<TDB_NODE_ID_TYPE>(v)) : nullptr;
        if (node == nullptr || node->get_iterm() == nullptr)
            return false;
        int count = 0;
        bool into_keeper = false;
        for (auto it = node->begin_fanout(); it != node->end_fanout(); ++it) {
            const TDB_EDGE *out = *it;
            if (out == nullptr || !out->is_valid())
                continue;
            ++count;
            into_keeper = is_keeper_id(static_cast<uint32_t>(out->get_dst_id()));
        }
        return count == 1 && into_keeper;
    };
    auto pipeline_in_count = [&](uint32_t v) {
        const auto it = pipeline_in.find(v);
        return it == pipeline_in.end() ? 0 : it->second;
    };
    for (size_t i = 0; i < num_edges; ++i) {
        const EDGE_TDB_CG &e = m_edge_vec[i];
        if (!takes_part(e))
            continue;
        if (!is_timing_edge_type(m_edges_secondary[e.m_secondary_idx].m_edge_type)) {
            fanout[e.m_src_node_id] = -1;
            fanout[e.m_dst_node_id] = -1;
        }
        if (fanout[e.m_src_node_id] != -1)
            ++fanout[e.m_src_node_id];
        last_out[e.m_src_node_id] = static_cast<int64_t>(i);
        if (pipeline) {
            ++in_degree[e.m_dst_node_id];
            if (is_pipeline_in_edge(e))
                ++pipeline_in[e.m_dst_node_id];
        }
    }
    std::vector<uint8_t> merged(num_edges, 0);
    // Register stages: keeper k1 -> a -> b -> keeper k2, where a and b have one fan-out edge and
    // one counted in-edge, all long-path edges of one transfer, become k1 -> k2 (full period
    // share). The stage's nodes keep their counts, so that their absorbed edges are removed below.
    int num_special_merge = 0, num_searched = 0;
    auto same_sct = [&](const EDGE_TDB_CG &x, const EDGE_TDB_CG &y) {
        return m_edges_secondary[x.m_secondary_idx].m_super_ct == m_edges_secondary[y.m_secondary_idx].m_super_ct;
    };
    auto is_stage_node = [&](uint32_t v) {
        // Only edge in as well: another edge into the stage would lose the stage's edges.
        return v < m_n && !is_keeper_id(v) && fanout[v] == 1 && pipeline_in_count(v) == 1 && in_degree[v] == 1;
    };
    for (size_t i = 0; pipeline && i < num_edges; ++i) {
        EDGE_TDB_CG &e = m_edge_vec[i];
        if (!takes_part(e) || !is_long_path(e) || !is_keeper_id(e.m_src_node_id))
            continue;
        ++num_searched;
        const uint32_t a = e.m_dst_node_id;
        bool done = false, reached_b = false;
        uint32_t b = 0;
        if (is_stage_node(a)) {
            const int64_t j1 = last_out[a];
            if (j1 == -1)
                RTM_INTERNAL_ERROR("edge1_idx != -1");
            const EDGE_TDB_CG &e1 = m_edge_vec[static_cast<size_t>(j1)];
            if (same_sct(e, e1) && is_long_path(e1)) {
                b = e1.m_dst_node_id;
                reached_b = true;
                if (is_stage_node(b)) {
                    const int64_t j2 = last_out[b];
                    if (j2 == -1)
                        RTM_INTERNAL_ERROR("edge2_idx != -1");
                    const EDGE_TDB_CG &e2 = m_edge_vec[static_cast<size_t>(j2)];
                    if (same_sct(e, e2) && is_long_path(e2) && is_keeper_id(e2.m_dst_node_id)) {
                        merge_edges(e, e1, true);
                        merge_edges(e, e2, true);
                        merged[static_cast<size_t>(j1)] = 1;
                        merged[static_cast<size_t>(j2)] = 1;
                        num_special_merge += 2;
                        if (m_edges_secondary[e.m_secondary_idx].m_period_factor != FULL)
                            RTM_INTERNAL_ERROR("m_edge_vec[i].get_adjustment_weight_period_factor() == "
                                               "WEIGHT_PERIOD_ADJ_FACTOR::FULL");
                        done = true;
                    }
                }
            }
        }
        if (!done) {
            pipeline_in.erase(a);
            if (reached_b)
                pipeline_in.erase(b);
        }
    }
    if (pipeline) {
        if (static_cast<int>(std::count(merged.begin(), merged.end(), 1)) != num_special_merge)
            RTM_INTERNAL_ERROR("static_cast<int>(is_edge_merged.count()) == num_special_merge");
        rtm_dbg_print("Searched %d keepers and identified %d single-fanin-single-fanout edges (#conns = #/2)",
                      num_searched, num_special_merge);
    }
    auto has_one_pipeline_in_edge = [&](uint32_t v) { return pipeline_in_count(v) == 1; };
    int num_merges = 0, num_candidates = 0, num_multi = 0, num_other = 0, passes = 0;
    const RTM_RACAD_TIMING_ANALYSIS &ta = m_rtm_racad->get_timing_analysis();
    for (bool again = true; again;) {
        again = false;
        ++passes;
        for (size_t i = 0; i < num_edges; ++i) {
            EDGE_TDB_CG &a = m_edge_vec[i];
            if (!takes_part(a))
                continue;
            const uint32_t v = a.m_dst_node_id;
            if (fanout[v] != 1)
                continue;
            const int64_t j = last_out[v];
            if (j == -1)
                RTM_INTERNAL_ERROR("edge_idx != -1");
            if (static_cast<size_t>(j) == i) { // a loop through v: nothing to eliminate
                fanout[v] = 0;
                continue;
            }
            const EDGE_TDB_CG &b = m_edge_vec[static_cast<size_t>(j)];
            const EDGE_TDB_CG_SECONDARY &sa = m_edges_secondary[a.m_secondary_idx];
            const EDGE_TDB_CG_SECONDARY &sb = m_edges_secondary[b.m_secondary_idx];
            if (sa.m_super_ct == sb.m_super_ct && is_timing_edge_type(sa.m_edge_type) && is_timing_edge_type(sb.m_edge_type) &&
                path_kind(sa.m_edge_type) == path_kind(sb.m_edge_type) && sa.m_period_factor == ZERO &&
                sb.m_period_factor == ZERO) {
                ++num_candidates;
                if (a.m_edge_id == -1 || b.m_edge_id == -1)
                    RTM_INTERNAL_ERROR("tdb_edge_id_from != -1 && tdb_edge_id != -1");
                if (ta.get_edge_single_sct(static_cast<uint32_t>(a.m_edge_id)) < 0 ||
                    ta.get_edge_single_sct(static_cast<uint32_t>(b.m_edge_id)) < 0) {
                    ++num_multi;
                } else if (is_keeper_id(v % m_n)) {
                    ++num_other;
                    fanout[v] = 0;
                    continue;
                } else {
                    merge_edges(a, b, false);
                    merged[static_cast<size_t>(j)] = 1;
                    ++num_merges;
                    again = true;
                    continue;
                }
            }
            // A node inside a merged register stage keeps its count: its absorbed edges go.
            if (!(pipeline && has_one_pipeline_in_edge(v)))
                fanout[v] = 0;
        }
    }
    rtm_dbg_print("Relaxed %d edges in %d iteration(s).", num_merges, passes);
    rtm_dbg_print("Edge profile: %d edges could have be merged =  %d merged + %d not merged because belonged to "
                  "multiple subdomains + %d other.",
                  num_candidates, num_merges, num_multi, num_other);
    // An absorbed edge goes only when every edge into its source went through it.
    size_t removed = 0, partial = 0;
    for (size_t i = 0; i < num_edges; ++i) {
        if (!merged[i])
            continue;
        if (fanout[m_edge_vec[i].m_src_node_id] == 1) {
            ++removed;
        } else {
            merged[i] = 0;
            ++partial;
        }
    }
    if (static_cast<int>(removed) > num_merges + num_special_merge)
        RTM_INTERNAL_ERROR("num_actual_edges_merged <= num_edges_merged + num_special_merge");
    rtm_dbg_print("Edges count: orig=%d new=%d (merged=%d removed=%d partial_merged=%d)", static_cast<int>(num_edges),
                  static_cast<int>(num_edges - removed), num_merges + num_special_merge, static_cast<int>(removed),
                  static_cast<int>(partial));
    if (removed == 0)
        return;
    // Compaction in edge order; the records of the kept edges are renumbered in the same order,
    // so that no record is left unreferenced.
    std::vector<EDGE_TDB_CG> edges;
    std::vector<EDGE_TDB_CG_SECONDARY> secondary;
    std::vector<ZTL_SMALL_VECTOR<int32_t>> compressed;
    edges.reserve(num_edges - removed);
    secondary.reserve(num_edges - removed);
    size_t inline_lists = 0, longest = 0;
    for (size_t i = 0; i < num_edges; ++i) {
        if (merged[i])
            continue;
        EDGE_TDB_CG e = m_edge_vec[i];
        EDGE_TDB_CG_SECONDARY sec = m_edges_secondary[e.m_secondary_idx];
        if (sec.m_compressed_edge_idx != 0xffffffffu) {
            ZTL_SMALL_VECTOR<int32_t> &list = m_compressed_edges[sec.m_compressed_edge_idx];
            inline_lists += list.is_inline() ? 1 : 0;
            longest = std::max<size_t>(longest, list.size());
            sec.m_compressed_edge_idx = static_cast<uint32_t>(compressed.size());
            compressed.push_back(std::move(list));
        }
        e.m_secondary_idx = static_cast<uint32_t>(secondary.size());
        secondary.push_back(sec);
        edges.push_back(e);
    }
    rtm_dbg_print("Compressed edges count: during=%d, final=%d", static_cast<int>(m_compressed_edges.size()),
                  static_cast<int>(compressed.size()));
    rtm_dbg_print("Compressed edges stats: total_count=%d svec_count=%d max_size=%d",
                  static_cast<int>(compressed.size()), static_cast<int>(inline_lists), static_cast<int>(longest));
    m_edge_vec = std::move(edges);
    m_edges_secondary = std::move(secondary);
    m_compressed_edges = std::move(compressed);
}

