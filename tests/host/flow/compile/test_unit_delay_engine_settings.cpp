// The engine settings of a run under unit delays (hold margins, no transfer left behind for its
// depth): set for the run only, never over a value the user set, and forgotten afterwards.
#include <gtest/gtest.h>

#include "host/support/cfg/cfg.h"
#include "host/flow/compile/unit_delay_engine_settings.h"

namespace {

constexpr const char *k_dynamic = "RTM_HOLD_SLACK_THRESHOLD";
constexpr const char *k_static = "RTM_STATIC_HOLD_TH_MARGIN";
constexpr const char *k_skip = "RTM_SKIP_BAD_SCT";

struct CFG_SNAPSHOT
{
    std::map<std::string, std::string> values = cfg_get_all_values();
    ~CFG_SNAPSHOT() { cfg_restore_all_values(values); }
};

TEST(UnitDelayEngineSettings, ZeroSlackMeetsHoldAndNoTransferIsSkippedForTheRunOnly)
{
    CFG_SNAPSHOT snapshot;
    std::map<std::string, std::string> clean = snapshot.values;
    clean.erase(k_dynamic);
    clean.erase(k_static);
    clean.erase(k_skip);
    cfg_restore_all_values(clean);
    {
        const UNIT_DELAY_ENGINE_SETTINGS margins(false);
        EXPECT_FALSE(cfg_is_set(k_dynamic));
        EXPECT_FALSE(cfg_is_set(k_static));
        EXPECT_FALSE(cfg_is_set(k_skip));
    }
    {
        const UNIT_DELAY_ENGINE_SETTINGS margins(true);
        EXPECT_EQ(cfg_get_value(k_dynamic), "0");
        EXPECT_EQ(cfg_get_value(k_static), "-1");
        EXPECT_EQ(cfg_get_value(k_skip), "off");
    }
    EXPECT_FALSE(cfg_is_set(k_dynamic));
    EXPECT_FALSE(cfg_is_set(k_static));
    EXPECT_FALSE(cfg_is_set(k_skip));
}

TEST(UnitDelayEngineSettings, AUserValueStandsAndStays)
{
    CFG_SNAPSHOT snapshot;
    std::map<std::string, std::string> clean = snapshot.values;
    clean[k_dynamic] = "25";
    clean.erase(k_static);
    cfg_restore_all_values(clean);
    {
        const UNIT_DELAY_ENGINE_SETTINGS margins(true);
        EXPECT_EQ(cfg_get_value(k_dynamic), "25");
        EXPECT_EQ(cfg_get_value(k_static), "-1");
        cfg_set_value("some_other_key", "on"); // set during the run: kept
    }
    EXPECT_EQ(cfg_get_value(k_dynamic), "25");
    EXPECT_FALSE(cfg_is_set(k_static));
    EXPECT_EQ(cfg_get_value("some_other_key"), "on");
}

} // namespace
