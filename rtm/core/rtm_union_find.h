// Union-find over element ids (not necessarily dense), kept in an ordered map: union by rank with
// full path compression, set sizes at the roots, a debug listing of the sets and a size
// histogram. Not thread-safe; each user owns its instance. Used by the disjoint retiming regions,
// the clock-transfer grouping and the common timing analysis.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class RTM_UNION_FIND
{
public:
    explicit RTM_UNION_FIND(const std::vector<uint32_t> &ids);
    explicit RTM_UNION_FIND(uint32_t count);

    // Root of the id's set. An id never added throws std::out_of_range.
    uint32_t find(uint32_t id);
    // Joins the two sets; on equal ranks the first argument's root stays the root.
    uint32_t unite(uint32_t a, uint32_t b);
    uint32_t get_set_size(uint32_t id);
    // Writes "%d --> %d" (element, root) for every element in a set of more than one element.
    void print_sets();
    size_t size() const { return m_nodes.size(); }

private:
    friend void dump_hist(RTM_UNION_FIND &uf);
    struct NODE
    {
        uint32_t parent;
        uint32_t rank;
        uint32_t size;
    };
    std::map<uint32_t, NODE> m_nodes;
};

// Writes "dump_hist:" and one line "Size %8d-%8d : %u" per power-of-ten bucket of set sizes.
void dump_hist(RTM_UNION_FIND &uf);
