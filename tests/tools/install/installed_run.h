// Running an installed copy of vexel as a user does (tests/tools/install, tests/tools/install_package):
// from a folder elsewhere, with the source and build trees hidden.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace vexel_test {

namespace fs = std::filesystem;

inline std::string quoted(const fs::path &p) { return "'" + p.string() + "'"; }

// A fresh folder in the system's temporary folder, outside the trees the tests hide; removed at the
// end of the case.
inline fs::path temp_folder(const char *what)
{
    std::string dir = (fs::temp_directory_path() / (std::string("vexel-") + what + "-XXXXXX")).string();
    if (::mkdtemp(dir.data()) == nullptr)
        return {};
    vexel_test::at_test_end([dir] {
        std::error_code ec;
        fs::remove_all(dir, ec);
    });
    return dir;
}

inline bool yosys_and_abc_installed() { return fs::exists("/usr/bin/yosys") && fs::exists("/usr/bin/berkeley-abc"); }

// Runs the script of a user's steps (installed_checks.sh) with the installed program, in a mount
// namespace where the source and build trees are empty folders. False when no namespace can be made
// (not root).
inline bool run_hidden(const fs::path &vexel, vexel_test::CHILD_RUN &r)
{
    const fs::path work = temp_folder("user");
    const fs::path script = work / "installed_checks.sh";
    fs::copy_file(vexel_test::source_dir() / "tests" / "tools" / "install" / "installed_checks.sh", script);
    std::string hide = "mount -t tmpfs none " + quoted(fs::canonical(vexel_test::source_dir()));
    const fs::path build = fs::canonical(vexel_test::binary_dir());
    const std::string source = fs::canonical(vexel_test::source_dir()).string() + "/";
    if (build.string().rfind(source, 0) != 0)
        hide += " && mount -t tmpfs none " + quoted(build);
    if (vexel_test::run_shell("unshare -m --propagation private true 2>/dev/null").status != 0)
        return false;
    // The public RTL corpus beside the source tree, read in place (it stays in sight).
    std::error_code ec;
    const fs::path corpus = fs::canonical(vexel_test::source_dir() / ".." / "shared" / "rtl-corpus", ec);
    r = vexel_test::run_shell("unshare -m --propagation private sh -c \"" + hide + " && exec bash " + quoted(script) +
                              " " + quoted(vexel) + " " + quoted(work) + " " + quoted(ec ? fs::path() : corpus) +
                              "\" 2>&1");
    return true;
}

} // namespace vexel_test
