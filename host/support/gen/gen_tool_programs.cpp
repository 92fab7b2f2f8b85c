// Yosys and ABC found one way (see gen_tool_programs.h).
#include "host/support/gen/gen_tool_programs.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The search path the program is looked up on: PATH, or the usual folders when it is unset.
std::string search_path()
{
    const char *path = std::getenv("PATH");
    return path ? path : "/usr/local/bin:/usr/bin:/bin";
}

// A folder can pass the X_OK test too, hence the check for a regular file. The error code form
// makes a failed lookup false instead of throwing.
bool runnable(const fs::path &f)
{
    std::error_code ec;
    return ::access(f.c_str(), X_OK) == 0 && fs::is_regular_file(f, ec);
}

// The first of PATH's folders holding name as a program that runs, absolute; empty when none.
std::string on_path(const std::string &name)
{
    std::stringstream dirs(search_path());
    for (std::string d; std::getline(dirs, d, ':');) {
        // An empty entry, as in "/usr/bin::/bin", means the current folder.
        const fs::path f = fs::path(d.empty() ? "." : d) / name;
        if (runnable(f)) {
            std::error_code ec;
            const fs::path a = fs::absolute(f, ec);
            // Falls back to the path as found when no absolute one can be formed. The normalizing
            // works on the text alone and does not follow symbolic links.
            return (ec ? f : a).lexically_normal().string();
        }
    }
    return {};
}

} // namespace

const char *gen_tool_variable(GEN_TOOL tool) { return tool == GEN_TOOL::YOSYS ? "VEXEL_YOSYS" : "VEXEL_ABC"; }

// A variable that is set decides alone: when its program is not found, that is an error and the
// usual names are not tried. An empty variable counts as unset. path is cleared first, so an empty
// path means not found; error is written only on failure.
bool gen_find_tool(GEN_TOOL tool, std::string &path, std::string &error)
{
    const char *variable = gen_tool_variable(tool);
    const char *what = tool == GEN_TOOL::YOSYS ? "Yosys" : "ABC";
    path.clear();
    if (const char *given = std::getenv(variable); given && *given) {
        const std::string g = given;
        // A value with a slash is a path, taken from the current folder when relative; a bare name
        // is looked up on PATH, as a shell does.
        if (g.find('/') != std::string::npos) {
            std::error_code ec;
            const fs::path a = fs::absolute(g, ec);
            if (runnable(a))
                path = a.lexically_normal().string();
        } else
            path = on_path(g);
        if (path.empty())
            error = std::string(what) + " not found: " + variable + " names '" + g + "', which is " +
                    (g.find('/') != std::string::npos ? "no program that can be run"
                                                      : "no program on PATH (" + search_path() + ")");
        return !path.empty();
    }
    const std::vector<std::string> names =
        tool == GEN_TOOL::YOSYS ? std::vector<std::string>{"yosys"} : std::vector<std::string>{"berkeley-abc", "yosys-abc"};
    // Name order goes before folder order: berkeley-abc is taken even when yosys-abc stands in an
    // earlier folder of PATH.
    for (const std::string &n : names)
        if (path = on_path(n); !path.empty())
            return true;
    std::string looked;
    // Joins the names for the message, as in "berkeley-abc or yosys-abc".
    for (const std::string &n : names)
        looked += (looked.empty() ? "" : " or ") + n;
    error = std::string(what) + " not found: no " + looked + " on PATH (" + search_path() + "); install it (Debian package " +
            (tool == GEN_TOOL::YOSYS ? "yosys" : "berkeley-abc") + ") or name the program in " + variable;
    return false;
}
