// Timing netlist from the atom netlist (the delay annotator) and `vexel sta` end to end.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/device/delay/fdi_timing_model.h"
#include "host/flow/blif/blif_reader.h"
#include "host/flow/compile/fit_flow.h"
#include "host/timing/pti/pti_delay_annotator.h"
#include "host/support/put/put_processor_manager.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "host/timing/tdc/tdc_constraints.h"
#include "tests/support/test_support.h"
#include "tests/host/timing/sta_annotator/vexel_sta_runner.h"

namespace {

// Turns small BLIF designs into timing netlists with the delay annotator, checks their structure
// and delays, and runs the vexel sta command for its output and errors. The usual path is text to
// atom netlist, then PTI_DELAY_ANNOTATOR::start, then the timing netlist fetched from TDB_MANAGER,
// with constraints and slack analysis on top where needed. The timing netlist and the constraints
// are global, so a test must take what it needs from one build before it starts the next. The
// helpers analyse and slack_signature reduce a run to a set of slacks without names, which makes
// differently edited designs and different thread counts comparable.
const char *DESIGN = R"(.model t
.inputs a b clk
.outputs y
.latch d1 q1 re clk 0
.latch d2 q2 fe clk 0
.names a q1 d1
11 1
.names q1 b d2
10 1
.names q2 a y
1- 1
.end
)";

// The failed expectation prints the missing name but does not stop the test, and null is returned
// in that case.
TDB_NODE *node(TDB_NETLIST *nl, const std::string &name)
{
    TDB_NODE *n = nl->find_node_by_name(name);
    EXPECT_NE(n, nullptr) << name;
    return n;
}

// Checks the links between the two netlists in both directions, from atom terminals to timing
// nodes and from timing nodes back to atoms and cells.
TEST(StaAnnotator, NodesAtPinsRegistersAndPortsWithCellArcsAndInterconnect)
{
    auto r = blif_read_string(DESIGN, "t.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    PTI_DELAY_ANNOTATOR::set_delay_profile(PTI_DELAY_PROFILE::DEFAULT);
    PTI_DELAY_ANNOTATOR dat(r.netlist.get(), true);
    auto slow = TDB_TIMING_MODEL::create_default_timing_model(0);
    auto fast = TDB_TIMING_MODEL::create_default_timing_model(1);
    ASSERT_TRUE(dat.start(PTI_INVOKE_BUILD, false, slow, false)) << dat.get_error();
    TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    ASSERT_NE(nl, nullptr);
    EXPECT_TRUE(nl->in_retimer_mode());
    // q1 feeds its own data input through d1, but that loop passes through a register, so no edge
    // has to be cut.
    EXPECT_TRUE(dat.get_cut_edges().empty());

    // Every register: a keeper with one clock edge from its clock pin node, which has exactly
    // that one fan-out, and a synchronous edge from its data pin node.
    int regs = 0;
    for (CDB_ATOM_NODE *a : r.netlist->nodes(CDB_TRAVERSE_HIER)) {
        if (!a->is_ff())
            continue;
        ++regs;
        TDB_NODE *clk = nl->get_tdb_node_from_iterm(a->get_input_term_by_type(DB_IPORT_CLK));
        ASSERT_NE(clk, nullptr);
        ASSERT_EQ(clk->fanout_edges_size(), 1u);
        TDB_EDGE *ce = *clk->begin_fanout();
        TDB_NODE *keeper = ce->get_dst_node();
        EXPECT_TRUE(keeper->is_reg());
        EXPECT_EQ(ce->get_fanin_type(), TDB_EDGE_FANIN_TYPE_CLOCK);
        // q1 latches on the rising edge and q2 on the falling one (fe), which appears as an
        // inverted clock terminal, so the two registers cover both signs.
        EXPECT_EQ(ce->get_unateness(), a->get_input_term_by_type(DB_IPORT_CLK)->is_inverted() ? CDB_UNATENESS_NEGATIVE
                                                                                                : CDB_UNATENESS_POSITIVE);
        TDB_NODE *d = nl->get_tdb_node_from_iterm(a->get_input_term_by_type(DB_IPORT_D));
        EXPECT_EQ(keeper->synch_edges_find_edge_with_source(d)->get_fanin_type(), TDB_EDGE_FANIN_TYPE_SYNCH);
        EXPECT_EQ(tdb_get_atom_from_node(keeper), a);
        EXPECT_EQ(nl->get_cell_from_tdb_node(keeper), nl->get_cell_from_atom_id(a->get_id()));
        EXPECT_EQ(nl->get_cell_from_atom_id(a->get_id())->get_info().get_atom(), a);
        // The register's output has a node of its own behind the keeper, so paths leave the
        // register over this edge.
        TDB_NODE *q = nl->get_tdb_node_from_oterm(a->get_output_term_by_type(DB_OPORT_REG_OUT));
        EXPECT_NE(keeper->fanout_edges_find_edge_with_destination(q), nullptr);
    }
    // Guards the loop above, which would pass without checking anything if no atom counted as a
    // flip-flop.
    EXPECT_EQ(regs, 2);
    // Ports are pins; interconnect edges are not cell arcs and carry wire delays.
    TDB_NODE *a = node(nl, "a");
    EXPECT_TRUE(a->is_pin());
    EXPECT_TRUE(node(nl, "y")->is_pin());
    // The first edge out of the port node stays inside the input cell; only the edge after it runs
    // over a wire.
    TDB_NODE *aout = (*a->begin_fanout())->get_dst_node();
    ASSERT_GT(aout->fanout_edges_size(), 0u);
    TDB_EDGE *wire = *aout->begin_fanout();
    EXPECT_TRUE(wire->is_ic_edge());
    EXPECT_GT(wire->get_delay(TDB_MAX, TDB_RISE), 0);

    // A second corner: same edges, faster delays.
    int edges = nl->get_num_live_edges();
    // Loading a corner adds delays to the netlist already built. The unchanged edge count shows
    // that nothing was rebuilt, and the edge held in wire is read again for both corners below.
    ASSERT_TRUE(dat.start(PTI_INVOKE_LOAD_CORNER, false, fast, false));
    EXPECT_EQ(nl->get_num_live_edges(), edges);
    TDB_CORNER *cs = nl->get_corner_manager().get_internal_corner(slow);
    TDB_CORNER *cf = nl->get_corner_manager().get_internal_corner(fast);
    ASSERT_NE(cf, nullptr);
    EXPECT_LT(wire->get_delay(TDB_MAX, TDB_RISE, cf), wire->get_delay(TDB_MAX, TDB_RISE, cs));

    // A missing netlist and an unknown invoke code are both reported through the return value.
    EXPECT_FALSE(PTI_DELAY_ANNOTATOR(static_cast<CDB_ATOM_NETLIST *>(nullptr), false).start(0, false, slow, false));
    EXPECT_FALSE(dat.start(7, false, slow, false));
}

// x depends on z and z on x with no register between them, so opening the loop takes exactly one
// cut edge. The analysis must then run to its end on that netlist.
TEST(StaAnnotator, CombinationalCyclesAreCutAndReported)
{
    auto r = blif_read_string(".model c\n.inputs a\n.outputs y\n.names a z x\n1- 1\n.names x z\n1 1\n"
                              ".names z y\n1 1\n.end\n",
                              "c.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    PTI_DELAY_ANNOTATOR dat(r.netlist.get(), false);
    ASSERT_TRUE(dat.start(PTI_INVOKE_BUILD, false, TDB_TIMING_MODEL::create_default_timing_model(0), false));
    ASSERT_EQ(dat.get_cut_edges().size(), 1u);
    TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    int cut = 0;
    // Every id below the edge count is taken to be live, which relies on nothing having been
    // deleted since the build. The edge stays in the netlist and is only marked as cut.
    for (int i = 0; i < nl->get_edge_count(); ++i)
        cut += nl->get_live_edge(i)->is_cut() ? 1 : 0;
    EXPECT_EQ(cut, 1);
    // Constraints outlive the timing netlist they were written for, so those of an earlier test
    // are dropped before the analysis is set up on the new one.
    tdc_get_constraints().clear();
    sta_initialize_after_tdb_build();
    EXPECT_TRUE(sta_sx2_compute_slack_for_tdc(true, true)) << sta_get_last_error();
}


TEST(StaAnnotator, RoutedConnectionsCarryTheirHopsAndHopDelays)
{
    auto r = blif_read_string(DESIGN, "t.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    CMP_FACADE facade;
    facade.set_atom_netlist(r.netlist.get(), "t");
    FIT_RESULT fit;
    std::string error;
    // The fit has to come before the annotator, which reads the routes from the facade.
    ASSERT_TRUE(fit_design(facade, FIT_FLOW_OPTIONS{}, fit, error)) << error;
    PTI_DELAY_ANNOTATOR::set_delay_profile(PTI_DELAY_PROFILE::DEFAULT);
    PTI_DELAY_ANNOTATOR dat(&facade, true);
    auto slow = TDB_TIMING_MODEL::create_default_timing_model(0);
    ASSERT_TRUE(dat.start(PTI_INVOKE_BUILD, false, slow, false)) << dat.get_error();
    // With a second corner loaded, the delay comparison below runs for the slow and the fast model
    // alike.
    ASSERT_TRUE(dat.start(PTI_INVOKE_LOAD_CORNER, false, TDB_TIMING_MODEL::create_default_timing_model(1), false));
    TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    const TDB_RE_HOP_MANAGER &hm = nl->get_re_hop_manager();
    int ic = 0;
    for (int i = 0; i < nl->get_edge_count(); ++i) {
        TDB_EDGE *e = nl->get_live_edge(i);
        if (!e->is_ic_edge())
            continue;
        ++ic;
        TDB_RE_HOP_ID hop = nl->get_re_hop_for_ic_edge(e);
        ASSERT_NE(hop, TDB_ILLEGAL_ID) << "every connection of a routed design follows its route";
        // The same hop must be found from the edge and from the input terminal the edge ends at.
        EXPECT_EQ(hm.get_re_hop_for_iterm(e->get_dst_node()->get_iterm()), hop);
        EXPECT_TRUE(hm.get_gid(hop) & DEV_ROUTING_GID_BIT);
        int depth = 0;
        // An edge refers to the last hop of its route, and the parents lead back towards the
        // source until the illegal id ends the walk.
        for (TDB_RE_HOP_ID h = hop; h != TDB_ILLEGAL_ID; h = hm.get_parent(h))
            ++depth;
        EXPECT_GE(depth, 1);
        for (auto &[model, corner] : nl->get_corner_manager().models_and_corners()) {
            // The partial sum adds up the hop delays from the root of the route to this hop, in
            // seconds, with rise at index 0 and fall at index 1. The edge must carry the same
            // total in picoseconds.
            auto sum = nl->get_re_hop_delays(corner).get_partial_sum(hm, hop);
            EXPECT_EQ(e->get_delay(TDB_MAX, TDB_RISE, corner), fdi_seconds_to_ps(sum[0]));
            EXPECT_EQ(e->get_delay(TDB_MAX, TDB_FALL, corner), fdi_seconds_to_ps(sum[1]));
        }
        EXPECT_GT(e->get_delay(TDB_MAX, TDB_RISE, nl->get_corner_manager().get_internal_corner(slow)), 0);
    }
    // The annotator's own count must equal the number of interconnect edges, so none of them got
    // its delay in another way.
    EXPECT_EQ(dat.get_num_routed_edges(), ic);
    EXPECT_GT(ic, 5);
}

TEST(StaVexel, TextSummaryAndErrors)
{
    std::string out, err;
    ASSERT_EQ(run_vexel_sta({}, out, err), 0) << err;
    EXPECT_NE(out.find("clock CLK"), std::string::npos) << out;
    EXPECT_NE(out.find("Fmax"), std::string::npos) << out;
    EXPECT_NE(out.find("Worst setup path of clock CLK"), std::string::npos) << out;

    // Without constraints nothing is timed and every start and end point is unconstrained.
    auto none = vexel_test::scratch_dir() / "none.sdc";
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the command reads it.
    std::ofstream(none) << "# no constraints\n";
    ASSERT_EQ(run_vexel_sta({"--sdc", none.string(), "--json"}, out, err), 0) << err;
    auto j = nlohmann::json::parse(out);
    EXPECT_TRUE(j["clocks"].empty());
    EXPECT_GT(j["unconstrained_start_points"].get<int>(), 0);
    EXPECT_GT(j["unconstrained_end_points"].get<int>(), 0);

    // A design that cannot be read ends in exit status 1 with the message on the error stream.
    EXPECT_EQ(run_vexel_sta({"/no/such/design.blif"}, out, err), 1);
    EXPECT_NE(err.find("vexel: error"), std::string::npos);

    auto bad = vexel_test::scratch_dir() / "bad.sdc";
    // The period is not a number, and the command must name the expected value instead of going on
    // without the clock.
    std::ofstream(bad) << "create_clock -name CLK -period oops [get_ports CLK]\n";
    EXPECT_EQ(run_vexel_sta({"--sdc", bad.string()}, out, err), 1);
    EXPECT_NE(err.find("expected a time in ns"), std::string::npos) << err;
}

} // namespace

namespace {

// Every slack of every node, without names: (setup?, source, destination, requirement, slack).
std::multiset<std::tuple<bool, int, int, int32_t, int32_t>> slack_signature()
{
    struct ALL : STA_SLACK_CALCULATOR_CALLBACK_BASE
    {
        // Points at the caller's set and is not owned; it must be set before the first callback.
        std::multiset<std::tuple<bool, int, int, int32_t, int32_t>> *out;
        void on_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
        {
            // A multiset keeps equal entries apart, so two runs match only if each combination
            // occurs equally often in both.
            out->insert({h.is_setup(), h.get_src_clock_id(), h.get_dst_clock_id(), h.get_latch_minus_launch_time(false),
                         h.compute_slack(2)});
        }
    };
    std::multiset<std::tuple<bool, int, int, int32_t, int32_t>> sig;
    TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
    STA_SLACK_CALCULATOR calc;
    // Long paths give the setup slacks and short paths the hold slacks, which the first tuple
    // member tells apart.
    EXPECT_TRUE(calc.set_analysis_types(STA_DO_LONG_AND_SHORT_PATH_ANALYSIS, std::vector<const TDB_CORNER *>{}));
    ALL cb;
    cb.out = &sig;
    // Deleted nodes leave gaps in the id range, where get_live_node returns null.
    for (int i = 0; i < nl->get_node_count(); ++i)
        if (TDB_NODE *n = nl->get_live_node(i))
            calc.iterate_over_node_slacks(cb, n);
    return sig;
}

// Runs the whole flow from the atoms to the slacks. Each call builds the global timing netlist
// anew and replaces the constraints, so a caller comparing two runs keeps the returned signature.
// The design must have ports named a, b and clk, because the constraints refer to them.
std::multiset<std::tuple<bool, int, int, int32_t, int32_t>> analyse(CDB_ATOM_NETLIST *atoms)
{
    PTI_DELAY_ANNOTATOR::set_delay_profile(PTI_DELAY_PROFILE::DEFAULT);
    PTI_DELAY_ANNOTATOR dat(atoms, false);
    EXPECT_TRUE(dat.start(PTI_INVOKE_BUILD, false, TDB_TIMING_MODEL::create_default_timing_model(0), false));
    sta_initialize_after_tdb_build();
    sta_get_db_mgr()->set_analysis_corners({}, {});
    // The clock clk of an earlier call would otherwise still be defined when the script creates it
    // again.
    tdc_get_constraints().clear();
    // With a period of 2 ns, the input delay leaves 1.9 ns from a or b to a rising-edge register,
    // and the output delay leaves 1.8 ns from such a register to an output, before any path delay
    // is counted.
    EXPECT_EQ(tdc_get_accessories()->evaluate_tcl_command("create_clock -name clk -period 2 [get_ports clk]\n"
                                                         "set_input_delay -clock clk 0.1 [get_ports {a b}]\n"
                                                         "set_output_delay -clock clk 0.2 [all_outputs]\n"),
              0);
    EXPECT_TRUE(sta_sx2_compute_slack_for_tdc(true, true)) << sta_get_last_error();
    return slack_signature();
}

// Registering a AND b gives the same value as the AND of a registered and b registered, so the
// edited design and the one written out directly are the same circuit. Their slacks must agree
// although their internal names may differ.
TEST(StaAnnotator, RegisterMovedAcrossALutByHandMatchesAFreshBuild)
{
    auto edited = blif_read_string(".model m\n.inputs a b clk\n.outputs o\n.names a b x\n11 1\n"
                                   ".latch x q re clk 0\n.names q o\n0 1\n.end\n",
                                   "m.blif");
    auto fresh = blif_read_string(".model m\n.inputs a b clk\n.outputs o\n.latch a qa re clk 0\n"
                                  ".latch b qb re clk 0\n.names qa qb x\n11 1\n.names x o\n0 1\n.end\n",
                                  "m2.blif");
    ASSERT_TRUE(edited.ok() && fresh.ok());
    auto before = analyse(edited.netlist.get());

    // Move the register q backwards across the LUT x: a register on each LUT input.
    CDB_ATOM_NETLIST &nl = *edited.netlist;
    CDB_ATOM_NODE *lut = nullptr, *ff = nullptr, *clk = nullptr;
    for (CDB_ATOM_NODE *a : nl.nodes(CDB_TRAVERSE_HIER)) {
        if (a->is_lcell_comb() && a->get_output_term_by_type(DB_OPORT_COMB_OUT)->get_net_name() == "x")
            lut = a;
        if (a->is_ff())
            ff = a;
        if (a->is_input() && a->get_string_hpath() == "clk")
            clk = a;
    }
    ASSERT_TRUE(lut && ff && clk);
    CDB_ATOM_OTERM *clk_out = clk->oterms()[0];
    for (int i = 0; i < 2; ++i) {
        CDB_ATOM_ITERM *in = lut->get_input_term_by_type(DB_IPORT_DATAA + i);
        // The source has to be read before in is connected to the new register, since afterwards
        // it would be that register's own output.
        CDB_ATOM_OTERM *src = in->get_source();
        CDB_ATOM_NODE *r = nl.create_atom(CDB_ATOM_TYPE::FF, i == 0 ? "qa" : "qb");
        CDB_ATOM_ITERM *d = r->create_iterm(DB_IPORT_D);
        ASSERT_TRUE(clk_out->insert_fanout(r->create_iterm(DB_IPORT_CLK)));
        CDB_ATOM_OTERM *q = r->create_oterm(DB_OPORT_REG_OUT);
        ASSERT_TRUE(src->insert_fanout(d));
        // Moves the LUT input from its old source to the new register, so the path becomes source,
        // register, LUT.
        ASSERT_TRUE(q->insert_fanout(in));
    }
    CDB_ATOM_OTERM *x = lut->get_output_term_by_type(DB_OPORT_COMB_OUT);
    // Everything the old register drove now hangs directly on the LUT. This has to happen before
    // ff is deleted, while its output still lists the readers.
    for (CDB_ATOM_ITERM *t : ff->get_output_term_by_type(DB_OPORT_REG_OUT)->get_raw_fanouts())
        ASSERT_TRUE(x->insert_fanout(t));
    nl.delete_atom(ff);
    ASSERT_EQ(nl.check_consistency(), "");

    auto after = analyse(edited.netlist.get());
    // The move must change the slacks, otherwise the match with the fresh design would say nothing
    // about the edit.
    EXPECT_NE(after, before);
    EXPECT_EQ(after, analyse(fresh.netlist.get()));
}

// The annotator and the analysis share their independent work among threads a block at a time:
// a design of several blocks (20,000 LUTs in registered chains) gets the same timing netlist,
// delays and slacks on one thread as on four.
TEST(StaAnnotator, NetlistDelaysAndSlacksDoNotDependOnTheThreadCount)
{
    std::ostringstream blif;
    blif << ".model big\n.inputs a b clk\n.outputs y\n";
    std::string prev = "a";
    for (int i = 0; i < 20000; ++i) {
        // Each LUT is an AND of the previous signal and b; for every third one, starting at i = 0,
        // b is inverted (the row 10 instead of 11).
        blif << ".names " << prev << " b n" << i << "\n1" << (i % 3 ? "1" : "0") << " 1\n";
        prev = "n" + std::to_string(i);
        // A register follows every 97 LUTs, first at i = 96 and then at 193, which makes 206 in
        // all. As i alternates between even and odd, so do the falling and rising clock edges.
        if (i % 97 == 96) {
            blif << ".latch " << prev << " q" << i << (i % 2 ? " re" : " fe") << " clk 0\n";
            // The next LUT reads the register, so the design stays one long chain cut into
            // registered stretches.
            prev = "q" + std::to_string(i);
        }
    }
    blif << ".names " << prev << " y\n1 1\n.end\n";
    auto r = blif_read_string(blif.str(), "big.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    auto run = [&](int threads, std::string &dump) {
        // The thread limit holds for the life of this object, so it has to cover both the analysis
        // and the dump.
        PUT_SCOPED_PARALLEL_CLAIM claim(false, threads);
        auto sig = analyse(r.netlist.get());
        // The dump is taken here because the next call of analyse replaces the global netlist.
        dump = TDB_MANAGER::get()->get_tdb_netlist()->dump_to_string(true);
        return sig;
    };
    std::string one, four;
    const auto sig_one = run(1, one);
    const auto sig_four = run(4, four);
    // This bound and the one on the dump's size make sure that large results are compared, not two
    // that are equally empty.
    EXPECT_GT(sig_one.size(), 20000u);
    EXPECT_EQ(sig_one, sig_four);
    EXPECT_GT(one.size(), 1000000u);
    // EXPECT_EQ would print both strings on a mismatch, each more than a million characters long.
    EXPECT_TRUE(one == four) << "the timing netlists differ";
}

} // namespace

// A DSP block's register stages: a buried register per stage its parameters use, chained with the
// multiplier's two internal points ("pp" after its partial products, "sum" after its final sum)
// from its data inputs to its outputs, every stage clocked from the block's clock input; the
// partial products and the final sum add up to an unclocked block's input-to-output delay, and
// the output register adds a flip-flop's clock-to-output.
TEST(StaAnnotator, DspBlockStagesAreAChainOfBuriedRegistersOnTheBlocksClock)
{
    struct CASE
    {
        const char *params;
        std::vector<std::string> chain;
    };
    // The first case shows the defaults: the input register is present, and the pipeline and
    // output registers are absent until a parameter turns them on.
    const CASE cases[] = {
        {"", {"reg", "pp", "sum"}},
        {".param pipeline_reg \"1\"\n.param output_reg \"1\"\n", {"reg", "pp", "preg", "sum", "oreg"}},
        {".param input_reg \"0\"\n.param output_reg \"1\"\n", {"pp", "sum", "oreg"}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.params);
        // The parameters belong to the .subckt line just before them, so they must stay between
        // the two instances. The second instance is an unclocked multiplier that serves as the
        // reference for the delay.
        const std::string blif = std::string(".model t\n.inputs clk a0 a1 b0\n.outputs y0 y1 z0\n"
                                             ".subckt vexel_mult_reg clk=clk a[0]=a0 a[1]=a1 b[0]=b0 out[0]=y0 out[1]=y1\n") +
                                 c.params +
                                 ".subckt vexel_mult a[0]=a0 b[0]=b0 out[0]=z0\n.end\n"
                                 ".model vexel_mult_reg\n.inputs clk a[0] a[1] b[0]\n.outputs out[0] out[1]\n.blackbox\n.end\n"
                                 ".model vexel_mult\n.inputs a[0] b[0]\n.outputs out[0]\n.blackbox\n.end\n";
        auto r = blif_read_string(blif, "t.blif");
        ASSERT_TRUE(r.ok()) << r.error;
        PTI_DELAY_ANNOTATOR::set_delay_profile(PTI_DELAY_PROFILE::DEFAULT);
        PTI_DELAY_ANNOTATOR dat(r.netlist.get(), true);
        auto slow = TDB_TIMING_MODEL::create_default_timing_model(0);
        ASSERT_TRUE(dat.start(PTI_INVOKE_BUILD, false, slow, false)) << dat.get_error();
        TDB_NETLIST *nl = TDB_MANAGER::get()->get_tdb_netlist();
        CDB_ATOM_NODE *block = nullptr, *plain = nullptr;
        for (CDB_ATOM_NODE *a : r.netlist->nodes(CDB_TRAVERSE_HIER))
            if (a->is_mac())
                (a->get_model_name() == "vexel_mult" ? plain : block) = a;
        ASSERT_TRUE(block && plain);
        // The chain from the first data input on, one fan-out a node.
        TDB_NODE *clk = nl->get_tdb_node_from_iterm(block->get_input_term_by_type(DB_IPORT_CLK));
        TDB_NODE *n = nl->get_tdb_node_from_iterm(block->get_input_term_by_type(DB_IPORT_MAC_DATA));
        ASSERT_NE(n, nullptr);
        std::vector<std::string> chain;
        std::vector<const TDB_EDGE *> arcs;
        while (n->fanout_edges_size() >= 1 && !n->get_oterm()) {
            const TDB_EDGE *e = *n->begin_fanout();
            // The arc into the output is recorded before the loop ends, so arcs holds one entry
            // more than chain: three nodes and four arcs in the first case.
            arcs.push_back(e);
            n = e->get_dst_node();
            if (n->get_oterm())
                break;
            chain.push_back(n->get_name());
            EXPECT_TRUE(n->get_flags() & TDB_NODE_FLAG_BURIED);
            // The names reg, preg and oreg mark registers, while pp and sum are plain internal
            // points that take no clock.
            EXPECT_EQ(n->is_reg(), n->get_name().find("reg") != std::string::npos) << n->get_name();
            if (n->is_reg()) {
                const TDB_EDGE *ce = clk->fanout_edges_find_edge_with_destination(n);
                ASSERT_NE(ce, nullptr);
                EXPECT_EQ(ce->get_fanin_type(), TDB_EDGE_FANIN_TYPE_CLOCK);
            }
        }
        EXPECT_EQ(chain, c.chain);
        int registers = 0;
        for (const std::string &s : chain)
            registers += s.find("reg") != std::string::npos;
        // The clock input drives the registers of the chain and nothing else: one in the first and
        // last cases, three in the second.
        EXPECT_EQ(clk->fanout_edges_size(), static_cast<size_t>(registers));
        // The arcs add up to the unclocked block's, and the output register's clock-to-output.
        int32_t total = 0, last = 0;
        // last is overwritten on each pass and ends as the delay of the final arc, the one into
        // the output.
        for (const TDB_EDGE *e : arcs)
            total += last = e->get_delay(TDB_MAX, TDB_RISE);
        const TDB_NODE *z = nl->get_tdb_node_from_iterm(plain->get_input_term_by_type(DB_IPORT_MAC_DATA));
        const int32_t comb = (*z->begin_fanout())->get_delay(TDB_MAX, TDB_RISE);
        EXPECT_GT(comb, 0);
        // Only the output register adds delay of its own, in the final arc. In the first case the
        // input register is part of the chain, yet the total is exactly that of the unclocked
        // block.
        if (chain.back() == "oreg") {
            EXPECT_GT(last, 0);
            EXPECT_EQ(total, comb + last);
        } else {
            EXPECT_EQ(total, comb);
        }
    }
}
