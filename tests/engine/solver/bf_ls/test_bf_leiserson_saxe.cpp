// Minimum-period retiming of the smaller benchmark designs against the listed optimum: the
// classic retiming constraints of each design's LUT graph under unit delay are feasible exactly
// at and above the optimum period, with a solution that meets every active constraint, and below
// it the solver returns a real negative cycle; the binary search lands on the optimum.
#include "ls_check.h"

class LeisersonSaxe : public testing::TestWithParam<const char *>
{
};

TEST_P(LeisersonSaxe, FeasibleExactlyFromTheOptimumPeriod)
{
    VEXEL_REQUIRE_BENCHMARKS();
    ls_test::check_design(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Small, LeisersonSaxe,
                         testing::Values("s27", "mult16b", "s382", "s344", "mult16a", "s641", "s713", "s820", "mm9a",
                                         "gcd", "s1196", "s1238", "s1423", "s1488", "ecc"),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// The reader: continuation lines, latch chains and constants.
TEST(BlifLutGraph, ReaderBasics)
{
    const auto dir = vexel_test::scratch_dir();
    {
        std::ofstream f(dir / "t.blif");
        f << ".model t\n.inputs a \\\n b\n.outputs y\n.names a b n1\n11 1\n.latch n1 q1 re clk 0\n"
             ".latch q1 q2 re clk 0\n.names q2 one y\n11 1\n.names one\n1\n.end\n";
    }
    const ls_test::LUT_GRAPH g = ls_test::read_blif_lut_graph((dir / "t.blif").string());
    ASSERT_TRUE(g.error.empty()) << g.error;
    EXPECT_EQ(g.num_nodes, 3u);
    ASSERT_EQ(g.connections.size(), 5u);
    // n1 <- a, b (I/O node, 0 latches); y <- q2 (n1 through two latches), one (constant); output y.
    EXPECT_EQ(g.connections[2].src, 1u);
    EXPECT_EQ(g.connections[2].dst, 2u);
    EXPECT_EQ(g.connections[2].regs, 2);
    EXPECT_EQ(g.connections[3].src, 0u);
    EXPECT_EQ(g.connections[4].dst, 0u);
    std::vector<ls_test::WD_PAIR> pairs;
    ASSERT_TRUE(ls_test::compute_wd(g, pairs, 0));
    // I/O -> n1 -> y -> I/O: W = 2, D = 2.
    auto it = std::find_if(pairs.begin(), pairs.end(), [](const auto &p) { return p.u == 0 && p.v == 0; });
    EXPECT_EQ(it, pairs.end());
    auto io_y = std::find_if(pairs.begin(), pairs.end(), [](const auto &p) { return p.u == 1 && p.v == 0; });
    ASSERT_NE(io_y, pairs.end());
    EXPECT_EQ(io_y->w, 2);
    EXPECT_EQ(io_y->d, 2);
}
