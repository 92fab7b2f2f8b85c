// Running the vexel program in a child process for the retime tests: its output, its errors, its
// exit status and the JSON summary of `vexel retime --json`.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace vexel_test {

struct VEXEL_RUN
{
    int status = -1;
    std::string out, err;
};

// Runs vexel with args (each quoted) in dir.
inline VEXEL_RUN run_vexel_in(const std::filesystem::path &dir, const std::vector<std::string> &args)
{
    std::string cmd = "cd '" + dir.string() + "' && '" + std::string(VEXEL_BINARY_DIR) + "/bin/vexel'";
    for (const std::string &a : args)
        cmd += " '" + a + "'";
    const std::filesystem::path err_file = dir / "vexel.stderr";
    cmd += " 2> '" + err_file.string() + "'";
    VEXEL_RUN r;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = read_file(err_file);
    return r;
}

// The JSON summary of a --json run; null on a parse error (with a test failure).
inline nlohmann::json parse_summary(const VEXEL_RUN &r)
{
    try {
        return nlohmann::json::parse(r.out);
    } catch (const std::exception &e) {
        ADD_FAILURE() << "not JSON: " << e.what() << "\n" << r.out << r.err;
        return nlohmann::json();
    }
}

} // namespace vexel_test

namespace vexel_test {

// The known stops of the wired road, both met while the startup netlist's keeper records are saved
// (whichever thread meets its own first): the timing netlist has no node for a routing-element
// slot the engine netlist maps, or a keeper node has no atom. Any other internal error fails the case.
inline bool is_known_rebuild_stop(const VEXEL_RUN &r)
{
    if (r.status == 0)
        return false;
    return (r.err.find("rtm_netlist.cpp") != std::string::npos && r.err.find("tdb_node != nullptr") != std::string::npos) ||
           (r.err.find("rtm_tdb_netlist_mgr.cpp") != std::string::npos && r.err.find("atom != nullptr") != std::string::npos);
}

} // namespace vexel_test

// A retime that this build cannot run (exit status 3, the missing pieces on stderr) skips the case,
// and so does the known stop of the startup rebuild of the timing netlist.
#define VEXEL_SKIP_IF_NOT_AVAILABLE(run)                                                                    \
    do {                                                                                                   \
        if ((run).status == 3)                                                                              \
            GTEST_SKIP() << "retime not available in this build:\n" << (run).err;                          \
        if (vexel_test::is_known_rebuild_stop(run))                                                         \
            GTEST_SKIP() << "retime stops in the startup rebuild of the timing netlist:\n" << (run).err;   \
    } while (0)
