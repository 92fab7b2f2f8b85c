// Running the vexel program in a child process for the retime tests: its output, its errors, its
// exit status and the JSON summary of `vexel retime --json`.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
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
    std::string cmd = "cd '" + dir.string() + "' && '" + vexel_test::binary_dir().string() + "/bin/vexel'";
    for (const std::string &a : args)
        cmd += " '" + a + "'";
    const std::filesystem::path err_file = dir / "vexel.stderr";
    cmd += " 2> '" + err_file.string() + "'";
    const CHILD_RUN child = run_shell(cmd);
    VEXEL_RUN r;
    r.out = child.output;
    r.status = WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1;
    r.err = read_file(err_file);
    return r;
}

// The object of a report JSON found by name along a path of folders (null when absent).
inline const nlohmann::json *report_object(const nlohmann::json &root, const std::vector<std::string> &path)
{
    const nlohmann::json *o = &root;
    for (const std::string &name : path) {
        const nlohmann::json *next = nullptr;
        if (o->contains("objects"))
            for (const nlohmann::json &c : (*o)["objects"])
                if (c.value("name", "") == name)
                    next = &c;
        if (next == nullptr)
            return nullptr;
        o = next;
    }
    return o;
}

// A report table cell's text (location cells are objects with their text).
inline std::string cell_text(const nlohmann::json &c)
{
    if (c.is_string())
        return c.get<std::string>();
    return c.is_object() && c.contains("text") ? c["text"].get<std::string>() : c.dump();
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

// The number of registers a written BLIF holds (its `.latch` lines).
inline int latches_in(const std::filesystem::path &blif)
{
    std::ifstream in(blif);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.rfind(".latch", 0) == 0)
            ++n;
    return n;
}

// A copy of the BLIF `src` as dir/`name` (continued lines joined), with the SDC beside it copied
// to the same stem, whose registers' power-up values are rewritten: every one to `init` when
// `all`, else only the don't-care ones (2 and 3), which ABC would read as 0 anyway. Values that
// matter are read as written by ABC's proofs from reset. Returns the copy's path.
inline std::filesystem::path copy_with_power_ups(const std::filesystem::path &src, const std::filesystem::path &dir,
                                                 const std::string &name, char init, bool all)
{
    const std::filesystem::path dst = dir / name;
    std::ifstream in(src);
    std::ofstream out(dst);
    std::string line, logical;
    while (std::getline(in, line)) {
        logical += line;
        while (!logical.empty() && std::isspace(static_cast<unsigned char>(logical.back())))
            logical.pop_back();
        if (!logical.empty() && logical.back() == '\\') {
            logical.back() = ' ';
            continue;
        }
        const size_t n = logical.size();
        if (logical.rfind(".latch", 0) == 0 && n > 2 && std::isspace(static_cast<unsigned char>(logical[n - 2])) &&
            std::string(all ? "0123" : "23").find(logical[n - 1]) != std::string::npos)
            logical[n - 1] = init;
        out << logical << "\n";
        logical.clear();
    }
    std::filesystem::path sdc = src;
    sdc.replace_extension(".sdc");
    std::filesystem::path dst_sdc = dst;
    dst_sdc.replace_extension(".sdc");
    if (std::filesystem::exists(sdc))
        std::filesystem::copy_file(sdc, dst_sdc, std::filesystem::copy_options::overwrite_existing);
    return dst;
}

// The corpus's quad_clk made BLIF in dir as README says, beside its SDC and settings file; the
// path of the BLIF, or empty (with a test failure) when Yosys made none.
inline std::filesystem::path quad_clk_blif(const std::filesystem::path &dir)
{
    for (const char *ext : {".v", ".sdc", ".settings.tcl"})
        std::filesystem::copy_file(source_dir() / "designs" / "corpus" / (std::string("quad_clk") + ext),
                                   dir / (std::string("quad_clk") + ext));
    const std::string yosys = run_command(
        "cd '" + dir.string() + "' && /usr/bin/yosys -q -p 'read_verilog quad_clk.v; synth -flatten -top quad_clk; "
        "abc -lut 6; opt_clean; dffunmap; write_blif quad_clk.blif' 2>&1");
    if (!std::filesystem::exists(dir / "quad_clk.blif")) {
        ADD_FAILURE() << yosys;
        return {};
    }
    return dir / "quad_clk.blif";
}

// Retimes of benchmarks ({design, under unit delays on ND}), as a user runs them: on one thread
// with `setting` off and on eight with it on "verify", where every use is also done the plain way
// and compared inside the program. Every summary alike: slack, hold slack, registers and Fmax of
// every clock, the flow retimer's calls and registers, and the network simplex's pivots.
inline void expect_retimes_alike_off_and_verify(const std::string &setting,
                                                const std::vector<std::pair<const char *, bool>> &cases)
{
    for (const auto &[design, unit_delays] : cases) {
        SCOPED_TRACE(std::string(design) + (unit_delays ? " unit delays" : " default delays"));
        const std::string blif = (benchmarks_dir() / (std::string(design) + ".blif")).string();
        const bool unit = unit_delays;
        auto retime = [&](const char *threads, const char *how) {
            std::vector<std::string> args = {"retime", blif, "--json", "--quiet", "-ini",
                                             std::string("put_max_threads=") + threads, "-ini", setting + "=" + how};
            if (unit)
                args.insert(args.end(), {"--family", "nd", "--delays", "unit"});
            const VEXEL_RUN r = run_vexel_in(scratch_dir(), args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err.find("Internal Error"), std::string::npos) << r.err;
            return r.status == 0 ? parse_summary(r) : nlohmann::json();
        };
        const nlohmann::json one = retime("1", "off"), eight = retime("8", "verify");
        ASSERT_TRUE(one.is_object() && eight.is_object());
        EXPECT_TRUE(one["netlist_changed"].get<bool>()) << "no register moved";
        ASSERT_EQ(one["clocks"].size(), eight["clocks"].size());
        for (size_t k = 0; k < one["clocks"].size(); ++k)
            for (const char *key : {"setup_slack_ps", "hold_slack_ps", "registers_after", "fmax_mhz"})
                EXPECT_EQ(one["clocks"][k][key], eight["clocks"][k][key]) << key;
        for (const char *key : {"calls", "registers", "registers_bellman_ford"})
            EXPECT_EQ(one["flow_retimer"][key], eight["flow_retimer"][key]) << key;
        for (const char *kind : {"network_simplex_fresh", "network_simplex_continued"})
            EXPECT_EQ(one["flow_retimer"]["solves"][kind]["pivots"], eight["flow_retimer"]["solves"][kind]["pivots"])
                << kind;
    }
}

} // namespace vexel_test
