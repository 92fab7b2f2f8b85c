// Progress lines of vexel on a design large enough to take time, run as a user runs it: the import,
// the placement and the routing each say how far they are on stderr ("vexel: routing 40%"), in
// rising steps up to the whole, and --quiet prints none of them. A synthesis says it is whole only
// once Yosys has ended well.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/synth_design.h"
#include "host/flow/synth/synth_yosys.h"
#include "host/support/gen/gen_progress.h"
#include "tests/tools/retime/retime_run.h"

namespace {

// The percentages of each phase's progress lines, in order; other lines are left out.
std::map<std::string, std::vector<int>> progress_lines(const std::string &err)
{
    std::map<std::string, std::vector<int>> phases;
    const std::regex line("vexel: ([a-z]+) ([0-9]+)%");
    std::istringstream in(err);
    std::smatch m;
    for (std::string l; std::getline(in, l);)
        if (std::regex_match(l, m, line))
            phases[m[1]].push_back(std::stoi(m[2]));
    return phases;
}

} // namespace

TEST(ProgressLines, LargeDesignShowsImportPlacementAndRoutingUnlessQuiet)
{
    VEXEL_LEAVE_TO_PER_CASE_RUNS();
    const std::filesystem::path dir = vexel_test::scratch_dir();
    {
        // A pipeline of some 5000 logic modules and 8000 nets: above the size from which the
        // placement and the routing show their progress; the import of its BLIF is small.
        std::ofstream blif(dir / "pipe.blif"), sdc(dir / "pipe.sdc");
        synth::write_design(blif, sdc, "pipeline", 8000);
    }
    const vexel_test::VEXEL_RUN loud = vexel_test::run_vexel_in(dir, {"fit", "pipe.blif"});
    ASSERT_EQ(loud.status, 0) << loud.err;
    const auto phases = progress_lines(loud.err);
    for (const char *phase : {"placement", "routing"}) {
        SCOPED_TRACE(phase);
        ASSERT_EQ(phases.count(phase), 1u) << loud.err;
        const std::vector<int> &p = phases.at(phase);
        EXPECT_TRUE(std::is_sorted(p.begin(), p.end())) << loud.err;
        EXPECT_EQ(p.back(), 100) << loud.err;
    }
    // Each phase's lines rise by a tenth at least: no percentage twice.
    for (const auto &[phase, p] : phases)
        EXPECT_EQ(std::adjacent_find(p.begin(), p.end()), p.end()) << phase << "\n" << loud.err;

    const vexel_test::VEXEL_RUN quiet = vexel_test::run_vexel_in(dir, {"fit", "pipe.blif", "--quiet"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_TRUE(progress_lines(quiet.err).empty()) << quiet.err;
    EXPECT_NE(quiet.out.find("routing: "), std::string::npos) << quiet.out; // the summary stays

    // A BLIF text of some megabytes shows the import's progress (vexel info imports only).
    {
        std::ofstream blif(dir / "big.blif"), sdc(dir / "big.sdc");
        synth::write_design(blif, sdc, "pipeline", 80000);
    }
    ASSERT_GE(std::filesystem::file_size(dir / "big.blif"), 4000000u);
    const vexel_test::VEXEL_RUN info = vexel_test::run_vexel_in(dir, {"info", "big.blif"});
    ASSERT_EQ(info.status, 0) << info.err;
    const auto imported = progress_lines(info.err);
    ASSERT_EQ(imported.count("import"), 1u) << info.err;
    EXPECT_EQ(imported.at("import").back(), 100) << info.err;
    EXPECT_TRUE(progress_lines(vexel_test::run_vexel_in(dir, {"info", "big.blif", "--quiet"}).err).empty());
}

// A Yosys that starts the flow's last command and then fails after a while: the synthesis's
// progress shows how far it went, but never the whole, and the run fails with Yosys's error.
TEST(ProgressLines, SynthesisIsWholeOnlyWhenYosysEndsWell)
{
    const std::filesystem::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "t.v") << "module t(input a, output y); assign y = a; endmodule\n";
    // It numbers every command of its script as Yosys does, waits past the quiet start of a
    // progress, and fails in the last one.
    const std::filesystem::path fake = dir / "fake-yosys";
    std::ofstream(fake) << "#!/bin/sh\n"
                           "n=$(grep -c -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' \"$2\")\n"
                           "i=1; while [ $i -le $n ]; do echo \"$i. Executing step $i.\"; i=$((i + 1)); done\n"
                           "sleep 3\n"
                           "echo 'ERROR: out of memory in the last step'\n"
                           "exit 1\n";
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    SYNTH_OPTIONS so;
    so.sources = {(dir / "t.v").string()};
    so.top = "t";
    so.flow_dir = (vexel_test::source_dir() / "designs" / "yosys").string();
    so.work_dir = dir.string();
    so.stem = "t";
    so.yosys = fake.string();
    std::vector<int> shown;
    gen_progress_set_sink([&shown](const std::string &phase, int percent) {
        if (phase == "synthesis")
            shown.push_back(percent);
    });
    const SYNTH_RESULT r = synth_run(so);
    gen_progress_set_sink(nullptr);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("out of memory in the last step"), std::string::npos) << r.error;
    ASSERT_FALSE(shown.empty()) << "no progress after three seconds";
    EXPECT_GE(shown.back(), 90);
    EXPECT_LT(shown.back(), 100);
}
