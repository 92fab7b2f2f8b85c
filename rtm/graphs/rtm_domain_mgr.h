// The registry of clock transfers: every (source clock, destination clock) pair the timing
// analysis meets gets a dense id in order of first use (clock -1: the top-level ports), and after
// slack collection the transfers that meet on one register are grouped into super clock transfers,
// which the solvers handle one at a time. Owned by the timing analysis; read by the constraint
// graph, the slack fold (RTM_SUPER_CT_MAPPING), the solvers, the reports and the prediction.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "h/ztl_hash_lite_sys.h"
#include "core/rtm_assert.h"
#include "core/rtm_slack.h"

using CT_ID = uint32_t;
using SUPER_CT_ID = int16_t;
inline constexpr SUPER_CT_ID SUPER_CT_INVALID = -1;
inline constexpr SUPER_CT_ID SUPER_CT_MULTI = -2;

// Key of the transfer map: bucket (destination + source * 7) mod bucket count.
struct RTM_CT_KEY
{
    int32_t m_src_clk;
    int32_t m_dst_clk;
    bool operator==(const RTM_CT_KEY &o) const { return m_src_clk == o.m_src_clk && m_dst_clk == o.m_dst_clk; }
};

struct RTM_CT_KEY_OPS
{
    uint32_t hash(const RTM_CT_KEY &k) const
    {
        return static_cast<uint32_t>(k.m_dst_clk) + static_cast<uint32_t>(k.m_src_clk) * 7u;
    }
    bool equal(const RTM_CT_KEY &a, const RTM_CT_KEY &b) const { return a == b; }
};

class RTM_DOMAIN_MGR : public RTM_SUPER_CT_MAPPING
{
public:
    RTM_DOMAIN_MGR() = default;
    RTM_DOMAIN_MGR(const RTM_DOMAIN_MGR &other);
    RTM_DOMAIN_MGR &operator=(const RTM_DOMAIN_MGR &other);

    CT_ID get_or_add_clock_transfer(int32_t src_clk, int32_t dst_clk, bool &found);
    void find_clock_transfer(int32_t src_clk, int32_t dst_clk, CT_ID &ct, bool &found) const;

    int get_num_ct() const override { return static_cast<int>(m_ct_mapper.size()); }
    int get_num_superct() const override { return static_cast<int>(m_num_superct); }
    int get_super_ct(int ct_index) const override;

    // (source, destination); a stored source of -1 is returned as -2.
    std::pair<int32_t, int32_t> get_domain_pair(int ct_index) const;
    // The pair as stored.
    std::pair<int32_t, int32_t> get_stored_pair(int ct_index) const;
    // The representative clock transfer of the group of ct_index.
    CT_ID get_parent_ct(int ct_index) const;
    bool is_cross_clock_transfer(int ct_index) const;

    // Numbers the groups of a filled union-find over the ids 0 .. n-1 as super clock transfers.
    // UF needs find(id) -> root id.
    template <class UF>
    friend void assign_super_ct_ids(RTM_DOMAIN_MGR &domain_mgr, UF &union_find, uint32_t n);

    void print_clock_transfer_map() const;
    std::string get_clock_transfer_name(int ct_index) const;
    std::string get_super_ct_name(int super_ct) const;

    bool is_compatible_prefix_of(const RTM_DOMAIN_MGR &other) const;
    bool has_consistent_super_cts(const RTM_DOMAIN_MGR &other) const;
    void extend_from(const RTM_DOMAIN_MGR &other);

    nlohmann::ordered_json json_read_write() const;

private:
    void set_group(uint32_t ct, uint32_t root, uint32_t super_ct);

    ZTL_HASH_LITE<RTM_CT_KEY, CT_ID, RTM_CT_KEY_OPS> m_ct_mapper;
    std::vector<std::pair<int32_t, int32_t>> m_reverse_ct_mapper;
    std::vector<uint32_t> m_ct_to_super_ct_mapper;
    std::vector<uint32_t> m_ct_to_parent_ct_mapper;
    uint32_t m_num_superct = 0;
};

// Debug line of the grouping (one per clock transfer).
void rtm_domain_mgr_print_group(uint32_t ct, uint32_t super_ct);

template <class UF>
void assign_super_ct_ids(RTM_DOMAIN_MGR &domain_mgr, UF &union_find, uint32_t n)
{
    domain_mgr.m_ct_to_super_ct_mapper.assign(n, 0);
    domain_mgr.m_ct_to_parent_ct_mapper.assign(n, 0);
    std::vector<int64_t> root_to_super_ct(n, -1);
    uint32_t num_superct = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t root = static_cast<uint32_t>(union_find.find(i));
        RTM_ASSERT(root < n);
        if (root_to_super_ct[root] < 0)
            root_to_super_ct[root] = num_superct++;
        domain_mgr.set_group(i, root, static_cast<uint32_t>(root_to_super_ct[root]));
        rtm_domain_mgr_print_group(i, static_cast<uint32_t>(root_to_super_ct[root]));
    }
    domain_mgr.m_num_superct = num_superct;
}

// Display names of clocks through the host's clock utility.
std::string get_clock_name(int clk_id);
std::string get_clock_or_port_name(int clk_id, bool is_source);
