// RTM_ZSF: the engine's reader of project settings and per-instance assignments. Built over the
// compiler facade wherever a component needs settings; the constructor reads every project-level
// setting once and prints it to the debug log, the getters answer per-instance questions (the
// instance's own assignment first, then the project level). With RTM_IGNORE_LOCAL_ACF the
// per-instance assignments are ignored, with a debug line saying so.
// Used by the engine object, the flow-state initialisation, the per-flow-mode option defaults,
// depopulation and repopulation, Fast Forward and the Tcl commands.
#pragma once

#include <cstdint>
#include <string>

#include "host/design/hdb/hdb_option_constants.h"

class CMP_FACADE;
class HDB_INSTANCE_NAME;
class HDB_OPTION;

class RTM_ZSF
{
public:
    RTM_ZSF(CMP_FACADE *facade, bool unit_test);

    // Project level: whether the setting exists (including a built-in default), and its value.
    bool get_project_bool_option(int id, bool &value) const;
    bool get_project_int_option(int id, int32_t &value) const;
    // Writes the value when the setting exists; true when it exists with a value other than 49.
    bool get_project_enum_option(int id, ACF_ENUM_VALUE_ENUM &value) const;

    // Per instance (the instance's option interface, possibly null): whether the instance carries
    // the setting, and its value.
    static bool get_instance_bool_option(const HDB_OPTION *instance, int id, bool &value);
    static bool get_instance_enum_option(const HDB_OPTION *instance, int id, ACF_ENUM_VALUE_ENUM &value);
    static bool get_instance_int_option(const HDB_OPTION *instance, int id, int32_t &value);
    static bool get_instance_string_option(const HDB_OPTION *instance, int id, std::string &value);

    bool get_add_pipelining(const HDB_OPTION *instance, int32_t &value, bool *is_default = nullptr) const;
    bool get_add_pipelining_max(const HDB_OPTION *instance, int32_t &value, bool *is_default = nullptr) const;
    bool get_asynch_clear(const HDB_OPTION *instance, ACF_ENUM_VALUE_ENUM &value, bool *is_default = nullptr) const;
    bool get_user_preserve(const HDB_OPTION *instance, ACF_ENUM_VALUE_ENUM &value, bool *is_default = nullptr) const;
    bool get_unregistered_dsp(const HDB_OPTION *instance) const;
    bool get_unregistered_ram(const HDB_OPTION *instance) const;
    bool is_fast_forward_on_hierarchy(const HDB_OPTION *instance) const;
    static bool is_duplicate_register(const HDB_OPTION *instance);
    static bool is_fractal_synthesis(const HDB_OPTION *instance);

    // The same questions for an instance name (its option interface in the facade's settings).
    bool get_instance_bool_option(const HDB_INSTANCE_NAME *name, int id, bool &value) const;
    bool get_instance_enum_option(const HDB_INSTANCE_NAME *name, int id, ACF_ENUM_VALUE_ENUM &value) const;
    bool get_instance_int_option(const HDB_INSTANCE_NAME *name, int id, int32_t &value) const;
    bool get_instance_string_option(const HDB_INSTANCE_NAME *name, int id, std::string &value) const;
    // Where the instance's assignment of the setting was made ("FILE:LINE" of a settings file), as
    // the settings record it; empty when they do not say or the instance has none.
    std::string get_instance_option_source(const HDB_INSTANCE_NAME *name, int id) const;
    bool get_add_pipelining(const HDB_INSTANCE_NAME *name, int32_t &value, bool *is_default = nullptr) const;
    bool get_add_pipelining_max(const HDB_INSTANCE_NAME *name, int32_t &value, bool *is_default = nullptr) const;
    bool get_asynch_clear(const HDB_INSTANCE_NAME *name, ACF_ENUM_VALUE_ENUM &value, bool *is_default = nullptr) const;
    bool get_user_preserve(const HDB_INSTANCE_NAME *name, ACF_ENUM_VALUE_ENUM &value, bool *is_default = nullptr) const;
    bool get_unregistered_dsp(const HDB_INSTANCE_NAME *name) const;
    bool get_unregistered_ram(const HDB_INSTANCE_NAME *name) const;
    bool is_fast_forward_on_hierarchy(const HDB_INSTANCE_NAME *name) const;
    bool is_duplicate_register(const HDB_INSTANCE_NAME *name) const;
    bool is_fractal_synthesis(const HDB_INSTANCE_NAME *name) const;

    CMP_FACADE *get_facade() const { return m_facade; }
    bool is_fast_forward_flow() const { return m_is_fast_forward_flow; }
    bool is_hipi_depopulation_enabled() const { return m_hipi_depopulation_enabled; }
    bool is_optimize_register_chains_aggressive() const { return m_optimize_register_chains_aggressive; }
    bool is_leim_hipi_depopulation_enabled() const { return m_leim_hipi_depopulation_enabled; }
    bool is_early_retiming_enabled() const { return m_early_retiming_enabled; }
    bool is_vexel_aware_optimize_timing_enabled() const { return m_vexel_aware_optimize_timing_enabled; }
    bool is_fast_forward_emulate_enabled() const { return m_fast_forward_emulate_enabled; }
    bool get_emulate_all() const { return m_emulate_all; }
    int32_t get_setting_1230() const { return m_setting_1230; }
    ACF_ENUM_VALUE_ENUM get_false_path() const { return m_false_path; }
    bool is_false_path_set() const { return m_false_path_set; }
    bool get_allow_power_up_dont_care() const { return m_allow_power_up_dont_care; }
    bool get_enable_formal_verification() const { return m_enable_formal_verification; }
    bool get_multi_corner_timing() const { return m_multi_corner_timing; }
    bool get_optimize_hold_timing() const { return m_optimize_hold_timing; }
    bool get_high_performance_effort() const { return m_high_performance_effort; }
    bool get_retime_dsps() const { return m_retime_dsps; }
    bool get_retime_rams() const { return m_retime_rams; }
    bool get_enable_no_hipi_initialization_flow() const { return m_enable_no_hipi_initialization_flow; }
    bool get_enable_add_pipelining() const { return m_enable_add_pipelining; }
    bool is_unit_test_mode() const { return m_unit_test_mode; }

    CMP_FACADE *m_facade;
    bool m_is_fast_forward_flow = false;
    bool m_hipi_depopulation_enabled = false;
    bool m_optimize_register_chains_aggressive = false;
    bool m_leim_hipi_depopulation_enabled = false;
    bool m_early_retiming_enabled = false;
    bool m_vexel_aware_optimize_timing_enabled = false;
    bool m_fast_forward_emulate_enabled = false;
    bool m_emulate_all = false;
    int32_t m_add_pipelining = -1;
    bool m_add_pipelining_set = false;
    int32_t m_add_pipelining_max = -1;
    bool m_add_pipelining_max_set = false;
    int32_t m_setting_1230 = 2147483647;
    ACF_ENUM_VALUE_ENUM m_asynch_clear = ACF_ENUM_NOT_SET;
    bool m_asynch_clear_set = false;
    ACF_ENUM_VALUE_ENUM m_user_preserve = ACF_ENUM_NOT_SET;
    bool m_user_preserve_set = false;
    ACF_ENUM_VALUE_ENUM m_false_path = ACF_ENUM_NOT_SET;
    bool m_false_path_set = false;
    bool m_unregistered_dsps = false;
    bool m_unregistered_rams = false;
    bool m_allow_power_up_dont_care = false;
    bool m_enable_formal_verification = false;
    bool m_multi_corner_timing = false;
    bool m_optimize_hold_timing = false;
    bool m_high_performance_effort = false;
    bool m_retime_dsps = false;
    bool m_retime_rams = false;
    bool m_enable_no_hipi_initialization_flow = false;
    bool m_enable_add_pipelining = false;
    bool m_unit_test_mode;

private:
    const HDB_OPTION *option_of(const HDB_INSTANCE_NAME *name) const;
    // The integer setting id of the instance (the project value, then -1 as the emulate-all default).
    bool get_ffc_int(const HDB_OPTION *instance, int id, const char *label, int32_t member, bool member_set,
                     int32_t &value, bool *is_default) const;
    bool get_ffc_enum(const HDB_OPTION *instance, int emulate_id, int ffc_id, const char *label,
                      ACF_ENUM_VALUE_ENUM member, bool member_set, bool allow_default, ACF_ENUM_VALUE_ENUM &value,
                      bool *is_default) const;
};
