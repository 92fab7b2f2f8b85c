// The additional pipelining table over the registers of a fitted design: one row per group (or
// per register), the limit with its explanation when nothing may be added, earlier stages counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "flow/rtm_flow_state.h"
#include "reports/rtm_report_add_pipelining.h"
#include "tests/support/fitted_design.h"

using vexel_test::FITTED_DESIGN;
using vexel_test::s_two_clocks;

TEST(AdditionalPipeliningTable, GroupsRegistersLimitsAndEarlierStages)
{
    FITTED_DESIGN f;
    f.import_text(s_two_clocks);
    ASSERT_FALSE(f.failed());
    std::vector<CDB_ATOM_NODE *> regs;
    for (CDB_ATOM_NODE *a : f.atoms()->raw_nodes())
        if (a->is_ff())
            regs.push_back(a);
    ASSERT_GE(regs.size(), 2u);
    RTM_ADD_PIPELINING_GROUP_MAP groups;
    RTM_ADD_PIPELINING_GROUP &g = groups["g"];
    g.m_value = 3;
    g.m_registers.emplace(regs[0], 2);
    g.m_registers.emplace(regs[1], 1);
    groups["empty"]; // no registers: no row, not the first group
    RTM_ADD_PIPELINING_GROUP &z = groups["z"];
    z.m_value = 0;
    z.m_registers.emplace(regs[0], 0);
    auto none = [](const CDB_ATOM_NODE *) -> int64_t { return 0; };
    const auto rows = rtm_additional_pipelining_rows(groups, false, none);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Groups", "Maximum Additional Pipelining Limit",
                                                 "Additional Pipelining Added"}));
    const std::string first = g.m_registers.begin()->first == regs[0] ? "2" : "1";
    const std::string explained =
        "0 ( missing preserve, or \"Netlist Optimizations\" not turned off, or register is using secondary signal )";
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i][0] == "g") {
            EXPECT_EQ(rows[i], (std::vector<std::string>{"g", "3", first}));
        } else {
            EXPECT_EQ(rows[i], (std::vector<std::string>{"z", explained, "0"}));
        }
    }
    // Per register, with two stages from an earlier retiming: a separator row between the groups,
    // names and limits on the first row of each group only.
    auto two = [](const CDB_ATOM_NODE *) -> int64_t { return 2; };
    const auto per_reg = rtm_additional_pipelining_rows(groups, true, two);
    ASSERT_EQ(per_reg.size(), 1u + 2u + 1u + 1u);
    int separators = 0;
    for (size_t i = 1; i < per_reg.size(); ++i) {
        const auto &row = per_reg[i];
        ASSERT_EQ(row.size(), 4u);
        if (row == std::vector<std::string>{"", "", "", ""}) {
            ++separators;
            continue;
        }
        if (row[0] == "g") {
            EXPECT_EQ(row[1], "5");
        } else if (row[0] == "z") {
            EXPECT_EQ(row[1], "2");
        } else {
            EXPECT_TRUE(row[0].empty() && row[1].empty()) << row[0];
        }
        EXPECT_FALSE(row[2].empty());
    }
    EXPECT_EQ(separators, 1);
}
