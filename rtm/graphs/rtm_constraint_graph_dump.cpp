// Debug dumps and statistics of the constraint graph: the text dump ("rcgdmp") and Graphviz dump
// ("rcgdot") of every allocated edge, the incremental Graphviz file that grows with every new
// edge, single negative cycles as Graphviz files ("ncdot"), edge lists in the debug log and the
// size histograms of the adjacency structures. Nothing here changes the graph.
#include <atomic>
#include <cmath>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

#include "host/support/gen/fio_path.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "graphs/rtm_constraint_graph.h"
#include "core/rtm_dbg.h"

namespace {

// The shared header; label is the comment's label text with its quotes.
void write_dot_header(std::ostream &os, const std::string &label)
{
    // The graph's brace stays open here; the caller appends its edges and then writes the closing
    // brace itself.
    os << "digraph drc {" << std::endl;
    os << "    size=" << '"' << "7.5,10" << '"' << std::endl;
    os << "    fontsize=30" << std::endl;
    os << "    center=true" << std::endl;
    os << "    comment [shape=box,label=" << label << "]" << std::endl;
    os << std::endl;
}

// Bucket of a size: 0 for 0, else floor(log2(x)) + 1.
size_t size_bucket(uint64_t x)
{
    size_t b = 0;
    // Counts the shifts until x is used up: 5 goes 5, 2, 1, 0 in three steps, so sizes 4 to 7
    // share bucket 3.
    while (x != 0) {
        ++b;
        x >>= 1;
    }
    return b;
}

// The vector grows only as far as the largest bucket seen, so its last bucket is never zero and a
// histogram without samples stays empty.
void add_to_histogram(std::vector<unsigned long> &hist, uint64_t x)
{
    const size_t b = size_bucket(x);
    if (hist.size() <= b)
        hist.resize(b + 1, 0);
    ++hist[b];
}

void print_histogram(const char *title, const std::vector<unsigned long> &hist)
{
    rtm_dbg_print("%s", title);
    // Each row is labelled with the smallest size of its bucket: bucket 3 prints as 4 and stands
    // for sizes 4 to 7, bucket 0 holds the empty ones.
    for (size_t b = 0; b < hist.size(); ++b)
        rtm_dbg_print("    %d: %lu", b == 0 ? 0 : 1 << (b - 1), hist[b]);
}

// Starts at -1 so that the pre-increment gives the first dump number 0. The counter is shared by
// all graphs of the process, and being atomic it gives concurrent dumps different file names.
std::atomic<int> s_negative_cycle_count{-1};

} // namespace

// Returns false as soon as one of the files cannot be opened. If only the second open fails, the
// text dump has already been written and stays on disk.
bool RTM_CONSTRAINT_GRAPH::dump(const FIO_PATH &path_in) const
{
    FIO_PATH path(path_in);
    path.extension("rcgdmp");
    std::ofstream os(path.fullpath(), std::ios::out | std::ios::trunc);
    if (!os) {
        rtm_dbg_print("Open failed: %s", path.fullpath().c_str());
        return false;
    }
    rtm_dbg_print("Dumping RTM_CONSTRAINT_GRAPH to %s", path.fullpath().c_str());
    // An id below m_next_id need not have an edge: get_edge then returns null and the id is
    // skipped.
    for (uint32_t id = 0; id < m_next_id; ++id)
        if (const RBF_EDGE *e = get_edge(id))
            e->print(os, true, m_edge_info);
    os.close();
    // The Graphviz file is optional, so the text dump alone counts as success.
    if (!RTM_CFG::RTM_DUMP_GRAPHS_IN_DOT_FORMAT)
        return true;

    path.extension("rcgdot");
    std::ofstream dot(path.fullpath(), std::ios::out | std::ios::trunc);
    if (!dot) {
        rtm_dbg_print("Open failed: %s", path.fullpath().c_str());
        return false;
    }
    write_dot_header(dot, "\"edge label: base weight[, slack]\"");
    for (uint32_t id = 0; id < m_next_id; ++id)
        if (const RBF_EDGE *e = get_edge(id))
            e->print_dot(dot);
    dot << "}" << std::endl;
    dot.close();
    return true;
}

// The stream reaches m_dot_stream only after the file is open and the header written, so a
// non-null m_dot_stream is ready to take edges. On failure the member is left as it was.
void RTM_CONSTRAINT_GRAPH::open_dot_stream()
{
    FIO_PATH path("constraint_graph");
    path.extension("rcgdot");
    auto os = std::make_unique<std::ofstream>(path.fullpath(), std::ios::out | std::ios::trunc);
    if (!*os) {
        rtm_dbg_print("Open failed: %s", path.fullpath().c_str());
        return;
    }
    // The doubled backslash puts a literal \n into the file, which Graphviz turns into a line
    // break inside the label.
    write_dot_header(*os, "\"edge label: base weight[, slack, (iteration count)]\\n edge color:black=basic, "
                          "red=timing, blue=arch, green=hold\"");
    m_dot_stream = std::move(os);
}

// The file becomes a complete digraph only with this brace. The reset closes the file, so a second
// call does nothing.
void RTM_CONSTRAINT_GRAPH::close_dot_stream()
{
    if (!m_dot_stream)
        return;
    *m_dot_stream << "}" << std::endl;
    m_dot_stream.reset();
}

// Does nothing without an open stream, so callers need not test for one. Edges that are neither
// setup nor hold show just their stored weight.
void RTM_CONSTRAINT_GRAPH::print_dot_edge(const RBF_EDGE &e) const
{
    if (!m_dot_stream)
        return;
    std::ostream &os = *m_dot_stream;
    os << "    " << e.m_src << " -> " << e.m_dst << " [color=" << RBF_EDGE::type_color(e.get_type()) << ", label=" << '"'
       << e.get_stored_weight();
    if (e.is_setup()) {
        // A setup edge may carry a sentinel slack (no slack, the lowest slack, no valid slack): it
        // is written as its raw value like in the other edge texts.
        const RTM_SLACK slack = e.get_setup_slack();
        // The cast comes before the division to keep the fraction: value 3 with divisor 2 gives
        // 1.5. A divisor of zero or less yields the fixed number instead of a division.
        const double ratio = slack.m_divisor > 0 ? static_cast<double>(slack.m_value) / slack.m_divisor : -2147483647.0;
        os << ", " << "(" << slack.m_value << ", " << ratio << ")" << " (" << m_iteration << "), " << ", sct= "
           << e.get_super_ct();
    } else if (e.is_hold()) {
        os << ", " << e.get_slack_value() << " (" << m_iteration << "), " << ", sct= " << e.get_super_ct();
    }
    // Closes the quote opened before the weight. std::endl also flushes, so the edges written so
    // far are in the file even if the run stops early.
    os << '"' << "]" << std::endl;
}

void RTM_CONSTRAINT_GRAPH::dump_negative_cycle(const RTM_NEGATIVE_CYCLE &cycle) const
{
    // Taken once, so the number in the log message matches the one in the file name.
    const int n = ++s_negative_cycle_count;
    rtm_dbg_print("dumping the %dth negative cycle", n);
    RTM_CHECK_TEXT(cycle.size() >= 1, "negative_cycle.size() >= 1");
    FIO_PATH path("negative_cycle_" + std::to_string(n));
    path.extension("ncdot");
    if (const std::string dir = gen_get_project_output_directory(); !dir.empty())
        path.cd(dir); // beside the run's reports, not in the working directory
    std::ofstream os(path.fullpath(), std::ios::out | std::ios::trunc);
    if (os) {
        write_dot_header(os, "\"\"");
        // Only the low 32 bits of a cycle entry are the edge id; the cast drops the rest.
        for (uint64_t entry : cycle)
            if (const RBF_EDGE *e = get_edge(static_cast<uint32_t>(entry)))
                e->print_dot(os);
        os << "}" << std::endl;
        os.close();
    } else {
        rtm_dbg_print("Open failed: %s", path.fullpath().c_str());
    }
    // Runs even if the file could not be opened, so the log still lists the cycle.
    for (uint64_t entry : cycle)
        if (const RBF_EDGE *e = get_edge(static_cast<uint32_t>(entry)))
            rtm_dbg_print("%s", e->to_string().c_str());
}

// Stricter than the dumps above: an id without an edge fails the check instead of being skipped.
void RTM_CONSTRAINT_GRAPH::print_constraint_edges(const std::vector<int32_t> &edge_ids) const
{
    for (int32_t id : edge_ids) {
        const RBF_EDGE *e = get_edge(id);
        RTM_CHECK_TEXT(e != nullptr, "edge != nullptr");
        rtm_dbg_print("    %s", e->to_string().c_str());
    }
}

void RBF_EDGE_LIST::print_histograms() const
{
    std::vector<unsigned long> vector_hist, hash_hist;
    for (const RBF_EDGE_LIST_HEAD &h : m_heads)
        add_to_histogram(vector_hist, h.m_length);
    // Only allocated inner maps are counted, while a list head of length 0 still lands in bucket 0
    // of the vector histogram.
    for (const auto &inner : m_inner_maps)
        if (inner)
            add_to_histogram(hash_hist, inner->size());
    print_histogram("Vector histogram:", vector_hist);
    print_histogram("Hash histogram:", hash_hist);
}

void RTM_CONSTRAINT_GRAPH::dump_internal_stats() const
{
    // This is the number of ids handed out, including those without an edge, so the counts per
    // type below can add up to less.
    rtm_dbg_print("Num edges: %lu", static_cast<unsigned long>(m_next_id));
    rtm_dbg_print("Num nodes: %lu", static_cast<unsigned long>(m_dual_graph.get_num_nodes()));
    rtm_dbg_print("m_bf_src_edges:");
    m_bf_src_edges.print_histograms();
    rtm_dbg_print("m_bf_dst_edges:");
    m_bf_dst_edges.print_histograms();
    std::vector<unsigned long> count_per_type(RBF_EDGE::NUM_EDGE_TYPES, 0);
    for (uint32_t id = 0; id < m_next_id; ++id) {
        const RBF_EDGE *e = get_edge(id);
        if (!e)
            continue;
        const int int_type = e->get_type();
        // The type is used as an index into count_per_type, so its range is checked before the
        // increment.
        RTM_CHECK_TEXT(int_type >= 0 && static_cast<size_t>(int_type) < count_per_type.size(),
                       "int_type >= 0 && int_type < count_per_type.size()");
        ++count_per_type[static_cast<size_t>(int_type)];
    }
    rtm_dbg_print("Count per type:");
    for (size_t t = 0; t < count_per_type.size(); ++t)
        rtm_dbg_print("%7lu %s", count_per_type[t], RBF_EDGE::type_name(static_cast<int>(t)));
}
