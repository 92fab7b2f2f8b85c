// BLIF import and export: one clear error per broken file, covers as LUT masks, hierarchy and
// hard blocks, combinational cycles as warnings, and lossless round trips; `vexel info`.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_cga_interface.h"
#include "host/design/cdb/cdb_netlist_stats.h"
#include "host/flow/blif/blif_reader.h"
#include "host/flow/blif/blif_writer.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "tests/host/design/cdb/abc_check.h"
#include "tests/support/test_support.h"
#include "tools/vexel/vexel_cmd_info.h"
#include "tools/vexel/vexel_options.h"

namespace {

const char *k_good = R"(# a small design
.model good
.inputs clk a b \
  c
.outputs y
.names a b c n1
11- 1
--1 1
.latch n1 r re clk 1
.names r a y
10 1
.end
)";

// Evaluates LUT output for the inputs given as bits of n (input i = bit i).
bool lut_value(const CDB_ATOM_NODE *lut, unsigned n) { return (lut->get_lut_mask() >> (63 - n)) & 1u; }

} // namespace

TEST(FlowBlif, BrokenFilesGiveOneClearError)
{
    struct CASE
    {
        const char *what;
        std::string text;
        std::string expect; // substring of the error, after "t.blif:LINE: "
    };
    const std::vector<CASE> cases = {
        {"duplicate driver", ".model m\n.inputs a\n.outputs y\n.names a y\n1 1\n.names a y\n0 1\n.end\n",
         "t.blif:6: signal 'y' has a second driver (first driven at line 4)"},
        {"input driven again", ".model m\n.inputs a\n.outputs a\n.names a\n1\n.end\n",
         "t.blif:4: signal 'a' has a second driver (first driven at line 2)"},
        {"bad cover character", ".model m\n.inputs a b\n.outputs y\n.names a b y\n1x 1\n.end\n",
         "t.blif:5: bad cover line '1x 1' of 'y': pattern character 'x'"},
        {"cover too short", ".model m\n.inputs a b\n.outputs y\n.names a b y\n1 1\n.end\n",
         "t.blif:5: bad cover line '1 1' of 'y': the pattern has 1 characters for 2 inputs"},
        {"mixed cover", ".model m\n.inputs a b\n.outputs y\n.names a b y\n11 1\n00 0\n.end\n",
         "t.blif:4: bad cover of 'y': the cover mixes rows of value 0 and 1"},
        {"missing end", ".model m\n.inputs a\n.outputs y\n.names a y\n1 1\n", "t.blif:5: missing .end for model 'm'"},
        {"missing end before model", ".model m\n.inputs a\n.outputs y\n.names a y\n1 1\n.model n\n.end\n",
         "t.blif:6: missing .end for model 'm'"},
        {"level latch", ".model m\n.inputs a c\n.outputs q\n.latch a q ah c 0\n.end\n",
         "t.blif:4: latch 'q' is of type 'ah': only clocked edge registers"},
        {"latch without clock", ".model m\n.inputs a\n.outputs q\n.latch a q 0\n.end\n",
         "t.blif:4: latch 'q' has no clock"},
        {"bad initial value", ".model m\n.inputs a c\n.outputs q\n.latch a q re c 7\n.end\n",
         "t.blif:4: latch 'q' has initial value '7'"},
        {"bad register cell initial value",
         ".model m\n.inputs a c\n.outputs q\n.subckt $_DFFE_PP_ C=c D=a E=a Q=q\n.attr init \"on\"\n.end\n",
         "t.blif:4: register 'q' has initial value '\"on\"' (expected a Yosys constant such as 0, 1 or x)"},
        {"too wide", ".model m\n.inputs a b c d e f g\n.outputs y\n.names a b c d e f g y\n1111111 1\n.end\n",
         "t.blif:4: '.names' for 'y' has 7 inputs; the device's LUTs take at most 6"},
        {"unknown model", ".model m\n.inputs a\n.outputs y\n.subckt foo x=a z=y\n.end\n", "t.blif:4: unknown model 'foo'"},
        {"unknown pin of a primitive", ".model m\n.inputs a\n.outputs y\n.subckt multiply x[0]=a out[0]=y\n.end\n",
         "t.blif:4: model 'multiply' has no pin 'x[0]'"},
        {"gate pin open", ".model m\n.inputs a\n.outputs y\n.gate $_AND_ A=a Y=y\n.end\n",
         "t.blif:4: pin 'B' of '$_AND_' is not connected"},
        {"latch cell", ".model m\n.inputs a e\n.outputs q\n.subckt $_DLATCH_P_ E=e D=a Q=q\n.end\n",
         "t.blif:4: '$_DLATCH_P_' is a latch, and the device has only clocked edge registers"},
        {"asynchronous load", ".model m\n.inputs a c l\n.outputs q\n.subckt $_ALDFF_PP_ C=c L=l AD=a D=a Q=q\n.end\n",
         "t.blif:4: '$_ALDFF_PP_' is a register with an asynchronous load, which the device's registers do not have: "
         "make the load synchronous (Yosys `async2sync` does)"},
        {"asynchronous set and reset", ".model m\n.inputs a c s r\n.outputs q\n.subckt $_DFFSR_PNP_ C=c S=s R=r D=a Q=q\n.end\n",
         "t.blif:4: '$_DFFSR_PNP_' for 'q' has both an asynchronous set and an asynchronous reset"},
        {"conn arity", ".model m\n.inputs a\n.outputs y\n.conn a\n.end\n", "t.blif:4: .conn takes FROM TO"},
        {"conn loop", ".model m\n.inputs a\n.outputs y\n.conn p q\n.conn q p\n.names p y\n1 1\n.end\n",
         "is connected to itself through .conn"},
        {"conn onto an input", ".model m\n.inputs a b\n.outputs y\n.conn a b\n.names b y\n1 1\n.end\n",
         "t.blif:4: signal 'b' has a second driver (first driven at line 2)"},
        {"attr without a cell", ".model m\n.inputs a\n.outputs a\n.attr src x\n.end\n",
         "t.blif:4: .attr must follow a cell"},
        {"cell named twice", ".model m\n.inputs a\n.outputs y z\n.names a y\n1 1\n.cname u\n.names a z\n0 1\n.cname u\n.end\n",
         "t.blif:9: cell name 'u' is given twice (first at line 6)"},
        {"unknown pin", ".model m\n.inputs a\n.outputs y\n.subckt s q=a o=y\n.end\n.model s\n.inputs i\n.outputs o\n.names i o\n1 1\n.end\n",
         "t.blif:4: model 's' has no pin 'q'"},
        {"recursion", ".model m\n.inputs a\n.outputs y\n.subckt m a=a y=y\n.end\n", "t.blif:4: model 'm' instantiates itself"},
        {"unknown directive", ".model m\n.inputs a\n.outputs y\n.frobnicate\n.end\n", "t.blif:4: unknown directive '.frobnicate'"},
        {"text outside cover", ".model m\n.inputs a\n.outputs a\nhello\n.end\n", "t.blif:4: unexpected text 'hello'"},
        {"empty", "# nothing\n", "no .model in the file"},
    };
    for (const auto &c : cases) {
        BLIF_READ_RESULT r = blif_read_string(c.text, "t.blif");
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_NE(r.error.find(c.expect), std::string::npos) << c.what << ": got '" << r.error << "'";
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << c.what << ": one line";
    }
    BLIF_READ_RESULT missing = blif_read_file("/nonexistent/x.blif");
    EXPECT_EQ(missing.error, "/nonexistent/x.blif: cannot open the file");
}

TEST(FlowBlif, ImportBuildsAtomsAndMasks)
{
    BLIF_READ_RESULT r = blif_read_string(k_good, "good.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.warnings.empty());
    CDB_ATOM_NETLIST &nl = *r.netlist;
    EXPECT_EQ(nl.check_consistency(), "");
    CDB_ATOM_NODE *n1 = nl.find_atom("n1");
    ASSERT_TRUE(n1 && n1->is_lcell_comb());
    // n1 = a&b | c over inputs (a, b, c) on DATAA..DATAC; the mask repeats beyond 8 combinations.
    for (unsigned n = 0; n < 64; ++n) {
        bool a = n & 1, b = n & 2, c = n & 4;
        EXPECT_EQ(lut_value(n1, n), (a && b) || c) << n;
    }
    EXPECT_EQ(n1->get_input_term_by_type(DB_IPORT_DATAC)->get_source()->get_atom()->get_model_name(), "c");
    CDB_ATOM_NODE *r_ff = nl.find_atom("r");
    ASSERT_TRUE(r_ff && r_ff->is_ff());
    EXPECT_EQ(r_ff->get_primitive_kind(), CDB_PRIM_KIND_LAB_REG);
    EXPECT_TRUE(r_ff->is_power_up_high());
    EXPECT_EQ(r_ff->get_input_term_by_type(DB_IPORT_D)->get_source()->get_atom(), n1);
    EXPECT_EQ(r_ff->get_input_term_by_type(DB_IPORT_CLK)->get_source()->get_net_name(), "clk");
    EXPECT_EQ(nl.get_primary_inputs().size(), 4u);
    ASSERT_EQ(nl.get_primary_outputs().size(), 1u);
    EXPECT_TRUE(nl.get_primary_outputs()[0]->get_instance_name()->get_flags() & HDB_INSTANCE_NAME::FLAG_TOP_OUTPUT_PORT);

    // Covers: OFF-set rows, constants, an empty cover.
    struct COVER
    {
        std::vector<std::string> rows;
        int k;
        unsigned long long mask;
    };
    const std::vector<COVER> covers = {
        {{"1"}, 0, ~0ull},
        {{}, 0, 0},
        {{"0"}, 0, 0},
        {{"11 0"}, 2, 0xEEEEEEEEEEEEEEEEull}, // NAND: only n = 3 (bit 60, 56, ...) is 0
        {{"1- 1", "-1 1"}, 2, 0x7777777777777777ull},
        {{"0 1"}, 1, 0xAAAAAAAAAAAAAAAAull},
    };
    for (const auto &c : covers) {
        unsigned long long m = 0;
        std::string why;
        ASSERT_TRUE(blif_cover_to_lut_mask(c.rows, c.k, m, why)) << why;
        EXPECT_EQ(m, c.mask) << c.k << " " << (c.rows.empty() ? "" : c.rows[0]);
    }
}

TEST(FlowBlif, HierarchyAndHardBlocks)
{
    const char *text = R"(.model top
.inputs clk a b
.outputs y z w
.subckt half x=a y=b s=s1 c=c1
.subckt half x=s1 y=c1 s=y c=z
.subckt dual_port_ram clk=clk addr1[0]=a addr2[0]=b data1=a we1=b out1=w
.param init_file none
.end

.model half
.inputs x y
.outputs s c
.names x y s
01 1
10 1
.names x y c
11 1
.end

.model dual_port_ram
.inputs clk addr1[0] addr2[0] data1 we1
.outputs out1
.blackbox
.end
)";
    BLIF_READ_RESULT r = blif_read_string(text, "h.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    CDB_ATOM_NETLIST &nl = *r.netlist;
    EXPECT_EQ(nl.check_consistency(), "");
    CDB_NETLIST_STATS st = cdb_compute_netlist_stats(nl);
    EXPECT_EQ(st.black_boxes, 2u);
    EXPECT_EQ(st.atoms_by_kind["LUT"], 4u);
    EXPECT_EQ(st.atoms_by_kind["RAM"], 1u);
    EXPECT_EQ(st.depth, 2);

    // The second half adder's sum is fed, through two boundaries, by the first one's XOR.
    CDB_ATOM_NODE *y_out = nl.find_atom("y~output");
    ASSERT_NE(y_out, nullptr);
    CDB_ATOM_OTERM *src = y_out->iterms()[0]->get_source(CDB_TRAVERSE_HIER);
    ASSERT_NE(src, nullptr);
    EXPECT_TRUE(src->get_atom()->is_lcell_comb());
    EXPECT_EQ(src->get_atom()->get_string_hpath(), "y~half|s");
    CDB_ATOM_OTERM *inner = src->get_atom()->iterms()[0]->get_source(CDB_TRAVERSE_HIER);
    EXPECT_EQ(inner->get_atom()->get_string_hpath(), "s1~half|s");

    CDB_ATOM_NODE *ram = nl.find_atom("w~dual_port_ram");
    ASSERT_TRUE(ram && ram->is_ram());
    EXPECT_NE(ram->get_input_term_by_type(DB_IPORT_CLK0), nullptr);
    EXPECT_NE(ram->get_input_term_by_type(DB_IPORT_RAM_PORTA_WE), nullptr);
    EXPECT_NE(ram->get_input_term_by_type(DB_IPORT_RAM_READ_SIDE), nullptr);
    EXPECT_EQ(ram->get_ram_info()->mif_filename, "none");
    // Declared with the VTR flow's name and pins, it is that flow's true dual-port RAM.
    EXPECT_EQ(ram->get_ram_info()->ram_mode, 30);
    EXPECT_EQ(ram->get_ram_info()->output_port_clock.at(DB_OPORT_RAM_PORTA_OUT), DB_IPORT_CLK0);

    // Round trip keeps the structure.
    std::string out;
    ASSERT_EQ(blif_write_string(nl, out), "");
    BLIF_READ_RESULT back = blif_read_string(out, "back.blif");
    ASSERT_TRUE(back.ok()) << back.error << "\n" << out;
    CDB_NETLIST_STATS st2 = cdb_compute_netlist_stats(*back.netlist);
    EXPECT_EQ(st2.atoms_by_kind, st.atoms_by_kind);
    EXPECT_EQ(st2.black_boxes, st.black_boxes);
    EXPECT_EQ(st2.nets, st.nets);
}

TEST(FlowBlif, CombinationalCycleIsAWarning)
{
    const char *text = ".model c\n.inputs a\n.outputs y\n.names a q p\n11 1\n.names p q\n0 1\n.names p y\n1 1\n.end\n";
    BLIF_READ_RESULT r = blif_read_string(text, "c.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "c.blif: combinational cycle through p q");
    EXPECT_EQ(cdb_compute_netlist_stats(*r.netlist).combinational_cycles, 1u);
}

TEST(FlowBlif, ExportFoldsControlsInversionsAndConstants)
{
    // A register with an enable and an inverted clock, a LUT with a tied and an inverted input.
    CDB_ATOM_NETLIST nl("edit");
    auto pin = [&](const std::string &n) {
        auto *a = nl.create_atom(CDB_ATOM_TYPE::IO_IN, n);
        a->set_model_name(n);
        auto *o = a->create_oterm(DB_OPORT_IO_DATAOUT);
        o->set_instance_name(a->get_instance_name());
        return o;
    };
    auto *clk = pin("clk"), *a = pin("a"), *en = pin("en");
    auto *lut = nl.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "l");
    lut->create_oterm(DB_OPORT_COMB_OUT)->set_instance_name(lut->get_instance_name());
    lut->set_lut_mask(0x1111111111111111ull); // AND of DATAA and DATAB
    a->insert_fanout(lut->create_iterm(DB_IPORT_DATAA));
    lut->get_input_term_by_type(DB_IPORT_DATAA)->set_invert();
    lut->create_iterm(DB_IPORT_DATAB)->tie(CDB_TIE_VCC);
    auto *ff = nl.create_atom(CDB_ATOM_TYPE::FF, "r");
    ff->create_oterm(DB_OPORT_REG_OUT)->set_instance_name(ff->get_instance_name());
    lut->get_preferred_oterm()->insert_fanout(ff->create_iterm(DB_IPORT_D));
    clk->insert_fanout(ff->create_iterm(DB_IPORT_CLK));
    ff->get_input_term_by_type(DB_IPORT_CLK)->set_invert();
    en->insert_fanout(ff->create_iterm(DB_IPORT_ENA));
    ff->set_power_up(CDB_POWER_UP_LOW);
    auto *y = nl.create_atom(CDB_ATOM_TYPE::IO_OUT, "y~output");
    y->set_model_name("y");
    ff->get_preferred_oterm()->insert_fanout(y->create_iterm(DB_IPORT_IO_DATAIN));

    std::string out;
    ASSERT_EQ(blif_write_string(nl, out), "");
    EXPECT_NE(out.find(".names a l\n0 1\n"), std::string::npos) << out; // l = !a & 1
    EXPECT_NE(out.find("fe clk 0"), std::string::npos) << out;
    BLIF_READ_RESULT back = blif_read_string(out, "back.blif");
    ASSERT_TRUE(back.ok()) << back.error << "\n" << out;
    // The enable the export put into a LUT before the .latch, for the power-up value, is the
    // register's own again.
    const CDB_ATOM_NODE *r = back.netlist->find_atom("r");
    ASSERT_TRUE(r && r->is_ff());
    EXPECT_EQ(r->get_input_term_by_type(DB_IPORT_ENA)->get_source()->get_net_name(), "en") << out;
    EXPECT_EQ(r->get_input_term_by_type(DB_IPORT_D)->get_source()->get_atom(), back.netlist->find_atom("l"));
    EXPECT_TRUE(r->get_input_term_by_type(DB_IPORT_CLK)->is_inverted());
    EXPECT_EQ(r->get_power_up(), CDB_POWER_UP_LOW);
    EXPECT_EQ(cdb_compute_netlist_stats(*back.netlist).atoms_by_kind.at("LUT"), 1u) << out;

    // So too an active-low enable with a synchronous clear; a LUT whose output something else
    // reads stays.
    BLIF_READ_RESULT w = blif_read_string(R"(.model w
.inputs clk d e c
.outputs q p y
.names d e c q q~next
100- 1
-1-1 1
.latch q~next q re clk 0
.names d e p p~next
11- 1
-01 1
.latch p~next p re clk 1
.names p~next y
0 1
.end
)",
                                          "w.blif");
    ASSERT_TRUE(w.ok()) << w.error;
    const CDB_ATOM_NODE *q = w.netlist->find_atom("q");
    ASSERT_TRUE(q && q->is_ff());
    EXPECT_EQ(q->get_input_term_by_type(DB_IPORT_D)->get_source()->get_net_name(), "d");
    EXPECT_EQ(q->get_input_term_by_type(DB_IPORT_ENA)->get_source()->get_net_name(), "e");
    EXPECT_TRUE(q->get_input_term_by_type(DB_IPORT_ENA)->is_inverted());
    EXPECT_EQ(q->get_input_term_by_type(DB_IPORT_SCLR)->get_source()->get_net_name(), "c");
    EXPECT_FALSE(q->get_input_term_by_type(DB_IPORT_SCLR)->is_inverted());
    EXPECT_EQ(w.netlist->find_atom("p")->get_input_term_by_type(DB_IPORT_ENA), nullptr);
    EXPECT_EQ(cdb_compute_netlist_stats(*w.netlist).atoms_by_kind.at("LUT"), 2u);

    // A control BLIF cannot express is a clear error.
    auto *aclr = ff->create_iterm(DB_IPORT_ACLR);
    a->insert_fanout(aclr);
    std::string err = blif_write_string(nl, out);
    EXPECT_NE(err.find("register r uses control ACLR"), std::string::npos) << err;
}

// The constants of the writers: Yosys's $true/$false/$undef left undefined (-impltf) or defined
// by .names without inputs, .conn aliases, and signals nothing drives (constant 0, one warning).
// Only signals that reach logic are warned of: Yosys leaves buffers of dead aliases behind, each
// reading a signal nothing drives and driving nothing (or only more such buffers, or a loop of
// them); a signal read by one of those and by a LUT that reaches a register is warned of.
TEST(FlowBlif, UndrivenSignalsOnlyWhereTheyReachLogic)
{
    const char *text = R"(.model k
.inputs clk a
.outputs q
.names dead1 x1
1 1
.names x1 x2
1 1
.names dead2 l2 l1
11 1
.names l1 l2
1 1
.names dead3 x3
1 1
.names dead3 a n
11 1
.latch n q re clk 0
.end
)";
    BLIF_READ_RESULT r = blif_read_string(text, "k.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.warnings.size(), 2u); // and the loop of LUTs, as a combinational cycle
    // Named at the LUT that reads it (the buffer before it is a net).
    EXPECT_EQ(r.warnings[0], "k.blif:14: 1 signal is used but driven by nothing; read as constant 0: dead3");
    EXPECT_EQ(r.warnings[1].rfind("k.blif: combinational cycle through ", 0), 0u) << r.warnings[1];

    const char *dead_only = ".model d\n.inputs a\n.outputs y\n.names a y\n1 1\n.names dead x\n1 1\n.end\n";
    BLIF_READ_RESULT d = blif_read_string(dead_only, "d.blif");
    ASSERT_TRUE(d.ok()) << d.error;
    EXPECT_TRUE(d.warnings.empty()) << d.warnings[0];
}

TEST(FlowBlif, ConstantsAliasesAndUndrivenSignals)
{
    const char *text = R"(.model k
.inputs clk a
.outputs y z w v u q
.names $true a y
11 1
.names one
1
.names one $false z
10 1
.conn $undef w
.conn a v1
.conn v1 v
.names u1 u2 u3 u4 u5 u6 u
111111 1
.latch u7 q re clk 0
.end
)";
    BLIF_READ_RESULT r = blif_read_string(text, "k.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "k.blif:13: 7 signals are used but driven by nothing; read as constant 0: u1, u2, u3, u4, u5, ...");
    EXPECT_EQ(r.netlist->find_atom("one"), nullptr); // a constant, not a cell
    EXPECT_EQ(r.netlist->find_atom("v~output")->iterms()[0]->get_source()->get_atom()->get_model_name(), "a");
    EXPECT_EQ(cdb_compute_netlist_stats(*r.netlist).atoms_by_kind.at("LUT"), 3u);

    // The constant nets keep their names through a round trip, and their readers stay cells.
    auto check_ties = [](const CDB_ATOM_NETLIST &nl) {
        EXPECT_EQ(nl.check_consistency(), "");
        auto tie_of = [&](const char *atom, int port) {
            const CDB_ATOM_ITERM *t = nl.find_atom(atom)->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(port));
            return std::make_pair(t->is_vcc() ? 1 : t->is_gnd() ? 0 : -1, t->get_tie_net_name().str());
        };
        EXPECT_EQ(tie_of("y", DB_IPORT_DATAA), std::make_pair(1, std::string("$true")));
        EXPECT_EQ(tie_of("z", DB_IPORT_DATAA), std::make_pair(1, std::string("one")));
        EXPECT_EQ(tie_of("z", DB_IPORT_DATAB), std::make_pair(0, std::string("$false")));
        EXPECT_EQ(tie_of("u", DB_IPORT_DATAF), std::make_pair(0, std::string("u6")));
        EXPECT_EQ(tie_of("q", DB_IPORT_D), std::make_pair(0, std::string("u7")));
        EXPECT_TRUE(nl.find_atom("w~output")->get_input_term_by_type(DB_IPORT_IO_DATAIN)->is_gnd());
    };
    check_ties(*r.netlist);
    EXPECT_EQ(r.netlist->find_atom("w~output")->get_input_term_by_type(DB_IPORT_IO_DATAIN)->get_tie_net_name().str(),
              "$undef");
    std::string out;
    ASSERT_EQ(blif_write_string(*r.netlist, out), "");
    EXPECT_NE(out.find(".names $true\n1\n.names $true a y\n"), std::string::npos) << out;
    BLIF_READ_RESULT back = blif_read_string(out, "back.blif");
    ASSERT_TRUE(back.ok()) << back.error << "\n" << out;
    EXPECT_TRUE(back.warnings.empty()) << back.warnings[0];
    check_ties(*back.netlist);
}

// .cname, .attr and .param on every kind of cell come in as atom names, source attributes and
// parameters, and go out again; plain cells get no .cname.
TEST(FlowBlif, CellNamesAttributesAndParameters)
{
    const char *text = R"(.model top
.inputs clk a b
.outputs y q s
.names a b y
11 1
.cname and_gate
.attr src "top.v:3 # not a comment"
.param KEEP 1
.latch y q re clk 0
.cname q_reg
.attr init 1'0
.subckt half x=a y=b s=s
.cname u0
.param WIDTH 00000000000000000000000000000001
.subckt multiply a[0]=a b[0]=b out[0]=p
.cname mult
.attr src "top.v:9"
.names p n
0 1
.end
.model half
.inputs x y
.outputs s
.names x y s
01 1
10 1
.end
)";
    BLIF_READ_RESULT r = blif_read_string(text, "n.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    auto check = [](const CDB_ATOM_NETLIST &nl) {
        const CDB_ATOM_NODE *g = nl.find_atom("and_gate");
        ASSERT_TRUE(g && g->is_lcell_comb());
        EXPECT_EQ(g->get_output_term_by_type(DB_OPORT_COMB_OUT)->get_net_name(), "y");
        ASSERT_EQ(g->source_attributes().size(), 1u);
        EXPECT_EQ(g->source_attributes()[0].second, "\"top.v:3 # not a comment\"");
        ASSERT_NE(g->get_param("KEEP"), nullptr);
        const CDB_ATOM_NODE *ff = nl.find_atom("q_reg");
        ASSERT_TRUE(ff && ff->is_ff());
        EXPECT_EQ(ff->source_attributes().at(0), std::make_pair(std::string("init"), std::string("1'0")));
        const CDB_ATOM_NODE *u0 = nl.find_atom("u0");
        ASSERT_TRUE(u0 && u0->is_blackbox());
        EXPECT_EQ(*u0->get_param("WIDTH"), "00000000000000000000000000000001");
        const CDB_ATOM_NODE *mult = nl.find_atom("mult");
        ASSERT_TRUE(mult && mult->is_mac());
        EXPECT_EQ(mult->source_attributes().at(0).second, "\"top.v:9\"");
        EXPECT_NE(nl.find_atom("n"), nullptr);
    };
    check(*r.netlist);
    std::string out;
    ASSERT_EQ(blif_write_string(*r.netlist, out), "");
    EXPECT_NE(out.find(".cname and_gate\n.attr src \"top.v:3 # not a comment\"\n.param KEEP 1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(".cname n\n"), std::string::npos) << out;
    BLIF_READ_RESULT back = blif_read_string(out, "back.blif");
    ASSERT_TRUE(back.ok()) << back.error << "\n" << out;
    check(*back.netlist);
}

// The top model: the one no other instantiates, wherever it stands; the first of several with a
// warning; or the one the options name.
TEST(FlowBlif, TopModelChoice)
{
    const std::string child = ".model child\n.inputs x\n.outputs z\n.names x z\n0 1\n.end\n";
    const std::string top = ".model top\n.inputs a\n.outputs y\n.subckt child x=a z=y\n.end\n";
    const std::string other = ".model other\n.inputs p\n.outputs r\n.names p r\n1 1\n.end\n";
    const std::string box = ".model box\n.inputs i\n.outputs o\n.blackbox\n.end\n";

    BLIF_READ_RESULT r = blif_read_string(box + child + top, "t.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.netlist->get_design_name(), "top");
    EXPECT_TRUE(r.warnings.empty());

    r = blif_read_string(child + other + top, "t.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.netlist->get_design_name(), "other");
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], "t.blif: 2 models are instantiated by no other ('other', 'top'); the first, 'other', is the "
                             "top (choose another with --top)");

    BLIF_READ_OPTIONS o;
    o.top = "child";
    r = blif_read_string(child + other + top, "t.blif", o);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.netlist->get_design_name(), "child");
    EXPECT_TRUE(r.warnings.empty());
    o.top = "box";
    r = blif_read_string(box + child + top, "t.blif", o);
    EXPECT_EQ(r.error, "t.blif:1: the top model 'box' is a .blackbox");
}

// The primitives the VTR flow and Yosys use without declaring them.
TEST(FlowBlif, UndeclaredPrimitives)
{
    const char *text = R"(.model p
.inputs clk a b c we
.outputs o0 o1 o2 d0 s co g m q1 q2 q3
.subckt single_port_ram clk=clk we=we addr[1]=b addr[0]=a data[0]=c out[0]=o0
.subckt dual_port_ram clk=clk we1=we we2=unconn addr1[0]=a addr2[0]=b data1[0]=c out2[0]=d0 out1[0]=unconn
.subckt adder a=a b=b cin=c sumout=s cout=co
.subckt multiply a[0]=a b[0]=b out[0]=o1
.subckt multiply a[1]=b b[0]=a out[1]=o2
.gate $_AOI3_ A=a B=b C=c Y=g
.subckt $_MUX_ A=a B=b S=c Y=m
.subckt $_DFF_N_ C=clk D=a Q=q1
.subckt $_SDFFE_PP1N_ C=clk D=a E=b R=c Q=q2
.subckt $_SDFFCE_PP1N_ C=clk D=a E=b R=c Q=q3
.end
)";
    BLIF_READ_RESULT r = blif_read_string(text, "p.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.warnings.empty());
    CDB_ATOM_NETLIST &nl = *r.netlist;
    EXPECT_EQ(nl.check_consistency(), "");

    const CDB_ATOM_NODE *sp = nl.find_atom("o0~single_port_ram");
    ASSERT_TRUE(sp && sp->is_ram());
    EXPECT_EQ(sp->get_input_term_by_type(DB_IPORT_RAM_WRITE_SIDE, 0)->get_pin_name(), "addr[0]"); // bus order
    EXPECT_NE(sp->get_input_term_by_type(DB_IPORT_RAM_PORTA_WE), nullptr);
    EXPECT_NE(sp->get_output_term_by_type(DB_OPORT_RAM_PORTA_OUT), nullptr);
    EXPECT_EQ(sp->get_ram_info()->data_width[0], 1);
    EXPECT_EQ(sp->get_ram_info()->output_port_clock.at(DB_OPORT_RAM_PORTA_OUT), DB_IPORT_CLK0);
    const CDB_ATOM_NODE *dp = nl.find_atom("d0~dual_port_ram");
    ASSERT_TRUE(dp && dp->is_ram());
    EXPECT_EQ(dp->get_ram_info()->ram_mode, 30);
    EXPECT_NE(dp->get_output_term_by_type(DB_OPORT_RAM_PORTB_OUT), nullptr); // out2, though the only output used
    EXPECT_EQ(dp->get_input_term_by_type(DB_IPORT_RAM_READ_SIDE)->get_pin_name(), "addr2[0]");
    EXPECT_FALSE(dp->get_input_term_by_type(DB_IPORT_RAM_PORTB_WE)->is_connected()); // unconn
    // The adder is a carry cell of the LABs' chains (named after its first output pin, cout).
    const CDB_ATOM_NODE *add = nl.find_atom("co~adder");
    ASSERT_TRUE(add && add->is_lcell_comb());
    EXPECT_EQ(add->get_input_term_by_type(DB_IPORT_CARRY_IN)->get_pin_name(), "cin");
    EXPECT_EQ(add->get_input_term_by_type(DB_IPORT_DATAB)->get_pin_name(), "b");
    EXPECT_NE(add->get_output_term_by_type(DB_OPORT_CARRY_OUT), nullptr);
    EXPECT_EQ(add->get_output_term_by_type(DB_OPORT_SUM_OUT)->get_pin_name(), "sumout");
    EXPECT_EQ(add->get_lut_mask(), blif_adder_lut_mask());
    EXPECT_TRUE(nl.find_atom("o1~multiply")->is_mac());

    // Gates: LUT masks over the inputs in pin order (A on DATAA, ...).
    auto lut_is = [&](const char *name, const std::function<bool(bool, bool, bool)> &f) {
        const CDB_ATOM_NODE *l = nl.find_atom(name);
        ASSERT_TRUE(l && l->is_lcell_comb()) << name;
        for (unsigned n = 0; n < 8; ++n)
            EXPECT_EQ(lut_value(l, n), f(n & 1, n & 2, n & 4)) << name << " " << n;
    };
    lut_is("g", [](bool a, bool b, bool c) { return !((a && b) || c); });
    lut_is("m", [](bool a, bool b, bool s) { return s ? b : a; });
    EXPECT_TRUE(nl.find_atom("q1")->get_input_term_by_type(DB_IPORT_CLK)->is_inverted());
    EXPECT_EQ(nl.find_atom("q1")->get_input_term_by_type(DB_IPORT_D)->get_source()->get_net_name(), "a");
    // Synchronous reset to 1 active high, enable active low: the register keeps the inverse of the
    // cell's state (inverters on D and Q) with a clear; the enable is inverted on the register, or,
    // where the reset wins (SDFFE), a LUT enables the register on either (not E or R).
    for (const char *q : {"q2", "q3"}) {
        SCOPED_TRACE(q);
        const CDB_ATOM_NODE *ff = nl.find_atom(q), *inv_q = nl.find_atom(std::string(q) + "~q_inv");
        ASSERT_TRUE(ff && ff->is_ff() && inv_q && inv_q->is_lcell_comb());
        EXPECT_EQ(inv_q->get_input_term_by_type(DB_IPORT_DATAA)->get_source()->get_atom(), ff);
        const CDB_ATOM_NODE *inv_d = ff->get_input_term_by_type(DB_IPORT_D)->get_source()->get_atom();
        EXPECT_EQ(inv_d->get_input_term_by_type(DB_IPORT_DATAA)->get_source()->get_net_name(), "a");
        for (unsigned n = 0; n < 2; ++n)
            EXPECT_EQ(lut_value(inv_q, n), n == 0) << n;
        EXPECT_EQ(lut_value(inv_d, 0), true);
        EXPECT_EQ(ff->get_input_term_by_type(DB_IPORT_SCLR)->get_source()->get_net_name(), "c");
        EXPECT_FALSE(ff->get_input_term_by_type(DB_IPORT_SCLR)->is_inverted());
        const CDB_ATOM_ITERM *ena = ff->get_input_term_by_type(DB_IPORT_ENA);
        if (std::string(q) == "q3") {
            EXPECT_EQ(ena->get_source()->get_net_name(), "b");
            EXPECT_TRUE(ena->is_inverted());
        } else {
            const CDB_ATOM_NODE *either = ena->get_source()->get_atom();
            for (unsigned n = 0; n < 4; ++n) // E on DATAA, R on DATAB
                EXPECT_EQ(lut_value(either, n), !(n & 1) || (n & 2)) << n;
        }
    }

    // Exported with the models declared; read back alike.
    std::string out;
    ASSERT_EQ(blif_write_string(nl, out), "");
    EXPECT_NE(out.find(".model dual_port_ram\n.inputs clk we1 we2 addr1[0] data1[0] addr2[0]\n.outputs out1[0] out2[0]\n"
                       ".blackbox\n"),
              std::string::npos)
        << out;
    // Two multipliers with other pins: one model with the pins of both.
    EXPECT_NE(out.find(".model multiply\n.inputs a[0] b[0] a[1]\n.outputs out[0] out[1]\n"), std::string::npos) << out;
    BLIF_READ_RESULT back = blif_read_string(out, "back.blif");
    ASSERT_TRUE(back.ok()) << back.error << "\n" << out;
    // The two registers with an enable and a clear keep them as register cells.
    CDB_NETLIST_STATS a = cdb_compute_netlist_stats(nl), b = cdb_compute_netlist_stats(*back.netlist);
    EXPECT_EQ(a.atoms_by_kind, b.atoms_by_kind);
    EXPECT_EQ(a.nets, b.nets);
    EXPECT_EQ(back.netlist->find_atom("d0~dual_port_ram")->get_ram_info()->ram_mode, 30);
}

// The flip-flop cells keep their enable and synchronous clear as the register's ENA and SCLR
// inputs (a clear that acts without the enable also enables it; a reset to 1 clears the register
// that holds the inverse). The export writes them back as the cells of the device's register
// ($_DFFE_, $_SDFF_, $_SDFFCE_ whose clear acts while enabled; the register holding an inverse
// as the cell that resets to 1), which Yosys reads; the proof reads them through Yosys when it is
// installed, every cell powering up low.
TEST(FlowBlif, RegisterControlsTheDeviceHasAreKept)
{
    const char *text = R"(.model k
.inputs clk a e r
.outputs q0 q1 q2 q3 q4 q5 q6
.subckt $_DFFE_PP_ C=clk D=a E=e Q=q0
.subckt $_SDFF_PP0_ C=clk D=a R=r Q=q1
.subckt $_SDFFCE_PP0P_ C=clk D=a E=e R=r Q=q2
.subckt $_SDFFE_PP0P_ C=clk D=a E=e R=r Q=q3
.subckt $_SDFFE_PP0P_ C=clk D=q3 E=e R=r Q=q6
.subckt $_DFFE_NP_ C=clk D=a E=$true Q=q4
.subckt $_SDFF_PP1_ C=clk D=a R=r Q=q5
.end
)";
    BLIF_READ_RESULT r = blif_read_string(text, "k.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.warnings.empty());
    CDB_ATOM_NETLIST &nl = *r.netlist;
    EXPECT_EQ(nl.check_consistency(), "");
    struct KEPT
    {
        const char *q;
        const char *ena, *sclr; // the nets on ENA and SCLR; null when the register has no such input
    };
    for (const KEPT &k : {KEPT{"q0", "e", nullptr}, KEPT{"q1", nullptr, "r"}, KEPT{"q2", "e", "r"}}) {
        SCOPED_TRACE(k.q);
        const CDB_ATOM_NODE *ff = nl.find_atom(k.q);
        ASSERT_TRUE(ff && ff->is_ff());
        EXPECT_EQ(ff->get_input_term_by_type(DB_IPORT_D)->get_source()->get_net_name(), "a");
        const CDB_ATOM_ITERM *ena = ff->get_input_term_by_type(DB_IPORT_ENA);
        const CDB_ATOM_ITERM *sclr = ff->get_input_term_by_type(DB_IPORT_SCLR);
        EXPECT_EQ(ena ? ena->get_source()->get_net_name() : "", k.ena ? k.ena : "");
        EXPECT_EQ(sclr ? sclr->get_source()->get_net_name() : "", k.sclr ? k.sclr : "");
    }
    // The reset wins over the enable: the register is enabled by either (a LUT E | R on ENA).
    const CDB_ATOM_NODE *q3 = nl.find_atom("q3");
    EXPECT_EQ(q3->get_input_term_by_type(DB_IPORT_D)->get_source()->get_net_name(), "a");
    EXPECT_EQ(q3->get_input_term_by_type(DB_IPORT_SCLR)->get_source()->get_net_name(), "r");
    const CDB_ATOM_NODE *either = q3->get_input_term_by_type(DB_IPORT_ENA)->get_source()->get_atom();
    ASSERT_TRUE(either->is_lcell_comb());
    EXPECT_EQ(either->get_input_term_by_type(DB_IPORT_DATAA)->get_source()->get_net_name(), "e");
    EXPECT_EQ(either->get_input_term_by_type(DB_IPORT_DATAB)->get_source()->get_net_name(), "r");
    for (unsigned n = 0; n < 4; ++n)
        EXPECT_EQ(lut_value(either, n), n != 0) << n;
    // One such LUT for every register of that enable and reset.
    EXPECT_EQ(nl.find_atom("q6")->get_input_term_by_type(DB_IPORT_ENA)->get_source()->get_atom(), either);
    // A reset to 1 is a clear of the register holding the inverse; a constant enable is kept as
    // a tied input.
    const CDB_ATOM_NODE *q5 = nl.find_atom("q5");
    ASSERT_TRUE(q5 && q5->is_ff());
    EXPECT_TRUE(q5->get_input_term_by_type(DB_IPORT_D)->get_source()->get_atom()->is_lcell_comb());
    EXPECT_EQ(q5->get_input_term_by_type(DB_IPORT_SCLR)->get_source()->get_net_name(), "r");
    const CDB_ATOM_NODE *q4 = nl.find_atom("q4");
    EXPECT_TRUE(q4->get_input_term_by_type(DB_IPORT_CLK)->is_inverted());
    ASSERT_NE(q4->get_input_term_by_type(DB_IPORT_ENA), nullptr);
    EXPECT_TRUE(q4->get_input_term_by_type(DB_IPORT_ENA)->is_logical_vcc());

    // The export reads back with the controls kept as cells and is equivalent to the cells'
    // meaning.
    std::string out;
    ASSERT_EQ(blif_write_string(nl, out), "");
    for (const char *cell : {".subckt $_DFFE_PP_ C=clk E=e D=a Q=q0", ".subckt $_SDFF_PP0_ C=clk R=r D=a Q=q1",
                             ".subckt $_SDFFCE_PP0P_ C=clk R=r E=e D=a Q=q2", ".subckt $_SDFF_PP1_ C=clk R=r D=a Q=q5"})
        EXPECT_NE(out.find(cell), std::string::npos) << cell << "\n" << out;
    BLIF_READ_RESULT back = blif_read_string(out, "back.blif");
    ASSERT_TRUE(back.ok()) << back.error << "\n" << out;
    if (vexel_test::abc_available() && std::filesystem::exists("/usr/bin/yosys")) {
        const auto dir = vexel_test::scratch_dir();
        const char *reference = R"(.model k
.inputs clk a e r
.outputs q0 q1 q2 q3 q4 q5 q6
.names e a q0 n0
11- 1
0-1 1
.latch n0 q0 re clk 0
.names r a n1
01 1
.latch n1 q1 re clk 0
.names e r a q2 n2
101- 1
0--1 1
.latch n2 q2 re clk 0
.names r e a q3 n3
011- 1
00-1 1
.latch n3 q3 re clk 0
.names r e q3 q6 n6
011- 1
00-1 1
.latch n6 q6 re clk 0
.latch a q4 fe clk 0
.names r a n5
1- 1
-1 1
.latch n5 q5 re clk 0
.end
)";
        { std::ofstream(dir / "reference.blif") << reference; }
        { std::ofstream(dir / "cells.blif") << out; }
        // Yosys maps the cells to latches and logic; their power-up values, which BLIF's cells do
        // not carry, are set to 0.
        const vexel_test::CHILD_RUN y = vexel_test::run_shell(
            "cd '" + dir.string() + "' && /usr/bin/yosys -q -p 'read_blif cells.blif; simplemap; dffunmap; "
            "setundef -zero -init; write_blif export.blif' 2>&1");
        ASSERT_TRUE(WIFEXITED(y.status) && WEXITSTATUS(y.status) == 0) << y.output;
        std::string zeros = vexel_test::read_file(dir / "export.blif");
        for (size_t at = zeros.find(" 2\n"); at != std::string::npos; at = zeros.find(" 2\n", at))
            zeros.replace(at, 3, " 0\n");
        { std::ofstream(dir / "export.blif") << zeros; }
        const std::string dsec = vexel_test::abc_run("dsec -r", dir / "reference.blif", dir / "export.blif");
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec << "\n" << zeros;
    }
}

// Every clocked register cell Yosys writes, in every polarity and reset value, is one register
// with the controls it uses: the enable on ENA, a synchronous reset on SCLR, an asynchronous reset
// or set on CLR, each inverted where the cell's pin is active low; a cell that sets or resets to
// 1 keeps the inverse (an inverter after Q, the register keeping the cell's name); a $_DFFSR_ with one of its pins tied inactive is the
// register of the other. The export reads back with the same registers, clears and names, and
// writes again as it was written: a register holding an inverse is written as a cell that sets
// or resets to 1.
TEST(FlowBlif, RegisterCellsOfEveryPolarity)
{
    struct CELL
    {
        std::string name;
        std::string pins; // the cell's control pins, connected to nets of the same name
        char ena = 0, sclr = 0, clr = 0; // the control each register input takes: 'P', 'N' or 0 (none)
        bool inverse = false;
        bool reset_wins = false; // a synchronous reset that acts without the enable
    };
    std::vector<CELL> cells;
    const char pn[] = {'P', 'N'};
    for (char c : pn) {
        const std::string cs(1, c);
        cells.push_back({"$_DFF_" + cs + "_", ""});
        for (char e : pn)
            cells.push_back({"$_DFFE_" + cs + e + "_", "E", e});
        for (char r : pn)
            for (char v : {'0', '1'}) {
                const std::string rv = std::string(1, r) + v;
                cells.push_back({"$_SDFF_" + cs + rv + "_", "R", 0, r, 0, v == '1'});
                cells.push_back({"$_DFF_" + cs + rv + "_", "R", 0, 0, r, v == '1'});
                for (char e : pn) {
                    cells.push_back({"$_SDFFE_" + cs + rv + e + "_", "E R", 0, r, 0, v == '1', true});
                    cells.push_back({"$_SDFFCE_" + cs + rv + e + "_", "E R", e, r, 0, v == '1'});
                    cells.push_back({"$_DFFE_" + cs + rv + e + "_", "E R", e, 0, r, v == '1'});
                }
            }
        for (char st : pn)
            for (char r : pn) {
                const char idle_s = st == 'P' ? '0' : '1', idle_r = r == 'P' ? '0' : '1';
                // Set tied inactive: a reset; reset tied inactive: a set.
                cells.push_back({"$_DFFSR_" + cs + st + r + "_", std::string("R S=$") + (idle_s == '1' ? "true" : "false"),
                                 0, 0, r, false});
                cells.push_back({"$_DFFSR_" + cs + st + r + "_", std::string("S R=$") + (idle_r == '1' ? "true" : "false"),
                                 0, 0, st, true});
                for (char e : pn)
                    cells.push_back({"$_DFFSRE_" + cs + st + r + e + "_",
                                     std::string("E R S=$") + (idle_s == '1' ? "true" : "false"), e, 0, r, false});
            }
    }
    EXPECT_EQ(cells.size(), 2u * (1 + 2 + 2 * 2 * (2 + 3 * 2) + 2 * 2 * 4));
    for (const CELL &cell : cells) {
        SCOPED_TRACE(cell.name + " " + cell.pins);
        std::string pins;
        std::istringstream words(cell.pins);
        for (std::string w; words >> w;)
            pins += " " + (w.find('=') == std::string::npos ? w + "=" + std::string(1, char(std::tolower(w[0]))) : w);
        const std::string text = ".model m\n.inputs clk d e r s\n.outputs q\n.subckt " + cell.name + " C=clk D=d" +
                                 pins + " Q=q\n.end\n";
        BLIF_READ_RESULT r = blif_read_string(text, "t.blif");
        ASSERT_TRUE(r.ok()) << r.error;
        const CDB_ATOM_NETLIST &nl = *r.netlist;
        EXPECT_EQ(nl.check_consistency(), "");
        const CDB_ATOM_NODE *ff = nl.find_atom("q"), *inv_q = nl.find_atom("q~q_inv");
        ASSERT_TRUE(ff && ff->is_ff());
        EXPECT_EQ(inv_q != nullptr, cell.inverse);
        EXPECT_EQ(ff->get_input_term_by_type(DB_IPORT_CLK)->is_inverted(), cell.name[cell.name.find('_', 2) + 1] == 'N');
        const CDB_ATOM_NODE *d = ff->get_input_term_by_type(DB_IPORT_D)->get_source()->get_atom();
        EXPECT_EQ(d->is_lcell_comb(), cell.inverse); // an inverter, or the input itself
        auto expect_control = [&](int port, char level, const char *net) {
            const CDB_ATOM_ITERM *t = ff->get_input_term_by_type(port);
            if (!level) {
                EXPECT_TRUE(!t || !t->is_connected()) << port;
                return;
            }
            ASSERT_TRUE(t && t->get_source()) << port;
            EXPECT_EQ(t->get_source()->get_net_name(), net) << port;
            EXPECT_EQ(t->is_inverted(), level == 'N') << port;
        };
        expect_control(DB_IPORT_SCLR, cell.sclr, "r");
        expect_control(DB_IPORT_CLR, cell.clr, cell.pins[0] == 'S' ? "s" : "r");
        EXPECT_FALSE(ff->test_bit(CDB_ATOM_BIT_CLEAR_IS_SYNC));
        if (cell.reset_wins)
            EXPECT_TRUE(ff->get_input_term_by_type(DB_IPORT_ENA)->get_source()->get_atom()->is_lcell_comb());
        else
            expect_control(DB_IPORT_ENA, cell.ena, "e");

        std::string out;
        ASSERT_EQ(blif_write_string(nl, out), "");
        BLIF_READ_RESULT back = blif_read_string(out, "back.blif");
        ASSERT_TRUE(back.ok()) << back.error << "\n" << out;
        int cleared = 0;
        for (const CDB_ATOM_NODE *a : back.netlist->nodes(CDB_TRAVERSE_HIER))
            cleared += a->is_ff() && a->get_input_term_by_type(DB_IPORT_CLR) != nullptr;
        EXPECT_EQ(cleared, cell.clr ? 1 : 0) << out;
        const CDB_ATOM_NODE *kept = back.netlist->find_atom("q");
        EXPECT_TRUE(kept && kept->is_ff()) << out;
        EXPECT_EQ(out.find("~q_inv"), std::string::npos) << out;
        std::string again;
        ASSERT_EQ(blif_write_string(*back.netlist, again), "");
        EXPECT_EQ(again, out);
    }
}

// A Yosys register cell's power-up value is open, as a .latch's init 2 is, and carries the
// power-up don't-care attribute the retimer reads; an "init" attribute on the cell (Yosys's
// `write_blif -attr` after `attrmvcp -attr init`) gives it a value, the inverse for a register
// that holds the inverse of a cell that sets or resets to 1. The export gives a cleared register
// its value back as the cell's "init"; a register whose value matters and that has no
// asynchronous clear is written as a .latch, the one that reset to 1 with its value as the
// cell's output had it, so that it reads back as a register holding that value.
TEST(FlowBlif, RegisterCellsPowerUpOpenUnlessTheirInitGivesAValue)
{
    struct CASE
    {
        const char *cell, *init; // the cell's pins after C=clk D=d; its .attr init value, or null
        int power_up;
        int power_up_back = -1; // read back, where not power_up
    };
    const CASE cases[] = {
        {"$_DFFE_PP_ E=e", nullptr, CDB_POWER_UP_DONT_CARE},
        {"$_DFFE_PP_ E=e", "1", CDB_POWER_UP_HIGH},
        {"$_DFFE_PP_ E=e", "00000000000000000000000000000000", CDB_POWER_UP_LOW},
        {"$_DFFE_PP_ E=e", "x", CDB_POWER_UP_DONT_CARE},
        {"$_SDFF_PP0_ R=r", "1'b1", CDB_POWER_UP_HIGH},
        {"$_DFF_PN0_ R=r", "0", CDB_POWER_UP_LOW},
        {"$_DFF_PN1_ R=r", "1", CDB_POWER_UP_LOW}, // the register holds the inverse
        {"$_DFF_PN1_ R=r", nullptr, CDB_POWER_UP_DONT_CARE},
        {"$_SDFF_PP1_ R=r", "0", CDB_POWER_UP_HIGH, CDB_POWER_UP_LOW},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.cell) + " init " + (c.init ? c.init : "none"));
        const std::string text = std::string(".model m\n.inputs clk d e r\n.outputs q\n.subckt ") + c.cell +
                                 " C=clk D=d Q=q\n" + (c.init ? std::string(".attr init ") + c.init + "\n" : "") +
                                 ".attr src \"m.v:3\"\n.end\n";
        BLIF_READ_RESULT r = blif_read_string(text, "t.blif");
        ASSERT_TRUE(r.ok()) << r.error;
        const CDB_ATOM_NODE *ff = r.netlist->find_atom("q");
        ASSERT_TRUE(ff && ff->is_ff());
        EXPECT_EQ(ff->get_power_up(), c.power_up);
        EXPECT_EQ(ff->get_attribute(CGA_ATTR_POWER_UP_DONT_CARE) != 0, c.power_up == CDB_POWER_UP_DONT_CARE);
        EXPECT_EQ(ff->source_attributes().size(), 1u); // src kept, init taken as the value

        std::string out;
        ASSERT_EQ(blif_write_string(*r.netlist, out), "");
        BLIF_READ_RESULT back = blif_read_string(out, "back.blif");
        ASSERT_TRUE(back.ok()) << back.error << "\n" << out;
        for (const CDB_ATOM_NODE *a : back.netlist->nodes(CDB_TRAVERSE_HIER)) {
            if (a->is_ff()) {
                EXPECT_EQ(a->get_power_up(), c.power_up_back < 0 ? c.power_up : c.power_up_back) << out;
            }
        }
    }
}

// A file as the VTR flow writes it: its constant nets, "unconn" for open pins (an output left
// open by several blocks is no second driver), the hard blocks declared after the top.
TEST(FlowBlif, VtrFlowFile)
{
    const char *text = R"(.model top
.inputs top^clk top^a top^b
.outputs top^y top^z
.names gnd
.names vcc
1
.names unconn
.subckt multiply a[0]=top^a a[1]=gnd b[0]=top^b b[1]=unconn out[0]=top^p out[1]=unconn
.subckt multiply a[0]=top^b a[1]=vcc b[0]=top^a b[1]=gnd out[0]=top^r out[1]=unconn
.latch top^p top^y re top^clk 0
.latch top^r top^z re top^clk 0
.end

.model multiply
.inputs a[0] a[1] b[0] b[1]
.outputs out[0] out[1]
.blackbox
.end
)";
    BLIF_READ_RESULT r = blif_read_string(text, "vtr.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.warnings.empty());
    const CDB_ATOM_NODE *m = r.netlist->find_atom("top^p~multiply");
    ASSERT_TRUE(m && m->is_mac());
    EXPECT_FALSE(m->get_input_term_by_type(DB_IPORT_MAC_DATA, 3)->is_connected()); // b[1]=unconn
    EXPECT_TRUE(m->get_input_term_by_type(DB_IPORT_MAC_DATA, 1)->is_gnd());        // a[1]=gnd
    EXPECT_EQ(m->get_input_term_by_type(DB_IPORT_MAC_DATA, 1)->get_tie_net_name().str(), "gnd");
    EXPECT_EQ(m->get_output_term_by_type(DB_OPORT_MAC_OUT, 1)->get_num_raw_fanouts(), 0u);
    EXPECT_EQ(cdb_compute_netlist_stats(*r.netlist).registers_by_clock.at("top^clk"), 2u);
    std::string out;
    ASSERT_EQ(blif_write_string(*r.netlist, out), "");
    BLIF_READ_RESULT back = blif_read_string(out, "back.blif");
    ASSERT_TRUE(back.ok()) << back.error << "\n" << out;
    EXPECT_EQ(cdb_compute_netlist_stats(*back.netlist).atoms_by_kind, cdb_compute_netlist_stats(*r.netlist).atoms_by_kind);
}

TEST(FlowBlif, VexelInfoOnSampleAndErrors)
{
    VEXEL_OPTIONS o;
    o.command = "info";
    std::ostringstream out, err;
    EXPECT_EQ(vexel_cmd_info(o, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("registers by clock:\n    CLK: 8"), std::string::npos) << out.str();

    o.json = true;
    o.write_blif = (vexel_test::scratch_dir() / "sample_out.blif").string();
    std::ostringstream jout;
    ASSERT_EQ(vexel_cmd_info(o, jout, err), 0) << err.str();
    auto j = nlohmann::json::parse(jout.str());
    EXPECT_EQ(j["design"], "sample");
    EXPECT_EQ(j["registers_by_clock"]["CLK"], 8);
    EXPECT_EQ(j["atoms_by_kind"]["LUT"], 5);
    EXPECT_EQ(j["lut_depth"], 5);
    BLIF_READ_RESULT back = blif_read_file(o.write_blif);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(cdb_compute_netlist_stats(*back.netlist).registers_by_clock.at("CLK"), 8u);

    auto bad = vexel_test::scratch_dir() / "bad.blif";
    {
        std::ofstream f(bad);
        f << ".model m\n.inputs a\n.outputs y\n.names a q y\n11 1\n.names a y\n1 1\n.end\n";
    }
    VEXEL_OPTIONS b;
    b.command = "info";
    b.design = bad.string();
    std::ostringstream bout, berr;
    EXPECT_EQ(vexel_cmd_info(b, bout, berr), 1);
    EXPECT_NE(berr.str().find(bad.string() + ":6: signal 'y' has a second driver"), std::string::npos) << berr.str();

    // --top picks the model to import.
    auto two = vexel_test::scratch_dir() / "two.blif";
    {
        std::ofstream f(two);
        f << ".model first\n.inputs a\n.outputs y\n.names a y\n1 1\n.end\n"
             ".model second\n.inputs p q\n.outputs r\n.names p q r\n11 1\n.end\n";
    }
    const char *argv[] = {"vexel", "info", two.c_str(), "--top", "second", "--json"};
    std::string perr;
    auto opts = vexel_parse_options(6, argv, perr);
    ASSERT_TRUE(opts) << perr;
    EXPECT_EQ(opts->top, "second");
    std::ostringstream tout, terr;
    ASSERT_EQ(vexel_cmd_info(*opts, tout, terr), 0) << terr.str();
    EXPECT_EQ(nlohmann::json::parse(tout.str())["design"], "second");
    opts->top = "third";
    EXPECT_EQ(vexel_cmd_info(*opts, tout, terr), 1);
    EXPECT_NE(terr.str().find("no model 'third' to import as the top (the file defines 'first', 'second')"),
              std::string::npos)
        << terr.str();
}

TEST(FlowBlif, HierarchyLimitsAreCheckedBeforeExpanding)
{
    // A chain of `levels` models below the top; each doubles the instances when wide.
    auto chain = [](int levels, bool wide) {
        std::string s;
        for (int i = 0; i < levels; ++i) {
            std::string next = "m" + std::to_string(i + 1);
            s += ".model m" + std::to_string(i) + "\n.inputs a\n.outputs y z\n.subckt " + next + " a=a y=y\n";
            if (wide)
                s += ".subckt " + next + " a=a y=z\n";
            else
                s += ".names a z\n1 1\n";
            s += ".end\n";
        }
        return s + ".model m" + std::to_string(levels) + "\n.inputs a\n.outputs y\n.names a y\n1 1\n.end\n";
    };
    BLIF_READ_RESULT r = blif_read_string(chain(BLIF_MAX_HIERARCHY_DEPTH - 1, false), "ok.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_GE(cdb_compute_netlist_stats(*r.netlist).black_boxes, 1u);
    r = blif_read_string(chain(BLIF_MAX_HIERARCHY_DEPTH, false), "deep.blif");
    EXPECT_EQ(r.error, "deep.blif:" + std::to_string(7 * (BLIF_MAX_HIERARCHY_DEPTH - 1) + 4) +
                           ": the hierarchy is deeper than 256 levels here (model 'm256')");
    // Doubling 19 times expands beyond the limit at model m1 (found without building anything).
    r = blif_read_string(chain(19, true), "wide.blif");
    EXPECT_EQ(r.error, "wide.blif:7: model 'm1' expands to more than 2000000 cells and instances");
}

TEST(FlowBlif, ManyInstancesOfOneNameGetNumberedNames)
{
    // Instances without outputs are named after their model: every further one takes the next
    // free "~N" (without searching from ~1 again each time).
    constexpr int k_instances = 20000;
    std::string text = ".model top\n.inputs a\n.outputs y\n.names a y\n1 1\n";
    for (int i = 0; i < k_instances; ++i)
        text += ".subckt ram_block d=a\n";
    text += ".end\n.model ram_block\n.inputs d\n.blackbox\n.end\n";
    BLIF_READ_RESULT r = blif_read_string(text, "many.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    HDB_INSTANCE_NAME *root = r.netlist->get_name_root();
    for (const std::string name : {"ram_block", "ram_block~1", "ram_block~19999"})
        EXPECT_NE(root->find_child(name), nullptr) << name;
    EXPECT_EQ(root->find_child("ram_block~20000"), nullptr);
}

// Terms joined straight across a black-box boundary (as the retimer leaves a register it moved
// into a child's logic): the child model takes the outside driver on an extra input and hands its
// own driver out on an extra output, so the written design reads back with the same function.
TEST(FlowBlif, ConnectionsAcrossABoundaryGetExtraPins)
{
    const char *text = R"(.model top
.inputs a b
.outputs y z
.subckt and2 i=a j=a o=y
.names b z
1 1
.end
.model and2
.inputs i j
.outputs o
.names i j o
11 1
.end
)";
    BLIF_READ_RESULT r = blif_read_string(text, "x.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    CDB_ATOM_NETLIST &nl = *r.netlist;
    CDB_ATOM_NODE *y_out = nl.find_atom("y~output");
    CDB_ATOM_NODE *z_out = nl.find_atom("z~output");
    ASSERT_TRUE(y_out && z_out);
    CDB_ATOM_OTERM *lut_out = y_out->iterms()[0]->get_source(CDB_TRAVERSE_HIER);
    ASSERT_TRUE(lut_out && lut_out->get_atom()->is_lcell_comb());
    // z's buffer is a net: z reads the input b.
    CDB_ATOM_OTERM *b_out = z_out->iterms()[0]->get_source(CDB_TRAVERSE_HIER);
    ASSERT_TRUE(b_out && b_out->get_atom()->is_io());
    // The child's LUT reads b directly, and z reads the child's LUT directly: y = z = a & b.
    ASSERT_TRUE(b_out->insert_fanout(lut_out->get_atom()->iterms()[1]));
    ASSERT_TRUE(lut_out->insert_fanout(z_out->iterms()[0]));

    std::string out;
    ASSERT_EQ(blif_write_string(nl, out), "");
    BLIF_READ_RESULT back = blif_read_string(out, "back.blif");
    ASSERT_TRUE(back.ok()) << back.error << "\n" << out;
    EXPECT_EQ(back.netlist->check_consistency(), "") << out;
    if (!vexel_test::abc_available())
        return;
    const std::filesystem::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "written.blif") << out;
    std::ofstream(dir / "want.blif") << ".model top\n.inputs a b\n.outputs y z\n.names a b y\n11 1\n.names a b z\n11 1\n.end\n";
    const std::string cec = vexel_test::abc_run("cec", dir / "want.blif", dir / "written.blif");
    EXPECT_TRUE(vexel_test::abc_says_equivalent(cec)) << cec << "\n" << out;
}

// Buffers are nets, not LUTs (Yosys writes one for every further name of a net): a buffer
// nothing reads is gone, a chain of them joins its driver to its readers, and an output port
// behind one is driven by the net's driver, be it an input port, a constant, a register or
// another output's net. The written design drives every output port, reads back as the same
// atoms, and ABC finds it the design read (its buffers as they were).
TEST(FlowBlif, BuffersAreFoldedIntoNets)
{
    const char *text = R"(.model b
.inputs clk a c
.outputs y z k d e f g
.names a c n
11 1
.names n n1
1 1
.subckt $_BUF_ A=n1 Y=n2
.names n2 n3
0 0
.latch n3 q re clk 0
.names q y
1 1
.names q z
1 1
.names a k
1 1
.names $false d
1 1
.names $true e
1 1
.names n3 f
1 1
.names q dead
1 1
.names dead dead2
1 1
.names c g
0 1
.end
)";
    BLIF_READ_RESULT r = blif_read_string(text, "b.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.warnings.empty()) << r.warnings[0];
    const CDB_NETLIST_STATS st = cdb_compute_netlist_stats(*r.netlist);
    EXPECT_EQ(st.atoms_by_kind.at("LUT"), 2u); // n and the inverter g
    EXPECT_EQ(r.netlist->check_consistency(), "");
    auto source = [&](const CDB_ATOM_NETLIST &nl, const char *port) -> std::string {
        const CDB_ATOM_ITERM *t = nl.find_atom(std::string(port) + "~output")->iterms()[0];
        if (t->is_vcc_or_gnd())
            return t->is_vcc() ? "1" : "0";
        return t->get_source()->get_atom()->get_instance_name()->get_unit_name();
    };
    auto check = [&](const CDB_ATOM_NETLIST &nl) {
        EXPECT_EQ(nl.find_atom("q")->get_input_term_by_type(DB_IPORT_D)->get_source()->get_atom(), nl.find_atom("n"));
        for (const auto &[port, driver] : std::vector<std::pair<const char *, const char *>>{
                 {"y", "q"}, {"z", "q"}, {"k", "a"}, {"d", "0"}, {"e", "1"}, {"f", "n"}, {"g", "g"}})
            EXPECT_EQ(source(nl, port), driver) << port;
    };
    check(*r.netlist);

    std::string out;
    ASSERT_EQ(blif_write_string(*r.netlist, out), "");
    BLIF_READ_RESULT back = blif_read_string(out, "back.blif");
    ASSERT_TRUE(back.ok()) << back.error << "\n" << out;
    EXPECT_EQ(cdb_compute_netlist_stats(*back.netlist).atoms_by_kind, st.atoms_by_kind) << out;
    check(*back.netlist);

    // A loop of buffers drives nothing: a clear error.
    BLIF_READ_RESULT loop = blif_read_string(".model l\n.inputs a\n.outputs y\n.names u v\n1 1\n.names v u\n1 1\n"
                                             ".names a v y\n11 1\n.end\n",
                                             "l.blif");
    EXPECT_FALSE(loop.ok());
    EXPECT_NE(loop.error.find("is connected to itself through .conn or buffers (nothing drives it)"),
              std::string::npos)
        << loop.error;

    VEXEL_REQUIRE_ABC();
    const std::filesystem::path dir = vexel_test::scratch_dir();
    // ABC reads the buffer cell as a cover, and Yosys's constants defined.
    std::string for_abc = text;
    for_abc.replace(for_abc.find(".subckt $_BUF_ A=n1 Y=n2"), 24, ".names n1 n2\n1 1");
    for_abc.replace(for_abc.find(".end"), 4, ".names $true\n1\n.names $false\n.end");
    std::ofstream(dir / "read.blif") << for_abc;
    std::ofstream(dir / "written.blif") << out;
    const std::string abc = vexel_test::abc_run("cec", dir / "read.blif", dir / "written.blif");
    EXPECT_TRUE(vexel_test::abc_says_equivalent(abc)) << abc << "\n" << out;
}
