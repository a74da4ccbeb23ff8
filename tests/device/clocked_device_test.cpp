// The clocked test device through alsa-lib, as an application sees a DAC:
// its pace against CLOCK_MONOTONIC, what it records, its underruns, what
// its profiles refuse, its channel maps and its faults.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "support/clocked_device.hpp"
#include "support/dsd_writers.hpp"
#include "support/files.hpp"
#include "support/player_run.hpp"
#include "support/temp_dir.hpp"

namespace {

using steady = std::chrono::steady_clock;

// Elapsed time since t0 on the monotonic steady clock, in fractional seconds.
double seconds_since(steady::time_point t0) { return std::chrono::duration<double>(steady::now() - t0).count(); }

// The defaults ask for S32_LE stereo at 48 kHz with a 10 ms period and a 100 ms buffer. On the
// default device this installs 480 and 4800 frames, which the Setups and Underruns tests check.
struct stream_format {
    snd_pcm_access_t access = SND_PCM_ACCESS_RW_INTERLEAVED;
    snd_pcm_format_t format = SND_PCM_FORMAT_S32_LE;
    unsigned rate = 48000;
    unsigned channels = 2;
    unsigned period_us = 10000;
    unsigned buffer_us = 100000;

    // Physical width in bits over 8, times channels. S32_LE stereo gives 32 / 8 * 2 = 8 bytes, and
    // S16_LE with six channels gives 12, the frame sizes of a and b in Setups.
    size_t frame_bytes() const { return size_t(snd_pcm_format_physical_width(format)) / 8 * channels; }
};

// A device of its own under a fresh directory.
struct device_dir {
    // The config written here hands this directory to the device, which keeps its recordings,
    // set-ups and underruns in it for sink_files and the read_device_* helpers.
    temp_dir dir;
    std::string config;

    explicit device_dir(const clocked_options& options = {})
    {
        // The config must exist before any test_pcm opens it. Each device_dir has its own, so
        // tests never share a device's state.
        config = dir / "alsa.conf";
        write_file(config, clocked_device_config(dir.path(), options));
    }
    // The recordings in set-up order.
    std::vector<bytes_t> recordings() const
    {
        std::vector<bytes_t> all;
        for (const std::string& f : sink_files(dir.path()))
            all.push_back(read_file(f));
        return all;
    }
};

// Installs a stream at a period and buffer near those asked; the first
// error of any step, or 0.
int set_up(snd_pcm_t* pcm, const stream_format& f)
{
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    // Both are in/out: the near setters write back the time the device actually chose.
    unsigned period = f.period_us, buffer = f.buffer_us;
    // Each step runs only while err is non-negative, so err ends holding the first failure and
    // later steps are skipped.
    int err = snd_pcm_hw_params_any(pcm, hw);
    if (err >= 0)
        err = snd_pcm_hw_params_set_access(pcm, hw, f.access);
    if (err >= 0)
        err = snd_pcm_hw_params_set_format(pcm, hw, f.format);
    if (err >= 0)
        err = snd_pcm_hw_params_set_channels(pcm, hw, f.channels);
    if (err >= 0)
        err = snd_pcm_hw_params_set_rate(pcm, hw, f.rate, 0);
    if (err >= 0)
        err = snd_pcm_hw_params_set_periods_integer(pcm, hw);
    if (err >= 0)
        err = snd_pcm_hw_params_set_period_time_near(pcm, hw, &period, nullptr);
    if (err >= 0)
        err = snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer, nullptr);
    if (err >= 0)
        err = snd_pcm_hw_params(pcm, hw);
    // Collapses any non-negative result to 0, so callers can compare with 0.
    return std::min(err, 0);
}

// The installed buffer size in frames; the period is fetched alongside and dropped.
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

// Called after each transfer with the frames written so far.
using write_observer = std::function<void(size_t)>;

// Writes all of `data` with blocking snd_pcm_writei, a period at a time as
// aplay does; the stream starts with the first write. Returns the first
// error, or 0.
long write_rw(snd_pcm_t* pcm, const bytes_t& data, size_t frame_bytes, const write_observer& observe = {})
{
    // The period sizes each write, so a transfer never asks for more than one period.
    snd_pcm_uframes_t buffer = 0, period = 0;
    snd_pcm_get_params(pcm, &buffer, &period);
    size_t done = 0;
    const size_t frames = data.size() / frame_bytes;
    while (done < frames) {
        // The last write may be partial. Example: 72000 frames with a 480-frame period take 150
        // full writes.
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm, &data[done * frame_bytes], std::min(period, frames - done));
        // A negative count is a negated errno; the tests expect -EPIPE after an underrun and
        // -ENODEV once unplugged.
        if (n < 0)
            return n;
        // snd_pcm_writei may take fewer frames than asked, so done advances only by what it
        // returned.
        done += size_t(n);
        if (observe)
            observe(done);
    }
    return 0;
}

// Writes all of `data` through snd_pcm_mmap_begin/commit, waiting in
// snd_pcm_wait (the device's poll descriptor) whenever less than a period
// is free; starts the stream once the buffer is full. Counts the waits.
long write_mmap(snd_pcm_t* pcm, const bytes_t& data, size_t frame_bytes, int* waits = nullptr,
                const write_observer& observe = {})
{
    snd_pcm_uframes_t buffer = 0, period = 0;
    snd_pcm_get_params(pcm, &buffer, &period);
    size_t done = 0;
    const size_t frames = data.size() / frame_bytes;
    bool started = false;
    while (done < frames) {
        // Refreshes the hardware pointer; a negative value reports an underrun or a disconnection.
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
        if (avail < 0)
            return avail;
        // Waiting only makes sense after the start. Before it the pointer does not move, so no
        // space would ever be freed; instead the loop keeps filling until the buffer is full.
        if (snd_pcm_uframes_t(avail) < period && started) {
            if (waits)
                ++*waits;
            // One second at most; a timeout returns 0 and the loop simply checks avail again.
            const int err = snd_pcm_wait(pcm, 1000);
            if (err < 0)
                return err;
            continue;
        }
        const snd_pcm_channel_area_t* areas = nullptr;
        // Copies no more than is free and no more than remains, so the buffer is never overfilled.
        snd_pcm_uframes_t offset = 0, n = std::min<snd_pcm_uframes_t>(snd_pcm_uframes_t(avail), frames - done);
        // n is 0 only when avail is 0 while data remains, that is once the buffer is full, which
        // is the moment to start. Example: with 4800 frames free, the first pass commits all 4800
        // and the next finds 0.
        if (n == 0 && !started) {
            started = true;
            if (const int err = snd_pcm_start(pcm); err < 0)
                return err;
            continue;
        }
        // mmap_begin may shrink n to the contiguous part that ends at the buffer's wrap point; the
        // rest goes on a later pass.
        if (const int err = snd_pcm_mmap_begin(pcm, &areas, &offset, &n); err < 0)
            return err;
        // first and step are counted in bits, hence the division by 8. With interleaved access the
        // first area covers every channel, so offset times step (bits per frame) locates the frame
        // and one memcpy copies n whole frames.
        std::memcpy(static_cast<uint8_t*>(areas[0].addr) + (areas[0].first + offset * areas[0].step) / 8,
                    &data[done * frame_bytes], n * frame_bytes);
        // Commit may accept fewer than n frames, so done follows its result rather than n.
        const snd_pcm_sframes_t committed = snd_pcm_mmap_commit(pcm, offset, n);
        if (committed < 0)
            return committed;
        done += size_t(committed);
        if (observe)
            observe(done);
    }
    // Data smaller than the buffer never fills it and never triggers the start inside the loop.
    // The 441 frames in Setups against a 4410-frame buffer start here.
    if (!started)
        return snd_pcm_start(pcm);
    return 0;
}

// A WAVE file around raw 16-bit stereo frames (RIFF, "fmt " of 16 bytes, "data").
bytes_t wave_file(const bytes_t& frames, unsigned rate)
{
    bytes_t out;
    auto text = [&](const char* t) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(t[i]));
    };
    text("RIFF");
    // The RIFF size counts everything after its own field: 4 for WAVE, 8 + 16 for the fmt chunk
    // and 8 for the data header, hence 36 plus the data.
    put_le(out, 36 + frames.size(), 4);
    text("WAVE");
    text("fmt ");
    put_le(out, 16, 4);
    // Format tag 1 (PCM), 2 channels, the rate, a byte rate of rate × 4, a block align of 4 bytes
    // and 16 bits per sample.
    put_le(out, 1, 2);
    put_le(out, 2, 2);
    put_le(out, rate, 4);
    put_le(out, rate * 4, 4);
    put_le(out, 4, 2);
    put_le(out, 16, 2);
    text("data");
    put_le(out, frames.size(), 4);
    out.insert(out.end(), frames.begin(), frames.end());
    return out;
}

}  // namespace

// Each run pairs an access mode with the device crystal's deviation in parts per million.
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
    // 48000 × 3 / 2 = 72000 frames, a second and a half at the nominal rate.
    const size_t frames = f.rate * 3 / 2;
    const bytes_t data = counting_frames(frames, f.frame_bytes());

    // The pointer against CLOCK_MONOTONIC, sampled as the writer goes:
    // played = written - queued. Scheduling delays move the samples in time
    // but not the pace they show.
    struct sample {
        steady::time_point t;
        size_t played;
    };
    std::vector<sample> samples;
    const snd_pcm_uframes_t buffer = buffer_frames(pcm);
    // Queued frames are buffer minus avail, so played is written + avail − buffer. Example: 4800
    // written with 480 free gives 480 played. Samples are kept only once that count is positive,
    // and failing avail calls are skipped.
    auto observe = [&](size_t written) {
        const snd_pcm_sframes_t avail = snd_pcm_avail(pcm);
        if (avail >= 0 && written + size_t(avail) > buffer)
            samples.push_back({steady::now(), written + size_t(avail) - buffer});
    };
    int waits = 0;
    const auto t0 = steady::now();
    ASSERT_EQ(access == SND_PCM_ACCESS_RW_INTERLEAVED ? write_rw(pcm, data, f.frame_bytes(), observe)
                                                      : write_mmap(pcm, data, f.frame_bytes(), &waits, observe),
              0);
    // Blocks until every queued frame has played, so elapsed covers the whole stream.
    ASSERT_EQ(snd_pcm_drain(pcm), 0);
    const double elapsed = seconds_since(t0);

    // The pace to expect from the crystal. At +30000 ppm it is 48000 × 1.03 = 49440 frames per
    // second; at −30000 ppm it is 46560.
    const double rate = f.rate * (1 + ppm * 1e-6);
    ASSERT_GE(samples.size(), 2u);
    const double span = std::chrono::duration<double>(samples.back().t - samples.front().t).count();
    // Over more than a second, a few milliseconds of sampling jitter stays well inside the 1%
    // tolerance of the slope below.
    ASSERT_GT(span, 1.0);
    EXPECT_NEAR(double(samples.back().played - samples.front().played) / span, rate, rate * 0.01);
    // Drained at real pace: never early, and late only by a wake-up.
    const double expected = double(frames) / rate;
    EXPECT_GE(elapsed, expected * 0.99);
    EXPECT_LE(elapsed, expected * 1.01 + 0.1);
    pcm.close();
    const std::vector<bytes_t> rec = d.recordings();
    // One set-up gives one recording, and it must match the data byte for byte, so counting_frames
    // would reveal any lost, repeated or reordered frame.
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].size(), data.size());
    EXPECT_TRUE(rec[0] == data);
    EXPECT_TRUE(read_device_underruns(d.dir.path()).empty());
    if (access == SND_PCM_ACCESS_MMAP_INTERLEAVED) {
        // Woken about once per period (10 ms), not spinning and not sleeping
        // through to the buffer's end; a writer the machine's load holds back
        // finds two periods at one wake-up now and then.
        const double periods = expected / 0.010;
        // 1.5 s / 10 ms = 150 periods, so the waits must fall between 75 and 195.
        EXPECT_GT(waits, periods * 0.5);
        EXPECT_LT(waits, periods * 1.3);
    }
}

// Both access modes run on a nominal crystal, read/write on a fast one and mmap on a slow one.
INSTANTIATE_TEST_SUITE_P(AccessAndCrystal, Pace,
                         ::testing::Values(std::make_tuple(SND_PCM_ACCESS_RW_INTERLEAVED, 0),
                                           std::make_tuple(SND_PCM_ACCESS_MMAP_INTERLEAVED, 0),
                                           std::make_tuple(SND_PCM_ACCESS_RW_INTERLEAVED, 30000),
                                           std::make_tuple(SND_PCM_ACCESS_MMAP_INTERLEAVED, -30000)));

TEST(Underruns, ALateWriterUnderrunsWhenThePointerCatchesUpAndEachIsRecordedWithItsTime)
{
    device_dir d;
    test_pcm pcm(d.config);
    ASSERT_EQ(pcm.open_error(), 0);
    const stream_format f;
    ASSERT_EQ(set_up(pcm, f), 0);
    const size_t buffer = buffer_frames(pcm);
    // The 100 ms buffer must be installed exactly, 4800 frames at 48 kHz, for the frame counts
    // below to hold.
    ASSERT_EQ(buffer, f.rate / 10);
    const bytes_t first = counting_frames(buffer, f.frame_bytes(), 1);
    // Half a buffer, 2400 frames, seeded differently so its bytes differ from first's.
    const bytes_t second = counting_frames(buffer / 2, f.frame_bytes(), 2);

    // A full buffer (100 ms), then nothing for 250 ms.
    const auto t0 = steady::now();
    ASSERT_EQ(write_rw(pcm, first, f.frame_bytes()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // The device has been dry since about 100 ms, so the pointer update already reports the
    // underrun as -EPIPE.
    EXPECT_EQ(snd_pcm_avail_update(pcm), -EPIPE);
    EXPECT_EQ(snd_pcm_state(pcm), SND_PCM_STATE_XRUN);
    snd_pcm_status_t* status = nullptr;
    snd_pcm_status_alloca(&status);
    ASSERT_EQ(snd_pcm_status(pcm, status), 0);
    EXPECT_EQ(snd_pcm_status_get_state(status), SND_PCM_STATE_XRUN);
    // Writes keep failing in the XRUN state until the stream is prepared again.
    EXPECT_EQ(snd_pcm_writei(pcm, second.data(), 1), -EPIPE);

    // Prepared again, half a buffer, and late once more.
    ASSERT_EQ(snd_pcm_prepare(pcm), 0);
    // The second underrun is timed from here: 2400 frames at 48 kHz run out 50 ms after the write.
    const double restart = seconds_since(t0);
    ASSERT_EQ(write_rw(pcm, second, f.frame_bytes()), 0);
    // 150 ms is well past those 50 ms, so the stream is dry again when its status is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(snd_pcm_status(pcm, status), 0);
    EXPECT_EQ(snd_pcm_status_get_state(status), SND_PCM_STATE_XRUN);
    pcm.close();

    const std::vector<device_underrun> u = read_device_underruns(d.dir.path());
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(u[0].file, "out");
    EXPECT_NEAR(u[0].ms, 100, 2);
    // Underrun frame counts run on across the prepare: 4800 for the first and 4800 + 2400 = 7200
    // for the second.
    EXPECT_EQ(u[0].frame, buffer);
    // Half a buffer after the restart (which the test can only time from
    // before its write).
    EXPECT_GE(u[1].ms, long(restart * 1000) + 50 - 1);
    // The upper bound allows 20 ms of scheduling after the 50 ms run-out.
    EXPECT_LE(u[1].ms, long(restart * 1000) + 50 + 20);
    EXPECT_EQ(u[1].frame, buffer + buffer / 2);
    // Everything written was played before each underrun.
    bytes_t both = first;
    both.insert(both.end(), second.begin(), second.end());
    const std::vector<bytes_t> rec = d.recordings();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_TRUE(rec[0] == both);
}

TEST(Stop, DropDiscardsWhatIsQueuedAndKeepsWhatWasPlayed)
{
    device_dir d;
    test_pcm pcm(d.config);
    ASSERT_EQ(pcm.open_error(), 0);
    stream_format f;
    f.access = SND_PCM_ACCESS_MMAP_INTERLEAVED;
    ASSERT_EQ(set_up(pcm, f), 0);
    // Exactly one buffer, so write_mmap fills it and starts the stream on its own.
    const bytes_t data = counting_frames(buffer_frames(pcm), f.frame_bytes());
    ASSERT_EQ(write_mmap(pcm, data, f.frame_bytes()), 0);
    const auto t0 = steady::now();
    // 40 ms is well under the 100 ms queued, so data is still pending when the drop discards it.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    const double before = seconds_since(t0);
    ASSERT_EQ(snd_pcm_drop(pcm), 0);
    const double after = seconds_since(t0);
    pcm.close();

    const std::vector<bytes_t> rec = d.recordings();
    ASSERT_EQ(rec.size(), 1u);
    // Whole frames recorded, as seconds at the stream's rate; this must lie between the times
    // taken just before and just after the drop.
    const double played = double(rec[0].size() / f.frame_bytes()) / f.rate;
    EXPECT_GE(played, before - 0.001);
    EXPECT_LE(played, after + 0.001);
    // What was kept is a prefix of the data: played frames survive and the rest are discarded.
    EXPECT_TRUE(std::equal(rec[0].begin(), rec[0].end(), data.begin()));
}

TEST(Setups, EachHwParamsStartsANewRecordingAndIsRecorded)
{
    clocked_options o;
    o.profile = "onboard";
    device_dir d(o);
    // 480 frames of 8 bytes for the default S32_LE stereo stream, and 441 frames of 12 bytes for
    // the S16_LE six-channel one.
    const bytes_t a = counting_frames(480, 8, 1), b = counting_frames(441, 12, 2);
    {
        test_pcm pcm(d.config);
        ASSERT_EQ(set_up(pcm, stream_format{}), 0);
        ASSERT_EQ(write_rw(pcm, a, 8), 0);
        ASSERT_EQ(snd_pcm_drain(pcm), 0);
    }
    {
        test_pcm pcm(d.config);
        stream_format f;
        f.access = SND_PCM_ACCESS_MMAP_INTERLEAVED;
        f.format = SND_PCM_FORMAT_S16_LE;
        f.channels = 6;
        f.rate = 44100;
        ASSERT_EQ(set_up(pcm, f), 0);
        ASSERT_EQ(write_mmap(pcm, b, 12), 0);
        ASSERT_EQ(snd_pcm_drain(pcm), 0);
    }
    const std::vector<bytes_t> rec = d.recordings();
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_TRUE(rec[0] == a);
    EXPECT_TRUE(rec[1] == b);
    const std::vector<device_setup> s = read_device_setups(d.dir.path());
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].file, "out");
    EXPECT_EQ(s[0].access, "RW_INTERLEAVED");
    EXPECT_EQ(s[0].format, "S32_LE");
    EXPECT_EQ(s[0].rate, 48000u);
    EXPECT_EQ(s[0].channels, 2u);
    EXPECT_EQ(s[0].period_frames, 480u);
    EXPECT_EQ(s[0].buffer_frames, 4800u);
    // A second set-up writes a new file, numbered after the first.
    EXPECT_EQ(s[1].file, "out.0001");
    EXPECT_EQ(s[1].access, "MMAP_INTERLEAVED");
    EXPECT_EQ(s[1].format, "S16_LE");
    EXPECT_EQ(s[1].rate, 44100u);
    EXPECT_EQ(s[1].channels, 6u);
    // 441 and 4410 frames are the same 10 ms and 100 ms as 480 and 4800 at 48 kHz.
    EXPECT_EQ(s[1].period_frames, 441u);
    EXPECT_EQ(s[1].buffer_frames, 4410u);
}

struct profile_case {
    const char* profile;
    snd_pcm_format_t format;
    unsigned rate, channels;
    unsigned buffer_us;  // asked exactly, not near
    bool taken;
};

class Profiles : public ::testing::TestWithParam<profile_case> {};

// As a real driver, the device refuses in the hardware refinement: the
// set call that asks for what it lacks fails (and alsa-lib then leaves that
// parameter open, so an application that ignores the failure gets another
// value installed).
TEST_P(Profiles, RefuseWhatTheModelDoesNotTake)
{
    const profile_case c = GetParam();
    clocked_options o;
    o.profile = c.profile;
    device_dir d(o);
    test_pcm pcm(d.config);
    ASSERT_EQ(pcm.open_error(), 0);
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int first_error = 0;
    // Records only the first failure and keeps calling the later steps. This mimics an application
    // that ignores errors, so a refused value can still end in an installed set-up with other
    // values.
    auto step = [&](int err) {
        if (err < 0 && first_error == 0)
            first_error = err;
    };
    step(snd_pcm_hw_params_any(pcm, hw));
    step(snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED));
    step(snd_pcm_hw_params_set_format(pcm, hw, c.format));
    step(snd_pcm_hw_params_set_channels(pcm, hw, c.channels));
    step(snd_pcm_hw_params_set_rate(pcm, hw, c.rate, 0));
    // An exact request (direction 0) rather than a near one, so a buffer the model lacks is
    // refused instead of rounded.
    step(snd_pcm_hw_params_set_buffer_time(pcm, hw, c.buffer_us, 0));
    step(snd_pcm_hw_params(pcm, hw));
    // A refused case must fail first with -EINVAL; a taken one must fail nowhere.
    EXPECT_EQ(first_error, c.taken ? 0 : -EINVAL);
    const std::vector<device_setup> s = read_device_setups(d.dir.path());
    if (c.taken) {
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].format, snd_pcm_format_name(c.format));
        EXPECT_EQ(s[0].rate, c.rate);
        EXPECT_EQ(s[0].channels, c.channels);
        // Widening to 64 bits keeps rate × buffer_us from overflowing: 44100 × 2000000 is 8.82e10.
        // At 100 ms and 44100 Hz the expected value is 4410 frames.
        EXPECT_EQ(s[0].buffer_frames, uint64_t(c.rate) * c.buffer_us / 1000000);
    } else {
        // Whatever did get installed after a refusal must differ from the request in at least one
        // respect.
        for (const device_setup& one : s)
            EXPECT_FALSE(one.format == snd_pcm_format_name(c.format) && one.rate == c.rate &&
                         one.channels == c.channels &&
                         one.buffer_frames == uint64_t(c.rate) * c.buffer_us / 1000000);
    }
}

// The same model takes some rates, formats and channel counts and refuses others; for usb_dac a 2
// s buffer is taken and a 2.5 s one refused.
INSTANTIATE_TEST_SUITE_P(
    Models, Profiles,
    ::testing::Values(profile_case{"usb_dac", SND_PCM_FORMAT_S32_LE, 44100, 2, 100000, true},
                      profile_case{"usb_dac", SND_PCM_FORMAT_DSD_U32_BE, 705600, 2, 100000, true},
                      profile_case{"usb_dac", SND_PCM_FORMAT_S32_LE, 768000, 2, 100000, true},
                      profile_case{"usb_dac", SND_PCM_FORMAT_S16_LE, 44100, 2, 100000, false},
                      profile_case{"usb_dac", SND_PCM_FORMAT_DSD_U32_LE, 88200, 2, 100000, false},
                      profile_case{"usb_dac", SND_PCM_FORMAT_S32_LE, 32000, 2, 100000, false},
                      profile_case{"usb_dac", SND_PCM_FORMAT_S32_LE, 50000, 2, 100000, false},
                      profile_case{"usb_dac", SND_PCM_FORMAT_S32_LE, 44100, 6, 100000, false},
                      profile_case{"usb_dac", SND_PCM_FORMAT_S32_LE, 44100, 2, 2000000, true},
                      profile_case{"usb_dac", SND_PCM_FORMAT_S32_LE, 44100, 2, 2500000, false},
                      profile_case{"onboard", SND_PCM_FORMAT_S16_LE, 192000, 6, 100000, true},
                      profile_case{"onboard", SND_PCM_FORMAT_S24_3LE, 48000, 2, 100000, false},
                      profile_case{"onboard", SND_PCM_FORMAT_S32_LE, 384000, 2, 100000, false},
                      profile_case{"onboard", SND_PCM_FORMAT_S32_LE, 48000, 4, 100000, false},
                      profile_case{"i2s_dac", SND_PCM_FORMAT_DSD_U32_BE, 88200, 2, 100000, false},
                      profile_case{"any", SND_PCM_FORMAT_S24_3LE, 12000, 5, 100000, true},
                      profile_case{"any", SND_PCM_FORMAT_DSD_U32_LE, 1411200, 8, 100000, true},
                      profile_case{"any", SND_PCM_FORMAT_S32_LE, 48000, 9, 100000, false}),
    [](const ::testing::TestParamInfo<profile_case>& info) {
        // Builds names such as usb_dac_S32_LE_44100Hz_2ch_100ms; the buffer in ms keeps otherwise
        // equal cases distinct.
        const profile_case& c = info.param;
        return std::string(c.profile) + "_" + snd_pcm_format_name(c.format) + "_" + std::to_string(c.rate) + "Hz_" +
               std::to_string(c.channels) + "ch_" + std::to_string(c.buffer_us / 1000) + "ms";
    });

TEST(Profiles, TheBufferADeviceOffersByItselfIsItsModelsLargest)
{
    struct row {
        const char* profile;
        snd_pcm_format_t format;
        unsigned rate;
        double max_s;  // the model's largest buffer at this format and rate
    };
    // The divisor 8 is the S32_LE stereo frame size in bytes and 4 the S16_LE one. Example: 705600
    // / 192000 / 8 ≈ 0.459 s, and 4194304 / 44100 / 4 ≈ 23.8 s.
    for (const row r : {row{"usb_dac", SND_PCM_FORMAT_S32_LE, 44100, 2.0}, row{"usb_dac", SND_PCM_FORMAT_S32_LE, 192000, 705600.0 / 192000 / 8},
                        row{"onboard", SND_PCM_FORMAT_S16_LE, 44100, 4194304.0 / 44100 / 4}}) {
        clocked_options o;
        o.profile = r.profile;
        device_dir d(o);
        test_pcm pcm(d.config);
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_hw_params_alloca(&hw);
        // No period or buffer is asked for, leaving hw_params to choose them; only its own result
        // is checked.
        snd_pcm_hw_params_any(pcm, hw);
        snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_MMAP_INTERLEAVED);
        snd_pcm_hw_params_set_format(pcm, hw, r.format);
        snd_pcm_hw_params_set_channels(pcm, hw, 2);
        snd_pcm_hw_params_set_rate(pcm, hw, r.rate, 0);
        snd_pcm_hw_params_set_periods_integer(pcm, hw);
        ASSERT_EQ(snd_pcm_hw_params(pcm, hw), 0) << r.profile;
        const double buffer_s = double(buffer_frames(pcm)) / r.rate;
        EXPECT_NEAR(buffer_s, r.max_s, 0.01) << r.profile << " " << r.rate;
    }
}

TEST(Configuration, OverridesNarrowAProfileAndMistakesRefuseToOpen)
{
    clocked_options o;
    // The overrides narrow the default set-up to S16_LE, 48 kHz and stereo. buffer_bytes caps the
    // buffer at 19200 bytes, 4800 four-byte frames, or 100 ms at 48 kHz, so a 200 ms request is
    // refused. The empty chmap leaves the device without a channel map.
    o.formats = {"S16_LE"};
    o.rates = {48000};
    o.channels = {2};
    o.extra = "chmap [ ] buffer_bytes [ 64 19200 ]";
    device_dir d(o);
    struct row {
        snd_pcm_format_t format;
        unsigned rate, channels, buffer_us;
        bool taken;
    };
    for (const row r : {row{SND_PCM_FORMAT_S16_LE, 48000, 2, 100000, true}, row{SND_PCM_FORMAT_S32_LE, 48000, 2, 100000, false},
                        row{SND_PCM_FORMAT_S16_LE, 44100, 2, 100000, false}, row{SND_PCM_FORMAT_S16_LE, 48000, 1, 100000, false},
                        row{SND_PCM_FORMAT_S16_LE, 48000, 2, 200000, false}}) {
        test_pcm pcm(d.config);
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_hw_params_alloca(&hw);
        snd_pcm_hw_params_any(pcm, hw);
        // The && chain stops at the first refused call, so taken is true only if every step and
        // the final install succeed.
        const bool taken = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) == 0 &&
                           snd_pcm_hw_params_set_format(pcm, hw, r.format) == 0 &&
                           snd_pcm_hw_params_set_rate(pcm, hw, r.rate, 0) == 0 &&
                           snd_pcm_hw_params_set_channels(pcm, hw, r.channels) == 0 &&
                           snd_pcm_hw_params_set_buffer_time(pcm, hw, r.buffer_us, 0) == 0 &&
                           snd_pcm_hw_params(pcm, hw) == 0;
        EXPECT_EQ(taken, r.taken) << snd_pcm_format_name(r.format) << " " << r.rate << " " << r.channels << " "
                                  << r.buffer_us;
        if (taken) {
            snd_pcm_chmap_t* map = snd_pcm_get_chmap(pcm);
            // With the empty chmap override the device reports no map at all.
            EXPECT_EQ(map, nullptr);
            free(map);
        }
    }
    // Each line is one mistake in the device's own settings, and each must make the open fail with
    // -EINVAL.
    for (const char* wrong : {"profile \"walkman\"", "volume 11", "rates [ ]", "formats [ \"S17_LE\" ]",
                              "periods [ 8 2 ]"}) {
        temp_dir other;
        // Registers the device library, named by a string-literal macro joined to the literals
        // around it, as the clocked pcm type, and makes default use it with the mistaken setting.
        write_file(other / "alsa.conf",
                   "pcm_type.clocked { lib \"" TESSALY_CLOCKED_DEVICE "\" }\npcm.!default { type clocked " +
                       std::string(wrong) + " }\n");
        test_pcm pcm(other / "alsa.conf");
        EXPECT_EQ(pcm.open_error(), -EINVAL) << wrong;
    }
}

TEST(ChannelMaps, EachModelReportsItsFixedMapsOrNone)
{
    struct row {
        const char* profile;
        unsigned channels;
        const char* map;  // "" for none
    };
    // The two six-channel orders differ between onboard and any, and i2s_dac offers no map.
    for (const row r : {row{"usb_dac", 2, "FL,FR"}, row{"onboard", 2, "FL,FR"}, row{"onboard", 6, "FL,FR,RL,RR,FC,LFE"},
                        row{"any", 1, "MONO"}, row{"any", 6, "FL,FR,FC,LFE,RL,RR"},
                        row{"any", 8, "FL,FR,FC,LFE,RL,RR,SL,SR"}, row{"i2s_dac", 2, ""}}) {
        clocked_options o;
        o.profile = r.profile;
        device_dir d(o);
        test_pcm pcm(d.config);
        stream_format f;
        f.channels = r.channels;
        f.format = SND_PCM_FORMAT_S32_LE;
        ASSERT_EQ(set_up(pcm, f), 0) << r.profile << " " << r.channels;
        snd_pcm_chmap_query_t** offered = snd_pcm_query_chmaps(pcm);
        snd_pcm_chmap_t* map = snd_pcm_get_chmap(pcm);
        // An empty string in the table means the device offers no map: the query and the current
        // map are both null.
        if (*r.map == '\0') {
            EXPECT_EQ(offered, nullptr);
            EXPECT_EQ(map, nullptr);
        } else {
            // The parsed map is allocated and freed below once it has been compared.
            snd_pcm_chmap_t* expected = snd_pcm_chmap_parse_string(r.map);
            ASSERT_NE(map, nullptr) << r.profile << " " << r.channels;
            ASSERT_EQ(map->channels, r.channels);
            EXPECT_EQ(std::memcmp(map->pos, expected->pos, r.channels * sizeof(unsigned)), 0) << r.profile << " " << r.map;
            bool listed = false;
            // The query result is a null-terminated array, and the loop also copes with a null
            // result. The current map must appear in it as a fixed map of the same channel count.
            for (snd_pcm_chmap_query_t** q = offered; q && *q; ++q)
                listed |= (*q)->type == SND_CHMAP_TYPE_FIXED && (*q)->map.channels == r.channels &&
                          std::memcmp((*q)->map.pos, expected->pos, r.channels * sizeof(unsigned)) == 0;
            EXPECT_TRUE(listed) << r.profile << " " << r.map;
            free(expected);
        }
        free(map);
        snd_pcm_free_chmaps(offered);
    }
}

class Unplug : public ::testing::TestWithParam<snd_pcm_access_t> {};

TEST_P(Unplug, AnUnpluggedDeviceFailsEveryCallWithNoSuchDevice)
{
    clocked_options o;
    // The device goes away 300 ms after it is first opened.
    o.unplug_ms = 300;
    device_dir d(o);
    // Unplugged 300 ms after it was first opened.
    const auto t0 = steady::now();
    test_pcm pcm(d.config);
    // How long the open took; it bounds where the device's 300 ms began.
    const double opened = seconds_since(t0);
    ASSERT_EQ(pcm.open_error(), 0);
    stream_format f;
    f.access = GetParam();
    ASSERT_EQ(set_up(pcm, f), 0);
    // A full second of data, far longer than the 300 ms, so the writer is still busy when the
    // device goes.
    const bytes_t data = counting_frames(f.rate, f.frame_bytes());
    const bool rw = f.access == SND_PCM_ACCESS_RW_INTERLEAVED;
    const double started = seconds_since(t0);
    // Either writer stops with -ENODEV as soon as the device disappears.
    EXPECT_EQ(rw ? write_rw(pcm, data, f.frame_bytes()) : write_mmap(pcm, data, f.frame_bytes()), -ENODEV);
    const double gone_after = seconds_since(t0);
    EXPECT_GE(gone_after, 0.3);
    EXPECT_LE(gone_after, 0.3 + 0.1);

    EXPECT_EQ(snd_pcm_state(pcm), SND_PCM_STATE_DISCONNECTED);
    snd_pcm_status_t* status = nullptr;
    snd_pcm_status_alloca(&status);
    ASSERT_EQ(snd_pcm_status(pcm, status), 0);
    EXPECT_EQ(snd_pcm_status_get_state(status), SND_PCM_STATE_DISCONNECTED);
    EXPECT_EQ(snd_pcm_prepare(pcm), -ENODEV);
    EXPECT_EQ(snd_pcm_start(pcm), -ENODEV);
    EXPECT_EQ(snd_pcm_wait(pcm, 100), -ENODEV);
    if (rw) {
        EXPECT_EQ(snd_pcm_writei(pcm, data.data(), 1), -ENODEV);
    } else {
        const snd_pcm_channel_area_t* areas = nullptr;
        snd_pcm_uframes_t offset = 0, frames = 1;
        const int begin = snd_pcm_mmap_begin(pcm, &areas, &offset, &frames);
        // The failure may come from mmap_begin itself or from the commit after it; either way it
        // must be -ENODEV.
        EXPECT_EQ(begin == 0 ? snd_pcm_mmap_commit(pcm, offset, frames) : begin, -ENODEV);
    }
    EXPECT_EQ(snd_pcm_drain(pcm), -ENODEV);
    // It stays gone: opening it again fails too.
    test_pcm again(d.config);
    // Once unplugged it stays gone: a fresh open also fails with -ENODEV.
    EXPECT_EQ(again.open_error(), -ENODEV);
    pcm.close();
    // What played from the start until it went stays recorded.
    const std::vector<bytes_t> rec = d.recordings();
    ASSERT_EQ(rec.size(), 1u);
    const double played = double(rec[0].size() / f.frame_bytes()) / f.rate;
    // Playback runs from no earlier than started until 300 ms after an open that finished by
    // opened. Example: with opened 0.005 and started 0.010, at most 0.296 s is played.
    EXPECT_LE(played, 0.3 + opened - started + 0.001);
    EXPECT_GE(played, 0.3 - started - 0.02);
    // The played part is a prefix of the data.
    EXPECT_TRUE(std::equal(rec[0].begin(), rec[0].end(), data.begin()));
}

INSTANTIATE_TEST_SUITE_P(Access, Unplug,
                         ::testing::Values(SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED));

TEST(Pause, APausedDeviceHoldsItsPointerAndResumesWhereItStood)
{
    device_dir d;
    test_pcm pcm(d.config);
    const stream_format f;
    ASSERT_EQ(set_up(pcm, f), 0);
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_hw_params_current(pcm, hw);
    // The test relies on the device advertising pause support in its installed parameters.
    ASSERT_TRUE(snd_pcm_hw_params_can_pause(hw));
    // One full buffer, so the stream is running and holds data for the whole pause.
    const bytes_t data = counting_frames(buffer_frames(pcm), f.frame_bytes());
    // Timed from before the write: the device starts at its start threshold,
    // inside the write, so some of the audio may be played before the write
    // returns.
    const auto t0 = steady::now();
    ASSERT_EQ(write_rw(pcm, data, f.frame_bytes()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(snd_pcm_pause(pcm, 1), 0);
    // Nothing is written while paused, so an unchanged avail shows that the pointer stood still.
    const snd_pcm_sframes_t paused_at = snd_pcm_avail(pcm);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(snd_pcm_avail(pcm), paused_at);
    EXPECT_EQ(snd_pcm_state(pcm), SND_PCM_STATE_PAUSED);
    ASSERT_EQ(snd_pcm_pause(pcm, 0), 0);
    ASSERT_EQ(snd_pcm_drain(pcm), 0);
    // 100 ms of audio and a pause of about 200 ms.
    EXPECT_GE(seconds_since(t0), 0.1 + 0.2);
    pcm.close();
    EXPECT_TRUE(read_device_underruns(d.dir.path()).empty());
    const std::vector<bytes_t> rec = d.recordings();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_TRUE(rec[0] == data);
}

TEST(Faults, AStalledDeviceHoldsItsPointerAndThenPlaysOnWithoutLoss)
{
    clocked_options o;
    // The device stalls 200 ms in, for 300 ms.
    o.stall_at_ms = 200;
    o.stall_ms = 300;
    device_dir d(o);
    test_pcm pcm(d.config);
    const stream_format f;
    ASSERT_EQ(set_up(pcm, f), 0);
    // 24000 frames, half a second, which the stall stretches to about 0.8 s of wall time.
    const bytes_t data = counting_frames(f.rate / 2, f.frame_bytes());
    const auto t0 = steady::now();
    ASSERT_EQ(write_rw(pcm, data, f.frame_bytes()), 0);
    ASSERT_EQ(snd_pcm_drain(pcm), 0);
    const double elapsed = seconds_since(t0);
    EXPECT_GE(elapsed, 0.8 * 0.99);
    EXPECT_LE(elapsed, 0.8 * 1.01 + 0.1);
    pcm.close();
    // The writer is not starved during the stall, because the stalled device consumes nothing;
    // nothing is lost and no underrun is logged.
    EXPECT_TRUE(read_device_underruns(d.dir.path()).empty());
    const std::vector<bytes_t> rec = d.recordings();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_TRUE(rec[0] == data);
}

class HeldWrite : public ::testing::TestWithParam<snd_pcm_access_t> {};

// A write held 200 ms, twice the buffer, from 50 ms into the stream: the
// device plays what it holds, runs dry meanwhile, and the held write fails
// as an underrun. What was written before it is recorded whole, and none of
// the held frames.
TEST_P(HeldWrite, AWriteHeldPastTheQueueFindsTheDeviceDryAndIsNeverPlayed)
{
    clocked_options o;
    o.hold_write_at_ms = 50;
    o.hold_write_ms = 200;
    device_dir d(o);
    test_pcm pcm(d.config);
    stream_format f;
    f.access = GetParam();
    ASSERT_EQ(set_up(pcm, f), 0);
    const bytes_t data = counting_frames(f.rate / 2, f.frame_bytes());
    // The observer keeps the frame count after the last transfer that finished before the held
    // one.
    size_t written = 0;
    const write_observer observe = [&](size_t done) { written = done; };
    const auto t0 = steady::now();
    const long err = f.access == SND_PCM_ACCESS_RW_INTERLEAVED ? write_rw(pcm, data, f.frame_bytes(), observe)
                                                               : write_mmap(pcm, data, f.frame_bytes(), nullptr, observe);
    EXPECT_EQ(err, -EPIPE);
    // The call returned only after the 200 ms hold that began 50 ms in.
    EXPECT_GE(seconds_since(t0), 0.05 + 0.2);
    EXPECT_EQ(snd_pcm_state(pcm), SND_PCM_STATE_XRUN);
    pcm.close();
    const std::vector<device_underrun> u = read_device_underruns(d.dir.path());
    ASSERT_EQ(u.size(), 1u);
    // The underrun is logged at exactly the frames written before the hold, so every one of them
    // was played.
    EXPECT_EQ(u[0].frame, written);
    const std::vector<bytes_t> rec = d.recordings();
    ASSERT_EQ(rec.size(), 1u);
    ASSERT_GT(written, 0u);
    // Only the written prefix is recorded; long() converts the byte count for iterator arithmetic.
    EXPECT_TRUE(rec[0] == bytes_t(data.begin(), data.begin() + long(written * f.frame_bytes())))
        << rec[0].size() / f.frame_bytes() << " frames recorded, " << written << " written";
}

INSTANTIATE_TEST_SUITE_P(Access, HeldWrite,
                         ::testing::Values(SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED));

class Aplay : public ::testing::TestWithParam<bool> {};

// aplay, an application the device was not written with, in read/write and
// in memory-mapped access. A 50 ms period and a 500 ms buffer, as aplay
// chooses for itself: aplay runs at normal priority, and while the test
// suite keeps both cores busy a 100 ms buffer can underrun for the load's
// sake, not the device's.
TEST_P(Aplay, PlaysAtRealPaceAndTheRecordingIsItsData)
{
    // True runs aplay with -M, its memory-mapped access.
    const bool mmap = GetParam();
    clocked_options o;
    o.profile = "onboard";
    device_dir d(o);
    // 44100 four-byte frames, one second of 16-bit stereo at 44.1 kHz, matching wave_file's
    // header.
    const bytes_t frames = counting_frames(44100, 4);
    write_file(d.dir / "a.wav", wave_file(frames, 44100));
#ifdef TESSALY_SANITIZER_RUNTIME
    // aplay's own leaks are not this test's business.
    const std::string preload = "LD_PRELOAD=" TESSALY_SANITIZER_RUNTIME " ASAN_OPTIONS=detect_leaks=0 ";
#else
    // Empty without a sanitizer, so the command starts directly with the environment assignments.
    const std::string preload;
#endif
    // ALSA_CONFIG_PATH loads the system configuration first and then the test's own, whose
    // pcm.!default points aplay's default device at this test's device. shell_quote protects the
    // paths.
    const std::string cmd = preload + "ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:" + shell_quote(d.config) +
                            " aplay -q -D default --period-time=50000 --buffer-time=500000 " +
                            (mmap ? "-M " : "") + shell_quote(d.dir / "a.wav");
    const auto t0 = steady::now();
    ASSERT_EQ(run_command(cmd), 0) << cmd;
    const double elapsed = seconds_since(t0);
    // One second of audio: never faster than the clock. Slower only
    // grossly: a device at half pace would take two seconds, while aplay's
    // start and end, under a sanitizer's run-time and beside other real-time
    // tests, have taken a quarter of a second more than the audio.
    EXPECT_GE(elapsed, 1.0 * 0.99);
    // An upper bound of 1.71 s admits start-up and shutdown delays, yet still rejects a device
    // running at half pace.
    EXPECT_LE(elapsed, 1.0 * 1.01 + 0.7);
    const std::vector<bytes_t> rec = d.recordings();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].size(), frames.size());
    EXPECT_TRUE(rec[0] == frames);
    EXPECT_TRUE(read_device_underruns(d.dir.path()).empty());
    const std::vector<device_setup> s = read_device_setups(d.dir.path());
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].access, mmap ? "MMAP_INTERLEAVED" : "RW_INTERLEAVED");
    // 2205 and 22050 frames are aplay's 50 ms period and 500 ms buffer at 44100 Hz.
    EXPECT_EQ(s[0].period_frames, 2205u);
    EXPECT_EQ(s[0].buffer_frames, 22050u);
}

// Bool runs the read/write case first and then the memory-mapped one.
INSTANTIATE_TEST_SUITE_P(ReadWriteAndMmap, Aplay, ::testing::Bool());
