// The registers the write-back makes on routing elements stand for the registers the engine timed:
// after vexel retime, the timing netlist the compile ends with (the engine's, updated as it moved
// registers) reaches every term of the written design, the new registers' CLK, D and Q included,
// and holds as many registers as the written design. Checked on fitted benchmarks where the
// retime moves registers onto routing elements (a register across a fan-out point becomes one
// register per branch), with and without depopulation, against a fresh analysis of the written
// design and ABC's equivalence check. The host operation that joins a node to an atom's cell and
// term is checked on its own: the term look-ups find the node, and it leaves with the cell.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/timing/tdb/tdb_netlist.h"
#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;

namespace {

struct LINK_CASE
{
    const char *design;
    bool depop;
    const char *delays;
};

void PrintTo(const LINK_CASE &c, std::ostream *os)
{
    *os << c.design << (c.depop ? " --depop" : "") << " --delays " << c.delays;
}

class TimingLinksBenchmark : public ::testing::TestWithParam<LINK_CASE>
{
};

} // namespace

TEST_P(TimingLinksBenchmark, EveryWrittenRegisterHasTheTimingNodesTheEngineTimed)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const LINK_CASE c = GetParam();
    const fs::path dir = vexel_test::scratch_dir();
    fs::create_directories(dir);
    const fs::path in = vexel_test::benchmarks_dir() / (std::string(c.design) + ".blif");
    const fs::path out = dir / "retimed.blif";
    // Power-up values kept, on the family whose routing registers power up low: the retimer
    // moves registers and ABC checks the written design from reset.
    const fs::path settings = dir / "care.tcl";
    std::ofstream(settings) << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    std::vector<std::string> args{"retime", in.string(), "--delays", c.delays, "--family", "nd", "--settings",
                                  settings.string(), "--json", "--quiet", "-o", "out", "--write-blif", out.string(),
                                  "-ini", "vexel_check_fresh_timing=on"};
    if (c.depop)
        args.push_back("--depop");
    const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = vexel_test::parse_summary(r);
    EXPECT_NE(j["status"], "failed") << r.out;
    const nlohmann::json &check = j["fresh_timing_check"];
    EXPECT_GT(check["terms_compared"].get<int>(), 0) << check.dump(1);
    EXPECT_EQ(check["terms_only_one"].get<int>(), 0) << check.dump(1);
    EXPECT_TRUE(check["equal"].get<bool>()) << check.dump(1);
    const nlohmann::json &clock = j["clocks"][0];
    EXPECT_EQ(clock["timing_netlist_registers_after"], clock["registers_after"]) << clock.dump(1);
    EXPECT_EQ(clock["registers_after"].get<int>(), vexel_test::latches_in(out));
    const std::string dsec = vexel_test::abc_run("dsec", in, out);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
}

// s641 and s713 split a register across a fan-out point onto routing elements (s641 --depop: one
// register into nine, before the mend 27 terms were timed on one side only and the timing netlist
// counted a tenth register, the bypassed original).
INSTANTIATE_TEST_SUITE_P(Benchmarks, TimingLinksBenchmark,
                         ::testing::Values(LINK_CASE{"s641", true, "default"}, LINK_CASE{"s641", false, "default"},
                                           LINK_CASE{"s713", false, "default"}, LINK_CASE{"s641", true, "unit"},
                                           LINK_CASE{"s1196", true, "default"}),
                         [](const ::testing::TestParamInfo<LINK_CASE> &i) {
                             return std::string(i.param.design) + (i.param.depop ? "_depop_" : "_plain_") +
                                    i.param.delays;
                         });

// Without the engine's own netlist (or with the host netlist expanded beside it) the host netlist
// holds each routed net as a chain of routing-element nodes. When the compile annotates a corner
// the engine's rebuild left out, the chain's links get their routing elements' delays, so the
// netlist times as a fresh analysis of the design: right after the first build (before the mend,
// s1423 differed in 1132 of 1229 terms, by up to 1192 ps) and after the retime; the sample design
// then reaches the Fmax of the engine-netlist road (380.4 MHz, not 367.9).
TEST(TimingLinks, AHostNetlistExpandedIntoRoutingElementsTimesAsAFreshAnalysis)
{
    struct CASE
    {
        fs::path design;
        const char *family;
        std::vector<std::string> inis;
    };
    const fs::path sample = vexel_test::source_dir() / "designs" / "sample.blif";
    std::vector<CASE> cases = {{sample, "fm", {"RTM_NETLIST_ENABLE=off"}}};
    if (!vexel_test::benchmarks_dir().empty()) {
        const fs::path s1423 = vexel_test::benchmarks_dir() / "s1423.blif";
        cases.push_back({s1423, "fm", {"RTM_NETLIST_ENABLE=off", "RTM_STOP_AFTER_FIRST_BUILD_WITH_RES=on"}});
        cases.push_back({s1423, "nd", {"RTM_NETLIST_ENABLE=off", "RTM_STOP_AFTER_FIRST_BUILD_WITH_RES=on"}});
        cases.push_back({s1423, "fm", {"RTM_NETLIST_ENABLE=off"}});
        cases.push_back({s1423, "fm", {"RTM_NETLIST_EXPAND_TDB_RES=on", "RTM_STOP_AFTER_FIRST_BUILD_WITH_RES=on"}});
    }
    auto retime = [](const CASE &c) {
        const fs::path dir = vexel_test::scratch_dir();
        std::vector<std::string> args{"retime", c.design.string(), "--family", c.family, "--json", "--quiet",
                                      "-o", "out", "-ini", "vexel_check_fresh_timing=on"};
        for (const std::string &kv : c.inis)
            args.insert(args.end(), {"-ini", kv});
        const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(dir, args);
        EXPECT_EQ(r.status, 0) << r.err;
        return vexel_test::parse_summary(r);
    };
    double without_engine_netlist = 0;
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.design.filename().string() + " " + c.family + " " + c.inis.back());
        const nlohmann::json j = retime(c);
        const nlohmann::json &check = j["fresh_timing_check"];
        EXPECT_GT(check["terms_compared"].get<int>(), 0) << check.dump(1);
        EXPECT_TRUE(check["equal"].get<bool>()) << check.dump(1);
        if (&c == &cases.front())
            without_engine_netlist = j["clocks"][0]["fmax_mhz"].get<double>();
    }
    const double with_it = retime({sample, "fm", {"RTM_NETLIST_ENABLE=on"}})["clocks"][0]["fmax_mhz"].get<double>();
    EXPECT_NEAR(without_engine_netlist, with_it, with_it * 0.001);
}

// With the host netlist expanded into routing-element nodes beside the engine's own netlist, the
// setup walks go from a register's output into the host's first routing-element node, which the
// skip analysis must read as the engine node of the same gid: before the mend it read it as no
// node at all, found no constraint and left the sample at 266.7 MHz. The expand road now retimes
// as far as the engine netlist alone (the sample as read: 380.4 MHz on fm; copies whose registers
// power up low or high on nd), the netlist it ends with times as a fresh analysis of the written
// design, and ABC proves the written copies from reset.
TEST(TimingLinks, AHostNetlistExpandedBesideTheEngineNetlistRetimesAsFarAsTheEngineNetlistAlone)
{
    struct CASE
    {
        const char *family;
        char init; // 0: the sample's don't-care power-up values as read
    };
    const fs::path dir = vexel_test::scratch_dir();
    fs::create_directories(dir);
    const fs::path sample = vexel_test::source_dir() / "designs" / "sample.blif";
    for (const CASE c : {CASE{"fm", 0}, CASE{"nd", '0'}, CASE{"nd", '1'}}) {
        const std::string tag = std::string(c.family) + (c.init ? std::string("_") + c.init : std::string());
        SCOPED_TRACE(tag);
        const fs::path in =
            c.init ? vexel_test::copy_with_power_ups(sample, dir, "sample_" + tag + ".blif", c.init, true) : sample;
        auto retime = [&](bool expand) {
            const std::string road = tag + (expand ? "_expand" : "_default");
            std::vector<std::string> args{"retime", in.string(), "--family", c.family, "--json", "--quiet", "-o",
                                          "out_" + road, "--write-blif", (dir / (road + ".blif")).string(),
                                          "-ini", "vexel_check_fresh_timing=on"};
            if (expand)
                args.insert(args.end(), {"-ini", "RTM_NETLIST_EXPAND_TDB_RES=on"});
            const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(dir, args);
            EXPECT_EQ(r.status, 0) << r.err;
            return vexel_test::parse_summary(r);
        };
        const nlohmann::json base = retime(false), expanded = retime(true);
        const nlohmann::json &clock = expanded["clocks"][0], &base_clock = base["clocks"][0];
        EXPECT_NE(expanded["status"], "failed") << expanded.dump(1);
        EXPECT_GT(clock["setup_slack_after_ps"].get<int>(), clock["setup_slack_before_ps"].get<int>()) << clock.dump(1);
        EXPECT_NEAR(clock["fmax_mhz"].get<double>(), base_clock["fmax_mhz"].get<double>(),
                    base_clock["fmax_mhz"].get<double>() * 0.001)
            << clock.dump(1) << base_clock.dump(1);
        if (!c.init) {
            EXPECT_NEAR(clock["fmax_mhz"].get<double>(), 380.37, 0.5) << clock.dump(1);
        }
        const nlohmann::json &check = expanded["fresh_timing_check"];
        EXPECT_GT(check["terms_compared"].get<int>(), 0) << check.dump(1);
        EXPECT_TRUE(check["equal"].get<bool>()) << check.dump(1);
        if (c.init && vexel_test::abc_available()) {
            const std::string dsec = vexel_test::abc_run("dsec", in, dir / (tag + "_expand.blif"));
            EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
        }
    }
}

TEST(TimingLinks, ANodeJoinsAnAtomsCellAndTermOnce)
{
    TDB_NETLIST nl;
    // Stand-ins for the atom's terms: the netlist only keys its look-ups by them.
    const auto *d = reinterpret_cast<const CDB_ATOM_ITERM *>(0x10);
    const auto *q = reinterpret_cast<const CDB_ATOM_OTERM *>(0x20);
    TDB_NODE *reg = nl.create_buried_node(TDB_BURIED_REGISTER, nullptr, -1, "slot", "slot_dff");
    TDB_NODE *din = nl.create_buried_node(TDB_BURIED_COMB, nullptr, -1, "slot", "slot_dff.d");
    TDB_NODE *qout = nl.create_buried_node(TDB_BURIED_COMB, nullptr, -1, "slot", "slot_dff.q");
    TDB_NETLIST_CELL *cell = nl.create_cell(nullptr, 7, "new_register");

    EXPECT_TRUE(nl.attach_node_to_atom(reg, cell, 2));
    EXPECT_TRUE(nl.attach_node_to_atom(din, cell, 0, d));
    EXPECT_TRUE(nl.attach_node_to_atom(qout, cell, 1, nullptr, q));
    EXPECT_EQ(nl.get_tdb_node_from_iterm(d), din);
    EXPECT_EQ(nl.get_tdb_node_from_oterm(q), qout);
    EXPECT_EQ(nl.get_cell_from_tdb_node(reg), cell);
    EXPECT_EQ(din->get_atom_id(), 7);
    EXPECT_EQ(din->get_sta_type(), TDB_STA_TYPE_INPUT_TERM);
    EXPECT_EQ(qout->get_sta_type(), TDB_STA_TYPE_OUTPUT_TERM);
    EXPECT_EQ(din->get_flags() & TDB_NODE_FLAG_BURIED, 0u);
    EXPECT_NE(reg->get_flags() & TDB_NODE_FLAG_BURIED, 0u); // the register stays inside the cell

    // A node that names an atom, or a term that has a node, is left as it is.
    TDB_NODE *other = nl.create_buried_node(TDB_BURIED_COMB, nullptr, -1, "slot", "other");
    EXPECT_FALSE(nl.attach_node_to_atom(din, cell, 0, d));
    EXPECT_FALSE(nl.attach_node_to_atom(other, cell, 0, d));
    EXPECT_EQ(nl.get_tdb_node_from_iterm(d), din);
    EXPECT_EQ(other->get_cell_id(), TDB_ILLEGAL_ID);

    // The atom's cell goes: the nodes stay, naming nothing.
    nl.delete_cell(cell);
    EXPECT_EQ(nl.get_tdb_node_from_iterm(d), nullptr);
    EXPECT_EQ(nl.get_tdb_node_from_oterm(q), nullptr);
    EXPECT_EQ(reg->get_cell_id(), TDB_ILLEGAL_ID);
}
