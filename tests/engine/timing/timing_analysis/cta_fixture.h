// Fixture of the common-timing-analysis tests: the shared fitted design (tests/support) of a
// design with two or three clocks, timed under SDC text (cross-clock paths, a false path, a multicycle path),
// the engine netlist mirrored from it, a view with a typed slot manager, an initialised skip
// analysis and a don't-touch manager; and reference figures taken straight from the host's slack
// calculator, independent of the analysis under test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/support/msg/msg_internal_error.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdc/tdc_accessories.h"
#include "host/timing/tdc/tdc_constraints.h"
#include "timing/rtm_common_timing_analysis_tdc.h"
#include "restrictions/rtm_dont_touch_mgr.h"
#include "netlist/rtm_tdb_node_tests.h"
#include "tests/support/fitted_design.h"
#include "tests/support/test_support.h"

namespace cta_test {

// qa0 -> qa1 -> n1 -> qa2 and qa0 -> n1 within ca (a multicycle from qa1 makes two requirements
// at n1); qa2 -> n2 -> qb crosses to cb; qb -> qb2 within cb; qb2 -> n3 -> qa3 crosses back (false
// path) while qa2 -> n3 -> qa3 stays in ca; qa3 -> n4 -> qc crosses to cc; qc -> qc2 within cc.
inline const char *s_three_clock = R"(.model cta3
.inputs ca cb cc a
.outputs y z
.latch a qa0 re ca 0
.latch qa0 qa1 re ca 0
.names qa1 qa0 n1
11 1
.latch n1 qa2 re ca 0
.names qa2 n2
0 1
.latch n2 qb re cb 0
.latch qb qb2 re cb 0
.names qb2 qa2 n3
10 1
.latch n3 qa3 re ca 0
.names qa3 n4
1 1
.latch n4 qc re cc 0
.latch qc qc2 re cc 0
.names qc2 y
1 1
.names qb2 z
1 1
.end
)";

// Two clocks: qa0 -> qa1 within ca, qa1 -> n1 -> qb across, qb -> qb2 within cb, and qb2 -> n2 ->
// qa2 back (false path).
inline const char *s_two_clock = R"(.model cta2
.inputs ca cb a
.outputs y
.latch a qa0 re ca 0
.latch qa0 qa1 re ca 0
.names qa1 n1
0 1
.latch n1 qb re cb 0
.latch qb qb2 re cb 0
.names qb2 n2
1 1
.latch n2 qa2 re ca 0
.names qa2 y
1 1
.end
)";

inline const char *s_two_clock_sdc = "create_clock -name A -period 2 [get_ports ca]\n"
                                     "create_clock -name B -period 3 [get_ports cb]\n"
                                     "set_false_path -from [get_clocks B] -to [get_clocks A]\n";
inline const char *s_three_clock_sdc = "create_clock -name A -period 2 [get_ports ca]\n"
                                       "create_clock -name B -period 3 [get_ports cb]\n"
                                       "create_clock -name C -period 1.5 [get_ports cc]\n"
                                       "set_false_path -from [get_clocks B] -to [get_clocks A]\n";

struct DESIGN
{
    vexel_test::FITTED_DESIGN fx;
    std::unique_ptr<RTM_DONT_TOUCH_MGR> dt;

    // Fit, time under sdc (plus extra SDC written with the register names, see reg_name), mirror.
    void build(const char *design, const std::string &sdc, bool engine_view = false, bool prediction = false,
               bool depopulation = true)
    {
        m_engine = engine_view;
        fx.fit_and_time(design, sdc).make_sides(prediction, depopulation).initialize_skip(side());
        if (!fx.failed())
            make_dt(prediction, depopulation);
    }
    // A multicycle (setup 2) from a register, applied after build; the host is analysed again.
    void add_sdc(const std::string &text)
    {
        ASSERT_EQ(tdc_get_accessories()->evaluate_tcl_command(text), 0);
        ASSERT_TRUE(sta_sx2_compute_slack_for_tdc(true, false)) << sta_get_last_error();
    }
    void make_dt(bool prediction, bool depopulation)
    {
        dt = fx.make_dont_touch_mgr(side(), false, nullptr, prediction, depopulation);
    }
    vexel_test::FITTED_SIDE &side() { return m_engine ? fx.engine : fx.host; }
    const RTM_RNL_NETLIST &view() { return *side().view; }

    std::unique_ptr<RTM_COMMON_TIMING_ANALYSIS_TDC> make_tdc(bool prediction = false, bool depopulation = true,
                                                             RTM_NODE_FILTER filter = rtm_node_filter_non_timing)
    {
        return std::make_unique<RTM_COMMON_TIMING_ANALYSIS_TDC>(side().skip.get(), dt.get(), side().mgr.get(),
                                                                std::move(filter), nullptr, fx.atoms(),
                                                                prediction, depopulation);
    }
    // The depopulation flow's road: edges per sub-domain, one setup analysis.
    std::unique_ptr<RTM_COMMON_TIMING_ANALYSIS_TDC> run_tdc(bool add_restrictions, bool post = true)
    {
        auto a = make_tdc();
        a->set_accumulate_edges(false);
        EXPECT_TRUE(perform_vanilla_timing_analysis(a.get(), true, false));
        if (post)
            a->clock_domain_data_post_processing(add_restrictions);
        return a;
    }

    TDB_NODE *reg(const std::string &q) const { return fx.reg(q); }
    std::string reg_name(const std::string &q) const { return fx.name(fx.reg(q)); }
    int slot_id(const std::string &q)
    {
        RNL_NODE n = view().get_rnl_node_of_tdb_node(reg(q));
        EXPECT_TRUE(side().mgr->is_node_keeper_site(n)) << q;
        return side().mgr->get_anchor_id_of_keeper(n);
    }

private:
    bool m_engine = false;
};

// ---------------------------------------------------------------------------------------------
// Reference figures from the host's setup slack calculator.

// Every accepted setup path group seen through a node or an edge: (source clock, destination
// clock, requirement, slack).
struct SEEN : RTM_SLACK_CALCULATOR_CALLBACK_BASE
{
    std::vector<std::tuple<int, int, int32_t, int32_t>> groups;
    void on_slack(const STA_SLACK_CALCULATOR_HELPER &h) override
    {
        groups.emplace_back(h.get_src_clock_id(), h.get_dst_clock_id(), h.get_latch_minus_launch_time(false, true, 2),
                            h.compute_slack(2));
    }
};

inline std::unique_ptr<STA_SLACK_CALCULATOR> setup_calculator()
{
    auto c = std::make_unique<STA_SLACK_CALCULATOR>();
    c->set_analysis_types(STA_DO_LONG_PATH_ANALYSIS, sta_get_current_tdb_corner());
    return c;
}

// Per clock pair, the worst (slack, requirement) by ratio over the path groups through every node.
inline std::map<std::pair<int, int>, RTM_SLACK> reference_worst_slacks(const TDB_NETLIST *tdb)
{
    auto calc = setup_calculator();
    std::map<std::pair<int, int>, RTM_SLACK> out;
    for (int id = 0; id < tdb->get_node_count(); ++id) {
        const TDB_NODE *n = tdb->get_live_node(id);
        if (!n)
            continue;
        SEEN seen;
        calc->iterate_over_node_slacks(seen, n);
        for (auto [s, d, r, slack] : seen.groups) {
            auto it = out.find({s, d});
            RTM_SLACK cand(slack, r);
            if (it == out.end())
                out[{s, d}] = cand;
            else if (cand < it->second)
                it->second = cand;
        }
    }
    return out;
}

} // namespace cta_test
