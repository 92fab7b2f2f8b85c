// User messages of the host's message library.
//
// A message is built from a definition text "TEXT/KNAME" (K the kind letter: I information,
// W warning, E error; NAME the id name) with arguments put in place of "%N!fmt!" placeholders
// (N counts from 1), given its numeric id, and posted. Posting prints it on the console in the
// form "Info (17966): TEXT" / "Error (18139): TEXT" and appends it to the process's message
// list, which tests and the front end can read. MSG_I_NULL is an information message that
// posts nothing; builders return it for suppressed ids so that callers post unconditionally.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "host/support/msg/msg_constants.h"

class MSG_BASE
{
public:
    explicit MSG_BASE(MSG_POST_TYPE type) : m_type(type) {}
    virtual ~MSG_BASE() = default;

    // Sets the text from a definition "TEXT/KNAME" and the arguments of its placeholders.
    // Numbers and strings are accepted; a missing argument leaves its placeholder as written.
    template <typename... ARGS> void fill_args(const char *definition, const ARGS &...args)
    {
        fill_args_list(definition, {msg_arg_text(args)...});
    }
    void fill_args_list(const char *definition, std::initializer_list<std::string> args);
    void set_id(unsigned id) { m_id = id; }

    unsigned get_id() const { return m_id; }
    MSG_POST_TYPE get_type() const { return m_type; }
    const std::string &get_text() const { return m_text; }
    // The id name of the definition ("RTM_VEXEL_RETIMER_START"); empty without one.
    const std::string &get_name() const { return m_name; }

    static std::string msg_arg_text(const char *s) { return s ? s : "(null)"; }
    static std::string msg_arg_text(const std::string &s) { return s; }
    template <typename T> static std::string msg_arg_text(const T &v)
    {
        static_assert(std::is_arithmetic_v<T>, "message arguments are strings or numbers");
        if constexpr (std::is_floating_point_v<T>) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
            return buffer;
        } else {
            return std::to_string(v);
        }
    }

private:
    MSG_POST_TYPE m_type;
    unsigned m_id = MSG_NO_ID;
    std::string m_text;
    std::string m_name;
};

class MSG_POST : public MSG_BASE
{
public:
    using MSG_BASE::MSG_BASE;
    // Prints the message and records it. Returns true when something was posted.
    virtual bool post();
};

class MSG_I : public MSG_POST
{
public:
    MSG_I() : MSG_POST(MSG_POST_TYPE_INFO) {}
};

class MSG_E : public MSG_POST
{
public:
    MSG_E() : MSG_POST(MSG_POST_TYPE_ERROR) {}
};

class MSG_I_NULL : public MSG_POST
{
public:
    MSG_I_NULL() : MSG_POST(MSG_POST_TYPE_INFO) {}
    bool post() override { return false; }
};

// One posted message as the message list keeps it.
struct MSG_RECORD
{
    MSG_POST_TYPE type;
    unsigned id;
    std::string name;
    std::string text;
};

// Replaces "%N!fmt!" placeholders of text by args[N-1]; other text is kept as it stands.
std::string msg_substitute_args(const std::string &text, const std::vector<std::string> &args);
// The console line of a message: "Info (17966): text", "Error: text" without an id.
std::string msg_console_line(MSG_POST_TYPE type, unsigned id, const std::string &text);

// Messages posted so far in this process, oldest first.
std::vector<MSG_RECORD> msg_get_posted_messages();
void msg_clear_posted_messages();
// Where posted messages and shown debug lines are printed (stdout at start); null prints nothing.
void msg_set_console(std::FILE *stream);
std::FILE *msg_get_console();
// Information messages of these ids are recorded but not printed on the console (none at start):
// a front end's quiet mode holds back the progress-like ones (an operation started, completed).
void msg_set_console_hidden_ids(std::vector<unsigned> ids);
std::vector<unsigned> msg_get_console_hidden_ids();
// Prints one line on the console under the console lock (a newline is added).
void msg_console_print(const std::string &line);
// A front end may print some messages its own way: the handler sees each posted message (under the
// console lock, so it must post nothing) and returns true for one it printed itself, which is then
// recorded but not printed again. Null (at start): every message is printed as above.
using MSG_CONSOLE_HANDLER = bool (*)(const MSG_RECORD &record);
void msg_set_console_handler(MSG_CONSOLE_HANDLER handler);
MSG_CONSOLE_HANDLER msg_get_console_handler();
