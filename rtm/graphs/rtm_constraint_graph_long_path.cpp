// Broken long paths of Fast Forward (see rtm_constraint_graph_long_path.h).
#include "graphs/rtm_constraint_graph_long_path.h"

#include "core/rtm_assert.h"
#include "graphs/rtm_rbf_edge.h"

// Keeps a copy of the path at the next index. A path without a broken edge is still stored, but
// has_broken_edge cannot find it.
void RTM_LONG_PATH_INFO::add_path(const RTM_LONG_PATH &path)
{
    if (path.m_broken_edge != nullptr)
        m_broken_edge_ids.insert(static_cast<uint32_t>(path.m_broken_edge->get_id()));
    m_paths.push_back(path);
    for (int32_t e : path.m_rdg_edge_ids)
        m_rdg_edge_use_count[static_cast<uint32_t>(e)] += 1;
}

const RTM_LONG_PATH &RTM_LONG_PATH_INFO::get_path(int index) const
{
    RTM_ASSERT(index >= 0 && index < static_cast<int>(m_paths.size()));
    return m_paths[static_cast<size_t>(index)];
}

int32_t RTM_LONG_PATH_INFO::get_rdg_edge_use_count(uint32_t rdg_edge_id) const
{
    // Looks the edge up with find, so asking about an edge without an entry gives 0 and adds
    // nothing to the table.
    auto it = m_rdg_edge_use_count.find(rdg_edge_id);
    return it == m_rdg_edge_use_count.end() ? 0 : it->second;
}
