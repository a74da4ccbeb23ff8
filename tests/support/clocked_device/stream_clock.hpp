#pragma once
// The device's sample clock: frames played as a function of CLOCK_MONOTONIC
// at the nominal rate, off by a crystal error in ppm, halted while paused or
// stalled.
#include <cstdint>

// Nanoseconds of CLOCK_MONOTONIC.
using mono_ns = int64_t;
constexpr mono_ns never = INT64_MAX;

mono_ns monotonic_now();

class stream_clock {
public:
    // ppm > 0 runs fast: rate × (1 + ppm / 10^6) frames per second.
    void configure(unsigned rate, int ppm);
    // A window of wall time in which the clock does not advance (a stalled
    // device); begin == end for none.
    void set_stall(mono_ns begin, mono_ns end);

    void start(mono_ns now);
    void stop();
    void pause(bool on, mono_ns now);
    bool running() const { return running_ && !paused_; }

    // Frames played since start, as of `now` (not earlier than the last call).
    uint64_t frames_at(mono_ns now);
    // The time when frames_at reaches `frame`: ahead of `now` (a stall
    // still to come included), or when it was reached if that has passed;
    // `never` while the clock stands.
    mono_ns time_of(uint64_t frame, mono_ns now);

private:
    void advance(mono_ns now);
    int64_t active_for(uint64_t frame) const;

    unsigned rate_ = 0;
    int ppm_ = 0;
    mono_ns stall_begin_ = 0, stall_end_ = 0;
    bool running_ = false, paused_ = false;
    mono_ns last_ = 0;
    // Nanoseconds the clock has run since start: wall time less pauses and
    // the stall.
    int64_t active_ns_ = 0;
};
