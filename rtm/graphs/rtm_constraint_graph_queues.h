// The constraint graph's per-thread lists of queued constraint records (records queued while the
// engine runs multi-threaded go to the calling thread's list; the sort takes each list as it is).
#pragma once

#include <vector>

#include <tbb/enumerable_thread_specific.h>

#include "graphs/rtm_constraint_graph.h"

struct RTM_CONSTRAINT_GRAPH::THREAD_QUEUES
{
    tbb::enumerable_thread_specific<std::vector<RBF_QUEUED_EDGE_INFO>> lists;
};
