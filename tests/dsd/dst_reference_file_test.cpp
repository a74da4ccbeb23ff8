// Frames written by an encoder this project did not write (the ISO/IEC
// 14496-5 reference encoder) decode to exactly the DSD it was given. A rule
// that only the project's own test encoder satisfies shows up here: the
// reference encoder ends its arithmetic code earlier, so the decoder reads
// zeros past the written end of every frame.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "dsd/dst_frame_decoder.hpp"
#include "dsd/dst_parallel_decoder.hpp"
#include "dsd/worker_join.hpp"
#include "support/reference_dst.hpp"

namespace {

const reference_dst& fixture()
{
    const reference_dst* r = load_reference_dst();
    if (!r)
        throw std::runtime_error("no reference DST files in " + reference_dst_dir());
    return *r;
}

#define REQUIRE_REFERENCE_DST()                                                              \
    if (!load_reference_dst())                                                               \
    GTEST_SKIP() << "the shared fixtures are not beside the project: " << reference_dst_dir()

int fs_factor() { return fixture().sample_rate / 44100; }
size_t frame_bytes() { return size_t(fixture().channels) * size_t(fs_factor()) * 588 / 8; }

const uint8_t* input_frame(size_t k) { return fixture().dsd.data() + k * frame_bytes(); }

TEST(DstReferenceFile, EveryFrameDecodesToTheEncodersInput)
{
    REQUIRE_REFERENCE_DST();
    const reference_dst& r = fixture();
    ASSERT_EQ(r.dsd.size(), r.frames.size() * frame_bytes());
    auto decoder = std::make_unique<dst_frame_decoder_t>();
    ASSERT_EQ(decoder->init(r.channels, fs_factor()), 0);
    bytes_t out(frame_bytes());
    for (size_t k = 0; k < r.frames.size(); ++k) {
        ASSERT_EQ(decoder->decode(r.frames[k].data(), int(r.frames[k].size()) * 8, out.data()), 0) << "frame " << k;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), input_frame(k))) << "frame " << k;
    }
}

TEST(DstReferenceFile, TheParallelDecoderGivesEveryFrameInOrder)
{
    REQUIRE_REFERENCE_DST();
    const reference_dst& r = fixture();
    constexpr int slots = 8;
    auto d = std::make_unique<dst_parallel_decoder_t>(slots, usable_cores());
    ASSERT_EQ(d->init(r.channels, r.sample_rate, 75), 0);
    std::vector<bytes_t> out(slots, bytes_t(frame_bytes()));
    std::vector<bytes_t> results;
    // Submits a frame (null: flushes); false when nothing came back.
    auto submit = [&](const bytes_t* frame) {
        uint8_t* buffer = out[size_t(d->current_slot())].data();
        unsigned got = 0;
        EXPECT_EQ(d->decode(frame ? frame->data() : nullptr, frame ? int(frame->size()) : 0, &buffer, &got), 0);
        if (buffer)
            results.emplace_back(buffer, buffer + got);
        return buffer != nullptr;
    };
    for (const bytes_t& frame : r.frames)
        submit(&frame);
    while (submit(nullptr)) {
    }
    d->close();
    ASSERT_EQ(results.size(), r.frames.size());
    for (size_t k = 0; k < results.size(); ++k)
        EXPECT_TRUE(std::equal(results[k].begin(), results[k].end(), input_frame(k))) << "frame " << k;
}

// Damage the frame cannot hide: lost data make the decoder read far past
// the written end, and data no symbol took are left unread. Zeros appended
// change nothing (they are what the decoder reads past the end anyway).
TEST(DstReferenceFile, DamagedFramesAreBadAndZeroPaddingIsNot)
{
    REQUIRE_REFERENCE_DST();
    const reference_dst& r = fixture();
    auto decoder = std::make_unique<dst_frame_decoder_t>();
    ASSERT_EQ(decoder->init(r.channels, fs_factor()), 0);
    bytes_t out(frame_bytes());
    auto decode = [&](const bytes_t& frame) {
        return decoder->decode(frame.data(), int(frame.size()) * 8, out.data());
    };
    std::mt19937 rng(5);
    for (const size_t k : {size_t(0), size_t(17), r.frames.size() - 1}) {
        SCOPED_TRACE(k);
        const bytes_t& frame = r.frames[k];
        for (const size_t keep : {frame.size() / 4, frame.size() / 2, frame.size() - 64, frame.size() - 8}) {
            EXPECT_EQ(decode(bytes_t(frame.begin(), frame.begin() + long(keep))), -1) << "kept " << keep;
        }
        // Noise in place of the arithmetic data (the header, all but its
        // last bytes, is kept so that the frame reaches the decoding).
        bytes_t noisy = frame;
        for (size_t i = noisy.size() / 8; i < noisy.size(); ++i)
            noisy[i] = uint8_t(rng());
        EXPECT_EQ(decode(noisy), -1) << "noise";
        // A 1 bit beyond where the decoder stops (it reads up to 23 bits
        // past the end) is data no symbol took.
        bytes_t longer = frame;
        longer.insert(longer.end(), {0, 0, 0, 0x01});
        EXPECT_EQ(decode(longer), -1) << "data left over";
        longer.back() = 0;
        ASSERT_EQ(decode(longer), 0) << "zero padding";
        EXPECT_TRUE(std::equal(out.begin(), out.end(), input_frame(k)));
    }
}

}  // namespace
