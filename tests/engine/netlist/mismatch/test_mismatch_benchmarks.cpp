// Every benchmark design, fitted, has a timing netlist that agrees with its atom netlist: no
// input term is a mismatch, and the repair adds no tie, pin or don't-touch and no warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "netlist/rtm_hier_atom_iterator.h"
#include "netlist/rtm_misc.h"
#include "tests/engine/netlist/mismatch/mismatch_fixture.h"
#include "tests/support/test_support.h"

TEST(MismatchBenchmarks, FittedDesignsFindNothing)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const std::vector<std::filesystem::path> designs = vexel_test::benchmark_designs();
    rtm_get_or_create_a2c_interface();
    int atoms = 0;
    for (const auto &path : designs) {
        SCOPED_TRACE(path.filename().string());
        const std::string text = vexel_test::read_file(path);
        mm_test::FIXTURE f;
        f.fx.import_text(text).fit().annotate(f.fx.ESTIMATES).make_dygr().make_capacity();
        f.finish();
        EXPECT_TRUE(f.mismatches().empty());
        find_and_fix_mismatches(f.ctx);
        EXPECT_TRUE(f.cg.empty());
        std::vector<RDG_NODE_ID> dt;
        f.dt->get_dont_touch_rdg_node_ids(dt);
        EXPECT_TRUE(dt.empty());
        atoms += static_cast<int>(rtm_collect_hier_atoms(*f.atoms()).size());
        for (int k = 0; k < RTM_MISMATCH_WARN_COUNT; ++k)
            EXPECT_EQ(rtm_mismatch_warning_count(static_cast<RTM_MISMATCH_WARNING>(k)), 0) << k;
    }
    EXPECT_GT(atoms, 1000);
}
