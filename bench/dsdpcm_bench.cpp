// Throughput and quality of the DSD to PCM conversion against the ffmpeg tool
// (its DSD decoder plus its resampler, one thread) on the same signal.
//
// Speed, for every pair of DSD rate (64, 128, 256 x 44.1 kHz) and PCM rate
// the player offers (44.1 to 352.8 kHz): the engine's CPU seconds (all its
// threads) and wall seconds per second of stereo audio, beside ffmpeg's with
// one thread, their ratio, and the engine's wall-time speed-up over ffmpeg.
// Each figure is the best of several runs, the machine being shared.
// Quality is measured on the same -6 dBFS 1 kHz tone in both outputs, made by
// a seventh-order modulator designed for each DSD rate, whose own noise
// (measured on its bits and shown beside the results) lies below either
// converter's: SINAD and SNR between 20 Hz and 20 kHz (support/tone_quality),
// for every rate pair, at each step of the player's path from the
// converter's doubles to the words the device gets, so that the step that
// sets the floor shows; and, for 44.1 kHz, what a 30 kHz tone leaves at its
// alias frequency 14.1 kHz.
//
// Usage: bench_dsdpcm_bench [seconds of audio per run, default 4]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dsd/dsdpcm_converter.hpp"
#include "dsd/dsdpcm_engine.hpp"
#include "dsd/pcm_word.hpp"
#include "support/sigma_delta_test_signal.hpp"
#include "support/tone_quality.hpp"

extern char** environ;

namespace {

using bytes = std::vector<uint8_t>;
constexpr int frame_rate = 75;
constexpr int runs = 5;
constexpr int calls_frames = 8;

double now(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// ---- DSF writer (DSF file format specification 1.01: "DSD ", "fmt ", "data"
// chunks, little-endian; 4096-byte blocks per channel; with 1 bit per sample
// the earliest bit is the least significant one).
void put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += char(v >> (8 * i));
}
void put64(std::string& s, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        s += char(v >> (8 * i));
}

void write_dsf(const std::string& path, const std::vector<const bytes*>& channels, int dsd_rate, int repeat)
{
    const uint64_t per_channel = channels[0]->size() * uint64_t(repeat);
    const uint64_t blocks = (per_channel + 4095) / 4096;
    const uint64_t data_size = blocks * 4096 * channels.size();
    std::string h;
    h += "DSD ";
    put64(h, 28);
    put64(h, 28 + 52 + 12 + data_size);
    put64(h, 0);
    h += "fmt ";
    put64(h, 52);
    put32(h, 1);                                     // format version
    put32(h, 0);                                     // DSD raw
    put32(h, channels.size() == 2 ? 2 : 1);          // channel type: stereo / mono
    put32(h, uint32_t(channels.size()));
    put32(h, uint32_t(dsd_rate));
    put32(h, 1);                                     // bits per sample: LSB first
    put64(h, per_channel * 8);                       // samples per channel
    put32(h, 4096);
    put32(h, 0);
    h += "data";
    put64(h, 12 + data_size);
    std::ofstream out(path, std::ios::binary);
    out.write(h.data(), std::streamsize(h.size()));
    std::vector<char> block(4096);
    for (uint64_t b = 0; b < blocks; ++b) {
        for (const bytes* ch : channels) {
            for (size_t i = 0; i < 4096; ++i) {
                const uint64_t pos = b * 4096 + i;
                block[i] = pos < per_channel ? char(reverse_bits((*ch)[pos % ch->size()])) : 0;
            }
            out.write(block.data(), 4096);
        }
    }
}

// ---- ffmpeg run: returns child CPU seconds (user + system) and wall seconds.
struct child_cost {
    double cpu = 0, wall = 0;
    bool ok = false;
};

child_cost run_ffmpeg(const std::string& in, const std::string& out, int pcm_rate)
{
    const std::string rate = std::to_string(pcm_rate);
    const char* argv[] = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "1", "-i", in.c_str(),
                          "-threads", "1", "-ar", rate.c_str(), "-f", "f32le", out.c_str(), nullptr};
    child_cost cost;
    const double start = now(CLOCK_MONOTONIC);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return cost;
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid)
        return cost;
    cost.wall = now(CLOCK_MONOTONIC) - start;
    cost.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    cost.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return cost;
}

std::vector<double> read_f32_channel(const std::string& path, int channels, int channel)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> out;
    for (size_t i = size_t(channel) * 4; i + 4 <= raw.size(); i += size_t(channels) * 4) {
        float f;
        std::memcpy(&f, raw.data() + i, 4);
        out.push_back(f);
    }
    return out;
}

double level_db(const std::vector<double>& x, size_t start, double rate, double f)
{
    return 20 * std::log10(tone_amplitude(x.data() + start, x.size() - start, rate, f) / 0.5);
}

// ---- Our conversion paths.
// One converter per channel on this thread, frame by frame: the quality
// figures' output (channel 0).
std::vector<double> convert_single(bool direct, const bytes& in, int dsd_rate, int pcm_rate, double gain = 1.0)
{
    const int frame = dsd_rate / 8 / frame_rate;
    dsdpcm_filter_ctx_t ctx;
    ctx.gain = gain;
    auto conv = make_dsdpcm_converter(direct, dsd_rate / pcm_rate);
    conv->init(&ctx, frame);
    std::vector<double> out(static_cast<size_t>(frame)), all;
    for (size_t pos = 0; pos + size_t(frame) <= in.size(); pos += size_t(frame)) {
        const int got = conv->convert(in.data() + pos, out.data(), frame);
        all.insert(all.end(), out.begin(), out.begin() + got);
    }
    return all;
}

struct engine_cost {
    double cpu = 1e9, wall = 1e9;  // best of the runs, each on its own
};

// The engine as the adapter drives it: `frames` DSD frames per convert call.
engine_cost engine_run(int type, const bytes& interleaved, int dsd_rate, int pcm_rate, int frames, int repeats)
{
    const int call = frames * 2 * (dsd_rate / 8 / frame_rate);
    engine_cost best;
    std::vector<int32_t> out(size_t(call) * 8 / size_t(dsd_rate / pcm_rate) + 16);
    for (int r = 0; r < repeats; ++r) {
        dsdpcm_engine_t engine;
        engine.init(2, frame_rate, dsd_rate, pcm_rate, type, true, nullptr, 0, false);
        const double t0 = now(CLOCK_MONOTONIC), c0 = now(CLOCK_PROCESS_CPUTIME_ID);
        for (size_t pos = 0; pos + size_t(call) <= interleaved.size(); pos += size_t(call))
            engine.convert(interleaved.data() + pos, call, out.data());
        best.wall = std::min(best.wall, now(CLOCK_MONOTONIC) - t0);
        best.cpu = std::min(best.cpu, now(CLOCK_PROCESS_CPUTIME_ID) - c0);
    }
    return best;
}

}  // namespace

double load_average()
{
    double l[1] = {0};
    return getloadavg(l, 1) == 1 ? l[0] : -1;
}

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 4.0;
    const int ffmpeg_repeat = 5;  // the reference converts a longer file so that its start-up weighs little
    char dir_template[] = "/tmp/dsdpcm_bench.XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const int pcm_rates[] = {44100, 88200, 176400, 352800};

    std::printf("load average at start: %.2f on %ld cores\n", load_average(), sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("speed, stereo, multistage (the player's conversion): CPU seconds (all threads) and wall seconds\n"
                "per second of audio, each the best of %d runs; ffmpeg with -threads 1 on the same signal in the\n"
                "same run. The engine gets %d frames per call (the player's decoded-frame ring); \"1-frame\" is\n"
                "its CPU with one frame per call.\n",
                runs, calls_frames);
    std::printf("%-22s %11s %11s %9s %11s %11s %10s %11s\n", "conversion", "ffmpeg CPU", "engine CPU", "ff/engine",
                "ffmpeg wall", "engine wall", "speed-up", "1-frame CPU");
    bool cpu_ok = true, wall_ok = true, quality_ok = true, direct_quality_ok = true;

    for (const int multiple : {64, 128, 256}) {
        const int dsd_rate = 44100 * multiple;
        const bytes tone = sigma_delta_tone(dsd_rate, 1000.0, 0.5, size_t(double(dsd_rate) / 8 * seconds), 7);
        const bytes stereo = interleave_bytes({tone, tone});
        const double audio = double(tone.size()) * 8 / dsd_rate;
        const std::string dsf = dir + "/tone.dsf", raw = dir + "/ff.raw";
        write_dsf(dsf, {&tone, &tone}, dsd_rate, ffmpeg_repeat);
        for (const int pcm_rate : pcm_rates) {
            if (!make_dsdpcm_converter(false, dsd_rate / pcm_rate))
                continue;
            child_cost ff{1e9, 1e9, true};
            for (int r = 0; r < runs; ++r) {
                const child_cost cost = run_ffmpeg(dsf, raw, pcm_rate);
                if (!cost.ok) {
                    std::fprintf(stderr, "ffmpeg failed\n");
                    return 2;
                }
                ff.cpu = std::min(ff.cpu, cost.cpu);
                ff.wall = std::min(ff.wall, cost.wall);
            }
            const double ff_audio = audio * ffmpeg_repeat;
            const engine_cost e = engine_run(DSDPCM_MULTISTAGE, stereo, dsd_rate, pcm_rate, calls_frames, runs);
            const engine_cost single = engine_run(DSDPCM_MULTISTAGE, stereo, dsd_rate, pcm_rate, 1, runs);
            const double ff_cpu = ff.cpu / ff_audio, ff_wall = ff.wall / ff_audio;
            const double e_cpu = e.cpu / audio, e_wall = e.wall / audio;
            const std::string name = "DSD" + std::to_string(multiple) + " -> " +
                                     std::to_string(pcm_rate / 100 / 10.0).substr(0, 5) + " kHz";
            std::printf("%-22s %11.5f %11.5f %8.2fx %11.5f %11.5f %9.2fx %11.5f\n", name.c_str(), ff_cpu, e_cpu,
                        ff_cpu / e_cpu, ff_wall, e_wall, ff_wall / e_wall, single.cpu / audio);
            std::fflush(stdout);
            cpu_ok = cpu_ok && e_cpu <= ff_cpu;
            wall_ok = wall_ok && ff_wall / e_wall >= 1.8;
        }
    }

    // Where the floor comes from: the same converter output (multistage, 4 s
    // of the tone) measured as the converter's doubles, with the +4 dB gain
    // in the tables, rounded to float (what the engine delivered before), as
    // the float-to-24-bit truncation that then packed it for the device,
    // and as the 32-bit words the engine now delivers; ffmpeg's float output
    // and the test signal's own beside them.
    std::printf("\nquality, -6 dBFS 1 kHz tone from the per-rate seventh-order modulator, 20 Hz-20 kHz,\n"
                "SINAD / SNR in dB (SNR leaves the harmonics out); the stages of the player's path:\n");
    std::printf("%-17s %15s %15s %15s %15s %15s %15s %15s %15s\n", "conversion", "signal", "doubles",
                "+4 dB, doubles", "float", "float->24 bit", "32-bit words", "direct", "ffmpeg f32");
    const double gain4 = std::pow(10.0, 4.0 / 20.0);
    for (const int multiple : {64, 128, 256}) {
        const int dsd_rate = 44100 * multiple;
        const bytes tone = sigma_delta_tone(dsd_rate, 1000.0, 0.5, size_t(double(dsd_rate) / 8 * seconds), 7);
        const tone_quality signal = measure_bitstream(tone, dsd_rate, 1000);
        const std::string dsf = dir + "/tone.dsf", raw = dir + "/ff.raw";
        write_dsf(dsf, {&tone, &tone}, dsd_rate, 1);
        for (const int pcm_rate : pcm_rates) {
            if (!make_dsdpcm_converter(false, dsd_rate / pcm_rate))
                continue;
            run_ffmpeg(dsf, raw, pcm_rate);
            const std::vector<double> ff = read_f32_channel(raw, 2, 0);
            const std::vector<double> plain = convert_single(false, tone, dsd_rate, pcm_rate);
            const std::vector<double> gained = convert_single(false, tone, dsd_rate, pcm_rate, gain4);
            const std::vector<double> direct = convert_single(true, tone, dsd_rate, pcm_rate);
            std::vector<double> as_float, truncated, words;
            for (const double x : gained) {
                const float f = float(x);
                as_float.push_back(f);
                truncated.push_back(std::trunc(double(f) * 8388608.0) / 8388608.0);
                words.push_back(pcm_word(x) / 2147483648.0);
            }
            const size_t skip = size_t(pcm_rate / 2);
            const size_t n = pcm_rate >= 176400 ? 262144 : 65536;
            const auto q = [&](const std::vector<double>& x) {
                const tone_quality t = measure_tone(x, skip, pcm_rate, 1000, 20000, n);
                char text[32];
                std::snprintf(text, sizeof text, "%6.1f / %6.1f", t.sinad_db, t.snr_db);
                return std::string(t.measured ? text : "too short");
            };
            const std::string name = "DSD" + std::to_string(multiple) + " -> " +
                                     std::to_string(pcm_rate / 100 / 10.0).substr(0, 5) + "k";
            char sig[32];
            std::snprintf(sig, sizeof sig, "%6.1f / %6.1f", signal.sinad_db, signal.snr_db);
            std::printf("%-17s %15s %15s %15s %15s %15s %15s %15s %15s\n", name.c_str(), sig, q(plain).c_str(),
                        q(gained).c_str(), q(as_float).c_str(), q(truncated).c_str(), q(words).c_str(),
                        q(direct).c_str(), q(ff).c_str());
            std::fflush(stdout);
        }
    }

    // Aliasing: a 30 kHz tone at DSD64 into 44.1 kHz folds to 14.1 kHz.
    {
        const int dsd_rate = 44100 * 64;
        const bytes tone = sigma_delta_tone(dsd_rate, 30000.0, 0.5, size_t(double(dsd_rate) / 8 * 2), 7);
        const std::vector<double> ours = convert_single(false, tone, dsd_rate, 44100);
        std::vector<double> direct;
        {
            dsdpcm_filter_ctx_t ctx;
            auto conv = make_dsdpcm_converter(true, 64);
            conv->init(&ctx, int(tone.size()));
            direct.resize(tone.size());
            direct.resize(size_t(conv->convert(tone.data(), direct.data(), int(tone.size()))));
        }
        const std::string dsf = dir + "/alias.dsf", raw = dir + "/alias.raw";
        write_dsf(dsf, {&tone, &tone}, dsd_rate, 1);
        run_ffmpeg(dsf, raw, 44100);
        const std::vector<double> ff = read_f32_channel(raw, 2, 0);
        const double a_m = level_db(ours, 22050, 44100, 14100), a_d = level_db(direct, 22050, 44100, 14100);
        const double a_f = level_db(ff, 22050, 44100, 14100);
        std::printf("\n30 kHz tone at -6 dBFS, DSD64 -> 44.1 kHz, left at 14.1 kHz: multistage %.1f dB, "
                    "direct %.1f dB, ffmpeg %.1f dB\n", a_m, a_d, a_f);
        quality_ok = quality_ok && a_m <= a_f;
        direct_quality_ok = direct_quality_ok && a_d <= a_f;
    }

    std::printf("load average at end: %.2f\n", load_average());
    std::printf("\ntargets: engine CPU <= ffmpeg CPU at every rate: %s; engine wall >= 1.8 x faster than ffmpeg: %s; "
                "aliasing no worse than ffmpeg: multistage %s, direct %s\n",
                cpu_ok ? "met" : "MISSED", wall_ok ? "met" : "MISSED", quality_ok ? "met" : "MISSED",
                direct_quality_ok ? "met" : "MISSED");
    std::string cleanup = "rm -rf " + dir;
    if (std::system(cleanup.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", dir.c_str());
    return 0;
}
