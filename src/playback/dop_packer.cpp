// The DoP packer: words made by the format row, markers kept per device.
#include "playback/dop_packer.hpp"

#include "playback/sample_packing.hpp"

namespace {

// The DoP word marker | earlier | later as a signed 24-bit value, moved to
// the top of the row's significant bits.
inline int32_t dop_value(const output_format_row& row, uint8_t marker, uint8_t earlier, uint8_t later)
{
    const int32_t word = int32_t(uint32_t(marker) << 24 | uint32_t(earlier) << 16 | uint32_t(later) << 8) >> 8;
    return int32_t(uint32_t(word) << (row.bits - 24));
}

}  // namespace

void dop_packer::pack_frame(const uint8_t* earlier, const uint8_t* later, int channels, const output_format_row& row,
                            uint8_t* out)
{
    for (int c = 0; c < channels; ++c)
        store_sample(row, dop_value(row, marker_, earlier[c], later[c]), out + size_t(c) * size_t(row.bytes));
    marker_ = marker_ == marker_first ? marker_second : marker_first;
}

void dop_packer::idle(int frames, int channels, const output_format_row& row, uint8_t* out)
{
    const size_t frame_bytes = size_t(channels) * size_t(row.bytes);
    for (int f = 0; f < frames; ++f) {
        const int32_t v = dop_value(row, marker_, dsd_idle_byte, dsd_idle_byte);
        for (int c = 0; c < channels; ++c)
            store_sample(row, v, out + size_t(f) * frame_bytes + size_t(c) * size_t(row.bytes));
        marker_ = marker_ == marker_first ? marker_second : marker_first;
    }
}

void dop_packer::restamp(int frames, int channels, const output_format_row& row, uint8_t* data)
{
    // The DSD bytes lie below the marker at the top of the significant
    // bits: the later byte at bit bits - 24, the earlier one at bits - 16.
    const auto byte_at = [&row](const uint8_t* sample, int bit) {
        const int k = bit / 8;
        return sample[row.order == byte_order::little ? k : row.bytes - 1 - k];
    };
    const size_t frame_bytes = size_t(channels) * size_t(row.bytes);
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            uint8_t* sample = data + size_t(f) * frame_bytes + size_t(c) * size_t(row.bytes);
            const uint8_t earlier = byte_at(sample, row.bits - 16);
            const uint8_t later = byte_at(sample, row.bits - 24);
            store_sample(row, dop_value(row, marker_, earlier, later), sample);
        }
        marker_ = marker_ == marker_first ? marker_second : marker_first;
    }
}
