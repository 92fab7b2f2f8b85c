// vexel: the host's front end. It imports a design, fits it on a synthetic device, drives the
// retiming engine the way a compiler would, and prints what a designer cares about.
#include <cstdio>
#include <iostream>
#include <string>

#include "core/rtm_version.h"
#include "tools/vexel/vexel_cmd_fit.h"
#include "tools/vexel/vexel_cmd_info.h"
#include "tools/vexel/vexel_cmd_retime.h"
#include "tools/vexel/vexel_cmd_sta.h"
#include "tools/vexel/vexel_cmd_tcl.h"
#include "tools/vexel/vexel_options.h"

int vexel_cmd_options(const VEXEL_OPTIONS &opts, FILE *out, FILE *err);

namespace {

int not_yet(const VEXEL_OPTIONS &opts)
{
    std::fprintf(stderr, "vexel: the '%s' command is not available in this build yet\n", opts.command.c_str());
    return 3;
}

} // namespace

int main(int argc, char **argv)
{
    std::string error;
    auto opts = vexel_parse_options(argc, argv, error);
    if (!opts) {
        std::fprintf(stderr, "vexel: %s\n", error.c_str());
        return 2;
    }
    if (opts->command == "help") {
        std::printf("%s", vexel_usage_text());
        return 0;
    }
    if (opts->command == "options")
        return vexel_cmd_options(*opts, stdout, stderr);
    if (opts->command == "version") {
        std::printf("%s\n", rtm_version_string());
        return 0;
    }
    if (opts->command == "info")
        return vexel_cmd_info(*opts, std::cout, std::cerr);
    if (opts->command == "fit")
        return vexel_cmd_fit(*opts, std::cout, std::cerr);
    if (opts->command == "sta")
        return vexel_cmd_sta(*opts, std::cout, std::cerr);
    if (opts->command == "retime")
        return vexel_cmd_retime(*opts, std::cout, std::cerr);
    if (opts->command == "tcl")
        return vexel_cmd_tcl(*opts, std::cout, std::cerr);
    return not_yet(*opts);
}
