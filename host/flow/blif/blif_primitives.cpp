// Models a BLIF file may instantiate without defining them (see blif_primitives.h).
#include "host/flow/blif/blif_primitives.h"

#include <map>

namespace {

using PRIMITIVE_TABLE = std::map<std::string, BLIF_PRIMITIVE, std::less<>>;

// Describes the models a BLIF netlist may use without defining them, and turns gate cells into LUT
// masks. One table, built on first use, maps a model name to its kind, its pin groups and, for
// gates, a truth function. Latches and asynchronous-load registers are recognised by prefix and
// answered with entries that carry a refusal text. The order of the pin names matters throughout:
// it gives the positions returned by the pin lookups and the bits passed to a gate's function.
void add_gate(PRIMITIVE_TABLE &t, const char *name, std::vector<std::string> inputs, bool (*f)(unsigned))
{
    BLIF_PRIMITIVE p;
    p.name = name;
    p.kind = BLIF_PRIMITIVE_KIND::GATE;
    p.inputs = std::move(inputs);
    p.outputs = {"Y"};
    p.function = f;
    t.emplace(name, std::move(p));
}

// Pins are listed as groups without bit indices, so one name stands for a whole bus.
void add_block(PRIMITIVE_TABLE &t, const char *name, BLIF_PRIMITIVE_KIND kind, std::vector<std::string> inputs,
               std::vector<std::string> outputs)
{
    BLIF_PRIMITIVE p;
    p.name = name;
    p.kind = kind;
    p.inputs = std::move(inputs);
    p.outputs = std::move(outputs);
    t.emplace(name, std::move(p));
}

// The Yosys flip-flop cells: $_DFF_<C>_, $_DFFE_<C><E>_, $_SDFF_<C><R><V>_, $_SDFFE_<C><R><V><E>_
// (reset wins), $_SDFFCE_<C><R><V><E>_ (enable wins), $_DFF_<C><R><V>_ and $_DFFE_<C><R><V><E>_
// (asynchronous reset to V), $_DFFSR_<C><S><R>_ and $_DFFSRE_<C><S><R><E>_ (asynchronous set
// and reset, the reset winning), where C is the active clock edge, R, S, E the active levels (P
// or N) and V the reset value.
void add_flip_flops(PRIMITIVE_TABLE &t)
{
    // An active level of 1 is high (P) and 0 is low (N).
    auto level = [](char c) { return c == 'P' ? 1 : 0; };
    auto base = [](const std::string &name, char clock) {
        BLIF_PRIMITIVE p;
        p.name = name;
        p.kind = BLIF_PRIMITIVE_KIND::FLIP_FLOP;
        p.inputs = {"C", "D"};
        p.outputs = {"Q"};
        p.falling_edge = clock == 'N';
        return p;
    };
    // The enable is appended before any set or reset pin, although its letter comes last in the
    // cell name. An $_SDFFE_ cell thus has the inputs C, D, E, R.
    auto enable = [&](BLIF_PRIMITIVE &p, char e) {
        p.inputs.push_back("E");
        p.enable_level = level(e);
    };
    // For clock, reset and enable, a char of 0 (not the digit '0') means the cell has no such
    // control, and its pin is left out.
    auto add_sync = [&](const std::string &name, char clock, char reset, char value, char e, bool reset_wins) {
        BLIF_PRIMITIVE p = base(name, clock);
        if (e)
            enable(p, e);
        if (reset) {
            p.inputs.push_back("R");
            p.reset_level = level(reset);
            p.reset_value = value - '0';
        }
        p.reset_over_enable = reset_wins;
        t.emplace(name, std::move(p));
    };
    // As in add_sync, a char of 0 stands for a missing set, reset or enable.
    auto add_async = [&](const std::string &name, char clock, char set, char reset, char value, char e) {
        BLIF_PRIMITIVE p = base(name, clock);
        if (e)
            enable(p, e);
        if (set && reset) { // $_DFFSR_: set on S, reset on R
            p.inputs.push_back("S");
            p.inputs.push_back("R");
            p.async_set_pin = 'S';
            p.async_set_level = level(set);
            p.async_reset_pin = 'R';
            p.async_reset_level = level(reset);
        } else {
            // A single asynchronous control is always named R, and the value decides whether it is
            // stored as a set or a reset. For $_DFF_PN1_ the set pin is 'R' with level 0, and the
            // reset fields keep their defaults.
            p.inputs.push_back("R");
            (value == '1' ? p.async_set_pin : p.async_reset_pin) = 'R';
            (value == '1' ? p.async_set_level : p.async_reset_level) = level(reset);
        }
        t.emplace(name, std::move(p));
    };
    const char pn[] = {'P', 'N'};
    for (char c : pn) {
        // The one-letter $_DFF_ cells have no reset, while the three-letter ones below are
        // asynchronous. Their names differ in length, so they do not collide in the table.
        add_sync(std::string("$_DFF_") + c + "_", c, 0, '0', 0, true);
        for (char e : pn)
            add_sync(std::string("$_DFFE_") + c + e + "_", c, 0, '0', e, true);
        for (char r : pn)
            for (char v : {'0', '1'}) {
                add_sync(std::string("$_SDFF_") + c + r + v + "_", c, r, v, 0, true);
                add_async(std::string("$_DFF_") + c + r + v + "_", c, 0, r, v, 0);
                for (char e : pn) {
                    add_sync(std::string("$_SDFFE_") + c + r + v + e + "_", c, r, v, e, true);
                    add_sync(std::string("$_SDFFCE_") + c + r + v + e + "_", c, r, v, e, false);
                    add_async(std::string("$_DFFE_") + c + r + v + e + "_", c, 0, r, v, e);
                }
            }
        for (char s : pn)
            for (char r : pn) {
                // The '0' is not read here, because add_async looks at the value only when there
                // is no separate set.
                add_async(std::string("$_DFFSR_") + c + s + r + "_", c, s, r, '0', 0);
                for (char e : pn)
                    add_async(std::string("$_DFFSRE_") + c + s + r + e + "_", c, s, r, '0', e);
            }
    }
}

// The two refusal entries stay outside the table because they are matched by prefix and not by
// full name.
struct PRIMITIVES
{
    PRIMITIVE_TABLE table;
    BLIF_PRIMITIVE latch, async_load;

    PRIMITIVES()
    {
        using K = BLIF_PRIMITIVE_KIND;
        // The VTR flow's hard blocks (pins as its architecture files name them).
        add_block(table, "single_port_ram", K::SINGLE_PORT_RAM, {"clk", "we", "addr", "data"}, {"out"});
        add_block(table, "dual_port_ram", K::DUAL_PORT_RAM, {"clk", "we1", "we2", "addr1", "addr2", "data1", "data2"},
                  {"out1", "out2"});
        add_block(table, "multiply", K::MULTIPLY, {"a", "b"}, {"out"});
        add_block(table, "adder", K::ADDER, {"a", "b", "cin"}, {"cout", "sumout"});

        // Yosys gate cells; bit i of the argument is input i.
        add_gate(table, "$_BUF_", {"A"}, [](unsigned v) { return (v & 1) != 0; });
        add_gate(table, "$_NOT_", {"A"}, [](unsigned v) { return (v & 1) == 0; });
        add_gate(table, "$_AND_", {"A", "B"}, [](unsigned v) { return v == 3; });
        add_gate(table, "$_NAND_", {"A", "B"}, [](unsigned v) { return v != 3; });
        add_gate(table, "$_OR_", {"A", "B"}, [](unsigned v) { return v != 0; });
        add_gate(table, "$_NOR_", {"A", "B"}, [](unsigned v) { return v == 0; });
        add_gate(table, "$_XOR_", {"A", "B"}, [](unsigned v) { return v == 1 || v == 2; });
        add_gate(table, "$_XNOR_", {"A", "B"}, [](unsigned v) { return v == 0 || v == 3; });
        // True only for A = 1, B = 0; the next gate is false only for A = 0, B = 1.
        add_gate(table, "$_ANDNOT_", {"A", "B"}, [](unsigned v) { return v == 1; });
        add_gate(table, "$_ORNOT_", {"A", "B"}, [](unsigned v) { return v != 2; });
        // S is bit 2 and serves as the shift count, picking A (bit 0) or B (bit 1). For v = 6, B
        // and S are set, the shift is 1 and the result is true.
        add_gate(table, "$_MUX_", {"A", "B", "S"}, [](unsigned v) { return ((v >> ((v >> 2) & 1)) & 1) != 0; });
        add_gate(table, "$_NMUX_", {"A", "B", "S"}, [](unsigned v) { return ((v >> ((v >> 2) & 1)) & 1) == 0; });
        add_gate(table, "$_AOI3_", {"A", "B", "C"}, [](unsigned v) { return !((v & 3) == 3 || (v & 4)); });
        add_gate(table, "$_OAI3_", {"A", "B", "C"}, [](unsigned v) { return !((v & 3) && (v & 4)); });
        // Mask 3 covers A and B, mask 12 covers C and D.
        add_gate(table, "$_AOI4_", {"A", "B", "C", "D"},
                 [](unsigned v) { return !((v & 3) == 3 || (v & 12) == 12); });
        add_gate(table, "$_OAI4_", {"A", "B", "C", "D"}, [](unsigned v) { return !((v & 3) && (v & 12)); });
        // S and T form a two-bit index with S as the low bit. For v = 18, B and S are set, the
        // index is 1 and B is selected.
        add_gate(table, "$_MUX4_", {"A", "B", "C", "D", "S", "T"},
                 [](unsigned v) { return ((v >> ((v >> 4) & 3)) & 1) != 0; });

        add_flip_flops(table);
        latch.kind = async_load.kind = K::UNSUPPORTED_FF;
        latch.refusal = "is a latch, and the device has only clocked edge registers: assign the latched signal on "
                        "every path of its combinational block, or clock it";
        async_load.refusal = "is a register with an asynchronous load, which the device's registers do not have: "
                             "make the load synchronous (Yosys `async2sync` does)";
    }
};

const PRIMITIVES &primitives()
{
    // Built once, on the first call, and kept until the program ends, so pointers handed out by
    // blif_find_primitive stay valid.
    static const PRIMITIVES p;
    return p;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

} // namespace

const BLIF_PRIMITIVE *blif_find_primitive(std::string_view model)
{
    // Rejects most user model names before the table is touched. The letters are the initials of
    // the table's names, so a new primitive with another initial must be added here too.
    if (model.empty() || (model[0] != '$' && model[0] != 's' && model[0] != 'd' && model[0] != 'm' && model[0] != 'a'))
        return nullptr;
    const PRIMITIVES &p = primitives();
    // The table's transparent std::less<> allows a lookup by string_view without making a string.
    auto it = p.table.find(model);
    if (it != p.table.end())
        return &it->second;
    // Registers with an asynchronous load, and latches.
    for (std::string_view prefix : {"$_ALDFF_", "$_ALDFFE_"})
        if (starts_with(model, prefix))
            return &p.async_load;
    // The closing underscore is part of the prefix, so "$_DLATCH_" does not match a $_DLATCHSR_
    // cell and both must be listed.
    for (std::string_view prefix : {"$_DLATCH_", "$_DLATCHSR_", "$_SR_"})
        if (starts_with(model, prefix))
            return &p.latch;
    return nullptr;
}

// Cuts at the first bracket: "addr[3]" gives "addr", and a name without one is returned whole. The
// result points into the caller's text.
std::string_view blif_pin_group(std::string_view pin)
{
    size_t b = pin.find('[');
    return b == std::string_view::npos ? pin : pin.substr(0, b);
}

namespace {

// All bits of a bus give the same position, and an unknown pin gives -1.
int group_position(const std::vector<std::string> &groups, std::string_view pin)
{
    std::string_view g = blif_pin_group(pin);
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i] == g)
            return static_cast<int>(i);
    return -1;
}

} // namespace

int blif_primitive_input(const BLIF_PRIMITIVE &p, std::string_view pin) { return group_position(p.inputs, pin); }

int blif_primitive_output(const BLIF_PRIMITIVE &p, std::string_view pin) { return group_position(p.outputs, pin); }

// Input pattern n goes to bit 63 - n. Only the low k bits of n reach the function, so the table
// repeats over the unused inputs and their values do not matter. For $_AND_ the patterns 3, 7, 11
// and so on are true, which gives 0x1111111111111111. A primitive with a null function gives 0.
uint64_t blif_gate_lut_mask(const BLIF_PRIMITIVE &p)
{
    const unsigned k = static_cast<unsigned>(p.inputs.size());
    uint64_t mask = 0;
    for (unsigned n = 0; n < 64; ++n)
        if (p.function && p.function(n & ((1u << k) - 1)))
            mask |= uint64_t(1) << (63 - n);
    return mask;
}
