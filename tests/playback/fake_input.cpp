#include "fake_input.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstring>

#include "playback/stream_setup.hpp"

namespace {

std::map<std::string, fake_stream> registry;
const fake_stream* current = nullptr;
int64_t position = 0;
fake_input_log log_;

int64_t limit()
{
    const int64_t size = int64_t(current->data.size());
    return current->fail_after >= 0 ? std::min(size, current->fail_after) : size;
}

int fake_bitrate(int, int, float* out)
{
    *out = 0;
    return 1;
}

// Bytes per frame and frames per second of the stream as delivered (DSD:
// one byte per channel, the bit rate / 8).
int64_t frame_bytes()
{
    const int kind = current->kind;
    return int64_t(current->format.channels) * (kind == sample_kind_s16 ? 2 : kind == sample_kind_dsd ? 1 : 4);
}

int64_t frame_rate()
{
    return current->kind == sample_kind_dsd ? current->format.sample_rate / 8 : current->format.sample_rate;
}

int fake_seek(int64_t frame)
{
    log_.seek_frames.push_back(frame);
    position = std::min<int64_t>(frame * frame_bytes(), current->data.size());
    return 1;
}

double fake_length(int)
{
    return double(current->data.size()) / double(frame_bytes()) / double(frame_rate());
}

int64_t fake_total(int)
{
    return current->reported_total >= 0 ? current->reported_total : int64_t(current->data.size());
}

int fake_close(int)
{
    ++log_.closes;
    return 1;
}

int fake_format(int handle, audio_format_t* out)
{
    if (handle == 0)
        return 0;
    *out = current->format;
    out->sample_kind = current->kind;
    return 1;
}

int fake_read(int, uint8_t* dst, int length)
{
    ++log_.reads;
    if (current->read_delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(current->read_delay_ms));
    if (length == 0)
        return 0;
    const int64_t left = limit() - position;
    if (left <= 0)
        return -1;
    const int n = int(std::min<int64_t>(left, length));
    std::memcpy(dst, current->data.data() + position, size_t(n));
    position += n;
    return n;
}

int fake_open(const char* path, const input_request&, std::string*)
{
    ++log_.opens;
    input_backend = {fake_bitrate, fake_seek, fake_length, fake_total, fake_close, fake_format, fake_read};
    const auto it = registry.find(path);
    if (it == registry.end())
        return 0;
    current = &it->second;
    position = 0;
    return 1;
}

int32_t ramp_value(int i, int seed)
{
    // Distinct, never-zero values that reach into every byte of the word.
    return int32_t(uint32_t(i + 1) * 2654435761u ^ uint32_t(seed) * 40503u) | 1;
}

}  // namespace

void install_fake_input(std::map<std::string, fake_stream> streams)
{
    registry = std::move(streams);
    current = nullptr;
    log_ = {};
    playback_input_opener = fake_open;
}

void remove_fake_input() { playback_input_opener = open_input; }

fake_input_log& fake_log() { return log_; }

bytes_t ramp_s16(int frames, int channels, int seed)
{
    bytes_t b(size_t(frames) * channels * 2);
    for (size_t i = 0; i < b.size() / 2; ++i) {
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
