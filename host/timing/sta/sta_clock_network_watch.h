// The clock network of one analysis, kept as the answer to "is this node on the clock network"
// for as long as the netlist's edits since that analysis cannot have changed it. The timer arms it
// when the question finds the published analysis out of date; from then on it observes the
// netlist. The network is the clock sources and the nodes a clock reaches through combinational
// nodes, so an edit changes it only through an edge whose source lies on it (added, deleted, moved
// or given another kind), a node of it deleted, a node that a clock's source object may name
// created, a corner changed, an edit no observer hears of, or other constraints. Any of those
// disarms it (the next question analyses afresh); every other edit, such as the data-path loops
// the retimer's netlist transform builds around thousands of registers, leaves it armed.
// Used by STA_TIMER (sta_db_mgr.cpp) only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/timing/tdb/tdb_netlist.h"

class STA_ANALYSIS_RESULT;

class STA_CLOCK_NETWORK_WATCH : public TDB_CALLBACK_INTERFACE
{
public:
    STA_CLOCK_NETWORK_WATCH() = default;
    ~STA_CLOCK_NETWORK_WATCH() override;
    STA_CLOCK_NETWORK_WATCH(const STA_CLOCK_NETWORK_WATCH &) = delete;
    STA_CLOCK_NETWORK_WATCH &operator=(const STA_CLOCK_NETWORK_WATCH &) = delete;

    // Arms the watch on an analysis of nl, current as of now, and observes nl from here on. A
    // result without a corner arms nothing.
    void arm(std::shared_ptr<const STA_ANALYSIS_RESULT> result, TDB_NETLIST *nl);
    void disarm();
    // 1 or 0: the node's place on the network, when the watch is armed on nl and still holds for
    // it and the constraints; -1 otherwise.
    int answer(const TDB_NODE *node, const TDB_NETLIST *nl) const;
    bool armed() const { return m_armed.load(std::memory_order_acquire); }

    void tdb_callback_node_create(TDB_NODE *n) override;
    void tdb_callback_node_delete(TDB_NODE *n) override;
    void tdb_callback_edge_create(TDB_EDGE *e) override;
    void tdb_callback_edge_delete(TDB_EDGE *e) override;
    void tdb_callback_edge_swap_src_node(TDB_EDGE *e, TDB_NODE *old_src) override;
    void tdb_callback_edge_swap_dst_node(TDB_EDGE *e, TDB_NODE *old_dst) override;
    void tdb_callback_edge_kind_change(TDB_EDGE *e) override;
    void tdb_callback_corner_change(const TDB_CORNER *) override { drop(); }
    void tdb_callback_netlist_delete(TDB_NETLIST *) override;

private:
    bool on_network(TDB_NODE_ID_TYPE id) const
    {
        return id >= 0 && static_cast<size_t>(id) < m_marks->size() && (*m_marks)[static_cast<size_t>(id)] != 0;
    }
    // An edge's source on the network: the network may change.
    void check_source(const TDB_EDGE *e);
    // Disarms and stops observing (called on the editing thread, inside the netlist's notification).
    void drop();
    void detach();

    std::shared_ptr<const STA_ANALYSIS_RESULT> m_result;
    const std::vector<uint8_t> *m_marks = nullptr;
    TDB_NETLIST *m_netlist = nullptr; // observed, while not null
    uint64_t m_serial = 0, m_unobserved = 0, m_constraints_version = 0;
    // Some clock's source object may take a node made or edited later (a pin or a cell by its name,
    // every input port), not only ports by their names.
    bool m_sources_by_name = false;
    std::atomic<bool> m_armed{false};
};
