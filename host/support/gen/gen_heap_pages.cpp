#include "host/support/gen/gen_heap_pages.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <unistd.h>

std::optional<std::string> gen_heap_huge_pages_tunables(const char *current, const std::string &thp_enabled)
{
    // The active mode is the bracketed word: "always [madvise] never".
    if (thp_enabled.find("[madvise]") == std::string::npos)
        return std::nullopt;
    const std::string present = current ? current : "";
    if (present.find("glibc.malloc.hugetlb") != std::string::npos)
        return std::nullopt;
    return present.empty() ? std::string("glibc.malloc.hugetlb=1") : present + ":glibc.malloc.hugetlb=1";
}

void gen_restart_with_heap_huge_pages(char **argv)
{
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    if (!in)
        return;
    const std::string mode((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char *current = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> next = gen_heap_huge_pages_tunables(current, mode);
    if (!next)
        return;
    // The program by its own path, so that it keeps its name in the process list.
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path - 1)
        return;
    path[n] = '\0';
    const std::string saved = current ? current : "";
    if (setenv("GLIBC_TUNABLES", next->c_str(), 1) != 0)
        return;
    execv(path, argv);
    // Still here: run as we are, with the environment as it was.
    if (current)
        setenv("GLIBC_TUNABLES", saved.c_str(), 1);
    else
        unsetenv("GLIBC_TUNABLES");
}
