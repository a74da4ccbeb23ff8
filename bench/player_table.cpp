// The whole player as a listener meets it, beside the ffmpeg tool on the
// same files in the same run. Each case runs the real binary (all its
// threads, as root so that its memory lock applies) with a console script:
// the file is chosen once start-up is over, and the figures are
//   player CPU   every thread's CPU from choosing the file until the
//                playback thread ends (start-up left out),
//   ffmpeg CPU   `ffmpeg -threads 1` decoding the same file (DSD: to PCM at
//                the same rate with its own converter) to a null output,
//   SINAD        DSD to PCM: a -6 dBFS 1 kHz tone from the seventh-order test
//                modulator designed for the file's DSD rate, its SINAD and
//                SNR in 20 Hz-20 kHz (support/tone_quality) as the device
//                got it from the player, as ffmpeg writes it in floats, and
//                the test signal's own, measured on its bits,
//   first sound  choosing the file to the first byte at the device,
//   peak RSS     the player process's maximum resident size (its VmHWM at the
//                end of playback),
//   faults       minor/major page faults of the playback thread after its
//                first cycles while it plays (from the first sound + 50 ms
//                to the last byte the device takes), and apart from them
//                ("+ at end") those of its ending after the music: the
//                device closed, the thread's exit (thread-local destructors
//                of FFmpeg's libraries).
// Part 1 plays into ALSA's null device (no clock: the cycle writes a buffer
// and sleeps a sixteenth of it), 10 ms periods in a 100 ms buffer, so that
// the player's output is discarded as ffmpeg's is by its null muxer: the
// player still copies every sample into the device's memory-mapped buffer,
// as for a sound card, but no plugin copies it again into a file. The
// quality, the first sound and the faults come from as many runs again into
// ALSA's file sink, whose output is read back.
// Part 2 plays a short FLAC at real pace into the clocked test device and
// sets the player's CPU per second of audio beside aplay sending the same
// samples into the same device with the same period and buffer (and, for
// Direct Input, beside aplay plus the ffmpeg tool's decode). Full Memory is
// also measured while it plays from memory, from its first sound to the end
// (the load into memory is a decode that aplay, sending decoded samples, never
// does), beside aplay's output alone: its run less a run of one period.
// Cost is per second of audio, so the cases are shorter than a listener's
// files; BENCH_SCALE multiplies their lengths, BENCH_REPEATS (default 2)
// sets how many runs each figure is the least of, BENCH_PLAYER_BINARY
// another build of the player, BENCH_CASES (texts separated by "|", as
// case names hold commas) keeps only the part 1 cases whose name holds one
// of them.
// Usage: bench_player_table [part: 1, 2 or both (default)]
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/settings_file.hpp"
#include "core/settings.hpp"
#include "support/dsd_writers.hpp"
#include "support/dst_encoder.hpp"
#include "support/files.hpp"
#include "support/player_run.hpp"
#include "support/reference_dst.hpp"
#include "support/sigma_delta_test_signal.hpp"
#include "support/tone_quality.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t) { return std::chrono::duration<double>(clock_type::now() - t).count(); }
double seconds_of(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

std::string read_text(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

double load_average()
{
    double one = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1)
            one = -1;
        std::fclose(f);
    }
    return one;
}

// Milliseconds to write one byte into every 4 KiB of a new 64 MiB mapping
// marked for large pages, as a Full Memory load fills its block. On some
// virtual machines memory the guest has left free for a few seconds goes
// back to the host (a balloon's free page reporting), and touching it again
// costs tens of times what touching memory freed a moment before costs
// (seen here: 83 ms against 3.6 ms, the same process after six idle
// seconds). A Full Memory row's CPU holds that cost for its whole block,
// which ffmpeg, streaming through small buffers, never pays.
double touch_new_memory_ms()
{
    constexpr size_t bytes = size_t(64) << 20, large = size_t(2) << 20;
    void* raw = mmap(nullptr, bytes + large, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return -1;
    auto* block = reinterpret_cast<volatile char*>((reinterpret_cast<uintptr_t>(raw) + large - 1) & ~(large - 1));
    madvise(const_cast<char*>(block), bytes, MADV_HUGEPAGE);
    const auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < bytes; at += 4096)
        block[at] = 1;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    munmap(raw, bytes + large);
    return ms;
}

// CPU of every live thread of a process, in seconds (schedstat: ns on CPU).
double live_threads_cpu(pid_t pid)
{
    double sum = 0;
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        unsigned long long ns = 0;
        if (FILE* f = std::fopen((t.path() / "schedstat").c_str(), "r")) {
            if (std::fscanf(f, "%llu", &ns) == 1)
                sum += double(ns) / 1e9;
            std::fclose(f);
        }
    }
    return sum;
}

// The task of the process named "playback", 0 while there is none.
pid_t playback_task(pid_t pid)
{
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        if (read_text(t.path() / "comm") == "playback\n")
            return pid_t(std::stol(t.path().filename()));
    return 0;
}

struct faults {
    long minor = -1, major = -1;
    double cpu_s = 0;        // the thread's own CPU (schedstat)
    long sleeps = 0;         // voluntary context switches
};

// A thread's fault counters (fields 10 and 12 of its stat), CPU and sleeps;
// minor -1 once it is gone.
faults faults_of(pid_t pid, pid_t tid)
{
    faults r;
    const std::string base = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
    const std::string stat = read_text(base + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos)
        return r;
    std::istringstream fields(stat.substr(paren + 2));
    std::string f[11];
    for (auto& x : f)
        fields >> x;
    // After the name: state(3) ppid pgrp session tty tpgid flags minflt(10) cminflt majflt(12).
    r.minor = std::atol(f[7].c_str());
    r.major = std::atol(f[9].c_str());
    unsigned long long ns = 0;
    std::istringstream(read_text(base + "/schedstat")) >> ns;
    r.cpu_s = double(ns) / 1e9;
    const std::string status = read_text(base + "/status");
    if (const size_t at = status.find("voluntary_ctxt_switches:"); at != std::string::npos)
        r.sleeps = std::atol(status.c_str() + at + 24);
    return r;
}

struct player_figures {
    double cpu_s = 0;          // from choosing the file to the end of the playback thread
    double first_sound_s = -1;
    double wall_s = 0;         // choosing the file to the end of the playback thread
    double peak_mib = 0;
    long minor = -1, major = -1;  // of the playback thread after its first cycles, to the last sound
    long end_minor = 0, end_major = 0;  // of its ending, after the last sound
    double thread_cpu_s = 0;   // of the playback thread
    long thread_sleeps = 0;
    // From the first sound to the end: the output from memory once a Full
    // Memory load is over. Every thread that lives across the first sound
    // counts; one that starts and ends after it would be missed (there are
    // none while playing from memory).
    double output_cpu_s = 0;
    double output_thread_cpu_s = 0;
    long output_thread_sleeps = 0;
    bool ok = false;
};

std::string alsa_config_path;  // of the current part
// Part 1: where the CPU runs send their output (ALSA's null device, which
// discards it as ffmpeg's null muxer does), and where the one run that is
// listened to sends it (the file sink, for the quality, first sound and faults).
std::string discarding_config_path, recording_config_path;
// The player measured: this build's, or BENCH_PLAYER_BINARY (another build,
// for a before and after in one run).
const char* player_binary = TESSALY_BINARY;

// One run of the binary in `work` (config.dat and path.txt written), the
// music directory holding the one file the script chooses. Warm, the file is
// played once before the measured play: what is loaded once per session
// (FFmpeg, the first time a file needs it) is then left out, as start-up is.
player_figures run_player(const std::string& work, const std::string& file_name, bool warm = false)
{
    std::filesystem::remove_all(work + "/sink");
    std::filesystem::create_directories(work + "/sink");
    std::filesystem::create_directories(work + "/device");
    int in_pipe[2];
    if (pipe(in_pipe) != 0)
        return {};
    const std::string out_path = work + "/console.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(work.c_str()) != 0)
            _exit(127);
        dup2(in_pipe[0], 0);
        close(in_pipe[1]);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + alsa_config_path).c_str(), 1);
        // Its control socket in its working directory, whatever player of
        // the user's runs meanwhile.
        unsetenv("XDG_RUNTIME_DIR");
        execl(player_binary, player_binary, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in_pipe[0]);
    player_figures r;
    const auto say = [&](const char* text) { return write(in_pipe[1], text, std::strlen(text)) > 0; };
    // Start-up is over once the listing of the music directory is printed.
    const auto started = clock_type::now();
    while (read_text(out_path).find(file_name) == std::string::npos && seconds_since(started) < 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string sink = work + "/sink/out";
    if (warm) {
        say("1\n");
        // Until its playback thread has come and gone.
        const auto warming = clock_type::now();
        bool seen = false;
        while (seconds_since(warming) < 600) {
            const bool running = playback_task(pid) != 0;
            if (seen && !running)
                break;
            seen = seen || running;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sink = work + "/sink/out.0001";  // the device's next set-up
    }
    const double cpu_before = live_threads_cpu(pid);
    const auto chosen = clock_type::now();
    say("1\n");
    pid_t tid = 0;
    faults after_first_cycles, last, at_first_sound, at_last_sound;
    off_t sink_size = 0;
    double all_at_first_sound = 0;
    bool gone = false;
    while (!gone && seconds_since(chosen) < 600) {
        if (r.first_sound_s < 0) {
            struct stat st{};
            if (stat(sink.c_str(), &st) == 0 && st.st_size > 0) {
                r.first_sound_s = seconds_since(chosen);
                all_at_first_sound = live_threads_cpu(pid);
                if (tid != 0)
                    at_first_sound = faults_of(pid, tid);
            }
        }
        if (tid == 0) {
            tid = playback_task(pid);
        } else {
            const faults now = faults_of(pid, tid);
            if (now.minor < 0)
                gone = true;
            else
                last = now;
            if (after_first_cycles.minor < 0 && r.first_sound_s >= 0 &&
                seconds_since(chosen) > r.first_sound_s + 0.05 && now.minor >= 0)
                after_first_cycles = now;
            struct stat st{};
            if (now.minor >= 0 && stat(sink.c_str(), &st) == 0 && st.st_size != sink_size) {
                sink_size = st.st_size;
                at_last_sound = now;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.wall_s = seconds_since(chosen);
    const double cpu_at_end = live_threads_cpu(pid);
    // The player's own high-water mark: ru_maxrss would also count the
    // bench's memory, which a forked child holds until its exec and which
    // Linux carries over the exec into the figure.
    const std::string status_text = read_text("/proc/" + std::to_string(pid) + "/status");
    if (const size_t at = status_text.find("VmHWM:"); at != std::string::npos)
        r.peak_mib = double(std::atol(status_text.c_str() + at + 6)) / 1024.0;
    say("x\n");
    close(in_pipe[1]);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    // The whole process's CPU counts the threads that have ended too; the
    // exit after "x" costs next to nothing but is bounded by the live
    // threads' CPU at the end of playback as a check.
    const double total = seconds_of(ru.ru_utime) + seconds_of(ru.ru_stime);
    r.cpu_s = std::max(total, cpu_at_end) - cpu_before;
    // After a warm-up the process's total holds the warm-up's ended threads
    // too: the live threads' share plus the measured playback thread (no
    // other thread comes and goes while FFmpeg's backend plays).
    if (warm)
        r.cpu_s = cpu_at_end - cpu_before + last.cpu_s;
    if (after_first_cycles.minor >= 0 && at_last_sound.minor >= after_first_cycles.minor) {
        r.minor = at_last_sound.minor - after_first_cycles.minor;
        r.major = at_last_sound.major - after_first_cycles.major;
        r.end_minor = last.minor - at_last_sound.minor;
        r.end_major = last.major - at_last_sound.major;
    } else if (after_first_cycles.minor >= 0) {  // the music ended within the first cycles
        r.minor = r.major = 0;
        r.end_minor = last.minor - after_first_cycles.minor;
        r.end_major = last.major - after_first_cycles.major;
    }
    r.thread_cpu_s = last.cpu_s;
    r.thread_sleeps = last.sleeps;
    if (at_first_sound.minor >= 0) {
        // cpu_at_end is read once the playback thread is gone: the others'.
        const double others_at_first_sound = all_at_first_sound - at_first_sound.cpu_s;
        r.output_thread_cpu_s = last.cpu_s - at_first_sound.cpu_s;
        r.output_thread_sleeps = last.sleeps - at_first_sound.sleeps;
        r.output_cpu_s = r.output_thread_cpu_s + std::max(0.0, cpu_at_end - others_at_first_sound);
    }
    // A run into the null device leaves nothing to see its first sound by.
    const bool recorded = alsa_config_path != discarding_config_path;
    r.ok = gone && WIFEXITED(status) && WEXITSTATUS(status) == 0 && (r.first_sound_s >= 0 || !recorded);
    return r;
}

struct child_cost {
    double cpu_s = 0, wall_s = 0;
    bool ok = false;
};

child_cost run_shell(const std::string& command)
{
    const auto start = clock_type::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    child_cost c;
    c.wall_s = seconds_since(start);
    c.cpu_s = seconds_of(ru.ru_utime) + seconds_of(ru.ru_stime);
    c.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return c;
}

int repeats = 2;
double scale = 1;
std::vector<std::string> case_filter;  // empty: every case

// Folds one more run into the figures so far: the least CPU (the other
// users of a shared machine only ever add to a figure); peak memory and
// faults the largest seen.
void keep_least(player_figures& best, const player_figures& r, bool first)
{
    if (first) {
        best = r;
        return;
    }
    best.ok = best.ok && r.ok;
    best.peak_mib = std::max(best.peak_mib, r.peak_mib);
    best.minor = std::max(best.minor, r.minor);
    best.major = std::max(best.major, r.major);
    best.end_minor = std::max(best.end_minor, r.end_minor);
    best.end_major = std::max(best.end_major, r.end_major);
    best.first_sound_s = std::min(best.first_sound_s, r.first_sound_s);
    if (r.cpu_s < best.cpu_s) {
        best.cpu_s = r.cpu_s;
        best.thread_cpu_s = r.thread_cpu_s;
        best.thread_sleeps = r.thread_sleeps;
        best.wall_s = r.wall_s;
    }
    if (r.output_cpu_s > 0 && (best.output_cpu_s <= 0 || r.output_cpu_s < best.output_cpu_s)) {
        best.output_cpu_s = r.output_cpu_s;
        best.output_thread_cpu_s = r.output_thread_cpu_s;
        best.output_thread_sleeps = r.output_thread_sleeps;
    }
}

void keep_least(child_cost& best, const child_cost& c, bool first)
{
    if (first) {
        best = c;
        return;
    }
    best.ok = best.ok && c.ok;
    best.cpu_s = std::min(best.cpu_s, c.cpu_s);
    best.wall_s = std::min(best.wall_s, c.wall_s);
}

// The least of `repeats` runs.
player_figures best_player(const std::string& work, const std::string& file_name, bool warm = false)
{
    player_figures best;
    for (int i = 0; i < repeats; ++i)
        keep_least(best, run_player(work, file_name, warm), i == 0);
    return best;
}

child_cost best_shell(const std::string& command)
{
    child_cost best;
    for (int i = 0; i < repeats; ++i)
        keep_least(best, run_shell(command), i == 0);
    return best;
}

void write_settings(const std::string& work, bool direct, int pcm_rate, bool fast_start = false)
{
    settings_t s;
    s.fast_start = fast_start ? 1 : 0;
    s.colour = 0;
    s.period_time = 10000;
    s.buffer_time = 100000;
    s.direct_input = direct ? 1 : 0;
    s.dsd_mode = 0;
    s.dsd_pcm_rate = pcm_rate;
    uint8_t bytes[settings_file_size];
    settings_to_bytes(s, bytes);
    write_file(work + "/config.dat", bytes, sizeof bytes);
    write_file(work + "/path.txt", work + "/music");
}

// The first seconds of the test tone: the stretch the quality is measured on.
constexpr double tone_seconds = 4;

// DSD in the common layout: the same -6 dBFS 1 kHz tone on every channel,
// its first tone_seconds tiled to the length (the cost of conversion does
// not depend on the music). `tone` receives one channel of the first tile.
bytes_t dsd_audio(int channels, int dsd_rate, double seconds, bytes_t& tone)
{
    tone = sigma_delta_tone(dsd_rate, 1000.0, 0.5, size_t(dsd_bytes_per_channel(dsd_rate, tone_seconds)), 7);
    const bytes_t tile = interleave_bytes(std::vector<bytes_t>(size_t(channels), tone));
    const int64_t total = int64_t(double(dsd_bytes_per_channel(dsd_rate, seconds))) * channels;
    bytes_t all(size_t(total), 0);
    for (int64_t at = 0; at < total; at += int64_t(tile.size()))
        std::memcpy(all.data() + at, tile.data(), size_t(std::min<int64_t>(int64_t(tile.size()), total - at)));
    return all;
}

// Channel 0 of interleaved 32-bit words or floats, in full-scale units.
std::vector<double> first_channel(const std::string& text, int channels, bool floats)
{
    std::vector<double> out;
    for (size_t i = 0; 4 * i + 4 <= text.size(); i += size_t(channels)) {
        int32_t w;
        float f;
        std::memcpy(&w, text.data() + 4 * i, 4);
        std::memcpy(&f, text.data() + 4 * i, 4);
        out.push_back(floats ? double(f) : w / 2147483648.0);
    }
    return out;
}

// SINAD / SNR of a converted tone, measured half a second in.
std::string quality_text(const std::vector<double>& x, int rate)
{
    const tone_quality q = measure_tone(x, size_t(rate / 2), rate, 1000.0, 20000, rate >= 176400 ? 262144 : 65536);
    char text[32];
    if (!q.measured)
        return "-";
    std::snprintf(text, sizeof text, "%.1f/%.1f", q.sinad_db, q.snr_db);
    return text;
}

bytes_t dst_file(int channels, int fs_factor, double seconds)
{
    using namespace dst_test;
    const stream_format format{channels, fs_factor};
    const int frame_count = int(seconds * 75);
    const bytes audio = make_dsd(format, frame_count, 3, 0.5);
    frame_desc desc;
    desc.filter_map.same_all = false;
    for (int ch = 0; ch < channels; ++ch) {
        desc.filter_map.tables.push_back({ch});
        desc.ptables.push_back({40, 1 + ch % 2, {}, -1});
        desc.filters.push_back({64, 1 + ch % 2, design_filter(format, audio.data(), 8, ch, 64), -1});
    }
    desc.ptable_map_same_as_filter = true;
    std::vector<bytes_t> frames(static_cast<size_t>(frame_count));
    auto encode_part = [&](int first) {
        for (int k = first; k < frame_count; k += 2)
            frames[size_t(k)] = encode_frame(desc, format, audio.data() + size_t(k) * size_t(format.frame_bytes()));
    };
    std::thread helper(encode_part, 1);
    encode_part(0);
    helper.join();
    dsdiff_options o;
    o.channels = channels;
    o.sample_rate = 44100 * fs_factor;
    o.dst_frames = frames;
    return make_dsdiff({}, o);
}

// The reference encoder's frames (an encoder this project did not write),
// repeated to the length: each frame stands alone.
bytes_t reference_dst_file(double seconds)
{
    const reference_dst* ref = load_reference_dst();
    if (!ref)
        return {};
    dsdiff_options o;
    o.sample_rate = ref->sample_rate;
    for (size_t k = 0; k < size_t(seconds * 75); ++k)
        o.dst_frames.push_back(ref->frames[k % ref->frames.size()]);
    return make_dsdiff({}, o);
}

bool case_chosen(const std::string& name)
{
    if (case_filter.empty())
        return true;
    return std::any_of(case_filter.begin(), case_filter.end(),
                       [&](const std::string& text) { return name.find(text) != std::string::npos; });
}

struct table_case {
    std::string name;
    std::string file_name;   // under music/
    bool direct = false;
    int pcm_rate = 44100;    // for DSD
    double seconds = 0;
    int channels = 2;
    int out_rate = 0;        // of the PCM the device gets
    std::string ffmpeg_args; // after -i file
    std::string ffmpeg_extra_command;  // run after it, its CPU added (the anchor's aplay)
    int dsd_multiple = 0;    // of a DSD file
    bool fast_start = false;           // Full Memory sounding while it loads
};

void part_table(const std::string& root)
{
    std::filesystem::create_directories(root);
    recording_config_path = write_alsa_config(root, alsa_setup::sink);
    // write_alsa_config points the sink at <root>/sink/out; each case runs
    // in root so that the one configuration serves all.
    discarding_config_path = root + "/alsa-null.conf";
    write_file(discarding_config_path, std::string("pcm.!default { type null }\n"));
    std::filesystem::create_directories(root + "/music");
    const auto put = [&](const std::string& name, const bytes_t& data) {
        for (const auto& e : std::filesystem::directory_iterator(root + "/music"))
            std::filesystem::remove(e.path());
        write_file(root + "/music/" + name, data);
    };
    const double flac_s = 60 * scale, dsd_s = 20 * scale;
    std::vector<table_case> cases = {
        {"Full Memory, FLAC 96/24 (anchor: ffmpeg decode + aplay)", "a.flac", false, 44100, flac_s, 2, 96000, "-f s32le", "aplay"},
    };
    for (const bool direct : {false, true})
        for (const int multiple : {64, 128, 256})
            for (const int rate : {44100, 88200, 176400, 352800}) {
                char name[64];
                std::snprintf(name, sizeof name, "%s, DSD%d to %gk", direct ? "Direct Input" : "Full Memory", multiple,
                              rate / 1000.0);
                cases.push_back({name, "a.dsf", direct, rate, dsd_s, 2, rate, "", "", multiple});
            }
    cases.push_back({"Full Memory, DST DSD64 stereo to 44.1k", "a.dff", false, 44100, 5 * scale, 2, 44100, "", "", 64});
    cases.push_back({"Full Memory, DST DSD64 6 channels to 44.1k", "a.dff", false, 44100, 2 * scale, 6, 44100, "", "", 64});
    cases.push_back({"Full Memory, DST DSD128 stereo to 88.2k", "a.dff", false, 88200, 3 * scale, 2, 88200, "", "", 128});
    cases.push_back({"Full Memory, reference DST DSD128 stereo to 88.2k", "r.dff", false, 88200, 3 * scale, 2, 88200, "", "", 128});
    cases.push_back({"Direct Input, reference DST DSD128 stereo to 88.2k", "r.dff", true, 88200, 3 * scale, 2, 88200, "", "", 128});
    cases.push_back({"Fast start, DST DSD64 6 channels to 44.1k", "a.dff", false, 44100, 2 * scale, 6, 44100, "", "", 64, true});
    cases.push_back({"Fast start, reference DST DSD128 stereo to 88.2k", "r.dff", false, 88200, 3 * scale, 2, 88200, "", "", 128, true});
    std::printf("Part 1: the whole player, its output discarded into ALSA's null device as ffmpeg's into its null muxer "
                "(quality, first sound, faults: as many runs again into the file sink), 10 ms periods / 100 ms buffer, "
                "each CPU figure and the first sound the least of %d runs\n"
                "(SINAD/SNR in dB, 20 Hz-20 kHz, of a -6 dBFS 1 kHz tone: as the player sends it, as ffmpeg writes it in "
                "floats, and the test signal's own)\n",
                repeats);
    const double first_touch = touch_new_memory_ms(), again = touch_new_memory_ms();
    std::printf("(the host: 64 MiB of new memory on large pages touched in %.1f ms, at once again in %.1f ms; where the "
                "first is much the larger, a Full Memory row's CPU holds that first touch for its whole block)\n",
                first_touch, again);
    std::printf("%-40s %6s %9s %9s %7s %13s %13s %13s %8s %9s %9s %22s %6s\n", "case", "audio", "player", "ffmpeg-1t",
                "ratio", "SINAD player", "SINAD ffmpeg", "SINAD signal", "1st snd", "peak RSS", "converted",
                "faults min/maj", "load");
    std::string made;  // the DSD file in music/ now, so that the modes share it
    std::string signal_text;
    for (const table_case& c : cases) {
        if (!case_chosen(c.name))
            continue;
        const std::string file = root + "/music/" + c.file_name;
        const double load_before = load_average();
        const int dsd_rate = 44100 * c.dsd_multiple;
        const std::string key = c.file_name + std::to_string(c.dsd_multiple) + "/" + std::to_string(c.channels);
        if (c.file_name == "a.flac") {
            const std::string gen = "ffmpeg -v error -nostdin -f lavfi -i 'anoisesrc=r=96000:a=0.25:c=pink:d=" +
                                    std::to_string(int(c.seconds)) +
                                    "' -af 'aformat=s32,pan=stereo|c0=c0|c1=0.7*c0' -c:a flac -bits_per_raw_sample 24 -y " +
                                    file;
            if (!run_shell(gen).ok) {
                std::printf("%-40s cannot make the file\n", c.name.c_str());
                continue;
            }
        } else if (key != made && c.file_name == "a.dsf") {
            dsf_options o;
            o.channels = c.channels;
            o.sample_rate = dsd_rate;
            bytes_t tone;
            put(c.file_name, make_dsf(dsd_audio(c.channels, dsd_rate, c.seconds, tone), o));
            const tone_quality q = measure_bitstream(tone, dsd_rate, 1000.0);
            char text[32];
            std::snprintf(text, sizeof text, "%.1f/%.1f", q.sinad_db, q.snr_db);
            signal_text = text;
        } else if (key != made && c.file_name == "r.dff") {
            const bytes_t file = reference_dst_file(c.seconds);
            if (file.empty()) {
                std::printf("%-40s no reference DST file in %s\n", c.name.c_str(), reference_dst_dir().c_str());
                continue;
            }
            put(c.file_name, file);
        } else if (key != made) {
            put(c.file_name, dst_file(c.channels, dsd_rate / 44100, c.seconds));
        }
        made = key;
        write_settings(root, c.direct, c.pcm_rate, c.fast_start);
        // The reference: the ffmpeg tool on one thread, to PCM at the rate the
        // player sends (DSD through ffmpeg's own converter and resampler); for
        // the FLAC, its decode into a file and aplay sending that file.
        const std::string raw = root + "/decoded.s32";
        const auto reference_once = [&] {
            if (c.ffmpeg_extra_command != "aplay")
                return run_shell("ffmpeg -v error -nostdin -threads 1 -i " + file + " -threads 1 -ar " +
                                 std::to_string(c.out_rate) + " -f null -");
            child_cost r = run_shell("ffmpeg -v error -nostdin -threads 1 -i " + file + " -threads 1 -f s32le -y " + raw);
            const child_cost ap = run_shell("ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + alsa_config_path +
                                            " aplay -q -D default -t raw -f S32_LE -r 96000 -c 2"
                                            " --period-time=10000 --buffer-time=100000 " + raw);
            r.cpu_s += ap.cpu_s;
            r.wall_s += ap.wall_s;
            r.ok = r.ok && ap.ok;
            return r;
        };
        // CPU: the output discarded, as ffmpeg's. The player fills the null
        // device's memory-mapped buffer as it would a sound card's; the file
        // sink would add a copy and a file write of every sample that no
        // device costs. The player and the reference take turns, each figure
        // the least of its turns, so that a slow spell of a shared machine
        // (it can last minutes and move a figure by a third) falls on both.
        // Then as many runs into the sink for what needs the samples (the
        // first sound the least of them too).
        alsa_config_path = discarding_config_path;
        player_figures p;
        child_cost ff;
        for (int i = 0; i < repeats; ++i) {
            keep_least(p, run_player(root, c.file_name), i == 0);
            keep_least(ff, reference_once(), i == 0);
        }
        std::filesystem::remove(raw);
        alsa_config_path = recording_config_path;
        const player_figures heard = best_player(root, c.file_name);
        p.ok = p.ok && heard.ok;
        p.first_sound_s = heard.first_sound_s;
        p.peak_mib = std::max(p.peak_mib, heard.peak_mib);
        p.minor = heard.minor;
        p.major = heard.major;
        p.end_minor = heard.end_minor;
        p.end_major = heard.end_major;
        alsa_config_path = discarding_config_path;
        std::string player_quality = "-", ffmpeg_quality = "-", own_quality = "-";
        if (c.file_name == "a.dsf") {
            // Quality: the player's last run as the device got it, and
            // ffmpeg's floats of the tone's first seconds.
            player_quality = quality_text(first_channel(read_text(root + "/sink/out"), c.channels, false), c.out_rate);
            const std::string floats = root + "/ffmpeg.f32";
            run_shell("ffmpeg -v error -nostdin -threads 1 -i " + file + " -threads 1 -t " +
                      std::to_string(tone_seconds) + " -ar " + std::to_string(c.out_rate) + " -f f32le -y " + floats);
            ffmpeg_quality = quality_text(first_channel(read_text(floats), c.channels, true), c.out_rate);
            std::filesystem::remove(floats);
            own_quality = signal_text;
        }
        const double converted = c.seconds * c.out_rate * c.channels * 4 / 1048576.0;
        std::string faults_text = std::to_string(p.minor) + "/" + std::to_string(p.major);
        if (p.end_minor + p.end_major > 0)
            faults_text += " (+" + std::to_string(p.end_minor) + "/" + std::to_string(p.end_major) + " at end)";
        std::printf("%-40s %5.0fs %8.3fs %8.3fs %6.2fx %13s %13s %13s %7.3fs %6.0fMiB %6.0fMiB %22s %6.2f%s%s\n",
                    c.name.c_str(), c.seconds, p.cpu_s, ff.cpu_s, ff.cpu_s > 0 ? p.cpu_s / ff.cpu_s : 0.0,
                    player_quality.c_str(), ffmpeg_quality.c_str(), own_quality.c_str(), p.first_sound_s, p.peak_mib,
                    c.direct ? 0.0 : converted, faults_text.c_str(), load_before, p.ok ? "" : "  (player run failed)",
                    ff.ok ? "" : "  (ffmpeg failed)");
        std::fflush(stdout);
    }
    std::printf("targets: player CPU <= 0.5x ffmpeg's for DSD to PCM, SINAD >= ffmpeg's and within 0.3 dB of SNR "
                "(>= 160 dB at DSD256 to 176.4k); peak RSS <= converted + 24 MiB (Full Memory), <= 48 MiB "
                "(Direct Input); playback thread faults after its first cycles 0/0 playing from memory\n");
}

// Part 2: the output cost at real pace.
void part_real_pace(const std::string& root)
{
    std::filesystem::create_directories(root);
    clocked_options device;
    device.profile = "any";
    alsa_config_path = write_alsa_config(root, alsa_setup::clocked, device);
    std::filesystem::create_directories(root + "/music");
    const int seconds = std::max(1, int(4 * scale));
    const std::string flac = root + "/music/a.flac", raw = root + "/decoded.s32";
    const std::string gen = "ffmpeg -v error -nostdin -f lavfi -i 'anoisesrc=r=96000:a=0.25:c=pink:d=" +
                            std::to_string(seconds) +
                            "' -af 'aformat=s32,pan=stereo|c0=c0|c1=0.7*c0' -c:a flac -bits_per_raw_sample 24 -y " + flac;
    if (!run_shell(gen).ok || !run_shell("ffmpeg -v error -nostdin -i " + flac + " -f s32le -y " + raw).ok) {
        std::printf("Part 2: cannot make the file\n");
        return;
    }
    std::printf("\nPart 2: %d s of 24/96 stereo FLAC at real pace into the clocked test device, 10 ms periods / 100 ms "
                "buffer, each figure the least of %d runs; CPU per second of audio\n",
                seconds, repeats);
    const double load_before = load_average();
    // The decode reference on a file ten times as long, so that the tool's
    // start-up (tens of ms) weighs as little as the player's, which is
    // left out of its figure.
    const std::string long_flac = root + "/long.flac";
    run_shell("ffmpeg -v error -nostdin -stream_loop 9 -i " + flac + " -c:a flac -bits_per_raw_sample 24 -y " + long_flac);
    child_cost decode = best_shell("ffmpeg -v error -nostdin -threads 1 -i " + long_flac + " -f s32le -y /dev/null");
    decode.cpu_s /= 10;
    const auto aplay_of = [&](const std::string& file) {
        return run_shell("ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + alsa_config_path +
                         " aplay -q -D default -t raw -f S32_LE -r 96000 -c 2"
                         " --period-time=10000 --buffer-time=100000 " + file);
    };
    // aplay's own start-up (the process, the configuration, the device set-up)
    // comes from a run of one period, for the figure of its output alone.
    const std::string one_period = root + "/one-period.s32";
    write_file(one_period, read_text(raw).substr(0, 960 * 8));
    // Each round runs every case once, so that a drift of the machine's
    // speed weighs on the player and aplay alike rather than on whichever
    // ran last; each figure is the least over the rounds. Full Memory is the
    // session's first file (FFmpeg loaded for it, the file decoded into
    // memory, then played from there); Direct Input the session's first file
    // and a later one.
    child_cost aplay, aplay_start;
    player_figures memory, direct_first, direct_later;
    for (int round = 0; round < repeats; ++round) {
        const bool first = round == 0;
        keep_least(aplay, aplay_of(raw), first);
        keep_least(aplay_start, aplay_of(one_period), first);
        write_settings(root, false, 44100);
        keep_least(memory, run_player(root, "a.flac"), first);
        write_settings(root, true, 44100);
        keep_least(direct_first, run_player(root, "a.flac"), first);
        keep_least(direct_later, run_player(root, "a.flac", true), first);
    }
    const double aplay_output = std::max(0.0, aplay.cpu_s - aplay_start.cpu_s);
    const double per = 1000.0 / seconds;
    std::printf("  aplay                         %7.2f ms/s (wall %.2f s); its start-up %.2f ms, its output alone "
                "%.2f ms/s\n",
                aplay.cpu_s * per, aplay.wall_s, aplay_start.cpu_s * 1000, aplay_output * per);
    std::printf("  ffmpeg -threads 1 decode      %7.2f ms/s (on the file looped ten times)\n", decode.cpu_s * per);
    const auto print_split = [&](const player_figures& p) {
        std::printf("    of which the playback thread %.2f ms/s over %ld sleeps (%.1f us of CPU per cycle), the rest of "
                    "the process %.2f ms/s; its faults after the first cycles %ld/%ld (and %ld/%ld as it ended)\n",
                    p.thread_cpu_s * per, p.thread_sleeps,
                    p.thread_sleeps > 0 ? p.thread_cpu_s / double(p.thread_sleeps) * 1e6 : 0.0,
                    (p.cpu_s - p.thread_cpu_s) * per, p.minor, p.major, p.end_minor, p.end_major);
    };
    const char* failed = "  (player run failed)";

    std::printf("  player, Full Memory          %7.2f ms/s (wall %.2f s)  vs aplay %.2f ms/s: %.2fx (FFmpeg's loading and "
                "the decode into memory included)%s\n",
                memory.cpu_s * per, memory.wall_s, aplay.cpu_s * per, memory.cpu_s / aplay.cpu_s,
                memory.ok ? "" : failed);
    std::printf("    playing from memory (first sound to the end) %.2f ms/s vs aplay's output alone %.2f ms/s: "
                "%.2fx (target <= 1.1x); the playback thread %.2f ms/s over %ld sleeps (%.1f us per cycle)\n",
                memory.output_cpu_s * per, aplay_output * per, memory.output_cpu_s / aplay_output,
                memory.output_thread_cpu_s * per, memory.output_thread_sleeps,
                memory.output_thread_sleeps > 0 ? memory.output_thread_cpu_s / double(memory.output_thread_sleeps) * 1e6
                                                : 0.0);
    print_split(memory);

    const double reference = aplay.cpu_s + decode.cpu_s;
    for (const bool warm : {false, true}) {
        const player_figures& p = warm ? direct_later : direct_first;
        std::printf("  player, Direct Input, %-6s %7.2f ms/s (wall %.2f s)  vs aplay + decode %.2f ms/s: %.2fx%s%s\n",
                    warm ? "later" : "first", p.cpu_s * per, p.wall_s, reference * per, p.cpu_s / reference,
                    warm ? " (target <= 1.1x)" : " (FFmpeg's loading included, once per session)", p.ok ? "" : failed);
        print_split(p);
    }
    const auto underruns = read_device_underruns(root);
    std::printf("  underruns recorded by the device over the last run: %zu; load average %.2f before the part\n",
                underruns.size(), load_before);
}

}  // namespace

int main(int argc, char** argv)
{
    if (const char* r = getenv("BENCH_REPEATS"))
        repeats = std::max(1, std::atoi(r));
    if (const char* s = getenv("BENCH_SCALE"))
        scale = std::max(0.1, std::atof(s));
    if (const char* b = getenv("BENCH_PLAYER_BINARY"))
        player_binary = b;
    if (const char* c = getenv("BENCH_CASES")) {
        std::stringstream list(c);
        for (std::string text; std::getline(list, text, '|');)
            if (!text.empty())
                case_filter.push_back(text);
    }
    const std::string part = argc > 1 ? argv[1] : "both";
    char pattern[] = "/tmp/tessaly-table-XXXXXX";
    const std::string root = mkdtemp(pattern);
    std::printf("player %s, running as uid %d (the memory lock needs root); load average %.2f at the start\n",
                player_binary, int(getuid()), load_average());
    if (part != "2")
        part_table(root + "/table");
    if (part != "1")
        part_real_pace(root + "/pace");
    std::filesystem::remove_all(root);
    return 0;
}
