// The run statistics table and its reports.
#include "core/rtm_hold.h"

#include <string>

#include "h/rdb_table_sys.h"
#include "host/support/gen/stl_sprintf.h"
#include "host/store/rdb/rdb_object.h"
#include "core/rtm_assert.h"
#include "core/rtm_dbg.h"
#include "core/rtm_instruction_counter.h"
#include "reports/rtm_report.h"

std::atomic<uint64_t> s_rtm_stat_counters[RTM_STAT_NUM_COUNTERS];
float s_rtm_stat_values[RTM_STAT_NUM_VALUES];

namespace {

// Expanded from the same list as the enum in the header, so entry i is the name of counter i, and
// a counter added to the list gets its name here too.
const char *const s_rtm_stat_counter_names[RTM_STAT_NUM_COUNTERS] = {
#define RTM_STAT_COUNTER_DEF(id, text) text,
#include "core/rtm_stats.def"
};

const char *const s_rtm_stat_value_names[RTM_STAT_NUM_VALUES] = {
#define RTM_STAT_VALUE_DEF(id, text) text,
#include "core/rtm_stats.def"
};

const char *const RTM_STAT_TABLE_TITLE = "Internal Retiming Statistics";

// Prints the block; with a table, also adds one row per counter and per value.
void print_statistics(RDB_TABLE_OBJECT *table)
{
    rtm_dbg_print("RTM statistics report [");
    for (int i = 0; i < RTM_STAT_NUM_COUNTERS; ++i) {
        // Counters are loaded one at a time, so a report made while workers still count is not a
        // snapshot of one moment. The cast matches the value to %lld.
        const long long value = static_cast<long long>(rtm_stat_get(static_cast<RTM_STAT_COUNTER>(i)));
        rtm_dbg_print("%s = %lld", s_rtm_stat_counter_names[i], value);
        if (table)
            rdb_table_add_row2(table, s_rtm_stat_counter_names[i], stl_sprintf("%lld", value), RDB_ROW_END);
    }
    for (int i = 0; i < RTM_STAT_NUM_VALUES; ++i) {
        const double value = s_rtm_stat_values[i];
        // A machine that cannot count instructions has no figure to give: it says so.
        std::string text = stl_sprintf("%f", value);
        // Only this value's text is replaced, in both the log and the table; its row stays, so the
        // number of rows does not depend on the machine.
        if (i == rtm_stat_total_giga_instructions && !RTM_INSTRUCTION_COUNTER::available())
            text = "n/a (" + RTM_INSTRUCTION_COUNTER::unavailable_reason() + ")";
        rtm_dbg_print("%s = %s", s_rtm_stat_value_names[i], text.c_str());
        if (table)
            rdb_table_add_row2(table, s_rtm_stat_value_names[i], text, RDB_ROW_END);
    }
    rtm_dbg_print("] RTM statistics report");
}

} // namespace

const char *rtm_stat_counter_name(RTM_STAT_COUNTER counter)
{
    // The count itself is refused as well, since it would index one past the last name.
    RTM_ASSERT(counter >= 0 && counter < RTM_STAT_NUM_COUNTERS);
    return s_rtm_stat_counter_names[counter];
}

const char *rtm_stat_value_name(RTM_STAT_VALUE value)
{
    RTM_ASSERT(value >= 0 && value < RTM_STAT_NUM_VALUES);
    return s_rtm_stat_value_names[value];
}

void reset_rtm_statistics()
{
    // Each counter is cleared on its own, and the values are plain floats. Reset before workers
    // start: an addition made meanwhile may be kept or lost, and a value written at the same time
    // is a data race.
    for (auto &counter : s_rtm_stat_counters)
        counter.store(0, std::memory_order_relaxed);
    for (float &value : s_rtm_stat_values)
        value = 0.0f;
}

void print_rtm_statistics_report() { print_statistics(nullptr); }

void rtm_report_statistics(RTM_REPORT *report, RDB_FOLDER_OBJECT *folder)
{
    RTM_ASSERT(report != nullptr);
    RTM_ASSERT(folder != nullptr);
    RDB_TABLE_OBJECT *table = rdb_create_rdb_tcl_table(RTM_STAT_TABLE_TITLE);
    // The header row goes in before print_statistics, which only adds data rows.
    rdb_table_add_row2(table, "Statistic", "Value", RDB_ROW_END);
    print_statistics(table);
    report->add_object_to_folder(folder, table);
}
