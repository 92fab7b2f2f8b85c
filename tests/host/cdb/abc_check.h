// Equivalence checks of two BLIF files with ABC (berkeley-abc), for the tests of the design
// database and the BLIF import/export. Tests skip when ABC is not installed.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"

namespace vexel_test {

inline const char *abc_program() { return "/usr/bin/berkeley-abc"; }
inline bool abc_available() { return std::filesystem::exists(abc_program()); }

// Runs one ABC command ("cec", "dsec -r", ...) on the two files and returns ABC's output.
// The file names come from the test itself (scratch folders and benchmark paths).
inline std::string abc_run(const std::string &command, const std::filesystem::path &a, const std::filesystem::path &b)
{
    std::string cmd = abc_program();
    cmd += " -c \"";
    cmd += command;
    cmd += " ";
    cmd += a.string();
    cmd += " ";
    cmd += b.string();
    cmd += "\"";
    return run_command(cmd);
}

// Runs an ABC script (commands separated by ";", file names from the test itself) and returns
// ABC's output.
inline std::string abc_run_script(const std::string &script)
{
    // Appended piece by piece: GCC 12 warns (falsely) on the chain of temporaries.
    std::string cmd = abc_program();
    cmd.append(" -c \"").append(script).append("\"");
    return run_command(cmd);
}

inline bool abc_says_equivalent(const std::string &out) { return out.find("Networks are equivalent") != std::string::npos; }

// The registers of a BLIF file: output net -> initial value (the .latch line's last field).
inline std::map<std::string, std::string> abc_registers_of(const std::filesystem::path &blif)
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

// The second form of abc_prove_sequential (below): the two designs' miter reduced by signal
// correspondence, then proven. ABC's output; when it proves the designs equivalent, it says so as
// abc_says_equivalent reads it.
inline std::string abc_prove_by_signal_correspondence(const std::filesystem::path &a, const std::filesystem::path &b)
{
    const std::string out = abc_run_script("miter " + a.string() + " " + b.string() +
                                           "; zero; strash; &get -n; &scorr; &put; dprove -r -b");
    if (!abc_says_equivalent(out) && out.find("The network has no latches") != std::string::npos &&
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
inline std::string abc_prove_sequential(const std::filesystem::path &a, const std::filesystem::path &b)
{
    if (abc_registers_of(a) == abc_registers_of(b)) {
        const std::string cec = abc_run("cec", a, b);
        if (abc_says_equivalent(cec))
            return cec;
    }
    const std::string reduced = abc_prove_by_signal_correspondence(a, b);
    if (abc_says_equivalent(reduced))
        return reduced;
    const std::string no_forward = abc_run("dsec -r", a, b);
    if (abc_says_equivalent(no_forward) || no_forward.find("NOT EQUIVALENT") != std::string::npos)
        return no_forward;
    return no_forward + abc_run("dsec", a, b);
}

} // namespace vexel_test

#define VEXEL_REQUIRE_ABC()                                                                    \
    do {                                                                                       \
        if (!vexel_test::abc_available())                                                      \
            GTEST_SKIP() << "berkeley-abc not installed";                                      \
    } while (0)
