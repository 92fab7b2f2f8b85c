// Shared fixture of the early-retiming tests: a design imported from BLIF and either only placed
// (early retiming runs before routing: no routes, interconnect delays are the host's estimates) or
// placed and routed through the host's fit flow; its host timing netlist in a slow and a fast
// corner, the engine's corner manager and view, and the options the tests change.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/cdb/cdb_atom_netlist.h"
#include "host/cdb/cdb_constants.h"
#include "host/cfg/cfg.h"
#include "host/delay/fdi_timing_model.h"
#include "host/device/dev_device.h"
#include "host/device/dev_shape.h"
#include "host/flow/blif_reader.h"
#include "host/flow/place.h"
#include "host/flow/place_atoms.h"
#include "host/pti/pti_delay_annotator.h"
#include "host/tdb/tdb_manager.h"
#include "config/rtm_cfg.h"
#include "device/rtm_corner_mgr.h"
#include "device/rtm_early_retime.h"
#include "netlist/rtm_rnl_netlist.h"
#include "tests/engine/device/devmodel/devmodel_fixture.h"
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

struct ER_DESIGN {
    devmodel_test::FITTED f;
    FIT_RESULT placed; // the placement-only road
    TDB_NETLIST *tdb = nullptr;
    std::unique_ptr<RTM_CORNER_MGR> corners;
    std::unique_ptr<RTM_RNL_NETLIST> view;
    bool routed = false;

    CDB_ATOM_NETLIST *atoms() const { return f.read.netlist.get(); }

    // Imports the text and places it without routing (routed = false) or fits it (routed = true).
    void build(int family, bool with_routes, const char *blif = s_er_design)
    {
        routed = with_routes;
        if (with_routes) {
            devmodel_test::fit_text(f, blif, family);
            if (::testing::Test::HasFatalFailure())
                return;
        } else {
            f.read = blif_read_string(blif, "test.blif");
            ASSERT_TRUE(f.read.ok()) << f.read.error;
            f.facade->set_atom_netlist(f.read.netlist.get(), "er");
            FDI_TIMING_MODEL::set_delay_profile(FDI_PROFILE_DEFAULT);
            std::string error;
            ASSERT_TRUE(fit_build_from_atoms(*atoms(), placed.view, error)) << error;
            DEV_DEVICE *device = DMGR_UTILITY::create_current_device(
                dev_shape_for_design(family, fit_design_needs(placed.view.netlist), false));
            ASSERT_TRUE(fit_place(placed.view.netlist, *device, FIT_PLACE_OPTIONS{}, placed.placement, error)) << error;
            fit_write_placement(placed.view, placed.placement, *device);
            // The host promotes clock nets to the clock network before routing.
            for (CDB_ATOM_NODE *atom : atoms()->nodes(CDB_TRAVERSE_HIER))
                if (atom->is_ff())
                    if (CDB_ATOM_ITERM *clk = atom->get_input_term_by_type(DB_IPORT_CLK))
                        clk->set_global(true);
        }
        PTI_DELAY_ANNOTATOR::set_delay_profile(PTI_DELAY_PROFILE::DEFAULT);
        std::unique_ptr<PTI_DELAY_ANNOTATOR> dat = with_routes
                                                       ? std::make_unique<PTI_DELAY_ANNOTATOR>(f.facade.get(), true)
                                                       : std::make_unique<PTI_DELAY_ANNOTATOR>(atoms(), true);
        ASSERT_TRUE(dat->start(PTI_INVOKE_BUILD, false, TDB_TIMING_MODEL::create_default_timing_model(0), false))
            << dat->get_error();
        ASSERT_TRUE(dat->start(PTI_INVOKE_LOAD_CORNER, false, TDB_TIMING_MODEL::create_default_timing_model(1), false))
            << dat->get_error();
        tdb = TDB_MANAGER::get()->get_tdb_netlist();
        ASSERT_NE(tdb, nullptr);
        corners = std::make_unique<RTM_CORNER_MGR>(tdb);
        view = std::make_unique<RTM_RNL_NETLIST>(tdb, nullptr);
    }

    CDB_ATOM_NODE *atom(const std::string &name) const
    {
        for (CDB_ATOM_NODE *a : atoms()->nodes(CDB_TRAVERSE_HIER))
            if (a->get_string_hpath() == name)
                return a;
        return nullptr;
    }
};

} // namespace early_retime_test
