// Shared pieces of the edge-delay, element-label and Fmax tests: the two-clock design fitted on a
// synthetic device (the shared fitted design of tests/support) with its timing netlist annotated
// at a slow and a fast corner, and a small hand-made timing netlist of one block cell.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/design/cdb/cdb_atom_netlist.h"
#include "host/timing/tdb/tdb_netlist.h"
#include "device/rtm_corner_mgr.h"
#include "tests/support/fitted_design.h"

namespace edge_delays_test {

inline const TDB_TIMING_MODEL &slow_model() { return vexel_test::FITTED_DESIGN::slow_model(); }
inline const TDB_TIMING_MODEL &fast_model() { return vexel_test::FITTED_DESIGN::fast_model(); }

// The fitted two-clock design, its host timing netlist at the slow and the fast corner (in that
// order) and a corner manager adopting both.
struct TWO_CORNER_DESIGN : vexel_test::FITTED_DESIGN {
    void build(const char *blif = vexel_test::s_two_clocks, int family = DEV_FAMILY_FM)
    {
        import_text(blif).fit(family).annotate(ROUTES, {slow_model(), fast_model()}).make_corner_mgr();
        if (!failed()) {
            ASSERT_EQ(corners->get_num_corners(), 2);
        }
    }
    // The register nodes (buried "reg" nodes of the flip-flops), in id order.
    std::vector<TDB_NODE *> registers() const
    {
        std::vector<TDB_NODE *> out;
        for (int id = 0; id < tdb->get_node_count(); ++id)
            if (TDB_NODE *n = tdb->get_live_node(id); n && n->is_reg())
                out.push_back(n);
        return out;
    }
};

// A hand-made timing netlist holding one block atom: input nodes in1 and in2 and a clock input,
// one internal register, a combinational node between in2 and the register, an output node, and
// an edge from the output to a node outside the block. Both corners are loaded.
struct BLOCK_NETLIST {
    CDB_ATOM_NETLIST atoms{"blk_design"};
    TDB_NETLIST nl;
    CDB_ATOM_NODE *atom = nullptr;
    TDB_NODE *in1 = nullptr, *in2 = nullptr, *clk = nullptr, *mid = nullptr, *reg = nullptr, *out = nullptr,
             *outside = nullptr;
    std::vector<TDB_EDGE *> internal; // every edge inside the block
    TDB_EDGE *leaving = nullptr;

    explicit BLOCK_NETLIST(uint16_t atom_type)
    {
        nl.get_corner_manager().load_timing_model(slow_model());
        nl.get_corner_manager().load_timing_model(fast_model());
        atom = atoms.create_atom(atom_type, "blk");
        TDB_NETLIST_CELL *cell = nl.create_cell(atom, atom->get_id(), "blk");
        auto input = [&](const char *name) {
            TDB_NODE *n = nl.create_node(std::string("blk~") + name, 0, TDB_STA_TYPE_INPUT_TERM, atom, atom->get_id());
            nl.add_node_to_cell(cell, n, 0);
            return n;
        };
        in1 = input("in1");
        in2 = input("in2");
        clk = input("clk");
        reg = nl.create_buried_node(TDB_BURIED_REGISTER, atom, atom->get_id(), "blk", "reg");
        mid = nl.create_buried_node(TDB_BURIED_COMB, atom, atom->get_id(), "blk", "mid");
        out = nl.create_node("blk~out", 0, TDB_STA_TYPE_OUTPUT_TERM, atom, atom->get_id());
        nl.add_node_to_cell(cell, out, 1);
        outside = nl.create_node("outside", TDB_NODE_FLAG_PIN, TDB_STA_TYPE_KEEPER);
        internal = {nl.create_edge_internal(in1, reg, TDB_EDGE_FANIN_TYPE_SYNCH),
                    nl.create_edge_internal(in2, mid, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB),
                    nl.create_edge_internal(mid, reg, TDB_EDGE_FANIN_TYPE_SYNCH),
                    nl.create_edge_internal(clk, reg, TDB_EDGE_FANIN_TYPE_CLOCK),
                    nl.create_edge_internal(reg, out, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB)};
        leaving = nl.create_edge_internal(out, outside, TDB_EDGE_FANIN_TYPE_ASYNCH_OR_COMB);
        for (const auto &[model, corner] : nl.get_corner_manager().models_and_corners()) {
            (void)model;
            for (TDB_EDGE *e : internal)
                e->set_4_delays(120, -30, 140, 15, corner);
            leaving->set_4_delays(90, 40, 95, 45, corner);
        }
    }
};

} // namespace edge_delays_test
