// The DSDIFF reader: frames, areas, DST, markers, tags and seeks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <memory>

#include "reader_helpers.hpp"
#include "sacd/disc_memory_medium.hpp"

namespace {

constexpr int rate64 = 2822400;

bytes_t frame_bytes(int seed, size_t n) {
    bytes_t f(n);
    for (size_t i = 0; i < n; ++i) f[i] = uint8_t(seed * 31 + i * 7);
    return f;
}

TEST(DsdiffReader, PlainStereoFramesUntilTheShortLastOne) {
    const bytes_t dsd = sdm_tone(2, rate64, 4704 * 4 + 50);
    opened_reader r(make_dsdiff_reader, make_dsdiff(dsd));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r->get_track_count(0), 1);
    EXPECT_EQ(r->get_track_count(1), 1);
    EXPECT_EQ(r->get_track_count(2), 0);
    EXPECT_EQ(r->get_framerate(), 75);
    EXPECT_EQ(r->get_channels(), 2);
    EXPECT_EQ(r->get_samplerate(), rate64);
    EXPECT_EQ(r->get_loudspeaker_config(), 0);
    EXPECT_FALSE(r->is_dst());
    EXPECT_EQ(r->get_size(), int64_t(dsd.size()));
    // The short last frame counts too: the duration is the sound's own.
    EXPECT_DOUBLE_EQ(r->get_track_duration(0), (4704.0 * 4 + 50) / (rate64 / 8));
    ASSERT_TRUE(r->select_track(0, 1, 0));
    std::vector<uint32_t> sizes;
    int last = 0;
    EXPECT_EQ(r.read_all(9408, &sizes, &last), dsd);
    EXPECT_EQ(sizes, (std::vector<uint32_t>{9408, 9408, 9408, 9408, 100}));
    EXPECT_EQ(last, frame_invalid);
}

TEST(DsdiffReader, ChannelsGiveAreasAndLoudspeakerCodes) {
    struct row {
        int channels, two, multi, code;
        std::optional<uint16_t> lsco;
    };
    for (const row& w : {row{1, 0, 0, 5, {}}, row{3, 0, 1, 6, {}}, row{5, 0, 1, 3, {}}, row{6, 0, 1, 4, {}},
                         row{6, 0, 1, 2, uint16_t(2)}}) {
        SCOPED_TRACE(w.channels);
        dsdiff_options o;
        o.channels = w.channels;
        o.loudspeaker = w.lsco;
        opened_reader r(make_dsdiff_reader, make_dsdiff(sdm_tone(w.channels, rate64, 4704), o));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r->get_track_count(0), 1);
        EXPECT_EQ(r->get_track_count(1), w.two);
        EXPECT_EQ(r->get_track_count(2), w.multi);
        EXPECT_EQ(r->get_loudspeaker_config(), w.code);
    }
}

TEST(DsdiffReader, DstFramesPaddingChecksumsAndIndex) {
    for (bool dstc : {false, true}) {
        for (bool dsti : {false, true}) {
            SCOPED_TRACE(testing::Message() << "dstc " << dstc << " dsti " << dsti);
            dsdiff_options o;
            o.dst_frames = {frame_bytes(1, 301), frame_bytes(2, 4000), frame_bytes(3, 17), frame_bytes(4, 1000)};
            o.dstc = dstc;
            o.dsti = dsti;
            opened_reader r(make_dsdiff_reader, make_dsdiff({}, o));
            ASSERT_TRUE(r.ok);
            EXPECT_TRUE(r->is_dst());
            EXPECT_DOUBLE_EQ(r->get_track_duration(0), 4.0 / 75);
            ASSERT_TRUE(r->select_track(0, 1, 0));
            for (const bytes_t& want : o.dst_frames) {
                bytes_t buf(9408);
                uint32_t size = 9408;
                int type = 0;
                ASSERT_TRUE(r->read_frame(buf.data(), &size, &type));
                EXPECT_EQ(type, frame_dst);
                EXPECT_EQ(bytes_t(buf.begin(), buf.begin() + size), want);
            }
            uint8_t b[16];
            uint32_t size = 16;
            int type = 0;
            EXPECT_FALSE(r->read_frame(b, &size, &type));
            EXPECT_EQ(type, frame_invalid);
        }
    }
}

// A frame larger than the capacity is scanned over: the next one that fits comes back.
TEST(DsdiffReader, DstFrameBeyondCapacityIsSkipped) {
    dsdiff_options o;
    o.dst_frames = {frame_bytes(1, 500), frame_bytes(2, 100)};
    opened_reader r(make_dsdiff_reader, make_dsdiff({}, o));
    ASSERT_TRUE(r.ok);
    r->select_track(0, 1, 0);
    std::vector<uint32_t> sizes;
    EXPECT_EQ(r.read_all(200, &sizes), o.dst_frames[1]);
}

// Data that is no frame (here a megabyte of zeros where a frame header
// should be) is passed over by a scan a buffer at a time, not a read and a
// seek back per byte (50 MiB of it held the console for minutes). A frame
// count beyond what the data can hold is held to it.
TEST(DsdiffReader, DamagedDstDataIsScannedABufferAtATime) {
    dsdiff_options o;
    o.dst_frames = {frame_bytes(1, 300), bytes_t(size_t(1) << 20, 0), frame_bytes(2, 200)};
    o.frame_count = 0xFFFFFFFF;
    bytes_t file = make_dsdiff({}, o);
    const uint64_t zeros_at = dsdiff_dstf_offsets(file)[1];
    std::fill(file.begin() + long(zeros_at), file.begin() + long(zeros_at) + 12, 0);
    disc_memory_medium_t medium(file);
    std::unique_ptr<sacd_reader_t> r(make_dsdiff_reader());
    ASSERT_TRUE(r->open(&medium, 2));
    EXPECT_LE(r->get_duration(), double(file.size()) / 12 / 75);
    ASSERT_TRUE(r->select_track(0, 1, 0));
    const int reads_before = medium.reads();
    std::vector<bytes_t> frames;
    bytes_t buf(9408);
    for (int i = 0; i < 10; ++i) {
        uint32_t size = uint32_t(buf.size());
        int type = 0;
        if (!r->read_frame(buf.data(), &size, &type)) break;
        EXPECT_EQ(type, frame_dst);
        frames.emplace_back(buf.begin(), buf.begin() + size);
    }
    EXPECT_EQ(frames, (std::vector<bytes_t>{o.dst_frames[0], o.dst_frames[2]}));
    EXPECT_LT(medium.reads() - reads_before, 200);
}

// A seek lands on the DST frame that holds its byte frame, with or without
// the optional index: writers read DSDIFF's index offset as the frame's body (as the
// tests' writer does) or as its chunk ID, and an index that points at no
// frame header is not trusted (the frame headers are walked instead).
TEST(DsdiffReader, SeekInDstFilesLandsOnTheFrame) {
    dsdiff_options o;
    for (int i = 0; i < 150; ++i) o.dst_frames.push_back(frame_bytes(i, 200 + (i % 5) * 33));
    const struct {
        const char* what;
        bool dsti;
        int64_t shift;
    } indexes[] = {{"no index", false, 0}, {"index at the bodies", true, 0},
                   {"index at the chunk IDs", true, -12}, {"index pointing into the frames", true, 40}};
    for (const auto& index : indexes) {
        SCOPED_TRACE(index.what);
        o.dsti = index.dsti;
        o.dsti_shift = index.shift;
        opened_reader r(make_dsdiff_reader, make_dsdiff({}, o));
        ASSERT_TRUE(r.ok);
        r->select_track(0, 1, 0);
        for (const int frame : {75, 3, 149}) {
            ASSERT_TRUE(r->seek((2 * frame + 1) * (rate64 / 8 / 75) / 2));  // the middle of the frame
            bytes_t buf(9408);
            uint32_t size = 9408;
            int type = 0;
            ASSERT_TRUE(r->read_frame(buf.data(), &size, &type));
            EXPECT_EQ(bytes_t(buf.begin(), buf.begin() + size), o.dst_frames[size_t(frame)]) << frame;
        }
    }
}

TEST(DsdiffReader, SeekPlainLandsOnItsByteOfEveryChannel) {
    const bytes_t dsd = sdm_tone(2, rate64, 4704 * 10);
    opened_reader r(make_dsdiff_reader, make_dsdiff(dsd));
    ASSERT_TRUE(r.ok);
    r->select_track(0, 1, 0);
    EXPECT_EQ(r->byte_frames(), 4704 * 10);
    for (const int64_t frame : {int64_t(17640), int64_t(0), int64_t(4339), int64_t(4704 * 10)}) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(r->seek(frame));
        EXPECT_EQ(r->get_offset(), frame * 2);
    }
}

// Far and negative targets land on the ends of the data, whatever the
// channel count.
TEST(DsdiffReader, SeekTargetsOutsideTheDataLandOnItsEnds) {
    for (int channels : {2, 6}) {
        SCOPED_TRACE(channels);
        const int64_t per_channel = 8;
        dsdiff_options o;
        o.channels = channels;
        opened_reader r(make_dsdiff_reader, make_dsdiff(bytes_t(size_t(per_channel * channels), 0x69), o));
        ASSERT_TRUE(r.ok);
        r->select_track(0, 1, 0);
        const struct {
            int64_t frame;
            int64_t offset;
        } cases[] = {{int64_t(352800) * 1000000000, per_channel * channels},
                     {INT64_MAX, per_channel * channels},
                     {INT64_MIN, 0},
                     {-1, 0}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.frame);
            ASSERT_TRUE(r->seek(c.frame));
            EXPECT_EQ(r->get_offset(), c.offset);
        }
    }
}

TEST(DsdiffReader, MarkersMakeTracksAndTagsFollowThem) {
    const bytes_t dsd = sdm_tone(2, rate64, 4704 * 30);  // 0.4 s
    dsdiff_options o;
    dsdiff_marker stop = dsdiff_track_start(0.35, rate64);
    stop.type = 1;  // ignored in mode 2
    o.markers = {dsdiff_track_start(0.0, rate64), dsdiff_track_start(0.1, rate64), stop,
                 dsdiff_track_start(0.25, rate64)};
    o.markers[0].text = "odd";  // odd MARK size, padded
    dsdiff_marker other = dsdiff_track_start(0.2, rate64);
    other.type = 3;
    o.markers.push_back(other);
    o.id3_tags = {make_id3_simple(3, "First", "A", "Album", "2000"), make_id3_simple(4, "Second", "B", "", "")};
    o.prop_id3 = make_id3_simple(3, "Prop", "", "", "");
    opened_reader r(make_dsdiff_reader, make_dsdiff(dsd, o));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r->get_track_count(1), 3);
    EXPECT_NEAR(r->get_track_duration(0), 0.1, 1e-9);
    EXPECT_NEAR(r->get_track_duration(1), 0.15, 1e-9);
    EXPECT_NEAR(r->get_track_duration(2), 0.4 - 0.25, 1e-9);
    EXPECT_EQ(r->get_track_duration(3), 0.0);
    const char* titles[] = {"First", "Second", "untouched"};
    for (unsigned k = 0; k < 3; ++k) {
        track_info_t t{};
        std::strcpy(t.title, "untouched");
        r->get_track_info(k, &t);
        EXPECT_STREQ(t.title, titles[k]);
    }
    // Track 1 starts at its marker exactly.
    ASSERT_TRUE(r->select_track(1, 1, 0));
    EXPECT_EQ(r->get_offset(), 0);
    uint8_t b[4];
    uint32_t size = 4;
    int type = 0;
    ASSERT_TRUE(r->read_frame(b, &size, &type));
    EXPECT_EQ(std::memcmp(b, &dsd[size_t(0.1 * (rate64 / 8)) * 2], 4), 0);

    // Without top-level tags the PROP tag belongs to track 0.
    o.id3_tags.clear();
    opened_reader p(make_dsdiff_reader, make_dsdiff(dsd, o));
    ASSERT_TRUE(p.ok);
    track_info_t t{};
    p->get_track_info(0, &t);
    EXPECT_STREQ(t.title, "Prop");
}

// Many markers and tags: every track gets its own tag, read from the file
// only when the track is described, one read each.
TEST(DsdiffReader, EachOfManyTracksReadsItsOwnTagOnce) {
    const int tracks = 2000;
    const bytes_t dsd = sdm_tone(2, rate64, 4704 * 2);
    dsdiff_options o;
    add_tagged_tracks(o, tracks, 4);
    disc_memory_medium_t medium(make_dsdiff(dsd, o));
    std::unique_ptr<sacd_reader_t> r(make_dsdiff_reader());
    ASSERT_TRUE(r->open(&medium, 2));
    ASSERT_EQ(r->get_track_count(1), tracks);
    const int reads_before = medium.reads();
    for (int k = 0; k < tracks; ++k) {
        track_info_t t{};
        r->get_track_info(unsigned(k), &t);
        ASSERT_EQ(std::string(t.title), "Track " + std::to_string(k));
    }
    EXPECT_LE(medium.reads() - reads_before, tracks);
}

TEST(DsdiffReader, TrackStopMarkerCountsOnlyOutsideMode2) {
    const bytes_t dsd = sdm_tone(2, rate64, 4704 * 30);
    dsdiff_options o;
    dsdiff_marker stop = dsdiff_track_start(0.2, rate64);
    stop.type = 1;
    o.markers = {dsdiff_track_start(0.0, rate64), stop};
    const bytes_t file = make_dsdiff(dsd, o);
    opened_reader r(make_dsdiff_reader, file);
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r->get_track_duration(0), 0.4, 1e-9);
    sacd_media_file_t m;
    ASSERT_TRUE(m.open((r.dir / "f.bin").c_str()));
    std::unique_ptr<sacd_reader_t> r0(make_dsdiff_reader());
    ASSERT_TRUE(r0->open(&m, 0));
    EXPECT_NEAR(r0->get_track_duration(0), 0.2, 1e-9);
}

TEST(DsdiffReader, DamagedFilesFailOrEndEarly) {
    const bytes_t dsd = sdm_tone(2, rate64, 4704 * 3);
    struct row {
        const char* name;
        bytes_t file;
        bool opens;
    };
    std::vector<row> table;
    {
        dsdiff_options o;
        o.dst_frames = {frame_bytes(1, 10)};
        o.frte_size = 8;
        table.push_back({"FRTE size 8", make_dsdiff({}, o), false});
    }
    {
        bytes_t f = make_dsdiff(dsd);
        f[0] = 'X';
        table.push_back({"no FRM8", f, false});
        bytes_t g = make_dsdiff(dsd);
        g[12] = 'X';
        table.push_back({"no DSD form type", g, false});
    }
    {
        dsdiff_options o;
        o.channels = 0;
        table.push_back({"no channels", make_dsdiff(dsd, o), false});
        o.channels = 2;
        o.sample_rate = 0;
        table.push_back({"no rate", make_dsdiff(dsd, o), false});
    }
    {
        // ID3 chunk claiming more than the file: held to the file, never
        // allocated as claimed; the sound plays.
        dsdiff_options o;
        o.id3_tags = {make_id3_simple(3, "T", "", "", "")};
        bytes_t f = make_dsdiff(dsd, o);
        const size_t id3_at = f.size() - o.id3_tags[0].size() - 12;
        ASSERT_EQ(std::memcmp(&f[id3_at], "ID3 ", 4), 0);
        f[id3_at + 4] = 0x7F;
        table.push_back({"ID3 size huge", f, true});
    }
    {
        // More channels than a player routes (DSD: six) are refused rather
        // than given frames and converter workers of their own.
        for (int channels : {7, 800, 65528}) {
            dsdiff_options o;
            o.channels = channels;
            table.push_back({"many channels", make_dsdiff(bytes_t(size_t(channels) * 8, 0x69), o), false});
        }
    }
    {
        // PROP sub-chunk sizes past the PROP: the walk stops, the sound still opens.
        bytes_t f = make_dsdiff(dsd);
        const size_t cmpr = 16 + 12 + 4 + 12 + 4 /*SND */ + 12 + 4 /*FS*/ + 12 + 10 /*CHNL*/;
        ASSERT_EQ(std::memcmp(&f[cmpr], "CMPR", 4), 0);
        f[cmpr + 5] = 0x7F;
        table.push_back({"CMPR size huge", f, true});
    }
    for (const row& w : table) {
        SCOPED_TRACE(w.name);
        opened_reader r(make_dsdiff_reader, w.file);
        EXPECT_EQ(r.ok, w.opens);
    }
    // Form and sound chunk cut short: what is there plays, then it ends.
    bytes_t cut = make_dsdiff(dsd);
    cut.resize(cut.size() - 9408 - 20);
    opened_reader r(make_dsdiff_reader, cut);
    ASSERT_TRUE(r.ok);
    r->select_track(0, 1, 0);
    const bytes_t got = r.read_all(9408);
    EXPECT_EQ(got.size(), 9408u * 2 - 20 + 0u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), dsd.begin()));
}

}  // namespace
