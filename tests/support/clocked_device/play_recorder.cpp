// The device's ring buffer, recorded as the hardware pointer passes.
#include "play_recorder.hpp"

#include <errno.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Writes all of [data, data + size) or gives up on an error: a recording
// that comes out short shows in the tests that read it.
void write_all(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

}  // namespace

play_recorder::play_recorder(std::string prefix) : prefix_(std::move(prefix)) {}

int play_recorder::set_up(uint64_t buffer_frames, size_t frame_bytes)
{
    tear_down();
    ring_.reset(new (std::nothrow) uint8_t[buffer_frames * frame_bytes]);
    if (!ring_)
        return -ENOMEM;
    ring_frames_ = buffer_frames;
    frame_bytes_ = frame_bytes;
    recorded_ = 0;
    file_frames_ = 0;
    if (prefix_.empty())
        return 0;
    // The first free name, taken atomically: the files of earlier set-ups
    // (of this process or an earlier one) stay as they are.
    for (int index = 0; index < 10000; ++index) {
        char suffix[8] = "";
        if (index > 0)
            std::snprintf(suffix, sizeof suffix, ".%04d", index);
        const std::string path = prefix_ + suffix;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            file_.reset(fd);
            file_name_ = path.substr(path.find_last_of('/') + 1);
            return 0;
        }
        if (errno != EEXIST)
            return -errno;
    }
    return -EEXIST;
}

void play_recorder::tear_down()
{
    file_.reset();
    ring_.reset();
    ring_frames_ = 0;
}

void play_recorder::restart()
{
    recorded_ = 0;
}

void play_recorder::store(uint64_t at, const uint8_t* frames, uint64_t count)
{
    while (count > 0) {
        const uint64_t slot = at % ring_frames_;
        const uint64_t run = std::min(count, ring_frames_ - slot);
        std::memcpy(&ring_[slot * frame_bytes_], frames, run * frame_bytes_);
        frames += run * frame_bytes_;
        at += run;
        count -= run;
    }
}

void play_recorder::record_until(uint64_t played)
{
    if (played <= recorded_)
        return;
    write_ring(recorded_, played - recorded_);
    file_frames_ += played - recorded_;
    recorded_ = played;
}

void play_recorder::write_ring(uint64_t from, uint64_t count)
{
    if (!file_)
        return;
    while (count > 0) {
        const uint64_t slot = from % ring_frames_;
        const uint64_t run = std::min(count, ring_frames_ - slot);
        write_all(file_.get(), &ring_[slot * frame_bytes_], run * frame_bytes_);
        from += run;
        count -= run;
    }
}
