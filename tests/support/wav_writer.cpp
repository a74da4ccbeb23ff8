// WAVE files of any sample layout.
#include "support/wav_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/dsd_writers.hpp"

namespace {

// KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT: the format tag, then the fixed
// tail of the WAVE sub-format GUIDs.
void put_subformat(bytes_t& out, bool is_float)
{
    // The first four bytes of the sub-format GUID carry the format tag: 3 for float, 1 for PCM.
    put_le(out, is_float ? 3 : 1, 4);
    static const uint8_t tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    out.insert(out.end(), tail, tail + 12);
}

void put_sample(bytes_t& data, const wav_layout& l, double s)
{
    if (l.is_float) {
        const float f = float(s);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        put_le(data, u, 4);
        return;
    }
    // full is 2^(valid_bits-1). With 16 valid bits, 1.0 clamps to 32767 and -1.0 gives -32768.
    const double full = std::ldexp(1.0, l.valid_bits - 1);
    const auto q = int64_t(std::lround(std::clamp(s * full, -full, full - 1)));
    // The shift moves the valid bits to the top of the container. For example, 20 in 24 shifts by
    // 4.
    const uint64_t at_top = uint64_t(q) << (l.container_bits - l.valid_bits);
    // 8-bit WAVE samples are unsigned, offset by half the range.
    put_le(data, l.container_bits == 8 ? (at_top + 0x80) & 0xFF : at_top, l.container_bits / 8);
}

}  // namespace

bytes_t make_wav(const wav_layout& l, const std::vector<double>& samples)
{
    bytes_t data;
    for (double s : samples)
        put_sample(data, l, s);
    // Bytes per frame: for instance, 2 channels of 24 bits give 6 bytes, and so 264600 bytes/s at
    // 44100 Hz.
    const int block = l.channels * l.container_bits / 8;
    bytes_t fmt;
    put_le(fmt, l.extensible ? 0xFFFE : l.is_float ? 3 : 1, 2);
    put_le(fmt, uint64_t(l.channels), 2);
    put_le(fmt, uint64_t(l.rate), 4);
    put_le(fmt, uint64_t(l.rate) * uint64_t(block), 4);
    put_le(fmt, uint64_t(block), 2);
    put_le(fmt, uint64_t(l.container_bits), 2);
    if (l.extensible) {
        // 22 extension bytes: valid bits (2), mask (4) and the 16-byte sub-format.
        put_le(fmt, 22, 2);
        put_le(fmt, uint64_t(l.valid_bits), 2);
        put_le(fmt, l.channel_mask, 4);
        put_subformat(fmt, l.is_float);
    }
    bytes_t out;
    put_id(out, "RIFF");
    // The RIFF size counts from "WAVE" on: its 4 bytes, the two chunk headers of 8 bytes each, and
    // both chunk bodies.
    put_le(out, 4 + 8 + fmt.size() + 8 + data.size(), 4);
    put_id(out, "WAVE");
    put_id(out, "fmt ");
    put_le(out, fmt.size(), 4);
    out.insert(out.end(), fmt.begin(), fmt.end());
    put_id(out, "data");
    put_le(out, data.size(), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}
