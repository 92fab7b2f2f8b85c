// The engine's debug log: the log files of the host entries, truncation on the first open in a
// process and appending on reopening, the switches that decide whether files are written, the
// copy to the host's debug channel, and whole lines under concurrent printing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "host/support/cfg/cfg.h"
#include "host/support/msg/msg_debug.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/support/msg/msg_post.h"
#include "config/rtm_cfg.h"
#include "core/rtm_dbg.h"
#include "tests/support/option_snapshot.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Each case starts with the log's once-per-process decisions forgotten (as in a process of its
// own) and puts back the log, the working directory, the INI values, the options and the console.
class RtmDbg : public ::testing::Test
{
protected:
    // The current console is saved before it is replaced, so TearDown can put it back. The working
    // directory is switched before the log is used, which makes the bare log file names land in
    // the scratch directory.
    void SetUp() override
    {
        m_dir = vexel_test::scratch_dir();
        m_cwd = std::make_unique<vexel_test::SCOPED_WORKING_DIR>(m_dir);
        m_console = msg_get_console();
        rtm_dbg_reset_for_testing();
        msg_set_console(nullptr);
    }
    // The order matters: the debug settings are refreshed after the INI values are back, or they
    // would be taken from this test's msg_debug. The working directory is left last, once the log
    // has been reset.
    void TearDown() override
    {
        rtm_dbg_reset_for_testing();
        m_options.reset();
        m_ini.reset();
        msg_refresh_debug_settings();
        msg_set_console(m_console);
        m_cwd.reset();
    }
    // Sets the two switches that together decide whether files are written: the option, and the
    // "rtm" entry in msg_debug. Both values are cached by their readers, so each change is
    // followed by its refresh call. Call it before the first rtm_dbg_init() of a test, because the
    // log's decision is made once.
    static void enable(bool write_log_file, bool debug_on = true)
    {
        cfg_set_value("RTM_WRITE_LOG_FILE", write_log_file ? "on" : "off");
        rtm_cfg_refresh_all(); // the log reads the option objects
        cfg_set_value("msg_debug", debug_on ? "rtm" : "");
        msg_refresh_debug_settings();
    }
    fs::path m_dir;
    // Built by a member initializer, so the snapshot is taken before SetUp and before a test body
    // changes a value. The option snapshot below works the same way.
    std::unique_ptr<vexel_test::SCOPED_INI_VALUES> m_ini = std::make_unique<vexel_test::SCOPED_INI_VALUES>();
    std::unique_ptr<vexel_test::RTM_OPTION_SNAPSHOT> m_options = std::make_unique<vexel_test::RTM_OPTION_SNAPSHOT>();
    // Stays empty until SetUp, because it needs the scratch directory's path.
    std::unique_ptr<vexel_test::SCOPED_WORKING_DIR> m_cwd;
    // Borrowed pointer: it is handed back in TearDown and not closed here.
    std::FILE *m_console = nullptr;
};

// Shared by the loops that write, reopen and read the files, so the same order holds throughout.
// The test below pins the literal names separately.
const char *const LOG_FILES[] = {RTM_DBG_LOG_RETIME,      RTM_DBG_LOG_FAST_FORWARD,   RTM_DBG_LOG_EARLY,
                                 RTM_DBG_LOG_FOR_ROUTER,  RTM_DBG_LOG_DEPOP,          RTM_DBG_LOG_RACAD,
                                 RTM_DBG_LOG_POST_FIT_BSKEW, RTM_DBG_LOG_UTILITY,     RTM_DBG_LOG_TIMING_MODELS};

} // namespace

TEST_F(RtmDbg, FileSetTruncatedFirstAppendedOnReopen)
{
    enable(true);
    std::set<std::string> expected_files;
    for (const char *name : LOG_FILES) {
        // The temporary stream closes at the end of the statement, so the stale line is on disk
        // before the log opens the file.
        std::ofstream(name) << "stale line from an earlier process\n";
        expected_files.insert(name);
    }
    // Every init moves the log to another file, so by the second loop each file is reopened after
    // a different one was current. That is what makes it an append to a known file and not a
    // repeated init.
    for (const char *name : LOG_FILES) {
        rtm_dbg_init(name);
        EXPECT_TRUE(rtm_dbg_is_current_file(name));
        // The text carries no newline; the log ends the line itself, as the contents read back
        // show.
        rtm_dbg_print("first %s", name);
    }
    for (const char *name : LOG_FILES) {
        rtm_dbg_init(name);
        rtm_dbg_print("second %s", name);
    }
    // Closing comes before the directory is listed and the files are read.
    rtm_dbg_close();
    std::set<std::string> files;
    for (const auto &entry : fs::directory_iterator(m_dir))
        files.insert(entry.path().filename().string());
    // Comparing whole sets also catches a surplus file, not just a missing one.
    EXPECT_EQ(files, expected_files);
    // The names users and scripts look for.
    EXPECT_EQ(expected_files,
              (std::set<std::string>{"rtm_debug.log", "ffc_debug.log", "rtm_early_debug.log", "rtm_for_router_debug.log",
                                     "depop_debug.log", "rtm_racad_debug.log", "rtm_post_fit_bskew_debug.log",
                                     "rtm_utility.log", "rtm_timing_models.log"}));
    for (const char *name : LOG_FILES)
        EXPECT_EQ(vexel_test::read_file(name), "first " + std::string(name) + "\nsecond " + name + "\n") << name;
}

TEST_F(RtmDbg, ForcedModesAndRepeatedInit)
{
    enable(true);
    std::ofstream("never_opened.log") << "kept\n";
    // With the flags false, true the first open in the process keeps the old contents, where the
    // default would empty the file.
    rtm_dbg_init("never_opened.log", false, true);
    rtm_dbg_print("appended");
    rtm_dbg_init("depop_debug.log");
    rtm_dbg_print("one");
    // Capture starts here, so "one" and the notices of the earlier inits are absent from the list
    // checked at the end.
    msg_set_debug_capture(true);
    rtm_dbg_init("depop_debug.log"); // already current and open: nothing happens
    EXPECT_TRUE(msg_get_debug_lines().empty());
    rtm_dbg_print("two");
    // Moving to another file first makes the next init a real reopening; with the same file still
    // current it would do nothing.
    rtm_dbg_init("rtm_debug.log");
    // With the flags true, false a file already opened in this process is emptied again, so "one"
    // and "two" are lost and just "three" remains.
    rtm_dbg_init("depop_debug.log", true, false);
    rtm_dbg_print("three");
    // The file is still open, so the text is flushed before it is read back.
    rtm_dbg_flush();
    EXPECT_EQ(vexel_test::read_file("never_opened.log"), "kept\nappended\n");
    EXPECT_EQ(vexel_test::read_file("depop_debug.log"), "three\n");
    // A null name adds a notice but leaves the current file as it was.
    rtm_dbg_init(nullptr);
    EXPECT_TRUE(rtm_dbg_is_current_file("depop_debug.log"));
    rtm_dbg_init("rtm_debug.log"); // opened before in this process: appended to

    // The log's own notices on the debug channel, between the printed lines.
    std::vector<std::string> texts;
    for (const MSG_DEBUG_LINE &l : msg_get_debug_lines()) {
        EXPECT_EQ(l.subsystem, "RTM");
        EXPECT_EQ(l.level, 2);
        texts.push_back(l.text);
    }
    // The appending notice follows the last init alone: the first rtm_debug.log was new to the
    // process, and the forced truncation of depop_debug.log does not append.
    EXPECT_EQ(texts, (std::vector<std::string>{"two", "Initializing RTM DEBUG with filename rtm_debug.log",
                                               "Initializing RTM DEBUG with filename depop_debug.log", "three",
                                               "Initializing RTM DEBUG with no file",
                                               "Initializing RTM DEBUG with filename rtm_debug.log",
                                               "RTM DEBUG reinitializing with same filename; appending"}));
}

TEST_F(RtmDbg, NoFilesWithoutOptionOrDebugChannelLinesStillCopied)
{
    // Each row switches off one of the two conditions, which shows that neither is enough alone.
    struct CASE
    {
        bool write_log_file;
        bool debug_on;
    } cases[] = {{false, true}, {true, false}};
    for (const CASE &c : cases) {
        // One process per decision: the switch is read once, so check it in a child.
        EXPECT_EXIT(
            {
                enable(c.write_log_file, c.debug_on);
                msg_set_debug_capture(true);
                rtm_dbg_init("rtm_debug.log");
                rtm_dbg_print("line %d", 7);
                enable(true, true); // too late: the decision stands
                rtm_dbg_init("rtm_early_debug.log");
                rtm_dbg_print("later");
                auto lines = msg_get_debug_lines();
                bool copied = lines.size() == 2 && lines[0].subsystem == "RTM" && lines[0].level == 2 &&
                              lines[0].text == "line 7";
                bool no_files = !fs::exists("rtm_debug.log") && !fs::exists("rtm_early_debug.log");
                std::exit(copied && no_files && !rtm_dbg_should_write_debug_logs() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(RtmDbg, CopyToDebugChannelFollowsOption)
{
    // With file writing off, printing needs no init, so the test can look at the copy alone.
    enable(false);
    cfg_set_value("RTM_DUP_LOG_TO_MSG", "off");
    rtm_cfg_refresh_all();
    msg_set_debug_capture(true);
    rtm_dbg_print("not copied");
    cfg_set_value("RTM_DUP_LOG_TO_MSG", "on");
    rtm_cfg_refresh_all();
    rtm_dbg_print("copied");
    auto lines = msg_get_debug_lines();
    // Stops the test before lines[0] is read from an empty list.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "copied");
}

TEST_F(RtmDbg, PrintBeforeInitIsInternalError)
{
    // File writing has to be on for this: with it off, the test above prints without an init and
    // no exception arises.
    enable(true);
    EXPECT_THROW(rtm_dbg_print("too early"), MSG_INTERNAL_ERROR_EXCEPTION);
}

TEST_F(RtmDbg, SoftWarningReachesTheLog)
{
    enable(true);
    rtm_dbg_init("rtm_debug.log");
    RTM_INTERNAL_WARNING("No destination location for hold constraint: %s", "c1");
    // The file is read without a flush or close, so the warning must already be on disk when the
    // macro returns.
    std::string text = vexel_test::read_file("rtm_debug.log");
    EXPECT_NE(text.find("Internal Warning: Sub-system: RTM, File: "), std::string::npos);
    // The newlines on both sides require the message to stand on a line of its own below the
    // heading. find() is used because the heading names a source file, whose path varies.
    EXPECT_NE(text.find("\nNo destination location for hold constraint: c1\n"), std::string::npos);
    // An exact count, so the test also relies on no earlier warning still being counted in the
    // process.
    EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count(), 1u);
}

TEST_F(RtmDbg, ParallelPrintsLeaveWholeLines)
{
    enable(true);
    // The file is opened once, before the threads start; they share it and just print.
    rtm_dbg_init("rtm_debug.log");
    constexpr int THREADS = 8;
    constexpr int LINES = 10000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < LINES; ++i)
                rtm_dbg_print("thread %d line %d payload %s", t, i, "abcdefghijklmnopqrstuvwxyz0123456789");
        });
    for (auto &th : threads)
        th.join();
    std::istringstream in(vexel_test::read_file("rtm_debug.log"));
    std::string line;
    // Next line number expected from each thread. Threads may interleave freely, but the lines of
    // one thread must keep their order.
    std::vector<int> next(THREADS, 0);
    int count = 0;
    while (std::getline(in, line)) {
        int t = -1, i = -1;
        char payload[64] = {};
        // The width 63 leaves room for the terminating zero in the 64-byte buffer.
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d payload %63s", &t, &i, payload), 3) << line;
        ASSERT_TRUE(t >= 0 && t < THREADS) << line;
        ASSERT_EQ(i, next[t]) << line;
        ASSERT_STREQ(payload, "abcdefghijklmnopqrstuvwxyz0123456789");
        // sscanf ignores whatever follows the payload, so the line is rebuilt and compared whole
        // to catch trailing remains of another line.
        ASSERT_EQ(line, "thread " + std::to_string(t) + " line " + std::to_string(i) +
                            " payload abcdefghijklmnopqrstuvwxyz0123456789");
        ++next[t];
        ++count;
    }
    // The per-thread numbers reveal gaps but not lines missing at a thread's end; the total of
    // 80000 covers those.
    EXPECT_EQ(count, THREADS * LINES);
}
