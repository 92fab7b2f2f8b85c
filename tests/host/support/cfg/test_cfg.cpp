// INI settings: fallbacks, kinds, case-sensitive keys, file and text loading.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/support/cfg/cfg.h"
#include "tests/support/test_support.h"

TEST(Cfg, FallbacksWhenUnsetOrMalformed)
{
    // Clears settings left by earlier tests, so that the keys below start out unset.
    cfg_reset_for_testing();
    EXPECT_TRUE(cfg_is_on("no_such_key", true));
    EXPECT_EQ(cfg_get_int_value("no_such_key", -7), -7);
    EXPECT_DOUBLE_EQ(cfg_get_double_value("no_such_key", 2.5), 2.5);
    EXPECT_EQ(cfg_get_value("no_such_key"), "");

    cfg_set_value("num", "12abc");
    // A number must fill the whole value: the leading 12 of "12abc" is not taken, and the fallback
    // 3 comes back. The raw text stays readable through cfg_get_value.
    EXPECT_EQ(cfg_get_int_value("num", 3), 3);
    EXPECT_DOUBLE_EQ(cfg_get_double_value("num", 1.5), 1.5);
    EXPECT_EQ(cfg_get_value("num"), "12abc");
    cfg_set_value("big", "99999999999");
    // 99999999999 is above 2147483647, the largest 32-bit int, so the fallback is returned instead
    // of a cut-off number.
    EXPECT_EQ(cfg_get_int_value("big", 4), 4);
    cfg_set_value("flag", "maybe");
    EXPECT_FALSE(cfg_is_on("flag", false));
}

TEST(Cfg, KindsAndCaseSensitiveKeys)
{
    cfg_reset_for_testing();
    std::string err;
    // Keys after a section line are looked up by their bare names, and spaces around the equals
    // sign do not count. The value 0x10 reads as 16 and -1.25e2 as -125.
    ASSERT_TRUE(cfg_load_text("# comment\n[section]\nRTM_A = on\nrtm_a=off\nN=0x10\nF=-1.25e2\n; x\n", err)) << err;
    EXPECT_TRUE(cfg_is_on("RTM_A", false));
    EXPECT_FALSE(cfg_is_on("rtm_a", true));
    EXPECT_EQ(cfg_get_int_value("N", 0), 16);
    EXPECT_DOUBLE_EQ(cfg_get_double_value("F", 0), -125.0);
    EXPECT_FALSE(cfg_load_text("GOOD=1\n=bad\n", err));
    EXPECT_NE(err.find("line 2"), std::string::npos);
    EXPECT_EQ(cfg_get_int_value("GOOD", 0), 1);
}

TEST(Cfg, ReadsIniFileOfWorkingDirectory)
{
    auto dir = vexel_test::scratch_dir();
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    // The file must be in the working directory before the reset, because the lookup after it is
    // what has to find 42.
    std::ofstream("vexel.ini") << "KEY_FROM_FILE=42\n";
    cfg_reset_for_testing();
    EXPECT_EQ(cfg_get_int_value("KEY_FROM_FILE", 0), 42);
    // A value set by the program takes precedence over the one from the file.
    cfg_set_value("KEY_FROM_FILE", "43");
    EXPECT_EQ(cfg_get_int_value("KEY_FROM_FILE", 0), 43);
    std::filesystem::current_path(old);
}
