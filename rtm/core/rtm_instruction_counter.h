// The engine's instruction counter. Phases read it before and after timed work and print the
// difference as "giga-instr". A reading is the number of user-mode instructions the calling thread
// has retired, from the processor's counter through the kernel's performance events; each thread
// opens its own counter on its first reading. Where the machine gives no such counter (no
// hardware counter in a virtual machine, or the kernel refuses performance events) every reading
// is 0 and rtm_giga_instr_text says "n/a" in place of a figure.
#pragma once

#include <cstdint>
#include <string>

class RTM_INSTRUCTION_COUNTER
{
public:
    // The calling thread's instructions so far; 0 when the machine cannot count them.
    uint64_t read() const;
    // Whether the machine counts instructions (asked once per process, on the first call).
    static bool available();
    // Why it does not (the system's reason), empty when it does.
    static const std::string &unavailable_reason();
};

// The figure of a "giga-instr" text: the instructions / 1e9 with two decimals, or "n/a" when the
// machine cannot count instructions.
std::string rtm_giga_instr_text(uint64_t instructions);
