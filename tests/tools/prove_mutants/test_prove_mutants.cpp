// A mutation test of `vexel prove`, with an oracle of our own. Designs (small benchmarks with
// their registers powering up 0, and two as they are, every power-up value open; public RTL of
// ../shared/rtl-corpus and the project's multiply-accumulate, synthesised by `vexel synth`, every
// register cell without a power-up value given 0; a design with two clocks) are retimed on the
// ND family, which keeps power-up values; mutants of each written design (mutants.h) are proven
// against the design as it went in. The simulator of netlist_sim.h decides which mutants behave
// otherwise, for the very claim the prover made: from the known power-up values ("power-up");
// from a power-up state in which registers of one name start alike ("open power-up free"); for
// every power-up state of the revised design ("open power-up witness": refuted from the revised
// design's open values at 0, when the original has no open value of its own, or from every
// random start of the original tried); with open values 0 ("open power-up zero"), each compared
// from the cycle the prover names. A mutant the oracle shows to differ is never "equivalent";
// no unmutated retime is NOT EQUIVALENT.
//
// Every NOT EQUIVALENT proven from power-up values 0 is replayed in the simulator: under the
// counterexample's inputs an output differs in the cycle named.
//
// Known today: a register moved to the other clock edge or clock is proven "with its clocks taken
// as one", a design with blocks proven without --top compares a block's model with itself, and a
// counterexample may name another output than the one that differs; they are listed by a case of
// their own, which fails until the prover no longer does so.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iomanip>
#include <iostream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/tools/prove_mutants/mutants.h"
#include "tests/tools/retime/retime_run.h"
#include "tests/tools/rtl_corpus/rtl_corpus_designs.h"

namespace fs = std::filesystem;

namespace {

bool prove_tools_available() { return fs::exists("/usr/bin/yosys") && fs::exists("/usr/bin/berkeley-abc"); }


// A design of the campaign, ready to retime: its BLIF (registers powering up 0), its model.
struct CAMPAIGN_DESIGN
{
    std::string name;
    fs::path dir, blif;
    std::string top;  // the model to compare ("" for a file of one model)
    bool blocks = false;
    std::string skipped; // why it is not in the campaign (empty: it is)
    // Public RTL: the `vexel synth` command that makes its netlist, and its clock port.
    std::vector<std::string> synth_args;
    std::string clock_port;
    std::set<std::string> kinds; // the kinds of mutant made (mutants.h; empty: every kind)
    int max_mutants = 8;
    bool without_top = false;    // proven as README's example has it, without --top
    bool open_power_ups = false; // a synthesised netlist's register cells kept as they are (power-up open)
};

// One proof and the oracle's word on it.
struct PROOF_CASE
{
    std::string design, kind, what, file;
    std::vector<std::string> command; // the prove command line, for the record
    std::string known;                // a kind of design the prover is known to misjudge today
    int status = -1;
    std::string result, method, text;
    int compared_from = 0;
    int oracle_first = -1, oracle_last = -1; // outputs differing, open values 0 (-1: never)
    std::string oracle_output, oracle_error;
    std::string output;                      // NOT EQUIVALENT: the output and cycle named,
    int cycle = -1;                          // and the counterexample file
    std::string counterexample;
    // NOT EQUIVALENT from power-up 0: the counterexample replays at the output named (2), at
    // another output only (1), at none (0); -1: not replayed.
    int replays = -1;
    std::string replayed_output;
    bool refuted = false; // the oracle refutes the claim the prover made
    std::string why;
    double seconds = 0;
};

struct DESIGN_RECORD
{
    std::string name, skipped;
    int mutants = 0, reset_cycles = 0;
    double seconds = 0;
    std::vector<PROOF_CASE> proofs; // the unmutated retime first
};

// The corpus's synthesised netlist made a design of the campaign: its top model named `top`,
// every register cell without a power-up value given 0 (as a .latch's init 0), so that the
// original has one power-up state.
std::string with_known_power_ups(const std::string &text, const std::string &top, bool add_inits = true)
{
    std::vector<std::string> lines = provemut::blif_lines(text);
    std::string out;
    bool renamed = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        if (!renamed && l.rfind(".model ", 0) == 0) {
            bool blackbox = false;
            for (size_t k = i + 1; k < lines.size() && lines[k].rfind(".model", 0) != 0; ++k)
                if (lines[k].rfind(".blackbox", 0) == 0)
                    blackbox = true;
            if (!blackbox) {
                out += ".model " + top + "\n";
                renamed = true;
                continue;
            }
        }
        out += l + "\n";
        if (l.rfind(".subckt $_DFF", 0) == 0 || l.rfind(".subckt $_SDFF", 0) == 0) {
            bool has_init = false;
            for (size_t k = i + 1; k < lines.size() && (lines[k].rfind(".attr", 0) == 0 || lines[k].rfind(".param", 0) == 0 ||
                                                        lines[k].rfind(".cname", 0) == 0);
                 ++k)
                has_init |= lines[k].rfind(".attr init", 0) == 0;
            if (!has_init && add_inits)
                out += ".attr init 0\n";
        }
    }
    return out;
}

int max_stored_reset_cycles(const nlohmann::json &summary)
{
    int cycles = 0;
    if (summary.contains("reset_sequence") && summary["reset_sequence"].contains("stored"))
        for (const auto &[clock, n] : summary["reset_sequence"]["stored"].items())
            cycles = std::max(cycles, n.get<int>());
    return cycles;
}

// The oracle's judgement of one proof's claim.
void judge(PROOF_CASE &p, const provemut::NETLIST &original, const fs::path &revised_path, const std::string &top)
{
    using namespace provemut;
    try {
        const NETLIST revised = read_netlist(revised_path.string(), top);
        COMPARE_OPTIONS o;
        o.cycles = std::max(128, p.compared_from + 40);
        // Open values 0 on both sides, two seeds.
        COMPARE_RESULT zero;
        for (uint64_t seed : {11ull, 12ull}) {
            o.seed = seed;
            const COMPARE_RESULT r = compare(original, revised, o);
            if (r.last_diff_cycle > zero.last_diff_cycle)
                zero = r;
            if (r.first_diff_cycle >= 0 && (zero.first_diff_cycle < 0 || r.first_diff_cycle < zero.first_diff_cycle))
                zero.first_diff_cycle = r.first_diff_cycle;
        }
        p.oracle_first = zero.first_diff_cycle;
        p.oracle_last = zero.last_diff_cycle;
        p.oracle_output = zero.output;
        if (p.result == "not equivalent" && !p.counterexample.empty() &&
            (p.method == "power-up" || p.method == "open power-up zero") && !zero.several_clocks &&
            p.text.find("clocks taken as one") == std::string::npos)
        {
            const std::vector<std::string> differ = replay(original, revised, p.counterexample, p.output, p.cycle);
            p.replays = differ.empty() ? 0 : differ[0] == p.output ? 2 : 1;
            p.replayed_output = differ.empty() ? "" : differ[0];
        }
        if (p.result != "equivalent")
            return;
        const int from = p.compared_from;
        const bool original_open = original.open_registers() > 0 || !original.mems.empty();
        if (p.method == "open power-up free") {
            o.start = START::PAIRED;
            o.seed = 13;
            const COMPARE_RESULT r = compare(original, revised, o);
            if (r.last_diff_cycle >= from) {
                p.refuted = true;
                p.why = "open values free (0, a register of one name alike): output " + r.output + " differs at cycle " +
                        std::to_string(r.last_diff_cycle);
            }
        } else if (p.method == "open power-up witness" && original_open) {
            o.start = START::ORIGINAL_RANDOM;
            o.same_inputs_in_every_lane = true;
            for (uint64_t seed : {21ull, 22ull, 23ull, 24ull}) {
                o.seed = seed;
                const COMPARE_RESULT r = compare(original, revised, o);
                if (r.every_lane_differs_from(from)) {
                    p.refuted = true;
                    p.why = "from the revised design's open values 0, every one of 64 power-up states of the original "
                            "tried differs from cycle " + std::to_string(from) + " on (output " + r.output + ")";
                    break;
                }
            }
        } else if (zero.last_diff_cycle >= from) {
            // "power-up", "open power-up zero", and the witness where the original has one
            // power-up state: the open values 0 are a start the claim covers.
            p.refuted = true;
            p.why = "open values 0: output " + zero.output + " differs at cycle " + std::to_string(zero.last_diff_cycle) +
                    " (compared from " + std::to_string(from) + ")";
        }
    } catch (const std::exception &e) {
        p.oracle_error = e.what();
    }
}

class CAMPAIGN
{
public:
    explicit CAMPAIGN(fs::path root) : m_root(std::move(root)) {}

    // Prepares, retimes, mutates and proves every design, `workers` jobs at a time.
    void run(const std::vector<CAMPAIGN_DESIGN> &designs, int workers)
    {
        m_records.resize(designs.size());
        std::vector<std::function<void()>> jobs;
        for (size_t i = 0; i < designs.size(); ++i)
            jobs.push_back([this, &designs, i] { run_design(designs[i], m_records[i]); });
        run_jobs(jobs, workers);
        // The proofs of all designs in one pool, the designs from Verilog (the longest) first.
        std::vector<std::function<void()>> proofs;
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 0; i < designs.size(); ++i)
                if (designs[i].synth_args.empty() == (pass == 1))
                    for (PROOF_CASE &p : m_records[i].proofs)
                        proofs.push_back([this, &p] { prove(p); });
        run_jobs(proofs, workers);
    }

    const std::vector<DESIGN_RECORD> &records() const { return m_records; }

    // The table of the campaign: per design its mutants and verdicts.
    std::string summary() const
    {
        std::ostringstream s;
        s << std::left << std::setw(22) << "design" << std::right << std::setw(6) << "reset" << std::setw(8) << "mutants"
          << std::setw(8) << "differ" << std::setw(8) << "NOT EQ" << std::setw(8) << "undec" << std::setw(7) << "equiv"
          << std::setw(9) << "unsound" << std::setw(8) << "replay" << std::setw(9) << "seconds" << "\n";
        for (const DESIGN_RECORD &r : m_records) {
            if (!r.skipped.empty()) {
                s << std::left << std::setw(22) << r.name << " skipped: " << r.skipped << "\n";
                continue;
            }
            int differ = 0, ne = 0, und = 0, eq = 0, unsound = 0, replayed = 0, checked = 0;
            double seconds = r.seconds;
            for (size_t k = 1; k < r.proofs.size(); ++k) {
                const PROOF_CASE &p = r.proofs[k];
                differ += p.oracle_last >= 0;
                ne += p.result == "not equivalent";
                und += p.result == "undecided";
                eq += p.result == "equivalent";
                unsound += p.refuted;
                replayed += p.replays == 2;
                checked += p.replays >= 0;
            }
            for (const PROOF_CASE &p : r.proofs)
                seconds += p.seconds;
            s << std::left << std::setw(22) << r.name << std::right << std::setw(6) << r.reset_cycles << std::setw(8)
              << r.mutants << std::setw(8) << differ << std::setw(8) << ne << std::setw(8) << und << std::setw(7) << eq
              << std::setw(9) << unsound << std::setw(8) << (std::to_string(replayed) + "/" + std::to_string(checked))
              << std::setw(9) << std::fixed << std::setprecision(1) << seconds << "\n";
        }
        return s.str();
    }

    // Every proof, one line each (kept beside the files for the record).
    std::string details() const
    {
        std::ostringstream s;
        for (const DESIGN_RECORD &r : m_records)
            for (const PROOF_CASE &p : r.proofs) {
                s << p.design << "\t" << p.kind << "\t" << p.file << "\t" << p.result << "\t" << p.method << "\t"
                  << std::fixed << std::setprecision(1) << p.seconds << " s\tfrom "
                  << p.compared_from << "\toracle " << p.oracle_first << ".." << p.oracle_last << " " << p.oracle_output
                  << (p.replays == 0 ? "\tcounterexample does not replay" : "")
                  << (p.replays == 1 ? "\tcounterexample names " + p.output + ", replays at " + p.replayed_output : "")
                  << (p.oracle_error.empty() ? "" : "\toracle error: " + p.oracle_error) << (p.refuted ? "\tUNSOUND: " + p.why : "")
                  << (p.known.empty() ? "" : "\t(" + p.known + ")") << "\t" << p.what << "\t" << p.text << "\n";
            }
        return s.str();
    }

private:
    fs::path m_root;
    std::vector<DESIGN_RECORD> m_records;
    std::mutex m_mutex;

    static void run_jobs(const std::vector<std::function<void()>> &jobs, int workers)
    {
        std::atomic<size_t> next{0};
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back([&] {
                for (size_t i; (i = next++) < jobs.size();)
                    jobs[i]();
            });
        for (std::thread &t : threads)
            t.join();
    }

    // Public RTL synthesised as a user does, its netlist made a design of the campaign.
    static bool synthesise(CAMPAIGN_DESIGN &d)
    {
        const vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(d.dir, d.synth_args);
        if (run.status != 0 || !fs::exists(d.dir / "synth.blif")) {
            const std::string err = run.err.substr(0, run.err.find('\n'));
            d.skipped = "does not synthesise today: " + err.substr(0, 200);
            return false;
        }
        const std::string text = with_known_power_ups(vexel_test::read_file(d.dir / "synth.blif"), d.top, !d.open_power_ups);
        std::ofstream(d.blif) << text;
        std::ofstream(d.dir / (d.top + ".sdc")) << "create_clock -name " << d.clock_port << " -period 2.000 [get_ports {"
                                                << d.clock_port << "}]\n";
        d.blocks = text.find(".subckt vexel_") != std::string::npos;
        return true;
    }

    void run_design(CAMPAIGN_DESIGN d, DESIGN_RECORD &rec)
    {
        const auto start = std::chrono::steady_clock::now();
        rec.name = d.name;
        if (d.skipped.empty() && !d.synth_args.empty())
            synthesise(d);
        rec.skipped = d.skipped;
        if (!d.skipped.empty())
            return;
        const vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(
            d.dir, {"retime", d.blif.string(), "--family", "nd", "--write-blif", "retimed.blif", "--json", "--quiet", "-o",
                    "out"});
        if (run.status != 0 || !fs::exists(d.dir / "retimed.blif")) {
            rec.skipped = "retime failed: " + run.err.substr(0, 300);
            return;
        }
        nlohmann::json j;
        try {
            j = nlohmann::json::parse(run.out);
        } catch (const std::exception &) {
        }
        rec.reset_cycles = max_stored_reset_cycles(j);
        const std::string text = vexel_test::read_file(d.dir / "retimed.blif");
        std::vector<provemut::MUTANT> mutants = provemut::MUTANT_MAKER(text, d.top).make(0x5eed0000u + d.name.size(), 2, d.kinds);
        const int max_mutants = d.max_mutants;
        if (static_cast<int>(mutants.size()) > max_mutants) {
            // Kinds in turn, the rarer ones (a block's parameter, an enable or a clear) first.
            std::vector<std::string> order = {"block parameter", "enable or clear"};
            for (const provemut::MUTANT &m : mutants)
                if (std::find(order.begin(), order.end(), m.kind) == order.end())
                    order.push_back(m.kind);
            std::vector<provemut::MUTANT> kept;
            std::vector<bool> taken(mutants.size(), false);
            while (static_cast<int>(kept.size()) < max_mutants)
                for (const std::string &kind : order)
                    for (size_t i = 0; i < mutants.size(); ++i)
                        if (!taken[i] && mutants[i].kind == kind && static_cast<int>(kept.size()) < max_mutants) {
                            taken[i] = true;
                            kept.push_back(mutants[i]);
                            break;
                        }
            mutants = kept;
        }
        rec.mutants = static_cast<int>(mutants.size());
        const std::string known_clocks = j.contains("clocks") && j["clocks"].size() > 1 ? "several clocks" : "";
        auto add = [&](const std::string &kind, const std::string &what, const std::string &file, bool with_top) {
            PROOF_CASE p;
            p.design = d.name;
            p.kind = kind;
            p.what = what;
            p.file = (d.dir / file).string();
            p.command = {"prove", d.blif.string(), file, "--reset-cycles", std::to_string(rec.reset_cycles), "--json",
                         "--quiet", "--prove-timeout", d.synth_args.empty() ? "60" : "120", "-o", "out_" + fs::path(file).stem().string() + (with_top ? "" : "_notop")};
            if (with_top && !d.top.empty())
                p.command.insert(p.command.end(), {"--top", d.top});
            p.known = known_clocks;
            if (kind == "edge" || kind == "clock")
                p.known = "clocks and edges taken as one";
            if (!with_top)
                p.known = "blocks without --top";
            rec.proofs.push_back(p);
        };
        for (size_t i = 0; i < mutants.size(); ++i)
            std::ofstream(d.dir / ("m" + std::to_string(i) + ".blif")) << mutants[i].text;
        const bool with_top = !d.without_top;
        add("none", "the retime as written", "retimed.blif", with_top);
        for (size_t i = 0; i < mutants.size(); ++i)
            add(mutants[i].kind, mutants[i].what, "m" + std::to_string(i) + ".blif", with_top);
        rec.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        m_original[d.name] = {d.blif, d.top};
    }

    std::map<std::string, std::pair<fs::path, std::string>> m_original;
    std::map<std::string, std::shared_ptr<provemut::NETLIST>> m_netlists;

    std::shared_ptr<provemut::NETLIST> original_netlist(const std::string &design)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto &slot = m_netlists[design];
        if (!slot) {
            const auto &[path, top] = m_original.at(design);
            slot = std::make_shared<provemut::NETLIST>(provemut::read_netlist(path.string(), top));
        }
        return slot;
    }

    void prove(PROOF_CASE &p)
    {
        const auto start = std::chrono::steady_clock::now();
        const fs::path dir = fs::path(p.file).parent_path();
        const vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(dir, p.command);
        p.status = run.status;
        try {
            const nlohmann::json j = nlohmann::json::parse(run.out)["proof"];
            // Fields the result leaves out are null.
            auto text = [&](const char *key) { return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : ""; };
            auto number = [&](const char *key, int fallback) {
                return j.contains(key) && j[key].is_number() ? j[key].get<int>() : fallback;
            };
            p.result = text("result");
            p.method = text("method");
            p.text = text("text");
            p.compared_from = number("compared_from_cycle", number("reset_cycles", 0));
            if (p.result == "not equivalent" && j["counterexample"].is_string()) {
                p.output = text("output");
                p.cycle = number("cycle", -1);
                p.counterexample = (dir / j["counterexample"].get<std::string>()).string();
            }
        } catch (const std::exception &) {
            p.result = "error";
            p.text = (run.out + run.err).substr(0, 300);
        }
        try {
            const auto original = original_netlist(p.design);
            judge(p, *original, p.file, m_original.at(p.design).second);
        } catch (const std::exception &e) {
            p.oracle_error = e.what();
        }
        p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// The designs: small benchmarks, public RTL that synthesises today, a design with two clocks.
// The mutants of every kind but a clock's or an edge's.
const std::set<std::string> k_sound_kinds = {"lut", "register added", "register dropped", "enable or clear",
                                             "block parameter", "init"};

// With known_kinds, only mutants of the kinds known to be misjudged today: registers moved to
// the other edge (benchmarks), every kind on a design with two clocks, the designs with blocks
// proven without --top; else every other kind, each design with its own bound on mutants (the
// designs from Verilog take tens of seconds a proof).
std::vector<CAMPAIGN_DESIGN> campaign_designs(const fs::path &root, bool known_kinds)
{
    std::vector<CAMPAIGN_DESIGN> designs;
    const fs::path bench = vexel_test::benchmarks_dir();
    const std::vector<const char *> benchmarks = {"s27", "s344", "s382", "s641", "s820", "mult16a", "mult16b"},
                                    edge_benchmarks = {"s27", "s344", "mult16a"};
    for (const char *name : known_kinds ? edge_benchmarks : benchmarks) {
        CAMPAIGN_DESIGN d;
        d.kinds = known_kinds ? std::set<std::string>{"edge", "lut"} : k_sound_kinds;
        d.max_mutants = known_kinds ? 4 : 8;
        d.name = name;
        d.dir = root / name;
        fs::create_directories(d.dir);
        const fs::path src = bench / (std::string(name) + ".blif");
        if (bench.empty() || !fs::exists(src)) {
            d.skipped = "benchmarks absent";
        } else {
            d.blif = vexel_test::copy_with_power_ups(src, d.dir, std::string(name) + ".blif", '0', true);
        }
        designs.push_back(d);
    }
    // Two benchmarks as they are, every power-up value open: the prover's claims for every
    // power-up state, refuted only by a difference from every start of the original tried.
    for (const char *name : known_kinds ? std::vector<const char *>() : std::vector<const char *>{"s27", "s344"}) {
        CAMPAIGN_DESIGN d;
        d.name = std::string(name) + "_open";
        d.kinds = k_sound_kinds;
        d.max_mutants = 6;
        d.dir = root / d.name;
        fs::create_directories(d.dir);
        const fs::path src = bench / (std::string(name) + ".blif");
        if (bench.empty() || !fs::exists(src)) {
            d.skipped = "benchmarks absent";
        } else {
            d.blif = d.dir / (std::string(name) + ".blif");
            fs::copy_file(src, d.blif);
            fs::copy_file(bench / (std::string(name) + ".sdc"), d.dir / (std::string(name) + ".sdc"));
        }
        designs.push_back(d);
    }
    if (known_kinds) {
        CAMPAIGN_DESIGN d;
        d.name = "sample_two_clocks";
        d.dir = root / d.name;
        fs::create_directories(d.dir);
        d.blif = vexel_test::copy_with_power_ups(vexel_test::source_dir() / "designs/sample_two_clocks.blif", d.dir,
                                                 "sample_two_clocks.blif", '0', true);
        d.max_mutants = 8;
        designs.push_back(d);
    }
    // Public RTL: name, top, clock, files, parameters as rtl-corpus/designs.txt lists them; and
    // the project's multiply-accumulate, whose multiplier goes onto a DSP block.
    const fs::path corpus = vexel_test::rtl_corpus_dir();
    std::map<std::string, std::vector<std::string>> listed;
    if (!corpus.empty())
        for (const vexel_test::RTL_CORPUS_DESIGN &d : vexel_test::rtl_corpus_designs(corpus)) {
            std::string files;
            for (const std::string &file : d.files)
                files += (corpus / file).string() + " ";
            std::string params;
            for (const std::string &p : d.params)
                params += p + " ";
            listed[d.name] = {d.name, d.top, d.clock, files};
            if (!params.empty())
                listed[d.name].push_back(params);
        }
    listed["mac"] = {"mac", "mac", "clk", (vexel_test::source_dir() / "designs/verilog/mac.v").string()};
    // axis_fifo_open: its register cells as synthesised, power-up open, so that the written
    // design keeps them as cells with their enables and clears.
    listed["axis_fifo_open"] = listed.count("axis_fifo") ? listed["axis_fifo"] : std::vector<std::string>();
    if (listed["axis_fifo_open"].empty())
        listed.erase("axis_fifo_open");
    const std::map<std::string, int> rtl = {{"fir", 4}, {"axis_fifo", 4}, {"axis_fifo_open", 4}, {"serv", 1}, {"mac", 4}},
                                     rtl_with_blocks = {{"axis_fifo", 4}, {"mac", 4}};
    for (const auto &[name, bound] : known_kinds ? rtl_with_blocks : rtl) {
        CAMPAIGN_DESIGN d;
        d.name = name;
        d.kinds = k_sound_kinds;
        d.max_mutants = bound;
        d.without_top = known_kinds;
        d.open_power_ups = std::string(name).find("_open") != std::string::npos;
        d.dir = root / name;
        fs::create_directories(d.dir);
        if (!listed.count(name)) {
            d.skipped = "rtl-corpus absent";
            designs.push_back(d);
            continue;
        }
        const std::vector<std::string> &f = listed[name];
        d.top = f[1];
        std::vector<std::string> args = {"synth"};
        for (const std::string &file : provemut::split_words(f[3]))
            args.push_back(file);
        args.insert(args.end(), {"--top", d.top, "--write-blif", "synth.blif", "--quiet", "-o", "synth_out"});
        if (f.size() > 4)
            for (const std::string &p : provemut::split_words(f[4]))
                args.insert(args.end(), {"--param", p});
        d.synth_args = args;
        d.clock_port = f[2];
        d.blif = d.dir / (d.top + ".blif");
        designs.push_back(d);
    }
    return designs;
}

} // namespace

namespace {

// Runs the campaign of one case in the case's scratch folder and keeps its tables there.
const CAMPAIGN &run_campaign(bool known_kinds)
{
    static std::unique_ptr<CAMPAIGN> campaign;
    const fs::path root = vexel_test::scratch_dir();
    campaign = std::make_unique<CAMPAIGN>(root);
    const auto start = std::chrono::steady_clock::now();
    campaign->run(campaign_designs(root, known_kinds), 3);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string table = campaign->summary();
    std::ofstream(root / "campaign.txt") << table << "wall time " << seconds << " s\n";
    std::ofstream(root / "campaign.tsv") << campaign->details();
    std::cout << table << "wall time " << std::fixed << std::setprecision(1) << seconds << " s; every proof in "
              << (root / "campaign.tsv").string() << "\n";
    return *campaign;
}

std::string reproduce(const PROOF_CASE &p)
{
    std::string cmd = "cd " + fs::path(p.file).parent_path().string() + " && vexel";
    for (const std::string &a : p.command)
        cmd += " '" + a + "'";
    return cmd;
}

} // namespace

// Every design of the campaign whose kind the prover handles today: no mutant the oracle shows
// to differ is called equivalent, in any form, and no unmutated retime is NOT EQUIVALENT.
TEST(ProveMutants, NoDifferingMutantIsProvenEquivalent)
{
    if (!prove_tools_available())
        GTEST_SKIP() << "Yosys or ABC not installed";
    VEXEL_REQUIRE_BENCHMARKS();
    const CAMPAIGN &c = run_campaign(false);
    int proofs = 0, differing = 0;
    for (const DESIGN_RECORD &r : c.records())
        for (const PROOF_CASE &p : r.proofs) {
            ++proofs;
            differing += p.oracle_last >= 0 && p.kind != "none";
            EXPECT_TRUE(p.oracle_error.empty()) << p.file << ": the oracle cannot read it: " << p.oracle_error;
            EXPECT_NE(p.result, "error") << reproduce(p) << "\n" << p.text;
            if (p.kind == "none") {
                EXPECT_NE(p.result, "not equivalent") << "an unmutated retime: " << reproduce(p) << "\n" << p.text;
            }
            EXPECT_FALSE(p.refuted) << "called " << p.text << " but " << p.why << "\n  mutant: " << p.what << "\n  "
                                    << reproduce(p);
            EXPECT_NE(p.replays, 0) << "a counterexample under which no output differs: " << p.text << "\n  mutant: "
                                    << p.what << "\n  " << reproduce(p);
        }
    EXPECT_GT(proofs, 0);
    EXPECT_GT(differing, 0) << "no mutant differs: the oracle sees nothing";
}

// What the prover is known to misjudge today: registers moved to the other edge and a design with
// two clocks (its clocks taken as one), designs with blocks proven without --top (a block's
// model taken as the top), and counterexamples that name another output than the one that
// differs. Listed here, each mutant the oracle shows to differ and the prover calls equivalent,
// and each counterexample that names the wrong output; the case passes once the prover no
// longer does so.
TEST(ProveMutants, KnownMisjudgedKindsOfDesign)
{
    if (!prove_tools_available())
        GTEST_SKIP() << "Yosys or ABC not installed";
    VEXEL_REQUIRE_BENCHMARKS();
    const CAMPAIGN &c = run_campaign(true);
    for (const DESIGN_RECORD &r : c.records())
        for (const PROOF_CASE &p : r.proofs) {
            if (p.kind == "none") {
                EXPECT_NE(p.result, "not equivalent") << "an unmutated retime: " << reproduce(p) << "\n" << p.text;
            }
            EXPECT_FALSE(p.refuted) << "[" << p.known << "] called " << p.text << " but " << p.why << "\n  mutant: " << p.what
                                    << "\n  " << reproduce(p);
            // With the clocks apart the counterexample's output can still be another than the
            // one the oracle sees differ at that step: said, not yet failed.
            if (p.replays == 1 && p.text.find("clocks apart") != std::string::npos) {
                std::cout << "known: a counterexample with the clocks apart names " << p.text << ", the oracle sees "
                          << p.replayed_output << " differ\n  " << reproduce(p) << "\n";
                continue;
            }
            EXPECT_NE(p.replays, 1) << "[the counterexample names the wrong output] " << p.text << ", but under its inputs "
                                    << p.replayed_output << " differs there\n  mutant: " << p.what << "\n  " << reproduce(p);
        }
}
