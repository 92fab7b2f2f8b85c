// The hold-only mode's logs, the texts of a path, and the enumeration of the hold paths behind one
// dual-graph node.
#include <gtest/gtest.h>

#include <sstream>

#include "host/device/device/dev_device.h"
#include "host/device/u2b2/u2b2_port_map.h"
#include "tests/engine/timing/hold/hold_fixture.h"
#include "tests/support/test_support.h"

using namespace hold_test;

namespace {

std::vector<std::string> lines_of(const std::string &file)
{
    std::vector<std::string> out;
    std::istringstream in(vexel_test::read_file(file));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

const char *const s_files[4] = {"hold_violating_paths.log", "hold_satisfying_paths.log",
                                "hold_violating_paths_verbose.log", "hold_satisfying_paths_verbose.log"};

// The expected line of every path from a register through its output to a LUT input that it
// drives: "FF: <pin of the output> (0, 0) --> LCELL_COMB: <pin of the input> (0, 0)" (the small
// design sits in one logic block), from the port maps of the fit.
std::set<std::string> register_to_lut_lines(const HOLD_DESIGN &d)
{
    const DBCM_BUNDLE *bundle = DBCM_BUNDLE_SINGLETON::get_bundle();
    const U2B2_PORT_MAP_DB *db = bundle->get_port_map_db();
    auto pin = [&](U2B2_LOGICAL_PORT port) {
        const std::vector<uint32_t> v = db->get(port, 0);
        EXPECT_EQ(v.size(), 1u);
        return v.empty() ? std::string() : bundle->get_device()->get_pin_name(v.front());
    };
    std::set<std::string> out;
    for (CDB_ATOM_NODE *atom : d.fx.read.netlist->nodes(CDB_TRAVERSE_HIER)) {
        if (!atom->is_lcell_comb())
            continue;
        for (CDB_ATOM_ITERM *in : atom->iterms()) {
            const CDB_ATOM_OTERM *drv = in->get_source();
            if (drv == nullptr || !drv->get_atom()->is_ff())
                continue;
            out.insert("FF: " + pin(U2B2_LOGICAL_PORT_FACTORY::create(drv)) + " (0, 0) --> LCELL_COMB: " +
                       pin(U2B2_LOGICAL_PORT_FACTORY::create(in)) + " (0, 0)");
        }
    }
    return out;
}

void expect_sorted_and_verbose(const std::string &sorted_file, const std::string &verbose_file, size_t recorded)
{
    const std::vector<std::string> sorted = lines_of(sorted_file), verbose = lines_of(verbose_file);
    EXPECT_EQ(verbose.size(), recorded);
    EXPECT_EQ(std::set<std::string>(verbose.begin(), verbose.end()), std::set<std::string>(sorted.begin(), sorted.end()));
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "distinct texts";
}

} // namespace

// Every path fails: the violating logs hold the register-to-LUT paths (paths from design ports
// are left out), the satisfying ones are created empty; every path meets hold: the other way round.
TEST(HoldLogs, ViolatingAndSatisfyingLogs)
{
    OPTION_GUARD guard;
    const vexel_test::SCOPED_WORKING_DIR dir(vexel_test::scratch_dir());
    HOLD_DESIGN d;
    d.build(s_short_paths);
    const std::set<std::string> expected = register_to_lut_lines(d);
    ASSERT_EQ(expected.size(), 4u);

    RTM_CFG::RTM_STATIC_HOLD_TH_MARGIN.set_value(100000);
    auto hold = d.make_hold();
    hold->report_all_hold_paths();
    EXPECT_FALSE(hold->get_record_paths());
    EXPECT_EQ(hold->get_num_constraints(), 0u);
    EXPECT_EQ(d.cg->get_num_edge_ids(), 0u) << "record mode adds no constraint";
    const std::vector<std::string> violating = lines_of(s_files[0]);
    EXPECT_EQ(std::set<std::string>(violating.begin(), violating.end()), expected);
    expect_sorted_and_verbose(s_files[0], s_files[2], hold->get_violating_paths().size());
    EXPECT_TRUE(std::filesystem::exists(s_files[1]));
    EXPECT_EQ(vexel_test::read_file(s_files[1]), "");
    EXPECT_EQ(vexel_test::read_file(s_files[3]), "");
    for (const RTM_HOLD_PATH &p : hold->get_violating_paths()) {
        ASSERT_EQ(p.size(), 3u);
        EXPECT_TRUE(p.front().is_reg());
        EXPECT_EQ(d.mgr().get_node_type(p.back()), RTM_NODE_TYPE_ITERM);
    }

    RTM_CFG::RTM_STATIC_HOLD_TH_MARGIN.set_value(-100000);
    auto meets = d.make_hold();
    meets->report_all_hold_paths();
    const std::vector<std::string> satisfying = lines_of(s_files[1]);
    EXPECT_EQ(std::set<std::string>(satisfying.begin(), satisfying.end()), expected);
    expect_sorted_and_verbose(s_files[1], s_files[3], meets->get_satisfying_paths().size());
    EXPECT_EQ(vexel_test::read_file(s_files[0]), "");
    EXPECT_EQ(vexel_test::read_file(s_files[2]), "");
}

// Instance names that hold the letters X and Y (even in the "X<n>_Y<n>_" form of a place) do not
// disturb the offsets: the places come from the device, never from the names.
TEST(HoldLogs, UserNamesWithPlaceLetters)
{
    OPTION_GUARD guard;
    const vexel_test::SCOPED_WORKING_DIR dir(vexel_test::scratch_dir());
    std::string design = s_short_paths;
    for (const auto &[from, to] : std::vector<std::pair<std::string, std::string>>{
             {"q1", "regX"}, {"q2", "X9_Y9_q"}, {"q3", "xY"}}) {
        for (size_t at = design.find(from); at != std::string::npos; at = design.find(from, at + to.size()))
            design.replace(at, from.size(), to);
    }
    HOLD_DESIGN d;
    d.build(design.c_str());
    const std::set<std::string> expected = register_to_lut_lines(d);
    ASSERT_EQ(expected.size(), 4u);
    RTM_CFG::RTM_STATIC_HOLD_TH_MARGIN.set_value(100000);
    auto hold = d.make_hold();
    hold->report_all_hold_paths();
    const std::vector<std::string> violating = lines_of(s_files[0]);
    EXPECT_EQ(std::set<std::string>(violating.begin(), violating.end()), expected);
}

// A larger design spreads over several logic blocks: offsets relative to the path's first node,
// whose own entries show (0, 0).
TEST(HoldLogs, OffsetsOnABenchmark)
{
    VEXEL_REQUIRE_BENCHMARKS();
    OPTION_GUARD guard;
    const vexel_test::SCOPED_WORKING_DIR dir(vexel_test::scratch_dir());
    HOLD_DESIGN d;
    d.build_file(vexel_test::benchmarks_dir() / "gcd.blif");
    if (HasFatalFailure())
        return;
    RTM_CFG::RTM_STATIC_HOLD_TH_MARGIN.set_value(100000);
    auto hold = d.make_hold();
    hold->report_all_hold_paths();
    const std::vector<std::string> verbose = lines_of(s_files[2]);
    ASSERT_FALSE(verbose.empty());
    expect_sorted_and_verbose(s_files[0], s_files[2], hold->get_violating_paths().size());
    bool moved = false;
    for (const std::string &line : verbose) {
        const size_t first_end = line.find(" --> ");
        ASSERT_NE(first_end, std::string::npos) << line;
        EXPECT_EQ(line.substr(first_end - 7, 7), " (0, 0)") << line;
        moved |= line.find(" (0, 0)", first_end) == std::string::npos;
    }
    EXPECT_TRUE(moved) << "some path must cross logic blocks";
}

// Entries and locations: offsets, the first separator, unreadable places.
TEST(HoldLogs, EntriesAndLocations)
{
    std::string text;
    append_hold_path_entry(text, "FF", "LAB_X5_Y1/WIRE_MUX1", "X5_Y1_q1~reg", "X5_Y1_q1~Q");
    EXPECT_EQ(text, "FF: LAB_X5_Y1/WIRE_MUX1 (0, 0)");
    append_hold_path_entry(text, "ROUTING", "H4", "X5_Y1_q1~reg", "X12_Y4_foobar");
    EXPECT_EQ(text, "FF: LAB_X5_Y1/WIRE_MUX1 (0, 0) --> ROUTING: H4 (7, 3)");
    append_hold_path_entry(text, "LCELL_COMB", "pin", "X5_Y1_", "X2_Y0_n");
    EXPECT_EQ(text.substr(text.rfind(" --> ")), " --> LCELL_COMB: pin (-3, -1)");
    int x = -1, y = -1;
    EXPECT_TRUE(parse_x_y_from_name("LAB_X1_Y2/X30_Y40_tail", x, y));
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(string_before_colon("H4:3:5"), "H4");
    EXPECT_INTERNAL_ERROR([] { string_before_colon("H4"); }, "colon_pos != str.npos");
    // Texts without a readable place (user names among them) answer false and leave x and y.
    for (const std::string name : {"q1~reg", "X5", "X5_", "X5_Y1", "myXreg_Yb_", "X_Y1_", "X5_Yq_"}) {
        x = y = -7;
        EXPECT_FALSE(parse_x_y_from_name(name, x, y)) << name;
        EXPECT_EQ(x, -7) << name;
        EXPECT_EQ(y, -7) << name;
    }
    // Such an entry is written without offsets, and the path goes on.
    text.clear();
    append_hold_path_entry(text, "FF", "pin", "X5_Y1_", "regX~q");
    append_hold_path_entry(text, "ROUTING", "H4", "Xa_Y1_", "X12_Y4_foobar");
    append_hold_path_entry(text, "FF", "pin", "X5_Y1_", "X6_Y3_");
    EXPECT_EQ(text, "FF: pin --> ROUTING: H4 --> FF: pin (1, 2)");
}

// Fast Forward's enumeration: the failing paths into the destination sites of one dual-graph node
// from sites whose slot edge starts at the target; each path node a record with flag 1.
TEST(HoldLogs, EnumerateHoldPaths)
{
    OPTION_GUARD guard;
    HOLD_DESIGN d;
    d.build(s_short_paths);
    RTM_CFG::RTM_STATIC_HOLD_TH_MARGIN.set_value(100000);
    RTM_CFG::RTM_PARALLELIZE_ADD_HOLD_TIMING_CONSTRAINTS.set_value(false);
    auto hold = d.make_hold();
    hold->apply_global_hold_constraints();
    const std::set<CONSTRAINT> constraints = d.constraints();
    ASSERT_FALSE(constraints.empty());
    for (const CONSTRAINT &c : constraints) {
        const RDG_EDGE &src_edge = d.g->get_edge(std::get<4>(c));
        const RDG_EDGE &dst_edge = d.g->get_edge(std::get<5>(c));
        std::vector<RTM_NC_PATH> paths;
        const uint32_t edges = d.cg->get_num_edge_ids();
        auto enumerator = d.make_hold();
        enumerator->enumerate_hold_paths(dst_edge.get_dst_node_id(), src_edge.get_src_node_id(), &paths);
        EXPECT_EQ(d.cg->get_num_edge_ids(), edges) << "enumeration adds no constraint";
        ASSERT_FALSE(paths.empty());
        for (const RTM_NC_PATH &p : paths) {
            ASSERT_GE(p.size(), 2u);
            EXPECT_EQ(d.rdg_edge(p.front().m_node), src_edge.get_id());
            EXPECT_EQ(d.rdg_edge(p.back().m_node), dst_edge.get_id());
            for (const RTM_NC_PATH_NODE &n : p) {
                EXPECT_EQ(n.m_flags, 1u);
                EXPECT_EQ(n.m_constraint, nullptr);
                EXPECT_EQ(n.m_delay, 0);
            }
        }
    }
    EXPECT_INTERNAL_ERROR([&] { hold->enumerate_hold_paths(static_cast<int32_t>(d.g->get_num_nodes()), 0, nullptr); },
                          "node_id < static_cast<RDG_NODE_ID>(m_nodes.size())");
    const CONSTRAINT &c = *constraints.begin();
    EXPECT_INTERNAL_ERROR(
        [&] {
            hold->enumerate_hold_paths(d.g->get_edge(std::get<5>(c)).get_dst_node_id(),
                                       d.g->get_edge(std::get<4>(c)).get_src_node_id(), nullptr);
        },
        "paths_of_interest");
}

// The dynamic-hold record: the failure print (only under its option and with failures, by
// ascending slack) and the reset before a new analysis.
TEST(HoldLogs, DynamicHoldFailures)
{
    OPTION_GUARD guard;
    open_debug_log();
    HOLD_DESIGN d;
    d.build(s_short_paths);
    RTM_DYNAMIC_HOLD dyn(d.side->mgr.get());
    const bool verbose = RTM_CFG::RTM_DYNAMIC_HOLD_VERBOSE;
    RTM_CFG::RTM_DYNAMIC_HOLD_VERBOSE.set_value(true);
    dyn.print_hold_failures();
    EXPECT_EQ(debug_log_text().find("Hold failures:"), std::string::npos) << "nothing for an empty list";
    const RNL_NODE q1 = d.view().get_rnl_node_of_tdb_node(d.fx.reg("q1"));
    const RNL_NODE q2 = d.view().get_rnl_node_of_tdb_node(d.fx.reg("q2"));
    const RNL_NODE q3 = d.view().get_rnl_node_of_tdb_node(d.fx.reg("q3"));
    dyn.add_hold_failure(-5, q2, q3);
    dyn.add_hold_failure(-40, q1, q2);
    RTM_CFG::RTM_DYNAMIC_HOLD_VERBOSE.set_value(false);
    dyn.print_hold_failures();
    EXPECT_EQ(debug_log_text().find("Hold failures:"), std::string::npos) << "nothing without the option";
    RTM_CFG::RTM_DYNAMIC_HOLD_VERBOSE.set_value(true);
    dyn.print_hold_failures();
    RTM_CFG::RTM_DYNAMIC_HOLD_VERBOSE.set_value(verbose);
    const std::string expected = "Hold failures:\n    slack -40 : " + std::to_string(q1.get_id()) + ":q1~reg => " +
                                 std::to_string(q2.get_id()) + ":q2~reg\n    slack -5 : " +
                                 std::to_string(q2.get_id()) + ":q2~reg => " + std::to_string(q3.get_id()) + ":q3~reg\n";
    EXPECT_NE(debug_log_text().find(expected), std::string::npos) << debug_log_text();
    dyn.m_analysis_data[3] = 7;
    dyn.m_analysis_map[5] = 1;
    dyn.m_run_map[5] = 2;
    dyn.clear_for_new_timing_analysis();
    EXPECT_TRUE(dyn.get_hold_failures().empty());
    EXPECT_EQ(dyn.m_analysis_data[3], 0u);
    EXPECT_EQ(dyn.m_analysis_map.find(5), dyn.m_analysis_map.end());
    EXPECT_NE(dyn.m_run_map.find(5), dyn.m_run_map.end()) << "the second map keeps its entries";
    EXPECT_NE(debug_log_text().find("clear_for_new_timing_analysis\n"), std::string::npos);
}
