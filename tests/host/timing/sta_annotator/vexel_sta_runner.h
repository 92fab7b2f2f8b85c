// Runs `vexel sta` in-process with the given arguments, for the timing tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/vexel/vexel_cmd_sta.h"
#include "tools/vexel/vexel_options.h"

// Puts the arguments behind "vexel sta", parses them and runs the command on string streams, so a
// test gets exit code, output and errors without a child process.
inline int run_vexel_sta(const std::vector<std::string> &args, std::string &out, std::string &err)
{
    std::vector<const char *> argv{"vexel", "sta"};
    // By reference, since argv keeps pointers into these strings and a copy's would dangle.
    for (auto &a : args)
        argv.push_back(a.c_str());
    std::string perr;
    auto opts = vexel_parse_options(static_cast<int>(argv.size()), argv.data(), perr);
    EXPECT_TRUE(opts) << perr;
    // After a failed parse out and err keep the caller's text.
    if (!opts)
        return -1;
    std::ostringstream o, e;
    int rc = vexel_cmd_sta(*opts, o, e);
    out = o.str();
    err = e.str();
    return rc;
}
