// The clocked test device through alsa-lib, as an application sees a DAC:
// its pace against CLOCK_MONOTONIC, what it records, its underruns, what
// its profiles refuse, its channel maps and its faults.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "support/clocked_device.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point t0) { return std::chrono::duration<double>(steady::now() - t0).count(); }

struct stream_format {
    snd_pcm_access_t access = SND_PCM_ACCESS_RW_INTERLEAVED;
    snd_pcm_format_t format = SND_PCM_FORMAT_S32_LE;
    unsigned rate = 48000;
    unsigned channels = 2;
    unsigned period_us = 10000;
    unsigned buffer_us = 100000;

    size_t frame_bytes() const { return size_t(snd_pcm_format_physical_width(format)) / 8 * channels; }
};

// A device of its own under a fresh directory.
struct device_dir {
    temp_dir dir;
    std::string config;

    explicit device_dir(const clocked_options& options = {})
    {
        config = dir / "alsa.conf";
        write_file(config, clocked_device_config(dir.path(), options));
    }
    std::vector<bytes_t> recordings() const
    {
        std::vector<bytes_t> all;
        for (int i = 0; i < 100; ++i) {
            const std::string name = dir / (i == 0 ? std::string("sink/out") : "sink/out." + std::string(4 - std::to_string(i).size(), '0') + std::to_string(i));
            if (!file_exists(name))
                break;
            all.push_back(read_file(name));
        }
        return all;
    }
};

// Installs a stream as the player does: every constraint applied and its
// result ignored, so a refusal shows in snd_pcm_hw_params alone.
int set_up(snd_pcm_t* pcm, const stream_format& f)
{
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_hw_params_any(pcm, hw);
    snd_pcm_hw_params_set_access(pcm, hw, f.access);
    snd_pcm_hw_params_set_format(pcm, hw, f.format);
    snd_pcm_hw_params_set_channels(pcm, hw, f.channels);
    snd_pcm_hw_params_set_rate(pcm, hw, f.rate, 0);
    snd_pcm_hw_params_set_periods_integer(pcm, hw);
    unsigned period = f.period_us, buffer = f.buffer_us;
    snd_pcm_hw_params_set_period_time_near(pcm, hw, &period, nullptr);
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, nullptr);
    return snd_pcm_hw_params(pcm, hw);
}

snd_pcm_uframes_t buffer_frames(snd_pcm_t* pcm)
{
    snd_pcm_uframes_t buffer = 0, period = 0;
    snd_pcm_get_params(pcm, &buffer, &period);
    return buffer;
}

// Frames that tell their own position: any loss, repeat or reordering shows.
bytes_t counting_frames(size_t frames, size_t frame_bytes, uint32_t seed = 1)
{
    bytes_t data(frames * frame_bytes);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t((i * 2654435761u + seed) >> 7);
    return data;
}

// Writes all of `data` with blocking snd_pcm_writei; the stream starts with
// the first write. Returns the first error, or 0.
long write_rw(snd_pcm_t* pcm, const bytes_t& data, size_t frame_bytes)
{
    size_t done = 0;
    const size_t frames = data.size() / frame_bytes;
    while (done < frames) {
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm, &data[done * frame_bytes], frames - done);
        if (n < 0)
            return n;
        done += size_t(n);
    }
    return 0;
}

// Writes all of `data` through snd_pcm_mmap_begin/commit, waiting in
// snd_pcm_wait (the device's poll descriptor) whenever less than a period
// is free; starts the stream once the buffer is full. Counts the waits.
long write_mmap(snd_pcm_t* pcm, const bytes_t& data, size_t frame_bytes, int* waits = nullptr)
{
    snd_pcm_uframes_t buffer = 0, period = 0;
    snd_pcm_get_params(pcm, &buffer, &period);
    size_t done = 0;
    const size_t frames = data.size() / frame_bytes;
    bool started = false;
    while (done < frames) {
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
        if (avail < 0)
            return avail;
        if (snd_pcm_uframes_t(avail) < period && started) {
            if (waits)
                ++*waits;
            const int err = snd_pcm_wait(pcm, 1000);
            if (err < 0)
                return err;
            continue;
        }
        const snd_pcm_channel_area_t* areas = nullptr;
        snd_pcm_uframes_t offset = 0, n = std::min<snd_pcm_uframes_t>(snd_pcm_uframes_t(avail), frames - done);
        if (n == 0 && !started) {
            started = true;
            if (const int err = snd_pcm_start(pcm); err < 0)
                return err;
            continue;
        }
        if (const int err = snd_pcm_mmap_begin(pcm, &areas, &offset, &n); err < 0)
            return err;
        std::memcpy(static_cast<uint8_t*>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8,
                    &data[done * frame_bytes], n * frame_bytes);
        const snd_pcm_sframes_t committed = snd_pcm_mmap_commit(pcm, offset, n);
        if (committed < 0)
            return committed;
        done += size_t(committed);
    }
    if (!started)
        return snd_pcm_start(pcm);
    return 0;
}

}  // namespace

struct Pace : ::testing::TestWithParam<std::tuple<snd_pcm_access_t, int>> {};

TEST_P(Pace, PlaysAtTheRateOfItsCrystalAndRecordsEveryFrameWritten)
{
    const auto [access, ppm] = GetParam();
    clocked_options o;
    o.ppm = ppm;
    device_dir d(o);
    test_pcm pcm(d.config);
    ASSERT_EQ(pcm.open_error(), 0);
    stream_format f;
    f.access = access;
    ASSERT_EQ(set_up(pcm, f), 0);
    const size_t frames = f.rate * 3 / 2;
    const bytes_t data = counting_frames(frames, f.frame_bytes());

    int waits = 0;
    const auto t0 = steady::now();
    ASSERT_EQ(access == SND_PCM_ACCESS_RW_INTERLEAVED ? write_rw(pcm, data, f.frame_bytes())
                                                      : write_mmap(pcm, data, f.frame_bytes(), &waits),
              0);
    ASSERT_EQ(snd_pcm_drain(pcm), 0);
    const double elapsed = seconds_since(t0);

    const double expected = double(frames) / (f.rate * (1 + ppm * 1e-6));
    EXPECT_NEAR(elapsed, expected, expected * 0.01);
    pcm.close();
    const std::vector<bytes_t> rec = d.recordings();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].size(), data.size());
    EXPECT_TRUE(rec[0] == data);
    EXPECT_TRUE(read_device_underruns(d.dir.path()).empty());
    if (access == SND_PCM_ACCESS_MMAP_INTERLEAVED) {
        // Woken once per period (10 ms), not spinning and not sleeping through.
        const double periods = expected / 0.010;
        EXPECT_GT(waits, periods * 0.8);
        EXPECT_LT(waits, periods * 1.3);
    }
}

INSTANTIATE_TEST_SUITE_P(AccessAndCrystal, Pace,
                         ::testing::Values(std::make_tuple(SND_PCM_ACCESS_RW_INTERLEAVED, 0),
                                           std::make_tuple(SND_PCM_ACCESS_MMAP_INTERLEAVED, 0),
                                           std::make_tuple(SND_PCM_ACCESS_RW_INTERLEAVED, 30000),
                                           std::make_tuple(SND_PCM_ACCESS_MMAP_INTERLEAVED, -30000)));
