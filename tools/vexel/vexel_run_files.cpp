// The files of one vexel run, written aside and put in place when it ends (see vexel_run_files.h).
#include "tools/vexel/vexel_run_files.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "tools/vexel/vexel_design.h"
#include "tools/vexel/vexel_messages.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *k_run_prefix = ".vexel-run-";
constexpr const char *k_kept_folder = ".kept"; // in the run's folder, never moved out
// Files of the output directory that the engine reads as input.
constexpr const char *k_engine_inputs[] = {"rtm_mod_file"};

struct KEPT
{
    fs::path file;
    fs::path copy;    // the content before the run; empty when the file did not exist
};

struct RUN_STATE
{
    bool open = false;
    bool committed = false;
    fs::path output_dir, dir;
    std::string compile_name, identity;
    std::vector<fs::path> made;                         // folders made for the run, outermost first
    std::vector<std::pair<fs::path, fs::path>> outside; // (file in the run's folder, target)
    std::vector<KEPT> kept;
};

struct RUN : RUN_STATE
{
    std::mutex lock;
};

RUN &run()
{
    static RUN s;
    return s;
}

std::string read_text(const fs::path &file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The models the engine stores per design ("db/NAME.MODEL.*").
const char *const k_stored_models[] = {"generic_rtm", "rtm", "rtm_temp"};

// The files of the stored compile of a name in the folder: db/NAME.MODEL.* and the file naming its
// design (not those of another name that starts alike, "NAME.v2").
std::vector<fs::path> stored_compile_files(const fs::path &dir, const std::string &compile_name)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir / "db", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        bool ours = name == compile_name + VEXEL_DESIGN_IDENTITY_SUFFIX;
        for (const char *model : k_stored_models)
            ours = ours || name.rfind(compile_name + "." + model + ".", 0) == 0;
        if (ours && it->is_regular_file(ec))
            files.push_back(it->path());
    }
    return files;
}

// Moves a file, replacing target: a rename, or across file systems a copy beside target renamed
// over it. False with error.
bool move_file(const fs::path &from, const fs::path &to, std::string &error)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec)
        return true;
    if (ec != std::errc::cross_device_link) {
        error = to.string() + ": " + ec.message();
        return false;
    }
    fs::path temp = to;
    temp += ".vexel-tmp-" + std::to_string(::getpid());
    if (!fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec) || (fs::rename(temp, to, ec), ec)) {
        error = to.string() + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    fs::remove(from, ec);
    return true;
}

// Folders of runs whose process is gone (killed before it could clean up).
void remove_stale_runs(const fs::path &output_dir)
{
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(output_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(k_run_prefix, 0) != 0 || !it->is_directory(ec))
            continue;
        char *rest = nullptr;
        const long pid = std::strtol(name.c_str() + std::strlen(k_run_prefix), &rest, 10);
        if (rest != nullptr && *rest == '\0' && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            stale.push_back(it->path());
    }
    for (const fs::path &p : stale)
        fs::remove_all(p, ec);
}

// Drops the run's files and puts the kept ones back; the caller holds the lock.
void abandon_locked(RUN &r)
{
    if (!r.open || r.committed)
        return;
    std::error_code ec;
    for (const KEPT &k : r.kept) {
        std::string ignored;
        if (k.copy.empty())
            fs::remove(k.file, ec);
        else
            move_file(k.copy, k.file, ignored);
    }
    fs::remove_all(r.dir, ec);
    for (auto it = r.made.rbegin(); it != r.made.rend(); ++it)
        fs::remove(*it, ec); // only when empty
    r.open = false;
}

// Calls fn(entry, to) for each file and folder of the run's folder, parents first, with to its
// place in the output directory; the kept files' folder is left out. Stops when fn returns false.
template <class FN> void for_each_run_entry(const fs::path &run_dir, const fs::path &output_dir, FN fn)
{
    std::error_code ec;
    for (fs::recursive_directory_iterator it(run_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(run_dir);
        if (it.depth() == 0 && relative == k_kept_folder) {
            it.disable_recursion_pending();
            continue;
        }
        if (!fn(*it, output_dir / relative))
            return;
    }
}

} // namespace

std::string vexel_design_identity(const std::string &design_path)
{
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(design_path, ec), ec);
    return ec ? fs::absolute(design_path).lexically_normal().string() : p.string();
}

bool vexel_run_begin(const std::string &output_dir, const std::string &compile_name,
                     const std::string &design_identity, std::string &error)
{
    RUN &r = run();
    std::lock_guard<std::mutex> guard(r.lock);
    static_cast<RUN_STATE &>(r) = RUN_STATE();
    r.output_dir = output_dir;
    r.compile_name = compile_name;
    r.identity = design_identity;
    std::error_code ec;
    // The folders the run makes, so that a failed run takes them away again.
    std::vector<fs::path> missing;
    for (fs::path p = fs::absolute(r.output_dir, ec); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.insert(missing.begin(), p);
        if (p == p.parent_path())
            break;
    }
    std::string why;
    if (fs::exists(r.output_dir, ec) && !fs::is_directory(r.output_dir, ec))
        why = std::strerror(ENOTDIR);
    else if (!fs::create_directories(r.output_dir, ec) && ec)
        why = ec.message();
    else if (::access(r.output_dir.c_str(), W_OK) != 0)
        why = std::strerror(errno);
    r.made = missing;
    r.dir = r.output_dir / (k_run_prefix + std::to_string(::getpid()));
    r.open = true;
    if (why.empty()) {
        remove_stale_runs(r.output_dir);
        fs::remove_all(r.dir, ec);
        if (!fs::create_directory(r.dir, ec))
            why = ec ? ec.message() : std::strerror(EEXIST);
    }
    if (!why.empty()) {
        error = output_dir + ": cannot write into the output directory: " + why;
        abandon_locked(r);
        return false;
    }
    // The design's stored compile: read by this run, replaced when it ends. Another design's is
    // not this run's history.
    const fs::path identity_file = r.output_dir / "db" / (compile_name + VEXEL_DESIGN_IDENTITY_SUFFIX);
    const bool ours = !fs::exists(identity_file, ec) || read_text(identity_file) == design_identity + "\n";
    if (ours)
        for (const fs::path &file : stored_compile_files(r.output_dir, compile_name)) {
            fs::create_directories(r.dir / "db", ec);
            fs::copy_file(file, r.dir / "db" / file.filename(), fs::copy_options::overwrite_existing, ec);
        }
    // Files the user keeps in the output directory for the engine to read (the routing-register
    // test mode's modification file) are read from the run's folder, where the engine looks.
    for (const char *input : k_engine_inputs)
        if (fs::is_regular_file(r.output_dir / input, ec))
            fs::copy_file(r.output_dir / input, r.dir / input, fs::copy_options::overwrite_existing, ec);
    return true;
}

void vexel_claim_stored_compile(const std::string &output_dir, const std::string &compile_name,
                                const std::string &design_identity)
{
    const fs::path db = fs::path(output_dir) / "db";
    const fs::path identity_file = db / (compile_name + VEXEL_DESIGN_IDENTITY_SUFFIX);
    std::error_code ec;
    if (fs::exists(identity_file, ec) && read_text(identity_file) != design_identity + "\n")
        for (const fs::path &file : stored_compile_files(output_dir, compile_name))
            fs::remove(file, ec);
    fs::create_directories(db, ec);
    std::ofstream(identity_file) << design_identity << "\n";
}

std::string vexel_run_dir()
{
    RUN &r = run();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.open ? r.dir.string() : std::string();
}

std::string vexel_run_output(const std::string &target)
{
    RUN &r = run();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.open || target.empty())
        return target;
    std::error_code ec;
    const fs::path kept = r.dir / k_kept_folder;
    fs::create_directories(kept, ec);
    const fs::path file = kept / ("output-" + std::to_string(r.outside.size()) + "-" + fs::path(target).filename().string());
    r.outside.emplace_back(file, target);
    return file.string();
}

void vexel_run_keep(const std::string &file)
{
    RUN &r = run();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.open)
        return;
    KEPT k;
    k.file = file;
    std::error_code ec;
    if (fs::is_regular_file(k.file, ec)) {
        const fs::path kept = r.dir / k_kept_folder;
        fs::create_directories(kept, ec);
        k.copy = kept / ("kept-" + std::to_string(r.kept.size()) + "-" + k.file.filename().string());
        // The engine replaces a file it writes (a new file renamed over it), so a link keeps the
        // old content; a copy where the link cannot be made.
        fs::create_hard_link(k.file, k.copy, ec);
        if (ec && !fs::copy_file(k.file, k.copy, ec))
            return; // cannot be kept: the file stays the engine's
    }
    r.kept.push_back(std::move(k));
}

bool vexel_run_commit(std::string &error)
{
    RUN &r = run();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.open || r.committed)
        return true;
    std::error_code ec;
    // A place the run's files cannot take (a folder where a file goes, a file where a folder goes)
    // fails the run before anything of the output directory is touched.
    bool placeable = true;
    for_each_run_entry(r.dir, r.output_dir, [&](const fs::directory_entry &entry, const fs::path &to) {
        std::error_code e;
        if (!fs::exists(fs::symlink_status(to, e)))
            return true;
        const bool folder = entry.is_directory(e);
        if (folder == fs::is_directory(to, e))
            return true;
        error = to.string() + ": cannot put the run's " + (folder ? "folder" : "file") + " in place: " +
                std::strerror(folder ? ENOTDIR : EISDIR);
        return placeable = false;
    });
    if (!placeable)
        return false;
    // The earlier run's files of this design (and the folder's timing script with its project
    // files, which belong to one retime only) give way to this run's.
    vexel_remove_compile_files(r.output_dir.string(), r.compile_name);
    for (const fs::path &file : stored_compile_files(r.output_dir, r.compile_name))
        fs::remove(file, ec);
    bool ok = true;
    for_each_run_entry(r.dir, r.output_dir, [&](const fs::directory_entry &entry, const fs::path &to) {
        std::error_code e;
        if (entry.is_directory(e)) {
            fs::create_directories(to, e);
            return true;
        }
        std::string why;
        if (!move_file(entry.path(), to, why) && ok) {
            ok = false;
            error = why;
        }
        return true;
    });
    if (fs::exists(r.output_dir / "db", ec)) {
        const fs::path identity_file = r.output_dir / "db" / (r.compile_name + VEXEL_DESIGN_IDENTITY_SUFFIX);
        std::ofstream(identity_file) << r.identity << "\n";
    }
    for (const auto &[file, target] : r.outside) {
        std::string e;
        if (fs::exists(file, ec) && !move_file(file, target, e) && ok) {
            ok = false;
            error = e;
        }
    }
    fs::remove_all(r.dir, ec);
    r.committed = true;
    r.open = false;
    return ok;
}

bool vexel_commit_run(std::ostream &err)
{
    std::string error;
    if (vexel_run_commit(error))
        return true;
    vexel_error(err, "the run's files were not all put in place: " + error);
    return false;
}

void vexel_run_abandon()
{
    RUN &r = run();
    std::lock_guard<std::mutex> guard(r.lock);
    abandon_locked(r);
}

void vexel_run_handle_interrupts()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return;
    std::thread([set] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        RUN &r = run();
        std::string line = std::string("vexel: interrupted (") + (sig == SIGINT ? "SIGINT" : "SIGTERM") + ")";
        {
            std::lock_guard<std::mutex> guard(r.lock);
            if (r.committed)
                line += " after the run's files were put in " + r.output_dir.string();
            else if (r.open)
                line += ": nothing of this run was kept; the earlier results in " + r.output_dir.string() +
                        " are as they were";
            line += "\n";
            abandon_locked(r);
        }
        ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        (void)written;
        ::_exit(128 + sig);
    }).detach();
}
