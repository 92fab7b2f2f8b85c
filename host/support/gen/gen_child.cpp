// The child's side of running a tool (see gen_child.h).
#include "host/support/gen/gen_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

void gen_exec_child(char *const argv[], const char *dir, const char *log, pid_t parent)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) // the parent died before the request took
        _exit(126);
    if (::chdir(dir) != 0)
        _exit(126);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    const int fd = ::open(log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || null_fd < 0)
        _exit(126);
    ::dup2(null_fd, 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execv(argv[0], argv);
    _exit(127);
}
