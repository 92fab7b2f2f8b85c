// Lower-case developer switches read once when the library loads, and the small static tables of
// the engine. Unlike the engine options they are not registered, not refreshed when a flow starts,
// not settable through rtm_cfg and not listed under "INIs set:". Each constant is named exactly
// like its INI key. Used by the engine flow, the clock map, node capacity, the delay model, the
// mismatch repair, slot conversion and the don't-touch manager.
#pragma once

#include <cstdint>

namespace RTM_INI {

// Engine flow: solution file.
extern const bool rtm_read_solution_from_file;
extern const bool rtm_write_solution_to_file;
// Prediction and netlist utilities.
extern const int32_t tdb_global_hold_reduction;
// Clock map.
extern const bool rtm_clock_map_fill_in_vec;
extern const bool rtm_clock_map_no_default;
// Routing-register slots and the atom write-back.
extern const bool hipi_marked_always_placeholder;
// Node capacity.
extern const bool rtm_early_rtm_disable_ff_iterms;
extern const bool rtm_clock_enable_is_hipi;
extern const bool rtm_d_input_is_hipi;
extern const bool rtm_d_input_might_be_hipi;
extern const bool rtm_hipi_a_b_on_leim;
extern const bool rtm_lutram_input_is_hipi;
extern const bool rtm_no_iterm_on_multi_input_adder;
extern const bool rtm_ram_input_is_hipi;
// Delay model.
extern const bool rtm_delay_model_old_delays;
// Mismatch repair.
extern const bool rtm_dt_not_tie;
// Slot conversion (both variants).
extern const bool force_repop_ea; // "fdrgn_force_repop_ea" and "pti_new_repop_ea" both on
extern const bool pti_disable_cross_sector_hipi_carry;
extern const bool pti_disable_hipi_carry;
extern const bool pti_disable_hipi_ena;
extern const bool pti_disable_hipi_sclr;
extern const bool pti_disable_lutram_hipi_ena;
extern const bool pti_disable_lutram_hipi_sclr;
extern const bool pti_hipi_add_res_check_skip_on_iterm_re_hop_id;
extern const bool pti_hipi_skip_cut_edges;
extern const bool pti_hipi_skip_nodes_with_more_than_one_fanin;
// Any of the pti_disable_* restrictions is on.
extern const bool pti_any_hipi_restriction;
// Slot conversion, retiming-netlist variant.
extern const bool rtm_hipi_set_cut_flags_only_on_iterm_edge;
extern const bool rtm_hipi_set_scc_flags_only_on_iterm_edge;
// Slot conversion, timing-netlist variant.
extern const bool pti_hipi_set_flags_only_on_iterm_edge;
extern const bool pti_hipi_enable_debug;
extern const int32_t pti_re_insertion_delay;
extern const bool tdb_debug_memory;
// Conversion of slots back into registers or wires.
extern const bool a2t_hipi_check_clock_verbose;
extern const bool rtm_apply_clock_delays_in_retimer;
extern const bool rtm_skip_clock_re;
extern const bool workaround_case_339560;

} // namespace RTM_INI

namespace RTM_STATIC {

// Don't-touch reason masks (bit i = reason i): B is applied to a node's reasons by default, C when
// the run asks for it and in the Fast Forward loop.
constexpr uint64_t DONT_TOUCH_MASK_B = ~((uint64_t{1} << 20) | (uint64_t{1} << 54));
constexpr uint64_t DONT_TOUCH_MASK_C = ~((uint64_t{1} << 1) | (uint64_t{1} << 2) | (uint64_t{1} << 20) |
                                         (uint64_t{1} << 41) | (uint64_t{1} << 54));
// Input-port types of clocks: an inverted input of one of these makes a node don't-touch when
// RTM_INVERTED_CLOCK_IS_DONT_TOUCH is on.
constexpr int CLOCK_INPUT_PORT_TYPES[] = {7, 35, 36};
// Id lists of the report's compiler-settings panel (one of the first two by report mode, with the third).
constexpr int SETTINGS_PANEL_IDS_A[] = {6150};
constexpr int SETTINGS_PANEL_IDS_B[] = {6151};
constexpr int SETTINGS_PANEL_KINDS[] = {3};

// Count nouns of the recommendation classification schemes: " (%d %s)", singular for a count of 1.
struct COUNT_NOUN
{
    const char *plural;
    const char *singular;
};
constexpr COUNT_NOUN NOUN_DOMAIN = {"Domains", "Domain"};
constexpr COUNT_NOUN NOUN_ENTITY = {"Entities", "Entity"};
constexpr COUNT_NOUN NOUN_INSTANCE = {"Instances", "Instance"};
constexpr COUNT_NOUN NOUN_REGISTER = {"Registers", "Register"};
constexpr COUNT_NOUN NOUN_OPTIMIZATION_GROUP = {"Optimization Groups", "Optimization Group"};
constexpr COUNT_NOUN NOUN_TYPE = {"", ""};

} // namespace RTM_STATIC
