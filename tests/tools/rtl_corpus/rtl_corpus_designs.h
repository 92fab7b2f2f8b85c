// The public RTL corpus the tool tests read in place (../shared/rtl-corpus beside the source tree,
// or $VEXEL_RTL_CORPUS): where it is and the designs its designs.txt lists, one a line as
// name|top|clock port|files|parameters (files and NAME=VALUE parameters blank-separated, files
// relative to the corpus).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace vexel_test {

struct RTL_CORPUS_DESIGN
{
    std::string name, top, clock;
    std::vector<std::string> files, params;
};

// The corpus folder; empty when absent, and in the run of all cases in one process (its designs
// are the per-case runs').
inline std::filesystem::path rtl_corpus_dir()
{
    namespace fs = std::filesystem;
    if (large_designs_left_to_per_case_runs())
        return {};
    std::error_code ec;
    const char *env = std::getenv("VEXEL_RTL_CORPUS");
    const fs::path p = env && *env ? fs::path(env) : source_dir().parent_path() / "shared" / "rtl-corpus";
    return fs::exists(p / "designs.txt", ec) ? p : fs::path();
}

// Every design designs.txt lists, in its order.
inline std::vector<RTL_CORPUS_DESIGN> rtl_corpus_designs(const std::filesystem::path &corpus)
{
    auto words = [](const std::string &s) {
        std::vector<std::string> w;
        std::istringstream is(s);
        for (std::string x; is >> x;)
            w.push_back(x);
        return w;
    };
    std::vector<RTL_CORPUS_DESIGN> designs;
    std::ifstream in(corpus / "designs.txt");
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::istringstream is(line);
        for (std::string x; std::getline(is, x, '|');)
            f.push_back(x);
        if (f.size() < 4)
            continue;
        designs.push_back({f[0], f[1], f[2], words(f[3]), f.size() > 4 ? words(f[4]) : std::vector<std::string>()});
    }
    return designs;
}

// The design of that name; false when designs.txt does not list it.
inline bool rtl_corpus_design(const std::filesystem::path &corpus, const std::string &name, RTL_CORPUS_DESIGN &d)
{
    for (RTL_CORPUS_DESIGN &listed : rtl_corpus_designs(corpus))
        if (listed.name == name) {
            d = std::move(listed);
            return true;
        }
    return false;
}

} // namespace vexel_test
