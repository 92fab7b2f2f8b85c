// The host's incremental-recompile flow kind and its tests.
#include <mutex>
#include <set>

#include "host/flow/rapid/rapid_recompile_op.h"

#include <atomic>

namespace {
// Holds the flow kind as one atomic for the whole process, so the static tests read it without a
// lock, and a set of resource ids behind a mutex. The kind decides whether the set is consulted:
// under FLOW_NONE it is ignored, though its entries stay until they are erased or cleared.
std::atomic<int> s_flow_kind{RAPID_RECOMPILE_OP::FLOW_NONE};
} // namespace

void RAPID_RECOMPILE_OP::set_flow_kind(int kind) { s_flow_kind.store(kind); }
int RAPID_RECOMPILE_OP::get_flow_kind() { return s_flow_kind.load(); }
bool RAPID_RECOMPILE_OP::is_recompile_place_fixup_flow() { return get_flow_kind() == FLOW_PLACE_FIXUP; }
bool RAPID_RECOMPILE_OP::is_recompile_place_fixup_bsyn() { return get_flow_kind() == FLOW_PLACE_FIXUP_BSYN; }
bool RAPID_RECOMPILE_OP::is_recompile_hold_fixup_flow() { return get_flow_kind() == FLOW_HOLD_FIXUP; }

namespace {

std::mutex s_hipi_resources_lock;
std::set<uint32_t> s_hipi_resources;

} // namespace

bool RAPID_RECOMPILE_OP::is_user_rapid_recompile_flow() { return get_flow_kind() != FLOW_NONE; }

void RAPID_RECOMPILE_OP::set_routing_resource_for_hipis(uint32_t gid, int value)
{
    std::lock_guard<std::mutex> lock(s_hipi_resources_lock);
    if (value >= 0)
        s_hipi_resources.insert(gid);
    else
        s_hipi_resources.erase(gid);
}

bool RAPID_RECOMPILE_OP::is_routing_resource_allowing_hipis(uint32_t gid)
{
    // Tested before the lock is taken, so a full compile pays for no locking; in a user flow an
    // empty set refuses every gid.
    if (!is_user_rapid_recompile_flow())
        return true;
    std::lock_guard<std::mutex> lock(s_hipi_resources_lock);
    return s_hipi_resources.count(gid) != 0;
}

void RAPID_RECOMPILE_OP::clear_routing_resources_for_hipis()
{
    std::lock_guard<std::mutex> lock(s_hipi_resources_lock);
    s_hipi_resources.clear();
}
