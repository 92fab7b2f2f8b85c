// The data folder vexel reads its flow, models and samples from (see vexel_data_dir.h).
#include "tools/vexel/vexel_data_dir.h"

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Whether dir holds the data (its flow script stands for the rest).
bool holds_data(const fs::path &dir)
{
    std::error_code ec;
    return fs::is_regular_file(dir / "yosys" / "synth_vexel.ys", ec);
}

} // namespace

std::string vexel_data_dir()
{
    std::error_code ec;
    if (const char *given = std::getenv("VEXEL_DATA_DIR"); given && *given)
        return fs::absolute(given, ec).lexically_normal().string();
    // PREFIX/bin/vexel -> PREFIX/share/vexel, the layout `cmake --install` and the package make.
    fs::path installed;
    if (const fs::path exe = fs::read_symlink("/proc/self/exe", ec); !ec)
        installed = (exe.parent_path().parent_path() / "share" / "vexel").lexically_normal();
    if (!installed.empty() && holds_data(installed))
        return installed.string();
#ifdef VEXEL_SOURCE_DIR
    if (const fs::path source = fs::path(VEXEL_SOURCE_DIR) / "designs"; holds_data(source))
        return source.string();
#endif
    return installed.empty() ? std::string("share/vexel") : installed.string();
}

std::string vexel_data_file(const std::string &relative) { return (fs::path(vexel_data_dir()) / relative).string(); }
