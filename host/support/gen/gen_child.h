// The child's side of running a tool (Yosys, ABC) as a child process.
#pragma once

#include <sys/types.h>

// To be called in a child just forked from a (threaded) process: makes only calls that are safe
// there. Unblocks every signal, asks the kernel to kill the child when its parent dies (a tool
// outlives no vexel that is stopped or crashes), runs in `dir` with standard input from /dev/null
// and both output streams into `log` (made anew), and executes `argv` (argv[0] a path). Never
// returns: exit status 126 when it cannot set up, 127 when argv[0] cannot run.
[[noreturn]] void gen_exec_child(char *const argv[], const char *dir, const char *log, pid_t parent);
