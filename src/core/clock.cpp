// The monotonic milliseconds of the player's clock, and its sleep.
#include "core/clock.hpp"

#include <ctime>

// Only differences of two values are used (elapsed play time, pauses), so the
// monotonic clock: a wall clock stepped by time synchronisation would make the
// shown position jump.
uint32_t now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

int sleep_ms(int ms)
{
    timespec ts{};
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    return nanosleep(&ts, nullptr);
}
