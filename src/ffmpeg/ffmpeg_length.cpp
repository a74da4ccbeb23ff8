// An FFmpeg input's length and total from what the demuxer states.
#include "ffmpeg/ffmpeg_length.hpp"

#include <algorithm>
#include <limits>

#include "core/saturating.hpp"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace {

constexpr int64_t max_size_ratio = 8;

}  // namespace

ffmpeg_length_t ffmpeg_length(const ffmpeg_duration_facts& f)
{
    // Every count here comes from a container's header; totals are made
    // with saturating products (a Wave64 claiming 2^61 frames), and a
    // rescale that overflows (FFmpeg returns INT64_MIN then) counts as none.
    const int64_t rate = std::max(f.sample_rate, 0);
    const int64_t frame_bytes = int64_t(std::max(f.channels, 0)) * std::max(f.bytes_per_sample, 0);
    const auto total_of = [frame_bytes](int64_t frames) {
        return saturating_product(std::max<int64_t>(frames, 0), frame_bytes);
    };
    if (f.time_base_num > 0 && f.time_base_den > 0 && f.stream_duration > 0) {
        const double ms = double(f.stream_duration) / f.time_base_den * f.time_base_num * 1000.0;
        const int64_t length_ms = int64_t(std::min(ms, double(std::numeric_limits<int32_t>::max())));
        // frames = duration x num / den x rate, exactly, rounded up.
        const int64_t frames = av_rescale_rnd(f.stream_duration, int64_t(f.time_base_num) * rate,
                                              f.time_base_den, AV_ROUND_UP);
        return {length_ms, total_of(frames), !(f.duration_stated && f.exact_codec) || f.radio};
    }
    if (f.container_duration_us > 0) {
        const int64_t frames = av_rescale_rnd(f.container_duration_us, rate, 1'000'000, AV_ROUND_UP);
        return {f.container_duration_us / 1000, total_of(frames), true};
    }
    if (!f.radio && f.file_bytes > 0 && f.probe_bytes > 0 && f.probe_frames > 0 && rate > 0 && frame_bytes > 0) {
        // The whole file compressed like its first frame (headers counted as
        // audio: a small overestimate). A first frame of silence compresses
        // to almost nothing, so the guess is held to eight times the file's
        // size once decoded, beyond any lossless codec's ratio: a guess of
        // hours would make a memory budget refuse a file of minutes.
        const int64_t guessed = av_rescale_rnd(f.file_bytes, f.probe_frames, f.probe_bytes, AV_ROUND_UP);
        const int64_t most = saturating_product(f.file_bytes, max_size_ratio) / frame_bytes;
        const int64_t frames = guessed < 0 ? most : std::min(guessed, most);
        constexpr int64_t longest_ms = std::numeric_limits<int32_t>::max();
        const int64_t ms = frames > longest_ms * rate / 1000 ? longest_ms : av_rescale(frames, 1000, rate);
        return {ms, total_of(frames), true};
    }
    const int64_t length_ms = f.radio ? radio_length_ms : unknown_length_ms;
    return {length_ms, total_of(length_ms * rate / 1000), true};
}
