/*
 * Sends and fills pause silence: fill_silence sets a buffer to the format's silence byte, and
 * write_silence loops snd_pcm_writei over one of two constant 64 KiB areas built at compile time,
 * so sending silence never fills memory first.
 */
#include "playback/silence.hpp"

#include <array>
#include <cstring>

#include "playback/output_formats.hpp"

namespace {

constexpr size_t silence_area_size = 65536;

template <uint8_t Byte>
constexpr std::array<uint8_t, silence_area_size> make_area()
{
    std::array<uint8_t, silence_area_size> a{};
    for (uint8_t& b : a)
        b = Byte;
    return a;
}

constexpr std::array<uint8_t, silence_area_size> pcm_silence = make_area<0>();
constexpr std::array<uint8_t, silence_area_size> dsd_silence = make_area<dsd_idle_byte>();

}  // namespace

void fill_silence(uint8_t* dst, size_t bytes, sample_format format)
{
    std::memset(dst, format_row(format).silence, bytes);
}

snd_pcm_sframes_t write_silence(snd_pcm_t* pcm, snd_pcm_uframes_t frames, int frame_bytes, sample_format format)
{
    const uint8_t* area = format_row(format).silence != 0 ? dsd_silence.data() : pcm_silence.data();
    // Whole frames per piece: 65,536 bytes over 8-byte stereo frames is 8,192, so 20,000 frames go
    // out as 8,192, 8,192 and 3,616.
    const snd_pcm_uframes_t area_frames = silence_area_size / size_t(frame_bytes);
    snd_pcm_uframes_t done = 0;
    while (done < frames) {
        const snd_pcm_uframes_t n = std::min(area_frames, frames - done);
        const snd_pcm_sframes_t r = snd_pcm_writei(pcm, area, n);
        if (r < 0)
            return r;
        // A write that takes nothing ends the loop, and the frames sent so far come back as a
        // short count.
        if (r == 0)
            break;
        done += snd_pcm_uframes_t(r);
    }
    return snd_pcm_sframes_t(done);
}
