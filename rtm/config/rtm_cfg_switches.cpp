// The lower-case switches, each read once from the INI settings during static initialisation.
#include "config/rtm_cfg_switches.h"

#include "host/support/cfg/cfg.h"

namespace RTM_INI {

// Defines the switch constants by asking the INI settings for each key while static initialisation
// runs. The values are fixed from then on, so a later change of a setting does not reach them.
// Within this file they are set from top to bottom, which matters where one constant is computed
// from others. Static initialisers in other source files have no guaranteed order with these and
// could still see zero or false. The header must stay included: its extern declarations give these
// const objects external linkage.
const bool rtm_read_solution_from_file = cfg_is_on("rtm_read_solution_from_file", false);
const bool rtm_write_solution_to_file = cfg_is_on("rtm_write_solution_to_file", false);
// Stored as cfg_get_int_value returns it, with no range check here.
const int32_t tdb_global_hold_reduction = cfg_get_int_value("tdb_global_hold_reduction", 0);
const bool rtm_clock_map_fill_in_vec = cfg_is_on("rtm_clock_map_fill_in_vec", true);
const bool rtm_clock_map_no_default = cfg_is_on("rtm_clock_map_no_default", true);
const bool hipi_marked_always_placeholder = cfg_is_on("hipi_marked_always_placeholder", false);
const bool rtm_early_rtm_disable_ff_iterms = cfg_is_on("rtm_early_rtm_disable_ff_iterms", false);
const bool rtm_clock_enable_is_hipi = cfg_is_on("rtm_clock_enable_is_hipi", true);
const bool rtm_d_input_is_hipi = cfg_is_on("rtm_d_input_is_hipi", false);
// Read independently of rtm_d_input_is_hipi; nothing here stops both from being on.
const bool rtm_d_input_might_be_hipi = cfg_is_on("rtm_d_input_might_be_hipi", true);
const bool rtm_hipi_a_b_on_leim = cfg_is_on("rtm_hipi_a_b_on_leim", true);
const bool rtm_lutram_input_is_hipi = cfg_is_on("rtm_lutram_input_is_hipi", false);
const bool rtm_no_iterm_on_multi_input_adder = cfg_is_on("rtm_no_iterm_on_multi_input_adder", false);
const bool rtm_ram_input_is_hipi = cfg_is_on("rtm_ram_input_is_hipi", false);
const bool rtm_delay_model_old_delays = cfg_is_on("rtm_delay_model_old_delays", false);
const bool rtm_dt_not_tie = cfg_is_on("rtm_dt_not_tie", false);
// The second key is read only when the first is on.
const bool force_repop_ea = cfg_is_on("fdrgn_force_repop_ea", true) && cfg_is_on("pti_new_repop_ea", true);
const bool pti_disable_cross_sector_hipi_carry = cfg_is_on("pti_disable_cross_sector_hipi_carry", true);
const bool pti_disable_hipi_carry = cfg_is_on("pti_disable_hipi_carry", false);
const bool pti_disable_hipi_ena = cfg_is_on("pti_disable_hipi_ena", false);
const bool pti_disable_hipi_sclr = cfg_is_on("pti_disable_hipi_sclr", false);
const bool pti_disable_lutram_hipi_ena = cfg_is_on("pti_disable_lutram_hipi_ena", false);
const bool pti_disable_lutram_hipi_sclr = cfg_is_on("pti_disable_lutram_hipi_sclr", false);
const bool pti_hipi_add_res_check_skip_on_iterm_re_hop_id =
    cfg_is_on("pti_hipi_add_res_check_skip_on_iterm_re_hop_id", true);
const bool pti_hipi_skip_cut_edges = cfg_is_on("pti_hipi_skip_cut_edges", false);
const bool pti_hipi_skip_nodes_with_more_than_one_fanin = cfg_is_on("pti_hipi_skip_nodes_with_more_than_one_fanin", false);
// Must stay below the six constants it combines: placed above them it would read them before they
// are set, as false. One restriction is enough, so the cross-sector switch alone turns it on. A
// new pti_disable_* switch has to be added to this expression by hand.
const bool pti_any_hipi_restriction = pti_disable_hipi_carry || pti_disable_hipi_sclr || pti_disable_hipi_ena ||
                                      pti_disable_lutram_hipi_sclr || pti_disable_lutram_hipi_ena ||
                                      pti_disable_cross_sector_hipi_carry;
const bool rtm_hipi_set_cut_flags_only_on_iterm_edge = cfg_is_on("rtm_hipi_set_cut_flags_only_on_iterm_edge", true);
const bool rtm_hipi_set_scc_flags_only_on_iterm_edge = cfg_is_on("rtm_hipi_set_scc_flags_only_on_iterm_edge", false);
const bool pti_hipi_set_flags_only_on_iterm_edge = cfg_is_on("pti_hipi_set_flags_only_on_iterm_edge", true);
const bool pti_hipi_enable_debug = cfg_is_on("pti_hipi_enable_debug", false);
// A plain number like tdb_global_hold_reduction, also taken without a range check.
const int32_t pti_re_insertion_delay = cfg_get_int_value("pti_re_insertion_delay", 500);
const bool tdb_debug_memory = cfg_is_on("tdb_debug_memory", false);
const bool a2t_hipi_check_clock_verbose = cfg_is_on("a2t_hipi_check_clock_verbose", false);
const bool rtm_apply_clock_delays_in_retimer = cfg_is_on("rtm_apply_clock_delays_in_retimer", true);
const bool rtm_skip_clock_re = cfg_is_on("rtm_skip_clock_re", false);
const bool workaround_case_339560 = cfg_is_on("workaround_case_339560", true);

} // namespace RTM_INI
