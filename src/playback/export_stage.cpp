#include "playback/export_stage.hpp"

#include <algorithm>
#include <cstring>

#include "playback/output_formats.hpp"

namespace {

// One input sample at `in` as the device takes it at `out`.
template <int Width, sample_input In>
inline void put_device_sample(const uint8_t* in, uint8_t* out)
{
    int32_t v = 0;
    if constexpr (In == sample_input::s16) {
        int16_t s;
        std::memcpy(&s, in, 2);
        v = Width == 32 ? s16_to_s32(s) : Width == 24 ? int32_t(s) * 256 : s;
    } else if constexpr (In == sample_input::s32) {
        int32_t w;
        std::memcpy(&w, in, 4);
        v = Width == 32 ? w : Width == 24 ? w >> 8 : s32_to_s16(w);  // 24: bytes 1..3 of the word
    } else {
        float f;
        std::memcpy(&f, in, 4);
        v = Width == 32 ? float_to_s32(f) : Width == 24 ? float_to_s24(f) : float_to_s16(f);
    }
    if constexpr (Width == 32) {
        std::memcpy(out, &v, 4);
    } else if constexpr (Width == 24) {
        out[0] = uint8_t(v);
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v >> 16);
    } else {
        const int16_t s = int16_t(v);
        std::memcpy(out, &s, 2);
    }
}

// Whole frames in the order's channel order, one pass. Each input frame is
// copied aside first, since its device frame may overwrite it in place.
template <int Width, sample_input In>
void pack_ordered_frames(const uint8_t* in, size_t frames, int channels, const uint8_t* source_of, uint8_t* dst)
{
    constexpr size_t in_bytes = size_t(input_sample_bytes(In));
    constexpr size_t out_bytes = size_t(Width / 8);
    const size_t in_frame = in_bytes * size_t(channels);
    const size_t out_frame = out_bytes * size_t(channels);
    uint8_t frame[4 * channel_order::capacity];
    for (size_t f = 0; f < frames; ++f) {
        std::memcpy(frame, in + f * in_frame, in_frame);
        uint8_t* out = dst + f * out_frame;
        for (int j = 0; j < channels; ++j)
            put_device_sample<Width, In>(frame + source_of[j] * in_bytes, out + size_t(j) * out_bytes);
    }
}

template <int Width>
void pack_ordered(sample_input in, const uint8_t* src, size_t frames, int channels, const uint8_t* source_of,
                  uint8_t* dst)
{
    switch (in) {
    case sample_input::s16: pack_ordered_frames<Width, sample_input::s16>(src, frames, channels, source_of, dst); break;
    case sample_input::s32: pack_ordered_frames<Width, sample_input::s32>(src, frames, channels, source_of, dst); break;
    case sample_input::f32: pack_ordered_frames<Width, sample_input::f32>(src, frames, channels, source_of, dst); break;
    case sample_input::dsd: break;  // never PCM
    }
}

template <int Width>
size_t pack_width(const export_layout& l, const uint8_t* in, size_t samples, uint8_t* dst)
{
    const int channels = l.channels;
    if (l.order.identity || channels <= 1 || channels > channel_order::capacity)
        return pack_samples<Width>(l.input, in, samples, dst);
    const size_t frames = samples / size_t(channels);
    pack_ordered<Width>(l.input, in, frames, channels, l.order.source_of, dst);
    // A cut last frame has no speakers to match: its samples keep their place.
    const size_t done = frames * size_t(channels);
    const size_t in_bytes = size_t(input_sample_bytes(l.input));
    const size_t out_bytes = size_t(Width / 8);
    pack_samples<Width>(l.input, in + done * in_bytes, samples - done, dst + done * out_bytes);
    return samples * out_bytes;
}

}  // namespace

size_t export_pcm(const export_layout& layout, const uint8_t* in, size_t samples, uint8_t* dst)
{
    switch (format_row(layout.device_format).width) {
    case 32: return pack_width<32>(layout, in, samples, dst);
    case 24: return pack_width<24>(layout, in, samples, dst);
    default: return pack_width<16>(layout, in, samples, dst);
    }
}

void export_stage::start(const export_layout& layout)
{
    layout_ = layout;
    dop_.restart();
    held_ = 0;
}

void export_stage::follow(const export_layout& layout)
{
    if (layout.kind != layout_.kind)
        held_ = 0;  // nothing to carry: the caller finished it
    layout_ = layout;
}

int export_stage::input_frame_bytes() const
{
    switch (layout_.kind) {
    case export_kind::dop: return 2 * layout_.channels;
    case export_kind::native_dsd: return 4 * layout_.channels;
    case export_kind::pcm: break;
    }
    return input_sample_bytes(layout_.input) * layout_.channels;
}

int export_stage::device_frame_bytes() const
{
    return format_row(layout_.device_format).bytes * layout_.channels;
}

size_t export_stage::put(const uint8_t* in, size_t bytes, uint8_t* dst)
{
    if (layout_.kind != export_kind::pcm)
        return put_dsd(in, bytes, dst);
    const size_t samples = bytes / size_t(input_sample_bytes(layout_.input));
    return export_pcm(layout_, in, samples, dst) / size_t(device_frame_bytes());
}

void export_stage::put_dsd_frame(const uint8_t* in, uint8_t* dst)
{
    const int channels = layout_.channels;
    if (!layout_.order.identity) {
        // The frame's bytes in device order: for DoP one earlier and one
        // later byte per channel, for native DSD four bytes per channel.
        const int rows = layout_.kind == export_kind::dop ? 2 : 4;
        for (int k = 0; k < rows; ++k)
            for (int j = 0; j < channels; ++j)
                routed_[k * channels + j] = in[k * channels + layout_.order.source_of[j]];
        in = routed_;
    }
    if (layout_.kind == export_kind::dop)
        dop_.pack_frame(in, in + channels, channels, format_row(layout_.device_format).bytes, dst);
    else
        regroup_native_dsd(in, 1, channels, layout_.device_format == sample_format::dsd_u32_be, dst);
}

size_t export_stage::put_dsd(const uint8_t* in, size_t bytes, uint8_t* dst)
{
    const size_t frame_in = size_t(input_frame_bytes());
    const size_t frame_out = size_t(device_frame_bytes());
    size_t frames = 0;
    if (held_ > 0) {
        const size_t take = std::min(bytes, frame_in - size_t(held_));
        std::memcpy(held_bytes_ + held_, in, take);
        held_ += int(take);
        in += take;
        bytes -= take;
        if (size_t(held_) < frame_in)
            return 0;
        put_dsd_frame(held_bytes_, dst);
        held_ = 0;
        ++frames;
    }
    const size_t whole = bytes / frame_in;
    if (layout_.kind == export_kind::native_dsd && layout_.order.identity) {
        regroup_native_dsd(in, whole, layout_.channels, layout_.device_format == sample_format::dsd_u32_be,
                           dst + frames * frame_out);
    } else {
        for (size_t f = 0; f < whole; ++f)
            put_dsd_frame(in + f * frame_in, dst + (frames + f) * frame_out);
    }
    frames += whole;
    const size_t rest = bytes - whole * frame_in;
    std::memcpy(held_bytes_, in + whole * frame_in, rest);
    held_ = int(rest);
    return frames;
}

size_t export_stage::finish(uint8_t* dst)
{
    if (held_ == 0 || layout_.kind == export_kind::pcm)
        return 0;
    std::memset(held_bytes_ + held_, dsd_idle_byte, size_t(input_frame_bytes() - held_));
    put_dsd_frame(held_bytes_, dst);
    held_ = 0;
    return 1;
}

void export_stage::idle(uint8_t* dst, size_t frames)
{
    if (layout_.kind == export_kind::dop) {
        dop_.idle(int(frames), layout_.channels, format_row(layout_.device_format).bytes, dst);
        return;
    }
    std::memset(dst, format_row(layout_.device_format).silence, frames * size_t(device_frame_bytes()));
}
