// Run statistics: exact totals when counted from many threads, reset, the debug-log block and the
// "Internal Retiming Statistics" report table, with the names and order users' scripts read; the
// report-table row operation and its errors; counters kept by the clock-transfer registry; the
// instruction counter.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "h/rdb_table_sys.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/store/rdb/rdb_object.h"
#include "graphs/rtm_constraint_graph.h"
#include "graphs/rtm_dual_graph.h"
#include "graphs/rtm_domain_mgr.h"
#include "core/rtm_hold.h"
#include "core/rtm_instruction_counter.h"
#include "reports/rtm_report.h"
#include "tests/support/debug_log.h"
#include "tests/support/test_support.h"

namespace {

// The counter names in report order, as users' scripts know them.
const char *const COUNTER_NAMES[] = {
    "Number of iterations",
    "Number of BF clock transfers",
    "Number of all-clock-transfer BF calls",
    "Number of single-clock-transfer BF calls",
    "Number of BF iterations",
    "Number of dual graph edges",
    "Number of dual graph nodes",
    "Number of dual graph nodes that failed EA",
    "Number of register moves",
    "Number of backward register moves attempted",
    "Number of failed register moves due to initial condition",
    "Number of failed register moves due to backward reconvergent",
    "Number of failed register moves due to incompatibility",
    "Number of failed register moves due to unsupported high power-ups on ALM FFs",
    "Number of failed register moves due to power-up unknown buried slots",
    "Number of cumulative register moves",
    "Number of clock pairs with new timing paths",
    "Number of dont_touch nodes",
    "Number of dont_touch useless nodes",
    "Number of traversed subdomains",
    "Number of negative cycles found",
    "Number of BF edges checked",
    "Number of constraints in the constraint graph",
    "Number of locations disabled due to clock overuse",
    "Number of dont_touch nodes to prevent self clock transfers",
    "Number of cut edges extended for variable latency by zero",
    "Number of cut edges extended for variable latency by one",
    "Number of cut edges extended for variable latency by two",
    "Number of cut edges extended for variable latency by three",
    "Number of cut edges extended for variable latency by four or more",
    "Number of cut edges extended for variable latency already used",
    "Number of sclr/ena slots that can't be used because only one retimable",
    "Number of sclr/ena slots that must be retimed together",
    "Number of dynamic hold constraint calls made",
    "Number of dynamic hold constraint call failures",
    "Number of dynamic hold constraints added",
    "Number of dynamic duplicate hold constraints skipped",
    "Number of dynamic hold clock conflict",
    "Number of dynamic hold setup slack too small",
    "Number of dynamic hold should already be fixed",
    "Number of dynamic hold fixed",
    "Number of setup constraints updated by setup constraints",
    "Number of setup constraints updated by heuristic constraints",
    "Number of heuristic constraints updated by setup constraints",
    "Number of heuristic constraints updated by heuristic constraints",
    "Number of setup constraints not updated by setup constraints",
    "Number of setup constraints not updated by heuristic constraints",
    "Number of heuristic constraints not updated by setup constraints",
    "Number of heuristic constraints not updated by heuristic constraints",
    "Number of heuristic constraints looser than setup constraints",
    "Number of heuristic constraints tighter than setup constraints",
    "Number of failing heuristic constraints that appear on final critical chains",
    "Number of clock legality calls",
    "Number of clock legality call failures",
    "Number of power-up legality calls",
    "Number of power-up legality call failures",
    "Number of ALM registers with power-up CARE",
    "Maximum number of forward register moves over a dual graph node",
    "Maximum number of backward register moves over a dual graph node",
};
// The position of a name is its RTM_STAT_VALUE enumerator: NamesInReportOrder checks this pairing,
// and shown() relies on it when it compares an index with rtm_stat_total_giga_instructions.
// Reordering this list without the enum breaks both.
const char *const VALUE_NAMES[] = {
    "Fraction of relaxed nodes in BF",
    "RTM report generation time (seconds)",
    "Average retiming depth",
    "Total retimer cpu time",
    "Total retimer wall-clock time",
    "Total retimer giga instructions",
};
// The sizes come back as plain literals further down: vectors of 59 and 6 texts, value rows
// starting at 60, and 66 table rows. A new statistic therefore means changing those numbers as
// well as these lists.
static_assert(std::size(COUNTER_NAMES) == 59 && std::size(VALUE_NAMES) == 6);

// Each case runs in its own process; the log is written to a fresh scratch folder.
class RunStats : public ::testing::Test
{
protected:
    // The reset gives each case zero counters and values to start from, so the cases can compare
    // absolute totals instead of differences.
    void SetUp() override
    {
        vexel_test::open_debug_log();
        reset_rtm_statistics();
    }
    static std::string log_text() { return vexel_test::debug_log_text(); }
    // A value's text as reported: the instruction figure says it is not available where the
    // machine cannot count instructions.
    static std::string shown(size_t value, const std::string &text)
    {
        // Only the instruction figure depends on the machine. The other five values return the
        // given text unchanged, so callers can pass "12.500000" everywhere and leave the
        // substitution to this helper.
        if (value != rtm_stat_total_giga_instructions || RTM_INSTRUCTION_COUNTER::available())
            return text;
        return "n/a (" + RTM_INSTRUCTION_COUNTER::unavailable_reason() + ")";
    }
    // The block as the report prints it for the given counter and value texts.
    static std::string expected_block(const std::vector<std::string> &counters, const std::vector<std::string> &values)
    {
        // Callers must pass at least 59 counter texts and 6 value texts, because both loops are
        // bounded by the name lists and index the vectors unchecked. The values go through shown()
        // here, so callers pass the plain number even for the instruction figure.
        std::string s = "RTM statistics report [\n";
        for (size_t i = 0; i < std::size(COUNTER_NAMES); ++i)
            s += std::string(COUNTER_NAMES[i]) + " = " + counters[i] + "\n";
        for (size_t i = 0; i < std::size(VALUE_NAMES); ++i)
            s += std::string(VALUE_NAMES[i]) + " = " + shown(i, values[i]) + "\n";
        return s + "] RTM statistics report\n";
    }
};

} // namespace

TEST_F(RunStats, NamesInReportOrder)
{
    // These two are fatal assertions because the loops below index the name arrays up to the
    // enum's counts; a larger enum would read past the end of an array.
    ASSERT_EQ(RTM_STAT_NUM_COUNTERS, 59);
    ASSERT_EQ(RTM_STAT_NUM_VALUES, 6);
    for (int i = 0; i < RTM_STAT_NUM_COUNTERS; ++i)
        EXPECT_STREQ(rtm_stat_counter_name(static_cast<RTM_STAT_COUNTER>(i)), COUNTER_NAMES[i]) << i;
    for (int i = 0; i < RTM_STAT_NUM_VALUES; ++i)
        EXPECT_STREQ(rtm_stat_value_name(static_cast<RTM_STAT_VALUE>(i)), VALUE_NAMES[i]) << i;
    EXPECT_STREQ(rtm_stat_counter_name(rtm_stat_failed_ea_nodes), "Number of dual graph nodes that failed EA");
    // The count enumerator is one past the last real counter, so it is the smallest index that
    // must be refused.
    EXPECT_THROW(rtm_stat_counter_name(RTM_STAT_NUM_COUNTERS), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST_F(RunStats, CountingFromEightThreadsIsExact)
{
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 200000;
    std::vector<std::thread> threads;
    // The thread number is captured by value, since the loop goes on changing t while the threads
    // already started are running. Thread t adds t + 1 to the register moves, so the threads
    // contribute different amounts.
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < ROUNDS; ++i) {
                rtm_stat_add(rtm_stat_iterations);
                rtm_stat_add(rtm_stat_register_moves, static_cast<uint64_t>(t + 1));
                // Every counter gets counted, each from all threads.
                rtm_stat_add(static_cast<RTM_STAT_COUNTER>(i % RTM_STAT_NUM_COUNTERS));
            }
        });
    // The counters are read only after the joins. Before that, some additions could still be
    // outstanding and the exact comparison would fail.
    for (auto &th : threads)
        th.join();

    std::vector<uint64_t> expected(RTM_STAT_NUM_COUNTERS, 0);
    // This replays the round-robin additions on one thread. 200000 is 59 * 3389 + 49, so counters
    // 0 to 48 are hit 3390 times per thread, 27120 in total, and the others 3389 times, 27112 in
    // total.
    for (int i = 0; i < ROUNDS; ++i)
        expected[i % RTM_STAT_NUM_COUNTERS] += THREADS;
    // The dedicated additions come on top of the round-robin share: 8 * 200000 = 1600000
    // iterations. Widening to 64 bits before multiplying keeps the product clear of int overflow
    // if the constants grow.
    expected[rtm_stat_iterations] += uint64_t(THREADS) * ROUNDS;
    // The threads add 1 to 8 per round, which sums to 8 * 9 / 2 = 36, so the moves gain 36 *
    // 200000 = 7200000.
    expected[rtm_stat_register_moves] += uint64_t(ROUNDS) * (THREADS * (THREADS + 1) / 2);
    for (int c = 0; c < RTM_STAT_NUM_COUNTERS; ++c)
        EXPECT_EQ(rtm_stat_get(static_cast<RTM_STAT_COUNTER>(c)), expected[c]) << COUNTER_NAMES[c];

    reset_rtm_statistics();
    for (int c = 0; c < RTM_STAT_NUM_COUNTERS; ++c)
        EXPECT_EQ(rtm_stat_get(static_cast<RTM_STAT_COUNTER>(c)), 0u) << COUNTER_NAMES[c];
}

TEST_F(RunStats, BlockAfterResetAndPrintedTwice)
{
    // One counter and one value are made nonzero first, so the zero block below shows that the
    // reset clears both kinds.
    rtm_stat_add(rtm_stat_negative_cycles, 5);
    s_rtm_stat_values[rtm_stat_average_retiming_depth] = 2.5f;
    reset_rtm_statistics();
    print_rtm_statistics_report();
    const std::string zero_block = expected_block(std::vector<std::string>(59, "0"), std::vector<std::string>(6, "0.000000"));
    EXPECT_EQ(log_text(), zero_block);

    // Nothing ran in between: the second block repeats the first.
    rtm_stat_set(rtm_stat_constraints, 12);
    // Printing must leave the statistics as they are. If the first call cleared or changed
    // something, the second block would differ from it.
    print_rtm_statistics_report();
    print_rtm_statistics_report();
    std::vector<std::string> counters(59, "0");
    counters[rtm_stat_constraints] = "12";
    const std::string block = expected_block(counters, std::vector<std::string>(6, "0.000000"));
    // The log accumulates over the case, so the zero block printed earlier still stands in front
    // of the two new ones.
    EXPECT_EQ(log_text(), zero_block + block + block);
}

TEST_F(RunStats, ReportTableAndBlock)
{
    rtm_stat_add(rtm_stat_iterations, 3);
    // The value is 2 to the power 32, printed as 4294967296. A counter or a formatting step cut to
    // 32 bits would show 0 instead.
    rtm_stat_add(rtm_stat_max_backward_moves_per_node, 0x100000000ull); // past 32 bits
    rtm_stat_add(rtm_stat_dont_touch_useless_nodes);
    // 1.25 and 12.5 are exact in binary floating point, so their six-decimal texts carry no
    // rounding error.
    s_rtm_stat_values[rtm_stat_report_generation_time] = 1.25f;
    s_rtm_stat_values[rtm_stat_total_giga_instructions] = 12.5f;

    RTM_REPORT report;
    RDB_FOLDER_OBJECT folder("Retime Stage");
    // One call produces both outputs: the block in the debug log and a table added to the folder.
    // Both are checked against the same expected texts.
    rtm_report_statistics(&report, &folder);

    std::vector<std::string> counters(59, "0");
    counters[rtm_stat_iterations] = "3";
    counters[rtm_stat_max_backward_moves_per_node] = "4294967296";
    counters[rtm_stat_dont_touch_useless_nodes] = "1";
    std::vector<std::string> values(6, "0.000000");
    values[rtm_stat_report_generation_time] = "1.250000";
    values[rtm_stat_total_giga_instructions] = "12.500000";
    EXPECT_EQ(log_text(), expected_block(counters, values));

    ASSERT_EQ(folder.size(), 1u);
    auto *table = dynamic_cast<RDB_TABLE_OBJECT *>(folder.get_object(0));
    // A fatal check, because the pointer is null if the folder's object is of another type and the
    // lines below dereference it.
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->get_name(), "Internal Retiming Statistics");
    ASSERT_EQ(table->get_number_of_rows(), 66u); // header and 65 rows
    EXPECT_EQ(table->get_number_of_columns(), 2u);
    EXPECT_EQ(table->get_cell_text(0, 0), "Statistic");
    EXPECT_EQ(table->get_cell_text(0, 1), "Value");
    // Row 0 is the header, so counter i stands in row 1 + i, which fills rows 1 to 59.
    for (size_t i = 0; i < 59; ++i) {
        EXPECT_EQ(table->get_cell_text(1 + i, 0), COUNTER_NAMES[i]);
        EXPECT_EQ(table->get_cell_text(1 + i, 1), counters[i]) << COUNTER_NAMES[i];
    }
    for (size_t i = 0; i < 6; ++i) {
        // The values follow straight after the counters: 1 + 59 = 60 is the first value row and 65
        // the last.
        EXPECT_EQ(table->get_cell_text(60 + i, 0), VALUE_NAMES[i]);
        EXPECT_EQ(table->get_cell_text(60 + i, 1), shown(i, values[i])) << VALUE_NAMES[i];
    }

    // A missing folder is an internal error, not a request to write the log block alone.
    EXPECT_THROW(rtm_report_statistics(&report, nullptr), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST_F(RunStats, NewClockTransfersAreCounted)
{
    RTM_DOMAIN_MGR domains;
    bool found = false;
    // The pairs (0, 1) and (-1, 0) are both new, so each adds one to the counter; -1 is accepted
    // as a clock number here.
    domains.get_or_add_clock_transfer(0, 1, found);
    domains.get_or_add_clock_transfer(-1, 0, found);
    domains.get_or_add_clock_transfer(0, 1, found); // known: not counted again
    // The flag is overwritten by each call, so this checks the last one, the repeated pair.
    EXPECT_TRUE(found);
    EXPECT_EQ(rtm_stat_get(rtm_stat_bf_clock_transfers), 2u);
}

TEST_F(RunStats, ConstraintGraphRecordsItsSize)
{
    RTM_DUAL_GRAPH dg(1);
    // The nodes have no edges of their own. They are there so that the constraints below, which
    // use node numbers up to 3, have nodes to refer to.
    for (int i = 0; i < 4; ++i) {
        std::vector<RDG_EDGE_ID> in, out;
        dg.add_node(in, out);
    }
    RTM_CONSTRAINT_GRAPH cg(dg);
    // Both insertions must succeed, otherwise the expected count of 2 would not hold.
    ASSERT_TRUE(cg.add_non_timing_edge(1, 2, 3, RBF_EDGE::BASIC, -1, -1));
    ASSERT_TRUE(cg.add_non_timing_edge(2, 3, 1, RBF_EDGE::BASIC, -1, -1));
    // Comparing with the graph ties the statistic to the real size, and the literal below catches
    // the case where both are wrong in the same way.
    EXPECT_EQ(rtm_stat_get(rtm_stat_constraints), cg.get_num_edges());
    EXPECT_EQ(rtm_stat_get(rtm_stat_constraints), 2u);
}

// The row operation of the report tables.
TEST(ReportTableRows, HeaderSetsWidthAndCellsKeepTheirText)
{
    std::unique_ptr<RDB_TABLE_OBJECT> table(rdb_create_rdb_tcl_table("T"));
    const std::string value = "v";
    // The end of a row is recognised by the marker's address, not by its characters. Copying it
    // into a string gives the same text at a different address, so it must come out as a cell
    // reading "RDB_ROW_END".
    const std::string end_text = RDB_ROW_END; // same text, another pointer: an ordinary cell
    // The first row fixes the width at three. The empty string before the marker counts as a cell
    // and does not end the row.
    rdb_table_add_row(table.get(), "a", std::string("b"), "", RDB_ROW_END);
    // Arguments behind the marker are ignored: this call gives three cells, and "after the end"
    // does not become a fourth.
    rdb_table_add_row(table.get(), end_text.c_str(), value, std::string(), RDB_ROW_END, "after the end");
    // This variant is called without a marker here, so the end of the argument list ends the row.
    rdb_table_add_row2(table.get(), std::string("x"), "y", "z");
    ASSERT_EQ(table->get_number_of_rows(), 3u);
    EXPECT_EQ(table->get_number_of_columns(), 3u);
    const char *const expected[3][3] = {{"a", "b", ""}, {"RDB_ROW_END", "v", ""}, {"x", "y", "z"}};
    for (size_t r = 0; r < 3; ++r)
        for (size_t c = 0; c < 3; ++c)
            EXPECT_EQ(table->get_cell_text(r, c), expected[r][c]) << r << "," << c;
}

TEST(ReportTableRows, Errors)
{
    std::unique_ptr<RDB_TABLE_OBJECT> table(rdb_create_rdb_tcl_table("T"));
    // This row sets the table width to two, which the refused rows below are measured against.
    rdb_table_add_row2(table.get(), "Statistic", "Value", RDB_ROW_END);
    // The helper compares the whole condition text and the subsystem, so an internal error raised
    // for a different reason also fails the test.
    auto expect_error = [](auto &&call, const std::string &condition) {
        try {
            call();
            ADD_FAILURE() << "no internal error, expected " << condition;
        } catch (const MSG_INTERNAL_ERROR_EXCEPTION &e) {
            EXPECT_EQ(e.condition(), condition);
            EXPECT_EQ(e.subsystem(), "RTM");
        }
    };
    const std::string width = "Error: Column count of the inserted row is different from the table defined value.";
    expect_error([&] { rdb_table_add_row(table.get(), "a", "b", "c", RDB_ROW_END); }, width);
    // With the marker as first argument the row has no cells at all, and zero differs from the
    // width of two just as three does.
    expect_error([&] { rdb_table_add_row(table.get(), RDB_ROW_END); }, width);
    // The refused rows were appended before the check stopped the run.
    EXPECT_EQ(table->get_number_of_rows(), 3u);
    // The next row has the right width, so the write protection is the one thing left to refuse
    // it. This check comes before the append: the count stays at 3, unlike with the width errors.
    table->set_writable(false);
    expect_error([&] { rdb_table_add_row2(table.get(), "a", "b", RDB_ROW_END); }, "is_writable()");
    EXPECT_EQ(table->get_number_of_rows(), 3u);
}

// The instruction counter counts the calling thread's instructions where the machine can, and
// otherwise reads 0 with a reason, its figures "n/a".
TEST(InstructionCounter, CountsOrSaysItCannot)
{
    const RTM_INSTRUCTION_COUNTER counter;
    const uint64_t before = counter.read();
    // The volatile variable forces a load and a store in each round, so the optimiser can't drop
    // the loop or replace it with a closed formula.
    volatile uint64_t sum = 0;
    for (uint64_t i = 0; i < 10000000; ++i)
        sum = sum + i;
    const uint64_t after = counter.read();
    if (RTM_INSTRUCTION_COUNTER::available()) {
        // Each of the ten million rounds takes at least one instruction, which makes this a
        // certain lower bound. The exact count depends on the compiler and machine, so it is not
        // compared.
        EXPECT_GE(after - before, 10000000u);
        EXPECT_TRUE(RTM_INSTRUCTION_COUNTER::unavailable_reason().empty());
        // The figure is in thousands of millions with two decimals: 2500000000 / 1000000000 gives
        // "2.50".
        EXPECT_EQ(rtm_giga_instr_text(2500000000u), "2.50");
    } else {
        EXPECT_EQ(before, 0u);
        EXPECT_EQ(after, 0u);
        EXPECT_FALSE(RTM_INSTRUCTION_COUNTER::unavailable_reason().empty());
        // The same input now gives "n/a", so the text depends on whether the machine can count,
        // not on the number passed in.
        EXPECT_EQ(rtm_giga_instr_text(2500000000u), "n/a");
    }
}
