// The files of one vexel run, written aside and put in place when it ends (see vexel_run_files.h).
#include "tools/vexel/vexel_run_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <exception>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "host/support/gen/gen_file_io.h"
#include "host/support/msg/msg_internal_error.h"
#include "tools/vexel/vexel_messages.h"
#include "tools/vexel/vexel_run_paths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char *k_run_prefix = ".vexel-run-";
constexpr const char *k_kept_folder = ".kept"; // in the run's folder, never moved out
// Files of the output directory that the engine reads as input: copied into the run's folder for
// the engine, never moved back.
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
    bool compile = false; // a compile's run; else one of synthesis alone, which puts only its own files in place
    int lock_fd = -1;     // the output directory, locked for this run
    unsigned long write_failures = 0; // the process's failed writes when the run began
    fs::path output_dir, dir;
    std::string compile_name, identity;
    std::vector<fs::path> made;                         // folders made for the run, outermost first
    std::vector<std::pair<fs::path, fs::path>> outside; // (file in the run's folder, target)
    std::vector<KEPT> kept;
};

struct RUN : RUN_STATE
{
    std::mutex lock;
    std::vector<std::pair<fs::path, bool>> scratch; // the process's scratch folders, whether whole
};

RUN &run()
{
    static RUN s;
    return s;
}

// A file name cut for a name of the run's own made from it (a copy, a backup), which stays
// within the file-name limit however long the user's name is.
std::string short_name(const fs::path &name)
{
    std::string s = name.string();
    if (s.size() > 64)
        s.resize(64);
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

// The lock of the output directory: one run at a time writes into it.
void release_output_dir(RUN_STATE &r)
{
    if (r.lock_fd >= 0)
        ::close(r.lock_fd);
    r.lock_fd = -1;
}

// Locks the output directory for the run; "" or why not.
std::string lock_output_dir(RUN_STATE &r)
{
    r.lock_fd = ::open(r.output_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (r.lock_fd < 0)
        return std::strerror(errno);
    while (::flock(r.lock_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const int e = errno;
        release_output_dir(r);
        return e == EWOULDBLOCK ? "another run of vexel is writing into it; run again when that one has ended"
                                : std::strerror(e);
    }
    return std::string();
}

// The record of the files runs of vexel put in an output directory (paths relative to it, one a
// line): a run replaces or removes only those, never a file of the user's that stands where one
// of its files goes.
std::set<std::string> read_record(const fs::path &output_dir, bool &exists)
{
    std::set<std::string> files;
    std::error_code ec;
    exists = fs::is_regular_file(output_dir / VEXEL_RUN_RECORD, ec);
    std::istringstream in(exists ? read_text(output_dir / VEXEL_RUN_RECORD) : std::string());
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            files.insert(line);
    return files;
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
    release_output_dir(r);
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
        bool input = false;
        for (const char *name : k_engine_inputs)
            input = input || (it.depth() == 0 && relative == name);
        if (input)
            continue;
        if (!fn(*it, output_dir / relative))
            return;
    }
}

// One step of putting a run's files in place: the file from moved to to, or with from empty the
// file at to removed; what was at to is kept at backup until the run ends.
struct COMMIT_STEP
{
    COMMIT_STEP(fs::path f, fs::path t) : from(std::move(f)), to(std::move(t)) {}
    fs::path from, to;
    fs::path backup;
    bool backup_is_link = false; // the backup is a second name of the file still at to
    bool done = false;
};

bool exists_at(const fs::path &p)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// The first reason the steps cannot be done, as "PATH: ...", checked before any is begun.
std::string check_commit(const std::vector<fs::path> &folders, const std::vector<COMMIT_STEP> &steps)
{
    std::error_code ec;
    for (const fs::path &folder : folders)
        if (exists_at(folder) && !fs::is_directory(folder, ec))
            return folder.string() + ": cannot put the run's folder in place: " + std::strerror(ENOTDIR);
    for (size_t i = 0; i < steps.size(); ++i) {
        const COMMIT_STEP &step = steps[i];
        const char *what = step.from.empty() ? "remove the earlier run's file" : "put the run's file in place";
        if (!step.from.empty() && fs::is_directory(step.to, ec))
            return step.to.string() + ": cannot " + what + ": " + std::strerror(EISDIR);
        // The folder the file goes into, or the nearest one there is when the run makes it.
        fs::path folder = step.to.parent_path();
        while (!folder.empty() && !exists_at(folder) && folder != folder.parent_path())
            folder = folder.parent_path();
        if (folder.empty())
            folder = ".";
        if (!fs::is_directory(folder, ec))
            return step.to.string() + ": cannot " + what + ": " + std::strerror(ENOTDIR);
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            return step.to.string() + ": cannot " + what + ": " + std::strerror(errno);
        for (size_t j = 0; j < i; ++j)
            if (!step.from.empty() && !steps[j].from.empty() &&
                vexel_real_path(steps[j].to.string()) == vexel_real_path(step.to.string()))
                return step.to.string() + ": the run would put two of its files there";
    }
    return std::string();
}

// Does one step; false with error (the step itself left undone).
bool do_step(COMMIT_STEP &step, std::string &error)
{
    std::error_code ec;
    if (exists_at(step.to)) {
        const fs::path name = step.to.filename();
        static unsigned serial = 0; // names cut alike stay apart
        step.backup = step.to.parent_path() / ("." + short_name(name) + "." + std::to_string(serial++) + ".vexel-old-" +
                                               std::to_string(::getpid()));
        fs::remove(step.backup, ec);
        // A second name keeps the file in place until the new one replaces it; where the file
        // system has none, the file is moved aside.
        step.backup_is_link = ::link(step.to.c_str(), step.backup.c_str()) == 0;
        if (!step.backup_is_link && (fs::rename(step.to, step.backup, ec), ec)) {
            error = step.to.string() + ": cannot replace the file: " + ec.message();
            step.backup.clear();
            return false;
        }
    }
    bool ok = true;
    if (step.from.empty()) {
        if (step.backup_is_link && (fs::remove(step.to, ec), ec)) {
            error = step.to.string() + ": cannot remove the earlier run's file: " + ec.message();
            ok = false;
        }
    } else {
        ok = move_file(step.from, step.to, error);
    }
    if (!ok) {
        // What was there stays.
        if (!step.backup.empty() && !step.backup_is_link)
            fs::rename(step.backup, step.to, ec);
        else if (!step.backup.empty())
            fs::remove(step.backup, ec);
        step.backup.clear();
        return false;
    }
    step.done = true;
    return true;
}

// Takes back the steps done, last first, and removes the folders made for them.
void undo_commit(std::vector<COMMIT_STEP> &steps, const std::vector<fs::path> &made)
{
    std::error_code ec;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        if (!it->done)
            continue;
        if (!it->backup.empty())
            fs::rename(it->backup, it->to, ec);
        else
            fs::remove(it->to, ec);
        it->done = false;
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        fs::remove(*it, ec);
}

} // namespace

std::string vexel_design_identity(const std::string &design_path)
{
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(design_path, ec), ec);
    return ec ? fs::absolute(design_path).lexically_normal().string() : p.string();
}

namespace {

// Opens a run in the output directory (made with the folders missing on its way, which a failed
// run takes away again): locks it and makes the run's folder. False with error.
bool open_run_locked(RUN &r, const std::string &output_dir, std::string &error)
{
    release_output_dir(r);
    static_cast<RUN_STATE &>(r) = RUN_STATE();
    r.output_dir = output_dir;
    std::error_code ec;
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
    r.write_failures = gen_write_failure_count();
    if (why.empty())
        why = lock_output_dir(r);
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
    return true;
}

} // namespace

bool vexel_run_begin(const std::string &output_dir, const std::string &compile_name,
                     const std::string &design_identity, std::string &error)
{
    RUN &r = run();
    std::lock_guard<std::mutex> guard(r.lock);
    // The run its synthesis began goes on as the compile's; any other begins here.
    const bool synthesis = r.open && !r.committed && !r.compile && vexel_same_file(r.output_dir.string(), output_dir);
    if (!synthesis && !open_run_locked(r, output_dir, error))
        return false;
    r.compile = true;
    r.compile_name = compile_name;
    r.identity = design_identity;
    std::error_code ec;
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

bool vexel_run_begin_synthesis(const std::string &output_dir, std::string &error)
{
    RUN &r = run();
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.open && !r.committed)
        return true;
    return open_run_locked(r, output_dir, error);
}

bool vexel_output_file_is_vexels(const std::string &file, const std::string &output_dir, const std::string &compile_name)
{
    bool have_record = false;
    const std::set<std::string> record = read_record(output_dir, have_record);
    const fs::path rel = fs::path(vexel_real_path(file)).lexically_relative(vexel_real_path(output_dir));
    if (record.count(rel.generic_string()) != 0)
        return true;
    if (have_record)
        return false;
    const std::string role = vexel_output_dir_role(file, output_dir, compile_name);
    return !role.empty() && role != "a project file of the timing script" && role != "the timing script of the critical chains";
}

bool vexel_run_wrote(const std::string &file)
{
    const fs::path p = vexel_real_path(file);
    bool recorded = false;
    const std::set<std::string> files = read_record(p.parent_path(), recorded);
    return files.count(p.filename().string()) != 0;
}

std::string vexel_run_shown(const std::string &path)
{
    RUN &r = run();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.open || path.empty())
        return path;
    const fs::path relative = fs::path(path).lexically_relative(r.dir);
    if (relative.empty() || *relative.begin() == ".." || *relative.begin() == k_kept_folder)
        return path;
    return (r.output_dir / relative).string();
}

bool vexel_run_open_elsewhere(const std::string &output_dir)
{
    RUN &r = run();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.open && !r.committed && !vexel_same_file(r.output_dir.string(), output_dir);
}

bool vexel_run_is_open()
{
    RUN &r = run();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.open && !r.committed;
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
    const fs::path file = kept / ("output-" + std::to_string(r.outside.size()) + "-" + short_name(fs::path(target).filename()));
    // Written through a link to the file it names, as any output file is.
    r.outside.emplace_back(file, vexel_real_path(target));
    return file.string();
}

void vexel_run_keep(const std::string &file)
{
    RUN &r = run();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.open)
        return;
    KEPT k;
    k.file = vexel_real_path(file); // a link's file is the one written
    std::error_code ec;
    if (fs::is_regular_file(k.file, ec)) {
        const fs::path kept = r.dir / k_kept_folder;
        fs::create_directories(kept, ec);
        k.copy = kept / ("kept-" + std::to_string(r.kept.size()) + "-" + short_name(k.file.filename()));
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
    // A file of the run that lacks a byte (a full disk, a failed device) fails the run whole,
    // whatever its writer made of it.
    error = gen_write_failure_since(r.write_failures);
    if (!error.empty()) {
        // Named where the file was to go.
        for (const fs::path &dir : {fs::absolute(r.dir, ec), r.dir}) {
            const std::string from = dir.string() + "/", to = (r.output_dir / "").string();
            if (error.rfind(from, 0) == 0)
                error = to + error.substr(from.size());
        }
        return false;
    }
    // The stored compile names the design it belongs to.
    if (r.compile && fs::is_directory(r.dir / "db", ec)) {
        error = gen_write_file((r.dir / "db" / (r.compile_name + VEXEL_DESIGN_IDENTITY_SUFFIX)).string(), r.identity + "\n");
        if (!error.empty())
            return false;
    }
    // What the run puts in place: the folders, the files (the run's files moved into the output
    // directory, the --write-blif file to its place), and the earlier run's files of this design
    // (and the folder's timing script with its project files, which belong to one retime only)
    // that give way to this run's. Only files a run of vexel put there give way: those of its
    // record, or in a folder without one, those named after the compile.
    bool have_record = false;
    std::set<std::string> record = read_record(r.output_dir, have_record);
    const fs::path output_real = vexel_real_path(r.output_dir.string());
    auto relative_of = [&](const fs::path &file) {
        const fs::path rel = fs::path(vexel_real_path(file.string())).lexically_relative(output_real);
        return rel.empty() || *rel.begin() == ".." ? std::string() : rel.generic_string();
    };
    auto ours = [&](const fs::path &file) {
        const std::string rel = relative_of(file);
        if (rel.empty() || record.count(rel) != 0)
            return true;
        if (have_record)
            return false;
        const std::string role = vexel_output_dir_role(file.string(), r.output_dir.string(), r.compile_name);
        return !role.empty() && role != "a project file of the timing script" &&
               role != "the timing script of the critical chains";
    };
    std::vector<fs::path> folders;
    std::vector<COMMIT_STEP> steps;
    for_each_run_entry(r.dir, r.output_dir, [&](const fs::directory_entry &entry, const fs::path &to) {
        std::error_code e;
        if (entry.is_directory(e))
            folders.push_back(to);
        else if (to.filename() != VEXEL_RUN_RECORD)
            steps.emplace_back(entry.path(), to);
        return true;
    });
    for (const COMMIT_STEP &step : steps)
        if (exists_at(step.to) && !fs::is_directory(step.to, ec) && !ours(step.to)) {
            error = step.to.string() + ": a file vexel did not write stands where the run puts one of its own; move it "
                                       "away, or choose another output folder (-o)";
            return false;
        }
    for (const auto &[file, target] : r.outside)
        if (fs::exists(file, ec))
            steps.emplace_back(file, target);
    std::vector<fs::path> earlier;
    if (r.compile) {
        for (const std::string &file : vexel_compile_files(r.output_dir.string(), r.compile_name))
            earlier.emplace_back(file);
        for (const fs::path &file : stored_compile_files(r.output_dir, r.compile_name))
            earlier.push_back(file);
    }
    for (const fs::path &file : earlier) {
        bool replaced = false;
        for (const COMMIT_STEP &step : steps)
            replaced = replaced || vexel_same_file(step.to.string(), file.string());
        if (!replaced && ours(file)) {
            steps.emplace_back(fs::path(), file);
            record.erase(relative_of(file));
        }
    }
    // The record names the files put in place, with those of earlier runs still there; it goes in
    // place with them.
    for (const COMMIT_STEP &step : steps)
        if (!step.from.empty())
            if (const std::string rel = relative_of(step.to); !rel.empty())
                record.insert(rel);
    std::string record_text;
    for (const std::string &rel : record)
        if (exists_at(r.output_dir / rel) || std::any_of(steps.begin(), steps.end(), [&](const COMMIT_STEP &step) {
                return !step.from.empty() && relative_of(step.to) == rel;
            }))
            record_text += rel + "\n";
    error = gen_write_file((r.dir / VEXEL_RUN_RECORD).string(), record_text);
    if (!error.empty())
        return false;
    steps.emplace_back(r.dir / VEXEL_RUN_RECORD, r.output_dir / VEXEL_RUN_RECORD);
    // A place the run's files cannot take (a folder where a file goes, a file where a folder goes,
    // a folder that takes no files, a place two files would take) fails the run before anything
    // is touched.
    error = check_commit(folders, steps);
    if (!error.empty())
        return false;
    // Every step keeps what it replaces until all are done; a step that fails takes back those
    // done before it, so that the folders hold the earlier files as they were.
    std::vector<fs::path> made;
    for (const fs::path &folder : folders)
        if (!fs::exists(folder, ec)) {
            if (!fs::create_directory(folder, ec)) {
                error = folder.string() + ": cannot make the folder: " + ec.message();
                undo_commit(steps, made);
                return false;
            }
            made.push_back(folder);
        }
    for (COMMIT_STEP &step : steps)
        if (!do_step(step, error)) {
            undo_commit(steps, made);
            return false;
        }
    for (const COMMIT_STEP &step : steps)
        if (!step.backup.empty())
            fs::remove(step.backup, ec);
    fs::remove_all(r.dir, ec);
    r.committed = true;
    r.open = false;
    release_output_dir(r);
    return true;
}

bool vexel_commit_run(std::ostream &err)
{
    std::string error;
    if (vexel_run_commit(error))
        return true;
    vexel_error(err, error + " (nothing of the run was put in place; the earlier files are as they were)");
    return false;
}

bool vexel_commit_synthesis_run(std::ostream &err)
{
    {
        RUN &r = run();
        std::lock_guard<std::mutex> guard(r.lock);
        if (!r.open || r.committed || r.compile)
            return true;
    }
    return vexel_commit_run(err);
}

void vexel_run_scratch_begin(const std::string &dir, bool whole)
{
    RUN &r = run();
    std::lock_guard<std::mutex> guard(r.lock);
    r.scratch.emplace_back(dir, whole);
}

void vexel_run_scratch_end(const std::string &dir)
{
    RUN &r = run();
    std::lock_guard<std::mutex> guard(r.lock);
    r.scratch.erase(std::remove_if(r.scratch.begin(), r.scratch.end(),
                                   [&](const std::pair<fs::path, bool> &s) { return s.first == fs::path(dir); }),
                    r.scratch.end());
}

void vexel_run_abandon()
{
    RUN &r = run();
    std::lock_guard<std::mutex> guard(r.lock);
    abandon_locked(r);
}

namespace {

// What an ended process made besides its run: scratch folders.
struct LEFT_BEHIND
{
    std::vector<std::string> scratch, scratch_if_empty;
};

// The end of a run stopped by a signal or an internal error, in the process that was stopped or
// in its fresh start: the run's folder, the temporary files and the scratch folders removed, the
// kept files put back, the one line printed.
void drop_ended_run(RUN &r, const std::vector<std::string> &temporaries, const LEFT_BEHIND &left,
                    const std::string &line)
{
    std::error_code ec;
    abandon_locked(r);
    for (const std::string &t : temporaries)
        fs::remove(t, ec);
    for (const std::string &d : left.scratch)
        fs::remove_all(d, ec);
    for (const std::string &d : left.scratch_if_empty)
        fs::remove(d, ec);
    ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    (void)written;
}

constexpr const char *k_cleanup_argument = "--vexel-drop-interrupted-run";

struct SIGNAL_NAME
{
    int sig;
    const char *name;
};
constexpr SIGNAL_NAME k_ending_signals[] = {
    {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}, {SIGPIPE, "SIGPIPE"}};

std::atomic<bool> s_ending{false};

// Ends the process with status and line (its first words; what became of the run is added): the
// run's folder and the temporary files of outputs begun are removed, the kept files put back.
// The other threads keep running while this one works, and may still write into the run's
// folder; so the process first replaces its program with a fresh start of vexel that does the
// cleaning (which ends every other thread at once, and keeps the process id and the lock of the
// output directory, so the caller waits for the same process). Where that cannot be done the
// cleaning is done here.
[[noreturn]] void end_run(std::string line, int status)
{
    if (s_ending.exchange(true))
        for (;;)
            ::pause(); // another thread ends the process
    RUN &r = run();
    std::unique_lock<std::mutex> guard(r.lock); // a commit under way ends first
    const bool drop = r.open && !r.committed;
    if (r.committed)
        line += " after the run's files were put in " + r.output_dir.string();
    else if (drop)
        line += ": nothing of this run was kept; the earlier results in " + r.output_dir.string() + " are as they were";
    line += "\n";
    // No output file begins from now on; those begun are removed with the run.
    const std::vector<std::string> temporaries = gen_stop_output_files();
    LEFT_BEHIND left;
    for (const auto &[d, whole] : r.scratch)
        (whole ? left.scratch : left.scratch_if_empty).push_back(d.string());
    // The line is printed by the fresh start, when no other thread can print after it.
    std::vector<std::string> args = {"vexel", k_cleanup_argument, std::to_string(status), "-l", line};
    for (const std::string &d : left.scratch)
        args.insert(args.end(), {"-r", d});
    for (const std::string &d : left.scratch_if_empty)
        args.insert(args.end(), {"-e", d});
    if (drop) {
        args.insert(args.end(), {"-d", r.dir.string()});
        for (const fs::path &made : r.made)
            args.insert(args.end(), {"-m", made.string()});
        for (const KEPT &k : r.kept)
            args.insert(args.end(), {"-k", k.file.string(), k.copy.string()});
    }
    for (const std::string &t : temporaries)
        args.insert(args.end(), {"-t", t});
    {
        // The output directory stays locked until the fresh start has cleaned it.
        if (r.lock_fd >= 0)
            ::fcntl(r.lock_fd, F_SETFD, 0);
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv("/proc/self/exe", argv.data());
    }
    // No fresh start: cleaned here.
    drop_ended_run(r, temporaries, left, line);
    ::_exit(status);
}

// One line of text (an internal error's condition may hold several).
std::string one_line(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

[[noreturn]] void end_on_internal_error(const std::string &condition, const std::string &subsystem,
                                        const std::string &file, int line)
{
    end_run("vexel: error: internal error (" + one_line(subsystem) + ", " + fs::path(file).filename().string() + ":" +
                std::to_string(line) + ": " + one_line(condition) + ")",
            1);
}

[[noreturn]] void end_on_terminate() { end_run("vexel: error: unexpected failure", 1); }

// Whether path names what a run of this process makes (its folder, a temporary file of an
// output, a proof's scratch folder), so that the fresh start acts on nothing else.
bool is_run_dir(const fs::path &dir)
{
    std::error_code ec;
    return dir.filename() == k_run_prefix + std::to_string(::getpid()) &&
           fs::is_directory(fs::symlink_status(dir, ec));
}

bool within(const fs::path &inner, const fs::path &outer)
{
    std::error_code ec;
    const fs::path rel =
        fs::absolute(inner, ec).lexically_normal().lexically_relative(fs::absolute(outer, ec).lexically_normal());
    return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

bool is_temporary_of_this_process(const fs::path &file)
{
    const std::string name = file.filename().string(), pid = "." + std::to_string(::getpid()) + ".";
    std::error_code ec;
    return name.size() > 4 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0 &&
           name.find(pid) != std::string::npos && fs::is_regular_file(fs::symlink_status(file, ec));
}

bool is_proof_scratch(const fs::path &dir)
{
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    return !ec && dir.parent_path().lexically_normal() == temp.lexically_normal() &&
           dir.filename().string().rfind("vexel-prove-", 0) == 0 && fs::is_directory(fs::symlink_status(dir, ec));
}

} // namespace

bool vexel_run_cleanup_requested(int argc, char **argv)
{
    return argc >= 3 && std::strcmp(argv[1], k_cleanup_argument) == 0;
}

int vexel_run_cleanup(int argc, char **argv)
{
    RUN &r = run();
    std::lock_guard<std::mutex> guard(r.lock);
    static_cast<RUN_STATE &>(r) = RUN_STATE();
    std::vector<std::string> temporaries;
    LEFT_BEHIND left;
    std::string line;
    std::vector<fs::path> made;
    std::vector<KEPT> kept;
    for (int i = 3; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "-l" && i + 1 < argc) {
            line = argv[++i];
        } else if (flag == "-d" && i + 1 < argc) {
            r.dir = argv[++i];
            r.open = is_run_dir(r.dir);
        } else if (flag == "-m" && i + 1 < argc) {
            made.emplace_back(argv[++i]);
        } else if (flag == "-k" && i + 2 < argc) {
            KEPT k;
            k.file = argv[++i];
            k.copy = argv[++i];
            kept.push_back(std::move(k));
        } else if (flag == "-t" && i + 1 < argc) {
            if (is_temporary_of_this_process(argv[++i]))
                temporaries.emplace_back(argv[i]);
        } else if (flag == "-r" && i + 1 < argc) {
            if (is_proof_scratch(argv[++i]))
                left.scratch.emplace_back(argv[i]);
        } else if (flag == "-e" && i + 1 < argc) {
            left.scratch_if_empty.emplace_back(argv[++i]);
        }
    }
    // An output folder a proof made goes (when empty) only with the proof's scratch folder.
    if (left.scratch.empty())
        left.scratch_if_empty.clear();
    // Only what belongs to the run's own folder: the folders made on the way to it, the kept
    // files' copies in it.
    if (r.open) {
        for (const fs::path &m : made)
            if (within(r.dir, m))
                r.made.push_back(m);
        for (const KEPT &k : kept)
            if (k.copy.empty() || within(k.copy, r.dir))
                r.kept.push_back(k);
    }
    drop_ended_run(r, temporaries, left, line);
    return std::atoi(argv[2]);
}

void vexel_run_handle_interrupts()
{
    sigset_t set;
    sigemptyset(&set);
    for (const SIGNAL_NAME &s : k_ending_signals)
        sigaddset(&set, s.sig);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return;
    std::thread([set] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        const char *name = "a signal";
        for (const SIGNAL_NAME &s : k_ending_signals)
            if (s.sig == sig)
                name = s.name;
        end_run(std::string("vexel: interrupted (") + name + ")", 128 + sig);
    }).detach();
    // An internal error, or an exception no thread caught, ends the run alike with one line.
    MSG_INTERNAL_ERROR::set_stop_handler(end_on_internal_error);
    std::set_terminate(end_on_terminate);
}
