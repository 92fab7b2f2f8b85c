// CONVERSION_RUN: a fitted design (BLIF text or a benchmark file), timed in a slow and a fast
// corner, with a flow run whose manager has expanded the routing elements, and the helpers the
// conversion tests share: slot anchors by kind, conversion entries on the design's clock, and
// conversions through the manager's conversion list.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "host/design/cdb/cdb_constants.h"
#include "host/timing/sta/sta_db_mgr.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "device/rtm_clock_map.h"
#include "device/rtm_dygr.h"
#include "netlist/rtm_netlist_dump.h"
#include "tdb/rtm_tdb_hipi_converter.h"
#include "tests/support/flow_run.h"

namespace vexel_test {



struct CONVERSION_RUN
{
    FITTED_DESIGN d;
    std::unique_ptr<FLOW_RUN> run;

    // BLIF text, timed under s_clk_sdc.
    CONVERSION_RUN(const char *blif, int family, bool engine)
    {
        d.import_text(blif).fit(family);
        timed(d.annotate(FITTED_DESIGN::ROUTES, {FITTED_DESIGN::slow_model(), FITTED_DESIGN::fast_model()})
                  .analyse(s_clk_sdc, true),
              engine);
    }
    // A design file, timed under the .sdc file beside it.
    CONVERSION_RUN(const std::filesystem::path &blif, int family, bool engine)
    {
        d.import_file(blif).fit(family);
        timed(d.annotate(FITTED_DESIGN::ROUTES, {FITTED_DESIGN::slow_model(), FITTED_DESIGN::fast_model()})
                  .analyse_sdc_file(true),
              engine);
    }
    ~CONVERSION_RUN() { run.reset(); }
    CONVERSION_RUN(const CONVERSION_RUN &) = delete;
    CONVERSION_RUN &operator=(const CONVERSION_RUN &) = delete;

    void timed(FITTED_DESIGN &design, bool engine)
    {
        if (design.failed())
            return;
        run = std::make_unique<FLOW_RUN>(design, engine);
        run->mgr().update_netlist_with_res();
    }

    TDB_NETLIST *tdb() const { return run->tdb(); }
    const RTM_RNL_NETLIST &view() const { return run->view(); }
    RTM_HIPI_SLOT_MGR &slots() const { return run->slots(); }
    const HIPI::UTIL *util() const { return run->fs->m_dygr->get_hipi_util(); }

    // The host node of a view node.
    TDB_NODE *host(RNL_NODE n) const { return view().get_tdb_node(n); }

    // The clock source node of the design's registers and its output term.
    const CDB_ATOM_OTERM *clock_oterm() const
    {
        for (int id = 0; id < tdb()->get_node_count(); ++id)
            if (const TDB_NODE *n = tdb()->get_live_node(id); n && n->is_reg())
                return get_keeper_clock_oterm(n, util());
        return nullptr;
    }
    TDB_NODE *clock_source() const { return tdb()->get_tdb_node_from_oterm(clock_oterm()); }

    // Slot anchors of a kind, in id order.
    std::vector<int> anchors(int type) const
    {
        std::vector<int> out;
        for (int id = 0; id < view().get_node_count(); ++id) {
            RNL_NODE n = view().get_node(id);
            if (!n.is_null() && slots().anchor_has_keeper_site(n) && slots().get_keeper_byte_of_anchor(id) == type)
                out.push_back(id);
        }
        return out;
    }

    // A routing-element slot on a net from a register output to a LUT input.
    int mid_path_re_slot() const
    {
        for (int anchor : anchors(RTM_NODE_TYPE_RE)) {
            // Up the chain of routing-element nodes (engine nodes when the view has them).
            RNL_NODE n = view().get_node(anchor);
            while (!n.is_null() && slots().get_node_gid(n) != DEV_ILLEGAL_GLOBAL_ID) {
                auto it = view().begin_fanin(n, RTM_FANIN_KIND_ALL);
                if (it == RNL_EDGE_ITERATOR())
                    break;
                n = view().get_src_node(*it);
            }
            const TDB_NODE *driver = n.is_null() || slots().get_node_gid(n) != DEV_ILLEGAL_GLOBAL_ID ? nullptr : host(n);
            if (driver && driver->get_oterm() && driver->get_oterm()->get_atom()->is_ff())
                return anchor;
        }
        return -1;
    }

    HIPI_CONVERT_ENTRY entry(int anchor, bool was_reg, bool is_reg) const
    {
        const RTM_HIPI_SLOT slot = slots().get_slot_from_slot_id(anchor);
        HIPI_CONVERT_ENTRY e(slot, was_reg);
        e.set_is_reg(is_reg);
        e.set_is_ff(slot.get_type() == RTM_NODE_TYPE_FF);
        e.clock_source = clock_source();
        e.clk_re_hop_id = run->fs->m_clock_map->get_clock_leaf_re_hop(clock_oterm(), slot);
        return e;
    }

    void convert(const std::vector<HIPI_CONVERT_ENTRY> &entries)
    {
        for (const HIPI_CONVERT_ENTRY &e : entries)
            run->mgr().get_convert_info().push_back(e);
        run->mgr().do_hipi_conversion();
        EXPECT_EQ(run->mgr().get_convert_info().size(), 0u);
    }

    // Worst slack of every live edge, after a full setup and hold analysis.
    std::map<int, int32_t> edge_slacks() const
    {
        EXPECT_TRUE(sta_sx2_compute_slack_for_tdc(true, true)) << sta_get_last_error();
        std::map<int, int32_t> out;
        for (int id = 0; id < tdb()->get_edge_count(); ++id)
            if (const TDB_EDGE *e = tdb()->get_live_edge(id))
                out[id] = e->get_wc_slack();
        return out;
    }
};

// Random enable / disable sequences (seeded) over the routing-element and flip-flop slots of a run
// with the engine netlist: after each conversion the engine netlist equals the host netlist; at the
// end every slot goes back to its first state and the arrivals are those of the start.
inline void convert_randomly(CONVERSION_RUN &r, int sequences, unsigned seed)
{
    ASSERT_NE(r.run->rtm(), nullptr);
    ASSERT_TRUE(compare_to_tdb(*r.run->rtm()));
    std::vector<int> pool = r.anchors(RTM_NODE_TYPE_RE);
    for (int a : r.anchors(RTM_NODE_TYPE_FF))
        pool.push_back(a);
    ASSERT_FALSE(pool.empty());
    std::map<int, bool> is_reg;
    for (int a : pool)
        is_reg[a] = r.slots().get_slot_from_slot_id(a).get_type() == RTM_NODE_TYPE_FF;
    const std::map<int, bool> first = is_reg;
    const ARRIVALS before = take_arrivals(*r.tdb());
    std::mt19937 rng(seed);
    for (int sequence = 0; sequence < sequences; ++sequence) {
        std::vector<HIPI_CONVERT_ENTRY> entries;
        std::vector<int> picked = pool;
        std::shuffle(picked.begin(), picked.end(), rng);
        picked.resize(std::min<size_t>(picked.size(), 1 + rng() % 6));
        for (int a : picked) {
            entries.push_back(r.entry(a, is_reg[a], !is_reg[a]));
            is_reg[a] = !is_reg[a];
        }
        r.convert(entries);
        ASSERT_TRUE(compare_to_tdb(*r.run->rtm())) << "sequence " << sequence;
    }
    std::vector<HIPI_CONVERT_ENTRY> back;
    for (const auto &[a, reg] : is_reg)
        if (reg != first.at(a))
            back.push_back(r.entry(a, reg, !reg));
    r.convert(back);
    EXPECT_TRUE(compare_to_tdb(*r.run->rtm()));
    EXPECT_EQ(compare_arrivals(before, take_arrivals(*r.tdb()), *r.tdb()), "");
}

} // namespace vexel_test
