// RTM_ZSF: reading the project settings once, and the per-instance getters.
#include "config/rtm_zsf.h"

#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/design/cut/cut_dev_hipi_util.h"
#include "host/design/hdb/hdb_option.h"
#include "core/rtm_assert.h"
#include "config/rtm_cfg.h"
#include "config/rtm_cfg_host.h"
#include "core/rtm_dbg.h"

namespace {

// Reads the project-wide settings once, in the constructor, and then answers questions about
// single instances from an instance's own assignment combined with those stored values. The
// fast-forward and emulation flags are set first, because they decide which settings are read and
// which getters answer at all. For the fast-forward integers and enums a local assignment comes
// first, then the project value if one was set, then a default when everything is emulated. The
// overloads taking an instance name turn it into its option interface through option_of and
// forward to the overloads that do the work.
char yn(bool b)
{
    return b ? 'Y' : 'N';
}

// Does not test for null. The callers get here only after a lookup on the same instance has found
// an assignment.
const char *instance_path(const HDB_OPTION *instance)
{
    return instance->get_target().c_str();
}

} // namespace

// ---- generic getters --------------------------------------------------------------------------

bool RTM_ZSF::get_project_bool_option(int id, bool &value) const
{
    // When the option is missing, value is left as it was. The constructor relies on this: it
    // passes members straight in, and their initial values act as defaults. m_facade must not be
    // null here.
    auto *opt = HDB_DERIVED_OPTION<HDB_VALUE_BOOL, 0>::get_single_option(m_facade->get_option_interface(), id, true);
    if (opt == nullptr)
        return false;
    value = opt->get_value();
    return true;
}

bool RTM_ZSF::get_project_int_option(int id, int32_t &value) const
{
    auto *opt = HDB_DERIVED_OPTION<HDB_VALUE_INT, 0>::get_single_option(m_facade->get_option_interface(), id, true);
    if (opt == nullptr)
        return false;
    value = opt->get_value();
    return true;
}

// Stricter than the bool and int forms: an option that exists but holds ACF_ENUM_NOT_SET gives
// false, although value has then been overwritten. The m_*_set flags filled from it therefore mean
// a real choice was made.
bool RTM_ZSF::get_project_enum_option(int id, ACF_ENUM_VALUE_ENUM &value) const
{
    auto *opt = HDB_DERIVED_OPTION<HDB_VALUE_ENUM, 0>::get_single_option(m_facade->get_option_interface(), id, true);
    if (opt == nullptr)
        return false;
    value = opt->get_value();
    return value != ACF_ENUM_NOT_SET;
}

// Leaves value alone when nothing is found, so a caller can preset the answer for a missing
// assignment, as is_fast_forward_on_hierarchy does with true.
bool RTM_ZSF::get_instance_bool_option(const HDB_OPTION *instance, int id, bool &value)
{
    auto *opt = HDB_DERIVED_OPTION<HDB_VALUE_BOOL, 0>::get_single_option(instance, id, true);
    if (opt == nullptr)
        return false;
    value = opt->get_value();
    return true;
}

// Unlike the project form, this returns true even when the assignment holds ACF_ENUM_NOT_SET.
// get_ffc_enum depends on that to tell an explicit "not set" from no assignment at all.
bool RTM_ZSF::get_instance_enum_option(const HDB_OPTION *instance, int id, ACF_ENUM_VALUE_ENUM &value)
{
    auto *opt = HDB_DERIVED_OPTION<HDB_VALUE_ENUM, 0>::get_single_option(instance, id, true);
    if (opt == nullptr)
        return false;
    value = opt->get_value();
    return true;
}

// The result tells only that an assignment exists; no number is rejected. is_duplicate_register
// uses just that result.
bool RTM_ZSF::get_instance_int_option(const HDB_OPTION *instance, int id, int32_t &value)
{
    auto *opt = HDB_DERIVED_OPTION<HDB_VALUE_INT, 0>::get_single_option(instance, id, true);
    if (opt == nullptr)
        return false;
    value = opt->get_value();
    return true;
}

// An assignment holding an empty string still counts as found.
bool RTM_ZSF::get_instance_string_option(const HDB_OPTION *instance, int id, std::string &value)
{
    auto *opt = HDB_DERIVED_OPTION<HDB_VALUE_STRING, 0>::get_single_option(instance, id, true);
    if (opt == nullptr)
        return false;
    value = opt->get_value();
    return true;
}

// ---- construction -----------------------------------------------------------------------------

RTM_ZSF::RTM_ZSF(CMP_FACADE *facade, bool unit_test) : m_facade(facade), m_unit_test_mode(unit_test)
{
    // No option is looked up in this mode, so the members keep their initial values and the facade
    // may be null. option_of copes with that by returning null.
    if (m_unit_test_mode) {
        rtm_dbg_print("rtm_zsf <unit test mode> -- no ACF looks up");
        return;
    }
    RTM_ASSERT(m_facade);

    // The flag is only ever raised here, and it must be settled before the block below that reads
    // the settings of the fast-forward flow.
    if (rtm_is_fastforward_snapshot()) {
        rtm_dbg_print("Running ZFIT FASTFORWARD COMPILE flow: ZSF=%d SS=%d!", m_is_fast_forward_flow ? 1 : 0, 1);
        m_is_fast_forward_flow = true;
    }
    m_fast_forward_emulate_enabled = CUT_DEV_HIPI_UTIL::is_vexel_retimer_fast_forward_emulate_enabled();

    // The results of these calls are ignored on purpose: a missing option leaves the member's
    // initial value in place, and the log line shows whichever value holds.
    get_project_bool_option(ACF_ALLOW_POWER_UP_DONT_CARE, m_allow_power_up_dont_care);
    rtm_dbg_print("Setting allow_power_up_dont_care: value %c", yn(m_allow_power_up_dont_care));
    get_project_bool_option(ACF_ENABLE_FORMAL_VERIFICATION, m_enable_formal_verification);
    rtm_dbg_print("Setting enable_formal_verification: value %c", yn(m_enable_formal_verification));
    get_project_bool_option(ACF_RETIME_DSPS, m_retime_dsps);
    rtm_dbg_print("Setting retime_dsps: value %c", yn(m_retime_dsps));
    get_project_bool_option(ACF_RETIME_RAMS, m_retime_rams);
    rtm_dbg_print("Setting retime_rams: value %c", yn(m_retime_rams));
    get_project_bool_option(ACF_ENABLE_NO_HIPI_INITIALIZATION_FLOW, m_enable_no_hipi_initialization_flow);
    rtm_dbg_print("Setting enable_no_hipi_initialization_flow: value %c", yn(m_enable_no_hipi_initialization_flow));
    get_project_bool_option(ACF_ENABLE_ADD_PIPELINING, m_enable_add_pipelining);
    rtm_dbg_print("Setting enable_add_pipelining: value %c", yn(m_enable_add_pipelining));

    // Outside this flow these members and their set flags stay at their initial values, and the
    // getters then see no project value from these options.
    if (m_is_fast_forward_flow) {
        rtm_dbg_print("*** FAST FORWARD (CUSTOMER VISIBLE SETTINGS) ***");
        m_asynch_clear_set = get_project_enum_option(ACF_FAST_FORWARD_ASYNCH_CLEAR, m_asynch_clear);
        rtm_dbg_print("ffc_asynch_clear: set %c value %d", yn(m_asynch_clear_set), m_asynch_clear);
        m_user_preserve_set = get_project_enum_option(ACF_FAST_FORWARD_USER_PRESERVE, m_user_preserve);
        rtm_dbg_print("ffc_user_preserve: set %c value %d", yn(m_user_preserve_set), m_user_preserve);
        m_add_pipelining_max_set = get_project_int_option(ACF_FAST_FORWARD_ADD_PIPELINING_MAX, m_add_pipelining_max);
        rtm_dbg_print("ffc_add_pipelining_max: set %c value %d", yn(m_add_pipelining_max_set),
                          m_add_pipelining_max);
        // There is no set flag for the two unregistered options: their getters fall back on the
        // stored value whether or not the project assigned it.
        get_project_bool_option(ACF_FAST_FORWARD_UNREGISTERED_DSPS, m_unregistered_dsps);
        rtm_dbg_print("ffc_unregistered_dsps: value %c", yn(m_unregistered_dsps));
        get_project_bool_option(ACF_FAST_FORWARD_UNREGISTERED_RAMS, m_unregistered_rams);
        rtm_dbg_print("ffc_unregistered_rams: value %c", yn(m_unregistered_rams));
    }

    // Emulation inputs.
    int32_t setting_1230 = 0;
    // A negative number is dropped and the initial value stays; 0 is accepted.
    if (get_project_int_option(ACF_FAST_FORWARD_MAX_RECOMMENDATIONS, setting_1230) && setting_1230 >= 0)
        m_setting_1230 = setting_1230;
    // The emulation settings go into locals first, so that they can be discarded when emulation is
    // not enabled. The values start from the members, so a missing setting changes nothing when
    // they are copied back. The set flags do not: they tell of the emulation settings alone.
    bool emulate_all = m_emulate_all;
    get_project_bool_option(ACF_FAST_FORWARD_EMULATE_ALL, emulate_all);
    int32_t add_pipelining = m_add_pipelining;
    // Looked up directly instead of through get_project_int_option, because the assignment's flags
    // are needed as well as its value.
    auto *ap = HDB_DERIVED_OPTION<HDB_VALUE_INT, 0>::get_single_option(m_facade->get_option_interface(),
                                                                       ACF_FAST_FORWARD_EMULATE_ADD_PIPELINING, true);
    bool add_pipelining_set = false;
    if (ap != nullptr) {
        add_pipelining = ap->get_value();
        // A value that is merely the option's default is kept but does not count as set. With a
        // default of 0, for example, add_pipelining becomes 0 and add_pipelining_set stays false,
        // so get_ffc_int does not offer it as a project value.
        add_pipelining_set = !ap->test_flag(HDB_ASGN_FLAG_DEFAULT_VALUE);
    }
    ACF_ENUM_VALUE_ENUM asynch_clear = m_asynch_clear;
    bool asynch_clear_set = get_project_enum_option(ACF_FAST_FORWARD_EMULATE_ASYNCH_CLEAR, asynch_clear);
    ACF_ENUM_VALUE_ENUM user_preserve = m_user_preserve;
    bool user_preserve_set = get_project_enum_option(ACF_FAST_FORWARD_EMULATE_USER_PRESERVE, user_preserve);

    // In a retimed or final snapshot the emulation settings are neither applied nor warned about.
    if (!rtm_is_retimed_or_final_snapshot()) {
        if (m_fast_forward_emulate_enabled) {
            rtm_dbg_print("*** FAST FORWARD EMULATE ENABLED (INTERNAL SETTINGS) ***");
            // From here the members may hold emulation values in place of the fast-forward ones
            // read above; the getters do not tell the two apart.
            m_emulate_all = emulate_all;
            m_add_pipelining = add_pipelining;
            m_add_pipelining_set = add_pipelining_set;
            m_asynch_clear = asynch_clear;
            m_asynch_clear_set = asynch_clear_set;
            m_user_preserve = user_preserve;
            m_user_preserve_set = user_preserve_set;
            rtm_dbg_print("ffc_add_pipelining: set %c value %d", yn(m_add_pipelining_set), m_add_pipelining);
            rtm_dbg_print("ffc_asynch_clear: set %c value %d", yn(m_asynch_clear_set), m_asynch_clear);
            rtm_dbg_print("ffc_user_preserve: set %c value %d", yn(m_user_preserve_set), m_user_preserve);
        } else if (emulate_all || add_pipelining_set || (asynch_clear_set && asynch_clear == ACF_ENUM_REMOVE) ||
                   (user_preserve_set && user_preserve == ACF_ENUM_REMOVE)) {
            // Reached only when a setting would have had an effect: an enum counts when it asks
            // for ACF_ENUM_REMOVE, and other enum values pass silently. The members are not
            // touched, which is how the settings get ignored.
            RTM_INTERNAL_WARNING("Tried to use a VEXEL_RETIMER_FAST_FORWARD_EMULATE_* setting without specifying INI "
                                 "rtm_enable_fast_forward_emulate=on");
            rtm_dbg_print("Tried to use a VEXEL_RETIMER_FAST_FORWARD_EMULATE_* setting without special INI.  All "
                              "'Emulate' settings are ignored!");
        }
    }

    // Read in every flow, not just in fast forward.
    m_false_path_set = get_project_enum_option(ACF_FAST_FORWARD_FALSE_PATH, m_false_path);
    rtm_dbg_print("false_path: set %c value %d", yn(m_false_path_set), m_false_path);

    // Fetched once and shared by the two depopulation queries below.
    CDB_ATOM_NETLIST *atom_netlist = rtm_cfg_compile_point_atom_netlist(m_facade);
    m_hipi_depopulation_enabled = CUT_DEV_HIPI_UTIL::is_hipi_depopulation_enabled(m_facade, atom_netlist);
    // This member comes from an INI key, not from a project option.
    m_optimize_register_chains_aggressive =
        cfg_is_on("obsolete_zsf_vexel_aware_optimize_register_chains_aggressive", false);
    m_leim_hipi_depopulation_enabled = CUT_DEV_HIPI_UTIL::is_leim_hipi_depopulation_enabled(m_facade, atom_netlist);
    m_early_retiming_enabled = CUT_DEV_HIPI_UTIL::is_early_retiming_enabled(m_facade);
    m_vexel_aware_optimize_timing_enabled = CUT_DEV_HIPI_UTIL::is_vexel_aware_optimize_timing_enabled(m_facade);

    get_project_bool_option(ACF_MULTI_CORNER_TIMING, m_multi_corner_timing);
    rtm_dbg_print("multi-corner timing: %s", m_multi_corner_timing ? "true" : "false");

    ACF_ENUM_VALUE_ENUM optimize_hold = ACF_ENUM_NOT_SET;
    bool optimize_hold_set = get_project_enum_option(ACF_OPTIMIZE_HOLD_TIMING, optimize_hold);
    // The option has to be present with a real value: get_project_enum_option gives false for
    // ACF_ENUM_NOT_SET too.
    RTM_ASSERT(optimize_hold_set);
    // Only ACF_ENUM_ON turns hold optimisation on; every other value counts as off.
    m_optimize_hold_timing = optimize_hold == ACF_ENUM_ON;
    rtm_dbg_print("optimize hold timing: %s (value %d)", m_optimize_hold_timing ? "true" : "false", optimize_hold);

    // The mode is required and logged but not stored. The member below comes from the separate
    // high-performance boolean, so the log line shows two settings: true or false from the
    // boolean, and the number from the mode.
    ACF_ENUM_VALUE_ENUM optimization_mode = ACF_ENUM_NOT_SET;
    bool optimization_mode_set = get_project_enum_option(ACF_OPTIMIZATION_MODE, optimization_mode);
    RTM_ASSERT(optimization_mode_set);
    bool high_performance_mode_set = get_project_bool_option(ACF_HIGH_PERFORMANCE_EFFORT, m_high_performance_effort);
    RTM_ASSERT(high_performance_mode_set);
    rtm_dbg_print("high performance effort mode: %s (value %d)", m_high_performance_effort ? "true" : "false",
                      optimization_mode);
}

// ---- per-instance getters ---------------------------------------------------------------------

bool RTM_ZSF::get_ffc_int(const HDB_OPTION *instance, int id, const char *label, int32_t member, bool member_set,
                          int32_t &value, bool *is_default) const
{
    // Cleared first, so that it is defined on every return path. The pointer is optional.
    if (is_default)
        *is_default = false;
    int32_t v = 0;
    if (get_instance_int_option(instance, id, v)) {
        // Written before it is known whether local assignments count. A caller may use value only
        // when the result is true.
        value = v;
        // With RTM_IGNORE_LOCAL_ACF on, the local number is logged and the search goes on as if it
        // were missing. For a local 3 and a set project value of 5 the answer is then 5 instead of
        // 3.
        if (!RTM_CFG::RTM_IGNORE_LOCAL_ACF)
            return true;
        rtm_dbg_print("Ignoring %s acf on %s, value %d", label, instance_path(instance), v);
    }
    if (member_set) {
        value = member;
        return true;
    }
    // Last resort when everything is emulated but no number was assigned. is_default lets the
    // caller tell this -1 from an assigned one.
    if (m_emulate_all) {
        value = -1;
        if (is_default)
            *is_default = true;
        return true;
    }
    return false;
}

// Has no test of the flow, unlike get_add_pipelining_max: a local assignment is answered in any
// flow. The project value and the emulate-all default come in only if the constructor took over
// the emulation settings.
bool RTM_ZSF::get_add_pipelining(const HDB_OPTION *instance, int32_t &value, bool *is_default) const
{
    return get_ffc_int(instance, ACF_FAST_FORWARD_EMULATE_ADD_PIPELINING, "add_pipelining", m_add_pipelining,
                       m_add_pipelining_set, value, is_default);
}

bool RTM_ZSF::get_add_pipelining_max(const HDB_OPTION *instance, int32_t &value, bool *is_default) const
{
    // Cleared here as well, because the early return below never reaches get_ffc_int.
    if (is_default)
        *is_default = false;
    if (!m_is_fast_forward_flow && !m_fast_forward_emulate_enabled)
        return false;
    return get_ffc_int(instance, ACF_FAST_FORWARD_ADD_PIPELINING_MAX, "add_pipelining_max", m_add_pipelining_max,
                       m_add_pipelining_max_set, value, is_default);
}

// Follows the same order as get_ffc_int, with three differences: it answers only in fast forward
// or emulation, it may look under two option ids, and the caller decides through allow_default
// whether emulate-all supplies a value.
bool RTM_ZSF::get_ffc_enum(const HDB_OPTION *instance, int emulate_id, int ffc_id, const char *label,
                           ACF_ENUM_VALUE_ENUM member, bool member_set, bool allow_default,
                           ACF_ENUM_VALUE_ENUM &value, bool *is_default) const
{
    if (is_default)
        *is_default = false;
    if (!m_is_fast_forward_flow && !m_fast_forward_emulate_enabled)
        return false;
    ACF_ENUM_VALUE_ENUM v = ACF_ENUM_NOT_SET;
    bool present = false;
    if (m_fast_forward_emulate_enabled)
        present = get_instance_enum_option(instance, emulate_id, v) || get_instance_enum_option(instance, ffc_id, v);
    else
        present = get_instance_enum_option(instance, ffc_id, v);
    if (present) {
        value = v;
        // A local ACF_ENUM_NOT_SET ends the search with false, which shields the instance from the
        // project value and from the emulate-all default.
        if (!RTM_CFG::RTM_IGNORE_LOCAL_ACF)
            return v != ACF_ENUM_NOT_SET;
        rtm_dbg_print("Ignoring %s acf on %s, value %s", label, instance_path(instance),
                          acf_enum_type_to_string(v).c_str());
    }
    if (member_set) {
        value = member;
        return true;
    }
    // Emulating everything means removal here, marked as a default so that the caller can tell it
    // from an assigned ACF_ENUM_REMOVE.
    if (m_emulate_all && allow_default) {
        value = ACF_ENUM_REMOVE;
        if (is_default)
            *is_default = true;
        return true;
    }
    return false;
}

// Passes true for allow_default, so emulate-all by itself yields ACF_ENUM_REMOVE for an instance
// with no other setting.
bool RTM_ZSF::get_asynch_clear(const HDB_OPTION *instance, ACF_ENUM_VALUE_ENUM &value, bool *is_default) const
{
    return get_ffc_enum(instance, ACF_FAST_FORWARD_EMULATE_ASYNCH_CLEAR, ACF_FAST_FORWARD_ASYNCH_CLEAR, "asynch_clear",
                        m_asynch_clear, m_asynch_clear_set, true, value, is_default);
}

// Here emulate-all supplies ACF_ENUM_REMOVE only while
// RTM_AMM_IGNORE_USER_DONT_TOUCH_FOR_FFC_MAX_PERFORMANCE is on. Otherwise an instance with no
// setting of its own and no project value gets false.
bool RTM_ZSF::get_user_preserve(const HDB_OPTION *instance, ACF_ENUM_VALUE_ENUM &value, bool *is_default) const
{
    return get_ffc_enum(instance, ACF_FAST_FORWARD_EMULATE_USER_PRESERVE, ACF_FAST_FORWARD_USER_PRESERVE,
                        "user_preserve", m_user_preserve, m_user_preserve_set,
                        RTM_CFG::RTM_AMM_IGNORE_USER_DONT_TOUCH_FOR_FFC_MAX_PERFORMANCE, value, is_default);
}

bool RTM_ZSF::get_unregistered_dsp(const HDB_OPTION *instance) const
{
    // Emulation does not count here: outside the real fast-forward flow the answer is false
    // whatever is assigned.
    if (!m_is_fast_forward_flow)
        return false;
    bool v = false;
    // Without an instance, or without an assignment on it, the project value decides. A local
    // false does override a project true.
    if (instance == nullptr || !get_instance_bool_option(instance, ACF_FAST_FORWARD_UNREGISTERED_DSPS, v))
        return m_unregistered_dsps;
    if (!RTM_CFG::RTM_IGNORE_LOCAL_ACF)
        return v;
    rtm_dbg_print("Ignoring ffc_unregistered_dsp acf on %s", instance_path(instance));
    return m_unregistered_dsps;
}

// Same steps as get_unregistered_dsp with the RAM option and member; a change to the order of
// precedence belongs in both.
bool RTM_ZSF::get_unregistered_ram(const HDB_OPTION *instance) const
{
    if (!m_is_fast_forward_flow)
        return false;
    bool v = false;
    if (instance == nullptr || !get_instance_bool_option(instance, ACF_FAST_FORWARD_UNREGISTERED_RAMS, v))
        return m_unregistered_rams;
    if (!RTM_CFG::RTM_IGNORE_LOCAL_ACF)
        return v;
    rtm_dbg_print("Ignoring ffc_unregistered_ram acf on %s", instance_path(instance));
    return m_unregistered_rams;
}

// Asked wherever the Fast Forward mode is on, which its emulation in a normal compile turns on as
// well: there too a hierarchy takes part unless its setting says otherwise. Answering false in the
// emulation would make every register a don't-touch of a hierarchy left out and leave every clock
// transfer without a timed path, reported as meeting timing whatever its slack.
bool RTM_ZSF::is_fast_forward_on_hierarchy(const HDB_OPTION *instance) const
{
    // A null instance is answered with false even in fast forward, before the default of true
    // below can apply.
    if ((!m_is_fast_forward_flow && !m_fast_forward_emulate_enabled) || instance == nullptr)
        return false;
    bool v = true;
    // The result is ignored: with no assignment v keeps its true.
    get_instance_bool_option(instance, ACF_FAST_FORWARD_ON_HIERARCHY, v);
    return v;
}

// The presence of the assignment is the answer. Its number is read into v and dropped, so 0 counts
// the same as 4.
bool RTM_ZSF::is_duplicate_register(const HDB_OPTION *instance)
{
    int32_t v = 0;
    return get_instance_int_option(instance, ACF_DUPLICATE_REGISTER, v);
}

bool RTM_ZSF::is_fractal_synthesis(const HDB_OPTION *instance)
{
    bool v = false;
    // A missing assignment leaves v false.
    get_instance_bool_option(instance, ACF_FRACTAL_SYNTHESIS, v);
    return v;
}

// ---- instance names ---------------------------------------------------------------------------

const HDB_OPTION *RTM_ZSF::option_of(const HDB_INSTANCE_NAME *name) const
{
    // The facade can be null in unit test mode. The null returned then travels on into the
    // overloads below, so those taking an option interface must expect it.
    return m_facade != nullptr ? m_facade->get_instance_option_interface(name) : nullptr;
}

// Resolves the name on every call; nothing is cached, so code asking several questions about one
// instance can fetch the interface once and use the other overloads.
bool RTM_ZSF::get_instance_bool_option(const HDB_INSTANCE_NAME *name, int id, bool &value) const
{
    return get_instance_bool_option(option_of(name), id, value);
}

bool RTM_ZSF::get_instance_enum_option(const HDB_INSTANCE_NAME *name, int id, ACF_ENUM_VALUE_ENUM &value) const
{
    return get_instance_enum_option(option_of(name), id, value);
}

bool RTM_ZSF::get_instance_int_option(const HDB_INSTANCE_NAME *name, int id, int32_t &value) const
{
    return get_instance_int_option(option_of(name), id, value);
}

bool RTM_ZSF::get_instance_string_option(const HDB_INSTANCE_NAME *name, int id, std::string &value) const
{
    return get_instance_string_option(option_of(name), id, value);
}

// Goes to the assignment itself, since the typed lookups above hand back only its value. An empty
// string means no assignment was found, or one whose source is empty.
std::string RTM_ZSF::get_instance_option_source(const HDB_INSTANCE_NAME *name, int id) const
{
    const HDB_ASSIGNMENT *a = hdb_find_single_assignment(option_of(name), id, true);
    return a ? a->get_source() : std::string();
}

// Keeps the precedence of the overload it calls: local, then project, then the emulate-all
// default. value and is_default are passed through unchanged.
bool RTM_ZSF::get_add_pipelining(const HDB_INSTANCE_NAME *name, int32_t &value, bool *is_default) const
{
    return get_add_pipelining(option_of(name), value, is_default);
}

bool RTM_ZSF::get_add_pipelining_max(const HDB_INSTANCE_NAME *name, int32_t &value, bool *is_default) const
{
    return get_add_pipelining_max(option_of(name), value, is_default);
}

bool RTM_ZSF::get_asynch_clear(const HDB_INSTANCE_NAME *name, ACF_ENUM_VALUE_ENUM &value, bool *is_default) const
{
    return get_asynch_clear(option_of(name), value, is_default);
}

bool RTM_ZSF::get_user_preserve(const HDB_INSTANCE_NAME *name, ACF_ENUM_VALUE_ENUM &value, bool *is_default) const
{
    return get_user_preserve(option_of(name), value, is_default);
}

// A name that resolves to null gets the project value in fast forward and false elsewhere.
bool RTM_ZSF::get_unregistered_dsp(const HDB_INSTANCE_NAME *name) const
{
    return get_unregistered_dsp(option_of(name));
}

bool RTM_ZSF::get_unregistered_ram(const HDB_INSTANCE_NAME *name) const
{
    return get_unregistered_ram(option_of(name));
}

// A name that resolves to null is answered with false, not with the default of true that an
// instance without an assignment gets.
bool RTM_ZSF::is_fast_forward_on_hierarchy(const HDB_INSTANCE_NAME *name) const
{
    return is_fast_forward_on_hierarchy(option_of(name));
}

bool RTM_ZSF::is_duplicate_register(const HDB_INSTANCE_NAME *name) const
{
    return is_duplicate_register(option_of(name));
}

bool RTM_ZSF::is_fractal_synthesis(const HDB_INSTANCE_NAME *name) const
{
    return is_fractal_synthesis(option_of(name));
}
