// Whether a hold constraint could never be met.
#pragma once

#include <cstdint>

class RTM_CONSTRAINT_GRAPH;

// Whether the hold constraint of weight max_reg - num_reg between these slots could never be met:
// the constraints that hold at every slack target (all live, unrelaxed edges but setup ones:
// floors, ceilings, I/O latencies through the host, other hold constraints...) give a path from
// the source slot's tail to the destination slot's head of weight 0 or less, so adding the
// constraint closes a negative cycle that no slack target breaks, and the search gives up.
// This happens when the destination register feeds back into the hold path (a register in a
// loop through the path's own logic) and the path's other inputs can take no register. Only
// weight -1 is tested, and only paths of edges of weight 0 or less; the walk gives up after max_visits nodes and answers
// false. Reads the graph only: safe while a parallel pass queues constraints.
bool rtm_hold_constraint_is_unsatisfiable(const RTM_CONSTRAINT_GRAPH &graph, int32_t src_slot_id, int32_t dst_slot_id,
                                          int32_t num_reg, int32_t max_reg, uint32_t max_visits = 65536);
