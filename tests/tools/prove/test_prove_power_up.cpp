// Open power-up values where a retime moved registers so that the two sides' registers do not
// pair up by name: the proof holds for every power-up state of the revised design through a state
// of the original computed from it. Hand-retimed fixtures (a register moved backward across an
// AND gate; one moved forward across a fan-out, which needs a reset cycle) with broken copies
// that must never come out equivalent for every power-up state, and the benchmarks whose retimes
// need it (skipped without them). Skipped without Yosys or ABC.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;

namespace {

bool prover_tools_installed() { return fs::exists("/usr/bin/yosys") && fs::exists("/usr/bin/berkeley-abc"); }

nlohmann::json proof_of(const vexel_test::VEXEL_RUN &run)
{
    try {
        return nlohmann::json::parse(run.out).value("proof", nlohmann::json::object());
    } catch (const std::exception &) {
        ADD_FAILURE() << "not JSON:\n" << run.out << "\n" << run.err;
        return nlohmann::json::object();
    }
}

// `vexel prove` of two BLIF texts in dir, with the reset cycles given: its "proof" summary.
nlohmann::json prove_texts(const fs::path &dir, const std::string &name, const std::string &original,
                           const std::string &revised, int reset_cycles)
{
    std::ofstream(dir / (name + ".orig.blif")) << original;
    std::ofstream(dir / (name + ".rev.blif")) << revised;
    const vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(
        dir, {"prove", name + ".orig.blif", name + ".rev.blif", "--reset-cycles", std::to_string(reset_cycles),
              "--json", "--quiet", "-o", "out", "--prove-timeout", "120"});
    return proof_of(run);
}

// A register on an AND gate's output (open power-up value) feeding a state loop, and the same
// circuit with the register moved backward onto the gate's inputs: the gate's output keeps the
// register's name. No register of the original has a namesake in the retime.
const char *const k_and_original = R"(.model and_back
.inputs a b c
.outputs y z
.names a b n
11 1
.latch n r 2
.names r s c t
1-- 1
-11 1
.latch t s 2
.names r s y
10 1
01 1
.names s z
1 1
.end
)";
const char *const k_and_revised = R"(.model and_back
.inputs a b c
.outputs y z
.latch a ra 2
.latch b rb 2
.names ra rb r
11 1
.names r s c t
1-- 1
-11 1
.latch t s 2
.names r s y
10 1
01 1
.names s z
1 1
.end
)";

// A register whose output fans out to an output and to a state loop (s toggles with it), and the
// retime with the register copied onto both branches: the copies may power up apart, which the
// loop remembers, so the designs agree only after a reset cycle.
const char *const k_fanout_original = R"(.model fanout_fwd
.inputs a b
.outputs y z
.latch a r 2
.names r s t
10 1
01 1
.latch t s 2
.names r s y
11 1
.names r b z
1- 1
-1 1
.end
)";
const char *const k_fanout_revised = R"(.model fanout_fwd
.inputs a b
.outputs y z
.latch a ry 2
.latch a rz 2
.names ry s t
10 1
01 1
.latch t s 2
.names ry s y
11 1
.names rz b z
1- 1
-1 1
.end
)";

// The text of a BLIF design with its first two-input LUT inverted (its cover replaced by the
// other input values); empty without one.
std::string with_first_lut_inverted(const std::string &text)
{
    const std::regex lut("\\.names \\S+ \\S+ \\S+\n((?:[01-]{2} 1\n)+)");
    std::smatch m;
    if (!std::regex_search(text, m, lut))
        return {};
    bool on[4] = {};
    std::istringstream cover(m[1].str());
    for (std::string line; std::getline(cover, line);)
        for (int v = 0; v < 4; ++v)
            if ((line[0] == '-' || line[0] - '0' == (v >> 1)) && (line[1] == '-' || line[1] - '0' == (v & 1)))
                on[v] = true;
    std::string inverted;
    for (int v = 0; v < 4; ++v)
        if (!on[v])
            inverted += std::string(1, char('0' + (v >> 1))) + char('0' + (v & 1)) + " 1\n";
    const size_t at = static_cast<size_t>(m.position(1));
    return text.substr(0, at) + inverted + text.substr(at + m.length(1));
}

} // namespace

// The backward move: equivalent for every power-up state with no reset cycle (the original's
// register is the AND of the revised registers); the forward move across a fan-out: not so from
// power-up, equivalent for every power-up state after one reset cycle. Broken copies (one LUT
// changed) are never equivalent for every power-up state, and with the right reset cycles not
// equivalent at all.
TEST(ProvePowerUp, MovedRegistersProvenForEveryPowerUpState)
{
    if (!prover_tools_installed())
        GTEST_SKIP() << "Yosys or ABC not installed";
    const fs::path dir = vexel_test::scratch_dir();
    struct CASE
    {
        const char *name;
        std::string original, revised;
        int reset_cycles;
        const char *result;       // expected result
        bool every_power_up_state; // the claim holds for every power-up state
    };
    const std::string and_broken = std::regex_replace(k_and_revised, std::regex("\\.names ra rb r\n11 1"),
                                                      ".names ra rb r\n1- 1\n-1 1");
    const std::string fanout_broken =
        std::regex_replace(k_fanout_revised, std::regex("\\.names rz b z\n1- 1\n-1 1"), ".names rz b z\n11 1");
    ASSERT_NE(and_broken, k_and_revised);
    ASSERT_NE(fanout_broken, k_fanout_revised);
    const CASE cases[] = {
        {"and_back", k_and_original, k_and_revised, 0, "equivalent", true},
        {"and_broken", k_and_original, and_broken, 0, "not equivalent", false},
        {"fanout_0", k_fanout_original, k_fanout_revised, 0, nullptr, false},
        {"fanout_1", k_fanout_original, k_fanout_revised, 1, "equivalent", true},
        {"fanout_broken", k_fanout_original, fanout_broken, 1, "not equivalent", false},
    };
    for (const CASE &c : cases) {
        const nlohmann::json p = prove_texts(dir, c.name, c.original, c.revised, c.reset_cycles);
        if (c.result) {
            EXPECT_EQ(p.value("result", ""), c.result) << c.name << "\n" << p.dump(1);
        }
        const std::string method = p.value("method", "");
        const bool every = p.value("result", "") == "equivalent" &&
                           (method == "open power-up free" || method == "open power-up witness");
        EXPECT_EQ(every, c.every_power_up_state) << c.name << "\n" << p.dump(1);
        if (method == "open power-up witness") {
            EXPECT_NE(p.value("text", "").find("equivalent for every power-up state"), std::string::npos) << p;
        }
    }
}

// The benchmarks whose retimes move registers that do not pair up by name: equivalent for every
// power-up state after the retime's reset cycles; a copy of the written design with one LUT
// changed is not.
TEST(ProvePowerUp, BenchmarksWhoseRegistersMoved)
{
    if (!prover_tools_installed())
        GTEST_SKIP() << "Yosys or ABC not installed";
    VEXEL_REQUIRE_BENCHMARKS();
    for (const char *name : {"mult16a", "s1488", "tseng"}) {
        const fs::path design = vexel_test::benchmarks_dir() / (std::string(name) + ".blif");
        if (!fs::exists(design))
            continue;
        const fs::path dir = vexel_test::scratch_dir() / name;
        fs::create_directories(dir);
        vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(
            dir, {"retime", design.string(), "--write-blif", "retimed.blif", "--prove", "--json", "--quiet", "-o",
                  "out"});
        EXPECT_EQ(run.status, 0) << name << "\n" << run.out << run.err;
        const nlohmann::json p = proof_of(run);
        EXPECT_EQ(p.value("result", ""), "equivalent") << name << "\n" << p.dump(1);
        EXPECT_EQ(p.value("method", ""), "open power-up witness") << name << "\n" << p.dump(1);

        const std::string text = with_first_lut_inverted(vexel_test::read_file(dir / "retimed.blif"));
        ASSERT_FALSE(text.empty()) << name;
        std::ofstream(dir / "broken.blif") << text;
        run = vexel_test::run_vexel_in(dir, {"prove", design.string(), "broken.blif", "--reset-cycles",
                                             std::to_string(p.value("reset_cycles", 0)), "--json", "--quiet", "-o",
                                             "out", "--prove-timeout", "120"});
        const nlohmann::json b = proof_of(run);
        EXPECT_NE(b.value("result", ""), "equivalent") << name << "\n" << b.dump(1);
    }
}
