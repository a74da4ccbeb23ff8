// A test body run in a forked child, its report read back through a pipe.
#include "support/child_process.hpp"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

// Flushing before the fork leaves the child no copy of buffered parent output that it could flush
// a second time.
std::string run_in_child(const std::function<std::string()>& body, bool realtime)
{
    std::fflush(nullptr);
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (realtime) {
            sched_param param{};
            param.sched_priority = 10;
            ::sched_setscheduler(0, SCHED_FIFO, &param);
        }
        // The child ends with _exit, so only this report, not the parent's exit handlers or stdio
        // state, leaves the child.
        const std::string report = body();
        (void)!::write(fds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[4096];
    ssize_t n;
    // End of file comes only once the child's write end closes; the parent closed its own copy
    // above for this.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit status is not checked: a body that dies before writing yields an empty report.
    return report;
}
