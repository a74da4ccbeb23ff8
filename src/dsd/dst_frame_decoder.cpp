// Decoding of one DST frame, header and arithmetic-coded residuals.
#include "dsd/dst_frame_decoder.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

// Parsing and decoding follow ISO/IEC 14496-3 subpart 10 (DST): the frame
// header (segmentation, mapping, filter coefficient sets, probability
// tables), then arithmetic-coded residuals of a 1-bit linear predictor.

namespace {

// Prediction coefficients for coded filter coefficients and table entries
// (ISO/IEC 14496-3 subpart 10, the three methods of each set).
constexpr int filter_pred[3][3] = {{-8, 0, 0}, {-16, 8, 0}, {-9, -5, 6}};
constexpr int ptable_pred[3][3] = {{-8, 0, 0}, {-16, 8, 0}, {-24, 24, -8}};

// Bit count: smallest k with 2^k > x.
int bit_count(int x)
{
    int k = 0;
    while (x > 0 && k < 31 && (1 << k) <= x)
        ++k;
    return k;
}

// 7-bit reversal; gives the probability of the discarded first symbol.
int reverse7(int v)
{
    int r = 0;
    for (int i = 0; i < 7; ++i)
        r |= ((v >> i) & 1) << (6 - i);
    return r;
}

// See arithmetic_decoder::finished_cleanly.
constexpr int max_read_past_end = 12 + 11;

inline uint64_t load_be64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return v;
}

}  // namespace

// Reads fields most significant bit first; any read past the end fails.
class dst_frame_decoder_t::bit_reader {
public:
    bit_reader(const uint8_t* data, int64_t size_bits) : data_(data), size_(size_bits) {}

    bool get(int n, uint32_t& value)
    {
        if (n < 0 || pos_ + n > size_)
            return false;
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++pos_)
            v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
        value = v;
        return true;
    }
    bool get_signed(int n, int& value)
    {
        uint32_t v;
        if (!get(n, v))
            return false;
        value = (v & (1u << (n - 1))) ? int(v) - (1 << n) : int(v);
        return true;
    }
    bool flag(bool& value)
    {
        uint32_t v;
        if (!get(1, v))
            return false;
        value = v != 0;
        return true;
    }
    // Sign-magnitude Rice code: zeros before a 1 give q, then m bits, then
    // a sign bit unless the magnitude is 0. Magnitudes beyond any legal
    // coefficient or entry fail at once (the range checks reject them anyway).
    bool rice(int m, int& value)
    {
        int q = 0;
        for (;;) {
            uint32_t bit;
            if (!get(1, bit))
                return false;
            if (bit)
                break;
            if (++q > 4096)
                return false;
        }
        uint32_t low;
        if (!get(m, low))
            return false;
        int v = (q << m) + int(low);
        if (v != 0) {
            uint32_t sign;
            if (!get(1, sign))
                return false;
            if (sign)
                v = -v;
        }
        value = v;
        return true;
    }
    int64_t position() const { return pos_; }
    int64_t size() const { return size_; }
    void skip(int64_t n) { pos_ += n; }

private:
    const uint8_t* data_;
    int64_t size_;
    int64_t pos_ = 0;
};

int dst_frame_decoder_t::init(int channels, int fs_factor)
{
    if (channels < 1 || channels > max_channels || fs_factor < 2 || fs_factor > max_fs_factor)
        return -1;
    channels_ = channels;
    fs_factor_ = fs_factor;
    frame_len_ = fs_factor * 588 / 8;
    bits_per_channel_ = frame_len_ * 8;
    max_filters_ = 2 * channels;
    max_ptables_ = 2 * channels;
    return 0;
}

int dst_frame_decoder_t::close()
{
    return 0;
}

bool dst_frame_decoder_t::read_segmentation(bit_reader& in, int max_segs, int min_bits,
                                            segmentation_t& seg)
{
    const int limit = frame_len_ - min_bits / 8;  // largest resolution, in bytes
    bool same = false;
    if (!in.flag(same))
        return false;
    bool have_resolution = false;
    seg.resolution = 1;

    // One segment length; checks that the segment and what remains of the
    // channel are both at least min_bits long.
    auto read_length = [&](int max_seg, int defined, int& length) {
        uint32_t v;
        if (!in.get(bit_count(max_seg / seg.resolution), v))
            return false;
        const int64_t bits = int64_t(seg.resolution) * 8 * v;
        if (bits < min_bits || bits > int64_t(frame_len_) * 8 - defined - min_bits)
            return false;
        length = int(v);
        return true;
    };
    auto read_resolution = [&]() {
        uint32_t v;
        if (!in.get(bit_count(limit), v) || v == 0 || int(v) > limit)
            return false;
        seg.resolution = int(v);
        have_resolution = true;
        return true;
    };

    const int channel_count = same ? 1 : channels_;
    for (int ch = 0; ch < channel_count; ++ch) {
        int max_seg = limit, defined = 0, n = 0;
        for (;;) {
            bool end_of_channel = false;
            if (!in.flag(end_of_channel))
                return false;
            if (end_of_channel)
                break;
            // Shared segmentation: up to max_segs explicit segments; per
            // channel, up to max_segs - 1.
            if (same && n >= max_segs)
                return false;
            if (!have_resolution && !read_resolution())
                return false;
            int length = 0;
            if (!read_length(max_seg, defined, length))
                return false;
            seg.length[ch][n++] = length;
            defined += seg.resolution * 8 * length;
            max_seg -= seg.resolution * length;
            if (!same && n >= max_segs)
                return false;
        }
        seg.length[ch][n] = 0;
        seg.count[ch] = n + 1;
    }
    for (int ch = 1; same && ch < channels_; ++ch) {
        seg.count[ch] = seg.count[0];
        std::copy_n(seg.length[0], seg.count[0], seg.length[ch]);
    }
    return true;
}

bool dst_frame_decoder_t::copy_segmentation(const segmentation_t& from, segmentation_t& to)
{
    to.resolution = from.resolution;
    for (int ch = 0; ch < channels_; ++ch) {
        if (from.count[ch] > 8)
            return false;
        to.count[ch] = from.count[ch];
        for (int s = 0; s < from.count[ch]; ++s) {
            const int length = from.length[ch][s];
            if (length != 0 && from.resolution * 8 * length < 32)
                return false;
            to.length[ch][s] = length;
        }
    }
    return true;
}

bool dst_frame_decoder_t::read_mapping(bit_reader& in, const segmentation_t& seg, int max_count,
                                       mapping_t& map)
{
    map.table[0][0] = 0;
    map.count = 1;
    bool same = false;
    if (!in.flag(same))
        return false;
    // A table number is an earlier one or the next new one.
    auto read_table = [&](uint8_t& table) {
        uint32_t t;
        if (!in.get(bit_count(map.count), t) || int(t) > map.count)
            return false;
        if (int(t) == map.count && ++map.count > max_count)
            return false;
        table = uint8_t(t);
        return true;
    };
    const int channel_count = same ? 1 : channels_;
    for (int ch = 0; ch < channel_count; ++ch)
        for (int s = (ch == 0 ? 1 : 0); s < seg.count[ch]; ++s)
            if (!read_table(map.table[ch][s]))
                return false;
    for (int ch = 1; same && ch < channels_; ++ch) {
        if (seg.count[ch] != seg.count[0])
            return false;
        std::copy_n(map.table[0], seg.count[0], map.table[ch]);
    }
    return map.count <= max_count;
}

bool dst_frame_decoder_t::read_filters(bit_reader& in)
{
    for (int f = 0; f < filter_map_.count; ++f) {
        uint32_t order, coded;
        if (!in.get(7, order) || !in.get(1, coded))
            return false;
        ++order;
        filter_order_[f] = int(order);
        int16_t* coef = filter_coef_[f];
        int first = 0;
        if (coded) {
            uint32_t method, m;
            if (!in.get(2, method) || method == 3)
                return false;
            const int k0 = int(method) + 1;
            if (k0 >= int(order))
                return false;
            for (; first < k0; ++first) {
                int c;
                if (!in.get_signed(9, c))
                    return false;
                coef[first] = int16_t(c);
            }
            if (!in.get(3, m))
                return false;
            for (int n = k0; n < int(order); ++n) {
                int x = 0;
                for (int t = 0; t < k0; ++t)
                    x += filter_pred[method][t] * coef[n - 1 - t];
                int r;
                if (!in.rice(int(m), r))
                    return false;
                const int c = x >= 0 ? r - (x + 4) / 8 : r + (3 - x) / 8;
                if (c < -256 || c > 255)
                    return false;
                coef[n] = int16_t(c);
            }
        } else {
            for (int n = 0; n < int(order); ++n) {
                int c;
                if (!in.get_signed(9, c))
                    return false;
                coef[n] = int16_t(c);
            }
        }
    }
    for (int ch = 0; ch < channels_; ++ch)
        half_bits_[ch] = filter_order_[filter_map_.table[ch][0]];
    return true;
}

bool dst_frame_decoder_t::read_ptables(bit_reader& in)
{
    for (int t = 0; t < ptable_map_.count; ++t) {
        uint32_t length;
        if (!in.get(6, length))
            return false;
        ++length;
        ptable_len_[t] = int(length);
        int* entry = ptable_[t];
        if (length == 1) {
            entry[0] = 128;
            continue;
        }
        uint32_t coded;
        if (!in.get(1, coded))
            return false;
        int k0 = 0;
        uint32_t method = 0, m = 0;
        if (coded) {
            if (!in.get(2, method) || method == 3)
                return false;
            k0 = int(method) + 1;
            if (k0 >= int(length))
                return false;
        }
        const int plain = coded ? k0 : int(length);
        for (int n = 0; n < plain; ++n) {
            uint32_t v;
            if (!in.get(7, v))
                return false;
            entry[n] = int(v) + 1;
        }
        if (!coded)
            continue;
        if (!in.get(3, m))
            return false;
        for (int n = k0; n < int(length); ++n) {
            int x = 0;
            for (int i = 0; i < k0; ++i)
                x += ptable_pred[method][i] * entry[n - 1 - i];
            int r;
            if (!in.rice(int(m), r))
                return false;
            const int e = x >= 0 ? r - (x + 4) / 8 : r + (3 - x) / 8;
            if (e < 1 || e > 128)
                return false;
            entry[n] = e;
        }
    }
    return true;
}

bool dst_frame_decoder_t::read_arithmetic_data(bit_reader& in, int frame_bits)
{
    const int64_t n_ac = int64_t(frame_bits) - in.position();
    if (n_ac > 0 && in.position() + n_ac > in.size())
        return false;  // the data reach past the received (or cut) frame
    ac_bits_ = int(std::max<int64_t>(n_ac, 0));
    const int64_t start = in.position();
    const int shift = int(start & 7);
    const uint8_t* src = frame_ + (start >> 3);
    const int bytes = (ac_bits_ + 7) / 8;
    for (int i = 0; i < bytes; ++i)
        ac_data_[i] = uint8_t((src[i] << shift) | (shift ? src[i + 1] >> (8 - shift) : 0));
    if (ac_bits_ & 7)
        ac_data_[bytes - 1] &= uint8_t(0xFF00 >> (ac_bits_ & 7));
    std::memset(ac_data_ + bytes, 0, padding);
    // Zeros after the last 1 bit say nothing: the decoder reads zeros past
    // the end anyway, so the written data end at that bit.
    int last = bytes;
    while (last > 0 && ac_data_[last - 1] == 0)
        --last;
    ac_written_bits_ = last == 0 ? 0 : last * 8 - std::countr_zero(unsigned(ac_data_[last - 1]));
    in.skip(ac_bits_);
    return !(ac_bits_ > 0 && (ac_data_[0] & 0x80));
}

void dst_frame_decoder_t::build_bit_map(const segmentation_t& seg, const mapping_t& map,
                                        uint8_t* bit_map)
{
    for (int ch = 0; ch < channels_; ++ch) {
        uint8_t* row = bit_map + size_t(ch) * (max_bits_per_channel / 2);
        int start = 0;
        for (int s = 0; s < seg.count[ch]; ++s) {
            const bool last = s == seg.count[ch] - 1;
            const int end = last ? bits_per_channel_ : start + seg.resolution * 8 * seg.length[ch][s];
            const uint8_t t = map.table[ch][s];
            // Segment bounds are multiples of 8 bits, so whole bytes hold one table.
            std::memset(row + start / 2, t | (t << 4), size_t(end - start) / 2);
            start = end;
        }
    }
}

namespace {

typedef int16_t v8s __attribute__((vector_size(16)));

}  // namespace

void dst_frame_decoder_t::build_filter_tables()
{
    for (int f = 0; f < filter_map_.count; ++f) {
        // Taps past the order meet nothing: zeros, so that tap 8g + j + r
        // can be read for every group, bit and position.
        int16_t coef[max_order + 16] = {};
        std::copy_n(filter_coef_[f], filter_order_[f], coef);
        const int groups = (filter_order_[f] + 7) / 8;
        for (int g = 0; g < 16; ++g) {
            v8s* table = reinterpret_cast<v8s*>(history_lut_[f][g]);
            if (g >= groups) {
                std::memset(table, 0, 256 * sizeof(v8s));
                continue;
            }
            // tap[j][r] = coef[8g + j + r]: bit j of the byte at position r.
            v8s tap[8];
            for (int j = 0; j < 8; ++j)
                for (int r = 0; r < 8; ++r)
                    tap[j][r] = coef[8 * g + j + r];
            // Entry v from v with its lowest set bit cleared, that bit's tap
            // flipping from -1 to +1.
            v8s base = {};
            for (int j = 0; j < 8; ++j)
                base -= tap[j];
            table[0] = base;
            for (int v = 1; v < 256; ++v)
                table[v] = table[v & (v - 1)] + 2 * tap[__builtin_ctz(unsigned(v))];
        }
        // s = 1 followed by the r bits decoded so far in the byte, the
        // latest lowest: bit m met coef[m].
        int16_t* fresh = fresh_lut_[f];
        fresh[0] = 0;
        for (int s = 1; s < 256; ++s) {
            const int r = 31 - __builtin_clz(unsigned(s));
            int sum = 0;
            for (int m = 0; m < r; ++m)
                sum += ((s >> m) & 1) ? coef[m] : -coef[m];
            fresh[s] = int16_t(sum);
        }
    }
}

int dst_frame_decoder_t::decode(const uint8_t* frame, int frame_bits, uint8_t* out)
{
    if (channels_ == 0 || frame == nullptr || frame_bits <= 0)
        return -1;
    const int bytes = int(std::min<int64_t>((int64_t(frame_bits) + 7) / 8, max_frame_bytes));
    std::memcpy(frame_, frame, size_t(bytes));
    std::memset(frame_ + bytes, 0, padding);
    bit_reader in(frame_, std::min<int64_t>(frame_bits, int64_t(bytes) * 8));

    uint32_t dst_coded, stuffing;
    if (!in.get(1, dst_coded))
        return -1;
    if (!dst_coded) {
        const int size = channels_ * frame_len_;
        if (!in.get(1, stuffing) || !in.get(6, stuffing) || stuffing != 0)
            return -1;
        if (in.position() + int64_t(size) * 8 > in.size())
            return -1;
        std::memcpy(out, frame_ + 1, size_t(size));
        return 0;
    }

    bool seg_same = false, map_same = false;
    if (!in.flag(seg_same) || !read_segmentation(in, 4, 1024, filter_seg_))
        return -1;
    if (seg_same ? !copy_segmentation(filter_seg_, ptable_seg_)
                 : !read_segmentation(in, 8, 32, ptable_seg_))
        return -1;

    if (!in.flag(map_same) || !read_mapping(in, filter_seg_, max_filters_, filter_map_))
        return -1;
    if (map_same) {
        for (int ch = 0; ch < channels_; ++ch) {
            if (ptable_seg_.count[ch] != filter_seg_.count[ch])
                return -1;
            std::copy_n(filter_map_.table[ch], filter_seg_.count[ch], ptable_map_.table[ch]);
        }
        ptable_map_.count = filter_map_.count;
    } else if (!read_mapping(in, ptable_seg_, max_ptables_, ptable_map_)) {
        return -1;
    }
    for (int ch = 0; ch < channels_; ++ch)
        if (!in.flag(half_prob_[ch]))
            return -1;

    if (!read_filters(in) || !read_ptables(in) || !read_arithmetic_data(in, frame_bits))
        return -1;

    build_bit_map(filter_seg_, filter_map_, &filter_map_bits_[0][0]);
    build_bit_map(ptable_seg_, ptable_map_, &ptable_map_bits_[0][0]);
    build_filter_tables();
    return decode_bits(out) ? 0 : -1;
}

// The 12-bit arithmetic decoder of DST (range 2048..4095, 8-bit
// probabilities); bits past the end of the data read as 0. Without branches:
// which way a symbol goes is as hard to guess as the audio, and a mispredicted
// branch costs more than both ways.
class dst_frame_decoder_t::arithmetic_decoder {
public:
    // data holds data_bytes bytes followed by at least 8 zero bytes.
    arithmetic_decoder(const uint8_t* data, int data_bytes) : data_(data), last_byte_(data_bytes)
    {
        pos_ = 1;  // position 0 is the leading zero bit
        refill();
        code_ = take(12);
    }

    // Residual 1: the bit equals the predicted one; p / 256 is about the
    // chance that it does not.
    inline __attribute__((always_inline)) unsigned decode(unsigned p)
    {
        const unsigned ap = ((range_ >> 8) | ((range_ >> 7) & 1)) * p;
        const unsigned h = range_ - ap;
        // All ones for residual 0 (code_ >= h), as a mask: written as a
        // choice, the compiler makes a branch of it.
        const unsigned zero = 0u - unsigned(code_ >= h);
        code_ -= h & zero;
        range_ = h ^ ((ap ^ h) & zero);
        // range_ >= 8 here; shift it back into 2048..4095.
        const int n = __builtin_clz(range_) - 20;
        range_ <<= n;
        code_ = (code_ << n) | take(n);
        return zero + 1;
    }

    // Whether the decoder, having taken every symbol of the frame, stands
    // where an encoder can have left it: data_bits is the arithmetic data's
    // length to the frame's end, written_bits the part up to its last 1 bit.
    //
    // Every bit the decoder has read by the last symbol is a bit an encoder
    // wrote or a zero past the end, and an encoder may stop as soon as zeros
    // complete its code. The code register holds 12 bits, and the last
    // renormalisation shifts in up to 11 that no decision uses, so an
    // encoder that ends on the first bits of its final register leaves the
    // decoder up to 12 + 11 bits past the frame's end. Measured on the
    // frames of the ISO/IEC 14496-5 reference encoder (which ends that way):
    // 4..15 bits past the frame's end, 11..15 past the last bit the decoding
    // needs. An encoder that writes out its whole register (the tests' own)
    // leaves the decoder 0..7 bits before the end, on the byte padding; the
    // bits it wrote may end in a long run of zeros (audio the filter
    // predicts throughout), which is why the bound is on the frame's end.
    //
    // Stopping before the last 1 bit means data no symbol took; more than
    // 23 bits past the end means the frame lost data. Zeros decode cheaply
    // as the likeliest symbols, so a loss shows at about 6 to 8 bits per
    // byte lost: frames of either encoder cut by 8 bytes read 48..68 bits
    // past, cut by half or filled with noise thousands. Losing only the
    // last few bytes (4 bytes: 23..64 bits past) can look like an encoder
    // that stopped early, and the frame's last symbols may then be wrong;
    // nothing in the frame tells the two apart.
    bool finished_cleanly(int data_bits, int written_bits) const
    {
        return pos_ >= written_bits && pos_ <= int64_t(data_bits) + max_read_past_end;
    }

private:
    // The next n bits (0..11) from the buffer, which holds 12 or more.
    inline __attribute__((always_inline)) unsigned take(int n)
    {
        const unsigned v = unsigned((bits_ >> 1) >> (63 - n));
        bits_ <<= n;
        held_ -= n;
        pos_ += n;
        if (__builtin_expect(held_ < 12, 0))
            refill();
        return v;
    }
    // The bits from pos_ on, 57 or more; past the data, the zero bytes
    // behind it.
    void refill()
    {
        const int64_t byte = std::min<int64_t>(pos_ >> 3, last_byte_);
        bits_ = load_be64(data_ + byte) << (pos_ & 7);
        held_ = 64 - int(pos_ & 7);
    }

    const uint8_t* data_;
    int64_t last_byte_;
    int64_t pos_ = 0;   // of the next bit to take
    uint64_t bits_ = 0;  // the bits from pos_ on, the next one highest
    int held_ = 0;
    unsigned range_ = 4095;
    unsigned code_ = 0;
};

// One channel's history: bit j of byte g is the (8g + j + 1)-th most recent
// bit before the byte being decoded, the one that meets coefficient 8g + j
// at its first position.
struct dst_frame_decoder_t::history_t {
    uint64_t low, high;  // bytes 0..7 and 8..15

    uint8_t byte(int g) const { return uint8_t((g < 8 ? low >> (8 * g) : high >> (8 * (g - 8))) & 255); }
    void push_byte(unsigned b)
    {
        high = (high << 8) | (low >> 56);
        low = (low << 8) | b;
    }
};

namespace {

// The history's share of the predictions of a byte's 8 positions: one
// vector load per history byte, wrapped to 16 bits lane by lane. The tables
// of the groups past a filter's order hold zeros, so only the first `groups`
// need adding.
template <int groups, size_t... g>
inline v8s history_share(const int16_t (*lut)[256][8], const uint8_t* s, std::index_sequence<g...>)
{
    return (v8s{} + ... + *reinterpret_cast<const v8s*>(lut[g][s[g]]));
}

}  // namespace

// Positions [from, to) of every channel, both multiples of 8; bit position
// outer, channel inner, which is the order of the arithmetic code. Segments
// are whole bytes long, so one look at the bit maps serves a byte.
//
// The prediction at position r of a byte is the history's share (all 8
// positions at once, at the byte's start) plus the share of the byte's
// first r bits, one table load; only that load and the probability lie
// between one symbol of a channel and its next. With half set, a channel's
// first half_bits_ positions have probability 128.
template <bool half, int groups, int fixed_channels>
void dst_frame_decoder_t::decode_range(int from, int to, arithmetic_decoder& coder, history_t* history,
                                       uint8_t* out)
{
    arithmetic_decoder ac = coder;  // a local copy stays in registers
    const int channels = fixed_channels > 0 ? fixed_channels : channels_;
    alignas(16) int16_t share[max_channels][8];
    const int16_t* fresh[max_channels];
    const int* entries[max_channels];
    int last_index[max_channels];
    for (int byte = from / 8; byte < to / 8; ++byte) {
        for (int ch = 0; ch < channels; ++ch) {
            const int f = filter_map_bits_[ch][byte * 4] & 15;
            const int t = ptable_map_bits_[ch][byte * 4] & 15;
            uint8_t s[16];
            std::memcpy(s, &history[ch].low, 8);
            std::memcpy(s + 8, &history[ch].high, 8);
            if constexpr (std::endian::native != std::endian::little)
                for (int g = 0; g < 16; ++g)
                    s[g] = history[ch].byte(g);
            const v8s v = history_share<groups>(history_lut_[f], s, std::make_index_sequence<groups>());
            std::memcpy(share[ch], &v, sizeof v);
            fresh[ch] = fresh_lut_[f];
            entries[ch] = ptable_[t];
            last_index[ch] = ptable_len_[t] - 1;
        }
        unsigned acc[max_channels];
        for (int ch = 0; ch < channels; ++ch)
            acc[ch] = 1;
        for (int r = 0; r < 8; ++r) {
#pragma GCC unroll 6
            for (int ch = 0; ch < channels; ++ch) {
                const int16_t p = int16_t(share[ch][r] + fresh[ch][acc[ch]]);
                const int index = std::min(std::abs(int(p)) >> 3, last_index[ch]);
                const unsigned prob = half && half_prob_[ch] && byte * 8 + r < half_bits_[ch]
                                          ? 128u
                                          : unsigned(entries[ch][index]);
                const unsigned bit = ac.decode(prob) ^ ((uint16_t(p) >> 15) & 1);
                acc[ch] = (acc[ch] << 1) | bit;
            }
        }
        uint8_t* dst = out + size_t(byte) * size_t(channels);
        for (int ch = 0; ch < channels; ++ch) {
            dst[ch] = uint8_t(acc[ch]);
            history[ch].push_byte(acc[ch] & 255);
        }
    }
    coder = ac;
}

// Stereo, the common case, with the channel count known to the compiler:
// the channel loop unrolls and its state stays in registers.
template <int groups>
void dst_frame_decoder_t::decode_all(int half_end, arithmetic_decoder& ac, history_t* history, uint8_t* out)
{
    if (channels_ == 2) {
        decode_range<true, groups, 2>(0, half_end, ac, history, out);
        decode_range<false, groups, 2>(half_end, bits_per_channel_, ac, history, out);
    } else {
        decode_range<true, groups, 0>(0, half_end, ac, history, out);
        decode_range<false, groups, 0>(half_end, bits_per_channel_, ac, history, out);
    }
}

bool dst_frame_decoder_t::decode_bits(uint8_t* out)
{
    // ac_data_ holds ac_bits_ bits followed by zero bytes.
    arithmetic_decoder ac(ac_data_, (ac_bits_ + 7) / 8);
    ac.decode(unsigned(reverse7(filter_coef_[0][0] & 127) + 1));

    history_t history[max_channels];
    for (int ch = 0; ch < channels_; ++ch)
        history[ch] = {0xAAAAAAAAAAAAAAAAull, 0xAAAAAAAAAAAAAAAAull};
    int half_end = 0;
    for (int ch = 0; ch < channels_; ++ch)
        if (half_prob_[ch])
            half_end = std::max(half_end, std::min((half_bits_[ch] + 7) / 8 * 8, bits_per_channel_));
    int max_order = 1;
    for (int f = 0; f < filter_map_.count; ++f)
        max_order = std::max(max_order, filter_order_[f]);
    // History groups that meet a coefficient, in steps of four.
    switch ((max_order + 31) / 32) {
    case 1: decode_all<4>(half_end, ac, history, out); break;
    case 2: decode_all<8>(half_end, ac, history, out); break;
    case 3: decode_all<12>(half_end, ac, history, out); break;
    default: decode_all<16>(half_end, ac, history, out); break;
    }
    return ac.finished_cleanly(ac_bits_, ac_written_bits_);
}
