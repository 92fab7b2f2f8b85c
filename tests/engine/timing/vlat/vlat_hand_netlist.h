// A hand-built host timing netlist for the variable-latency tests: nodes and edges made one by
// one, untimed (maximum slack) unless an edge is given a slack, keeper-site kinds set by hand, and
// a host-based view with its slot manager and skip analysis.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/timing/tdb/tdb_corner.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "config/rtm_cfg.h"
#include "device/rtm_hipi_slot_mgr.h"
#include "core/rtm_hold.h"
#include "restrictions/rtm_skip.h"
#include "timing/rtm_variable_latency.h"
#include "tests/support/option_snapshot.h"

namespace vlat_test {

struct HAND_NETLIST
{
    HAND_NETLIST() { nl.get_corner_manager().load_timing_model(TDB_TIMING_MODEL::create_default_timing_model(0)); }

    TDB_NETLIST nl;
    std::map<std::string, TDB_NODE *> nodes;
    std::unique_ptr<RTM_RNL_NETLIST> view;
    std::unique_ptr<RTM_HIPI_SLOT_MGR> mgr;
    std::unique_ptr<RTM_SKIP> skip;
    std::map<std::string, RTM_NODE_TYPE> types;

    TDB_NODE *comb(const std::string &name) { return add(name, 0); }
    TDB_NODE *reg(const std::string &name) { return add(name, TDB_NODE_FLAG_REGISTER); }
    TDB_NODE *add(const std::string &name, uint32_t flags, CDB_ATOM_NODE *atom = nullptr)
    {
        TDB_NODE *n = nl.create_node(name, flags, flags ? 2 : 0, atom, atom ? atom->get_id() : -1);
        nodes[name] = n;
        return n;
    }
    // An untimed edge (a variable-latency edge unless it leaves a register for a timing node);
    // slack >= 0 makes it timed. Edges into registers are synchronous data.
    TDB_EDGE *edge(const std::string &src, const std::string &dst, int32_t delay = 10, int32_t slack = -1,
                   uint32_t extra_flags = 0)
    {
        TDB_NODE *s = nodes.at(src), *d = nodes.at(dst);
        TDB_EDGE *e = nl.create_edge_internal(
            s, d, d->is_reg_or_latch() ? TDB_EDGE_FANIN_TYPE_SYNCH : TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
        e->set_4_delays(delay, delay, delay, delay);
        if (slack >= 0)
            e->set_wc_slack(slack);
        if (extra_flags)
            e->set_flags(e->get_flags() | extra_flags);
        return e;
    }
    TDB_EDGE *timed(const std::string &src, const std::string &dst) { return edge(src, dst, 10, 100); }
    void type(const std::string &name, RTM_NODE_TYPE t) { types[name] = t; }

    // View, slot manager (every node typed by hand, each keeper site its own anchor) and skip.
    void finish()
    {
        view = std::make_unique<RTM_RNL_NETLIST>(&nl, nullptr);
        mgr = std::make_unique<RTM_HIPI_SLOT_MGR>(&nl, nullptr, view.get());
        for (int id = 0; id < nl.get_node_count(); ++id)
            mgr->set_node_type(id, RTM_NODE_TYPE_UNKNOWN);
        for (auto &[name, t] : types)
            mgr->set_node_type(nodes.at(name)->get_id(), t);
        skip = std::make_unique<RTM_SKIP>(nullptr, mgr.get(), false, false);
    }
    std::unique_ptr<RTM_VARIABLE_LATENCY> analyse()
    {
        return std::make_unique<RTM_VARIABLE_LATENCY>(skip.get(), mgr.get(), nullptr);
    }

    int id(const std::string &name) const { return nodes.at(name)->get_id(); }
    std::string name_of(int node_id) const
    {
        for (auto &[name, n] : nodes)
            if (n->get_id() == node_id)
                return name;
        return "?" + std::to_string(node_id);
    }
    // A node set as sorted names.
    std::set<std::string> names(const ZTL_HASH_SET_LITE<uint32_t> &set) const
    {
        std::set<std::string> out;
        for (uint32_t i : set)
            out.insert(name_of(static_cast<int>(i)));
        return out;
    }
    // An edge set as "src>dst" texts.
    std::set<std::string> edge_names(const ZTL_HASH_SET_LITE<uint32_t> &set) const
    {
        std::set<std::string> out;
        for (uint32_t i : set) {
            const TDB_EDGE *e = nl.get_live_edge(static_cast<int>(i));
            out.insert(name_of(e->get_src_id()) + ">" + name_of(e->get_dst_id()));
        }
        return out;
    }
};

// Puts every option back.
struct OPTION_GUARD : vexel_test::RTM_OPTION_SNAPSHOT {};

// The six extended-cut counters: zero, one, two, three, four or more, already used.
inline std::vector<uint64_t> extension_counters()
{
    return {rtm_stat_get(rtm_stat_vlat_cut_extended_0), rtm_stat_get(rtm_stat_vlat_cut_extended_1),
            rtm_stat_get(rtm_stat_vlat_cut_extended_2), rtm_stat_get(rtm_stat_vlat_cut_extended_3),
            rtm_stat_get(rtm_stat_vlat_cut_extended_4_or_more), rtm_stat_get(rtm_stat_vlat_cut_extended_already_used)};
}

} // namespace vlat_test
