// Sequential equivalence proofs of two BLIF designs with ABC (berkeley-abc), shared by the tests
// (abc_check.h) and the scale bench. No test framework here: the caller passes how a shell
// command runs (what it printed, stderr included), so the bench can bound each ABC call in time.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace vexel_abc {

inline const char *program() { return "/usr/bin/berkeley-abc"; }

// Runs a shell command and returns what it printed.
using RUNNER = std::function<std::string(const std::string &)>;

// Runs an ABC script (commands separated by ";", file names from the caller itself) and returns
// ABC's output.
inline std::string run_script(const RUNNER &run, const std::string &script)
{
    // Appended piece by piece: GCC 12 warns (falsely) on the chain of temporaries.
    std::string cmd = program();
    cmd.append(" -c \"").append(script).append("\"");
    return run(cmd);
}

// Runs one ABC command ("cec", "dsec -r", ...) on the two files and returns ABC's output.
inline std::string run_on(const RUNNER &run, const std::string &command, const std::filesystem::path &a,
                          const std::filesystem::path &b)
{
    return run_script(run, command + " " + a.string() + " " + b.string());
}

inline bool says_equivalent(const std::string &out) { return out.find("Networks are equivalent") != std::string::npos; }

// The registers of a BLIF file: output net -> initial value (the .latch line's last field).
inline std::map<std::string, std::string> registers_of(const std::filesystem::path &blif)
{
    std::map<std::string, std::string> regs;
    std::ifstream in(blif);
    std::string line, logical;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\\') { // continued on the next line
            logical += line.substr(0, line.size() - 1) + " ";
            continue;
        }
        logical += line;
        std::istringstream words(logical);
        std::string kw, input, output, last, w;
        if (words >> kw >> input >> output && kw == ".latch") {
            last = output;
            while (words >> w)
                last = w;
            regs[output] = last == output ? "3" : last; // no initial value: unknown
        }
        logical.clear();
    }
    return regs;
}

// The second form of prove_sequential (below): the two designs' miter reduced by signal
// correspondence, then proven. ABC's output; when it proves the designs equivalent, it says so as
// says_equivalent reads it.
inline std::string prove_by_signal_correspondence(const RUNNER &run, const std::filesystem::path &a,
                                                  const std::filesystem::path &b)
{
    const std::string out =
        run_script(run, "miter " + a.string() + " " + b.string() + "; zero; strash; &get -n; &scorr; &put; dprove -r -b");
    if (!says_equivalent(out) && out.find("The network has no latches") != std::string::npos &&
        out.find("UNSATISFIABLE") != std::string::npos)
        return out + "Networks are equivalent (the miter reduced by signal correspondence keeps no register, "
                     "and its output is never 1).\n";
    return out;
}

// Proves two BLIF designs sequentially equivalent from reset with ABC and returns what ABC printed
// for the form that decided (or for every form tried, when none did). ABC's verdicts read as ever:
// "Networks are equivalent" is a proof, "NOT EQUIVALENT" a counterexample, "UNDECIDED" neither.
// - When both designs have the same registers by name with the same initial values (a retime that
//   moved none, or no registers at all), `cec` (registers matched by name) proving every output and next-state function
//   equal proves the sequential claim; its other answers decide nothing and are dropped.
// - Then the sequential miter of the two, its registers made to power up low as dsec reads them
//   (`zero`: open power-up values read as 0, a register powering up high inverted), reduced by
//   signal correspondence (`&scorr`, an inductive proof from that state) and proven by `dprove`
//   without forward retiming or bounded model checking first. On s38417 it decides in 6 s where
//   `dsec -r` spends half a minute on the correspondence of the registers alone. Only a proof
//   counts here: "Networks are equivalent", or, once no register is left, the miter's output
//   proven never 1 (dprove's combinational check answers "UNSATISFIABLE"); any other answer
//   leaves the question to the forms below.
// - Then `dsec -r`: dsec without retiming the miter forward first. On a retimed design whose
//   registers mostly stay in place, the forward retiming loses their correspondence and leaves
//   a large design undecided where this form decides within seconds.
// - Then plain `dsec`, as before, when the other forms left the question open.
inline std::string prove_sequential(const RUNNER &run, const std::filesystem::path &a, const std::filesystem::path &b)
{
    if (registers_of(a) == registers_of(b)) {
        const std::string cec = run_on(run, "cec", a, b);
        if (says_equivalent(cec))
            return cec;
    }
    const std::string reduced = prove_by_signal_correspondence(run, a, b);
    if (says_equivalent(reduced))
        return reduced;
    const std::string no_forward = run_on(run, "dsec -r", a, b);
    if (says_equivalent(no_forward) || no_forward.find("NOT EQUIVALENT") != std::string::npos)
        return no_forward;
    return no_forward + run_on(run, "dsec", a, b);
}

} // namespace vexel_abc
