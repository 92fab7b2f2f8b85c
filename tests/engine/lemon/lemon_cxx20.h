// Lets LEMON's CostScaling (the oracle) compile as C++20: its internal Bellman-Ford keeps a map of
// arcs over a static graph, whose default map type calls allocator members that C++20 removed.
// Such maps use LEMON's vector-based map instead. Include before any LEMON header.
#pragma once

#include <lemon/bits/default_map.h>
#include <lemon/static_graph.h>

namespace lemon {

template <typename GR, typename ITEM>
struct DefaultMapSelector<GR, ITEM, StaticDigraphBase::Arc>
{
    typedef VectorMap<GR, ITEM, StaticDigraphBase::Arc> Map;
};

template <typename GR, typename ITEM>
struct DefaultMapSelector<GR, ITEM, StaticDigraphBase::Node>
{
    typedef VectorMap<GR, ITEM, StaticDigraphBase::Node> Map;
};

} // namespace lemon
