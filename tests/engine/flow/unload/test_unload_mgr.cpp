// The host-data unload manager on a fitted design: port maps parked in the temporary model and
// read back, routing data dropped and rebuilt, the nesting of the _if_necessary pairs, nothing
// unloaded in an early run, and port maps that stay in memory when no copy could be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/device/device/dev_device.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/device/u2b2/u2b2_port_map.h"
#include "config/rtm_cfg.h"
#include "device/rtm_dygr.h"
#include "flow/rtm_unload_mgr.h"
#include "tests/support/fitted_design.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

using vexel_test::FITTED_DESIGN;

namespace {

class UnloadMgr : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_design.facade->set_output_dir((vexel_test::scratch_dir() / "out").string());
        m_design.import_text(vexel_test::s_register_chain).fit();
        ASSERT_FALSE(m_design.failed());
        m_dygr = std::make_unique<RTM_DYGR>(true, m_design.atoms(), m_design.chip());
        m_maps = DBCM_BUNDLE_SINGLETON::get_bundle()->get_port_map_db();
        ASSERT_NE(m_maps, nullptr);
        ASSERT_GT(m_maps->size(), 0u);
    }
    void TearDown() override
    {
        for (const char *key : {"RTM_UNLOAD_U2B2_PORT_MAP_DB", "RTM_UNLOAD_DYGR"})
            cfg_set_value(key, "off");
        rtm_cfg_refresh_all();
    }
    void enable(const char *key)
    {
        cfg_set_value(key, "on");
        rtm_cfg_refresh_all();
    }

    vexel_test::RTM_OPTION_SNAPSHOT m_options;
    FITTED_DESIGN m_design;
    std::unique_ptr<RTM_DYGR> m_dygr;
    U2B2_PORT_MAP_DB *m_maps = nullptr;
};

} // namespace

TEST_F(UnloadMgr, PortMapsGoToTheTemporaryModelAndComeBack)
{
    enable("RTM_UNLOAD_U2B2_PORT_MAP_DB");
    const size_t size = m_maps->size();
    {
        RTM_UNLOAD_MGR mgr(false, m_dygr.get());
        mgr.unload("pre");
        EXPECT_TRUE(m_maps->is_unloaded());
        EXPECT_TRUE(mgr.m_u2b2_port_map_in_temp_model);
        // A step inside the core brings them back for its duration.
        mgr.reload_if_necessary("pre-step");
        EXPECT_FALSE(m_maps->is_unloaded());
        EXPECT_EQ(m_maps->size(), size);
        mgr.unload_if_necessary("post-step");
        EXPECT_TRUE(m_maps->is_unloaded());
        mgr.reload("post");
        EXPECT_FALSE(m_maps->is_unloaded());
        EXPECT_EQ(m_maps->size(), size);
        // The second unload reads back the copy written the first time.
        mgr.unload("again");
        mgr.reload("again");
        EXPECT_EQ(m_maps->size(), size);
        // An unload ending in _if_necessary needs its reload.
        EXPECT_INTERNAL_ERROR([&] { mgr.unload_u2b2_port_map_db_if_necessary(); },
                              "!m_u2b2_port_map_was_unloaded.empty()");
    }
}

TEST_F(UnloadMgr, RoutingDataIsDroppedAndRebuilt)
{
    enable("RTM_UNLOAD_DYGR");
    RTM_UNLOAD_MGR mgr(false, m_dygr.get());
    ASSERT_FALSE(m_dygr->is_route_data_unloaded());
    mgr.unload("pre");
    EXPECT_TRUE(m_dygr->is_route_data_unloaded());
    mgr.reload_if_necessary("pre-clock-legality");
    EXPECT_FALSE(m_dygr->is_route_data_unloaded());
    mgr.unload_if_necessary("post-clock-legality");
    EXPECT_TRUE(m_dygr->is_route_data_unloaded());
    mgr.reload("post");
    EXPECT_FALSE(m_dygr->is_route_data_unloaded());
}

TEST_F(UnloadMgr, EarlyRunsAndDisabledKindsUnloadNothing)
{
    enable("RTM_UNLOAD_U2B2_PORT_MAP_DB");
    enable("RTM_UNLOAD_DYGR");
    RTM_UNLOAD_MGR early(true, m_dygr.get());
    early.unload("pre");
    EXPECT_FALSE(m_maps->is_unloaded());
    EXPECT_FALSE(m_dygr->is_route_data_unloaded());
    // Disabled kinds push and pop nothing.
    early.unload_if_necessary("x");
    early.reload("post");
}

// When the copy of the port maps cannot be written, the maps stay in memory and the run goes on.
TEST_F(UnloadMgr, PortMapsStayWhenNoCopyCanBeWritten)
{
    enable("RTM_UNLOAD_U2B2_PORT_MAP_DB");
    const std::filesystem::path blocker = vexel_test::scratch_dir() / "blocked";
    { std::ofstream(blocker.string()) << "a file where a folder should be"; }
    m_design.facade->set_output_dir(blocker.string());
    RTM_UNLOAD_MGR mgr(false, m_dygr.get());
    mgr.unload("pre");
    EXPECT_FALSE(m_maps->is_unloaded());
    EXPECT_FALSE(mgr.m_u2b2_port_map_in_temp_model);
    mgr.reload("post");
    EXPECT_FALSE(m_maps->is_unloaded());
}
