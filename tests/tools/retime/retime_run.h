// Running the vexel program in a child process for the retime tests: its output, its errors, its
// exit status and the JSON summary of `vexel retime --json`.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

} // namespace vexel_test
