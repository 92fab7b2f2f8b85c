// Command line of the vexel program: the command, the design and the common options.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct VEXEL_OPTIONS
{
    std::string command;                                  // info, fit, sta, retime, synth, tcl, help, version
    std::string design;                                   // DESIGN.blif or SCRIPT.tcl; empty: bundled sample
    std::vector<std::string> sources;                     // Verilog sources (.v, .sv): design is the first
    std::vector<std::string> include_dirs;                // -I DIR (Verilog)
    std::vector<std::string> defines;                     // -D NAME[=VALUE] (Verilog)
    std::vector<std::pair<std::string, std::string>> params; // --param NAME=VALUE (the Verilog top's)
    std::string top;                                      // --top: the model to import as the design
    std::string sdc;                                      // --sdc
    std::vector<std::pair<std::string, std::string>> clocks; // --clock NAME=PERIOD (ns), in order
    std::string settings;                                 // --settings
    std::string family = "fm";                            // --family fm|nd
    std::string delays = "default";                       // --delays default|unit
    std::vector<std::pair<std::string, std::string>> ini; // -ini KEY=VALUE, in order
    std::string output_dir = "vexel_out";                 // -o
    std::string write_blif;                               // --write-blif
    std::string html;                                     // --html: the run's report page
    bool json = false;                                    // --json
    bool quiet = false;                                   // --quiet: no progress lines on long runs
    bool retiming_aware = false;                          // --retiming-aware (fit)
    bool depop = false;                                   // --depop: depopulation and repopulation
    bool early_retime = false;                            // --early-retime: early retiming after placement
    bool all = false;                                     // --all (options): every INI key, not the changed ones
    std::vector<std::string> given;                       // the options given, as spelled
    std::string help_topic;                               // help: the command asked about (help COMMAND)
    std::string revised;                                  // prove: the design proven against DESIGN
    bool prove = false;                                   // --prove (retime): prove the written design
    double prove_timeout = 600;                           // --prove-timeout SECONDS
    int reset_cycles = 0;                                 // --reset-cycles N (prove)
    std::string time_limit;                               // --time-limit SECONDS (retime), as given; empty: none
};

// Parses argv. On a usage error returns nullopt and sets error to a one-line explanation: an
// unknown command or option, a missing or empty value, and an option the command does not use
// (vexel_command_uses).
std::optional<VEXEL_OPTIONS> vexel_parse_options(int argc, const char *const *argv, std::string &error);

// Whether the run may grow a large heap, so that starting the program again with malloc's huge
// pages pays (host/support/gen/gen_heap_pages.h): a Tcl script, which may load anything, or a design file
// of at least VEXEL_LARGE_DESIGN_BYTES. A smaller design's whole run costs less than a second
// start-up of the program.
inline constexpr long long VEXEL_LARGE_DESIGN_BYTES = 1ll << 20;
bool vexel_run_may_be_large(const VEXEL_OPTIONS &opts);

// The usage text printed by `vexel help`.
const char *vexel_usage_text();

// The usage text as a manual page in roff (`vexel help --man`, the installed vexel.1): the same
// text, so that the two cannot drift apart.
std::string vexel_man_page();

// The help of one command (`vexel help COMMAND`, `vexel COMMAND --help`): its lines of the usage
// text and those of the options it uses.
std::string vexel_command_help_text(const std::string &command);

// Whether the command uses the option (spelled as on the command line, "-ini" for both -ini
// and --ini).
bool vexel_command_uses(const std::string &command, const std::string &option);

// The constraints --clock stands for: one create_clock per clock, on the input port of its name.
std::string vexel_clock_sdc(const VEXEL_OPTIONS &opts);
