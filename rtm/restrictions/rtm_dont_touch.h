// Don't-touch entries: why one routing-register slot, one dual-graph node or one host timing node
// must not be retimed. An entry holds a 64-bit set of numbered reasons (0 to 58, the host's
// CUT_DEV_HIPI_DONT_TOUCH_REASONS), the masks Fast Forward and per-instance settings put over
// them, and the data some reasons carry: the conflicting timing requirements (25 to 28), the
// crossing clock transfer (29, 30) or the clock transfers that meet (31, 32).
//
// Reasons fall into three groups, and an entry belongs to one of them: dual-graph reasons (33, 34,
// 35, 42, 45, 46, 47, 49, 50, 52, 53, 54, 56) belong to dual-graph-node entries; node reasons (27,
// 28, 30, 32) to timing-node entries in node mode (the prediction and depopulation flows) and to
// dual-graph-node entries otherwise; every other reason to slot entries. Adding a reason of another
// group is an internal error; payload reasons are taken once (a second one is refused, not an
// error). The don't-touch manager stores one entry per key and merges later ones into it; the
// decision passes fill entries; constraint builders, Fast Forward and the reports read them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "h/ztl_tiny_vector_sys.h"
#include "host/design/cut/cut_dev_hipi_dont_touch_reasons.h"
#include "host/timing/tdb/tdb_defs.h"
#include "graphs/rtm_dual_graph.h"
#include "device/rtm_hipi_slot.h"
#include "netlist/rtm_rnl_netlist.h"
#include "core/rtm_slack.h"

class CDB_ATOM_NODE;
class RTM_DOMAIN_MGR;
class RTM_HIPI_SLOT_MGR;
class TDB_NETLIST;
class TDB_NODE;

// The reasons with a record of their own, by name.
namespace RTM_DONT_TOUCH_REASONS {
inline constexpr int MULTI_REQS_REG_1 = 25;        // end-point with several requirements; one in m_req_1
inline constexpr int MULTI_REQS_REG_2 = 26;        // the same with two in m_req_1 and m_req_2
inline constexpr int CROSS_CLK_TRANSFER_REG = 29;  // end-point of a cross-clock transfer
inline constexpr int MULTI_CLK_TRANSFERS_REG = 31; // end-point of several clock transfers
} // namespace RTM_DONT_TOUCH_REASONS

inline constexpr int RTM_DONT_TOUCH_NUM_REASONS = 59;

// A timing requirement (picoseconds) between two registers, either of which may be unnamed.
// Records order by requirement, then source name, then destination name (an absent name before
// any present one).
class RTM_DT_REQUIREMENT
{
public:
    // 0x80000001: the slack sentinel for "no value".
    static constexpr int32_t NO_REQUIREMENT = RTM_SLACK::s_illegal_value;

    RTM_DT_REQUIREMENT() = default;
    // From a retiming-netlist edge: the source's name when the source is a register site, the
    // destination's when the destination is, both otherwise (short hierarchical names).
    RTM_DT_REQUIREMENT(RNL_EDGE edge, int32_t req, const RTM_HIPI_SLOT_MGR &slot_mgr);
    RTM_DT_REQUIREMENT(std::optional<std::string> src_name, std::optional<std::string> dst_name, int32_t req)
        : m_src_name(std::move(src_name)), m_dst_name(std::move(dst_name)), m_req(req)
    {
    }

    bool is_initialized() const { return m_req != NO_REQUIREMENT; }
    // The name, or "" when absent.
    std::string get_src_name() const { return m_src_name.value_or(std::string()); }
    std::string get_dst_name() const { return m_dst_name.value_or(std::string()); }
    // "(req) src -> dst".
    std::string to_string() const;
    void swap(RTM_DT_REQUIREMENT &other);

    friend bool operator<(const RTM_DT_REQUIREMENT &a, const RTM_DT_REQUIREMENT &b);
    friend bool operator==(const RTM_DT_REQUIREMENT &a, const RTM_DT_REQUIREMENT &b) = default;

    std::optional<std::string> m_src_name;
    std::optional<std::string> m_dst_name;
    int32_t m_req = NO_REQUIREMENT;
};

inline void swap(RTM_DT_REQUIREMENT &a, RTM_DT_REQUIREMENT &b) { a.swap(b); }

// The clock transfer of a cross-clock reason and the cone (fan-out or fan-in) it was found on.
struct RTM_CROSS_CLK_INFO
{
    int32_t m_cross_ct_id = -1;
    bool m_ct_on_fanout = false;

    bool is_initialized() const { return m_cross_ct_id != -1; }
    friend bool operator==(const RTM_CROSS_CLK_INFO &a, const RTM_CROSS_CLK_INFO &b) = default;
};

class RTM_DONT_TOUCH
{
public:
    enum TYPE_GROUP
    {
        HIPI_SLOT_TYPE = 0,
        RDG_NODE_ID_TYPE = 1,
        TDB_NODE_ID_TYPE = 2,
    };
    // Reasons of dual-graph-node entries and node reasons.
    static constexpr uint64_t RDG_NODE_REASONS = 0x176e40e00000000ull;
    static constexpr uint64_t NODE_REASONS = 0x158000000ull;

    // The empty entry.
    RTM_DONT_TOUCH() = default;
    // A slot entry with one reason.
    RTM_DONT_TOUCH(int type, int hipi_slot_id);
    // A slot entry with one reason and its clock transfers.
    RTM_DONT_TOUCH(int type, int hipi_slot_id, std::span<const uint32_t> cts);
    // A dual-graph-node entry with one reason, its atom (or null) and its clock transfers.
    RTM_DONT_TOUCH(int type, RDG_NODE_ID rdg_node_id, CDB_ATOM_NODE *atom, std::span<const uint32_t> cts);
    // A timing-node entry with one reason and its clock transfers.
    RTM_DONT_TOUCH(int type, const TDB_NODE *tdb_node, std::span<const uint32_t> cts);

    // Sets one reason; false when a payload reason of the same kind is already set (nothing
    // changes then). A reason of another group than the entry's is an internal error.
    bool add_reason(int type);
    // Folds another entry of the same key into this one: its reasons, then the ids and payloads
    // this entry lacks. False, with this entry unchanged, when one of its reasons is refused;
    // conflicting ids or payloads are internal errors.
    bool merge(const RTM_DONT_TOUCH &other);

    TYPE_GROUP get_type_group(bool node_mode = false) const;
    static TYPE_GROUP get_type_group(int type, bool node_mode);
    static TYPE_GROUP get_type_group_of_reasons(CUT_DEV_HIPI_DONT_TOUCH_REASONS reasons, bool node_mode);

    // The dual-graph node id; an entry that also has a timing-node id is an internal error.
    RDG_NODE_ID get_rdg_node_id() const;
    // The timing-node id; an entry that also has a dual-graph node id is an internal error.
    int32_t get_tdb_node_id() const;
    int get_hipi_slot_id() const { return m_hipi_slot_id; }

    // Reasons without the relaxed and the ignored ones; the entry is don't-touch when any is left.
    CUT_DEV_HIPI_DONT_TOUCH_REASONS get_unmasked_types() const { return m_types & ~m_relaxed_mask & ~m_ignore_mask; }
    bool is_dont_touch() const { return get_unmasked_types().any(); }

    std::string get_types_string() const { return m_types.get_string(); }
    // The text of the reasons, or "NONE" for an entry without reasons.
    std::string get_types_string_or_none() const;
    // The entry's key (dual-graph node, timing node with its name when tdb is given, or the slot
    // named through slot_mgr, in detail when tdb is given), its reasons and the payload of its
    // first payload reason (clock names when domain_mgr is given).
    std::string to_string(const RTM_HIPI_SLOT_MGR *slot_mgr, const TDB_NETLIST *tdb, const RTM_DOMAIN_MGR *domain_mgr,
                          bool node_mode) const;

    CUT_DEV_HIPI_DONT_TOUCH_REASONS m_types;
    // Reasons Fast Forward relaxed on this entry.
    CUT_DEV_HIPI_DONT_TOUCH_REASONS m_relaxed_mask;
    // Reasons whose user directive a per-instance setting tells the retimer to ignore.
    CUT_DEV_HIPI_DONT_TOUCH_REASONS m_ignore_mask;
    // Reasons a per-instance setting says must never be masked (Fast Forward does not relax them).
    CUT_DEV_HIPI_DONT_TOUCH_REASONS m_keep_set;
    RDG_NODE_ID m_rdg_node_id = RDG_INVALID_NODE_ID;
    int32_t m_tdb_node_id = TDB_ILLEGAL_ID;
    int32_t m_hipi_slot_id = RTM_HIPI_SLOT::INVALID_SLOT_ID;
    CDB_ATOM_NODE *m_atom = nullptr;
    RTM_DT_REQUIREMENT m_req_1;
    RTM_DT_REQUIREMENT m_req_2;
    RTM_CROSS_CLK_INFO m_cross_clk_info;
    ZTL_TINY_VECTOR<uint32_t> m_multi_ct_list;

private:
    void set_cts(std::span<const uint32_t> cts) { m_multi_ct_list.append(cts.data(), cts.data() + cts.size()); }
};

// The don't-touch reason of an atom-modification flag type of the host (reasons 1 to 17); any
// other flag type gives a soft internal warning and reason 3.
int amm_type_to_dont_touch_type(int amm_type);
