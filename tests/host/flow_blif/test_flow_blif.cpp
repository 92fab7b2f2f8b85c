// BLIF import and export: one clear error per broken file, covers as LUT masks, hierarchy and
// hard blocks, combinational cycles as warnings, and lossless round trips; `vexel info`.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/cdb/cdb_atom_netlist.h"
#include "host/cdb/cdb_netlist_stats.h"
#include "host/flow/blif_reader.h"
#include "host/flow/blif_writer.h"
#include "host/hdb/hdb_instance_name.h"
#include "tests/support/test_support.h"
#include "tools/vexel/vexel_cmd_info.h"
#include "tools/vexel/vexel_options.h"

namespace {

// The backslash joins `c` to the `.inputs` line, so the design has four inputs. The last latch
// field, 1, is the initial value that ImportBuildsAtomsAndMasks later expects as power-up high.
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
    // One row per broken input. Each text breaks a single rule, so the reader has only one fault
    // it can report.
    struct CASE
    {
        const char *what;
        std::string text;
        std::string expect; // substring of the error, after "t.blif:LINE: "
    };
    const std::vector<CASE> cases = {
        {"unknown signal", ".model m\n.inputs a\n.outputs y\n.names a q y\n11 1\n.end\n",
         "t.blif:4: unknown signal 'q'"},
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
        {"too wide", ".model m\n.inputs a b c d e f g\n.outputs y\n.names a b c d e f g y\n1111111 1\n.end\n",
         "t.blif:4: '.names' for 'y' has 7 inputs; the device's LUTs take at most 6"},
        {"unknown model", ".model m\n.inputs a\n.outputs y\n.subckt foo x=a z=y\n.end\n", "t.blif:4: unknown model 'foo'"},
        {"unknown pin", ".model m\n.inputs a\n.outputs y\n.subckt s q=a o=y\n.end\n.model s\n.inputs i\n.outputs o\n.names i o\n1 1\n.end\n",
         "t.blif:4: model 's' has no pin 'q'"},
        {"recursion", ".model m\n.inputs a\n.outputs y\n.subckt m a=a y=y\n.end\n", "t.blif:4: model 'm' instantiates itself"},
        {"unknown directive", ".model m\n.inputs a\n.outputs y\n.frobnicate\n.end\n", "t.blif:4: unknown directive '.frobnicate'"},
        {"text outside cover", ".model m\n.inputs a\n.outputs a\nhello\n.end\n", "t.blif:4: unexpected text 'hello'"},
        {"empty", "# nothing\n", "no .model in the file"},
    };
    // `expect` is searched for as a substring, so the reader may add detail after it. The search
    // for a newline keeps each error on one line.
    for (const auto &c : cases) {
        BLIF_READ_RESULT r = blif_read_string(c.text, "t.blif");
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_NE(r.error.find(c.expect), std::string::npos) << c.what << ": got '" << r.error << "'";
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << c.what << ": one line";
    }
    // A file that cannot be opened has no line to point at, so the message holds just the path and
    // the reason.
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
    // Atoms are found by the signal they drive: the cover with output `n1` becomes a LUT of that
    // name, and the latch output `r` names the register.
    CDB_ATOM_NODE *n1 = nl.find_atom("n1");
    ASSERT_TRUE(n1 && n1->is_lcell_comb());
    // n1 = a&b | c over inputs (a, b, c) on DATAA..DATAC; the mask repeats beyond 8 combinations.
    for (unsigned n = 0; n < 64; ++n) {
        // Input i is bit i of n. For n = 3, a and b are 1 and the output is 1; n = 11 sets only
        // the unused fourth input on top of that and must read the same.
        bool a = n & 1, b = n & 2, c = n & 4;
        EXPECT_EQ(lut_value(n1, n), (a && b) || c) << n;
    }
    // The order of names in `.names` decides the LUT pins: `c` is third, so it arrives on DATAC.
    EXPECT_EQ(n1->get_input_term_by_type(DB_IPORT_DATAC)->get_source()->get_atom()->get_model_name(), "c");
    CDB_ATOM_NODE *r_ff = nl.find_atom("r");
    ASSERT_TRUE(r_ff && r_ff->is_ff());
    EXPECT_EQ(r_ff->get_primitive_kind(), CDB_PRIM_KIND_LAB_REG);
    EXPECT_TRUE(r_ff->is_power_up_high());
    EXPECT_EQ(r_ff->get_input_term_by_type(DB_IPORT_D)->get_source()->get_atom(), n1);
    EXPECT_EQ(r_ff->get_input_term_by_type(DB_IPORT_CLK)->get_source()->get_net_name(), "clk");
    // clk, a and b plus `c` from the continued line; three would mean that the continuation was
    // lost.
    EXPECT_EQ(nl.get_primary_inputs().size(), 4u);
    ASSERT_EQ(nl.get_primary_outputs().size(), 1u);
    EXPECT_TRUE(nl.get_primary_outputs()[0]->get_instance_name()->get_flags() & HDB_INSTANCE_NAME::FLAG_TOP_OUTPUT_PORT);

    // Covers: OFF-set rows, constants, an empty cover.
    struct COVER
    {
        // Cover rows as written in BLIF, without the `.names` line. `k` is the number of inputs,
        // and `mask` holds the output for combination n in bit 63 - n.
        std::vector<std::string> rows;
        int k;
        unsigned long long mask;
    };
    // With k = 0 a row is just the output value, and no rows at all means constant 0. For the OR
    // cover, combinations 0 to 3 give 0, 1, 1, 1, which is the hex digit 7, repeated because the
    // higher inputs do not matter. For the inverter they give 1, 0, 1, 0, which is A.
    const std::vector<COVER> covers = {
        {{"1"}, 0, ~0ull},
        {{}, 0, 0},
        {{"0"}, 0, 0},
        {{"11 0"}, 2, 0xEEEEEEEEEEEEEEEEull}, // NAND: only n = 3 (bit 60, 56, ...) is 0
        {{"1- 1", "-1 1"}, 2, 0x7777777777777777ull},
        {{"0 1"}, 1, 0xAAAAAAAAAAAAAAAAull},
    };
    // The failure text looks at the first row only when there is one, since the constant 0 cover
    // has none.
    for (const auto &c : covers) {
        unsigned long long m = 0;
        std::string why;
        ASSERT_TRUE(blif_cover_to_lut_mask(c.rows, c.k, m, why)) << why;
        EXPECT_EQ(m, c.mask) << c.k << " " << (c.rows.empty() ? "" : c.rows[0]);
    }
}

TEST(FlowBlif, HierarchyAndHardBlocks)
{
    // Both models are used before they are defined, so names can be resolved only once the whole
    // text is known. The first half adder gives s1 = a xor b and c1 = a and b; the second takes
    // these two as its inputs and drives y and z.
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
    // Two `half` instances with two LUTs each give the four LUTs. The RAM is counted as an atom,
    // not as a black box. The longest path runs through one LUT in each half adder, hence depth 2.
    CDB_NETLIST_STATS st = cdb_compute_netlist_stats(nl);
    EXPECT_EQ(st.black_boxes, 2u);
    EXPECT_EQ(st.atoms_by_kind["LUT"], 4u);
    EXPECT_EQ(st.atoms_by_kind["RAM"], 1u);
    EXPECT_EQ(st.depth, 2);

    // The second half adder's sum is fed, through two boundaries, by the first one's XOR.
    CDB_ATOM_NODE *y_out = nl.find_atom("y~output");
    ASSERT_NE(y_out, nullptr);
    // CDB_TRAVERSE_HIER makes the lookup pass through instance boundaries to the LUT that really
    // drives the signal, instead of stopping at a port of the instance.
    CDB_ATOM_OTERM *src = y_out->iterms()[0]->get_source(CDB_TRAVERSE_HIER);
    ASSERT_NE(src, nullptr);
    EXPECT_TRUE(src->get_atom()->is_lcell_comb());
    // An instance is named after the signal on its output and its model: the second half adder
    // drives `y` from `s`, so its XOR is `s` inside `y~half`.
    EXPECT_EQ(src->get_atom()->get_string_hpath(), "y~half|s");
    CDB_ATOM_OTERM *inner = src->get_atom()->iterms()[0]->get_source(CDB_TRAVERSE_HIER);
    EXPECT_EQ(inner->get_atom()->get_string_hpath(), "s1~half|s");

    CDB_ATOM_NODE *ram = nl.find_atom("w~dual_port_ram");
    ASSERT_TRUE(ram && ram->is_ram());
    EXPECT_NE(ram->get_input_term_by_type(DB_IPORT_CLK0), nullptr);
    EXPECT_NE(ram->get_input_term_by_type(DB_IPORT_RAM_PORTA_WE), nullptr);
    EXPECT_NE(ram->get_input_term_by_type(DB_IPORT_RAM_READ_SIDE), nullptr);
    // The `.param` line belongs to the `.subckt` just before it, so its value ends up on this RAM.
    EXPECT_EQ(ram->get_ram_info()->mif_filename, "none");

    // Round trip keeps the structure.
    std::string out;
    // The writer returns its error text, so an empty string means success. The statistics of the
    // netlist read back are compared with `st`, taken before the export.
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
    // p = a and q, and q = not p, so p and q feed each other. y only reads p and is not part of
    // the loop, which is why the warning leaves it out.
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
    // Builds an input port whose output terminal shares the atom's instance name. That name
    // becomes the signal name in the exported text, as in the `.names a l` expected below.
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
    // The inversion sits on the input terminal, not in the mask, so the writer has to combine the
    // two to get the right cover.
    lut->get_input_term_by_type(DB_IPORT_DATAA)->set_invert();
    lut->create_iterm(DB_IPORT_DATAB)->tie(CDB_TIE_VCC);
    auto *ff = nl.create_atom(CDB_ATOM_TYPE::FF, "r");
    ff->create_oterm(DB_OPORT_REG_OUT)->set_instance_name(ff->get_instance_name());
    lut->get_preferred_oterm()->insert_fanout(ff->create_iterm(DB_IPORT_D));
    clk->insert_fanout(ff->create_iterm(DB_IPORT_CLK));
    ff->get_input_term_by_type(DB_IPORT_CLK)->set_invert();
    // A `.latch` line has no field for an enable, so the writer must express it in another way.
    // The test asks only that the export succeeds and its text can be read again.
    en->insert_fanout(ff->create_iterm(DB_IPORT_ENA));
    ff->set_power_up(CDB_POWER_UP_LOW);
    auto *y = nl.create_atom(CDB_ATOM_TYPE::IO_OUT, "y~output");
    y->set_model_name("y");
    ff->get_preferred_oterm()->insert_fanout(y->create_iterm(DB_IPORT_IO_DATAIN));

    std::string out;
    ASSERT_EQ(blif_write_string(nl, out), "");
    // The mask needs both inputs at 1. DATAB is tied to 1, so it drops out of the cover; DATAA is
    // inverted, so the row asks for a = 0. One input and the row `0 1` remain.
    EXPECT_NE(out.find(".names a l\n0 1\n"), std::string::npos) << out; // l = !a & 1
    // The inverted clock turns the edge type into `fe`, and the low power-up becomes the initial
    // value 0.
    EXPECT_NE(out.find("fe clk 0"), std::string::npos) << out;
    BLIF_READ_RESULT back = blif_read_string(out, "back.blif");
    ASSERT_TRUE(back.ok()) << back.error << "\n" << out;

    // A control BLIF cannot express is a clear error.
    auto *aclr = ff->create_iterm(DB_IPORT_ACLR);
    a->insert_fanout(aclr);
    std::string err = blif_write_string(nl, out);
    EXPECT_NE(err.find("register r uses control ACLR"), std::string::npos) << err;
}

TEST(FlowBlif, VexelInfoOnSampleAndErrors)
{
    // No design is set. The JSON run below uses the same options and reports the design as
    // `sample`, so that is what the command falls back to.
    VEXEL_OPTIONS o;
    o.command = "info";
    std::ostringstream out, err;
    EXPECT_EQ(vexel_cmd_info(o, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("registers by clock:\n    CLK: 8"), std::string::npos) << out.str();

    o.json = true;
    o.write_blif = (vexel_test::scratch_dir() / "sample_out.blif").string();
    // The JSON goes to a stream of its own, because text left over from the first run would make
    // it unparsable.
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

    // The inner block closes the stream, so the text is on disk before the command opens the file.
    auto bad = vexel_test::scratch_dir() / "bad.blif";
    {
        std::ofstream f(bad);
        f << ".model m\n.inputs a\n.outputs y\n.names a q y\n11 1\n.end\n";
    }
    // Fresh options keep the JSON and BLIF output settings of the earlier run out of the failing
    // one.
    VEXEL_OPTIONS b;
    b.command = "info";
    b.design = bad.string();
    std::ostringstream bout, berr;
    EXPECT_EQ(vexel_cmd_info(b, bout, berr), 1);
    EXPECT_NE(berr.str().find(bad.string() + ":4: unknown signal 'q'"), std::string::npos) << berr.str();
}

TEST(FlowBlif, HierarchyLimitsAreCheckedBeforeExpanding)
{
    // A chain of `levels` models below the top; each doubles the instances when wide.
    auto chain = [](int levels, bool wide) {
        std::string s;
        for (int i = 0; i < levels; ++i) {
            std::string next = "m" + std::to_string(i + 1);
            // A narrow model takes seven lines and a wide one six; the line numbers in the
            // expected errors depend on this. Changing the generated text means changing them too.
            s += ".model m" + std::to_string(i) + "\n.inputs a\n.outputs y z\n.subckt " + next + " a=a y=y\n";
            if (wide)
                s += ".subckt " + next + " a=a y=z\n";
            else
                s += ".names a z\n1 1\n";
            s += ".end\n";
        }
        return s + ".model m" + std::to_string(levels) + "\n.inputs a\n.outputs y\n.names a y\n1 1\n.end\n";
    };
    // `levels` models and the leaf make levels + 1 in a row, so this chain is exactly as deep as
    // the limit allows.
    BLIF_READ_RESULT r = blif_read_string(chain(BLIF_MAX_HIERARCHY_DEPTH - 1, false), "ok.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_GE(cdb_compute_netlist_stats(*r.netlist).black_boxes, 1u);
    // One level more puts the refused `.subckt` in model m255. That model starts after 255 models
    // of seven lines, and the `.subckt` is its fourth line: 7 * 255 + 4 = 1789.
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
    // `y` is driven by a LUT of its own, so the RAM blocks, which have no outputs, leave the rest
    // of the design valid.
    std::string text = ".model top\n.inputs a\n.outputs y\n.names a y\n1 1\n";
    for (int i = 0; i < k_instances; ++i)
        text += ".subckt ram_block d=a\n";
    text += ".end\n.model ram_block\n.inputs d\n.blackbox\n.end\n";
    BLIF_READ_RESULT r = blif_read_string(text, "many.blif");
    ASSERT_TRUE(r.ok()) << r.error;
    HDB_INSTANCE_NAME *root = r.netlist->get_name_root();
    // The first instance keeps the plain name and the other 19999 are numbered from 1, so `~19999`
    // is the last name and `~20000` must not exist.
    for (const std::string name : {"ram_block", "ram_block~1", "ram_block~19999"})
        EXPECT_NE(root->find_child(name), nullptr) << name;
    EXPECT_EQ(root->find_child("ram_block~20000"), nullptr);
}
