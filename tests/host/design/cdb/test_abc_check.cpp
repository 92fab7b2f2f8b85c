// The tests' sequential equivalence check (abc_prove_sequential): every form it tries still finds
// the difference of a copy that behaves otherwise from reset, and proves copies that do not; with
// black boxes met through nets named after their pins (with_named_black_box_pins) as well.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/host/design/cdb/abc_check.h"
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

namespace {

// A registered RAM write port and a product read back through a register; the RAM's second output
// drives nothing.
const char *const k_with_black_box = R"(.model t
.inputs a b clk
.outputs y
.latch a ra re clk 0
.latch b rb re clk 0
.names ra rb d
11 1
.subckt ram clk=clk data=d out1=o out2=unused
.latch o y re clk 0
.end
.model ram
.inputs clk data
.outputs out1 out2
.blackbox
.end
)";

} // namespace

// Black boxes met through nets named after their pins (with_named_black_box_pins): designs that
// differ only in the names of the nets at a box's pins, or in a box output left open, are proven;
// a box input that computes something else is not. Without the renaming ABC's miter cannot pair
// the designs' box pins at all.
TEST(AbcProveSequential, BlackBoxPinsMatchedByInstanceAndPin)
{
    VEXEL_REQUIRE_ABC();
    const std::filesystem::path dir = vexel_test::scratch_dir();
    const std::string design = k_with_black_box;
    auto variant = [&](const std::string &from, const std::string &to) {
        std::string text = design;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        return text;
    };
    struct CASE
    {
        const char *what;
        std::string text;
        bool equivalent;
    };
    const CASE cases[] = {
        // The register before the box input moved back across the AND, as a retime would: the box
        // input is now another net.
        {"the box input's register moved back across its AND",
         variant(".latch a ra re clk 0\n.latch b rb re clk 0\n.names ra rb d\n11 1\n.subckt ram clk=clk data=d",
                 ".names a b n\n11 1\n.latch n d~moved re clk 0\n.subckt ram clk=clk data=d~moved"),
         true},
        {"the unused box output left open", variant(" out2=unused", ""), true},
        {"the box output on a net of another name", variant("out1=o out2=unused\n.latch o y", "out1=p out2=unused\n.latch p y"),
         true},
        {"the box input computes OR instead of AND", variant(".names ra rb d\n11 1\n", ".names ra rb d\n1- 1\n-1 1\n"),
         false},
    };
    const std::filesystem::path original = dir / "original.blif", named_original = dir / "original.named.blif";
    std::ofstream(original) << design;
    ASSERT_TRUE(vexel_abc::with_named_black_box_pins(original, named_original));
    int i = 0;
    for (const CASE &c : cases) {
        const std::filesystem::path copy = dir / ("copy" + std::to_string(i) + ".blif");
        const std::filesystem::path named = dir / ("copy" + std::to_string(i++) + ".named.blif");
        std::ofstream(copy) << c.text;
        ASSERT_TRUE(vexel_abc::with_named_black_box_pins(copy, named));
        const std::string out = vexel_test::abc_prove_sequential(named_original, named);
        if (c.equivalent)
            EXPECT_TRUE(vexel_test::abc_says_equivalent(out)) << c.what << ":\n" << out;
        else
            EXPECT_NE(out.find("NOT EQUIVALENT"), std::string::npos) << c.what << ":\n" << out;
    }
    // Unnamed, the first case's box input is a design output of another name: no proof.
    const std::string unnamed = vexel_test::abc_prove_sequential(original, dir / "copy0.blif");
    EXPECT_FALSE(vexel_test::abc_says_equivalent(unnamed)) << unnamed;
}
