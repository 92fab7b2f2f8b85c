// RTM_MEM: the engine's peak memory figure (see rtm_mem.h).
#include "core/rtm_mem.h"

#include "host/support/gen/mem_info.h"

std::atomic<uint64_t> RTM_MEM::peak{0};

void RTM_MEM::raise_peak(uint64_t value)
{
    uint64_t seen = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once another thread has stored a peak at
    // least as large as value.
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

void RTM_MEM::record_current() { raise_peak(mem_info_get_process_current_virtual_used()); }
