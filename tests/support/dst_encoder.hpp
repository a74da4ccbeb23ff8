#pragma once
// A DST encoder (ISO/IEC 14496-3 subpart 10) for tests. It favours reach over
// compression: every syntax element of the frame header can be chosen, and
// what is left open (coefficients, table entries, Rice parameters) is derived
// from the audio. Audio is plain DSD as in DSDIFF: channels x frame_len
// bytes per frame, interleaved byte by byte, earliest sample in the MSB.
#include <cstdint>
#include <vector>

namespace dst_test {

using bytes = std::vector<uint8_t>;

struct segmentation_desc {
    bool same_all = true;       // one segmentation for every channel
    int resolution = 1;         // bytes
    // Explicit segment lengths in units of resolution, per channel (only [0]
    // when same_all); each channel ends with an implicit final segment.
    std::vector<std::vector<int>> lengths;
};

struct mapping_desc {
    bool same_all = true;
    // Table number per channel and segment, final segment included (only [0]
    // when same_all). Empty: every segment uses table 0.
    std::vector<std::vector<int>> tables;
};

struct filter_desc {
    int order = 32;             // 1..128
    int method = -1;            // -1 stored plainly, 0..2 coded with that prediction
    std::vector<int> coef;      // empty: designed from the audio
    int rice_m = -1;            // -1: the cheapest
};

struct ptable_desc {
    int length = 32;            // 1..64
    int method = -1;
    std::vector<int> entry;     // empty: measured from the audio
    int rice_m = -1;
};

struct frame_desc {
    bool ptable_seg_same_as_filter = true;
    segmentation_desc filter_seg, ptable_seg;
    bool ptable_map_same_as_filter = true;
    mapping_desc filter_map, ptable_map;
    std::vector<int> half_prob;            // per channel; empty: all 0
    std::vector<filter_desc> filters;      // one per filter table number in use
    std::vector<ptable_desc> ptables;
};

struct stream_format {
    int channels = 2;
    int fs_factor = 64;                    // DSD rate / 44100
    int frame_len() const { return fs_factor * 588 / 8; }
    int frame_bytes() const { return channels * frame_len(); }
};

// Completes a description for one frame of audio: designs the missing filter
// coefficients (least squares on the +-1 signal), measures the missing
// probability entries, picks the Rice parameters.
frame_desc plan_frame(const frame_desc& wanted, const stream_format& format, const uint8_t* audio);

// Writes a DST-coded frame of a complete description; a description the
// syntax does not allow throws std::invalid_argument. (Bad frames are built
// from write_header's unchecked output.)
bytes write_frame(const frame_desc& desc, const stream_format& format, const uint8_t* audio);

// plan_frame then write_frame.
bytes encode_frame(const frame_desc& wanted, const stream_format& format, const uint8_t* audio);

// A frame stored plainly: one header byte 0x00, then the audio.
bytes plain_frame(const stream_format& format, const uint8_t* audio);

// Only the header bits of a description (no arithmetic data); returns the
// bit count. With check, what the syntax does not allow throws
// std::invalid_argument; without, every field is written as given, cut to
// its width, so that tests can build each kind of bad header.
int64_t write_header(const frame_desc& desc, const stream_format& format, bytes& out, bool check);

// Least-squares predictor of the given order over the +-1 signal of the
// channels' bits, quantised to DST coefficients (-256..255).
std::vector<int> design_filter(const stream_format& format, const uint8_t* audio, int frames,
                               int channel, int order);

// Test audio: a tone per channel through a second-order sigma-delta
// modulator, as DSD frames back to back; the seed picks the tone.
bytes make_dsd(const stream_format& format, int frames, int seed, double level = 0.5);

}  // namespace dst_test
