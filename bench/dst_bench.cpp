// DST decoding speed: 30 s of stereo DSD64 coded by the test encoder with
// one filter (order 64, or 128) and one coded probability table per channel,
// coded coefficients and entries, decoded
// by one frame decoder on one thread, by the parallel decoder (8 slots), and
// by the ffmpeg tool in the same run as the reference. Figures are seconds of
// audio per second of CPU (x_realtime_cpu) and of wall clock (x_realtime_wall).
// ffmpeg's DST decoder also converts to PCM; its plain DSDIFF decoding of the
// same audio is timed too, so that its DST part can be told apart.
// Then the same on the reference encoder's frames (../shared/fixtures/dst,
// stereo DSD128 from an encoder independent of this project), repeated to
// 15 s: the frame decoder's CPU per second of audio beside ffmpeg's DST
// share (its run on the DST file less its run on the plain input file, both
// -threads 1), and the parallel decoder's wall time beside the frame
// decoder's own on one thread and beside threads that each decode a share
// of the frames with no hand-off (what the machine's cores give), with what
// each of the parallel decoder's threads did and how often it slept. ffmpeg,
// the frame decoder and the parallel decoder take five turns, each figure
// the least of its turns; the no-hand-off threads, the least of 3 runs.
// Last, what a join or a seek costs the playback thread: reset of a kept
// parallel decoder, and close, each idle and with a full ring in flight.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsd/dst_frame_decoder.hpp"
#include "dsd/dst_parallel_decoder.hpp"
#include "dsd/worker_join.hpp"
#include "support/dsd_writers.hpp"
#include "support/dst_encoder.hpp"
#include "support/files.hpp"
#include "support/reference_dst.hpp"

namespace {

using namespace dst_test;

constexpr int seconds = 30;
// As many workers as the player starts: one per core it may use.
const int workers = usable_cores();
constexpr int frame_count = seconds * 75;
const stream_format format{2, 64};

struct bench_stream {
    bytes audio;
    std::vector<bytes> frames;
    std::string dir, dst_path, plain_path;
    size_t coded_bytes = 0;

    explicit bench_stream(int order)
    {
        audio = make_dsd(format, frame_count, 3, 0.5);
        frame_desc desc;
        desc.filter_map = {false, {{0}, {1}}};
        desc.ptables = {{40, 1, {}, -1}, {40, 2, {}, -1}};
        for (int ch = 0; ch < 2; ++ch)
            desc.filters.push_back({order, 1 + ch, design_filter(format, audio.data(), 8, ch, order), -1});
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
        dsdiff_options plain;
        plain.sample_rate = 44100 * format.fs_factor;
        dsdiff_options dst = plain;
        dst.dst_frames = frames;
        write_file(dst_path, make_dsdiff({}, dst));
        write_file(plain_path, make_dsdiff(audio, plain));
    }
    ~bench_stream()
    {
        std::remove(dst_path.c_str());
        std::remove(plain_path.c_str());
        rmdir(dir.c_str());
    }
};

// The stream for a filter order (64 or 128), made once.
bench_stream& stream(int order)
{
    static bench_stream s64(64), s128(128);
    return order == 128 ? s128 : s64;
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
// Per filter order: [0] for 64, [1] for 128.
figures single_figures[2], parallel_figures[2], ffmpeg_dst_figures[2], ffmpeg_plain_figures;
int slot(benchmark::State& state) { return state.range(0) == 128 ? 1 : 0; }

void record(benchmark::State& state, figures& best, double cpu, double wall)
{
    state.counters["x_realtime_cpu"] = seconds / cpu;
    state.counters["x_realtime_wall"] = seconds / wall;
    best.cpu = std::max(best.cpu, seconds / cpu);
    best.wall = std::max(best.wall, seconds / wall);
}

void BM_DstFrameDecoderOneThread(benchmark::State& state)
{
    auto& s = stream(int(state.range(0)));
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
        record(state, single_figures[slot(state)], cpu, wall);
    }
    state.counters["compression"] = double(s.coded_bytes) / double(s.audio.size());
}

void BM_DstParallelDecoder(benchmark::State& state)
{
    auto& s = stream(int(state.range(0)));
    constexpr int slots = 8;
    std::vector<bytes> out(slots, bytes(size_t(format.frame_bytes())));
    for (auto _ : state) {
        auto decoder = std::make_unique<dst_parallel_decoder_t>(slots, workers);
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
        record(state, parallel_figures[slot(state)], cpu, wall);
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
    run_ffmpeg(state, stream(int(state.range(0))).dst_path, ffmpeg_dst_figures[slot(state)]);
}
void BM_FfmpegPlainDsd(benchmark::State& state)
{
    run_ffmpeg(state, stream(64).plain_path, ffmpeg_plain_figures);
}

// Order 64 and 128; each of ours right after ffmpeg on the same file.
#define DST_BENCH(fn, repetitions) \
    BENCHMARK(fn)->Arg(64)->Arg(128)->UseManualTime()->Iterations(1)->Repetitions(repetitions)->Unit(benchmark::kMillisecond)
DST_BENCH(BM_FfmpegDst, 3);
DST_BENCH(BM_DstFrameDecoderOneThread, 3);
DST_BENCH(BM_DstParallelDecoder, 3);
BENCHMARK(BM_FfmpegPlainDsd)->UseManualTime()->Iterations(1)->Repetitions(2)->Unit(benchmark::kMillisecond);

// Median and largest time of `op` over runs, in microseconds; `prepare`
// builds the state before each run, untimed.
template <class Prepare, class Op>
void time_op(const char* what, int runs, Prepare prepare, Op op)
{
    std::vector<double> us;
    for (int r = 0; r < runs; ++r) {
        prepare();
        const double t0 = wall_seconds();
        op();
        us.push_back((wall_seconds() - t0) * 1e6);
    }
    std::sort(us.begin(), us.end());
    std::printf("  %-44s median %8.1f us, largest %8.1f us\n", what, us[us.size() / 2], us.back());
}

// The least of `runs` of `op`, in seconds of the given clock.
template <class Clock, class Op>
double least(int runs, Clock clock, Op op)
{
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const double t0 = clock();
        op();
        best = std::min(best, clock() - t0);
    }
    return best;
}

// What the scheduler counted for a thread of this process: seconds running
// and ready but waiting for a core, and how often it went to sleep. Sleeps
// are the figure load disturbs least: on an otherwise idle machine each one
// can leave its core idle until a wake-up reaches it.
struct thread_times {
    double on_core = 0, runnable = 0;
    long sleeps = 0;
};
thread_times read_thread_times(const std::string& tid)
{
    thread_times t;
    const std::string dir = "/proc/self/task/" + tid;
    if (FILE* f = std::fopen((dir + "/schedstat").c_str(), "r")) {
        unsigned long long run = 0, wait = 0;
        if (std::fscanf(f, "%llu %llu", &run, &wait) == 2) {
            t.on_core = double(run) * 1e-9;
            t.runnable = double(wait) * 1e-9;
        }
        std::fclose(f);
    }
    if (FILE* f = std::fopen((dir + "/status").c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            std::sscanf(line, "voluntary_ctxt_switches: %ld", &t.sleeps);
        std::fclose(f);
    }
    return t;
}
long caller_sleeps()
{
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return ru.ru_nvcsw;
}
std::vector<std::string> task_ids()
{
    std::vector<std::string> ids;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ids.emplace_back(e->d_name);
        closedir(d);
    }
    return ids;
}

// One run of the parallel decoder over `frames`, start-up and close
// included: its wall time, the process's CPU, the caller's CPU, and each
// worker's time on a core and waiting for one (the rest it slept, with no
// frame to decode), read just before the close.
struct parallel_run {
    double wall = 0, cpu = 0, caller_cpu = 0;
    long caller_sleeps = 0;
    std::vector<thread_times> workers;
};
parallel_run run_parallel(const std::vector<bytes>& frames, int channels, int sample_rate, int frame_bytes)
{
    constexpr int slots = 8;
    std::vector<bytes> ring(slots, bytes(size_t(frame_bytes)));
    const std::vector<std::string> before = task_ids();
    parallel_run run;
    const double wall0 = wall_seconds(), cpu0 = process_cpu_seconds(), caller0 = thread_cpu_seconds();
    const long sleeps0 = caller_sleeps();
    dst_parallel_decoder_t parallel(slots, workers);
    parallel.init(channels, sample_rate, 75);
    auto submit = [&](const bytes* frame) {
        uint8_t* o = ring[size_t(parallel.current_slot())].data();
        unsigned n = 0;
        parallel.decode(frame ? frame->data() : nullptr, frame ? int(frame->size()) : 0, &o, &n);
    };
    for (const auto& frame : frames)
        submit(&frame);
    for (int k = 0; k < slots - 1; ++k)
        submit(nullptr);
    for (const std::string& id : task_ids())
        if (std::find(before.begin(), before.end(), id) == before.end())
            run.workers.push_back(read_thread_times(id));
    run.caller_cpu = thread_cpu_seconds() - caller0;
    run.caller_sleeps = caller_sleeps() - sleeps0;
    parallel.close();
    run.wall = wall_seconds() - wall0;
    run.cpu = process_cpu_seconds() - cpu0;
    return run;
}

void reference_file_figures()
{
    const reference_dst* ref = load_reference_dst();
    if (!ref) {
        std::printf("\nNo reference DST file in %s\n", reference_dst_dir().c_str());
        return;
    }
    constexpr double length_s = 15;
    const int fs_factor = ref->sample_rate / 44100;
    const int frame_bytes = ref->channels * fs_factor * 588 / 8;
    const size_t count = size_t(length_s * 75);
    std::vector<bytes> frames;
    bytes plain;
    for (size_t k = 0; k < count; ++k) {
        const size_t f = k % ref->frames.size();
        frames.push_back(ref->frames[f]);
        plain.insert(plain.end(), ref->dsd.begin() + long(f) * frame_bytes, ref->dsd.begin() + long(f + 1) * frame_bytes);
    }
    const double audio_s = double(count) / 75;
    dsdiff_options o;
    o.channels = ref->channels;
    o.sample_rate = ref->sample_rate;
    const std::string dir = stream(64).dir, coded = dir + "/ref_dst.dff", input = dir + "/ref_plain.dff";
    write_file(input, make_dsdiff(plain, o));
    o.dst_frames = frames;
    write_file(coded, make_dsdiff({}, o));

    const auto ffmpeg_cpu = [&](const std::string& path) {
        const std::string cmd = "ffmpeg -v error -nostdin -threads 1 -i " + path + " -f null -";
        return least(1, children_cpu_seconds, [&] {
            if (std::system(cmd.c_str()) != 0)
                std::printf("ffmpeg failed on %s\n", path.c_str());
        });
    };

    auto decoder = std::make_unique<dst_frame_decoder_t>();
    decoder->init(ref->channels, fs_factor);
    bytes out(static_cast<size_t>(frame_bytes));
    int bad = 0;
    const auto decode_all = [&] {
        for (const auto& frame : frames)
            bad += decoder->decode(frame.data(), int(frame.size()) * 8, out.data()) != 0;
    };
    // ffmpeg, the frame decoder and the parallel decoder take turns, each
    // figure the least of its five: a slow spell of a shared machine (it can last minutes and move a
    // figure by a third) then falls on both, not on whichever ran in it. The
    // decoder's CPU and wall come from the same runs.
    double ff_dst = 1e30, ff_plain = 1e30, single_cpu = 1e30, single_wall = 1e30;
    parallel_run best;
    for (int round = 0; round < 5; ++round) {
        ff_dst = std::min(ff_dst, ffmpeg_cpu(coded));
        ff_plain = std::min(ff_plain, ffmpeg_cpu(input));
        const double cpu0 = thread_cpu_seconds(), wall0 = wall_seconds();
        decode_all();
        single_cpu = std::min(single_cpu, thread_cpu_seconds() - cpu0);
        single_wall = std::min(single_wall, wall_seconds() - wall0);
        const parallel_run run = run_parallel(frames, ref->channels, ref->sample_rate, frame_bytes);
        if (round == 0 || run.wall < best.wall)
            best = run;
    }

    // The bound the machine sets: as many threads as there are workers, each
    // with its own decoder, each decoding its share of the frames, with no
    // hand-off at all; two busy cores rarely give twice one core's work.
    std::atomic<int> split_bad{0};
    const double split_wall = least(3, wall_seconds, [&] {
        const auto share = [&](int first) {
            auto own = std::make_unique<dst_frame_decoder_t>();
            own->init(ref->channels, fs_factor);
            bytes frame_out(static_cast<size_t>(frame_bytes));
            for (size_t k = size_t(first); k < frames.size(); k += size_t(workers))
                split_bad += own->decode(frames[k].data(), int(frames[k].size()) * 8, frame_out.data()) != 0;
        };
        std::vector<std::thread> helpers;
        for (int t = 1; t < workers; ++t)
            helpers.emplace_back(share, t);
        share(0);
        for (auto& h : helpers)
            h.join();
    });
    bad += split_bad;
    std::remove(coded.c_str());
    std::remove(input.c_str());
    const double ff_share = ff_dst - ff_plain;
    double load[1] = {-1};
    getloadavg(load, 1);
    std::printf("\nReference encoder's DST (stereo DSD%d, %.0f s), ms of CPU or wall per second of audio, least of 5"
                " turns (load average %.2f):\n",
                fs_factor, audio_s, load[0]);
    std::printf("  ffmpeg -threads 1, DST file %.1f, plain file %.1f: its DST share %.1f\n", ff_dst / audio_s * 1e3,
                ff_plain / audio_s * 1e3, ff_share / audio_s * 1e3);
    std::printf("  frame decoder, one thread: CPU %.1f (%.2fx ffmpeg's DST share; target <= 0.6x), wall %.1f%s\n",
                single_cpu / audio_s * 1e3, single_cpu / ff_share, single_wall / audio_s * 1e3,
                bad ? "  (FRAMES FAILED)" : "");
    std::printf("  parallel decoder, 8 slots, %d workers: wall %.1f (%.2fx the one thread's wall on %ld cores;"
                " target <= 0.55x)\n",
                workers, best.wall / audio_s * 1e3, best.wall / single_wall, sysconf(_SC_NPROCESSORS_ONLN));
    const double frame_total = double(count);
    std::printf("    %d threads decoding a share of the frames each, no hand-off: wall %.1f (%.2fx the one thread's);"
                " the parallel decoder's wall is %.2fx theirs\n",
                workers, split_wall / audio_s * 1e3, split_wall / single_wall, best.wall / split_wall);
    std::printf("    in that run: CPU %.1f (%.2fx the one thread's), of it the caller %.1f; the caller slept %.2f"
                " times a frame\n",
                best.cpu / audio_s * 1e3, best.cpu / single_cpu, best.caller_cpu / audio_s * 1e3,
                double(best.caller_sleeps) / frame_total);
    for (const thread_times& w : best.workers)
        std::printf("    a worker: on a core %4.1f%%, waiting for one %4.1f%%, asleep for want of a frame %4.1f%%"
                    " of the run; slept %.2f times a frame\n",
                    100 * w.on_core / best.wall, 100 * w.runnable / best.wall,
                    100 * (best.wall - w.on_core - w.runnable) / best.wall, double(w.sleeps) / frame_total);
}

void join_costs()
{
    constexpr int slots = 8, runs = 40;
    auto& s = stream(64);
    std::vector<bytes> out(slots, bytes(size_t(format.frame_bytes())));
    std::unique_ptr<dst_parallel_decoder_t> decoder;
    auto fresh = [&] {
        decoder = std::make_unique<dst_parallel_decoder_t>(slots, workers);
        decoder->init(format.channels, 44100 * format.fs_factor, 75);
    };
    // slots - 1 frames submitted, none collected: the ring as a join or seek finds it.
    auto fill = [&] {
        for (int k = 0; k < slots - 1; ++k) {
            uint8_t* o = out[size_t(decoder->current_slot())].data();
            unsigned n = 0;
            decoder->decode(s.frames[size_t(k)].data(), int(s.frames[size_t(k)].size()), &o, &n);
        }
    };
    std::printf("\nJoin and seek, stereo DSD64, %d runs each (wall clock on the calling thread):\n", runs);
    fresh();
    time_op("reset, ring empty", runs, [] {}, [&] { decoder->reset(); });
    time_op("reset, 7 frames in flight", runs, fill, [&] { decoder->reset(); });
    time_op("close, idle workers", runs, fresh, [&] { decoder->close(); });
    time_op("close, 7 frames in flight", runs, [&] { fresh(); fill(); }, [&] { decoder->close(); });
    decoder.reset();
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    stream(64);  // encode before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int k = 0; k < 2; ++k) {
        const int order = k ? 128 : 64;
        const figures& ff = ffmpeg_dst_figures[k];
        // ffmpeg's DST share: its DST run minus its plain DSD-to-PCM run.
        const double dst_only = seconds / (seconds / ff.cpu - seconds / ffmpeg_plain_figures.cpu);
        std::printf("\nOrder %d filters, best of the repetitions, x real time (%d s of stereo DSD64, "
                    "%.1f%% of plain size):\n",
                    order, seconds, 100.0 * double(stream(order).coded_bytes) / double(stream(order).audio.size()));
        std::printf("  ffmpeg DST decode + DSD-to-PCM : %6.1f CPU  %6.1f wall\n", ff.cpu, ff.wall);
        std::printf("  ffmpeg DST decode alone (est.) : %6.1f CPU\n", dst_only);
        std::printf("  frame decoder, one thread      : %6.1f CPU  %6.1f wall  (%.2fx ffmpeg CPU)\n",
                    single_figures[k].cpu, single_figures[k].wall, single_figures[k].cpu / ff.cpu);
        std::printf("  parallel decoder, 8 slots      : %6.1f CPU  %6.1f wall  (wall %.2fx ffmpeg CPU)\n",
                    parallel_figures[k].cpu, parallel_figures[k].wall, parallel_figures[k].wall / ff.cpu);
    }
    reference_file_figures();
    join_costs();
    return 0;
}
