// The event objects: auto and manual reset, timed waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "dsd/pevents.hpp"
#include "support/child_process.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
using kestrel::wait_forever;
using kestrel::wait_timeout;

struct event_owner {
    kestrel_event_t e;
    event_owner(bool manual, bool initial) : e(kestrel::CreateEvent(manual, initial)) {}
    ~event_owner() { kestrel::DestroyEvent(e); }
};

long elapsed_ms(clock_type::time_point since)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - since).count());
}

TEST(Events, PollConsumesAutoResetButNotManualReset)
{
    event_owner autor(false, false), manual(true, false);
    EXPECT_EQ(kestrel::WaitForEvent(autor.e, 0), wait_timeout) << "a new event starts clear";
    kestrel::SetEvent(autor.e);
    EXPECT_EQ(kestrel::WaitForEvent(autor.e, 0), 0);
    EXPECT_EQ(kestrel::WaitForEvent(autor.e, 0), wait_timeout) << "the poll consumed the signal";

    kestrel::SetEvent(manual.e);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kestrel::WaitForEvent(manual.e, 0), 0) << "poll " << i;
    EXPECT_EQ(kestrel::WaitForEvent(manual.e, 10), 0);
    kestrel::ResetEvent(manual.e);
    EXPECT_EQ(kestrel::WaitForEvent(manual.e, 0), wait_timeout);
}

TEST(Events, InitialStateAndResetBeforeWait)
{
    const struct {
        bool manual, initial, reset;
        int expected;
    } cases[] = {
        {false, true, false, 0}, {true, true, false, 0}, {false, true, true, wait_timeout},
        {true, true, true, wait_timeout}, {false, false, false, wait_timeout},
    };
    for (const auto& c : cases) {
        event_owner ev(c.manual, c.initial);
        if (c.reset)
            kestrel::ResetEvent(ev.e);
        // A set event is taken without waiting out the 10 s (which would
        // give wait_timeout); a clear one times out.
        EXPECT_EQ(kestrel::WaitForEvent(ev.e, c.expected == 0 ? 10000 : 20), c.expected)
            << "manual " << c.manual << " initial " << c.initial << " reset " << c.reset;
    }
}

TEST(Events, TwoSetsBeforeWaitingCountAsOne)
{
    event_owner ev(false, false);
    kestrel::SetEvent(ev.e);
    kestrel::SetEvent(ev.e);
    EXPECT_EQ(kestrel::WaitForEvent(ev.e, 10000), 0);
    const auto start = clock_type::now();
    EXPECT_EQ(kestrel::WaitForEvent(ev.e, 50), wait_timeout);
    EXPECT_GE(elapsed_ms(start), 50);
}

TEST(Events, TimedWaitAcrossASecondBoundaryIsNotEarly)
{
    // Start where the nanoseconds plus the 500 ms remainder overflow into the
    // next second, so the deadline's nanosecond field needs its carry. The
    // deadline is on the monotonic clock, the one steady_clock reads too.
    timespec now{};
    const auto in_window = [&] {
        clock_gettime(CLOCK_MONOTONIC, &now);
        return now.tv_nsec >= 600000000 && now.tv_nsec <= 900000000;
    };
    // A deadline a second off either way is the fault; the wait runs in a
    // real-time child, so that a machine busy with other work cannot make
    // it late by anything near that.
    const std::string report = run_in_child(
        [&] {
            while (!in_window())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            event_owner ev(false, false);
            const auto start = clock_type::now();
            const int result = kestrel::WaitForEvent(ev.e, 1500);
            return std::to_string(result == wait_timeout) + " " + std::to_string(elapsed_ms(start));
        },
        true);
    long ms = -1;
    int timed_out = 0;
    ASSERT_EQ(std::sscanf(report.c_str(), "%d %ld", &timed_out, &ms), 2) << report;
    EXPECT_EQ(timed_out, 1);
    EXPECT_GE(ms, 1500);
    EXPECT_LT(ms, 2500);
}

TEST(Events, SignalWakesAWaitingThreadAndPublishesWrites)
{
    event_owner ev(false, false);
    int payload = 0;
    std::atomic<int> seen{-1};
    std::thread waiter([&] {
        EXPECT_EQ(kestrel::WaitForEvent(ev.e, wait_forever), 0);
        seen = payload;  // ordered by the event's mutex, not by the atomic
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(seen.load(), -1) << "the waiter must still be blocked";
    payload = 42;
    kestrel::SetEvent(ev.e);
    waiter.join();
    EXPECT_EQ(seen.load(), 42);
    EXPECT_EQ(kestrel::WaitForEvent(ev.e, 0), wait_timeout) << "the waiter consumed the signal";
}

// Three waiters: a manual-reset event releases all of them, an auto-reset
// event exactly one per SetEvent.
TEST(Events, ManualResetBroadcastsAutoResetWakesOne)
{
    for (const bool manual : {true, false}) {
        SCOPED_TRACE(manual ? "manual reset" : "auto reset");
        event_owner ev(manual, false);
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.emplace_back([&] {
                if (kestrel::WaitForEvent(ev.e, 3000) == 0)
                    ++woken;
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kestrel::SetEvent(ev.e);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(woken.load(), manual ? 3 : 1);
        for (int next = 2; !manual && next <= 3; ++next) {
            kestrel::SetEvent(ev.e);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(woken.load(), next) << "each SetEvent releases one more waiter";
        }
        for (auto& t : waiters)
            t.join();
    }
}

}  // namespace
