// The oracle of the mutation test on cells whose behaviour is written out here: Yosys's register
// cells with their enables and clears, a falling-edge .latch, the adder, a signed DSP multiplier
// and a LUTRAM's read of a word as it is written. Lane k of every word is one case.
#include <gtest/gtest.h>

#include "tests/tools/prove_mutants/netlist_sim.h"

namespace {

using provemut::WORD;

// Lanes 0..7: d = bit 0, e = bit 1, r = bit 2 of the lane number.
WORD lanes_with_bit(int bit)
{
    WORD w = 0;
    for (int lane = 0; lane < 8; ++lane)
        w |= WORD((lane >> bit) & 1) << lane;
    return w;
}

} // namespace

TEST(NetlistSim, RegisterCellsAndAdder)
{
    const provemut::NETLIST nl = provemut::netlist_of(R"(.model cells
.inputs c d e r
.outputs q1 q2 q3 q4 s co
.subckt $_SDFFCE_PP0P_ C=c D=d E=e R=r Q=q1
.attr init 1
.subckt $_SDFFE_PP0P_ C=c D=d E=e R=r Q=q2
.attr init 1
.subckt $_DFFE_PN0P_ C=c D=d E=e R=r Q=q3
.attr init 1
.latch d q4 fe c 1
.subckt adder a=d b=e cin=r sumout=s cout=co
.end
)");
    provemut::SIMULATOR sim(nl);
    sim.power_up(std::vector<WORD>(nl.regs.size(), ~WORD(0)));
    auto net = [&](const char *n) { return nl.net_index.at(n); };
    const WORD d = lanes_with_bit(0), e = lanes_with_bit(1), r = lanes_with_bit(2), eight = 0xff;
    sim.set(net("d"), d);
    sim.set(net("e"), e);
    sim.set(net("r"), r);
    sim.set(net("q3"), ~WORD(0)); // as if it had powered up with its clear released
    sim.settle();
    EXPECT_EQ(sim.get(net("q3")) & eight, r) << "the clear (active low) acts at once";
    EXPECT_EQ(sim.get(net("s")) & eight, (d ^ e ^ r) & eight);
    EXPECT_EQ(sim.get(net("co")) & eight, ((d & e) | (d & r) | (e & r)) & eight);
    std::vector<WORD> before = sim.values();
    sim.set(net("c"), ~WORD(0));
    sim.clock_edges(before);
    EXPECT_EQ(sim.get(net("q1")) & eight, ((e & ~r & d) | ~e) & eight) << "clear only while enabled";
    EXPECT_EQ(sim.get(net("q2")) & eight, (~r & ((e & d) | ~e)) & eight) << "clear over enable";
    EXPECT_EQ(sim.get(net("q3")) & eight, (r & ((e & d) | ~e)) & eight);
    EXPECT_EQ(sim.get(net("q4")) & eight, eight) << "a falling-edge register waits";
    before = sim.values();
    sim.set(net("c"), 0);
    sim.clock_edges(before);
    EXPECT_EQ(sim.get(net("q4")) & eight, d);
}

TEST(NetlistSim, SignedMultiplierAndLutramReadDuringWrite)
{
    std::string pins;
    for (int i = 0; i < 18; ++i)
        pins += " a[" + std::to_string(i) + "]=a" + std::to_string(i) + " b[" + std::to_string(i) + "]=b" + std::to_string(i);
    std::string outs, inputs;
    for (int i = 0; i < 36; ++i) {
        pins += " out[" + std::to_string(i) + "]=p" + std::to_string(i);
        outs += " p" + std::to_string(i);
    }
    for (int i = 0; i < 18; ++i)
        inputs += " a" + std::to_string(i) + " b" + std::to_string(i);
    const provemut::NETLIST nl = provemut::netlist_of(".model m\n.inputs clk we w0 x" + inputs + "\n.outputs q0" + outs +
                                                      "\n.subckt vexel_mult" + pins + "\n.param a_signed \"1\"\n"
                                                      ".subckt vexel_lutram clk=clk we=we wraddr[0]=$false data[0]=w0 "
                                                      "rdaddrb[0]=$false sclr=$false qb[0]=q0\n.names $false\n.end\n");
    provemut::SIMULATOR sim(nl);
    sim.power_up(std::vector<WORD>(nl.regs.size(), 0));
    auto net = [&](const std::string &n) { return nl.net_index.at(n); };
    // Lane 0: -3 * 5 (a signed); lane 1: 131071 * 3 (b unsigned, a's top bit clear).
    const int64_t a[2] = {(1 << 18) - 3, 131071}, b[2] = {5, 3};
    for (int i = 0; i < 18; ++i) {
        sim.set(net("a" + std::to_string(i)), ((a[0] >> i) & 1) | (((a[1] >> i) & 1) << 1));
        sim.set(net("b" + std::to_string(i)), ((b[0] >> i) & 1) | (((b[1] >> i) & 1) << 1));
    }
    sim.set(net("we"), ~WORD(0));
    sim.set(net("w0"), ~WORD(0));
    sim.settle();
    const uint64_t expect[2] = {static_cast<uint64_t>(-15) & ((1ull << 36) - 1), 131071ull * 3};
    for (int lane = 0; lane < 2; ++lane) {
        uint64_t p = 0;
        for (int i = 0; i < 36; ++i)
            p |= ((sim.get(net("p" + std::to_string(i))) >> lane) & 1) << i;
        EXPECT_EQ(p, expect[lane]) << "lane " << lane;
    }
    // The word read as it is written is the old one; the next edge reads the new one.
    for (int edge = 0; edge < 2; ++edge) {
        std::vector<WORD> before = sim.values();
        sim.set(net("clk"), ~WORD(0));
        sim.clock_edges(before);
        EXPECT_EQ(sim.get(net("q0")), edge == 0 ? 0 : ~WORD(0)) << "edge " << edge;
        before = sim.values();
        sim.set(net("clk"), 0);
        sim.clock_edges(before);
    }
}
