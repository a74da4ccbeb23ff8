// The DSF reader: layouts, track counts, capacities and seeks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <memory>

#include "reader_helpers.hpp"
#include "sacd/disc_memory_medium.hpp"

namespace {

struct layout_case {
    int channels;
    int bits;
    uint32_t block;
    int64_t bytes_per_channel;  // not a multiple of the frame or the block: padded last group
};

class DsfReaderLayouts : public ::testing::TestWithParam<layout_case> {};

// The whole file comes back in the common layout, frame by frame, the last
// frame short, none of the padding, then false with frame_invalid.
TEST_P(DsfReaderLayouts, DeliversTheToneInterleavedMsbFirst) {
    const layout_case c = GetParam();
    const bytes_t dsd = sdm_tone(c.channels, 2822400, c.bytes_per_channel);
    dsf_options o;
    o.channels = c.channels;
    o.bits_per_sample = c.bits;
    o.block_size = c.block;
    opened_reader r(make_dsf_reader, make_dsf(dsd, o));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r->get_channels(), c.channels);
    EXPECT_EQ(r->get_samplerate(), 2822400);
    EXPECT_EQ(r->get_framerate(), 75);
    EXPECT_EQ(r->get_size(), int64_t(dsd.size()));
    EXPECT_DOUBLE_EQ(r->get_duration(), double(c.bytes_per_channel * 8) / 2822400);
    ASSERT_TRUE(r->select_track(0, 1, 0));
    const uint32_t frame = uint32_t(4704 * c.channels);
    std::vector<uint32_t> sizes;
    int last = 0;
    const bytes_t got = r.read_all(frame, &sizes, &last);
    EXPECT_EQ(got, dsd);
    EXPECT_EQ(last, frame_invalid);
    ASSERT_FALSE(sizes.empty());
    for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], frame);
    EXPECT_EQ(sizes.back() % c.channels, 0u);
    EXPECT_LT(sizes.back(), frame);
}

INSTANTIATE_TEST_SUITE_P(Table, DsfReaderLayouts,
                         ::testing::Values(layout_case{2, 1, 4096, 4704 * 3 + 100}, layout_case{2, 8, 4096, 4704 * 3 + 100},
                                           layout_case{1, 1, 4096, 5000}, layout_case{6, 1, 4096, 9000},
                                           layout_case{2, 1, 100, 4704 + 7}, layout_case{5, 8, 4096, 4097}));

TEST(DsfReader, TrackCountsByChannels) {
    struct row {
        int channels, all, two, multi;
        int loudspeaker;
    };
    for (const row& w : {row{2, 1, 1, 0, 0}, row{6, 1, 0, 1, 4}, row{1, 1, 0, 0, 5}, row{5, 1, 0, 1, 3}}) {
        SCOPED_TRACE(w.channels);
        dsf_options o;
        o.channels = w.channels;
        opened_reader r(make_dsf_reader, make_dsf(sdm_tone(w.channels, 2822400, 64), o));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r->get_track_count(0), w.all);
        EXPECT_EQ(r->get_track_count(1), w.two);
        EXPECT_EQ(r->get_track_count(2), w.multi);
        EXPECT_EQ(r->get_loudspeaker_config(), w.loudspeaker);
        EXPECT_FALSE(r->select_track(1, 1, 0));
        EXPECT_FALSE(r->is_dst());
    }
}

TEST(DsfReader, CapacityBelowOneBytePerChannelIsRefused) {
    opened_reader r(make_dsf_reader, make_dsf(sdm_tone(2, 2822400, 64)));
    ASSERT_TRUE(r.ok);
    uint8_t b[1];
    uint32_t size = 1;
    int type = 0;
    EXPECT_FALSE(r->read_frame(b, &size, &type));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(type, frame_invalid);
}

TEST(DsfReader, SeekLandsOnItsByteOfEveryChannel) {
    const int64_t per_channel = 4096 * 5 + 1000;
    const bytes_t dsd = sdm_tone(2, 2822400, per_channel);
    opened_reader r(make_dsf_reader, make_dsf(dsd));
    ASSERT_TRUE(r.ok);
    ASSERT_TRUE(r->select_track(0, 1, 0));
    // Inside a block group, on a group's first byte, at the start, near the
    // end.
    EXPECT_EQ(r->byte_frames(), per_channel);
    for (const int64_t byte : {int64_t(4096 * 2 + 2048), int64_t(4096 * 3), int64_t(1), int64_t(0),
                               per_channel - 3}) {
        SCOPED_TRACE(byte);
        ASSERT_TRUE(r->seek(byte));
        uint8_t b[4];
        uint32_t size = 4;
        int type = 0;
        ASSERT_TRUE(r->read_frame(b, &size, &type));
        EXPECT_EQ(std::memcmp(b, &dsd[size_t(byte) * 2], 4), 0);
    }
    ASSERT_TRUE(r->seek(-1));
    uint8_t b[4];
    uint32_t size = 4;
    int type = 0;
    ASSERT_TRUE(r->read_frame(b, &size, &type));
    EXPECT_EQ(std::memcmp(b, &dsd[0], 4), 0);
    // Beyond the end, however far: nothing more.
    for (const int64_t far : {per_channel, int64_t(352800) * 10, INT64_MAX}) {
        ASSERT_TRUE(r->seek(far));
        size = 4;
        EXPECT_FALSE(r->read_frame(b, &size, &type)) << far;
    }
}

TEST(DsfReader, DamagedHeadersFailToOpen) {
    const bytes_t dsd = sdm_tone(2, 2822400, 512);
    struct row {
        const char* name;
        dsf_options o;
    };
    std::vector<row> table;
    auto add = [&](const char* name, auto change) {
        dsf_options o;
        change(o);
        table.push_back({name, o});
    };
    add("dsd chunk 92", [](dsf_options& o) { o.dsd_chunk_size = 92; });
    add("format id 1", [](dsf_options& o) { o.format_id = 1; });
    add("bits 4", [](dsf_options& o) { o.bits_per_sample = 4; });
    add("fmt size past the file", [](dsf_options& o) { o.fmt_chunk_size = 1ull << 40; });
    add("sample count absurd", [](dsf_options& o) { o.sample_count = ~0ull; });
    for (const row& w : table) {
        SCOPED_TRACE(w.name);
        opened_reader r(make_dsf_reader, make_dsf(dsd, w.o));
        EXPECT_FALSE(r.ok);
    }
    {
        bytes_t file = make_dsf(dsd);
        file[28 + 24] = 7;  // channel count 7
        opened_reader r(make_dsf_reader, file);
        EXPECT_FALSE(r.ok);
    }
    for (uint32_t block : {0u, 0xFFFFFFF0u, 1u << 20}) {
        SCOPED_TRACE(block);
        bytes_t file = make_dsf(dsd);
        for (int i = 0; i < 4; ++i) file[28 + 44 + i] = uint8_t(block >> (8 * i));  // block size field
        opened_reader r(make_dsf_reader, file);
        EXPECT_FALSE(r.ok);
    }
    {
        bytes_t file = make_dsf(dsd);
        file[80] = 'D';  // "data" signature
        opened_reader r(make_dsf_reader, file);
        EXPECT_FALSE(r.ok);
    }
    {
        bytes_t file = make_dsf(dsd);
        opened_reader r(make_dsf_reader, bytes_t(file.begin(), file.begin() + 60));
        EXPECT_FALSE(r.ok);
    }
}

// What a header claims is held to the file before it sizes anything: a
// sample count of 2^59 in a file of kilobytes lasts what its data lasts; a
// block beyond sixteen times the standard 4096 bytes is refused rather than
// allocated (a block of half the file was taken before); a tag is read up
// to id3_tag_read_limit however large the file is (a sparse gigabyte costs
// nothing on disk but a gigabyte read into memory).
TEST(DsfReader, ClaimsAreHeldToTheFile) {
    const int64_t per_channel = 4096 * 3;
    const bytes_t dsd = sdm_tone(2, 2822400, per_channel);
    {
        dsf_options o;
        o.sample_count = 1ull << 59;
        disc_memory_medium_t medium(make_dsf(dsd, o));
        std::unique_ptr<sacd_reader_t> r(make_dsf_reader());
        ASSERT_TRUE(r->open(&medium, 2));
        EXPECT_LE(r->get_duration(), double(per_channel + 100) * 8 / 2822400);
        EXPECT_LE(r->get_size(), int64_t(medium.get_size()));
    }
    for (const uint32_t block : {4096u * 16, 4096u * 16 + 1}) {
        SCOPED_TRACE(block);
        dsf_options o;
        o.block_size = block;
        disc_memory_medium_t medium(make_dsf(dsd, o));
        std::unique_ptr<sacd_reader_t> r(make_dsf_reader());
        EXPECT_EQ(r->open(&medium, 2), block == 4096u * 16);
    }
    {
        dsf_options o;
        o.id3 = make_id3_simple(4, "Song", "Band", "Record", "2020");
        const int64_t gigabyte = int64_t(1) << 30;
        o.total_size = uint64_t(gigabyte);
        disc_memory_medium_t medium(make_dsf(dsd, o), gigabyte);
        std::unique_ptr<sacd_reader_t> r(make_dsf_reader());
        ASSERT_TRUE(r->open(&medium, 2));
        const int64_t before = medium.bytes_asked();
        track_info_t t{};
        r->get_track_info(0, &t);
        EXPECT_STREQ(t.title, "Song");
        EXPECT_LE(medium.bytes_asked() - before, id3_tag_read_limit);
    }
}

// A file cut inside its data plays what is there and ends early.
TEST(DsfReader, TruncatedDataEndsEarly) {
    const bytes_t dsd = sdm_tone(2, 2822400, 4096 * 4);
    bytes_t file = make_dsf(dsd);
    file.resize(92 + 4096 * 2 * 2 + 10);
    opened_reader r(make_dsf_reader, file);
    ASSERT_TRUE(r.ok);
    r->select_track(0, 1, 0);
    const bytes_t got = r.read_all(9408);
    ASSERT_EQ(got.size(), size_t(4096 * 2 * 2));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), dsd.begin()));
}

TEST(DsfReader, TagAtTheMetadataOffset) {
    const bytes_t dsd = sdm_tone(2, 2822400, 512);
    dsf_options o;
    o.id3 = make_id3_simple(4, "Song", "Band", "Record", "2020");
    opened_reader r(make_dsf_reader, make_dsf(dsd, o));
    ASSERT_TRUE(r.ok);
    r->select_track(0, 1, 0);
    const int64_t before = r->get_offset();
    track_info_t t{};
    r->get_track_info(0, &t);
    EXPECT_STREQ(t.title, "Song");
    EXPECT_STREQ(t.artist, "Band");
    EXPECT_STREQ(t.album, "Record");
    EXPECT_STREQ(t.date, "2020");
    EXPECT_EQ(r->get_offset(), before);
    EXPECT_EQ(r.read_all(9408), dsd);

    // No tag: the fields stay as they were.
    opened_reader plain(make_dsf_reader, make_dsf(dsd));
    track_info_t u{};
    std::strcpy(u.title, "mine");
    plain->get_track_info(0, &u);
    EXPECT_STREQ(u.title, "mine");

    // A total size short of the tag, or a metadata offset past the file: the
    // tag is read only as far as the file goes, or not at all.
    for (uint64_t bad_total : {uint64_t(0), uint64_t(1) << 40}) {
        dsf_options d = o;
        d.total_size = bad_total;
        opened_reader r2(make_dsf_reader, make_dsf(dsd, d));
        ASSERT_TRUE(r2.ok);
        track_info_t v{};
        r2->get_track_info(0, &v);
        EXPECT_STREQ(v.title, bad_total ? "Song" : "");
    }
    dsf_options far = o;
    far.metadata_offset = uint64_t(1) << 40;
    opened_reader r3(make_dsf_reader, make_dsf(dsd, far));
    track_info_t w{};
    std::strcpy(w.title, "mine");
    r3->get_track_info(0, &w);
    EXPECT_STREQ(w.title, "mine");
}

}  // namespace
