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

// Real-time workers decoding on both cores used up the kernel's real-time
// budget, and its throttle stopped the playback thread with them for 50 ms:
// workers are time-shared whatever their creator runs at.
TEST(WorkerThreads, AreTimeSharedUnderARealTimeCreator)
{
    EXPECT_EQ(creator_and_worker(false), "other 0 / other 0");
    const std::string realtime = creator_and_worker(true);
    if (realtime.rfind("fifo", 0) != 0)
        GTEST_SKIP() << "the system refused real-time scheduling: " << realtime;
    EXPECT_EQ(realtime, "fifo 10 / other 0");
}

}  // namespace
