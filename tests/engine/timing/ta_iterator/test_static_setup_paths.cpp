// Static setup constraints over a register's own loops.
//   - loopback: from s the walk reaches r both through a and straight, and after r comes back to
//     a. The path s -> r -> a passes a only after the register, so the sites behind a are reached
//     across one register even though the longest path to r passes a before it.
//   - twoloops: the longest path to r passes a and then b, the longest one that avoids a passes
//     b, the longest one that avoids b passes a; after r the walk comes back to a and then to b.
//     The only path across r into the input of nr that b drives is s -> c -> nr -> r -> a -> b ->
//     nr: it avoids both.
#include <algorithm>

#include "host/msg/msg_debug.h"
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
void static_setup_paths_into_nr(const char *design, std::vector<std::vector<std::string>> &paths)
{
    ta_test::OPTION_GUARD guard;
    ta_test::zero_site_register_timing();
    RTM_CFG::RTM_STATIC_SETUP_ENABLE.set_value(true);
    RTM_CFG::RTM_STATIC_SETUP_EXTRA_VERBOSE.set_value(true);
    ta_test::TA_DESIGN d;
    d.build_text(design, "create_clock -name clk -period 0.5 [get_ports clk]\n", true);
    ASSERT_FALSE(d.fx.failed());
    DEBUG_CAPTURE capture;
    auto ta = d.make_analysis();
    ASSERT_TRUE(ta->perform_timing_analysis(&d.node_map(), false, true, false, false)) << ta->get_last_error();
    paths = logged_paths("s~reg", "nr~DATAA");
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

