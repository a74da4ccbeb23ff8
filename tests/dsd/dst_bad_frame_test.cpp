// Damaged DST frames: each is refused, never read out of bounds.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "dsd/dst_frame_decoder.hpp"
#include "support/dst_encoder.hpp"

using namespace dst_test;

namespace {

// Two channels at 64 times 44.1 kHz; the decoder's init and every header and frame written below
// use this format, so a mismatch between them would be refused for the wrong reason.
const stream_format stereo{2, 64};

// Reads bit i of b with the most significant bit first, e.g. i = 10 reads byte 1 shifted right by
// 5. It does not check bounds, so callers keep i below b.size() * 8.
bool bit_at(const bytes& b, int64_t i)
{
    return (b[size_t(i >> 3)] >> (7 - (i & 7))) & 1;
}

// The header of `bad` followed by the arithmetic data of a valid frame.
bytes with_header(const frame_desc& bad, const frame_desc& valid, const bytes& valid_frame)
{
    bytes header, scratch;
    // The valid header is written only to learn its length in bits, which is where the valid
    // frame's arithmetic data begin.
    const int64_t valid_bits = write_header(valid, stereo, scratch, true);
    // pos starts at the end of the bad header, so the copied data follow it directly, at whatever
    // bit offset that header ends on.
    int64_t pos = write_header(bad, stereo, header, false);
    // Copies one bit at a time because the two headers can end at different offsets inside a byte,
    // so whole bytes cannot be moved.
    for (int64_t i = valid_bits; i < int64_t(valid_frame.size()) * 8; ++i, ++pos) {
        // Adds a zero byte as pos enters a new byte; only set bits are ORed in below, so zero bits
        // need no write.
        if ((pos >> 3) >= int64_t(header.size()))
            header.push_back(0);
        if (bit_at(valid_frame, i))
            header[size_t(pos >> 3)] |= uint8_t(0x80 >> (pos & 7));
    }
    return header;
}

class DstBadFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        // init returns 0 on success; ASSERT stops SetUp so no test runs with an uninitialised
        // decoder.
        ASSERT_EQ(decoder->init(stereo.channels, stereo.fs_factor), 0);
        audio = make_dsd(stereo, 1, 21);
        frame_desc wanted;
        // One shared segmentation with resolution 16 and a single length of 64, which gives each
        // channel two filter segments, as the two-entry rows of the map need.
        wanted.filter_seg = {true, 16, {{64}}};
        // Per-channel map: channel 0 uses filters 0 then 1, channel 1 uses 1 then 0, so both
        // filters are numbered in first-use order.
        wanted.filter_map = {false, {{0, 1}, {1, 0}}};
        // Filter 0 has order 32 and method 1, filter 1 has order 16 and method -1; the mutations
        // below index coef[5] and coef[31] of filter 0, so they need all 32 coefficients to be
        // filled in by plan_frame.
        wanted.filters = {{32, 1, {}, -1}, {16, -1, {}, -1}};
        // Table 0 has length 24, which is why the mutations can write entry[23].
        wanted.ptables = {{24, 2, {}, -1}, {12, -1, {}, -1}};
        // valid keeps the planned description; each mutation edits a copy of it, so every bad
        // header differs from the good one in a single respect.
        valid = plan_frame(wanted, stereo, audio.data());
        valid_frame = write_frame(valid, stereo, audio.data());
    }

    int decode(const bytes& frame) { return decode_bits(frame, int(frame.size()) * 8); }
    int decode_bits(const bytes& frame, int bits)
    {
        // Refilled with zeros before each decode, so a later comparison with audio cannot pass on
        // bytes left by an earlier good decode.
        out.assign(size_t(stereo.frame_bytes()), 0);
        return decoder->decode(frame.data(), bits, out.data());
    }
    // After any bad frame the decoder still decodes the next good one.
    void expect_recovers()
    {
        // ASSERT, not EXPECT: once the decoder stops recovering, every later check in the test
        // would only repeat the same failure.
        ASSERT_EQ(decode(valid_frame), 0);
        EXPECT_EQ(out, audio);
    }

    std::unique_ptr<dst_frame_decoder_t> decoder = std::make_unique<dst_frame_decoder_t>();
    bytes audio, valid_frame, out;
    frame_desc valid;
};

TEST_F(DstBadFrames, PlainFrameStuffingBits)
{
    bytes frame = plain_frame(stereo, audio.data());
    ASSERT_EQ(decode(frame), 0);
    // 0x40 keeps dst_coded at zero, so the frame stays plain with the unused bit set.
    frame[0] = 0x40;  // the bit after dst_coded is not used
    EXPECT_EQ(decode(frame), 0);
    EXPECT_EQ(out, audio);
    // Each value sets one or more of the six low stuffing bits, which a plain frame must leave at
    // zero; after each refusal, a good frame must still decode.
    for (uint8_t header : {0x01, 0x02, 0x20, 0x3F}) {
        frame[0] = header;
        EXPECT_EQ(decode(frame), -1) << int(header);
        expect_recovers();
    }
}

TEST_F(DstBadFrames, FramesCutShort)
{
    bytes plain = plain_frame(stereo, audio.data());
    // One byte short of a full plain frame is refused, not decoded with a missing byte.
    plain.pop_back();
    EXPECT_EQ(decode(plain), -1);
    // Zero bytes is an empty frame, one byte is a lone header byte, and 3 and 20 cut inside the
    // header or just after it.
    for (size_t keep : {size_t(0), size_t(1), size_t(3), size_t(20)}) {
        const bytes cut(valid_frame.begin(), valid_frame.begin() + long(keep));
        EXPECT_EQ(decode_bits(cut, int(keep) * 8), -1) << keep;
        expect_recovers();
    }
}

// Arithmetic data cut short: the decoder reads past the frame's end (zeros,
// which decode as the likeliest symbols, cheaply) and the frame is bad, never
// a frame of other bytes. The cuts run from just after the header to eight
// bytes before the end; a cut of the last few bytes can look like an
// encoder that ended its code early, which the reference encoder does.
TEST_F(DstBadFrames, ArithmeticDataCutShort)
{
    bytes header;
    // Header bits rounded up to whole bytes, e.g. 75 bits give 10 bytes, so every cut below keeps
    // the whole header.
    const int64_t header_bytes = (write_header(valid, stereo, header, true) + 7) / 8;
    const int64_t size = int64_t(valid_frame.size());
    // With more than 64 bytes of data, a quarter of it is over 16 bytes, so the six cuts rise
    // strictly and none of them repeats another.
    ASSERT_GT(size - header_bytes, 64);
    for (const int64_t keep : {header_bytes + 2, header_bytes + (size - header_bytes) / 4, (header_bytes + size) / 2,
                               size - (size - header_bytes) / 4, size - 16, size - 8}) {
        const bytes cut(valid_frame.begin(), valid_frame.begin() + long(keep));
        const int result = decode(cut);
        EXPECT_EQ(result, -1) << "kept " << keep << " of " << size << " bytes";
        // If a cut frame is wrongly accepted, the failure is already counted; this also records
        // whether the output at least matched.
        if (result == 0) {
            EXPECT_EQ(out, audio) << "a cut frame that decodes must give the frame's own bytes";
        }
        expect_recovers();
    }
}

TEST_F(DstBadFrames, ArithmeticDataChecks)
{
    ASSERT_EQ(decode(valid_frame), 0);
    bytes header;
    const int64_t header_bits = write_header(valid, stereo, header, true);
    bytes first_one = valid_frame;
    // Sets the first bit of the arithmetic data, which the decoder must refuse.
    first_one[size_t(header_bits >> 3)] |= uint8_t(0x80 >> (header_bits & 7));
    EXPECT_EQ(decode(first_one), -1);
    expect_recovers();

    // A byte more with a bit set leaves written data that no symbol took.
    bytes longer = valid_frame;
    // 0x10 has a bit set, so the extra byte cannot pass as zero padding.
    longer.push_back(0x10);
    EXPECT_EQ(decode(longer), -1);
    expect_recovers();

    // A frame beyond the decoder's copy: its arithmetic data reach past the cut.
    bytes huge = valid_frame;
    huge.resize(size_t(dst_frame_decoder_t::max_frame_bytes) + 100, 0);
    EXPECT_EQ(decode(huge), -1);
    expect_recovers();
}

// what labels a failure message; apply edits a copy of the valid description.
struct mutation {
    const char* what;
    std::function<void(frame_desc&)> apply;
};

TEST_F(DstBadFrames, EveryHeaderCheck)
{
    // Numbers come from the labels: 4577 is one past frame_len - 128 = 4576; at resolution 16 a
    // length of 7 gives 7 × 16 × 8 = 896 bits, one less than 8; and 287 units leave 37632 - 36736
    // = 896 bits of the frame.
    const std::vector<mutation> mutations = {
        {"resolution 0", [](frame_desc& d) { d.filter_seg.resolution = 0; }},
        {"resolution above frame_len - 128", [](frame_desc& d) { d.filter_seg.resolution = 4577; }},
        {"filter segment under 1024 bits", [](frame_desc& d) { d.filter_seg.lengths = {{7}}; }},
        {"filter segment leaving under 1024 bits", [](frame_desc& d) { d.filter_seg.lengths = {{287}}; }},
        {"five shared filter segments",
         [](frame_desc& d) { d.filter_seg = {true, 8, {{64, 64, 64, 64, 64}}}; }},
        {"four filter segments in one channel",
         [](frame_desc& d) { d.filter_seg = {false, 8, {{64, 64, 64, 64}, {}}}; }},
        {"nine shared table segments",
         [](frame_desc& d) {
             d.ptable_seg_same_as_filter = false;
             d.ptable_seg = {true, 4, {{10, 10, 10, 10, 10, 10, 10, 10, 10}}};
         }},
        {"eight table segments in one channel",
         [](frame_desc& d) {
             d.ptable_seg_same_as_filter = false;
             d.ptable_seg = {false, 4, {{10}, {10, 10, 10, 10, 10, 10, 10, 10}}};
         }},
        {"table segment under 32 bits",
         [](frame_desc& d) {
             d.ptable_seg_same_as_filter = false;
             d.ptable_seg = {true, 1, {{3}}};
         }},
        {"filter number skipping one", [](frame_desc& d) { d.filter_map = {false, {{0, 2}, {1, 0}}}; }},
        {"five filters for two channels",
         [](frame_desc& d) {
             // Two lengths make three segments per channel, and the map numbers five distinct
             // filters, 0 to 4, for two channels.
             d.filter_seg = {true, 16, {{64, 64}}};
             d.filter_map = {false, {{0, 1, 2}, {3, 4, 0}}};
         }},
        {"shared mapping over unequal segment counts",
         [](frame_desc& d) {
             // Channel 0 gets two segments and channel 1 gets one, so a single shared map row
             // cannot fit both.
             d.filter_seg = {false, 16, {{64}, {}}};
             d.filter_map = {true, {{0, 1}}};
         }},
        {"copied table mapping over other segments",
         [](frame_desc& d) {
             // Table segments differ from the filter segments while the table map is still copied
             // from the filter map.
             d.ptable_seg_same_as_filter = false;
             d.ptable_seg = {true, 4, {{10, 10}}};
         }},
        {"table number skipping one",
         [](frame_desc& d) {
             d.ptable_map_same_as_filter = false;
             d.ptable_map = {false, {{0, 2}, {1, 0}}};
         }},
        {"filter method 3", [](frame_desc& d) { d.filters[0].method = 3; }},
        {"filter prediction order not below the filter order",
         [](frame_desc& d) {
             d.filters[1].order = 3;
             d.filters[1].coef.resize(3);
             d.filters[1].method = 2;
         }},
        {"coded coefficient 256", [](frame_desc& d) { d.filters[0].coef[5] = 256; }},
        {"coded coefficient -257", [](frame_desc& d) { d.filters[0].coef[31] = -257; }},
        {"table method 3", [](frame_desc& d) { d.ptables[0].method = 3; }},
        {"table prediction order not below the table length",
         [](frame_desc& d) {
             d.ptables[1].length = 2;
             d.ptables[1].entry.resize(2);
             d.ptables[1].method = 1;
         }},
        {"coded entry 0", [](frame_desc& d) { d.ptables[0].entry[4] = 0; }},
        {"coded entry 129", [](frame_desc& d) { d.ptables[0].entry[23] = 129; }},
    };
    // Baseline: the splice of the valid header onto its own data decodes, so a -1 below can only
    // come from the changed header.
    ASSERT_EQ(decode(with_header(valid, valid, valid_frame)), 0);
    for (const auto& m : mutations) {
        frame_desc bad = valid;
        // bad is a fresh copy each time, so the mutations do not add up.
        m.apply(bad);
        EXPECT_EQ(decode(with_header(bad, valid, valid_frame)), -1) << m.what;
        expect_recovers();
    }
}

// The neighbours of the rejected values decode, so each rejection above is
// the check it names and not a side effect of the mutation.
TEST_F(DstBadFrames, BoundaryValuesAreAccepted)
{
    const std::vector<mutation> mutations = {
        {"resolution frame_len - 128", [](frame_desc& d) { d.filter_seg = {true, 4576, {{1}}}; }},
        {"filter segment of 1024 bits", [](frame_desc& d) { d.filter_seg.lengths = {{8}}; }},
        {"filter segment leaving 1024 bits", [](frame_desc& d) { d.filter_seg.lengths = {{286}}; }},
        {"three filter segments in one channel",
         [](frame_desc& d) {
             d.filter_seg = {false, 8, {{64, 64, 64}, {}}};
             // Four segments in channel 0 (three lengths plus the final one), so its map row has
             // four entries and channel 1 has one.
             d.filter_map = {false, {{0, 1, 0, 1}, {1}}};
         }},
        {"table segment of 32 bits",
         [](frame_desc& d) {
             d.ptable_seg_same_as_filter = false;
             // 4 × 1 × 8 = 32 bits, the smallest table segment that is accepted.
             d.ptable_seg = {true, 1, {{4}}};
         }},
        {"seven table segments in one channel",
         [](frame_desc& d) {
             d.ptable_seg_same_as_filter = false;
             d.ptable_seg = {false, 4, {{10}, {10, 10, 10, 10, 10, 10, 10}}};
             d.ptable_map_same_as_filter = false;
             d.ptable_map = {false, {{0, 1}, {1, 0, 1, 0, 1, 0, 1, 0}}};
         }},
        {"coded coefficients 255 and -256",
         [](frame_desc& d) {
             d.filters[0].coef[5] = 255;
             d.filters[0].coef[31] = -256;
         }},
        {"coded entries 1 and 128",
         [](frame_desc& d) {
             d.ptables[0].entry[4] = 1;
             d.ptables[0].entry[23] = 128;
         }},
    };
    for (const auto& m : mutations) {
        frame_desc d = valid;
        m.apply(d);
        // Each description is planned and encoded from scratch, not spliced, and must both decode
        // and give back the original audio.
        EXPECT_EQ(decode(write_frame(plan_frame(d, stereo, audio.data()), stereo, audio.data())), 0) << m.what;
        EXPECT_EQ(out, audio) << m.what;
    }
}

}  // namespace
