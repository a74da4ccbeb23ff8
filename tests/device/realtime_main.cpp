// The device tests' main: every test runs in a child of the test program at
// real-time priority.
//
// These tests hold what the clocked device plays, and what aplay and the
// player send it, to the clock: a pace, a drain that ends on time, an
// underrun at its millisecond. With both cores busy with other work a
// time-shared test can be held off the CPU for longer than any of those
// bounds; at real-time priority (inherited by the device's clock thread,
// by aplay and by the player) it cannot. A refusal by the system leaves the
// tests time-shared.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const pid_t pid = ::fork();
    if (pid < 0)
        return RUN_ALL_TESTS();
    if (pid == 0) {
        // A test run that is killed (ctest's timeout) takes its child along.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        sched_param param{};
        param.sched_priority = 10;
        ::sched_setscheduler(0, SCHED_FIFO, &param);
        std::exit(RUN_ALL_TESTS());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
