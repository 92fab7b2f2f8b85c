// Driver caches of the don't-touch manager on fitted designs: the output terms that drive global
// nets (the clock nets routed over the device's clock lines), their expansion over the
// combinational logic around them, and the registers that drive a PLL.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/support/cfg/cfg.h"
#include "host/flow/blif/blif_reader.h"
#include "config/rtm_cfg.h"
#include "device/rtm_node_capacity.h"
#include "tests/engine/restrictions/dont_touch_mgr/dont_touch_mgr_fixture.h"
#include "tests/engine/netlist/rnl_support/rnl_test_design.h"

using namespace dtmgr_test;

namespace {

// No clock: no global input term anywhere.
const char *s_comb = R"(.model comb
.inputs clk a b
.outputs y
.names a b y
11 1
.end
)";

// A PLL fed by two registers through a chain of LUTs; m is reached twice.
const char *s_pll = R"(.model pllx
.inputs clk a b
.outputs y pc
.names a b n
11 1
.latch n q0 re clk 0
.latch a q1 re clk 0
.names q0 q1 m
11 1
.names m m2
0 1
.subckt pll inclk0=m inclk1=m2 outclk=pc
.names q1 b y
11 1
.end
.model pll
.inputs inclk0 inclk1
.outputs outclk
.blackbox
.end
)";

class DontTouchMgrDrivers : public ::testing::Test
{
protected:
    void SetUp() override { open_debug_log(); }

    CDB_ATOM_NODE *atom(const std::string &name) const
    {
        for (CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER))
            if (a->get_string_hpath() == name)
                return a;
        ADD_FAILURE() << "no atom " << name;
        return nullptr;
    }
    // The output term of the atom that drives the net of that name.
    const CDB_ATOM_OTERM *driver(const std::string &net) const
    {
        for (CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER))
            for (const CDB_ATOM_OTERM *o : a->oterms())
                if (o->get_net_name() == net)
                    return o;
        ADD_FAILURE() << "no driver of " << net;
        return nullptr;
    }
    std::set<const CDB_ATOM_OTERM *> members(const RTM_GLOBAL_NET_DRIVERS &set) const
    {
        return std::set<const CDB_ATOM_OTERM *>(set.begin(), set.end());
    }

    DESIGN d;
};

} // namespace

TEST_F(DontTouchMgrDrivers, GlobalNetDriversAgainstTheNetlist)
{
    d.build(s_global);
    auto mgr = d.make_mgr();

    // Oracle: the hierarchical sources of all global input terms.
    std::set<const CDB_ATOM_OTERM *> expected;
    unsigned long global_iterms = 0;
    for (CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER))
        for (const CDB_ATOM_ITERM *t : a->iterms())
            if (t->is_global()) {
                ++global_iterms;
                if (const CDB_ATOM_OTERM *src = t->get_source(CDB_TRAVERSE_HIER))
                    expected.insert(src);
            }
    ASSERT_GE(global_iterms, 3u) << "the clock net should be routed over the device's clock lines";
    EXPECT_EQ(members(mgr->get_global_net_drivers()), expected);
    EXPECT_EQ(members(mgr->get_global_net_drivers()), std::set<const CDB_ATOM_OTERM *>{driver("clk")});
    EXPECT_NE(debug_log_text().find("Found 1 nets driving " + std::to_string(global_iterms) + " global iterms\n"),
              std::string::npos);
    EXPECT_EQ(debug_log_text().find("post-expansion"), std::string::npos);

    // A clock input is never driven by a global net; another input is when its source is a member.
    for (const CDB_ATOM_ITERM *t : atom("q1")->iterms())
        EXPECT_FALSE(is_iterm_driven_by_global_net(mgr->get_global_net_drivers(), t));
    int data_inputs = 0;
    for (const CDB_ATOM_ITERM *t : atom("k")->iterms()) {
        const bool from_clk = t->get_source(CDB_TRAVERSE_HIER) == driver("clk");
        EXPECT_EQ(is_iterm_driven_by_global_net(mgr->get_global_net_drivers(), t), from_clk);
        data_inputs += from_clk;
    }
    EXPECT_EQ(data_inputs, 1);
    EXPECT_TRUE(atom_has_clock_input(atom("q1")));
    EXPECT_FALSE(atom_has_clock_input(atom("k")));
}

TEST_F(DontTouchMgrDrivers, ExpansionStopsAtClockedAtoms)
{
    cfg_set_value("rtm_expand_global_nets_to_keepers", "on");
    d.build(s_global);
    auto mgr = d.make_mgr();
    // From the clock pad forward: the LUT that takes the clock as data, but not the registers
    // behind it nor anything that only registers reach.
    const std::set<const CDB_ATOM_OTERM *> expected{driver("clk"), driver("k")};
    EXPECT_EQ(members(mgr->get_global_net_drivers()), expected);
    EXPECT_NE(debug_log_text().find("Found 2 nets in paths through global routing (post-expansion)\n"),
              std::string::npos);

    // The standalone form builds the same set.
    RTM_GLOBAL_NET_DRIVERS own = construct_global_net_driver_set();
    EXPECT_EQ(members(own), expected);
    own.insert(driver("y"));
    cache_global_net_drivers(own); // clears first
    EXPECT_EQ(members(own), expected);
}

TEST_F(DontTouchMgrDrivers, DesignWithoutGlobalNets)
{
    cfg_set_value("rtm_expand_global_nets_to_keepers", "on");
    d.build(s_comb);
    auto mgr = d.make_mgr();
    EXPECT_TRUE(mgr->get_global_net_drivers().empty());
    const std::string log = debug_log_text();
    EXPECT_NE(log.find("Found 0 nets driving 0 global iterms\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Found 0 nets in paths through global routing (post-expansion)\n"), std::string::npos);
    EXPECT_TRUE(mgr->get_pll_drivers().empty());
}

// The host's fit flow places no PLL, so this design is imported only and its timing netlist is
// built straight over the atoms (a cell per atom; registers get register nodes).
TEST(DontTouchMgrPll, RegistersDrivingAPll)
{
    open_debug_log();
    auto read = blif_read_string(s_pll, "pll.blif");
    ASSERT_TRUE(read.ok()) << read.error;
    CDB_ATOM_NETLIST *atoms = read.netlist.get();
    auto atom = [&](const std::string &name) -> CDB_ATOM_NODE * {
        for (CDB_ATOM_NODE *a : atoms->nodes(CDB_TRAVERSE_HIER))
            if (a->get_string_hpath() == name)
                return a;
        ADD_FAILURE() << "no atom " << name;
        return nullptr;
    };
    rnl_test::HOST_DESIGN host;
    host.build(*atoms, false);
    RTM_RNL_NETLIST view(host.nl, nullptr);
    RTM_NODE_CAPACITY_NO_RES cap(false);
    RTM_HIPI_SLOT_MGR slots(&view, false, nullptr, nullptr, nullptr, nullptr);
    slots.initialize_rtm_hipi_slot_info(host.nl, &cap, atoms);
    RTM_SKIP skip(nullptr, &slots, false, false);

    CDB_ATOM_NODE *pll = nullptr;
    for (CDB_ATOM_NODE *a : atoms->nodes(CDB_TRAVERSE_HIER))
        if (a->is_pll())
            pll = a;
    ASSERT_NE(pll, nullptr);
    RTM_DONT_TOUCH_MGR mgr(&skip, nullptr, nullptr, &slots, atoms, false, false, false);
    EXPECT_EQ(std::set<uint32_t>(mgr.get_pll_drivers().begin(), mgr.get_pll_drivers().end()),
              (std::set<uint32_t>{atom("q0")->get_id(), atom("q1")->get_id()}));
    EXPECT_TRUE(mgr.is_pll_driver(atom("q0")));
    EXPECT_FALSE(mgr.is_pll_driver(atom("m")));
    EXPECT_FALSE(mgr.is_pll_driver(nullptr));

    // The LUT m is reached through both PLL inputs but walked once: each driver is named once.
    const std::string log = debug_log_text();
    const std::string lines = "Found PLL " + pll->get_string_hpath() + "\n    Found driver " +
                              atom("q0")->get_string_hpath() + "\n    Found driver " +
                              atom("q1")->get_string_hpath() + "\n";
    const size_t at = log.find(lines);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("Found driver", at + lines.size()), std::string::npos) << log;

    // Refilling gives the same set.
    mgr.find_pll_drivers();
    EXPECT_EQ(mgr.get_pll_drivers().size(), 2u);
}
