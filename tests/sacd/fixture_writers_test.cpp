// The fixture writers checked against ffmpeg's dsf and iff demuxers, so that
// the readers' tests rest on files an independent tool reads the same way.
#include <gtest/gtest.h>

#include "reader_helpers.hpp"

namespace {

// Runs ffprobe so that it prints only the value of the one format tag, without its key, and
// returns that text with trailing line ends stripped, so that it compares equal to a bare string.
std::string ffprobe_tag(const std::string& path, const std::string& key) {
    std::string out;
    run_command("ffprobe -v error -show_entries format_tags=" + key +
                    " -of default=noprint_wrappers=1:nokey=1 " + shell_quote(path),
                &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

struct dsf_case {
    int channels;
    int bits;
    uint32_t block;
    double seconds;
};

class DsfWriterAgainstFfmpeg : public ::testing::TestWithParam<dsf_case> {};

// The DSF writer's file, as packets from ffmpeg, must give back the interleaved tone, and ffprobe
// must read the ID3 tag's title and artist.
TEST_P(DsfWriterAgainstFfmpeg, BlocksHoldTheToneInStoredBitOrder) {
    const dsf_case c = GetParam();
    temp_dir dir;
    const bytes_t dsd = sdm_tone(c.channels, 2822400, dsd_bytes_per_channel(2822400, c.seconds));
    dsf_options o;
    o.channels = c.channels;
    o.bits_per_sample = c.bits;
    o.block_size = c.block;
    o.id3 = make_id3_simple(3, "Tone", "Writer", "Fixtures", "2024");
    write_file(dir / "a.dsf", make_dsf(dsd, o));

    const bytes_t raw = ffmpeg_packets(dir / "a.dsf", dir / "a.raw");
    // ffmpeg hands out the stored per-channel blocks; they are interleaved back for comparison,
    // and the last argument marks the 1-bit layout, whose bit order differs from the 8-bit one.
    EXPECT_EQ(interleave_dsf_packets(raw, c.channels, c.block, c.bits == 1), dsd);
    EXPECT_EQ(ffprobe_tag(dir / "a.dsf", "title"), "Tone");
    EXPECT_EQ(ffprobe_tag(dir / "a.dsf", "artist"), "Writer");
}

INSTANTIATE_TEST_SUITE_P(Layouts, DsfWriterAgainstFfmpeg,
                         ::testing::Values(dsf_case{2, 8, 4096, 0.1}, dsf_case{2, 1, 4096, 0.1},
                                           dsf_case{1, 1, 4096, 0.05}, dsf_case{6, 1, 4096, 0.03},
                                           dsf_case{2, 1, 512, 0.0301}));

TEST(DsdiffWriterAgainstFfmpeg, PlainSoundChunkIsTheInterleavedTone) {
    temp_dir dir;
    // Seven whole frames of 4704 bytes per channel plus 3 more, so the data ends partway into a
    // frame.
    const bytes_t dsd = sdm_tone(2, 2822400, 4704 * 7 + 3);
    dsdiff_options o;
    o.markers = {dsdiff_track_start(0.0, 2822400), dsdiff_track_start(0.05, 2822400)};
    o.id3_tags = {make_id3_simple(4, "One", "Writer", "Fixtures", "2023")};
    write_file(dir / "a.dff", make_dsdiff(dsd, o));
    const bytes_t raw = ffmpeg_packets(dir / "a.dff", dir / "a.raw");
    // The packets may run past the tone, so only its length is compared.
    ASSERT_GE(raw.size(), dsd.size());
    EXPECT_TRUE(std::equal(dsd.begin(), dsd.end(), raw.begin()));
}

TEST(DsdiffWriterAgainstFfmpeg, DstFramesComeBackAsPackets) {
    temp_dir dir;
    dsdiff_options o;
    // Three frames of different lengths and fill bytes, so that each packet's bytes and order are
    // recognisable.
    o.dst_frames = {bytes_t(101, 0x11), bytes_t(200, 0x22), bytes_t(77, 0x33)};
    o.dstc = true;
    o.dsti = true;
    write_file(dir / "a.dff", make_dsdiff({}, o));
    const bytes_t raw = ffmpeg_packets(dir / "a.dff", dir / "a.raw");
    bytes_t expected;
    for (const auto& f : o.dst_frames) expected.insert(expected.end(), f.begin(), f.end());
    EXPECT_EQ(raw, expected);
    const bytes_t file = read_file(dir / "a.dff");
    const auto offsets = dsdiff_dstf_offsets(file);
    ASSERT_EQ(offsets.size(), 3u);
    // Each recorded offset must land on a DSTF chunk id, one per frame.
    for (uint64_t off : offsets) EXPECT_EQ(std::string(file.begin() + off, file.begin() + off + 4), "DSTF");
}

TEST(Id3Builder, UnsynchronisationInsertsAfterFalseSyncs) {
    // A 0x00 follows each 0xFF that precedes 0xE0 or above, or 0x00, or that ends the data: FF E0
    // 01 FF 00 FF gains three zeros.
    EXPECT_EQ(id3_unsynchronise({0xFF, 0xE0, 0x01, 0xFF, 0x00, 0xFF}),
              (bytes_t{0xFF, 0x00, 0xE0, 0x01, 0xFF, 0x00, 0x00, 0xFF, 0x00}));
    EXPECT_EQ(id3_unsynchronise({0xFF, 0x12}), (bytes_t{0xFF, 0x12}));
}

TEST(Id3Builder, Utf16TextCarriesMarkAndSurrogates) {
    // Encoding 1 with the big-endian mark FE FF; the note's code point becomes the surrogate pair
    // D83C DFB5.
    EXPECT_EQ(id3_text("TIT2", "A\xF0\x9F\x8E\xB5", 1, true).body,
              (bytes_t{1, 0xFE, 0xFF, 0x00, 'A', 0xD8, 0x3C, 0xDF, 0xB5}));
    EXPECT_EQ(id3_text("TIT2", "A", 1, false).body, (bytes_t{1, 0xFF, 0xFE, 'A', 0x00}));
    EXPECT_EQ(id3_text("TIT2", "A", 2).body, (bytes_t{2, 0x00, 'A'}));
}

}  // namespace
