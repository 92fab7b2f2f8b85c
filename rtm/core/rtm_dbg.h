// The engine's debug log and debug print.
//
// rtm_dbg_print writes one printf-style line of developer trace. The line goes to the current
// debug log file in the working directory, when log files are on (engine option
// RTM_WRITE_LOG_FILE, and the host's debug messages on for "rtm"; decided once per process),
// and to the host's debug channel at level 2 when RTM_DUP_LOG_TO_MSG is on. Every host entry
// names its log with rtm_dbg_init first: the first open of a name in a process truncates the
// file, a later open of the same name appends to it. Lines printed from parallel tasks never
// mix: each line is written and flushed under the log's lock.
#pragma once

#include <cstdarg>
#include <string>

// Log files of the host entries.
inline constexpr const char *RTM_DBG_LOG_RETIME = "rtm_debug.log";
inline constexpr const char *RTM_DBG_LOG_FAST_FORWARD = "ffc_debug.log";
inline constexpr const char *RTM_DBG_LOG_EARLY = "rtm_early_debug.log";
inline constexpr const char *RTM_DBG_LOG_FOR_ROUTER = "rtm_for_router_debug.log";
inline constexpr const char *RTM_DBG_LOG_DEPOP = "depop_debug.log";
inline constexpr const char *RTM_DBG_LOG_RACAD = "rtm_racad_debug.log";
inline constexpr const char *RTM_DBG_LOG_POST_FIT_BSKEW = "rtm_post_fit_bskew_debug.log";
inline constexpr const char *RTM_DBG_LOG_UTILITY = "rtm_utility.log";
inline constexpr const char *RTM_DBG_LOG_TIMING_MODELS = "rtm_timing_models.log";

// Makes name the current log file. force_truncate empties a file opened before in this
// process; force_append appends to a file not opened before. A null name changes nothing.
void rtm_dbg_init(const char *name, bool force_truncate = false, bool force_append = false);
void rtm_dbg_print(const char *format, ...) __attribute__((format(printf, 1, 2)));
void rtm_dbg_vprint(const char *format, va_list args);
// Closes the current log file, if any.
void rtm_dbg_close();
bool rtm_dbg_is_current_file(const char *name);
// Flushes the current log file, if any.
void rtm_dbg_flush();
// Whether log files are written in this process (decided at the first init or print).
bool rtm_dbg_should_write_debug_logs();
// Whether a log file is open now.
bool rtm_dbg_has_open_file();
// Tests: closes the log and forgets the names opened and the decision above, so that the next
// init decides again from the options of that moment (a test program is one process of many cases).
void rtm_dbg_reset_for_testing();

// A line for the host's debug channel only (sub-system "RTM").
void rtm_msg_local_debug(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Soft internal check: reports "Internal Warning: Sub-system: RTM, File: F, Line: L\nTEXT" to
// the host and writes it to the debug log; the caller goes on.
void rtm_internal_warning(const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
#define RTM_INTERNAL_WARNING(...) rtm_internal_warning(__FILE__, __LINE__, __VA_ARGS__)
