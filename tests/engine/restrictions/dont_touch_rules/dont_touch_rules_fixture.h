// Fixture of the don't-touch rule and pass tests: the don't-touch manager's fitted design with
// the debug log at the level the rules write at, an atom-modification manager over the design,
// a settings text for per-instance assignments (read in a Fast Forward compile, where the engine
// honours them) and helpers that run the rule chain of one register.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "host/design/amm/amm_atom_mod_manager.h"
#include "host/support/cfg/cfg.h"
#include "host/flow/cmp/cmp_facade.h"
#include "host/support/msg/msg_debug.h"
#include "host/design/zhd/zhd.h"
#include "config/rtm_cfg.h"
#include "config/rtm_zsf.h"
#include "tests/engine/restrictions/dont_touch_mgr/dont_touch_mgr_fixture.h"

namespace dtrules_test {

using namespace dtmgr_test;

// Options by name, refreshed at once.
inline void set_option(const char *name, const char *value)
{
    cfg_set_value(name, value);
    rtm_cfg_refresh_all();
}

// The reasons, ignore mask and keep set of every entry of a map, by key.
using ENTRY_CONTENT = std::map<int32_t, std::tuple<uint64_t, uint64_t, uint64_t>>;
inline ENTRY_CONTENT content_of(const RTM_DONT_TOUCH_MGR::ENTRY_MAP &map)
{
    ENTRY_CONTENT out;
    for (const auto &kv : map)
        out[kv.first] = {kv.second.m_types.to_ullong(), kv.second.m_ignore_mask.to_ullong(),
                         kv.second.m_keep_set.to_ullong()};
    return out;
}

class RULES : public ::testing::Test
{
protected:
    void SetUp() override
    {
        open_debug_log();
        cfg_set_value("msg_debug", "rtm:2");
        msg_refresh_debug_settings();
        set_option("RTM_DONT_TOUCH_VERBOSE", "on");
    }
    void TearDown() override { AMM_ATOM_MOD_MANAGER::destroy(); }

    void build(const char *design = vexel_test::s_one_timed_path, bool prediction = false, bool depopulation = false)
    {
        d.build(design, prediction, depopulation);
        AMM_ATOM_MOD_MANAGER::create(d.atoms());
        amm = AMM_ATOM_MOD_MANAGER::get();
    }
    // Instance assignments as a settings text, in a Fast Forward compile; the settings reader
    // is made anew.
    void settings(const std::string &text)
    {
        ZHD_ROOT::get()->get_design("")->get_path().set_snapshot("fastforward");
        std::string err;
        ASSERT_TRUE(d.fx.facade->get_settings().load_settings_text(text, "s.tcl", err)) << err;
        zsf = std::make_unique<RTM_ZSF>(d.fx.facade.get(), false);
    }
    std::unique_ptr<RTM_DONT_TOUCH_MGR> mgr(bool prediction = false, bool depopulation = false, bool early = false)
    {
        return d.fx.make_dont_touch_mgr(d.fx.host, !prediction && !depopulation, zsf.get(), prediction, depopulation,
                                        early);
    }
    CDB_ATOM_NODE *atom(const std::string &name) const
    {
        CDB_ATOM_NODE *a = d.fx.atom(name);
        EXPECT_NE(a, nullptr) << "no atom " << name;
        return a;
    }
    // The rule chain of a register's slot; extra receives the neighbours' entries.
    RTM_DONT_TOUCH slot_entry(RTM_DONT_TOUCH_MGR &m, const std::string &q, std::vector<RTM_DONT_TOUCH> *extra = nullptr)
    {
        RTM_DONT_TOUCH dt;
        std::vector<RTM_DONT_TOUCH> own;
        determine_slot_dont_touch(m, d.reg_node(q), amm, dt, extra ? *extra : own);
        return dt;
    }
    static uint64_t bits(const CUT_DEV_HIPI_DONT_TOUCH_REASONS &r) { return r.to_ullong(); }
    static uint64_t of(std::initializer_list<int> list) { return bits(reasons(list)); }
    bool log_has(const std::string &line) const { return debug_log_text().find(line) != std::string::npos; }

    DESIGN d;
    AMM_ATOM_MOD_MANAGER *amm = nullptr;
    std::unique_ptr<RTM_ZSF> zsf;
};

} // namespace dtrules_test
