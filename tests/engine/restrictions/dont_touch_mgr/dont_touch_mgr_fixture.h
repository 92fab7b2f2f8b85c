// Fixture of the don't-touch manager tests: a design fitted on a synthetic device with its timing
// netlist analysed (the skip-analysis fixture), a host-based view with its slot manager and skip
// analysis, and a debug log in a fresh scratch folder that the tests read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/cfg/cfg.h"
#include "host/msg/msg_debug.h"
#include "host/msg/msg_internal_error.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "core/rtm_hold.h"
#include "restrictions/rtm_skip.h"
#include "tests/engine/restrictions/skip/skip_fixture.h"
#include "tests/support/test_support.h"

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

// The debug log of the running case, written to a fresh scratch folder.
inline void open_debug_log()
{
    std::filesystem::current_path(vexel_test::scratch_dir());
    cfg_set_value("RTM_WRITE_LOG_FILE", "on");
    rtm_cfg_refresh_all();
    cfg_set_value("msg_debug", "rtm");
    msg_refresh_debug_settings();
    rtm_dbg_init(RTM_DBG_LOG_RETIME);
}
inline std::string debug_log_text()
{
    rtm_dbg_flush();
    return vexel_test::read_file(RTM_DBG_LOG_RETIME);
}

// A fitted design with a host-based view, typed slot manager and initialised skip analysis.
struct DESIGN
{
    skip_test::FIXTURE fx;

    void build(const char *design = skip_test::s_design, bool prediction = false, bool depopulation = false)
    {
        fx.build(design);
        fx.mirror(prediction, depopulation);
        fx.host.initialize();
    }
    RTM_HIPI_SLOT_MGR &slots() const { return *fx.host.mgr; }
    const RTM_RNL_NETLIST &view() const { return *fx.host.view; }
    CDB_ATOM_NETLIST *atoms() const { return fx.f.read.netlist.get(); }
    // prediction: (on, off, no corners); depopulation: (off, on, no corners); main: (off, off, corners).
    std::unique_ptr<RTM_DONT_TOUCH_MGR> make_mgr(bool prediction = false, bool depopulation = false,
                                                 bool early = false) const
    {
        const RTM_CORNER_MGR *corners = prediction || depopulation ? nullptr : fx.corners.get();
        return std::make_unique<RTM_DONT_TOUCH_MGR>(fx.host.skip.get(), nullptr, corners, fx.host.mgr.get(), atoms(),
                                                    prediction, depopulation, early);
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
