// Input files read whole; output files through a temporary file beside them.
#include "host/support/gen/gen_file_io.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "host/support/gen/gen_text.h"

namespace {

std::mutex s_failures_lock;
unsigned long s_failure_count = 0;
std::vector<std::string> s_failures; // the first ones; a process that fails on and on keeps counting
constexpr size_t k_failures_kept = 64;

// Only builds the message; failed() also records it in the process-wide list.
std::string failure(const std::string &path, int error_number)
{
    return path + ": cannot write the file: " + gen_errno_text(error_number);
}

// A write or a commit that failed: noted once for the process.
std::string failed(const std::string &path, int error_number)
{
    std::string text = failure(path, error_number);
    // May be taken while s_temporaries_lock is held, as the constructor and commit() do. Keep that
    // order and never take s_temporaries_lock inside this one, or two threads could deadlock.
    std::lock_guard<std::mutex> guard(s_failures_lock);
    ++s_failure_count;
    if (s_failures.size() < k_failures_kept)
        s_failures.push_back(text);
    return text;
}

// Writes every byte; errno is set when false.
bool write_all(int fd, std::string_view data)
{
    size_t done = 0;
    while (done < data.size()) {
        // A write may take only part of the data, so the loop continues from the bytes done. An
        // interrupted call is retried.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Without this a write that makes no progress would loop forever; errno is set by hand
        // because the call did not fail.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The temporary files of the outputs begun and not yet in place; the lock is held while one is
// made, renamed or removed, and for good once the process stops its output files.
std::mutex s_temporaries_lock;
// Changed together with the files themselves under the lock, so the list gen_stop_output_files()
// returns matches what is on disk.
std::set<std::string> s_temporaries;

// The file a path names, symbolic links followed; the path itself when it does not exist yet.
std::string resolve(const std::string &path)
{
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) != nullptr)
        return buf;
    return path;
}

} // namespace

// Ends in one of three states: m_error set, a descriptor straight onto a device or pipe with
// m_temp empty, or a descriptor onto a new temporary file named by m_temp. The other methods tell
// the last two apart by m_temp.
GEN_OUTPUT_FILE::GEN_OUTPUT_FILE(const std::string &path, bool append, GEN_FILE_SYNC sync)
    : m_shown(path.empty() ? "(empty file name)" : path), m_sync(sync)
{
    if (path.empty()) {
        m_error = failure(m_shown, ENOENT);
        return;
    }
    const std::string target = resolve(path);
    struct stat st{};
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        m_error = failure(m_shown, EISDIR);
        return;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe: there is nothing to keep whole.
        m_fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | (append ? O_APPEND : 0));
        if (m_fd < 0)
            m_error = failure(m_shown, errno);
        return;
    }
    m_target = target;
    size_t slash = target.rfind('/');
    // The temporary file goes into the target's own directory because rename() cannot move a file
    // across file systems. The slash stays with dir, so a bare name gives an empty dir and a path
    // relative to the working directory.
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.size() > 64)
        name.resize(64); // the temporary name stays within the file-name limit
    static std::atomic<unsigned> s_serial{0};
    std::lock_guard<std::mutex> guard(s_temporaries_lock);
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        // For "out/top.rpt" this gives a name such as "out/.top.rpt.4711.0.tmp". The process id
        // separates processes, the serial the outputs within one.
        m_temp = dir + "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(s_serial++) + ".tmp";
        // O_EXCL refuses a name that already exists, so no other file is overwritten; the loop
        // then tries the next serial.
        m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST) {
            m_error = failed(m_shown, errno);
            m_temp.clear();
            return;
        }
    }
    if (m_fd < 0) {
        m_error = failed(m_shown, EEXIST);
        // Cleared so that the destructor does not unlink a file this object did not create.
        m_temp.clear();
        return;
    }
    s_temporaries.insert(m_temp);
    // The new file got its mode from the umask, so the old file's permission bits are copied over
    // before it is replaced.
    if (exists)
        ::fchmod(m_fd, st.st_mode & 07777);
}

GEN_OUTPUT_FILE::~GEN_OUTPUT_FILE()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // A non-empty m_temp means the output was never put in place, either because commit() was not
    // called or because it failed.
    if (!m_temp.empty()) {
        std::lock_guard<std::mutex> guard(s_temporaries_lock);
        ::unlink(m_temp.c_str());
        s_temporaries.erase(m_temp);
    }
}

bool GEN_OUTPUT_FILE::write(std::string_view data)
{
    // Once a piece has failed, later ones are refused, so data never continues after a gap.
    if (!m_error.empty() || m_fd < 0)
        return false;
    if (!write_all(m_fd, data)) {
        m_error = failed(m_shown, errno);
        return false;
    }
    return true;
}

// The order matters: flush, close, then rename, so the target's name never points at data whose
// write has not been confirmed. After a failure m_temp stays set and the destructor removes the
// file.
std::string GEN_OUTPUT_FILE::commit()
{
    if (!m_error.empty() || m_fd < 0)
        return m_error.empty() ? failure(m_shown, EBADF) : m_error;
    const bool temporary = !m_temp.empty();
    bool ok = !temporary || m_sync == GEN_FILE_SYNC::NONE || ::fsync(m_fd) == 0;
    // Saved at once because close() below may overwrite errno. A failing close() counts too, since
    // some file systems report a write error only there, but the first error is the one kept.
    int err = errno;
    if (::close(m_fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    m_fd = -1;
    // Locked only for a temporary file, and held from the rename until the name leaves the set, so
    // an interrupt never gets the name of an output already in place.
    std::unique_lock<std::mutex> guard(s_temporaries_lock, std::defer_lock);
    if (temporary)
        guard.lock();
    if (ok && temporary && ::rename(m_temp.c_str(), m_target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (ok) {
        if (temporary)
            s_temporaries.erase(m_temp);
        m_temp.clear(); // renamed into place: nothing left to remove
    } else {
        m_error = failed(m_shown, err);
    }
    return m_error;
}

unsigned long gen_write_failure_count()
{
    std::lock_guard<std::mutex> guard(s_failures_lock);
    return s_failure_count;
}

std::string gen_write_failure_since(unsigned long count)
{
    std::lock_guard<std::mutex> guard(s_failures_lock);
    if (s_failure_count <= count)
        return std::string();
    // A count taken earlier is also the index of the next failure: after a count of 3, the fourth
    // failure is s_failures[3]. Beyond the 64 kept, the last one kept stands in.
    return count < s_failures.size() ? s_failures[count] : s_failures.back();
}

std::string gen_write_file(const std::string &path, std::string_view data, GEN_FILE_SYNC sync)
{
    GEN_OUTPUT_FILE file(path, false, sync);
    // The result can be ignored because commit() returns the error a failed write left behind.
    file.write(data);
    return file.commit();
}

std::string gen_append_file(const std::string &path, std::string_view data)
{
    if (path.empty())
        return failure("(empty file name)", ENOENT);
    std::string target = resolve(path);
    struct stat st{};
    std::string old, error;
    // Refuses to go on when the old contents cannot be read, since replacing the file would lose
    // them. The reason after the last ": " of the read error is put into a write error. A missing
    // file or a device leaves old empty.
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !gen_read_file(target, old, error))
        return path + ": cannot write the file: " + error.substr(error.rfind(": ") + 2);
    GEN_OUTPUT_FILE file(path, true);
    file.write(old);
    file.write(data);
    return file.commit();
}

bool gen_read_file(const std::string &path, std::string &text, std::string &error, long long max_bytes)
{
    text.clear();
    auto fail = [&](const std::string &why) {
        error = path + ": cannot read the file: " + why;
        return false;
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(gen_errno_text(errno));
    struct stat st{};
    // Opening a folder for reading succeeds on Linux, so it has to be recognised here.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(gen_errno_text(EISDIR));
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return fail(gen_errno_text(err));
        }
        if (n == 0)
            break;
        // Checked before appending, so text never grows past max_bytes. The size is counted while
        // reading, not taken from fstat, which also suits pipes.
        if (static_cast<long long>(text.size()) + n > max_bytes) {
            ::close(fd);
            text.clear();
            return fail("larger than " + std::to_string(max_bytes) + " bytes");
        }
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool gen_check_readable(const std::string &path, std::string &error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int err = fd < 0 ? errno : 0;
    struct stat st{};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
        err = EISDIR;
    if (fd >= 0)
        ::close(fd);
    if (err != 0)
        error = path + ": cannot read the file: " + gen_errno_text(err);
    return err == 0;
}

std::vector<std::string> gen_stop_output_files()
{
    // From here on, constructing, committing or destroying an output with a temporary file blocks.
    // The calling thread must do none of these itself, nor call this again, as it already owns the
    // lock.
    s_temporaries_lock.lock(); // never released: the process ends
    return std::vector<std::string>(s_temporaries.begin(), s_temporaries.end());
}
