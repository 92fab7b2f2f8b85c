// Process memory figures of the host's memory-tracking library, in bytes, read from /proc.
// Both are 0 when /proc cannot be read.
#pragma once

#include <cstdint>

// Virtual memory the process uses now.
std::uint64_t mem_info_get_process_current_virtual_used();
// Highest virtual memory the process has used.
std::uint64_t mem_info_get_process_peak_virtual_used();
