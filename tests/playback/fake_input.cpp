// The fake input: streams the test made, served by path as any file's input.
#include "fake_input.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "console/console_plan.hpp"

namespace {

// Streams by path, replaced whole by each install; a fake_media keeps a reference into its entry,
// so that entry has to stay in the map while the media is open.
std::map<std::string, fake_stream> registry;
fake_input_log log_;
// The inputs in use before the first install, which remove_fake_input puts back; while it is null,
// remove_fake_input does nothing.
const input_library* wired = nullptr;

// Bytes per frame and frames per second of the stream as delivered (DSD:
// one byte per channel, the bit rate / 8).
int64_t frame_bytes(const fake_stream& s)
{
    // Stereo s32 gives 2 * 4 = 8 bytes per frame; stereo DSD gives 2 * 1 = 2.
    return int64_t(s.format.channels) * (s.kind == sample_kind_s16 ? 2 : s.kind == sample_kind_dsd ? 1 : 4);
}

int64_t frame_rate(const fake_stream& s)
{
    // DSD64 at 2822400 bits per second gives 352800 one-byte frames per second per channel.
    return s.kind == sample_kind_dsd ? s.format.sample_rate / 8 : s.format.sample_rate;
}

class fake_media final : public media_input {
public:
    explicit fake_media(const fake_stream& s) : s_(s) {}
    ~fake_media() override { ++log_.closes; }

    audio_format_t format() const override
    {
        audio_format_t f = s_.format;
        f.sample_kind = s_.kind;
        return f;
    }

    int read(uint8_t* dst, int length) override
    {
        ++log_.reads;
        // The delay comes before every check, so even a zero-length read is slow.
        if (s_.read_delay_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(s_.read_delay_ms));
        // A zero-length read returns 0 before the end is checked, so it never reports -1.
        if (length == 0)
            return 0;
        const int64_t left = limit() - position_;
        // Once the position reaches the limit (the data size, or fail_after if smaller), every
        // read reports the end with -1.
        if (left <= 0)
            return -1;
        const int n = int(std::min<int64_t>(left, length));
        std::memcpy(dst, s_.data.data() + position_, size_t(n));
        position_ += n;
        return n;
    }

    status seek(int64_t frame) override
    {
        // The request is logged even when it is refused.
        log_.seek_frames.push_back(frame);
        if (s_.refuses_seeks)
            return status::failure(fault::seek_impossible, 0, "a test stream");
        // Frame 8000 of a stereo s32 stream lands at byte 64000; a target beyond the data clamps
        // to its size, so the next read returns -1.
        position_ = std::min<int64_t>(frame * frame_bytes(s_), s_.data.size());
        return {};
    }

    double length_seconds() const override
    {
        // Uses the real data size, not reported_total.
        return double(s_.data.size()) / double(frame_bytes(s_)) / double(frame_rate(s_));
    }

    int64_t total_bytes() const override
    {
        return s_.reported_total >= 0 ? s_.reported_total : int64_t(s_.data.size());
    }

    float bitrate_kbps() const override { return 0; }

private:
    int64_t limit() const
    {
        const int64_t size = int64_t(s_.data.size());
        return s_.fail_after >= 0 ? std::min(size, s_.fail_after) : size;
    }

    const fake_stream& s_;
    int64_t position_ = 0;
};

class fake_source final : public input_source {
public:
    opened_input open(const char* path, const input_request&) override
    {
        // Counted even when the path is unknown and the open fails.
        ++log_.opens;
        opened_input opened;
        const auto it = registry.find(path);
        if (it == registry.end())
            opened.failure = status::failure(fault::unreadable);
        else
            opened.input = std::make_unique<fake_media>(it->second);
        return opened;
    }
};

fake_source source;
// The same source fills all three slots.
const input_library fake_inputs{&source, &source, &source};

int32_t ramp_value(int i, int seed)
{
    // Distinct, never-zero values that reach into every byte of the word.
    return int32_t(uint32_t(i + 1) * 2654435761u ^ uint32_t(seed) * 40503u) | 1;
}

}  // namespace

void install_fake_input(std::map<std::string, fake_stream> streams)
{
    registry = std::move(streams);
    log_ = {};
    // Skips the save when the fake inputs are already in use, so a second install keeps the
    // earlier inputs for remove_fake_input to restore.
    if (&console_inputs() != &fake_inputs)
        wired = &console_inputs();
    use_inputs(fake_inputs);
}

void remove_fake_input()
{
    if (wired)
        use_inputs(*wired);
}

fake_input_log& fake_log() { return log_; }

bytes_t ramp_s16(int frames, int channels, int seed)
{
    bytes_t b(size_t(frames) * channels * 2);
    for (size_t i = 0; i < b.size() / 2; ++i) {
        // Takes the top 16 bits of the ramp value and forces the low bit on, so no sample is zero.
        const int16_t v = int16_t(ramp_value(int(i), seed) >> 16) | 1;
        std::memcpy(&b[2 * i], &v, 2);
    }
    return b;
}

bytes_t ramp_s32(int frames, int channels, int seed)
{
    bytes_t b(size_t(frames) * channels * 4);
    for (size_t i = 0; i < b.size() / 4; ++i) {
        const int32_t v = ramp_value(int(i), seed);
        std::memcpy(&b[4 * i], &v, 4);
    }
    return b;
}

bytes_t ramp_f32(int frames, int channels, int seed)
{
    bytes_t b(size_t(frames) * channels * 4);
    for (size_t i = 0; i < b.size() / 4; ++i) {
        // Mostly within full scale, with a few values beyond it.
        const float v = float(std::sin(0.001 * double(i) + seed) * 1.05) + 1e-6f;
        std::memcpy(&b[4 * i], &v, 4);
    }
    return b;
}
