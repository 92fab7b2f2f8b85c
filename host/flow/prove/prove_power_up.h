// The proof for designs whose power-up values are open when the registers of the two sides do not
// pair up by name (a retime moved them): for every power-up state of the revised design there is
// one of the original that gives the same outputs, shown by a witness.
//
// The comparison circuit holds both sides and compares their outputs from its first cycle on. The
// revised design starts in a free state: with no reset cycles its power-up state (every open
// register takes an input of its own in the first cycle, the others their power-up value); with N
// reset cycles the state its logic reaches in N cycles from a free power-up state under free
// inputs (N copies of its logic, one per cycle, each with inputs of its own). Every register of
// the original starts in a state computed from the revised design, the witness, one of these
// candidates for each register:
// - the revised design's register of the same name (a register that stayed), or a revised
//   register on the same data net (a copy of it);
// - the revised design's net of the same name or of its data net's name, when no input of the
//   same cycle reaches that net (a register moved backward across logic, whose value that logic
//   computes from the revised registers);
// - after reset cycles, the revised design's data net in the last reset cycle (a register moved
//   forward across logic, whose value the logic before it computed a cycle earlier), and for a
//   register fed by another (a shift) the other's candidates a cycle earlier;
// - 0.
// Simulation picks among them: the revised design runs from random power-up states, and each
// register takes the first candidate that holds, cycle after cycle, what the original's logic
// computes for the register from the picked state.
// ABC proves that no output pair ever differs, for every value of every input. The witness reads
// only the revised design's state and the inputs of the reset cycles, so a proof says: for every
// power-up state of the revised design and every input in its reset cycles there is a power-up
// state of the original (a state of registers whose power-up values are open) from which it gives
// the revised design's outputs after the reset cycles, under every input. Whatever the witness
// picked, the proof is sound: a wrong witness leaves it unproven, never proves a difference away.
// With reset cycles every register of the original must have an open power-up value (the witness
// gives the whole state); with none, registers whose power-up value is known keep it on both sides.
// Used by the verification flow (prove_flow.cpp) when the plain comparison proved nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

// The words of a BLIF line (split at spaces and tabs).
std::vector<std::string> prove_words_of(const std::string &line);

// One side of a proof as Yosys leaves it: inputs, outputs, plain registers with their power-up
// values, and the rest of the lines (LUTs, BLIF `.names` with their covers).
struct PROVE_NETLIST
{
    std::vector<std::string> inputs, outputs;
    struct LATCH
    {
        std::string d, q;
        char init = '2'; // '0', '1', or '2' for open
        std::string clock; // its edge and clock net as Yosys writes them ("re clk"); empty: none
    };
    std::vector<LATCH> latches;
    std::set<std::string> clocks; // of the latches: "re clk"
    std::vector<std::string> body;
};

// How the witness gave the original's open registers their values.
struct PROVE_WITNESS_COUNTS
{
    int reset_cycles = 0;
    int same_register = 0; // the revised register of the same name
    int data_register = 0; // the revised register on the same data net
    int same_net = 0;      // the revised net of the same name or of the data net's name (logic of revised registers)
    int data_net = 0;      // the revised net of the register's data, a cycle before
    int zero = 0;          // no such net: 0
};

// The comparison circuit (see the head of the file) after reset_cycles reset cycles; empty when
// the construction does not apply (reset cycles and a register of the original whose power-up
// value is known).
std::string prove_witness_blif(const PROVE_NETLIST &original, const PROVE_NETLIST &revised, int reset_cycles,
                               PROVE_WITNESS_COUNTS &counts);

enum class PROVE_WITNESS_ANSWER
{
    PROVEN,
    NOT_PROVEN, // the witness shows nothing (the designs may still be equivalent or differ)
    TIME_LIMIT,
};

// Runs ABC with a script in the proof's folder: false when ABC cannot be started; its log, and
// whether the time limit stopped it.
using PROVE_ABC_RUN =
    std::function<bool(const std::string &script, const std::string &step, std::string &log, bool &timed_out)>;

// Writes the comparison circuit into work and has ABC prove it. False with error when a file
// cannot be written or ABC cannot be started.
bool prove_with_witness(const PROVE_NETLIST &original, const PROVE_NETLIST &revised, int reset_cycles,
                        const std::filesystem::path &work, const PROVE_ABC_RUN &run_abc, PROVE_WITNESS_ANSWER &answer,
                        PROVE_WITNESS_COUNTS &counts, std::string &error);
