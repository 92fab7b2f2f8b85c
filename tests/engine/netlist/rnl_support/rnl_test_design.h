// Test designs of the retiming-netlist tests: a host timing netlist built from an atom netlist,
// optionally "routed" (every interconnect runs through a chain of routing-element nodes with
// routing gids and a hop tree per net), a capacity with register sites on its routing elements
// only, and the mirror comparison of the two netlist views.
// Header-only; shared by the tests under tests/engine/rnl*.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/timing/tdb/tdb_manager.h"
#include "config/rtm_cfg.h"
#include "device/rtm_node_capacity.h"
#include "netlist/rtm_netlist.h"
#include "netlist/rtm_rnl_netlist.h"
#include "tests/support/option_snapshot.h"

namespace rnl_test {

// Puts every option back.
struct OPTION_GUARD : vexel_test::RTM_OPTION_SNAPSHOT {};

// Register sites only on routing elements (the routed HOST_DESIGN's chains).
struct RE_CAPACITY : RTM_NODE_CAPACITY {
    int32_t get_iterm_capacity(const CDB_ATOM_ITERM *) const override { return 0; }
    int32_t get_gid_capacity(DEV_GLOBAL_ID gid) const override { return rtm_is_re_gid(gid) ? 1 : 0; }
    int32_t get_oterm_capacity(const CDB_ATOM_OTERM *) const override { return 0; }
    int32_t get_placeholder_capacity() const override { return 0; }
    int32_t get_default_capacity() const override { return 1; }
};

// A host timing netlist over an atom netlist: a node per atom term, a register node per flip-flop
// (D -> reg synch, CLK -> reg clock, reg -> Q), cell arcs from every input to every output of other
// atoms, and an interconnect edge per connection. With routed set, every connection of a net with
// an odd index runs through `chain` routing-element nodes (gids with bit 31) on a hop tree rooted
// at the driver, with per-corner hop delays.
struct HOST_DESIGN
{
    TDB_NETLIST *nl = nullptr;
    std::vector<TDB_CORNER *> corners;
    int next_gid = 0;
    int num_re_nodes = 0;

    // The netlist is the host's current one while the design lives; the one current before comes
    // back when it goes.
    std::unique_ptr<TDB_NETLIST> saved;

    explicit HOST_DESIGN(int num_corners = 2)
    {
        saved = TDB_MANAGER::get()->release_tdb_netlist();
        nl = TDB_MANAGER::get()->create_tdb_netlist();
        for (int k = 0; k < num_corners; ++k)
            corners.push_back(nl->get_corner_manager().load_timing_model(
                TDB_TIMING_MODEL(1 + k / 2, k % 2 ? TDB_TIMING_MODEL::FAST : TDB_TIMING_MODEL::SLOW, 85, 900)));
    }

    ~HOST_DESIGN() { TDB_MANAGER::get()->set_tdb_netlist(std::move(saved)); }
    HOST_DESIGN(const HOST_DESIGN &) = delete;
    HOST_DESIGN &operator=(const HOST_DESIGN &) = delete;

    DEV_GLOBAL_ID new_re_gid() { return static_cast<DEV_GLOBAL_ID>(0x80000000u | static_cast<uint32_t>(++next_gid)); }

    void set_delays(TDB_EDGE *e, int base)
    {
        for (size_t k = 0; k < corners.size(); ++k) {
            int d = base + static_cast<int>(k) * 7;
            e->set_4_delays(d, d / 2, d + 3, d / 2 + 1, corners[k]);
        }
    }

    void build(const CDB_ATOM_NETLIST &atoms, bool routed, int chain = 2)
    {
        std::map<const CDB_ATOM_ITERM *, TDB_NODE *> in_node;
        std::map<const CDB_ATOM_OTERM *, TDB_NODE *> out_node;
        std::vector<const CDB_ATOM_NODE *> list;
        for (CDB_ATOM_NODE *a : atoms.nodes(CDB_TRAVERSE_HIER))
            list.push_back(a);
        int delay = 10;
        for (const CDB_ATOM_NODE *ca : list) {
            CDB_ATOM_NODE *a = const_cast<CDB_ATOM_NODE *>(ca);
            TDB_NETLIST_CELL *cell = nl->create_cell(a, a->get_id(), a->get_string_hpath());
            const std::string base = a->get_string_hpath();
            for (CDB_ATOM_ITERM *t : a->iterms()) {
                uint32_t flags = a->get_atom_type() == CDB_ATOM_TYPE::IO_OUT ? TDB_NODE_FLAG_PIN : 0;
                TDB_NODE *n = nl->create_node(base + "~in" + std::to_string(t->get_port_type()) + "_" +
                                                  std::to_string(t->get_literal_index()),
                                              flags, flags ? TDB_STA_TYPE_KEEPER : TDB_STA_TYPE_INPUT_TERM, a,
                                              a->get_id(), t, nullptr);
                nl->add_node_to_cell(cell, n, 0);
                in_node[t] = n;
            }
            for (CDB_ATOM_OTERM *t : a->oterms()) {
                uint32_t flags = a->get_atom_type() == CDB_ATOM_TYPE::IO_IN ? TDB_NODE_FLAG_PIN : 0;
                TDB_NODE *n = nl->create_node(base + "~out" + std::to_string(t->get_port_type()) + "_" +
                                                  std::to_string(t->get_literal_index()),
                                              flags, flags ? TDB_STA_TYPE_KEEPER : TDB_STA_TYPE_OUTPUT_TERM, a,
                                              a->get_id(), nullptr, t);
                nl->add_node_to_cell(cell, n, 1);
                out_node[t] = n;
            }
            if (a->is_ff()) {
                TDB_NODE *r = nl->create_buried_node(TDB_BURIED_REGISTER, a, a->get_id(), base, "reg");
                for (CDB_ATOM_ITERM *t : a->iterms()) {
                    uint32_t kind = t->get_port_type() == DB_IPORT_CLK ? TDB_EDGE_FANIN_TYPE_CLOCK
                                    : t->get_port_type() == DB_IPORT_D ? TDB_EDGE_FANIN_TYPE_SYNCH
                                                                       : TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB;
                    set_delays(nl->create_edge_internal(in_node[t], r, kind), delay++);
                }
                for (CDB_ATOM_OTERM *t : a->oterms())
                    set_delays(nl->create_edge_internal(r, out_node[t], TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB), delay++);
            } else if (!a->is_blackbox()) {
                for (CDB_ATOM_ITERM *ti : a->iterms())
                    for (CDB_ATOM_OTERM *to : a->oterms())
                        set_delays(nl->create_edge_internal(in_node[ti], out_node[to], TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB),
                                   delay++);
            }
        }
        int net = 0;
        TDB_RE_HOP_MANAGER &hops = nl->get_re_hop_manager();
        for (auto &[oterm, src] : out_node) {
            std::vector<CDB_ATOM_ITERM *> sinks;
            for (auto it = oterm->begin_raw_iterm_fanout(); it != oterm->end_raw_iterm_fanout(); ++it)
                if (in_node.count(*it))
                    sinks.push_back(*it);
            if (sinks.empty())
                continue;
            const bool route = routed && (net++ % 2 == 1);
            TDB_RE_HOP_ID root = -1;
            if (route) {
                root = hops.add_re_hop(-1, new_re_gid(), CDB_UNATENESS_POSITIVE);
                for (size_t k = 0; k < corners.size(); ++k)
                    nl->get_re_hop_delays(corners[k]).set_re_hop_delays(hops, root, {1e-11f, 2e-11f, 5e-12f, 6e-12f});
            }
            for (CDB_ATOM_ITERM *sink : sinks) {
                TDB_NODE *prev = src;
                TDB_RE_HOP_ID parent = root;
                if (route) {
                    for (int c = 0; c < chain; ++c) {
                        DEV_GLOBAL_ID gid = new_re_gid();
                        TDB_NODE *re = nl->create_node("re_" + std::to_string(gid & 0x7fffffff), 0,
                                                       TDB_STA_TYPE_OUTPUT_TERM);
                        nl->register_node_with_re_gid(re, gid);
                        ++num_re_nodes;
                        TDB_RE_HOP_ID hop = hops.add_re_hop(parent, gid,
                                                            c == 1 ? CDB_UNATENESS_NEGATIVE : CDB_UNATENESS_POSITIVE);
                        for (size_t k = 0; k < corners.size(); ++k)
                            nl->get_re_hop_delays(corners[k])
                                .set_re_hop_delays(hops, hop, {3e-11f + 1e-12f * k, 4e-11f, 1e-11f, 2e-11f});
                        TDB_EDGE *e = nl->create_edge_internal(prev, re, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB, hop);
                        e->set_cell_arc(false);
                        set_delays(e, delay++);
                        prev = re;
                        parent = hop;
                    }
                }
                TDB_NODE *dst = in_node[sink];
                TDB_EDGE *e = nl->create_edge_internal(prev, dst, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
                e->set_cell_arc(false);
                set_delays(e, delay++);
            }
        }
    }
};

// Host ids of a view edge's far end (source for fan-ins, destination for fan-outs).
inline int host_id_of(const RTM_RNL_NETLIST &view, RNL_NODE n)
{
    TDB_NODE *t = view.get_tdb_node(n);
    return t ? t->get_id() : -1;
}

// The engine view and the host view of every host node give the same fan-ins (per kind group, in
// reverse host order within a group, as mirroring links them) and the same fan-out multiset,
// mapped back to host ids; every engine edge maps back to the host edge it mirrors.
inline void expect_mirror(const RTM_RNL_NETLIST &rtm_view, const RTM_RNL_NETLIST &tdb_view)
{
    const TDB_NETLIST *nl = tdb_view.get_tdb_netlist();
    int checked = 0;
    for (int id = 0; id < nl->get_node_count(); ++id) {
        TDB_NODE *tn = nl->get_live_node(id);
        if (!tn)
            continue;
        RNL_NODE h = tdb_view.get_rnl_node_of_tdb_node(tn);
        RNL_NODE r = rtm_view.get_rnl_node_of_tdb_node(tn);
        ASSERT_FALSE(r.is_null()) << "host node " << id << " has no engine node";
        ASSERT_EQ(rtm_view.get_tdb_node(r), tn);
        ASSERT_EQ(r.get_flags() & ~RTM_NODE_FLAG_MIRROR & ~RTM_NODE_FLAGS_EXTRA, tn->get_flags() & ~RTM_NODE_FLAGS_EXTRA);
        for (uint32_t kind : {0u, 1u, 2u, 3u}) {
            std::vector<int> hs, rs;
            std::vector<int> he, re;
            for (RNL_EDGE e : tdb_view.fanin_edges(h, kind)) {
                hs.push_back(host_id_of(tdb_view, tdb_view.get_src_node(e)));
                he.push_back(e.get_id());
            }
            for (RNL_EDGE e : rtm_view.fanin_edges(r, kind)) {
                rs.push_back(host_id_of(rtm_view, rtm_view.get_src_node(e)));
                re.push_back(rtm_view.get_tdb_edge(e)->get_id());
            }
            if (kind != 3) {
                std::reverse(rs.begin(), rs.end());
                std::reverse(re.begin(), re.end());
            } else {
                std::sort(hs.begin(), hs.end());
                std::sort(rs.begin(), rs.end());
                std::sort(he.begin(), he.end());
                std::sort(re.begin(), re.end());
            }
            ASSERT_EQ(hs, rs) << "fan-ins of kind " << kind << " of host node " << id;
            ASSERT_EQ(he, re) << "fan-in edges of kind " << kind << " of host node " << id;
        }
        std::vector<int> hs, rs;
        for (RNL_EDGE e : tdb_view.fanout_edges(h))
            hs.push_back(host_id_of(tdb_view, tdb_view.get_dst_node(e)));
        for (RNL_EDGE e : rtm_view.fanout_edges(r))
            rs.push_back(host_id_of(rtm_view, rtm_view.get_dst_node(e)));
        std::sort(hs.begin(), hs.end());
        std::sort(rs.begin(), rs.end());
        ASSERT_EQ(hs, rs) << "fan-outs of host node " << id;
        // Own-kind fan-ins of both views agree too.
        std::vector<int> ho, ro;
        for (RNL_EDGE e : tdb_view.fanin_edges(h))
            ho.push_back(e.get_id());
        for (RNL_EDGE e : rtm_view.fanin_edges(r))
            ro.push_back(rtm_view.get_tdb_edge(e)->get_id());
        std::sort(ho.begin(), ho.end());
        std::sort(ro.begin(), ro.end());
        ASSERT_EQ(ho, ro);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

} // namespace rnl_test
