// The kinds of a critical chain: what limits a super clock transfer when its constraints form a
// negative cycle. The negative-cycle analyzer decides the kind of a cycle; the critical-chain
// reports name it and choose their advice by it.
#pragma once

#include <string>

class RTM_CHAIN
{
public:
    enum TYPE : int
    {
        NONE_TYPE = 0,             // "None": no limiting chain (an empty cycle)
        INSUFFICIENT_REGISTERS = 1, // "Insufficient Registers"
        SHORT_LONG_TYPE = 2,       // "Short Path/Long Path"
        DEPENDENCY_LOOP_TYPE = 3,  // "Retiming Dependency Loop"
        RTL_LOOP_TYPE = 4,         // "RTL Loop"
        PATH_LIMIT_TYPE = 5,       // "Path Limit"
        NOT_ANALYZED = 6,          // the analyzer's value before its first cycle (no report name)
    };
};

// The report name of a chain type; a type outside 0-5 is the internal error "I don't know NC type
// %d".
std::string rtm_chain_type_name(int nc_type);
