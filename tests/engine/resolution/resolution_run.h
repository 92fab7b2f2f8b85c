// Shared fixture of the resolution tests: a fitted design (the shared fixture of tests/support:
// imported, placed and routed, its timing netlist annotated from the routes and analysed) with the
// flow state a retiming run works on, filled the way the flow-state initialisation fills it for
// resolution: settings reader, routing-graph access, capacity, corners, the host-based view and its
// typed slot manager, clock map and timing-netlist manager, skip analysis, don't-touch manager, dual
// graph, strongly connected groups, constraint graph (register floors and ceilings, don't-touch
// pins, variable-latency limits), cumulative solution, register power-up map and resolution (the
// tests that run the atom pass give it a conversion store of their own).
//
// A stand-in for the retime loop drives it: Bellman-Ford solves of the constraint graph and one
// resolution per solve (initialize, first phase, second phase, clear), with the solution joining
// the cumulative one on success, and a re-solve after RETRY. Tests read what each resolution left
// in the register queues before it was cleared.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/device/device/dev_device.h"
#include "host/support/msg/msg_debug.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "config/rtm_zsf.h"
#include "core/rtm_dbg.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_corner_mgr.h"
#include "device/rtm_delay_model.h"
#include "device/rtm_dygr.h"
#include "device/rtm_free_ff_map.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "device/rtm_node_capacity.h"
#include "flow/rtm_flow_state.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_dual_graph.h"
#include "graphs/rtm_dual_graph_builder.h"
#include "graphs/rtm_rbf_edge.h"
#include "netlist/rtm_rnl_netlist.h"
#include "reports/rtm_report.h"
#include "resolution/rtm_resolution.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "restrictions/rtm_partition_crossing.h"
#include "restrictions/rtm_skip.h"
#include "solver/rtm_bf_solver.h"
#include "solver/rtm_retiming_solution.h"
#include "solver/rtm_scc.h"
#include "tdb/rtm_tdb_netlist_mgr.h"
#include "timing/rtm_variable_latency.h"
#include "tests/support/debug_log.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

namespace resolution_test {

// What one resolution left behind, read before it was cleared.
struct RESOLVED
{
    explicit RESOLVED(const RTM_DUAL_GRAPH &g) : base(g), applied(g) {}
    // The state the solution was applied over, and the solution.
    RTM_RETIMING_SOLUTION base;
    RTM_RETIMING_SOLUTION applied;
    RTM_RESOLUTION_RESULT result;
    bool second_phase = false;
    // Per dual-graph edge: the register queue after the first phase.
    std::vector<std::vector<RESOLUTION_REG>> queues;
    std::vector<HIPI_CONVERT_ENTRY> convert_info;
};

class RUN
{
public:
    // The options a test changes come back when the run goes.
    vexel_test::RTM_OPTION_SNAPSHOT options;
    vexel_test::FITTED_DESIGN d;
    std::unique_ptr<RTM_VARIABLE_LATENCY> vlat;
    std::unique_ptr<RTM_FLOW_STATE> fs;

    // ff_capacity: registers a flip-flop slot can hold (RTM_NON_HIPI_BASE_NUM_REG_PER_NODE). Until
    // routing elements become slots, a fitted design's only register slots are its flip-flops, each
    // holding its one register; a capacity above 1 lets registers move between them across logic.
    explicit RUN(int ff_capacity = 3) { RTM_CFG::RTM_NON_HIPI_BASE_NUM_REG_PER_NODE.set_value(ff_capacity); }
    // With routing slots, the timing-netlist manager expands the routed design's routing elements
    // into register slots before the dual graph is built (as the flow state's initialisation does),
    // flip-flop slots hold one register each, and every successful resolution's conversion entries
    // are applied to the host timing netlist. Call before build.
    RUN &with_routing_slots()
    {
        m_routing_slots = true;
        // A saved host netlist goes to the case's scratch folder.
        m_saved_netlist_path = TDB_MANAGER::get()->get_save_path();
        TDB_MANAGER::get()->set_save_path((vexel_test::scratch_dir() / "tdb_netlist.sav").string());
        RTM_CFG::RTM_NON_HIPI_BASE_NUM_REG_PER_NODE.set_value(1);
        return *this;
    }
    bool routing_slots() const { return m_routing_slots; }
    RUN(const RUN &) = delete;
    RUN &operator=(const RUN &) = delete;
    ~RUN()
    {
        fs.reset(); // before the design puts the process-wide state back
        vlat.reset();
        if (m_routing_slots)
            TDB_MANAGER::get()->set_save_path(m_saved_netlist_path);
    }

    // A BLIF text fitted on the family, routed, annotated from its routes and timed under sdc.
    bool build(const std::string &blif, const std::string &sdc = vexel_test::s_clk_sdc, int family = DEV_FAMILY_FM)
    {
        d.import_text(blif).fit(family).annotate(d.ROUTES, models()).analyse(sdc, m_routing_slots);
        return !d.failed() && initialize();
    }
    // A benchmark design with the .sdc file beside it.
    bool build_file(const std::filesystem::path &blif, int family = DEV_FAMILY_FM)
    {
        d.import_file(blif).fit(family).annotate(d.ROUTES, models()).analyse_sdc_file(m_routing_slots);
        return !d.failed() && initialize();
    }

    RTM_DUAL_GRAPH &graph() const { return *fs->m_dual_graph; }
    RTM_CONSTRAINT_GRAPH &cg() const { return *fs->m_constraint_graph; }
    RTM_RESOLUTION &resolution() const { return *fs->m_resolution; }
    RTM_HIPI_SLOT_MGR &mgr() const { return *fs->m_hipi_slot_mgr; }
    RTM_RETIMING_SOLUTION &cumulative() const { return *fs->m_cumulative_solution; }

    // Replaces the dual graph by one a test made over the design's slots; everything built over
    // the dual graph is built again.
    void use_graph(std::unique_ptr<RTM_DUAL_GRAPH> graph)
    {
        fs->m_resolution.reset();
        delete fs->m_constraint_graph;
        fs->m_constraint_graph = nullptr;
        m_pushes.clear();
        fs->m_dual_graph = std::move(graph);
        over_dual_graph();
    }
    // The slot ids of the design's flip-flop slots.
    std::vector<int> ff_slot_ids() const
    {
        std::vector<int> out;
        const RTM_RNL_NETLIST &view = *fs->m_rnl_netlist;
        for (int id = 0; id < view.get_node_count(); ++id) {
            const RNL_NODE n = view.get_node(id);
            if (!n.is_null() && mgr().get_node_type(n) == RTM_NODE_TYPE_FF)
                out.push_back(mgr().get_anchor_id_of_keeper(n));
        }
        return out;
    }

    // The slot of a dual-graph edge.
    RTM_HIPI_SLOT slot(RDG_EDGE_ID e) const
    {
        return mgr().get_slot_from_slot_id(static_cast<int>(graph().get_edge(e).get_hipi_slot_id()));
    }
    // The atom of the flip-flop slot whose register drives the net q (its edge, -1 when none).
    RDG_EDGE_ID edge_of_register(const std::string &q) const
    {
        for (uint32_t e = 0; e < graph().get_num_edges(); ++e) {
            const RTM_HIPI_SLOT s = slot(static_cast<RDG_EDGE_ID>(e));
            if (s.get_type() != RTM_NODE_TYPE_FF)
                continue;
            const CDB_ATOM_OTERM *o = s.get_oterm(mgr());
            if (o && o->get_net_name() == q)
                return static_cast<RDG_EDGE_ID>(e);
        }
        return RDG_INVALID_EDGE_ID;
    }
    // The registers an applied solution leaves on an edge over a base state.
    int64_t expected_count(RDG_EDGE_ID e, const RTM_RETIMING_SOLUTION &base, const RTM_RETIMING_SOLUTION &s) const
    {
        const RDG_EDGE &edge = graph().get_edge(e);
        const size_t a = static_cast<size_t>(edge.get_src_node_id()), b = static_cast<size_t>(edge.get_dst_node_id());
        return static_cast<int64_t>(edge.get_reg_count()) + base[a] + s[a] - base[b] - s[b];
    }

    // One resolution of a solution over a base state (initialize, first phase, on success the
    // second phase, clear); nothing else changes.
    // With an atom store, a successful resolution also fills it (the final resolution's pass).
    RESOLVED resolve_over(const RTM_RETIMING_SOLUTION &s, const RTM_RETIMING_SOLUTION &base, bool compute_power_up,
                          RTM_ATOM_CONVERT_STORE *atom_store = nullptr)
    {
        RESOLVED out(graph());
        out.base.copy_from(base);
        out.applied.copy_from(s);
        RTM_RESOLUTION &res = resolution();
        fs->m_tdb_netlist_mgr->get_hipi_convert_info().clear();
        res.initialize(&s, &base, compute_power_up, false);
        out.result = res.apply_resolution();
        for (const RESOLUTION_EDGE_STATE &st : res.edge_states())
            out.queues.emplace_back(st.m_q.begin(), st.m_q.end());
        if (out.result.status == RTM_RESOLUTION_SUCCESS) {
            out.second_phase = res.fill_in_a2t_convert_info();
            if (!out.second_phase)
                out.result.status = RTM_RESOLUTION_RETRY;
            else if (atom_store != nullptr)
                res.fill_in_atom_reg_convert_info(*atom_store);
        }
        const HIPI_CONVERT_INFO &info = fs->m_tdb_netlist_mgr->get_hipi_convert_info();
        out.convert_info.assign(info.begin(), info.end());
        res.clear();
        return out;
    }

    // One iteration's resolution: over the cumulative state; on success the solution joins the
    // cumulative one and the constraint weights move by it.
    RESOLVED resolve(const RTM_RETIMING_SOLUTION &s, bool compute_power_up = true)
    {
        RESOLVED out = resolve_over(s, cumulative(), compute_power_up);
        if (out.result.status == RTM_RESOLUTION_SUCCESS)
            accept(s);
        return out;
    }
    void accept(const RTM_RETIMING_SOLUTION &s)
    {
        cumulative().add(s);
        cg().recalculate_weights(s);
    }
    // With routing slots: the touched slots of the resolution that was accepted become what it
    // left on them in the host timing netlist (the retime loop's conversion before the next
    // analysis).
    void convert(const RESOLVED &r)
    {
        if (!m_routing_slots)
            return;
        HIPI_CONVERT_INFO &info = fs->m_tdb_netlist_mgr->get_hipi_convert_info();
        info.clear();
        for (const HIPI_CONVERT_ENTRY &e : r.convert_info)
            info.push_back(e);
        fs->m_tdb_netlist_mgr->do_hipi_conversion();
    }

    // A Bellman-Ford solve of the constraint graph; false on a negative cycle.
    bool solve(RTM_RETIMING_SOLUTION &s) const
    {
        RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH> solver(cg(), &s);
        RTM_NEGATIVE_CYCLES cycles;
        return solver.solve(RTM_SLACK_VEC(1, RTM_SLACK(0, 1)), cycles, RBF_EDGE::ALL_CLOCK_TRANSFERS, 1, 100,
                            SKIP_EDGE_DEFAULT());
    }

    // A BOUNDED constraint r(node) >= w (w > 0) or r(node) <= w (w < 0) that pushes the node, kept
    // only when the graph stays feasible with it; the edge, or null when it was dropped.
    RBF_EDGE *push_node(RDG_NODE_ID node, int32_t w)
    {
        const RDG_NODE_ID host = graph().get_host_node_id();
        const bool upper = w < 0;
        if (!cg().add_bounded_constraint(node, upper, w, -1, -1))
            return nullptr;
        RBF_EDGE *e = upper ? cg().find_edge(static_cast<uint32_t>(host), static_cast<uint32_t>(node),
                                             RBF_EDGE::BOUNDED, w, RBF_EDGE::ALL_CLOCK_TRANSFERS)
                            : cg().find_edge(static_cast<uint32_t>(node), static_cast<uint32_t>(host),
                                             RBF_EDGE::BOUNDED, -w, RBF_EDGE::ALL_CLOCK_TRANSFERS);
        EXPECT_NE(e, nullptr);
        RTM_RETIMING_SOLUTION probe(graph());
        if (e != nullptr && !solve(probe)) {
            cg().orphan_edge(*e);
            return nullptr;
        }
        if (e != nullptr)
            m_pushes.push_back(e);
        return e;
    }
    // Takes back every push (the retime loop's targets give way to what resolution found).
    void drop_pushes()
    {
        for (RBF_EDGE *e : m_pushes)
            cg().orphan_edge(*e);
        m_pushes.clear();
    }

    // The retime loop's stand-in: solve, resolve, and solve again after RETRY, until a resolution
    // succeeds; when the constraints resolution added leave no room for the pushes, they go. A restart from scratch resolves the whole cumulative solution over the netlist as
    // it was. check sees every resolution. The number of resolutions, or -1 when a solve failed or
    // max_rounds were not enough.
    int resolve_until_success(const std::function<void(const RESOLVED &)> &check, bool compute_power_up = true,
                              int max_rounds = 60)
    {
        for (int round = 1; round <= max_rounds; ++round) {
            RTM_RETIMING_SOLUTION s(graph());
            if (!solve(s)) {
                drop_pushes();
                if (!solve(s))
                    return -1;
            }
            RESOLVED r = resolve_over(s, cumulative(), compute_power_up);
            check(r);
            if (r.result.status == RTM_RESOLUTION_RETRY_FROM_SCRATCH) {
                RTM_RETIMING_SOLUTION total(graph()), zero(graph());
                total.copy_from(cumulative());
                total.add(s);
                r = resolve_over(total, zero, compute_power_up);
                check(r);
            }
            if (r.result.status == RTM_RESOLUTION_SUCCESS) {
                accept(s);
                convert(r);
                return round;
            }
        }
        return -1;
    }

private:
    std::vector<RBF_EDGE *> m_pushes;
    bool m_routing_slots = false;
    std::string m_saved_netlist_path;

    std::vector<TDB_TIMING_MODEL> models() const
    {
        if (m_routing_slots)
            return {vexel_test::FITTED_DESIGN::slow_model(), vexel_test::FITTED_DESIGN::fast_model()};
        return {vexel_test::FITTED_DESIGN::slow_model()};
    }

    bool initialize()
    {
        CDB_ATOM_NETLIST *atoms = d.atoms();
        TDB_NETLIST *tdb = d.tdb;
        fs = std::make_unique<RTM_FLOW_STATE>(atoms, d.facade.get(), nullptr, RTM_INSTRUCTION_COUNTER());
        fs->m_chip_db = d.chip();
        fs->m_die_info = DMGR_UTILITY::get_current_device()->get_die_info();
        fs->m_partition_crossing_registers = std::make_unique<RTM_PARTITION_CROSSING_REGISTERS>(atoms);
        fs->m_zsf = std::make_unique<RTM_ZSF>(fs->m_facade, false);
        fs->m_dygr = std::make_unique<RTM_DYGR>(false, atoms, fs->m_chip_db);
        if (RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT_IN_POST_FIT_RETIMER)
            fs->m_free_ff_map = std::make_unique<RTM_FREE_FF_MAP>(atoms, fs->m_die_info);
        fs->m_node_capacity.reset(
            create_rtm_node_capacity(false, fs->m_dygr.get(), fs->m_free_ff_map.get(), atoms));
        if (m_routing_slots) {
            fs->m_corner_mgr = std::make_unique<RTM_CORNER_MGR>(d.facade.get(), false, fs->m_zsf.get());
            MC_MICRO_DELAYS::s_num_corners = static_cast<uint64_t>(fs->m_corner_mgr->get_num_corners());
            fs->m_delay_model = std::make_unique<RTM_DELAY_MODEL>(false, fs->is_fm(), fs->m_corner_mgr.get(),
                                                                  fs->m_dygr.get(), fs->m_chip_db);
        } else {
            fs->m_corner_mgr = std::make_unique<RTM_CORNER_MGR>(tdb);
        }
        fs->m_rnl_netlist = std::make_unique<RTM_RNL_NETLIST>(tdb, nullptr);
        fs->m_hipi_slot_mgr = std::make_unique<RTM_HIPI_SLOT_MGR>(fs->m_rnl_netlist.get(), false, nullptr,
                                                                  fs->m_free_ff_map.get(), fs->m_dygr.get(),
                                                                  fs->m_partition_crossing_registers.get());
        if (!m_routing_slots)
            fs->m_hipi_slot_mgr->initialize_rtm_hipi_slot_info(tdb, fs->m_node_capacity.get(), atoms);
        fs->m_clock_map = std::make_unique<RTM_CLOCK_MAP>(tdb, fs->m_hipi_slot_mgr.get(), fs->m_corner_mgr.get(), atoms);
        if (m_routing_slots) {
            // The manager expands the routing elements, types the slots and builds the clock map.
            fs->m_report = std::make_unique<RTM_REPORT>();
            fs->create_tdb_netlist_mgr();
            fs->m_tdb_netlist_mgr->update_netlist_with_res();
        } else {
            fs->m_tdb_netlist_mgr =
                std::make_unique<RTM_TDB_NETLIST_MGR>(tdb, fs->m_hipi_slot_mgr.get(), fs->m_clock_map.get());
            fs->m_tdb_netlist_mgr->post_initial_netlist_work_done();
        }
        fs->m_skip = std::make_unique<RTM_SKIP>(fs->m_zsf.get(), fs->m_hipi_slot_mgr.get(), false, false);
        vlat = std::make_unique<RTM_VARIABLE_LATENCY>(fs->m_skip.get(), fs->m_hipi_slot_mgr.get(), nullptr,
                                                      RTM_VARIABLE_LATENCY::EMPTY_TAG{});
        rtm_skip_initialize(*fs->m_skip, vlat.get());
        fs->m_dont_touch_mgr = std::make_unique<RTM_DONT_TOUCH_MGR>(fs->m_skip.get(), fs->m_zsf.get(),
                                                                    fs->m_corner_mgr.get(), fs->m_hipi_slot_mgr.get(),
                                                                    atoms, false, false, false);
        fs->m_dual_graph =
            std::make_unique<RTM_DUAL_GRAPH>(fs->m_hipi_slot_mgr->get_num_slot_ids(), fs->m_hipi_slot_mgr.get());
        {
            RTM_DUAL_GRAPH_BUILDER builder(fs->m_dual_graph.get(), vlat.get(), nullptr, fs->m_skip.get(),
                                           fs->m_dont_touch_mgr.get(), fs->m_zsf.get(), fs->m_node_capacity.get(),
                                           fs->m_hipi_slot_mgr.get(), false, false, nullptr, nullptr, false, nullptr);
            builder.build_dual_graph(nullptr, false);
        }
        over_dual_graph();
        return fs->m_dual_graph->get_num_edges() > 0;
    }

    // What the flow state builds over the dual graph.
    void over_dual_graph()
    {
        fs->m_skip->set_link(fs->m_dual_graph.get());
        fs->m_scc = std::make_unique<RTM_SCC>(fs->m_dual_graph.get(), true);
        fs->m_rdg_edge_constraints = std::make_unique<RBF_EDGE_INFO_MAP>();
        fs->m_constraint_graph = new RTM_CONSTRAINT_GRAPH(*fs->m_dual_graph, fs->m_dont_touch_mgr.get(),
                                                          fs->m_rdg_edge_constraints.get());
        fs->m_constraint_graph->add_register_count_constraints();
        fs->m_constraint_graph->add_dont_touch_constraints();
        fs->m_constraint_graph->add_vlat_constraints(RTM_CFG::RTM_MAX_VLAT_ENTER, RTM_CFG::RTM_MAX_VLAT_LEAVE, nullptr);
        fs->m_cumulative_solution = std::make_unique<RTM_RETIMING_SOLUTION>(*fs->m_dual_graph);
        setup_power_up_map();
        fs->m_resolution =
            std::make_unique<RTM_RESOLUTION>(fs.get(), RTM_CFG::RTM_ATOM_DEBUG_CHECKPOINT_STOP_COUNT);
    }

    // Every dual-graph register slot holding a flip-flop: its power-up value and whether it is a
    // don't care (only in power-up don't-care mode).
    void setup_power_up_map()
    {
        fs->m_power_up_map = std::make_unique<RTM_POWER_UP_MAP>();
        for (uint32_t e = 0; e < graph().get_num_edges(); ++e) {
            const RTM_HIPI_SLOT s = slot(static_cast<RDG_EDGE_ID>(e));
            if (!s.is_original_ff_register())
                continue;
            const CDB_ATOM_NODE *atom = s.get_atom_node(mgr());
            ASSERT_TRUE(atom != nullptr && atom->is_ff());
            RTM_POWER_UP_VALUE &v = (*fs->m_power_up_map)[static_cast<uint32_t>(s.get_id())];
            v.m_dont_care = RTM_CFG::RTM_INITIAL_CONDITION_DONT_CARE && atom->is_power_up_dont_care();
            v.m_powers_up_high = atom->is_power_up_high();
        }
    }
};

// A test case that reads the engine's debug log (opened in the case's scratch folder, closed when
// the case ends); the options it changes come back afterwards. verbose: resolution's verbose lines.
class RESOLUTION_LOG_TEST : public ::testing::Test
{
protected:
    explicit RESOLUTION_LOG_TEST(bool verbose = false) : m_verbose(verbose) {}
    void SetUp() override
    {
        vexel_test::open_debug_log();
        RTM_CFG::RTM_RESOLUTION_VERBOSE.set_value(m_verbose);
    }
    void TearDown() override { rtm_dbg_close(); }
    std::string log() const { return vexel_test::debug_log_text(); }

private:
    vexel_test::RTM_OPTION_SNAPSHOT m_options;
    bool m_verbose;
};

} // namespace resolution_test
