// Shared fixture of the clock tests: the shared fitted design (tests/support) on a synthetic device
// of family FM or ND, its host timing netlist built by the host's annotator from the routing,
// clocks from SDC text analysed by the host's timing analysis, a host-based view and a typed slot
// manager. Also the oracles the
// tests compare the engine with: the clock of a register read straight off the atom netlist, and its
// route read straight off the routing database.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/support/msg/msg_debug.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/sta/sta_slack_calculator.h"
#include "host/timing/tdb/tdb_manager.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "device/rtm_clock_map.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

namespace clock_map_test {

// Two clocks; registers on both edges of both; a LUT RAM on c1 and a DSP block with its input
// register on c2 (both over the clock network).
inline const char *s_cm_design = R"(.model cm
.inputs c1 c2 a b
.outputs y q2 q3 r p
.names a b n
11 1
.latch n q1 re c1 0
.names q1 a m
10 1
.latch m q2 re c2 0
.latch m q3 fe c2 0
.latch q3 q4 fe c1 0
.latch q4 q5 re c1 0
.names q5 q2 y
01 1
10 1
.subckt cm_lutram clk=c1 we=a d=q1 q=r
.subckt cm_mult clk=c2 x=q2 w=b o=p
.end
.model cm_lutram
.inputs clk we d
.outputs q
.blackbox
.end
.model cm_mult
.inputs clk x w
.outputs o
.blackbox
.end
)";

inline const char *s_cm_sdc = "create_clock -name C1 -period 1.000 [get_ports {c1}]\n"
                              "create_clock -name C2 -period 2.000 [get_ports {c2}]\n";

// Engine options a test changes, put back when it ends.
struct CLOCK_OPTION_GUARD : vexel_test::RTM_OPTION_SNAPSHOT
{
    CLOCK_OPTION_GUARD() { RTM_CFG::RTM_ENABLE_PX7_CLOCK_MAP.set_value(false); }
};

// The shared fitted design (tests/support) with the clock tests' stages.
struct CM_DESIGN : vexel_test::FITTED_DESIGN
{
    // Fits the design text, builds the routed timing netlist and, with sdc, analyses its clocks.
    void build(int family, const char *blif = s_cm_design, const char *sdc = s_cm_sdc)
    {
        import_text(blif).fit(family).annotate(ROUTES);
        finish(sdc);
    }
    // A benchmark design fitted, with the clocks of the .sdc file beside it.
    void build_file(int family, const std::filesystem::path &blif)
    {
        import_file(blif).fit(family).annotate(ROUTES);
        finish(vexel_test::read_file(std::filesystem::path(blif).replace_extension(".sdc")).c_str());
    }
    // After the annotation: the corner manager, with sdc the clocks analysed (setup and hold at
    // the first corner), and a host-based view with a typed slot manager.
    void finish(const char *sdc)
    {
        make_corner_mgr();
        if (sdc)
            analyse(sdc, true);
        make_dygr().make_capacity().make_host_side().type_slots();
    }
    std::unique_ptr<RTM_CLOCK_MAP> make_map() const
    {
        return std::make_unique<RTM_CLOCK_MAP>(tdb, host.mgr.get(), corners.get(), atoms());
    }
};

// The clock inputs of a register or block atom, in port order.
inline std::vector<const CDB_ATOM_ITERM *> clock_iterms(const CDB_ATOM_NODE *atom)
{
    std::vector<const CDB_ATOM_ITERM *> out;
    for (const CDB_ATOM_ITERM *t : atom->iterms())
        if (t->get_port_type() == DB_IPORT_CLK || t->get_port_type() == DB_IPORT_CLK0 ||
            t->get_port_type() == DB_IPORT_CLK1)
            out.push_back(t);
    return out;
}

// The routing gids of an input's route from the input up to its driver (routing database order).
inline std::vector<DEV_GLOBAL_ID> route_gids(const CDB_RE_ROUTING &rdb, const CDB_ATOM_ITERM *iterm)
{
    std::vector<DEV_GLOBAL_ID> out;
    if (const auto list = rdb.get_iterm_elements(iterm))
        for (int e : *list) {
            auto gid = static_cast<DEV_GLOBAL_ID>(rdb.get_element_value(e));
            if (gid != DEV_ILLEGAL_GLOBAL_ID && dev_is_routing_gid(gid))
                out.push_back(gid);
        }
    return out;
}

// The first gid of a kind on a route, -1 when none.
inline DEV_GLOBAL_ID first_of_kind(const std::vector<DEV_GLOBAL_ID> &gids, const DYGR_DIE_INFO *die,
                                   DEV_ELEMENT_ENUM kind)
{
    for (DEV_GLOBAL_ID g : gids)
        if (die->get_element_enum(g) == kind)
            return g;
    return DEV_ILLEGAL_GLOBAL_ID;
}

// Runs fn and expects the internal error whose condition (or formatted text) starts with text.
inline void expect_internal_error(const std::function<void()> &fn, const std::string &text)
{
    try {
        fn();
        ADD_FAILURE() << "no internal error, expected: " << text;
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition().substr(0, text.size()), text) << e.what();
        EXPECT_EQ(e.subsystem(), "RTM");
    }
}

// Debug lines (every sub-system, shown or not) while fn runs, with the engine's trace on.
inline std::vector<std::string> capture_debug(const std::function<void()> &fn)
{
    msg_set_debug_level("RTM", 2);
    msg_set_debug_capture(true);
    fn();
    std::vector<std::string> out;
    for (const MSG_DEBUG_LINE &l : msg_get_debug_lines())
        out.push_back(l.text);
    msg_set_debug_capture(false);
    return out;
}

inline int count_containing(const std::vector<std::string> &lines, const std::string &text)
{
    int n = 0;
    for (const auto &l : lines)
        n += l.find(text) != std::string::npos;
    return n;
}

} // namespace clock_map_test
