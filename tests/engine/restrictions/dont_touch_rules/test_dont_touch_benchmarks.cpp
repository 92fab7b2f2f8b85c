// The slot pass on real benchmark designs, fitted and timed with their own clock constraints,
// with locally routed clocks, asynchronous clears and user directives spread over the
// registers: one thread and eight threads fill identical managers, and every register with a
// reason of its own rules has an entry.
#include <gtest/gtest.h>

#include <string>

#include <oneapi/tbb/task_arena.h>

#include "netlist/rtm_misc.h"
#include "tests/engine/restrictions/dont_touch_rules/dont_touch_rules_fixture.h"
#include "tests/support/test_support.h"

using namespace dtrules_test;

namespace {

void slot_pass_on_benchmark(const std::string &name)
{
    VEXEL_REQUIRE_BENCHMARKS();
    open_debug_log();
    const std::filesystem::path dir = vexel_test::benchmarks_dir();
    const std::string blif = vexel_test::read_file(dir / (name + ".blif"));
    const std::string sdc = vexel_test::read_file(dir / (name + ".sdc"));

    vexel_test::FITTED_DESIGN fx;
    fx.fit_and_time(blif, sdc).make_sides();
    ASSERT_FALSE(fx.failed());
    fx.host.initialize();

    CDB_ATOM_NETLIST *atoms = fx.atoms();
    AMM_ATOM_MOD_MANAGER::create(atoms);
    AMM_ATOM_MOD_MANAGER *amm = AMM_ATOM_MOD_MANAGER::get();
    int registers = 0;
    std::vector<CDB_ATOM_NODE *> with_own_reason;
    for (CDB_ATOM_NODE *a : atoms->nodes(CDB_TRAVERSE_HIER)) {
        if (!rtm_atom_is_lab_ff(a))
            continue;
        const int i = registers++;
        if (i % 11 == 0)
            if (CDB_ATOM_ITERM *clk = a->get_input_term_by_type(DB_IPORT_CLK))
                clk->set_global(false);
        if (i % 5 == 2)
            a->create_iterm(DB_IPORT_ACLR)->tie(CDB_TIE_VCC);
        if (i % 7 == 3)
            amm->add_flag(a, AMM_FLAG_PRESERVE);
        if (i % 11 == 0 || i % 5 == 2 || i % 7 == 3)
            with_own_reason.push_back(a);
    }
    ASSERT_GT(registers, 10);

    auto make = [&] {
        return fx.make_dont_touch_mgr(fx.host);
    };
    auto serial = make();
    auto parallel = make();
    tbb::task_arena one(1), eight(8);
    one.execute([&] { determine_slot_dont_touches(*serial, amm); });
    eight.execute([&] { determine_slot_dont_touches(*parallel, amm); });
    EXPECT_EQ(content_of(parallel->get_hipi_slot_dont_touch_map()), content_of(serial->get_hipi_slot_dont_touch_map()));

    // Every decorated register's slot is don't-touch.
    const TDB_NETLIST *tdb = fx.tdb;
    for (CDB_ATOM_NODE *a : with_own_reason) {
        const TDB_NODE *reg = rtm_get_ff_keeper_tdb_node(a, tdb);
        ASSERT_NE(reg, nullptr) << a->get_string_hpath();
        const RNL_NODE node = RNL_NODE::of(reg);
        ASSERT_TRUE(fx.host.mgr->is_node_keeper_site(node));
        EXPECT_TRUE(parallel->is_slot_dont_touch(fx.host.mgr->get_anchor_id_of_keeper(node))) << a->get_string_hpath();
    }
    AMM_ATOM_MOD_MANAGER::destroy();
}

} // namespace

TEST(DontTouchPassBenchmarks, SlotPassOnS5378) { slot_pass_on_benchmark("s5378"); }
TEST(DontTouchPassBenchmarks, SlotPassOnDiffeq) { slot_pass_on_benchmark("diffeq"); }
