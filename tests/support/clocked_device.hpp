#pragma once
// The clocked test device from the tests' side: its ALSA configuration,
// the records it leaves (one line per set-up, one per underrun), and an
// in-process handle on PCM "default" of a given configuration.
#include <alsa/asoundlib.h>

#include <cstdint>
#include <string>
#include <vector>

// What a test asks of the device. The profile names a model of DAC:
//   "usb_dac"  S32_LE and DSD_U32_BE, 44.1 to 768 kHz (the two rate
//              families), 2 channels, buffer at most 705,600 bytes (2 s at
//              44.1 kHz), map FL FR;
//   "onboard"  S16_LE and S32_LE, 44.1 to 192 kHz, 2 or 6 channels, buffer
//              up to 4 MiB, 2 to 32 periods, maps FL FR and
//              FL FR RL RR FC LFE;
//   "any"      S16_LE, S24_3LE, S32_LE, DSD_U32_LE and DSD_U32_BE at any
//              rate from 1 kHz to 3.072 MHz, 1 to 8 channels, buffer up to
//              64 MiB, WAVE-order maps;
//   "i2s_dac"  S16_LE and S32_LE, 44.1 to 384 kHz, 2 channels, buffer up
//              to 512 KiB, no channel map.
struct clocked_options {
    std::string profile = "any";
    // Overrides of the profile, each left to the profile when empty.
    std::vector<std::string> formats;  // ALSA names, "S32_LE"
    std::vector<unsigned> rates;
    std::vector<unsigned> channels;
    // Further lines for the device's block, e.g. "buffer_bytes [ 64 65536 ]",
    // "periods [ 2 8 ]", "rate_range [ 8000 96000 ]",
    // "chmap [ \"FL,FR\" ]" (or "chmap [ ]" for no map).
    std::string extra;
    int ppm = 0;          // crystal error: > 0 plays fast
    long unplug_ms = -1;  // gone this long after its first open in the process
    long stall_at_ms = -1;  // the pointer stops this long after the first start of each set-up ...
    long stall_ms = 0;      // ... for this long
    // The first write this long after the first start of each set-up is held
    // hold_write_ms before the device takes it (the application held still
    // between asking for room and writing): held longer than what is queued,
    // it finds the device run dry and fails with -EPIPE.
    long hold_write_at_ms = -1;
    long hold_write_ms = 0;
    bool record_writes = false;  // a record of every write (see device_write)
};

// One hw_params installed on the device.
struct device_setup {
    std::string file;  // base name of its recording ("out", "out.0001", ...)
    std::string access, format;
    unsigned rate = 0, channels = 0;
    unsigned long period_frames = 0, buffer_frames = 0;
};

// One underrun: the pointer caught up with the application.
struct device_underrun {
    std::string file;      // the recording it falls in
    long ms = 0;           // when, since the first start of that set-up
    uint64_t frame = 0;    // where, in frames from the start of that recording
};

// One write of the application, as the device saw it.
struct device_write {
    std::string file;     // the recording it goes to
    long long us = 0;     // when, since the first start of that set-up (0 before it)
    uint64_t queued = 0;  // frames queued before it
    unsigned long frames = 0;
};

// The configuration text that makes PCM "default" the clocked device,
// recording into <dir>/sink/out, out.0001, ... (as the file sink does) with
// its records in <dir>/device/setups and <dir>/device/underruns.
std::string clocked_device_config(const std::string& dir, const clocked_options& options);

std::vector<device_setup> read_device_setups(const std::string& dir);
std::vector<device_underrun> read_device_underruns(const std::string& dir);
std::vector<device_write> read_device_writes(const std::string& dir);

// PCM "default" for playback as one configuration file alone defines it
// (not the system's configuration, nor ALSA_CONFIG_PATH), opened in this
// process; closed at the end of its scope.
class test_pcm {
public:
    explicit test_pcm(const std::string& config_path, int mode = 0);
    ~test_pcm();
    test_pcm(const test_pcm&) = delete;
    test_pcm& operator=(const test_pcm&) = delete;

    // 0, or what snd_pcm_open returned.
    int open_error() const { return open_error_; }
    snd_pcm_t* get() const { return pcm_; }
    operator snd_pcm_t*() const { return pcm_; }
    // Closes now; what snd_pcm_close returned.
    int close();

private:
    snd_config_t* config_ = nullptr;
    snd_pcm_t* pcm_ = nullptr;
    int open_error_ = 0;
};
