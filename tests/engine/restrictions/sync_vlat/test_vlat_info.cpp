// Variable-latency node information on fitted designs: the keepers found around variable-latency
// edges, their clock domains and domain pairs, the configured and default register limits, the
// texts, debug lines and internal errors; and the RAM read/write latency pairs.
#include <gtest/gtest.h>

#include <memory>

#include "host/flow/cmp/cmp_facade.h"
#include "host/design/hdb/hdb_instance_name.h"
#include "host/design/hdb/hdb_option.h"
#include "host/design/zhd/zhd.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_netlist.h"
#include "reports/rtm_report.h"
#include "tdb/rtm_tdb_netlist_mgr.h"
#include "device/rtm_vlat_info.h"
#include "config/rtm_zsf.h"
#include "tests/engine/restrictions/sync_vlat/sync_vlat_fixture.h"

using namespace sync_vlat_test;

namespace {

// Clock A on ra and q1, B on rb and q2; cc has no clock constraint, so q3 has no clock domain. m
// joins the two registers, n joins m with the pins a and b and feeds q1, q2, q3 and the output y.
const char *s_vlat_design = R"(.model vl
.inputs ca cb cc a b
.outputs y
.latch a ra re ca 0
.latch b rb re cb 0
.names ra rb m
11 1
.names m a b n
110 1
.latch n q1 re ca 0
.latch n q2 re cb 0
.latch n q3 re cc 0
.names n q1 y
11 1
.end
)";

// WalkThroughACombinationalLoopEnds loads this text too, with a design that has no port cb, so a
// change to the clocks here reaches that test as well.
const char *s_vlat_sdc = "create_clock -name A -period 3.000 [get_ports {ca}]\n"
                         "create_clock -name B -period 4.000 [get_ports {cb}]\n";

using IDS = std::vector<uint32_t>;
using DOMAINS = std::vector<int>;
using PAIRS = std::vector<std::pair<int, int>>;

// Holds one fitted design with the record under test and what that record points to. The usual
// order in a test is build_node_to_domains_map, then add_vlat_node for chosen edges, then
// finalize_vlat_nodes, and only then the checks of domain pairs and limits. The members are
// declared so that each is destroyed before those it was given pointers to: info first, then zsf
// and tdb_mgr, then the design, and last the option guard.
class VlatInfoTest : public ::testing::Test
{
protected:
    // A fatal failure inside build() ends only build(), but googletest then skips the test body,
    // so no test runs on a half-built record.
    void SetUp() override { build(s_vlat_design); }
    void build(const char *blif)
    {
        d.build(DEV_FAMILY_FM, blif, s_vlat_sdc);
        // A fatal assertion inside d.build() returns only from that call, so the result is checked
        // here before the managers are built over the design.
        ASSERT_FALSE(HasFatalFailure());
        tdb_mgr = std::make_unique<RTM_TDB_NETLIST_MGR>(d.tdb, d.host.mgr.get(), nullptr);
        make_info();
    }
    // A fresh record over the current settings.
    void make_info()
    {
        // The old record holds a raw pointer to the old RTM_ZSF, which the next line deletes, so
        // the record has to go first.
        info.reset();
        zsf = std::make_unique<RTM_ZSF>(d.facade.get(), false);
        info = std::make_unique<RTM_VLAT_INFO>(d.host.view.get(), zsf.get(), tdb_mgr.get(), d.host.mgr.get());
    }
    // Loads assignments and starts a new, empty record. The domain map and the nodes added before
    // are lost, so a test must fill the record again after this call.
    void settings(const std::string &text)
    {
        std::string err;
        ASSERT_TRUE(d.facade->get_settings().load_settings_text(text, "s.tcl", err)) << err;
        make_info();
    }
    // The edge from the node named src to the node named dst.
    RNL_EDGE edge(const std::string &src, const std::string &dst)
    {
        // Names here are those of timing nodes with their port, such as m~COMBOUT, not atom names.
        // The helper returns a value, so it cannot use ASSERT macros: a missing node or edge is
        // recorded as a failure and an empty edge comes back.
        const TDB_NODE *s = d.tdb->find_node_by_name(src);
        EXPECT_NE(s, nullptr) << src;
        if (s)
            for (RNL_EDGE e : d.host.view->fanout_edges(RNL_NODE::of(s)))
                if (d.host.view->get_dst_node(e).tdb()->get_name() == dst)
                    return e;
        ADD_FAILURE() << "no edge " << src << " -> " << dst;
        return RNL_EDGE();
    }
    // The slot id of a register atom or a pin.
    uint32_t slot(const std::string &name)
    {
        // Pins are looked up by node name first. A register name such as ra gives no pin node,
        // since its timing nodes carry a port suffix like ra~Q, and falls through to the search by
        // atom.
        const TDB_NODE *pin = d.tdb->find_node_by_name(name);
        if (pin && pin->is_pin())
            return static_cast<uint32_t>(d.host.mgr->get_anchor_id_of_keeper(RNL_NODE::of(pin)));
        return static_cast<uint32_t>(slot_of_atom(d, name));
    }
    // Keeps the order of the names given. The tests compare the result with sorted keeper lists,
    // so names must be passed in ascending slot order.
    IDS slots(std::initializer_list<const char *> names)
    {
        IDS out;
        for (const char *n : names)
            out.push_back(slot(n));
        return out;
    }
    // Clock ids are given by the timing analysis, so tests look them up by name. The failure value
    // -100 lies apart from the special domains -1 to -4, so a missing clock cannot match one of
    // them by accident.
    int clock_id(const std::string &name)
    {
        for (int c : tdc_get_clock_util()->get_clock_list())
            if (tdc_get_clock_util()->get_clock_name(c) == name)
                return c;
        ADD_FAILURE() << "no clock " << name;
        return -100;
    }
    // The instance names of a name set, sorted.
    static std::vector<std::string> names(const ZTL_HASH_SET_LITE<const HDB_INSTANCE_NAME *> &set)
    {
        // The order of iteration over a hash set is not fixed, so the names are sorted to make the
        // comparison repeatable.
        std::vector<std::string> out;
        for (const HDB_INSTANCE_NAME *n : set)
            out.push_back(n->get_string_hpath());
        std::sort(out.begin(), out.end());
        return out;
    }

    OPTION_GUARD guard;
    CM_DESIGN d;
    std::unique_ptr<RTM_TDB_NETLIST_MGR> tdb_mgr;
    std::unique_ptr<RTM_ZSF> zsf;
    std::unique_ptr<RTM_VLAT_INFO> info;
};

TEST_F(VlatInfoTest, KeeperDomains)
{
    // The clock count is -1 until the domain map is built, which tells an unbuilt record from a
    // design with no clocks.
    EXPECT_EQ(info->get_number_of_clocks(), -1);
    info->build_node_to_domains_map(d.host.view.get());
    EXPECT_EQ(info->get_number_of_clocks(), 2);
    const int a = clock_id("A"), b = clock_id("B");
    // Registers by their clocks; the clock pins by the clock defined on them; a register without
    // a clock is -4, a terminal without one -3, read as input on the source side and as output on
    // the destination side.
    const std::vector<std::tuple<const char *, DOMAINS, DOMAINS>> cases = {
        {"ra", {a}, {a}}, {"rb", {b}, {b}}, {"q1", {a}, {a}}, {"q2", {b}, {b}}, {"q3", {-4}, {-4}},
        {"ca", {a}, {a}}, {"cb", {b}, {b}}, {"cc", {-2}, {-1}}, {"a", {-2}, {-1}}, {"b", {-2}, {-1}},
        {"y", {-2}, {-1}},
    };
    for (const auto &[name, as_source, as_destination] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(info->exists_keeper_to_domains(slot(name)));
        DOMAINS got;
        // got is handed on without being cleared, so the second comparison also shows that
        // get_keeper_domains replaces the old contents instead of appending to them.
        info->get_keeper_domains(slot(name), true, got);
        EXPECT_EQ(got, as_source);
        info->get_keeper_domains(slot(name), false, got);
        EXPECT_EQ(got, as_destination);
    }
    // The map holds one value for both directions. The translation to -2 or -1 happens only when
    // the domains are read with a direction.
    EXPECT_EQ(info->m_keeper_to_domains.at(slot("a")), DOMAINS{-3}) << "stored as -3";
    // The text puts a space after each domain, the last one included.
    EXPECT_EQ(info->keeper_domains_text(slot("a"), true), "input ");
    EXPECT_EQ(info->keeper_domains_text(slot("y"), false), "output ");
    EXPECT_EQ(info->keeper_domains_text(slot("q3"), true), "-4 ");
    EXPECT_EQ(info->keeper_domains_text(slot("rb"), false), std::to_string(b) + " ");
    // Only keeper sites that are timing nodes have domains: the term nodes have none.
    EXPECT_EQ(info->m_keeper_to_domains.size(), 11u);
}

TEST_F(VlatInfoTest, KeepersAroundTheEdgesAndDomainPairs)
{
    // The map must exist before finalize_vlat_nodes, which looks up the domains of each keeper
    // found and raises an internal error for one without an entry.
    info->build_node_to_domains_map(d.host.view.get());
    const int a = clock_id("A"), b = clock_id("B");
    // Node 7 is IN_VLAT through two edges into n; node 9 OUT_VLAT through the edge into q3.
    info->add_vlat_node(edge("m~COMBOUT", "n~DATAA"), 7, IN_VLAT);
    // This edge adds only a to the sources, while the first edge brought ra and rb through m. The
    // edge from b into n is not added, so b is missing from the sources of node 7.
    info->add_vlat_node(edge("a~O", "n~DATAB"), 7, IN_VLAT);
    info->add_vlat_node(edge("n~COMBOUT", "q3~D"), 9, OUT_VLAT);
    EXPECT_TRUE(info->has_vlat_info_node(7));
    EXPECT_FALSE(info->has_vlat_info_node(8));
    // The entry is held by reference, so the checks after finalize_vlat_nodes see the same entry
    // in its final state.
    const RTM_VLAT_INFO_ENTRY &in = info->get_vlat_info_node(7).get_entry(IN_VLAT);
    // Adding an edge appends without looking for keepers of earlier calls: q1, q2, q3 and y come
    // in twice, 4 + 4 = 8. Only finalize_vlat_nodes removes the repeats.
    EXPECT_EQ(in.m_dst_keepers.size(), 8u) << "both walks reach the same four keepers";
    EXPECT_EQ(info->get_vlat_info_node(7).m_rdg_node_id, 7u);
    EXPECT_EQ(info->get_vlat_info_node(7).m_vlat_info, info.get());

    info->finalize_vlat_nodes();
    // Sorted, without duplicates.
    EXPECT_EQ(in.m_src_keepers, slots({"a", "ra", "rb"}));
    EXPECT_EQ(in.m_dst_keepers, slots({"q1", "q2", "q3", "y"}));
    // Source domains in keeper order (a input, ra A, rb B), destination domains likewise
    // (q1 A, q2 B, q3 none, y output); every source domain with every destination domain.
    PAIRS expected;
    // Three source domains with four destination domains give 12 pairs, from (-2, A) to (B, -1).
    // The source runs in the outer loop because the order of the pairs is compared too.
    for (int s : {-2, a, b})
        for (int t : {a, b, -4, -1})
            expected.emplace_back(s, t);
    EXPECT_EQ(in.m_domain_pairs, expected);
    EXPECT_TRUE(in.m_keepers_without_domains.empty());
    // Adding edges and finalizing leave the register limits of both directions at -1.
    for (int j : {0, 1}) {
        EXPECT_EQ(in.m_min_regs[j], -1);
        EXPECT_EQ(in.m_max_regs[j], -1);
    }
    // The other kinds of node 7 stay empty.
    for (RTM_VLAT_TYPE t : {OUT_VLAT, RAM_READ_VLAT, RAM_WRITE_VLAT}) {
        EXPECT_TRUE(info->get_vlat_info_node(7).get_entry(t).m_src_keepers.empty());
        EXPECT_TRUE(info->get_vlat_info_node(7).get_entry(t).m_domain_pairs.empty());
    }

    const RTM_VLAT_INFO_ENTRY &out = info->get_vlat_info_node(9).get_entry(OUT_VLAT);
    // The walk back from n passes through m, so it finds the registers ra and rb besides the pins
    // a and b that feed n directly.
    EXPECT_EQ(out.m_src_keepers, slots({"a", "b", "ra", "rb"}));
    EXPECT_EQ(out.m_dst_keepers, slots({"q3"}));
    // Four source keepers give only three pairs, because a and b both read as -2 and a repeated
    // pair is dropped.
    EXPECT_EQ(out.m_domain_pairs, (PAIRS{{-2, -4}, {a, -4}, {b, -4}})) << "a and b give input once";

    // The name sets join the keepers of all nodes: b comes from node 9 alone. The output appears
    // under its atom name y~output, while its timing node is found as y.
    EXPECT_EQ(names(info->get_src_keeper_names()), (std::vector<std::string>{"a", "b", "ra", "rb"}));
    EXPECT_EQ(names(info->get_dst_keeper_names()), (std::vector<std::string>{"q1", "q2", "q3", "y~output"}));
    EXPECT_FALSE(info->is_empty_vlat_node(7));
    EXPECT_FALSE(info->is_empty_vlat_node(9));
    // An unknown id is answered with false here, whereas get_vlat_info_node raises an internal
    // error for it.
    EXPECT_FALSE(info->is_empty_vlat_node(12345)) << "an unknown node";
}

TEST_F(VlatInfoTest, KeepersWithoutDomainsMakeAnEmptyNode)
{
    info->build_node_to_domains_map(d.host.view.get());
    info->add_vlat_node(edge("m~COMBOUT", "n~DATAA"), 3, OUT_VLAT);
    // The walk back from this edge ends at rb at once, and the walk forward goes through m and n
    // to the same four destinations as the first edge.
    info->add_vlat_node(edge("rb~Q", "m~DATAB"), 3, OUT_VLAT);
    info->add_vlat_node(edge("ra~Q", "m~DATAA"), 4, RAM_READ_VLAT);
    // The list is emptied but the map entry stays. Erasing the entry would raise an internal error
    // in finalize_vlat_nodes instead of listing rb as a keeper without domains.
    info->m_keeper_to_domains.at(slot("rb")).clear();
    info->finalize_vlat_nodes();
    const RTM_VLAT_INFO_ENTRY &e = info->get_vlat_info_node(3).get_entry(OUT_VLAT);
    EXPECT_EQ(e.m_keepers_without_domains, slots({"rb"})) << "once, although two walks reach it";
    EXPECT_EQ(e.m_domain_pairs.size(), 4u) << "ra's domain with the four destination domains";
    // One keeper without domains is enough to make the node count as empty, even though four
    // domain pairs were built from ra.
    EXPECT_TRUE(info->is_empty_vlat_node(3));
    EXPECT_FALSE(info->is_empty_vlat_node(4)) << "only IN_VLAT and OUT_VLAT entries count";
}

// A combinational loop between l1 and x: each walk visits every node once and ends.
TEST(VlatInfo, WalkThroughACombinationalLoopEnds)
{
    OPTION_GUARD guard;
    CM_DESIGN d;
    d.build(DEV_FAMILY_FM, R"(.model loop
.inputs ca a b
.outputs y
.latch a ra re ca 0
.names ra x l1
11 1
.names l1 b x
1- 1
-1 1
.latch x r2 re ca 0
.latch l1 r1 re ca 0
.names r1 r2 y
11 1
.end
)",
            s_vlat_sdc);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    RTM_TDB_NETLIST_MGR tdb_mgr(d.tdb, d.host.mgr.get(), nullptr);
    RTM_ZSF zsf(d.facade.get(), false);
    RTM_VLAT_INFO info(d.host.view.get(), &zsf, &tdb_mgr, d.host.mgr.get());
    info.build_node_to_domains_map(d.host.view.get());
    const TDB_NODE *l1 = d.tdb->find_node_by_name("l1~COMBOUT");
    ASSERT_NE(l1, nullptr);
    // Both walks of one call share the visit stamp: each node is visited once per call, in any
    // direction, so every keeper a call finds is new to that call.
    const RTM_VLAT_INFO_NODE *node = nullptr;
    int calls = 0;
    for (RNL_EDGE e : d.host.view->fanout_edges(RNL_NODE::of(l1))) {
        // No record exists for node 1 before the first add_vlat_node, and asking for it would be
        // an internal error, so the first round starts from sizes of 0.
        const size_t src_before = node ? node->get_entry(IN_VLAT).m_src_keepers.size() : 0;
        const size_t dst_before = node ? node->get_entry(IN_VLAT).m_dst_keepers.size() : 0;
        info.add_vlat_node(e, 1, IN_VLAT);
        node = &info.get_vlat_info_node(1);
        const RTM_VLAT_INFO_ENTRY &entry = node->get_entry(IN_VLAT);
        for (auto [list, before] : {std::pair{&entry.m_src_keepers, src_before}, {&entry.m_dst_keepers, dst_before}}) {
            // Both edges add to the same entry, and the second call may find a source that the
            // first one found already. Only the keepers appended by this call are therefore tested
            // for repeats.
            IDS added(list->begin() + static_cast<long>(before), list->end());
            IDS unique = added;
            std::sort(unique.begin(), unique.end());
            unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
            // Sorting and removing repeats shortens the copy if one call reached a keeper twice,
            // so equal sizes mean that there was no repeat.
            EXPECT_EQ(added.size(), unique.size()) << "edge " << e.get_id();
        }
        ++calls;
    }
    // Without this count the loop could pass with nothing checked. It also makes sure that node is
    // set before it is dereferenced below.
    ASSERT_EQ(calls, 2) << "l1 feeds x and r1";
    info.finalize_vlat_nodes();
    const RTM_VLAT_INFO_ENTRY &entry = node->get_entry(IN_VLAT);
    auto slot_of = [&](const char *name) {
        const TDB_NODE *pin = d.tdb->find_node_by_name(name);
        return static_cast<uint32_t>(pin && pin->is_pin() ? d.host.mgr->get_anchor_id_of_keeper(RNL_NODE::of(pin))
                                                          : slot_of_atom(d, name));
    };
    IDS src{slot_of("b"), slot_of("ra")}, dst{slot_of("r1"), slot_of("r2")};
    // The slot order of these names is not known in advance, while finalize_vlat_nodes leaves the
    // keepers sorted by slot id, so the expected lists are sorted as well.
    std::sort(src.begin(), src.end());
    std::sort(dst.begin(), dst.end());
    EXPECT_EQ(entry.m_src_keepers, src);
    EXPECT_EQ(entry.m_dst_keepers, dst);
}

TEST_F(VlatInfoTest, ConfiguredAddPipelining)
{
    // Has to run again after each settings() call, because that starts an empty record. The lambda
    // captures by reference and so fills the current info.
    auto fill = [&] {
        info->build_node_to_domains_map(d.host.view.get());
        info->add_vlat_node(edge("m~COMBOUT", "n~DATAA"), 5, OUT_VLAT); // sources ra and rb
        info->add_vlat_node(edge("m~COMBOUT", "n~DATAA"), 5, IN_VLAT);  // destinations q1 q2 q3 y
        info->finalize_vlat_nodes();
    };
    const std::string set = "set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_EMULATE_ADD_PIPELINING -to ";
    // Source keepers are visited in slot order. The case with -1 on the first keeper and 2 on the
    // second depends on ra coming before rb.
    ASSERT_LT(slot("ra"), slot("rb")) << "ra is the first source keeper";

    // No setting on any keeper: the default comes back.
    fill();
    // The default is handed back unchanged, even when it is -1.
    EXPECT_EQ(info->get_configured_add_pipelining(5, 6, OUT_VLAT, 1), 6);
    EXPECT_EQ(info->get_configured_add_pipelining(5, -1, IN_VLAT, 0), -1);

    // 3 and 1: the smaller.
    settings(set + "ra 3\n" + set + "rb 1\n");
    fill();
    // The default takes no part in the minimum: with 3 and 1 set the result is 1, although the
    // default 0 is smaller.
    EXPECT_EQ(info->get_configured_add_pipelining(5, 0, OUT_VLAT, 1), 1);
    // Only when the kind is IN_VLAT or OUT_VLAT and the direction matches it.
    EXPECT_EQ(info->get_configured_add_pipelining(5, 0, OUT_VLAT, 0), 0);
    EXPECT_EQ(info->get_configured_add_pipelining(5, 0, RAM_READ_VLAT, 1), 0);
    EXPECT_EQ(info->get_configured_add_pipelining(5, 0, RAM_WRITE_VLAT, 1), 0);
    // IN_VLAT with direction 0 asks q1, q2, q3 and y, so the values on ra and rb have no effect
    // and the default 7 comes back.
    EXPECT_EQ(info->get_configured_add_pipelining(5, 7, IN_VLAT, 0), 7) << "the destinations carry no setting";

    // -1 on the first keeper and 2 on the second: the later non-negative value wins.
    settings(set + "ra -1\n" + set + "rb 2\n");
    fill();
    // A plain minimum would give -1 here. A negative first value is replaced by the next
    // non-negative one.
    EXPECT_EQ(info->get_configured_add_pipelining(5, 0, OUT_VLAT, 1), 2);

    // IN_VLAT asks the destination keepers; negative later values are ignored.
    settings(set + "q2 4\n" + set + "q3 -1\n" + set + "y~output 2\n");
    fill();
    // In keeper order q1 has no setting, q2 gives 4, q3 gives -1 and is skipped, and y gives 2, so
    // the result is 2. The output is addressed by its atom name y~output.
    EXPECT_EQ(info->get_configured_add_pipelining(5, -1, IN_VLAT, 0), 2);

    // The lines that say so.
    RTM_CFG::RTM_VARIABLE_LATENCY_VERBOSE.set_value(true);
    settings(set + "ra 3\n" + set + "rb 1\n");
    fill();
    std::vector<std::string> lines =
        capture_debug([&] { EXPECT_EQ(info->get_configured_add_pipelining(5, 0, OUT_VLAT, 1), 1); });
    EXPECT_EQ(count_containing(lines, "get_configured_add_pipeling: OUT_VLAT 5: keeper ra zsf 3"), 1);
    EXPECT_EQ(count_containing(lines, "get_configured_add_pipeling: OUT_VLAT 5: keeper rb zsf 1"), 1);
    EXPECT_EQ(count_containing(lines, "get_add_pipelining: Changing vlat constraint on 5 from 0 to 1"), 1);
    lines = capture_debug([&] { EXPECT_EQ(info->get_configured_add_pipelining(5, 1, OUT_VLAT, 0), 1); });
    // The searched text stops before the point where the two messages differ in spelling, pipeling
    // and pipelining, so it covers both. With direction 0 no source keeper is asked and nothing is
    // printed.
    EXPECT_EQ(count_containing(lines, "add_pipelin"), 0);

    // A node that is not variable latency.
    expect_internal_error([&] { info->get_configured_add_pipelining(6, 0, OUT_VLAT, 1); },
                          "m_vlat_node_to_vlat_info_node.exists(rdg_node_id)");
}

TEST_F(VlatInfoTest, ConfiguredAddPipeliningMax)
{
    // The maximum is read in a Fast Forward compile.
    ZHD_ROOT::get()->get_design("")->get_path().set_snapshot("fastforward");
    const std::string set = "set_instance_assignment -name VEXEL_RETIMER_FAST_FORWARD_ADD_PIPELINING_MAX -to ";
    settings(set + "ra 3\n" + set + "rb 1\n");
    RTM_CFG::RTM_VARIABLE_LATENCY_VERBOSE.set_value(true);
    info->build_node_to_domains_map(d.host.view.get());
    info->add_vlat_node(edge("m~COMBOUT", "n~DATAA"), 5, OUT_VLAT);
    info->finalize_vlat_nodes();
    // As with the other setting, the smaller of 3 and 1 replaces the default 0.
    std::vector<std::string> lines =
        capture_debug([&] { EXPECT_EQ(info->get_configured_add_pipelining_max(5, 0, OUT_VLAT, 1), 1); });
    EXPECT_EQ(count_containing(lines, "get_configured_add_pipeling_max: OUT_VLAT 5: keeper ra zsf 3"), 1);
    EXPECT_EQ(count_containing(lines, "get_add_pipelining_max: Changing vlat constraint on 5 from 0 to 1"), 1);
    // The two assignments are read apart: a maximum on ra and rb does not count as an
    // add-pipelining value.
    EXPECT_EQ(info->get_configured_add_pipelining(5, 0, OUT_VLAT, 1), 0) << "no add_pipelining setting";
    // ZHD_ROOT is shared by the whole process, so the snapshot name is cleared to keep later tests
    // out of Fast Forward mode.
    ZHD_ROOT::get()->clear();
}

// Over the engine's own netlist the walks find the same registers.
TEST_F(VlatInfoTest, EngineNetlistView)
{
    d.mirror().make_engine_side().type_slots(d.engine);
    ASSERT_FALSE(d.failed());
    RTM_RNL_NETLIST &view = *d.engine.view;
    RTM_HIPI_SLOT_MGR &mgr = *d.engine.mgr;
    // The engine side gets its own slot manager and netlist manager over the same timing netlist,
    // while the settings object of the host record is shared.
    RTM_TDB_NETLIST_MGR engine_tdb_mgr(d.tdb, &mgr, nullptr);
    RTM_VLAT_INFO engine(&view, zsf.get(), &engine_tdb_mgr, &mgr);
    engine.build_node_to_domains_map(&view);
    info->build_node_to_domains_map(d.host.view.get());
    EXPECT_EQ(engine.m_keeper_to_domains.size(), info->m_keeper_to_domains.size());

    const RNL_EDGE host_edge = edge("n~COMBOUT", "q3~D");
    // edge() searches the host view only. The timing edge that both views refer to leads to the
    // matching engine edge.
    const RNL_EDGE engine_edge = view.get_rnl_edge_of_tdb_edge(host_edge.tdb());
    ASSERT_TRUE(engine_edge.is_rtm());
    engine.add_vlat_node(engine_edge, 2, OUT_VLAT);
    info->add_vlat_node(host_edge, 2, OUT_VLAT);
    engine.finalize_vlat_nodes();
    info->finalize_vlat_nodes();
    const RTM_VLAT_INFO_ENTRY &e = engine.get_vlat_info_node(2).get_entry(OUT_VLAT);
    const RTM_VLAT_INFO_ENTRY &h = info->get_vlat_info_node(2).get_entry(OUT_VLAT);
    // Slot ids belong to their own view, so keepers are compared by atom name. The domain pairs
    // hold clock ids and special values instead, so they can be compared directly.
    EXPECT_EQ(slot_atom_names(mgr, e.m_src_keepers), slot_atom_names(d, h.m_src_keepers));
    EXPECT_EQ(slot_atom_names(mgr, e.m_dst_keepers), (std::vector<std::string>{"q3"}));
    EXPECT_EQ(e.m_domain_pairs, h.m_domain_pairs);
}

TEST(VlatInfo, DefaultLimits)
{
    // kind, direction: limit with enter 4 and leave 7; maximum limit with leave 7.
    const std::vector<std::tuple<RTM_VLAT_TYPE, int, int, int>> cases = {
        {IN_VLAT, 0, 4, -1},        {IN_VLAT, 1, 7, 7},         {OUT_VLAT, 0, 7, 7},
        {OUT_VLAT, 1, 4, -1},       {RAM_READ_VLAT, 0, 0, -1},  {RAM_READ_VLAT, 1, 0, -1},
        {RAM_WRITE_VLAT, 0, 0, -1}, {RAM_WRITE_VLAT, 1, 0, -1},
    };
    // The enter value applies to IN_VLAT with direction 0 and OUT_VLAT with direction 1, the leave
    // value to the two opposite cases. RAM kinds get 0. A maximum exists only where the leave
    // value applies and is -1 elsewhere.
    for (const auto &[t, j, limit, max_limit] : cases) {
        SCOPED_TRACE(std::string(RTM_VLAT_TYPE_name(t)) + " " + std::to_string(j));
        EXPECT_EQ(RTM_VLAT_INFO::get_default_vlat_limit(t, j, 4, 7), limit);
        EXPECT_EQ(RTM_VLAT_INFO::get_default_vlat_max_limit(t, j, 7), max_limit);
    }
    // Tests one value past each end of the valid kinds.
    for (int t : {static_cast<int>(MAX_VLAT), -1}) {
        expect_internal_error([&] { RTM_VLAT_INFO::get_default_vlat_limit(t, 0, 4, 7); }, "Unrecognized vlat type");
        expect_internal_error([&] { RTM_VLAT_INFO::get_default_vlat_max_limit(t, 0, 7); }, "Unrecognized vlat type");
    }
}

TEST(VlatInfo, Texts)
{
    EXPECT_STREQ(RTM_VLAT_TYPE_name(IN_VLAT), "IN_VLAT");
    EXPECT_STREQ(RTM_VLAT_TYPE_name(OUT_VLAT), "OUT_VLAT");
    EXPECT_STREQ(RTM_VLAT_TYPE_name(RAM_READ_VLAT), "RAM_READ_VLAT");
    EXPECT_STREQ(RTM_VLAT_TYPE_name(RAM_WRITE_VLAT), "RAM_WRITE_VLAT");
    EXPECT_STREQ(RTM_VLAT_TYPE_name(MAX_VLAT), "MAX_VLAT");
    // MAX_VLAT has a name of its own, although the limit functions and get_entry reject it as a
    // kind.
    expect_internal_error([] { RTM_VLAT_TYPE_name(5); }, "Invalid vlat type");
    EXPECT_EQ(vlat_domain_text(-2), "input");
    EXPECT_EQ(vlat_domain_text(-1), "output");
    EXPECT_EQ(vlat_domain_text(-4), "-4");
    EXPECT_EQ(vlat_domain_text(3), "3");
    // Only -2 and -1 are turned into words. The other values, such as -4, are printed as numbers,
    // and an empty list gives an empty text.
    EXPECT_EQ(vlat_domains_text({-2, 0, -1, -4}), "input 0 output -4 ");
    EXPECT_EQ(vlat_domains_text({}), "");
}

TEST_F(VlatInfoTest, DebugLines)
{
    RTM_CFG::RTM_VARIABLE_LATENCY_EXTRA_VERBOSE.set_value(true);
    std::vector<std::string> lines = capture_debug([&] { info->build_node_to_domains_map(d.host.view.get()); });
    const int a = clock_id("A");
    const TDB_NODE *ra = keeper_nodes_of_atom(d, "ra").front();
    // One line is printed for each keeper in the map, the same 11 that KeeperDomains counts.
    EXPECT_EQ(count_containing(lines, "domains for node ("), 11);
    EXPECT_EQ(count_containing(lines, "domains for node (" + std::to_string(ra->get_id()) + ")"), 1);
    // The line shows the stored value -3, before any reading direction turns it into input or
    // output.
    EXPECT_EQ(count_containing(lines, "domains for node (" + std::to_string(d.tdb->find_node_by_name("a")->get_id()) +
                                          ")a are  -3"),
              1);
    EXPECT_EQ(count_containing(lines, "are  " + std::to_string(a)), 3) << "ra, q1 and the clock pin ca";

    RTM_CFG::RTM_VARIABLE_LATENCY_VERBOSE.set_value(true);
    const RNL_EDGE e = edge("m~COMBOUT", "n~DATAA");
    lines = capture_debug([&] { info->add_vlat_node(e, 7, IN_VLAT); });
    EXPECT_EQ(count_containing(lines, "node 7 is VLAT because of edge " + std::to_string(e.get_id())), 1);
    // The extra verbose option stays on, so the missing line below shows that the edge message
    // depends on the plain verbose option alone.
    RTM_CFG::RTM_VARIABLE_LATENCY_VERBOSE.set_value(false);
    lines = capture_debug([&] { info->add_vlat_node(e, 7, IN_VLAT); });
    EXPECT_EQ(count_containing(lines, "is VLAT because"), 0);
}

TEST_F(VlatInfoTest, InternalErrors)
{
    // Keepers without a domain-map entry (the map was never built).
    info->add_vlat_node(edge("m~COMBOUT", "n~DATAA"), 2, IN_VLAT);
    // add_vlat_node works without the domain map. The missing map shows up only when the domains
    // are looked up.
    expect_internal_error([&] { info->finalize_vlat_nodes(); }, "exists_keeper_to_domains(keeper_id)");
    DOMAINS got;
    expect_internal_error([&] { info->get_keeper_domains(slot("ra"), true, got); },
                          "exists_keeper_to_domains(keeper_id)");
    expect_internal_error([&] { info->keeper_domains_text(slot("ra"), false); }, "exists_keeper_to_domains(keeper_id)");
    expect_internal_error([&] { info->get_vlat_info_node(3); }, "m_vlat_node_to_vlat_info_node.exists(rdg_node_id)");
    // Node 2 was added above, so the lookup succeeds and the error comes from the check of the
    // kind.
    expect_internal_error([&] { info->get_vlat_info_node(2).get_entry(MAX_VLAT); }, "vlat_type < MAX_VLAT");
}

TEST(RamRwLatencyInfo, PairsAndErrors)
{
    TDB_NETLIST nl;
    TDB_NODE *node = nl.create_node("n", 0, TDB_STA_TYPE_OUTPUT_TERM);
    // Two nodes are needed so that the records of (3, 8) and (8, 3) can be told apart by their
    // node id.
    TDB_NODE *other = nl.create_node("o", 0, TDB_STA_TYPE_OUTPUT_TERM);
    RTM_RAM_RW_LATENCY_INFO info;
    info.add_latency_info(3, 8, RNL_NODE::of(other));
    info.add_latency_info(8, 3, RNL_NODE::of(node)); // the pair is ordered
    EXPECT_TRUE(info.has_latency_info(3, 8));
    EXPECT_FALSE(info.has_latency_info(3, 9));
    const RTM_RAM_RW_LATENCY_RECORD &r = info.get_latency_info(8, 3);
    // A new record starts with latency 0 and second value -1; adding a pair supplies only the
    // node.
    EXPECT_EQ(r.latency, 0);
    EXPECT_EQ(r.second_value, -1);
    EXPECT_EQ(r.node_id, node->get_id());
    EXPECT_EQ(info.get_latency_info(3, 8).node_id, other->get_id());
    // A second record for an existing pair is refused, even with a different node, rather than
    // overwriting the first.
    expect_internal_error([&] { info.add_latency_info(3, 8, RNL_NODE::of(node)); }, "!m_latency_info.exists(key)");
    // The pair (4, 8) is new, so the error can only come from the empty node. The next check finds
    // the pair still absent, so the refused call stored nothing.
    expect_internal_error([&] { info.add_latency_info(4, 8, RNL_NODE()); }, "node");
    expect_internal_error([&] { info.get_latency_info(4, 8); }, "m_latency_info.exists(key)");
}

} // namespace
