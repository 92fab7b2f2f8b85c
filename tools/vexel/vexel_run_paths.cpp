// The files a vexel run reads and writes, compared by what they are on disk (see vexel_run_paths.h).
#include "tools/vexel/vexel_run_paths.h"

#include <sys/stat.h>

#include <filesystem>

#include "host/timing/sta/sta_project_tcl.h"
#include "tools/vexel/vexel_design.h"
#include "tools/vexel/vexel_run_files.h"

namespace fs = std::filesystem;

namespace {

// The files a compile of a name writes into the output directory, by their suffix after the name.
struct SUFFIX_ROLE
{
    const char *suffix;
    const char *role;
};
// Each suffix is joined to the compile name and compared with the whole file name: for compile
// top, top.fit.rpt has a role and top2.fit.rpt has none. An entry added here reaches the clash
// check, the file list and the obstacle check together.
const SUFFIX_ROLE k_compile_suffixes[] = {
    {".fit.rpt", "the stage report"},
    {".fit.json", "the stage report"},
    {".rtm.rpt", "the retimer's report"},
    {".rtm.json", "the retimer's report"},
    {".taw.rpt", "the timing-analysis warnings report"},
    {".taw.json", "the timing-analysis warnings report"},
    {".early_rtm.rpt", "the early retime's report"},
    {".early_rtm.json", "the early retime's report"},
    {".strict_retime.rpt", "the strict retime's report"},
    {".strict_retime.json", "the strict retime's report"},
    {".depop.rpt", "the depopulation report"},
    {".depop.json", "the depopulation report"},
    {".retimed.tdb", "the retimed design's timing netlist"},
    {".retime.sta.tao", "the timing script's reports"},
    {VEXEL_SAVED_NETLIST_SUFFIX, "the saved timing netlist"},
};

// The models the engine stores per design in db/ ("db/NAME.MODEL.*").
const char *const k_db_models[] = {"generic_rtm", "rtm", "rtm_temp"};

bool name_starts_with(const std::string &s, const std::string &prefix) { return s.rfind(prefix, 0) == 0; }

// The role of a file of the output directory by its path relative to it.
std::string role_of(const fs::path &relative, const std::string &compile_name)
{
    // The first component picks the branch and deeper tells whether more follows: db/top.rtm.x
    // gives first db, deeper true and the name top.rtm.x. An empty path gets no role.
    auto it = relative.begin();
    if (it == relative.end())
        return std::string();
    const std::string first = it->string();
    const bool deeper = std::next(it) != relative.end();
    // Tested before deeper is looked at, so everything below a run's folder has this role too,
    // whatever the compile name.
    if (name_starts_with(first, ".vexel-run-"))
        return "the folder of a run";
    if (first == "db") {
        if (!deeper)
            return "the folder of the stored compile";
        const std::string name = std::next(it)->string();
        if (name == compile_name + VEXEL_DESIGN_IDENTITY_SUFFIX)
            return "the stored compile";
        // The dot after the model ends the match: top.rtm_temp.x does not begin with "top.rtm."
        // and is found by the rtm_temp entry instead.
        for (const char *model : k_db_models)
            if (name_starts_with(name, compile_name + "." + model + "."))
                return "the stored compile";
        return std::string();
    }
    if (deeper)
        return std::string();
    for (const SUFFIX_ROLE &s : k_compile_suffixes)
        if (first == compile_name + s.suffix)
            return s.role;
    if (first == sta_project_name(compile_name) + ".retime.sta.tao")
        return "the timing script's reports";
    if (first == VEXEL_TIMING_SCRIPT)
        return "the timing script of the critical chains";
    if (fs::path(first).extension() == ".zpf")
        return "a project file of the timing script";
    if (first == "rtm_mod_file")
        return "the engine's modification file";
    if (first == VEXEL_RUN_RECORD)
        return "the record of the files vexel wrote";
    return std::string();
}

} // namespace

std::string vexel_real_path(const std::string &path)
{
    std::error_code ec;
    // An empty path stands for the current folder. The calls take an error code, so a failed
    // lookup does not throw a filesystem error.
    fs::path p = fs::absolute(path.empty() ? fs::path(".") : fs::path(path), ec);
    // Links at the end of the path, followed even when they point nowhere.
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        // At most 40 links are followed, which ends a ring of links. A failed read leaves p at the
        // last link reached.
        const fs::path to = fs::read_symlink(p, ec);
        if (ec)
            break;
        // A relative target counts from the folder of the link: /w/out/a.rpt pointing at ../b.rpt
        // becomes /w/out/../b.rpt, normalised below.
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    // Resolves links in the part of the path that exists and only tidies the rest, so a file not
    // written yet still gets a comparable path. On failure the spelling is normalised without
    // looking at the disk.
    const fs::path real = fs::weakly_canonical(p, ec);
    return (ec ? p.lexically_normal() : real).string();
}

bool vexel_same_file(const std::string &a, const std::string &b)
{
    struct stat sa{}, sb{};
    const bool ea = ::stat(a.c_str(), &sa) == 0, eb = ::stat(b.c_str(), &sb) == 0;
    if (ea && eb)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // When just one of them exists the answer is false without comparing paths.
    return !ea && !eb && vexel_real_path(a) == vexel_real_path(b);
}

std::vector<std::string> vexel_compile_files(const std::string &output_dir, const std::string &compile_name)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(output_dir, ec)) {
        // Only the file name is passed, so role_of sees one component and the contents of db are
        // not listed. A directory that cannot be opened gives an empty list.
        const std::string role = role_of(entry.path().filename(), compile_name);
        const bool is_file = !entry.is_directory(ec);
        // The role texts double as keys: rewording one of these in role_of alone would let its
        // file into the list.
        if (is_file && !role.empty() && role != "the folder of a run" && role != "the engine's modification file" &&
            role != "the record of the files vexel wrote")
            files.push_back(entry.path().string());
    }
    return files;
}

std::string vexel_output_dir_obstacle(const std::string &output_dir, const std::string &compile_name)
{
    const fs::path dir(output_dir);
    std::error_code ec;
    std::vector<fs::path> files = {dir / VEXEL_TIMING_SCRIPT, dir / "db" / (compile_name + VEXEL_DESIGN_IDENTITY_SUFFIX)};
    for (const SUFFIX_ROLE &s : k_compile_suffixes)
        files.push_back(dir / (compile_name + s.suffix));
    for (const fs::path &file : files)
        if (fs::is_directory(file, ec))
            return file.string() + ": a folder stands where the run puts a file (" +
                   role_of(file.lexically_relative(dir), compile_name) + "); move it away";
    // With a file at db, the test of the identity file inside it finds no folder, so this case
    // needs its own check. A missing db is no obstacle.
    if (fs::exists(dir / "db", ec) && !fs::is_directory(dir / "db", ec))
        return (dir / "db").string() + ": a file stands where the run puts the folder of the stored compile; move it away";
    return std::string();
}

std::string vexel_output_dir_role(const std::string &file, const std::string &output_dir,
                                  const std::string &compile_name)
{
    const fs::path real = vexel_real_path(file), dir = vexel_real_path(output_dir);
    // Both sides are real paths, so comparing components is enough: /w/in.v against /w/out gives
    // ../in.v, which lies outside and has no role, while /w/out/db/x gives db/x.
    const fs::path relative = real.lexically_relative(dir);
    if (relative.empty() || *relative.begin() == "..")
        return std::string();
    return role_of(relative, compile_name);
}

std::string vexel_run_files_clash(const std::vector<VEXEL_RUN_FILE> &reads, const std::vector<VEXEL_RUN_FILE> &writes,
                                  const std::string &output_dir, const std::string &compile_name)
{
    // "FILE: --write-blif names the design of the run (PATH), which it would overwrite".
    auto clash = [](const VEXEL_RUN_FILE &w, const std::string &what, const std::string &path) {
        return w.path + ": " + w.what + " names " + what + " of the run" + (path.empty() ? "" : " (" + path + ")") +
               ", which it would overwrite";
    };
    // For each written file the reads are tried first, then the writes before it, then the
    // compile's own files. Looking only at j < i meets each pair once and names the later entry as
    // the one that overwrites.
    for (size_t i = 0; i < writes.size(); ++i) {
        const VEXEL_RUN_FILE &w = writes[i];
        for (const VEXEL_RUN_FILE &r : reads)
            if (!r.path.empty() && vexel_same_file(w.path, r.path))
                return clash(w, r.what, r.path);
        for (size_t j = 0; j < i; ++j)
            if (vexel_same_file(w.path, writes[j].path))
                return clash(w, writes[j].what, writes[j].path);
        if (!output_dir.empty())
            if (const std::string role = vexel_output_dir_role(w.path, output_dir, compile_name); !role.empty())
                return clash(w, role, std::string());
    }
    if (!output_dir.empty())
        for (const VEXEL_RUN_FILE &r : reads) {
            // An empty path is skipped, since vexel_real_path would turn it into the current
            // folder.
            const std::string role = r.path.empty() ? std::string() : vexel_output_dir_role(r.path, output_dir, compile_name);
            // The modification file may be read from the output directory; the check of the writes
            // above makes no such exception.
            if (!role.empty() && role != "the engine's modification file")
                return r.path + ": " + r.what + " of the run is " + role + " it writes into " + output_dir +
                       ", which it would overwrite";
        }
    return std::string();
}
