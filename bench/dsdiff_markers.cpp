// What opening a DSDIFF file costs as its markers and tags grow: the DSD
// input's open (the chunk walk, the markers made tracks, every track
// described with its own ID3 tag for the track list) on files of N track
// markers each with its ID3 chunk, beside ffprobe opening the same file in
// the same run (the reference: FFmpeg's DSDIFF demuxer reads the header
// chunks and passes the rest over). A cost that grows with N log N or less
// keeps the time per marker about level from the smallest file to the
// largest; one that searched every tag for every track grew it with N
// (60,000 of each took 2.5 s, 180,000 13 s).
//
// Usage: bench_dsdiff_markers
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sacd/dsd_source.hpp"
#include "support/dsd_writers.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

constexpr int runs = 3;
constexpr int rate = 2822400;

double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One second of stereo DSD64 with `tracks` track markers, 16 samples apart,
// and a tag for each track.
bytes_t marked_file(int tracks)
{
    dsdiff_options o;
    add_tagged_tracks(o, tracks, 16);
    return make_dsdiff(bytes_t(size_t(rate / 8) * 2, 0x69), o);
}

// Best wall time of `runs` opens through the DSD input, and the tracks it listed.
double open_seconds(const std::string& path, size_t& tracks)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        input_request request;
        request.plan.carrier = dsd_carrier::dop;
        dsd_source source;
        const double start = now();
        const opened_input opened = source.open(path.c_str(), request);
        best = std::min(best, now() - start);
        tracks = !opened.input || !opened.cue ? 0 : opened.cue->track_names.size();
    }
    return best;
}

double ffprobe_seconds(const std::string& path)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double start = now();
        if (run_command("ffprobe -v error -show_format " + shell_quote(path) + " > /dev/null") != 0)
            return -1;
        best = std::min(best, now() - start);
    }
    return best;
}

}  // namespace

int main()
{
    temp_dir dir;
    std::printf("DSDIFF open by track markers (each with its ID3 chunk), best of %d runs, wall time\n", runs);
    std::printf("%9s %10s %12s %14s %12s %14s\n", "markers", "file MiB", "player ms", "player us/mk", "ffprobe ms",
                "ffprobe us/mk");
    std::vector<double> per_marker;
    for (const int n : {10000, 40000, 160000}) {
        const std::string path = dir / (std::to_string(n) + "-markers.dff");
        const bytes_t file = marked_file(n);
        write_file(path, file);
        size_t tracks = 0;
        const double player = open_seconds(path, tracks);
        const double reference = ffprobe_seconds(path);
        if (tracks != size_t(n)) {
            std::fprintf(stderr, "%d markers gave %zu tracks\n", n, tracks);
            return 1;
        }
        per_marker.push_back(player / n);
        std::printf("%9d %10.1f %12.1f %14.2f %12.1f %14.2f\n", n, double(file.size()) / (1 << 20), player * 1e3,
                    player / n * 1e6, reference * 1e3, reference / n * 1e6);
    }
    // From 10,000 to 160,000 markers log N grows by 30 %: a cost of N log N
    // keeps the time per marker within twice its first value, one of N^2
    // multiplies it by sixteen.
    const bool level = per_marker.back() <= 2 * per_marker.front();
    std::printf("\ntarget: time per marker at 160,000 within twice that at 10,000 (N log N or less): %s\n",
                level ? "yes" : "NO");
    return level ? 0 : 1;
}
