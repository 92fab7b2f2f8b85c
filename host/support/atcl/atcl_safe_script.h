// Reading constraint (SDC) and settings files: Tcl scripts evaluated in Tcl's safe-interpreter
// form, so that opening a file from someone else never runs a program.
//
// The interpreter has Tcl's safe command set (variables, expr, proc, loops, lists, strings, puts
// to stdout and stderr) plus the commands the caller registers. `source FILE` reads files from the
// folder of the first file only (nested at most ATCL_MAX_SOURCE_DEPTH deep). The commands Tcl's
// safe form hides (exec, open, file, socket, load, cd, exit, glob, pwd, ...) are replaced by
// commands that fail with "NAME is not available in SDC files" (or settings files). A time limit
// and a command limit (INI keys below) end a runaway script (`while 1 {}`, `after 100000000`);
// a loop whose compiled body escapes Tcl's own limit checks is cancelled from a watchdog thread a
// second after the time limit.
//
// Errors come back as one readable line "FILE:LINE: what is wrong": the file and line of the
// innermost command that failed where it is known (commands report their failure through
// atcl_note_failure), else of the command of the file that failed. Code built while the script
// runs (`eval $text`, trace callbacks) counts its lines from its own start.
// Used by the SDC reader (host/timing/sta) and the settings-file reader (host/design/hdb). `vexel tcl` and the
// engine's own Tcl interpreter are full interpreters and do not use it.
#pragma once

#include <string>
#include <vector>

struct Tcl_Interp;

// INI keys: the time limit of one file in seconds (default 60) and the command limit (default
// 500000000 commands).
inline constexpr const char *ATCL_INI_TIME_LIMIT = "atcl_safe_time_limit";
inline constexpr const char *ATCL_INI_COMMAND_LIMIT = "atcl_safe_command_limit";
inline constexpr int ATCL_DEFAULT_TIME_LIMIT = 60;
inline constexpr int ATCL_DEFAULT_COMMAND_LIMIT = 500000000;
inline constexpr int ATCL_MAX_SOURCE_DEPTH = 16;
// Largest script file read.
inline constexpr long long ATCL_MAX_FILE_BYTES = 256ll << 20;

class ATCL_SAFE_SCRIPT
{
public:
    // kind names the file in messages ("SDC file", "settings file").
    explicit ATCL_SAFE_SCRIPT(std::string kind);
    ~ATCL_SAFE_SCRIPT();

    Tcl_Interp *interp() const { return m_interp; }

    // Evaluates the file at global level. False with error set to "FILE:LINE: text".
    bool eval_file(const std::string &path, std::string &error);
    // Evaluates text read from elsewhere; label names it in messages, `source` reads from the
    // working directory.
    bool eval_text(const std::string &text, const std::string &label, std::string &error);

    // "FILE:LINE" of the command running now ("FILE" when its line is unknown). For warnings and
    // the sources of assignments.
    std::string where() const;
    // The names of the commands the interpreter has (for "did you mean" of a misspelt one).
    std::vector<std::string> commands() const;
    // Warnings the commands gave while reading, "FILE:LINE: text" each, in order.
    void add_warning(const std::string &text) { m_warnings.push_back(where() + ": " + text); }
    const std::vector<std::string> &warnings() const { return m_warnings; }

    // The reader of an interpreter; null for an interpreter not made by this class.
    static ATCL_SAFE_SCRIPT *of(Tcl_Interp *interp);

    ATCL_SAFE_SCRIPT(const ATCL_SAFE_SCRIPT &) = delete;
    ATCL_SAFE_SCRIPT &operator=(const ATCL_SAFE_SCRIPT &) = delete;

private:
    friend struct ATCL_SAFE_SCRIPT_ACCESS;
    bool run(const std::string &text, const std::string &label, std::string &error);
    int eval_in_file(const std::string &text, const std::string &label, bool global);
    bool finish(int rc, std::string &error);

    Tcl_Interp *m_interp = nullptr;
    Tcl_Interp *m_path_interp = nullptr; // computes `file dirname` and the like
    std::string m_kind;
    std::string m_folder;     // the folder `source` reads from
    std::string m_first_file; // the file evaluated first ("" for text)
    std::vector<std::string> m_files; // the files being evaluated, innermost last
    std::vector<std::string> m_warnings;
    // Where the last failing command was, and its message (kept while the message is the result).
    std::string m_fail_where, m_fail_message;
    std::string m_error_file; // innermost file that failed, and its line
    int m_error_line = 0;
    bool m_cancelled = false; // the watchdog ended the last evaluation
    int m_time_limit = ATCL_DEFAULT_TIME_LIMIT;
    int m_command_limit = ATCL_DEFAULT_COMMAND_LIMIT;
};

// Notes a file a safe script reads, for the records that live (ATCL_FILES_READ).
void atcl_note_file_read(const std::string &path);

// Records, while it lives, the files the safe scripts of the process read: each file evaluated
// and each file a script sources, as the reader named it (a path from the working folder), in
// order. Records nest: each sees the files read while it lives. For a program that checks that
// it writes none of the files its constraints and settings came from.
class ATCL_FILES_READ
{
public:
    ATCL_FILES_READ();
    ~ATCL_FILES_READ();
    std::vector<std::string> files() const;

    ATCL_FILES_READ(const ATCL_FILES_READ &) = delete;
    ATCL_FILES_READ &operator=(const ATCL_FILES_READ &) = delete;

private:
    friend void atcl_note_file_read(const std::string &path);
    std::vector<std::string> m_files;
};

// Called by a command of an interpreter of ATCL_SAFE_SCRIPT when it fails with the result set:
// the error is then reported at this command's file and line. Does nothing for other
// interpreters.
void atcl_note_failure(Tcl_Interp *interp);

// Gives a warning of a command: "FILE:LINE: text" into the reader's warnings for an
// interpreter of ATCL_SAFE_SCRIPT; false for other interpreters (the caller reports it itself).
bool atcl_warn(Tcl_Interp *interp, const std::string &text);

// The script file being read now in this thread ("" when none). Allocates nothing: for the report
// of a fatal Tcl failure.
const char *atcl_script_being_read();

// Makes a fatal Tcl failure (Tcl gives up when a script makes a value larger than Tcl can hold or
// runs out of memory) print one line "PROGRAM: error: FILE: Tcl: MESSAGE" on stderr and end the
// process with exit status 1 instead of aborting. For programs (vexel); program must outlive the
// process.
void atcl_report_fatal_failures(const char *program);
