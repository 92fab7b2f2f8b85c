// The retime loop's scans of every constraint edge, on the threads: the edge ids in blocks, so that
// a scan keeps one result per block and joins them in block order, as one walk in id order would.
#pragma once

#include <algorithm>
#include <cstdint>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

inline constexpr uint32_t RTM_EDGE_SCAN_BLOCK = 16384;

// The number of blocks of n edge ids.
inline uint32_t rtm_edge_scan_blocks(uint32_t n) { return (n + RTM_EDGE_SCAN_BLOCK - 1) / RTM_EDGE_SCAN_BLOCK; }

// f(block, first id, end id) for every block of n edge ids, on the threads.
template <class F> void rtm_for_edge_scan_blocks(uint32_t n, F &&f)
{
    tbb::parallel_for(tbb::blocked_range<uint32_t>(0, rtm_edge_scan_blocks(n), 1),
                      [&](const tbb::blocked_range<uint32_t> &r) {
                          for (uint32_t b = r.begin(); b != r.end(); ++b)
                              f(b, b * RTM_EDGE_SCAN_BLOCK, std::min(n, (b + 1) * RTM_EDGE_SCAN_BLOCK));
                      });
}
