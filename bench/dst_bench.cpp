// DST decoding speed: 30 s of stereo DSD64 coded by the test encoder with
// one order-64 filter and one coded probability table per channel, decoded
// by one frame decoder on one thread, by the parallel decoder (8 slots), and
// by the ffmpeg tool in the same run as the reference. Figures are seconds of
// audio per second of CPU (x_realtime_cpu) and of wall clock (x_realtime_wall).
// ffmpeg's DST decoder also converts to PCM; its plain DSDIFF decoding of the
// same audio is timed too, so that its DST part can be told apart.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "dsd/dst_frame_decoder.hpp"
#include "dsd/dst_parallel_decoder.hpp"
// The bench links no test code; the test encoder is compiled in here.
#include "support/dst_encoder.cpp"

namespace {

using namespace dst_test;

constexpr int seconds = 30;
constexpr int frame_count = seconds * 75;
const stream_format format{2, 64};

struct bench_stream {
    bytes audio;
    std::vector<bytes> frames;
    std::string dir, dst_path, plain_path;
    size_t coded_bytes = 0;

    bench_stream()
    {
        audio = make_dsd(format, frame_count, 1234, 0.5);
        frame_desc desc;
        desc.filter_map = {false, {{0}, {1}}};
        desc.ptables = {{40, 1, {}, -1}, {40, 2, {}, -1}};
        for (int ch = 0; ch < 2; ++ch)
            desc.filters.push_back({64, 1 + ch, design_filter(format, audio.data(), 8, ch, 64), -1});
        frames.resize(frame_count);
        auto encode_part = [&](int first, int step) {
            for (int k = first; k < frame_count; k += step)
                frames[size_t(k)] =
                    encode_frame(desc, format, audio.data() + size_t(k) * size_t(format.frame_bytes()));
        };
        std::thread helper(encode_part, 1, 2);
        encode_part(0, 2);
        helper.join();
        for (const auto& f : frames)
            coded_bytes += f.size();

        char templ[] = "/tmp/dst_bench_XXXXXX";
        dir = mkdtemp(templ);
        dst_path = dir + "/dst.dff";
        plain_path = dir + "/plain.dff";
        write_dsdiff_dst(dst_path, format, frames);
        write_dsdiff_plain(plain_path, format, audio);
    }
    ~bench_stream()
    {
        std::remove(dst_path.c_str());
        std::remove(plain_path.c_str());
        rmdir(dir.c_str());
    }
};

bench_stream& stream()
{
    static bench_stream s;
    return s;
}

double thread_cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
double process_cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
double wall_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
double children_cpu_seconds()
{
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

struct figures {
    double cpu = 0, wall = 0;  // best x real time seen
};
figures single_figures, parallel_figures, ffmpeg_dst_figures, ffmpeg_plain_figures;

void record(benchmark::State& state, figures& best, double cpu, double wall)
{
    state.counters["x_realtime_cpu"] = seconds / cpu;
    state.counters["x_realtime_wall"] = seconds / wall;
    best.cpu = std::max(best.cpu, seconds / cpu);
    best.wall = std::max(best.wall, seconds / wall);
}

void BM_DstFrameDecoderOneThread(benchmark::State& state)
{
    auto& s = stream();
    auto decoder = std::make_unique<dst_frame_decoder_t>();
    decoder->init(format.channels, format.fs_factor);
    bytes out(size_t(format.frame_bytes()));
    for (auto _ : state) {
        const double cpu0 = thread_cpu_seconds(), wall0 = wall_seconds();
        int bad = 0;
        for (const auto& frame : s.frames)
            bad += decoder->decode(frame.data(), int(frame.size()) * 8, out.data()) != 0;
        const double cpu = thread_cpu_seconds() - cpu0, wall = wall_seconds() - wall0;
        state.SetIterationTime(cpu);
        if (bad)
            state.SkipWithError("frames failed to decode");
        record(state, single_figures, cpu, wall);
    }
    state.counters["compression"] = double(s.coded_bytes) / double(s.audio.size());
}

void BM_DstParallelDecoder(benchmark::State& state)
{
    auto& s = stream();
    constexpr int slots = 8;
    std::vector<bytes> out(slots, bytes(size_t(format.frame_bytes())));
    for (auto _ : state) {
        auto decoder = std::make_unique<dst_parallel_decoder_t>(slots);
        decoder->init(format.channels, 44100 * format.fs_factor, 75);
        const double cpu0 = process_cpu_seconds(), wall0 = wall_seconds();
        size_t delivered = 0;
        auto submit = [&](const bytes* frame) {
            uint8_t* o = out[size_t(decoder->current_slot())].data();
            unsigned n = 0;
            decoder->decode(frame ? frame->data() : nullptr, frame ? int(frame->size()) : 0, &o, &n);
            if (o) {
                benchmark::DoNotOptimize(o[0]);
                ++delivered;
            }
        };
        for (const auto& frame : s.frames)
            submit(&frame);
        for (int k = 0; k < slots - 1; ++k)
            submit(nullptr);
        const double cpu = process_cpu_seconds() - cpu0, wall = wall_seconds() - wall0;
        state.SetIterationTime(wall);
        decoder->close();
        if (delivered != s.frames.size())
            state.SkipWithError("frames missing");
        record(state, parallel_figures, cpu, wall);
    }
}

void run_ffmpeg(benchmark::State& state, const std::string& path, figures& best)
{
    const std::string cmd = "ffmpeg -v error -nostdin -threads 1 -i " + path + " -f null -";
    for (auto _ : state) {
        const double cpu0 = children_cpu_seconds(), wall0 = wall_seconds();
        const int status = std::system(cmd.c_str());
        const double cpu = children_cpu_seconds() - cpu0, wall = wall_seconds() - wall0;
        state.SetIterationTime(cpu);
        if (status != 0)
            state.SkipWithError("ffmpeg failed");
        record(state, best, cpu, wall);
    }
}

void BM_FfmpegDst(benchmark::State& state)
{
    run_ffmpeg(state, stream().dst_path, ffmpeg_dst_figures);
}
void BM_FfmpegPlainDsd(benchmark::State& state)
{
    run_ffmpeg(state, stream().plain_path, ffmpeg_plain_figures);
}

BENCHMARK(BM_FfmpegDst)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegPlainDsd)->UseManualTime()->Iterations(1)->Repetitions(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DstFrameDecoderOneThread)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DstParallelDecoder)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    stream();  // encode before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // ffmpeg's DST share: its DST run minus its plain DSD-to-PCM run.
    const double dst_only = seconds / (seconds / ffmpeg_dst_figures.cpu - seconds / ffmpeg_plain_figures.cpu);
    std::printf("\nBest of the repetitions, x real time (%d s of stereo DSD64, %.1f%% of plain size):\n",
                seconds, 100.0 * double(stream().coded_bytes) / double(stream().audio.size()));
    std::printf("  ffmpeg DST decode + DSD-to-PCM : %6.1f CPU  %6.1f wall\n", ffmpeg_dst_figures.cpu,
                ffmpeg_dst_figures.wall);
    std::printf("  ffmpeg DST decode alone (est.) : %6.1f CPU\n", dst_only);
    std::printf("  frame decoder, one thread      : %6.1f CPU  %6.1f wall  (%.2fx ffmpeg CPU)\n",
                single_figures.cpu, single_figures.wall, single_figures.cpu / ffmpeg_dst_figures.cpu);
    std::printf("  parallel decoder, 8 slots      : %6.1f CPU  %6.1f wall  (wall %.2fx ffmpeg CPU)\n",
                parallel_figures.cpu, parallel_figures.wall, parallel_figures.wall / ffmpeg_dst_figures.cpu);
    return 0;
}
