// The device's sample clock in exact integer arithmetic.
#include "stream_clock.hpp"

#include <time.h>

#include <algorithm>

namespace {

// Parts per million are kept as an integer factor of 10^6 so that the
// position is exact integer arithmetic: frames = ns × rate × (10^6 + ppm) / 10^15.
constexpr __int128 ns_per_s_times_million = __int128(1000000000) * 1000000;

mono_ns overlap(mono_ns a, mono_ns b, mono_ns begin, mono_ns end)
{
    return std::max<mono_ns>(0, std::min(b, end) - std::max(a, begin));
}

}  // namespace

mono_ns monotonic_now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return mono_ns(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void stream_clock::configure(unsigned rate, int ppm)
{
    rate_ = rate;
    ppm_ = ppm;
}

void stream_clock::set_stall(mono_ns begin, mono_ns end)
{
    stall_begin_ = begin;
    stall_end_ = end;
}

void stream_clock::start(mono_ns now)
{
    running_ = true;
    paused_ = false;
    last_ = now;
    active_ns_ = 0;
}

void stream_clock::stop()
{
    running_ = false;
    paused_ = false;
}

void stream_clock::pause(bool on, mono_ns now)
{
    advance(now);
    paused_ = on;
    last_ = now;
}

void stream_clock::advance(mono_ns now)
{
    if (running() && now > last_)
        active_ns_ += (now - last_) - overlap(last_, now, stall_begin_, stall_end_);
    last_ = std::max(last_, now);
}

uint64_t stream_clock::frames_at(mono_ns now)
{
    advance(now);
    const __int128 scaled = __int128(active_ns_) * rate_ * (1000000 + ppm_);
    return uint64_t(scaled / ns_per_s_times_million);
}

int64_t stream_clock::active_for(uint64_t frame) const
{
    const __int128 per = __int128(rate_) * (1000000 + ppm_);
    return int64_t((__int128(frame) * ns_per_s_times_million + per - 1) / per);
}

mono_ns stream_clock::time_of(uint64_t frame, mono_ns now)
{
    advance(now);
    if (!running() || rate_ == 0)
        return never;
    const int64_t missing = active_for(frame) - active_ns_;
    mono_ns at = now + missing;
    if (missing <= 0)
        return at;
    // A stall still ahead (or under way) delays the frame by its remaining length.
    if (stall_end_ > now && stall_begin_ < at)
        at += stall_end_ - std::max(now, stall_begin_);
    return at;
}
