// What the readers deliver, held against independent tools reading or
// rewriting the same files: ffmpeg's dsf and iff demuxers, and WavPack's
// import and export of DSF and DSDIFF.
#include <gtest/gtest.h>

#include "reader_helpers.hpp"
#include "support/reference_dst.hpp"

namespace {

bytes_t read_whole(sacd_reader_t* (*make)(), const std::string& path) {
    opened_reader r(make, read_file(path));
    EXPECT_TRUE(r.ok) << path;
    if (!r.ok) return {};
    r->select_track(0, r->get_track_count(1) ? 1 : 2, 0);
    return r.read_all(uint32_t(4704 * r->get_channels()));
}

TEST(ReaderOracles, DsfReaderMatchesFfmpeg) {
    for (int bits : {1, 8}) {
        for (int channels : {2, 5}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << channels << " channels");
            temp_dir dir;
            dsf_options o;
            o.bits_per_sample = bits;
            o.channels = channels;
            write_file(dir / "a.dsf", make_dsf(sdm_tone(channels, 2822400, 4096 * 3 + 777), o));
            const bytes_t ours = read_whole(make_dsf_reader, dir / "a.dsf");
            const bytes_t theirs =
                interleave_dsf_packets(ffmpeg_packets(dir / "a.dsf", dir / "a.raw"), channels, 4096, bits == 1);
            ASSERT_FALSE(ours.empty());
            EXPECT_EQ(ours, theirs);
        }
    }
}

TEST(ReaderOracles, DsdiffReaderMatchesFfmpeg) {
    temp_dir dir;
    write_file(dir / "a.dff", make_dsdiff(sdm_tone(2, 5644800, 9408 * 3 + 20)));
    const bytes_t ours = read_whole(make_dsdiff_reader, dir / "a.dff");
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours, ffmpeg_packets(dir / "a.dff", dir / "a.raw"));

    // DST: the coded frames, one per read_frame, are ffmpeg's packets.
    dsdiff_options o;
    for (int i = 0; i < 5; ++i) o.dst_frames.push_back(bytes_t(size_t(100 + 37 * i), uint8_t(i * 13 + 1)));
    o.dstc = true;
    write_file(dir / "d.dff", make_dsdiff({}, o));
    opened_reader r(make_dsdiff_reader, read_file(dir / "d.dff"));
    ASSERT_TRUE(r.ok);
    r->select_track(0, 1, 0);
    EXPECT_EQ(r.read_all(9408), ffmpeg_packets(dir / "d.dff", dir / "d.raw"));
}

// WavPack reads our DSF (or DSDIFF), stores it losslessly and writes it back
// in the other container; both readers must then see the same DSD, and land
// a seek on the frame of its time. The shapes reach what WavPack writes
// differently: six channels with their CHNL identifiers, DSD128, and a
// length that leaves the last DSF block group and DSDIFF frame partial.
TEST(ReaderOracles, WavpackRoundTripBetweenContainers) {
    struct shape {
        int channels, rate;
        int64_t bytes_per_channel;
    };
    for (const shape sh : {shape{2, 2822400, 4704 * 5 + 300}, shape{6, 5644800, 9408 * 3 + 777}}) {
        SCOPED_TRACE(testing::Message() << sh.channels << " channels at " << sh.rate);
        temp_dir dir;
        const bytes_t dsd = sdm_tone(sh.channels, sh.rate, sh.bytes_per_channel);
        dsf_options o;
        o.bits_per_sample = 1;
        o.channels = sh.channels;
        o.sample_rate = sh.rate;
        dsdiff_options d;
        d.channels = sh.channels;
        d.sample_rate = sh.rate;
        write_file(dir / "a.dsf", make_dsf(dsd, o));
        write_file(dir / "b.dff", make_dsdiff(dsd, d));
        const auto q = [&](const std::string& s) { return shell_quote(dir / s); };
        ASSERT_EQ(run_command("wavpack -q -y " + q("a.dsf") + " -o " + q("a.wv")), 0);
        ASSERT_EQ(run_command("wvunpack -q -y --dff " + q("a.wv") + " -o " + q("a.dff")), 0);
        ASSERT_EQ(run_command("wavpack -q -y " + q("b.dff") + " -o " + q("b.wv")), 0);
        ASSERT_EQ(run_command("wvunpack -q -y --dsf " + q("b.wv") + " -o " + q("b.dsf")), 0);
        EXPECT_EQ(read_whole(make_dsf_reader, dir / "a.dsf"), dsd);
        EXPECT_EQ(read_whole(make_dsdiff_reader, dir / "a.dff"), dsd);
        EXPECT_EQ(read_whole(make_dsdiff_reader, dir / "b.dff"), dsd);
        EXPECT_EQ(read_whole(make_dsf_reader, dir / "b.dsf"), dsd);

        // A seek lands on its byte of every channel, inside the third frame.
        const int64_t byte = 2 * sh.rate / 8 / 75 + 101;
        const size_t at = size_t(byte) * size_t(sh.channels);
        using maker = sacd_reader_t* (*)();
        for (const auto& [make, name] : {std::pair<maker, std::string>{make_dsdiff_reader, "a.dff"},
                                         std::pair<maker, std::string>{make_dsf_reader, "b.dsf"}}) {
            opened_reader r(make, read_file(dir / name));
            ASSERT_TRUE(r.ok) << name;
            r->select_track(0, r->get_track_count(1) ? 1 : 2, 0);
            ASSERT_TRUE(r->seek(byte)) << name;
            const bytes_t rest = r.read_all(uint32_t(sh.rate / 8 / 75 * sh.channels));
            ASSERT_EQ(rest.size(), dsd.size() - at) << name;
            EXPECT_TRUE(std::equal(rest.begin(), rest.end(), dsd.begin() + long(at))) << name;
        }
    }
}

// The reference encoder's DST file, which has no frame index (a seek walks
// the frame headers): every frame comes out as stored, as a DST frame, and
// a seek to the middle of a frame reads on from that frame.
TEST(ReaderOracles, ReferenceDstFileFramesAndSeeks) {
    const reference_dst* ref = load_reference_dst();
    if (!ref) GTEST_SKIP() << "the shared fixtures are not beside the project: " << reference_dst_dir();
    opened_reader r(make_dsdiff_reader, read_file(ref->coded_path));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r->is_dst());
    EXPECT_EQ(r->get_channels(), ref->channels);
    EXPECT_EQ(r->get_samplerate(), ref->sample_rate);
    r->select_track(0, r->get_track_count(1) ? 1 : 2, 0);
    const uint32_t capacity = uint32_t(ref->channels * ref->sample_rate / 8 / 75 + 1);
    std::vector<uint32_t> sizes;
    int last_type = 0;
    const bytes_t all = r.read_all(capacity, &sizes, &last_type);
    bytes_t stored;
    for (const bytes_t& f : ref->frames) stored.insert(stored.end(), f.begin(), f.end());
    EXPECT_EQ(sizes.size(), ref->frames.size());
    EXPECT_TRUE(all == stored);
    for (const size_t k : {size_t(30), size_t(3), ref->frames.size() - 1, size_t(0)}) {
        SCOPED_TRACE(k);
        // The middle of frame k.
        ASSERT_TRUE(r->seek(int64_t(2 * k + 1) * (ref->sample_rate / 8 / 75) / 2));
        bytes_t frame(capacity);
        uint32_t size = capacity;
        int type = 0;
        ASSERT_TRUE(r->read_frame(frame.data(), &size, &type));
        EXPECT_EQ(type, frame_dst);
        frame.resize(size);
        EXPECT_TRUE(frame == ref->frames[k]);
    }
}

}  // namespace
