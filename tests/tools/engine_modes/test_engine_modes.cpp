// vexel retime on fitted benchmarks with one engine mode or developer self-check turned on (power-up
// values kept, so that ABC's check from reset applies): every run ends normally, and the design it
// writes is proven equivalent to the input from reset by ABC. A mode that stops the process (an
// internal error, exit 134) or writes a wrong design fails its case.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"

namespace fs = std::filesystem;

namespace {

struct MODE
{
    const char *name;                // the case's name
    std::vector<const char *> inis;  // -ini settings
    const char *design;              // benchmark
    const char *family, *delays;     // --family, --delays
    bool depop = false;              // --depop
    const char *log_line = nullptr;  // when set, a line the engine's debug log must hold
    int max_outer_iterations = 0;    // when set, the most iterations of the retiming loop
};

std::ostream &operator<<(std::ostream &os, const MODE &m) { return os << m.name; }

const MODE s_modes[] = {
    // The slot-map self-check of every iteration (keeper and anchor maps inverse to each other after
    // every slot conversion).
    {"SanityChecksNdUnit", {"RTM_SANITY_CHECKS=on"}, "s344", "nd", "unit"},
    {"SanityChecksFmDefault", {"RTM_SANITY_CHECKS=on"}, "s820", "fm", "default"},
    {"SanityChecksDepop", {"RTM_SANITY_CHECKS=on"}, "s344", "nd", "default", true},
    // The engine netlist compared with the host's, and every skip decision with its host twin (the
    // engine netlist holds routed nets as chains of routing-element hops).
    {"NetlistCompareNdUnit", {"RTM_NETLIST_TEST_COMPARE=on"}, "s344", "nd", "unit"},
    {"NetlistCompareFmDefault", {"RTM_NETLIST_TEST_COMPARE=on"}, "diffeq", "fm", "default"},
    // The regular (grid) clock map in place of the clock trees: the cross-sector guard band is off.
    {"GridClockMapFmDefault", {"RTM_ENABLE_PX7_CLOCK_MAP=off"}, "diffeq", "fm", "default"},
    {"GridClockMapNdUnit", {"RTM_ENABLE_PX7_CLOCK_MAP=off"}, "s641", "nd", "unit"},
    // Route data and port maps out of memory around the retime core: clock-tree walks read routing
    // elements through the route cache, the netlist rebuild brings the data back for its time.
    {"MemoryUnloadNdUnit",
     {"RTM_UNLOAD_DYGR=on", "RTM_DYNAMIC_MEMORY_UNLOAD=on", "RTM_UNLOAD_U2B2_PORT_MAP_DB=on"},
     "s641", "nd", "unit"},
    {"MemoryUnloadFmDefault", {"RTM_UNLOAD_DYGR=on", "RTM_DYNAMIC_MEMORY_UNLOAD=on"}, "tseng", "fm", "default"},
    // Static setup constraints from every single-clock site on the first analysis; with the netlist
    // compare, every requirement question on an engine edge is checked against its host twin.
    {"StaticSetupNdUnit", {"RTM_STATIC_SETUP_ENABLE=on"}, "s344", "nd", "unit"},
    {"StaticSetupFmDefault", {"RTM_STATIC_SETUP_ENABLE=on"}, "s27", "fm", "default"},
    {"StaticSetupNetlistCompare", {"RTM_STATIC_SETUP_ENABLE=on", "RTM_NETLIST_TEST_COMPARE=on"}, "s641", "nd", "unit"},
    // Heuristic constraints on every path of a constrained site, and past its register; paths that
    // end at an I/O pin are verified with the pin's edge charged as the walk charges it.
    {"AllPathsHeuristicsFmDefault", {"RTM_ALL_PATHS_HEURISTIC_CONSTRAINTS=on"}, "diffeq", "fm", "default"},
    {"ExtendedHeuristicsNdUnit", {"RTM_EXTENDED_HEURISTIC_CONSTRAINTS=on"}, "s344", "nd", "unit"},
    {"AllPathsAndExtendedFmDefault",
     {"RTM_ALL_PATHS_HEURISTIC_CONSTRAINTS=on", "RTM_EXTENDED_HEURISTIC_CONSTRAINTS=on"},
     "s820", "fm", "default"},
    {"AllPathsAndExtendedSample",
     {"RTM_ALL_PATHS_HEURISTIC_CONSTRAINTS=on", "RTM_EXTENDED_HEURISTIC_CONSTRAINTS=on"},
     "sample", "fm", "default"},
    {"AllPathsAndExtendedNdUnit",
     {"RTM_ALL_PATHS_HEURISTIC_CONSTRAINTS=on", "RTM_EXTENDED_HEURISTIC_CONSTRAINTS=on", "RTM_NETLIST_TEST_COMPARE=on"},
     "s641", "nd", "unit"},
    // The clock map's slot answers cached for the dual graph's slots once the netlist is rebuilt.
    // Without the flow retimer (which alone minimises setup and hold costs) the loop ends once the
    // search is done; it once waited for a setup-cost minimisation that could not come until its
    // 750-iteration limit, and with relaxed hold constraints stopped on an internal check.
    {"NoFlowRetimerNdUnit", {"RTM_USE_FLOW_RETIMER_IN_POST_FIT_RETIMER=off"}, "s344", "nd", "unit", false,
     "The flow retimer is off, so setup cost cannot be minimized", 30},
    {"NoFlowRetimerRelaxedHold", {"RTM_USE_FLOW_RETIMER_IN_POST_FIT_RETIMER=off", "RTM_RELAX_HOLD_CONSTRAINTS=on"},
     "s641", "nd", "default", false, nullptr, 30},
    {"ClockMapPreCache",
     {"RTM_CLOCK_MAP_PRE_CACHE=on", "RTM_UNLOAD_DYGR=on"},
     "s344", "nd", "default", false,
     "Pre-caching clock-map slot-to-clock-re information"},
};

class EngineMode : public ::testing::TestWithParam<MODE>
{
};

} // namespace

TEST_P(EngineMode, RetimesToAnEquivalentDesign)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const MODE &m = GetParam();
    const fs::path dir = vexel_test::scratch_dir();
    // "sample" is the project's own sample design; every other name a benchmark.
    const fs::path in = std::string(m.design) == "sample"
                            ? vexel_test::source_dir() / "designs" / "sample.blif"
                            : vexel_test::benchmarks_dir() / (std::string(m.design) + ".blif");
    const fs::path settings = dir / "care.tcl";
    std::ofstream(settings) << "set_global_assignment -name ALLOW_POWER_UP_DONT_CARE OFF\n";
    const fs::path out = dir / "retimed.blif";
    std::vector<std::string> args = {"retime",   in.string(), "--family", m.family, "--delays", m.delays,
                                     "--settings", settings.string(), "--json", "--quiet", "-o", "out",
                                     "--write-blif", out.string()};
    if (m.depop)
        args.push_back("--depop");
    for (const char *kv : m.inis) {
        args.push_back("-ini");
        args.push_back(kv);
    }
    const bool reads_log = m.log_line || m.max_outer_iterations > 0;
    if (reads_log)
        for (const char *kv : {"msg_debug=rtm:2", "RTM_WRITE_LOG_FILE=on"}) {
            args.push_back("-ini");
            args.push_back(kv);
        }
    const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = vexel_test::parse_summary(r);
    EXPECT_NE(j["status"], "failed") << r.out;
    const std::string dsec = vexel_test::abc_run("dsec", in, out);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    const std::string log = reads_log ? vexel_test::read_file(dir / "rtm_debug.log") : "";
    if (m.log_line) {
        EXPECT_NE(log.find(m.log_line), std::string::npos) << m.log_line;
    }
    if (m.max_outer_iterations > 0) {
        int iterations = 0;
        for (size_t at = log.find("of Retiming outer loop"); at != std::string::npos;
             at = log.find("of Retiming outer loop", at + 1))
            ++iterations;
        EXPECT_GT(iterations, 0);
        EXPECT_LE(iterations, m.max_outer_iterations);
    }
}

INSTANTIATE_TEST_SUITE_P(Benchmarks, EngineMode, ::testing::ValuesIn(s_modes),
                         [](const ::testing::TestParamInfo<MODE> &i) { return std::string(i.param.name); });
