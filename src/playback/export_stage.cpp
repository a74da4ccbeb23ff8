#include "playback/export_stage.hpp"

#include <algorithm>
#include <cstring>

#include "playback/output_formats.hpp"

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
    size_t out = 0;
    switch (format_row(layout_.device_format).width) {
    case 32: out = pack_samples<32>(layout_.input, in, samples, dst); break;
    case 24: out = pack_samples<24>(layout_.input, in, samples, dst); break;
    default: out = pack_samples<16>(layout_.input, in, samples, dst); break;
    }
    return out / size_t(device_frame_bytes());
}

void export_stage::put_dsd_frame(const uint8_t* in, uint8_t* dst)
{
    const int channels = layout_.channels;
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
    if (layout_.kind == export_kind::native_dsd) {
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
