// Variable-latency node information and the RAM read/write latency pairs.
#include "device/rtm_vlat_info.h"

#include <algorithm>

#include "host/support/gen/gen_profiler.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "reports/rtm_report.h"
#include "config/rtm_zsf.h"

namespace {

// The global switch is tested first, so the RTM message level is looked up only when debug
// messages are on at all.
bool vlat_info_debug_on() { return MSG_D::debug_messages_enabled() && MSG_D("RTM", 2).is_enabled(); }

// A timing node: a register, latch or terminal, or (while clock sources count as timing nodes) a
// node on which a clock is defined.
bool is_timing_node(const TDB_NODE *tdb_node)
{
    // A null timing node gives false, so view nodes without a timing counterpart are never treated
    // as places where a walk ends.
    return tdb_node && ((tdb_node->get_flags() & TDB_NODE_FLAGS_KEEPER) != 0 ||
                        (RTM_CFG::RTM_TREAT_ALL_CLOCK_SOURCES_AS_TIMING_NODES &&
                         STA_TDC_CLOCK_INTERFACE::has_a_clock(tdb_node)));
}

// The stored domain list of a keeper as one side reads it: a terminal without a clock is an input
// on the source side and an output on the destination side.
const std::vector<int> &read_domains(const std::vector<int> &stored, bool source)
{
    // These lists are static because the function returns a reference, which must stay valid after
    // the call just as a reference to the stored list does.
    static const std::vector<int> s_input{RTM_VLAT_DOMAIN_INPUT};
    static const std::vector<int> s_output{RTM_VLAT_DOMAIN_OUTPUT};
    // Only a list that holds nothing but the terminal marker is translated. Clock lists and the
    // no-clock marker come back as stored, the same for both sides.
    if (stored.size() == 1 && stored.front() == RTM_VLAT_DOMAIN_TERMINAL)
        return source ? s_input : s_output;
    return stored;
}

// Sorting comes first because std::unique drops only adjacent repeats: 7, 3, 7 becomes 3, 7, 7 and
// then 3, 7. The original order is lost.
void sort_unique(std::vector<uint32_t> &v)
{
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

} // namespace

// MAX_VLAT has a name too, although get_entry refuses it as an index, so the result of
// get_limiting_vlat_type can be printed even after its error path.
const char *RTM_VLAT_TYPE_name(int vlat_type)
{
    switch (vlat_type) {
    case IN_VLAT: return "IN_VLAT";
    case OUT_VLAT: return "OUT_VLAT";
    case RAM_READ_VLAT: return "RAM_READ_VLAT";
    case RAM_WRITE_VLAT: return "RAM_WRITE_VLAT";
    case MAX_VLAT: return "MAX_VLAT";
    default: break;
    }
    RTM_INTERNAL_ERROR("Invalid vlat type");
    return "";
}

std::string vlat_domain_text(int domain)
{
    if (domain == RTM_VLAT_DOMAIN_INPUT)
        return "input";
    if (domain == RTM_VLAT_DOMAIN_OUTPUT)
        return "output";
    return std::to_string(domain);
}

// Each domain is followed by a space, the last one included, and an empty list gives an empty
// string.
std::string vlat_domains_text(const std::vector<int> &domains)
{
    std::string out;
    for (int d : domains)
        out += vlat_domain_text(d) + " ";
    return out;
}

// MAX_VLAT is the number of entries and not a usable type, so an index equal to it fails the
// check.
RTM_VLAT_INFO_ENTRY &RTM_VLAT_INFO_NODE::get_entry(int vlat_type)
{
    RTM_CHECK_TEXT(vlat_type >= 0 && vlat_type < MAX_VLAT, "vlat_type < MAX_VLAT");
    return m_entries[vlat_type];
}

// The cast lets both overloads share one range check; the non-const version changes nothing
// itself.
const RTM_VLAT_INFO_ENTRY &RTM_VLAT_INFO_NODE::get_entry(int vlat_type) const
{
    return const_cast<RTM_VLAT_INFO_NODE *>(this)->get_entry(vlat_type);
}

// Finds the smallest non-negative limit in direction dir, then returns the first type that has it,
// so ties go to the lower type number. With limits -1, 4, 2, 2 in type order the smallest is 2 and
// the third type is returned. If no limit is set, smallest stays -1 and the first type holding
// exactly -1 is returned; the error is reached only when no entry matches.
RTM_VLAT_TYPE RTM_VLAT_INFO_NODE::get_limiting_vlat_type(int dir) const
{
    int smallest = -1;
    for (int t = 0; t < MAX_VLAT; ++t) {
        const int limit = m_entries[t].m_min_regs[dir];
        if (limit >= 0 && (smallest < 0 || limit < smallest))
            smallest = limit;
    }
    for (int t = 0; t < MAX_VLAT; ++t)
        if (m_entries[t].m_min_regs[dir] == smallest)
            return static_cast<RTM_VLAT_TYPE>(t);
    MSG_INTERNAL_ERROR::report("Vlat node bad state - no type is limiting", "RTM", __FILE__, __LINE__);
    return MAX_VLAT;
}

// The view is read here to size the stamps, so it must not be null. A negative node count is
// raised to 0 before the cast, which would otherwise turn it into a huge size.
RTM_VLAT_INFO::RTM_VLAT_INFO(const RTM_RNL_NETLIST *view, const RTM_ZSF *zsf,
                             const RTM_TDB_NETLIST_MGR *tdb_netlist_mgr, const RTM_HIPI_SLOT_MGR *hipi_slot_mgr)
    : m_view(view), m_zsf(zsf), m_tdb_netlist_mgr(tdb_netlist_mgr), m_hipi_slot_mgr(hipi_slot_mgr),
      m_visit_stamps(static_cast<size_t>(std::max(view->get_node_count(), 0)), 0)
{
}

// The map owns the info nodes that add_vlat_node allocates, so pointers and references to them end
// with this object.
RTM_VLAT_INFO::~RTM_VLAT_INFO()
{
    for (auto &kv : m_vlat_node_to_vlat_info_node)
        delete kv.second;
}

bool RTM_VLAT_INFO::is_keeper_timing_node(RNL_NODE node, const RTM_RNL_NETLIST &view) const
{
    return is_timing_node(view.get_tdb_node(node)) && m_hipi_slot_mgr->is_node_keeper_site(node);
}

// Records the clock domains of each keeper timing node under the id of its site's anchor, the same
// key that collect_keepers produces. It must run before finalize_vlat_nodes, whose domain lookup
// fails a check on a keeper missing from the map. Domains are appended, so nodes sharing an anchor
// add to one list and repeats can occur; side_domains filters them out later.
void RTM_VLAT_INFO::build_node_to_domains_map(const RTM_RNL_NETLIST *view)
{
    GEN_PROFILER profiler("RTM", "build_node_to_domains_map");
    const TDC_CLOCK_UTIL *clock_util = tdc_get_clock_util();
    m_number_of_clocks = static_cast<int>(clock_util->get_clock_list().size());
    std::vector<int> clocks;
    for (int id = 0; id < view->get_node_count(); ++id) {
        const RNL_NODE node = view->get_node(id);
        if (node.is_null() || !is_keeper_timing_node(node, *view))
            continue;
        const TDB_NODE *tdb_node = view->get_tdb_node(node);
        const RNL_NODE anchor = m_hipi_slot_mgr->get_anchor_of_keeper_site(node);
        if (anchor.is_null())
            RTM_INTERNAL_ERROR("%s is not keeper site", rnl_node_name(node, *view).c_str());
        std::vector<int> &domains = m_keeper_to_domains[static_cast<uint32_t>(anchor.get_id())];
        clock_util->get_clocks_of_node(tdb_node, clocks);
        domains.insert(domains.end(), clocks.begin(), clocks.end());
        // A marker is stored only while the anchor's list is still empty. The terminal marker
        // leaves the direction open, because read_domains turns it into input or output depending
        // on the side that asks.
        if (domains.empty())
            domains.push_back((tdb_node->get_flags() & TDB_NODE_FLAG_PIN) ? RTM_VLAT_DOMAIN_TERMINAL
                                                                          : RTM_VLAT_DOMAIN_NO_CLOCK);
        if (RTM_CFG::RTM_VARIABLE_LATENCY_EXTRA_VERBOSE) {
            std::string text;
            for (int d : domains)
                text += " " + std::to_string(d);
            rtm_dbg_print("domains for node (%d)%s are %s", id, rnl_node_name(node, *view).c_str(), text.c_str());
        }
    }
}

// Gathers the anchors of the keepers first met from start, along fanout or fanin edges. A timing
// node ends its path even when it is not a keeper site, in which case nothing is recorded for it.
// Anchors can repeat, since different nodes may share one. The caller must raise m_current_stamp
// beforehand, or nodes marked by earlier walks would be skipped.
void RTM_VLAT_INFO::collect_keepers(RNL_NODE start, bool forward, std::vector<uint32_t> &keepers)
{
    // Depth first, in the order a recursive walk would take: a node's stamp is tested when the
    // node is reached, and its far ends are stacked last edge first.
    std::vector<RNL_NODE> stack{start};
    std::vector<RNL_NODE> next;
    while (!stack.empty()) {
        const RNL_NODE k = stack.back();
        stack.pop_back();
        if (k.is_null())
            continue;
        const size_t id = static_cast<size_t>(k.get_id());
        // Node ids beyond the size taken at construction get new slots with stamp 0 instead of an
        // access past the end.
        if (id >= m_visit_stamps.size())
            m_visit_stamps.resize(id + 1, 0);
        if (m_visit_stamps[id] == m_current_stamp)
            continue;
        m_visit_stamps[id] = m_current_stamp;
        if (is_timing_node(m_view->get_tdb_node(k))) {
            if (m_hipi_slot_mgr->is_node_keeper_site(k))
                keepers.push_back(static_cast<uint32_t>(m_hipi_slot_mgr->get_anchor_id_of_keeper(k)));
            continue;
        }
        next.clear();
        if (forward) {
            for (RNL_EDGE e : m_view->fanout_edges(k))
                next.push_back(m_view->get_dst_node(e));
        } else {
            for (RNL_EDGE e : m_view->fanin_edges(k, RTM_FANIN_KIND_ALL))
                next.push_back(m_view->get_src_node(e));
        }
        // Pushing in reverse leaves the first edge's far end on top: for A, B, C the stack
        // receives C, B, A and A is visited next.
        stack.insert(stack.end(), next.rbegin(), next.rend());
    }
}

// Stores the underlying name of each keeper's instance. The name sets cover all variable-latency
// nodes together, so they do not tell which node a keeper belongs to.
void RTM_VLAT_INFO::add_keeper_names(const std::vector<uint32_t> &keepers,
                                     ZTL_HASH_SET_LITE<const HDB_INSTANCE_NAME *> &names) const
{
    for (uint32_t keeper : keepers) {
        const HDB_INSTANCE_NAME *keeper_iname =
            get_keeper_iname(static_cast<int>(keeper), m_tdb_netlist_mgr, *m_hipi_slot_mgr);
        RTM_ASSERT(keeper_iname != nullptr);
        names.insert(keeper_iname->get_underlying_name());
    }
}

// Registers edge e as a reason for the node to have variable latency of the given type: keepers
// downstream of the edge become destinations, keepers upstream become sources. It may be called
// repeatedly for one node and type; the lists then grow, and repeats stay until
// finalize_vlat_nodes removes them.
void RTM_VLAT_INFO::add_vlat_node(RNL_EDGE e, uint32_t rdg_node_id, RTM_VLAT_TYPE vlat_type)
{
    if (RTM_CFG::RTM_VARIABLE_LATENCY_VERBOSE && vlat_info_debug_on())
        rtm_dbg_print("node %d is VLAT because of edge %d", rdg_node_id, e.get_id());
    // Raising the stamp makes all older visit marks stale at once, without clearing a vector as
    // large as the netlist.
    ++m_current_stamp;
    std::vector<uint32_t> dst_keepers, src_keepers;
    collect_keepers(m_view->get_dst_node(e), true, dst_keepers);
    collect_keepers(m_view->get_src_node(e), false, src_keepers);
    add_keeper_names(src_keepers, m_src_keeper_names);
    add_keeper_names(dst_keepers, m_dst_keeper_names);

    // The reference is bound to the map slot itself, which starts as null for a new id, so the
    // assignment below stores the new node in the map.
    RTM_VLAT_INFO_NODE *&info = m_vlat_node_to_vlat_info_node[rdg_node_id];
    if (!info)
        info = new RTM_VLAT_INFO_NODE(rdg_node_id, this);
    RTM_VLAT_INFO_ENTRY &entry = info->get_entry(vlat_type);
    entry.m_src_keepers.insert(entry.m_src_keepers.end(), src_keepers.begin(), src_keepers.end());
    entry.m_dst_keepers.insert(entry.m_dst_keepers.end(), dst_keepers.begin(), dst_keepers.end());
}

// Builds the union of the keepers' domains as seen from one side, in order of first appearance.
// Earlier contents of domains are dropped, which lets finalize_vlat_nodes reuse its vectors across
// entries.
void RTM_VLAT_INFO::side_domains(RTM_VLAT_INFO_ENTRY &entry, const std::vector<uint32_t> &keepers, bool source,
                                 std::vector<int> &domains) const
{
    domains.clear();
    for (uint32_t keeper_id : keepers) {
        auto it = m_keeper_to_domains.find(keeper_id);
        RTM_CHECK_TEXT(it != m_keeper_to_domains.end(), "exists_keeper_to_domains(keeper_id)");
        const std::vector<int> &list = read_domains(it->second, source);
        if (list.empty()) {
            auto &without = entry.m_keepers_without_domains;
            if (std::find(without.begin(), without.end(), keeper_id) == without.end())
                without.push_back(keeper_id);
            continue;
        }
        for (int d : list)
            if (std::find(domains.begin(), domains.end(), d) == domains.end())
                domains.push_back(d);
    }
}

// Call once, after all add_vlat_node calls and after build_node_to_domains_map: pairs are
// appended, so a second run would repeat them. Keepers are sorted first, which makes the pair
// order follow anchor ids rather than walk order.
void RTM_VLAT_INFO::finalize_vlat_nodes()
{
    std::vector<int> src_domains, dst_domains;
    for (auto &kv : m_vlat_node_to_vlat_info_node) {
        for (RTM_VLAT_INFO_ENTRY &entry : kv.second->m_entries) {
            sort_unique(entry.m_src_keepers);
            sort_unique(entry.m_dst_keepers);
            side_domains(entry, entry.m_src_keepers, true, src_domains);
            side_domains(entry, entry.m_dst_keepers, false, dst_domains);
            // Every source domain is paired with every destination domain. Sources input and 2
            // with destinations 2 and 3 give (input, 2), (input, 3), (2, 2) and (2, 3); an empty
            // side gives no pairs.
            for (int s : src_domains)
                for (int d : dst_domains)
                    entry.m_domain_pairs.emplace_back(s, d);
        }
    }
}

// The node must have been registered through add_vlat_node; an unknown id fails the check and no
// entry is created.
RTM_VLAT_INFO_NODE &RTM_VLAT_INFO::get_vlat_info_node(uint32_t rdg_node_id)
{
    auto it = m_vlat_node_to_vlat_info_node.find(rdg_node_id);
    RTM_CHECK_TEXT(it != m_vlat_node_to_vlat_info_node.end(), "m_vlat_node_to_vlat_info_node.exists(rdg_node_id)");
    return *it->second;
}

const RTM_VLAT_INFO_NODE &RTM_VLAT_INFO::get_vlat_info_node(uint32_t rdg_node_id) const
{
    return const_cast<RTM_VLAT_INFO *>(this)->get_vlat_info_node(rdg_node_id);
}

// An id that is not a variable-latency node gives false, so this can be asked of any node. The RAM
// types are not consulted.
bool RTM_VLAT_INFO::is_empty_vlat_node(uint32_t rdg_node_id) const
{
    auto it = m_vlat_node_to_vlat_info_node.find(rdg_node_id);
    if (it == m_vlat_node_to_vlat_info_node.end())
        return false;
    const RTM_VLAT_INFO_NODE &node = *it->second;
    return !node.get_entry(IN_VLAT).m_keepers_without_domains.empty() ||
           !node.get_entry(OUT_VLAT).m_keepers_without_domains.empty();
}

// Combines the pipelining settings of a node's keepers into one limit, the smallest non-negative
// value. Settings apply only to the input and output types, and only where j equals the type's own
// number; otherwise the default is returned untouched. This comparison ties the meaning of j to
// the enum values.
int RTM_VLAT_INFO::configured_limit(uint32_t rdg_node_id, int default_value, int vlat_type, int j, bool max) const
{
    if ((vlat_type != IN_VLAT && vlat_type != OUT_VLAT) || vlat_type != j)
        return default_value;
    const char *suffix = max ? "_max" : "";
    const RTM_VLAT_INFO_ENTRY &entry = get_vlat_info_node(rdg_node_id).get_entry(vlat_type);
    // Input latency is configured on the registers after the node, output latency on the registers
    // before it.
    const std::vector<uint32_t> &keepers = vlat_type == IN_VLAT ? entry.m_dst_keepers : entry.m_src_keepers;
    if (keepers.empty())
        return default_value;
    int result = default_value;
    bool first = true;
    for (uint32_t keeper : keepers) {
        // Reset for each keeper, so that a value read for the previous one cannot carry over.
        int32_t w = default_value;
        const HDB_INSTANCE_NAME *name = get_keeper_iname(static_cast<int>(keeper), m_tdb_netlist_mgr, *m_hipi_slot_mgr);
        const bool has = max ? m_zsf->get_add_pipelining_max(name, w) : m_zsf->get_add_pipelining(name, w);
        if (has && RTM_CFG::RTM_VARIABLE_LATENCY_VERBOSE)
            rtm_dbg_print("get_configured_add_pipeling%s: %s %d: keeper %s zsf %d", suffix,
                          RTM_VLAT_TYPE_name(vlat_type), rdg_node_id, name ? name->get_short_hpath(0).c_str() : "",
                          w);
        // The first value replaces the default even if negative, which keeps the default itself
        // out of the minimum: with default 0 and values 4 and 6 the result is 4, not 0. Later
        // negative values are ignored, and a negative result gives way to the first non-negative
        // one, so -1, 5, 3 ends at 3.
        if (first)
            result = w;
        else if (w >= 0)
            result = result < 0 ? w : std::min(result, static_cast<int>(w));
        first = false;
    }
    if (result != default_value && RTM_CFG::RTM_VARIABLE_LATENCY_VERBOSE)
        rtm_dbg_print("get_add_pipelining%s: Changing vlat constraint on %d from %d to %d", suffix, rdg_node_id,
                      default_value, result);
    return result;
}

int RTM_VLAT_INFO::get_configured_add_pipelining(uint32_t rdg_node_id, int default_value, int vlat_type, int j) const
{
    return configured_limit(rdg_node_id, default_value, vlat_type, j, false);
}

int RTM_VLAT_INFO::get_configured_add_pipelining_max(uint32_t rdg_node_id, int default_value, int vlat_type,
                                                     int j) const
{
    return configured_limit(rdg_node_id, default_value, vlat_type, j, true);
}

// The two types mirror each other in j: with enter_limit 2 and leave_limit 7, input latency gives
// 2 for j 0 and 7 otherwise, while output latency gives 7 and then 2. RAM types ignore both
// limits.
int RTM_VLAT_INFO::get_default_vlat_limit(int vlat_type, int j, int enter_limit, int leave_limit)
{
    switch (vlat_type) {
    case IN_VLAT: return j == 0 ? enter_limit : leave_limit;
    case OUT_VLAT: return j == 0 ? leave_limit : enter_limit;
    case RAM_READ_VLAT:
    case RAM_WRITE_VLAT: return 0;
    default: break;
    }
    RTM_INTERNAL_ERROR("Unrecognized vlat type");
    return 0;
}

// Follows the same mirroring as get_default_vlat_limit, but where that one uses enter_limit this
// returns -1, which the limit code here treats as no limit.
int RTM_VLAT_INFO::get_default_vlat_max_limit(int vlat_type, int j, int leave_limit)
{
    switch (vlat_type) {
    case IN_VLAT: return j == 0 ? -1 : leave_limit;
    case OUT_VLAT: return j == 0 ? leave_limit : -1;
    case RAM_READ_VLAT:
    case RAM_WRITE_VLAT: return -1;
    default: break;
    }
    RTM_INTERNAL_ERROR("Unrecognized vlat type");
    return -1;
}

// Replaces the contents of domains with a copy of the list. The id must be a keeper's anchor id
// that build_node_to_domains_map has recorded; others fail the check.
void RTM_VLAT_INFO::get_keeper_domains(uint32_t keeper_id, bool source, std::vector<int> &domains) const
{
    auto it = m_keeper_to_domains.find(keeper_id);
    RTM_CHECK_TEXT(it != m_keeper_to_domains.end(), "exists_keeper_to_domains(keeper_id)");
    domains = read_domains(it->second, source);
}

std::string RTM_VLAT_INFO::keeper_domains_text(uint32_t keeper_id, bool source) const
{
    std::vector<int> domains;
    get_keeper_domains(keeper_id, source, domains);
    return vlat_domains_text(domains);
}

// Each id pair may be added only once; a repeat fails the check instead of overwriting a record
// that may have been changed through get_latency_info. The node must not be null, because its id
// is stored in the record.
void RTM_RAM_RW_LATENCY_INFO::add_latency_info(int first_id, int second_id, RNL_NODE node)
{
    RTM_CHECK_TEXT(!node.is_null(), "node");
    const KEY key(first_id, second_id);
    RTM_CHECK_TEXT(!m_latency_info.contains(key), "!m_latency_info.exists(key)");
    m_latency_info.insert(key, RTM_RAM_RW_LATENCY_RECORD{0, -1, node.get_id()});
}

// Returns the stored record itself, so callers can update it in place. A pair that was never added
// fails the check rather than being created.
RTM_RAM_RW_LATENCY_RECORD &RTM_RAM_RW_LATENCY_INFO::get_latency_info(int first_id, int second_id)
{
    auto it = m_latency_info.find(KEY(first_id, second_id));
    RTM_CHECK_TEXT(it != m_latency_info.end(), "m_latency_info.exists(key)");
    return it->second;
}
