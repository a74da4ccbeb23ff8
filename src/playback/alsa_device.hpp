#pragma once
// One PCM device and its set-up for a stream: "default" opened for blocking
// playback, the plan's access, the stream's format, channel count and exact
// rate, the planned period and buffer, and what the device installed.
#include <alsa/asoundlib.h>

#include <functional>

#include "core/device_geometry.hpp"
#include "core/sample_format.hpp"
#include "core/status.hpp"
#include "core/stream_plan.hpp"
#include "core/transport_requests.hpp"

// Told, every few milliseconds while the device plays out what it holds,
// how many frames it still holds (0 once it has played them all).
using play_out_progress = std::function<void(snd_pcm_sframes_t queued)>;

// Owner of one open PCM handle. Closing without an explicit finish drains
// what the device holds, so no exit path leaves it open or cuts it short.
class pcm_device {
public:
    pcm_device() = default;
    ~pcm_device() { drain_and_close(); }
    pcm_device(const pcm_device&) = delete;
    pcm_device& operator=(const pcm_device&) = delete;

    snd_pcm_t* get() const { return pcm_; }
    explicit operator bool() const { return pcm_ != nullptr; }

    // Opens "default" for blocking playback; 0 or the negative ALSA error.
    int open();
    // After the last frame: let the device play what it holds, then close.
    void drain_and_close();
    // The same, but a stop among `requests` cuts it short (the device drops
    // what it holds), and a device that goes meanwhile is let go.
    enum class play_out { done, stopped, device_gone };
    play_out play_out_and_close(const transport_requests& requests, const play_out_progress& progress = {});
    // On a stop: discard what the device holds, then drain and close.
    void drop_and_close();
    // A device that is gone: closed without waiting for it.
    void abandon();

private:
    snd_pcm_t* pcm_ = nullptr;
};

// What a stream asks of the device.
struct device_request {
    sample_format format = sample_format::s32_le;
    int channels = 2;
    int rate = 44100;
};

// The most buffer asked for when the plan leaves the buffer to the device.
constexpr unsigned default_buffer_us = 500000;

// The period and buffer constraints of a plan: the time of each pair wins
// over its size, a negative value leaves the choice to the device and 0 is
// passed on like any other value.
void configure_period_buffer(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, const geometry_request& g);

// The frames a device starts with: half its buffer, so that a file shorter
// than one output cycle (or the first of a gapless run) is not played dry
// while the next one opens. A device that never gets that many is started
// by the drain at the end.
inline uint64_t start_level(const device_geometry& g)
{
    return g.buffer_size / 2;
}

// Opens and configures the device for the stream; on a failure the device
// is closed again and the status says how it failed, with ALSA's error and
// what alsa-lib logged meanwhile: device_unopenable ("default" cannot be
// opened: no file will play now), device_refuses_stream (not this stream's
// format, rate or channels; the detail says what was asked), or
// device_setup_refused (the stream was taken but not the whole set-up), or
// unsound_geometry (the buffer installed would run dry). A device set up
// starts by itself once it holds start_level frames.
status open_configured_device(pcm_device& device, snd_pcm_hw_params_t* params, const device_request& request,
                              const stream_plan& plan);

device_geometry read_back_geometry(const snd_pcm_hw_params_t* params);
