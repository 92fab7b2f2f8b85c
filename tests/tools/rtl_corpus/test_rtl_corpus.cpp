// The public RTL corpus (../shared/rtl-corpus, or $VEXEL_RTL_CORPUS: Verilog nobody on the
// project wrote, `designs.txt` naming each design's top, clock, files and parameters), run as a
// user runs it: each design synthesised by `vexel retime FILES.v --top TOP`, fitted and retimed
// on each family with its clock at 1 ns, and the written design proven against the netlist
// synthesis made (`--prove`, bounded: a proof that does not decide in time is undecided, which
// is allowed; NOT EQUIVALENT never is). One case a design and family, so that a parallel test
// run takes them side by side. Skipped when the corpus is absent, and left to the per-case runs
// by the run of all cases in one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/design/cdb/abc_check.h"
#include "tests/tools/retime/retime_run.h"
#include "tests/tools/rtl_corpus/rtl_corpus_designs.h"

namespace fs = std::filesystem;
using vexel_test::parse_summary;
using vexel_test::run_vexel_in;
using vexel_test::VEXEL_RUN;

namespace {

// Seconds a proof may take before it is undecided: the largest proofs that decide take about
// three minutes on a loaded machine.
constexpr int k_prove_timeout = 240;

struct CORPUS_CASE
{
    const char *design, *family;
    // What synthesis must have put on the device's blocks ("" for nothing checked).
    const char *made;
};

// A case as the test's name shows it ("aes nd").
void PrintTo(const CORPUS_CASE &c, std::ostream *os) { *os << c.design << " " << c.family; }

class RtlCorpus : public ::testing::TestWithParam<CORPUS_CASE>
{};

std::string case_name(const ::testing::TestParamInfo<CORPUS_CASE> &info)
{
    return std::string(info.param.design) + "_" + info.param.family;
}

} // namespace

// Synthesised, fitted, retimed and proven: the run ends well (or with an undecided proof), every
// clock timed before and after, the retime not failed, and the proof never NOT EQUIVALENT.
TEST_P(RtlCorpus, SynthesisedFittedRetimedAndProven)
{
    const fs::path corpus = vexel_test::rtl_corpus_dir();
    if (corpus.empty())
        GTEST_SKIP() << "the RTL corpus is not present (../shared/rtl-corpus) or left to the per-case runs";
    VEXEL_REQUIRE_YOSYS_AND_ABC();
    const CORPUS_CASE &c = GetParam();
    vexel_test::RTL_CORPUS_DESIGN d;
    if (!vexel_test::rtl_corpus_design(corpus, c.design, d))
        GTEST_SKIP() << c.design << " is not in " << (corpus / "designs.txt");
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "corpus.sdc") << "create_clock -name " << d.clock << " -period 1.000 [get_ports {" << d.clock
                                      << "}]\n";
    std::vector<std::string> args = {"retime"};
    for (const std::string &f : d.files)
        args.push_back((corpus / f).string());
    for (const std::string &p : d.params) {
        args.push_back("--param");
        args.push_back(p);
    }
    for (const char *a : {"--top", d.top.c_str(), "--family", c.family, "--sdc", "corpus.sdc", "--json", "--quiet",
                          "--write-blif", "retimed.blif", "--prove"})
        args.push_back(a);
    args.push_back("--prove-timeout");
    args.push_back(std::to_string(k_prove_timeout));
    const auto start = std::chrono::steady_clock::now();
    const VEXEL_RUN r = run_vexel_in(dir, args);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(r.status == 0 || r.status == 4) << "exit status " << r.status << "\n" << r.err;
    const size_t at = r.err.find("vexel: synthesis of " + d.top + ": ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::string said = r.err.substr(at, r.err.find('\n', at) - at);
    EXPECT_NE(said.find(c.made), std::string::npos) << said;
    const nlohmann::json j = parse_summary(r);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_NE(j["status"], "failed") << j.dump(1);
    ASSERT_TRUE(j["clocks"].is_array() && !j["clocks"].empty()) << j.dump(1);
    for (const nlohmann::json &clock : j["clocks"]) {
        EXPECT_GT(clock.value("fmax_before_mhz", 0.0), 0.0) << clock.dump();
        EXPECT_GT(clock.value("fmax_after_mhz", 0.0), 0.0) << clock.dump();
    }
    const nlohmann::json &proof = j["proof"];
    ASSERT_TRUE(proof.is_object()) << j.dump(1);
    EXPECT_NE(proof["result"], "not equivalent") << proof.dump(1);
    EXPECT_TRUE(proof["result"] == "equivalent" || proof["result"] == "undecided") << proof.dump(1);
    EXPECT_EQ(r.status, proof["result"] == "equivalent" ? 0 : 4) << proof.dump(1);
    // The figures of the run, for the record.
    const nlohmann::json &clock = j["clocks"][0];
    std::cout << c.design << " " << c.family << ": " << said.substr(said.find(": ") + 2) << "\n  " << j["status"]
              << ", " << clock["name"] << " Fmax " << clock.value("fmax_before_mhz", 0.0) << " -> "
              << clock.value("fmax_after_mhz", 0.0) << " MHz, proof " << proof["result"] << " in "
              << proof.value("seconds", 0.0) << " s, run " << wall << " s\n";
}

INSTANTIATE_TEST_SUITE_P(Corpus, RtlCorpus,
                         ::testing::Values(CORPUS_CASE{"picorv32", "fm", ""}, CORPUS_CASE{"picorv32", "nd", ""},
                                           CORPUS_CASE{"sha256", "fm", ""}, CORPUS_CASE{"sha256", "nd", ""},
                                           CORPUS_CASE{"aes", "fm", ""}, CORPUS_CASE{"aes", "nd", ""},
                                           CORPUS_CASE{"chacha", "fm", ""}, CORPUS_CASE{"chacha", "nd", ""},
                                           CORPUS_CASE{"sha1", "fm", ""}, CORPUS_CASE{"sha1", "nd", ""},
                                           CORPUS_CASE{"serv", "fm", "RAM blocks 1 "},
                                           CORPUS_CASE{"serv", "nd", "RAM blocks 1 "},
                                           CORPUS_CASE{"axis_fifo", "fm", "LUTRAM 2,"},
                                           CORPUS_CASE{"axis_fifo", "nd", "LUTRAM 2,"},
                                           CORPUS_CASE{"cordic", "fm", ""}, CORPUS_CASE{"cordic", "nd", ""},
                                           CORPUS_CASE{"fir", "fm", "DSP blocks 8"},
                                           CORPUS_CASE{"fir", "nd", "DSP blocks 8"},
                                           CORPUS_CASE{"darkriscv", "fm", ""}, CORPUS_CASE{"darkriscv", "nd", ""}),
                         case_name);
