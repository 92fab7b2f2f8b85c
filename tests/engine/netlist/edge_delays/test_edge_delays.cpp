// Per-corner edge delays on a fitted design with a slow and a fast corner: records read from and
// written to host edges (plain and in the engine's four-delay form), engine edges, register fan-in
// minimum delays, clamping and tmin raising, the block walk over DSP and RAM cells, and the forced
// delay annotation. Expected values are worked out by hand from the delays the tests set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "host/support/msg/msg_internal_error.h"
#include "host/timing/pti/pti_delay_annotator.h"
#include "config/rtm_cfg.h"
#include "netlist/rtm_edge_4_delays.h"
#include "netlist/rtm_edge_delays.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_rnl_netlist.h"
#include "tests/engine/device/clock_map/clock_map_fixture.h"
#include "tests/engine/netlist/edge_delays/edge_delays_fixture.h"
#include "tests/support/test_support.h"

using namespace edge_delays_test;
using clock_map_test::capture_debug;
using clock_map_test::count_containing;
using clock_map_test::expect_internal_error;

namespace {

constexpr int32_t NONE = MC_NO_DELAY;

// The host's four delays of an edge at corner i, as a record in the order min rise, min fall,
// max rise, max fall.
MICRO_DELAY host_record(const TDB_EDGE *e, const RTM_CORNER_MGR &cm, int i)
{
    MICRO_DELAY r;
    e->get_4_delays(r.max_rise, r.min_rise, r.max_fall, r.min_fall, cm.get_corner(i));
    return r;
}

// Sets max rise, min rise, max fall, min fall at both corners.
void set_host(TDB_EDGE *e, const RTM_CORNER_MGR &cm, std::array<int32_t, 4> c0, std::array<int32_t, 4> c1)
{
    e->set_4_delays(c0[0], c0[1], c0[2], c0[3], cm.get_corner(0));
    e->set_4_delays(c1[0], c1[1], c1[2], c1[3], cm.get_corner(1));
}

std::vector<TDB_EDGE *> synch_fanins(TDB_NODE *reg)
{
    std::vector<TDB_EDGE *> out;
    for (auto it = reg->begin_synch_edges(); it != reg->end_fanin(); ++it)
        out.push_back(*it);
    return out;
}

// Counts the delay writes per edge.
struct DELAY_WRITES : TDB_CALLBACK_INTERFACE {
    std::map<int, int> count;
    void tdb_callback_edge_delay_change(TDB_EDGE *e) override { ++count[e->get_id()]; }
};

} // namespace

TEST(EdgeDelays, HostEdgeRecordsPlainAndFourDelayForm)
{
    TWO_CORNER_DESIGN d;
    d.build();
    const RTM_CORNER_MGR &cm = *d.corners;
    std::vector<TDB_NODE *> regs = d.registers();
    ASSERT_GE(regs.size(), 2u);
    TDB_EDGE *plain = synch_fanins(regs[0]).at(0);
    TDB_EDGE *inv = synch_fanins(regs[1]).at(0);
    inv->set_unateness(CDB_UNATENESS_NEGATIVE);
    for (TDB_EDGE *e : {plain, inv})
        set_host(e, cm, {300, 100, 400, 150}, {200, 50, 250, 70});

    MC_MICRO_DELAYS r;
    EXPECT_EQ(rtm_get_tdb_edge_corner_delays(plain, false, r, cm), 2);
    EXPECT_EQ(r[0], MICRO_DELAY(100, 150, 300, 400));
    EXPECT_EQ(r[1], MICRO_DELAY(50, 70, 200, 250));
    rtm_get_tdb_edge_corner_delays(plain, true, r, cm);
    EXPECT_EQ(r[0], MICRO_DELAY(-100, -150, 300, 400));
    EXPECT_EQ(r[1], MICRO_DELAY(-50, -70, 200, 250));
    rtm_get_tdb_edge_corner_delays(inv, true, r, cm);
    EXPECT_EQ(r[0], MICRO_DELAY(-150, -100, 400, 300));
    EXPECT_EQ(r[1], MICRO_DELAY(-70, -50, 250, 200));

    // Back in the four-delay form: the second maximum of the inverting edge is its rising maximum.
    r[0].max_rise = 333;
    rtm_set_tdb_edge_corner_delays(cm, inv, true, r);
    EXPECT_EQ(host_record(inv, cm, 0), MICRO_DELAY(100, 150, 300, 333));
    EXPECT_EQ(host_record(inv, cm, 1), MICRO_DELAY(50, 70, 200, 250));

    // Plain writes, with the no-delay marker kept as it is.
    MC_MICRO_DELAYS p(MICRO_DELAY(1, NONE, 3, 4));
    p[1] = MICRO_DELAY(NONE, 6, 7, 8);
    rtm_set_tdb_edge_corner_delays(cm, plain, false, p);
    EXPECT_EQ(host_record(plain, cm, 0), MICRO_DELAY(1, NONE, 3, 4));
    EXPECT_EQ(host_record(plain, cm, 1), MICRO_DELAY(NONE, 6, 7, 8));
    rtm_get_tdb_edge_corner_delays(plain, true, r, cm);
    EXPECT_EQ(r[0], MICRO_DELAY(-1, NONE, 3, 4));
    EXPECT_EQ(r[1], MICRO_DELAY(NONE, -6, 7, 8));
    rtm_set_tdb_edge_corner_delays(cm, plain, true, r);
    EXPECT_EQ(host_record(plain, cm, 0), MICRO_DELAY(1, NONE, 3, 4));
    EXPECT_EQ(host_record(plain, cm, 1), MICRO_DELAY(NONE, 6, 7, 8));

    rtm_set_tdb_edge_delay_all_corners(plain, 42, cm);
    EXPECT_EQ(host_record(plain, cm, 0), MICRO_DELAY(42));
    EXPECT_EQ(host_record(plain, cm, 1), MICRO_DELAY(42));
    rtm_zero_tdb_edge_delays(plain, cm);
    EXPECT_EQ(host_record(plain, cm, 1), MICRO_DELAY(0));
}

TEST(EdgeDelays, RegisterFaninMinDelaysAtEveryCorner)
{
    TWO_CORNER_DESIGN d;
    d.build();
    const RTM_CORNER_MGR &cm = *d.corners;
    std::vector<TDB_NODE *> regs = d.registers();
    ASSERT_FALSE(regs.empty());
    synch_fanins(regs[0]).at(0)->set_unateness(CDB_UNATENESS_NEGATIVE);
    // Everything the call must leave alone: the maxima and every clock edge.
    std::map<std::pair<int, int>, MICRO_DELAY> before;
    for (TDB_NODE *reg : regs)
        for (auto it = reg->begin_fanin(); it != reg->end_fanin(); ++it)
            for (int i = 0; i < 2; ++i)
                before[{it->get_id(), i}] = host_record(*it, cm, i);

    for (TDB_NODE *reg : regs)
        rtm_set_register_fanin_min_delays(reg, 5, d.tdb, cm);
    int synch = 0;
    for (TDB_NODE *reg : regs)
        for (auto it = reg->begin_fanin(); it != reg->end_fanin(); ++it)
            for (int i = 0; i < 2; ++i) {
                const MICRO_DELAY was = before[{it->get_id(), i}];
                const MICRO_DELAY now = host_record(*it, cm, i);
                MICRO_DELAY want = was;
                if (it->get_fanin_type() == TDB_EDGE_FANIN_TYPE_SYNCH) {
                    want.min_rise = want.min_fall = -5;
                    ++synch;
                }
                EXPECT_EQ(now, want) << "edge " << it->get_id() << " corner " << i;
            }
    EXPECT_GE(synch, 4);

    // The no-delay marker as value survives as the marker.
    rtm_set_register_fanin_min_delays(regs[0], NONE, d.tdb, cm);
    for (TDB_EDGE *e : synch_fanins(regs[0]))
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(host_record(e, cm, i).min_rise, NONE);
            EXPECT_EQ(host_record(e, cm, i).min_fall, NONE);
        }

    TDB_NODE *not_reg = synch_fanins(regs[0]).at(0)->get_src_node();
    expect_internal_error([&] { rtm_set_register_fanin_min_delays(not_reg, 5, d.tdb, cm); }, "node->is_reg()");
}

// The hold reduction is read when the library loads: a child process started beside a vexel.ini
// that sets it.
TEST(EdgeDelaysHoldChild, HoldReductionOffsetsMinimumDelays)
{
    if (std::getenv("VEXEL_EDGE_DELAYS_HOLD_CHILD") == nullptr)
        GTEST_SKIP() << "runs as the child of EdgeDelays.HoldReductionFromIni";
    BLOCK_NETLIST b(CDB_ATOM_TYPE::MAC);
    RTM_CORNER_MGR cm(&b.nl);
    TDB_EDGE *e = b.internal[0]; // in1 -> reg, synchronous
    rtm_set_register_fanin_min_delays(b.reg, 5, &b.nl, cm);
    MC_MICRO_DELAYS r;
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(host_record(e, cm, i), MICRO_DELAY(2, 2, 120, 140)); // 7 - 5
    // Loading and storing back adds the reduction to each minimum.
    rtm_get_tdb_edge_corner_delays(e, true, r, cm);
    EXPECT_EQ(r[0], MICRO_DELAY(-2, -2, 120, 140));
    rtm_set_tdb_edge_corner_delays(cm, e, true, r);
    EXPECT_EQ(host_record(e, cm, 1), MICRO_DELAY(9, 9, 120, 140));
}

TEST(EdgeDelays, HoldReductionFromIni)
{
    const auto dir = vexel_test::scratch_dir();
    std::ofstream(dir / "vexel.ini") << "tdb_global_hold_reduction=7\n";
    const vexel_test::CHILD_RUN run = vexel_test::run_self(dir, "VEXEL_EDGE_DELAYS_HOLD_CHILD",
                                                           "EdgeDelaysHoldChild.HoldReductionOffsetsMinimumDelays");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("SKIPPED"), std::string::npos) << run.output;
}

TEST(EdgeDelays, EngineEdgesMirroredAndOwn)
{
    TWO_CORNER_DESIGN d;
    d.build();
    RTM_CORNER_MGR &cm = *d.corners;
    RTM_NETLIST nl(&cm, nullptr);
    nl.initialize(d.tdb);
    TDB_EDGE *host = synch_fanins(d.registers().at(0)).at(0);
    set_host(host, cm, {300, 100, 400, 150}, {200, 50, 250, 70});
    RTM_EDGE *mirror = nl.rtm_edge_from_tdb_edge(host);
    ASSERT_NE(mirror, nullptr);

    MC_MICRO_DELAYS r;
    EXPECT_EQ(rtm_get_rtm_edge_corner_delays(nl, false, r, cm, mirror), 2);
    EXPECT_EQ(r[0], MICRO_DELAY(100, 150, 300, 400));
    EXPECT_EQ(r[1], MICRO_DELAY(50, 70, 200, 250));

    // A mirrored edge hands its host edge back and the engine netlist keeps no delays of its own.
    MC_MICRO_DELAYS other(MICRO_DELAY(1, 2, 3, 4));
    EXPECT_EQ(rtm_set_rtm_edge_corner_delays(nl, cm, RNL_EDGE::of(mirror), false, other), host);
    EXPECT_FALSE(nl.has_edge_delays(mirror->get_id()));
    EXPECT_EQ(host_record(host, cm, 0), MICRO_DELAY(100, 150, 300, 400));
    // So does an edge of a host-based view.
    EXPECT_EQ(rtm_set_rtm_edge_corner_delays(nl, cm, RNL_EDGE::of(host), false, other), host);

    // An engine-only edge gets delays of its own, per corner.
    RTM_NODE *a = nl.create_node(nullptr, nullptr, DEV_GLOBAL_ID(0x80000007u));
    RTM_NODE *b = nl.create_node(nullptr, nullptr, DEV_GLOBAL_ID(0x80000008u));
    RTM_EDGE *own = nl.create_edge(a, b, -1);
    rtm_get_rtm_edge_corner_delays(nl, false, r, cm, own);
    EXPECT_EQ(r[1], MICRO_DELAY(0));
    other[1] = MICRO_DELAY(NONE, 6, 7, 8);
    EXPECT_EQ(rtm_set_rtm_edge_corner_delays(nl, cm, RNL_EDGE::of(own), false, other), nullptr);
    EXPECT_TRUE(nl.has_edge_delays(own->get_id()));
    rtm_get_rtm_edge_corner_delays(nl, false, r, cm, own);
    EXPECT_EQ(r[0], MICRO_DELAY(1, 2, 3, 4));
    EXPECT_EQ(r[1], MICRO_DELAY(NONE, 6, 7, 8));
    // Written again: the records it has are overwritten.
    EXPECT_EQ(rtm_set_rtm_edge_corner_delays(nl, cm, RNL_EDGE::of(own), false, MC_MICRO_DELAYS(MICRO_DELAY(9))),
              nullptr);
    rtm_get_rtm_edge_corner_delays(nl, false, r, cm, own);
    EXPECT_EQ(r[1], MICRO_DELAY(9));

    expect_internal_error([&] { rtm_get_rtm_edge_corner_delays(nl, true, r, cm, own); }, "is_input == false");
    expect_internal_error([&] { rtm_set_rtm_edge_corner_delays(nl, cm, RNL_EDGE::of(own), true, r); },
                          "is_input == false");
}

TEST(EdgeDelays, ClampAndTminMicroDelay)
{
    BLOCK_NETLIST b(CDB_ATOM_TYPE::MAC);
    RTM_CORNER_MGR cm(&b.nl);
    TDB_EDGE *e = b.internal[0];
    rtm_clamp_tdb_edge_delays(e, cm);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(host_record(e, cm, i), MICRO_DELAY(-30, 0, 0, 0));
    // Cut, added and strongly connected edges keep their delays; a null edge is no error.
    for (uint32_t flag : {TDB_EDGE_FLAG_CUT, TDB_EDGE_FLAG_ADDED_TPD, TDB_EDGE_FLAG_SCC}) {
        TDB_EDGE *f = b.internal[1];
        f->set_flags(f->get_flags() | flag);
        rtm_clamp_tdb_edge_delays(f, cm);
        EXPECT_EQ(host_record(f, cm, 1), MICRO_DELAY(-30, 15, 120, 140));
        f->set_flags(f->get_flags() & ~flag);
    }
    rtm_clamp_tdb_edge_delays(nullptr, cm);

    TDB_NODE *reg = b.reg;
    reg->set_micro_delay(TDB_MICRO_TMIN, 1200, cm.get_corner(0));
    reg->set_micro_delay(TDB_MICRO_TMIN, 800, cm.get_corner(1));
    rtm_raise_reg_tmin_micro_delay(reg, 0, true, cm); // below 1: nothing
    EXPECT_EQ(reg->get_micro_delay(TDB_MICRO_TMIN, cm.get_corner(0)), 1200);
    rtm_raise_reg_tmin_micro_delay(reg, 1000, false, cm);
    EXPECT_EQ(reg->get_micro_delay(TDB_MICRO_TMIN, cm.get_corner(0)), 1200);
    EXPECT_EQ(reg->get_micro_delay(TDB_MICRO_TMIN, cm.get_corner(1)), 1000);
    rtm_raise_reg_tmin_micro_delay(reg, 900, true, cm);
    EXPECT_EQ(reg->get_micro_delay(TDB_MICRO_TMIN, cm.get_corner(0)), 900);
    EXPECT_EQ(reg->get_micro_delay(TDB_MICRO_TMIN, cm.get_corner(1)), 900);

    expect_internal_error([&] { rtm_raise_reg_tmin_micro_delay(nullptr, 5, false, cm); }, "tdb_node != 0");
    expect_internal_error([&] { rtm_raise_reg_tmin_micro_delay(b.mid, 5, false, cm); }, "tdb_node->is_reg()");
}

TEST(EdgeDelays, BlockTminByAtomKind)
{
    struct CASE {
        uint16_t type;
        int32_t tmin;
    };
    for (CASE c : {CASE{CDB_ATOM_TYPE::MAC, 1000}, CASE{CDB_ATOM_TYPE::FP_MAC, 1333}, CASE{CDB_ATOM_TYPE::RAM, 1000},
                   CASE{CDB_ATOM_TYPE::LCELL_COMB, -1}}) {
        SCOPED_TRACE(c.type);
        BLOCK_NETLIST b(c.type);
        RTM_CORNER_MGR cm(&b.nl);
        DELAY_WRITES writes;
        b.nl.attach_or_detach_observer(TDB_CALLBACK_TYPE_NETLIST_EDIT, &writes, true);
        rtm_apply_block_tmin_delays(&b.nl, cm, b.atom);
        b.nl.attach_or_detach_observer(TDB_CALLBACK_TYPE_NETLIST_EDIT, &writes, false);
        // The register is reached from three inputs; every inner edge is clamped once (one write
        // per corner) and the edge leaving the block is not touched.
        for (TDB_EDGE *e : b.internal) {
            EXPECT_EQ(writes.count[e->get_id()], 2) << e->get_id();
            EXPECT_EQ(host_record(e, cm, 1), MICRO_DELAY(-30, 0, 0, 0));
        }
        EXPECT_EQ(writes.count.count(b.leaving->get_id()), 0u);
        EXPECT_EQ(host_record(b.leaving, cm, 0), MICRO_DELAY(40, 45, 90, 95));
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(b.reg->get_micro_delay(TDB_MICRO_TMIN, cm.get_corner(i)), c.tmin < 0 ? NONE : c.tmin);
    }
}

TEST(EdgeDelays, BlockTminErrors)
{
    BLOCK_NETLIST b(CDB_ATOM_TYPE::MAC);
    RTM_CORNER_MGR cm(&b.nl);
    expect_internal_error([&] { rtm_apply_block_tmin_delays(&b.nl, cm, nullptr); }, "atom");
    CDB_ATOM_NODE *no_cell = b.atoms.create_atom(CDB_ATOM_TYPE::MAC, "other");
    expect_internal_error([&] { rtm_apply_block_tmin_delays(&b.nl, cm, no_cell); }, "cell");
    const bool was = RTM_CFG::RTM_ENABLE_FF_VEXELOPTIMIZATIONS;
    RTM_CFG::RTM_ENABLE_FF_VEXELOPTIMIZATIONS.set_value(false);
    expect_internal_error([&] { rtm_apply_block_tmin_delays(&b.nl, cm, b.atom); },
                          "RTM_CFG::RTM_ENABLE_FF_VEXELOPTIMIZATIONS");
    RTM_CFG::RTM_ENABLE_FF_VEXELOPTIMIZATIONS.set_value(was);
}

TEST(EdgeDelays, ForcedDelayAnnotation)
{
    TWO_CORNER_DESIGN d;
    d.build();
    TDB_EDGE *e = synch_fanins(d.registers().at(0)).at(0);
    const MICRO_DELAY annotated = host_record(e, *d.corners, 0);
    const TDB_EDGE_ID_TYPE id = e->get_id();
    e->set_4_delays(1, 1, 1, 1, d.corners->get_corner(0));
    bool result = false;
    std::vector<std::string> lines =
        capture_debug([&] { result = rtm_force_dat(d.facade.get(), PTI_INVOKE_BUILD, true); });
    EXPECT_TRUE(result);
    EXPECT_EQ(count_containing(lines, "Forcing DAT"), 1);
    EXPECT_EQ(count_containing(lines, "DAT returned bool True"), 1);
    // A fresh netlist at the default slow model, in retimer mode, with the annotated delays again.
    TDB_NETLIST *fresh = TDB_MANAGER::get()->get_tdb_netlist();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->in_retimer_mode());
    RTM_CORNER_MGR cm(fresh);
    ASSERT_EQ(cm.get_num_corners(), 1);
    EXPECT_EQ(cm.get_model(0), slow_model());
    ASSERT_NE(fresh->get_live_edge(id), nullptr);
    EXPECT_EQ(host_record(fresh->get_live_edge(id), cm, 0), annotated);

    // A facade without a design: the annotator fails, which is only logged.
    CMP_FACADE empty;
    lines = capture_debug([&] { result = rtm_force_dat(&empty, PTI_INVOKE_BUILD, false, &fast_model()); });
    EXPECT_FALSE(result);
    EXPECT_EQ(count_containing(lines, "DAT returned bool False"), 1);
}

// The block walk on a fitted design: the DSP block of the clock test design, at both corners.
TEST(EdgeDelays, BlockTminOnFittedDsp)
{
    TWO_CORNER_DESIGN d;
    d.build(clock_map_test::s_cm_design);
    const RTM_CORNER_MGR &cm = *d.corners;
    const CDB_ATOM_NODE *dsp = nullptr;
    for (CDB_ATOM_NODE *a : d.read.netlist->nodes(CDB_TRAVERSE_HIER))
        if (a->is_mac())
            dsp = a;
    ASSERT_NE(dsp, nullptr);
    const TDB_NETLIST_CELL *cell = d.tdb->get_cell_from_atom_id(dsp->get_id());
    ASSERT_NE(cell, nullptr);
    std::set<TDB_NODE_ID_TYPE> outputs(cell->outputs().begin(), cell->outputs().end());
    // The oracle: every edge reachable from the cell's inputs without passing an output node,
    // and every edge elsewhere with its delays before the call.
    std::set<TDB_EDGE_ID_TYPE> inner;
    std::vector<TDB_NODE *> todo;
    for (TDB_NODE_ID_TYPE id : cell->inputs())
        todo.push_back(d.tdb->get_live_node(id));
    while (!todo.empty()) {
        TDB_NODE *n = todo.back();
        todo.pop_back();
        if (outputs.count(n->get_id()))
            continue;
        for (auto it = n->begin_fanout(); it != n->end_fanout(); ++it)
            if (inner.insert(it->get_id()).second)
                todo.push_back(it->get_dst_node());
    }
    ASSERT_GE(inner.size(), 3u);
    std::map<std::pair<int, int>, MICRO_DELAY> before;
    for (int id = 0; id < d.tdb->get_edge_count(); ++id)
        if (TDB_EDGE *e = d.tdb->get_live_edge(id))
            for (int i = 0; i < 2; ++i)
                before[{id, i}] = host_record(e, cm, i);

    rtm_apply_block_tmin_delays(d.tdb, cm, dsp);
    auto clamp = [](int32_t v) { return std::min(v, 0); };
    for (const auto &[key, was] : before) {
        const TDB_EDGE *e = d.tdb->get_live_edge(key.first);
        MICRO_DELAY want = was;
        if (inner.count(key.first) && !(e->get_flags() & (TDB_EDGE_FLAG_CUT | TDB_EDGE_FLAG_ADDED_TPD | TDB_EDGE_FLAG_SCC)))
            want = MICRO_DELAY(clamp(was.min_rise), clamp(was.min_fall), clamp(was.max_rise), clamp(was.max_fall));
        EXPECT_EQ(host_record(e, cm, key.second), want) << "edge " << key.first << " corner " << key.second;
    }
    int regs = 0;
    for (TDB_NODE_ID_TYPE id : cell->buried())
        if (TDB_NODE *n = d.tdb->get_live_node(id); n->is_reg()) {
            ++regs;
            for (int i = 0; i < 2; ++i)
                EXPECT_EQ(n->get_micro_delay(TDB_MICRO_TMIN, cm.get_corner(i)), 1000);
        }
    EXPECT_EQ(regs, 1);
}

TEST(EdgeDelays, CornerCountErrors)
{
    BLOCK_NETLIST b(CDB_ATOM_TYPE::MAC);
    RTM_CORNER_MGR cm(&b.nl);
    // Records sized for fewer corners than the manager lists.
    MC_MICRO_DELAYS::s_num_corners = 1;
    expect_internal_error([&] { rtm_zero_tdb_edge_delays(b.internal[0], cm); }, "index < s_num_corners");
    MC_MICRO_DELAYS one;
    expect_internal_error([&] { rtm_get_tdb_edge_corner_delays(b.internal[0], true, one, cm); },
                          "index < s_num_corners");
    MC_MICRO_DELAYS::s_num_corners = 0;
    expect_internal_error([&] { rtm_set_register_fanin_min_delays(b.reg, 5, &b.nl, cm); }, "s_num_corners > 0");
    MC_MICRO_DELAYS::s_num_corners = 2;
}

// An engine edge made through gids for a host edge added later reads that host edge's delays, so
// writing it hands the host edge back too and the engine keeps no records of its own that would
// never be read.
TEST(EdgeDelays, EngineEdgeOfAnAddedHostEdge)
{
    const bool expand = RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES;
    const bool sta_update = RTM_CFG::RTM_NETLIST_ALWAYS_DO_STA_UPDATE;
    RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES.set_value(false);
    RTM_CFG::RTM_NETLIST_ALWAYS_DO_STA_UPDATE.set_value(true);
    TDB_NETLIST h;
    h.get_corner_manager().load_timing_model(slow_model());
    h.get_corner_manager().load_timing_model(fast_model());
    RTM_CORNER_MGR cm(&h);
    TDB_NODE *x = h.create_node("x", 0, 0);
    TDB_NODE *re_host = h.create_node("re", 0, 0);
    const DEV_GLOBAL_ID gid = 0x80000042u;
    h.register_node_with_re_gid(re_host, gid);
    RTM_NETLIST nl(&cm, nullptr);
    nl.initialize(&h);
    nl.delete_node(nl.get_rtm_node_of_tdb_node(re_host->get_id()));
    RTM_NODE *re = nl.create_node(nullptr, nullptr, gid);
    TDB_EDGE *added = h.create_edge_internal(re_host, x, 2);
    added->set_flags(added->get_flags() | TDB_EDGE_FLAG_ADDED_TPD);
    set_host(added, cm, {11, 5, 13, 6}, {21, 15, 23, 16});
    nl.handle_added_edges();
    RTM_EDGE *g = nullptr;
    for (auto it = nl.begin_fanout(re); !it.at_end(); ++it)
        g = *it;
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(nl.get_added_edge_tdb_edge(g), added);

    MC_MICRO_DELAYS r;
    rtm_get_rtm_edge_corner_delays(nl, false, r, cm, g);
    EXPECT_EQ(r[1], MICRO_DELAY(15, 16, 21, 23));
    EXPECT_EQ(rtm_set_rtm_edge_corner_delays(nl, cm, RNL_EDGE::of(g), false, MC_MICRO_DELAYS(MICRO_DELAY(1))), added);
    EXPECT_FALSE(nl.has_edge_delays(g->get_id()));
    RTM_CFG::RTM_NETLIST_EXPAND_TDB_RES.set_value(expand);
    RTM_CFG::RTM_NETLIST_ALWAYS_DO_STA_UPDATE.set_value(sta_update);
}
