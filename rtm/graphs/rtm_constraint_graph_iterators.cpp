// Edge iterators over the whole constraint graph or one super clock transfer.
#include "graphs/rtm_constraint_graph.h"

// ---------------------------------------------------------------------------------------------
// CONSTRAINT_EDGE_ITERATOR

CONSTRAINT_EDGE_ITERATOR CONSTRAINT_EDGE_ITERATOR::make_whole_graph(const RTM_CONSTRAINT_GRAPH &g, bool at_end)
{
    // Walks plain edge ids from 0 up to the count taken now, so edges added later are not visited.
    // Nothing is filtered in this mode: each id is visited whatever its type.
    CONSTRAINT_EDGE_ITERATOR it;
    it.m_graph = &g;
    it.m_component = RBF_EDGE::ALL_CLOCK_TRANSFERS;
    it.m_end_edge_id = static_cast<int32_t>(g.get_num_edge_ids());
    it.m_edge_id = at_end ? it.m_end_edge_id : 0;
    return it;
}

CONSTRAINT_EDGE_ITERATOR CONSTRAINT_EDGE_ITERATOR::make_for_nodes(const RTM_CONSTRAINT_GRAPH &g, int component,
                                                                  const int32_t *begin, const int32_t *end)
{
    // Only sets the node range. The edge iterators stay unset until first() is called, so the
    // result cannot be dereferenced yet.
    CONSTRAINT_EDGE_ITERATOR it;
    it.m_graph = &g;
    it.m_component = component;
    it.m_node_it = begin;
    it.m_node_end = end;
    return it;
}

CONSTRAINT_EDGE_ITERATOR CONSTRAINT_EDGE_ITERATOR::make_end(const RTM_CONSTRAINT_GRAPH &g, int component,
                                                            const int32_t *end)
{
    // Begin and end of the node range coincide, which operator!= takes as the end position without
    // looking at the edge iterators.
    return make_for_nodes(g, component, end, end);
}

CONSTRAINT_EDGE_ITERATOR CONSTRAINT_EDGE_ITERATOR::begin(const RTM_CONSTRAINT_GRAPH &g, int component)
{
    if (component == RBF_EDGE::ALL_CLOCK_TRANSFERS)
        return make_whole_graph(g, false);
    const std::vector<int32_t> &nodes = g.get_rdg_nodes_of_super_ct(component);
    // The iterator keeps raw pointers into the node list of the super clock transfer, so that list
    // must not be changed or rebuilt during the walk.
    CONSTRAINT_EDGE_ITERATOR it = make_for_nodes(g, component, nodes.data(), nodes.data() + nodes.size());
    it.first();
    return it;
}

CONSTRAINT_EDGE_ITERATOR CONSTRAINT_EDGE_ITERATOR::end(const RTM_CONSTRAINT_GRAPH &g, int component)
{
    if (component == RBF_EDGE::ALL_CLOCK_TRANSFERS)
        return make_whole_graph(g, true);
    const std::vector<int32_t> &nodes = g.get_rdg_nodes_of_super_ct(component);
    return make_end(g, component, nodes.data() + nodes.size());
}

// A node can have fan-out edges that belong to other super clock transfers, so membership is
// tested edge by edge.
bool CONSTRAINT_EDGE_ITERATOR::accept(const RBF_EDGE &e) const { return m_graph->is_edge_in_component(e, m_component); }

// Moves on to the next node that has fan-out edges, passing over nodes without any. On return
// either the edge iterator is at an edge or m_node_it equals m_node_end.
void CONSTRAINT_EDGE_ITERATOR::skip_exhausted_nodes()
{
    RTM_ASSERT(!all_components());
    while (m_node_it != m_node_end && m_rbf_edge_it == m_rbf_edge_it_end) {
        ++m_node_it;
        // The last step may reach the end of the node list, where there is no node id to read.
        if (m_node_it != m_node_end) {
            m_rbf_edge_it = m_graph->src_edges().begin(static_cast<uint32_t>(*m_node_it));
            m_rbf_edge_it_end = m_graph->src_edges().end(static_cast<uint32_t>(*m_node_it));
        }
    }
}

// Loads the first node's fan-out and settles on the first accepted edge. With an empty node list
// it does nothing, and the iterator already equals the end.
void CONSTRAINT_EDGE_ITERATOR::first()
{
    RTM_ASSERT(!all_components());
    if (m_node_it != m_node_end) {
        m_rbf_edge_it = m_graph->src_edges().begin(static_cast<uint32_t>(*m_node_it));
        m_rbf_edge_it_end = m_graph->src_edges().end(static_cast<uint32_t>(*m_node_it));
        next();
    }
}

// Finds the first accepted edge at or after the current position; it does not step off the current
// edge first. That is why first() can call it directly and operator++ has to advance before
// calling it.
void CONSTRAINT_EDGE_ITERATOR::next()
{
    RTM_ASSERT(!all_components());
    for (;;) {
        skip_exhausted_nodes();
        if (m_node_it == m_node_end)
            return;
        RTM_ASSERT(m_rbf_edge_it != m_rbf_edge_it_end);
        const RBF_EDGE *e = m_graph->get_edge(m_rbf_edge_it.get_edge_id());
        RTM_ASSERT(e != nullptr);
        if (accept(*e))
            return;
        // The edge belongs to another component. This step may use up the node's list, which the
        // next round's skip handles.
        ++m_rbf_edge_it;
    }
}

const RBF_EDGE *CONSTRAINT_EDGE_ITERATOR::get_edge() const
{
    // In whole-graph mode the id is looked up directly, so the result is whatever the graph holds
    // for that id, including disabled edges.
    if (all_components())
        return m_graph->get_edge(m_edge_id);
    return m_graph->get_edge(m_rbf_edge_it.get_edge_id());
}

CONSTRAINT_EDGE_ITERATOR &CONSTRAINT_EDGE_ITERATOR::operator++()
{
    if (all_components()) {
        ++m_edge_id;
        return *this;
    }
    ++m_rbf_edge_it;
    next();
    return *this;
}

// Compares positions only, not graphs or components, so both sides must come from the same graph
// and component.
bool CONSTRAINT_EDGE_ITERATOR::operator!=(const CONSTRAINT_EDGE_ITERATOR &o) const
{
    if (all_components() != o.all_components())
        return true;
    if (all_components())
        return m_edge_id != o.m_edge_id;
    // Different nodes settle the matter. For equal nodes the edge position counts only when the
    // node is not the end, because an end iterator never loaded its edge iterators.
    if (m_node_it != o.m_node_it)
        return true;
    return m_node_it != m_node_end && o.m_node_it != o.m_node_end && m_rbf_edge_it != o.m_rbf_edge_it;
}

// ---------------------------------------------------------------------------------------------
// SUPER_CT_CONSTRAINT_EDGE_ITERATOR

SUPER_CT_CONSTRAINT_EDGE_ITERATOR::SUPER_CT_CONSTRAINT_EDGE_ITERATOR(const RTM_CONSTRAINT_GRAPH &g, int super_ct)
{
    m_graph = &g;
    m_component = super_ct;
    // Whole-graph mode needs no search for a first edge, as id 0 is the start; with no edges it
    // equals the end id at once.
    if (super_ct == RBF_EDGE::ALL_CLOCK_TRANSFERS) {
        m_end_edge_id = static_cast<int32_t>(g.get_num_edge_ids());
        m_edge_id = 0;
        return;
    }
    const std::vector<int32_t> &nodes = g.get_rdg_nodes_of_super_ct(super_ct);
    m_node_it = nodes.data();
    m_node_end = nodes.data() + nodes.size();
    first();
}

SUPER_CT_CONSTRAINT_EDGE_ITERATOR SUPER_CT_CONSTRAINT_EDGE_ITERATOR::make_end(const RTM_CONSTRAINT_GRAPH &g,
                                                                              int super_ct)
{
    SUPER_CT_CONSTRAINT_EDGE_ITERATOR it;
    it.m_graph = &g;
    it.m_component = super_ct;
    if (super_ct == RBF_EDGE::ALL_CLOCK_TRANSFERS) {
        it.m_end_edge_id = static_cast<int32_t>(g.get_num_edge_ids());
        it.m_edge_id = it.m_end_edge_id;
        return it;
    }
    const std::vector<int32_t> &nodes = g.get_rdg_nodes_of_super_ct(super_ct);
    // Setting both pointers to the end matches the state in which a finished walk stops.
    it.m_node_it = it.m_node_end = nodes.data() + nodes.size();
    return it;
}

void SUPER_CT_CONSTRAINT_EDGE_ITERATOR::first() { CONSTRAINT_EDGE_ITERATOR::first(); }

void SUPER_CT_CONSTRAINT_EDGE_ITERATOR::next() { CONSTRAINT_EDGE_ITERATOR::next(); }

// ---------------------------------------------------------------------------------------------
// RDG_EDGE_ITERATOR

RDG_EDGE_ITERATOR::RDG_EDGE_ITERATOR(const RTM_CONSTRAINT_GRAPH &g, int component, bool at_end)
    : m_component(component), m_dual_graph(&g.get_dual_graph()), m_graph(&g)
{
    // In whole-graph mode the iterator is a plain pointer into the dual graph's edge array, so
    // that array must not grow during the walk.
    if (component == RBF_EDGE::ALL_CLOCK_TRANSFERS) {
        const auto &edges = m_dual_graph->get_edges();
        m_whole_it = edges.data() + (at_end ? edges.size() : 0);
        return;
    }
    const std::vector<int32_t> &nodes = g.get_rdg_nodes_of_super_ct(component);
    m_node_it = nodes.data() + (at_end ? nodes.size() : 0);
    m_node_end = nodes.data() + nodes.size();
    // An end iterator must not load a range, since there is no node behind its position.
    if (!at_end)
        RDG_EDGE_ITERATOR::first();
}

void RDG_EDGE_ITERATOR::load_node_range()
{
    // The range holds positions in the dual graph's edge-id table, not edge ids; one more lookup
    // leads to the edge.
    const RDG_NODE &node = m_dual_graph->get_node(*m_node_it);
    m_rdg_edge_id_it = node.m_out_begin;
    m_rdg_edge_id_it_end = node.m_out_end;
}

// The caller makes sure that m_node_it is not yet at the end, because the node is advanced before
// it is tested.
void RDG_EDGE_ITERATOR::skip_exhausted_nodes()
{
    RTM_ASSERT(!all_components());
    while (m_rdg_edge_id_it == m_rdg_edge_id_it_end) {
        ++m_node_it;
        if (m_node_it == m_node_end)
            return;
        load_node_range();
    }
}

void RDG_EDGE_ITERATOR::first()
{
    RTM_ASSERT(!all_components());
    if (m_node_it != m_node_end) {
        load_node_range();
        next();
    }
}

// Like its counterpart above, it accepts the current position if it qualifies. An edge counts only
// when both of its nodes are in the super clock transfer, so edges that leave it are passed over.
void RDG_EDGE_ITERATOR::next()
{
    RTM_ASSERT(!all_components());
    for (;;) {
        if (m_node_it == m_node_end)
            return;
        skip_exhausted_nodes();
        // The skip can run off the last node, so the end is tested again before the edge-id table
        // is read.
        if (m_node_it == m_node_end)
            return;
        RTM_ASSERT(m_rdg_edge_id_it != m_rdg_edge_id_it_end);
        const RDG_EDGE_ID edge_id = static_cast<RDG_EDGE_ID>(m_dual_graph->get_edge_ids()[m_rdg_edge_id_it]);
        RTM_ASSERT(m_dual_graph->is_valid_edge_id(edge_id));
        const RDG_EDGE &e = m_dual_graph->get_edges()[static_cast<uint32_t>(edge_id)];
        if (m_graph->is_rdg_node_in_super_ct(e.m_src_id, m_component) &&
            m_graph->is_rdg_node_in_super_ct(e.m_dst_id, m_component))
            return;
        ++m_rdg_edge_id_it;
    }
}

const RDG_EDGE &RDG_EDGE_ITERATOR::operator*() const
{
    if (all_components())
        return *m_whole_it;
    return m_dual_graph->get_edges()[m_dual_graph->get_edge_ids()[m_rdg_edge_id_it]];
}

RDG_EDGE_ITERATOR &RDG_EDGE_ITERATOR::operator++()
{
    if (all_components()) {
        ++m_whole_it;
        return *this;
    }
    ++m_rdg_edge_id_it;
    next();
    return *this;
}

// Follows the same rule as the constraint iterator: at the end node the edge positions are
// ignored, since an end iterator has none.
bool RDG_EDGE_ITERATOR::operator!=(const RDG_EDGE_ITERATOR &o) const
{
    if (all_components() != o.all_components())
        return true;
    if (all_components())
        return m_whole_it != o.m_whole_it;
    if (m_node_it != o.m_node_it)
        return true;
    return m_node_it != m_node_end && o.m_node_it != o.m_node_end && m_rdg_edge_id_it != o.m_rdg_edge_id_it;
}

SUPER_CT_RDG_EDGE_ITERATOR::SUPER_CT_RDG_EDGE_ITERATOR(const RTM_CONSTRAINT_GRAPH &g, int super_ct, bool at_end)
    : RDG_EDGE_ITERATOR(g, super_ct, at_end)
{
}

void SUPER_CT_RDG_EDGE_ITERATOR::first() { RDG_EDGE_ITERATOR::first(); }

void SUPER_CT_RDG_EDGE_ITERATOR::next() { RDG_EDGE_ITERATOR::next(); }

SUPER_CT_RDG_EDGE_RANGE make_super_ct_rdg_edge_range(const RTM_CONSTRAINT_GRAPH &g, int super_ct)
{
    return SUPER_CT_RDG_EDGE_RANGE{SUPER_CT_RDG_EDGE_ITERATOR(g, super_ct), SUPER_CT_RDG_EDGE_ITERATOR::make_end(g, super_ct)};
}
