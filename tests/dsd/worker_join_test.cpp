// How DSD worker threads are scheduled and stopped.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <string>

#include "dsd/worker_join.hpp"
#include "support/child_process.hpp"

namespace {

std::string own_scheduling()
{
    // From the kernel, not glibc's copy (see start_worker_thread).
    const int policy = sched_getscheduler(0);
    sched_param param{};
    sched_getparam(0, &param);
    return (policy == SCHED_FIFO ? "fifo " : policy == SCHED_OTHER ? "other " : "? ") +
           std::to_string(param.sched_priority);
}

void* report_own_scheduling(void* arg)
{
    disable_cancellation();
    *static_cast<std::string*>(arg) = own_scheduling();
    return nullptr;
}

// "<creator's class> / <worker's class>" from a child that is real-time or
// not.
std::string creator_and_worker(bool realtime)
{
    return run_in_child(
        [] {
            std::string seen;
            worker_stop_t worker;
            if (!start_worker_thread(worker, report_own_scheduling, &seen))
                return std::string("not started");
            pthread_join(worker.thread, nullptr);
            return own_scheduling() + " / " + seen;
        },
        realtime);
}

// Workers at the playback thread's own SCHED_FIFO priority held it off the
// device until their frames were done, and time-shared ones starved it on a
// busy machine: one step below their creator, a time-shared creator's
// workers left as they are.
TEST(WorkerThreads, RunOneStepBelowARealTimeCreator)
{
    EXPECT_EQ(creator_and_worker(false), "other 0 / other 0");
    const std::string realtime = creator_and_worker(true);
    if (realtime.rfind("fifo", 0) != 0)
        GTEST_SKIP() << "the system refused real-time scheduling: " << realtime;
    EXPECT_EQ(realtime, "fifo 10 / fifo 9");
}

}  // namespace
