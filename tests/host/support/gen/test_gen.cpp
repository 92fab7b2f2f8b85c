// General utilities: path editing and the file-system helpers, process memory figures, the
// stopwatch's clocks, profiler steps, and formatting into strings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "host/support/gen/fio_path.h"
#include "host/support/gen/gen_heap_pages.h"
#include "host/support/gen/gen_profiler.h"
#include "host/support/gen/gen_stopwatch.h"
#include "host/support/gen/mem_info.h"
#include "host/support/gen/stl_sprintf.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

TEST(FioPath, PartsAndExtensions)
{
    // Each row gives a path, the new extension with its separator and the expected result, then
    // the extension and base before the change. Only a dot in the last path component counts, so
    // a.b/design has no extension, and the leading dot of .hidden belongs to the name. With an
    // empty separator the new extension brings its own dot; an empty extension removes the old dot
    // as well.
    struct CASE
    {
        const char *path;
        const char *ext;
        const char *sep;
        const char *result;
        const char *old_ext;
        const char *base;
    } cases[] = {
        {"out/design.sdc", "rdgdmp", ".", "out/design.rdgdmp", "sdc", "design"},
        {"design", "txt", ".", "design.txt", "", "design"},
        {"a.b/design", "txt", ".", "a.b/design.txt", "", "design"},
        {"dir/rep.fit.summary", ".early_rtm.rpt", "", "dir/rep.fit.early_rtm.rpt", "summary", "rep.fit"},
        {"dir/.hidden", "log", ".", "dir/.hidden.log", "", ".hidden"},
        {"x.old", "", ".", "x", "old", "x"},
    };
    for (const CASE &c : cases) {
        FIO_PATH p(c.path);
        // The old parts are read first, because the two-argument call below changes the path in
        // place.
        EXPECT_EQ(p.extension(), c.old_ext) << c.path;
        EXPECT_EQ(p.base(), c.base) << c.path;
        p.extension(c.ext, c.sep);
        EXPECT_EQ(p.str(), c.result) << c.path;
    }
    FIO_PATH p("/proj/run/retimed_nodes.txt");
    EXPECT_EQ(p.dir(), "/proj/run");
    EXPECT_EQ(p.filename(), "retimed_nodes.txt");
    // The edits chain on one object: cd replaces the directory without doubling the slash, and
    // base keeps the .txt extension.
    p.cd("/other/").base("nodes");
    EXPECT_EQ(std::string(p), "/other/nodes.txt");
    EXPECT_EQ(FIO_PATH("/a/./b/../c.txt").fullpath(), "/a/c.txt");
    EXPECT_EQ(FIO_PATH("rel.txt").fullpath(), (fs::current_path() / "rel.txt").string());
}

TEST(FioFileSystem, TouchMkdirAndProjectDirectories)
{
    // The output directory in effect now: "" when it follows the project directory.
    const std::string output_dir =
        gen_get_project_output_directory() == gen_get_project_dir_path() ? "" : gen_get_project_output_directory();
    // Relative names below resolve inside the scratch folder. The output directory has to be read
    // before this switch, as the project directory follows the working directory.
    const vexel_test::SCOPED_WORKING_DIR scratch(vexel_test::scratch_dir());
    const fs::path dir = scratch.path();
    EXPECT_TRUE(FIO_FILE_SYSTEM::mkdir("sub"));
    EXPECT_FALSE(FIO_FILE_SYSTEM::mkdir("sub")); // exists already
    // Only one level is created, so a missing parent is a failure.
    EXPECT_FALSE(FIO_FILE_SYSTEM::mkdir("missing/deeper"));
    EXPECT_TRUE(FIO_FILE_SYSTEM::touch("sub/marker"));
    EXPECT_TRUE(FIO_PATH("sub/marker").exists());
    EXPECT_EQ(fs::file_size("sub/marker"), 0u);
    EXPECT_FALSE(FIO_FILE_SYSTEM::touch("missing/marker"));
    EXPECT_EQ(gen_get_project_dir_path(), dir.string());
    EXPECT_EQ(gen_get_project_output_directory(), dir.string());
    gen_set_project_output_directory("sub");
    // A relative output directory is resolved against the project directory and comes back as a
    // full path.
    EXPECT_EQ(gen_get_project_output_directory(), (dir / "sub").string());
    // Passing the saved value, or "" to follow the project directory again, keeps later tests from
    // writing into this scratch folder.
    gen_set_project_output_directory(output_dir);
}

TEST(MemInfo, VirtualFiguresFollowAllocation)
{
    std::uint64_t before = mem_info_get_process_current_virtual_used();
    ASSERT_GT(before, 0u);
    // 512 MiB is large enough to stand out from other changes in the process. The block need not
    // be written to, because address space is measured, not resident memory.
    const size_t size = size_t(512) << 20;
    char *block = static_cast<char *>(std::malloc(size));
    ASSERT_NE(block, nullptr);
    std::uint64_t during = mem_info_get_process_current_virtual_used();
    // Allows 16 MiB of slack, so the figure must grow by at least 496 MiB.
    EXPECT_GE(during, before + size - (size_t(16) << 20));
    std::free(block);
    // Read after the free on purpose: the peak must not fall back with the current figure.
    EXPECT_GE(mem_info_get_process_peak_virtual_used(), during);
}

TEST(GenHeapPages, TunablesOnlyWhenTheKernelWaitsToBeAskedAndNothingIsSaid)
{
    // The kernel puts brackets around the mode in effect; with madvise it gives huge pages only to
    // memory that asks for them.
    const std::string ask = "always [madvise] never\n";
    struct CASE
    {
        const char *current;
        std::string mode;
        // nullopt means nothing is to be changed. Otherwise the value is the complete new tunables
        // string, with existing settings kept in front and joined by a colon.
        std::optional<std::string> expected;
    } cases[] = {
        {nullptr, ask, "glibc.malloc.hugetlb=1"},
        {"", ask, "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", ask, "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", ask, std::nullopt}, // the user's word stands
        {"glibc.malloc.hugetlb=1", ask, std::nullopt}, // already restarted
        {nullptr, "[always] madvise never\n", std::nullopt},
        {nullptr, "always madvise [never]\n", std::nullopt},
        {nullptr, "", std::nullopt}, // no such file
    };
    for (const CASE &c : cases) {
        SCOPED_TRACE(std::string(c.current ? c.current : "(unset)") + " / " + c.mode);
        EXPECT_EQ(gen_heap_huge_pages_tunables(c.current, c.mode), c.expected);
    }
}

TEST(GenStopwatch, ClocksAndPauses)
{
    GEN_STOPWATCH watch(0, GEN_STOPWATCH_ALL);
    // volatile keeps the compiler from dropping the loop, which has to use measurable processor
    // time.
    volatile double sink = 0;
    for (int i = 0; i < 20000000; ++i)
        sink = sink + i * 0.5;
    // Sleeping adds wall time but hardly any processor time, which is why only the wall clock gets
    // a 20 ms lower bound.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    watch.stop();
    double cpu = watch.lap_seconds(GEN_STOPWATCH_CPU);
    double wall = watch.lap_seconds(GEN_STOPWATCH_WALL);
    EXPECT_GT(cpu, 0.0);
    EXPECT_GE(wall, 0.020);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Exact equality of doubles is right here, since a stopped watch must give the same lap again.
    EXPECT_EQ(watch.lap_seconds(GEN_STOPWATCH_WALL), wall); // stopped: no time passes
    GEN_STOPWATCH wall_only;
    EXPECT_EQ(wall_only.lap_seconds(GEN_STOPWATCH_CPU), 0.0); // it reads no CPU clock
}

TEST(GenProfiler, StepsCountedPerSubsystem)
{
    for (int i = 0; i < 3; ++i) {
        GEN_PROFILER outer("RTM", "retime");
        // Destroyed before outer, so its time lies within the outer step; the comparison of
        // seconds below relies on that.
        GEN_PROFILER inner("RTM", "build_dual_graph");
    }
    // Joined at once, so the other thread's step has ended before the entries are read. The same
    // step name under another subsystem gets its own entry.
    std::thread([] { GEN_PROFILER other("STA", "retime"); }).join();
    auto entries = gen_profiler_get_entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].step, "build_dual_graph");
    EXPECT_EQ(entries[0].count, 3u);
    EXPECT_EQ(entries[1].step, "retime");
    EXPECT_EQ(entries[1].count, 3u);
    EXPECT_GE(entries[1].seconds, entries[0].seconds);
    EXPECT_EQ(entries[2].subsystem, "STA");
}

TEST(GenProfiler, ProcessorSecondsOfAStepCountItsWorkersWork)
{
    // The calling thread and a worker each use 0.1 processor s inside the step: the step's
    // processor seconds hold both, whatever else the machine runs.
    auto busy = [] {
        // This clock counts only the calling thread's processor time, so each thread does its full
        // 0.1 s of work even when the machine is busy and the wall time is longer.
        auto used = [] {
            timespec ts{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
        };
        const double start = used();
        volatile unsigned long x = 0;
        while (used() - start < 0.1)
            x = x + 1;
    };
    {
        GEN_PROFILER step("TEST", "two busy threads");
        std::thread worker(busy);
        busy();
        // The worker must be joined before the block ends, as the step closes there and has to
        // include all of the worker's time.
        worker.join();
    }
    bool found = false;
    // Looks the step up by name, since entries of other steps may be in the list too.
    for (const GEN_PROFILE_ENTRY &e : gen_profiler_get_entries())
        if (e.step == "two busy threads") {
            found = true;
            EXPECT_EQ(e.count, 1u);
            // Two threads at 0.1 s each make 0.2 s; the bound leaves 1 ms for differences between
            // clocks.
            EXPECT_GE(e.processor_seconds, 0.199);
        }
    EXPECT_TRUE(found);
}

TEST(StlSprintf, LongTextsAreWhole)
{
    std::string big(3000, 'y');
    // The result is 3024 characters: 3000, then "|-5|", then the 20 digits of the largest 64-bit
    // unsigned value, which would print as -1 if taken as signed.
    std::string text = stl_sprintf("%s|%d|%lu", big.c_str(), -5, 18446744073709551615UL);
    EXPECT_EQ(text, big + "|-5|18446744073709551615");
    EXPECT_EQ(stl_sprintf("%s", ""), "");
}
