// A small dual graph for the constraint builders: host node 0 and nodes 1..3 with register sites
//   e0 slot 0: host -> 1 (count 1, capacity 2, minimum 0)
//   e1 slot 1: 1 -> 2    (count 2, capacity 3, minimum 1)
//   e2 slot 2: 2 -> 3    (count 0, capacity 1, minimum 0)
//   e3 slot 3: 3 -> 1    (count 1, capacity 4, minimum 1)
//   e4 slot 4: 2 -> 2    (a self loop)
//   e5 slot 5: 3 -> host (count 2, capacity 2, minimum 2)
// and slot 6 without a register site.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "host/support/msg/msg_internal_error.h"
#include "config/rtm_cfg.h"
#include "graphs/rtm_constraint_graph.h"
#include "flow/rtm_flow_state.h"

namespace constraints_test {

struct SMALL_GRAPH
{
    SMALL_GRAPH()
    {
        dg = std::make_unique<RTM_DUAL_GRAPH>(8);
        const RDG_EDGE_ID e0 = dg->add_edge(0, 1, 2, 0);
        const RDG_EDGE_ID e1 = dg->add_edge(1, 2, 3, 1);
        const RDG_EDGE_ID e2 = dg->add_edge(2, 0, 1, 0);
        const RDG_EDGE_ID e3 = dg->add_edge(3, 1, 4, 1);
        const RDG_EDGE_ID e4 = dg->add_edge(4, 1, 1, 0);
        const RDG_EDGE_ID e5 = dg->add_edge(5, 2, 2, 2);
        node({e5}, {e0});
        node({e0, e3}, {e1});
        node({e1, e4}, {e2, e4});
        node({e2}, {e3, e5});
        dg->finalize_edges();
        cg = std::make_unique<RTM_CONSTRAINT_GRAPH>(*dg, nullptr, &info);
    }
    void node(std::vector<RDG_EDGE_ID> in, std::vector<RDG_EDGE_ID> out) { dg->add_node(in, out); }
    const RDG_EDGE &edge(RDG_EDGE_ID id) const { return dg->get_edge(id); }

    std::unique_ptr<RTM_DUAL_GRAPH> dg;
    RBF_EDGE_INFO_MAP info;
    std::unique_ptr<RTM_CONSTRAINT_GRAPH> cg;
};

// (src, dst, type, stored weight, edge1, edge2) of every edge, in id order.
using EDGE_ROW = std::tuple<uint32_t, uint32_t, int, int, int, int>;
inline std::vector<EDGE_ROW> rows(const RTM_CONSTRAINT_GRAPH &cg)
{
    std::vector<EDGE_ROW> v;
    for (uint32_t id = 0; id < cg.get_num_edge_ids(); ++id) {
        const RBF_EDGE *e = cg.get_edge(id);
        if (e != nullptr)
            v.emplace_back(e->m_src, e->m_dst, e->get_type(), e->get_stored_weight(), e->m_edge1, e->m_edge2);
    }
    return v;
}

template <class F>
void expect_internal_error_at(const char *file, int line, F &&call, const std::string &condition)
{
    try {
        call();
        ADD_FAILURE_AT(file, line) << "no internal error, expected: " << condition;
    } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
        EXPECT_EQ(e.condition(), condition) << "at line " << line;
    }
}
#define expect_internal_error(call, condition) expect_internal_error_at(__FILE__, __LINE__, call, condition)

// Restores an option at the end of a scope.
template <class OPTION, class VALUE>
struct OPTION_SCOPE
{
    OPTION_SCOPE(OPTION &option, VALUE value) : m_option(option), m_old(option) { option.set_value(value); }
    ~OPTION_SCOPE() { m_option.set_value(m_old); }
    OPTION &m_option;
    VALUE m_old;
};

struct MULTI_THREADED_SCOPE
{
    MULTI_THREADED_SCOPE() { RTM_FLOW_STATE::set_multi_threaded(true); }
    ~MULTI_THREADED_SCOPE() { RTM_FLOW_STATE::set_multi_threaded(false); }
};

} // namespace constraints_test
