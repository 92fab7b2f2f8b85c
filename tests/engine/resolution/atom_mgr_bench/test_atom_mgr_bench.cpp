// The atom write-back on every benchmark design: each design is fitted with unit delays; every LUT
// whose inputs all come from registers that feed nothing else gets those registers moved forward
// across it (the registers bypassed, one register on the route to every fanout, powering up at the
// LUT's value for the registers' power-up values), and every register fed by a LUT that feeds
// nothing else is moved backward across that LUT (the register bypassed, one register on the
// route of every LUT input, powering up at values for which the LUT gives the register's power-up
// value). The written BLIF must be sequentially equivalent to the original for ABC, power-up values
// included.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "host/design/cut/cut_atom_util.h"
#include "tests/engine/resolution/atom_mgr_support/writeback_run.h"
#include "tests/host/design/cdb/abc_check.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

using vexel_test::FITTED_DESIGN;

namespace {

// A move across one LUT: the registers bypassed and the routing gids that get registers, each with
// its power-up value.
struct MOVE
{
    CDB_ATOM_NODE *lut = nullptr;
    std::vector<CDB_ATOM_NODE *> regs;
    std::vector<std::pair<uint32_t, bool>> gids;
};

// The LUT's data inputs (port offset 0..5 and term) that something drives.
std::vector<std::pair<int, const CDB_ATOM_ITERM *>> driven_inputs(const CDB_ATOM_NODE *lut)
{
    std::vector<std::pair<int, const CDB_ATOM_ITERM *>> out;
    for (const CDB_ATOM_ITERM *t : lut->iterms()) {
        const int p = static_cast<int>(t->get_port_type()) - DB_IPORT_DATAA;
        if (p >= 0 && p < 6 && t->get_source())
            out.emplace_back(p, t);
    }
    return out;
}

// The routing gid just above an input term when that routing element leads to this term only.
uint32_t exclusive_gid(const CDB_RE_ROUTING &routing, const CDB_ATOM_ITERM *t)
{
    const int sink = routing.get_sink_element(t);
    const int e = sink >= 0 ? routing.get_parent_element(sink) : -1;
    if (e < 0 || !wb_test::is_routing_gid(routing.get_element_value(e)) ||
        routing.get_first_child_element(e) != routing.get_last_child_element(e))
        return 0;
    return static_cast<uint32_t>(routing.get_element_value(e));
}

// The value of the LUT when every register input is at its power-up value (don't care read as low,
// as the checker reads it).
bool lut_value_at_power_up(const CDB_ATOM_NODE *lut)
{
    unsigned n = 0;
    for (const CDB_ATOM_ITERM *t : lut->iterms()) {
        const int p = static_cast<int>(t->get_port_type()) - DB_IPORT_DATAA;
        if (p < 0 || p >= 6 || !t->is_connected())
            continue;
        bool v = false;
        if (const CDB_ATOM_OTERM *src = t->get_source())
            v = src->get_atom()->is_power_up_high() != t->is_inverted();
        else
            v = t->is_logical_vcc();
        n |= unsigned(v) << p;
    }
    return ((lut->get_lut_mask() >> (63 - n)) & 1u) != 0;
}

std::vector<MOVE> find_moves(FITTED_DESIGN &d)
{
    const CDB_RE_ROUTING &routing = *d.routing();
    std::vector<MOVE> moves;
    std::set<const CDB_ATOM_NODE *> used_regs;
    std::set<uint32_t> used_gids;
    std::set<const CDB_ATOM_NODE *> used_luts;
    for (CDB_ATOM_NODE *lut : d.atoms()->nodes(CDB_TRAVERSE_HIER)) {
        if (!lut->is_lcell_comb() || lut->test_bit(CDB_ATOM_BIT_EXTENDED_MODE))
            continue;
        CDB_ATOM_OTERM *out = lut->get_output_term_by_type(DB_OPORT_COMB_OUT);
        if (!out || out->get_num_raw_fanouts() == 0)
            continue;
        MOVE m;
        m.lut = lut;
        bool ok = true;
        const CDB_ATOM_OTERM *clock = nullptr;
        for (const CDB_ATOM_ITERM *t : lut->iterms()) {
            if (!t->get_source())
                continue;
            CDB_ATOM_NODE *r = t->get_source()->get_atom();
            const CDB_ATOM_ITERM *clk = r->is_ff() ? r->get_input_term_by_type(DB_IPORT_CLK) : nullptr;
            ok = ok && r->is_ff() && r->is_ff_enabled() && CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(r) &&
                 t->get_source()->get_num_raw_fanouts() == 1 && !used_regs.count(r) && clk && clk->get_source() &&
                 !clk->is_inverted() && (!clock || clock == clk->get_source());
            if (!ok)
                break;
            clock = clk->get_source();
            m.regs.push_back(r);
        }
        if (!ok || m.regs.empty())
            continue;
        // The routing element nearest to every fanout; none may lie above another's.
        std::set<uint32_t> gids;
        std::vector<std::vector<uint32_t>> routes;
        for (CDB_ATOM_ITERM *sink : out->get_raw_fanouts()) {
            std::vector<uint32_t> route = wb_test::route_gids(routing, sink);
            if (route.empty() || sink->get_atom() == lut) {
                ok = false;
                break;
            }
            gids.insert(route.front());
            routes.push_back(std::move(route));
        }
        for (const auto &route : routes)
            for (size_t i = 1; ok && i < route.size(); ++i)
                ok = !gids.count(route[i]);
        for (uint32_t g : gids)
            ok = ok && !used_gids.count(g);
        if (!ok)
            continue;
        const bool high = lut_value_at_power_up(lut);
        for (uint32_t g : gids)
            m.gids.emplace_back(g, high);
        used_regs.insert(m.regs.begin(), m.regs.end());
        used_gids.insert(gids.begin(), gids.end());
        used_luts.insert(lut);
        moves.push_back(std::move(m));
    }

    // Backward moves.
    for (CDB_ATOM_NODE *r : d.atoms()->nodes(CDB_TRAVERSE_HIER)) {
        if (!r->is_ff() || !r->is_ff_enabled() || !CUT_HIPI_UTIL::is_ff_atom_a_simple_ff(r) || used_regs.count(r))
            continue;
        const CDB_ATOM_ITERM *rd = r->get_input_term_by_type(DB_IPORT_D);
        const CDB_ATOM_OTERM *out = rd ? rd->get_source() : nullptr;
        CDB_ATOM_NODE *lut = out ? out->get_atom() : nullptr;
        if (!lut || !lut->is_lcell_comb() || lut->test_bit(CDB_ATOM_BIT_EXTENDED_MODE) || used_luts.count(lut) ||
            out->get_num_raw_fanouts() != 1 || !out->is_used_as(DB_OPORT_COMB_OUT))
            continue;
        const auto inputs = driven_inputs(lut);
        std::vector<uint32_t> gids;
        bool ok = !inputs.empty();
        for (const auto &[p, t] : inputs) {
            const uint32_t g = exclusive_gid(routing, t);
            ok = ok && g != 0 && !used_gids.count(g) && !used_regs.count(t->get_source()->get_atom()) &&
                 std::find(gids.begin(), gids.end(), g) == gids.end();
            gids.push_back(g);
        }
        if (!ok)
            continue;
        // Input values (after their inversions) for which the LUT gives the register's power-up value.
        unsigned fixed = 0;
        for (const CDB_ATOM_ITERM *t : lut->iterms()) {
            const int p = static_cast<int>(t->get_port_type()) - DB_IPORT_DATAA;
            if (p >= 0 && p < 6 && !t->get_source() && t->is_logical_vcc())
                fixed |= 1u << p;
        }
        const bool want = r->is_power_up_high();
        int found = -1;
        for (unsigned x = 0; found < 0 && x < (1u << inputs.size()); ++x) {
            unsigned n = fixed;
            for (size_t i = 0; i < inputs.size(); ++i)
                n |= ((x >> i) & 1u) << inputs[i].first;
            if ((((lut->get_lut_mask() >> (63 - n)) & 1u) != 0) == want)
                found = static_cast<int>(x);
        }
        if (found < 0)
            continue;
        MOVE m;
        m.lut = lut;
        m.regs.push_back(r);
        for (size_t i = 0; i < inputs.size(); ++i)
            // The register sits before the term's inversion.
            m.gids.emplace_back(gids[i], (((unsigned(found) >> i) & 1u) != 0) != inputs[i].second->is_inverted());
        used_regs.insert(r);
        used_luts.insert(lut);
        used_gids.insert(gids.begin(), gids.end());
        moves.push_back(std::move(m));
    }
    return moves;
}

size_t count_latches(const std::string &blif)
{
    size_t n = 0;
    for (size_t pos = blif.find(".latch "); pos != std::string::npos; pos = blif.find(".latch ", pos + 1))
        ++n;
    return n;
}

class AtomMgrBenchmark : public ::testing::TestWithParam<const char *>
{
};

} // namespace

TEST_P(AtomMgrBenchmark, MovesAcrossLutsAreEquivalent)
{
    VEXEL_REQUIRE_BENCHMARKS();
    VEXEL_REQUIRE_ABC();
    const auto in = vexel_test::benchmarks_dir() / (std::string(GetParam()) + ".blif");
    if (!std::filesystem::exists(in))
        GTEST_SKIP() << in << " not present";
    vexel_test::RTM_OPTION_SNAPSHOT options;
    FITTED_DESIGN d;
    d.import_file(in).fit(DEV_FAMILY_FM, true).annotate(FITTED_DESIGN::ROUTES);
    ASSERT_FALSE(d.failed());
    wb_test::add_re_nodes(d);
    d.make_dygr().make_capacity().make_host_side().type_slots(d.host);
    ASSERT_FALSE(d.failed());
    const size_t latches_before = count_latches(vexel_test::read_file(in));

    const std::vector<MOVE> moves = find_moves(d);
    size_t regs_moved = 0, regs_made = 0;
    {
        wb_test::WRITEBACK_RUN run(d);
        for (const MOVE &m : moves) {
            TDB_NODE *clk = wb_test::clock_source_of(d, m.regs.front());
            ASSERT_NE(clk, nullptr);
            for (CDB_ATOM_NODE *r : m.regs) {
                const RTM_HIPI_SLOT s = run.ff_slot(r);
                ASSERT_EQ(s.get_type(), RTM_NODE_TYPE_FF) << r->get_string_hpath();
                run.add(s, {wb_test::non_reg_entry(s)}, 1, 1);
            }
            for (const auto &[g, high] : m.gids) {
                const RTM_HIPI_SLOT s = run.re_slot(g);
                run.add(s, {wb_test::reg_entry(s, high, clk)});
            }
            regs_moved += m.regs.size();
            regs_made += m.gids.size();
        }
        run.apply();
        EXPECT_EQ(run.mgr().m_num_hipi_regs_created, regs_made);
        EXPECT_EQ(run.mgr().m_created_atoms.size(), regs_made);
    }
    EXPECT_EQ(d.atoms()->check_consistency(), "");
    std::cout << GetParam() << ": " << moves.size() << " moves, " << regs_moved << " registers bypassed, " << regs_made
              << " made\n";

    const auto dir = vexel_test::scratch_dir();
    const auto out = wb_test::write_blif(*d.atoms(), dir, "retimed");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(count_latches(vexel_test::read_file(out)), latches_before - regs_moved + regs_made);
    const std::string dsec = vexel_test::abc_prove_sequential(in, out);
    EXPECT_TRUE(vexel_test::abc_says_equivalent(dsec)) << dsec;
}

INSTANTIATE_TEST_SUITE_P(Benchmarks, AtomMgrBenchmark,
                         ::testing::Values("bigkey", "diffeq", "ecc", "gcd", "mm30a", "mm9a", "mult16a", "mult16b",
                                           "parker1986", "s1196", "s1238", "s1423", "s1488", "s27", "s298", "s344",
                                           "s382", "s38417", "s5378", "s641", "s713", "s820", "tseng"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });
