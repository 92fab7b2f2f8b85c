// Shared fixture of the early-retiming tests: a design imported from BLIF (the shared fitted design
// of tests/support) and either only placed (early retiming runs before routing: no routes,
// interconnect delays are the host's estimates) or placed and routed through the host's fit flow;
// its host timing netlist in a slow and a fast corner, the engine's corner manager and view, and
// the options the tests change.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/support/cfg/cfg.h"
#include "host/device/device/dev_device.h"
#include "config/rtm_cfg.h"
#include "device/rtm_early_retime.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"

namespace early_retime_test {

// c1 clocks q1, q2 (a register chain: q2's data comes from q1) and q3; c2 clocks q4 (fed by a pad).
inline const char *s_er_design = R"(.model er
.inputs c1 c2 a b
.outputs y z
.names a b n
11 1
.latch n q1 re c1 0
.latch q1 q2 re c1 0
.names q2 a m
10 1
.latch m q3 re c1 0
.latch a q4 re c2 0
.names q3 q4 y
11 1
.names q4 b z
10 1
.end
)";

// Options and process-wide state a test changes, put back when it ends.
struct ER_GUARD : vexel_test::RTM_OPTION_SNAPSHOT
{
    ~ER_GUARD() { er_data = nullptr; }
};

// The shared fitted design (tests/support) with the early-retiming tests' stages.
struct ER_DESIGN : vexel_test::FITTED_DESIGN {
    bool routed = false;

    // Imports the text and places it without routing (routed = false) or fits it (routed = true);
    // the host timing netlist at the slow and the fast corner, the corner manager and a view.
    void build(int family, bool with_routes, const char *blif = s_er_design)
    {
        routed = with_routes;
        if (with_routes)
            import_text(blif).fit(family).annotate(ROUTES, {slow_model(), fast_model()});
        else
            import_text(blif, "er").place(family).annotate(ESTIMATES, {slow_model(), fast_model()});
        make_corner_mgr().make_host_side();
    }
    // The host-based view afresh with a slot manager of early retiming, typed with the early
    // capacity.
    void type_early_slots() { make_capacity(nullptr, true).make_host_side(true).type_slots(); }
};

} // namespace early_retime_test
