// Stopping worker threads: joined within a patience, cancelled past it.
#include "dsd/worker_join.hpp"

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
    return worker.started;
}
