// Stopping worker threads: joined within a patience, cancelled past it.
#include "dsd/worker_join.hpp"

#include <sched.h>

#include <ctime>

int stop_workers(worker_stop_t* workers, int count, int patience_ms)
{
    for (int k = 0; k < count; ++k) {
        worker_stop_t& w = workers[k];
        w.cancelled = false;
        if (w.run)
            w.run->store(false);
        if (w.started && w.wake)
            kestrel::SetEvent(w.wake);
    }
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    const long long ns = (long long)deadline.tv_nsec + (long long)patience_ms * 1000000;
    deadline.tv_sec += time_t(ns / 1000000000);
    deadline.tv_nsec = long(ns % 1000000000);
    int cancelled = 0;
    for (int k = 0; k < count; ++k) {
        worker_stop_t& w = workers[k];
        if (!w.started)
            continue;
        if (pthread_timedjoin_np(w.thread, nullptr, &deadline) != 0) {
            pthread_cancel(w.thread);
            pthread_join(w.thread, nullptr);
            w.cancelled = true;
            ++cancelled;
        }
        w.started = false;
    }
    return cancelled;
}

namespace {

// The creator's policy with its priority one lower, when it is real-time
// and has a priority to spare.
bool below_creator(int& policy, sched_param& param)
{
    if (pthread_getschedparam(pthread_self(), &policy, &param) != 0)
        return false;
    if (policy != SCHED_FIFO && policy != SCHED_RR)
        return false;
    if (param.sched_priority <= sched_get_priority_min(policy))
        return false;
    --param.sched_priority;
    return true;
}

}  // namespace

bool start_worker_thread(worker_stop_t& worker, void* (*body)(void*), void* arg)
{
    worker.cancelled = false;
    worker.started = pthread_create(&worker.thread, nullptr, body, arg) == 0;
    int policy = 0;
    sched_param param{};
    // Lowering a thread's own priority needs no privilege; should it fail
    // anyway the worker runs on at the creator's.
    if (worker.started && below_creator(policy, param))
        pthread_setschedparam(worker.thread, policy, &param);
    return worker.started;
}
