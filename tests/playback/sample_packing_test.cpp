// The sample packers bit for bit: every input layout to every PCM row,
// native DSD regrouped, and layouts no row of the table has yet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "playback/dop_packer.hpp"
#include "playback/sample_packing.hpp"

namespace {


// Copies an object's bytes in memory order, so the expected bytes follow the host's byte order of
// the value.
std::vector<uint8_t> as_bytes(const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return {b, b + n};
}

// Table rows for the three PCM widths shared by every test below.
const output_format_row& s32 = format_row(sample_format::s32_le);
const output_format_row& s24 = format_row(sample_format::s24_3le);
const output_format_row& s16 = format_row(sample_format::s16_le);

// Packs one sample into a zeroed four-byte buffer and keeps only the byte count pack_samples
// returns, so the result's size shows the row's width.
std::vector<uint8_t> pack_one(const output_format_row& row, sample_input in, const void* sample)
{
    uint8_t out[4] = {};
    const size_t n = pack_samples(row, in, static_cast<const uint8_t*>(sample), 1, out);
    return {out, out + n};
}

// One float input and its expected result at each width; the 24-bit value is its three bytes read
// as an integer.
struct float_case {
    float in;
    uint32_t s32;
    uint32_t s24;  // three bytes, low first
    int16_t s16;
};

}  // namespace

TEST(SamplePacking, FloatRowsAtEveryWidth)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Values are scaled by 2^23 (2^15 for 16 bits), truncated, clipped, and moved up 8 bits for
    // the 32-bit row: 1.0 gives 8388608, clipped to 0x7FFFFF, then 0x7FFFFF00. The last case at 24
    // bits gives -1.9 × 256 = -486.4, truncated to -486 = 0xFFFE1A; at 16 bits it gives -1.9,
    // truncated to -1.
    const float_case cases[] = {
        {1.0f, 0x7FFFFF00u, 0x7FFFFFu, 32767},
        {-1.0f, 0x80000000u, 0x800000u, -32768},
        {0.5f, 0x40000000u, 0x400000u, 16384},
        {0.0f, 0, 0, 0},
        {2.5f, 0x7FFFFF00u, 0x7FFFFFu, 32767},
        {-7.0f, 0x80000000u, 0x800000u, -32768},
        {inf, 0x7FFFFF00u, 0x7FFFFFu, 32767},
        {-inf, 0x80000000u, 0x800000u, -32768},
        {nan, 0, 0, 0},
        // Truncation toward zero, not rounding: 1.9 and -1.9 steps.
        {1.9f / 8388608.0f, 0x00000100u, 0x000001u, 0},
        {-1.9f / 8388608.0f, 0xFFFFFF00u, 0xFFFFFFu, 0},
        {-1.9f / 32768.0f, 0xFFFE1A00u, 0xFFFE1Au, -1},
    };
    for (const float_case& c : cases) {
        SCOPED_TRACE(c.in);
        uint32_t w;
        std::memcpy(&w, pack_one(s32, sample_input::f32, &c.in).data(), 4);
        EXPECT_EQ(w, c.s32);
        const std::vector<uint8_t> b24 = pack_one(s24, sample_input::f32, &c.in);
        ASSERT_EQ(b24.size(), 3u);
        // Rebuilds the 24-bit value from its three bytes, low byte first.
        EXPECT_EQ(uint32_t(b24[0] | b24[1] << 8 | b24[2] << 16), c.s24);
        int16_t s;
        std::memcpy(&s, pack_one(s16, sample_input::f32, &c.in).data(), 2);
        EXPECT_EQ(s, c.s16);
    }
}

TEST(SamplePacking, IntegerRowsAtEveryWidth)
{
    // The 24-bit row floors away the low byte, while the 16-bit row truncates toward zero. For
    // 0xFFFFFFFF (-1), that gives FF FF FF at 24 bits and 0 at 16 bits.
    struct word_case {
        uint32_t in;
        std::vector<uint8_t> s24;
        int16_t s16;
    } words[] = {
        {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF}, 0},       // -1: 24-bit keeps it, 16-bit divides to 0
        {0x05AABB00u, {0xBB, 0xAA, 0x05}, 0x05AA},  // a DoP word
        {0x80000000u, {0x00, 0x00, 0x80}, -32768},
        {0xFFFE0001u, {0x00, 0xFE, 0xFF}, -1},      // -131071 / 65536 = -1 (toward zero)
        {0x12345678u, {0x56, 0x34, 0x12}, 0x1234},
    };
    for (const word_case& c : words) {
        SCOPED_TRACE(c.in);
        // A 32-bit word goes out to the 32-bit row unchanged.
        EXPECT_EQ(pack_one(s32, sample_input::s32, &c.in), as_bytes(&c.in, 4));
        EXPECT_EQ(pack_one(s24, sample_input::s32, &c.in), c.s24);
        EXPECT_EQ(pack_one(s16, sample_input::s32, &c.in), as_bytes(&c.s16, 2));
    }
    // 16-bit input moves to the top of the container: 0x7FFF becomes 0x7FFF0000, or 0x7FFF00 in
    // three bytes (00 FF 7F).
    struct short_case {
        uint16_t in;
        uint32_t s32;
        std::vector<uint8_t> s24;
    } shorts[] = {
        {0x8000, 0x80000000u, {0x00, 0x00, 0x80}},
        {0x7FFF, 0x7FFF0000u, {0x00, 0xFF, 0x7F}},
        {0xFFFF, 0xFFFF0000u, {0x00, 0xFF, 0xFF}},
        {0x0001, 0x00010000u, {0x00, 0x01, 0x00}},
    };
    for (const short_case& c : shorts) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(pack_one(s32, sample_input::s16, &c.in), as_bytes(&c.s32, 4));
        EXPECT_EQ(pack_one(s24, sample_input::s16, &c.in), c.s24);
        EXPECT_EQ(pack_one(s16, sample_input::s16, &c.in), as_bytes(&c.in, 2));
    }
}

TEST(SamplePacking, ChunksConvertInPlaceWhenNotWidening)
{
    // A chunk of words narrowed in its own buffer equals the same chunk
    // narrowed into a separate one, sample by sample.
    std::vector<uint8_t> words(4 * 1000);
    // An arbitrary byte pattern, read either as integer words or as floats.
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = uint8_t(i * 37 + 11);
    for (sample_input in : {sample_input::s32, sample_input::f32}) {
        std::vector<uint8_t> separate24(3000), separate16(2000);
        pack_samples(s24, in, words.data(), 1000, separate24.data());
        pack_samples(s16, in, words.data(), 1000, separate16.data());
        std::vector<uint8_t> in_place = words;
        // The return is the bytes written: 1000 samples × 3.
        ASSERT_EQ(pack_samples(s24, in, in_place.data(), 1000, in_place.data()), 3000u);
        EXPECT_TRUE(std::equal(separate24.begin(), separate24.end(), in_place.begin()));
        in_place = words;
        ASSERT_EQ(pack_samples(s16, in, in_place.data(), 1000, in_place.data()), 2000u);
        EXPECT_TRUE(std::equal(separate16.begin(), separate16.end(), in_place.begin()));
        in_place = words;
        std::vector<uint8_t> separate32(4000);
        pack_samples(s32, in, words.data(), 1000, separate32.data());
        pack_samples(s32, in, in_place.data(), 1000, in_place.data());
        EXPECT_EQ(in_place, separate32);
    }
}

// Only -32 selects float input and only 16 selects 16-bit; 0 stands for any other kind.
TEST(SamplePacking, InputKindFromSampleKind)
{
    EXPECT_EQ(input_for_kind(-32), sample_input::f32);
    EXPECT_EQ(input_for_kind(16), sample_input::s16);
    EXPECT_EQ(input_for_kind(32), sample_input::s32);
    EXPECT_EQ(input_for_kind(0), sample_input::s32);  // anything else is 32-bit words
}

// The input is interleaved one byte per channel (L R L R ...), and each channel's four bytes are
// gathered into one word. Big-endian puts the earliest byte first; little-endian puts it last.
TEST(NativeDsd, StereoGroupsInBothWordOrders)
{
    const std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<uint8_t> be = in, le = in;
    regroup_native_dsd(format_row(sample_format::dsd_u32_be), be.data(), 2, 2, be.data());
    regroup_native_dsd(format_row(sample_format::dsd_u32_le), le.data(), 2, 2, le.data());
    EXPECT_EQ(be, (std::vector<uint8_t>{1, 3, 5, 7, 2, 4, 6, 8, 9, 11, 13, 15, 10, 12, 14, 16}));
    EXPECT_EQ(le, (std::vector<uint8_t>{7, 5, 3, 1, 8, 6, 4, 2, 15, 13, 11, 9, 16, 14, 12, 10}));
}

// Output byte k of channel j in group g comes from input byte g·group + k·channels + j.
// Little-endian rows store it at position 3 − k.
TEST(NativeDsd, AnyChannelCountMatchesTheIndexRule)
{
    for (int channels : {1, 3, 5, 6}) {
        for (bool big : {true, false}) {
            SCOPED_TRACE(channels * 10 + big);
            const size_t group = 4 * size_t(channels);
            // Three whole groups plus two stray bytes, which must be left as they are.
            std::vector<uint8_t> data(group * 3 + 2);  // a partial group at the end stays
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = uint8_t(i + 1);
            std::vector<uint8_t> out = data;
            regroup_native_dsd(format_row(big ? sample_format::dsd_u32_be : sample_format::dsd_u32_le), out.data(), 3,
                               channels, out.data());
            for (size_t g = 0; g < 3; ++g)
                for (int j = 0; j < channels; ++j)
                    for (int k = 0; k < 4; ++k) {
                        const size_t at = g * group + 4 * size_t(j) + size_t(big ? k : 3 - k);
                        EXPECT_EQ(out[at], data[g * group + size_t(k) * channels + size_t(j)]);
                    }
            EXPECT_EQ(out[group * 3], data[group * 3]);
            EXPECT_EQ(out[group * 3 + 1], data[group * 3 + 1]);
        }
    }
}

// A format is its row: containers, significant bits and byte orders the
// table does not hold yet pack by the same rules. S24_LE carries 24 bits in
// the low three bytes of four (sign-extended), S32_BE a whole word with its
// most significant byte first; DoP goes to the top of the significant bits;
// DSD in 16-bit and 8-bit containers keeps each channel's bytes together,
// the earliest at the top of the sample.
TEST(SamplePacking, RowsBeyondTheTable)
{
    using enum sample_family;
    using enum byte_order;
    // Hand-built rows: a four-byte container with 24 significant bits, little-endian, and a whole
    // big-endian word.
    const output_format_row s24_le{sample_format::s32_le, SND_PCM_FORMAT_S24_LE, "S24_LE", pcm, 4, 24, little};
    const output_format_row s32_be{sample_format::s32_le, SND_PCM_FORMAT_S32_BE, "S32_BE", pcm, 4, 32, big};
    const uint32_t word = 0x12345678u;
    const int16_t sample = -2;
    const float half = -0.5f;
    // 0x12345678 drops its low byte into the low three bytes with a zero sign byte. -2 shifted up
    // 8 bits is -512 = 0xFFFFFE00. -0.5 × 2^23 = -4194304 = 0xFFC00000.
    EXPECT_EQ(pack_one(s24_le, sample_input::s32, &word), (std::vector<uint8_t>{0x56, 0x34, 0x12, 0x00}));
    EXPECT_EQ(pack_one(s24_le, sample_input::s16, &sample), (std::vector<uint8_t>{0x00, 0xFE, 0xFF, 0xFF}));
    EXPECT_EQ(pack_one(s24_le, sample_input::f32, &half), (std::vector<uint8_t>{0x00, 0x00, 0xC0, 0xFF}));
    // Most significant byte first: -2 becomes 0xFFFE0000, and -0.5 becomes 0xC0000000.
    EXPECT_EQ(pack_one(s32_be, sample_input::s32, &word), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(pack_one(s32_be, sample_input::s16, &sample), (std::vector<uint8_t>{0xFF, 0xFE, 0x00, 0x00}));
    EXPECT_EQ(pack_one(s32_be, sample_input::f32, &half), (std::vector<uint8_t>{0xC0, 0x00, 0x00, 0x00}));

    // One DoP frame for two channels, each with an earlier and a later byte. In S24_LE the word is
    // marker, earlier byte, later byte within the 24 significant bits: 0x05AABB is written BB AA
    // 05 00.
    const uint8_t earlier[2] = {0xAA, 0x11}, later[2] = {0xBB, 0x22};
    uint8_t dop[8];
    dop_packer packer;
    packer.pack_frame(earlier, later, 2, s24_le, dop);
    EXPECT_EQ(std::vector<uint8_t>(dop, dop + 8), (std::vector<uint8_t>{0xBB, 0xAA, 0x05, 0x00, 0x22, 0x11, 0x05, 0x00}));
    // The same packer's second frame carries the other marker, 0xFA, so the marker state is held
    // in the packer between calls; here the 24-bit word sits at the top of a big-endian 32-bit
    // word.
    packer.pack_frame(earlier, later, 2, s32_be, dop);
    EXPECT_EQ(std::vector<uint8_t>(dop, dop + 8), (std::vector<uint8_t>{0xFA, 0xAA, 0xBB, 0x00, 0xFA, 0x11, 0x22, 0x00}));

    // DSD rows with two-byte and one-byte samples, each holding bytes of a single channel.
    const output_format_row u16_le{sample_format::dsd_u32_le, SND_PCM_FORMAT_DSD_U16_LE, "DSD_U16_LE", dsd, 2, 16, little};
    const output_format_row u16_be{sample_format::dsd_u32_be, SND_PCM_FORMAT_DSD_U16_BE, "DSD_U16_BE", dsd, 2, 16, big};
    const output_format_row u8{sample_format::dsd_u32_be, SND_PCM_FORMAT_DSD_U8, "DSD_U8", dsd, 1, 8, big};
    const std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6, 7, 8};  // L0 R0 L1 R1 ...
    std::vector<uint8_t> out = in;
    // Two frames become L0 L1 R0 R1 (1 3 2 4); the little-endian row reverses each pair (3 1 4 2).
    regroup_native_dsd(u16_be, out.data(), 2, 2, out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 3, 2, 4, 5, 7, 6, 8}));
    out = in;
    regroup_native_dsd(u16_le, out.data(), 2, 2, out.data());
    EXPECT_EQ(out, (std::vector<uint8_t>{3, 1, 4, 2, 7, 5, 8, 6}));
    out = in;
    // With one byte per sample there is nothing to gather, so the data stays interleaved as it
    // came.
    regroup_native_dsd(u8, out.data(), 4, 2, out.data());
    EXPECT_EQ(out, in);
}
