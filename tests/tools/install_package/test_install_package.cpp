// The Debian package as a user gets it: made by CPack from the build, its dependencies declared,
// unpacked (dpkg-deb -x) into a folder of its own and run from a folder elsewhere with the source
// and build trees hidden, as an installed copy is (tests/tools/install).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"
#include "tests/tools/install/installed_run.h"

namespace fs = std::filesystem;

TEST(InstallPackage, UnpackedPackageRuns)
{
    if (vexel_test::run_shell("command -v dpkg-deb >/dev/null").status != 0)
        GTEST_SKIP() << "dpkg-deb is not installed";
    const fs::path out = vexel_test::temp_folder("package");
    const vexel_test::CHILD_RUN made = vexel_test::run_shell(
        "cd " + vexel_test::quoted(vexel_test::binary_dir()) + " && cpack -G DEB --config CPackConfig.cmake -B " +
        vexel_test::quoted(out) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    fs::path deb;
    for (const fs::directory_entry &e : fs::directory_iterator(out))
        if (e.path().extension() == ".deb")
            deb = e.path();
    ASSERT_FALSE(deb.empty()) << made.output;
    EXPECT_EQ(deb.filename().string().rfind("vexel_", 0), 0u) << deb;

    // What it declares it needs: the tools it runs, and the package of every library the program
    // and its libraries link (as dpkg knows them).
    const std::string depends = vexel_test::run_command("dpkg-deb -f " + vexel_test::quoted(deb) + " Depends");
    for (const char *p : {"yosys", "berkeley-abc", "libtcl8.6", "libtbb"})
        EXPECT_NE(depends.find(p), std::string::npos) << p << " in " << depends;
    const fs::path b = vexel_test::binary_dir();
    const std::string linked = vexel_test::run_command(
        "for f in " + vexel_test::quoted(b / "bin" / "vexel") + " " + vexel_test::quoted(b / "lib" / "librtm.so") + " " +
        vexel_test::quoted(b / "lib" / "libvexel_host.so") +
        "; do ldd \"$f\" | awk '/=> \\//{print $3}'; done | sort -u | grep -v " + vexel_test::quoted(b) +
        " | while read l; do p=$(dpkg -S \"$l\" 2>/dev/null || dpkg -S \"$(realpath \"$l\")\" 2>/dev/null); "
        "echo \"${p%%:*}\"; done");
    std::istringstream packages(linked);
    int found = 0;
    for (std::string package; std::getline(packages, package);) {
        if (package.empty())
            continue;
        ++found;
        EXPECT_NE((", " + depends).find(", " + package), std::string::npos)
            << package << " (a library vexel links) is not declared: " << depends;
    }
    EXPECT_GE(found, 3) << linked; // at least Tcl, oneTBB and the C++ runtime

    const fs::path root = vexel_test::temp_folder("unpacked");
    const vexel_test::CHILD_RUN x =
        vexel_test::run_shell("dpkg-deb -x " + vexel_test::quoted(deb) + " " + vexel_test::quoted(root) + " 2>&1");
    ASSERT_EQ(x.status, 0) << x.output;
    for (const char *f : {"usr/bin/vexel", "usr/lib/librtm.so", "usr/share/vexel/yosys/synth_vexel.ys",
                          "usr/share/man/man1/vexel.1", "usr/share/bash-completion/completions/vexel"})
        EXPECT_TRUE(fs::is_regular_file(root / f)) << f;
    if (!vexel_test::yosys_and_abc_installed())
        GTEST_SKIP() << "Yosys and ABC are not installed";
    vexel_test::CHILD_RUN r;
    if (!vexel_test::run_hidden(root / "usr" / "bin" / "vexel", r))
        GTEST_SKIP() << "no mount namespace can be made here (not root)";
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("ALL CHECKS PASSED"), std::string::npos) << r.output;
}
