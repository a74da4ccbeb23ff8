// The ALSA external PCM plugin "clocked": a stand-in for a DAC whose
// hardware pointer runs with CLOCK_MONOTONIC, which records what it plays,
// counts its underruns and can be unplugged, stalled or made to hold a
// write on request. It runs
// entirely on the application's thread, inside the ioplug callbacks.
//
// Loaded by absolute path from a test's own configuration, e.g.
//
//   pcm_type.clocked { lib "/abs/path/libtessaly_clocked_device.so" }
//   pcm.!default {
//       type clocked
//       profile "usb_dac"              # usb_dac, onboard, any (default), i2s_dac
//       file "/tmp/x/sink/out"         # recordings: out, out.0001, ... one per hw_params
//       setups "/tmp/x/device/setups"  # a line per hw_params:
//                                      #   file access format rate channels period buffer
//       underruns "/tmp/x/device/underruns"  # a line per underrun:
//                                      #   file ms-since-first-start frame-in-file
//       writes "/tmp/x/device/writes"  # a line per write of the application:
//                                      #   file us-since-first-start frames-queued-before frames
//       ppm 50                         # crystal error, > 0 plays fast
//       unplug_ms 1500                 # gone 1.5 s after its first open in the process
//       stall_at_ms 500 stall_ms 200   # pointer halted 0.5 s into each set-up, for 0.2 s
//       hold_write_at_ms 300 hold_write_ms 150
//                                      # the first write 0.3 s into each set-up held
//                                      # 0.15 s before the device takes it
//       # overrides of the profile:
//       formats [ "S32_LE" "DSD_U32_BE" ]   rates [ 44100 96000 ]   rate_range [ 8000 96000 ]
//       channels [ 2 6 ]   period_bytes [ 64 65536 ]   buffer_bytes [ 128 1048576 ]
//       periods [ 2 32 ]   chmap [ "FL,FR" "FL,FR,RL,RR,FC,LFE" ]   (chmap [ ] for none)
//   }
//
// Every entry but type is optional; without file, setups or underruns the
// device keeps no such record.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>

#include "device_profile.hpp"
#include "line_log.hpp"
#include "play_recorder.hpp"
#include "stream_clock.hpp"
#include "unique_fd.hpp"
#include "unplug_clock.hpp"

namespace {

// What the configuration asks of one device.
struct device_config {
    std::string profile_name = "any";
    device_profile profile;
    std::string recording_prefix;
    std::string setups_path, underruns_path, writes_path;
    int ppm = 0;
    long unplug_after_ms = -1;
    long stall_at_ms = -1, stall_ms = 0;
    long hold_write_at_ms = -1, hold_write_ms = 0;
};

// One open device: the ioplug handle alsa-lib drives, the clock, ring and
// records, and where the stream stands. Only the callbacks touch it, on
// whichever thread the application calls from.
struct clocked_device {
    explicit clocked_device(const device_config& c)
        : config(c), recorder(c.recording_prefix), setups(c.setups_path), underruns(c.underruns_path),
          writes(c.writes_path)
    {
    }

    snd_pcm_ioplug_t io{};
    const device_config config;
    unique_fd timer;
    stream_clock clock;
    play_recorder recorder;
    line_log setups, underruns, writes;

    mono_ns unplug_at = never;
    bool unplugged = false;

    // From the software parameters: when the application is to be woken
    // and how empty the buffer may run before the device stops.
    snd_pcm_uframes_t avail_min = 1, stop_threshold = 0, boundary = 0;

    uint64_t played = 0;  // frames the pointer has passed since prepare
    bool xrun = false;
    mono_ns setup_start = -1;  // the first start since hw_params
    mono_ns hold_write_at = never;  // the first write from then on is held
    uint64_t underrun_count = 0;
};

clocked_device& device_of(snd_pcm_ioplug_t* io) { return *static_cast<clocked_device*>(io->private_data); }

// The application pointer counts frames since prepare; it wraps at the
// boundary, which on a 64-bit system is beyond 2^62 frames.
uint64_t appl(const clocked_device& d) { return d.io.appl_ptr; }

// The frame at which the device stops: where the buffer holds fewer than
// buffer_size - stop_threshold frames, i.e. it has run dry with the default
// threshold; while draining, the end of the data. A threshold beyond the
// buffer (play on into stale data) is taken as the buffer size.
int64_t stop_frame(const clocked_device& d)
{
    if (d.io.state == SND_PCM_STATE_DRAINING)
        return int64_t(appl(d));
    const uint64_t threshold = std::min<uint64_t>(d.stop_threshold, d.io.buffer_size);
    return int64_t(appl(d)) - int64_t(d.io.buffer_size) + int64_t(threshold);
}

void arm(clocked_device& d, mono_ns at)
{
    itimerspec spec{};
    if (at != never) {
        // An absolute time of zero would disarm; any time in the past fires at once.
        const mono_ns t = std::max<mono_ns>(at, 1);
        spec.it_value.tv_sec = t / 1000000000;
        spec.it_value.tv_nsec = t % 1000000000;
    }
    timerfd_settime(d.timer.get(), TFD_TIMER_ABSTIME, &spec, nullptr);
}

void note_underrun(clocked_device& d, uint64_t at_frame, mono_ns now)
{
    ++d.underrun_count;
    const mono_ns when = std::min(now, d.clock.time_of(at_frame, now));
    d.underruns.append("%s %lld %llu\n", d.recorder.file_name().c_str(),
                       (long long)((when - d.setup_start) / 1000000), (unsigned long long)d.recorder.file_frames());
}

// Moves the pointer to `now`: it follows the clock until the data runs out,
// where a running stream underruns and a draining one ends.
void update(clocked_device& d, mono_ns now)
{
    if (!d.clock.running() || d.xrun)
        return;
    const int64_t frames = int64_t(d.clock.frames_at(now));
    const int64_t stop = stop_frame(d);
    if (frames < stop) {
        d.played = uint64_t(frames);
        return;
    }
    d.played = std::max<uint64_t>(d.played, uint64_t(std::max<int64_t>(stop, 0)));
    if (d.io.state == SND_PCM_STATE_DRAINING)
        return;
    d.xrun = true;
    d.recorder.record_until(d.played);
    note_underrun(d, d.played, now);
    d.clock.stop();
    // alsa-lib's ioplug reads the state without asking the plugin: the
    // underrun shows from the first call that moves the pointer (avail,
    // status, delay, a write, poll), where a card's interrupt would show it
    // within a period.
    snd_pcm_ioplug_set_state(&d.io, SND_PCM_STATE_XRUN);
}

// Unplugged: from then on every call fails with -ENODEV, as a USB device
// pulled out mid-stream. What was played up to that moment stays recorded.
bool gone(clocked_device& d, mono_ns now)
{
    if (d.unplugged)
        return true;
    if (now < d.unplug_at)
        return false;
    update(d, d.unplug_at);
    d.recorder.record_until(d.played);
    d.clock.stop();
    d.unplugged = true;
    snd_pcm_ioplug_set_state(&d.io, SND_PCM_STATE_DISCONNECTED);
    return true;
}

// When the application waiting in poll is to be woken, as a period
// interrupt would wake it: when the buffer has avail_min frames free, else
// at the next period boundary; at the latest when the data runs out, and
// when the device goes.
mono_ns next_wake(clocked_device& d, mono_ns now)
{
    mono_ns wake = never;
    const uint64_t queued = appl(d) - d.played;
    const uint64_t avail = d.io.buffer_size > queued ? d.io.buffer_size - queued : 0;
    if (d.xrun || d.unplugged) {
        wake = now;
    } else if (d.clock.running()) {
        const int64_t ready = int64_t(appl(d)) - int64_t(d.io.buffer_size) + int64_t(d.avail_min);
        const uint64_t next = ready > int64_t(d.played)
                                  ? uint64_t(ready)
                                  : (d.played / d.io.period_size + 1) * d.io.period_size;
        wake = std::min(d.clock.time_of(next, now), d.clock.time_of(uint64_t(std::max<int64_t>(stop_frame(d), 0)), now));
    } else if (d.io.state == SND_PCM_STATE_PREPARED && avail >= d.avail_min) {
        wake = now;
    }
    return std::min(wake, d.unplug_at);
}

// The application held still between asking for room and writing into it
// (preempted, a page fault, a machine too busy to run it): the first write
// due is kept waiting here, on the application's own thread, while the
// device plays on. Held longer than the device's queue, the write finds it
// run dry and fails as a late write to a card does, its frames never played.
mono_ns hold_write(clocked_device& d, mono_ns now, snd_pcm_uframes_t size)
{
    if (size == 0 || now < d.hold_write_at)
        return now;
    d.hold_write_at = never;
    const mono_ns until = now + mono_ns(d.config.hold_write_ms) * 1000000;
    const timespec t{time_t(until / 1000000000), long(until % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
    return monotonic_now();
}

int on_start(snd_pcm_ioplug_t* io)
{
    clocked_device& d = device_of(io);
    const mono_ns now = monotonic_now();
    if (gone(d, now))
        return -ENODEV;
    if (d.setup_start < 0) {
        d.setup_start = now;
        if (d.config.stall_at_ms >= 0) {
            const mono_ns begin = now + mono_ns(d.config.stall_at_ms) * 1000000;
            d.clock.set_stall(begin, begin + mono_ns(d.config.stall_ms) * 1000000);
        }
        if (d.config.hold_write_at_ms >= 0)
            d.hold_write_at = now + mono_ns(d.config.hold_write_at_ms) * 1000000;
    }
    d.xrun = false;
    d.clock.start(now);
    arm(d, next_wake(d, now));
    return 0;
}

int on_stop(snd_pcm_ioplug_t* io)
{
    clocked_device& d = device_of(io);
    const mono_ns now = monotonic_now();
    if (!gone(d, now))
        update(d, now);
    d.recorder.record_until(d.played);
    d.clock.stop();
    arm(d, d.unplugged ? now : never);
    return 0;
}

snd_pcm_sframes_t on_pointer(snd_pcm_ioplug_t* io)
{
    clocked_device& d = device_of(io);
    const mono_ns now = monotonic_now();
    // Gone, the pointer stands where it was: an error here would make
    // alsa-lib's ioplug report an underrun over the disconnection, which
    // every call then answers with -ENODEV.
    if (!gone(d, now))
        update(d, now);
    if (d.xrun)
        return -EPIPE;
    return snd_pcm_sframes_t(d.played % d.boundary);
}

snd_pcm_sframes_t on_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                              snd_pcm_uframes_t size)
{
    clocked_device& d = device_of(io);
    const mono_ns now = hold_write(d, monotonic_now(), size);
    if (gone(d, now))
        return -ENODEV;
    update(d, now);
    if (d.xrun)
        return -EPIPE;
    // Interleaved access only (the profile says so): one area, frames
    // contiguous from its start.
    const snd_pcm_channel_area_t& area = areas[0];
    const auto* frames = static_cast<const uint8_t*>(area.addr) + (area.first + offset * area.step) / 8;
    // The ring slots about to be overwritten hold frames already played:
    // they go to the recording first.
    d.recorder.record_until(d.played);
    d.recorder.store(appl(d), frames, size);
    // When the application wrote and how much it had queued: a player late
    // at a file join or a seek shows as a gap and a low queue here long
    // before it underruns.
    d.writes.append("%s %lld %llu %lu\n", d.recorder.file_name().c_str(),
                    (long long)(d.setup_start < 0 ? 0 : (now - d.setup_start) / 1000),
                    (unsigned long long)(appl(d) - d.played), (unsigned long)size);
    return snd_pcm_sframes_t(size);
}

int on_prepare(snd_pcm_ioplug_t* io)
{
    clocked_device& d = device_of(io);
    const mono_ns now = monotonic_now();
    if (gone(d, now))
        return -ENODEV;
    d.recorder.record_until(d.played);
    d.clock.stop();
    d.played = 0;
    d.xrun = false;
    d.recorder.restart();
    arm(d, now);
    return 0;
}

int on_hw_params(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t*)
{
    clocked_device& d = device_of(io);
    if (gone(d, monotonic_now()))
        return -ENODEV;
    const size_t frame_bytes = size_t(snd_pcm_format_physical_width(io->format)) / 8 * io->channels;
    const int err = d.recorder.set_up(io->buffer_size, frame_bytes);
    if (err < 0)
        return err;
    d.clock.configure(io->rate, d.config.ppm);
    // As alsa-lib computes it; sw_params tells the same value later.
    d.boundary = io->buffer_size;
    while (d.boundary * 2 <= LONG_MAX - io->buffer_size)
        d.boundary *= 2;
    d.stop_threshold = io->buffer_size;
    d.avail_min = io->period_size;
    d.setup_start = -1;
    d.hold_write_at = never;
    d.played = 0;
    d.xrun = false;
    d.setups.append("%s %s %s %u %u %lu %lu\n", d.recorder.file_name().c_str(), snd_pcm_access_name(io->access),
                    snd_pcm_format_name(io->format), io->rate, io->channels, io->period_size, io->buffer_size);
    return 0;
}

int on_hw_free(snd_pcm_ioplug_t* io)
{
    clocked_device& d = device_of(io);
    d.recorder.record_until(d.played);
    d.recorder.tear_down();
    return 0;
}

int on_sw_params(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params)
{
    clocked_device& d = device_of(io);
    snd_pcm_sw_params_get_avail_min(params, &d.avail_min);
    snd_pcm_sw_params_get_stop_threshold(params, &d.stop_threshold);
    snd_pcm_sw_params_get_boundary(params, &d.boundary);
    d.avail_min = std::max<snd_pcm_uframes_t>(d.avail_min, 1);
    return 0;
}

int on_pause(snd_pcm_ioplug_t* io, int enable)
{
    clocked_device& d = device_of(io);
    const mono_ns now = monotonic_now();
    if (gone(d, now))
        return -ENODEV;
    update(d, now);
    if (d.xrun)
        return -EPIPE;
    d.clock.pause(enable != 0, now);
    arm(d, enable ? never : next_wake(d, now));
    return 0;
}

int on_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents)
{
    clocked_device& d = device_of(io);
    uint64_t expirations = 0;
    if (nfds >= 1 && (pfd[0].revents & POLLIN))
        (void)!::read(d.timer.get(), &expirations, sizeof expirations);
    const mono_ns now = monotonic_now();
    if (!gone(d, now))
        update(d, now);
    if (d.xrun || d.unplugged) {
        // As the kernel reports a stream that has stopped on an error.
        *revents = POLLOUT | POLLERR;
    } else {
        const uint64_t queued = appl(d) - d.played;
        *revents = queued + d.avail_min <= d.io.buffer_size ? POLLOUT : 0;
    }
    arm(d, next_wake(d, now));
    return 0;
}

snd_pcm_chmap_query_t** on_query_chmaps(snd_pcm_ioplug_t* io) { return query_chmaps(device_of(io).config.profile); }

snd_pcm_chmap_t* on_get_chmap(snd_pcm_ioplug_t* io)
{
    if (io->channels == 0)
        return nullptr;
    return chmap_for(device_of(io).config.profile, io->channels);
}

void on_dump(snd_pcm_ioplug_t* io, snd_output_t* out)
{
    const clocked_device& d = device_of(io);
    snd_output_printf(out, "Clocked test device, profile %s, %+d ppm, recording %s\n", d.config.profile_name.c_str(),
                      d.config.ppm, d.recorder.file_name().c_str());
    snd_output_printf(out, "underruns: %llu\n", (unsigned long long)d.underrun_count);
}

int on_close(snd_pcm_ioplug_t* io)
{
    clocked_device* d = &device_of(io);
    d->recorder.record_until(d->played);
    delete d;
    return 0;
}

const snd_pcm_ioplug_callback_t callbacks = [] {
    snd_pcm_ioplug_callback_t c{};
    c.start = on_start;
    c.stop = on_stop;
    c.pointer = on_pointer;
    c.transfer = on_transfer;
    c.close = on_close;
    c.hw_params = on_hw_params;
    c.hw_free = on_hw_free;
    c.sw_params = on_sw_params;
    c.prepare = on_prepare;
    c.pause = on_pause;
    c.poll_revents = on_poll_revents;
    c.dump = on_dump;
    c.query_chmaps = on_query_chmaps;
    c.get_chmap = on_get_chmap;
    return c;
}();

int get_string(snd_config_t* node, std::string& out)
{
    const char* text = nullptr;
    if (snd_config_get_string(node, &text) < 0)
        return -EINVAL;
    out = text;
    return 0;
}

int get_long(snd_config_t* node, long& out) { return snd_config_get_integer(node, &out) < 0 ? -EINVAL : 0; }

int read_config(snd_config_t* conf, device_config& c)
{
    snd_config_iterator_t i, next;
    // The profile first, whatever the order: the other entries override it.
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* node = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(node, &id) >= 0 && std::string(id) == "profile" && get_string(node, c.profile_name) < 0)
            return -EINVAL;
    }
    if (!named_profile(c.profile_name, c.profile)) {
        SNDERR("clocked: unknown profile %s", c.profile_name.c_str());
        return -EINVAL;
    }
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* node = snd_config_iterator_entry(i);
        const char* id_text = nullptr;
        if (snd_config_get_id(node, &id_text) < 0)
            continue;
        const std::string id = id_text;
        long ppm = 0;
        int err = 0;
        if (id == "comment" || id == "type" || id == "hint" || id == "profile")
            continue;
        if (id == "file")
            err = get_string(node, c.recording_prefix);
        else if (id == "setups")
            err = get_string(node, c.setups_path);
        else if (id == "underruns")
            err = get_string(node, c.underruns_path);
        else if (id == "writes")
            err = get_string(node, c.writes_path);
        else if (id == "ppm") {
            err = get_long(node, ppm);
            err = err < 0 || ppm <= -1000000 || ppm >= 1000000 ? -EINVAL : 0;
            c.ppm = int(ppm);
        } else if (id == "unplug_ms")
            err = get_long(node, c.unplug_after_ms);
        else if (id == "stall_at_ms")
            err = get_long(node, c.stall_at_ms);
        else if (id == "stall_ms")
            err = get_long(node, c.stall_ms);
        else if (id == "hold_write_at_ms")
            err = get_long(node, c.hold_write_at_ms);
        else if (id == "hold_write_ms")
            err = get_long(node, c.hold_write_ms);
        else
            err = apply_override(id, node, c.profile);
        if (err == 1) {
            SNDERR("clocked: unknown field %s", id.c_str());
            return -EINVAL;
        }
        if (err < 0) {
            SNDERR("clocked: bad value for %s", id.c_str());
            return err;
        }
    }
    return 0;
}

int open_device(snd_pcm_t** pcmp, const char* name, snd_config_t* conf, snd_pcm_stream_t stream, int mode)
{
    if (stream != SND_PCM_STREAM_PLAYBACK) {
        SNDERR("clocked: playback only");
        return -EINVAL;
    }
    device_config config;
    int err = read_config(conf, config);
    if (err < 0)
        return err;
    auto d = std::make_unique<clocked_device>(config);
    const mono_ns now = monotonic_now();
    if (config.unplug_after_ms >= 0) {
        const std::string identity = config.recording_prefix.empty() ? name : config.recording_prefix;
        d->unplug_at = first_open_time(identity, now) + mono_ns(config.unplug_after_ms) * 1000000;
        if (now >= d->unplug_at)
            return -ENODEV;
    }
    d->timer.reset(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!d->timer)
        return -errno;

    snd_pcm_ioplug_t& io = d->io;
    io.version = SND_PCM_IOPLUG_VERSION;
    io.name = "Tessaly clocked test device";
    io.callback = &callbacks;
    io.private_data = d.get();
    io.poll_fd = d->timer.get();
    io.poll_events = POLLIN;
    io.mmap_rw = 0;
    io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC | SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    err = snd_pcm_ioplug_create(&io, name, stream, mode);
    if (err < 0)
        return err;
    // From here the close callback owns the device.
    clocked_device* device = d.release();
    err = constrain(&device->io, device->config.profile);
    if (err < 0) {
        snd_pcm_ioplug_delete(&device->io);
        return err;
    }
    *pcmp = device->io.pcm;
    return 0;
}

}  // namespace

// The one exported name: alsa-lib looks up _snd_pcm_clocked_open and its
// version symbol.
#pragma GCC visibility push(default)
extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(clocked)
{
    (void)root;
    try {
        return open_device(pcmp, name, conf, stream, mode);
    } catch (...) {
        return -ENOMEM;
    }
}

SND_PCM_PLUGIN_SYMBOL(clocked)

}  // extern "C"
#pragma GCC visibility pop
