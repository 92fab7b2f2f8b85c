// The verification outputs of the write-back: the checker's run script and the register map hold
// their specified text, go under the output directory, and read in Tcl 8.6 as the names they
// carry, also for names with brackets, dollars, quotes, backslashes and line ends. Also the
// modification file of the make-all test modes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "host/support/gen/fio_path.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "tests/engine/resolution/atom_mgr_support/writeback_run.h"
#include "tests/support/debug_log.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

using vexel_test::FITTED_DESIGN;
using wb_test::s_forward;
using wb_test::WRITEBACK_RUN;

namespace {


// The output directory of the run, put back afterwards.
struct OUTPUT_DIR
{
    explicit OUTPUT_DIR(const std::filesystem::path &dir) { gen_set_project_output_directory(dir.string()); }
    ~OUTPUT_DIR() { gen_set_project_output_directory(""); }
};

std::string hex(const std::string &s)
{
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}


class AtomMgrVerification : public ::testing::Test
{
protected:
    void fit()
    {
        d.import_text(s_forward).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES);
        ASSERT_FALSE(d.failed());
        wb_test::add_re_nodes(d);
        d.make_dygr().make_capacity().make_host_side().type_slots(d.host);
        ASSERT_FALSE(d.failed());
    }
    vexel_test::RTM_OPTION_SNAPSHOT options;
    FITTED_DESIGN d;
};

} // namespace

// The forward move of q1 with verification output on. The register map maps every register that
// did not move (q2 under a name full of Tcl and Verilog specials, and q3), then relates, for
// retiming value 1, q1 before retiming to the new register and to the bypassed q1. The run script
// names the design by its escaped base name. Both files read in Tcl as the names they hold.
TEST_F(AtomMgrVerification, FilesHoldTheSpecifiedTextAndReadBackInTcl)
{
    fit();
    const auto dir = vexel_test::scratch_dir();
    OUTPUT_DIR output(dir);
    RTM_CFG::RTM_ENABLE_ONESPIN_FV.set_value(true);
    d.facade->set_output_base_name("my design [x]$y");
    CDB_ATOM_NODE *q1 = d.atom("q1"), *q2 = d.atom("q2"), *q3 = d.atom("q3");
    HDB_INSTANCE_NAME *weird = q2->get_instance_name()->get_parent()->get_or_create_child("w[e]ird $n\"q\\t\nx");
    q2->set_instance_name(weird);
    CDB_ATOM_ITERM *d2 = q2->get_input_term_by_type(DB_IPORT_D), *d3 = q3->get_input_term_by_type(DB_IPORT_D);
    const uint32_t branch = wb_test::shared_gid(*d.routing(), d2, d3);
    ASSERT_NE(branch, 0u);
    CDB_ATOM_OTERM *q1_out = q1->get_output_term_by_type(DB_OPORT_REG_OUT);
    CDB_ATOM_NODE *reg = nullptr;
    {
        WRITEBACK_RUN run(d);
        const RTM_HIPI_SLOT ff = run.ff_slot(q1), re = run.re_slot(branch);
        run.add(ff, {wb_test::non_reg_entry(ff)}, 1, 1, 0, q1_out);
        run.add(re, {wb_test::reg_entry(re, true, wb_test::clock_source_of(d, q1))}, 1, 1, 1, q1_out);
        run.apply();
        ASSERT_EQ(run.mgr().m_created_atoms.size(), 1u);
        reg = *run.mgr().m_created_atoms.begin();
        EXPECT_EQ(run.mgr().m_hint_file, nullptr);
    }
    // Under the output directory, with a separator between the two.
    const auto fv = dir / "verification" / "retimed";
    ASSERT_TRUE(std::filesystem::exists(fv / "reg_maps.tcl"));
    ASSERT_TRUE(std::filesystem::exists(fv / "onespin.tcl"));

    const std::string q = "/ff_inst/0_instance/q";
    auto mapping = [&](const std::string &name) {
        return "\t{ \\\n\t \"" + name + q + "\" \\\n\t \"" + name + q + "\" \\\n\t} \\\n";
    };
    const std::string n2 = RTM_ATOM_MGR::tcl_escape(RTM_ATOM_MGR::verilog_name(weird));
    const std::string reg_name = RTM_ATOM_MGR::tcl_escape(RTM_ATOM_MGR::verilog_name_of_atom(reg));
    const std::string expected_maps = "add_mapping \\\n\t-state \\\n\t{ \\\n" + mapping(n2) + mapping("q3") +
                                      "\t} \\\n\n"
                                      "# Adding relations for retime value r = 1\n"
                                      "add_relations \\\n"
                                      "\t-internal -skip_on_error\\\n"
                                      "\t[list \\\n"
                                      "\t[list \\\n"
                                      "\t[list name rel_2_1_0 ] \\\n"
                                      "\t[list golden [list \"q1" + q + "\"]] \\\n"
                                      "\t[list revised [list \"" + reg_name + q + "\"]] \\\n"
                                      "\t] \\\n"
                                      "\t[list \\\n"
                                      "\t[list name rel_2_1_1 ] \\\n"
                                      "\t[list golden [list \"q1" + q + "\"]] \\\n"
                                      "\t[list revised [list \"\\\\q1.comb /q\"]] \\\n"
                                      "\t] \\\n"
                                      "\t] \\\n"
                                      "\t-retime_golden [list 2] \\\n"
                                      "\t-retime_revised [list 1] \\\n"
                                      "\t-table [list {0 0} {1 1}]\n";
    EXPECT_EQ(vexel_test::read_file(fv / "reg_maps.tcl"), expected_maps);

    const std::string rule = "----------------------------------------------------------";
    const std::string expected_script =
        "set velmora_root $::env(VELMORA_DIR)\n"
        "# Blackboxing BLOCK RAM, LUTRAM and DSP models\n"
        "add_read_hdl_option -both -verilog_define {FORMAL_VERIFICATION_BLACKBOX_RAM_BLOCK "
        "FORMAL_VERIFICATION_BLACKBOX_DSP FORMAL_VERIFICATION_BLACKBOX_LUTRAM}\n"
        "set device \"brevan\"\n"
        "load_settings ec_fpga_tornix:${device}_zpro_gate\n"
        "read_verilog simulation/sim/routed/my\\ design\\ \\[x\\]\\$y.vo\n"
        "read_verilog -revised simulation/sim/retimed/my\\ design\\ \\[x\\]\\$y.vo\n"
        "report_resource_usage\n"
        "elaborate -both\n"
        "report_resource_usage\n"
        "set_mode ec\n"
        "map -input -output\n"
        "report_resource_usage\n"
        "source verification/retimed/reg_maps.tcl\n"
        "report_resource_usage\n"
        "compute_state_relations\n"
        "report_resource_usage\n"
        "compare -combinational\n"
        "report_resource_usage\n"
        "\n"
        "set curr_stage \"Retime\"\n"
        "\n"
        "# check if verification passed and collect statistics\n"
        "set stage_result [::tornix::velmora::get_result]\n"
        "::tornix::velmora::get_statistics stage_stats\n"
        "\n"
        "puts \"\\n" + rule + "\"\n"
        "\n"
        "if {$stage_result == \"pass\"} {\n"
        "\t::tornix::velmora::print_result_string \"pass\" $curr_stage\n"
        "\tputs \"" + rule + "\"\n"
        "\tonespin::message -result \"Retime passed\"\n"
        "\t::tornix::velmora::print_statistics stage_stats\n"
        "} else {\n"
        "\t::tornix::velmora::print_result_string \"fail\" $curr_stage\n"
        "\tputs \"" + rule + "\"\n"
        "\tonespin::message -result \"Retime failed\"\n"
        "\t::tornix::velmora::print_statistics stage_stats\n"
        "}\n"
        "\n"
        "puts \"" + rule + "\"\n";
    EXPECT_EQ(vexel_test::read_file(fv / "onespin.tcl"), expected_script);

    if (!std::filesystem::exists(wb_test::k_tclsh))
        GTEST_SKIP() << "tclsh 8.6 not installed";
    // The run script from the output directory, with the checker's commands recording what they get.
    const std::string script = "cd {" + dir.string() + "}\n"
                               "set ::env(VELMORA_DIR) /nowhere\n"
                               "proc unknown {args} {}\n"
                               "proc read_verilog {args} { puts \"V [binary encode hex [lindex $args end]]\" }\n"
                               "proc add_mapping {flag pairs} { foreach p $pairs { foreach n $p { puts \"M [binary encode hex $n]\" } } }\n"
                               "proc add_relations {args} {\n"
                               "  foreach r [lindex $args 2] { foreach part $r {\n"
                               "    set v [lindex $part 1]; if {[lindex $part 0] ne {name}} { set v [lindex $v 0] }\n"
                               "    puts \"R [lindex $part 0] [binary encode hex $v]\" } }\n"
                               "  puts \"T [lrange $args 3 end]\"\n"
                               "}\n"
                               "source verification/retimed/onespin.tcl\n"
                               "puts done\n";
    const std::string out = wb_test::run_tcl(dir, script);
    const std::string name2 = RTM_ATOM_MGR::verilog_name(weird) + q;
    const std::string expected_out =
        "V " + hex("simulation/sim/routed/my design [x]$y.vo") + "\n" +
        "V " + hex("simulation/sim/retimed/my design [x]$y.vo") + "\n" +
        "M " + hex(name2) + "\nM " + hex(name2) + "\nM " + hex("q3" + q) + "\nM " + hex("q3" + q) + "\n" +
        "R name " + hex("rel_2_1_0") + "\nR golden " + hex("q1" + q) + "\nR revised " +
        hex(RTM_ATOM_MGR::verilog_name_of_atom(reg) + q) + "\n" +
        "R name " + hex("rel_2_1_1") + "\nR golden " + hex("q1" + q) + "\nR revised " + hex("\\q1.comb /q") + "\n" +
        "T -retime_golden 2 -retime_revised 1 -table {{0 0} {1 1}}\n" + "\n" + rule + "\n" + rule + "\n" + rule +
        "\ndone\n";
    EXPECT_EQ(out, expected_out);
}

// With the option off neither file is written.
TEST_F(AtomMgrVerification, NothingWrittenWithTheOptionOff)
{
    fit();
    const auto dir = vexel_test::scratch_dir();
    OUTPUT_DIR output(dir);
    WRITEBACK_RUN run(d);
    run.apply();
    EXPECT_FALSE(std::filesystem::exists(dir / "verification"));
    EXPECT_TRUE(run.mgr().m_fv_hint_map.empty());
}

// The modification file lives in the output directory: one command and one name per line, split
// at every single blank or tab; comments, empty lines, malformed lines and unknown commands are
// passed over (with a debug line for the last two).
TEST_F(AtomMgrVerification, ModificationFileLines)
{
    if (wb_test::run_alone_for_debug_log())
        return;
    fit();
    const auto dir = std::filesystem::current_path() / "out";
    std::filesystem::create_directories(dir);
    OUTPUT_DIR output(dir);
    WRITEBACK_RUN run(d);
    EXPECT_TRUE(run.mgr().read_rtm_mod_file(false).empty());
    std::ofstream(dir / "rtm_mod_file", std::ios::binary)
        << "# comment\n\nhipi a\r\nbypass b\nhipi  c\nHIPI d\nbypass e \nhipi a\nbypass\tf|g\n";
    EXPECT_EQ(run.mgr().read_rtm_mod_file(false), (std::set<std::string>{"a"}));
    EXPECT_EQ(run.mgr().read_rtm_mod_file(true), (std::set<std::string>{"b", "f|g"}));
    const std::string log = vexel_test::debug_log_text();
    EXPECT_NE(log.find("Didn't find two fields in line 'hipi  c'"), std::string::npos) << log;
    EXPECT_NE(log.find("Didn't find two fields in line 'bypass e '"), std::string::npos);
    EXPECT_NE(log.find("Unrecognized command 'HIPI'"), std::string::npos);
    EXPECT_NE(log.find("No make_all_hipi_reg_set file: " + (dir / "rtm_mod_file").string()), std::string::npos);
}
