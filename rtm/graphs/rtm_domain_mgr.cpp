// The clock-transfer registry (see rtm_domain_mgr.h).
#include "graphs/rtm_domain_mgr.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "host/timing/tdc/tdc_accessories.h"

#include "core/rtm_dbg.h"
#include "graphs/rtm_dual_graph.h"
#include "core/rtm_hold.h"


// Gives each pair of source and destination clocks a dense id and records which super clock
// transfer that id belongs to. The map from pair to id and the vector from id to pair grow
// together in get_or_add_clock_transfer, while the parent and super ids sit in two arrays indexed
// by the same id that have to be sized separately. A clock id of -1 stands for top-level ports. A
// registry can be checked as a prefix of a larger one and then extended from it, which relies on
// both giving shared pairs the same ids. Copying goes through the assignment operator.
RTM_DOMAIN_MGR::RTM_DOMAIN_MGR(const RTM_DOMAIN_MGR &other) : RTM_SUPER_CT_MAPPING() { *this = other; }

RTM_DOMAIN_MGR &RTM_DOMAIN_MGR::operator=(const RTM_DOMAIN_MGR &other)
{
    if (this == &other)
        return *this;
    // The map is rebuilt entry by entry in id order, so that its own node storage is private.
    m_ct_mapper.clear();
    for (uint32_t id = 0; id < other.m_reverse_ct_mapper.size(); ++id) {
        const auto &p = other.m_reverse_ct_mapper[id];
        m_ct_mapper.insert(RTM_CT_KEY{p.first, p.second}, id);
    }
    m_reverse_ct_mapper = other.m_reverse_ct_mapper;
    m_ct_to_super_ct_mapper = other.m_ct_to_super_ct_mapper;
    m_ct_to_parent_ct_mapper = other.m_ct_to_parent_ct_mapper;
    m_num_superct = other.m_num_superct;
    return *this;
}

// found tells whether the pair was known. A new pair gets no group here: get_super_ct and
// get_parent_ct fail for its id until their arrays cover it.
CT_ID RTM_DOMAIN_MGR::get_or_add_clock_transfer(int32_t src_clk, int32_t dst_clk, bool &found)
{
    auto it = m_ct_mapper.find(RTM_CT_KEY{src_clk, dst_clk});
    if (it != m_ct_mapper.end()) {
        found = true;
        return it->second;
    }
    found = false;
    rtm_stat_add(rtm_stat_bf_clock_transfers);
    // Read before the insertion, so ids run from 0 without gaps and equal the pair's position in
    // the reverse vector.
    const CT_ID id = m_ct_mapper.size();
    m_ct_mapper.insert(RTM_CT_KEY{src_clk, dst_clk}, id);
    m_reverse_ct_mapper.emplace_back(src_clk, dst_clk);
    RTM_ASSERT(m_reverse_ct_mapper.size() == m_ct_mapper.size());
    rtm_dbg_print("clk pair index %d assigned to src/dst pair (%d, %d)", static_cast<int>(id), src_clk, dst_clk);
    return id;
}

// Adds nothing. For an unknown pair ct becomes CT_ID(-1), so found has to be tested before ct is
// used as an index.
void RTM_DOMAIN_MGR::find_clock_transfer(int32_t src_clk, int32_t dst_clk, CT_ID &ct, bool &found) const
{
    auto it = m_ct_mapper.find(RTM_CT_KEY{src_clk, dst_clk});
    found = it != m_ct_mapper.end();
    ct = found ? it->second : static_cast<CT_ID>(-1);
}

int RTM_DOMAIN_MGR::get_super_ct(int ct_index) const
{
    // The cast turns a negative index into a huge one, so a single comparison catches both ends:
    // -1 becomes 4294967295.
    if (static_cast<size_t>(static_cast<uint32_t>(ct_index)) >= m_ct_to_super_ct_mapper.size())
        RTM_INTERNAL_ERROR("ct_index = %d size = %ld", ct_index, static_cast<long>(m_ct_to_super_ct_mapper.size()));
    return static_cast<int>(m_ct_to_super_ct_mapper[static_cast<uint32_t>(ct_index)]);
}

std::pair<int32_t, int32_t> RTM_DOMAIN_MGR::get_stored_pair(int ct_index) const
{
    RTM_CHECK_TEXT(static_cast<uint32_t>(ct_index) < m_reverse_ct_mapper.size(), "ct_index < m_reverse_ct_mapper.size()");
    return m_reverse_ct_mapper[static_cast<uint32_t>(ct_index)];
}

// Gives ports on the source side the id -2 so they differ from ports on the destination side: (-1,
// 3) becomes (-2, 3), while (3, -1) stays as it is.
std::pair<int32_t, int32_t> RTM_DOMAIN_MGR::get_domain_pair(int ct_index) const
{
    std::pair<int32_t, int32_t> domain_pair = get_stored_pair(ct_index);
    if (domain_pair.first < 0) {
        RTM_ASSERT(domain_pair.first == -1);
        domain_pair.first = -2;
    }
    if (domain_pair.second < 0)
        RTM_ASSERT(domain_pair.second == -1);
    return domain_pair;
}

CT_ID RTM_DOMAIN_MGR::get_parent_ct(int ct_index) const
{
    RTM_CHECK_TEXT(static_cast<uint32_t>(ct_index) < m_ct_to_parent_ct_mapper.size(),
                      "ct_index < m_ct_to_parent_ct_mapper.size()");
    return m_ct_to_parent_ct_mapper[static_cast<uint32_t>(ct_index)];
}

bool RTM_DOMAIN_MGR::is_cross_clock_transfer(int ct_index) const
{
    const auto p = get_stored_pair(ct_index);
    // A transfer that touches a port counts as crossing even when both ids are -1, which comparing
    // the two for equality would miss.
    return p.first < 0 || p.second < 0 || p.first != p.second;
}

// Does not grow the arrays, so both must already cover ct.
void RTM_DOMAIN_MGR::set_group(uint32_t ct, uint32_t root, uint32_t super_ct)
{
    m_ct_to_parent_ct_mapper[ct] = root;
    m_ct_to_super_ct_mapper[ct] = super_ct;
}

void rtm_domain_mgr_print_group(uint32_t ct, uint32_t super_ct)
{
    rtm_dbg_print("Map clk id %u to super clock transfer id %u", ct, super_ct);
}

void RTM_DOMAIN_MGR::print_clock_transfer_map() const
{
    rtm_dbg_print("Clock Transfer Map:");
    for (const auto &entry : m_ct_mapper) {
        const RTM_CT_KEY &k = entry.first;
        rtm_dbg_print("%u: %d (%s) --> %d (%s)", entry.second, k.m_src_clk,
                      get_clock_or_port_name(k.m_src_clk, true).c_str(), k.m_dst_clk,
                      get_clock_or_port_name(k.m_dst_clk, false).c_str());
    }
}

std::string RTM_DOMAIN_MGR::get_clock_transfer_name(int ct_index) const
{
    const auto p = get_stored_pair(ct_index);
    // The sign test sends a port-to-port pair to the second form, because get_clock_name asserts
    // on a negative id.
    if (p.first == p.second && p.first >= 0)
        return "Clock Domain " + get_clock_name(p.first);
    return "Transfer from " + get_clock_or_port_name(p.first, true) + " to " + get_clock_or_port_name(p.second, false);
}

// Joins the names of the member transfers in id order, separated by commas; a super id without
// members gives an empty string.
std::string RTM_DOMAIN_MGR::get_super_ct_name(int super_ct) const
{
    std::string name;
    for (uint32_t ct = 0; ct < m_ct_to_super_ct_mapper.size(); ++ct) {
        if (static_cast<int>(m_ct_to_super_ct_mapper[ct]) != super_ct)
            continue;
        if (!name.empty())
            name += ", ";
        name += get_clock_transfer_name(static_cast<int>(ct));
    }
    return name;
}

// Requires other to be strictly larger and asserts that it gives each pair of this registry the
// same id. What can return false is the grouping.
bool RTM_DOMAIN_MGR::is_compatible_prefix_of(const RTM_DOMAIN_MGR &other) const
{
    RTM_CHECK_TEXT(other.get_num_ct() > get_num_ct(), "other_domain_mgr.get_num_ct() > get_num_ct()");
    for (uint32_t this_ct_idx = 0; this_ct_idx < m_reverse_ct_mapper.size(); ++this_ct_idx) {
        const auto &p = m_reverse_ct_mapper[this_ct_idx];
        CT_ID other_ct_idx = 0;
        bool found = false;
        other.find_clock_transfer(p.first, p.second, other_ct_idx, found);
        RTM_ASSERT(found && other_ct_idx == this_ct_idx);
    }
    // One direction alone misses merged groups. If this registry has {0, 1} and {2} and the other
    // has {0, 1, 2} and {3}, the first group here stays together there, but the other's first
    // group is split here.
    return other.has_consistent_super_cts(*this) && has_consistent_super_cts(other);
}

// Checks that transfers sharing a super id here also share one in other. The super ids themselves
// may differ, and transfers beyond the shorter registry are ignored.
bool RTM_DOMAIN_MGR::has_consistent_super_cts(const RTM_DOMAIN_MGR &other) const
{
    const uint32_t num_ct = static_cast<uint32_t>(std::min(
        std::min(m_ct_to_super_ct_mapper.size(), other.m_ct_to_super_ct_mapper.size()),
        std::min(m_reverse_ct_mapper.size(), other.m_reverse_ct_mapper.size())));
    const uint32_t num_sct = std::min(m_num_superct, other.m_num_superct);
    std::vector<std::vector<uint32_t>> groups(num_sct);
    for (uint32_t ct = 0; ct < num_ct; ++ct) {
        const uint32_t sct = m_ct_to_super_ct_mapper[ct];
        // An id past the table (registries of unequal super-clock-transfer counts) cannot be compared.
        if (sct >= num_sct)
            return false;
        groups[sct].push_back(ct);
    }
    for (const auto &group : groups) {
        // A group of one cannot be split.
        if (group.size() < 2)
            continue;
        const uint32_t expected = other.m_ct_to_super_ct_mapper[group.front()];
        for (uint32_t ct : group) {
            if (other.m_ct_to_super_ct_mapper[ct] != expected)
                return false;
        }
    }
    return true;
}

// Expects this registry to be a prefix of other with equal ids. The added transfers join groups
// that exist here, and m_num_superct stays unchanged.
void RTM_DOMAIN_MGR::extend_from(const RTM_DOMAIN_MGR &other)
{
    const uint32_t old_count = static_cast<uint32_t>(get_num_ct());
    const uint32_t new_count = static_cast<uint32_t>(other.get_num_ct());
    // Grown before the loop, since get_parent_ct checks its index against the array and the loop
    // writes by index.
    m_ct_to_super_ct_mapper.resize(new_count, 0);
    m_ct_to_parent_ct_mapper.resize(new_count, 0);
    for (uint32_t other_ct_idx = old_count; other_ct_idx < new_count; ++other_ct_idx) {
        const auto p = other.get_stored_pair(static_cast<int>(other_ct_idx));
        bool found = false;
        const CT_ID this_ct_idx = get_or_add_clock_transfer(p.first, p.second, found);
        RTM_ASSERT(this_ct_idx == other_ct_idx);
        RTM_ASSERT(!found);
        const CT_ID other_parent = other.get_parent_ct(static_cast<int>(other_ct_idx));
        // The parent from other is mapped to its parent here. If transfer 5 has parent 2 in other
        // and 2 has parent 1 here, then 5 gets parent 1 and the super id of 1.
        const CT_ID parent = get_parent_ct(static_cast<int>(other_parent));
        m_ct_to_parent_ct_mapper[other_ct_idx] = parent;
        m_ct_to_super_ct_mapper[other_ct_idx] = m_ct_to_super_ct_mapper[parent];
    }
}

nlohmann::ordered_json RTM_DOMAIN_MGR::json_read_write() const
{
    nlohmann::ordered_json obj = nlohmann::ordered_json::object();
    obj["num_sct"] = m_num_superct;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto &entry : m_ct_mapper) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["src_clk_id"] = entry.first.m_src_clk;
        item["dst_clk_id"] = entry.first.m_dst_clk;
        item["ct"] = entry.second;
        // Needs the group arrays to cover each registered transfer; one without an entry ends in
        // an internal error.
        item["sct"] = get_super_ct(static_cast<int>(entry.second));
        list.push_back(std::move(item));
    }
    obj["ct_sct_list"] = std::move(list);
    return obj;
}

// Needs the timing clock utility to be available and a real clock id; ports go through
// get_clock_or_port_name.
std::string get_clock_name(int clk_id)
{
    const TDC_CLOCK_UTIL *clock_util = tdc_get_clock_util();
    RTM_ASSERT(clock_util);
    RTM_ASSERT(clk_id >= 0);
    std::string name;
    clock_util->get_clock_name(clk_id, name);
    return name;
}

std::string get_clock_or_port_name(int clk_id, bool is_source)
{
    if (clk_id >= 0)
        return get_clock_name(clk_id);
    // Of the negative ids just -1 is accepted, so the -2 that get_domain_pair returns must not be
    // passed in.
    RTM_ASSERT(clk_id == -1);
    return is_source ? "Top-level Input ports" : "Top-level Output ports";
}
