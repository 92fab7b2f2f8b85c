// Tcl-safe texts and the shell mode.
#include "host/support/atcl/atcl_text.h"

#include <atomic>

#include <tcl.h>

namespace {
std::atomic<bool> s_ipc_sh_mode{false};
}

void atcl_transform_string(std::string &text)
{
    // Built apart and swapped in at the end, so the loop never meets the backslashes it adds:
    // `bus[3]`, 6 bytes, becomes `bus\[3\]`, 8 bytes.
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        case '\\':
        case '"':
        case '$':
        case '[':
        case ']':
        case '{':
        case '}':
            out += '\\';
            out += c;
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    text.swap(out);
}

std::string atcl_list_element(const std::string &text)
{
    const char *argv[1] = {text.c_str()};
    char *merged = Tcl_Merge(1, argv);
    std::string out(merged);
    // Tcl_Merge allocates with Tcl's own allocator, so its text is copied first and then released
    // by Tcl_Free, not by free or delete.
    Tcl_Free(merged);
    return out;
}

int atcl_is_ipc_sh_mode() { return s_ipc_sh_mode.load() ? 1 : 0; }
void atcl_set_ipc_sh_mode(bool on) { s_ipc_sh_mode.store(on); }
