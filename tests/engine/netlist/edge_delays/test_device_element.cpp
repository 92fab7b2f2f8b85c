// Device element tests of gids over every element kind the routing graph and the place sites of
// both device families hold, the routing-element index test, the short labels of slots on a
// fitted design and on hand-made input terms, and the design snapshot tests.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/design/cdb/cdb_db_entries.h"
#include "host/device/device/dev_device.h"
#include "host/device/dygr/dygr_die_info.h"
#include "host/device/dygr/dygr_route_info.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "host/design/zhd/zhd.h"
#include "config/rtm_cfg_host.h"
#include "device/rtm_device_element.h"
#include "device/rtm_dygr.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_rnl_netlist.h"
#include "config/rtm_cfg.h"
#include "tests/engine/device/clock_map/clock_map_fixture.h"
#include "tests/support/fitted_design.h"

using clock_map_test::expect_internal_error;
using vexel_test::FITTED_DESIGN;
using vexel_test::s_two_clocks;

namespace {

// The classes as the device documentation lists them.
const std::set<int> k_dim = {271, 272, 273, 274, 275, 276, 277, 278, 292, 293, 294,
                             295, 296, 297, 298, 299, 300, 1112, 1637, 1638};
// 279 directly follows the DIM run 271 to 278, which makes it a boundary value for the DIM test as
// well.
constexpr int k_lim = 279;
constexpr int k_leim = 282;

// One gid of every element kind of the current device (routing elements and place sites).
std::map<int, DEV_GLOBAL_ID> one_gid_per_kind(const DYGR_DIE_INFO &die)
{
    // emplace keeps the first entry of a key, so each kind maps to the first gid found. Routing
    // elements are entered first and win over a place site of the same kind.
    std::map<int, DEV_GLOBAL_ID> out;
    const DYGR_ROUTE_INFO *route = die.get_route_info();
    for (uint32_t id = 0; id < route->get_num_elements(); ++id)
        out.emplace(route->get_element_by_id(id).get_element_enum(), route->get_gid_of_id(id));
    const DYGR_PLACE_INFO *place = die.get_place_info();
    // Place sites are addressed by gid directly, from 0 up to the number of sites, while routing
    // elements above are counted by id and need a translation to a gid.
    for (DEV_GLOBAL_ID gid = 0; gid < place->get_num_sites(); ++gid)
        out.emplace(place->get_place_element(gid)->kind, gid);
    return out;
}

// The label a routing-element slot with a gid should get. For example 272 gives "DIM", 279 "LIM",
// 282 "LEIM", and 280, which is in none of the groups, "RE?".
const char *expected_re_label(DEV_ELEMENT_ENUM kind)
{
    return k_dim.count(kind) ? "DIM" : kind == k_lim ? "LIM" : kind == k_leim ? "LEIM" : "RE?";
}

class DeviceElementFamily : public ::testing::TestWithParam<int>
{
};

} // namespace

TEST(DeviceElement, DimKindTable)
{
    for (int kind = 0; kind < DEV_ELEMENT_GENERIC_COUNT; ++kind)
        EXPECT_EQ(rtm_is_dim_element(static_cast<DEV_ELEMENT_ENUM>(kind)), k_dim.count(kind) == 1) << kind;
    // The edges of the runs as literals, independent of k_dim: 278 ends the first run and 292
    // starts the next, 279 and 291 lie just outside them, and 1639 follows the last listed kind,
    // 1638.
    EXPECT_TRUE(rtm_is_dim_element(278));
    EXPECT_TRUE(rtm_is_dim_element(292));
    EXPECT_FALSE(rtm_is_dim_element(279));
    EXPECT_FALSE(rtm_is_dim_element(291));
    EXPECT_FALSE(rtm_is_dim_element(1639));
}

TEST_P(DeviceElementFamily, GidClassesOverEveryElementKind)
{
    // The design is fitted first because the next lines dereference the current device and its die
    // without a check.
    FITTED_DESIGN f;
    f.import_text(s_two_clocks).fit(GetParam());
    const DYGR_DIE_INFO &die = *DMGR_UTILITY::get_current_device()->get_die_info();
    const std::map<int, DEV_GLOBAL_ID> kinds = one_gid_per_kind(die);
    int dims = 0;
    for (const auto &[kind, gid] : kinds) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(rtm_get_gid_element_enum(gid), kind);
        EXPECT_EQ(rtm_is_dim_gid(gid), k_dim.count(kind) == 1);
        EXPECT_EQ(rtm_is_lim_gid(gid), kind == k_lim);
        EXPECT_EQ(rtm_is_leim_gid(gid), kind == k_leim);
        dims += k_dim.count(kind) == 1;
    }
    // The family's wires are DIMs, and both LAB-side muxes exist.
    EXPECT_GE(dims, 2);
    EXPECT_TRUE(kinds.count(k_lim));
    EXPECT_TRUE(kinds.count(k_leim));

    // While the route data is out, the die's route cache answers for the gids it holds.
    RTM_DYGR cached(true, f.read.netlist.get(), f.chip());
    // Takes the first router gid that the fitted chip's routing uses, since the cache can only
    // answer for gids it holds. The loop condition ends the search at the first hit, and the
    // assertion below stops the test if there was none.
    DEV_GLOBAL_ID used = DEV_ILLEGAL_GLOBAL_ID;
    const CDB_RE_ROUTING *routing = f.chip()->get_routing();
    for (size_t e = 0; e < routing->num_elements() && used == DEV_ILLEGAL_GLOBAL_ID; ++e)
        if (dygr_is_router_id(static_cast<DEV_GLOBAL_ID>(routing->get_element_value(static_cast<int>(e)))))
            used = static_cast<DEV_GLOBAL_ID>(routing->get_element_value(static_cast<int>(e)));
    ASSERT_NE(used, DEV_ILLEGAL_GLOBAL_ID);
    // The expected kind is read from the die while the route data is still loaded; after the
    // unload there would be no independent value to compare with.
    const DEV_ELEMENT_ENUM kind = die.get_element_enum(used);
    DMGR_UTILITY::get_current_device()->get_die_info()->unload_data(DEV_DIE_INFO_TYPE_ROUTE);
    EXPECT_EQ(rtm_get_gid_element_enum(used), kind);
    EXPECT_EQ(rtm_is_dim_gid(used), k_dim.count(kind) == 1);
}

TEST_P(DeviceElementFamily, RouteElementIndex133)
{
    FITTED_DESIGN f;
    f.import_text(s_two_clocks).fit(GetParam());
    const DYGR_ROUTE_INFO &route = *DMGR_UTILITY::get_current_device()->get_die_info()->get_route_info();
    int with_133 = 0;
    // Samples ids 0, 7, 14 and so on, comparing the answer with the element's own index in both
    // directions. The sample can miss every element of index 133, so the next loop searches all
    // ids for one positive case and stops there.
    for (uint32_t id = 0; id < route.get_num_elements(); id += 7) {
        const DYGR_ROUTE_ELEMENT &e = route.get_element_by_id(id);
        EXPECT_EQ(rtm_gid_route_element_index_is_133(e.get_gid()), e.get_index() == 133) << id;
        with_133 += e.get_index() == 133;
    }
    for (uint32_t id = 0; id < route.get_num_elements(); ++id)
        if (route.get_element_by_id(id).get_index() == 133) {
            EXPECT_TRUE(rtm_gid_route_element_index_is_133(route.get_gid_of_id(id)));
            break;
        }
    // Gid 0 is expected to have no routing element, which fails a different check than the missing
    // route data does further down.
    expect_internal_error([] { rtm_gid_route_element_index_is_133(0); }, "route_element");
    // The gid is saved before the unload, because the route info it comes from must not be used
    // afterwards.
    const DEV_GLOBAL_ID first = route.get_gid_of_id(0);
    DMGR_UTILITY::get_current_device()->get_die_info()->unload_data(DEV_DIE_INFO_TYPE_ROUTE);
    expect_internal_error([&] { rtm_gid_route_element_index_is_133(first); }, "route_info");
    (void)with_133;
}

// Runs each TEST_P of the fixture once per family, with FM or ND as the suffix of the test name.
// GoogleTest expands the suite when the tests are registered, so SlotLabelsOnFittedDesign further
// down is included too.
INSTANTIATE_TEST_SUITE_P(Families, DeviceElementFamily, ::testing::Values(DEV_FAMILY_FM, DEV_FAMILY_ND),
                         [](const auto &info) { return info.param == DEV_FAMILY_FM ? "FM" : "ND"; });

TEST(DeviceElement, GidErrors)
{
    FITTED_DESIGN f;
    f.import_text(s_two_clocks).fit(DEV_FAMILY_FM);
    expect_internal_error([] { rtm_get_gid_element_enum(DEV_ILLEGAL_GLOBAL_ID); }, "dev_enum != DEV_ELEMENT_INVALID");
    // The order matters: the illegal gid above has to get past the device check to fail on its
    // kind. With the device cleared, even gid 0 fails on the device check itself.
    DMGR_UTILITY::clear_current_device();
    expect_internal_error([] { rtm_is_dim_gid(0); }, "dev_device != 0");
    expect_internal_error([] { rtm_gid_route_element_index_is_133(0); }, "dev_device != 0");
}

// Every keeper site of a fitted design (both families) gets the label of its kind; RE labels
// follow the element kind of the node's gid.
TEST_P(DeviceElementFamily, SlotLabelsOnFittedDesign)
{
    clock_map_test::CM_DESIGN d;
    d.build(GetParam());
    const DYGR_DIE_INFO &die = *d.die();
    std::map<std::string, int> seen;
    for (int id = 0; id < d.host.view->get_node_count(); ++id) {
        RNL_NODE n = d.host.view->get_node(id);
        if (n.is_null())
            continue;
        const char *label = rtm_get_slot_label(*d.host.mgr, n);
        const int type = d.host.mgr->get_node_type(n);
        if (type == RTM_NODE_TYPE_UNKNOWN) {
            EXPECT_EQ(label, nullptr);
            continue;
        }
        // The label becomes a std::string key on the next line, which must not be built from a
        // null pointer, so the test stops here instead of only recording a failure.
        ASSERT_NE(label, nullptr) << id;
        ++seen[label];
        switch (type) {
        case RTM_NODE_TYPE_FF: EXPECT_STREQ(label, "FF"); break;
        case RTM_NODE_TYPE_BURIED: EXPECT_STREQ(label, "BURIED"); break;
        case RTM_NODE_TYPE_LATCH: EXPECT_STREQ(label, "LATCH"); break;
        case RTM_NODE_TYPE_I_TERMINAL: EXPECT_STREQ(label, "ITERM_TERM"); break;
        case RTM_NODE_TYPE_O_TERMINAL: EXPECT_STREQ(label, "OTERM_TERM"); break;
        case RTM_NODE_TYPE_B_TERMINAL: EXPECT_STREQ(label, "BURIED_TERM"); break;
        // The expected label is derived apart from the label function: the slot gives the gid, the
        // die gives its element kind, and the kind gives the text.
        case RTM_NODE_TYPE_RE: {
            const DEV_GLOBAL_ID gid = RTM_HIPI_SLOT::make_keeper_slot(n, *d.host.mgr).get_gid();
            EXPECT_STREQ(label, expected_re_label(die.get_element_enum(gid))) << id;
            break;
        }
        case RTM_NODE_TYPE_ITERM: {
            const CDB_ATOM_ITERM *t = RTM_HIPI_SLOT::make_keeper_slot(n, *d.host.mgr).get_iterm(*d.host.mgr);
            ASSERT_NE(t, nullptr);
            const int port = t->get_port_type();
            // The label of an input term depends on atom and port together. Ports 2, 3 and 273
            // count as carry only on a combinational cell; ports 8, 30 and 33 are CE/SC only on a
            // flip-flop, and port 6 only if its clear is synchronous. Everything else is LEIM,
            // such as port 6 of a flip-flop without that bit.
            const bool carry = t->get_atom()->is_lcell_comb() && (port == 2 || port == 3 || port == 273);
            const bool ce_sc = t->get_atom()->is_ff() &&
                               (port == 8 || port == 30 || port == 33 ||
                                (port == 6 && t->get_atom()->test_bit(CDB_ATOM_BIT_CLEAR_IS_SYNC)));
            EXPECT_STREQ(label, carry ? "CARRY" : ce_sc ? "CE/SC" : "LEIM") << id;
            break;
        }
        default: ADD_FAILURE() << "kind " << type; break;
        }
    }
    // The host-based view of the unexpanded netlist holds flip-flops, block registers and their
    // terminals (routing-element slots come with the expansion; the hand-made test covers them).
    EXPECT_GT(seen["FF"], 0);
    // Indexing the map with a label that never occurred inserts a zero, so a missing kind shows up
    // as a failed comparison.
    EXPECT_GT(seen["BURIED"], 0);
    EXPECT_GT(seen["BURIED_TERM"], 0);
}

// Input-term slots by atom and port, and the kinds without a slot of their own.
TEST(DeviceElement, SlotLabelsOfInputTermsAndOtherKinds)
{
    FITTED_DESIGN f;
    f.import_text(s_two_clocks).fit(DEV_FAMILY_FM);
    const DYGR_ROUTE_INFO &route = *DMGR_UTILITY::get_current_device()->get_die_info()->get_route_info();

    CDB_ATOM_NETLIST atoms{"labels"};
    CDB_ATOM_NODE *ff = atoms.create_atom(CDB_ATOM_TYPE::FF, "ff");
    CDB_ATOM_NODE *ff_sync = atoms.create_atom(CDB_ATOM_TYPE::FF, "ff_sync");
    // The two flip-flops differ only in this bit, and port 6 shows its effect: "CE/SC" here,
    // "LEIM" on the plain one.
    ff_sync->set_bit(CDB_ATOM_BIT_CLEAR_IS_SYNC);
    CDB_ATOM_NODE *lut = atoms.create_atom(CDB_ATOM_TYPE::LCELL_COMB, "lut");
    CDB_ATOM_NODE *ram = atoms.create_atom(CDB_ATOM_TYPE::RAM, "ram");
    struct CASE {
        CDB_ATOM_NODE *atom;
        int port;
        const char *label;
    };
    // Port 8 appears on the flip-flop, the combinational cell and the RAM, but is "CE/SC" only on
    // the first, so a label chosen by port number alone would fail.
    const CASE cases[] = {{ff, 8, "CE/SC"},     {ff, 30, "CE/SC"},    {ff, 33, "CE/SC"},  {ff, 6, "LEIM"},
                          {ff_sync, 6, "CE/SC"}, {ff, 10, "LEIM"},      {ff, 7, "LEIM"},    {lut, 2, "CARRY"},
                          {lut, 3, "CARRY"},     {lut, 273, "CARRY"},   {lut, 0, "LEIM"},   {lut, 8, "LEIM"},
                          {ram, 8, "LEIM"}};
    TDB_NETLIST nl;
    RTM_RNL_NETLIST view(&nl, nullptr);
    RTM_HIPI_SLOT_MGR mgr(&nl, nullptr, &view);
    std::vector<TDB_NODE *> nodes;
    // The next free index per atom and port, so that a repeated pair would get 0, then 1. The
    // table has no repeated pair at present, so every term is created with index 0.
    std::map<std::pair<CDB_ATOM_NODE *, int>, int> next;
    for (const CASE &c : cases)
        nodes.push_back(nl.create_node(c.atom->create_iterm(c.port, next[{c.atom, c.port}]++)));
    mgr.fill_atom_maps(&atoms);
    // Every node is given the same kind by hand, which leaves only the atom and the port to decide
    // the label.
    for (TDB_NODE *n : nodes)
        mgr.set_node_type(RNL_NODE::of(n), RTM_NODE_TYPE_ITERM);
    for (size_t i = 0; i < nodes.size(); ++i)
        EXPECT_STREQ(rtm_get_slot_label(mgr, RNL_NODE::of(nodes[i])), cases[i].label) << i;

    // RE slots by the element kind of their gid.
    std::map<int, DEV_GLOBAL_ID> kinds = one_gid_per_kind(*DMGR_UTILITY::get_current_device()->get_die_info());
    for (const auto &[kind, gid] : kinds) {
        // The map also holds place sites, whose gids are not router ids and cannot stand for a
        // routing-element slot.
        if (!dygr_is_router_id(gid))
            continue;
        TDB_NODE *n = nl.create_node("re_" + std::to_string(kind), 0, TDB_STA_TYPE_OUTPUT_TERM);
        // The node has neither atom nor terminal; the gid registered here is what ties it to an
        // element kind. The device must still be current, as the kind is looked up there.
        nl.register_node_with_re_gid(n, gid);
        mgr.set_node_type(RNL_NODE::of(n), RTM_NODE_TYPE_RE);
        EXPECT_STREQ(rtm_get_slot_label(mgr, RNL_NODE::of(n)), expected_re_label(kind)) << kind;
    }
    (void)route;

    // Kinds labelled by kind alone, and an RE slot without gid (no device query needed).
    struct KIND_CASE {
        RTM_NODE_TYPE type;
        const char *label;
    };
    for (KIND_CASE k : {KIND_CASE{RTM_NODE_TYPE_FF, "FF"}, KIND_CASE{RTM_NODE_TYPE_BURIED, "BURIED"},
                        KIND_CASE{RTM_NODE_TYPE_LATCH, "LATCH"}, KIND_CASE{RTM_NODE_TYPE_I_TERMINAL, "ITERM_TERM"},
                        KIND_CASE{RTM_NODE_TYPE_O_TERMINAL, "OTERM_TERM"},
                        KIND_CASE{RTM_NODE_TYPE_B_TERMINAL, "BURIED_TERM"}}) {
        TDB_NODE *n = nl.create_node("k", 0, TDB_STA_TYPE_OUTPUT_TERM);
        mgr.set_node_type(RNL_NODE::of(n), k.type);
        EXPECT_STREQ(rtm_get_slot_label(mgr, RNL_NODE::of(n)), k.label);
    }
    TDB_NODE *plain = nl.create_node("plain", 0, TDB_STA_TYPE_OUTPUT_TERM);
    // A node whose type was never set has no label at all, the same result the fitted design
    // expects for the unknown type.
    EXPECT_EQ(rtm_get_slot_label(mgr, RNL_NODE::of(plain)), nullptr);
    TDB_NODE *no_gid = nl.create_node("no_gid", 0, TDB_STA_TYPE_OUTPUT_TERM);
    mgr.set_node_type(RNL_NODE::of(no_gid), RTM_NODE_TYPE_RE);
    DMGR_UTILITY::clear_current_device();
    EXPECT_STREQ(rtm_get_slot_label(mgr, RNL_NODE::of(no_gid)), "RE??");

    // Types the label function does not handle must raise an internal error that carries the
    // number, for example "type: 7", rather than return null as for an unset type.
    for (int bad : {static_cast<int>(RTM_NODE_TYPE_FREE_FF), 7}) {
        TDB_NODE *n = nl.create_node("bad", 0, TDB_STA_TYPE_OUTPUT_TERM);
        mgr.set_node_type(RNL_NODE::of(n), static_cast<RTM_NODE_TYPE>(bad));
        expect_internal_error([&] { rtm_get_slot_label(mgr, RNL_NODE::of(n)); }, "type: " + std::to_string(bad));
    }
}

// Sets one snapshot name after another on the design's path and checks the number and the flags
// derived from it. The functions under test take no argument, so the path is their only input
// here.
TEST(DeviceElement, SnapshotTests)
{
    ZHD_DESIGN *design = ZHD_ROOT::get()->create_design("snap");
    struct CASE {
        const char *name;
        int value;
        bool routed, post_route, fastforward, final, retimed_or_final;
    };
    // The flags are not nested as the names may suggest: "routed" is not post-route, and
    // "fastforward" is post-route but does not count as retimed or final. "none" is a valid name
    // with value 0 and no flag set.
    for (CASE c : {CASE{"placed", 8, false, false, false, false, false}, CASE{"routed", 9, true, false, false, false, false},
                   CASE{"retimed", 10, false, true, false, false, true},
                   CASE{"fastforward", 11, false, true, true, false, false},
                   CASE{"final", 12, false, true, false, true, true}, CASE{"none", 0, false, false, false, false, false}}) {
        SCOPED_TRACE(c.name);
        design->get_path().set_snapshot(c.name);
        EXPECT_EQ(rtm_get_current_snapshot(), c.value);
        EXPECT_EQ(rtm_snapshot_is_routed(), c.routed);
        EXPECT_EQ(rtm_snapshot_is_post_route(), c.post_route);
        EXPECT_EQ(rtm_snapshot_is_fastforward(), c.fastforward);
        EXPECT_EQ(rtm_snapshot_is_final(), c.final);
        EXPECT_EQ(rtm_snapshot_is_retimed_or_final(), c.retimed_or_final);
        // A second set of functions must give the same answers as the three checks before.
        EXPECT_EQ(rtm_is_fastforward_snapshot(), c.fastforward);
        EXPECT_EQ(rtm_is_retimed_or_final_snapshot(), c.retimed_or_final);
        EXPECT_EQ(rtm_is_final_snapshot(), c.final);
    }
    // An empty name is an error and not the same as "none", which parses to 0.
    design->get_path().set_snapshot("");
    try {
        rtm_get_current_snapshot();
        // Reached only if nothing was thrown, so a missing error fails the test; the handler then
        // checks that it was the expected condition.
        ADD_FAILURE();
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), "!str.empty()");
    }
    // A name outside the known set fails later than the empty one, in the parser, and the message
    // quotes the rejected name.
    design->get_path().set_snapshot("compiled");
    try {
        rtm_get_current_snapshot();
        ADD_FAILURE();
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), "Parse error: invalid enum string 'compiled'.");
    }
}
