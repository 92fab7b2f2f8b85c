// The fit after a repopulation that puts a register back into its logic block, on benchmarks: a
// register the settings send to a routing element without a slot fails its repopulation and
// returns to a flip-flop; the fit then follows incrementally. Between the failed repopulation and
// the next one every placed cell keeps its site, the register gets a free flip-flop position, the
// router routes exactly the nets whose driver or inputs changed (counted here from the netlist on
// both sides), every other input keeps its route in the routing database element for element, and
// the design stays equivalent (ABC). The same through vexel retime --depop: the incremental refit
// is reported, the retimed design is equivalent and its timing equals a fresh analysis of it. When
// the repopulations keep failing, the engine's undepopulation turns the routing registers back into
// flip-flops and the fit follows them incrementally (a small design, no benchmark needed).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_re_routing.h"
#include "host/design/cut/cut_atom_util.h"
#include "host/device/device/dev_constants.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/flow/blif/blif_writer.h"
#include "host/flow/place/place_depop.h"
#include "host/device/hipi/hipi_util.h"
#include "host/support/msg/msg_post.h"
#include "tests/host/design/cdb/abc_check.h"
#include "tests/support/designs.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"
#include "tests/tools/retime/retime_run.h"
#include "tools/vexel/vexel_depop.h"

namespace fs = std::filesystem;
using vexel_test::FITTED_DESIGN;

namespace {

// The fitted state of the design as the repopulation finds it: the fitted nets (driver -> inputs it
// reaches through routing registers), each input's route in the routing database (routing gids from
// its pin up to the driver) and each fitted atom's location.
struct FIT_STATE {
    std::map<std::string, std::set<std::string>> nets;
    std::map<std::string, std::vector<int32_t>> routes;
    std::map<std::string, int> locations;
};

FIT_STATE fit_state(CMP_FACADE &facade, const CDB_RE_ROUTING &rdb)
{
    FIT_STATE s;
    for (CDB_ATOM_NODE *a : facade.get_atom_netlist()->nodes(CDB_TRAVERSE_HIER)) {
        if (fit_is_routing_register(a))
            continue;
        if (a->is_placed())
            s.locations[a->get_string_hpath()] = a->get_location_index();
        for (const CDB_ATOM_OTERM *o : a->oterms()) {
            std::set<std::string> sinks;
            for (const CDB_ATOM_ITERM *t : fit_routed_sinks(o)) {
                sinks.insert(t->get_string_hpath());
                std::vector<int32_t> route;
                if (const auto list = rdb.get_iterm_elements(t))
                    for (int e : *list)
                        if (const int32_t v = rdb.get_element_value(e); dev_is_routing_gid(static_cast<DEV_GLOBAL_ID>(v)))
                            route.push_back(v);
                s.routes[t->get_string_hpath()] = std::move(route);
            }
            if (!sinks.empty())
                s.nets[o->get_string_hpath()] = std::move(sinks);
        }
    }
    return s;
}

// A routing element without a register slot, by name.
std::string element_without_slot(const DYGR_DIE_INFO *die)
{
    const DYGR_ROUTE_INFO *g = die->get_route_info();
    const HIPI::UTIL util;
    for (size_t i = 0; i < g->get_num_elements(); ++i)
        if (!util.is_hipi(g->get_gid_of_id(static_cast<uint32_t>(i))))
            return g->get_gid_name(g->get_gid_of_id(static_cast<uint32_t>(i)));
    return "";
}

// A benchmark fitted with depopulation; the repopulation hook records the fitted state before each
// repopulation.
struct REFIT
{
    vexel_test::RTM_OPTION_SNAPSHOT options;
    FITTED_DESIGN d;
    FIT_DEPOP_HOOKS hooks;
    std::vector<FIT_STATE> before_repopulation;

    REFIT(const fs::path &blif, const std::string &settings = "")
    {
        d.import_file(blif);
        if (!settings.empty()) {
            std::string error;
            const fs::path file = vexel_test::scratch_dir() / "settings.tcl";
            std::ofstream(file) << settings;
            EXPECT_TRUE(d.facade->load_settings_file(file.string(), error)) << error;
        }
        vexel_enable_depopulation(*d.facade);
        hooks = vexel_depop_hooks(fs::path(blif).replace_extension(".sdc").string());
        auto repopulate = hooks.repopulate;
        hooks.repopulate = [this, repopulate](CMP_FACADE &facade, std::vector<CDB_ATOM_NODE *> &copies) {
            before_repopulation.push_back(fit_state(facade, *d.routing()));
            return repopulate(facade, copies);
        };
        d.depop_hooks = &hooks;
        d.fit();
    }
};

// A register that a plain fit with depopulation moves into a routing element, and a routing
// element without a slot to send it to instead (empty names when the fit fails).
struct MOVED_REGISTER
{
    std::string reg, no_slot;
    int incremental_refits = 0;
};

MOVED_REGISTER probe_moved_register(const fs::path &blif)
{
    MOVED_REGISTER m;
    REFIT probe(blif);
    EXPECT_FALSE(probe.d.failed());
    if (probe.d.failed())
        return m;
    const std::set<CDB_ATOM_NODE *> copies(probe.d.fit_result.depop_copies.begin(), probe.d.fit_result.depop_copies.end());
    for (CDB_ATOM_NODE *a : probe.d.atoms()->nodes(CDB_TRAVERSE_HIER))
        if (fit_is_routing_register(a) && a->is_at_routing_gid() && !copies.count(a)) {
            m.reg = a->get_string_hpath();
            break;
        }
    m.no_slot = element_without_slot(probe.d.die());
    m.incremental_refits = probe.d.fit_result.depop.incremental_refits;
    return m;
}

class IncrementalRefit : public ::testing::TestWithParam<const char *>
{
};

} // namespace

TEST(IncrementalRefitUndepopulation, RepopulationsThatKeepFailingEndWithTheRegistersInFlipFlops)
{
    vexel_test::RTM_OPTION_SNAPSHOT options;
    const fs::path dir = vexel_test::scratch_dir();
    const fs::path blif = dir / "fanout.blif", sdc = dir / "fanout.sdc";
    std::ofstream(blif) << vexel_test::s_pin_register_fanout;
    std::ofstream(sdc) << vexel_test::s_pin_register_fanout_sdc;
    FITTED_DESIGN d;
    d.import_text(vexel_test::s_pin_register_fanout, "top");
    vexel_enable_depopulation(*d.facade);
    FIT_DEPOP_HOOKS hooks = vexel_depop_hooks(sdc.string());
    int routing_registers = 0;
    hooks.repopulate = [&](CMP_FACADE &facade, std::vector<CDB_ATOM_NODE *> &) {
        routing_registers = 0;
        for (CDB_ATOM_NODE *a : facade.get_atom_netlist()->nodes(CDB_TRAVERSE_HIER))
            routing_registers += fit_is_routing_register(a) ? 1 : 0;
        return false; // a repopulation that fails and puts nothing back
    };
    d.depop_hooks = &hooks;
    d.fit();
    ASSERT_FALSE(d.failed());
    const FIT_DEPOP_RESULT &r = d.fit_result.depop;
    EXPECT_EQ(r.attempts, FIT_DEPOP_MAX_ATTEMPTS);
    EXPECT_EQ(routing_registers, 2);
    EXPECT_EQ(r.undepopulated, 2);
    EXPECT_EQ(r.routing_registers, 0);
    EXPECT_EQ(r.incremental_refits, FIT_DEPOP_MAX_ATTEMPTS);
    EXPECT_EQ(r.full_refits, 0);
    EXPECT_EQ(r.registers_replaced, 2);
    EXPECT_GT(r.changed_nets, 0);
    EXPECT_EQ(r.rerouted_nets, r.changed_nets);
    EXPECT_EQ(r.ffs_after, 2);
    for (CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER))
        if (a->is_ff()) {
            EXPECT_FALSE(fit_is_routing_register(a)) << a->get_string_hpath();
            EXPECT_TRUE(a->is_placed() && !a->is_at_routing_gid()) << a->get_string_hpath();
        }
    if (vexel_test::abc_available()) {
        const fs::path out = dir / "undepopulated.blif";
        ASSERT_EQ(blif_write_file(*d.atoms(), out.string()), "");
        const std::string dsec = vexel_test::abc_run("dsec", blif, out);
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    }
}

TEST_P(IncrementalRefit, OnlyTheChangedNetsAreRoutedAgainAndNothingElseMoves)
{
    VEXEL_REQUIRE_BENCHMARKS();
    const fs::path blif = vexel_test::benchmarks_dir() / (std::string(GetParam()) + ".blif");
    const MOVED_REGISTER probe = probe_moved_register(blif);
    ASSERT_FALSE(::testing::Test::HasFailure());
    EXPECT_EQ(probe.incremental_refits, 0);
    const std::string &reg = probe.reg, &no_slot = probe.no_slot;
    ASSERT_FALSE(reg.empty());
    ASSERT_FALSE(no_slot.empty());
    msg_clear_posted_messages();
    REFIT f(blif, "set_instance_assignment -name ROUTING_REGISTER_LOCATION -to " + reg + " " + no_slot + "\n");
    ASSERT_FALSE(f.d.failed());
    const FIT_DEPOP_RESULT &r = f.d.fit_result.depop;
    ASSERT_GE(r.returned, 1);
    EXPECT_EQ(r.incremental_refits, r.attempts - 1);
    EXPECT_EQ(r.full_refits, 0);
    EXPECT_EQ(r.registers_replaced, r.returned);
    EXPECT_FALSE(CUT_ATOM_UTIL::is_hipi_marked_reg(f.d.atom(reg)));
    EXPECT_EQ(r.illegal_assignments, 0);
    ASSERT_GE(f.before_repopulation.size(), 2u);

    // Between the failed repopulation and the next one.
    const FIT_STATE &then = f.before_repopulation[0], &now = f.before_repopulation[1];
    int changed = 0;
    for (const auto &[driver, sinks] : now.nets) {
        const auto old = then.nets.find(driver);
        if (old == then.nets.end() || old->second != sinks) {
            ++changed;
            for (const std::string &t : sinks)
                EXPECT_FALSE(now.routes.at(t).empty()) << t;
            continue;
        }
        for (const std::string &t : sinks)
            EXPECT_EQ(now.routes.at(t), then.routes.at(t)) << "input " << t << " of an unchanged net";
    }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(r.changed_nets, changed);
    EXPECT_EQ(r.rerouted_nets, changed);
    for (const auto &[atom, location] : then.locations)
        EXPECT_EQ(now.locations.at(atom), location) << atom;
    EXPECT_EQ(now.locations.size(), then.locations.size() + static_cast<size_t>(r.returned));

    if (vexel_test::abc_available()) {
        const fs::path out = vexel_test::scratch_dir() / "refitted.blif";
        ASSERT_EQ(blif_write_file(*f.d.atoms(), out.string()), "");
        const std::string dsec = vexel_test::abc_run("dsec", blif, out);
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    }
}

INSTANTIATE_TEST_SUITE_P(Benchmarks, IncrementalRefit, ::testing::Values("s27", "s298", "s641"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

// vexel retime --depop with a register that cannot be given its routing element: the fit follows
// incrementally, and the retime's result is equivalent and agrees with a fresh analysis.
TEST(IncrementalRefitRetime, RetimeAfterAnIncrementalRefitAgreesWithAFreshAnalysis)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const fs::path in = vexel_test::benchmarks_dir() / "s27.blif";
    const MOVED_REGISTER probe = probe_moved_register(in);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::string &reg = probe.reg, &no_slot = probe.no_slot;
    ASSERT_FALSE(reg.empty());
    for (const char *delays : {"default", "unit"}) {
        SCOPED_TRACE(delays);
        const fs::path dir = vexel_test::scratch_dir() / delays;
        fs::create_directories(dir);
        const fs::path settings = dir / "settings.tcl";
        std::ofstream(settings) << "set_instance_assignment -name ROUTING_REGISTER_LOCATION -to " << reg << " " << no_slot
                                << "\n";
        const fs::path out = dir / "retimed.blif";
        const vexel_test::VEXEL_RUN run = vexel_test::run_vexel_in(
            dir, {"retime", in.string(), "--depop", "--delays", delays, "--settings", settings.string(), "--json", "--quiet",
                  "-o", "out", "--write-blif", out.string(), "-ini", "vexel_check_fresh_timing=on"});
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json j = vexel_test::parse_summary(run);
        ASSERT_TRUE(j.contains("depopulation")) << run.out;
        const nlohmann::json &d = j["depopulation"];
        EXPECT_GE(d["returned_to_logic_blocks"].get<int>(), 1) << d.dump();
        EXPECT_GE(d["incremental_refits"].get<int>(), 1) << d.dump();
        EXPECT_EQ(d["full_refits"].get<int>(), 0) << d.dump();
        EXPECT_EQ(d["rerouted_nets"].get<int>(), d["changed_nets"].get<int>()) << d.dump();
        EXPECT_EQ(d["illegal_assignments"].get<int>(), 0) << d.dump();
        ASSERT_TRUE(j.contains("fresh_timing_check")) << run.out;
        const nlohmann::json &check = j["fresh_timing_check"];
        EXPECT_GT(check["terms_compared"].get<int>(), 0) << check.dump(1);
        EXPECT_TRUE(check["equal"].get<bool>()) << check.dump(1);
        const std::string dsec = vexel_test::abc_run("dsec", in, out);
        EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
    }
}
