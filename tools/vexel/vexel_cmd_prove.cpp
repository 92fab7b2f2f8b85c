// `vexel prove ORIGINAL REVISED [--top NAME] [-I DIR] [-D NAME[=VALUE]] [--param NAME=VALUE]
// [--reset-cycles N] [--prove-timeout S] [-o DIR] [--json] [--quiet]`: proves with Yosys and ABC
// that REVISED behaves as ORIGINAL (each BLIF or Verilog, the original in as many Verilog files as
// it takes; a Verilog side is synthesised with the project's flow first) and prints
// "proof: equivalent (12 s)", "proof: NOT EQUIVALENT: output q[3] differs at cycle 4 (inputs in
// FILE)" or "proof: undecided after 600 s (design too large for the prover)". The exit status
// tells them apart (vexel_cmd_prove.h).
#include "tools/vexel/vexel_cmd_prove.h"

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host/flow/prove/prove_flow.h"
#include "tools/vexel/vexel_data_dir.h"
#include "tools/vexel/vexel_design.h"
#include "tools/vexel/vexel_json.h"
#include "tools/vexel/vexel_messages.h"
#include "tools/vexel/vexel_options.h"
#include "tools/vexel/vexel_run_files.h"
#include "tools/vexel/vexel_synth.h"

namespace fs = std::filesystem;

VEXEL_PROVE_ORIGINAL::~VEXEL_PROVE_ORIGINAL()
{
    if (dir.empty())
        return;
    std::error_code ec;
    fs::remove_all(dir, ec);
    vexel_run_scratch_end(dir);
}

bool VEXEL_PROVE_ORIGINAL::take(const std::string &original, std::ostream &err)
{
    std::error_code ec;
    std::string made = (fs::temp_directory_path(ec) / "vexel-original-XXXXXX").string();
    if (ec || ::mkdtemp(made.data()) == nullptr) {
        vexel_error(err, "no scratch folder for the proof in the system's temporary folder");
        return false;
    }
    dir = made;
    vexel_run_scratch_begin(dir);
    file = (fs::path(dir) / "original.blif").string();
    fs::copy_file(original, file, ec);
    if (ec) {
        vexel_error(err, original + ": cannot be read (" + ec.message() + ")");
        return false;
    }
    return true;
}

bool vexel_prove(const VEXEL_OPTIONS &opts, const std::string &original, const std::string &revised,
                 int reset_cycles, PROVE_RESULT &result, std::ostream &err, const std::string &original_file,
                 const std::string &revised_name)
{
    std::error_code ec;
    const bool made_output_dir = !fs::exists(opts.output_dir, ec);
    fs::create_directories(opts.output_dir, ec);
    if (ec || !fs::is_directory(opts.output_dir, ec)) {
        vexel_error(err, opts.output_dir + ": the output directory cannot be made");
        return false;
    }
    PROVE_OPTIONS po;
    po.original = original;
    po.revised = revised;
    po.top = opts.top;
    po.reset_cycles = reset_cycles;
    po.timeout_seconds = opts.prove_timeout;
    // The device's blocks (RAM, LUTRAM, DSP) proven through their logic models.
    po.block_logic = vexel_data_file("yosys/block_logic.v");
    // The scratch folder: a fresh one in the system's temporary folder, so that a proof stopped
    // from outside leaves nothing in the output directory.
    std::string scratch = (fs::temp_directory_path(ec) / "vexel-prove-XXXXXX").string();
    if (ec || ::mkdtemp(scratch.data()) == nullptr) {
        vexel_error(err, "no scratch folder for the proof in the system's temporary folder");
        return false;
    }
    po.work_dir = scratch;
    // Removed also when the proof is interrupted (the output directory it made when empty).
    struct SCRATCH
    {
        std::string dir, output_dir;
        ~SCRATCH()
        {
            vexel_run_scratch_end(dir);
            vexel_run_scratch_end(output_dir);
        }
    } registered{scratch, made_output_dir ? opts.output_dir : std::string()};
    vexel_run_scratch_begin(scratch);
    if (made_output_dir)
        vexel_run_scratch_begin(opts.output_dir, false);
    po.block_models = vexel_data_file("yosys/block_logic.v");
    // A Verilog side is synthesised with the project's flow into the scratch folder: the proof
    // then compares netlists of the device's cells (the blocks through their logic models), the
    // netlist a retime of that Verilog started from. The original's sources are the command's
    // when it is the command's design.
    auto synthesise = [&](const std::string &design, const char *side, std::string &netlist) {
        if (!synth_is_verilog_name(design))
            return true;
        VEXEL_OPTIONS so = opts;
        so.sources = design == opts.design && !opts.sources.empty() ? opts.sources : std::vector<std::string>{design};
        so.output_dir = (fs::path(scratch) / side).string();
        SYNTH_RESULT synthesised;
        if (!vexel_synthesise(so, synthesised, err))
            return false;
        netlist = synthesised.blif;
        return true;
    };
    if (!original_file.empty())
        po.original_netlist = original_file;
    else if (!synthesise(original, "original", po.original_netlist)) {
        fs::remove_all(scratch, ec);
        if (made_output_dir)
            fs::remove(opts.output_dir, ec); // only when empty
        return false;
    }
    if (!synthesise(revised, "revised", po.revised_netlist)) {
        fs::remove_all(scratch, ec);
        if (made_output_dir)
            fs::remove(opts.output_dir, ec); // only when empty
        return false;
    }
    po.counterexample_file =
        (fs::path(opts.output_dir) / (vexel_compile_name(revised_name.empty() ? revised : revised_name) + ".counterexample.txt")).string();
    // A counterexample of an earlier proof is not this proof's.
    fs::remove(po.counterexample_file, ec);
    if (!opts.quiet)
        po.progress = [&err, &opts](double seconds, const std::string &step) {
            char b[64];
            std::snprintf(b, sizeof b, "%.0f s of at most %.0f s", seconds, opts.prove_timeout);
            err << "vexel: proving: " << b << " (" << step << ")\n" << std::flush;
        };
    std::string error;
    const bool proven = prove_designs(po, result, error);
    fs::remove_all(scratch, ec);
    if (!proven) {
        if (made_output_dir)
            fs::remove(opts.output_dir, ec); // only when empty
        vexel_error(err, error);
        return false;
    }
    return true;
}

int vexel_prove_exit_code(const PROVE_RESULT &result)
{
    switch (result.verdict) {
    case PROVE_VERDICT::EQUIVALENT:
        return VEXEL_PROVE_EQUIVALENT;
    case PROVE_VERDICT::NOT_EQUIVALENT:
        return VEXEL_PROVE_NOT_EQUIVALENT;
    case PROVE_VERDICT::UNDECIDED:
        break;
    }
    return VEXEL_PROVE_UNDECIDED;
}

nlohmann::ordered_json vexel_prove_json(const PROVE_RESULT &r)
{
    nlohmann::ordered_json j;
    j["result"] = prove_verdict_name(r.verdict);
    j["method"] = r.method.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.method);
    j["seconds"] = std::round(r.seconds * 10) / 10;
    j["reset_cycles"] = r.reset_cycles;
    j["compared_from_cycle"] = r.compared_from;
    j["open_power_up_registers"] = r.open_registers;
    // More than one: the proof clocked the registers of these clocks together.
    j["clocks"] = prove_clock_names(r);
    // Each register on its own clock and edge (more than one): "cycle" is a step of the clocks.
    j["clocks_apart"] = r.clocks_apart;
    j["counterexample"] = vexel_json_file(r.counterexample);
    j["output"] = r.output.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.output);
    j["cycle"] = r.cycle < 0 ? nlohmann::json(nullptr) : nlohmann::json(r.cycle);
    j["reason"] = r.reason.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.reason);
    j["claim"] = r.claim.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.claim);
    j["text"] = prove_result_text(r);
    return j;
}

int vexel_cmd_prove(const VEXEL_OPTIONS &opts, std::ostream &out, std::ostream &err)
{
    PROVE_RESULT result;
    if (!vexel_prove(opts, opts.design, opts.revised, opts.reset_cycles, result, err))
        return VEXEL_PROVE_FAILED;
    if (opts.json) {
        nlohmann::ordered_json j;
        j["schema"] = vexel_json_schema_id("prove");
        j["original"] = opts.design;
        j["revised"] = opts.revised;
        j["proof"] = vexel_prove_json(result);
        out << vexel_json_text(j) << "\n";
    } else {
        out << "proof: " << prove_result_text(result) << "\n";
    }
    return vexel_prove_exit_code(result);
}
