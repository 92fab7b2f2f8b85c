// The LAB's own slots on its secondary signals: registers with a clock enable or a synchronous
// clear, as Yosys writes them, keep those controls on import; the timing netlist gives each LAB
// line (a signal on the enables or clears of the LAB's registers) a node of its own, which the
// routing-element expansion registers under the LAB's slot, unless configuration disables that
// kind; the slot manager offers them as slots, the wire dump's LAB collector reads them, and a
// retime of such a design is proven equivalent from reset by ABC.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/compile/snapshot.h"
#include "host/device/device/dev_constants.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/hipi/hipi_util.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "netlist/rtm_netlist_dump.h"
#include "tdb/rtm_tdb_netlist_mgr.h"
#include "tests/host/design/cdb/abc_check.h"
#include "tests/support/flow_run.h"
#include "tests/support/option_snapshot.h"
#include "tests/tools/retime/retime_run.h"

using namespace vexel_test;
namespace fs = std::filesystem;

namespace {

// Four input registers; an enable (two of them ANDed, through a second LUT) and a clear (the OR of
// the other two) shared by four registers with controls; outputs through LUTs.
const char *s_controls = R"(.model ctl
.inputs clk a b c d
.outputs y0 y1 y2 y3
.latch a ra re clk 0
.latch b rb re clk 0
.latch c rc re clk 0
.latch d rd re clk 0
.names ra rb e1
11 1
.names e1 rc en
1- 1
-1 1
.names rc rd clr
1- 1
-1 1
.names ra rc d0
01 1
10 1
.subckt $_DFFE_PP_ C=clk D=d0 E=en Q=q0
.subckt $_DFFE_PP_ C=clk D=rb E=en Q=q1
.subckt $_SDFF_PP0_ C=clk D=d0 R=clr Q=q2
.subckt $_SDFFCE_PP0P_ C=clk D=rd E=en R=clr Q=q3
.names q0 rd y0
11 1
.names q1 ra y1
01 1
10 1
.names q2 y2
0 1
.names q3 rb y3
1- 1
-1 1
.end
)";

// A LUTRAM (a LAB in memory mode) whose write enable and synchronous clear are the signals of a
// register's enable and clear: each reaches the LUTRAM over a line of the LUTRAM's own LAB. Both
// signals are two LUTs deep, so that a retime under unit delays moves registers into them.
const char *s_lutram = R"(.model lr
.inputs clk a b c d w0 w1
.outputs y0 y1 y2
.latch a ra re clk 0
.latch b rb re clk 0
.latch c rc re clk 0
.latch d rd re clk 0
.names ra rb e1
11 1
.names rc rd e2
11 1
.names e1 e2 en
1- 1
-1 1
.names rc rd c1
01 1
10 1
.names c1 ra clr
11 1
.subckt $_SDFFCE_PP0P_ C=clk D=rd E=en R=clr Q=q3
.subckt mlab clk=clk we=en sclr=clr waddr[0]=w0 waddr[1]=w1 raddr2[0]=ra raddr2[1]=rb data=rc out=m
.names q3 rb y0
1- 1
-1 1
.names m y1
0 1
.names m ra y2
01 1
10 1
.end
.model mlab
.inputs clk we sclr waddr[0] waddr[1] raddr2[0] raddr2[1] data
.outputs out
.blackbox
.end
)";

const char *s_controls_sdc = "create_clock -name clk -period 1 [get_ports clk]\n"
                             "set_input_delay -clock clk 0 [all_inputs]\n"
                             "set_output_delay -clock clk 0 [all_outputs]\n";

// The nodes registered under a LAB slot of each kind, by kind.
std::map<HIPI::LAB_HIPI_TYPE, std::vector<const TDB_NODE *>> lab_anchors(const TDB_NETLIST &tdb)
{
    std::map<HIPI::LAB_HIPI_TYPE, std::vector<const TDB_NODE *>> out;
    HIPI::UTIL util(DMGR_UTILITY::get_current_device());
    for (int id = 0; id < tdb.get_node_count(); ++id)
        if (const TDB_NODE *n = tdb.get_live_node(id))
            if (const DEV_GLOBAL_ID gid = tdb.get_re_gid_for_node(n); gid != DEV_ILLEGAL_GLOBAL_ID)
                if (const HIPI::LAB_HIPI_TYPE t = util.get_lab_hipi_type(gid); t != HIPI::LAB_HIPI_TYPE::NONE)
                    out[t].push_back(n);
    return out;
}

// A LAB line node: a node of a register's or a LUTRAM's cell on no term, not the register.
bool is_line(const TDB_NODE &n)
{
    return n.get_atom() && (n.get_atom()->is_ff() || n.get_atom()->is_lutram()) && !n.get_iterm() && !n.get_oterm() &&
           !n.is_reg() && n.is_sta_type(TDB_STA_TYPE_OUTPUT_TERM);
}

void fit_controls(FITTED_DESIGN &d, int family = DEV_FAMILY_FM, const char *design = s_controls)
{
    d.import_text(design)
        .fit(family)
        .annotate(FITTED_DESIGN::ROUTES, {FITTED_DESIGN::slow_model(), FITTED_DESIGN::fast_model()})
        .analyse(s_clk_sdc, true);
}

// Runs the test body in a scratch folder and goes back to the folder before.
struct IN_SCRATCH
{
    fs::path before = fs::current_path();
    IN_SCRATCH() { fs::current_path(scratch_dir()); }
    ~IN_SCRATCH() { fs::current_path(before); }
};

} // namespace

// Every LAB line becomes a slot anchor: a node of the first register on the line, named after
// the LAB's line ("~ENA0", "~SCLR0"), between the signal's route and the pins of every register
// of the LAB on that signal, registered under the LAB's slot of that kind and offered as a slot
// of kind RE; the chain of routing-element nodes into it keeps its route's delay; the engine
// netlist follows.
TEST(LabAnchors, LabLinesAreAnchorsOfTheLabSlots)
{
    RTM_OPTION_SNAPSHOT options;
    for (const auto &[family, engine_netlist] : {std::pair{DEV_FAMILY_FM, false}, std::pair{DEV_FAMILY_FM, true},
                                                 std::pair{DEV_FAMILY_ND, false}}) {
        SCOPED_TRACE(std::string(family == DEV_FAMILY_ND ? "ND " : "FM ") + (engine_netlist ? "engine netlist" : "host netlist"));
        FITTED_DESIGN d;
        fit_controls(d, family);
        ASSERT_FALSE(d.failed());
        for (const char *q : {"q0", "q1", "q3"})
            ASSERT_NE(d.atom(q)->get_input_term_by_type(DB_IPORT_ENA), nullptr) << q;
        FLOW_RUN run(d, engine_netlist);
        const int re_before = run.count_slots(RTM_NODE_TYPE_RE);
        // The route's delay into each line, (min, max) of rising edges in the first corner.
        std::map<std::string, std::pair<int32_t, int32_t>> line_delays;
        for (int id = 0; id < run.tdb()->get_node_count(); ++id)
            if (const TDB_NODE *n = run.tdb()->get_live_node(id); n && is_line(*n) && n->fanin_edges_size() == 1)
                line_delays[d.name(n)] = {(*n->begin_fanin())->get_delay(TDB_MIN, TDB_RISE),
                                          (*n->begin_fanin())->get_delay(TDB_MAX, TDB_RISE)};
        ASSERT_FALSE(line_delays.empty());
        run.mgr().update_netlist_with_res();
        TDB_NETLIST *tdb = run.tdb();
        auto anchors = lab_anchors(*tdb);
        ASSERT_FALSE(anchors[HIPI::LAB_HIPI_TYPE::CEN].empty());
        ASSERT_FALSE(anchors[HIPI::LAB_HIPI_TYPE::SCLR].empty());
        EXPECT_TRUE(anchors[HIPI::LAB_HIPI_TYPE::CARRY_CHAIN].empty()); // the design has no adders
        std::set<const CDB_ATOM_ITERM *> reached;
        for (const auto &[kind, nodes] : anchors)
            for (const TDB_NODE *n : nodes) {
                const std::string name = d.name(n);
                const std::string line = kind == HIPI::LAB_HIPI_TYPE::CEN ? "~ENA" : "~SCLR";
                EXPECT_NE(name.find(line), std::string::npos) << name;
                EXPECT_TRUE(n->get_atom() && n->get_atom()->is_ff()) << name;
                // The chain of routing-element nodes into it adds up to its route's delay.
                std::pair<int32_t, int32_t> sum{0, 0};
                for (const TDB_NODE *m = n; m && m->fanin_edges_size() == 1 && (m == n || tdb->get_re_gid_for_node(m) != DEV_ILLEGAL_GLOBAL_ID);) {
                    const TDB_EDGE *e = *m->begin_fanin();
                    sum.first += e->get_delay(TDB_MIN, TDB_RISE);
                    sum.second += e->get_delay(TDB_MAX, TDB_RISE);
                    m = e->get_src_node();
                }
                EXPECT_EQ(sum, line_delays[name]) << name;
                // Its fan-outs are the pins of its kind of the LAB's registers on its signal.
                const int port = kind == HIPI::LAB_HIPI_TYPE::CEN ? DB_IPORT_ENA : DB_IPORT_SCLR;
                ASSERT_GT(n->fanout_edges_size(), 0u) << name;
                // A line reaches at most two flip-flops on ND, four on FM (the engine's promotion of
                // a line's register takes no more).
                EXPECT_LE(n->fanout_edges_size(), static_cast<size_t>(dev_lab_line_fanout(family))) << name;
                for (auto it = n->begin_fanout(); it != n->end_fanout(); ++it) {
                    const CDB_ATOM_ITERM *t = it->get_dst_node()->get_iterm();
                    ASSERT_NE(t, nullptr) << name;
                    EXPECT_EQ(t->get_port_type(), port) << name;
                    EXPECT_TRUE(reached.insert(t).second) << name;
                }
            }
        // Every enable and clear is on a line (one signal of each kind: no LAB runs out of lines).
        EXPECT_EQ(reached.size(), 5u);
        const int lines = static_cast<int>(anchors[HIPI::LAB_HIPI_TYPE::CEN].size() +
                                           anchors[HIPI::LAB_HIPI_TYPE::SCLR].size());
        EXPECT_GE(run.count_slots(RTM_NODE_TYPE_RE) - re_before, lines);
        if (engine_netlist) {
            EXPECT_TRUE(compare_to_tdb(*run.rtm()));
        }
    }
}

// A LUTRAM takes a LAB of its own, whose lines bring its write enable and synchronous clear: the
// line nodes are the LUTRAM's ("<lutram>~ENA0", "<lutram>~SCLR0"), feed its write-enable and
// clear pins, and are registered under the LAB's clock-enable and clear slots, the register's
// lines under the slots of its own LAB; its clear is timed as a synchronous input; both
// netlists, both families.
TEST(LabAnchors, LutramLinesAreAnchorsOfItsLab)
{
    RTM_OPTION_SNAPSHOT options;
    for (const auto &[family, engine_netlist] : {std::pair{DEV_FAMILY_FM, false}, std::pair{DEV_FAMILY_FM, true},
                                                 std::pair{DEV_FAMILY_ND, false}}) {
        SCOPED_TRACE(std::string(family == DEV_FAMILY_ND ? "ND " : "FM ") + (engine_netlist ? "engine netlist" : "host netlist"));
        FITTED_DESIGN d;
        fit_controls(d, family, s_lutram);
        ASSERT_FALSE(d.failed());
        const CDB_ATOM_NODE *lutram = nullptr;
        for (const CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER))
            if (a->is_lutram())
                lutram = a;
        ASSERT_NE(lutram, nullptr);
        // Its LAB holds nothing else.
        const DYGR_PLACE_INFO *place = DMGR_UTILITY::get_current_device()->get_die_info()->get_place_info();
        const DYGR_PLACE_ELEMENT *at = place->get_place_element(static_cast<DEV_GLOBAL_ID>(lutram->get_location_index()));
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(at->kind, DEV_ELEMENT_LCELL);
        for (const CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER))
            if (a != lutram && a->get_location_index() >= 0 && !a->is_at_routing_gid())
                if (const DYGR_PLACE_ELEMENT *e = place->get_place_element(static_cast<DEV_GLOBAL_ID>(a->get_location_index()))) {
                    EXPECT_FALSE(e->x == at->x && e->y == at->y) << a->get_string_hpath();
                }
        // Its synchronous clear is a synchronous input of its register, as its write enable is.
        std::set<int> synchronous;
        for (int id = 0; id < d.tdb->get_node_count(); ++id)
            if (const TDB_NODE *n = d.tdb->get_live_node(id); n && n->get_atom() == lutram && n->is_reg())
                for (auto e = n->begin_fanin(TDB_EDGE_FANIN_TYPE_SYNCH); e != n->end_fanin(); ++e)
                    if (const CDB_ATOM_ITERM *t = e->get_src_node()->get_iterm())
                        synchronous.insert(t->get_port_type());
        EXPECT_TRUE(synchronous.count(DB_IPORT_CLR) && synchronous.count(DB_IPORT_LUTRAM_WE));
        FLOW_RUN run(d, engine_netlist);
        run.mgr().update_netlist_with_res();
        const std::string name = lutram->get_string_hpath();
        std::map<HIPI::LAB_HIPI_TYPE, std::set<std::string>> on_lutram, on_register;
        for (const auto &[type, nodes] : lab_anchors(*run.tdb()))
            for (const TDB_NODE *n : nodes) {
                (n->get_atom() == lutram ? on_lutram : on_register)[type].insert(d.name(n));
                if (n->get_atom() != lutram)
                    continue;
                const int port = type == HIPI::LAB_HIPI_TYPE::CEN ? DB_IPORT_LUTRAM_WE : DB_IPORT_CLR;
                ASSERT_EQ(n->fanout_edges_size(), 1u) << d.name(n);
                const CDB_ATOM_ITERM *t = n->begin_fanout()->get_dst_node()->get_iterm();
                ASSERT_NE(t, nullptr);
                EXPECT_EQ(t->get_port_type(), port) << d.name(n);
                EXPECT_EQ(t->get_atom(), lutram);
            }
        EXPECT_EQ(on_lutram[HIPI::LAB_HIPI_TYPE::CEN], std::set<std::string>{name + "~ENA0"});
        EXPECT_EQ(on_lutram[HIPI::LAB_HIPI_TYPE::SCLR], std::set<std::string>{name + "~SCLR0"});
        EXPECT_EQ(on_register[HIPI::LAB_HIPI_TYPE::CEN].size(), 1u);
        EXPECT_EQ(on_register[HIPI::LAB_HIPI_TYPE::SCLR].size(), 1u);
        if (engine_netlist) {
            EXPECT_TRUE(compare_to_tdb(*run.rtm()));
        }
    }
}

// Each of the six keys that disable a kind of LAB slot changes what the expansion offers: the
// enable and clear keys take their kind's anchors away (the lines stay, unregistered); the keys
// for LUTRAM blocks take away the LUTRAM's anchor of their kind and leave the register's; this
// design has no carry chains, so the carry keys find none to change (CarryAnchors below). Load-time keys: a
// process per key.
class LabAnchorKeys : public ::testing::TestWithParam<const char *>
{
};

TEST_P(LabAnchorKeys, KeyDisablesItsKind)
{
    const std::string key = GetParam();
    const bool off = key == "pti_disable_cross_sector_hipi_carry"; // on by default
    if (!in_fresh_process(key + (off ? "=off\n" : "=on\n")))
        return;
    FITTED_DESIGN d;
    fit_controls(d, DEV_FAMILY_FM, s_lutram);
    ASSERT_FALSE(d.failed());
    FLOW_RUN run(d);
    // Lines and anchors by (enable, on a LUTRAM).
    using KIND = std::pair<bool, bool>;
    auto kind_of = [&](const TDB_NODE *n) {
        return KIND{d.name(n).find("~ENA") != std::string::npos, n->get_atom()->is_lutram()};
    };
    std::map<KIND, int> lines, registered;
    for (int id = 0; id < run.tdb()->get_node_count(); ++id)
        if (const TDB_NODE *node = run.tdb()->get_live_node(id); node && is_line(*node))
            ++lines[kind_of(node)];
    for (const KIND &k : {KIND{true, false}, KIND{true, true}, KIND{false, false}, KIND{false, true}})
        ASSERT_EQ(lines[k], 1) << k.first << k.second;
    run.mgr().update_netlist_with_res();
    for (const auto &[type, nodes] : lab_anchors(*run.tdb()))
        for (const TDB_NODE *n : nodes) {
            EXPECT_EQ(type == HIPI::LAB_HIPI_TYPE::CEN, kind_of(n).first) << d.name(n);
            ++registered[kind_of(n)];
        }
    const std::map<std::string, std::map<KIND, int>> expected = {
        {"pti_disable_hipi_ena", {{{true, false}, 0}, {{true, true}, 0}, {{false, false}, 1}, {{false, true}, 1}}},
        {"pti_disable_hipi_sclr", {{{true, false}, 1}, {{true, true}, 1}, {{false, false}, 0}, {{false, true}, 0}}},
        {"pti_disable_lutram_hipi_ena", {{{true, false}, 1}, {{true, true}, 0}, {{false, false}, 1}, {{false, true}, 1}}},
        {"pti_disable_lutram_hipi_sclr", {{{true, false}, 1}, {{true, true}, 1}, {{false, false}, 1}, {{false, true}, 0}}},
    };
    const auto want = expected.find(key);
    for (const auto &[k, n] : lines)
        EXPECT_EQ(registered[k], want == expected.end() ? n : want->second.at(k)) << "enable " << k.first << ", LUTRAM " << k.second;
}

INSTANTIATE_TEST_SUITE_P(Keys, LabAnchorKeys,
                         ::testing::Values("pti_disable_hipi_ena", "pti_disable_hipi_sclr", "pti_disable_lutram_hipi_ena",
                                           "pti_disable_lutram_hipi_sclr", "pti_disable_hipi_carry",
                                           "pti_disable_cross_sector_hipi_carry"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

// The routing-register test pattern makes every slot a register, the LAB lines too: each line's
// register is made by the write-back ("<register>ENA_dff", "<register>SCLR_dff", on the line's
// route), written, and the result is timed (the run says it is no retiming); so are the lines of
// a LUTRAM ("<lutram>LUTRAM_WE_dff" on its write enable, "<lutram>SCLR_dff" on its clear).
TEST(LabAnchors, LineRegistersOfTheTestPatternAreWritten)
{
    struct CASE
    {
        const char *family, *design;
        std::vector<std::string> registers;
    };
    for (const CASE &c : {CASE{"fm", s_controls, {"ENA_dff re clk", "SCLR_dff re clk"}},
                          CASE{"nd", s_controls, {"ENA_dff re clk", "SCLR_dff re clk"}},
                          CASE{"fm", s_lutram, {"q3ENA_dff re clk", "q3SCLR_dff re clk", "m~mlabLUTRAM_WE_dff re clk",
                                                "m~mlabSCLR_dff re clk"}}}) {
        const std::string name = std::string(c.family) + (c.design == s_lutram ? "_lutram" : "");
        SCOPED_TRACE(name);
        const fs::path dir = scratch_dir() / name;
        fs::create_directories(dir);
        { std::ofstream(dir / "ctl.blif") << c.design; }
        { std::ofstream(dir / "ctl.sdc") << s_controls_sdc; }
        const VEXEL_RUN r = run_vexel_in(dir, {"retime", "ctl.blif", "--delays", "unit", "--family", c.family, "-ini",
                                               "RTM_TEST_MAKE_ALL_HIPI_REG=on", "--write-blif", "out.blif"});
        EXPECT_EQ(r.status, 1) << r.err; // the test pattern
        EXPECT_NE(r.err.find("routing-register test pattern"), std::string::npos) << r.err;
        const std::string out = read_file(dir / "out.blif");
        for (const std::string &reg : c.registers)
            EXPECT_NE(out.find(reg), std::string::npos) << reg << "\n" << out;
    }
}

// The wire dump's collector of LAB slots reads the anchors: rows of slot kind ENA and SCLR, each
// from the routing element before the line.
TEST(LabAnchors, WireDumpCollectsTheLabSlots)
{
    IN_SCRATCH cwd;
    FITTED_DESIGN d;
    d.import_text(s_controls).fit(DEV_FAMILY_FM).annotate(FITTED_DESIGN::ROUTES);
    ASSERT_FALSE(d.failed());
    const std::string snapshot = flow_get_snapshot();
    ASSERT_TRUE(flow_set_snapshot("routed"));
    EXPECT_EQ(dump_wire_timing_data(d.tdb, d.atoms(), d.facade.get()), "");
    ASSERT_TRUE(flow_set_snapshot("final"));
    EXPECT_EQ(dump_wire_timing_data(d.tdb, d.atoms(), d.facade.get()), "");
    flow_set_snapshot(snapshot);
    int files = 0;
    for (const auto &entry : fs::directory_iterator(fs::current_path())) {
        if (entry.path().filename().string().rfind("wire_delays.", 0) != 0)
            continue;
        ++files;
        std::map<std::string, int> rows;
        std::istringstream in(read_file(entry.path()));
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream row(line.substr(line.find(']') + 1));
            std::string slot_kind, slot_location, other_kind;
            row >> slot_kind >> slot_location >> other_kind;
            ++rows[slot_kind];
            if (slot_kind == "ENA" || slot_kind == "SCLR") {
                EXPECT_NE(other_kind, "TDB_NODE") << line; // a routing element feeds the line
            }
        }
        EXPECT_GT(rows["ENA"], 0) << entry.path();
        EXPECT_GT(rows["SCLR"], 0) << entry.path();
    }
    EXPECT_EQ(files, 1);
}

// The design text with power-up value 0 on every Yosys register cell (its "init" attribute): a
// retime keeps the value, so that ABC, which reads an open power-up value as 0, proves what the
// retime did rather than a value it was free to change.
std::string with_cells_powering_up_low(const char *text)
{
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out += line + (line.rfind(".subckt $_", 0) == 0 ? "\n.attr init 0\n" : "\n");
    return out;
}

// vexel retime offers the LAB slots (the expansion registers the lines, as its debug lines say)
// and its result, written with the controls folded into the data logic, is equivalent from reset
// to the design as read (the registers with controls power up low) on both families.
TEST(LabAnchors, RetimeOffersTheSlotsAndStaysEquivalent)
{
    for (const char *family : {"fm", "nd"}) {
        SCOPED_TRACE(family);
        const fs::path dir = scratch_dir() / family;
        fs::create_directories(dir);
        { std::ofstream(dir / "ctl.blif") << with_cells_powering_up_low(s_controls); }
        { std::ofstream(dir / "ctl.sdc") << s_controls_sdc; }
        const VEXEL_RUN r = run_vexel_in(dir, {"retime", "ctl.blif", "--delays", "unit", "--family", family, "--json",
                                               "-ini", "RTM_WRITE_LOG_FILE=on", "-ini", "msg_debug=rtm", "-ini",
                                               "RTM_NETLIST_EXTRA_VERBOSE=on",
                                               "--write-blif", "out.blif"});
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json j = parse_summary(r);
        EXPECT_NE(j["status"], "failed") << r.out;
        const std::string log = read_file(dir / "rtm_debug.log");
        EXPECT_NE(log.find("~ENA0 [gid"), std::string::npos);
        EXPECT_NE(log.find("~SCLR0 [gid"), std::string::npos);
        if (!abc_available())
            continue;
        // The design as read, for ABC: the registers' controls folded (vexel info writes it as
        // imported).
        const VEXEL_RUN info = run_vexel_in(dir, {"info", "ctl.blif", "--write-blif", "read.blif"});
        ASSERT_EQ(info.status, 0) << info.err;
        // The registers that keep their controls are written as Yosys cells, which ABC does not
        // read: Yosys maps them to latches and logic first.
        for (const char *f : {"read", "out"})
            ASSERT_EQ(vexel_test::yosys_map_register_cells(dir / (std::string(f) + ".blif"),
                                                           dir / (std::string(f) + ".mapped.blif")),
                      "");
        const fs::path read = copy_with_power_ups(dir / "read.mapped.blif", dir, "read0.blif", '0', false);
        const fs::path out = copy_with_power_ups(dir / "out.mapped.blif", dir, "out0.blif", '0', false);
        const std::string dsec = abc_run("dsec", read, out);
        EXPECT_TRUE(abc_says_equivalent(dsec)) << dsec;
    }
}

// vexel retime offers the LUTRAM's LAB slots as it offers the register's, and with the LUTRAM key
// of a kind on (read at load from vexel.ini) skips the LUTRAM's slot of that kind and keeps the
// register's; each written design (on ND with registers moved into the enable and clear logic) is
// equivalent from reset to the design as read (the LUTRAM met through nets named after its pins),
// on both families.
TEST(LabAnchors, LutramAnchorsReachTheRetime)
{
    struct CASE
    {
        const char *family, *ini, *skipped;
    };
    for (const CASE &c : {CASE{"fm", "", nullptr}, CASE{"nd", "", nullptr},
                          CASE{"fm", "pti_disable_lutram_hipi_sclr=on\n", "SCLR0"},
                          CASE{"nd", "pti_disable_lutram_hipi_ena=on\n", "ENA0"}}) {
        SCOPED_TRACE(std::string(c.family) + " " + c.ini);
        const fs::path dir = scratch_dir() / (std::string(c.family) + (c.skipped ? c.skipped : ""));
        fs::create_directories(dir);
        { std::ofstream(dir / "lr.blif") << with_cells_powering_up_low(s_lutram); }
        { std::ofstream(dir / "lr.sdc") << s_controls_sdc; }
        { std::ofstream(dir / "vexel.ini") << c.ini; }
        const VEXEL_RUN r = run_vexel_in(dir, {"retime", "lr.blif", "--delays", "unit", "--family", c.family, "--json",
                                               "-ini", "RTM_WRITE_LOG_FILE=on", "-ini", "msg_debug=rtm", "-ini",
                                               "RTM_NETLIST_EXTRA_VERBOSE=on", "--write-blif", "out.blif"});
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json j = parse_summary(r);
        EXPECT_NE(j["status"], "failed") << r.out;
        if (std::string(c.family) == "nd") { // registers move into the enable and clear logic
            EXPECT_GT(j["clocks"][0]["setup_slack_after_ps"].get<int>(), j["clocks"][0]["setup_slack_before_ps"].get<int>())
                << r.out;
        }
        const std::string log = read_file(dir / "rtm_debug.log");
        // The register's lines are anchors in every case; the LUTRAM's unless its key says no.
        for (const char *line : {"ENA0", "SCLR0"}) {
            const std::string lutram = std::string("m~mlab~") + line;
            const bool skipped = c.skipped && std::string(c.skipped) == line;
            EXPECT_EQ(log.find(lutram + " [gid") != std::string::npos, !skipped) << lutram;
            EXPECT_NE(log.find(std::string("q3~") + line + " [gid"), std::string::npos) << line;
            if (skipped) {
                const std::string why = std::string("Not considering lutram ") + (line[0] == 'E' ? "ena " : "sclr ") + lutram;
                EXPECT_NE(log.find(why), std::string::npos) << why;
            }
        }
        if (!abc_available())
            continue;
        const VEXEL_RUN info = run_vexel_in(dir, {"info", "lr.blif", "--write-blif", "read.blif"});
        ASSERT_EQ(info.status, 0) << info.err;
        // The register cells mapped to latches and logic for ABC, as above.
        for (const char *f : {"read", "out"})
            ASSERT_EQ(vexel_test::yosys_map_register_cells(dir / (std::string(f) + ".blif"),
                                                           dir / (std::string(f) + ".mapped.blif")),
                      "");
        ASSERT_TRUE(vexel_abc::with_named_black_box_pins(
            copy_with_power_ups(dir / "read.mapped.blif", dir, "read0.blif", '0', false), dir / "read.abc.blif"));
        ASSERT_TRUE(vexel_abc::with_named_black_box_pins(
            copy_with_power_ups(dir / "out.mapped.blif", dir, "out0.blif", '0', false), dir / "out.abc.blif"));
        const std::string dsec = abc_run("dsec", dir / "read.abc.blif", dir / "out.abc.blif");
        EXPECT_TRUE(abc_says_equivalent(dsec)) << dsec;
    }
}

// The same on a design Yosys synthesises with its flip-flops legalised to enable and
// synchronous-reset cells: the import keeps them, the retime offers their LAB slots and ABC
// proves the written design equivalent from reset to the one Yosys writes with the controls
// unmapped (every register powering up low, given to the cells as their init), under unit delays and under
// default delays, where registers move. Moving the register out of a flip-flop with controls
// (which the retime did before such flip-flops kept theirs) makes the designs differ.
TEST(LabAnchors, YosysLegalisedRegistersRetimeEquivalently)
{
    if (!fs::exists("/usr/bin/yosys"))
        GTEST_SKIP() << "yosys not installed";
    const fs::path dir = scratch_dir();
    {
        std::ofstream(dir / "ce.v") << R"(module ce(input clk, input en, input rst, input [3:0] a, input [3:0] b,
          output reg [3:0] q, output reg [3:0] r, output reg [3:0] s);
  reg [3:0] x = 0, y = 0;
  reg e1 = 0, c1 = 0;
  always @(posedge clk) begin
    x <= a ^ b;
    y <= a & b;
    e1 <= en;
    c1 <= rst;
    if (e1 & x[0]) q <= x + y;
    if (c1 | y[3]) r <= 0; else r <= x - y;
    if (c1) s <= 0; else if (e1) s <= x | (y << 1);
  end
endmodule
)";
        std::ofstream(dir / "synth.ys") << "read_verilog ce.v\nsynth -flatten -top ce\n"
                                           "dfflegalize -cell $_DFFE_PP_ 01 -cell $_SDFF_PP0_ 01 -cell $_SDFFCE_PP0P_ 01 "
                                           "-cell $_DFF_P_ 01\nabc -lut 6\nopt_clean\nsetundef -zero -init\nsplitnets\n"
                                           "attrmvcp -copy -attr init\nwrite_blif -attr ce.blif\n"
                                           "dffunmap\nwrite_blif ce.abc.blif\n";
        std::ofstream(dir / "ce.sdc") << s_controls_sdc;
    }
    const std::string yosys = run_command("cd '" + dir.string() + "' && /usr/bin/yosys -q -s synth.ys 2>&1");
    ASSERT_TRUE(fs::exists(dir / "ce.blif")) << yosys;
    const std::string blif = read_file(dir / "ce.blif");
    for (const char *cell : {"$_DFFE_PP_", "$_SDFF_PP0_", "$_SDFFCE_PP0P_"})
        ASSERT_NE(blif.find(cell), std::string::npos) << cell;
    // Under default delays the retime gains (registers move onto the outputs' routing elements).
    for (const char *delays : {"unit", "default"}) {
        SCOPED_TRACE(delays);
        const std::string written = std::string("out_") + delays + ".blif";
        const VEXEL_RUN r = run_vexel_in(dir, {"retime", "ce.blif", "--delays", delays, "--family", "nd", "--json",
                                               "-ini", "RTM_WRITE_LOG_FILE=on", "-ini", "msg_debug=rtm", "-ini",
                                               "RTM_NETLIST_EXTRA_VERBOSE=on", "--write-blif", written});
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json j = parse_summary(r);
        EXPECT_NE(j["status"], "failed") << r.out;
        if (std::string(delays) == "default") {
            EXPECT_GT(j["clocks"][0]["setup_slack_after_ps"].get<int>(), j["clocks"][0]["setup_slack_before_ps"].get<int>())
                << r.out;
        }
        const std::string log = read_file(dir / "rtm_debug.log");
        EXPECT_NE(log.find("~ENA0 [gid"), std::string::npos);
        EXPECT_NE(log.find("~SCLR0 [gid"), std::string::npos);
        if (!abc_available())
            continue;
        const fs::path read = copy_with_power_ups(dir / "ce.abc.blif", dir, "read0.blif", '0', false);
        const std::string stem = std::string("out_") + delays;
        ASSERT_EQ(vexel_test::yosys_map_register_cells(dir / (std::string(stem) + ".blif"),
                                                       dir / (std::string(stem) + ".mapped.blif")),
                  "");
        const fs::path out = copy_with_power_ups(dir / (stem + ".mapped.blif"), dir, std::string("zero_") + written, '0', false);
        const std::string dsec = abc_run("dsec", read, out);
        EXPECT_TRUE(abc_says_equivalent(dsec)) << dsec;
    }
}

// A chain of adders longer than a LAB: the carry out of the LAB's last bit, into the LAB below,
// is the node "~COUT" that the expansion registers under the LAB's carry slot (one, at the LAB the
// chain leaves); the bits inside a LAB anchor nothing. pti_disable_hipi_carry takes it away
// (load-time key: a process of its own).
class CarryAnchors : public ::testing::TestWithParam<bool>
{
};

TEST_P(CarryAnchors, CarryOutOfALabIsTheAnchorOfItsCarrySlot)
{
    const bool disabled = GetParam();
    if (disabled && !in_fresh_process("pti_disable_hipi_carry=on\n"))
        return;
    constexpr int bits = 24;
    std::ostringstream text;
    text << ".model add\n.inputs clk";
    for (int i = 0; i < bits; ++i)
        text << " a" << i << " b" << i;
    text << "\n.outputs";
    for (int i = 0; i < bits; ++i)
        text << " y" << i;
    text << "\n";
    for (int i = 0; i < bits; ++i)
        text << ".latch a" << i << " ra" << i << " re clk 0\n.latch b" << i << " rb" << i << " re clk 0\n"
             << ".subckt adder a=ra" << i << " b=rb" << i << " cin=" << (i ? "c" + std::to_string(i) : "unconn")
             << " cout=" << (i + 1 < bits ? "c" + std::to_string(i + 1) : "unconn") << " sumout=s" << i << "\n"
             << ".latch s" << i << " y" << i << " re clk 0\n";
    text << ".end\n";
    FITTED_DESIGN d;
    fit_controls(d, DEV_FAMILY_FM, text.str().c_str());
    ASSERT_FALSE(d.failed());
    FLOW_RUN run(d);
    run.mgr().update_netlist_with_res();
    const auto anchors = lab_anchors(*run.tdb());
    const auto carry = anchors.find(HIPI::LAB_HIPI_TYPE::CARRY_CHAIN);
    if (disabled) {
        EXPECT_TRUE(carry == anchors.end() || carry->second.empty());
        return;
    }
    ASSERT_TRUE(carry != anchors.end());
    ASSERT_EQ(carry->second.size(), 1u);
    const TDB_NODE *n = carry->second.front();
    EXPECT_TRUE(d.name(n).ends_with("~COUT")) << d.name(n);
    ASSERT_NE(n->get_oterm(), nullptr);
    // The bit whose carry leaves the LAB: the twentieth.
    const CDB_ATOM_NODE *bit = n->get_atom(), *next = (*n->begin_fanout())->get_dst_node()->get_atom();
    EXPECT_EQ(bit->get_x(), next->get_x());
    EXPECT_EQ(bit->get_y(), next->get_y() + 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, CarryAnchors, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Disabled" : "Default"; });
