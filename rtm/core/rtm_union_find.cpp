// Union-find over element ids.
#include "core/rtm_union_find.h"

#include <cmath>
#include <unordered_map>

#include "core/rtm_dbg.h"

// A repeated id just resets its node to the same single-element set, so size() counts distinct
// ids.
RTM_UNION_FIND::RTM_UNION_FIND(const std::vector<uint32_t> &ids)
{
    for (uint32_t id : ids)
        m_nodes[id] = {id, 0, 1};
}

RTM_UNION_FIND::RTM_UNION_FIND(uint32_t count)
{
    // Ids arrive in ascending order, so the end hint is right and insertion needs no search.
    for (uint32_t id = 0; id < count; ++id)
        m_nodes.emplace_hint(m_nodes.end(), id, NODE{id, 0, 1});
}

// Rewrites parents on the way back, so even a look-up modifies the structure. Union by rank keeps
// the recursion shallow.
uint32_t RTM_UNION_FIND::find(uint32_t id)
{
    NODE &n = m_nodes.at(id);
    if (n.parent != id)
        n.parent = find(n.parent);
    return n.parent;
}

uint32_t RTM_UNION_FIND::unite(uint32_t a, uint32_t b)
{
    const uint32_t ra = find(a), rb = find(b);
    if (ra == rb)
        return ra;
    NODE &na = m_nodes.at(ra), &nb = m_nodes.at(rb);
    if (na.rank < nb.rank) {
        na.parent = rb;
        // Sizes are kept up to date at roots alone; the absorbed root's size goes stale, so read
        // sizes through get_set_size.
        nb.size += na.size;
        return rb;
    }
    if (nb.rank == na.rank)
        ++na.rank;
    nb.parent = ra;
    na.size += nb.size;
    return ra;
}

uint32_t RTM_UNION_FIND::get_set_size(uint32_t id) { return m_nodes.at(find(id)).size; }

void RTM_UNION_FIND::print_sets()
{
    for (auto &[id, node] : m_nodes) {
        if (get_set_size(id) == 1)
            continue;
        // find changes parents but inserts nothing, so the iteration stays valid.
        rtm_dbg_print("%d --> %d", static_cast<int>(id), static_cast<int>(find(id)));
    }
}

void dump_hist(RTM_UNION_FIND &uf)
{
    rtm_dbg_print("dump_hist:");
    std::unordered_map<uint32_t, uint32_t> per_root;
    std::vector<uint32_t> roots;
    for (auto &[id, node] : uf.m_nodes) {
        uint32_t r = uf.find(id);
        if (per_root[r]++ == 0)
            roots.push_back(r);
    }
    std::vector<unsigned> buckets;
    for (uint32_t r : roots) {
        // A counted set has at least one element, so the logarithm is defined. Size 37 gives 1.57
        // and lands in bucket 1, printed as 10 to 99.
        size_t k = static_cast<size_t>(std::floor(std::log10(static_cast<double>(per_root[r]))));
        if (k >= buckets.size())
            buckets.resize(k + 1, 0);
        ++buckets[k];
    }
    long long lo = 1;
    for (size_t k = 0; k < buckets.size(); ++k, lo *= 10)
        rtm_dbg_print("Size %8lld-%8lld : %u", lo, lo * 10 - 1, buckets[k]);
}
