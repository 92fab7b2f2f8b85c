// Under --json, stdout holds the JSON document and nothing else: a fit, a retime and a fast-forward
// with depopulation whose settings send a routing register to a routing element without a slot
// post one error message, naming the register (it goes back into its flip-flop); the message goes
// to stderr, and what the run prints on stdout parses as one JSON document.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/flow/place/place_depop.h"
#include "host/device/hipi/hipi_util.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"
#include "tests/support/designs.h"
#include "tests/tools/retime/retime_run.h"
#include "tools/vexel/vexel_depop.h"

namespace fs = std::filesystem;

namespace {

// A register the fit with depopulation moves (not a copy) and a routing element without a slot.
std::pair<std::string, std::string> probe(const fs::path &blif, const fs::path &sdc)
{
    vexel_test::RTM_OPTION_SNAPSHOT options;
    vexel_test::FITTED_DESIGN d;
    d.import_file(blif);
    vexel_enable_depopulation(*d.facade);
    const FIT_DEPOP_HOOKS hooks = vexel_depop_hooks(sdc.string());
    d.depop_hooks = &hooks;
    d.fit();
    EXPECT_FALSE(d.failed());
    std::pair<std::string, std::string> out;
    if (d.failed())
        return out;
    const std::set<CDB_ATOM_NODE *> copies(d.fit_result.depop_copies.begin(), d.fit_result.depop_copies.end());
    for (CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER))
        if (fit_is_routing_register(a) && a->is_at_routing_gid() && !copies.count(a)) {
            out.first = a->get_string_hpath();
            break;
        }
    const DYGR_ROUTE_INFO *g = d.die()->get_route_info();
    const HIPI::UTIL util;
    for (size_t i = 0; i < g->get_num_elements() && out.second.empty(); ++i)
        if (!util.is_hipi(g->get_gid_of_id(static_cast<uint32_t>(i))))
            out.second = g->get_gid_name(g->get_gid_of_id(static_cast<uint32_t>(i)));
    return out;
}

} // namespace

TEST(JsonStdout, PostedErrorsGoToStderrAndStdoutStaysOneJsonDocument)
{
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path blif = dir / "top.blif", sdc = dir / "top.sdc", settings = dir / "settings.tcl";
    std::ofstream(blif) << vexel_test::s_pin_register_fanout;
    std::ofstream(sdc) << vexel_test::s_pin_register_fanout_sdc;
    const auto [reg, no_slot] = probe(blif, sdc);
    ASSERT_FALSE(reg.empty());
    ASSERT_FALSE(no_slot.empty());
    std::ofstream(settings) << "set_instance_assignment -name ROUTING_REGISTER_LOCATION -to " << reg << " " << no_slot
                            << "\n";
    for (const char *command : {"fit", "retime", "fast-forward"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args{command, blif.string(), "--depop", "--settings", settings.string(), "--json", "--quiet"};
        if (std::string(command) != "fit")
            args.insert(args.end(), {"-o", "out"});
        const vexel_test::VEXEL_RUN r = vexel_test::run_vexel_in(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        // One message, for the assigned register, however many repopulations the run makes.
        const std::string line = "Error (18752): Vexel-Retimer failed to place the register " + reg +
                                 " at the assigned Vexel-Register location constraint.\n";
        const size_t at = r.err.find(line);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Error (18752)", at + 1), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Error (18752)"), at) << r.err;
        EXPECT_EQ(r.out.find("Error ("), std::string::npos) << r.out;
        const nlohmann::json j = vexel_test::parse_summary(r);
        EXPECT_TRUE(j.is_object()) << r.out;
    }
}
