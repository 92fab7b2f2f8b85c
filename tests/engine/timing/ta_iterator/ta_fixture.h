// Fixture of the timing-analysis object's tests: a design fitted on the synthetic FM device (the
// shared fitted design of tests/support), timed at setup and hold, with the run objects the
// object reads: a host-based view whose register sites are the flip-flops, the ports and the
// inputs of the LUTs (the capacity of netlists without routing-element nodes), the dual graph with
// its builder's node map, a constraint graph holding the register floors of the sites with the
// ports kept where they are, the clock map, the delay model and the dynamic-hold record.
//
// Also: the classic minimum-period reference of a design's LUT graph (tests/engine/solver/bf_ls)
// and the mapping of its LUTs onto the dual graph, for the unit-delay checks.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "config/rtm_cfg.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_delay_model.h"
#include "device/rtm_hipi_slot.h"
#include "device/rtm_node_capacity.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "netlist/rtm_misc.h"
#include "solver/rtm_bf_solver.h"
#include "solver/rtm_retiming_solution.h"
#include "tdb/rtm_tdb_netlist_mgr.h"
#include "timing/rtm_hold_paths.h"
#include "timing/rtm_timing_analysis_iterator.h"
#include "tests/engine/solver/bf_ls/ls_lut_graph.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

namespace ta_test {

// Puts every option back and leaves the run single-threaded.
struct OPTION_GUARD : vexel_test::RTM_OPTION_SNAPSHOT
{
    ~OPTION_GUARD() { RTM_FLOW_STATE::set_multi_threaded(false); }
};

// Unit delays: the register timing of routing-register sites is zero too (every LUT 1000 ps,
// nothing else).
inline void zero_site_register_timing()
{
    for (RTM_CFG_INT *o : {&RTM_CFG::RTM_HIPI_TH, &RTM_CFG::RTM_HIPI_TSU, &RTM_CFG::RTM_HIPI_MIN_TCO,
                           &RTM_CFG::RTM_HIPI_MAX_TCO})
        o->set_value(0);
}

// The capacity of netlists without routing-element nodes, with every input term that holds
// registers holding `per_input` of them.
class INPUT_CAPACITY : public RTM_NODE_CAPACITY_NO_RES
{
public:
    explicit INPUT_CAPACITY(int32_t per_input) : RTM_NODE_CAPACITY_NO_RES(false), m_per_input(per_input) {}
    int32_t get_iterm_capacity(const CDB_ATOM_ITERM *iterm) const override
    {
        return m_per_input * RTM_NODE_CAPACITY_NO_RES::get_iterm_capacity(iterm);
    }

private:
    int32_t m_per_input;
};

struct TA_DESIGN
{
    vexel_test::FITTED_DESIGN fx;
    // Registers an input-term site holds.
    int32_t registers_per_input = 1;
    std::unique_ptr<RTM_CLOCK_MAP> clock_map;
    std::unique_ptr<RTM_TDB_NETLIST_MGR> tdb_mgr;
    std::unique_ptr<RTM_DELAY_MODEL> delay_model;
    std::unique_ptr<RTM_DYNAMIC_HOLD> dynamic_hold;

    // A design text under SDC text, or a benchmark with the .sdc file beside it; fitted on FM.
    void build_text(const char *blif, const std::string &sdc, bool unit_delays)
    {
        fx.import_text(blif).fit(DEV_FAMILY_FM, unit_delays).annotate(fx.ROUTES).make_corner_mgr().analyse(sdc, true);
        finish();
    }
    void build_file(const std::filesystem::path &blif, bool unit_delays)
    {
        fx.import_file(blif).fit(DEV_FAMILY_FM, unit_delays).annotate(fx.ROUTES).make_corner_mgr().analyse_sdc_file(true);
        finish();
    }
    void finish()
    {
        rtm_get_or_create_a2c_interface();
        fx.make_dygr();
        fx.capacity = std::make_unique<INPUT_CAPACITY>(registers_per_input);
        fx.make_host_side().type_slots().make_skip().initialize_skip(fx.host).build_dual_graph(fx.host).make_constraint_graph();
        if (fx.failed())
            return;
        fx.host.skip->set_link(fx.dual_graph->graph.get());
        RTM_CONSTRAINT_GRAPH &cg = *fx.constraint_graph;
        const RTM_DUAL_GRAPH &g = graph();
        for (const RDG_EDGE &e : g.get_edges())
            if (e.get_src_node_id() != e.get_dst_node_id())
                cg.add_basic_constraint(e);
        // The ports stay where they are: the outer node of every port site is held at the host's.
        for (const RDG_EDGE &e : g.get_edges()) {
            if (mgr().get_slot_from_slot_id(static_cast<int>(e.get_hipi_slot_id())).get_type() !=
                RTM_NODE_TYPE_B_TERMINAL)
                continue;
            for (RDG_NODE_ID n : {e.get_src_node_id(), e.get_dst_node_id()}) {
                const RDG_NODE &node = g.get_node(n);
                if (n != g.get_host_node_id() && (node.in_edges_empty() || node.out_edges_empty()))
                    cg.add_node_unmovable_constraint(n);
            }
        }
        clock_map = std::make_unique<RTM_CLOCK_MAP>(fx.tdb, fx.host.mgr.get(), fx.corners.get(), fx.atoms());
        tdb_mgr = std::make_unique<RTM_TDB_NETLIST_MGR>(fx.tdb, fx.host.mgr.get(), clock_map.get());
        clock_map->set_tdb_netlist_mgr(tdb_mgr.get());
        tdb_mgr->save_all_keeper_node_info();
        clock_map->build();
        delay_model = std::make_unique<RTM_DELAY_MODEL>(false, true, fx.corners.get(), fx.dygr.get(), fx.chip());
        dynamic_hold = std::make_unique<RTM_DYNAMIC_HOLD>(fx.host.mgr.get());
    }

    const RTM_DUAL_GRAPH &graph() const { return *fx.dual_graph->graph; }
    RTM_CONSTRAINT_GRAPH &cg() const { return *fx.constraint_graph; }
    const RTM_HIPI_SLOT_MGR &mgr() const { return *fx.host.mgr; }
    const RTM_RNL_NETLIST &view() const { return *fx.host.view; }
    const std::vector<int> &node_map() const { return fx.dual_graph->node_map; }

    RTM_TIMING_ANALYSIS_RUN run() const
    {
        RTM_TIMING_ANALYSIS_RUN r;
        r.dual_graph = fx.dual_graph->graph.get();
        r.constraint_graph = fx.constraint_graph.get();
        r.skip = fx.host.skip.get();
        r.dont_touch_mgr = fx.dual_graph->dt.get();
        r.hipi_slot_mgr = fx.host.mgr.get();
        r.tdb_netlist = fx.tdb;
        r.tdb_netlist_mgr = tdb_mgr.get();
        r.corner_mgr = fx.corners.get();
        r.clock_map = clock_map.get();
        r.delay_model = delay_model.get();
        r.atom_netlist = fx.atoms();
        r.dynamic_hold = dynamic_hold.get();
        return r;
    }
    std::unique_ptr<RTM_TIMING_ANALYSIS_ITERATOR> make_analysis() const
    {
        return std::make_unique<RTM_TIMING_ANALYSIS_ITERATOR>(run(), fx.host.vlat.get());
    }

    // The slot id of a view node that is a register site.
    int slot_of(const TDB_NODE *n) const
    {
        const RNL_NODE r = view().get_rnl_node_of_tdb_node(n);
        EXPECT_TRUE(mgr().is_node_keeper_site(r));
        return mgr().get_anchor_id_of_keeper(r);
    }
    RDG_EDGE_ID rdg_edge_of(const TDB_NODE *n) const { return graph().get_rdg_edge_id_of_slot_id(slot_of(n)); }
};

// The constraint edges of some types as text (ids left out), sorted.
inline std::vector<std::string> constraint_texts(const RTM_CONSTRAINT_GRAPH &cg, const std::set<int> &types)
{
    std::vector<std::string> out;
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id)
        if (const RBF_EDGE *e = cg.get_edge(id))
            if (types.count(e->get_type()))
                out.push_back(e->to_string());
    std::sort(out.begin(), out.end());
    return out;
}

// ---- the classic minimum-period reference

// The dual-graph node of every LUT of the design's LUT graph (reference order), -1 when none.
inline std::vector<int32_t> lut_nodes_in_dual_graph(const TA_DESIGN &d, const std::filesystem::path &blif)
{
    std::ifstream f(blif);
    std::vector<std::string> names(1, "");
    for (const auto &st : ls_test::blif_statements(f))
        if (st[0] == ".names" && st.size() > 2)
            names.push_back(st.back());
    std::map<std::string, int32_t> node_of;
    const std::vector<int> &map = d.node_map();
    for (size_t id = 0; id < map.size(); ++id) {
        if (map[id] < 0)
            continue;
        const TDB_NODE *t = d.view().get_node(static_cast<int>(id)).tdb();
        if (t && t->get_atom() && t->get_atom()->is_lcell_comb() && t->get_oterm())
            node_of[t->get_oterm()->get_net_name()] = map[id];
    }
    std::vector<int32_t> out(names.size(), -1);
    for (size_t i = 1; i < names.size(); ++i)
        if (auto it = node_of.find(names[i]); it != node_of.end())
            out[i] = it->second;
    return out;
}

} // namespace ta_test
