// Designs as Yosys writes them, from small Verilog sources of our own (verilog/): constants and
// undefined and undriven bits, registers with enables and synchronous resets, hierarchy, RAMs, a
// multiplier and adders on the VTR flow's hard blocks; each in every form of write_blif (plain,
// -impltf, -conn, -attr, -param, -cname, -blackbox, -icells -gates, and all at once). Every form
// imports without a warning, fits, is analysed, keeps its cell names through an export, and the
// export is equivalent (ABC dsec) to the design as Yosys writes it for ABC (register controls
// unmapped, black boxes declared). Registers with an enable or a synchronous clear keep them on
// import (a reset to 1 clears the register that holds the inverse) and are written back as the
// Yosys cells of their controls (a reset to 1 as the cell it came from, under its name). Skipped without Yosys; the equivalence check needs ABC.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_netlist_stats.h"
#include "host/flow/blif/blif_reader.h"
#include "host/flow/blif/blif_writer.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "tests/host/design/cdb/abc_check.h"
#include "tests/support/test_support.h"
#include "tools/vexel/vexel_cmd_sta.h"
#include "tools/vexel/vexel_options.h"

namespace {

namespace fs = std::filesystem;

const char *yosys_program() { return "/usr/bin/yosys"; }

struct FORM
{
    const char *name;
    const char *flags;
};

const FORM k_forms[] = {
    {"plain", ""},
    {"impltf", "-impltf"},
    {"conn", "-conn"},
    {"attr", "-attr -iattr"},
    {"param", "-param"},
    {"cname", "-cname -iname"},
    {"blackbox", "-blackbox"},
    {"icells", "-icells -gates"},
    {"all", "-impltf -conn -attr -iattr -param -cname -iname -blackbox"},
};

// Synthesises verilog/<design>.v in dir and writes <design>.<form>.blif for every form, and
// <design>.abc.blif for ABC. Returns Yosys's output when it failed, else "".
std::string run_yosys(const std::string &design, const fs::path &dir)
{
    const fs::path src = vexel_test::source_dir() / "tests/host/flow/blif_yosys/verilog";
    for (const char *f : {"primitives.v", "mul_map.v"})
        fs::copy_file(src / f, dir / f, fs::copy_options::overwrite_existing);
    fs::copy_file(src / (design + ".v"), dir / (design + ".v"), fs::copy_options::overwrite_existing);
    {
        std::ofstream ys(dir / "synth.ys");
        ys << "read_verilog primitives.v " << design << ".v\nhierarchy -top " << design << "\nproc\n"
           << "techmap -map mul_map.v t:$mul\nsynth -top " << design << "\n";
        for (const FORM &f : k_forms)
            ys << "write_blif " << f.flags << " " << design << "." << f.name << ".blif\n";
        ys << "dffunmap\nwrite_blif -blackbox " << design << ".abc.blif\n";
    }
    std::string cmd = "cd '" + dir.string() + "' && " + yosys_program() + " -q -s synth.ys 2>&1";
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return "popen failed";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = pclose(p);
    return status == 0 ? std::string() : out.empty() ? "yosys failed" : out;
}

// The hierarchical names of all cells and black boxes.
std::set<std::string> cell_names(const CDB_ATOM_NETLIST &nl)
{
    std::set<std::string> names;
    for (const CDB_ATOM_NODE *a : nl.nodes(CDB_TRAVERSE_HIER_WITH_BOXES))
        if (!a->is_io() && !a->is_hier_port())
            names.insert(a->get_string_hpath());
    return names;
}

// The registers that keep a clock enable or synchronous clear: the export writes each one back
// as the Yosys cell of its controls.
int registers_with_controls(const CDB_ATOM_NETLIST &nl)
{
    int n = 0;
    for (const CDB_ATOM_NODE *a : nl.nodes(CDB_TRAVERSE_HIER)) {
        if (!a->is_ff())
            continue;
        const CDB_ATOM_ITERM *ena = a->get_input_term_by_type(DB_IPORT_ENA);
        const CDB_ATOM_ITERM *sclr = a->get_input_term_by_type(DB_IPORT_SCLR);
        n += (ena && ena->is_connected() && !ena->is_logical_vcc()) ||
             (sclr && sclr->is_connected() && !sclr->is_logical_gnd());
    }
    return n;
}

bool has_source_attribute(const CDB_ATOM_NETLIST &nl, const std::string &key)
{
    for (const CDB_ATOM_NODE *a : nl.nodes(CDB_TRAVERSE_HIER))
        for (const auto &kv : a->source_attributes())
            if (kv.first == key)
                return true;
    return false;
}

struct DESIGN
{
    const char *name;
    std::vector<std::string> named_cells; // cells the -cname forms name after the Verilog instances
};

void PrintTo(const DESIGN &d, std::ostream *os) { *os << d.name; }

class YosysDesign : public ::testing::TestWithParam<DESIGN>
{
};

} // namespace

TEST_P(YosysDesign, ImportsFitsAnalysesAndRoundTrips)
{
    if (!fs::exists(yosys_program()))
        GTEST_SKIP() << "yosys not installed";
    const DESIGN &d = GetParam();
    const fs::path dir = vexel_test::scratch_dir();
    std::string yosys = run_yosys(d.name, dir);
    ASSERT_EQ(yosys, "");
    const std::string sdc = (dir / "clk.sdc").string();
    { std::ofstream(sdc) << "create_clock -name clk -period 5 [get_ports {clk}]\n"; }

    CDB_NETLIST_STATS plain;
    for (const FORM &form : k_forms) {
        SCOPED_TRACE(form.name);
        const fs::path in = dir / (std::string(d.name) + "." + form.name + ".blif");
        BLIF_READ_RESULT r = blif_read_file(in.string());
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_TRUE(r.warnings.empty()) << r.warnings[0];
        EXPECT_EQ(r.netlist->get_design_name(), d.name);
        EXPECT_EQ(r.netlist->check_consistency(), "");
        CDB_NETLIST_STATS st = cdb_compute_netlist_stats(*r.netlist);
        if (std::string(form.name) == "plain")
            plain = st;
        // Every form holds the same registers and blocks.
        EXPECT_EQ(st.registers_by_clock, plain.registers_by_clock);
        for (const char *kind : {"RAM", "DSP"})
            EXPECT_EQ(st.atoms_by_kind.count(kind) ? st.atoms_by_kind.at(kind) : 0,
                      plain.atoms_by_kind.count(kind) ? plain.atoms_by_kind.at(kind) : 0)
                << kind;
        EXPECT_EQ(st.black_boxes, plain.black_boxes);
        std::set<std::string> names = cell_names(*r.netlist);
        if (std::strstr(form.flags, "-cname")) {
            for (const std::string &n : d.named_cells)
                EXPECT_TRUE(names.count(n)) << n;
        }
        if (std::strstr(form.flags, "-attr")) {
            EXPECT_TRUE(has_source_attribute(*r.netlist, "src"));
        }

        // Fit and timing analysis.
        std::vector<const char *> argv{"vexel", "sta", in.c_str(), "--sdc", sdc.c_str(), "--json"};
        std::string perr;
        auto opts = vexel_parse_options(static_cast<int>(argv.size()), argv.data(), perr);
        ASSERT_TRUE(opts) << perr;
        std::ostringstream out, err;
        ASSERT_EQ(vexel_cmd_sta(*opts, out, err), 0) << err.str();
        auto j = nlohmann::json::parse(out.str());
        ASSERT_EQ(j["clocks"].size(), 1u);
        EXPECT_FALSE(j["clocks"][0]["fmax_mhz"].is_null()) << out.str();

        // Export: it reads back with the same cells under the same names (a register that keeps
        // its controls as the Yosys cell of them) and is equivalent.
        const fs::path exported = dir / (std::string(d.name) + "." + form.name + ".out.blif");
        ASSERT_EQ(blif_write_file(*r.netlist, exported.string()), "");
        BLIF_READ_RESULT back = blif_read_file(exported.string());
        ASSERT_TRUE(back.ok()) << back.error;
        EXPECT_TRUE(back.warnings.empty()) << back.warnings[0];
        const int controlled = registers_with_controls(*r.netlist);
        if (std::string(d.name) == "consts") {
            EXPECT_GT(controlled, 0); // its enabled registers keep their enables
        }
        std::set<std::string> back_names = cell_names(*back.netlist);
        // A register that holds the inverse of a cell's state (qr's bits reset to 1) is written
        // as that cell, and reads back under its name with its inverters.
        EXPECT_EQ(back_names, names);
        CDB_NETLIST_STATS bst = cdb_compute_netlist_stats(*back.netlist);
        EXPECT_EQ(bst.atoms_by_kind, st.atoms_by_kind);
        EXPECT_EQ(bst.registers_by_clock, st.registers_by_clock);
        if (vexel_test::abc_available()) {
            // ABC reads no Yosys cells: Yosys maps the register cells to latches and logic first.
            fs::path proven = exported;
            if (controlled > 0) {
                proven = dir / (std::string(d.name) + "." + form.name + ".mapped.blif");
                ASSERT_EQ(vexel_test::yosys_map_register_cells(exported, proven), "");
            }
            std::string dsec = vexel_test::abc_run("dsec -r", dir / (std::string(d.name) + ".abc.blif"), proven);
            EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Designs, YosysDesign,
                         ::testing::Values(DESIGN{"consts", {}}, DESIGN{"hier", {"f0", "f1", "h", "f0|h0", "f1|h1"}},
                                           DESIGN{"mac", {"mem", "dpr", "add0", "add1"}}),
                         [](const ::testing::TestParamInfo<DESIGN> &i) { return std::string(i.param.name); });
