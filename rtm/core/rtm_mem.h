// The engine's process-wide memory figure: RTM_MEM::peak, the largest process virtual-memory use
// seen (bytes). The engine object sets it when it is constructed and raises it between phases; the
// flow retimers raise it from parallel workers, so it is an atomic that only ever grows.
#pragma once

#include <atomic>
#include <cstdint>

struct RTM_MEM
{
    static std::atomic<uint64_t> peak;
    // Raises peak to value when value is larger (safe from several threads at once).
    static void raise_peak(uint64_t value);
    // Raises peak to the process's current virtual-memory use.
    static void record_current();
};
