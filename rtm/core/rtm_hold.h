// The run statistics: one process-wide table of named event counters and measured values that
// the engine's passes update while a retiming runs (dual-graph sizes, solver calls, register
// moves, don't-touch counts, hold and legality checks, run times). The flow state zeroes it at
// every initialisation; it keeps growing across the iterations and runs of one flow state. It is
// reported as a block in the debug log and as the "Internal Retiming Statistics" report table.
// Counters are atomic and may be counted from any thread; values are written on the calling
// thread. The names and their order are in core/rtm_stats.def.
#pragma once

#include <atomic>
#include <cstdint>

class RDB_FOLDER_OBJECT;
class RTM_REPORT;

enum RTM_STAT_COUNTER : int
{
#define RTM_STAT_COUNTER_DEF(id, text) id,
#include "core/rtm_stats.def"
    RTM_STAT_NUM_COUNTERS
};

enum RTM_STAT_VALUE : int
{
#define RTM_STAT_VALUE_DEF(id, text) id,
#include "core/rtm_stats.def"
    RTM_STAT_NUM_VALUES
};

extern std::atomic<uint64_t> s_rtm_stat_counters[RTM_STAT_NUM_COUNTERS];
extern float s_rtm_stat_values[RTM_STAT_NUM_VALUES];

// Adds to a counter (atomic; any thread).
inline void rtm_stat_add(RTM_STAT_COUNTER counter, uint64_t amount = 1)
{
    s_rtm_stat_counters[counter].fetch_add(amount, std::memory_order_relaxed);
}
// Stores a count into a counter (for counters that record a size rather than events).
inline void rtm_stat_set(RTM_STAT_COUNTER counter, uint64_t value)
{
    s_rtm_stat_counters[counter].store(value, std::memory_order_relaxed);
}
inline uint64_t rtm_stat_get(RTM_STAT_COUNTER counter)
{
    return s_rtm_stat_counters[counter].load(std::memory_order_relaxed);
}

// The report names of a counter and of a value.
const char *rtm_stat_counter_name(RTM_STAT_COUNTER counter);
const char *rtm_stat_value_name(RTM_STAT_VALUE value);

// Zeroes every counter and value.
void reset_rtm_statistics();
// Writes the block "RTM statistics report [" ... "] RTM statistics report" to the debug log.
void print_rtm_statistics_report();
// Writes the block to the debug log and adds the "Internal Retiming Statistics" table (header
// "Statistic", "Value", then one row per counter and per value) to the folder.
void rtm_report_statistics(RTM_REPORT *report, RDB_FOLDER_OBJECT *folder);

