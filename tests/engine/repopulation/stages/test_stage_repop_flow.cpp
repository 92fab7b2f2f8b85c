// The stage repopulations in the fit with depopulation: after routing, before the first
// repopulation, the engine's four stages run (periphery registers' first stage, carry-chain,
// LUTRAM and floating latch-marked registers). The synthetic device has no carry chains, no LUTRAM
// and no latch-marked registers: on benchmarks the stages run and change nothing in the netlist;
// the repopulation that follows leaves every routing register legal for a legality manager of its
// own, the clock routing it committed is kept by the chip (every routing register's clock has its
// line there), and the written design is proven equivalent to the input by ABC. With periphery
// registers, the first stage on the fitted design commits their clock routing, and what it commits
// outlives the stage's repopulation object: the chip holds it when the stage is over.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_device.h"
#include "host/flow/blif/blif_writer.h"
#include "host/flow/place/place_depop.h"
#include "host/device/lchip/lchip_hipi_manager.h"
#include "repopulation/rtm_depopulation_repop.h"
#include "tests/host/design/cdb/abc_check.h"
#include "tests/support/designs.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"
#include "tools/vexel/vexel_depop.h"

namespace fs = std::filesystem;
using vexel_test::FITTED_DESIGN;

namespace {

// What a stage could change: every atom with its location (element kind and index), its
// primitive kind and whether it is a routing register.
using NETLIST_STATE = std::map<std::string, std::tuple<int, int, uint32_t, bool>>;
NETLIST_STATE netlist_state(const CDB_ATOM_NETLIST &atoms)
{
    NETLIST_STATE s;
    for (CDB_ATOM_NODE *a : atoms.nodes(CDB_TRAVERSE_HIER))
        s[a->get_string_hpath()] = {a->get_element_kind(), a->get_location_index(), a->get_primitive_kind(),
                                    fit_is_routing_register(a)};
    return s;
}

// A design fitted with depopulation; the stage hook records the netlist and the committed clock
// routing on both sides of the stages.
struct STAGED_FIT
{
    vexel_test::RTM_OPTION_SNAPSHOT options;
    FITTED_DESIGN d;
    FIT_DEPOP_HOOKS hooks;
    int stage_calls = 0;
    NETLIST_STATE before, after;
    size_t committed_after_stages = 0;

    void fit(const fs::path &sdc)
    {
        vexel_enable_depopulation(*d.facade);
        hooks = vexel_depop_hooks(sdc.string());
        auto stages = hooks.repopulate_stages;
        hooks.repopulate_stages = [this, stages](CMP_FACADE &facade, std::vector<CDB_ATOM_NODE *> &created) {
            ++stage_calls;
            before = netlist_state(*facade.get_atom_netlist());
            const int n = stages(facade, created);
            after = netlist_state(*facade.get_atom_netlist());
            committed_after_stages = d.chip()->get_committed_clock_routing()->lines.size();
            return n;
        };
        d.depop_hooks = &hooks;
        d.fit();
    }
};

// Every routing register's (region, clock, inversion) has a line in the chip's committed routing.
void expect_clocks_committed(const FITTED_DESIGN &d)
{
    const CDB_COMMITTED_CLOCK_ROUTING &committed = *d.chip()->get_committed_clock_routing();
    const LCHIP_HIPI_MANAGER regions(d.chip());
    int registers = 0;
    for (CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER)) {
        if (!fit_is_routing_register(a) || !a->is_at_routing_gid())
            continue;
        ++registers;
        const CDB_ATOM_ITERM *clk = a->get_input_term_by_type(DB_IPORT_CLK);
        ASSERT_NE(clk, nullptr);
        const CDB_COMMITTED_CLOCK_ROUTING::KEY key{regions.region_of(static_cast<DEV_GLOBAL_ID>(a->get_location_index())),
                                                   clk->get_source(CDB_TRAVERSE_HIER), clk->is_inverted()};
        const auto found = committed.lines.find(key);
        ASSERT_NE(found, committed.lines.end()) << a->get_string_hpath();
        EXPECT_GE(found->second, 0);
        EXPECT_LT(found->second, regions.get_lines_per_region());
    }
    EXPECT_GT(registers, 0);
}

class StageRepopulationBenchmark : public ::testing::TestWithParam<const char *>
{
};

} // namespace

TEST_P(StageRepopulationBenchmark, StagesRunAndChangeNothingAndTheRepopulationStaysLegalAndEquivalent)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const fs::path blif = vexel_test::benchmarks_dir() / (std::string(GetParam()) + ".blif");
    STAGED_FIT f;
    f.d.import_file(blif);
    f.fit(fs::path(blif).replace_extension(".sdc"));
    ASSERT_FALSE(f.d.failed());
    const FIT_DEPOP_RESULT &r = f.d.fit_result.depop;
    EXPECT_EQ(f.stage_calls, 1);
    EXPECT_EQ(r.stages, 4);
    EXPECT_EQ(r.stage_registers_created, 0);
    EXPECT_EQ(f.before, f.after);
    EXPECT_GT(r.registers_moved, 0);
    EXPECT_EQ(r.illegal_assignments, 0);
    expect_clocks_committed(f.d);
    if (vexel_test::abc_available()) {
        const fs::path out = vexel_test::scratch_dir() / "depopulated.blif";
        ASSERT_EQ(blif_write_file(*f.d.atoms(), out.string()), "");
        const std::string dsec = vexel_test::abc_run("dsec", blif, out);
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    }
}

INSTANTIATE_TEST_SUITE_P(Benchmarks, StageRepopulationBenchmark, ::testing::Values("s27", "s298", "s641", "s1196"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

TEST(StageRepopulationPeriphery, TheFirstStageCommitsTheClockRoutingIntoTheChip)
{
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path blif = dir / "top.blif", sdc = dir / "top.sdc";
    std::ofstream(blif) << vexel_test::s_periphery;
    std::ofstream(sdc) << vexel_test::s_periphery_sdc;
    vexel_test::SCOPED_INI_VALUES ini;
    cfg_set_value("vexel_periphery_registers", "on");
    STAGED_FIT f;
    f.d.import_file(blif);
    f.fit(sdc);
    ASSERT_FALSE(f.d.failed());
    EXPECT_EQ(f.d.fit_result.depop.stages, 4);
    // In the flow the stage placed nothing: the periphery registers are left to the repopulation.
    EXPECT_EQ(f.before, f.after);
    EXPECT_EQ(f.d.fit_result.depop.illegal_assignments, 0);
    EXPECT_EQ(f.d.fit_result.depop.returned, 0);
    expect_clocks_committed(f.d);

    // On the fitted design, its periphery registers on their slots, the first stage commits their
    // clock routing, and the commit is with the chip once the stage's repopulation object is gone.
    int periphery = 0;
    for (CDB_ATOM_NODE *a : f.d.atoms()->nodes(CDB_TRAVERSE_HIER))
        periphery += fit_is_routing_register(a) && a->is_at_routing_gid() &&
                             (rtm_is_p2c_hipi_candidate(a) || rtm_is_c2p_hipi_candidate(a))
                         ? 1
                         : 0;
    EXPECT_GT(periphery, 0);
    f.d.chip()->get_committed_clock_routing()->lines.clear();
    const NETLIST_STATE fitted = netlist_state(*f.d.atoms());
    std::vector<CDB_ATOM_NODE *> created;
    EXPECT_EQ(f.hooks.repopulate_stages(*f.d.facade, created), 4);
    EXPECT_TRUE(created.empty());
    EXPECT_EQ(netlist_state(*f.d.atoms()), fitted);
    EXPECT_GT(f.committed_after_stages, 0u);
    expect_clocks_committed(f.d);
}
