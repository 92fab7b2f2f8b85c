// A fitted design with a register loop, its dual graph and constraint graph, lent to a flow state
// for the negative-cycle analyzer (and given back to the fixture at the end, so that the fixture
// releases its objects in its own order).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/rtm_instruction_counter.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "solver/rtm_nc_analyzer.h"
#include "tests/support/fitted_design.h"

namespace nc_test {

// q1 -> n3 -> n4 -> q2 -> n1 -> n2 -> q1: two registers in a loop, two LUTs on each side (the
// inputs a and b keep the two halves in two dual-graph nodes); y observes q2.
inline const char *s_loop = R"(.model loop
.inputs clk a b
.outputs y
.names q2 a n1
11 1
.names n1 n2
0 1
.latch n2 q1 re clk 0
.names q1 n3
0 1
.names n3 b n4
10 1
.latch n4 q2 re clk 0
.names q2 y
1 1
.end
)";

// The loop fitted under unit delays and timed over its routes, the engine-side dual graph with
// its register-count constraints, and the register sites of q1 and q2.
struct LOOP_DESIGN
{
    LOOP_DESIGN()
    {
        d.import_text(s_loop, "loop").fit(DEV_FAMILY_FM, true).annotate(d.ROUTES).analyse(vexel_test::s_clk_sdc);
        d.make_dygr().make_capacity().make_sides();
        d.initialize_skip(d.engine);
        d.build_dual_graph(d.engine).make_constraint_graph();
        if (d.failed())
            return;
        d.constraint_graph->add_register_count_constraints();
        for (const RDG_EDGE &e : d.dual_graph->graph->get_edges()) {
            const RTM_HIPI_SLOT s = d.engine.mgr->get_slot_from_slot_id(static_cast<int>(e.get_hipi_slot_id()));
            const std::string name = s.get_string(*d.engine.mgr);
            if (name.rfind("q1:Q", 0) == 0)
                q1 = static_cast<int>(e.get_hipi_slot_id());
            if (name.rfind("q2:Q", 0) == 0)
                q2 = static_cast<int>(e.get_hipi_slot_id());
        }
    }
    vexel_test::FITTED_DESIGN d;
    int q1 = -1, q2 = -1;
};

struct LENT_FLOW_STATE
{
    explicit LENT_FLOW_STATE(vexel_test::FITTED_DESIGN &d, vexel_test::FITTED_SIDE &side)
        : m_d(d), m_side(side), fs(nullptr, nullptr, nullptr, RTM_INSTRUCTION_COUNTER())
    {
        fs.m_dual_graph = std::move(d.dual_graph->graph);
        fs.m_constraint_graph = d.constraint_graph.release();
        fs.m_rnl_netlist = std::move(side.view);
        fs.m_hipi_slot_mgr = std::move(side.mgr);
        fs.m_skip = std::move(side.skip);
        fs.m_skip->set_link(fs.m_dual_graph.get());
    }
    ~LENT_FLOW_STATE()
    {
        m_d.constraint_graph.reset(fs.m_constraint_graph);
        fs.m_constraint_graph = nullptr;
        m_d.dual_graph->graph = std::move(fs.m_dual_graph);
        m_side.view = std::move(fs.m_rnl_netlist);
        m_side.mgr = std::move(fs.m_hipi_slot_mgr);
        m_side.skip = std::move(fs.m_skip);
    }
    vexel_test::FITTED_DESIGN &m_d;
    vexel_test::FITTED_SIDE &m_side;
    RTM_FLOW_STATE fs;
};

} // namespace nc_test
