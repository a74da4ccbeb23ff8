// Costs of the two memory modes on a 5-minute 24-bit/96 kHz stereo FLAC,
// each against its reference measured in the same run:
//   Full Memory load time        vs the ffmpeg tool decoding to raw s32le
//   Full Memory peak memory      vs the converted size
//   Full Memory output CPU       vs aplay sending the same samples to the sink,
//                                split into the device work and the cycle's sleeps
//   Direct Input CPU             vs the ffmpeg tool decoding alone
//   Direct Input peak memory     (absolute)
// Every measurement runs in a child process of its own, playing into a
// file sink under /tmp, so its peak memory and CPU time are its own.
// Usage: bench_playback_modes [seconds of audio, default 300]
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "app/wiring.hpp"
#include "core/media_input.hpp"
#include "core/player_state.hpp"
#include "core/settings.hpp"
#include "ffmpeg/ffmpeg_input.hpp"
#include "playback/large_block.hpp"
#include "playback/loaded_music.hpp"
#include "playback/scratch_area.hpp"
#include "playback/memory_loader.hpp"
#include "playback/output_loop.hpp"
#include "playback/playback_routines.hpp"
#include "playback/playback_thread.hpp"
#include "playback/stream_setup.hpp"

namespace {

struct child_cost {
    double wall_s = 0;
    double cpu_s = 0;     // user + system
    double peak_mib = 0;  // maximum resident set
    int status = -1;
};

double seconds_of(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// Runs `body` in a child process (its exit status is body's result).
child_cost in_child(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int status = body();
        std::fflush(nullptr);
        _exit(status);
    }
    child_cost c;
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    c.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    c.cpu_s = seconds_of(ru.ru_utime) + seconds_of(ru.ru_stime);
    c.peak_mib = double(ru.ru_maxrss) / 1024.0;
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return c;
}

// The best of three runs (least wall and least CPU time), which keeps the
// other users of a shared machine out of the comparison as far as it can.
child_cost best_of_three(const std::function<child_cost()>& run)
{
    child_cost best = run();
    for (int i = 0; i < 2; ++i) {
        const child_cost c = run();
        best.wall_s = std::min(best.wall_s, c.wall_s);
        best.cpu_s = std::min(best.cpu_s, c.cpu_s);
        best.peak_mib = std::max(best.peak_mib, c.peak_mib);
        best.status = std::max(best.status, c.status);
    }
    return best;
}

// The least of `runs` measurements.
double least_of(int runs, const std::function<double()>& measure)
{
    double least = measure();
    for (int i = 1; i < runs; ++i)
        least = std::min(least, measure());
    return least;
}

child_cost shell_in_child(const std::string& command)
{
    return in_child([&] {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
}

std::string dir;
// Device geometry: ten periods per buffer, 100 ms by default (a typical
// card); BENCH_BUFFER_US chooses another buffer time for both sides.
int buffer_us = 100000;
std::string flac;
std::string raw;

void use_sink(bool quiet)
{
    const std::string config = dir + "/sink.conf";
    setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + config).c_str(), 1);
    if (quiet) {
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
    }
    settings.period_time = buffer_us / 10;
    settings.buffer_time = buffer_us;
    settings.access_mode = getenv("BENCH_RW") ? 1 : 0;
}

void clear_sink()
{
    for (const auto& e : std::filesystem::directory_iterator(dir + "/sink"))
        std::filesystem::remove(e.path());
}

// The decoded samples as an input reading a raw s32le file, for the
// measurements of the output side alone.
class raw_media final : public media_input {
public:
    explicit raw_media(int fd) : fd_(fd) {}
    ~raw_media() override { close(fd_); }
    audio_format_t format() const override
    {
        audio_format_t f;
        f.sample_rate = 96000;
        f.channels = 2;
        f.sample_kind = sample_kind_s32;
        f.bits_per_sample = 24;
        return f;
    }
    int read(uint8_t* dst, int n) override
    {
        const ssize_t r = ::read(fd_, dst, size_t(n));
        return r > 0 ? int(r) : (n == 0 ? 0 : -1);
    }
    status seek(int64_t) override { return status::failure(fault::seek_impossible); }
    double length_seconds() const override { return double(std::filesystem::file_size(raw)) / (96000.0 * 8); }
    int64_t total_bytes() const override { return int64_t(std::filesystem::file_size(raw)); }
    float bitrate_kbps() const override { return 0; }

private:
    int fd_;
};

class raw_source final : public input_source {
public:
    opened_input open(const char*, const input_request&) override
    {
        opened_input opened;
        const int fd = ::open(raw.c_str(), O_RDONLY);
        if (fd < 0)
            opened.failure = status::failure(fault::unreadable);
        else
            opened.input = std::make_unique<raw_media>(fd);
        return opened;
    }
};

raw_source raw_input;
const input_library raw_inputs{&raw_input, &raw_input, &raw_input};
// The player's own inputs, as wired at the start.
const input_library* player_inputs = nullptr;

// The plan of the bench's settings for a 32-bit device.
stream_plan plan32(bool direct)
{
    device_capabilities caps = player.capabilities;
    caps.pcm_format = sample_format::s32_le;
    caps.pcm_holds_dop = true;
    stream_plan plan = make_stream_plan(settings, caps);
    plan.direct_input = direct;
    return plan;
}

void play_once(bool direct, const std::string& path, const input_library& inputs)
{
    std::snprintf(player.queue.current_path, sizeof player.queue.current_path, "%s", path.c_str());
    player.queue.count = 0;
    player.queue.index = 0;
    run_playback(plan32(direct), inputs, {player.requests, player.queue});
}

// Resident anonymous memory, the process's own data as opposed to the
// file-backed pages of its libraries' code, which are shared with every
// process that maps them and are resident as soon as they are touched.
double anon_mib_now()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    double kib = 0;
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "RssAnon: %lf", &kib) == 1)
            break;
    if (f)
        std::fclose(f);
    return kib / 1024.0;
}

// The highest anonymous resident size while it runs, sampled every
// millisecond.
class anon_peak_sampler {
public:
    anon_peak_sampler() : thread_([this] {
        while (!stop_) {
            peak_ = std::max(peak_.load(), anon_mib_now());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }) {}
    double finish()
    {
        stop_ = true;
        thread_.join();
        return std::max(peak_.load(), anon_mib_now());
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> peak_{0};
    std::thread thread_;
};

double cpu_now()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// What the output figure is made of, measured in the same run. The device
// work: the same samples copied into the same sink through mmap_begin and
// mmap_commit, a buffer at a time, never sleeping (what aplay does on a
// sink that takes everything at once). The cycle's sleeps: the player's own
// sleep_cycle, once per buffer of audio as on such a sink, touching nothing.
double device_work_cpu_s(const uint8_t* samples, size_t total)
{
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0 ||
        snd_pcm_set_params(pcm, SND_PCM_FORMAT_S32_LE, SND_PCM_ACCESS_MMAP_INTERLEAVED, 2, 96000, 0,
                           unsigned(buffer_us)) < 0)
        return 0;
    const double before = cpu_now();
    bool started = false;
    for (size_t position = 0; position < total;) {
        snd_pcm_avail_update(pcm);
        const snd_pcm_channel_area_t* areas = nullptr;
        snd_pcm_uframes_t offset = 0;
        snd_pcm_uframes_t frames = snd_pcm_uframes_t(-1) >> 1;
        if (snd_pcm_mmap_begin(pcm, &areas, &offset, &frames) < 0 || frames == 0)
            break;
        const size_t n = std::min(size_t(frames) * 8, total - position);
        std::memcpy(static_cast<uint8_t*>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8,
                    samples + position, n);
        snd_pcm_mmap_commit(pcm, offset, n / 8);
        if (!started)
            snd_pcm_start(pcm);
        started = true;
        position += n;
    }
    const double spent = cpu_now() - before;
    snd_pcm_close(pcm);
    return spent;
}

double cycle_sleeps_cpu_s(int cycles)
{
    device_geometry g;
    g.buffer_time = unsigned(buffer_us);
    const double before = cpu_now();
    for (int i = 0; i < cycles; ++i)
        sleep_cycle(g);
    return cpu_now() - before;
}

// Values a child hands back to the parent, through a file of the run.
void hand_back(const std::string& name, double value)
{
    FILE* f = std::fopen((dir + "/" + name).c_str(), "w");
    std::fprintf(f, "%.6f", value);
    std::fclose(f);
}
double handed_back(const std::string& name)
{
    double value = 0;
    if (FILE* f = std::fopen((dir + "/" + name).c_str(), "r")) {
        if (std::fscanf(f, "%lf", &value) != 1)
            value = 0;
        std::fclose(f);
    }
    return value;
}

bool real_backend_plays_flac()
{
    const child_cost c = in_child([] {
        stream_format s;
        std::snprintf(player.queue.current_path, sizeof player.queue.current_path, "%s", flac.c_str());
        return open_stream(plan32(false), *player_inputs, {player.requests, player.queue}, false, s) ? 0 : 1;
    });
    return c.status == 0;
}

void report(const char* what, double ours, double reference, const char* unit, double target)
{
    std::printf("%-44s %10.3f %s   reference %10.3f %s   ratio %.3f (target <= %.2f)\n", what, ours, unit, reference,
                unit, reference > 0 ? ours / reference : 0.0, target);
}

// The output figure split into the device work and the cycle's sleeps, each
// the best of five and shown against aplay.
void report_output_parts(double audio_s, double aplay_cpu)
{
    in_child([] {
        use_sink(true);
        const size_t total = std::filesystem::file_size(raw);
        uint8_t* samples = allocate_large_block(total);
        const int fd = open(raw.c_str(), O_RDONLY);
        size_t got = 0;
        while (got < total) {
            const ssize_t r = read(fd, samples + got, total - got);
            if (r <= 0)
                break;
            got += size_t(r);
        }
        close(fd);
        hand_back("work", least_of(5, [&] {
                      clear_sink();
                      return device_work_cpu_s(samples, got);
                  }));
        return 0;
    });
    // A thousand sleeps stand for a thousand buffers of audio.
    constexpr int cycles = 1000;
    in_child([] {
        hand_back("sleeps", least_of(5, [] { return cycle_sleeps_cpu_s(cycles); }));
        return 0;
    });
    const double work = handed_back("work");
    const double per_sleep = handed_back("sleeps") / cycles;
    const double sleeps = per_sleep * 1e6 / buffer_us * audio_s;  // one per buffer of audio
    std::printf("  of which: device work without sleeping %.3f ms per audio s (%.2fx aplay); "
                "the cycle's sleeps alone %.3f ms per audio s (%.2fx aplay, %.1f us each)\n",
                work / audio_s * 1000, work / aplay_cpu, sleeps / audio_s * 1000, sleeps / aplay_cpu,
                per_sleep * 1e6);
}

}  // namespace

int main(int argc, char** argv)
{
    ffmpeg_init();
    static ffmpeg_source ffmpeg;
    player_inputs = &wire_player(ffmpeg);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 300;
    if (const char* b = getenv("BENCH_BUFFER_US"))
        buffer_us = std::atoi(b);
    char pattern[] = "/tmp/tessaly-bench-XXXXXX";
    dir = mkdtemp(pattern);
    std::filesystem::create_directories(dir + "/sink");
    {
        FILE* f = std::fopen((dir + "/sink.conf").c_str(), "w");
        std::fprintf(f, "pcm.!default { type file slave.pcm \"null\" file \"%s/sink/out\" format \"raw\" truncate false }\n",
                     dir.c_str());
        std::fclose(f);
    }
    flac = dir + "/music.flac";
    raw = dir + "/music.s32";
    const std::string gen = "ffmpeg -v error -nostdin -f lavfi -i 'anoisesrc=r=96000:a=0.25:c=pink:d=" +
                            std::to_string(seconds) + "' -af 'aformat=s32,pan=stereo|c0=c0|c1=0.7*c0' -c:a flac " +
                            "-bits_per_raw_sample 24 -y " + flac;
    if (shell_in_child(gen).status != 0) {
        std::fprintf(stderr, "cannot make the test file\n");
        return 1;
    }
    const double audio_s = seconds;
    // Reference: the ffmpeg tool decoding the file to raw 32-bit samples.
    const child_cost ffmpeg_decode =
        best_of_three([] { return shell_in_child("ffmpeg -v error -nostdin -i " + flac + " -f s32le -y " + raw); });
    // The tool decodes FLAC on several threads; the player's backend on one.
    const child_cost ffmpeg_one_thread = best_of_three(
        [] { return shell_in_child("ffmpeg -v error -nostdin -threads 1 -i " + flac + " -f s32le -y " + raw); });
    const int64_t converted = int64_t(std::filesystem::file_size(raw));
    std::printf("device buffer %d us in %d periods\n", buffer_us, 10);
    std::printf("file: %d s of 24/96 stereo FLAC, %.1f MiB decoded\n", seconds, double(converted) / 1048576.0);
    std::printf("ffmpeg decode to s32le (best of 3): wall %.3f s, cpu %.3f s\n", ffmpeg_decode.wall_s, ffmpeg_decode.cpu_s);

    const bool real = !getenv("BENCH_RAW_ONLY") && real_backend_plays_flac();
    // What a process of this program holds before it plays anything: the
    // libraries, the 1 MiB scratch area and an open, configured device.
    const child_cost baseline = in_child([] {
        use_sink(true);
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
            return 1;
        snd_pcm_set_params(pcm, SND_PCM_FORMAT_S32_LE, SND_PCM_ACCESS_MMAP_INTERLEAVED, 2, 96000, 0, 100000);
        touch_scratch_area();
        snd_pcm_close(pcm);
        hand_back("anon", anon_mib_now());
        return 0;
    });
    const double baseline_anon = handed_back("anon");
    std::printf("process baseline: peak memory %.1f MiB\n", baseline.peak_mib);
    if (!real)
        std::printf("FFmpeg input backend cannot open the file yet: decode measurements skipped\n");

    // Full Memory load time through the real backend.
    if (real) {
        const child_cost load = best_of_three([] { return in_child([] {
            use_sink(true);
            stream_format s;
            std::snprintf(player.queue.current_path, sizeof player.queue.current_path, "%s", flac.c_str());
            const std::unique_ptr<media_input> input = open_stream(plan32(false), *player_inputs, {player.requests, player.queue}, false, s);
            if (!input)
                return 1;
            const int64_t total = converted_total(s.device_format, s.input, input->total_bytes());
            loaded_music& m = music_in_memory();
            m.block = allocate_large_block(size_t(total) + 32768);
            m.capacity = total + 32768;
            const load_result r = load_stream(s, total, player.requests);
            return r.bytes > 0 ? 0 : 2;
        }); });
        report("Full Memory load (best of 3), wall time", load.wall_s, ffmpeg_decode.wall_s, "s ", 1.15);
        report("Full Memory load (best of 3), cpu time", load.cpu_s, ffmpeg_decode.cpu_s, "s ", 1.15);
        report("  wall time against ffmpeg -threads 1", load.wall_s, ffmpeg_one_thread.wall_s, "s ", 1.15);
    }

    // Full Memory playback: peak memory while loading, and output CPU per
    // second of audio while replaying from memory (the same path again is
    // not reloaded). Both sides are the best of five runs into an emptied sink.
    constexpr int replays = 5;
    for (const bool real_input : {false, true}) {
        if (real_input && !real)
            continue;
        clear_sink();
        const child_cost fm = in_child([&] {
            use_sink(true);
            const input_library& inputs = real_input ? *player_inputs : raw_inputs;
            const std::string path = real_input ? flac : raw;
            anon_peak_sampler sampler;
            play_once(false, path, inputs);
            hand_back("anon", sampler.finish());
            hand_back("cpu", least_of(replays, [&] {
                          clear_sink();
                          const double before = cpu_now();
                          play_once(false, path, inputs);
                          return cpu_now() - before;
                      }));
            return 0;
        });
        const double output_cpu = handed_back("cpu");
        const double anon_peak = handed_back("anon");
        const char* input = real_input ? "(FLAC input)" : "(raw input)";
        const double converted_mib = double(converted) / 1048576.0;
        std::printf("Full Memory %s peak memory %.1f MiB = converted %.1f MiB + %.1f MiB "
                    "(%.1f MiB above the process baseline, library code included)\n",
                    input, fm.peak_mib, converted_mib, fm.peak_mib - converted_mib,
                    fm.peak_mib - converted_mib - baseline.peak_mib);
        std::printf("Full Memory %s own memory (anonymous) peak %.1f MiB above the bare process = converted + %.1f MiB "
                    "(target <= +8 MiB)\n",
                    input, anon_peak - baseline_anon, anon_peak - baseline_anon - converted_mib);
        const double aplay_cpu = least_of(replays, [] {
            clear_sink();
            return shell_in_child("ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + dir +
                                  "/sink.conf aplay -q -D default -t raw -f S32_LE -r 96000 -c 2 --period-time=" +
                                  std::to_string(buffer_us / 10) + " --buffer-time=" + std::to_string(buffer_us) +
                                  " " + raw)
                .cpu_s;
        });
        report((std::string("Full Memory output cpu per audio s ") + input).c_str(), output_cpu / audio_s * 1000,
               aplay_cpu / audio_s * 1000, "ms", 1.1);
        if (!real_input)
            report_output_parts(audio_s, aplay_cpu);
    }

    // Direct Input: CPU per second of audio and peak memory.
    if (real) {
        clear_sink();
        const child_cost di = in_child([] {
            use_sink(true);
            play_once(true, flac, *player_inputs);
            return 0;
        });
        report("Direct Input cpu per audio s", di.cpu_s / audio_s * 1000, ffmpeg_decode.cpu_s / audio_s * 1000, "ms",
               1.2);
        std::printf("Direct Input peak memory %.1f MiB, %.1f MiB above the process baseline (target < 48 MiB)\n",
                    di.peak_mib, di.peak_mib - baseline.peak_mib);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
