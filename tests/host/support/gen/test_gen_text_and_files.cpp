// Readable message text from outside input, and output files written through a temporary file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "host/support/gen/gen_file_io.h"
#include "host/support/gen/gen_text.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

// Runs each input through both functions and expects one shared result, so for texts this short
// gen_readable_text adds nothing to the escaping. Newline, tab and carriage return get their
// letter forms; other bytes that cannot be shown become \x with two upper-case hex digits, one
// group per byte.
TEST(GenText, ControlBytesAndBadUtf8AreEscaped)
{
    struct CASE
    {
        std::string in, out;
    };
    // The NUL case passes its length of 5, because a string built from the bare literal would end
    // at "nul". The C1 case is split into two literals because the c of "csi" is a hex digit and
    // would be read as part of the escape before it.
    const CASE cases[] = {
        {"plain name", "plain name"},
        {"a\nb\tc\r", "a\\nb\\tc\\r"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x1b[31mred", "\\x1B[31mred"},
        {"del\x7f", "del\\x7F"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"}, // UTF-8 stays
        {"bad\xff\xfe", "bad\\xFF\\xFE"},
        {"\xc2\x9b" "csi", "\\xC2\\x9Bcsi"},                 // a C1 control in UTF-8
        {"\xc0\x80", "\\xC0\\x80"},                           // an overlong NUL
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                  // a surrogate
        {"cut\xe2\x82", "cut\\xE2\\x82"},                     // a sequence cut short
    };
    for (const CASE &c : cases) {
        EXPECT_EQ(gen_escape_control(c.in), c.out) << c.in;
        EXPECT_EQ(gen_readable_text(c.in), c.out) << c.in;
    }
}

TEST(GenText, LongWordsAndTextsAreCut)
{
    // A single word of 10000 bytes must shrink to a result under 200, losing its middle rather
    // than its end.
    std::string word(10000, 'w');
    std::string text = "unknown signal '" + word + "' here";
    std::string r = gen_readable_text(text);
    EXPECT_LT(r.size(), 200u);
    EXPECT_EQ(r.rfind("unknown signal 'www", 0), 0u) << r;
    EXPECT_NE(r.find("bytes)..."), std::string::npos) << r;
    // The last ten characters are four w, the closing quote, a space and "here", so the tail of
    // the cut word and the text after it both survive.
    EXPECT_EQ(r.substr(r.size() - 10), "wwww' here") << r;

    // Many short words: the whole text is cut, keeping its start and its end.
    std::string many;
    // The words take 4890 bytes with their spaces, and none is longer than four characters, so it
    // is the length of the whole text that forces this cut.
    for (int i = 0; i < 1000; ++i)
        many += "w" + std::to_string(i) + " ";
    r = gen_readable_text(many);
    // The bound leaves 40 bytes above GEN_TEXT_MAX_TEXT, so don't take the constant alone as the
    // largest result size.
    EXPECT_LE(r.size(), GEN_TEXT_MAX_TEXT + 40);
    EXPECT_EQ(r.rfind("w0 w1 w2", 0), 0u);
    EXPECT_NE(r.find("w999"), std::string::npos);

    // A cut never splits a UTF-8 character.
    std::string euros;
    // 200 characters of three bytes give one 600-byte word without a space, where a cut at an
    // arbitrary byte could land inside a character.
    for (int i = 0; i < 200; ++i)
        euros += "\xe2\x82\xac";
    r = gen_readable_text(euros);
    // Escaping a second time works as a UTF-8 check: half a character at a cut would come back as
    // \xE2 or the like and differ from r.
    EXPECT_EQ(gen_escape_control(r), r) << "the result is valid UTF-8";
}

TEST(GenFileIo, WritesReplaceWholeAndLeaveNoTemporaryFile)
{
    const fs::path dir = vexel_test::scratch_dir();
    const std::string f = (dir / "out.txt").string();
    ASSERT_EQ(gen_write_file(f, "first\n"), "");
    // Under the common umask 022 a new file gets 0644, so a replacement that fell back to default
    // permissions would show up as a difference from 0640.
    ASSERT_EQ(chmod(f.c_str(), 0640), 0);
    ASSERT_EQ(gen_write_file(f, "second\n"), "");
    EXPECT_EQ(vexel_test::read_file(f), "second\n");
    EXPECT_EQ(fs::status(f).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "a replaced file keeps its permissions";
    ASSERT_EQ(gen_append_file(f, "third\n"), "");
    EXPECT_EQ(vexel_test::read_file(f), "second\nthird\n");
    ASSERT_EQ(gen_append_file((dir / "new.txt").string(), "made\n"), "");
    EXPECT_EQ(vexel_test::read_file(dir / "new.txt"), "made\n");

    // A symbolic link is followed: the file it points to is replaced, the link stays.
    fs::create_symlink("out.txt", dir / "link.txt");
    // The link holds the relative target "out.txt", which counts from the link's own directory,
    // not from the directory the test runs in.
    ASSERT_EQ(gen_write_file((dir / "link.txt").string(), "through the link\n"), "");
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(vexel_test::read_file(f), "through the link\n");

    // Written in pieces: nothing reaches the file before the commit, and a file dropped without
    // one leaves it as it was.
    {
        GEN_OUTPUT_FILE out(f);
        EXPECT_TRUE(out.write("piece one, "));
        EXPECT_TRUE(out.write("piece two\n"));
        // Read while out is still alive and holds both pieces; the next check reads again after
        // its destructor has run without a commit.
        EXPECT_EQ(vexel_test::read_file(f), "through the link\n");
    }
    EXPECT_EQ(vexel_test::read_file(f), "through the link\n");
    {
        GEN_OUTPUT_FILE out(f);
        out.write("piece one, ");
        out.write("piece two\n");
        EXPECT_EQ(out.commit(), "");
    }
    EXPECT_EQ(vexel_test::read_file(f), "piece one, piece two\n");

    size_t files = 0;
    // The three entries are out.txt, new.txt and link.txt. The link satisfies both conditions, but
    // the || adds it once. The count relies on the scratch directory being empty at the start.
    for (auto &e : fs::directory_iterator(dir))
        files += e.is_regular_file() || e.is_symlink();
    EXPECT_EQ(files, 3u) << "no temporary file stays";
}

TEST(GenFileIo, FailuresNameTheSystemsReason)
{
    const fs::path dir = vexel_test::scratch_dir();
    std::ofstream(dir / "plain") << "x";
    // On Linux /dev/full opens normally and fails writes with ENOSPC, which gives a full disk
    // without filling one. Errors read as path, failed action, then the system's text; an empty
    // string means success.
    EXPECT_EQ(gen_write_file("/dev/full", "data"), "/dev/full: cannot write the file: No space left on device");
    EXPECT_EQ(gen_write_file((dir / "plain" / "f").string(), "data"),
              (dir / "plain" / "f").string() + ": cannot write the file: Not a directory");
    EXPECT_EQ(gen_write_file(dir.string(), "data"), dir.string() + ": cannot write the file: Is a directory");
    EXPECT_EQ(gen_write_file("/dev/null", "data"), "") << "devices are written directly";
    {
        GEN_OUTPUT_FILE out("/dev/full");
        EXPECT_FALSE(out.write("data"));
        // The first failure sticks: later writes are refused, and commit reports the original
        // reason.
        EXPECT_FALSE(out.write("more")) << "nothing more after a failure";
        EXPECT_EQ(out.commit(), "/dev/full: cannot write the file: No space left on device");
    }
    EXPECT_EQ(vexel_test::read_file(dir / "plain"), "x");

    std::string text, error;
    EXPECT_FALSE(gen_read_file((dir / "missing").string(), text, error));
    EXPECT_EQ(error, (dir / "missing").string() + ": cannot read the file: No such file or directory");
    // Linux lets a directory be opened for reading and fails the read itself, so this reason can
    // arise after a successful open.
    EXPECT_FALSE(gen_read_file(dir.string(), text, error));
    EXPECT_EQ(error, dir.string() + ": cannot read the file: Is a directory");
    // The last argument is a size limit in bytes; the file holds one byte, so a limit of 0 refuses
    // it.
    EXPECT_FALSE(gen_read_file((dir / "plain").string(), text, error, 0));
    EXPECT_NE(error.find("larger than 0 bytes"), std::string::npos);
    EXPECT_TRUE(gen_check_readable((dir / "plain").string(), error));
    EXPECT_FALSE(gen_check_readable(dir.string(), error));
}

TEST(GenFileIo, UnflushedWritesStillReplaceWholeOrKeepTheOldFile)
{
    // The reports' writes skip the flush to the disk, not the temporary file.
    const fs::path dir = vexel_test::scratch_dir();
    const std::string f = (dir / "report.rpt").string();
    ASSERT_EQ(gen_write_file(f, "first\n", GEN_FILE_SYNC::NONE), "");
    ASSERT_EQ(gen_write_file(f, "second\n", GEN_FILE_SYNC::NONE), "");
    EXPECT_EQ(vexel_test::read_file(f), "second\n");
    {
        GEN_OUTPUT_FILE out(f, false, GEN_FILE_SYNC::NONE);
        out.write("never committed\n");
    }
    EXPECT_EQ(vexel_test::read_file(f), "second\n");
    EXPECT_EQ(gen_write_file("/dev/full", "data", GEN_FILE_SYNC::NONE),
              "/dev/full: cannot write the file: No space left on device");
    // The count of one covers the dropped writer too: report.rpt remains and the uncommitted text
    // leaves no file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary file stays";
}
