// Restriction searches of the retiming-aware prediction: implied restrictions next to don't-touch
// nodes (the serial and the parallel form must agree, also on combinational cycles, and on the
// benchmarks), the depth-limited register search, and the DSP compressor; on hand-made timing
// netlists and on fitted designs through the prediction's rule order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/support/cfg/cfg.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "prediction/rtm_racad_restrictions.h"
#include "prediction/rtm_racad_retiming_prediction.h"
#include "tests/engine/prediction/prediction_designs.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

using vexel_test::FITTED_DESIGN;

namespace {

// A hand-made timing netlist: names starting with "r" (or with ".r" in them) are registers, "p" ports, "lut" logic
// nodes, anything else plain combinational nodes.
struct SMALL_NETLIST {
    TDB_NETLIST nl;
    std::map<std::string, TDB_NODE *> nodes;
    std::set<uint32_t> restricted;

    TDB_NODE *add(const std::string &name)
    {
        uint32_t flags = 0;
        int sta = TDB_STA_TYPE_OUTPUT_TERM;
        if (name[0] == 'r' || name.find(".r") != std::string::npos) {
            flags = TDB_NODE_FLAG_REGISTER;
            sta = TDB_STA_TYPE_KEEPER;
        } else if (name[0] == 'p') {
            flags = TDB_NODE_FLAG_PIN;
            sta = TDB_STA_TYPE_KEEPER;
        }
        TDB_NODE *n = nl.create_node(name, flags, sta);
        nodes[name] = n;
        return n;
    }
    // "a>b>c": a chain of edges (nodes made on first use).
    void chain(const std::string &spec)
    {
        TDB_NODE *prev = nullptr;
        size_t pos = 0;
        while (pos <= spec.size()) {
            const size_t next = std::min(spec.find('>', pos), spec.size());
            const std::string name = spec.substr(pos, next - pos);
            TDB_NODE *n = nodes.count(name) ? nodes[name] : add(name);
            if (prev != nullptr)
                nl.create_edge_internal(prev, n, n->is_reg_or_latch() ? TDB_EDGE_FANIN_TYPE_SYNCH
                                                                      : TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
            prev = n;
            pos = next + 1;
        }
    }
    uint32_t id(const std::string &name) const { return static_cast<uint32_t>(nodes.at(name)->get_id()); }
    RACAD_IMPLIED_SEARCH_VIEW view(bool all_luts) const
    {
        RACAD_IMPLIED_SEARCH_VIEW v;
        v.netlist = &nl;
        v.is_restricted = [this](uint32_t n) { return restricted.count(n) != 0; };
        v.is_logic = [](const TDB_NODE *n) { return !n->is_keeper() && n->get_name().rfind("lut", 0) == 0; };
        v.search_all_luts = all_luts;
        return v;
    }
    std::vector<uint8_t> starts() const
    {
        std::vector<uint8_t> s(static_cast<size_t>(nl.get_node_count()), 0);
        for (const auto &[name, n] : nodes)
            if (restricted.count(static_cast<uint32_t>(n->get_id())) || n->is_pin())
                s[static_cast<size_t>(n->get_id())] = 1;
        return s;
    }
    // Both forms of the LUT search; the parallel one is returned, the serial one must equal it.
    std::map<std::string, int> implied(bool all_luts) const
    {
        const RACAD_IMPLIED_SEARCH_VIEW v = view(all_luts);
        const std::vector<uint8_t> s = starts();
        std::unordered_map<uint32_t, int> parallel, serial;
        racad_run_implied_restriction_finder(v, s, parallel);
        std::vector<uint8_t> visited(s.size());
        for (uint32_t i = 0; i < s.size(); ++i)
            if (s[i] != 0)
                for (int d : {0, 1}) {
                    std::fill(visited.begin(), visited.end(), 0);
                    racad_mark_implied_lut_restrictions(v, i, d, serial, visited);
                }
        EXPECT_EQ(serial, parallel);
        return by_name(parallel);
    }
    std::map<std::string, int> by_name(const std::unordered_map<uint32_t, int> &m) const
    {
        std::map<std::string, int> out;
        for (const auto &[id, kind] : m)
            out[nl.get_live_node(static_cast<TDB_NODE_ID_TYPE>(id))->get_name()] = kind;
        return out;
    }
};

constexpr int FW = RACAD_IMPLIED_FORWARD_ONLY, BW = RACAD_IMPLIED_BACKWARD_ONLY, DT = RACAD_IMPLIED_DONT_TOUCH;

// Where logic next to a don't-touch register can take registers from, in both search forms: a
// two-input LUT behind it backward only, a two-output LUT before it forward only, one reached from
// both sides don't touch; a single-input LUT ends the search unless all LUTs are searched; plain
// combinational nodes are passed through, also around a combinational cycle (the serial form
// visits each node once per start, so the cycle ends it); a free register ends the search.
TEST(RacadImpliedRestrictions, LutSearchBothForms)
{
    struct CASE {
        const char *name;
        std::vector<const char *> chains;
        std::vector<const char *> restricted;
        bool all_luts;
        std::map<std::string, int> expected;
    };
    const std::vector<CASE> cases = {
        {"behind", {"rd>lutA>r1", "r2>lutA"}, {"rd"}, false, {{"lutA", BW}}},
        {"before", {"r1>lutB>rd", "lutB>r2"}, {"rd"}, false, {{"lutB", FW}}},
        {"both sides", {"rd>lutC>re", "r1>lutC>r2"}, {"rd", "re"}, false, {{"lutC", DT}}},
        {"single input stops", {"rd>lut1>lut2>r1", "r2>lut2"}, {"rd"}, false, {}},
        {"single input searched through", {"rd>lut1>lut2>r1", "r2>lut2"}, {"rd"}, true, {{"lut2", BW}}},
        {"plain nodes and a cycle", {"rd>c1>c2>c3>c1", "c3>lutD>r1", "r2>lutD"}, {"rd"}, false, {{"lutD", BW}}},
        {"free register ends", {"rd>r1>lutE>r2", "r3>lutE"}, {"rd"}, false, {}},
        {"port starts", {"pin>c1>lutF>r1", "r2>lutF"}, {}, false, {{"lutF", BW}}},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        SMALL_NETLIST s;
        for (const char *ch : c.chains)
            s.chain(ch);
        for (const char *r : c.restricted)
            s.restricted.insert(s.id(r));
        EXPECT_EQ(s.implied(c.all_luts), c.expected);
    }
}

// Keepers around a don't-touch register within the depth limit get a one-sided kind, whatever
// their own restrictions; one more combinational node and they are out of reach.
TEST(RacadImpliedRestrictions, DepthLimitedRegisterSearch)
{
    SMALL_NETLIST s;
    s.chain("ra>c1>c2>rs>d1>rb");
    s.chain("rs>d2>d3>rc");
    s.chain("rs>rd");
    for (const auto &[depth, expected] :
         std::vector<std::pair<int, std::map<std::string, int>>>{{0, {{"rd", FW}}},
                                                                  {1, {{"rd", FW}, {"rb", FW}}},
                                                                  {2, {{"rd", FW}, {"rb", FW}, {"rc", FW}, {"ra", BW}}}}) {
        SCOPED_TRACE(depth);
        std::unordered_map<uint32_t, int> map;
        racad_mark_implied_restrictions_from_dont_touch(s.nl, s.id("rs"), 0, depth, 0, map);
        racad_mark_implied_restrictions_from_dont_touch(s.nl, s.id("rs"), 1, depth, 0, map);
        EXPECT_EQ(s.by_name(map), expected);
    }
    // A keeper reached along two paths is counted once per path; the marks combine into kind 2.
    SMALL_NETLIST t;
    t.chain("rs>c1>rb");
    t.chain("rs>c2>rb");
    t.chain("rb>c3>rs");
    std::unordered_map<uint32_t, int> map;
    EXPECT_EQ(racad_mark_implied_restrictions_from_dont_touch(t.nl, t.id("rs"), 0, 1, 0, map), 2);
    EXPECT_EQ(racad_mark_implied_restrictions_from_dont_touch(t.nl, t.id("rs"), 1, 1, 0, map), 1);
    EXPECT_EQ(t.by_name(map), (std::map<std::string, int>{{"rb", DT}}));
}

// The rule order of the prediction on fitted designs: both forms of the rule give the same map,
// the query reads kind 2 as don't touch (and every kind with the option), and the forward/backward
// queries read kinds 0 and 1.
TEST(RacadImpliedRestrictions, PredictionFormsAgreeOnFittedDesigns)
{
    vexel_test::SCOPED_INI_VALUES ini;
    std::vector<std::filesystem::path> designs = vexel_test::benchmark_designs(20000);
    const int32_t saved_calls = s_racad_call_count, saved_router = s_racad_router_call_count;
    int with_marks = 0;
    for (const auto &blif : designs) {
        SCOPED_TRACE(blif.string());
        FITTED_DESIGN b;
        b.import_file(blif).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES).analyse_sdc_file();
        if (::testing::Test::HasFatalFailure())
            break;
        for (const char *all : {"0", "1"}) {
            SCOPED_TRACE(std::string("all LUTs searched: ") + all);
            cfg_set_value("RTM_RACAD_SEARCH_ALL_LUTS_FOR_IMPLIED_RESTRICTIONS", all);
            std::vector<std::vector<int>> kinds;
            for (const char *fast : {"1", "0"}) {
                cfg_set_value("RTM_RACAD_FAST_IDENTIFY_IMPLIED_RESTRICTIONS", fast);
                RTM_RACAD_RETIMING_PREDICTION p(b.facade.get(), false, false);
                p.set_tdb_netlist_for_call(b.tdb);
                p.perform_retiming_prediction();
                p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
                std::vector<int> k;
                for (int i = 0; i < b.tdb->get_node_count(); ++i) {
                    const uint32_t id = static_cast<uint32_t>(i);
                    k.push_back(p.get_implied_restriction(id));
                    RACAD_DONT_TOUCH_TYPES r = RACAD_DONT_TOUCH_NONE;
                    const bool dt = p.get_racad_dont_touch_type(id, &r);
                    EXPECT_EQ(p.is_implied_forward_only(id), k.back() == FW);
                    EXPECT_EQ(p.is_implied_backward_only(id), k.back() == BW);
                    if (k.back() == DT) {
                        EXPECT_TRUE(dt);
                    }
                }
                kinds.push_back(k);
            }
            EXPECT_EQ(kinds[0], kinds[1]);
            // Searching through the LUTs' input terms reaches the LUT outputs with several inputs.
            if (std::string(all) == "1" && std::any_of(kinds[0].begin(), kinds[0].end(), [](int k) { return k >= 0; }))
                ++with_marks;
        }
    }
    cfg_set_value("RTM_RACAD_SEARCH_ALL_LUTS_FOR_IMPLIED_RESTRICTIONS", "0");
    cfg_set_value("RTM_RACAD_FAST_IDENTIFY_IMPLIED_RESTRICTIONS", "1");
    rtm_cfg_refresh_all();
    s_racad_call_count = saved_calls;
    s_racad_router_call_count = saved_router;
    if (designs.empty())
        GTEST_SKIP() << "no benchmark designs";
    EXPECT_GT(with_marks, 0);
}

// The synchronizer rule in the first router call: the keepers next to the chain's registers get a
// one-sided kind (the register feeding the chain and the chain's first register backward only,
// the second forward only); in a placer call the rule does nothing; its restrictions never
// make the predicted target better.
TEST(RacadImpliedRestrictions, SynchronizerRuleInTheFirstRouterCall)
{
    const char *blif = prediction_test::s_two_clock_synchronizer;
    vexel_test::SCOPED_INI_VALUES ini;
    // Cross-clock registers left movable, so that what holds the chain is the synchronizer rule.
    prediction_test::leave_cross_clock_registers_movable();
    FITTED_DESIGN d;
    d.import_text(blif).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES)
        .analyse("create_clock -name clka -period 0.010 [get_ports clka]\n"
                 "create_clock -name clkb -period 0.010 [get_ports clkb]\n");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const int32_t saved_calls = s_racad_call_count, saved_router = s_racad_router_call_count;
    auto kinds = [&](bool router, RTM_SLACK_VEC *targets) {
        RTM_RACAD_RETIMING_PREDICTION::reset_call_counters();
        RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
        p.set_tdb_netlist_for_call(d.tdb);
        p.load_options(router);
        p.perform_retiming_prediction();
        p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
        if (targets != nullptr)
            *targets = p.get_final_targets();
        std::map<std::string, int> out;
        for (const char *q : {"q", "s1", "s2", "r"})
            out[q] = p.get_implied_restriction(static_cast<uint32_t>(d.reg(q)->get_id()));
        return out;
    };
    RTM_SLACK_VEC with_rule, without_rule;
    const std::map<std::string, int> router = kinds(true, &with_rule);
    // s1 is reached backward from s2, s2 forward from s1; r lies behind two LUTs, more
    // combinational nodes (terms included) than the depth limit.
    EXPECT_EQ(router.at("q"), BW);
    EXPECT_EQ(router.at("s1"), BW);
    EXPECT_EQ(router.at("s2"), FW);
    EXPECT_EQ(router.at("r"), -1);
    for (const auto &[q, k] : kinds(false, nullptr))
        EXPECT_EQ(k, -1) << q;
    cfg_set_value("RTM_RACAD_IDENTIFY_SYNCHRONIZER_IMPLIED_RESTRICTIONS", "0");
    for (const auto &[q, k] : kinds(true, &without_rule))
        EXPECT_EQ(k, -1) << q;
    ASSERT_EQ(with_rule.size(), without_rule.size());
    for (uint32_t i = 0; i < with_rule.size(); ++i)
        if (with_rule.is_ct_enabled(i) && without_rule.is_ct_enabled(i)) {
            EXPECT_LE(with_rule[i].m_value, without_rule[i].m_value) << i;
        }
    cfg_set_value("RTM_RACAD_IDENTIFY_SYNCHRONIZER_IMPLIED_RESTRICTIONS", "1");
    cfg_set_value("RTM_MAKE_ALL_CROSS_CLK_TRANSFER_DT", "1");
    cfg_set_value("RTM_MAKE_ALL_MULTI_CLK_TRANSFERS_DT", "1");
    rtm_cfg_refresh_all();
    s_racad_call_count = saved_calls;
    s_racad_router_call_count = saved_router;
}

// The DSP compressor on two DSP blocks (names starting with "m", cells by the part before the
// dot): from the block's boundary to its first registers every node is reached, the nodes behind
// the first register stage stay internal, and an edge between the blocks makes its source an
// output and its destination an input boundary.
TEST(RacadDspCompressor, BoundaryToFirstRegisters)
{
    SMALL_NETLIST s;
    s.chain("r0>m1.in>m1.r1>m1.c>m1.r2>m1.out>r9");
    s.chain("m1.r1>m1.d>m1.r2");
    s.chain("m1.out>m2.in>m2.r1>m2.out>r8");
    s.chain("r7>m2.c>m2.r1");
    std::map<std::string, TDB_NETLIST_CELL *> cells;
    for (const auto &[name, n] : s.nodes)
        if (name[0] == 'm') {
            const std::string cell = name.substr(0, name.find('.'));
            if (!cells.count(cell))
                cells[cell] = s.nl.create_cell(nullptr, -1, cell);
            s.nl.add_node_to_cell(cells[cell], n, 2);
        }
    auto is_dsp = [](const TDB_NODE *n) { return n->get_name()[0] == 'm'; };
    RACAD_DSP_COMPRESSOR rec;
    const RACAD_DSP_COMPRESSOR_COUNTS c = racad_find_dsp_nodes_and_edges(s.nl, rec, 1, is_dsp);
    ASSERT_TRUE(rec.loaded());
    std::set<std::string> internal, regs;
    for (const auto &[name, n] : s.nodes)
        if (rec.is_internal(s.id(name)))
            internal.insert(name);
    for (uint32_t r : rec.m_first_level_regs)
        regs.insert(s.nl.get_live_node(static_cast<TDB_NODE_ID_TYPE>(r))->get_name());
    // m1.r1 is first level from the input, m1.r2 from the output; m1.c and m1.d lie between.
    EXPECT_EQ(internal, (std::set<std::string>{"m1.c", "m1.d"}));
    EXPECT_EQ(regs, (std::set<std::string>{"m1.r1", "m1.r2", "m2.r1"}));
    EXPECT_EQ(c.dsp_nodes, 10u);
    EXPECT_EQ(c.reached, 8u);
    EXPECT_EQ(c.input_boundary, 3u);  // r0>m1.in, m1.out>m2.in, r7>m2.c
    EXPECT_EQ(c.output_boundary, 3u); // m1.out>r9, m1.out>m2.in, m2.out>r8
    // Without DSP nodes: all counts zero, an empty list, still loaded.
    SMALL_NETLIST plain;
    plain.chain("r0>c>r1");
    RACAD_DSP_COMPRESSOR none;
    const RACAD_DSP_COMPRESSOR_COUNTS z = racad_find_dsp_nodes_and_edges(plain.nl, none, 1);
    EXPECT_TRUE(none.loaded());
    EXPECT_TRUE(none.m_first_level_regs.empty());
    EXPECT_EQ(z.dsp_nodes + z.reached + z.input_boundary + z.output_boundary, 0u);
}

// The DSP compressor in the prediction's rule order on a fitted design with a DSP block: the
// record is loaded and the block's register is a first-level register, don't touch.
TEST(RacadDspCompressor, FittedDesignWithADspBlock)
{
    const char *blif = R"(.model dsp
.inputs clk a b
.outputs y
.latch a q re clk 2
.subckt my_dsp clk=clk x=q w=b o=p
.latch p r re clk 2
.names r y
1 1
.end
.model my_dsp
.inputs clk x w
.outputs o
.blackbox
.end
)";
    vexel_test::SCOPED_INI_VALUES ini;
    FITTED_DESIGN d;
    d.import_text(blif).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES)
        .analyse("create_clock -name clk -period 0.010 [get_ports clk]\n");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const int32_t saved_calls = s_racad_call_count, saved_router = s_racad_router_call_count;
    RTM_RACAD_RETIMING_PREDICTION p(d.facade.get(), false, false);
    p.set_tdb_netlist_for_call(d.tdb);
    p.perform_retiming_prediction();
    p.remove_retiming_aware_timing_prediction_clock_delays(false, false);
    const RACAD_DSP_COMPRESSOR &rec = p.get_dsp_compressor();
    EXPECT_TRUE(rec.loaded());
    // The block's terms lead to its one register stage and, from its outputs back, to the
    // multiplier's two internal points behind it: every node is reached, none is internal, and
    // the register is the first level. (The chain behind the register to the block's output,
    // combinational nodes of one fan-in and one fan-out, the prediction may skip by its own rule
    // for such nodes.)
    std::vector<uint32_t> regs;
    int dsp = 0;
    for (int i = 0; i < d.tdb->get_node_count(); ++i) {
        const TDB_NODE *n = d.tdb->get_live_node(i);
        if (n == nullptr || n->get_atom() == nullptr || !n->get_atom()->is_mac())
            continue;
        ++dsp;
        EXPECT_FALSE(rec.is_internal(static_cast<uint32_t>(i)));
        if (n->get_iterm() || n->is_reg_or_latch()) {
            EXPECT_FALSE(p.is_skippable_tdb_node(static_cast<uint32_t>(i))) << n->get_name();
        }
        if (n->is_reg_or_latch())
            regs.push_back(static_cast<uint32_t>(i));
    }
    EXPECT_GT(dsp, 1);
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(rec.m_first_level_regs, regs);
    EXPECT_TRUE(p.get_racad_dont_touch_type(regs[0], nullptr));
    s_racad_call_count = saved_calls;
    s_racad_router_call_count = saved_router;
}

// The enter restriction of a variable-latency border register from the add_pipelining
// assignments and the requirement of its first timed edge; a limit times a requirement beyond the
// 32-bit range stays the largest limit instead of wrapping into a negative (or tight) one.
TEST(RacadVlatRestriction, LimitTimesRequirement)
{
    constexpr int32_t none = 0x7fffffff;
    struct CASE {
        bool has_ap;
        int32_t ap;
        bool has_max;
        int32_t max;
        int32_t default_limit;
        int32_t requirement;
        int32_t expected;
    };
    const std::vector<CASE> cases = {
        {false, 0, false, 0, -1, 1000, 0},        // no assignment: don't touch
        {true, 3, true, 5, -1, 1000, 3000},       // both set: the smaller
        {true, -1, true, 5, -1, 1000, 5000},      // one of them -1: the larger
        {true, -1, false, 0, -1, 1000, -1},       // -1 alone: the default limit, by default none
        {true, -1, false, 0, 4, 1000, 4000},      // -1 alone with a default limit
        {false, 0, true, 2, -1, 1000, 2000},      // the maximum alone
        {true, 2, false, 0, -1, none, -1},        // no timed edge: no restriction
        {true, 2, false, 0, -1, 1000, 2000},
        {true, 3, false, 0, -1, 1000000000, 0x7ffffffe}, // 3e9 does not fit
        {true, 0x40000000, false, 0, -1, 8, 0x7ffffffe},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::to_string(c.ap) + "/" + std::to_string(c.max) + " x " + std::to_string(c.requirement));
        EXPECT_EQ(racad_vlat_restriction(c.has_ap, c.ap, c.has_max, c.max, c.default_limit, c.requirement), c.expected);
    }
}

} // namespace
