// Fixture of the don't-touch manager tests: the shared fitted design (tests/support) of a small
// one-clock design with its host-based view, typed slot manager and initialised skip analysis,
// and the debug log in a fresh scratch folder that the tests read back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "restrictions/rtm_dont_touch_mgr.h"
#include "tests/support/debug_log.h"
#include "tests/support/fitted_design.h"

namespace dtmgr_test {

// clk clocks every register and is also data of the LUT k (a global net into a data input).
inline const char *s_global = R"(.model glob
.inputs clk a b
.outputs y
.names clk a k
11 1
.latch k q3 re clk 0
.latch a q1 re clk 0
.names q1 b m
10 1
.latch m q2 re clk 0
.names q2 q3 y
11 1
.end
)";

inline CUT_DEV_HIPI_DONT_TOUCH_REASONS reasons(std::initializer_list<int> list)
{
    CUT_DEV_HIPI_DONT_TOUCH_REASONS r;
    for (int n : list)
        r.set(n);
    return r;
}

using vexel_test::debug_log_text;
using vexel_test::open_debug_log;

// A fitted design with a host-based view, typed slot manager and initialised skip analysis.
struct DESIGN
{
    vexel_test::FITTED_DESIGN fx;

    void build(const char *design = vexel_test::s_one_timed_path, bool prediction = false, bool depopulation = false)
    {
        fx.fit_and_time(design).make_sides(prediction, depopulation);
        if (!fx.failed())
            fx.host.initialize();
    }
    RTM_HIPI_SLOT_MGR &slots() const { return *fx.host.mgr; }
    const RTM_RNL_NETLIST &view() const { return *fx.host.view; }
    CDB_ATOM_NETLIST *atoms() const { return fx.atoms(); }
    // prediction: (on, off, no corners); depopulation: (off, on, no corners); main: (off, off, corners).
    std::unique_ptr<RTM_DONT_TOUCH_MGR> make_mgr(bool prediction = false, bool depopulation = false,
                                                 bool early = false) const
    {
        return fx.make_dont_touch_mgr(fx.host, !prediction && !depopulation, nullptr, prediction, depopulation, early);
    }
    // The keeper-site node of a register (by its output net name) and its slot id.
    RNL_NODE reg_node(const std::string &q) const { return RNL_NODE::of(fx.reg(q)); }
    int reg_slot_id(const std::string &q) const
    {
        RNL_NODE n = reg_node(q);
        EXPECT_TRUE(slots().is_node_keeper_site(n)) << q;
        return slots().get_anchor_id_of_keeper(n);
    }
};

} // namespace dtmgr_test
