// Periphery registers on a benchmark: s38417 has registers that are the only sink of their
// input pad (two of them move into routing registers). With "vexel_periphery_registers" the fit with depopulation marks them, and each sits
// at the first slot of its pad's route (no slot between it and the pad); every assignment stays
// legal. Skipped without the benchmark designs (label slow).
#include <gtest/gtest.h>

#include "host/design/a2c/a2c_interface.h"
#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/design/cdb/cdb_zsym.h"
#include "host/support/cfg/cfg.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/hipi/hipi_util.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"
#include "tools/vexel/vexel_depop.h"

TEST(PeripheryBenchmark, PadFedRegistersSitAtTheFirstSlotOfTheirPadsRoutes)
{
    VEXEL_REQUIRE_BENCHMARKS();
    vexel_test::RTM_OPTION_SNAPSHOT options;
    vexel_test::SCOPED_INI_VALUES ini;
    cfg_set_value("vexel_periphery_registers", "on");
    const std::filesystem::path design = vexel_test::benchmarks_dir() / "s38417.blif";
    vexel_test::FITTED_DESIGN d;
    d.import_file(design);
    vexel_enable_depopulation(*d.facade);
    const FIT_DEPOP_HOOKS hooks = vexel_depop_hooks((vexel_test::benchmarks_dir() / "s38417.sdc").string());
    d.depop_hooks = &hooks;
    d.fit();
    ASSERT_FALSE(d.failed());
    EXPECT_EQ(d.fit_result.depop.illegal_assignments, 0);
    EXPECT_EQ(d.fit_result.depop.returned, 0);

    const HIPI::UTIL util;
    const CDB_RE_ROUTING *rdb = d.routing();
    int periphery = 0;
    for (CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER)) {
        if (!(A2C_INTERFACE::get_or_create_instance()->get_atom_metadata(a, ZSYM::use("P2C_HIPI")) == ZSYM::use("P2C")))
            continue;
        ++periphery;
        ASSERT_TRUE(CUT_ATOM_UTIL::is_hipi_marked_reg(a) && a->is_at_routing_gid()) << a->get_string_hpath();
        const auto din = rdb->get_iterm_elements(a->get_input_term_by_type(DB_IPORT_D));
        ASSERT_TRUE(din.has_value());
        EXPECT_EQ(rdb->get_element_value(din->front()), a->get_location_index());
        for (size_t i = 1; i < din->size(); ++i) {
            const int32_t v = rdb->get_element_value((*din)[i]);
            EXPECT_FALSE(v < -1 && util.is_hipi(static_cast<DEV_GLOBAL_ID>(v))) << a->get_string_hpath();
        }
    }
    // Every routing register that is the only sink of an input pad, and only those, is one.
    int pad_fed = 0;
    for (CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER)) {
        const CDB_ATOM_ITERM *din = CUT_ATOM_UTIL::is_hipi_marked_reg(a) ? a->get_input_term_by_type(DB_IPORT_D) : nullptr;
        const CDB_ATOM_OTERM *src = din ? din->get_source(CDB_TRAVERSE_HIER) : nullptr;
        pad_fed += src && src->get_atom()->get_atom_type() == CDB_ATOM_TYPE::IO_IN &&
                           src->get_num_fanouts(CDB_TRAVERSE_FLAT) == 1
                       ? 1
                       : 0;
    }
    EXPECT_GT(periphery, 0);
    EXPECT_EQ(periphery, pad_fed);
}
