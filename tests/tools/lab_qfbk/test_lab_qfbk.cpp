// The LAB's Q-feedback path on fitted designs: with `-ini vexel_lab_qfbk=on` the fit feeds a
// register's data from a register of its own LAB over the dedicated feedback line (no route, no
// routing-register slot), and the engine's Q-feedback handling (both RTM_ENABLE_SPECIAL_QFBK_HANDLING
// options) turns each such line into a slot of its own: a register whose Q has further loads moves
// past its feedback by leaving a co-placed copy on it. The design, written here, has a register
// stage q whose Q feeds a register z (held in place by its asynchronous clear) and a deep cone into
// registers y (held likewise): only q can move, and only over its feedback. Each retime is proven
// by `vexel retime --prove` (skipped without Yosys and ABC). A fit with depopulation keeps the path
// for the registers that stay in their LABs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

constexpr int k_bits = 16;

// p <= a ^ b; q <= p; y <= four rounds of mixing of q; z <= q; y and z with an asynchronous clear.
// The registers p and q power up as `init` says (BLIF: 0 low, 3 open); the first `loaded` bits of
// p drive an output w as well. A 1 ns clock beside the design.
fs::path write_design(const fs::path &dir, const char *init = "0", int loaded = 0)
{
    std::ofstream f(dir / "qf.blif");
    auto bus = [](const char *name) {
        std::string s;
        for (int i = 0; i < k_bits; ++i)
            s += std::string(" ") + name + "[" + std::to_string(i) + "]";
        return s;
    };
    auto bit = [](const std::string &name, int i) {
        return name + "[" + std::to_string(((i % k_bits) + k_bits) % k_bits) + "]";
    };
    f << ".model qf\n.inputs clk rst" << bus("a") << bus("b") << "\n.outputs" << bus("y") << bus("z");
    for (int i = 0; i < loaded; ++i)
        f << " " << bit("w", i);
    f << "\n";
    for (int i = 0; i < k_bits; ++i)
        f << ".names " << bit("a", i) << " " << bit("b", i) << " " << bit("d", i) << "\n01 1\n10 1\n.latch " << bit("d", i)
          << " " << bit("p", i) << " re clk " << init << "\n.latch " << bit("p", i) << " " << bit("q", i) << " re clk " << init
          << "\n";
    for (int i = 0; i < loaded; ++i)
        f << ".names " << bit("p", i) << " " << bit("w", i) << "\n1 1\n";
    // x = v ^ (v rotated by k1 OP v rotated by k2)
    struct ROUND {
        const char *from, *to;
        bool is_and;
        int k1, k2;
    };
    for (const ROUND &r : {ROUND{"q", "x1", true, 1, 2}, ROUND{"x1", "x2", false, 3, 5}, ROUND{"x2", "x3", true, 7, 14},
                           ROUND{"x3", "x4", false, 9, 11}})
        for (int i = 0; i < k_bits; ++i) {
            f << ".names " << bit(r.from, i) << " " << bit(r.from, i - r.k1) << " " << bit(r.from, i - r.k2) << " "
              << bit(r.to, i) << "\n";
            for (int m = 0; m < 8; ++m) {
                const int a = m >> 2 & 1, b = m >> 1 & 1, c = m & 1;
                if ((a ^ (r.is_and ? b & c : b | c)) != 0)
                    f << a << b << c << " 1\n";
            }
        }
    for (int i = 0; i < k_bits; ++i)
        f << ".subckt $_DFF_PP0_ C=clk D=" << bit("x4", i) << " Q=" << bit("y", i) << " R=rst\n.attr init 0\n"
          << ".subckt $_DFF_PP0_ C=clk D=" << bit("q", i) << " Q=" << bit("z", i) << " R=rst\n.attr init 0\n";
    f << ".end\n";
    std::ofstream(dir / "qf.sdc") << "create_clock -name clk -period 1.000 [get_ports {clk}]\n";
    return dir / "qf.blif";
}

const std::vector<std::string> k_qfbk_handling = {"-ini", "RTM_ENABLE_SPECIAL_QFBK_HANDLING=on", "-ini",
                                                  "RTM_ENABLE_SPECIAL_QFBK_HANDLING_FOR_PX7=on"};

// Lines of a text file that hold text.
int count_in(const fs::path &file, const std::string &text)
{
    const std::string s = vexel_test::read_file(file);
    int n = 0;
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1))
        ++n;
    return n;
}

// One retime in `dir` (its debug log made anew) that must end well and prove equivalent; its summary.
nlohmann::json retime_proven(const fs::path &dir, const std::vector<std::string> &args)
{
    fs::remove(dir / "rtm_debug.log");
    const VEXEL_RUN r = run_vexel_in(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Internal Error"), std::string::npos) << r.err;
    const nlohmann::json j = r.status == 0 ? parse_summary(r) : nlohmann::json();
    if (j.contains("proof")) {
        EXPECT_EQ(j["proof"]["result"], "equivalent") << j["proof"].dump(1);
    } else {
        ADD_FAILURE() << "no proof: " << r.out << r.err;
    }
    return j;
}

// The retimes of RetimeMovesRegistersPastTheirFeedbackWithTheQFeedbackHandling under a delay profile.
void retime_past_feedback(const std::string &delays)
{
    SCOPED_TRACE(delays);
    const fs::path dir = vexel_test::scratch_dir() / delays;
    fs::create_directories(dir);
    const fs::path design = write_design(dir);
    auto retime = [&](const std::vector<std::string> &extra) {
        std::vector<std::string> args = {"retime", design.string(), "--family", "nd", "--delays", delays,
                                         "--write-blif", "retimed.blif", "--prove", "--json", "--quiet", "-ini",
                                         "msg_debug=rtm", "-ini", "RTM_WRITE_LOG_FILE=on", "-ini",
                                         "RTM_TDB_NETLIST_MGR_VERBOSE=on", "-ini", "RTM_DUMP_TIMING_CONSTRAINTS=on"};
        args.insert(args.end(), extra.begin(), extra.end());
        return retime_proven(dir, args);
    };
    auto fmax = [](const nlohmann::json &j, const char *key) { return j["clocks"][0][key].get<double>(); };

    const nlohmann::json routed = retime({"-ini", "vexel_lab_qfbk=off"});
    std::vector<std::string> fed = {"-ini", "vexel_lab_qfbk=on"};
    const nlohmann::json held = retime(fed);
    ASSERT_TRUE(routed.is_object() && held.is_object());
    EXPECT_EQ(held["status"], "nothing moved") << held.dump(1);
    EXPECT_EQ(count_in(dir / "rtm_debug.log", "Add QFBK feedback nodes"), 0);

    fed.insert(fed.end(), k_qfbk_handling.begin(), k_qfbk_handling.end());
    const nlohmann::json moved = retime(fed);
    ASSERT_TRUE(moved.is_object());
    EXPECT_EQ(moved["status"], "retimed") << moved.dump(1);
    EXPECT_GT(fmax(moved, "fmax_after_mhz"), 1.4 * fmax(held, "fmax_after_mhz"));
    // Within 2 % of the routed fit's retime, whose q reach the cone over routing slots.
    EXPECT_GT(fmax(moved, "fmax_after_mhz"), 0.98 * fmax(routed, "fmax_after_mhz"));
    if (delays == "unit") {
        EXPECT_EQ(fmax(moved, "fmax_after_mhz"), fmax(routed, "fmax_after_mhz"));
    }
    const fs::path log = dir / "rtm_debug.log";
    EXPECT_EQ(count_in(log, "Add QFBK feedback nodes for q["), k_bits);
    EXPECT_EQ(count_in(log, "Adding QFBK hold constraint between edges q["), k_bits);
    // Each q bypassed, its copy beside it loading p and feeding z.
    const std::string written = vexel_test::read_file(dir / "retimed.blif");
    for (int i = 0; i < k_bits; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_NE(written.find(".latch p[" + n + "] q[" + n + "]~dup re clk 0"), std::string::npos) << n;
        EXPECT_NE(written.find("D=q[" + n + "]~dup Q=z[" + n + "]"), std::string::npos) << n;
    }
}

} // namespace

// The fit takes each q-to-z connection over q's feedback line once the key is on (the placer puts q
// and z into one logic module; a p and its q may share a LAB as well), and none without it.
TEST(LabQfbk, FitFeedsRegistersOfTheirLabOverTheQFeedbackPath)
{
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path design = write_design(dir);
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        const VEXEL_RUN r = run_vexel_in(dir, {"fit", design.string(), "--family", "nd", "--json", "--quiet", "-ini",
                                               std::string("vexel_lab_qfbk=") + (on ? "on" : "off")});
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json j = parse_summary(r);
        const int fed = j["routing"]["qfbk_connections"].get<int>();
        if (on) {
            EXPECT_GE(fed, k_bits) << j["routing"].dump(); // every q to its z, and some p to their q
        } else {
            EXPECT_EQ(fed, 0) << j["routing"].dump();
        }
    }
}

// Over the feedback path q cannot move without the engine's Q-feedback handling (nothing moves:
// z holds the register q's Q needs on that branch); with it, every q moves into the cone and
// leaves a co-placed copy feeding z, as far as the plain fit's routing slots let it (under unit
// delays exactly as far), the transform and the hold restriction of each feedback in the debug
// log; each retime proven.
TEST(LabQfbk, RetimeMovesRegistersPastTheirFeedbackWithTheQFeedbackHandling)
{
    if (!fs::exists("/usr/bin/yosys") || !fs::exists("/usr/bin/berkeley-abc"))
        GTEST_SKIP() << "Yosys or ABC not installed (the retimes are proven)";
    for (const char *delays : {"default", "unit"})
        retime_past_feedback(delays);
}

// Family FM with depopulation, p and q powering up open (FM's routing registers power up high, so
// registers that power up low would not move) and half of the p driving an output as well: the
// depopulation moves the q behind the other p into routing registers (their z then fed over the
// route that holds them), while each q behind a loaded p stays in its LAB (its driver's fanout) and
// feeds its z over the feedback path. The retime moves nothing without the engine's Q-feedback
// handling and, with it, moves exactly those q past their feedback; each retime proven.
TEST(LabQfbk, DepopulatedFitKeepsTheFeedbackOfRegistersLeftInTheirLabs)
{
    if (!fs::exists("/usr/bin/yosys") || !fs::exists("/usr/bin/berkeley-abc"))
        GTEST_SKIP() << "Yosys or ABC not installed (the retimes are proven)";
    constexpr int loaded = k_bits / 2;
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path design = write_design(dir, "3", loaded);
    const std::vector<std::string> depop = {"--family", "fm", "--depop", "--json", "--quiet", "-ini", "vexel_lab_qfbk=on"};
    std::vector<std::string> fit = {"fit", design.string()};
    fit.insert(fit.end(), depop.begin(), depop.end());
    const VEXEL_RUN f = run_vexel_in(dir, fit);
    ASSERT_EQ(f.status, 0) << f.err;
    const nlohmann::json fj = parse_summary(f);
    EXPECT_EQ(fj["depopulation"]["registers_moved"], k_bits - loaded) << fj["depopulation"].dump(1);
    // Each q left in its LAB to its z, and a p to its q where they share a LAB.
    EXPECT_GE(fj["routing"]["qfbk_connections"].get<int>(), loaded) << fj["routing"].dump(1);

    auto retime = [&](bool handling) {
        std::vector<std::string> args = {"retime", design.string(), "--write-blif", "retimed.blif", "--prove", "-ini",
                                         "msg_debug=rtm", "-ini", "RTM_WRITE_LOG_FILE=on", "-ini",
                                         "RTM_TDB_NETLIST_MGR_VERBOSE=on", "-ini", "RTM_DUMP_TIMING_CONSTRAINTS=on"};
        args.insert(args.end(), depop.begin(), depop.end());
        if (handling)
            args.insert(args.end(), k_qfbk_handling.begin(), k_qfbk_handling.end());
        return retime_proven(dir, args);
    };
    const nlohmann::json held = retime(false);
    ASSERT_TRUE(held.is_object());
    EXPECT_EQ(held["status"], "nothing moved") << held.dump(1);
    const nlohmann::json moved = retime(true);
    ASSERT_TRUE(moved.is_object());
    EXPECT_EQ(moved["status"], "retimed") << moved.dump(1);
    EXPECT_GT(moved["clocks"][0]["fmax_after_mhz"].get<double>(), held["clocks"][0]["fmax_after_mhz"].get<double>());
    const fs::path log = dir / "rtm_debug.log";
    EXPECT_EQ(count_in(log, "Add QFBK feedback nodes for q["), loaded);
    EXPECT_EQ(count_in(log, "Adding QFBK hold constraint between edges q["), loaded);
    // The q left in their LABs bypassed, a copy of each feeding its z.
    const std::string written = vexel_test::read_file(dir / "retimed.blif");
    for (int i = 0; i < loaded; ++i)
        EXPECT_NE(written.find("D=q[" + std::to_string(i) + "]~dup"), std::string::npos) << i;
}
