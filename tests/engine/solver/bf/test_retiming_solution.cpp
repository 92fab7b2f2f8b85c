// The retiming solution: arithmetic, statistics, listings and the solution file.
#include <gtest/gtest.h>

#include <fstream>

#include "bf_test_graphs.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/support/msg/msg_post.h"
#include "solver/rtm_retiming_solution.h"
#include "tests/support/test_support.h"

namespace {

RTM_RETIMING_SOLUTION make(std::vector<int32_t> v, RDG_NODE_ID host = 0)
{
    // The size must be read before v is moved from in the next line.
    RTM_RETIMING_SOLUTION s(host, v.size());
    s.m_r = std::move(v);
    return s;
}

void write_text(const std::filesystem::path &p, const std::string &text)
{
    // Binary mode keeps the line ends exactly as given. The stream closes when the function
    // returns, so the whole text is in the file before a test reads it.
    std::ofstream f(p, std::ios::binary);
    f << text;
}

} // namespace

TEST(RetimingSolution, ArithmeticAndStatistics)
{
    auto dg = bf_test::make_nodes(4);
    RTM_RETIMING_SOLUTION s(*dg);
    EXPECT_EQ(s.get_size(), 4u);
    EXPECT_TRUE(s.is_zero());
    s.m_r = {0, -4, 2, 0};
    int32_t max_abs = 0, sum_abs = 0;
    float mean_abs = 0, mean_moved = 0;
    s.get_statistics(max_abs, mean_abs, mean_moved, sum_abs);
    EXPECT_EQ(max_abs, 4);
    // The absolute values add up to 6. mean_abs divides by all 4 nodes and gives 1.5, while
    // mean_moved divides by the 2 nodes with a nonzero value and gives 3.
    EXPECT_FLOAT_EQ(mean_abs, 1.5f);
    EXPECT_FLOAT_EQ(mean_moved, 3.0f);
    EXPECT_EQ(sum_abs, 6);
    s.get_statistics_of_nodes(max_abs, mean_abs, mean_moved, sum_abs, {1});
    EXPECT_EQ(max_abs, 4);
    // The sum covers only the listed node, yet mean_abs still divides by the size of the whole
    // solution: 4 / 4 = 1. mean_moved divides by the one listed node that moved.
    EXPECT_FLOAT_EQ(mean_abs, 1.0f);
    EXPECT_FLOAT_EQ(mean_moved, 4.0f);
    EXPECT_EQ(sum_abs, 4);
    // A node listed twice is counted twice, 4 + 4. Callers that want each node once have to pass a
    // list without duplicates.
    EXPECT_EQ(s.sum_abs_of_nodes({1, 1}), 8);

    RTM_RETIMING_SOLUTION h = make({-3, -1, 5, 3});
    h.halve();
    // Halving rounds toward zero, so -3 becomes -1 and -1 becomes 0. An arithmetic right shift
    // would give -2 and -1 instead.
    EXPECT_EQ(h.m_r, (std::vector<int32_t>{-1, 0, 2, 1}));
    RTM_RETIMING_SOLUTION n = make({2, 5, -1});
    n.normalize();
    // The value of the host, here 2 at node 0, is subtracted from every entry. The host ends at 0
    // and all differences between nodes stay the same.
    EXPECT_EQ(n.m_r, (std::vector<int32_t>{0, 3, -3}));
    n.negate();
    EXPECT_EQ(n.m_r, (std::vector<int32_t>{0, -3, 3}));
    RTM_RETIMING_SOLUTION a = make({1, 2, 3});
    a.add(make({1, 1, 1}));
    a.subtract(make({0, 0, 5}));
    EXPECT_EQ(a.m_r, (std::vector<int32_t>{2, 3, -1}));
    // Solutions of different sizes cannot be combined or copied, and the mismatch of 3 against 1
    // is an internal error.
    EXPECT_THROW(a.add(make({1})), MSG_INTERNAL_ERROR_EXCEPTION);
    EXPECT_THROW(a.copy_from(make({1})), MSG_INTERNAL_ERROR_EXCEPTION);

    RTM_RETIMING_SOLUTION target = make({0, 0, 7});
    // Only the listed node is taken over: entry 1 becomes 8, while entries 0 and 2 keep their
    // values although the source differs there.
    target.copy_nodes_from(make({9, 8, 6}), {1});
    EXPECT_EQ(target.m_r, (std::vector<int32_t>{0, 8, 7}));
    // Entry 2 of the target already holds 7 and the copy is refused, whereas entry 1 was still 0
    // when it was copied above.
    EXPECT_THROW(target.copy_nodes_from(make({9, 8, 6}), {2}), MSG_INTERNAL_ERROR_EXCEPTION);
    // A node id beyond the solution is refused before anything is read or written.
    EXPECT_INTERNAL_ERROR([&] { target.copy_nodes_from(make({9, 8, 6}), {3}); }, "rdg_node_id < m_r.size()");
    // This is the largest 32-bit id. Converted to a signed 32-bit index it would be -1 and slip
    // through a plain upper bound check.
    EXPECT_INTERNAL_ERROR([&] { target.copy_nodes_from(make({9, 8, 6}), {0xffffffffu}); },
                          "rdg_node_id < m_r.size()");
    target.clear();
    EXPECT_TRUE(target.is_zero());
    // A solution without entries counts as zero, since no entry differs from 0.
    EXPECT_TRUE(make({}).is_zero());
}

TEST(RetimingSolution, ListingLayout)
{
    const auto dir = vexel_test::scratch_dir();
    std::vector<int32_t> v(25);
    for (int i = 0; i < 25; ++i)
        v[static_cast<size_t>(i)] = i - 3;
    make(v).print_to_file((dir / "l25").c_str(), "Cumulative ");
    // Each row holds ten values, padded to four columns here, and starts with the index of its
    // first value. The prefix is written directly before "Solution", so it has to bring its own
    // blank.
    EXPECT_EQ(vexel_test::read_file(dir / "l25"),
              "Cumulative Solution of 25 node(s) is:\n"
              "  r[0] =  -3  -2  -1   0   1   2   3   4   5   6\n"
              "  r[10] =   7   8   9  10  11  12  13  14  15  16\n"
              "  r[20] =  17  18  19  20  21\n");
    make(std::vector<int32_t>(20, 0)).print_to_file((dir / "l20").c_str(), nullptr);
    const std::string l20 = vexel_test::read_file(dir / "l20");
    // With 20 values the last row is full. Its row break and the final line end both appear, so
    // the listing ends with an empty line, unlike the one of 25 values.
    EXPECT_EQ(l20.substr(l20.size() - 2), "\n\n");
    make({}).print_to_file((dir / "l0").c_str(), nullptr);
    EXPECT_EQ(vexel_test::read_file(dir / "l0"), "Solution of 0 node(s) is:\n\n");
    // The file name is required, while a null prefix is accepted, as the calls above show.
    EXPECT_THROW(make({}).print_to_file(nullptr, nullptr), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST(RetimingSolution, FileRoundTrip)
{
    const auto dir = vexel_test::scratch_dir();
    // The list covers both ends of the 32-bit range. The smallest value is written as a difference
    // because the literal 2147483648 does not fit in an int.
    const RTM_RETIMING_SOLUTION s = make({0, -7, 12, 2147483647, -2147483647 - 1});
    EXPECT_TRUE(s.write_to_file((dir / "solution").c_str()));
    EXPECT_EQ(vexel_test::read_file(dir / "solution"), "0\n-7\n12\n2147483647\n-2147483648\n");
    // The solution already has five entries, as reading does not adapt the size to the file. Its
    // host id of 3 must survive, because the file holds only the values.
    RTM_RETIMING_SOLUTION back = make({1, 1, 1, 1, 1}, 3);
    EXPECT_TRUE(back.read_from_file((dir / "solution").c_str()));
    EXPECT_EQ(back.m_r, s.m_r);
    EXPECT_EQ(back.get_host_node_id(), 3);
    // Leading blanks and trailing text on a line are accepted.
    write_text(dir / "loose", " -7 words\n+3\n4\n");
    RTM_RETIMING_SOLUTION loose = make({0, 0, 0});
    EXPECT_TRUE(loose.read_from_file((dir / "loose").c_str()));
    EXPECT_EQ(loose.m_r, (std::vector<int32_t>{-7, 3, 4}));
}

// A bad solution file posts an error and changes nothing: no exception escapes and no half
// overwritten solution remains.
TEST(RetimingSolution, BadFilesLeaveTheSolutionUnchanged)
{
    const auto dir = vexel_test::scratch_dir();
    // The solution has four entries, so too few and too many lines are both errors. A blank line
    // is neither skipped nor read as 0, and 99999999999 does not fit in 32 bits. Some cases start
    // with good lines, which would show up as changed entries if values were stored while reading.
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"short", "5\n6\n"},
        {"blank_third", "5\n6\n\n8\n"},
        {"long", "1\n2\n3\n4\n5\n"},
        {"letters", "1\nabc\n3\n4\n"},
        {"overflow", "1\n2\n99999999999\n4\n"},
        {"empty", ""},
    };
    for (const auto &[name, text] : cases) {
        write_text(dir / name, text);
        RTM_RETIMING_SOLUTION s = make({9, 9, 9, 9});
        // Messages of the previous case would otherwise spoil the count of exactly one below.
        msg_clear_posted_messages();
        // Starting from true makes the check below fail if the call throws before it assigns a
        // result.
        bool ok = true;
        EXPECT_NO_THROW(ok = s.read_from_file((dir / name).c_str())) << name;
        EXPECT_FALSE(ok) << name;
        EXPECT_EQ(s.m_r, (std::vector<int32_t>{9, 9, 9, 9})) << name;
        const auto posted = msg_get_posted_messages();
        ASSERT_EQ(posted.size(), 1u) << name;
        EXPECT_NE(posted[0].text.find("Cannot read retiming solution file"), std::string::npos);
    }
    RTM_RETIMING_SOLUTION s = make({9});
    EXPECT_FALSE(s.read_from_file((dir / "missing").c_str()));
    EXPECT_EQ(s.m_r, (std::vector<int32_t>{9}));
}

// A solution file that cannot be written is reported (an error message, false) and leaves nothing
// behind; before, the failure went unnoticed.
TEST(RetimingSolution, WriteFailuresAreReported)
{
    const auto dir = vexel_test::scratch_dir();
    const RTM_RETIMING_SOLUTION s = make({1, -2, 3});
    std::vector<std::string> targets = {(dir / "no_such_folder" / "solution").string()};
    // The device exists on Linux. Opening it works and the failure comes with the data, so this
    // covers another path than the missing folder. Such a short text can stay in a stream buffer
    // until it is flushed or closed, and the error may show only then.
    if (std::filesystem::exists("/dev/full"))
        targets.push_back("/dev/full"); // every write fails: no space left
    for (const std::string &target : targets) {
        msg_clear_posted_messages();
        EXPECT_FALSE(s.write_to_file(target.c_str())) << target;
        const auto posted = msg_get_posted_messages();
        ASSERT_EQ(posted.size(), 1u) << target;
        EXPECT_EQ(posted[0].type, MSG_POST_TYPE_ERROR);
        EXPECT_NE(posted[0].text.find("Cannot write the retiming solution: " + target), std::string::npos)
            << posted[0].text;
    }
    // The writer must not create the missing folder on its own.
    EXPECT_FALSE(std::filesystem::exists(dir / "no_such_folder"));
    msg_clear_posted_messages();
}
