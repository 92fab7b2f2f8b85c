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
#include <vector>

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

// Writes a copy of the BLIF file src as dst in which every instance of a black box (a model declared
// `.blackbox`, such as a RAM or DSP block) meets its nets through nets named after the instance and
// the pin ("vexel_bb~MODEL~K~PIN", K counting the instances of MODEL in file order): a buffer from
// the net to each input pin, from each output pin to the net. ABC reads a black box's inputs as
// outputs of the design and its outputs as inputs, named after the nets at its pins; two designs
// that differ only in those nets' names (a register that a retime moved before a RAM input is a
// register of another name) or in outputs one of them leaves open (BLIF writers drop outputs that
// drive nothing) then have the same inputs and outputs for ABC's miter. Every pin of the model is
// connected in the copy: an input left open to a constant 0, an output to a net of its own.
// Instances of one model are matched in the order the files hold them. Returns false when src
// cannot be read or dst not written.
inline bool with_named_black_box_pins(const std::filesystem::path &src, const std::filesystem::path &dst)
{
    std::ifstream in(src);
    if (!in)
        return false;
    std::vector<std::string> lines;
    std::string line, logical;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\\') {
            logical += line.substr(0, line.size() - 1) + " ";
            continue;
        }
        lines.push_back(logical + line);
        logical.clear();
    }
    auto words_of = [](const std::string &text) {
        std::vector<std::string> words;
        std::istringstream ws(text);
        for (std::string w; ws >> w;)
            words.push_back(w);
        return words;
    };
    struct PINS
    {
        std::vector<std::string> ins, outs;
    };
    std::map<std::string, PINS> black_boxes;
    {
        std::string model;
        PINS pins;
        for (const std::string &l : lines) {
            const std::vector<std::string> w = words_of(l);
            if (w.empty())
                continue;
            if (w[0] == ".model" && w.size() > 1) {
                model = w[1];
                pins = PINS();
            } else if (w[0] == ".inputs") {
                pins.ins.insert(pins.ins.end(), w.begin() + 1, w.end());
            } else if (w[0] == ".outputs") {
                pins.outs.insert(pins.outs.end(), w.begin() + 1, w.end());
            } else if (w[0] == ".blackbox" && !model.empty()) {
                black_boxes[model] = pins;
            }
        }
    }
    std::map<std::string, int> instances;
    std::ostringstream out;
    for (const std::string &l : lines) {
        const std::vector<std::string> w = words_of(l);
        if (w.size() < 2 || w[0] != ".subckt" || !black_boxes.count(w[1])) {
            out << l << "\n";
            continue;
        }
        const PINS &pins = black_boxes.at(w[1]);
        std::map<std::string, std::string> actual;
        for (size_t i = 2; i < w.size(); ++i)
            if (const size_t eq = w[i].find('='); eq != std::string::npos)
                actual[w[i].substr(0, eq)] = w[i].substr(eq + 1);
        const std::string prefix = "vexel_bb~" + w[1] + "~" + std::to_string(instances[w[1]]++) + "~";
        std::ostringstream buffers;
        out << ".subckt " << w[1];
        for (const std::string &pin : pins.ins) {
            out << " " << pin << "=" << prefix << pin;
            if (const auto it = actual.find(pin); it != actual.end())
                buffers << ".names " << it->second << " " << prefix << pin << "\n1 1\n";
            else
                buffers << ".names " << prefix << pin << "\n";
        }
        for (const std::string &pin : pins.outs) {
            out << " " << pin << "=" << prefix << pin;
            if (const auto it = actual.find(pin); it != actual.end())
                buffers << ".names " << prefix << pin << " " << it->second << "\n1 1\n";
        }
        out << "\n" << buffers.str();
    }
    std::ofstream o(dst);
    o << out.str();
    return static_cast<bool>(o.flush());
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
