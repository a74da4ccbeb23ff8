#pragma once
#include <atomic>
#include <cstdint>

#include "dsd/pevents.hpp"

// A waiter that watches a counter for a short while before it sleeps on an
// event.
//
// A thread woken through a condition variable pays a scheduler wake-up,
// tens of microseconds on a virtual machine, while one DSD64 frame takes a
// converter about as long to filter. When the other side answered quickly
// last time (a bulk conversion), it will most likely answer quickly again,
// so the waiter first watches the counter that the other side bumps after
// its SetEvent, yielding the processor meanwhile so that it never delays the
// thread it waits for. When the other side answered slowly (real-time
// playback, one frame per 1/75 s) the waiter goes straight to sleep and
// costs nothing. Either way the event wait follows and consumes the signal,
// so the event still orders the hand-over.
class brief_spin_t {
public:
    // Waits until `posted` differs from `seen` or the spin budget is spent,
    // then waits on the event.
    void wait(kestrel_event_t event, const std::atomic<uint32_t>& posted, uint32_t seen);

private:
    bool spin_next_ = true;
};
