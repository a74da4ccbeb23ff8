// The export stage's DSD packing: one unbroken stream per device set-up,
// whatever the chunking of the input, the pauses and the file joins.
#include <gtest/gtest.h>

#include <vector>

#include "playback/export_stage.hpp"

namespace {

using bytes = std::vector<uint8_t>;

export_layout dsd_layout(export_kind kind, int channels, sample_format format)
{
    export_layout l;
    l.kind = kind;
    l.input = sample_input::dsd;
    l.channels = channels;
    l.device_format = format;
    return l;
}

// Feeds `in` in chunks of the given sizes, in turn, and collects the frames.
bytes put_in_chunks(export_stage& e, const bytes& in, const std::vector<size_t>& chunks)
{
    bytes out;
    size_t at = 0;
    for (size_t k = 0; at < in.size(); ++k) {
        const size_t n = std::min(chunks[k % chunks.size()], in.size() - at);
        bytes frames(n * 4 + 64 * 4);
        const size_t made = e.put(in.data() + at, n, frames.data());
        out.insert(out.end(), frames.begin(), frames.begin() + long(made) * e.device_frame_bytes());
        at += n;
    }
    return out;
}

bytes dsd_bytes(size_t n, int seed)
{
    bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 37 + size_t(seed) * 101 + 1);
    return b;
}

// Each DoP sample of a 32-bit stream: the marker on top, the earlier byte,
// the later one, a zero byte.
struct dop_sample {
    uint8_t marker, earlier, later;
};

std::vector<dop_sample> dop_samples(const bytes& words)
{
    std::vector<dop_sample> out;
    for (size_t i = 0; i + 4 <= words.size(); i += 4) {
        EXPECT_EQ(words[i], 0);
        out.push_back({words[i + 3], words[i + 2], words[i + 1]});
    }
    return out;
}

}  // namespace

TEST(ExportStage, DopMarkersRunOnAcrossChunksPausesAndFilesUntilANewSetUp)
{
    for (int channels : {1, 2, 6}) {
        SCOPED_TRACE(channels);
        export_stage e;
        e.start(dsd_layout(export_kind::dop, channels, sample_format::s32_le));
        const bytes first = dsd_bytes(size_t(channels) * 101, 1);   // odd: one byte per channel left over
        const bytes second = dsd_bytes(size_t(channels) * 60, 2);
        bytes out = put_in_chunks(e, first, {1, 3, size_t(channels) * 7 + 1});
        EXPECT_EQ(e.held_bytes(), channels);
        bytes pause(size_t(channels) * 4 * 5);
        e.idle(pause.data(), 5);
        // (A pause comes between frames: the held byte waits for the next one.)
        out.insert(out.end(), pause.begin(), pause.end());
        e.follow(dsd_layout(export_kind::dop, channels, sample_format::s32_le));
        const bytes joined = put_in_chunks(e, second, {5});
        out.insert(out.end(), joined.begin(), joined.end());
        bytes last(size_t(channels) * 4);
        EXPECT_EQ(e.finish(last.data()), 1u);
        out.insert(out.end(), last.begin(), last.end());

        const std::vector<dop_sample> s = dop_samples(out);
        ASSERT_EQ(s.size() % size_t(channels), 0u);
        for (size_t f = 0; f < s.size() / size_t(channels); ++f)
            for (int c = 0; c < channels; ++c)
                ASSERT_EQ(s[f * channels + c].marker, f % 2 ? 0xFA : 0x05) << "frame " << f;
        // The payload: the first file's whole frames, five idle frames, then
        // the held byte completed by the second file, and the second file's
        // last byte padded with DSD silence.
        bytes payload, expected;
        for (const dop_sample& d : s) {
            payload.push_back(d.earlier);
            payload.push_back(d.later);
        }
        const size_t whole = size_t(channels) * 100;
        for (size_t f = 0; f < whole / size_t(channels) / 2; ++f)
            for (int c = 0; c < channels; ++c)
                expected.insert(expected.end(), {first[2 * f * channels + c], first[(2 * f + 1) * channels + c]});
        expected.insert(expected.end(), size_t(channels) * 10, 0x69);
        bytes rest(first.begin() + long(whole), first.end());
        rest.insert(rest.end(), second.begin(), second.end());
        rest.insert(rest.end(), size_t(channels), 0x69);
        for (size_t f = 0; f < rest.size() / size_t(channels) / 2; ++f)
            for (int c = 0; c < channels; ++c)
                expected.insert(expected.end(), {rest[2 * f * channels + c], rest[(2 * f + 1) * channels + c]});
        EXPECT_EQ(payload, expected);

        e.start(dsd_layout(export_kind::dop, channels, sample_format::s32_le));
        bytes again(size_t(channels) * 4);
        ASSERT_EQ(e.put(second.data(), size_t(channels) * 2, again.data()), 1u);
        EXPECT_EQ(again[3], 0x05) << "a new set-up starts the alternation again";
    }
}

TEST(ExportStage, DopInTwentyFourBitWords)
{
    export_stage e;
    e.start(dsd_layout(export_kind::dop, 2, sample_format::s24_3le));
    const bytes in{0xA1, 0xB1, 0xA2, 0xB2, 0xA3, 0xB3, 0xA4, 0xB4};
    bytes out(12);
    ASSERT_EQ(e.put(in.data(), in.size(), out.data()), 2u);
    EXPECT_EQ(out, (bytes{0xA2, 0xA1, 0x05, 0xB2, 0xB1, 0x05, 0xA4, 0xA3, 0xFA, 0xB4, 0xB3, 0xFA}));
}

TEST(ExportStage, NativeWordsAcrossChunksWithTheLastGroupPadded)
{
    for (bool big : {true, false}) {
        SCOPED_TRACE(big);
        export_stage e;
        e.start(dsd_layout(export_kind::native_dsd, 2,
                           big ? sample_format::dsd_u32_be : sample_format::dsd_u32_le));
        const bytes in = dsd_bytes(2 * 4 * 9 + 6, 3);
        bytes out = put_in_chunks(e, in, {3, 7, 1});
        EXPECT_EQ(e.held_bytes(), 6);
        bytes last(8);
        ASSERT_EQ(e.finish(last.data()), 1u);
        out.insert(out.end(), last.begin(), last.end());
        bytes padded = in;
        padded.insert(padded.end(), 2, 0x69);
        ASSERT_EQ(out.size(), padded.size());
        for (size_t g = 0; g < padded.size() / 8; ++g)
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(out[g * 8 + size_t(4 * c) + size_t(big ? k : 3 - k)], padded[g * 8 + size_t(2 * k + c)]);
        bytes pause(16);
        e.idle(pause.data(), 2);
        EXPECT_EQ(pause, bytes(16, 0x69));
        EXPECT_EQ(e.finish(last.data()), 0u) << "nothing held, nothing sent";
    }
}

// Frames kept as they were sent and sent again after a pause take the
// markers running by then, in every PCM word that carries DoP, with their
// DSD bytes as they were; the frames after them run on from there.
TEST(ExportStage, FramesSentAgainTakeTheRunningMarkers)
{
    for (const output_format_row& row : format_rows()) {
        if (!holds_dop(row))
            continue;
        SCOPED_TRACE(row.name);
        const bytes in = dsd_bytes(2 * 2 * 3, 5);  // three frames of two channels
        const size_t frame = 2 * size_t(row.bytes);
        export_stage sent;
        sent.start(dsd_layout(export_kind::dop, 2, row.format));
        bytes kept(3 * frame);
        ASSERT_EQ(sent.put(in.data(), in.size(), kept.data()), 3u);
        export_stage now = sent;
        now.start(dsd_layout(export_kind::dop, 2, row.format));
        bytes idle(frame);
        now.idle(idle.data(), 1);  // one frame of pause: the markers now run the other way
        export_stage fresh = now;
        bytes expected(3 * frame);
        ASSERT_EQ(fresh.put(in.data(), in.size(), expected.data()), 3u);
        now.restamp(kept.data(), 3);
        EXPECT_EQ(kept, expected);
        bytes next(frame), next_expected(frame);
        now.idle(next.data(), 1);
        fresh.idle(next_expected.data(), 1);
        EXPECT_EQ(next, next_expected);
    }
}
