// Static setup constraints over a register's own loops.
//   - loopback: from s the walk reaches r both through a and straight, and after r comes back to
//     a. The path s -> r -> a passes a only after the register, so the sites behind a are reached
//     across one register even though the longest path to r passes a before it.
//   - twoloops: the longest path to r passes a and then b, the longest one that avoids a passes
//     b, the longest one that avoids b passes a; after r the walk comes back to a and then to b.
//     The only path across r into the input of nr that b drives is s -> c -> nr -> r -> a -> b ->
//     nr: it avoids both.
//   - combloop: a combinational loop a -> b -> a behind s, entered at a. The walk takes its
//     longest paths over the loop without going round it: every path it logs is simple, and a
//     path that would go round (a predecessor cycle) stops the walk at the bound of its steps.
#include <algorithm>

#include "host/support/msg/msg_debug.h"
#include "ta_fixture.h"

namespace {

const char *s_loop_back = R"(.model loopback
.inputs clk x
.outputs y
.names x s ns
11 1
.latch ns s re clk 0
.names s r a
10 1
.names a s nr
11 1
.latch nr r re clk 0
.names r y
1 1
.end
)";

const char *s_two_loops = R"(.model twoloops
.inputs clk x
.outputs y
.names x s ns
11 1
.latch ns s re clk 0
.names s r a
10 1
.names a s b
11 1
.names a s c
11 1
.names b c s nr
111 1
.latch nr r re clk 0
.names b tn
1 1
.latch tn t re clk 0
.names t y
1 1
.end
)";

const char *s_comb_loop = R"(.model combloop
.inputs clk x
.outputs y
.names x s ns
11 1
.latch ns s re clk 0
.names s b a
11 1
.names a x b
11 1
.names a x nr
11 1
.latch nr r re clk 0
.names r y
1 1
.end
)";

struct DEBUG_CAPTURE
{
    DEBUG_CAPTURE() { msg_set_debug_capture(true); }
    ~DEBUG_CAPTURE() { msg_set_debug_capture(false); }
};

// The node stacks logged with the constraints from one site to another, in the order added.
std::vector<std::vector<std::string>> logged_paths(const std::string &from, const std::string &to)
{
    const std::string adding = "adding constraint from " + from + " to " + to;
    std::vector<std::vector<std::string>> paths;
    std::vector<std::string> *path = nullptr;
    for (const MSG_DEBUG_LINE &l : msg_get_debug_lines()) {
        if (l.subsystem != "RTM")
            continue;
        const std::string text = l.text.substr(0, l.text.find_last_not_of('\n') + 1);
        if (text.size() >= adding.size() && text.compare(text.size() - adding.size(), adding.size(), adding) == 0) {
            paths.emplace_back();
            path = &paths.back();
        } else if (path && text.rfind("           ", 0) == 0) {
            path->push_back(text.substr(11, text.find(' ', 11) - 11));
        } else if (path && text.find("Node stack") == std::string::npos) {
            path = nullptr;
        }
    }
    return paths;
}

bool crosses(const std::vector<std::string> &p, const std::string &node)
{
    return std::find(p.begin(), p.end(), node) != p.end();
}

// The static setup constraints of design (clocked at 0.5 ns, the sites' register timing zero) from
// s's register to the input of nr that a drives, each with the nodes of its path.
// An analysis over a host that times through the combinational loop of a and b: the edges among
// their nodes, which the host cut or left untimed to break the loop, are crossed by the static
// setup walk as any edge of the host's paths.
class LOOP_TIMING_ANALYSIS : public RTM_TIMING_ANALYSIS_ITERATOR
{
public:
    using RTM_TIMING_ANALYSIS_ITERATOR::RTM_TIMING_ANALYSIS_ITERATOR;
    bool should_skip_edge_for_static_setup(RNL_EDGE edge, int32_t clock_id, int32_t requirement,
                                           const STA_SLACK_CALCULATOR *calc, bool verbose) const override
    {
        if (!edge.is_rtm()) {
            const TDB_EDGE *e = edge.tdb();
            std::string src, dst;
            e->get_src_node()->get_string_name(e->get_netlist(), src);
            e->get_dst_node()->get_string_name(e->get_netlist(), dst);
            auto in_loop = [](const std::string &n) { return n.rfind("a~", 0) == 0 || n.rfind("b~", 0) == 0; };
            if (in_loop(src) && in_loop(dst))
                return false;
        }
        return RTM_TIMING_ANALYSIS_ITERATOR::should_skip_edge_for_static_setup(edge, clock_id, requirement, calc,
                                                                               verbose);
    }
};

void static_setup_paths_into(const char *design, const std::string &to, std::vector<std::vector<std::string>> &paths,
                             bool through_loops = false, const std::string &sdc_more = "")
{
    ta_test::OPTION_GUARD guard;
    ta_test::zero_site_register_timing();
    RTM_CFG::RTM_STATIC_SETUP_ENABLE.set_value(true);
    RTM_CFG::RTM_STATIC_SETUP_EXTRA_VERBOSE.set_value(true);
    ta_test::TA_DESIGN d;
    d.build_text(design, "create_clock -name clk -period 0.5 [get_ports clk]\n" + sdc_more, true);
    ASSERT_FALSE(d.fx.failed());
    DEBUG_CAPTURE capture;
    std::unique_ptr<RTM_TIMING_ANALYSIS_ITERATOR> ta =
        through_loops ? std::make_unique<LOOP_TIMING_ANALYSIS>(d.run(), d.fx.host.vlat.get()) : d.make_analysis();
    ASSERT_TRUE(ta->perform_timing_analysis(&d.node_map(), false, true, false, false)) << ta->get_last_error();
    paths = logged_paths("s~reg", to);
}

void static_setup_paths_into_nr(const char *design, std::vector<std::vector<std::string>> &paths)
{
    static_setup_paths_into(design, "nr~DATAA", paths);
}

} // namespace

TEST(TaStaticSetup, PathBackAfterTheRegisterIsWalked)
{
    std::vector<std::vector<std::string>> paths;
    ASSERT_NO_FATAL_FAILURE(static_setup_paths_into_nr(s_loop_back, paths));
    // One before r, and one across r (s -> nr -> r -> a -> nr).
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_FALSE(crosses(paths[0], "r~reg"));
    EXPECT_TRUE(crosses(paths[1], "r~reg"));
    EXPECT_EQ(paths[1], (std::vector<std::string>{"s~Q", "nr~DATAB", "nr~COMBOUT", "r~D", "r~reg", "r~Q", "a~DATAB",
                                                  "a~COMBOUT", "nr~DATAA"}));
}

TEST(TaStaticSetup, PathBackAfterTheRegisterAvoidsEveryRepeatedNode)
{
    std::vector<std::vector<std::string>> paths;
    ASSERT_NO_FATAL_FAILURE(static_setup_paths_into_nr(s_two_loops, paths));
    // Into nr from b: s -> a -> b -> nr before r, and the one simple path across r.
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_FALSE(crosses(paths[0], "r~reg"));
    EXPECT_EQ(paths[1], (std::vector<std::string>{"s~Q", "c~DATAB", "c~COMBOUT", "nr~DATAB", "nr~COMBOUT", "r~D",
                                                  "r~reg", "r~Q", "a~DATAB", "a~COMBOUT", "b~DATAA", "b~COMBOUT",
                                                  "nr~DATAA"}));
}


namespace {

// From s, three LUTs lead into the address of RAM block m0 (its inputs registered inside the
// block, its output not) and on to t1; s reaches RAM block m1's address straight; three LUTs of
// their own lead from s to t3.
const char *s_blocks_on_paths = R"(.model ffatoms
.inputs clk x
.outputs y
.latch x s re clk 0
.names s x n1
11 1
.names n1 x n2
10 1
.names n2 x n3
01 1
.subckt my_ram clk=clk we=x addr[0]=n3 addr[1]=x data[0]=x out[0]=m0
.latch m0 t1 re clk 0
.subckt my_ram clk=clk we=x addr[0]=s addr[1]=x data[0]=x out[0]=m1
.latch m1 t2 re clk 0
.names s x p1
10 1
.names p1 x p2
01 1
.names p2 x p3
11 1
.latch p3 t3 re clk 0
.names t1 t2 t3 y
111 1
.end
.model my_ram
.inputs clk we addr[0] addr[1] data[0]
.outputs out[0]
.blackbox
.end
)";

} // namespace

// The static setup constraints carry the unregistered blocks on the paths that miss the
// threshold: a block whose own register site misses it (m0, three LUTs deep) goes with the
// constraint to that site and with those to the sites after it (t1); a block whose site is met
// (m1, reached straight from s) goes with none, and neither does a constraint to a site reached
// through no block (t3).
TEST(TaStaticSetup, ConstraintsCarryTheBlocksOfTheirFailingPaths)
{
    ta_test::OPTION_GUARD guard;
    ta_test::zero_site_register_timing();
    RTM_CFG::RTM_STATIC_SETUP_ENABLE.set_value(true);
    ta_test::TA_DESIGN d;
    d.build_text(s_blocks_on_paths, "create_clock -name clk -period 10 [get_ports clk]\n", true);
    ASSERT_FALSE(d.fx.failed());
    RTM_TIMING_ANALYSIS_RUN run = d.run();
    // Paths of three LUTs and more miss the threshold, those of two and fewer meet it.
    run.first_time_thresholds = [](const RTM_SLACK_VEC &wc) {
        RTM_SLACK_VEC t = wc;
        for (uint32_t i = 0; i < t.size(); ++i)
            t[i] = RTM_SLACK(10000 - 2500, 10000);
        return t;
    };
    RTM_TIMING_ANALYSIS_ITERATOR ta(run, d.fx.host.vlat.get());
    ASSERT_TRUE(ta.perform_timing_analysis(&d.node_map(), false, true, false, false)) << ta.get_last_error();
    // The blocks each constraint carries, by the names of its two sites.
    auto site = [&](int32_t edge) {
        return d.fx.name(d.view().get_node(static_cast<int>(d.graph().get_edge(static_cast<RDG_EDGE_ID>(edge)).get_hipi_slot_id())).tdb());
    };
    std::map<std::string, std::set<std::string>> blocks;
    for (uint32_t id = 0; id < d.cg().get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = d.cg().get_edge(id);
        if (e == nullptr || e->get_type() != RBF_EDGE::HEURISTIC_SETUP)
            continue;
        RTM_ATOM_SET atoms;
        d.cg().get_recorded_set_of_constraint(e, atoms);
        std::set<std::string> &names = blocks[site(e->get_edge1()) + " -> " + site(e->get_edge2())];
        for (const CDB_ATOM_NODE *a : atoms)
            names.insert(a->get_string_hpath());
    }
    const std::set<std::string> m0{"m0~my_ram"}, none;
    EXPECT_EQ(blocks, (std::map<std::string, std::set<std::string>>{{"n1~DATAA -> m0~my_ram~reg", m0},
                                                                     {"s~Q -> t1~D", m0},
                                                                     {"s~Q -> t1~Q", m0},
                                                                     {"n1~DATAA -> t1~D", m0},
                                                                     {"n1~DATAA -> t1~Q", m0},
                                                                     {"p1~DATAA -> t3~Q", none}}));
}

TEST(TaStaticSetup, CombinationalLoopIsWalkedOnSimplePaths)
{
    // The sites into the loop and behind it, each with its longest simple path from s. (A walk
    // whose predecessors close a cycle is stopped at the bound of its steps, an internal error.)
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"a~DATAB", {"s~Q", "a~DATAA", "a~COMBOUT", "b~DATAA", "b~COMBOUT", "a~DATAB"}},
        {"r~D", {"s~Q", "a~DATAA", "a~COMBOUT", "nr~DATAA", "nr~COMBOUT", "r~D"}},
    };
    for (const auto &[site, path] : expected) {
        std::vector<std::vector<std::string>> paths;
        ASSERT_NO_FATAL_FAILURE(static_setup_paths_into(s_comb_loop, site, paths, true,
                                                        "set_input_delay -clock clk 0 [get_ports x]\n"));
        ASSERT_EQ(paths.size(), 1u) << site;
        EXPECT_EQ(paths[0], path) << site;
    }
}
