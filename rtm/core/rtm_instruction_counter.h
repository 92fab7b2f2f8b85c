// The engine's instruction counter. Phases read it before and after timed work and print the
// difference as "giga-instr"; this engine has no instruction counter of the processor to read,
// so every reading is 0 and every such figure is 0.00.
#pragma once

#include <cstdint>

class RTM_INSTRUCTION_COUNTER
{
public:
    uint64_t read() const { return 0; }
};
