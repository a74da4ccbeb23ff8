// A wait that spins briefly before it sleeps.
#include "dsd/brief_spin.hpp"

#include <sched.h>

#include <ctime>

namespace {

// Covers a caller's turn between two frames with room to spare, and is
// short enough that a spin in vain costs little.
constexpr int64_t spin_budget_ns = 200000;

int64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

void brief_spin_t::wait(kestrel_event_t event, const std::atomic<uint32_t>& posted, uint32_t seen)
{
    const int64_t start = monotonic_ns();
    if (spin_next_) {
        while (posted.load(std::memory_order_relaxed) == seen && monotonic_ns() - start < spin_budget_ns)
            sched_yield();
    }
    kestrel::WaitForEvent(event, kestrel::wait_forever);
    spin_next_ = monotonic_ns() - start < spin_budget_ns;
}
