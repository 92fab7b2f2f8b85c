// vexel: the host's front end. It imports a design, fits it on a synthetic device, drives the
// retiming engine the way a compiler would, and prints what a designer cares about.
// Whatever goes wrong ends in one error line on stderr and a non-zero exit status: usage and INI
// errors exit with 2, the commands' own errors as each command says, and a failure nobody caught
// (out of memory, an exception, a fatal Tcl failure, an internal error) with 1; none leaves a
// file of the run behind (vexel_run_files.h).
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "core/rtm_msg.h"
#include "core/rtm_version.h"
#include "host/support/atcl/atcl_safe_script.h"
#include "host/support/gen/gen_heap_pages.h"
#include "host/support/gen/gen_progress.h"
#include "host/support/msg/msg_post.h"
#include "tools/vexel/vexel_cmd_fast_forward.h"
#include "tools/vexel/vexel_cmd_fit.h"
#include "tools/vexel/vexel_cmd_hold_paths.h"
#include "tools/vexel/vexel_cmd_info.h"
#include "tools/vexel/vexel_cmd_prove.h"
#include "tools/vexel/vexel_cmd_report.h"
#include "tools/vexel/vexel_cmd_retime.h"
#include "tools/vexel/vexel_cmd_sta.h"
#include "tools/vexel/vexel_cmd_tcl.h"
#include "tools/vexel/vexel_ini.h"
#include "tools/vexel/vexel_messages.h"
#include "tools/vexel/vexel_options.h"
#include "tools/vexel/vexel_run_files.h"
#include "tools/vexel/vexel_synth.h"

int vexel_cmd_options(const VEXEL_OPTIONS &opts, FILE *out, FILE *err);

namespace {

int not_yet(const VEXEL_OPTIONS &opts)
{
    std::fprintf(stderr, "vexel: the '%s' command is not available in this build yet\n", opts.command.c_str());
    return 3;
}

int run(int argc, char **argv)
{
    std::string error;
    auto opts = vexel_parse_options(argc, argv, error);
    if (!opts) {
        std::fputs(vexel_error_line(error).c_str(), stderr);
        return 2;
    }
    if (opts->command == "help" && opts->help_topic == "--man") {
        std::printf("%s", vexel_man_page().c_str());
        return 0;
    }
    if (opts->command == "help") {
        std::printf("%s", opts->help_topic.empty() || opts->help_topic == "help"
                              ? vexel_usage_text()
                              : vexel_command_help_text(opts->help_topic).c_str());
        return 0;
    }
    if (opts->command == "version") {
        std::printf("%s\n", rtm_version_string());
        return 0;
    }
    std::vector<std::string> warnings;
    bool ini_ok = vexel_check_ini(*opts, warnings, error);
    for (const auto &w : warnings)
        std::fputs(vexel_warning_line(w).c_str(), stderr);
    if (!ini_ok) {
        std::fputs(vexel_error_line(error).c_str(), stderr);
        return 2;
    }
    // Under --json stdout holds the JSON document alone: the messages the host and the engine post
    // (errors, warnings and information alike) go to stderr with vexel's own diagnostics.
    if (opts->json)
        msg_set_console(stderr);
    // An engine warning about a line of the settings file reads like the file's other warnings.
    vexel_claim_file_warnings();
    // --quiet: besides the progress lines, the engine's messages that only mark progress (an
    // operation started or completed, a Fast Forward step done) are held back; those that tell
    // something about the result stay.
    if (opts->quiet)
        msg_set_console_hidden_ids({RTM_MSG_ID_VEXEL_RETIMER_START, RTM_MSG_ID_VEXEL_RETIMER_COMPLETED,
                                    RTM_MSG_ID_FAST_FORWARD_START, RTM_MSG_ID_FAST_FORWARD_COMPLETED,
                                    RTM_MSG_ID_FFC_STEP_NAME});
    if (!opts->quiet)
        gen_progress_set_sink([](const std::string &phase, int percent) {
            std::fprintf(stderr, "vexel: %s %d%%\n", phase.c_str(), percent);
        });
    if (opts->command == "options")
        return vexel_cmd_options(*opts, stdout, stderr);
    if (opts->command == "info")
        return vexel_cmd_info(*opts, std::cout, std::cerr);
    if (opts->command == "fit")
        return vexel_cmd_fit(*opts, std::cout, std::cerr);
    if (opts->command == "sta")
        return vexel_cmd_sta(*opts, std::cout, std::cerr);
    if (opts->command == "report")
        return vexel_cmd_report(*opts, std::cout, std::cerr);
    if (opts->command == "retime")
        return vexel_cmd_retime(*opts, std::cout, std::cerr);
    if (opts->command == "synth")
        return vexel_cmd_synth(*opts, std::cout, std::cerr);
    if (opts->command == "prove")
        return vexel_cmd_prove(*opts, std::cout, std::cerr);
    if (opts->command == "tcl")
        return vexel_cmd_tcl(*opts, std::cout, std::cerr);
    if (opts->command == "hold-paths")
        return vexel_cmd_hold_paths(*opts, std::cout, std::cerr);
    if (opts->command == "fast-forward")
        return vexel_cmd_fast_forward(*opts, std::cout, std::cerr);
    return not_yet(*opts);
}

} // namespace

int main(int argc, char **argv)
{
    if (vexel_run_cleanup_requested(argc, argv)) // what an interrupted run of this process left
        return vexel_run_cleanup(argc, argv);
    {
        // Huge pages pay only on a large heap; a small run is not started twice for them.
        std::string usage_error; // reported by run()
        const auto opts = vexel_parse_options(argc, argv, usage_error);
        if (opts && vexel_run_may_be_large(*opts))
            gen_restart_with_heap_huge_pages(argv);
    }
    atcl_report_fatal_failures("vexel");
    vexel_run_handle_interrupts();
    try {
        int status = run(argc, argv);
        // What a command that compiled nothing synthesised goes in place when it ended well.
        if (status == 0 && !vexel_commit_synthesis_run(std::cerr))
            status = 1;
        vexel_run_abandon(); // a run a command left open did not end well
        if (status == 1)     // a failed run leaves nothing it made
            vexel_synthesis_abandon();
        return status;
    } catch (const std::bad_alloc &) {
        std::cout.flush();
        std::fputs("vexel: error: out of memory\n", stderr);
    } catch (const std::exception &e) {
        std::cout.flush();
        std::fputs(vexel_error_line(std::string("unexpected failure: ") + e.what()).c_str(), stderr);
    } catch (...) {
        std::cout.flush();
        std::fputs("vexel: error: unexpected failure\n", stderr);
    }
    vexel_run_abandon();
    vexel_synthesis_abandon();
    return 1;
}
