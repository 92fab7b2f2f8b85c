// Early-retiming device data: clock interconnect delays per corner on a placed-but-unrouted and a
// fitted design against the host's timing netlist, averaging rules on a hand netlist, the
// flip-flops that keep their register, the routing-register gid cache and slot gids after
// placement, the call scope that publishes er_data, and the internal errors.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/a2c/a2c_interface.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "repopulation/rtm_depop_util.h"
#include "netlist/rtm_hier_atom_iterator.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_misc.h"
#include "tests/engine/device/early_retime/early_retime_fixture.h"
#include "tests/support/test_support.h"

using namespace early_retime_test;

namespace {

void expect_internal_error(const std::function<void()> &fn, const std::string &text)
{
    try {
        fn();
        ADD_FAILURE() << "no internal error, expected: " << text;
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), text) << e.what();
        EXPECT_EQ(e.subsystem(), "RTM");
    }
}

// The global clock sources of the design and their fan-out inputs, read off the atom netlist.
std::map<const CDB_ATOM_OTERM *, std::vector<const CDB_ATOM_ITERM *>> clock_sources(const CDB_ATOM_NETLIST *atoms)
{
    std::map<const CDB_ATOM_OTERM *, std::vector<const CDB_ATOM_ITERM *>> out;
    for (CDB_ATOM_NODE *a : atoms->nodes(CDB_TRAVERSE_HIER))
        if (a->is_ff())
            if (const CDB_ATOM_ITERM *clk = a->get_input_term_by_type(DB_IPORT_CLK); clk && clk->is_global())
                out[clk->get_source()];
    for (auto &[src, sinks] : out)
        for (const CDB_ATOM_ITERM *t : rtm_collect_fanout_iterms(src))
            sinks.push_back(t);
    return out;
}

// Reference averages: every interconnect edge into a sink with a positive delay, per delay kind,
// truncated toward zero.
RTM_CLK_IC_DELAYS reference(const TDB_NETLIST *tdb, const std::vector<const CDB_ATOM_ITERM *> &sinks,
                            const TDB_CORNER *corner)
{
    const std::pair<TDB_MAXMIN, TDB_DELAY_EDGE> kinds[4] = {
        {TDB_MAX, TDB_RISE}, {TDB_MIN, TDB_RISE}, {TDB_MAX, TDB_FALL}, {TDB_MIN, TDB_FALL}};
    long long sum[4] = {0, 0, 0, 0};
    long long n = 0;
    for (const CDB_ATOM_ITERM *t : sinks) {
        const TDB_EDGE *e = tdb->get_ic_edge_to_iterm(t);
        if (!e || e->get_delay(TDB_MAX, TDB_RISE) < 1)
            continue;
        ++n;
        for (int k = 0; k < 4; ++k)
            sum[k] += e->get_delay(kinds[k].first, kinds[k].second, corner);
    }
    RTM_CLK_IC_DELAYS r;
    for (int k = 0; k < 4 && n; ++k)
        r.d[k] = static_cast<int32_t>(sum[k] / n);
    return r;
}

} // namespace

// ---------------------------------------------------------------- clock interconnect delays

TEST(EarlyRetimeClockDelays, PlacedUnroutedDesignTakesTheHostEstimates)
{
    ER_GUARD guard;
    ER_DESIGN d;
    d.build(DEV_FAMILY_FM, false);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    RTM_EARLY_RETIME er({}, {});
    er.compute_clk_oterm_ic_delays(d.corners.get(), d.atoms(), d.tdb);
    auto sources = clock_sources(d.atoms());
    ASSERT_EQ(sources.size(), 2u);
    ASSERT_EQ(d.corners->get_num_corners(), 2);
    EXPECT_EQ(er.get_num_clk_ic_delays(), 4u);
    // Unrouted connections: 100 ps plus 20 ps per further fan-out at the slow corner, scaled by 0.68
    // at the fast corner; on the clock network early equals late and rise equals fall.
    for (auto &[src, sinks] : sources) {
        SCOPED_TRACE(src->get_string_hpath());
        const int base = 100 + 20 * (static_cast<int>(sinks.size()) - 1);
        const int expected[2] = {base, static_cast<int>(std::lround(base * 0.68))};
        for (int c = 0; c < 2; ++c) {
            int32_t got[4];
            er.get_clk_oterm_ic_delay(src, d.corners->get_corner(c), got);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(got[k], expected[c]) << "corner " << c << " kind " << k;
        }
    }
}

TEST(EarlyRetimeClockDelays, FittedDesignsAverageTheRoutedClockEdges)
{
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        SCOPED_TRACE(family);
        ER_GUARD guard;
        ER_DESIGN d;
        d.build(family, true);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        RTM_EARLY_RETIME er({}, {});
        er.compute_clk_oterm_ic_delays(d.corners.get(), d.atoms(), d.tdb);
        auto sources = clock_sources(d.atoms());
        ASSERT_EQ(sources.size(), 2u); // the fitter routes both clocks over the clock network
        for (auto &[src, sinks] : sources) {
            int32_t slow[4], fast[4];
            er.get_clk_oterm_ic_delay(src, d.corners->get_corner(0), slow);
            er.get_clk_oterm_ic_delay(src, d.corners->get_corner(1), fast);
            RTM_CLK_IC_DELAYS ref_slow = reference(d.tdb, sinks, d.corners->get_corner(0));
            RTM_CLK_IC_DELAYS ref_fast = reference(d.tdb, sinks, d.corners->get_corner(1));
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(slow[k], ref_slow.d[k]);
                EXPECT_EQ(fast[k], ref_fast.d[k]);
            }
            EXPECT_GT(slow[0], 0);
            EXPECT_LT(fast[0], slow[0]);
        }
        // A pair computed before keeps its first value.
        const auto &[src, sinks] = *sources.begin();
        int32_t before[4], after[4];
        er.get_clk_oterm_ic_delay(src, d.corners->get_corner(0), before);
        d.tdb->get_ic_edge_to_iterm(sinks[0])->set_or_add_delay(TDB_MAX, TDB_RISE, 1000000, d.corners->get_corner(0));
        er.compute_clk_oterm_ic_delays(d.corners.get(), d.atoms(), d.tdb);
        er.get_clk_oterm_ic_delay(src, d.corners->get_corner(0), after);
        EXPECT_EQ(std::vector<int32_t>(before, before + 4), std::vector<int32_t>(after, after + 4));
    }
}

namespace {

// A clock buffer driving n global register clocks, with one interconnect edge per clock input.
struct CLOCK_FANOUT {
    CDB_ATOM_NETLIST atoms{"top"};
    TDB_NETLIST tdb;
    CDB_ATOM_OTERM *src = nullptr;
    std::vector<TDB_EDGE *> edges;
    std::unique_ptr<RTM_CORNER_MGR> corners;

    explicit CLOCK_FANOUT(int n)
    {
        tdb.get_corner_manager().load_timing_model(TDB_TIMING_MODEL::create_default_timing_model(0));
        CDB_ATOM_NODE *buf = atoms.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "clkbuf");
        src = buf->create_oterm(DB_OPORT_COMB_OUT);
        TDB_NODE *src_node = tdb.create_node("clkbuf|combout", 0, TDB_STA_TYPE_OUTPUT_TERM, buf, buf->get_id(), nullptr, src);
        for (int i = 0; i < n; ++i) {
            CDB_ATOM_NODE *ff = atoms.create_atom(CDB_ATOM_TYPE::FF, "ff" + std::to_string(i));
            CDB_ATOM_ITERM *clk = ff->create_iterm(DB_IPORT_CLK);
            clk->set_global(true);
            src->insert_fanout(clk);
            TDB_EDGE *e = tdb.create_edge_internal(src_node, tdb.create_node(clk), TDB_EDGE_FANIN_TYPE_CLOCK);
            e->set_cell_arc(false);
            set(e, 1, 1, 1, 1);
            edges.push_back(e);
        }
        corners = std::make_unique<RTM_CORNER_MGR>(&tdb);
    }
    static void set(TDB_EDGE *e, int max_rise, int min_rise, int max_fall, int min_fall)
    {
        e->set_or_add_delay(TDB_MAX, TDB_RISE, max_rise);
        e->set_or_add_delay(TDB_MIN, TDB_RISE, min_rise);
        e->set_or_add_delay(TDB_MAX, TDB_FALL, max_fall);
        e->set_or_add_delay(TDB_MIN, TDB_FALL, min_fall);
    }
    std::vector<int32_t> delays()
    {
        RTM_EARLY_RETIME er({}, {});
        er.compute_clk_oterm_ic_delays(corners.get(), &atoms, &tdb);
        int32_t d[4];
        er.get_clk_oterm_ic_delay(src, corners->get_corner(0), d);
        return {d[0], d[1], d[2], d[3]};
    }
};

} // namespace

TEST(EarlyRetimeClockDelays, AveragingRules)
{
    {
        // Two counted edges: sums 7 and 8 average to 3 and 4; an edge whose maximum is 0 does not count.
        CLOCK_FANOUT c(3);
        CLOCK_FANOUT::set(c.edges[0], 3, 4, 5, -3);
        CLOCK_FANOUT::set(c.edges[1], 4, 4, 2, -4);
        CLOCK_FANOUT::set(c.edges[2], 0, 900, 900, 900);
        EXPECT_EQ(c.delays(), (std::vector<int32_t>{3, 4, 3, -3}));
    }
    {
        // Sums past 32 bits average correctly; an undefined delay (0x80000001) of one kind is left
        // out of that kind's sum and count, and a kind with no defined value averages to 0.
        const int32_t none = static_cast<int32_t>(0x80000001);
        CLOCK_FANOUT c(3);
        CLOCK_FANOUT::set(c.edges[0], 2000000000, none, 2000000000, none);
        CLOCK_FANOUT::set(c.edges[1], 2000000000, 6, 2000000000, none);
        CLOCK_FANOUT::set(c.edges[2], 2000000001, 9, 2000000002, none);
        EXPECT_EQ(c.delays(), (std::vector<int32_t>{2000000000, 7, 2000000000, 0}));
    }
    {
        // No edge with a delay: four zeros.
        CLOCK_FANOUT c(2);
        for (TDB_EDGE *e : c.edges)
            CLOCK_FANOUT::set(e, 0, 5, 5, 5);
        EXPECT_EQ(c.delays(), (std::vector<int32_t>{0, 0, 0, 0}));
    }
    {
        // 12000 edges: only the first 10000 counted ones are averaged.
        CLOCK_FANOUT c(12000);
        for (size_t i = 0; i < c.edges.size(); ++i)
            CLOCK_FANOUT::set(c.edges[i], i < 10000 ? 10 : 1000, 10, 10, 10);
        EXPECT_EQ(c.delays(), (std::vector<int32_t>{10, 10, 10, 10}));
    }
    {
        // A source whose clock inputs are not global is no clock source; asking for it is an error.
        CLOCK_FANOUT c(1);
        for (CDB_ATOM_ITERM *t : rtm_collect_fanout_iterms(c.src))
            t->set_global(false);
        RTM_EARLY_RETIME er({}, {});
        er.compute_clk_oterm_ic_delays(c.corners.get(), &c.atoms, &c.tdb);
        EXPECT_EQ(er.get_num_clk_ic_delays(), 0u);
        int32_t d[4];
        expect_internal_error([&] { er.get_clk_oterm_ic_delay(c.src, c.corners->get_corner(0), d); },
                              "find_it != m_clk_oterm_to_ic_delay_hash.end()");
    }
}

// ---------------------------------------------------------------- register-keeping flip-flops

namespace {

std::set<std::string> min_reg_names(const ER_DESIGN &d)
{
    // Built like before placement (no device here to load the gid cache from); the marking reads
    // the option when it runs.
    const bool post = RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT;
    RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT.set_value(false);
    RTM_EARLY_RETIME er({}, {});
    RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT.set_value(post);
    er.mark_min_reg_ffs(d.atoms());
    std::set<std::string> out;
    for (CDB_ATOM_NODE *a : d.atoms()->nodes(CDB_TRAVERSE_HIER))
        if (er.is_min_reg_ff(a))
            out.insert(a->get_string_hpath());
    EXPECT_EQ(out.size(), er.get_num_min_reg_ffs());
    return out;
}

void read_only(ER_DESIGN &d)
{
    d.import_text(s_er_design);
    ASSERT_FALSE(d.failed());
}

} // namespace

TEST(EarlyRetimeMinRegFfs, UnplacedRegistersFollowTheChainRule)
{
    ER_GUARD guard;
    ER_DESIGN d;
    read_only(d);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    CDB_ATOM_NODE *q2 = d.atom("q2");
    ASSERT_NE(q2, nullptr);
    EXPECT_EQ(rtm_ff_data_driver_atom(q2), d.atom("q1"));
    // q2 continues the chain from q1; the others are fed by logic or a pad.
    EXPECT_EQ(min_reg_names(d), (std::set<std::string>{"q1", "q3", "q4"}));
    RTM_CFG::RTM_EARLY_RETIMING_FREEZE_NON_CHAINS.set_value(false);
    EXPECT_TRUE(min_reg_names(d).empty());
    // After placement, non-slot registers keep theirs only with rtm_ppr_min_reg_non_hipi.
    RTM_CFG::RTM_EARLY_RETIMING_FREEZE_NON_CHAINS.set_value(true);
    RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT.set_value(true);
    EXPECT_TRUE(min_reg_names(d).empty());
    // A slot-marked register keeps its register exactly when the retimer may not touch it.
    rtm_get_or_create_a2c_interface();
    struct A2C_DONE {
        ~A2C_DONE() { A2C_INTERFACE::destroy_instance(); }
    } a2c_done;
    CDB_ATOM_NODE *q3 = d.atom("q3");
    q3->set_kind(CDB_PRIM_KIND_HIPI_REG);
    EXPECT_TRUE(min_reg_names(d).empty());
    rtm_set_atom_retimer_no_touch(q3);
    EXPECT_EQ(min_reg_names(d), (std::set<std::string>{"q3"}));
    RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT.set_value(false);
    EXPECT_EQ(min_reg_names(d), (std::set<std::string>{"q1", "q3", "q4"}));
    // The data driver query takes registers only.
    expect_internal_error([&] { rtm_ff_data_driver_atom(d.atom("n")); }, "ff->is_ff()");
}

TEST(EarlyRetimeMinRegFfs, PostPlacementNonSlotRegistersWithTheIniKey)
{
    if (!vexel_test::in_fresh_process()) // read once per process
        return;
    ER_GUARD guard;
    cfg_set_value("rtm_ppr_min_reg_non_hipi", "on");
    ER_DESIGN d;
    read_only(d);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT.set_value(true);
    EXPECT_EQ(min_reg_names(d), (std::set<std::string>{"q1", "q3", "q4"}));
}

TEST(EarlyRetimeMinRegFfs, PlacedRegistersAllKeepTheirs)
{
    ER_GUARD guard;
    ER_DESIGN d;
    d.build(DEV_FAMILY_FM, false);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    EXPECT_EQ(min_reg_names(d), (std::set<std::string>{"q1", "q2", "q3", "q4"}));
}

// ---------------------------------------------------------------- the call scope

TEST(EarlyRetimeCall, PublishesTheDataForOneCallOnly)
{
    ER_GUARD guard;
    ER_DESIGN d;
    read_only(d);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    CDB_ATOM_ITERM *d_in = d.atom("q1")->get_input_term_by_type(DB_IPORT_D);
    RTM_ITERM_SET first, second;
    first.insert(d_in);
    EXPECT_EQ(er_data, nullptr);
    bool ran = rtm_run_early_retime_call(first, second, d.atoms(), [&] {
        EXPECT_NE(er_data, nullptr);
        EXPECT_TRUE(er_data->in_first_iterm_set(d_in));
        EXPECT_FALSE(er_data->in_second_iterm_set(d_in));
        EXPECT_TRUE(er_data->is_min_reg_ff(d.atom("q1")));
        EXPECT_FALSE(er_data->is_min_reg_ff(d.atom("q2")));
        return true;
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(er_data, nullptr);
    // A failing core still clears the pointer.
    EXPECT_THROW(rtm_run_early_retime_call(first, second, d.atoms(),
                                           []() -> bool { throw std::runtime_error("core failed"); }),
                 std::runtime_error);
    EXPECT_EQ(er_data, nullptr);
    // Data that already exists is used and stays.
    RTM_EARLY_RETIME outer({}, {});
    er_data = &outer;
    EXPECT_FALSE(rtm_run_early_retime_call(first, second, d.atoms(), [&] {
        EXPECT_EQ(er_data, &outer);
        EXPECT_FALSE(er_data->in_first_iterm_set(d_in));
        return false;
    }));
    EXPECT_EQ(er_data, &outer);
}

// ---------------------------------------------------------------- gid cache and slot gids

namespace {

// Reference gid cache: the slot routing elements that are LAB input elements, or LAB input muxes
// of an index divisible by 8, by block, in element order.
std::map<std::pair<int, int>, std::vector<int>> reference_cache(const DYGR_ROUTE_INFO *route)
{
    std::map<std::pair<int, int>, std::vector<int>> out;
    for (uint32_t id = 0; id < route->get_num_elements(); ++id) {
        const DYGR_ROUTE_ELEMENT &e = route->get_element_by_id(id);
        if (!e.is_hipi())
            continue;
        if (e.get_element_enum() == DEV_ELEMENT_LAB_RE ||
            (e.get_element_enum() == DEV_ELEMENT_LEIM && e.get_index() % 8 == 0))
            out[{e.get_x(), e.get_y()}].push_back(static_cast<int>(e.get_gid()));
    }
    return out;
}

} // namespace

TEST(EarlyRetimeSlotGids, OnlyAfterPlacement)
{
    ER_GUARD guard;
    ER_DESIGN d;
    d.build(DEV_FAMILY_FM, false);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    RTM_EARLY_RETIME er({}, {});
    EXPECT_EQ(er.get_hipi_gid_cache().size(), 0u);
    er_data = &er;
    d.type_early_slots();
    RTM_HIPI_SLOT_MGR &mgr = *d.host.mgr;
    int slots = 0;
    for (int id = 0; id < d.host.view->get_node_count(); ++id) {
        RNL_NODE n = d.host.view->get_node(id);
        if (n.is_null() || !mgr.is_node_keeper_site(n))
            continue;
        ++slots;
        EXPECT_EQ(er.get_slot_gid(RTM_HIPI_SLOT::make_keeper_slot(n, mgr)), -1);
    }
    EXPECT_GT(slots, 0);
}

TEST(EarlyRetimeSlotGids, InputSlotsTakeTheCachedGidOfTheirPosition)
{
    for (int family : {DEV_FAMILY_FM, DEV_FAMILY_ND}) {
        for (bool routed : {false, true}) {
            SCOPED_TRACE(std::to_string(family) + (routed ? " fitted" : " placed"));
            ER_GUARD guard;
            ER_DESIGN d;
            d.build(family, routed);
            ASSERT_FALSE(testing::Test::HasFatalFailure());
            RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT.set_value(true);
            const DYGR_DIE_INFO *die = DMGR_UTILITY::get_current_device()->get_die_info();
            RTM_EARLY_RETIME er({}, {});
            // The cache holds exactly the reference lists.
            auto ref = reference_cache(die->get_route_info());
            ASSERT_EQ(er.get_hipi_gid_cache().size(), ref.size());
            for (const auto &[xy, gids] : ref) {
                auto it = er.get_hipi_gid_cache().find(xy);
                ASSERT_NE(it, er.get_hipi_gid_cache().end());
                EXPECT_EQ(it->second, gids);
            }
            er_data = &er;
            d.type_early_slots();
            RTM_HIPI_SLOT_MGR &mgr = *d.host.mgr;
            er.compute_slot_gids(&mgr);
            int iterm_slots = 0;
            for (int id = 0; id < d.host.view->get_node_count(); ++id) {
                RNL_NODE n = d.host.view->get_node(id);
                if (n.is_null() || !mgr.is_node_keeper_site(n))
                    continue;
                RTM_HIPI_SLOT slot = RTM_HIPI_SLOT::make_keeper_slot(n, mgr);
                if (slot.get_type() != RTM_NODE_TYPE_ITERM) {
                    if (slot.get_type() != RTM_NODE_TYPE_RE) {
                        EXPECT_EQ(er.get_slot_gid(slot), -1); // no gid of its own, and nothing entered
                    }
                    continue;
                }
                ++iterm_slots;
                const CDB_ATOM_ITERM *iterm = d.host.view->get_tdb_node(n)->get_iterm();
                const DYGR_PLACE_ELEMENT *p = die->get_place_info()->get_place_element(
                    static_cast<DEV_GLOBAL_ID>(iterm->get_atom()->get_location_index()));
                ASSERT_NE(p, nullptr);
                const std::vector<int> &list = ref[{p->x, p->y}];
                ASSERT_GE(list.size(), 10u);
                EXPECT_EQ(er.get_slot_gid(slot), list[p->z / 6]) << iterm->get_string_hpath();
            }
            EXPECT_GT(iterm_slots, 0);
        }
    }
}

TEST(EarlyRetimeSlotGids, ErrorsOfTheSlotPass)
{
    ER_GUARD guard;
    ER_DESIGN d;
    d.build(DEV_FAMILY_FM, false);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    RTM_CFG::RTM_EARLY_RETIMING_POST_PLACEMENT.set_value(true);
    RTM_EARLY_RETIME er({}, {});
    er_data = &er;
    d.type_early_slots();
    RTM_HIPI_SLOT_MGR &mgr = *d.host.mgr;
    // Move a LUT with an input slot into a block with no slot gids (an I/O block).
    const DYGR_DIE_INFO *die = DMGR_UTILITY::get_current_device()->get_die_info();
    const DYGR_PLACE_INFO *place = die->get_place_info();
    DEV_GLOBAL_ID io = DEV_ILLEGAL_GLOBAL_ID;
    for (int x = 0; x < place->get_width() && io == DEV_ILLEGAL_GLOBAL_ID; ++x)
        for (int y = 0; y < place->get_height() && io == DEV_ILLEGAL_GLOBAL_ID; ++y)
            if (place->get_block_type(x, y) == DYGR_BLOCK_IO && !place->get_gids_at(x, y).empty())
                io = place->get_gids_at(x, y)[0];
    ASSERT_NE(io, DEV_ILLEGAL_GLOBAL_ID);
    CDB_ATOM_NODE *lut = nullptr;
    for (int id = 0; id < d.host.view->get_node_count() && !lut; ++id) {
        RNL_NODE n = d.host.view->get_node(id);
        if (!n.is_null() && mgr.get_node_type(id) == RTM_NODE_TYPE_ITERM)
            lut = d.host.view->get_tdb_node(n)->get_iterm()->get_atom();
    }
    ASSERT_NE(lut, nullptr);
    lut->set_location(lut->get_element_kind(), static_cast<int32_t>(io));
    expect_internal_error([&] { er.compute_slot_gids(&mgr); }, "vec_of_gid.size() >= 10");
}
