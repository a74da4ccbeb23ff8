// The brief spin before an event wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dsd/brief_spin.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

// The counter is only a hint: a wait returns when the event is set, and it
// consumes the signal, whatever the counter says and whether the setter
// comes within the spin or long after it.
TEST(BriefSpin, ReturnsOnlyOnTheEventAndConsumesIt)
{
    kestrel_event_t event = kestrel::CreateEvent(false, false);
    std::atomic<uint32_t> posted{0};
    brief_spin_t spin;
    for (const int delay_ms : {0, 5, 0}) {
        const uint32_t seen = posted.load();
        std::atomic<bool> set{false};
        std::thread setter([&] {
            // The counter moves first here, the worst order for the waiter.
            posted.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            set = true;
            kestrel::SetEvent(event);
        });
        const auto start = clock_type::now();
        spin.wait(event, posted, seen);
        EXPECT_TRUE(set.load()) << "returned before the event was set, delay " << delay_ms;
        EXPECT_GE(clock_type::now() - start, std::chrono::milliseconds(delay_ms));
        setter.join();
        EXPECT_EQ(kestrel::WaitForEvent(event, 0), kestrel::wait_timeout) << "the wait consumed the signal";
    }
    kestrel::DestroyEvent(event);
}

}  // namespace
