// Synchronizer slots and clock-transfer source slots: synchronizer chains across clocks on a fitted
// design, the registers that the atom-modification rules mark as clock-transfer sources, the
// options, debug lines and internal errors.
#include <gtest/gtest.h>

#include <memory>

#include "host/timing/tdb/tdb_manager.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "netlist/rtm_netlist.h"
#include "restrictions/rtm_synchronizer.h"
#include "tests/engine/restrictions/sync_vlat/sync_vlat_fixture.h"

using namespace sync_vlat_test;

namespace {

// A chain s1 -> s2 -> s3 on clock B fed straight by ra on clock A; s3 ends at logic, so rb is no
// part of the chain. A second chain t1 -> t2 on A fed straight by rb on B.
const char *s_sync_design = R"(.model sync
.inputs ca cb a
.outputs y z
.latch a ra re ca 0
.latch ra s1 re cb 0
.latch s1 s2 re cb 0
.latch s2 s3 re cb 0
.names s3 a g
11 1
.latch g rb re cb 0
.names rb ra y
11 1
.latch rb t1 re ca 0
.latch t1 t2 re ca 0
.names t2 a z
10 1
.end
)";

const char *s_sync_sdc = "create_clock -name A -period 3.000 [get_ports {ca}]\n"
                         "create_clock -name B -period 4.000 [get_ports {cb}]\n";

class SynchronizerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        d.build(DEV_FAMILY_FM, s_sync_design, s_sync_sdc);
        ASSERT_FALSE(HasFatalFailure());
        AMM_ATOM_MOD_MANAGER::create(d.read.netlist.get());
    }
    void TearDown() override { AMM_ATOM_MOD_MANAGER::destroy(); }

    CDB_ATOM_NODE *atom(const std::string &name)
    {
        std::vector<TDB_NODE *> nodes = keeper_nodes_of_atom(d, name);
        return nodes.empty() ? nullptr : nodes.front()->get_atom();
    }
    using NAMES = std::vector<std::string>;

    OPTION_GUARD guard;
    CM_DESIGN d;
};

TEST_F(SynchronizerTest, ChainsAcrossClocksGiveTheirSlots)
{
    // The slot ids are the anchors of the registers' keeper sites.
    RTM_SYNCHRONIZER sync(*d.host.mgr);
    EXPECT_EQ(slot_atom_names(d, sync.get_synchronizer_slots()), (NAMES{"s1", "s2", "s3", "t1", "t2"}));
    for (const char *reg : {"s1", "s2", "s3", "t1", "t2"})
        EXPECT_NE(sync.get_synchronizer_slots().find(static_cast<uint32_t>(slot_of_atom(d, reg))),
                  sync.get_synchronizer_slots().end())
            << reg;
    EXPECT_TRUE(sync.get_ct_source_slots().empty()) << "no register carries a clock-transfer rule";

    // Only the first register of each chain when not every synchronizer register counts.
    RTM_CFG::RTM_ALL_SYNCHRONIZER_REG_MIN_1.set_value(false);
    RTM_SYNCHRONIZER first_only(*d.host.mgr);
    EXPECT_EQ(slot_atom_names(d, first_only.get_synchronizer_slots()), (NAMES{"s1", "t1"}));
}

// Over the engine's own netlist the same registers give their slots.
TEST_F(SynchronizerTest, EngineNetlistView)
{
    d.mirror().make_engine_side().type_slots(d.engine);
    ASSERT_FALSE(d.failed());
    RTM_HIPI_SLOT_MGR &mgr = *d.engine.mgr;
    AMM_ATOM_MOD_MANAGER::get()->add_flag(atom("ra"), AMM_FLAG_DRIVES_CLOCK);
    RTM_SYNCHRONIZER sync(mgr);
    EXPECT_EQ(slot_atom_names(mgr, sync.get_synchronizer_slots()), (NAMES{"s1", "s2", "s3", "t1", "t2"}));
    EXPECT_EQ(slot_atom_names(mgr, sync.get_ct_source_slots()), (NAMES{"ra"}));
}

TEST_F(SynchronizerTest, ClockTransferSourcesFromTheModificationRules)
{
    AMM_ATOM_MOD_MANAGER *amm = AMM_ATOM_MOD_MANAGER::get();
    amm->add_flag(atom("ra"), AMM_FLAG_DRIVES_CLOCK);
    amm->add_flag(atom("rb"), AMM_FLAG_SYNCHRONIZATION_REGISTER);
    amm->add_flag(atom("rb"), AMM_FLAG_PRESERVE);
    amm->add_flag(atom("s2"), AMM_FLAG_PRESERVE); // another rule makes no clock-transfer source
    amm->add_flag(atom("t1"), AMM_FLAG_KEEP);
    for (bool before : {false, true}) {
        amm->set_query_mode(before);
        RTM_SYNCHRONIZER sync(*d.host.mgr);
        EXPECT_EQ(slot_atom_names(d, sync.get_ct_source_slots()), (NAMES{"ra", "rb"}));
        EXPECT_EQ(sync.get_synchronizer_slots().size(), 5u);
        EXPECT_EQ(amm->is_query_mode(), before) << "the query mode is put back";
    }
}

TEST_F(SynchronizerTest, DebugLines)
{
    AMM_ATOM_MOD_MANAGER::get()->add_flag(atom("rb"), AMM_FLAG_DRIVES_CLOCK);
    std::vector<std::string> quiet = capture_debug([&] { RTM_SYNCHRONIZER sync(*d.host.mgr); });
    EXPECT_EQ(count_containing(quiet, "Sync results: slots=5, ct=1"), 1);
    EXPECT_EQ(count_containing(quiet, "is synchronizer"), 0);

    RTM_CFG::RTM_SYNCHRONIZER_VERBOSE.set_value(true);
    RTM_CFG::RTM_ALL_SYNCHRONIZER_REG_MIN_1.set_value(false);
    std::vector<std::string> lines = capture_debug([&] { RTM_SYNCHRONIZER sync(*d.host.mgr); });
    // One line for every synchronizer register, marked or not.
    EXPECT_EQ(count_containing(lines, "is synchronizer (first Y)"), 2);
    EXPECT_EQ(count_containing(lines, "is synchronizer (first N)"), 3);
    EXPECT_EQ(count_containing(lines, "Reg "), 5);
    EXPECT_EQ(count_containing(lines, "as clock transfer source"), 1);
    EXPECT_EQ(count_containing(lines, "Identified reg "), 1);
    EXPECT_EQ(count_containing(lines, "Sync results: slots=2, ct=1"), 1);
}

TEST_F(SynchronizerTest, RegisterThatIsNoKeeperSiteContributesNothing)
{
    RTM_CFG::RTM_SYNCHRONIZER_VERBOSE.set_value(true);
    const int s2_slot = slot_of_atom(d, "s2");
    const std::vector<TDB_NODE *> s2_nodes = keeper_nodes_of_atom(d, "s2");
    for (TDB_NODE *n : s2_nodes)
        d.host.mgr->set_node_type(n->get_id(), RTM_NODE_TYPE_UNKNOWN);
    std::vector<std::string> lines;
    std::unique_ptr<RTM_SYNCHRONIZER> sync;
    lines = capture_debug([&] { sync = std::make_unique<RTM_SYNCHRONIZER>(*d.host.mgr); });
    EXPECT_EQ(sync->get_synchronizer_slots().size(), 4u);
    EXPECT_EQ(sync->get_synchronizer_slots().find(static_cast<uint32_t>(s2_slot)), sync->get_synchronizer_slots().end());
    EXPECT_EQ(count_containing(lines, "Reg "), 4) << "no line for the register that is no keeper site";
}

TEST(Synchronizer, EmptyDesignGivesEmptySets)
{
    OPTION_GUARD guard;
    TDB_NETLIST *tdb = TDB_MANAGER::get()->create_tdb_netlist();
    CDB_ATOM_NETLIST atoms("empty");
    AMM_ATOM_MOD_MANAGER::create(&atoms);
    RTM_RNL_NETLIST view(tdb, nullptr);
    RTM_HIPI_SLOT_MGR mgr(tdb, nullptr, &view);
    std::unique_ptr<RTM_SYNCHRONIZER> sync;
    std::vector<std::string> lines = capture_debug([&] { sync = std::make_unique<RTM_SYNCHRONIZER>(mgr); });
    EXPECT_TRUE(sync->get_synchronizer_slots().empty());
    EXPECT_TRUE(sync->get_ct_source_slots().empty());
    EXPECT_EQ(count_containing(lines, "Sync results: slots=0, ct=0"), 1);
    AMM_ATOM_MOD_MANAGER::destroy();
}

TEST(Synchronizer, InternalErrors)
{
    // A slot manager without a host timing netlist.
    RTM_RNL_NETLIST no_tdb_view(nullptr, nullptr);
    RTM_HIPI_SLOT_MGR no_tdb(&no_tdb_view, false, nullptr, nullptr, nullptr, nullptr);
    expect_internal_error([&] { RTM_SYNCHRONIZER sync(no_tdb); }, "tdb_netlist");
    TDB_NETLIST *tdb = TDB_MANAGER::get()->create_tdb_netlist();
    RTM_RNL_NETLIST view(tdb, nullptr);
    // No atom-modification manager.
    AMM_ATOM_MOD_MANAGER::destroy();
    RTM_HIPI_SLOT_MGR mgr(tdb, nullptr, &view);
    expect_internal_error([&] { RTM_SYNCHRONIZER sync(mgr); }, "amm");
}

} // namespace
