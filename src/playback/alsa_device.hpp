#pragma once
#include <alsa/asoundlib.h>

#include <cstdint>

struct settings_t;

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
    // On a stop: discard what the device holds, then drain and close.
    void drop_and_close();

private:
    snd_pcm_t* pcm_ = nullptr;
};

// What a stream asks of the device.
struct device_request {
    int format = 0;  // ALSA sample format code
    int channels = 2;
    int rate = 44100;
};

// Read back from the installed configuration.
struct device_geometry {
    snd_pcm_uframes_t period_size = 0;
    unsigned period_time = 0;  // microseconds
    snd_pcm_uframes_t buffer_size = 0;
    unsigned buffer_time = 0;  // microseconds
};

// The period and buffer constraints of the settings: the time of each pair
// wins over its size, a negative value leaves the choice to the device and 0
// is passed on like any other value.
void configure_period_buffer(snd_pcm_t* pcm, snd_pcm_hw_params_t* params, const settings_t& s);

// Opens and configures the device for the stream, or ends the process with
// status 1 after the device's fatal message.
void open_configured_device(pcm_device& device, snd_pcm_hw_params_t* params, const device_request& request);

device_geometry read_back_geometry(const snd_pcm_hw_params_t* params);

// The announced buffer time: period time * buffer size / period size in
// unsigned 32-bit arithmetic.
uint32_t announced_buffer_time(const device_geometry& g);

// The device announcement, once per thread start, and the short help after
// the first announcement of the process. `line_ends` ends the buffer line.
void announce_device_once(const device_geometry& g, int line_ends);

// Reports a device failure and ends the process with status 1.
[[noreturn]] void fatal_device_error(const char* what, int err);

// Bytes per device sample for a format code (4 for S32 and the DSD words).
int device_sample_bytes(int format);
