// Direct Input playback: each output cycle decodes only what the device can
// take now; files of one format follow each other on the open device.
#include <cstdlib>
#include <memory>

#include "core/player_events.hpp"
#include "core/player_state.hpp"
#include "playback/alsa_device.hpp"
#include "playback/output_loop.hpp"
#include "playback/playback_routines.hpp"
#include "playback/stream_setup.hpp"

namespace {

constexpr size_t staging_size = size_t(16) << 20;

struct free_deleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using staging_buffer = std::unique_ptr<uint8_t[], free_deleter>;

// The staging buffer serves read/write access (the frames to write are
// converted there) and the 24-bit member (its input is read there).
bool needs_staging(const stream_plan& plan) { return plan.access == access_kind::rw || plan.width == 24; }

// The open input as the output cycles see it. Counts whole input samples.
template <int Width>
class decode_source {
public:
    decode_source(const stream_format& s, int64_t input_total, uint8_t* staging)
        : s_(s), staging_(staging), in_bytes_(input_sample_bytes(s.input)),
          total_(input_total > 0 ? input_total / in_bytes_ : 0)
    {
    }

    bool more() const { return !ended_ && total_ - delivered_ >= s_.format.channels; }

    void seek(int32_t target_s)
    {
        input_backend.seek_to(target_s * 1000);
        delivered_ = int64_t(target_s) * s_.format.sample_rate * s_.format.channels;
    }

    snd_pcm_sframes_t produce(uint8_t* dst, snd_pcm_uframes_t frames)
    {
        const int channels = s_.format.channels;
        uint8_t* area = read_area(dst);
        const size_t capacity = area == player.scratch_buffer ? sizeof player.scratch_buffer : staging_size;
        int64_t n = std::min<int64_t>(int64_t(frames), (total_ - delivered_) / channels);
        n = std::min<int64_t>(n, int64_t(capacity / (size_t(channels) * in_bytes_)));
        const int got = input_backend.read_data(s_.handle, area, int(n * channels * in_bytes_));
        if (got < 0) {
            ended_ = true;
            return -1;
        }
        const size_t samples = size_t(got) / in_bytes_;
        const size_t bytes = pack_samples<Width>(s_.input, area, samples, dst);
        if (s_.native_dsd)
            regroup_native_dsd(dst, bytes, channels, s_.device_format == sample_format::dsd_u32_be);
        delivered_ += int64_t(samples);
        return snd_pcm_sframes_t(bytes / size_t(s_.frame_bytes));
    }

    rw_write write(snd_pcm_t* pcm, snd_pcm_uframes_t avail)
    {
        rw_write w;
        const snd_pcm_uframes_t room = staging_size / size_t(s_.frame_bytes);
        const snd_pcm_sframes_t frames = produce(staging_, std::min(avail, room));
        if (frames < 0) {
            w.ended = true;
            return w;
        }
        w.result = snd_pcm_writei(pcm, staging_, snd_pcm_uframes_t(frames));
        return w;
    }

private:
    // Where read_data writes for a destination: input in the device width
    // goes straight there; 16-bit input widened to 32 bits comes through
    // scratch_buffer; the 24-bit member reads into the staging buffer; input
    // narrowed to 16 bits comes through scratch_buffer for the mapped area
    // and is narrowed in place in the staging buffer.
    uint8_t* read_area(uint8_t* dst) const
    {
        const bool wide_input = in_bytes_ == 4;
        if constexpr (Width == 32)
            return wide_input ? dst : player.scratch_buffer;
        else if constexpr (Width == 24)
            return dst == staging_ && !wide_input ? player.scratch_buffer : staging_;
        else
            return !wide_input || dst == staging_ ? dst : player.scratch_buffer;
    }

    stream_format s_;
    uint8_t* staging_;
    size_t in_bytes_;
    int64_t total_;
    int64_t delivered_ = 0;
    bool ended_ = false;
};

enum class file_outcome { finished, stopped, failed };

// One file on the device, which stays open for the next file when the
// stream format does not change.
template <int Width>
file_outcome play_file(const stream_plan& plan, pcm_device& device, stream_format& on_device,
                       snd_pcm_hw_params_t* params, snd_pcm_status_t* status)
{
    stream_format s;
    if (!open_stream(plan, s)) {
        events().open_failed(false);
        return file_outcome::failed;
    }
    // A change of rate, channel count or device format needs the device
    // drained (the last file is heard to its end) and configured anew.
    if (device && !s.same_device_as(on_device))
        device.drain_and_close();
    publish_stream_format(Width, s);
    if (!device) {
        open_configured_device(device, params, {s.device_format, s.format.channels, s.format.sample_rate}, plan);
        on_device = s;
    }
    const int64_t input_total = input_backend.get_total(s.handle);
    publish_track_length(s.handle);
    player.playing.store(1, std::memory_order_release);
    const output_device out = describe_output(device.get(), params, status, plan.access, s.device_format, s.frame_bytes);
    begin_file_output(out.geometry, 2);

    staging_buffer staging;
    if (needs_staging(plan)) {
        staging.reset(static_cast<uint8_t*>(std::malloc(staging_size)));
        if (!staging) {
            events().memory_failed();
            input_backend.close_input(s.handle);
            return file_outcome::failed;
        }
    }
    decode_source<Width> source(s, input_total, staging.get());
    const loop_end end = output_loop(out, source);
    staging.reset();
    input_backend.close_input(s.handle);
    return end == loop_end::stopped || player.stop_requested ? file_outcome::stopped : file_outcome::finished;
}

}  // namespace

template <int Width>
void direct_input_playback(const stream_plan& plan)
{
    run_playback_thread(plan, [&plan](snd_pcm_hw_params_t* params, snd_pcm_status_t* status) {
        pcm_device device;
        stream_format on_device;
        for (;;) {
            const file_outcome outcome = play_file<Width>(plan, device, on_device, params, status);
            if (outcome == file_outcome::stopped) {
                device.drop_and_close();
                break;
            }
            if (outcome == file_outcome::failed || !advance_playlist()) {
                device.drain_and_close();
                events().playback_ended();
                break;
            }
        }
    });
}

template void direct_input_playback<32>(const stream_plan&);
template void direct_input_playback<24>(const stream_plan&);
template void direct_input_playback<16>(const stream_plan&);
