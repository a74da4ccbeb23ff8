// Full Memory playback: the whole file is converted into memory before the
// device starts, then the output cycles only copy bytes.
#include <cstdlib>
#include <cstring>

#include "core/player_events.hpp"
#include "core/player_state.hpp"
#include "playback/alsa_device.hpp"
#include "playback/large_block.hpp"
#include "playback/memory_budget.hpp"
#include "playback/memory_loader.hpp"
#include "playback/output_loop.hpp"
#include "playback/playback_routines.hpp"
#include "playback/stream_setup.hpp"

namespace {

// The loaded file as the output cycles see it.
class memory_source {
public:
    memory_source(const uint8_t* data, int64_t total, int frame_bytes, int rate)
        : data_(data), total_(total), frame_bytes_(frame_bytes), rate_(rate)
    {
    }

    bool more() const { return position_ < total_; }

    void seek(int32_t target_s)
    {
        position_ = std::min(int64_t(target_s) * rate_ * frame_bytes_, total_);
    }

    snd_pcm_sframes_t produce(uint8_t* dst, snd_pcm_uframes_t frames)
    {
        const int64_t n = std::min(int64_t(frames) * frame_bytes_, total_ - position_);
        std::memcpy(dst, data_ + position_, size_t(n));
        position_ += n;
        return snd_pcm_sframes_t(n / frame_bytes_);
    }

    rw_write write(snd_pcm_t* pcm, snd_pcm_uframes_t avail)
    {
        const int64_t frames = std::min(int64_t(avail), (total_ - position_) / frame_bytes_);
        rw_write w;
        w.result = snd_pcm_writei(pcm, data_ + position_, snd_pcm_uframes_t(frames));
        if (w.result >= 0)
            position_ += int64_t(w.result) * frame_bytes_;
        return w;
    }

private:
    const uint8_t* data_;
    int64_t total_;
    int64_t position_ = 0;
    int frame_bytes_;
    int rate_;
};

bool loaded_data_fits_request(const input_request& request)
{
    // The same path yields a different stream after the DSD output settings
    // changed, so those are part of what was loaded.
    return player.memory_buffer != nullptr && std::strcmp(player.loaded_path, player.current_path) == 0 &&
           player.loaded_dsd_mode == int32_t(request.carrier) && player.loaded_dsd_pcm_rate == request.dsd_pcm_rate;
}

// Replaces memory_buffer with a block for `bytes`; false when it does not fit
// in the memory available or cannot be allocated.
bool allocate_memory_buffer(int64_t bytes)
{
    forget_loaded_data();
    const int64_t block = bytes + 32768;
    if (!allocation_fits(block, mem_available_now()))
        return false;
    player.memory_buffer = allocate_large_block(size_t(block));
    return player.memory_buffer != nullptr;
}

void remember_load(const load_result& r, int frame_bytes, const input_request& request)
{
    // Only whole frames are played; a short load is played as far as it got
    // but never taken for the whole file later.
    player.loaded_bytes = r.bytes / frame_bytes * frame_bytes;
    if (r.complete) {
        std::memcpy(player.loaded_path, player.current_path, sizeof player.loaded_path);
        player.loaded_dsd_mode = int32_t(request.carrier);
        player.loaded_dsd_pcm_rate = request.dsd_pcm_rate;
    } else {
        player.loaded_path[0] = '\0';
    }
}

enum class file_outcome { finished, stopped, failed };

template <int Width>
file_outcome play_file(const stream_plan& plan, snd_pcm_hw_params_t* params, snd_pcm_status_t* status)
{
    const bool reuse = loaded_data_fits_request(plan.input);
    stream_format s;
    if (!open_stream(plan, s)) {
        events().open_failed(true);
        return file_outcome::failed;
    }
    publish_stream_format(Width, s);
    const int64_t input_total = input_backend.get_total(s.handle);
    publish_track_length(s.handle);

    pcm_device device;
    open_configured_device(device, params, {s.device_format, s.format.channels, s.format.sample_rate}, plan);

    const int64_t converted = converted_total(Width, s.input, input_total);
    if (!reuse && !allocate_memory_buffer(converted)) {
        events().memory_failed();
        input_backend.close_input(s.handle);
        events().playback_ended();
        return file_outcome::failed;
    }
    player.playing.store(1, std::memory_order_release);
    if (!reuse)
        remember_load(load_stream<Width>(s, player.memory_buffer, converted), s.frame_bytes, plan.input);
    input_backend.close_input(s.handle);

    output_device out = describe_output(device.get(), params, status, plan.access, s.device_format, s.frame_bytes);
    out.report_write_errors = true;
    // The 32-bit member ends its announcement with one line end, the others
    // with two.
    begin_file_output(out.geometry, Width == 32 ? 1 : 2);

    memory_source source(player.memory_buffer, player.loaded_bytes, s.frame_bytes, s.format.sample_rate);
    const loop_end end = output_loop(out, source);
    device.drain_and_close();
    return end == loop_end::stopped || player.stop_requested ? file_outcome::stopped : file_outcome::finished;
}

}  // namespace

void forget_loaded_data()
{
    release_large_block(player.memory_buffer);
    player.memory_buffer = nullptr;
    player.loaded_path[0] = '\0';
    player.loaded_bytes = 0;
}

template <int Width>
void full_memory_playback(const stream_plan& plan)
{
    run_playback_thread(plan, [&plan](snd_pcm_hw_params_t* params, snd_pcm_status_t* status) {
        while (play_file<Width>(plan, params, status) == file_outcome::finished) {
            if (!advance_playlist()) {
                events().playback_ended();
                break;
            }
            events().next_file_loading();
        }
    });
}

template void full_memory_playback<32>(const stream_plan&);
template void full_memory_playback<24>(const stream_plan&);
template void full_memory_playback<16>(const stream_plan&);
