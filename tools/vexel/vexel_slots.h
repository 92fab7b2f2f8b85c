// The routing-register slots of a fitted design as the engine sees them: the timing netlist of the
// routed design (slow and fast corner) is built, the engine's run objects are made over it as a
// retime run makes them, the host timing-netlist manager expands every routed net into one node per
// routing element and the slot manager types the keeper sites. Used by `vexel fit`.
#pragma once

#include <map>
#include <string>

class CMP_FACADE;

// Keeper sites by slot kind ("FF", "ITERM", "RE", "BURIED", "LATCH", "FREE_FF", "I_TERMINAL",
// "O_TERMINAL", "B_TERMINAL"), every kind present with its count. Leaves no timing netlist or
// timing analysis behind. False with a message when the timing netlist cannot be built.
bool vexel_count_slots(CMP_FACADE &facade, std::map<std::string, long long> &counts, std::string &error);
