// One constraint of the retiming difference-constraint graph: the edge src -> dst of weight w
// states r(dst) - r(src) <= w for the retiming values r of two dual-graph nodes. Every constraint
// kind is this one record, told apart by its type; setup edges carry the slack that produced them
// and their (super) clock transfer, hold edges a slack value. Stored in pages by
// RTM_CONSTRAINT_GRAPH and read in place by the solvers and retimers.
#pragma once

#include <climits>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "h/ztl_hash_lite_sys.h"
#include "core/rtm_slack.h"

class RTM_DOMAIN_MGR;
class RBF_EDGE_INFO_MAP;

class RBF_EDGE
{
public:
    enum EDGE_TYPE : int8_t {
        BASIC = 0,
        SETUP = 1,
        HEURISTIC_SETUP = 2,
        ARCHITECTURAL = 3,
        STATIC_HOLD = 4,
        DYNAMIC_HOLD = 5,
        DONT_TOUCH = 6,
        BACKWARD = 7,
        FORWARD = 8,
        BOUNDED = 9,
        POWER_UP = 10,
        LATENCY = 11,
        VLAT_LIMIT = 12,
        EXCEPTION = 13,
        DISABLED = 14,
        RAM_RW_LATENCY_LIMIT = 15,
        TIED = 16,
        RESTRICT_SLOT_USE = 17,
        SYNCHRONIZER_FW_ONLY = 18,
        NUM_EDGE_TYPES = 19,
    };

    static const int16_t ALL_CLOCK_TRANSFERS;
    // Offset added to a weight to take its edge out of effect.
    static constexpr int32_t RELAXATION_OFFSET = 16383;
    static constexpr int32_t MAX_UNRELAXED_WEIGHT = 8191;
    static constexpr uint32_t MAX_DIVISOR = 0xffffff;
    // Slack value of non-timing edges (0x80000001).
    static constexpr int32_t NON_TIMING_SLACK_VALUE = -2147483647;

    // A never-used record.
    RBF_EDGE() = default;
    // Non-timing edge.
    RBF_EDGE(uint32_t src, uint32_t dst, int32_t weight, int32_t edge1, int32_t edge2, EDGE_TYPE type);
    static RBF_EDGE make_setup(uint32_t src, uint32_t dst, int32_t weight, const RTM_SLACK &slack, int32_t edge1,
                               int32_t edge2, int32_t super_ct, EDGE_TYPE type);
    static RBF_EDGE make_hold(uint32_t src, uint32_t dst, int32_t weight, int32_t slack_value, int32_t edge1,
                              int32_t edge2, int32_t super_ct, EDGE_TYPE type);

    static bool is_setup(int type) { return type == SETUP || type == HEURISTIC_SETUP; }
    static bool is_hold(int type) { return type == STATIC_HOLD || type == DYNAMIC_HOLD; }
    static bool is_short(int type)
    {
        return type == ARCHITECTURAL || type == STATIC_HOLD || type == DYNAMIC_HOLD || type == RESTRICT_SLOT_USE;
    }
    bool is_setup() const { return is_setup(get_type()); }
    bool is_hold() const { return is_hold(get_type()); }
    bool is_short() const { return is_short(get_type()); }
    bool is_timing() const { return is_setup() || is_hold(); }

    static const char *type_name(int type);
    static const char *type_color(int type);

    EDGE_TYPE get_type() const { return static_cast<EDGE_TYPE>(static_cast<int8_t>(m_divisor_and_type >> 24)); }
    void set_type(EDGE_TYPE type)
    {
        m_divisor_and_type = (m_divisor_and_type & MAX_DIVISOR) | (static_cast<uint32_t>(static_cast<uint8_t>(type)) << 24);
    }
    int32_t get_weight() const { return m_weight <= MAX_UNRELAXED_WEIGHT ? m_weight : m_weight - RELAXATION_OFFSET; }
    int16_t get_stored_weight() const { return m_weight; }
    void set_stored_weight(int32_t w);
    bool has_relaxed_weight() const { return m_weight > MAX_UNRELAXED_WEIGHT; }
    void relax_weight();
    int16_t get_super_ct() const { return m_super_ct; }
    uint32_t get_src_node_id() const { return m_src; }
    uint32_t get_dst_node_id() const { return m_dst; }
    int32_t get_edge1() const { return m_edge1; }
    int32_t get_edge2() const { return m_edge2; }
    int32_t get_id() const { return m_id; }
    int32_t get_debug_id() const { return m_id; }
    int32_t get_slack_value() const { return m_slack_value; }
    uint32_t get_slack_divisor() const { return m_divisor_and_type & MAX_DIVISOR; }
    // The setup slack as stored (value and 24-bit divisor).
    RTM_SLACK get_setup_slack() const
    {
        return RTM_SLACK(m_slack_value, static_cast<int32_t>(get_slack_divisor()));
    }
    void set_setup_slack(const RTM_SLACK &slack);
    // Replaces a clock-transfer id by its super clock transfer (ALL_CLOCK_TRANSFERS stays).
    void set_super_ct_to_parent(const RTM_DOMAIN_MGR &domain_mgr);
    // Weight update after a retiming r (indexed by dual-graph node id).
    void apply_retiming(const std::vector<int32_t> &r);

    bool operator==(const RBF_EDGE &b) const;
    bool operator<(const RBF_EDGE &b) const;

    void print(std::ostream &os, bool eol, const RBF_EDGE_INFO_MAP *edge_info = nullptr) const;
    std::string to_string() const;
    void print_dot(std::ostream &os) const;

    uint32_t m_src = UINT32_MAX;
    uint32_t m_dst = UINT32_MAX;
    int32_t m_edge1 = -1;
    int32_t m_edge2 = -1;
    int16_t m_weight = -1;
    int16_t m_super_ct = -1;
    int32_t m_id = -1;
    int32_t m_next_fanout = -1;
    int32_t m_next_fanin = -1;
    int32_t m_slack_value = 2147483647;
    uint32_t m_divisor_and_type = 1;

private:
    static uint32_t clamp_divisor(int32_t divisor);
    // The slack as a double for texts: value / divisor, or -2147483647.0 for a zero divisor field.
    double slack_ratio() const;
};

inline constexpr int16_t RBF_EDGE::ALL_CLOCK_TRANSFERS = -1;

// Per-edge information kept beside the records: empty, or the kind of an exception edge.
class RBF_EDGE_INFO
{
public:
    RBF_EDGE_INFO() = default;
    static RBF_EDGE_INFO make_exception(int32_t kind)
    {
        RBF_EDGE_INFO info;
        info.m_which = 1;
        info.m_exception_kind = kind;
        return info;
    }
    int which() const { return m_which; }
    int32_t get_exception_kind() const { return m_exception_kind; }
    std::string to_string() const;

private:
    int m_which = 0;
    int32_t m_exception_kind = 0;
};

// Edge id -> per-edge information (kept by the flow state, read by the constraint graph's printers).
class RBF_EDGE_INFO_MAP : public ZTL_HASH_LITE<uint32_t, RBF_EDGE_INFO>
{
};
