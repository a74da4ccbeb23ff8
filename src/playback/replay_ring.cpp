// Keeping the frames the device may give back, and sending them again.
#include "playback/replay_ring.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "playback/export_stage.hpp"

void replay_ring::free_deleter::operator()(uint8_t* p) const
{
    std::free(p);
}

// Dropping the old buffer before sizing the new one means the two are never held at once.
void replay_ring::reserve(uint64_t frames, int frame_bytes)
{
    frames_.reset();
    // The capacity is capped so the ring stays within most_bytes. For example, 8-byte frames allow
    // at most 2097152 frames. A frame size of zero or less gives no room.
    capacity_ = frame_bytes > 0 ? size_t(std::min<uint64_t>(frames, most_bytes / size_t(frame_bytes))) : 0;
    frame_bytes_ = size_t(frame_bytes);
    if (capacity_ > 0)
        frames_.reset(static_cast<uint8_t*>(std::malloc(capacity_ * frame_bytes_)));
    // A failed malloc leaves the capacity at zero, so keep() stores nothing.
    if (!frames_)
        capacity_ = 0;
    end_ = 0;
    forget();
}

void replay_ring::keep(const uint8_t* frames, size_t count)
{
    if (capacity_ == 0)
        return;
    // Only the newest frames fit: the device never holds more.
    if (count > capacity_) {
        frames += (count - capacity_) * frame_bytes_;
        count = capacity_;
    }
    // The copy is split at the buffer's end. For example, with capacity 100, end_ 90 and count 25,
    // frames go to 90..99 and then 0..14, leaving end_ at 15.
    const size_t first = std::min(count, capacity_ - end_);
    std::memcpy(frames_.get() + end_ * frame_bytes_, frames, first * frame_bytes_);
    std::memcpy(frames_.get(), frames + first * frame_bytes_, (count - first) * frame_bytes_);
    end_ = (end_ + count) % capacity_;
    run_ = std::min<int64_t>(run_ + int64_t(count), int64_t(capacity_));
}

void replay_ring::give_back(int64_t count)
{
    count = std::min(count, run_);
    run_ -= count;
    replay_ += count;
}

const uint8_t* replay_ring::next_pending(size_t& count, export_stage& exporter)
{
    const size_t from = first_pending();
    // A call never crosses the buffer's end, so a wrapped pending run needs two calls.
    count = std::min({count, size_t(replay_), capacity_ - from});
    uint8_t* at = frames_.get() + from * frame_bytes_;
    exporter.restamp(at, count);
    return at;
}

void replay_ring::sent(size_t count)
{
    // Frames resent are back in the device, so they become returnable again.
    replay_ -= int64_t(count);
    run_ += int64_t(count);
}

size_t replay_ring::resend_into(uint8_t* dst, size_t count, export_stage& exporter)
{
    size_t done = 0;
    while (done < count && replay_ > 0) {
        size_t n = count - done;
        const uint8_t* from = next_pending(n, exporter);
        std::memcpy(dst + done * frame_bytes_, from, n * frame_bytes_);
        sent(n);
        done += n;
    }
    return done;
}
