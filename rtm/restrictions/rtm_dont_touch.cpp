// Don't-touch entries: reasons, groups, merging and texts.
#include "restrictions/rtm_dont_touch.h"

#include <algorithm>

#include "host/support/gen/stl_sprintf.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "graphs/rtm_domain_mgr.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_netlist_paths.h"

namespace {

// Bounds match the results of amm_type_to_dont_touch_type, 1 to 17. add_reason lets this range
// onto an entry of any group.
bool is_atom_modification_reason(int type) { return type >= 1 && type <= 17; }

// Absent names order before present ones; present names compare byte-wise.
int compare_names(const std::optional<std::string> &a, const std::optional<std::string> &b)
{
    // With a name missing, the result is the difference of the two presence flags: absent against
    // present gives 0 - 1 = -1, the reverse gives 1, and two absent names give 0, so they count as
    // equal.
    if (!a || !b)
        return static_cast<int>(a.has_value()) - static_cast<int>(b.has_value());
    return a->compare(*b);
}

// The id goes to the domain manager as it is, so callers must range-check it first; to_string does
// so against get_num_ct() before both of its calls.
std::string ct_clock_text(const RTM_DOMAIN_MGR &domain_mgr, int ct)
{
    const auto pair = domain_mgr.get_stored_pair(ct);
    return stl_sprintf("[%s ---> %s]", get_clock_or_port_name(pair.first, true).c_str(),
                       get_clock_or_port_name(pair.second, false).c_str());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// RTM_DT_REQUIREMENT

RTM_DT_REQUIREMENT::RTM_DT_REQUIREMENT(RNL_EDGE edge, int32_t req, const RTM_HIPI_SLOT_MGR &slot_mgr) : m_req(req)
{
    const RTM_RNL_NETLIST *view = slot_mgr.get_rnl_netlist();
    RTM_ASSERT(view != nullptr);
    RTM_ASSERT(!edge.is_null());
    const RNL_NODE src = view->get_src_node(edge);
    const RNL_NODE dst = view->get_dst_node(edge);
    RTM_ASSERT(!src.is_null() && !dst.is_null());
    const bool src_is_reg = src.is_keeper();
    const bool dst_is_reg = dst.is_keeper();
    // The two conditions together keep at least one name: register to register stores both,
    // register to non-register only the source, non-register to register only the destination, and
    // neither being a register stores both again.
    if (src_is_reg || !dst_is_reg)
        m_src_name = rtm_get_rnl_node_short_name(src, &slot_mgr, false);
    if (dst_is_reg || !src_is_reg)
        m_dst_name = rtm_get_rnl_node_short_name(dst, &slot_mgr, false);
}

std::string RTM_DT_REQUIREMENT::to_string() const
{
    // An absent name prints as nothing, so requirement 250 from "a" to an unnamed destination
    // reads "(250) a -> ".
    return stl_sprintf("(%d) %s -> %s", m_req, get_src_name().c_str(), get_dst_name().c_str());
}

void RTM_DT_REQUIREMENT::swap(RTM_DT_REQUIREMENT &other)
{
    m_src_name.swap(other.m_src_name);
    m_dst_name.swap(other.m_dst_name);
    std::swap(m_req, other.m_req);
}

bool operator<(const RTM_DT_REQUIREMENT &a, const RTM_DT_REQUIREMENT &b)
{
    if (a.m_req != b.m_req)
        return a.m_req < b.m_req;
    // A non-zero result settles the order here; only equal source names, or two absent ones, fall
    // through to the destination.
    if (const int c = compare_names(a.m_src_name, b.m_src_name))
        return c < 0;
    return compare_names(a.m_dst_name, b.m_dst_name) < 0;
}

// ---------------------------------------------------------------------------------------------
// RTM_DONT_TOUCH

RTM_DONT_TOUCH::RTM_DONT_TOUCH(int type, int hipi_slot_id)
{
    m_hipi_slot_id = hipi_slot_id;
    // The result can be dropped: a new entry has no reasons yet, so add_reason can neither refuse
    // the type nor fail its group check. Only the range assertion still applies.
    add_reason(type);
}

RTM_DONT_TOUCH::RTM_DONT_TOUCH(int type, int hipi_slot_id, std::span<const uint32_t> cts)
{
    m_hipi_slot_id = hipi_slot_id;
    set_cts(cts);
    add_reason(type);
}

RTM_DONT_TOUCH::RTM_DONT_TOUCH(int type, RDG_NODE_ID rdg_node_id, CDB_ATOM_NODE *atom, std::span<const uint32_t> cts)
{
    m_rdg_node_id = rdg_node_id;
    m_atom = atom;
    set_cts(cts);
    add_reason(type);
}

RTM_DONT_TOUCH::RTM_DONT_TOUCH(int type, const TDB_NODE *tdb_node, std::span<const uint32_t> cts)
{
    RTM_ASSERT(tdb_node != nullptr);
    // Only the id is kept, not the node pointer, which is why to_string needs the timing netlist
    // to print the node's name.
    m_tdb_node_id = tdb_node->get_id();
    set_cts(cts);
    add_reason(type);
}

RTM_DONT_TOUCH::TYPE_GROUP RTM_DONT_TOUCH::get_type_group(int type, bool node_mode)
{
    // Guards the shift below, which is undefined for a negative count or one of 64 and more. Such
    // types fall into the slot group.
    if (type < 0 || type >= 64)
        return HIPI_SLOT_TYPE;
    const uint64_t bit = uint64_t(1) << type;
    if (bit & RDG_NODE_REASONS)
        return RDG_NODE_ID_TYPE;
    // Types 27, 28, 30 and 32 are the ones whose group depends on the mode; for example 30 gives
    // the timing-node group in node mode and the dual-graph group otherwise.
    if (bit & NODE_REASONS)
        return node_mode ? TDB_NODE_ID_TYPE : RDG_NODE_ID_TYPE;
    return HIPI_SLOT_TYPE;
}

RTM_DONT_TOUCH::TYPE_GROUP RTM_DONT_TOUCH::get_type_group_of_reasons(CUT_DEV_HIPI_DONT_TOUCH_REASONS reasons,
                                                                     bool node_mode)
{
    // Tests whole masks, so one matching bit decides for the set, and a dual-graph reason outranks
    // a node reason. An empty set, or one such as {3, 25}, gives the slot group.
    const uint64_t bits = reasons.to_ullong();
    if (bits & RDG_NODE_REASONS)
        return RDG_NODE_ID_TYPE;
    if (bits & NODE_REASONS)
        return node_mode ? TDB_NODE_ID_TYPE : RDG_NODE_ID_TYPE;
    return HIPI_SLOT_TYPE;
}

RTM_DONT_TOUCH::TYPE_GROUP RTM_DONT_TOUCH::get_type_group(bool node_mode) const
{
    // A stored node id outranks the reasons, so the mode matters only for entries without one. The
    // slot id is not consulted: such an entry is classed by its reasons alone.
    if (m_rdg_node_id != RDG_INVALID_NODE_ID)
        return RDG_NODE_ID_TYPE;
    if (m_tdb_node_id != TDB_ILLEGAL_ID)
        return TDB_NODE_ID_TYPE;
    return get_type_group_of_reasons(m_types, node_mode);
}

bool RTM_DONT_TOUCH::add_reason(int type)
{
    RTM_ASSERT(type >= 0 && type < RTM_DONT_TOUCH_NUM_REASONS);
    // Taken before the group check, and setting one twice is harmless, so these reasons never
    // cause a refusal in merge.
    if (is_atom_modification_reason(type)) {
        m_types.set(type);
        return true;
    }
    const TYPE_GROUP group = get_type_group(false);
    const TYPE_GROUP type_group = get_type_group(type, false);
    // Both groups are computed with node mode off, where a node reason counts as dual-graph. The
    // last alternative therefore lets a timing-node entry holding 27 also take 30: its own group
    // is timing-node while that of 30 comes out as dual-graph.
    RTM_CHECK_TEXT(m_types.none() || group == type_group ||
                       (group == TDB_NODE_ID_TYPE && type_group == RDG_NODE_ID_TYPE),
                   "m_types.none() || get_type_group() == get_type_group(type) || (get_type_group() == "
                   "TDB_NODE_ID_TYPE && get_type_group(type) == RDG_NODE_ID_TYPE)");
    switch (type) {
    // Both reasons of this pair use m_req_1, so an entry can hold just one of them. The same holds
    // for 27 and 28 below.
    case 25:
    case 26:
        if (m_types.test(25) || m_types.test(26))
            return false;
        break;
    case 27:
    case 28:
        if (m_types.test(27) || m_types.test(28))
            return false;
        break;
    // These refuse only their own repetition, so a slot entry with 29 can still take 31; their
    // payloads sit in separate members.
    case 29:
    case 30:
    case 31:
    case 32:
        if (m_types.test(type))
            return false;
        break;
    default:
        break;
    }
    m_types.set(type);
    return true;
}

bool RTM_DONT_TOUCH::merge(const RTM_DONT_TOUCH &other)
{
    // Reasons are added one by one, so some may already be set when a later one is refused. With
    // {25} here and {3, 26} in the other entry, 3 goes in, 26 is refused, and this copy brings the
    // set back to {25}.
    const CUT_DEV_HIPI_DONT_TOUCH_REASONS saved = m_types;
    bool all_added = true;
    for (int type = 0; type < RTM_DONT_TOUCH_NUM_REASONS; ++type)
        if (other.m_types.test(type) && !add_reason(type))
            all_added = false;
    if (!all_added) {
        m_types = saved;
        return false;
    }

    // Ids and payloads are folded only after all reasons were accepted, so a refusal leaves them
    // untouched. Each is adopted when missing here and must otherwise be absent or equal in the
    // other entry.
    if (m_rdg_node_id == RDG_INVALID_NODE_ID)
        m_rdg_node_id = other.m_rdg_node_id;
    else
        RTM_CHECK_TEXT(other.m_rdg_node_id == RDG_INVALID_NODE_ID || m_rdg_node_id == other.m_rdg_node_id,
                       "other.m_rdg_node_id == RDG_INVALID_NODE_ID || m_rdg_node_id == other.m_rdg_node_id");

    if (m_hipi_slot_id == RTM_HIPI_SLOT::INVALID_SLOT_ID)
        m_hipi_slot_id = other.m_hipi_slot_id;
    else
        RTM_CHECK_TEXT(other.m_hipi_slot_id == RTM_HIPI_SLOT::INVALID_SLOT_ID || m_hipi_slot_id == other.m_hipi_slot_id,
                       "other.m_hipi_slot_id == RTM_HIPI_SLOT::INVALID_SLOT_ID || m_hipi_slot_id == "
                       "other.m_hipi_slot_id");

    // Equality covers the number and both names, so the same requirement between differently named
    // registers counts as a conflict.
    if (!m_req_1.is_initialized())
        m_req_1 = other.m_req_1;
    else
        RTM_CHECK_TEXT(!other.m_req_1.is_initialized() || m_req_1 == other.m_req_1,
                       "!other.m_req_1.is_initialized() || m_req_1 == other.m_req_1");
    if (!m_req_2.is_initialized())
        m_req_2 = other.m_req_2;
    else
        RTM_CHECK_TEXT(!other.m_req_2.is_initialized() || m_req_2 == other.m_req_2,
                       "!other.m_req_2.is_initialized() || m_req_2 == other.m_req_2");

    if (!m_cross_clk_info.is_initialized())
        m_cross_clk_info = other.m_cross_clk_info;
    else
        RTM_CHECK_TEXT(!other.m_cross_clk_info.is_initialized() || m_cross_clk_info == other.m_cross_clk_info,
                       "!other.m_cross_clk_info.is_initialized() || m_cross_clk_info == other.m_cross_clk_info");

    // The lists are compared element by element, so the same transfers in another order count as a
    // conflict.
    if (m_multi_ct_list.empty())
        m_multi_ct_list = other.m_multi_ct_list;
    else
        RTM_CHECK_TEXT(other.m_multi_ct_list.empty() ||
                           std::equal(m_multi_ct_list.begin(), m_multi_ct_list.end(), other.m_multi_ct_list.begin(),
                                      other.m_multi_ct_list.end()),
                       "other.m_multi_ct_list.empty() || m_multi_ct_list == other.m_multi_ct_list");
    return true;
}

RDG_NODE_ID RTM_DONT_TOUCH::get_rdg_node_id() const
{
    // A slot entry passes this check and returns the invalid id, so callers must be ready for that
    // value.
    RTM_CHECK_TEXT(m_tdb_node_id == TDB_ILLEGAL_ID, "m_tdb_node_id == TDB_ILLEGAL_ID");
    return m_rdg_node_id;
}

int32_t RTM_DONT_TOUCH::get_tdb_node_id() const
{
    RTM_CHECK_TEXT(m_rdg_node_id == RDG_INVALID_NODE_ID, "m_rdg_node_id == RDG_INVALID_NODE_ID");
    return m_tdb_node_id;
}

std::string RTM_DONT_TOUCH::get_types_string_or_none() const
{
    return m_types.none() ? std::string("NONE") : get_types_string();
}

std::string RTM_DONT_TOUCH::to_string(const RTM_HIPI_SLOT_MGR *slot_mgr, const TDB_NETLIST *tdb,
                                      const RTM_DOMAIN_MGR *domain_mgr, bool node_mode) const
{
    std::string out;
    if (m_rdg_node_id != RDG_INVALID_NODE_ID) {
        out = stl_sprintf("rdg_node=%u: %s", static_cast<unsigned>(m_rdg_node_id), get_types_string().c_str());
    } else if (m_tdb_node_id != TDB_ILLEGAL_ID) {
        if (tdb) {
            // The stored id must still name a live node in the given netlist; a node that is gone
            // is an internal error.
            const TDB_NODE *node = tdb->get_live_node(m_tdb_node_id);
            RTM_CHECK_TEXT(node != nullptr, "node");
            out = stl_sprintf("tdb_node=%d [%s]: %s", m_tdb_node_id, tdb_node_name(node, tdb).c_str(),
                              get_types_string().c_str());
        } else {
            out = stl_sprintf("tdb_node=%d: %s", m_tdb_node_id, get_types_string().c_str());
        }
    } else {
        // Without a node id the entry must be a slot entry. Reasons that need a node, such as 33
        // or 30, stop here in either mode, before the slot lookup.
        RTM_CHECK_TEXT(get_type_group_of_reasons(m_types, node_mode) == HIPI_SLOT_TYPE,
                       "m_tdb_node_id != TDB_ILLEGAL_ID");
        // The slot manager is needed only on this path; node entries can be printed with a null
        // one.
        RTM_CHECK_TEXT(slot_mgr != nullptr, "slot_mgr");
        const RTM_HIPI_SLOT slot = slot_mgr->get_slot_from_slot_id(m_hipi_slot_id);
        const std::string name = tdb ? slot.get_detailed_string(*slot_mgr) : slot.get_string(*slot_mgr);
        out = stl_sprintf("%s: %s", name.c_str(), get_types_string().c_str());
    }

    // The chain prints one payload at most, requirements before the crossing transfer before the
    // transfer list. An entry with both 29 and 31 shows only its crossing transfer.
    if (m_types.test(25) || m_types.test(27)) {
        out += stl_sprintf(" [%s]", m_req_1.to_string().c_str());
    } else if (m_types.test(26) || m_types.test(28)) {
        out += stl_sprintf(" [%s ///// %s]", m_req_1.to_string().c_str(), m_req_2.to_string().c_str());
    } else if (m_types.test(29) || m_types.test(30)) {
        const char *cone = m_cross_clk_info.m_ct_on_fanout ? "fanout" : "fanin";
        const int ct = m_cross_clk_info.m_cross_ct_id;
        if (domain_mgr) {
            // The id is signed and starts at -1, so the lower bound also catches an entry whose
            // reason was set without its transfer.
            RTM_CHECK_TEXT(ct >= 0 && ct < domain_mgr->get_num_ct(),
                           "m_cross_clk_info.m_cross_ct_id < domain_mgr->get_num_ct()");
            out += " " + ct_clock_text(*domain_mgr, ct) + stl_sprintf(" found on its %s cone", cone);
        } else {
            out += stl_sprintf(" ct %d found on its %s cone", ct, cone);
        }
    } else if (m_types.test(31) || m_types.test(32)) {
        out += stl_sprintf(" # cts = %u -- ", m_multi_ct_list.size());
        // Without a domain manager the text ends after the count; the ids themselves are not
        // printed.
        if (domain_mgr)
            for (uint32_t ct : m_multi_ct_list) {
                RTM_CHECK_TEXT(ct < static_cast<uint32_t>(domain_mgr->get_num_ct()), "ct < domain_mgr->get_num_ct()");
                out += ct_clock_text(*domain_mgr, static_cast<int>(ct)) + " ";
            }
    }
    return out;
}

int amm_type_to_dont_touch_type(int amm_type)
{
    // Flags 4 and 39 and the fallback share reason 3, so a reason cannot be turned back into its
    // flag. Results stay within 1 to 17, which add_reason accepts on any entry.
    switch (amm_type) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 39: return 3;
    case 5: return 4;
    case 6: return 5;
    case 8: return 6;
    case 10: return 7;
    case 25: return 8;
    case 26: return 9;
    case 27: return 10;
    case 28: return 11;
    case 30: return 12;
    case 31: return 13;
    case 32: return 14;
    case 35: return 15;
    case 37: return 16;
    case 38: return 17;
    default:
        // A flag the table does not know still forbids the change: keep the register where it is
        // under the generic reason and go on.
        RTM_INTERNAL_WARNING("Unsupported AMM type: %d (kept as don't-touch reason 3)", amm_type);
        return 3;
    }
}
