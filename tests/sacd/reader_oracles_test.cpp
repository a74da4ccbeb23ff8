// What the readers deliver, held against independent tools reading or
// rewriting the same files: ffmpeg's dsf and iff demuxers, and WavPack's
// import and export of DSF and DSDIFF.
#include <gtest/gtest.h>

#include "reader_helpers.hpp"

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
// in the other container; both readers must then see the same DSD.
TEST(ReaderOracles, WavpackRoundTripBetweenContainers) {
    temp_dir dir;
    const bytes_t dsd = sdm_tone(2, 2822400, 4704 * 5 + 300);
    dsf_options o;
    o.bits_per_sample = 1;
    write_file(dir / "a.dsf", make_dsf(dsd, o));
    write_file(dir / "b.dff", make_dsdiff(dsd));
    const auto q = [&](const std::string& s) { return shell_quote(dir / s); };
    ASSERT_EQ(run_command("wavpack -q -y " + q("a.dsf") + " -o " + q("a.wv")), 0);
    ASSERT_EQ(run_command("wvunpack -q -y --dff " + q("a.wv") + " -o " + q("a.dff")), 0);
    ASSERT_EQ(run_command("wavpack -q -y " + q("b.dff") + " -o " + q("b.wv")), 0);
    ASSERT_EQ(run_command("wvunpack -q -y --dsf " + q("b.wv") + " -o " + q("b.dsf")), 0);
    EXPECT_EQ(read_whole(make_dsf_reader, dir / "a.dsf"), dsd);
    EXPECT_EQ(read_whole(make_dsdiff_reader, dir / "a.dff"), dsd);
    EXPECT_EQ(read_whole(make_dsdiff_reader, dir / "b.dff"), dsd);
    EXPECT_EQ(read_whole(make_dsf_reader, dir / "b.dsf"), dsd);
}

}  // namespace
