// The host's incremental-recompile operations: which kind of incremental recompile the compile
// flow is running. The compile flow sets the kind; libraries ask the static tests.
// RAPID_RECOMPILE_OP::is_post_route_fixup_flow is defined by the retiming engine (its exported
// incremental-recompile classes); the other members are defined here.
#pragma once

#include <cstdint>

class RAPID_RECOMPILE_OP
{
public:
    // Kinds of incremental recompile flow (0: a full compile, no incremental recompile).
    enum FLOW_KIND : int {
        FLOW_NONE = 0,
        FLOW_PLACE_FIXUP = 1,
        FLOW_PLACE_FIXUP_BSYN = 2,
        FLOW_HOLD_FIXUP = 3,
    };

    RAPID_RECOMPILE_OP() = default;
    explicit RAPID_RECOMPILE_OP(uint64_t word) : m_word(word) {}
    RAPID_RECOMPILE_OP(const RAPID_RECOMPILE_OP &) = default;
    // Copies the state word (defined by the engine).
    RAPID_RECOMPILE_OP &operator=(const RAPID_RECOMPILE_OP &other);
    uint64_t get_word() const { return m_word; }

    // The flow kind of this process (set by the compile flow).
    static void set_flow_kind(int kind);
    static int get_flow_kind();
    static bool is_recompile_place_fixup_flow();
    static bool is_recompile_place_fixup_bsyn();
    static bool is_recompile_hold_fixup_flow();
    // An incremental recompile the user asked for (any flow kind but FLOW_NONE).
    static bool is_user_rapid_recompile_flow();
    // Routing resources kept for routing registers: a user incremental recompile keeps the
    // resources its earlier routing gave to routing registers (set_routing_resource_for_hipis with
    // a value >= 0 keeps one, -1 frees it); outside such a flow every resource allows them.
    static void set_routing_resource_for_hipis(uint32_t gid, int value);
    static bool is_routing_resource_allowing_hipis(uint32_t gid);
    static void clear_routing_resources_for_hipis();
    // Any of the three fix-up flows above (defined by the engine).
    static bool is_post_route_fixup_flow();

private:
    uint64_t m_word = 0;
};
