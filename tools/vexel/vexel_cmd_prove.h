// `vexel prove ORIGINAL REVISED` and the proof of `vexel retime --prove`: the host's verification
// flow (host/flow/prove/prove_flow.h) on two designs, its result as one line or as JSON.
#pragma once

#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

struct PROVE_RESULT;
struct VEXEL_OPTIONS;

// Exit codes of a proof (a bad command line exits with 2, a bad input with 1, as in every command).
inline constexpr int VEXEL_PROVE_EQUIVALENT = 0;
inline constexpr int VEXEL_PROVE_NOT_EQUIVALENT = 3;
inline constexpr int VEXEL_PROVE_UNDECIDED = 4;
inline constexpr int VEXEL_PROVE_FAILED = 1; // a design the prover cannot read, a tool missing

// `vexel prove`: prints "proof: ..." (or the JSON summary) on out; progress and errors on err.
int vexel_cmd_prove(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err);

// Proves revised against original with the options' time limit, progress unless --quiet, the
// counterexample beside the other files of the output directory, named after revised_name when
// given (the file the revised design becomes; revised is where it is written meanwhile). False
// with the error printed when the proof could not be made.
// original_file, when set, is read in place of original (a copy of it taken before the run wrote
// anything); original still names the design in messages.
bool vexel_prove(const VEXEL_OPTIONS &opts, const std::string &original, const std::string &revised,
                 int reset_cycles, PROVE_RESULT &result, std::ostream &err, const std::string &original_file = {},
                 const std::string &revised_name = {});

// The copy of a proof's original that `retime --prove` takes before the run writes anything, in a
// scratch folder of its own (removed with this object, or when the process is interrupted).
struct VEXEL_PROVE_ORIGINAL
{
    std::string dir, file;
    VEXEL_PROVE_ORIGINAL() = default;
    VEXEL_PROVE_ORIGINAL(const VEXEL_PROVE_ORIGINAL &) = delete;
    VEXEL_PROVE_ORIGINAL &operator=(const VEXEL_PROVE_ORIGINAL &) = delete;
    ~VEXEL_PROVE_ORIGINAL();
    // Copies original; false with the error said on err.
    bool take(const std::string &original, std::ostream &err);
};

// The exit code of a proof's result.
int vexel_prove_exit_code(const PROVE_RESULT &result);

// {"result", "method", "seconds", "reset_cycles", "counterexample", ...} of the JSON summaries.
nlohmann::ordered_json vexel_prove_json(const PROVE_RESULT &result);
