// The critical-chain report on a fitted register loop: the Critical Chain Details table names the
// registers and pins of the chain's path in order, numbers each register once, and tells the
// limiting reason; the Recommendation table gives the reason and its advice; the summary folder
// carries the chain's tables; the timing script has one report_timing per hop of the chain, and
// names with Tcl's special characters reach the command unchanged.
#include "tests/engine/solver/nc_analyzer/nc_fixture.h"

#include <tcl.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/support/msg/msg_gen_loc.h"
#include "host/store/rdb/rdb_constants.h"
#include "host/store/rdb/rdb_object.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "device/rtm_vlat_info.h"
#include "reports/rtm_report.h"
#include "solver/rtm_bf_solver.h"
#include "solver/rtm_retiming_solution.h"
#include "tests/engine/device/clock_map/clock_map_fixture.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

using namespace nc_test;

std::string rtm_report_timing_lines(const std::vector<std::string> &names);

namespace {

std::vector<std::string> column(const RDB_TABLE_OBJECT &t, size_t c)
{
    std::vector<std::string> out;
    for (size_t r = 1; r < t.get_number_of_rows(); ++r)
        out.push_back(t.get_cell_text(r, c));
    return out;
}

class CriticalChain : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_loop = std::make_unique<LOOP_DESIGN>();
        ASSERT_FALSE(m_loop->d.failed());
        ASSERT_GE(m_loop->q2, 0);
        RTM_CFG::RTM_REPORT_GENERATE_REPORT_TIMING_TCL.set_value(true);
    }
    void TearDown() override { m_loop.reset(); }
    vexel_test::RTM_OPTION_SNAPSHOT options;
    std::unique_ptr<LOOP_DESIGN> m_loop;
};

} // namespace

// The loop closed by one constraint over it: an RTL loop whose chain runs q2 -> q1 -> q2.
TEST_F(CriticalChain, LoopChainNamesItsRegistersAndPaths)
{
    LOOP_DESIGN &l = *m_loop;
    RTM_CONSTRAINT_GRAPH &cg = *l.d.constraint_graph;
    int32_t q2_edge = -1;
    for (const RDG_EDGE &e : l.d.dual_graph->graph->get_edges())
        if (static_cast<int>(e.get_hipi_slot_id()) == l.q2)
            q2_edge = static_cast<int32_t>(e.get_id());
    ASSERT_GE(q2_edge, 0);
    const RDG_EDGE &q2e = l.d.dual_graph->graph->get_edge(q2_edge);
    RBF_EDGE *loop = cg.insert_edge_record(RBF_EDGE::make_setup(q2e.get_dst_node_id(), q2e.get_src_node_id(), 0,
                                                                RTM_SLACK(-300, 1), q2_edge, q2_edge, 0,
                                                                RBF_EDGE::SETUP));
    RBF_EDGE *count = cg.insert_edge_record(
        RBF_EDGE(q2e.get_src_node_id(), q2e.get_dst_node_id(), -1, q2_edge, -1, RBF_EDGE::BASIC));
    const RTM_NEGATIVE_CYCLE cycle{static_cast<uint64_t>(count->get_id()), static_cast<uint64_t>(loop->get_id())};

    LENT_FLOW_STATE lent(l.d, l.d.engine);
    lent.fs.m_nc_analyzer = std::make_unique<RTM_NC_ANALYZER>(&lent.fs);
    RTM_REPORT report(&lent.fs, true);
    RDB_TABLE_OBJECT *details = nullptr, *advice = nullptr;
    std::string type, locate;
    std::vector<std::string> names;
    report.report_critical_chain(cycle, false, details, advice, type, locate, names, false, true);
    EXPECT_EQ(type, "RTL Loop");
    ASSERT_NE(details, nullptr);
    ASSERT_NE(advice, nullptr);
    std::unique_ptr<RDB_TABLE_OBJECT> own_details(details), own_advice(advice);

    EXPECT_EQ(details->get_name(), "Critical Chain Details");
    EXPECT_EQ(details->get_cell_text(0, 3), "Element");
    const std::vector<std::string> elements{"q2~reg",     "q2~Q",   "n1~DATAA", "n1~COMBOUT", "n2~DATAA",
                                            "n2~COMBOUT", "q1~D",   "q1~reg",   "q1~Q",       "n3~DATAA",
                                            "n3~COMBOUT", "n4~DATAA", "n4~COMBOUT", "q2~D",     "q2~reg"};
    EXPECT_EQ(column(*details, 3), elements);
    // Each register once by number, the same number where the loop comes back to q2.
    const std::vector<std::string> ids = column(*details, 2);
    EXPECT_EQ(ids.front(), "#1");
    EXPECT_EQ(ids[7], "#2");
    EXPECT_EQ(ids.back(), "#1");
    EXPECT_EQ(ids[1], "");
    EXPECT_EQ(column(*details, 1)[7], RDB_RTM_ALM_REGISTER);
    // The loop's constraint does not fail by itself (weight 0): a long path, not the critical one,
    // so no register of it goes to the timing script.
    for (const std::string &info : column(*details, 0))
        EXPECT_EQ(info, "Long Path");
    EXPECT_TRUE(names.empty());

    EXPECT_EQ(advice->get_cell_text(0, 0), "Recommendation");
    EXPECT_EQ(advice->get_cell_text(1, 0), "The critical chain is limited by: RTL Loop");
    EXPECT_EQ(advice->get_cell_text(3, 0).rfind("The critical chain has a RTL loop", 0), 0u);

    // The text lines of the details table (Fast Forward's step messages) hold every element.
    std::vector<std::string> lines;
    RTM_NC_ENTRY_PATH_LIST paths;
    ASSERT_EQ(lent.fs.m_nc_analyzer->analyze_cycle(cycle, paths), RTM_CHAIN::RTL_LOOP_TYPE);
    report.get_critical_chain_text_lines(RTM_CHAIN::RTL_LOOP_TYPE, paths, lines);
    std::string all;
    for (const std::string &line : lines)
        all += line + "\n";
    for (const std::string &e : elements)
        EXPECT_NE(all.find(e), std::string::npos) << e;

}

// The failing setup path from q2 to q1, as Bellman-Ford finds it: the critical long path, its two
// registers go to the timing script; the summary carries the chain's tables, and the script has
// one report_timing from q2 to q1.
TEST_F(CriticalChain, SummaryAndTimingScriptOfAFailingPath)
{
    LOOP_DESIGN &l = *m_loop;
    RTM_CONSTRAINT_GRAPH &cg = *l.d.constraint_graph;
    cg.add_timing_constraint(l.q1, l.q2, false, RBF_EDGE::SETUP, RTM_SLACK(-500, 1), 0);
    cg.add_timing_constraint(l.q2, l.q1, false, RBF_EDGE::SETUP, RTM_SLACK(-400, 1), 0);
    LENT_FLOW_STATE lent(l.d, l.d.engine);
    lent.fs.m_nc_analyzer = std::make_unique<RTM_NC_ANALYZER>(&lent.fs);
    RTM_RETIMING_SOLUTION sol(*lent.fs.m_dual_graph);
    RTM_MBFCT_SOLVER<RTM_CONSTRAINT_GRAPH> solver(*lent.fs.m_constraint_graph, &sol);
    RTM_NEGATIVE_CYCLES cycles;
    ASSERT_FALSE(solver.solve(RTM_SLACK_VEC(1, RTM_SLACK(0, 1)), cycles, RBF_EDGE::ALL_CLOCK_TRANSFERS, 1, 100,
                              SKIP_EDGE_DEFAULT()));
    ASSERT_EQ(cycles.size(), 1u);

    RTM_REPORT report(&lent.fs, true);
    RDB_TABLE_OBJECT *details = nullptr, *advice = nullptr;
    std::string type, locate;
    std::vector<std::string> names;
    report.report_critical_chain(cycles[0], false, details, advice, type, locate, names, false, true);
    std::unique_ptr<RDB_TABLE_OBJECT> own_details(details), own_advice(advice);
    EXPECT_EQ(type, "Path Limit");
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(column(*details, 3), (std::vector<std::string>{"q2~reg", "q2~Q", "n1~DATAA", "n1~COMBOUT", "n2~DATAA",
                                                            "n2~COMBOUT", "q1~D", "q1~reg"}));
    for (const std::string &info : column(*details, 0))
        EXPECT_EQ(info, "Long Path (Critical)");
    EXPECT_EQ(names, (std::vector<std::string>{"q2~reg", "q1~reg"}));
    ASSERT_NE(advice, nullptr);
    EXPECT_EQ(advice->get_cell_text(3, 0).rfind("None. Retiming has used all available register locations", 0), 0u);

    const auto dir = vexel_test::scratch_dir();
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::vector<RTM_CT_CHAIN_REPORT> transfers(2);
    transfers[0].m_name = "clk";
    transfers[0].m_limiting_reason = type;
    transfers[0].m_critical_chain_table = own_details.release();
    transfers[0].m_recommendations_table = own_advice.release();
    transfers[0].m_detail_lines = names;
    transfers[1].m_name = "clk2";
    transfers[1].m_status = 0;
    transfers[1].m_status_text = "Meets timing requirements: No further analysis performed.";
    RTM_CFG::RTM_REPORT_SHOW_SLACK_IN_BASE_RETIMING_REPORT.set_value(true);
    transfers[0].m_slack = -1250;
    transfers[0].m_relationship = 2000;
    RDB_FOLDER_OBJECT folder(RDB_RTM_FOLDER_NAME);
    EXPECT_TRUE(report.write_critical_chain_summary(&folder, transfers));
    std::filesystem::current_path(old);
    auto *summary = dynamic_cast<RDB_TABLE_OBJECT *>(folder.find_object_by_path(
        std::string(RDB_RTM_LIMIT_FOLDER_NAME) + "||" + RDB_RTM_LIMIT_TBL));
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->get_number_of_rows(), 3u);
    EXPECT_EQ(summary->get_cell_text(1, 0), "clk");
    EXPECT_EQ(summary->get_cell_text(1, 1), "Path Limit");
    EXPECT_EQ(summary->get_cell_text(1, 3), "-1.250");
    EXPECT_EQ(summary->get_cell_text(1, 4), "2.000");
    EXPECT_EQ(summary->get_cell_text(2, 1), transfers[1].m_status_text);
    EXPECT_EQ(summary->get_cell_text(2, 2), RDB_RTM_NONE);
    auto *path = dynamic_cast<RDB_PATH_OBJECT *>(
        folder.find_object_by_path(std::string(RDB_RTM_LIMIT_FOLDER_NAME) + "||Critical Chain Summary for clk"));
    ASSERT_NE(path, nullptr);
    EXPECT_NE(path->get_critical_chain_table(), nullptr);
    EXPECT_NE(path->get_recommendations_table(), nullptr);
    EXPECT_NE(folder.find_object_by_path(std::string(RDB_RTM_LIMIT_FOLDER_NAME) + "||clk2 (" +
                                         transfers[1].m_status_text + ")"),
              nullptr);
    const std::string script = vexel_test::read_file(dir / "retime_cc_report_timing.tcl");
    EXPECT_EQ(script, "set project [file rootname [glob *.zpf]]\nproject_open $project\n"
                      "create_timing_netlist -snapshot retimed\nread_sdc\nupdate_timing_netlist\n# clk: clk\n"
                      "report_timing -setup -detail full_path -show_routing -append -file ${project}.retime.sta.tao "
                      "-from {q2~reg} -to {q1~reg}\n");

    // A script that cannot be written is reported, not dropped.
    const auto blocked = vexel_test::scratch_dir() / "blocked";
    std::filesystem::create_directories(blocked / "retime_cc_report_timing.tcl");
    std::filesystem::current_path(blocked);
    std::vector<RTM_CT_CHAIN_REPORT> none;
    RDB_FOLDER_OBJECT other(RDB_RTM_FOLDER_NAME);
    EXPECT_FALSE(report.write_critical_chain_summary(&other, none));
    std::filesystem::current_path(old);
    EXPECT_NE(other.find_object_by_path(RDB_RTM_LIMIT_FOLDER_NAME), nullptr);
}

// A cycle without a chain: the name "None", tables with their headers only.
TEST_F(CriticalChain, EmptyChainHasHeadersOnly)
{
    LOOP_DESIGN &l = *m_loop;
    LENT_FLOW_STATE lent(l.d, l.d.engine);
    lent.fs.m_nc_analyzer = std::make_unique<RTM_NC_ANALYZER>(&lent.fs);
    RTM_REPORT report(&lent.fs, true);
    RDB_TABLE_OBJECT *details = nullptr, *advice = nullptr;
    std::string type, locate;
    std::vector<std::string> names;
    report.report_critical_chain({}, false, details, advice, type, locate, names, false, true);
    std::unique_ptr<RDB_TABLE_OBJECT> own_details(details), own_advice(advice);
    EXPECT_EQ(type, "None");
    ASSERT_NE(details, nullptr);
    ASSERT_NE(advice, nullptr);
    EXPECT_EQ(details->get_number_of_rows(), 1u);
    EXPECT_EQ(advice->get_number_of_rows(), 1u);
    // Skipped details leave the caller's slots alone.
    RDB_TABLE_OBJECT *untouched = nullptr;
    report.report_critical_chain({}, true, untouched, untouched, type, locate, names, false, true);
    EXPECT_EQ(untouched, nullptr);
}

// Names with Tcl's special characters reach report_timing unchanged.
TEST(CriticalChainScript, NamesSurviveIntoTheScriptAndBack)
{
    const std::vector<std::string> names{"a[0]~reg", "$x|q", "q\"uote\\back", "br{ace}", "un}balanced{", "sp ace;x"};
    const std::string lines = rtm_report_timing_lines(names);
    Tcl_Interp *interp = Tcl_CreateInterp();
    ASSERT_EQ(Tcl_Eval(interp, "set hops {}\nset project p\n"
                               "proc report_timing {args} {\n"
                               "  global hops\n"
                               "  set from [lindex [lindex $args [expr {[lsearch -exact $args -from] + 1}]] 0]\n"
                               "  set to [lindex [lindex $args [expr {[lsearch -exact $args -to] + 1}]] 0]\n"
                               "  lappend hops [list $from $to]\n"
                               "}\n"),
              TCL_OK);
    ASSERT_EQ(Tcl_Eval(interp, lines.c_str()), TCL_OK) << Tcl_GetStringResult(interp) << "\n" << lines;
    ASSERT_EQ(Tcl_Eval(interp, "llength $hops"), TCL_OK);
    ASSERT_EQ(std::string(Tcl_GetStringResult(interp)), std::to_string(names.size() - 1));
    for (size_t i = 1; i < names.size(); ++i) {
        const std::string get = "lindex $hops " + std::to_string(i - 1);
        ASSERT_EQ(Tcl_Eval(interp, (get + " 0").c_str()), TCL_OK);
        EXPECT_EQ(std::string(Tcl_GetStringResult(interp)), names[i - 1]);
        ASSERT_EQ(Tcl_Eval(interp, (get + " 1").c_str()), TCL_OK);
        EXPECT_EQ(std::string(Tcl_GetStringResult(interp)), names[i]);
    }
    Tcl_DeleteInterp(interp);
    EXPECT_EQ(rtm_report_timing_lines({"only"}), "");
}

// The debug table of a chain: one row per live constraint edge with its register sites; an edge
// without sites shows -1; a don't-touch edge is described; an id of no edge is passed over.
TEST_F(CriticalChain, NegativeCycleTable)
{
    LOOP_DESIGN &l = *m_loop;
    RTM_CONSTRAINT_GRAPH &cg = *l.d.constraint_graph;
    cg.add_timing_constraint(l.q2, l.q1, false, RBF_EDGE::SETUP, RTM_SLACK(-400, 1), 0);
    RBF_EDGE *setup = nullptr;
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id)
        if (cg.get_edge(id) != nullptr && cg.get_edge(id)->get_type() == RBF_EDGE::SETUP)
            setup = cg.get_edge(id);
    ASSERT_NE(setup, nullptr);
    const uint32_t host = static_cast<uint32_t>(l.d.dual_graph->graph->get_host_node_id());
    RBF_EDGE *dt = cg.insert_edge_record(RBF_EDGE(setup->get_src_node_id(), host, 0, -1, -1, RBF_EDGE::DONT_TOUCH));
    LENT_FLOW_STATE lent(l.d, l.d.engine);
    RTM_REPORT report(&lent.fs, true);
    RDB_TABLE_OBJECT *table = nullptr;
    const RTM_NEGATIVE_CYCLE cycle{static_cast<uint64_t>(setup->get_id()), 999999u, static_cast<uint64_t>(dt->get_id())};
    rtm_dump_negative_cycle_table(&report, cycle, table);
    std::unique_ptr<RDB_TABLE_OBJECT> own(table);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->get_name(), "Internal Negative Cycle Information");
    ASSERT_EQ(table->get_number_of_rows(), 3u);
    EXPECT_EQ(table->get_cell_text(0, 5), "Extra Constraint Info");
    EXPECT_NE(table->get_cell_text(1, 0).find("type(setup)"), std::string::npos) << table->get_cell_text(1, 0);
    EXPECT_EQ(table->get_cell_text(1, 1), "q2~reg");
    EXPECT_EQ(table->get_cell_text(1, 2), std::to_string(l.d.node("q2~reg")->get_id()));
    EXPECT_EQ(table->get_cell_text(1, 3), "q1~reg");
    EXPECT_EQ(table->get_cell_text(1, 5), "N/A");
    EXPECT_EQ(table->get_cell_text(2, 1), "-1");
    EXPECT_EQ(table->get_cell_text(2, 4), "-1");
    EXPECT_EQ(table->get_cell_text(2, 5).rfind("DST_DONT_TOUCH (rdg_node=", 0), 0u) << table->get_cell_text(2, 5);
}

namespace {

std::vector<std::string> lines_after(const std::vector<std::string> &lines, const std::string &head, size_t n)
{
    auto it = std::find(lines.begin(), lines.end(), head);
    if (it == lines.end() || static_cast<size_t>(lines.end() - it) <= n)
        return {};
    return std::vector<std::string>(it + 1, it + 1 + static_cast<std::ptrdiff_t>(n));
}

} // namespace

// The variable-latency summary: the register slots of every variable-latency node with a retiming
// value (flip-flop slots only), counted and listed by value in name order; nodes of value 0 only
// with the extra switch. (The constraint graph of this fixture has no relevant clock transfers.)
TEST_F(CriticalChain, VariableLatencySummary)
{
    LOOP_DESIGN &l = *m_loop;
    RTM_DUAL_GRAPH &dg = *l.d.dual_graph->graph;
    const RDG_EDGE_ID e1 = dg.get_rdg_edge_id_of_slot_id(l.q1), e2 = dg.get_rdg_edge_id_of_slot_id(l.q2);
    ASSERT_GE(e1, 0);
    ASSERT_GE(e2, 0);
    // The loop's two nodes: a (q2 in, q1 out) and b (q1 in, q2 out). a takes two registers at both
    // sides, b at its input side; a third node stays at 0.
    const RDG_NODE_ID a = dg.get_edge(e1).get_src_node_id(), b = dg.get_edge(e2).get_src_node_id();
    ASSERT_EQ(dg.get_edge(e2).get_dst_node_id(), a);
    ASSERT_NE(a, b);
    RDG_NODE_ID still = a;
    for (const RDG_NODE &n : dg.get_nodes())
        if (n.get_id() != a && n.get_id() != b && n.get_id() != dg.get_host_node_id())
            still = n.get_id();
    ASSERT_NE(still, a);
    dg.get_node(a).m_vlat_types |= (1u << IN_VLAT) | (1u << OUT_VLAT);
    dg.get_node(b).m_vlat_types |= 1u << IN_VLAT;
    dg.get_node(still).m_vlat_types |= 1u << IN_VLAT;
    LENT_FLOW_STATE lent(l.d, l.d.engine);
    lent.fs.m_cumulative_solution = std::make_unique<RTM_RETIMING_SOLUTION>(*lent.fs.m_dual_graph);
    RTM_RETIMING_SOLUTION &r = *lent.fs.m_cumulative_solution;
    r[a] = 2;
    r[b] = 2;
    const RTM_HIPI_SLOT_MGR &mgr = *lent.fs.m_hipi_slot_mgr;
    const std::string q1 = mgr.get_slot_from_slot_id(l.q1).get_string(mgr);
    const std::string q2 = mgr.get_slot_from_slot_id(l.q2).get_string(mgr);
    ASSERT_LT(q1, q2);
    RTM_REPORT report(&lent.fs, true);

    std::vector<std::string> lines = clock_map_test::capture_debug([&] { report.print_vlat_summary(); });
    auto has = [&](const std::string &text) { return std::count(lines.begin(), lines.end(), text) == 1; };
    auto slot_line = [](const char *side, RDG_EDGE_ID e, const std::string &name) {
        char line[256];
        std::snprintf(line, sizeof line, "    variable latency %s latency=%3d edge_id=%9d name=%s", side, 2,
                      static_cast<int>(e), name.c_str());
        return std::string(line);
    };
    const std::string cts = lent.fs.m_constraint_graph->get_relevant_cts(static_cast<uint32_t>(a)).to_string();
    EXPECT_EQ(lines.front(), "Summary of Variable Latency Nodes:");
    EXPECT_TRUE(has("  RDG node " + std::to_string(a) + " is IN_VLAT, and had retiming solution 2 and relevant cts " + cts));
    EXPECT_TRUE(has("  RDG node " + std::to_string(a) + " is OUT_VLAT, and had retiming solution 2 and relevant ct " + cts));
    EXPECT_TRUE(has(slot_line("IN", e1, q1)));
    EXPECT_TRUE(has(slot_line("OUT", e2, q2)));
    EXPECT_TRUE(has(slot_line("IN", e2, q2)));
    EXPECT_TRUE(has("Number of in_vlat slots with latency 2 = 2"));
    EXPECT_TRUE(has("Number of out_vlat slots with latency 2 = 1"));
    EXPECT_EQ(lines_after(lines, "List of slots with in_vlat latency of 2: ", 2), (std::vector<std::string>{q1, q2}));
    EXPECT_EQ(lines_after(lines, "List of slots with out_vlat latency of 2: ", 1), (std::vector<std::string>{q2}));
    // Value 0 says nothing...
    auto about_still = [&](const std::vector<std::string> &ls) {
        return std::count_if(ls.begin(), ls.end(),
                             [&](const std::string &t) { return t.find("RDG node " + std::to_string(still) + " ") != std::string::npos; });
    };
    EXPECT_EQ(about_still(lines), 0);
    EXPECT_EQ(lines.size(), 14u);
    // ... unless asked.
    RTM_CFG::RTM_VARIABLE_LATENCY_EXTRA_VERBOSE.set_value(true);
    lines = clock_map_test::capture_debug([&] { report.print_vlat_summary(); });
    EXPECT_EQ(about_still(lines), 1);
}

// The register matrices of the variable-latency tables: a node's count lands in the cell of each
// of its domain pairs (input ports at index 0, output ports at 1, clock d at d + 2), the output
// side counts what a negative value asks for, and a pair with a domain outside the design's clocks
// (or below the port domains) is left out instead of writing past the matrix.
TEST_F(CriticalChain, VariableLatencyMatricesKeepOutDomainsOutsideTheClocks)
{
    LOOP_DESIGN &l = *m_loop;
    RTM_DUAL_GRAPH &dg = *l.d.dual_graph->graph;
    const RDG_EDGE_ID e1 = dg.get_rdg_edge_id_of_slot_id(l.q1);
    ASSERT_GE(e1, 0);
    const RDG_NODE_ID a = dg.get_edge(e1).get_src_node_id();
    dg.get_node(a).m_vlat_types |= (1u << IN_VLAT) | (1u << OUT_VLAT);
    LENT_FLOW_STATE lent(l.d, l.d.engine);
    lent.fs.m_vlat_info = std::make_unique<RTM_VLAT_INFO>(lent.fs.m_rnl_netlist.get(), nullptr, nullptr,
                                                          lent.fs.m_hipi_slot_mgr.get());
    RTM_VLAT_INFO &info = *lent.fs.m_vlat_info;
    info.m_number_of_clocks = 1;
    auto *node = new RTM_VLAT_INFO_NODE(static_cast<uint32_t>(a), &info);
    node->get_entry(IN_VLAT).m_domain_pairs = {{-2, 0}, {0, 0}, {1, 0}, {0, 7}, {-3, 0}};
    node->get_entry(OUT_VLAT).m_domain_pairs = {{0, -1}, {0, 1}};
    info.m_vlat_node_to_vlat_info_node[static_cast<uint32_t>(a)] = node;
    RTM_REPORT report(&lent.fs, true);

    const std::pair<int32_t, int32_t> none{100, -100};
    RTM_VLAT_MATRIX in(1), out(1);
    EXPECT_EQ(report.add_vlat_node_registers(dg.get_node(a), 3, in, out), 3);
    for (size_t row = 0; row < 3; ++row)
        for (size_t column = 0; column < 3; ++column) {
            const bool set = (row == 0 || row == 2) && column == 2;
            EXPECT_EQ(in.at(row, column), set ? std::make_pair(3, 3) : none) << row << "," << column;
            EXPECT_EQ(out.at(row, column), row == 2 && column == 1 ? std::make_pair(0, 0) : none) << row << "," << column;
        }
    // A negative value asks for registers at the output side only.
    RTM_VLAT_MATRIX in2(1), out2(1);
    EXPECT_EQ(report.add_vlat_node_registers(dg.get_node(a), -2, in2, out2), 2);
    EXPECT_EQ(in2.at(2, 2), std::make_pair(0, 0));
    EXPECT_EQ(out2.at(2, 1), std::make_pair(2, 2));
}

// A carry-skip target has six inputs: sources are numbered in the order they are first met, a
// source met again keeps its number, and a seventh source has no input port (it is connected
// directly instead of through the carry-skip nodes).
TEST(CriticalChainLocate, CarrySkipInputsAndTheSeventhSource)
{
    RTM_REPORT report;
    bool exists = true;
    for (int i = 1; i <= 7; ++i) {
        EXPECT_EQ(report.add_carry_skip_source("t_CARRYSKIP", "s" + std::to_string(i), exists), i);
        EXPECT_FALSE(exists);
    }
    EXPECT_EQ(report.add_carry_skip_source("t_CARRYSKIP", "s3", exists), 3);
    EXPECT_TRUE(exists);
    EXPECT_EQ(report.add_carry_skip_source("u_CARRYSKIP", "s3", exists), 1);
    EXPECT_FALSE(exists);
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(rtm_carry_skip_input_port_type(i), 12 + i);
    EXPECT_EQ(rtm_carry_skip_input_port_type(0), MSG_GEN_LOC_NODE::UNSET);
    EXPECT_EQ(rtm_carry_skip_input_port_type(7), MSG_GEN_LOC_NODE::UNSET);
}
