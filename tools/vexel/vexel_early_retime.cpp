// Early retiming after placement (see vexel_early_retime.h).
#include "tools/vexel/vexel_early_retime.h"

#include <cstdio>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/support/cfg/cfg.h"
#include "host/flow/place/place_depop.h"
#include "flow/rtm_utility.h"
#include "flow_retimers/rtm_flow_retimer_orchestration.h"
#include "tools/vexel/vexel_engine_scope.h"

namespace {

// Whether an input's driver is placed at the same block as its atom: the fitter keeps such a
// connection on the block's local wires, so it passes no routing-register slot.
bool same_block(const CDB_ATOM_ITERM *t)
{
    const CDB_ATOM_OTERM *src = t->get_source();
    const CDB_ATOM_NODE *a = t->get_atom();
    const CDB_ATOM_NODE *d = src ? src->get_atom() : nullptr;
    return a && d && a->is_placed() && d->is_placed() && a->get_location_index() == d->get_location_index();
}

} // namespace

FIT_EARLY_RETIME_HOOK vexel_early_retime_hook(const std::string &sdc)
{
    FIT_EARLY_RETIME_HOOK hook;
    hook.sdc = sdc;
    // The engine's early retimer works after placement on estimated timing only when asked;
    // otherwise it minimises LUT depth before placement.
    hook.before_placement = !cfg_is_on("RTM_EARLY_RETIMING_POST_PLACEMENT", false);
    hook.retime = [](CMP_FACADE &facade, FIT_EARLY_RESULT &result, std::string &error) {
        // The inputs the fitter wants kept apart: connections inside one block (first set), and
        // the inputs it reaches over dedicated wires, carry inputs (second set).
        RTM_EARLY_ITERM_SET local, dedicated;
        for (CDB_ATOM_NODE *a : facade.get_atom_netlist()->nodes(CDB_TRAVERSE_HIER))
            for (CDB_ATOM_ITERM *t : a->iterms()) {
                if (t == nullptr || t->get_source() == nullptr)
                    continue;
                if (t->is_used_as(DB_IPORT_CARRY_IN))
                    dedicated.insert(t);
                else if (same_block(t))
                    local.insert(t);
            }
        rtm_lut_depth_clear_result();
        RTM_ATOM_VECTOR changed;
        {
            VEXEL_ENGINE_SCOPE scope(facade);
            result.retimed = scope.engine().early_retime(local, dedicated, changed);
        }
        result.changed_ffs = static_cast<int>(changed.size());
        const RTM_LUT_DEPTH_RESULT depth = rtm_lut_depth_result();
        if (depth.calls > 0) {
            result.lut_depth_max_before = static_cast<int>(depth.max_before);
            result.lut_depth_max_after = static_cast<int>(depth.max_after);
            result.lut_depth_average_before = depth.average_before;
            result.lut_depth_average_after = depth.average_after;
            result.lut_depth_phases = depth.phases;
        }
        if (!result.retimed)
            error = "early retiming failed";
        return result.retimed;
    };
    return hook;
}

nlohmann::ordered_json vexel_early_json(const FIT_EARLY_RESULT &e)
{
    nlohmann::ordered_json j;
    j["retimed"] = e.retimed;
    j["registers_before"] = e.registers_before;
    j["registers_after"] = e.registers_after;
    j["changed_registers"] = e.changed_ffs;
    if (e.lut_depth_max_before >= 0)
        j["lut_depth"] = {{"max_before", e.lut_depth_max_before},
                          {"max_after", e.lut_depth_max_after},
                          {"average_before", e.lut_depth_average_before},
                          {"average_after", e.lut_depth_average_after},
                          {"phases", e.lut_depth_phases}};
    else
        j["lut_depth"] = nullptr;
    j["seconds"] = e.seconds;
    return j;
}

std::string vexel_early_text(const FIT_EARLY_RESULT &e)
{
    char buf[320];
    std::snprintf(buf, sizeof buf, "  early retiming: registers %d -> %d (%d created or changed), %.2f s\n",
                  e.registers_before, e.registers_after, e.changed_ffs, e.seconds);
    std::string s = buf;
    if (e.lut_depth_max_before >= 0) {
        std::snprintf(buf, sizeof buf,
                      "  early retiming LUT depth: deepest chain %d -> %d LUTs, average %.2f -> %.2f (%d phases)\n",
                      e.lut_depth_max_before, e.lut_depth_max_after, e.lut_depth_average_before,
                      e.lut_depth_average_after, e.lut_depth_phases);
        s += buf;
    }
    return s;
}
