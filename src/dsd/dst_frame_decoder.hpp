#pragma once
// The decoder of one DST frame.
#include <cstdint>

// Decoder of one DST frame (Direct Stream Transfer, ISO/IEC 14496-3 subpart
// 10) into plain DSD: channels x frame_len bytes, interleaved byte by byte,
// earliest sample in the most significant bit. Every frame stands alone; all
// storage is part of the object, so decoding allocates nothing.
class dst_frame_decoder_t {
public:
    static constexpr int max_channels = 6;
    static constexpr int max_fs_factor = 256;
    static constexpr int max_frame_len = max_fs_factor * 588 / 8;  // bytes per channel
    static constexpr int max_bits_per_channel = max_frame_len * 8;
    static constexpr int max_tables = 2 * max_channels;  // filters or probability tables
    static constexpr int max_order = 128;
    static constexpr int max_ptable_len = 64;
    // Filter segments: up to 4 (+1 final); table segments up to 8 (+1 final).
    static constexpr int max_segments = 9;
    // The largest plain frame (one header byte and six channels of DSD256);
    // longer frames are cut to this.
    static constexpr int max_frame_bytes = 1 + max_channels * max_frame_len;

    // Leaves the per-frame tables untouched (value-initialising would zero
    // them all; they are built before every use).
    dst_frame_decoder_t() {}

    // 0, or -1 for a configuration the storage cannot hold (channels outside
    // 1..6, fs_factor outside 2..256).
    int init(int channels, int fs_factor);
    // frame_bits = frame bytes x 8. 0 for a good frame, -1 for a bad one
    // (out is then undefined). out receives channels() x frame_len() bytes.
    int decode(const uint8_t* frame, int frame_bits, uint8_t* out);
    int close();

    int channels() const { return channels_; }
    int frame_len() const { return frame_len_; }

    struct segmentation_t {
        int resolution;
        int count[max_channels];                   // segments, final one included
        int length[max_channels][max_segments];    // units of resolution; final one 0
    };
    struct mapping_t {
        int count;                                 // tables in use
        uint8_t table[max_channels][max_segments];
    };

private:
    class bit_reader;
    class arithmetic_decoder;
    bool read_segmentation(bit_reader& in, int max_segs, int min_bits, segmentation_t& seg);
    bool copy_segmentation(const segmentation_t& from, segmentation_t& to);
    bool read_mapping(bit_reader& in, const segmentation_t& seg, int max_count, mapping_t& map);
    bool read_filters(bit_reader& in);
    bool read_ptables(bit_reader& in);
    bool read_arithmetic_data(bit_reader& in, int frame_bits);
    void build_bit_map(const segmentation_t& seg, const mapping_t& map, uint8_t* bit_map);
    void build_filter_tables();
    bool decode_bits(uint8_t* out);
    struct history_t;
    template <int groups>
    void decode_all(int half_end, arithmetic_decoder& coder, history_t* history, uint8_t* out);
    template <bool half, int groups, int fixed_channels>
    void decode_range(int from, int to, arithmetic_decoder& coder, history_t* history, uint8_t* out);

    int channels_ = 0;
    int fs_factor_ = 0;
    int frame_len_ = 0;
    int bits_per_channel_ = 0;
    int max_filters_ = 0;
    int max_ptables_ = 0;

    segmentation_t filter_seg_{};
    segmentation_t ptable_seg_{};
    mapping_t filter_map_{};
    mapping_t ptable_map_{};
    int filter_order_[max_tables]{};
    int16_t filter_coef_[max_tables][max_order]{};
    int ptable_len_[max_tables]{};
    int ptable_[max_tables][max_ptable_len]{};
    bool half_prob_[max_channels]{};
    int half_bits_[max_channels]{};

    // The frame as received, and the arithmetic data realigned to a byte
    // boundary; both with zeroed padding for whole-word reads.
    static constexpr int padding = 16;
    uint8_t frame_[max_frame_bytes + padding]{};
    uint8_t ac_data_[max_frame_bytes + padding]{};
    int ac_bits_ = 0;
    int ac_written_bits_ = 0;  // up to and including the data's last 1 bit

    // Filter and table number per channel and bit position, two positions a byte.
    uint8_t filter_map_bits_[max_channels][max_bits_per_channel / 2]{};
    uint8_t ptable_map_bits_[max_channels][max_bits_per_channel / 2]{};
    // The prediction of the bit at position r (0..7) of a byte, split in
    // what the history before the byte gives and what the byte's own earlier
    // bits give (see decode_range):
    //   history_lut_[f][g][v][r] = sum over j < 8 of +-coef[8g + j + r], the
    //     sign from bit j of v (history byte g); all 8 positions in one vector.
    //   fresh_lut_[f][s] = sum over m < r of +-coef[m], the sign from bit m of
    //     s, where s holds the byte's first r bits under a leading 1 bit.
    // Built per frame for the filters in use; not cleared at construction,
    // so an idle decoder leaves those pages untouched.
    alignas(16) int16_t history_lut_[max_tables][16][256][8];
    int16_t fresh_lut_[max_tables][256];
};
