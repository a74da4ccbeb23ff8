// How DSD worker threads are scheduled and stopped.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <string>

#include "dsd/worker_join.hpp"
#include "support/child_process.hpp"

namespace {

void* report_own_scheduling(void* arg)
{
    disable_cancellation();
    int policy = 0;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    *static_cast<std::string*>(arg) = (policy == SCHED_FIFO ? "fifo " : policy == SCHED_OTHER ? "other " : "? ") +
                                      std::to_string(param.sched_priority);
    return nullptr;
}

// What a worker runs at, started from a child that is real-time or not.
std::string worker_scheduling(bool realtime)
{
    return run_in_child(
        [] {
            std::string seen;
            worker_stop_t worker;
            if (!start_worker_thread(worker, report_own_scheduling, &seen))
                return std::string("not started");
            pthread_join(worker.thread, nullptr);
            return seen;
        },
        realtime);
}

// Workers at the playback thread's own SCHED_FIFO priority kept their cores
// until their frames were done and held the playback thread off the device;
// a time-shared creator's workers are left as they are.
TEST(WorkerThreads, RunOneStepBelowARealTimeCreator)
{
    const std::string time_shared = worker_scheduling(false);
    EXPECT_EQ(time_shared, "other 0");
    const std::string realtime = worker_scheduling(true);
    if (realtime == "other 0")
        GTEST_SKIP() << "the system refused real-time scheduling: " << realtime;
    EXPECT_EQ(realtime, "fifo 9");
}

}  // namespace
