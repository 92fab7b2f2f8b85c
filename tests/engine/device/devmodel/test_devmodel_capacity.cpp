// Partition-crossing registers over black-box hierarchies, and register capacity of keeper sites:
// the register-input tables, the post-fit capacity on fitted designs and the no-RE variant.
#include <gtest/gtest.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_constants.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/hipi/hipi_util.h"
#include "host/support/msg/msg_internal_error.h"
#include "config/rtm_cfg.h"
#include "device/rtm_dygr.h"
#include "device/rtm_free_ff_map.h"
#include "device/rtm_node_capacity.h"
#include "restrictions/rtm_partition_crossing.h"
#include "tests/support/case_guard.h"
#include "tests/support/fitted_design.h"

using vexel_test::FITTED_DESIGN;
using vexel_test::s_two_clocks;

namespace {

// drv -> bb { in -> l1 -> o1 ; in -> l2 } ; bb.out0 -> sink ; a flat pair f1 -> f2 beside it.
struct BOXED {
    CDB_ATOM_NETLIST top{"top"};
    CDB_ATOM_NODE *drv, *l1, *l2, *sink, *f1, *f2;
    CDB_ATOM_ITERM *l2_in;
    // Builds the two sides of the black-box boundary in separate netlists: drv and sink live in
    // top, l1 and l2 in the child netlist. Both sides use port index 0 for the input and the
    // output, so the terms on bb and the port nodes inside describe the same connection.
    BOXED()
    {
        drv = top.create_atom(CDB_ATOM_TYPE::FF, "drv");
        drv->create_oterm(DB_OPORT_REG_OUT);
        auto *bb = top.create_blackbox(top.get_name_root()->get_or_create_child("bb"), "sub");
        CDB_ATOM_NETLIST *c = bb->create_child_netlist();
        CDB_ATOM_NODE *pin = c->create_port_node(true, 0, "i");
        CDB_ATOM_NODE *pout = c->create_port_node(false, 0, "o~output");
        l1 = c->create_atom(CDB_ATOM_TYPE::LCELL_COMB, "l1");
        l2 = c->create_atom(CDB_ATOM_TYPE::LCELL_COMB, "l2");
        CDB_ATOM_OTERM *in = pin->get_output_term_by_type(DB_OPORT_HIER_IN);
        in->insert_fanout(l1->create_iterm(DB_IPORT_DATAA));
        // Kept in a member so that a test can mark this one input global before the crossing
        // registers are computed.
        l2_in = l2->create_iterm(DB_IPORT_DATAA);
        in->insert_fanout(l2_in);
        // l1 feeds the output port as well as reading the input port, so it crosses in both
        // directions. l2 gets no output term and can cross on its input only.
        l1->create_oterm(DB_OPORT_COMB_OUT)->insert_fanout(pout->get_input_term_by_type(DB_IPORT_HIER_OUT));
        drv->get_output_term_by_type(DB_OPORT_REG_OUT)->insert_fanout(bb->create_iterm(DB_IPORT_BLACKBOX_IN, 0));
        sink = top.create_atom(CDB_ATOM_TYPE::FF, "sink");
        bb->create_oterm(DB_OPORT_BLACKBOX_OUT, 0)->insert_fanout(sink->create_iterm(DB_IPORT_D));
        f1 = top.create_atom(CDB_ATOM_TYPE::FF, "f1");
        f2 = top.create_atom(CDB_ATOM_TYPE::FF, "f2");
        // f1 drives f2 inside top without touching bb, which gives the tests a connected pair that
        // must not be reported.
        f1->create_oterm(DB_OPORT_REG_OUT)->insert_fanout(f2->create_iterm(DB_IPORT_D));
    }
};

} // namespace

TEST(DevmodelPartitionCrossing, SetsOverABlackBox)
{
    const vexel_test::CASE_GUARD case_guard;
    BOXED d;
    RTM_PARTITION_CROSSING_REGISTERS pc(&d.top);
    // Expected answers follow from the wiring: drv only drives into bb, sink only reads from it,
    // and l1 does both. The combined query is the OR of the two flags, and despite its name it
    // also answers true for the LUT atoms l1 and l2.
    struct CASE {
        CDB_ATOM_NODE *atom;
        bool in, out;
    } cases[] = {{d.drv, false, true}, {d.l1, true, true}, {d.l2, true, false},
                 {d.sink, true, false}, {d.f1, false, false}, {d.f2, false, false}};
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.atom->get_string_hpath());
        EXPECT_EQ(pc.has_crossing_input(c.atom), c.in);
        EXPECT_EQ(pc.has_crossing_output(c.atom), c.out);
        EXPECT_EQ(pc.is_partition_crossing_register(c.atom), c.in || c.out);
    }
    // A null atom is a legal question here and gets false instead of an internal error.
    EXPECT_FALSE(pc.is_partition_crossing_register(nullptr));
}

TEST(DevmodelPartitionCrossing, GlobalInputsNeverCount)
{
    const vexel_test::CASE_GUARD case_guard;
    BOXED d;
    // The flag goes on before the crossing object is built. l1 hangs on the same port node as l2
    // but its own input is not global, so it still counts: the decision is taken per input term,
    // not per driver.
    d.l2_in->set_global(true);
    RTM_PARTITION_CROSSING_REGISTERS pc(&d.top);
    EXPECT_FALSE(pc.is_partition_crossing_register(d.l2));
    EXPECT_TRUE(pc.has_crossing_input(d.l1));
}

TEST(DevmodelPartitionCrossing, FlatFittedDesignHasNone)
{
    const vexel_test::CASE_GUARD case_guard;
    FITTED_DESIGN f;
    f.import_text(s_two_clocks).fit(DEV_FAMILY_FM);
    RTM_PARTITION_CROSSING_REGISTERS pc(f.read.netlist.get());
    // Without a black box no connection can cross a boundary, so the whole imported design has to
    // come back false.
    for (const CDB_ATOM_NODE *atom : f.read.netlist->raw_nodes())
        EXPECT_FALSE(pc.is_partition_crossing_register(atom));
}

namespace {

// Atoms placed by hand in one LAB of a fresh FM device.
struct PLACED {
    CDB_ATOM_NETLIST atoms{"d"};
    const DYGR_PLACE_INFO *place = nullptr;
    // Coordinates of the LAB that lut() and ff() place into; -1 means not found yet and doubles as
    // the stop condition of the search in the constructor.
    int x = -1, y = -1;
    PLACED()
    {
        DMGR_UTILITY::create_current_device(DEV_DEVICE_SHAPE{});
        place = DMGR_UTILITY::get_current_device()->get_die_info()->get_place_info();
        // Row by row, the first location with a legal LCELL at position 0 wins. Setting x to a
        // non-negative value ends both loops, since both test x < 0.
        for (int yy = 0; yy < place->get_height() && x < 0; ++yy)
            for (int xx = 0; xx < place->get_width() && x < 0; ++xx)
                if (place->get_gid(DEV_ELEMENT_LCELL, xx, yy, 0) != DEV_ILLEGAL_GLOBAL_ID)
                    x = xx, y = yy;
    }
    // Creates a LUT with one output term. A negative z leaves it unplaced, which the tests use to
    // ask about atoms without a location.
    CDB_ATOM_NODE *lut(const char *n, int z)
    {
        CDB_ATOM_NODE *a = atoms.create_atom(CDB_ATOM_TYPE::LCELL_COMB, n);
        a->create_oterm(DB_OPORT_COMB_OUT);
        if (z >= 0)
            a->set_location(DEV_ELEMENT_LCELL, static_cast<int32_t>(place->get_gid(DEV_ELEMENT_LCELL, x, y, z)));
        return a;
    }
    // Flip-flop counterpart of lut(). Its z indexes DEV_ELEMENT_LAB_FF positions, a different
    // element type from the LCELL positions used for LUTs.
    CDB_ATOM_NODE *ff(const char *n, int z)
    {
        CDB_ATOM_NODE *a = atoms.create_atom(CDB_ATOM_TYPE::FF, n);
        a->create_oterm(DB_OPORT_REG_OUT);
        if (z >= 0)
            a->set_location(DEV_ELEMENT_LAB_FF, static_cast<int32_t>(place->get_gid(DEV_ELEMENT_LAB_FF, x, y, z)));
        return a;
    }
    // A register whose D input is driven by src; returns the D term.
    CDB_ATOM_ITERM *d_of(CDB_ATOM_NODE *reg, CDB_ATOM_NODE *src)
    {
        CDB_ATOM_ITERM *d = reg->create_iterm(DB_IPORT_D);
        // A null src leaves D unconnected. Otherwise the first output term is used, so src must
        // already have one, as the atoms made by lut() and ff() do.
        if (src)
            src->oterms().front()->insert_fanout(d);
        return d;
    }
};

} // namespace

TEST(DevmodelCapacity, RegisterInputTables)
{
    const vexel_test::CASE_GUARD case_guard;
    PLACED p;
    CDB_ATOM_NODE *r = p.ff("r", -1);
    CDB_ATOM_NODE *lut_top = p.lut("lut_top", 0);    // first logic module
    // Placed apart from lut_top because the answer for a LUT input depends on its position: port 2
    // is expected to be a register input at position 0 but not at position 12.
    CDB_ATOM_NODE *lut_mid = p.lut("lut_mid", 12);   // third logic module
    CDB_ATOM_NODE *ram = p.atoms.create_atom(CDB_ATOM_TYPE::RAM, "ram");
    CDB_ATOM_NODE *mac = p.atoms.create_atom(CDB_ATOM_TYPE::MAC, "mac");
    CDB_ATOM_NODE *fp = p.atoms.create_atom(CDB_ATOM_TYPE::FP_MAC, "fp");
    CDB_ATOM_NODE *lutram = p.atoms.create_atom(CDB_ATOM_TYPE::LUTRAM, "lutram");
    // One row per atom kind, port and expected answer. Port 999 on the register and on the LUTRAM
    // must give false, not an internal error, so callers may ask about a port that has no entry.
    struct CASE {
        CDB_ATOM_NODE *atom;
        int port;
        bool expect;
    } cases[] = {
        {r, DB_IPORT_SCLR, true}, {r, DB_IPORT_ENA, true}, {r, 1, false}, {r, 6, false}, {r, 999, false},
        {lut_top, 14, true}, {lut_top, 2, true}, {lut_mid, 2, false}, {lut_mid, 273, false}, {lut_mid, 19, true},
        {lut_mid, 40, false}, {ram, 41, false}, {ram, 6, false}, {ram, 7, false}, {mac, 408, true},
        {mac, 244, false}, {mac, 3197, true}, {fp, 3661, true}, {fp, 3607, false}, {fp, 3045, false},
        {lutram, 41, false}, {lutram, 52, false}, {lutram, 999, false},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.atom->get_string_hpath() + " port " + std::to_string(c.port));
        EXPECT_EQ(rtm_iterm_is_hipi(c.atom->create_iterm(c.port), false), c.expect);
    }
    // Atoms of other kinds are never register inputs.
    CDB_ATOM_NODE *io = p.atoms.create_atom(CDB_ATOM_TYPE::IO_OUT, "io");
    EXPECT_FALSE(rtm_iterm_is_hipi(io->create_iterm(DB_IPORT_DATAA), false));
    // A null term raises an internal error, so callers have to check for it first.
    EXPECT_THROW(rtm_iterm_is_hipi(nullptr, false), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(DevmodelCapacity, FlipFlopDataInputDependsOnItsSource)
{
    const vexel_test::CASE_GUARD case_guard;
    PLACED p;
    CDB_ATOM_NODE *lut = p.lut("lut", 12);
    CDB_ATOM_NODE *other = p.ff("other", 1);
    // The D input is refused when the driving LUT at position 12 sits in front of the register, as
    // for positions 13 and 14, and accepted at 16. An unplaced register with a LUT source is
    // treated like one behind its LUT; a register source or no source at all is accepted.
    struct CASE {
        const char *name;
        int reg_z;
        CDB_ATOM_NODE *src;
        bool expect;
    } cases[] = {
        {"behind its LUT (+1)", 13, lut, false}, {"behind its LUT (+2)", 14, lut, false},
        {"next module", 16, lut, true},          {"unplaced register, LUT source", -1, lut, false},
        {"register source", 4, other, true},     {"no source", 5, nullptr, true},
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row makes its own register, but the LUT is shared and gains a fan-out per row: the
        // row for position 16 runs with two earlier sinks still attached, and its answer must not
        // change because of them.
        CDB_ATOM_ITERM *d = p.d_of(p.ff(c.name, c.reg_z), c.src);
        EXPECT_EQ(rtm_iterm_is_hipi(d, false), c.expect);
        EXPECT_TRUE(rtm_iterm_is_hipi(d, true)); // the special flag takes every data input
    }
}

TEST(DevmodelCapacity, PostFitCapacityOnAFittedDesign)
{
    const vexel_test::CASE_GUARD case_guard;
    FITTED_DESIGN f;
    f.import_text(s_two_clocks).fit(DEV_FAMILY_ND);
    // Two different values show which option a result comes from: 3 has to appear on register
    // slots of the routing, 2 as the default capacity.
    RTM_CFG::RTM_BASE_NUM_REG_PER_NODE.set_value(3);
    RTM_CFG::RTM_NON_HIPI_BASE_NUM_REG_PER_NODE.set_value(2);
    RTM_DYGR dygr(false, f.read.netlist.get(), f.chip());
    // The free flip-flop map may be null here because that feature is off; once it is on, a null
    // map raises on output terms, as PostFitFreeFlipFlopOutputs checks.
    std::unique_ptr<RTM_NODE_CAPACITY> cap(create_rtm_node_capacity(false, &dygr, nullptr, f.read.netlist.get()));
    for (const CDB_ATOM_NODE *atom : f.read.netlist->raw_nodes()) {
        for (const CDB_ATOM_ITERM *t : atom->iterms())
            EXPECT_EQ(cap->get_iterm_capacity(t), 0);
        for (const CDB_ATOM_OTERM *t : atom->oterms())
            EXPECT_EQ(cap->get_oterm_capacity(t), 0); // free flip-flops are off
    }
    EXPECT_EQ(cap->get_default_capacity(), 2);
    EXPECT_EQ(cap->get_placeholder_capacity(), 0);
    EXPECT_EQ(cap->get_gid_capacity(DEV_ILLEGAL_GLOBAL_ID), 0);
    const DYGR_ROUTE_INFO *route = DMGR_UTILITY::get_current_device()->get_die_info()->get_route_info();
    int slots = 0, plain = 0;
    // The scan stops at 5000 elements to bound the run time. The two counters checked afterwards
    // prove that both slots and plain elements were met, so neither branch of the expectation goes
    // untested.
    for (uint32_t id = 0; id < route->get_num_elements() && id < 5000; ++id) {
        DEV_GLOBAL_ID gid = route->get_gid_of_id(id);
        bool hipi = route->get_element_by_id(id).is_hipi();
        ASSERT_EQ(cap->get_gid_capacity(gid), hipi ? 3 : 0);
        (hipi ? slots : plain)++;
    }
    EXPECT_GT(slots, 0);
    EXPECT_GT(plain, 0);
    // Without routing-graph access the device's slot utility answers the same.
    RTM_NODE_CAPACITY_PELORIN7 direct(nullptr, nullptr);
    // Walks the device's own table of register slots, whose key is the global id, and expects the
    // base value 3 set above, with neither a routing graph nor a map given to the object.
    for (auto it = route->get_begin_itr_hipi_hash(); it != route->get_end_itr_hipi_hash(); ++it)
        ASSERT_EQ(direct.get_gid_capacity(it->first), 3);
    // The early-retiming flag picks the early variant.
    std::unique_ptr<RTM_NODE_CAPACITY> early(create_rtm_node_capacity(true, &dygr, nullptr, f.read.netlist.get()));
    EXPECT_NE(dynamic_cast<RTM_NODE_CAPACITY_EARLY_RTM *>(early.get()), nullptr);
}

TEST(DevmodelCapacity, PostFitFreeFlipFlopOutputs)
{
    const vexel_test::CASE_GUARD case_guard;
    FITTED_DESIGN f;
    f.import_text(s_two_clocks).fit(DEV_FAMILY_FM);
    // Switched on before the capacity objects are used. cap and no_map then differ only in the
    // map, so any difference in their answers comes from it.
    RTM_CFG::RTM_USE_FREE_FF_AFTER_LUT_IN_POST_FIT_RETIMER.set_value(true);
    RTM_DYGR dygr;
    RTM_FREE_FF_MAP map(f.read.netlist.get(), DMGR_UTILITY::get_current_device()->get_die_info());
    RTM_NODE_CAPACITY_PELORIN7 cap(&dygr, &map);
    RTM_NODE_CAPACITY_PELORIN7 no_map(&dygr, nullptr);
    for (const CDB_ATOM_NODE *atom : f.read.netlist->raw_nodes())
        for (const CDB_ATOM_OTERM *t : atom->oterms()) {
            // An output is worth one register exactly when the map found a free flip-flop location
            // for it, otherwise zero.
            EXPECT_EQ(cap.get_oterm_capacity(t), map.get_free_ff_location(t) != DEV_ILLEGAL_GLOBAL_ID ? 1 : 0);
            EXPECT_THROW(no_map.get_oterm_capacity(t), MSG_INTERNAL_ERROR_EXCEPTION);
        }
    EXPECT_EQ(cap.get_oterm_capacity(nullptr), 0);
}

TEST(DevmodelCapacity, NoResVariant)
{
    const vexel_test::CASE_GUARD case_guard;
    PLACED p;
    CDB_ATOM_NODE *r = p.ff("r", -1);
    CDB_ATOM_NODE *io = p.atoms.create_atom(CDB_ATOM_TYPE::IO_OUT, "io");
    // The first argument asks for the special mode. Unlike the post-fit objects, this variant
    // needs no graph, map or placement.
    RTM_NODE_CAPACITY_NO_RES plain(false), special(true);
    EXPECT_EQ(plain.get_default_capacity(), 1);
    EXPECT_EQ(plain.get_oterm_capacity(nullptr), 0);
    EXPECT_EQ(plain.get_placeholder_capacity(), 0);
    // Term capacities follow rtm_iterm_is_hipi: SCLR is a register input and yields 1, port 1 is
    // not and yields 0.
    EXPECT_EQ(plain.get_iterm_capacity(r->create_iterm(DB_IPORT_SCLR)), 1);
    EXPECT_EQ(plain.get_iterm_capacity(r->create_iterm(1)), 0);
    EXPECT_EQ(plain.get_iterm_capacity(io->create_iterm(DB_IPORT_DATAA)), 0);
    CDB_ATOM_ITERM *d = p.d_of(r, p.lut("lut", -1)); // an unplaced register fed by a LUT
    EXPECT_EQ(plain.get_iterm_capacity(d), 0);
    EXPECT_EQ(special.get_iterm_capacity(d), 0); // the special mode also needs its option
    // The data input behind a LUT opens up only when the constructor flag and this option are both
    // on: special goes from 0 to 1 while plain stays at 0.
    RTM_CFG::RTM_DUAL_GRAPH_SPECIAL_RACAD_MODE.set_value(true);
    EXPECT_EQ(special.get_iterm_capacity(d), 1);
    EXPECT_EQ(plain.get_iterm_capacity(d), 0);
    // A global id with the top bit set is rejected by default; the second constructor argument
    // makes the same id acceptable and worth 0.
    EXPECT_THROW(plain.get_gid_capacity(0x80000001u), MSG_INTERNAL_ERROR_EXCEPTION);
    // The prediction's form takes an expanded routing element as a wire.
    EXPECT_EQ(RTM_NODE_CAPACITY_NO_RES(false, true).get_gid_capacity(0x80000001u), 0);
}
