// A retiming solution: one retiming value r per dual-graph node (the host node's is the
// reference). After retiming the dual-graph edge u -> v holds count + r(u) - r(v) registers. Filled
// by the Bellman-Ford solver and the flow retimers, kept cumulatively by the flow, applied by
// resolution, written to and read from the "solution" file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphs/rtm_dual_graph.h"

class RTM_RETIMING_SOLUTION
{
public:
    explicit RTM_RETIMING_SOLUTION(const RTM_DUAL_GRAPH &dual_graph);
    // A solution of n nodes with the given host node (node spaces of one super clock transfer).
    RTM_RETIMING_SOLUTION(RDG_NODE_ID host_node_id, size_t n);

    size_t get_size() const { return m_r.size(); }
    int32_t &operator[](size_t i) { return m_r[i]; }
    int32_t operator[](size_t i) const { return m_r[i]; }
    RDG_NODE_ID get_host_node_id() const { return m_host_node_id; }
    void set_host_node_id(RDG_NODE_ID id) { m_host_node_id = id; }

    void add(const RTM_RETIMING_SOLUTION &other_solution);
    void subtract(const RTM_RETIMING_SOLUTION &other_solution);
    void copy_from(const RTM_RETIMING_SOLUTION &other_solution);
    // A listed node id outside the solution is an internal error.
    void copy_nodes_from(const RTM_RETIMING_SOLUTION &other_solution, const std::vector<uint32_t> &nodes);
    void negate();
    void halve();
    void normalize();
    void clear();
    bool is_zero() const;

    int32_t sum_abs() const;
    int32_t sum_abs_of_nodes(const std::vector<uint32_t> &nodes) const;
    void get_statistics(int32_t &max_abs, float &mean_abs, float &mean_abs_moved, int32_t &sum_abs) const;
    void get_statistics_of_nodes(int32_t &max_abs, float &mean_abs, float &mean_abs_moved, int32_t &sum_abs,
                                 const std::vector<uint32_t> &nodes) const;

    void print(const char *prefix) const;
    void print_to_file(const char *filename, const char *prefix) const;
    // Writes the solution file; a failed write posts an error, leaves any earlier file as it was
    // and returns false.
    bool write_to_file(const char *filename) const;
    // Replaces every value from a solution file. The whole file is checked first: a file that
    // cannot be read, a line that is not a 32-bit decimal number, or a line count other than the
    // node count posts an error and leaves the solution unchanged (result false).
    bool read_from_file(const char *filename);

    RDG_NODE_ID m_host_node_id;
    std::vector<int32_t> m_r;

private:
    std::vector<std::string> listing_lines(const char *prefix) const;
};
