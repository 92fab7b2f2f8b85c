/*
 * Builds message text from a definition and its arguments, then records each posted message and,
 * unless it is held back, prints it. fill_args_list splits off the id name and fills the
 * placeholders; post then appends a record to the process-wide list and writes the console line.
 * The list, the output stream, the hidden ids and the handler live in one console object, and the
 * functions that touch it take its lock first. That lock is not recursive, so code running under
 * it must not call back into these functions.
 */
#include "host/support/msg/msg_post.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace {

struct MSG_CONSOLE
{
    std::mutex lock;
    std::FILE *stream = stdout;
    // Consulted for information messages only; a warning or error with a listed id is still
    // printed.
    std::vector<unsigned> hidden; // information message ids recorded but not printed
    std::vector<MSG_RECORD> posted;
    MSG_CONSOLE_HANDLER handler = nullptr;
};

MSG_CONSOLE &console()
{
    static MSG_CONSOLE s; // first use may come from another library's static initialisation
    return s;
}

// An unlisted value also falls through to "Info", so the result is never null.
const char *type_label(MSG_POST_TYPE type)
{
    switch (type) {
    case MSG_POST_TYPE_ERROR:
        return "Error";
    case MSG_POST_TYPE_WARNING:
        return "Warning";
    case MSG_POST_TYPE_INFO:
        break;
    }
    return "Info";
}

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

} // namespace

// Builds the result in one pass over text, so a placeholder inside an inserted argument is not
// expanded. With args {"7"}, "%1!d! paths" gives "7 paths"; the format between the marks is
// skipped, not applied.
std::string msg_substitute_args(const std::string &text, const std::vector<std::string> &args)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // "%N!fmt!": N decimal from 1, fmt a printf conversion between two '!'.
        if (text[i] == '%' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            size_t j = i + 1;
            size_t n = 0;
            // The bound on n stops the scan after a long number, so n cannot overflow; the next
            // character is then a digit, not '!', and the text stays literal.
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && n < 1000)
                n = n * 10 + static_cast<size_t>(text[j++] - '0');
            size_t close = std::string::npos;
            if (j < text.size() && text[j] == '!')
                close = text.find('!', j + 1);
            if (close != std::string::npos && n >= 1 && n <= args.size()) {
                out += args[n - 1];
                i = close + 1;
                continue;
            }
        }
        // A '%' that starts no usable placeholder (number 0, too few arguments, no closing '!') is
        // copied alone and scanning resumes right after it.
        out += text[i++];
    }
    return out;
}

std::string msg_console_line(MSG_POST_TYPE type, unsigned id, const std::string &text)
{
    std::string line = type_label(type);
    if (id != MSG_NO_ID)
        line += " (" + std::to_string(id) + ")";
    line += ": ";
    line += text;
    return line;
}

// Replaces both text and name, so a message object can be filled again. The kind letter only has
// to be upper case; it does not change the message's type.
void MSG_BASE::fill_args_list(const char *definition, std::initializer_list<std::string> args)
{
    std::string def = definition ? definition : "";
    std::string text = def;
    m_name.clear();
    // The definition ends in "/KNAME": a kind letter and an id name.
    size_t slash = def.rfind('/');
    // Demands at least one name character after the kind letter. "A/B ratio" passes this test but
    // fails the next one on the space, so it stays whole as text.
    if (slash != std::string::npos && slash + 2 < def.size() && std::isupper(static_cast<unsigned char>(def[slash + 1]))) {
        bool is_name = true;
        for (size_t k = slash + 2; k < def.size(); ++k)
            is_name = is_name && is_name_char(def[k]);
        if (is_name) {
            text = def.substr(0, slash);
            m_name = def.substr(slash + 2);
        }
    }
    m_text = msg_substitute_args(text, std::vector<std::string>(args));
}

// Returns true even when nothing is printed. Recording and printing share one hold of the lock, so
// the console order matches the list order.
bool MSG_POST::post()
{
    MSG_CONSOLE &c = console();
    std::lock_guard<std::mutex> guard(c.lock);
    c.posted.push_back({get_type(), get_id(), get_name(), get_text()});
    // A hidden id short-circuits the test, so the handler is not called for it. The handler's
    // reference points into the list and may dangle after a later post; it must copy what it
    // keeps.
    const bool hidden = (get_type() == MSG_POST_TYPE_INFO &&
                         std::find(c.hidden.begin(), c.hidden.end(), get_id()) != c.hidden.end()) ||
                        (c.handler && c.handler(c.posted.back()));
    if (c.stream && !hidden) {
        std::string line = msg_console_line(get_type(), get_id(), get_text()) + "\n";
        std::fwrite(line.data(), 1, line.size(), c.stream);
        std::fflush(c.stream);
    }
    return true;
}

// Returns a copy made under the lock, so the caller can walk it while other threads post.
std::vector<MSG_RECORD> msg_get_posted_messages()
{
    MSG_CONSOLE &c = console();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.posted;
}

void msg_clear_posted_messages()
{
    MSG_CONSOLE &c = console();
    std::lock_guard<std::mutex> guard(c.lock);
    c.posted.clear();
}

// The stream is borrowed: it is not closed here, and it must stay open until another one is set.
void msg_set_console(std::FILE *stream)
{
    MSG_CONSOLE &c = console();
    std::lock_guard<std::mutex> guard(c.lock);
    c.stream = stream;
}

void msg_set_console_hidden_ids(std::vector<unsigned> ids)
{
    MSG_CONSOLE &c = console();
    std::lock_guard<std::mutex> guard(c.lock);
    c.hidden = std::move(ids);
}

std::vector<unsigned> msg_get_console_hidden_ids()
{
    MSG_CONSOLE &c = console();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.hidden;
}

void msg_set_console_handler(MSG_CONSOLE_HANDLER handler)
{
    MSG_CONSOLE &c = console();
    std::lock_guard<std::mutex> guard(c.lock);
    c.handler = handler;
}

MSG_CONSOLE_HANDLER msg_get_console_handler()
{
    MSG_CONSOLE &c = console();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.handler;
}

std::FILE *msg_get_console()
{
    MSG_CONSOLE &c = console();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.stream;
}

// Bypasses the message list, the hidden ids and the handler.
void msg_console_print(const std::string &line)
{
    MSG_CONSOLE &c = console();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.stream)
        return;
    std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), c.stream);
    std::fflush(c.stream);
}
