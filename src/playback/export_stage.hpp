#pragma once
// The one export to the device: whatever a backend delivers (PCM in three
// layouts, or DSD bytes) becomes the device's sample frames here, by the
// device format's row of the format table and the stream's carrier, in the
// device's speaker order. For DSD it owns what spans calls and files: the DoP
// phase and a partial frame, so that a device set-up receives one unbroken
// DSD stream.
#include <cstddef>
#include <cstdint>

#include "core/channel_layout.hpp"
#include "core/sample_format.hpp"
#include "playback/dop_packer.hpp"
#include "playback/output_formats.hpp"
#include "playback/sample_packing.hpp"

enum class export_kind { pcm, dop, native_dsd };

// A permutation of the channels within each frame: device channel j carries
// input channel source_of[j] of the same frame. Whole samples move, so every
// value stays as it was. The identity packs exactly as if there were no
// order at all.
struct channel_order {
    static constexpr int capacity = channel_layout::capacity;

    bool identity = true;
    uint8_t source_of[capacity] = {};
};

struct export_layout {
    export_kind kind = export_kind::pcm;
    sample_input input = sample_input::s32;  // what the backend delivers
    int channels = 2;
    sample_format device_format = sample_format::s32_le;
    channel_order order;                     // how the input's channels meet the device's
};

// PCM `samples` (whole frames but for a cut last one, which keeps its
// order) converted to the layout's device format in its channel order at
// `dst`; returns the bytes stored. `dst` may be `in` when the device sample
// is no wider than the input sample. What Full Memory stores, and what the
// stage's put does with PCM.
size_t export_pcm(const export_layout& layout, const uint8_t* in, size_t samples, uint8_t* dst);

class export_stage {
public:
    // The largest DSD channel count; PCM has no such limit.
    static constexpr int max_dsd_channels = 32;

    // A new device set-up: the DoP phase starts again, nothing is held.
    void start(const export_layout& layout);
    // The next file on the open device (same device format and channels):
    // the phase and a held partial frame continue into it. A held frame of
    // another kind must have been finished first.
    void follow(const export_layout& layout);
    // The channel order of the device for the stream now starting (the
    // identity unless the device's speakers are in another order).
    void reorder(const channel_order& order) { layout_.order = order; }

    const export_layout& layout() const { return layout_; }
    // Input bytes that make one device frame, and the device frame's size.
    int input_frame_bytes() const;
    int device_frame_bytes() const;
    // Input bytes held back from an incomplete device frame.
    int held_bytes() const { return held_; }

    // Exports `bytes` of input into device frames at `dst` and returns the
    // frames written. PCM input comes in whole samples; DSD input in any
    // number of bytes, a remainder being held for the next call. For PCM,
    // `dst` may be `in` when the device sample is no wider than the input.
    size_t put(const uint8_t* in, size_t bytes, uint8_t* dst);
    // The held partial DSD frame completed with DSD silence (0x69): writes
    // one frame, or nothing when none is held.
    size_t finish(uint8_t* dst);
    // At a seek the held bytes belong to the old position.
    void drop_held() { held_ = 0; }
    // The last `frames` frames made were never heard (the device took them
    // back, or never took them): the DoP phase goes back to the first of them.
    void take_back(uint64_t frames) { dop_.take_back(frames); }
    // `frames` frames made before and kept as sent, about to be sent again:
    // DoP frames take the markers running now, so that the alternation
    // goes on unbroken; other frames are sent as they are.
    void restamp(uint8_t* frames, size_t count)
    {
        if (layout_.kind == export_kind::dop)
            dop_.restamp(int(count), layout_.channels, format_row(layout_.device_format), frames);
    }
    // `frames` frames of pause: PCM zeros, DoP idle frames under the
    // running markers, native DSD's idle pattern.
    void idle(uint8_t* dst, size_t frames);

private:
    size_t put_dsd(const uint8_t* in, size_t bytes, uint8_t* dst);
    // One device frame from a whole input frame of DSD bytes.
    void put_dsd_frame(const uint8_t* in, uint8_t* dst);

    export_layout layout_;
    dop_packer dop_;
    uint8_t held_bytes_[widest_sample_bytes * max_dsd_channels] = {};
    uint8_t routed_[widest_sample_bytes * max_dsd_channels] = {};  // one input frame in device order
    int held_ = 0;
};
