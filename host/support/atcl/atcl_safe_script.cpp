// Script files in Tcl's safe-interpreter form (see atcl_safe_script.h).
#include "host/support/atcl/atcl_safe_script.h"

#include <tcl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "host/support/cfg/cfg.h"
#include "host/support/gen/gen_file_io.h"
#include "host/support/gen/gen_text.h"

namespace fs = std::filesystem;

namespace {

// The constructor stores the reader under this key and `of` finds it again, so both must use the
// same text.
constexpr const char *k_assoc_key = "atcl_safe_script";

// The commands Tcl's safe form hides, and `interp` (child interpreters are of no use to a
// constraints file); each is replaced by one that says it is not available.
const char *const k_hidden[] = {"exec", "open", "socket", "load",     "unload",   "cd",
                                "exit", "glob", "pwd",    "fconfigure", "encoding", "interp"};
// Subcommands of `file` that only compute with path names (what sourcing a file beside needs).
const char *const k_file_path_subcommands[] = {"dirname", "join", "tail", "rootname", "extension", "split",
                                               "pathtype", "separator", "nativename"};

// The innermost reader running on this thread, or null. It is per thread, so scripts read on two
// threads do not see each other's file names.
thread_local const ATCL_SAFE_SCRIPT *s_current = nullptr;

// The records of files read that live now.
std::mutex s_records_lock;
// Not owned: a record adds its own address when made and takes it out when destroyed.
// s_records_lock guards this list and also the m_files of each record in it.
std::vector<ATCL_FILES_READ *> s_records;

// Ends an evaluation that runs past its time limit by a second from another thread: a loop whose
// compiled body Tcl's own limit checks do not see is cancelled all the same.
class WATCHDOG
{
public:
    // The thread starts while the members are being initialised, so m_thread has to stay the last
    // member: the mutex, the condition and both flags must exist before the lambda touches them.
    WATCHDOG(Tcl_Interp *interp, int seconds)
        : m_thread([this, interp, seconds] {
              std::unique_lock<std::mutex> lock(m_lock);
              // False only when the time ran out with m_done still unset. With a limit of 60 the
              // wait lasts 61 seconds, which gives Tcl's own time limit the first chance to stop
              // the script.
              if (!m_done_cv.wait_for(lock, std::chrono::seconds(seconds) + std::chrono::seconds(1), [this] { return m_done; })) {
                  // Set before the cancel, so that run, which asks fired() once the evaluation has
                  // returned, finds it set if this cancel ended it.
                  m_fired = true;
                  // The unwind flag takes the whole evaluation stack down; without it a `catch` in
                  // the script could swallow the cancellation and go on looping.
                  Tcl_CancelEval(interp, nullptr, nullptr, TCL_CANCEL_UNWIND);
              }
          })
    {
    }
    // Setting m_done under the lock keeps the waiting thread from missing it between its test and
    // its sleep. After the join no more cancels can be sent, so the interpreter may be used or
    // deleted.
    ~WATCHDOG()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_done = true;
        }
        m_done_cv.notify_all();
        m_thread.join();
    }
    bool fired() const { return m_fired; }

private:
    std::mutex m_lock;
    std::condition_variable m_done_cv;
    bool m_done = false;
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};

// Puts back the earlier pointer instead of null, so a command that starts a second reader hands
// the thread back to the first one when it ends.
struct CURRENT_SCOPE
{
    const ATCL_SAFE_SCRIPT *saved;
    explicit CURRENT_SCOPE(const ATCL_SAFE_SCRIPT *s) : saved(s_current) { s_current = s; }
    ~CURRENT_SCOPE() { s_current = saved; }
};

// Gives "" both for a missing key and for a value that is no dictionary. The value found is
// borrowed from the dictionary, so only the key is released here. A failure may leave a message in
// the interpreter, which where() discards by restoring the saved state.
std::string dict_get(Tcl_Interp *interp, Tcl_Obj *dict, const char *key)
{
    Tcl_Obj *k = Tcl_NewStringObj(key, -1);
    Tcl_IncrRefCount(k);
    Tcl_Obj *v = nullptr;
    std::string out;
    if (Tcl_DictObjGet(interp, dict, k, &v) == TCL_OK && v)
        out = Tcl_GetString(v);
    Tcl_DecrRefCount(k);
    return out;
}

} // namespace

// The commands need the reader's private parts.
struct ATCL_SAFE_SCRIPT_ACCESS
{
    // The place has to be taken now, while the frames of the failing command are still on the
    // stack. The message is kept beside it so that finish can tell whether the final error is
    // still this one: a script may catch this failure and stop later on another.
    static void note(ATCL_SAFE_SCRIPT *self, const std::string &message)
    {
        self->m_fail_where = self->where();
        self->m_fail_message = message;
    }

    // The pointer is borrowed from the innermost entry of m_files and holds only until that list
    // changes.
    static const char *current_file(const ATCL_SAFE_SCRIPT *self)
    {
        return self->m_files.empty() ? "" : self->m_files.back().c_str();
    }

    static int unavailable(ClientData data, Tcl_Interp *interp, int, Tcl_Obj *const objv[])
    {
        auto *self = static_cast<ATCL_SAFE_SCRIPT *>(data);
        // With the kind "SDC file", a call of exec gives "exec is not available in SDC files".
        std::string msg = std::string(Tcl_GetString(objv[0])) + " is not available in " + self->m_kind + "s";
        Tcl_SetObjResult(interp, Tcl_NewStringObj(msg.c_str(), -1));
        atcl_note_failure(interp);
        return TCL_ERROR;
    }

    // Lets through the subcommands of the list above and refuses the rest. Names are compared
    // whole, so an abbreviation that Tcl itself would take, such as `file dirn`, is refused too.
    static int file(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
    {
        auto *self = static_cast<ATCL_SAFE_SCRIPT *>(data);
        if (objc >= 2) {
            std::string sub = Tcl_GetString(objv[1]);
            for (const char *ok : k_file_path_subcommands)
                if (sub == ok) {
                    // Path arithmetic only: computed by a plain interpreter the script never sees.
                    if (!self->m_path_interp)
                        self->m_path_interp = Tcl_CreateInterp();
                    // The words are passed on as they stand, not joined into a script, so brackets
                    // or dollar signs in a path are not substituted a second time.
                    int rc = Tcl_EvalObjv(self->m_path_interp, objc, objv, 0);
                    // Both interpreters hold the same result object for a moment; the reset after
                    // it drops only the hold of the path interpreter.
                    Tcl_SetObjResult(interp, Tcl_GetObjResult(self->m_path_interp));
                    Tcl_ResetResult(self->m_path_interp);
                    if (rc != TCL_OK)
                        atcl_note_failure(interp);
                    return rc;
                }
            std::string msg = "file " + sub + " is not available in " + self->m_kind +
                              "s (only path names can be computed)";
            Tcl_SetObjResult(interp, Tcl_NewStringObj(gen_readable_text(msg).c_str(), -1));
        } else {
            Tcl_WrongNumArgs(interp, 1, objv, "subcommand ?arg ...?");
        }
        atcl_note_failure(interp);
        return TCL_ERROR;
    }

    // source ?-encoding NAME? FILE: a file in the folder of the first file.
    static int source(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
    {
        auto *self = static_cast<ATCL_SAFE_SCRIPT *>(data);
        // The result must be set before atcl_note_failure is called, because that copies the
        // result as the message to match later.
        auto fail = [&](const std::string &msg) {
            Tcl_SetObjResult(interp, Tcl_NewStringObj(gen_readable_text(msg).c_str(), -1));
            atcl_note_failure(interp);
            return TCL_ERROR;
        };
        if (objc != 2 && !(objc == 4 && std::strcmp(Tcl_GetString(objv[1]), "-encoding") == 0)) {
            Tcl_WrongNumArgs(interp, 1, objv, "?-encoding name? fileName");
            atcl_note_failure(interp);
            return TCL_ERROR;
        }
        // The file name is the last word in both forms: word 1 of `source b.sdc`, word 3 when
        // -encoding and a name come before it.
        const std::string given = Tcl_GetString(objv[objc - 1]);
        // The first file counts as well, so at a limit of 16 it can have 15 files open below it. A
        // file that sources itself ends here.
        if (self->m_files.size() >= static_cast<size_t>(ATCL_MAX_SOURCE_DEPTH))
            return fail("source: files nested more than " + std::to_string(ATCL_MAX_SOURCE_DEPTH) + " deep");
        fs::path folder = self->m_folder;
        fs::path p = fs::path(given).is_absolute() ? fs::path(given) : folder / given;
        std::error_code ec;
        fs::path real_folder = fs::weakly_canonical(folder, ec);
        // Links and ".." are resolved before the comparison, so a link inside the folder is judged
        // by its target. The parent must equal the folder exactly: from /a, `sub/b.sdc` is refused
        // because its parent is /a/sub. A missing file passes this test and fails at the reading.
        // The second call is skipped after an error, which keeps the first error code for the test
        // below.
        fs::path real = ec ? fs::path() : fs::weakly_canonical(p, ec);
        std::string where_from = self->m_first_file.empty() ? "the working folder" : "the folder of " + self->m_first_file;
        if (ec || given.empty() || real.parent_path() != real_folder)
            return fail("source: only files in " + where_from + " can be read, not '" + given + "'");
        std::string text, error;
        // Messages and records keep the name as the user would write it: `./b.sdc` sourced from
        // the folder `cons` becomes `cons/b.sdc`. The resolved path is used for the reading only.
        std::string label = fs::path(given).is_absolute() ? given : (folder / given).lexically_normal().string();
        if (!gen_read_file(real.string(), text, error, ATCL_MAX_FILE_BYTES))
            return fail("source: " + label + ": " + error.substr(error.find(": ") + 2));
        atcl_note_file_read(label);
        // Not at global level: a `source` inside a procedure sees and sets that procedure's
        // variables, as in plain Tcl.
        int rc = self->eval_in_file(text, label, false);
        // A `return` at the top of a sourced file ends that file only, so the caller sees success.
        // Other codes pass through.
        return rc == TCL_RETURN ? TCL_OK : rc;
    }
};

// The order matters. Tcl's library is initialised once per process before the first interpreter is
// made. Tcl_MakeSafe then hides commands and takes the standard channels away, so the replacement
// commands and the channels can only be put in after it.
ATCL_SAFE_SCRIPT::ATCL_SAFE_SCRIPT(std::string kind) : m_kind(std::move(kind))
{
    static std::once_flag s_tcl_init;
    std::call_once(s_tcl_init, [] { Tcl_FindExecutable(nullptr); });
    m_interp = Tcl_CreateInterp();
    Tcl_MakeSafe(m_interp);
    Tcl_SetAssocData(m_interp, k_assoc_key, nullptr, this);
    // puts to the terminal stays possible. The process holds a reference of its own to the
    // standard channels, so that `close stdout` in a script cannot close the program's output.
    static std::once_flag s_pin;
    std::call_once(s_pin, [] {
        for (int which : {TCL_STDOUT, TCL_STDERR})
            if (Tcl_Channel ch = Tcl_GetStdChannel(which))
                Tcl_RegisterChannel(nullptr, ch);
    });
    // Only the two output channels are given to the script; stdin is left out, so a script cannot
    // read from the terminal.
    for (int which : {TCL_STDOUT, TCL_STDERR})
        if (Tcl_Channel ch = Tcl_GetStdChannel(which))
            Tcl_RegisterChannel(m_interp, ch);
    // These commands keep the address of this reader as their data, so the reader must not move
    // and has to live as long as the interpreter.
    for (const char *name : k_hidden)
        Tcl_CreateObjCommand(m_interp, name, ATCL_SAFE_SCRIPT_ACCESS::unavailable, this, nullptr);
    Tcl_CreateObjCommand(m_interp, "file", ATCL_SAFE_SCRIPT_ACCESS::file, this, nullptr);
    Tcl_CreateObjCommand(m_interp, "source", ATCL_SAFE_SCRIPT_ACCESS::source, this, nullptr);
    // A setting of zero or less becomes 1. Both limits are read here once, so changing the keys
    // later affects only readers made afterwards.
    m_time_limit = std::max(1, cfg_get_int_value(ATCL_INI_TIME_LIMIT, ATCL_DEFAULT_TIME_LIMIT));
    m_command_limit = std::max(1, cfg_get_int_value(ATCL_INI_COMMAND_LIMIT, ATCL_DEFAULT_COMMAND_LIMIT));
}

// Tcl ties an interpreter to the thread that created it, so a reader has to be destroyed on the
// thread that made it. The path interpreter exists only if a script computed a path name.
ATCL_SAFE_SCRIPT::~ATCL_SAFE_SCRIPT()
{
    Tcl_DeleteInterp(m_interp);
    if (m_path_interp)
        Tcl_DeleteInterp(m_path_interp);
}

ATCL_SAFE_SCRIPT *ATCL_SAFE_SCRIPT::of(Tcl_Interp *interp)
{
    return interp ? static_cast<ATCL_SAFE_SCRIPT *>(Tcl_GetAssocData(interp, k_assoc_key, nullptr)) : nullptr;
}

// Evaluates one file's text with its label on top of m_files, which is how where() and
// atcl_script_being_read know the file. Used for the first file, at global level, and again for
// each sourced one. Gives back Tcl's raw code; the caller decides what a `return` means.
int ATCL_SAFE_SCRIPT::eval_in_file(const std::string &text, const std::string &label, bool global)
{
    m_files.push_back(label);
    // `info script` names the file while it is read.
    Tcl_Obj *saved_script = nullptr;
    {
        Tcl_Obj *cmd[2] = {Tcl_NewStringObj("info", -1), Tcl_NewStringObj("script", -1)};
        for (Tcl_Obj *o : cmd)
            Tcl_IncrRefCount(o);
        if (Tcl_EvalObjv(m_interp, 2, cmd, 0) == TCL_OK) {
            // The outer file's name needs a reference of its own, because the next evaluation
            // replaces the result that holds it.
            saved_script = Tcl_GetObjResult(m_interp);
            Tcl_IncrRefCount(saved_script);
        }
        Tcl_Obj *set[3] = {cmd[0], cmd[1], Tcl_NewStringObj(label.c_str(), -1)};
        Tcl_IncrRefCount(set[2]);
        Tcl_EvalObjv(m_interp, 3, set, 0);
        Tcl_DecrRefCount(set[2]);
        for (Tcl_Obj *o : cmd)
            Tcl_DecrRefCount(o);
        Tcl_ResetResult(m_interp);
    }
    int rc = Tcl_EvalEx(m_interp, text.data(), static_cast<int>(text.size()), global ? TCL_EVAL_GLOBAL : 0);
    if (rc == TCL_ERROR && m_error_file.empty()) {
        m_error_file = label;
        m_error_line = Tcl_GetErrorLine(m_interp);
    }
    if (saved_script) {
        // Putting the old name back is an evaluation too and would replace the script's result or
        // error. The saved state carries the result, the error details and rc across it. The loop
        // after it also releases the reference taken on saved_script above.
        Tcl_InterpState state = Tcl_SaveInterpState(m_interp, rc);
        Tcl_Obj *set[3] = {Tcl_NewStringObj("info", -1), Tcl_NewStringObj("script", -1), saved_script};
        for (Tcl_Obj *o : {set[0], set[1]})
            Tcl_IncrRefCount(o);
        Tcl_EvalObjv(m_interp, 3, set, 0);
        for (Tcl_Obj *o : set)
            Tcl_DecrRefCount(o);
        rc = Tcl_RestoreInterpState(m_interp, state);
    }
    m_files.pop_back();
    return rc;
}

// A file that cannot be read returns before any field is changed, so the reader keeps the folder
// and first file it had.
bool ATCL_SAFE_SCRIPT::eval_file(const std::string &path, std::string &error)
{
    std::string text;
    if (!gen_read_file(path, text, error, ATCL_MAX_FILE_BYTES))
        return false;
    // `cons/top.sdc` gives `cons`; a bare `top.sdc` has no parent and gives ".".
    m_folder = fs::path(path).parent_path().string();
    if (m_folder.empty())
        m_folder = ".";
    m_first_file = path;
    // Noted before the evaluation, so a file whose script fails is in the records all the same.
    atcl_note_file_read(path);
    return run(text, path, error);
}

bool ATCL_SAFE_SCRIPT::eval_text(const std::string &text, const std::string &label, std::string &error)
{
    m_folder = ".";
    // With no first file, messages speak of the working folder, and an error without a known place
    // is headed by the kind.
    m_first_file.clear();
    return run(text, label, error);
}

// Sets the limits, clears what the last evaluation left, evaluates under the watchdog and lets
// finish word the error. Warnings are not cleared: they add up over the files one reader
// evaluates.
bool ATCL_SAFE_SCRIPT::run(const std::string &text, const std::string &label, std::string &error)
{
    CURRENT_SCOPE scope(this);
    // The limits count from the start of this file.
    Tcl_LimitTypeReset(m_interp, TCL_LIMIT_TIME);
    Tcl_LimitTypeReset(m_interp, TCL_LIMIT_COMMANDS);
    int count = 0;
    if (Tcl_Eval(m_interp, "info cmdcount") == TCL_OK)
        Tcl_GetIntFromObj(nullptr, Tcl_GetObjResult(m_interp), &count);
    Tcl_ResetResult(m_interp);
    // Tcl counts commands over the whole life of the interpreter, so the limit is set relative to
    // the count so far: 1200 commands already run and a limit of 500000000 give 500001200. The sum
    // is made in 64 bits and cut to the largest int, which is all Tcl's call takes.
    long long limit = static_cast<long long>(count) + m_command_limit;
    Tcl_LimitSetCommands(m_interp, static_cast<int>(std::min<long long>(limit, INT32_MAX)));
    Tcl_LimitTypeSet(m_interp, TCL_LIMIT_COMMANDS);
    Tcl_Time t;
    Tcl_GetTime(&t);
    // Tcl wants the moment at which to stop, not a duration.
    t.sec += m_time_limit;
    Tcl_LimitSetTime(m_interp, &t);
    Tcl_LimitTypeSet(m_interp, TCL_LIMIT_TIME);
    m_files.clear();
    m_error_file.clear();
    m_fail_where.clear();
    int rc;
    {
        // The block ends the watchdog before finish runs, so a late cancel cannot be sent while
        // finish works in the interpreter.
        WATCHDOG dog(m_interp, m_time_limit);
        rc = eval_in_file(text, label, true);
        m_cancelled = dog.fired();
    }
    bool ok = finish(rc, error);
    // Without this, commands the caller runs in the interpreter between two files would still be
    // held to the old deadline and count.
    Tcl_LimitTypeReset(m_interp, TCL_LIMIT_TIME);
    Tcl_LimitTypeReset(m_interp, TCL_LIMIT_COMMANDS);
    return ok;
}

// Turns Tcl's code into the result of the reader. A `return` at the top of the file counts as
// success. A script stopped by a limit ends with Tcl's own wording, so the limits are tested first
// and their text replaces it. For an unknown command the name between the quotes is compared with
// the existing commands to suggest a close one.
bool ATCL_SAFE_SCRIPT::finish(int rc, std::string &error)
{
    if (rc == TCL_OK || rc == TCL_RETURN) {
        Tcl_ResetResult(m_interp);
        return true;
    }
    std::string message = Tcl_GetStringResult(m_interp);
    std::string location;
    // Compared before the message is reworded below, since m_fail_message holds Tcl's raw text.
    // The noted place is preferred because it was taken at the failing command itself.
    if (!m_fail_where.empty() && message == m_fail_message)
        location = m_fail_where;
    else if (!m_error_file.empty())
        location = m_error_file + ":" + std::to_string(m_error_line);
    if (Tcl_LimitTypeExceeded(m_interp, TCL_LIMIT_TIME) || m_cancelled)
        message = "the " + m_kind + " did not finish within its time limit of " + std::to_string(m_time_limit) +
                  " s (INI " + ATCL_INI_TIME_LIMIT + ")";
    else if (Tcl_LimitTypeExceeded(m_interp, TCL_LIMIT_COMMANDS))
        message = "the " + m_kind + " did not finish within its limit of " + std::to_string(m_command_limit) +
                  " commands (INI " + ATCL_INI_COMMAND_LIMIT + ")";
    else if (rc == TCL_BREAK || rc == TCL_CONTINUE)
        message = std::string("invoked \"") + (rc == TCL_BREAK ? "break" : "continue") + "\" outside of a loop";
    else if (const std::string unknown = "invalid command name \"";
             message.rfind(unknown, 0) == 0 && message.size() > unknown.size() && message.back() == '"')
        message += gen_did_you_mean(message.substr(unknown.size(), message.size() - unknown.size() - 1), commands());
    // A stray `break` is no TCL_ERROR, so eval_in_file recorded no place and the message names the
    // file without a line.
    if (location.empty())
        location = m_first_file.empty() ? m_kind : m_first_file;
    error = location + ": " + gen_readable_text(message);
    Tcl_ResetResult(m_interp);
    return false;
}

std::vector<std::string> ATCL_SAFE_SCRIPT::commands() const
{
    std::vector<std::string> names;
    // The state is saved so that asking for the names does not disturb the result of a command in
    // progress. The names are copied before it is restored, as the items belong to the list being
    // dropped.
    Tcl_InterpState state = Tcl_SaveInterpState(m_interp, TCL_OK);
    Tcl_Obj **items = nullptr;
    int count = 0;
    if (Tcl_Eval(m_interp, "info commands") == TCL_OK &&
        Tcl_ListObjGetElements(m_interp, Tcl_GetObjResult(m_interp), &count, &items) == TCL_OK)
        for (int k = 0; k < count; ++k)
            names.emplace_back(Tcl_GetString(items[k]));
    Tcl_RestoreInterpState(m_interp, state);
    return names;
}

// Asks Tcl for its stack of frames and walks outwards to the first one that belongs to the file's
// text. A command called inside a procedure is thus placed at the line of the file that led to the
// call. The interpreter's result is the same before and after.
std::string ATCL_SAFE_SCRIPT::where() const
{
    if (m_files.empty())
        return m_kind;
    const std::string &file = m_files.back();
    Tcl_InterpState state = Tcl_SaveInterpState(m_interp, TCL_OK);
    int line = 0;
    int levels = 0;
    if (Tcl_Eval(m_interp, "info frame") == TCL_OK)
        Tcl_GetIntFromObj(nullptr, Tcl_GetObjResult(m_interp), &levels);
    // The innermost frame of the file's own text (not of a procedure body); the innermost
    // frame of all is the "info frame" evaluation itself.
    for (int k = levels - 1; k >= 1 && line == 0; --k) {
        if (Tcl_Eval(m_interp, ("info frame " + std::to_string(k)).c_str()) != TCL_OK)
            break;
        Tcl_Obj *frame = Tcl_GetObjResult(m_interp);
        // Held because a failed lookup in dict_get may replace the result, which is otherwise the
        // frame's only owner.
        Tcl_IncrRefCount(frame);
        std::string type = dict_get(m_interp, frame, "type");
        if ((type == "eval" || type == "source") && dict_get(m_interp, frame, "proc").empty())
            line = std::atoi(dict_get(m_interp, frame, "line").c_str());
        Tcl_DecrRefCount(frame);
    }
    Tcl_RestoreInterpState(m_interp, state);
    // No usable frame leaves the line at 0, and the file is then named alone.
    return line > 0 ? file + ":" + std::to_string(line) : file;
}

void atcl_note_failure(Tcl_Interp *interp)
{
    ATCL_SAFE_SCRIPT *self = ATCL_SAFE_SCRIPT::of(interp);
    if (!self)
        return;
    ATCL_SAFE_SCRIPT_ACCESS::note(self, Tcl_GetStringResult(interp));
}

bool atcl_warn(Tcl_Interp *interp, const std::string &text)
{
    ATCL_SAFE_SCRIPT *self = ATCL_SAFE_SCRIPT::of(interp);
    if (!self)
        return false;
    self->add_warning(gen_readable_text(text));
    return true;
}

const char *atcl_script_being_read()
{
    return s_current ? ATCL_SAFE_SCRIPT_ACCESS::current_file(s_current) : "";
}

namespace {

const char *s_program = "tcl";

// Tcl calls this when it cannot go on, perhaps for lack of memory, so the text goes into a fixed
// buffer on the stack; a message over 511 bytes is cut.
void report_fatal(const char *format, ...)
{
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    const char *file = atcl_script_being_read();
    // What the script printed so far comes out before the error line.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: error: %s%sTcl: %s\n", s_program, file, *file ? ": " : "", message);
    std::fflush(stderr);
    // Ends without static destructors or exit handlers, which could call into Tcl in its failed
    // state. Stream buffers may not be written out either, hence the flushes above.
    std::_Exit(1);
}

} // namespace

void atcl_report_fatal_failures(const char *program)
{
    s_program = program;
    Tcl_SetPanicProc(report_fatal);
}

ATCL_FILES_READ::ATCL_FILES_READ()
{
    std::lock_guard<std::mutex> guard(s_records_lock);
    s_records.push_back(this);
}

ATCL_FILES_READ::~ATCL_FILES_READ()
{
    std::lock_guard<std::mutex> guard(s_records_lock);
    // Searched for, not popped, because records need not end in the reverse order of their making.
    s_records.erase(std::find(s_records.begin(), s_records.end(), this));
}

std::vector<std::string> ATCL_FILES_READ::files() const
{
    // A copy is made under the lock, since a script on another thread may be adding a name.
    std::lock_guard<std::mutex> guard(s_records_lock);
    return m_files;
}

void atcl_note_file_read(const std::string &path)
{
    std::lock_guard<std::mutex> guard(s_records_lock);
    // Each living record gets the path once, at its first reading. Paths are compared as text, so
    // `a.sdc` and `./a.sdc` are two entries.
    for (ATCL_FILES_READ *record : s_records)
        if (std::find(record->m_files.begin(), record->m_files.end(), path) == record->m_files.end())
            record->m_files.push_back(path);
}
