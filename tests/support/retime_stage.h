// RETIME_STAGE_TEST: a fixture for engine tests that need a design in the retime stage: the
// register chain (or the design and clocks a derived fixture names) fitted, annotated over its
// routes and analysed, the "retimed" snapshot set, an interpreter holding the SDC commands made current (the timing-netlist rebuild reads the SDC
// through it), and the environment an engine object is made over. Engine options are put back, the
// atom modification manager is destroyed and posted messages and missing pieces are cleared after
// each test. A fixture that adds to SetUp calls this one's first and returns on a fatal failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/support/atcl/atcl_package.h"
#include "host/flow/cmp/rtm_env.h"
#include "host/flow/compile/snapshot.h"
#include "host/support/msg/msg_post.h"
#include "host/timing/sta/sta_sdc_tcl.h"
#include "host/timing/tdb/tdb_manager.h"
#include "flow/rtm_flow_links.h"
#include "tests/support/designs.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

#include <tcl.h>

namespace vexel_test {

class RETIME_STAGE_TEST : public ::testing::Test
{
protected:
    // The design the stage holds and its clocks (a fixture may fit another).
    virtual const char *stage_design() const { return s_register_chain; }
    virtual const char *stage_sdc() const { return s_clk_sdc; }

    // A file of this case's own, outside its scratch folder (which a case's debug log may already
    // occupy, and which asking for it again would empty).
    static std::string case_netlist_path()
    {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no_test";
        for (char &c : name)
            if (c == '/')
                c = '_';
        const char *folder = std::getenv("VEXEL_TEST_SCRATCH");
        const std::filesystem::path dir =
            binary_dir() / "testwork" / "netlists" / (folder && *folder ? folder : "scratch");
        std::filesystem::create_directories(dir);
        return (dir / (name + ".tdb_netlist.sav")).string();
    }

    // A design of the case's own beside the stage's (clocked by port clk at 1 ns): fitted on a
    // family, annotated over its routes and analysed with hold, the "retimed" snapshot set again;
    // false when a step failed.
    static bool fit_own_design(FITTED_DESIGN &d, const std::string &blif, int family, bool unit_delays = false)
    {
        d.import_text(blif).fit(family, unit_delays).annotate(FITTED_DESIGN::ROUTES)
            .analyse("create_clock -name clk -period 1 [get_ports clk]\n", true);
        return !d.failed() && flow_set_snapshot("retimed");
    }

    void SetUp() override
    {
        // Fast Forward saves and restores the timing netlist: each case keeps its copy in its own
        // scratch folder, apart from the cases running beside it in the same working directory.
        m_saved_netlist_path = TDB_MANAGER::get()->get_save_path();
        TDB_MANAGER::get()->set_save_path(case_netlist_path());
        m_interp = Tcl_CreateInterp();
        sta_register_sdc_commands(m_interp);
        atcl_set_interpreter(m_interp);
        m_design.import_text(stage_design()).fit().annotate(FITTED_DESIGN::ROUTES).analyse(stage_sdc(), true);
        ASSERT_FALSE(m_design.failed());
        ASSERT_TRUE(flow_set_snapshot("retimed"));
        m_env = std::make_unique<CMP_RTM_ENV>(m_design.facade.get(), m_design.atoms());
        msg_clear_posted_messages();
    }
    void TearDown() override
    {
        AMM_ATOM_MOD_MANAGER::destroy();
        atcl_set_interpreter(nullptr);
        Tcl_DeleteInterp(m_interp);
        m_interp = nullptr;
        msg_clear_posted_messages();
        TDB_MANAGER::get()->set_save_path(m_saved_netlist_path);
    }

    RTM_OPTION_SNAPSHOT m_options;
    Tcl_Interp *m_interp = nullptr;
    FITTED_DESIGN m_design;
    std::unique_ptr<CMP_RTM_ENV> m_env;
    std::string m_saved_netlist_path;
};

} // namespace vexel_test
