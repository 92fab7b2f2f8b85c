// Host message library: definition texts and placeholders, posting to the console and the
// message list, suppression, id registration, the debug channel and soft internal warnings.
#include <gtest/gtest.h>

#include <cstdio>

#include "host/support/cfg/cfg.h"
#include "host/support/msg/msg_debug.h"
#include "host/support/msg/msg_index.h"
#include "host/support/msg/msg_internal_error.h"
#include "host/support/msg/msg_post.h"

namespace {

// Captures what the message console prints.
class CONSOLE_CAPTURE
{
public:
    // The current console is remembered before the body replaces it; taken afterwards, m_previous
    // would be the temporary file itself.
    CONSOLE_CAPTURE() : m_file(std::tmpfile()), m_previous(msg_get_console()) { msg_set_console(m_file); }
    // The old console goes back first, so the message library never holds a closed file.
    ~CONSOLE_CAPTURE()
    {
        msg_set_console(m_previous);
        std::fclose(m_file);
    }
    // Returns everything printed since construction and may be called repeatedly. The flush and
    // rewind are needed to switch the stream from writing to reading, and reading to the end
    // leaves the position where further output is appended.
    std::string text()
    {
        std::fflush(m_file);
        std::rewind(m_file);
        std::string out;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            out.append(buffer, n);
        return out;
    }

private:
    // Owned here: opened by the constructor, closed by the destructor. m_previous is borrowed and
    // must not be closed.
    std::FILE *m_file;
    std::FILE *m_previous;
};

} // namespace

// A definition is the text, a slash, a kind letter and the name: "/EX_NAME" gives X_NAME, even on
// a MSG_I. The last slash divides them, so "a/b path kept/IN" keeps its first one. Without a kind
// letter after the slash the whole string is text and the name is empty. A placeholder with no
// matching argument, or without its closing mark, stays as written.
TEST(MsgText, DefinitionsAndPlaceholders)
{
    struct CASE
    {
        const char *definition;
        std::vector<std::string> args;
        const char *text;
        const char *name;
    } cases[] = {
        {"Fast Forward step #%1!s! completed./IRTM_FFC_STEP_NAME", {"3"}, "Fast Forward step #3 completed.",
         "RTM_FFC_STEP_NAME"},
        {"%2!d! of %1!s! and %1!s! again/EX_NAME", {"a", "7"}, "7 of a and a again", "X_NAME"},
        {"a/b path kept/IN", {}, "a/b path kept", "N"},
        {"no kind here/lower", {}, "no kind here/lower", ""},
        {"missing %2!s! stays, 100% stays/IM", {"x"}, "missing %2!s! stays, 100% stays", "M"},
        {"unterminated %1!s/IM", {"x"}, "unterminated %1!s", "M"},
    };
    for (const CASE &c : cases) {
        MSG_I msg;
        // The number of arguments is fixed at compile time, so each count needs its own call. A
        // row with three or more would fall into the last branch and be filled with none.
        if (c.args.size() == 2)
            msg.fill_args(c.definition, c.args[0], c.args[1]);
        else if (c.args.size() == 1)
            msg.fill_args(c.definition, c.args[0]);
        else
            msg.fill_args(c.definition);
        EXPECT_EQ(msg.get_text(), c.text) << c.definition;
        EXPECT_EQ(msg.get_name(), c.name) << c.definition;
    }
    MSG_E numbers;
    numbers.fill_args("%1!d! and %2!s!/EN", 42, 0.5);
    EXPECT_EQ(numbers.get_text(), "42 and 0.5");
}

TEST(MsgPost, ConsoleFormAndMessageList)
{
    CONSOLE_CAPTURE console;
    // The list outlives a single test, so messages posted earlier would upset the count of three
    // below.
    msg_clear_posted_messages();
    MSG_I info;
    info.fill_args("Starting things./ISTART");
    info.set_id(17966);
    EXPECT_TRUE(info.post());
    MSG_E error;
    error.fill_args("Could not place %1!s!./EFAIL", "reg_a");
    error.set_id(18752);
    error.post();
    MSG_I plain;
    plain.fill_args("No id.");
    plain.post();
    MSG_I_NULL null_msg;
    // The null message reports false and appears neither on the console nor in the list.
    EXPECT_FALSE(null_msg.post());

    EXPECT_EQ(console.text(), "Info (17966): Starting things.\nError (18752): Could not place reg_a.\nInfo: No id.\n");
    auto list = msg_get_posted_messages();
    ASSERT_EQ(list.size(), 3u);
    // The list keeps the order of posting, so entry 1 is the error. Its name is FAIL, without the
    // kind letter E of the definition.
    EXPECT_EQ(list[1].type, MSG_POST_TYPE_ERROR);
    EXPECT_EQ(list[1].id, 18752u);
    EXPECT_EQ(list[1].name, "FAIL");
    EXPECT_EQ(list[1].text, "Could not place reg_a.");
}

TEST(MsgIndex, RegistrationIsCountedAndWithdrawn)
{
    MSG_INDEX &index = MSG_INDEX::get_default_index();
    static const unsigned ids[] = {900001, 900002};
    static const MSG_POST_TYPE types[] = {MSG_POST_TYPE_INFO, MSG_POST_TYPE_ERROR};
    {
        MSG_ID_REGISTRAR first(ids, types, 2);
        {
            // Registers 900001 a second time. When this registrar goes, the count drops from two
            // to one and the id must stay known; it vanishes with the first registrar.
            MSG_ID_REGISTRAR second(ids, types, 1);
        }
        EXPECT_TRUE(index.is_registered(900001));
        EXPECT_EQ(index.get_type(900002), MSG_POST_TYPE_ERROR);
    }
    EXPECT_FALSE(index.is_registered(900001));
    EXPECT_FALSE(index.get_type(900002).has_value());
}

TEST(MsgIndex, SuppressionFromIniAndByCall)
{
    // Commas, semicolons and spaces all separate ids. The word, the negative number and
    // 4294967296, one more than 32 bits hold, must not stop the list, so 19245 behind them still
    // counts.
    cfg_set_value("msg_suppress", "17966, 18000;bogus -4 4294967296 19245");
    MSG_INDEX &index = MSG_INDEX::get_default_index();
    EXPECT_TRUE(index.is_suppressed(17966));
    EXPECT_TRUE(index.is_suppressed(18000));
    EXPECT_TRUE(index.is_suppressed(19245));
    EXPECT_FALSE(index.is_suppressed(17968));
    // Calls override the setting both ways: 17968 was not in it and becomes suppressed, 17966 was
    // and is released.
    index.set_suppressed(17968, true);
    index.set_suppressed(17966, false);
    EXPECT_TRUE(index.is_suppressed(17968));
    EXPECT_FALSE(index.is_suppressed(17966));
}

// A bare name means level 2, a number after the colon sets the level, and letter case does not
// matter. An entry for the sub-system beats "all", as in "all:1,rtm:4", which gives rtm 4. A level
// that is not a number gives 0.
TEST(MsgDebug, LevelsFromIni)
{
    struct CASE
    {
        const char *setting;
        const char *subsystem;
        int level;
    } cases[] = {
        {"", "RTM", 0},          {"rtm", "RTM", 2},        {"rtm", "rtm", 2},     {"rtm", "STA", 0},
        {"rtm:3,sta:1", "sta", 1}, {"rtm:3 sta:1", "RTM", 3}, {"all", "TDB", 2},   {"all:1,rtm:4", "rtm", 4},
        {"rtm:x,sta", "rtm", 0},  {"rtm:0", "rtm", 0},
    };
    for (const CASE &c : cases) {
        cfg_set_value("msg_debug", c.setting);
        msg_refresh_debug_settings();
        EXPECT_EQ(MSG_D::debug_level(c.subsystem), c.level) << c.setting << " / " << c.subsystem;
        EXPECT_EQ(MSG_D::debug_messages_enabled(c.subsystem), c.level > 0) << c.setting;
        // The second constructor argument is the message's own level, enabled when the setting
        // reaches it; accepts asks the same for another level.
        EXPECT_EQ(MSG_D(c.subsystem, 2).is_enabled(), c.level >= 2) << c.setting;
        EXPECT_EQ(MSG_D(c.subsystem).accepts(3), c.level >= 3) << c.setting;
    }
}

TEST(MsgDebug, ShownLinesAndCapture)
{
    cfg_set_value("msg_debug", "rtm:1");
    msg_refresh_debug_settings();
    EXPECT_TRUE(MSG_D::debug_messages_enabled());
    CONSOLE_CAPTURE console;
    // With capture on, lines are kept even when they are not printed: at rtm:1 the level 2 line
    // and the STA line are recorded with shown false, already formatted.
    msg_set_debug_capture(true);
    msg_local_debug("RTM", 1, "shown %d\n", 1);
    msg_local_debug("RTM", 2, "hidden %s", "detail");
    msg_local_debug("STA", 1, "other sub-system");
    EXPECT_EQ(console.text(), "Debug (RTM): shown 1\n");
    auto lines = msg_get_debug_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].shown);
    EXPECT_EQ(lines[1].text, "hidden detail");
    EXPECT_FALSE(lines[1].shown);
    EXPECT_EQ(lines[2].subsystem, "STA");
}

TEST(MsgInternalError, SoftWarningGoesOn)
{
    cfg_set_value("msg_debug", "rtm:1");
    msg_refresh_debug_settings();
    CONSOLE_CAPTURE console;
    std::string long_text(5000, 'x');
    std::string text = MSG_INTERNAL_ERROR::report_warning_varg("RTM", "rtm_flow.cpp", 12, "odd %s", long_text.c_str());
    std::string head = "Internal Warning: Sub-system: RTM, File: rtm_flow.cpp, Line: 12\nodd x";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // "odd " and 5000 x make 5004 characters, of which 4095 remain after the header line.
    EXPECT_EQ(text.size(), std::string("Internal Warning: Sub-system: RTM, File: rtm_flow.cpp, Line: 12\n").size() + 4095);
    // The count belongs to the process, so this expects no earlier warning in the same run.
    EXPECT_EQ(MSG_INTERNAL_ERROR::warning_count(), 1u);
    // 13 is the length of "Debug (RTM): ", the prefix of the debug channel that the warning is
    // printed through.
    EXPECT_EQ(console.text().substr(0, 13 + head.size()), "Debug (RTM): " + head);
    // Unlike the warning, which returns its text and lets the caller go on, report leaves by an
    // exception.
    EXPECT_THROW(MSG_INTERNAL_ERROR::report("a == b", "RTM", "f.cpp", 3), MSG_INTERNAL_ERROR_EXCEPTION);
}
