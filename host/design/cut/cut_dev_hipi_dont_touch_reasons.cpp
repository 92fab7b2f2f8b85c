// Don't-touch reason sets and their texts.
#include "host/design/cut/cut_dev_hipi_dont_touch_reasons.h"

namespace {
// Entry N is the text of bit N, so inserting or moving an entry renames every reason after it. A
// new reason goes at the end, together with a higher NUM_REASONS and within the 64 bits of the
// set. More texts than NUM_REASONS do not compile, but fewer leave null pointers at the end, which
// get_string would append to a std::string. The texts are not unique: 12 and 22 both read "Latch",
// and 18 and 21, 25 and 26, and 27 and 28 are pairs too, so a printed text does not always lead
// back to one reason number.
const char *const k_reason_texts[CUT_DEV_HIPI_DONT_TOUCH_REASONS::NUM_REASONS] = {
    "Part of a combinational loop",                                   // 0
    "User don't touch assignment",                                    // 1
    "User preserve assignment",                                       // 2
    "Don't touch assignment",                                         // 3
    "Virtual I/O pin",                                                // 4
    "Register directly drives I/O",                                   // 5
    "Drives a clock port on another block",                           // 6
    "Drives another clock domain",                                    // 7
    "Partition boundary (input)",                                     // 8
    "Partition boundary (output)",                                    // 9
    "Partition boundary (bidirectional)",                             // 10
    "Partition boundary (preserved)",                                 // 11
    "Latch",                                                          // 12
    "Drives an asynchronous signal",                                  // 13
    "Block modified by an ECO operation",                             // 14
    "Part of a synchronization chain",                                // 15
    "Part of a timing assignment",                                    // 16
    "Assignment ALLOW_REGISTER_RETIMING=OFF",                         // 17
    "In a block that cannot be retimed",                              // 18
    "In a dual-clock RAM",                                            // 19
    "In a RAM or DSP block that cannot be retimed",                   // 20
    "In a block that cannot be retimed",                              // 21
    "Latch",                                                          // 22
    "I/O pin",                                                        // 23
    "Clock source",                                                   // 24
    "Path end-point with multiple timing requirements",               // 25
    "Path end-point with multiple timing requirements",               // 26
    "Node with multiple timing requirements",                         // 27
    "Node with multiple timing requirements",                         // 28
    "Path end-point of a cross-clock transfer",                       // 29
    "Node on a cross-clock transfer",                                 // 30
    "Path end-point of multiple clock transfers",                     // 31
    "Node on multiple clock transfers",                               // 32
    "Failed the emitter-accepter search",                             // 33
    "Cannot be retimed across its inputs or outputs",                 // 34
    "Driven by multiple independent clock domains",                   // 35
    "Driven by a locally routed clock",                               // 36
    "Connected to a register with a locally routed clock",            // 37
    "Driven by an inverted clock",                                    // 38
    "Clocked on an input other than the clock pin",                   // 39
    "Timing exception",                                               // 40
    "Uses an asynchronous clear",                                     // 41
    "Unmovable in timing analysis",                                   // 42
    "Retiming disabled by option",                                    // 43
    "Flip-flop of a logic block in the repopulation flow",            // 44
    "Part of a combinational loop (node)",                            // 45
    "In a block that cannot be retimed (node)",                       // 46
    "In a read-only partition (node)",                                // 47
    "In a read-only partition",                                       // 48
    "Drives global routing resources",                                // 49
    "On a net that uses global routing resources",                    // 50
    "Surrounded by non-retimable nodes",                              // 51
    "Surrounded by non-retimable nodes (node)",                       // 52
    "Logic module",                                                   // 53
    "In a DSP block",                                                 // 54
    "In a partial-reconfiguration partition",                         // 55
    "Part of fractal synthesis",                                      // 56
    "Duplicate register",                                             // 57
    "Assignment VEXEL_RETIMER_FAST_FORWARD_ON_HIERARCHY=OFF",         // 58
};
} // namespace

// The result is never null while the table is full. It points to a string literal, so callers may
// keep it and must not free it.
const char *CUT_DEV_HIPI_DONT_TOUCH_REASONS::get_type_string(int n)
{
    // The range test runs before the table is indexed, so -1 and 59 both give the fallback text
    // instead of reading outside the array.
    return n >= 0 && n < NUM_REASONS ? k_reason_texts[n] : "Unknown reason";
}

// Walks the bits from low to high and joins their texts. With the bits 0x21, reasons 0 and 5 are
// set and the result is "Part of a combinational loop, Register directly drives I/O".
std::string CUT_DEV_HIPI_DONT_TOUCH_REASONS::get_string() const
{
    std::string out;
    // The loop covers all 64 bits, not just the 59 named ones, because set() without an argument
    // and operator~ can turn on bits 59 to 63. Each of those adds one "Unknown reason", so a full
    // set prints 59 texts followed by five of these.
    for (int n = 0; n < 64; ++n)
        if (test(n)) {
            // The separator goes in front of every text but the first, which leaves none at the
            // end.
            if (!out.empty())
                out += ", ";
            // Texts are not merged, so a set with reasons 12 and 22 prints "Latch, Latch".
            out += get_type_string(n);
        }
    return out;
}
