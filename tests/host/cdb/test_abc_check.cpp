// The tests' sequential equivalence check (abc_prove_sequential): every form it tries still finds
// the difference of a copy that behaves otherwise from reset, and proves copies that do not.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/host/cdb/abc_check.h"
#include "tests/support/test_support.h"

namespace {

// Two registers in a loop, an output from both; a two-input AND registered once (the pipe).
const char *const k_loop_and_pipe = R"(.model t
.inputs a b clk
.outputs y z
.latch d1 q1 re clk 0
.latch d2 q2 re clk 0
.names a q2 d1
11 1
.names q1 b d2
1- 1
-1 1
.names q1 q2 y
10 1
.names a b n
11 1
.latch n z re clk 0
.end
)";

struct ABC_CHECK_VARIANT
{
    const char *what;
    std::string from, to; // the copy replaces the first `from` with `to`
    bool equivalent;
};

} // namespace

TEST(AbcProveSequential, ProvesTheSameBehaviourAndFindsEveryDifference)
{
    VEXEL_REQUIRE_ABC();
    const ABC_CHECK_VARIANT variants[] = {
        {"the same design", "", "", true},
        {"registers listed in another order", ".latch d1 q1 re clk 0\n.latch d2 q2 re clk 0\n",
         ".latch d2 q2 re clk 0\n.latch d1 q1 re clk 0\n", true},
        {"the pipe's register moved back across its AND (power-up 0 and 0)", ".names a b n\n11 1\n.latch n z re clk 0\n",
         ".latch a qa re clk 0\n.latch b qb re clk 0\n.names qa qb z\n11 1\n", true},
        {"the moved registers power up high", ".names a b n\n11 1\n.latch n z re clk 0\n",
         ".latch a qa re clk 1\n.latch b qb re clk 1\n.names qa qb z\n11 1\n", false},
        {"one register powers up high", ".latch d1 q1 re clk 0", ".latch d1 q1 re clk 1", false},
        {"one register's power-up value open (read as low)", ".latch d1 q1 re clk 0", ".latch d1 q1 re clk 2", true},
        {"a next-state function changed", ".names a q2 d1\n11 1\n", ".names a q2 d1\n1- 1\n-1 1\n", false},
        {"the registers' inputs swapped", ".latch d1 q1 re clk 0\n.latch d2 q2 re clk 0\n",
         ".latch d2 q1 re clk 0\n.latch d1 q2 re clk 0\n", false},
    };
    const std::filesystem::path dir = vexel_test::scratch_dir();
    const std::filesystem::path original = dir / "original.blif";
    std::ofstream(original) << k_loop_and_pipe;
    int i = 0;
    for (const ABC_CHECK_VARIANT &v : variants) {
        std::string text = k_loop_and_pipe;
        if (!v.from.empty()) {
            const size_t at = text.find(v.from);
            ASSERT_NE(at, std::string::npos) << v.what;
            text.replace(at, v.from.size(), v.to);
        }
        const std::filesystem::path copy = dir / ("copy" + std::to_string(i++) + ".blif");
        std::ofstream(copy) << text;
        const std::string out = vexel_test::abc_prove_sequential(original, copy);
        if (v.equivalent)
            EXPECT_TRUE(vexel_test::abc_says_equivalent(out)) << v.what << ":\n" << out;
        else
            EXPECT_NE(out.find("NOT EQUIVALENT"), std::string::npos) << v.what << ":\n" << out;
        // The signal-correspondence form alone proves exactly the copies that behave the same.
        const std::string reduced = vexel_test::abc_prove_by_signal_correspondence(original, copy);
        EXPECT_EQ(vexel_test::abc_says_equivalent(reduced), v.equivalent) << v.what << ":\n" << reduced;
    }
}
