// Event objects over a mutex and a condition variable.
#include "dsd/pevents.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace kestrel {

struct event_record {
    pthread_cond_t cond;
    pthread_mutex_t mutex;
    bool auto_reset;
    bool state;
};

namespace {

// A failing mutex or condition call means the event is corrupt or misused:
// there is no way to go on correctly, so stop and name the call.
void check(int result, const char* operation)
{
    if (result != 0) {
        std::fprintf(stderr, "kestrel event: %s failed (%d)\n", operation, result);
        std::abort();
    }
}

// Deadlines are on the monotonic clock (the condition is created for it): a
// wall clock stepped by time synchronisation must not end a wait early or
// stretch it.
timespec deadline_after(uint64_t milliseconds)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ns = uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec) + milliseconds * 1000000u;
    timespec ts{};
    ts.tv_sec = time_t(ns / 1000000000u);
    ts.tv_nsec = long(ns % 1000000000u);
    return ts;
}

}  // namespace

kestrel_event_t CreateEvent(bool manual_reset, bool initial_state)
{
    auto* event = new event_record;
    pthread_condattr_t attributes;
    check(pthread_condattr_init(&attributes), "pthread_condattr_init");
    check(pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC), "pthread_condattr_setclock");
    check(pthread_cond_init(&event->cond, &attributes), "pthread_cond_init");
    check(pthread_condattr_destroy(&attributes), "pthread_condattr_destroy");
    check(pthread_mutex_init(&event->mutex, nullptr), "pthread_mutex_init");
    event->auto_reset = !manual_reset;
    event->state = false;
    if (initial_state)
        SetEvent(event);
    return event;
}

int DestroyEvent(kestrel_event_t event)
{
    check(pthread_cond_destroy(&event->cond), "pthread_cond_destroy");
    check(pthread_mutex_destroy(&event->mutex), "pthread_mutex_destroy");
    delete event;
    return 0;
}

int SetEvent(kestrel_event_t event)
{
    check(pthread_mutex_lock(&event->mutex), "pthread_mutex_lock");
    event->state = true;
    const bool wake_one = event->auto_reset;
    check(pthread_mutex_unlock(&event->mutex), "pthread_mutex_unlock");
    if (wake_one)
        check(pthread_cond_signal(&event->cond), "pthread_cond_signal");
    else
        check(pthread_cond_broadcast(&event->cond), "pthread_cond_broadcast");
    return 0;
}

int ResetEvent(kestrel_event_t event)
{
    check(pthread_mutex_lock(&event->mutex), "pthread_mutex_lock");
    event->state = false;
    check(pthread_mutex_unlock(&event->mutex), "pthread_mutex_unlock");
    return 0;
}

int WaitForEvent(kestrel_event_t event, uint64_t milliseconds)
{
    if (milliseconds == 0) {
        const int r = pthread_mutex_trylock(&event->mutex);
        if (r == EBUSY)
            return wait_timeout;
        check(r, "pthread_mutex_trylock");
    } else {
        check(pthread_mutex_lock(&event->mutex), "pthread_mutex_lock");
    }

    int result = 0;
    if (!event->state) {
        if (milliseconds == 0) {
            result = wait_timeout;
        } else if (milliseconds == wait_forever) {
            while (!event->state && result == 0)
                result = pthread_cond_wait(&event->cond, &event->mutex);
        } else {
            // One deadline for the whole wait: spurious wake-ups do not extend it.
            const timespec deadline = deadline_after(milliseconds);
            while (!event->state && result == 0)
                result = pthread_cond_timedwait(&event->cond, &event->mutex, &deadline);
        }
    }
    if (result == 0 && event->state && event->auto_reset)
        event->state = false;
    check(pthread_mutex_unlock(&event->mutex), "pthread_mutex_unlock");
    return result;
}

}  // namespace kestrel
