// The one export of every stream to the device's frames.
#include "playback/export_stage.hpp"

#include <algorithm>
#include <cstring>

#include "playback/output_formats.hpp"

namespace {

// Whole frames in the device's channel order: each frame's samples are
// gathered in that order aside (its device frame may overwrite it in
// place), then packed as any samples are.
void pack_ordered_frames(const output_format_row& row, sample_input input, const uint8_t* in, size_t frames,
                         int channels, const uint8_t* source_of, uint8_t* dst)
{
    const size_t in_bytes = size_t(input_sample_bytes(input));
    const size_t in_frame = in_bytes * size_t(channels);
    const size_t out_frame = size_t(row.bytes) * size_t(channels);
    // One frame of input samples in device order; four bytes per sample covers the widest input,
    // and the check in export_pcm keeps channels within capacity.
    uint8_t frame[4 * channel_order::capacity];
    for (size_t f = 0; f < frames; ++f) {
        const uint8_t* source = in + f * in_frame;
        for (int j = 0; j < channels; ++j)
            std::memcpy(frame + size_t(j) * in_bytes, source + source_of[j] * in_bytes, in_bytes);
        pack_samples(row, input, frame, size_t(channels), dst + f * out_frame);
    }
}

}  // namespace

size_t export_pcm(const export_layout& l, const uint8_t* in, size_t samples, uint8_t* dst)
{
    const output_format_row& row = format_row(l.device_format);
    const int channels = l.channels;
    // The identity, mono and channel counts above capacity all pack in input order, with no
    // per-frame gathering.
    if (l.order.identity || channels <= 1 || channels > channel_order::capacity)
        return pack_samples(row, l.input, in, samples, dst);
    const size_t frames = samples / size_t(channels);
    pack_ordered_frames(row, l.input, in, frames, channels, l.order.source_of, dst);
    // A cut last frame has no speakers to match: its samples keep their place.
    const size_t done = frames * size_t(channels);
    const size_t in_bytes = size_t(input_sample_bytes(l.input));
    const size_t out_bytes = size_t(row.bytes);
    pack_samples(row, l.input, in + done * in_bytes, samples - done, dst + done * out_bytes);
    // The byte count covers every sample, the cut frame included.
    return samples * out_bytes;
}

void export_stage::start(const export_layout& layout)
{
    layout_ = layout;
    // Restarting the DoP phase and dropping held bytes means a fresh set-up never begins on a
    // stale marker or on another stream's partial frame.
    dop_.restart();
    held_ = 0;
}

void export_stage::follow(const export_layout& layout)
{
    // The held bytes carry over only when the kind stays the same, so a partial DoP frame
    // continues into the next DoP file.
    if (layout.kind != layout_.kind)
        held_ = 0;  // nothing to carry: the caller finished it
    layout_ = layout;
}

int export_stage::input_frame_bytes() const
{
    switch (layout_.kind) {
    // Each DoP device frame takes an earlier and a later DSD byte per channel: 4 input bytes for
    // stereo.
    case export_kind::dop: return 2 * layout_.channels;
    case export_kind::native_dsd: return format_row(layout_.device_format).bytes * layout_.channels;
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
    // The byte count is turned into device frames by dividing by the device frame size.
    return export_pcm(layout_, in, samples, dst) / size_t(device_frame_bytes());
}

void export_stage::put_dsd_frame(const uint8_t* in, uint8_t* dst)
{
    const int channels = layout_.channels;
    if (!layout_.order.identity) {
        // The frame's bytes in device order: for DoP one earlier and one
        // later byte per channel, for native DSD a device sample's bytes per
        // channel.
        const int rows = input_frame_bytes() / channels;
        // The input frame is laid out as rows of one byte per channel. For stereo DoP with
        // source_of {1, 0}, e0 e1 l0 l1 becomes e1 e0 l1 l0.
        for (int k = 0; k < rows; ++k)
            for (int j = 0; j < channels; ++j)
                routed_[k * channels + j] = in[k * channels + layout_.order.source_of[j]];
        in = routed_;
    }
    if (layout_.kind == export_kind::dop)
        dop_.pack_frame(in, in + channels, channels, format_row(layout_.device_format), dst);
    else
        regroup_native_dsd(format_row(layout_.device_format), in, 1, channels, dst);
}

size_t export_stage::put_dsd(const uint8_t* in, size_t bytes, uint8_t* dst)
{
    const size_t frame_in = size_t(input_frame_bytes());
    const size_t frame_out = size_t(device_frame_bytes());
    size_t frames = 0;
    if (held_ > 0) {
        // Only the bytes that complete the held frame are taken; if the input is still too short,
        // nothing is written and 0 is returned.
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
    // Unreordered native DSD is regrouped in one call; DoP and reordered frames go one frame at a
    // time so that each frame gets its routing and its marker.
    if (layout_.kind == export_kind::native_dsd && layout_.order.identity) {
        regroup_native_dsd(format_row(layout_.device_format), in, whole, layout_.channels, dst + frames * frame_out);
    } else {
        for (size_t f = 0; f < whole; ++f)
            put_dsd_frame(in + f * frame_in, dst + (frames + f) * frame_out);
    }
    frames += whole;
    const size_t rest = bytes - whole * frame_in;
    // Example: with 4-byte frames and 10 bytes in, 2 frames are written and 2 bytes are held.
    std::memcpy(held_bytes_, in + whole * frame_in, rest);
    held_ = int(rest);
    return frames;
}

size_t export_stage::finish(uint8_t* dst)
{
    if (held_ == 0 || layout_.kind == export_kind::pcm)
        return 0;
    // The missing bytes are padded with DSD idle bytes, so the frame is whole and sounds silent.
    std::memset(held_bytes_ + held_, dsd_idle_byte, size_t(input_frame_bytes() - held_));
    put_dsd_frame(held_bytes_, dst);
    held_ = 0;
    return 1;
}

void export_stage::idle(uint8_t* dst, size_t frames)
{
    if (layout_.kind == export_kind::dop) {
        dop_.idle(int(frames), layout_.channels, format_row(layout_.device_format), dst);
        return;
    }
    // PCM and native DSD fill every byte with the row's silence byte; only DoP needs its markers
    // to keep running.
    std::memset(dst, silence_byte(format_row(layout_.device_format)), frames * size_t(device_frame_bytes()));
}
