// The host's incremental-recompile flow kind and its tests.
#include "host/rapid/rapid_recompile_op.h"

#include <atomic>

namespace {
// Holds one process-wide flow kind in an atomic that threads may set and read concurrently; each
// test loads it afresh and compares it with one kind, so successive tests may see different
// values.
std::atomic<int> s_flow_kind{RAPID_RECOMPILE_OP::FLOW_NONE};
} // namespace

void RAPID_RECOMPILE_OP::set_flow_kind(int kind) { s_flow_kind.store(kind); }
int RAPID_RECOMPILE_OP::get_flow_kind() { return s_flow_kind.load(); }
bool RAPID_RECOMPILE_OP::is_recompile_place_fixup_flow() { return get_flow_kind() == FLOW_PLACE_FIXUP; }
bool RAPID_RECOMPILE_OP::is_recompile_place_fixup_bsyn() { return get_flow_kind() == FLOW_PLACE_FIXUP_BSYN; }
bool RAPID_RECOMPILE_OP::is_recompile_hold_fixup_flow() { return get_flow_kind() == FLOW_HOLD_FIXUP; }
