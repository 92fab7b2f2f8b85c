// Device element tests of gids and the short labels of slots.
#include "device/rtm_device_element.h"

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "core/rtm_assert.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_misc.h"

namespace {

// Both kinds are single values lying in the gap between the DIM ranges 271-278 and 292-300, so no
// kind can match two tests. The slot label and the exported gid tests compare against the same
// constants and therefore agree.
constexpr DEV_ELEMENT_ENUM LIM_KIND = 279;
constexpr DEV_ELEMENT_ENUM LEIM_KIND = 282;

// Looks the die up afresh on each call, which leaves no state shared between parallel callers. The
// checks mean callers use the result without a null test of their own.
const DYGR_DIE_INFO *current_die_info()
{
    const DEV_DEVICE *dev_device = DMGR_UTILITY::get_current_device();
    RTM_CHECK_TEXT(dev_device != 0, "dev_device != 0");
    const DYGR_DIE_INFO *die_info = dev_device->get_die_info();
    RTM_CHECK_TEXT(die_info != NULL, "die_info != NULL");
    return die_info;
}

// Classifies an input term by its atom first and its port second, since a port number is tested
// here for flip-flops alone.
const char *iterm_label(const CDB_ATOM_ITERM *iterm)
{
    const CDB_ATOM_NODE *atom = iterm ? iterm->get_atom() : nullptr;
    if (atom == nullptr)
        return nullptr;
    const int port = iterm->get_port_type();
    if (atom->is_lcell_comb())
        return rtm_is_lcell_carry_iterm(iterm) ? "CARRY" : "LEIM";
    if (atom->is_ff()) {
        if (port == 8 || port == 30 || port == 33)
            return "CE/SC";
        // Port 6 by itself does not decide: the utility must also report the term as a synchronous
        // clear, otherwise it falls through to the general label.
        if (port == 6 && CUT_ATOM_UTIL::is_clear_iterm_sclear(iterm))
            return "CE/SC";
    }
    // Catches the remaining flip-flop ports and atoms that are neither logic cell nor flip-flop. A
    // flip-flop term on port 20, for example, ends here.
    return "LEIM";
}

const char *re_label(DEV_GLOBAL_ID gid)
{
    // Must precede the kind lookup, which raises an internal error when no kind is found. Two
    // question marks mean no gid; the single one below means a gid of another kind.
    if (gid == DEV_ILLEGAL_GLOBAL_ID)
        return "RE??";
    const DEV_ELEMENT_ENUM kind = rtm_get_gid_element_enum(gid);
    if (rtm_is_dim_element(kind))
        return "DIM";
    if (kind == LIM_KIND)
        return "LIM";
    if (kind == LEIM_KIND)
        return "LEIM";
    return "RE?";
}

} // namespace

DEV_ELEMENT_ENUM rtm_get_gid_element_enum(DEV_GLOBAL_ID gid)
{
    const DYGR_DIE_INFO *die_info = current_die_info();
    // The cache pointer is taken and used within one expression, so the holder returned by the
    // peek outlives the call.
    const DEV_ELEMENT_ENUM dev_enum = dygr_get_element_enum(gid, die_info, die_info->peek_shared_route_cache().get());
    RTM_CHECK_TEXT(dev_enum != DEV_ELEMENT_INVALID, "dev_enum != DEV_ELEMENT_INVALID");
    return dev_enum;
}

bool rtm_is_dim_element(DEV_ELEMENT_ENUM kind)
{
    // Both ranges are inclusive: 278 passes, while 279 fails both ranges and the single values.
    return (kind >= 271 && kind <= 278) || (kind >= 292 && kind <= 300) || kind == 1112 || kind == 1637 ||
           kind == 1638;
}

bool rtm_is_dim_gid(DEV_GLOBAL_ID gid) { return rtm_is_dim_element(rtm_get_gid_element_enum(gid)); }
bool rtm_is_lim_gid(DEV_GLOBAL_ID gid) { return rtm_get_gid_element_enum(gid) == LIM_KIND; }
bool rtm_is_leim_gid(DEV_GLOBAL_ID gid) { return rtm_get_gid_element_enum(gid) == LEIM_KIND; }

bool rtm_gid_route_element_index_is_133(DEV_GLOBAL_ID gid)
{
    const DEV_DEVICE *dev_device = DMGR_UTILITY::get_current_device();
    RTM_CHECK_TEXT(dev_device != 0, "dev_device != 0");
    const DYGR_DIE_INFO *die_info = dev_device->get_die_info();
    RTM_CHECK_TEXT(die_info != nullptr, "die_info");
    const DYGR_ROUTE_INFO *route_info = die_info->get_route_info();
    RTM_CHECK_TEXT(route_info != nullptr, "route_info");
    const DYGR_ROUTE_ELEMENT *route_element = route_info->get_route_element(gid);
    RTM_CHECK_TEXT(route_element != nullptr, "route_element");
    // Another index is an ordinary false, returned before the description is requested.
    if (route_element->get_index() != 133)
        return false;
    DYGR_ELEMENT_DESC desc;
    const bool success =
        route_info->get_element_description(route_element->get_element_enum(), route_element->get_index(), desc);
    // From here a missing description is an internal error, not a false result; the description's
    // contents do not affect the answer.
    RTM_CHECK_TEXT(success, "success");
    return true;
}

const char *rtm_get_slot_label(const RTM_HIPI_SLOT_MGR &slot_mgr, RNL_NODE node)
{
    const int type = slot_mgr.get_node_type(node);
    switch (type) {
    case RTM_NODE_TYPE_UNKNOWN: return nullptr;
    case RTM_NODE_TYPE_FF: return "FF";
    // Term and routing nodes need a keeper slot to reach their term or gid; the other types are
    // labelled from the node type alone.
    case RTM_NODE_TYPE_ITERM: return iterm_label(RTM_HIPI_SLOT::make_keeper_slot(node, slot_mgr).get_iterm(slot_mgr));
    case RTM_NODE_TYPE_RE: return re_label(RTM_HIPI_SLOT::make_keeper_slot(node, slot_mgr).get_gid());
    case RTM_NODE_TYPE_BURIED: return "BURIED";
    case RTM_NODE_TYPE_LATCH: return "LATCH";
    case RTM_NODE_TYPE_I_TERMINAL: return "ITERM_TERM";
    case RTM_NODE_TYPE_O_TERMINAL: return "OTERM_TERM";
    case RTM_NODE_TYPE_B_TERMINAL: return "BURIED_TERM";
    default: RTM_INTERNAL_ERROR("type: %d", type); return nullptr;
    }
}
