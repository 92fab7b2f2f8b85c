// `vexel fit` reports the engine's slots by kind: the routing-element slots are the routing
// elements with a slot on the routes, the flip-flop slots the fitted flip-flops.
#include <gtest/gtest.h>

#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"
#include "tools/vexel/vexel_cmd_fit.h"
#include "tools/vexel/vexel_options.h"

namespace {

// Runs the fit command inside the test process and returns its exit code. Both strings are
// overwritten on each call, so a caller can reuse them between runs.
int run_fit(std::vector<const char *> args, std::string &out, std::string &err)
{
    // Each insert goes to the front, so the subcommand goes in before the program name: {"--json"}
    // ends as {"vexel", "fit", "--json"}.
    args.insert(args.begin(), "fit");
    args.insert(args.begin(), "vexel");
    std::string perr;
    auto opts = vexel_parse_options(static_cast<int>(args.size()), args.data(), perr);
    EXPECT_TRUE(opts) << perr;
    std::ostringstream o, e;
    const int rc = vexel_cmd_fit(*opts, o, e);
    out = o.str();
    err = e.str();
    return rc;
}

} // namespace

TEST(FitSlots, JsonCountsSlotsByKind)
{
    std::string out, err;
    for (const char *family : {"fm", "nd"}) {
        ASSERT_EQ(run_fit({"--json", "--family", family}, out, err), 0) << err;
        const auto j = nlohmann::json::parse(out);
        const auto &slots = j["slots"];
        ASSERT_TRUE(slots.is_object()) << out;
        EXPECT_EQ(slots["RE"].get<long long>(), j["routing"]["elements_with_slots_used"].get<long long>()) << family;
        EXPECT_EQ(slots["FF"].get<long long>(), j["utilisation"]["ffs"].get<long long>()) << family;
        long long sum = 0;
        // The total must equal the sum over these names, so a further kind counted in the total
        // has to be listed here too.
        for (const char *kind : {"FF", "ITERM", "RE", "BURIED", "LATCH", "FREE_FF", "I_TERMINAL", "O_TERMINAL", "B_TERMINAL"}) {
            // Looking up an absent key in a const json object is undefined, so presence is checked
            // before the read.
            ASSERT_TRUE(slots.contains(kind)) << kind;
            sum += slots[kind].get<long long>();
        }
        EXPECT_EQ(slots["total"].get<long long>(), sum);
    }
    ASSERT_EQ(run_fit({}, out, err), 0) << err;
    EXPECT_NE(out.find("slots (keeper sites the engine can place registers in)"), std::string::npos) << out;
}

TEST(FitSlots, BenchmarkDesign)
{
    VEXEL_REQUIRE_BENCHMARKS();
    // Kept in a named string because the argument list holds only a pointer into it.
    const std::string design = (vexel_test::benchmarks_dir() / "s1238.blif").string();
    std::string out, err;
    ASSERT_EQ(run_fit({design.c_str(), "--json", "--family", "nd"}, out, err), 0) << err;
    const auto j = nlohmann::json::parse(out);
    // The lower bound stops the equality below from passing with both counts at zero.
    EXPECT_GT(j["slots"]["RE"].get<long long>(), 100);
    EXPECT_EQ(j["slots"]["RE"].get<long long>(), j["routing"]["elements_with_slots_used"].get<long long>());
}
