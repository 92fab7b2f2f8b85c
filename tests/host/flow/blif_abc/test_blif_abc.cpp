// Every benchmark design imports, exports and is found equivalent to the original by ABC: `cec`
// for the combinational logic between registers, `dsec` for the sequential behaviour.
#include <gtest/gtest.h>

#include <fstream>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_netlist_stats.h"
#include "host/flow/blif/blif_reader.h"
#include "host/flow/blif/blif_writer.h"
#include "tests/host/design/cdb/abc_check.h"
#include "tests/support/test_support.h"

namespace {

class BenchmarkRoundTrip : public ::testing::TestWithParam<const char *>
{
};

} // namespace

TEST_P(BenchmarkRoundTrip, ExportIsEquivalent)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    auto in = vexel_test::benchmarks_dir() / (std::string(GetParam()) + ".blif");
    if (!std::filesystem::exists(in))
        GTEST_SKIP() << in << " not present";
    BLIF_READ_RESULT r = blif_read_file(in.string());
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.netlist->check_consistency(), "");
    auto out = vexel_test::scratch_dir() / (std::string(GetParam()) + ".blif");
    ASSERT_EQ(blif_write_file(*r.netlist, out.string()), "");

    BLIF_READ_RESULT back = blif_read_file(out.string());
    ASSERT_TRUE(back.ok()) << back.error;
    CDB_NETLIST_STATS a = cdb_compute_netlist_stats(*r.netlist), b = cdb_compute_netlist_stats(*back.netlist);
    EXPECT_EQ(a.atoms_by_kind, b.atoms_by_kind);
    EXPECT_EQ(a.registers_by_clock, b.registers_by_clock);
    EXPECT_EQ(a.depth, b.depth);

    std::string cec = vexel_test::abc_run("cec", in, out);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(cec)) << cec;
    // From reset: the export keeps every register with its power-up value, so the proof above
    // settles it (the check falls back to dsec where it does not).
    std::string dsec = vexel_test::abc_prove_sequential(in, out);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
}

// Signals that nothing drives read as constant 0, as ABC reads them; the export, which names them
// as constants, is equivalent to the original for ABC.
TEST(AbcRoundTrip, UndrivenSignalsReadAsAbcReadsThem)
{
    VEXEL_REQUIRE_ABC();
    const auto dir = vexel_test::scratch_dir();
    auto in = dir / "undriven.blif";
    {
        std::ofstream f(in);
        f << ".model undriven\n.inputs clk a b\n.outputs y z q\n.names a u1 y\n10 1\n01 1\n.names b u2 n\n0- 1\n-0 1\n"
             ".latch n q re clk 0\n.names q u3 z\n00 1\n.end\n";
    }
    BLIF_READ_RESULT r = blif_read_file(in.string());
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("3 signals are used but driven by nothing; read as constant 0: u1, u2, u3"),
              std::string::npos)
        << r.warnings[0];
    auto out = dir / "undriven.out.blif";
    ASSERT_EQ(blif_write_file(*r.netlist, out.string()), "");
    std::string dsec = vexel_test::abc_run("dsec -r", in, out);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
}

INSTANTIATE_TEST_SUITE_P(Benchmarks, BenchmarkRoundTrip,
                         ::testing::Values("bigkey", "diffeq", "ecc", "gcd", "mm30a", "mm9a", "mult16a", "mult16b",
                                           "parker1986", "s1196", "s1238", "s1423", "s1488", "s27", "s298", "s344",
                                           "s382", "s38417", "s5378", "s641", "s713", "s820", "tseng"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });
