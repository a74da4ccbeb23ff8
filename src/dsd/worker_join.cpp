// Stopping worker threads: joined within a patience, cancelled past it.
#include "dsd/worker_join.hpp"

#include <sched.h>
#include <unistd.h>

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

bool start_worker_thread(worker_stop_t& worker, void* (*body)(void*), void* arg)
{
    worker.cancelled = false;
    worker.started = pthread_create(&worker.thread, nullptr, body, arg) == 0;
    // The creator's class from the kernel: glibc's pthread_getschedparam
    // answers from a copy it keeps, which a sched_setscheduler call (how
    // the player takes its priority) leaves stale. Lowering a thread's
    // priority needs no privilege; should it fail anyway the worker runs on
    // at the creator's.
    const int policy = ::sched_getscheduler(0);
    sched_param param{};
    if (worker.started && (policy == SCHED_FIFO || policy == SCHED_RR) && ::sched_getparam(0, &param) == 0 &&
        param.sched_priority > sched_get_priority_min(policy)) {
        --param.sched_priority;
        pthread_setschedparam(worker.thread, policy, &param);
    }
    return worker.started;
}

int usable_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}
