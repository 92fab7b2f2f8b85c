// Settings queries of the device-level routing-register utilities, answered from the project settings.
#include "host/design/cut/cut_dev_hipi_util.h"

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/device/device/dev_device.h"
#include "host/device/hipi/hipi_util.h"

namespace {

// Shared reader of the project-wide switches. A missing facade, a missing option and an option set
// to off all read as false, so callers cannot tell "not set" from "off".
bool project_bool(const CMP_FACADE *facade, int variable)
{
    if (facade == nullptr)
        return false;
    auto *opt = HDB_DERIVED_OPTION<HDB_VALUE_BOOL, 0>::get_single_option(
        facade->get_settings().get_project_option(), variable, true);
    return opt != nullptr && opt->get_value();
}

} // namespace

bool CUT_DEV_HIPI_UTIL::is_hipi_depopulation_enabled(const CMP_FACADE *facade, const CDB_ATOM_NETLIST *)
{
    return project_bool(facade, ACF_HIPI_DEPOPULATION);
}

// Looks only at the instance assignments and not at the project-wide setting, which
// is_hipi_depopulation_enabled answers.
bool CUT_DEV_HIPI_UTIL::is_hipi_depopulation_enabled_by_instance(const CMP_FACADE *facade,
                                                                 const CDB_ATOM_NETLIST *)
{
    if (facade == nullptr)
        return false;
    for (const HDB_OPTION *inst : facade->get_settings().get_assigned_instances()) {
        auto *opt = HDB_DERIVED_OPTION<HDB_VALUE_BOOL, 0>::get_single_option(inst, ACF_HIPI_DEPOPULATION, false);
        // The first instance that turns the option on decides the answer. An instance that turns
        // it off is passed over and does not cancel another one that turns it on.
        if (opt != nullptr && opt->get_value())
            return true;
    }
    return false;
}

bool CUT_DEV_HIPI_UTIL::is_rfpar_enabled(const CMP_FACADE *, const CDB_ATOM_NETLIST *)
{
    // Both parameters are ignored: the answer depends on the process's current device and is false
    // while there is none.
    const DEV_DEVICE *device = DMGR_UTILITY::get_current_device();
    return device != nullptr && HIPI::is_hipi_family(device->get_basic_info().get_family_enum());
}

bool CUT_DEV_HIPI_UTIL::is_leim_hipi_depopulation_enabled(const CMP_FACADE *facade, const CDB_ATOM_NETLIST *)
{
    return project_bool(facade, ACF_LEIM_HIPI_DEPOPULATION);
}

bool CUT_DEV_HIPI_UTIL::is_early_retiming_enabled(const CMP_FACADE *facade)
{
    return project_bool(facade, ACF_EARLY_RETIMING);
}

bool CUT_DEV_HIPI_UTIL::is_vexel_aware_optimize_timing_enabled(const CMP_FACADE *facade)
{
    return project_bool(facade, ACF_VEXEL_AWARE_OPTIMIZE_TIMING);
}

bool CUT_DEV_HIPI_UTIL::is_vexel_retimer_fast_forward_emulate_enabled()
{
    // The static is filled on the first call, so a later change of the switch has no effect in
    // this process.
    static const bool s_enabled = cfg_is_on("rtm_enable_fast_forward_emulate", false);
    return s_enabled;
}

bool CUT_DEV_HIPI_UTIL::is_iterm_obvious_lab_leim_type(const CDB_ATOM_ITERM *iterm)
{
    const CDB_ATOM_NODE *atom = iterm ? iterm->get_atom() : nullptr;
    if (!atom)
        return false;
    const int port = iterm->get_port_type();
    // The range test relies on the port types DATAA to DATAH being consecutive values in the
    // enumeration. Other LUT cell inputs, such as the carry input, must stay outside that range.
    if (atom->is_lcell_comb())
        return port >= DB_IPORT_DATAA && port <= DB_IPORT_DATAH;
    if (atom->is_ff())
        return port == DB_IPORT_D;
    return false;
}

// Neither term is looked at, so null terms are allowed.
bool CUT_DEV_HIPI_UTIL::is_dedicated_lut_ff_connection(const CDB_ATOM_OTERM *, const CDB_ATOM_ITERM *)
{
    // The logic modules of the synthetic families have no LUT-to-flip-flop path of their own:
    // the data input of every flip-flop is reached through a LAB input mux, from the routing.
    return false;
}
