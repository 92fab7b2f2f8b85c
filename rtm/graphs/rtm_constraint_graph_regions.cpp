// Disjoint retiming regions: which super clock transfers split, their components (mergeable
// register sites and dynamic hold constraints), the packing of components into balanced regions,
// region membership and the region edge iterators.
#include "graphs/rtm_constraint_graph_regions.h"

#include <algorithm>

#include "host/support/cfg/cfg.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/put/put_processor_manager.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "restrictions/rtm_dont_touch_mgr.h"

namespace {

// Splits super clock transfers into regions of retiming graph nodes that can be walked separately.
// First, identify_disjoint_retiming_regions joins nodes over mergeable register edges and decides
// per transfer whether to use the split. For a split transfer,
// identify_disjoint_retiming_regions_with_constraints then adds dynamic hold edges and records the
// components, and balance_retiming_regions packs those into regions. The calls must come in that
// order, since they hand over through member maps. Component and region ids come from one counter,
// and m_component_to_region links them.
constexpr const char *RDG_DETAIL_DUMP_KEY = "rtm_rdg_detail_dump";

bool partition_verbose() { return RTM_CFG::RTM_RDG_PARTITION_EXTRA_VERBOSE; }

// Advances the side with the smaller value, so both sets must be sorted ascending. For {3, 7, 9}
// and {4, 7} it passes 3, then 4, and meets at 7.
bool sorted_sets_intersect(const std::vector<int32_t> &a, const std::vector<int32_t> &b)
{
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i == *j)
            return true;
        if (*i < *j)
            ++i;
        else
            ++j;
    }
    return false;
}

} // namespace

RTM_RETIMING_REGIONS::RTM_RETIMING_REGIONS(const RTM_CONSTRAINT_GRAPH &graph) : m_graph(graph)
{
    m_rdg_node_to_cc.assign(graph.get_num_nodes(), -1);
}

// With 1,000,000 nodes, 8 threads and a configured minimum of 50,000 the result is 125,000; with
// 200,000 nodes the share is 25,000 and the minimum wins.
uint64_t RTM_RETIMING_REGIONS::get_size_threshold() const
{
    // The floor of 1 keeps the division below defined if no threads are reported.
    const uint64_t max_threads = static_cast<uint64_t>(std::max(1, PUT_PROCESSOR_MANAGER::get_max_threads()));
    const uint64_t per_thread = m_graph.get_num_nodes() / max_threads;
    const uint64_t min_size =
        static_cast<uint64_t>(static_cast<uint32_t>(RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_CONNECTED_COMPONENT_MIN_PARTITION_SIZE.get_value()));
    return std::max(per_thread, min_size);
}

// An index outside the set reads as not split, so this can be asked before regions are identified.
bool RTM_RETIMING_REGIONS::use_connected_components(int sct) const
{
    return sct >= 0 && static_cast<uint32_t>(sct) < m_use_connected_components.size() &&
           m_use_connected_components[static_cast<uint32_t>(sct)];
}

// Returns null for a transfer that is not split. Do not keep the pointer across
// identify_disjoint_retiming_regions, which may replace or erase the entry.
RTM_UNION_FIND *RTM_RETIMING_REGIONS::get_partition(int sct)
{
    auto it = m_super_ct_to_partitions.find(sct);
    return it == m_super_ct_to_partitions.end() ? nullptr : &it->second;
}

bool RTM_RETIMING_REGIONS::is_mergeable_rdg_edge(const RDG_EDGE &rdg_edge) const
{
    bool mergeable = true;
    const bool verbose = partition_verbose();
    const RTM_DONT_TOUCH_MGR *dt = m_graph.get_dont_touch_mgr();
    if (dt != nullptr && rdg_edge.m_hipi_slot_id != UINT32_MAX &&
        dt->is_slot_dont_touch(static_cast<int>(rdg_edge.m_hipi_slot_id))) {
        if (verbose)
            rtm_dbg_print("    Skipping-1 %d --> %d", static_cast<int>(rdg_edge.m_src_id),
                          static_cast<int>(rdg_edge.m_dst_id));
        mergeable = false;
    }
    // Node 0 stays out of the merging because it would join otherwise unrelated components that
    // have an edge to it.
    if (rdg_edge.m_src_id == 0 || rdg_edge.m_dst_id == 0) {
        if (verbose)
            rtm_dbg_print("    Skipping-2 %d --> %d", static_cast<int>(rdg_edge.m_src_id),
                          static_cast<int>(rdg_edge.m_dst_id));
        mergeable = false;
    }
    return mergeable;
}

void RTM_RETIMING_REGIONS::identify_disjoint_retiming_regions()
{
    GEN_PROFILER profiler("RTM", "identify_disjoint_retiming_regions");
    rtm_dbg_print("Identifying disjoint retiming regions");
    const uint64_t threshold = get_size_threshold();
    const bool verbose = partition_verbose();
    const uint32_t num_sct = m_graph.get_num_superct();
    m_use_connected_components.resize(num_sct, false);
    const float fraction = RTM_CFG::RTM_FLOW_RETIMER_PARALLEL_PER_CONNECTED_COMPONENT_MAX_PARTITION_SIZE_THRESHOLD.get_value();

    for (uint32_t s = 0; s < num_sct; ++s) {
        const std::vector<int32_t> &nodes = m_graph.get_rdg_nodes_of_super_ct(static_cast<int>(s));
        const uint64_t n = nodes.size();
        // A transfer that is not split now drops the decision and the partition of an earlier
        // call: its node list may have changed since, and a stale partition does not cover it.
        auto keep_whole = [&] {
            m_use_connected_components.set_range(s, s, false);
            m_super_ct_to_partitions.erase(static_cast<int32_t>(s));
        };
        if (n < threshold) {
            if (verbose)
                rtm_dbg_print("Node count (%lu) too small", static_cast<unsigned long>(n));
            keep_whole();
            continue;
        }
        std::vector<uint32_t> ids(nodes.begin(), nodes.end());
        // Starts again from single nodes even if an earlier call left a partition here; the
        // reference makes the merges act on the stored one.
        auto placed = m_super_ct_to_partitions.insert_or_assign(static_cast<int32_t>(s), RTM_UNION_FIND(ids));
        RTM_UNION_FIND &uf = placed.first->second;
        // Stays 0 when no edge merges. Such a transfer passes the limit test and is marked as
        // split, but yields no regions unless hold constraints join some nodes.
        uint32_t largest = 0;
        for (const RDG_EDGE &e : make_super_ct_rdg_edge_range(m_graph, static_cast<int>(s))) {
            if (!is_mergeable_rdg_edge(e))
                continue;
            if (verbose)
                rtm_dbg_print("    Merging %d -- %d", static_cast<int>(e.m_src_id), static_cast<int>(e.m_dst_id));
            const uint32_t root = uf.unite(e.m_src_id, e.m_dst_id);
            largest = std::max(largest, uf.get_set_size(root));
        }
        // With 1,000 nodes and a fraction of 0.5 the limit is 500: a largest component of 500 is
        // accepted, one of 501 keeps the transfer whole. A product that is not positive becomes 0,
        // since converting a negative float to an unsigned type can be undefined.
        const float product = static_cast<float>(n) * fraction;
        const uint64_t limit = product > 0.0f ? static_cast<uint64_t>(product) : 0;
        if (limit < largest) {
            if (verbose)
                rtm_dbg_print("Partition of size %u too large", largest);
            keep_whole();
            continue;
        }
        m_use_connected_components.set(s);
        if (cfg_is_on(RDG_DETAIL_DUMP_KEY, false)) {
            uf.print_sets();
            dump_hist(uf);
        }
    }

    rtm_dbg_print("Done identifying disjoint retiming regions()");
    rtm_dbg_print("Partition summary");
    for (uint32_t s = 0; s < num_sct; ++s)
        rtm_dbg_print("  %d: %s", static_cast<int>(s), m_use_connected_components[s] ? "Y" : "N");
}

// Leaves m_sct_of_pid, m_pid_of_root_and_sct and m_region_names alone, so a component with the
// same root and transfer gets its old id back and an unchanged region can keep its id. Call it
// before recording a transfer's components again, because initialize_component_maps appends to
// existing lists.
void RTM_RETIMING_REGIONS::clear_component_maps()
{
    m_pid_to_component_nodes.clear();
    m_super_ct_to_component_roots.clear();
    m_rdg_node_to_multi_cc.clear();
    m_component_to_region.clear();
    m_pid_to_rdg_nodes.clear();
    m_connected_components_sorted_by_size.clear();
    m_rdg_node_to_cc.assign(m_graph.get_num_nodes(), -1);
}

// An id is REGION_PID_BASE plus a position in m_sct_of_pid, so entries must not be removed or
// reordered. The check keeps the sum within int32_t.
int32_t RTM_RETIMING_REGIONS::new_pid(int sct)
{
    RTM_CHECK_TEXT(m_sct_of_pid.size() < static_cast<size_t>(INT32_MAX - REGION_PID_BASE),
                   "m_sct_of_pid.size() < INT32_MAX - REGION_PID_BASE");
    m_sct_of_pid.push_back(sct);
    return REGION_PID_BASE + static_cast<int32_t>(m_sct_of_pid.size() - 1);
}

int32_t RTM_RETIMING_REGIONS::make_pid(uint32_t root, int sct)
{
    RTM_ASSERT(sct >= 0 && sct < 0x10000);
    // The transfer takes the low 16 bits and the root the bits above, hence the limit of 0x10000.
    // Root 5 in transfer 3 gives 5 * 65536 + 3 = 327683.
    const uint64_t key = (static_cast<uint64_t>(root) << 16) | static_cast<uint64_t>(sct);
    const auto it = m_pid_of_root_and_sct.find(key);
    if (it != m_pid_of_root_and_sct.end())
        return it->second;
    const int32_t pid = new_pid(sct);
    m_pid_of_root_and_sct.emplace(key, pid);
    return pid;
}

int RTM_RETIMING_REGIONS::get_sct_of_pid(int32_t pid) const
{
    const int64_t index = static_cast<int64_t>(pid) - REGION_PID_BASE;
    RTM_CHECK_TEXT(index >= 0 && static_cast<size_t>(index) < m_sct_of_pid.size(), "pid < m_sct_of_pid.size()");
    return m_sct_of_pid[static_cast<size_t>(index)];
}

void RTM_RETIMING_REGIONS::identify_disjoint_retiming_regions_with_constraints(int sct)
{
    GEN_PROFILER profiler("RTM", "identify_disjoint_retiming_regions_with_constraints");
    rtm_dbg_print("identify_disjoint_retiming_regions_with_constraints for sct %d", sct);
    RTM_CHECK_TEXT(use_connected_components(sct), "use_connected_components(sct)");
    // Works on a copy so that the stored partition keeps register merges alone; a later run then
    // does not inherit hold constraints that are gone.
    RTM_UNION_FIND copy = m_super_ct_to_partitions.at(sct);
    SUPER_CT_CONSTRAINT_EDGE_ITERATOR it(m_graph, sct);
    const SUPER_CT_CONSTRAINT_EDGE_ITERATOR end = SUPER_CT_CONSTRAINT_EDGE_ITERATOR::make_end(m_graph, sct);
    for (; it != end; ++it) {
        const RBF_EDGE *e = it.get_edge();
        // Joining both ends gives them the common component that is_edge_in_region asks for. Other
        // constraint types do not merge anything, so their ends may lie in different components.
        if (e->get_type() != RBF_EDGE::DYNAMIC_HOLD || e->m_src == 0 || e->m_dst == 0)
            continue;
        copy.unite(e->m_src, e->m_dst);
    }
    if (cfg_is_on(RDG_DETAIL_DUMP_KEY, false))
        dump_hist(copy);
    rtm_dbg_print("Done identifying disjoint retiming regions with constraints for sct %d", sct);
    initialize_component_maps(sct, copy);
}

// Keeps the list ascending and free of duplicates, which sorted_sets_intersect and the binary
// search in is_edge_in_region depend on.
void RTM_RETIMING_REGIONS::add_sorted(std::vector<int32_t> &set, int32_t pid)
{
    auto pos = std::lower_bound(set.begin(), set.end(), pid);
    if (pos == set.end() || *pos != pid)
        set.insert(pos, pid);
}

// Fills m_rdg_node_to_cc, where -1 means no component, -2 means that the ids are in
// m_rdg_node_to_multi_cc, and another value is the single component id. A node can gather several
// ids because it may occur in more than one transfer.
void RTM_RETIMING_REGIONS::initialize_component_maps(int sct, RTM_UNION_FIND &uf)
{
    GEN_PROFILER profiler("RTM", "initialize_component_maps");
    rtm_dbg_print("Initializing component maps for sct %d", sct);
    if (m_rdg_node_to_cc.size() < m_graph.get_num_nodes())
        m_rdg_node_to_cc.resize(m_graph.get_num_nodes(), -1);
    for (const int32_t node : m_graph.get_sct_node_range(sct)) {
        const uint32_t c = static_cast<uint32_t>(node);
        const uint32_t d = uf.find(c);
        // Single nodes get no component, which keeps them out of the region lists.
        if (uf.get_set_size(d) == 1)
            continue;
        const int32_t pid = make_pid(d, sct);
        int32_t &entry = m_rdg_node_to_cc[c];
        if (entry == -1) {
            entry = pid;
        } else if (entry == -2) {
            add_sorted(m_rdg_node_to_multi_cc[c], pid);
        } else if (entry != pid) {
            // The stored id has to be copied before -2 overwrites it. With 9 stored and 7 arriving
            // the list becomes {7, 9}; a later 8 makes it {7, 8, 9}.
            std::vector<int32_t> &multi = m_rdg_node_to_multi_cc[c];
            add_sorted(multi, entry);
            add_sorted(multi, pid);
            entry = -2;
        }
        // The first member other than the root seeds the list with the root, so the root's own
        // turn is skipped to avoid listing it twice. Nodes 4, 7, 9 with root 7 give {7, 4}, then
        // {7, 4, 9}.
        if (c != d) {
            auto list = m_pid_to_component_nodes.find(pid);
            if (list == m_pid_to_component_nodes.end()) {
                m_super_ct_to_component_roots[sct].push_back(d);
                list = m_pid_to_component_nodes.emplace(pid, std::vector<int32_t>{static_cast<int32_t>(d)}).first;
            }
            list->second.push_back(static_cast<int32_t>(c));
        }
    }
    rtm_dbg_print("Done initializing component maps for sct %d", sct);
}

void RTM_RETIMING_REGIONS::balance_retiming_regions(int sct)
{
    GEN_PROFILER profiler("RTM", "balance_retiming_regions");
    rtm_dbg_print("Balancing retiming regions for sct %d", sct);
    // The entry is created even for a transfer without components, so get_connected_components
    // finds an empty list rather than failing its check.
    std::vector<int32_t> &sorted_regions = m_connected_components_sorted_by_size[sct];
    sorted_regions.clear();
    auto roots_it = m_super_ct_to_component_roots.find(sct);
    if (roots_it == m_super_ct_to_component_roots.end() || roots_it->second.empty()) {
        m_region_names.erase(sct);
        rtm_dbg_print("Done balancing disjoint regions for sct %d", sct);
        return;
    }
    std::vector<uint32_t> roots = roots_it->second;
    auto size_of = [&](uint32_t root) { return m_pid_to_component_nodes[make_pid(root, sct)].size(); };
    // Ascending order lets small components gather first; stability keeps the packing repeatable
    // for equal sizes.
    std::stable_sort(roots.begin(), roots.end(), [&](uint32_t a, uint32_t b) { return size_of(a) < size_of(b); });
    const uint64_t largest = size_of(roots.back());
    const uint64_t threshold = get_size_threshold();

    // The packing: each region its first component, its node list and its components.
    struct PACKED
    {
        int32_t first;
        std::vector<int32_t> nodes;
        std::vector<int32_t> components;
    };
    std::vector<PACKED> packed;
    uint64_t weight = 0;
    for (const uint32_t root : roots) {
        const int32_t pid = make_pid(root, sct);
        const std::vector<int32_t> &members = m_pid_to_component_nodes[pid];
        if (!packed.empty()) {
            weight += members.size();
            // The weight already includes the candidate, which joins while the total is within the
            // largest component or below the threshold. Sizes 2, 3, 4, 10 with threshold 6 give
            // totals 5, 9 and 19; the last exceeds both, so the regions hold 9 and 10 nodes.
            if (weight <= largest || weight < threshold) {
                PACKED &region = packed.back();
                region.nodes.insert(region.nodes.end(), members.begin(), members.end());
                region.components.push_back(pid);
                continue;
            }
        }
        packed.push_back({pid, members, {pid}});
        weight = members.size();
    }

    // The names: a region keeps the id of the last packing while its node list is the same.
    const RDG_NODE_ID host = m_graph.get_host_node_id();
    const bool verbose = partition_verbose();
    std::map<int32_t, REGION_NAME> &last = m_region_names[sct];
    std::map<int32_t, REGION_NAME> names;
    for (PACKED &region : packed) {
        RTM_CHECK_TEXT(host != RDG_INVALID_NODE_ID, "m_host_node_id != RDG_INVALID_NODE_ID");
        // Listing the host lets the iterators visit its edges too. It is added before the
        // comparison below because the remembered lists contain it.
        region.nodes.push_back(static_cast<int32_t>(host));
        auto known = last.find(region.first);
        // The lookup goes by first component, and the id is reused if the nodes match in content
        // and order. Otherwise a new id is drawn, so an old id does not come to mean a different
        // list.
        const int32_t id =
            known != last.end() && known->second.nodes == region.nodes ? known->second.id : new_pid(sct);
        for (const int32_t pid : region.components)
            m_component_to_region[pid] = id;
        // Copies the nodes before the next line moves them away; the reference points at the map's
        // copy and stays usable for the message.
        const std::vector<int32_t> &list = m_pid_to_rdg_nodes[id] = region.nodes;
        names[region.first] = {id, std::move(region.nodes)};
        sorted_regions.push_back(id);
        if (verbose)
            rtm_dbg_print("pid: %d size %lu", id, static_cast<unsigned long>(list.size()));
    }
    last = std::move(names);
    std::stable_sort(sorted_regions.begin(), sorted_regions.end(), [&](int32_t a, int32_t b) {
        return m_pid_to_rdg_nodes[a].size() > m_pid_to_rdg_nodes[b].size();
    });
    rtm_dbg_print("Done balancing disjoint regions for sct %d", sct);
}

// Returns region ids, not component ids, with the largest region first. Needs
// balance_retiming_regions to have run for this transfer.
std::vector<int32_t> RTM_RETIMING_REGIONS::get_connected_components(int sct) const
{
    RTM_CHECK_TEXT(use_connected_components(sct), "use_connected_components(sct)");
    auto it = m_connected_components_sorted_by_size.find(sct);
    RTM_CHECK_TEXT(it != m_connected_components_sorted_by_size.end(),
                   "m_connected_components_sorted_by_size.find(sct) != m_connected_components_sorted_by_size.end()");
    if (it == m_connected_components_sorted_by_size.end())
        return {};
    return it->second;
}

const std::vector<int32_t> &RTM_RETIMING_REGIONS::get_rdg_nodes_of_partition(int32_t pid) const
{
    // Gives the returned reference something to bind to if execution continues past the failed
    // check.
    static const std::vector<int32_t> s_empty;
    auto res = m_pid_to_rdg_nodes.find(pid);
    RTM_CHECK_TEXT(res != m_pid_to_rdg_nodes.end(), "res != m_pid_to_rdg_nodes.end()");
    return res == m_pid_to_rdg_nodes.end() ? s_empty : res->second;
}

const std::vector<int32_t> *RTM_RETIMING_REGIONS::get_multi_cc(uint32_t rdg_node_id) const
{
    auto it = m_rdg_node_to_multi_cc.find(rdg_node_id);
    return it == m_rdg_node_to_multi_cc.end() ? nullptr : &it->second;
}

// Expects a region id: the node's component ids are translated through m_component_to_region
// before the comparison. The host counts as a member of whichever region is asked about.
bool RTM_RETIMING_REGIONS::is_rdg_node_in_component(uint32_t rdg_node_id, int32_t pid) const
{
    RTM_CHECK_TEXT(rdg_node_id < m_rdg_node_to_cc.size(), "rdg_node_id < m_rdg_node_to_cc.size()");
    if (rdg_node_id >= m_rdg_node_to_cc.size())
        return false;
    if (static_cast<RDG_NODE_ID>(rdg_node_id) == m_graph.get_host_node_id())
        return true;
    const int32_t entry = m_rdg_node_to_cc[rdg_node_id];
    if (entry == -1)
        return false;
    if (entry == -2) {
        const std::vector<int32_t> *multi = get_multi_cc(rdg_node_id);
        RTM_CHECK_TEXT(multi != nullptr, "m_rdg_node_to_multi_cc.find(rdg_node_id) != m_rdg_node_to_multi_cc.end()");
        if (multi == nullptr)
            return false;
        for (const int32_t component : *multi) {
            auto region = m_component_to_region.find(component);
            if (region != m_component_to_region.end() && region->second == pid)
                return true;
        }
        return false;
    }
    auto region = m_component_to_region.find(entry);
    return region != m_component_to_region.end() && region->second == pid;
}

// Sharing a region is not enough, because packing puts separate components side by side. With
// components 7 and 9 both in region 20, an edge from a node only in 7 to a node only in 9 is
// rejected.
bool RTM_RETIMING_REGIONS::is_edge_in_region(uint32_t src, uint32_t dst, int32_t pid) const
{
    if (!is_rdg_node_in_component(src, pid) || !is_rdg_node_in_component(dst, pid))
        return false;
    const RDG_NODE_ID host = m_graph.get_host_node_id();
    RTM_CHECK_TEXT(host != RDG_INVALID_NODE_ID, "m_host_node_id != RDG_INVALID_NODE_ID");
    if (static_cast<RDG_NODE_ID>(src) == host || static_cast<RDG_NODE_ID>(dst) == host)
        return true;
    const int32_t a = m_rdg_node_to_cc.at(src);
    const int32_t b = m_rdg_node_to_cc.at(dst);
    if (a != -2 && b != -2)
        return a == b;
    if (a == -2 && b == -2)
        return sorted_sets_intersect(*get_multi_cc(src), *get_multi_cc(dst));
    // One end has a list and the other a single id, which cannot be -1 here because such a node
    // fails the membership test above.
    const std::vector<int32_t> &multi = *get_multi_cc(a == -2 ? src : dst);
    return std::binary_search(multi.begin(), multi.end(), a == -2 ? b : a);
}

// ---------------------------------------------------------------------------------------------
// Region iterators

REGION_CONSTRAINT_EDGE_ITERATOR::REGION_CONSTRAINT_EDGE_ITERATOR(const RTM_RETIMING_REGIONS &regions, int32_t pid,
                                                                 bool at_end)
    : m_regions(&regions)
{
    // The iterator keeps raw pointers into the stored node list, so the region maps must not be
    // cleared or rebalanced during a walk.
    const std::vector<int32_t> &nodes = regions.get_rdg_nodes_of_partition(pid);
    m_graph = &regions.get_graph();
    m_component = pid;
    m_node_end = nodes.data() + nodes.size();
    m_node_it = at_end ? m_node_end : nodes.data();
    if (!at_end)
        first();
}

// Stops at the first accepted edge at or after the current position. It steps past rejected edges
// only, so a caller must advance before asking for the following one.
void REGION_CONSTRAINT_EDGE_ITERATOR::next()
{
    for (;;) {
        skip_exhausted_nodes();
        if (m_node_it == m_node_end)
            return;
        RTM_CHECK_TEXT(m_rbf_edge_it != m_rbf_edge_it_end, "m_rbf_edge_it != m_rbf_edge_it_end");
        const RBF_EDGE *e = m_graph->get_edge(m_rbf_edge_it.get_edge_id());
        RTM_ASSERT(e != nullptr);
        if (m_regions->is_edge_in_region(e->m_src, e->m_dst, m_component))
            return;
        ++m_rbf_edge_it;
    }
}

// Holds pointers into the region's node list under the same lifetime rule as the constraint
// iterator; the end form rests at m_node_end and skips first().
REGION_RDG_EDGE_ITERATOR::REGION_RDG_EDGE_ITERATOR(const RTM_RETIMING_REGIONS &regions, int32_t pid, bool at_end)
    : RDG_EDGE_ITERATOR(regions.get_graph(), RBF_EDGE::ALL_CLOCK_TRANSFERS, true), m_regions(&regions)
{
    const std::vector<int32_t> &nodes = regions.get_rdg_nodes_of_partition(pid);
    m_whole_it = nullptr;
    m_component = pid;
    m_node_end = nodes.data() + nodes.size();
    m_node_it = at_end ? m_node_end : nodes.data();
    if (!at_end)
        first();
}

void REGION_RDG_EDGE_ITERATOR::next()
{
    for (;;) {
        if (m_node_it == m_node_end)
            return;
        skip_exhausted_nodes();
        if (m_node_it == m_node_end)
            return;
        RTM_CHECK_TEXT(m_rdg_edge_id_it != m_rdg_edge_id_it_end, "m_rdg_edge_id_it != m_rdg_edge_id_it_end");
        // The position indexes the list of edge ids, and the id found there indexes the edges
        // themselves, so the two must not be interchanged.
        const RDG_EDGE_ID edge_id = static_cast<RDG_EDGE_ID>(m_dual_graph->get_edge_ids()[m_rdg_edge_id_it]);
        RTM_CHECK_TEXT(m_dual_graph->is_valid_edge_id(edge_id), "is_valid_edge_id(edge_id)");
        const RDG_EDGE &e = m_dual_graph->get_edges()[static_cast<uint32_t>(edge_id)];
        if (m_regions->is_edge_in_region(e.m_src_id, e.m_dst_id, m_component))
            return;
        ++m_rdg_edge_id_it;
    }
}
