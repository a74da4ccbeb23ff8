// The parallel DST decoder: order, bad frames, reset and close.
#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "dsd/dst_parallel_decoder.hpp"
#include "support/child_process.hpp"
#include "support/dst_encoder.hpp"

using namespace dst_test;

struct dst_parallel_decoder_probe {
    static int cancelled(const dst_parallel_decoder_t& d) { return d.cancelled_workers_; }
    static void set_stop_patience_ms(dst_parallel_decoder_t& d, int ms) { d.stop_patience_ms_ = ms; }
    static long decoded_by_caller(const dst_parallel_decoder_t& d) { return d.decoded_by_caller_; }
};

namespace {

constexpr int slots = 8;
constexpr int workers = 2;

// Drives the decoder as its user does: one input and one output buffer per
// slot, chosen by current_slot(), untouched until that slot's result is back.
class ring_user {
public:
    ring_user(dst_parallel_decoder_t& d, const stream_format& f)
        : d_(d), in_(slots), out_(slots, bytes(size_t(f.frame_bytes())))
    {
    }
    // The frame that came back, or an empty vector when none did.
    bytes submit(const bytes* frame)
    {
        const int s = d_.current_slot();
        uint8_t* out = out_[size_t(s)].data();
        unsigned out_bytes = 99;
        if (frame) {
            in_[size_t(s)] = *frame;
            EXPECT_EQ(d_.decode(in_[size_t(s)].data(), int(frame->size()), &out, &out_bytes), 0);
        } else {
            EXPECT_EQ(d_.decode(nullptr, 0, &out, &out_bytes), 0);
        }
        if (!out) {
            EXPECT_EQ(out_bytes, 0u);
            return {};
        }
        return bytes(out, out + out_bytes);
    }

private:
    dst_parallel_decoder_t& d_;
    std::vector<bytes> in_;
    std::vector<bytes> out_;
};

struct stream {
    stream_format format;
    bytes audio;
    std::vector<bytes> frames;
    const uint8_t* frame_audio(size_t k) const { return audio.data() + k * size_t(format.frame_bytes()); }
};

// Frames of one filter each, every third one stored plainly.
stream make_stream(const stream_format& f, int count)
{
    stream s{f, make_dsd(f, count, 31), {}};
    frame_desc desc;
    desc.filters = {{32, 1, {}, -1}};
    desc.ptables = {{16, 0, {}, -1}};
    for (int k = 0; k < count; ++k)
        s.frames.push_back(k % 3 == 2 ? plain_frame(f, s.frame_audio(size_t(k)))
                                      : encode_frame(desc, f, s.frame_audio(size_t(k))));
    return s;
}

// Submits a stream, drains it, and says which frames came back wrong:
// every frame must come back, in order, slot_count - 1 calls after it went in.
std::string round_trip(dst_parallel_decoder_t& d, const stream& s)
{
    ring_user user(d, s.format);
    std::string wrong;
    size_t next = 0;
    auto check = [&](const bytes& got) {
        if (next >= s.frames.size() || got.size() != size_t(s.format.frame_bytes()) ||
            !std::equal(got.begin(), got.end(), s.frame_audio(next)))
            wrong += " " + std::to_string(next);
        ++next;
    };
    for (size_t k = 0; k < s.frames.size(); ++k) {
        const bytes got = user.submit(&s.frames[k]);
        if (k < slots - 1 && !got.empty())
            wrong += " early" + std::to_string(k);
        else if (k >= slots - 1)
            check(got);
    }
    for (int k = 0; k < slots - 1; ++k)
        check(user.submit(nullptr));
    if (next != s.frames.size() || !user.submit(nullptr).empty())
        wrong += " count";
    return wrong;
}

// Any number of workers, down to one for the whole ring and up to one per
// frame in flight, hands the frames back in the order they went in.
TEST(DstParallelDecoder, ResultsInSubmissionOrderThenFlush)
{
    const stream stereo = make_stream({2, 64}, 20), five = make_stream({5, 128}, 20);
    struct run_case {
        const stream& s;
        int workers;
    };
    for (const run_case c : {run_case{stereo, 1}, run_case{stereo, slots - 1}, run_case{five, 2}}) {
        const stream& s = c.s;
        SCOPED_TRACE(std::to_string(s.format.channels) + " channels, " + std::to_string(c.workers) + " workers");
        auto d = std::make_unique<dst_parallel_decoder_t>(slots, c.workers);
        ASSERT_EQ(d->init(s.format.channels, 44100 * s.format.fs_factor, 75), 0);
        EXPECT_EQ(round_trip(*d, s), "");
        d->close();
        EXPECT_EQ(dst_parallel_decoder_probe::cancelled(*d), 0);
    }
}

// A caller whose workers never get a core (here they share its one core one
// real-time priority step below it) decodes the frames itself instead of
// waiting for them, and still hands them back in order.
TEST(DstParallelDecoder, TheCallerDecodesWhatNoWorkerHasTaken)
{
    const stream s = make_stream(stream_format{2, 64}, 12);
    const std::string report = run_in_child(
        [&s] {
            cpu_set_t allowed, one;
            CPU_ZERO(&one);
            if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
                return std::string("skip");
            for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&one) == 0; ++cpu)
                if (CPU_ISSET(cpu, &allowed))
                    CPU_SET(cpu, &one);
            if (::sched_getscheduler(0) != SCHED_FIFO || ::sched_setaffinity(0, sizeof one, &one) != 0)
                return std::string("skip");
            auto d = std::make_unique<dst_parallel_decoder_t>(slots, 3);
            if (d->init(2, 2822400, 75) != 0)
                return std::string("init failed");
            const std::string wrong = round_trip(*d, s);
            const long by_caller = dst_parallel_decoder_probe::decoded_by_caller(*d);
            d->close();
            return "wrong:" + wrong + "; by caller " + std::to_string(by_caller);
        },
        true);
    if (report == "skip")
        GTEST_SKIP() << "no real-time priority or affinity for the child";
    EXPECT_EQ(report, "wrong:; by caller 12");
}

TEST(DstParallelDecoder, BadFramesComeBackAsIdleBytesInTheirPlace)
{
    const stream_format f{2, 64};
    stream s = make_stream(f, 12);
    s.frames[4][0] = 0x01;                       // plain, with a stuffing bit set
    s.frames[5].resize(s.frames[5].size() / 2);  // cut short
    s.frames[9].push_back(0x01);                 // data left over after the arithmetic code
    auto d = std::make_unique<dst_parallel_decoder_t>(slots, workers);
    ASSERT_EQ(d->init(2, 2822400, 75), 0);
    ring_user user(*d, f);
    std::vector<bytes> results;
    for (const auto& frame : s.frames)
        if (auto got = user.submit(&frame); !got.empty())
            results.push_back(got);
    for (int k = 0; k < slots - 1; ++k)
        results.push_back(user.submit(nullptr));
    ASSERT_EQ(results.size(), s.frames.size());
    for (size_t k = 0; k < results.size(); ++k) {
        if (k == 4 || k == 5 || k == 9)
            EXPECT_EQ(results[k], bytes(size_t(f.frame_bytes()), 0xD2)) << k;
        else
            EXPECT_TRUE(std::equal(results[k].begin(), results[k].end(), s.frame_audio(k))) << k;
    }
}

// Closing idle workers costs their wake-ups, not a grace period each: well
// under one device buffer (100 ms), where a fixed 20 ms per worker took 160.
// Precise figures are in bench/dst_bench. The close runs in a real-time
// child (its workers one step below it), so that a machine busy with other
// work cannot stretch a wake-up towards the bound; the bound also holds
// under the sanitizers.
TEST(DstParallelDecoder, CloseRightAfterInitIsQuickAndNeedsNoCancellation)
{
    const std::string report = run_in_child(
        [] {
            auto d = std::make_unique<dst_parallel_decoder_t>(slots, workers);
            if (d->init(2, 2822400, 75) != 0)
                return std::string("init failed");
            const auto start = std::chrono::steady_clock::now();
            d->close();
            const auto took = std::chrono::steady_clock::now() - start;
            return std::to_string(dst_parallel_decoder_probe::cancelled(*d)) + " " +
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
        },
        true);
    int cancelled = -1;
    long ms = -1;
    ASSERT_EQ(std::sscanf(report.c_str(), "%d %ld", &cancelled, &ms), 2) << report;
    EXPECT_EQ(cancelled, 0);
    EXPECT_LT(ms, 100);
}

TEST(DstParallelDecoder, CloseWithFramesInFlight)
{
    const stream_format f{2, 64};
    const stream s = make_stream(f, 5);
    for (int round = 0; round < 3; ++round) {
        auto d = std::make_unique<dst_parallel_decoder_t>(slots, workers);
        ASSERT_EQ(d->init(2, 2822400, 75), 0);
        ring_user user(*d, f);
        for (const auto& frame : s.frames)
            EXPECT_TRUE(user.submit(&frame).empty());
        d->close();
    }
}

TEST(DstParallelDecoder, WorkersStillDecodingAtCloseAreCancelled)
{
#if defined(TESSALY_SANITIZE_ADDRESS)
    // AddressSanitizer's runtime cannot unwind a thread cancelled
    // asynchronously (its cancellation signal lands in instrumented code).
    GTEST_SKIP() << "asynchronous cancellation is not supported under AddressSanitizer";
#endif
    // Six channels of DSD256 take tens of milliseconds to decode when seven
    // share two cores.
    const stream_format f{6, 256};
    const bytes audio = make_dsd(f, 1, 2);
    frame_desc desc;
    desc.filters = {{128, -1, {}, -1}};
    desc.ptables = {{64, -1, {}, -1}};
    const bytes frame = encode_frame(desc, f, audio.data());
    auto d = std::make_unique<dst_parallel_decoder_t>(slots, workers);
    ASSERT_EQ(d->init(6, 44100 * 256, 75), 0);
    // No patience at all: the last resort is taken for every worker still busy.
    dst_parallel_decoder_probe::set_stop_patience_ms(*d, 0);
    ring_user user(*d, f);
    for (int k = 0; k < slots - 1; ++k)
        EXPECT_TRUE(user.submit(&frame).empty());
    // Let the workers pick their frames up before the abort flag is raised.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    d->close();
    // Whether a frame is still decoding at close depends on the machine's
    // speed and load; when every worker had finished, the cancellation path
    // was not reached and the test says so instead of passing.
    if (dst_parallel_decoder_probe::cancelled(*d) == 0)
        GTEST_SKIP() << "every worker had finished its frame";
}

// A stream shorter than the ring, or any length around it: the flush hands
// back every pending frame, oldest first, then nothing.
TEST(DstParallelDecoder, EveryFrameComesBackWhateverTheStreamLength)
{
    const stream_format f{2, 64};
    const stream s = make_stream(f, 9);
    for (size_t length = 1; length <= s.frames.size(); ++length) {
        SCOPED_TRACE(length);
        auto d = std::make_unique<dst_parallel_decoder_t>(slots, workers);
        ASSERT_EQ(d->init(f.channels, 2822400, 75), 0);
        ring_user user(*d, f);
        std::vector<bytes> results;
        for (size_t k = 0; k < length; ++k)
            if (auto got = user.submit(&s.frames[k]); !got.empty())
                results.push_back(got);
        for (bytes got = user.submit(nullptr); !got.empty(); got = user.submit(nullptr))
            results.push_back(got);
        ASSERT_EQ(results.size(), length);
        for (size_t k = 0; k < length; ++k)
            EXPECT_TRUE(std::equal(results[k].begin(), results[k].end(), s.frame_audio(k))) << "frame " << k;
        EXPECT_TRUE(user.submit(nullptr).empty()) << "a drained ring stays empty";
    }
}

// A kept decoder after reset: nothing of the old stream comes back, all of
// the new one does, in order, whether the old one left no frame, a few, or a
// full ring in flight, and whether or not its frames were still decoding.
TEST(DstParallelDecoder, ResetBetweenStreamsDropsTheOldAndLosesNothingOfTheNew)
{
    const stream_format f{2, 64};
    const stream old_stream = make_stream(f, 12);
    stream next = make_stream(f, 10);
    next.audio = make_dsd(f, 10, 77);
    frame_desc desc;
    desc.filters = {{48, 2, {}, -1}};
    desc.ptables = {{24, 1, {}, -1}};
    for (size_t k = 0; k < next.frames.size(); ++k)
        next.frames[k] = encode_frame(desc, f, next.frame_audio(k));
    auto d = std::make_unique<dst_parallel_decoder_t>(slots, workers);
    ASSERT_EQ(d->init(f.channels, 2822400, 75), 0);
    EXPECT_TRUE(d->matches(2, 2822400, 75));
    EXPECT_FALSE(d->matches(1, 2822400, 75));
    EXPECT_FALSE(d->matches(2, 2 * 2822400, 75));
    EXPECT_FALSE(d->matches(2, 2822400, 150));
    ring_user user(*d, f);
    for (const size_t old_frames : {size_t(0), size_t(3), size_t(7), size_t(12)}) {
        SCOPED_TRACE(old_frames);
        for (size_t k = 0; k < old_frames; ++k)
            user.submit(&old_stream.frames[k]);
        d->reset();
        EXPECT_EQ(d->current_slot(), 0);
        std::vector<bytes> results;
        for (const auto& frame : next.frames)
            if (auto got = user.submit(&frame); !got.empty())
                results.push_back(got);
        for (bytes got = user.submit(nullptr); !got.empty(); got = user.submit(nullptr))
            results.push_back(got);
        ASSERT_EQ(results.size(), next.frames.size());
        for (size_t k = 0; k < results.size(); ++k)
            EXPECT_TRUE(std::equal(results[k].begin(), results[k].end(), next.frame_audio(k))) << "frame " << k;
    }
    EXPECT_TRUE(d->matches(2, 2822400, 75));
    d->close();
    EXPECT_FALSE(d->matches(2, 2822400, 75));
    EXPECT_EQ(dst_parallel_decoder_probe::cancelled(*d), 0);
}

TEST(DstParallelDecoder, InitRejectsConfigurationsThatDoNotFitTheSlots)
{
    struct config {
        int channels, rate, frame_rate;
    };
    for (const config c : {config{0, 2822400, 75}, config{7, 2822400, 75}, config{2, 2822400, 74},
                           config{2, 2822400, 100}, config{2, 0, 75}, config{2, 44100 * 512, 75}}) {
        dst_parallel_decoder_t d(slots, workers);
        EXPECT_EQ(d.init(c.channels, c.rate, c.frame_rate), -1)
            << c.channels << " " << c.rate << " " << c.frame_rate;
        uint8_t buffer[4];
        uint8_t* out = buffer;
        unsigned out_bytes = 1;
        EXPECT_EQ(d.decode(nullptr, 0, &out, &out_bytes), 0);
        EXPECT_EQ(out_bytes, 0u);
        d.close();
    }
    dst_parallel_decoder_t d(slots, workers);
    EXPECT_EQ(d.init(6, 44100 * 256, 75), 0);
    EXPECT_EQ(d.init(6, 44100 * 256, 75), -1) << "already running";
}

}  // namespace
