// Announcing each file the device holds as the ear reaches it.
#include "playback/heard_files.hpp"

#include <algorithm>
#include <utility>

#include "core/player_state.hpp"
#include "core/position.hpp"

void heard_files::add(file_announcement a)
{
    if (count_ == capacity) {
        if (at(0).pending)
            at(0).announce(0);
        drop_first();
    }
    a.start = 0;
    at(count_) = std::move(a);
    ++count_;
}

void heard_files::next_file(int64_t frames)
{
    for (int k = 0; k < count_; ++k)
        at(k).start -= frames;
}

void heard_files::drop_first()
{
    head_ = (head_ + 1) % capacity;
    --count_;
}

void heard_files::hear(int64_t frame, unsigned rate)
{
    if (count_ == 0)
        return;
    const auto position = [&](const file_announcement& a) {
        return rate > 0 ? position_t(std::max<int64_t>(frame - a.start, 0)) * ticks_per_second / rate : 0;
    };
    // Files the ear has passed into the next of since the last cycle (each
    // shorter than a cycle, or than the time the thread was held off the
    // processor) are still told, in order.
    while (count_ > 1 && at(1).start <= frame) {
        if (at(0).pending)
            at(0).announce(position(at(0)));
        drop_first();
    }
    file_announcement& heard = at(0);
    if (heard.pending) {
        if (frame >= heard.start)
            heard.announce(position(heard));
        return;
    }
    if (!heard.session->requests.paused)
        start_clock_at(position(heard));
}

int64_t heard_files::length_ms() const
{
    return count_ > 0 ? at(count_ - 1).length_ms() : 0;
}
