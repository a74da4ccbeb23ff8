#pragma once
// The one way the DSD worker pools (the DST decoder's slots, the DSD to PCM
// engine's channels) stop their threads.
//
// A worker runs with cancellation disabled and enables it, asynchronous, only
// inside a cancellable_section around pure computation (a frame decode, a
// filter run), which holds no lock and allocates nothing. Everywhere else it
// is parked in, or passing through, an event call.
#include <pthread.h>

#include <atomic>

#include "dsd/pevents.hpp"

// One worker as the stop routine sees it.
struct worker_stop_t {
    pthread_t thread{};
    bool started = false;                // the thread exists and has not been joined
    std::atomic<bool>* run = nullptr;    // cleared: the worker returns at its next look
    kestrel_event_t wake = nullptr;      // set: a sleeping worker looks
    bool cancelled = false;              // out: the worker had to be cancelled
};

// How long stop_workers waits for workers that are still busy before it
// cancels them: a worker decoding six channels of DSD256 on a loaded machine
// is late, not stuck.
constexpr int worker_patience_ms = 5000;

// Clears every worker's run flag and sets its wake event, then joins them all
// against one deadline patience_ms away. Nothing sleeps a fixed time: idle
// workers end as soon as they are scheduled, busy ones when their job is
// done. A worker still running at the deadline is cancelled and joined; that
// only takes effect inside a cancellable_section, and the worker cannot
// linger anywhere else, since it returns when it next looks at its run flag.
//
// Caveat: were a worker ever cancelled inside an event call it would die
// holding that event's mutex, and any later use of the event, its
// destruction included, would fail or hang. Cancellation is confined to
// cancellable sections so that this cannot happen, but the routine still
// marks cancelled workers, and callers leave those workers' events alone: a
// small leak on a path that should never be taken. Returns the number of
// workers cancelled.
int stop_workers(worker_stop_t* workers, int count, int patience_ms = worker_patience_ms);

// Creates the worker thread and marks it started. The body's first act is
// disable_cancellation(); a new thread's cancellation is deferred, and
// nothing before that call is a cancellation point.
//
// A worker made by a real-time thread runs one priority step below it.
// The playback thread waits for the workers' frames, so on a busy machine
// time-shared workers left it without music (underruns at a load of 20 on
// two cores, where DST at DSD128 needs 15% of a core); at its own priority
// they held it off the device, since under SCHED_FIFO a thread keeps its
// core until it blocks. One step below, the playback thread takes a core
// the moment it wakes and the workers come before every time-shared
// process. Workers decoding flat out on both cores (a large buffer filled
// at a start or a seek) can use up the kernel's real-time budget (95% of
// each second); its throttle then stops every real-time thread for up to
// 50 ms, which the buffer being filled covers.
bool start_worker_thread(worker_stop_t& worker, void* (*body)(void*), void* arg);

// The cores the calling thread may run on (its affinity, which reserving
// cores narrows), at least 1: workers it starts inherit them.
int usable_cores();

inline void disable_cancellation()
{
    int old = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
}

// Cancellation enabled, asynchronous, for the lifetime of the object.
class cancellable_section {
public:
    cancellable_section()
    {
        int old = 0;
        pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &old);
        pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &old);
    }
    ~cancellable_section()
    {
        int old = 0;
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
        pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &old);
    }
    cancellable_section(const cancellable_section&) = delete;
    cancellable_section& operator=(const cancellable_section&) = delete;
};
