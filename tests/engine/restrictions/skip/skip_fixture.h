// Fixture of the skip-analysis tests: a small design fitted on a synthetic device, its timing
// netlist with setup slacks from one clock (pads carry no I/O delays, so pad paths are untimed),
// the engine netlist mirrored from it, a view and a typed slot manager over each netlist, and a
// dual graph and variable-latency sets that each test fills by hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/pti/pti_delay_annotator.h"
#include "host/sta/sta_db_mgr.h"
#include "host/tdb/tdb_manager.h"
#include "host/tdc/tdc_accessories.h"
#include "host/tdc/tdc_constraints.h"
#include "device/rtm_corner_mgr.h"
#include "graphs/rtm_dual_graph.h"
#include "device/rtm_dygr.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_netlist.h"
#include "device/rtm_node_capacity.h"
#include "restrictions/rtm_skip.h"
#include "timing/rtm_variable_latency.h"
#include "tests/engine/device/devmodel/devmodel_fixture.h"

namespace skip_test {

// q1 -> LUT -> q2 is the only timed path; a -> z is a pad-to-pad path.
inline const char *s_design = R"(.model skipd
.inputs clk a b
.outputs y z
.names a b n1
11 1
.latch n1 q1 re clk 0
.names q1 n2
0 1
.latch n2 q2 re clk 0
.names q2 b y
11 1
.names a z
0 1
.end
)";

// One netlist view with its slot manager, skip analysis, variable-latency sets and dual graph.
struct SIDE
{
    std::unique_ptr<RTM_RNL_NETLIST> view;
    std::unique_ptr<RTM_HIPI_SLOT_MGR> mgr;
    std::unique_ptr<RTM_SKIP> skip;
    std::unique_ptr<RTM_VARIABLE_LATENCY> vlat;
    std::unique_ptr<RTM_DUAL_GRAPH> graph;

    void make_skip(bool prediction, bool depopulation)
    {
        skip = std::make_unique<RTM_SKIP>(nullptr, mgr.get(), prediction, depopulation);
        vlat = std::make_unique<RTM_VARIABLE_LATENCY>(skip.get(), mgr.get(), nullptr, RTM_VARIABLE_LATENCY::EMPTY_TAG{});
    }
    void initialize() { rtm_skip_initialize(*skip, vlat.get()); }
};

struct FIXTURE
{
    devmodel_test::FITTED f;
    TDB_NETLIST *tdb = nullptr;
    std::unique_ptr<RTM_DYGR> dygr;
    std::unique_ptr<RTM_NODE_CAPACITY> capacity;
    std::unique_ptr<RTM_CORNER_MGR> corners;
    std::unique_ptr<RTM_NETLIST> rtm;
    SIDE host;   // host-based view
    SIDE engine; // engine-based view

    // Fit, annotate and analyse; hand edits of the host netlist go between build and mirror.
    void build(const char *design = s_design)
    {
        devmodel_test::fit_text(f, design, DEV_FAMILY_FM);
        PTI_DELAY_ANNOTATOR::set_delay_profile(PTI_DELAY_PROFILE::DEFAULT);
        PTI_DELAY_ANNOTATOR dat(f.read.netlist.get(), true);
        auto slow = TDB_TIMING_MODEL::create_default_timing_model(0);
        ASSERT_TRUE(dat.start(PTI_INVOKE_BUILD, false, slow, false)) << dat.get_error();
        tdb = TDB_MANAGER::get()->get_tdb_netlist();
        ASSERT_NE(tdb, nullptr);
        analyse();
        dygr = std::make_unique<RTM_DYGR>(false, f.read.netlist.get(), f.chip());
        capacity.reset(create_rtm_node_capacity(false, dygr.get(), nullptr, f.read.netlist.get()));
    }
    void analyse()
    {
        sta_initialize_after_tdb_build();
        sta_get_db_mgr()->set_analysis_corners({}, {});
        tdc_get_constraints().clear();
        ASSERT_EQ(tdc_get_accessories()->evaluate_tcl_command("create_clock -name clk -period 2 [get_ports clk]\n"), 0);
        ASSERT_TRUE(sta_sx2_compute_slack_for_tdc(true, false)) << sta_get_last_error();
    }
    // The engine netlist and both sides, typed; skip analyses made but not initialised.
    void mirror(bool prediction = false, bool depopulation = false)
    {
        corners = std::make_unique<RTM_CORNER_MGR>(tdb);
        rtm = std::make_unique<RTM_NETLIST>(corners.get(), dygr.get());
        rtm->initialize(tdb);
        update_rtm_edge_wc_slacks_from_tdb(*rtm);
        host.view = std::make_unique<RTM_RNL_NETLIST>(tdb, nullptr);
        host.mgr = std::make_unique<RTM_HIPI_SLOT_MGR>(host.view.get(), false, nullptr, nullptr, dygr.get(), nullptr);
        engine.view = std::make_unique<RTM_RNL_NETLIST>(tdb, rtm.get());
        engine.mgr = std::make_unique<RTM_HIPI_SLOT_MGR>(engine.view.get(), false, rtm.get(), nullptr, dygr.get(), nullptr);
        for (SIDE *s : {&host, &engine}) {
            s->mgr->initialize_rtm_hipi_slot_info(tdb, capacity.get(), f.read.netlist.get());
            s->make_skip(prediction, depopulation);
        }
    }

    // A host edge made after the mirror, taken into the engine netlist too (untimed).
    TDB_EDGE *add_edge(TDB_NODE *src, TDB_NODE *dst, uint32_t extra_flags = 0)
    {
        TDB_EDGE *e = tdb->create_edge_internal(src, dst, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
        e->set_flags(e->get_flags() | extra_flags);
        rtm->create_edge_from_tdb_edge(e);
        update_rtm_edge_wc_slacks_from_tdb(*rtm);
        return e;
    }

    TDB_NODE *node(const std::string &name) const
    {
        TDB_NODE *n = tdb->find_node_by_name(name);
        EXPECT_NE(n, nullptr) << name;
        return n;
    }
    // The register (buried) node of a flip-flop by its output net name.
    TDB_NODE *reg(const std::string &q) const
    {
        for (int id = 0; id < tdb->get_node_count(); ++id) {
            TDB_NODE *n = tdb->get_live_node(id);
            if (n && n->is_reg() && n->get_atom() &&
                n->get_atom()->get_output_term_by_type(DB_OPORT_REG_OUT)->get_net_name() == q)
                return n;
        }
        ADD_FAILURE() << "no register " << q;
        return nullptr;
    }
    std::string name(const TDB_NODE *n) const
    {
        std::string s;
        n->get_string_name(tdb, s, 0);
        return s;
    }
};

} // namespace skip_test
