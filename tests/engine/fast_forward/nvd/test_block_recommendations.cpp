// The fully-register advice for DSP and RAM blocks after a retime of a design with three DSP blocks
// and a RAM block, none of them registered: a block is advised where a relaxed setup constraint
// that names it still fails (its slack below its transfer's worst slack and its own weight
// negative), Fast Forward relaxed the block itself, and the block is of the pass's kind; a block
// named by several such constraints is advised once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "fast_forward/rtm_recommendations.h"
#include "flow/rtm_flow.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_rbf_edge.h"
#include "tests/support/retime_stage.h"

namespace {

const char *s_blocks = R"(.model blocks
.inputs clk a0 a1 b0
.outputs y0 y1 y2 y3
.latch a0 ra0 re clk 2
.latch a1 ra1 re clk 2
.latch b0 rb0 re clk 2
.subckt multiply a[0]=ra0 a[1]=ra1 b[0]=rb0 b[1]=rb0 out[0]=d0
.subckt multiply a[0]=ra1 a[1]=ra0 b[0]=rb0 b[1]=ra0 out[0]=d1
.subckt multiply a[0]=ra0 a[1]=rb0 b[0]=ra1 b[1]=rb0 out[0]=d2
.subckt my_ram clk=clk we=rb0 addr[0]=ra0 addr[1]=ra1 data[0]=rb0 out[0]=m0
.latch d0 y0 re clk 2
.latch d1 y1 re clk 2
.latch d2 y2 re clk 2
.latch m0 y3 re clk 2
.end
.model my_ram
.inputs clk we addr[0] addr[1] data[0]
.outputs out[0]
.blackbox
.end
)";

class BlockRecommendations : public vexel_test::RETIME_STAGE_TEST
{
protected:
    const char *stage_design() const override { return s_blocks; }
    void SetUp() override
    {
        RETIME_STAGE_TEST::SetUp();
        if (HasFatalFailure())
            return;
        m_engine = std::make_unique<RTM_FLOW>(m_interp, m_env.get());
        m_engine->retime();
        ASSERT_NE(m_engine->m_flow_state, nullptr);
        ASSERT_TRUE(m_engine->m_flow_state->constraint_graph() != nullptr &&
                    m_engine->m_flow_state->timing_analysis() != nullptr);
    }
    void TearDown() override
    {
        m_engine.reset();
        RETIME_STAGE_TEST::TearDown();
    }

    std::unique_ptr<RTM_FLOW> m_engine;
};

} // namespace

TEST_F(BlockRecommendations, FailingRelaxedConstraintsNameEachRelaxedBlockOnce)
{
    RTM_FLOW_STATE &fs = *m_engine->m_flow_state;
    RTM_CONSTRAINT_GRAPH &cg = *fs.constraint_graph();
    // The blocks by the net they drive.
    std::map<std::string, const CDB_ATOM_NODE *> block;
    for (CDB_ATOM_NODE *a : m_design.atoms()->nodes(CDB_TRAVERSE_HIER))
        if ((a->is_mac() || a->is_ram()) && !a->oterms().empty())
            block[a->oterms().front()->get_net_name()] = a;
    ASSERT_EQ(block.size(), 4u);
    const CDB_ATOM_NODE *d0 = block.at("d0"), *d1 = block.at("d1"), *d2 = block.at("d2"), *m0 = block.at("m0");
    ASSERT_TRUE(d0->is_mac() && d1->is_mac() && d2->is_mac() && m0->is_ram());

    const RTM_SLACK worst = rtm_link_get_wc_slack_vec(*fs.timing_analysis())[0];
    const RTM_SLACK below(worst.m_value - 1, worst.m_divisor);
    // Relaxed setup constraints of super clock transfer 0 with the blocks each one met.
    struct CONSTRAINT
    {
        RTM_SLACK slack;
        int32_t weight;
        std::set<const CDB_ATOM_NODE *> atoms;
    };
    const std::vector<CONSTRAINT> constraints = {
        {below, -1, {d0, m0}}, // fails: d0 and the RAM
        {below, -2, {d0}},     // fails: d0 again
        {worst, -1, {d1}},     // at the worst slack: no longer limiting
        {below, 0, {d1}},      // its own weight is not negative: met without the relaxation
        {below, -1, {d2}},     // fails, but Fast Forward did not relax d2
    };
    std::vector<RBF_EDGE> edges;
    for (size_t k = 0; k < constraints.size(); ++k) {
        edges.push_back(RBF_EDGE::make_setup(0, 0, constraints[k].weight, constraints[k].slack, -1, -1, 0, RBF_EDGE::SETUP));
        edges.back().m_id = static_cast<int32_t>(cg.get_num_edge_ids() + 1000 + k);
        edges.back().relax_weight();
    }
    const std::vector<RBF_EDGE *> kept_edges = cg.m_ffc_relaxed_edges;
    const auto kept_atoms = cg.m_ffc_edge_atoms;
    for (size_t k = 0; k < edges.size(); ++k) {
        cg.m_ffc_relaxed_edges.push_back(&edges[k]);
        cg.m_ffc_edge_atoms[static_cast<uint32_t>(edges[k].m_id)] = constraints[k].atoms;
    }

    RTM_RECOMMENDATION_GENERATOR generator(fs, RTM_RECOMMENDATION::RECOMMENDATION_MESSAGE);
    std::vector<RTM_RECOMMENDATION_ITEM> items;
    generator.generate_recommendations(items, {d0, d1, m0});
    cg.m_ffc_relaxed_edges = kept_edges;
    cg.m_ffc_edge_atoms = kept_atoms;

    std::vector<std::pair<int, std::string>> advised;
    for (const RTM_RECOMMENDATION_ITEM &item : items)
        if (item.m_type == 44 || item.m_type == 45)
            advised.emplace_back(item.m_type, item.m_subject);
    EXPECT_EQ(advised, (std::vector<std::pair<int, std::string>>{{44, d0->get_string_hpath()},
                                                                  {45, m0->get_string_hpath()}}));
}
