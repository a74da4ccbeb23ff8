// The encoder mirrors the decoding rules of ISO/IEC 14496-3 subpart 10:
// each channel bit b is predicted from the 128 bits before it as
// P = sum_j c_j * (2 b_{-1-j} - 1), wrapped to 16 bits; the residual
// b XOR sign(P) is coded with a 12-bit arithmetic coder whose probability
// comes from a table indexed by |P| >> 3.
#include "support/dst_encoder.hpp"

#include "support/dsd_writers.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace dst_test {
namespace {

// Coefficients for coding filter coefficients by prediction: row m serves coding method m and
// weighs the m+1 previous values. residual() divides the weighted sum by 8, so row 1 {-16, 8}
// predicts 2*v[n-1] - v[n-2].
constexpr int filter_pred[3][3] = {{-8, 0, 0}, {-16, 8, 0}, {-9, -5, 6}};
// Same role for probability-table entries; after the division by 8, row 2 {-24, 24, -8} predicts
// 3*v[n-1] - 3*v[n-2] + v[n-3].
constexpr int ptable_pred[3][3] = {{-8, 0, 0}, {-16, 8, 0}, {-24, 24, -8}};

// Bits needed to hold x as an unsigned field: the smallest k with 2^k > x, so 0 gives 0, 1 gives
// 1, 4 gives 3 and 1023 gives 10. Header field widths that depend on earlier values come from
// this.
int bit_count(int x)
{
    int k = 0;
    while (x > 0 && (1 << k) <= x)
        ++k;
    return k;
}

// Throws std::invalid_argument carrying `what`; write_header only calls it when its `check`
// argument is set.
void require(bool condition, const char* what)
{
    if (!condition)
        throw std::invalid_argument(what);
}

// Appends bits MSB first to a referenced byte vector, growing it a byte at a time; pos_ counts
// bits from the vector's start.
class bit_writer {
public:
    // Writes from bit `start` on; everything after it is dropped first.
    explicit bit_writer(bytes& out, int64_t start = 0) : out_(out), pos_(start)
    {
        // Keeps the bytes holding bits before `start` and clears the rest of a partial last byte.
        // Example: start 11 keeps 2 bytes, and 0xFF00 >> 3 truncated to 0xE0 keeps bits 8 to 10.
        out_.resize(size_t((start + 7) / 8));
        if (start & 7)
            out_.back() &= uint8_t(0xFF00 >> (start & 7));
    }
    // Writes the low n bits of value, most significant first; n of 0 writes nothing.
    void put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            put_bit((value >> i) & 1);
    }
    void put_bit(unsigned bit)
    {
        if ((pos_ >> 3) >= int64_t(out_.size()))
            out_.push_back(0);
        if (bit)
            out_[pos_ >> 3] |= uint8_t(0x80 >> (pos_ & 7));
        ++pos_;
    }
    // Writes |v| >> m zeros, a 1, the low m bits of |v|, then a sign bit (1 for negative) only
    // when v is not 0. Example: v -5 with m 1 writes 0 0 1 1 1.
    void rice(int v, int m)
    {
        const unsigned magnitude = unsigned(std::abs(v));
        for (unsigned q = magnitude >> m; q > 0; --q)
            put_bit(0);
        put_bit(1);
        put(magnitude & ((1u << m) - 1), m);
        if (v != 0)
            put_bit(v < 0);
    }
    int64_t position() const { return pos_; }

private:
    bytes& out_;
    int64_t pos_;
};

// Exact length of rice(v, m): v -5 with m 1 gives 2 + 1 + 1 + 1 = 5 bits.
int rice_bits(int v, int m)
{
    return int(unsigned(std::abs(v)) >> m) + 1 + m + (v != 0);
}

// Residual of value[n] under the prediction rule: the decoder adds back
// -(x + 4) / 8 for x >= 0 and (3 - x) / 8 for x < 0.
int residual(const int pred[3][3], int method, const std::vector<int>& values, int n)
{
    int x = 0;
    for (int t = 0; t <= method; ++t)
        x += pred[method][t] * values[size_t(n - 1 - t)];
    // Example with filter_pred row 1 and the values 4, then 10 before n: x = -16*10 + 8*4 = -128,
    // so the residual is value[n] - 131/8 = value[n] - 16.
    return x >= 0 ? values[size_t(n)] + (x + 4) / 8 : values[size_t(n)] - (3 - x) / 8;
}

// Tries every Rice parameter 0..7 over all residuals from position method+1 on and keeps the one
// with the fewest bits; ties keep the smaller m.
int cheapest_m(const int pred[3][3], int method, const std::vector<int>& values)
{
    int best = 0, best_bits = -1;
    for (int m = 0; m < 8; ++m) {
        int total = 0;
        for (size_t n = size_t(method) + 1; n < values.size(); ++n)
            total += rice_bits(residual(pred, method, values, int(n)), m);
        if (best_bits < 0 || total < best_bits)
            best = m, best_bits = total;
    }
    return best;
}

// The channel's segments, final one included, in bit positions.
std::vector<int> segment_bounds(const segmentation_desc& seg, int ch, int bits_per_channel)
{
    // With no lengths every channel is one segment; with same_all, row 0 serves every channel.
    const auto& lengths = seg.lengths.empty() ? std::vector<int>{}
                                               : seg.lengths[size_t(seg.same_all ? 0 : ch)];
    std::vector<int> bounds{0};
    for (int length : lengths)
        bounds.push_back(std::min(bounds.back() + seg.resolution * 8 * length, bits_per_channel));
    bounds.push_back(bits_per_channel);
    return bounds;
}

// One more than the number of lengths, matching segment_bounds, whose last segment runs to the
// frame end.
int segment_count(const segmentation_desc& seg, int ch)
{
    if (seg.lengths.empty())
        return 1;
    return int(seg.lengths[size_t(seg.same_all ? 0 : ch)].size()) + 1;
}

// Missing rows or entries mean table 0, so an empty mapping puts every segment on table 0.
int table_of(const mapping_desc& map, int ch, int s)
{
    if (map.tables.empty())
        return 0;
    const auto& row = map.tables[size_t(map.same_all ? 0 : ch)];
    return s < int(row.size()) ? row[size_t(s)] : 0;
}

// Table number per channel and bit position.
std::vector<std::vector<uint8_t>> position_map(const segmentation_desc& seg, const mapping_desc& map,
                                               const stream_format& format)
{
    // Bit positions per channel in one frame, in the numbering audio_bit uses.
    const int bits = format.frame_len() * 8;
    std::vector<std::vector<uint8_t>> result(size_t(format.channels));
    for (int ch = 0; ch < format.channels; ++ch) {
        result[size_t(ch)].resize(size_t(bits));
        const auto bounds = segment_bounds(seg, ch, bits);
        for (size_t s = 0; s + 1 < bounds.size(); ++s)
            std::fill(result[size_t(ch)].begin() + bounds[s], result[size_t(ch)].begin() + bounds[s + 1],
                      uint8_t(table_of(map, ch, int(s))));
    }
    return result;
}

// Highest table number used by any channel's segments, plus 1. Because write_mapping only lets
// numbers grow by one, this equals the number of tables used.
int table_count(const segmentation_desc& seg, const mapping_desc& map, int channels)
{
    int count = 0;
    for (int ch = 0; ch < channels; ++ch)
        for (int s = 0; s < segment_count(seg, ch); ++s)
            count = std::max(count, table_of(map, ch, s) + 1);
    return count;
}

// When flagged, probability tables reuse the filter segmentation or mapping, and the header
// carries no separate copy.
const segmentation_desc& ptable_segmentation(const frame_desc& d)
{
    return d.ptable_seg_same_as_filter ? d.filter_seg : d.ptable_seg;
}
const mapping_desc& ptable_mapping(const frame_desc& d)
{
    return d.ptable_map_same_as_filter ? d.filter_map : d.ptable_map;
}

// Bit i (0 is earliest) of channel ch: byte i/8 of the channel sits at (i/8) * channels + ch, with
// the earliest bit in the MSB. Example: 2 channels, ch 1, i 10 reads byte 3, bit 5.
int audio_bit(const stream_format& f, const uint8_t* audio, int ch, int i)
{
    return (audio[size_t(i >> 3) * size_t(f.channels) + size_t(ch)] >> (7 - (i & 7))) & 1;
}

// Predictions P for every channel and position, with the history held as
// 16 bytes: byte g bit j is the (8g + j + 1)-th most recent bit, starting
// at 0xAA; the tables T[g][v] sum +-c_{8g+j} over the bits j of v.
std::vector<std::vector<int16_t>> predictions(const frame_desc& d, const stream_format& f,
                                              const uint8_t* audio)
{
    const int bits = f.frame_len() * 8;
    std::vector<std::vector<std::vector<int16_t>>> luts;
    for (const auto& filter : d.filters) {
        // Sixteen 256-entry tables per filter turn one prediction into 16 lookups instead of up to
        // 128 multiplies. Coefficients past the filter order add nothing.
        std::vector<std::vector<int16_t>> lut(16, std::vector<int16_t>(256));
        for (int g = 0; g < 16; ++g)
            for (int v = 0; v < 256; ++v) {
                int sum = 0;
                for (int j = 0; j < 8 && 8 * g + j < filter.order; ++j)
                    sum += ((v >> j) & 1 ? 1 : -1) * filter.coef[size_t(8 * g + j)];
                lut[size_t(g)][size_t(v)] = int16_t(sum);
            }
        luts.push_back(std::move(lut));
    }
    const auto fmap = position_map(d.filter_seg, d.filter_map, f);
    std::vector<std::vector<int16_t>> result(size_t(f.channels), std::vector<int16_t>(size_t(bits)));
    for (int ch = 0; ch < f.channels; ++ch) {
        // Each channel's history restarts at 0xAA (alternating bits) in every frame, so a frame is
        // coded without reference to the one before.
        uint8_t status[16];
        std::fill(status, status + 16, 0xAA);
        for (int i = 0; i < bits; ++i) {
            const auto& lut = luts[fmap[size_t(ch)][size_t(i)]];
            int sum = 0;
            for (int g = 0; g < 16; ++g)
                sum += lut[size_t(g)][status[g]];
            // The prediction uses only earlier bits, because the current bit joins the history
            // after this line. The int16_t cast gives the 16-bit wrap.
            result[size_t(ch)][size_t(i)] = int16_t(sum);
            // Shifts the 128-bit history left by one, carrying each byte's top bit into the next
            // group. The current bit then enters bit 0 of group 0 as the most recent.
            for (int g = 15; g > 0; --g)
                status[g] = uint8_t((status[g] << 1) | (status[g - 1] >> 7));
            status[0] = uint8_t((status[0] << 1) | audio_bit(f, audio, ch, i));
        }
    }
    return result;
}

// On a channel whose half_prob flag is set, the first `order` bits are coded with probability 128
// instead of a table entry. `order` is that of the channel's first-segment filter. plan_frame
// skips these bits when measuring.
bool in_half_prob(const frame_desc& d, int ch, int i)
{
    if (d.half_prob.empty() || !d.half_prob[size_t(ch)])
        return false;
    return i < d.filters[size_t(table_of(d.filter_map, ch, 0))].order;
}

// The arithmetic coder matching the decoder: residual 1 keeps the lower
// part (range - range_q), residual 0 the upper part of width range_q, with
// range_q = ((range >> 8) | ((range >> 7) & 1)) * p. The code value is the
// final low end; a carry ripples back through the bits already written.
class arithmetic_encoder {
public:
    // Starts the bit list with a 0. A carry reaching it throws, and finish writes it as the first
    // code bit.
    arithmetic_encoder() { bits_.push_back(0); }
    void encode(int residual, unsigned p)
    {
        // Example at the start, with range 4095 and p 128: 4095 >> 8 is 15 and bit 7 of range is
        // 1, so ap = 15 * 128 = 1920 and h = 2175.
        const unsigned ap = ((range_ >> 8) | ((range_ >> 7) & 1)) * p;
        const unsigned h = range_ - ap;
        if (residual) {
            range_ = h;
        } else {
            low_ += h;
            range_ = ap;
        }
        // low_ is a 12-bit window, so 4096 or more is a carry into bits already emitted. Trailing
        // 1s become 0, and the nearest 0 becomes 1.
        if (low_ >= 4096) {
            low_ -= 4096;
            size_t k = bits_.size() - 1;
            while (bits_[k] == 1)
                bits_[k--] = 0;
            if (k == 0)
                throw std::logic_error("arithmetic coder carry out of the code");
            bits_[k] = 1;
        }
        // Renormalises until range_ is at least 2048, emitting low_'s top bit each time. Example:
        // coding residual 0 from the start leaves low_ 2175 and range_ 1920. One step then emits
        // 1, leaving low_ 254 and range_ 3840.
        while (range_ < 2048) {
            range_ <<= 1;
            bits_.push_back(uint8_t((low_ >> 11) & 1));
            low_ = (low_ << 1) & 4095;
        }
    }
    // Appends all 12 bits of low_ after the emitted bits, then writes the whole list, leading 0
    // included, to `out`.
    void finish(bit_writer& out)
    {
        for (int i = 11; i >= 0; --i)
            bits_.push_back(uint8_t((low_ >> i) & 1));
        for (uint8_t b : bits_)
            out.put_bit(b);
    }

private:
    std::vector<uint8_t> bits_;
    unsigned low_ = 0;
    unsigned range_ = 4095;
};

// Writes a same_all bit, then for each channel a 0 bit before each length and a closing 1. The
// resolution goes once, before the first length of any channel, in bit_count(limit) bits. limit is
// the frame length in bytes less min_bits / 8.
void write_segmentation(bit_writer& w, const segmentation_desc& seg, const stream_format& f,
                        int max_segs, int min_bits, bool check)
{
    const int limit = f.frame_len() - min_bits / 8;
    w.put(seg.same_all, 1);
    const int channels = seg.same_all ? 1 : f.channels;
    if (check)
        require(int(seg.lengths.size()) >= channels || seg.lengths.empty(), "segment lengths per channel");
    bool resolution_written = false;
    for (int ch = 0; ch < channels; ++ch) {
        const auto& lengths = seg.lengths.empty() ? std::vector<int>{} : seg.lengths[size_t(ch)];
        if (check)
            require(int(lengths.size()) <= (seg.same_all ? max_segs : max_segs - 1), "too many segments");
        int max_seg = limit, defined = 0;
        for (int length : lengths) {
            w.put(0, 1);
            if (!resolution_written) {
                if (check)
                    require(seg.resolution >= 1 && seg.resolution <= limit, "resolution");
                w.put(uint32_t(seg.resolution), bit_count(limit));
                resolution_written = true;
            }
            // The length field narrows as a channel's segments use up the frame: max_seg holds the
            // bytes still free, so the field fits the largest length that still fits.
            const int width = seg.resolution > 0 ? bit_count(max_seg / seg.resolution) : 0;
            const int bits = seg.resolution * 8 * length;
            // Every segment needs at least min_bits bits and must leave at least min_bits for the
            // segments after it.
            if (check)
                require(bits >= min_bits && bits <= f.frame_len() * 8 - defined - min_bits, "segment length");
            w.put(uint32_t(length), width);
            defined += bits;
            max_seg -= seg.resolution * length;
        }
        w.put(1, 1);
    }
}

// Channel 0's first table is implicitly 0 and not written. Each later entry takes bit_count(count)
// bits, count being the tables introduced so far, and may reuse a table or introduce table
// `count`. Example: with count 1 an entry takes 1 bit; writing 1 raises count to 2, so the next
// entry takes 2 bits.
void write_mapping(bit_writer& w, const segmentation_desc& seg, const mapping_desc& map,
                   const stream_format& f, int max_count, bool check)
{
    w.put(map.same_all, 1);
    int count = 1;
    if (check)
        require(table_of(map, 0, 0) == 0, "first table is 0");
    const int channels = map.same_all ? 1 : f.channels;
    for (int ch = 0; ch < channels; ++ch)
        for (int s = (ch == 0 ? 1 : 0); s < segment_count(seg, ch); ++s) {
            const int t = table_of(map, ch, s);
            if (check)
                require(t <= count, "table numbers grow one at a time");
            w.put(uint32_t(t), bit_count(count));
            if (t == count)
                ++count;
        }
    if (check) {
        require(count <= max_count, "too many tables");
        // A shared mapping applies its one row to every channel, so all channels need the same
        // number of segments.
        for (int ch = 1; map.same_all && ch < f.channels; ++ch)
            require(segment_count(seg, ch) == segment_count(seg, 0), "shared mapping needs equal segments");
    }
}

// With method < 0 every value is written plain. Otherwise: a 2-bit method, the first method+1
// values plain, a 3-bit Rice parameter, then Rice residuals against pred row min(method, 2).
void write_coefficients(bit_writer& w, const std::vector<int>& values, int method, int rice_m,
                        int plain_bits, int offset, const int pred[3][3])
{
    // offset: entries are stored minus 1 (7 bits for 1..128); coefficients
    // as signed 9-bit fields.
    auto put_plain = [&](int v) { w.put(uint32_t(v - offset) & ((1u << plain_bits) - 1), plain_bits); };
    // Masking keeps two's complement in the field. A coefficient of -8 in 9 bits is 0x1F8; an
    // entry of 128 with offset 1 is stored as 127 in 7 bits.
    if (method < 0) {
        for (int v : values)
            put_plain(v);
        return;
    }
    w.put(uint32_t(method), 2);
    const int k0 = std::min(method + 1, int(values.size()));
    for (int n = 0; n < k0; ++n)
        put_plain(values[size_t(n)]);
    const int m = rice_m >= 0 ? rice_m : cheapest_m(pred, std::min(method, 2), values);
    w.put(uint32_t(m), 3);
    for (int n = k0; n < int(values.size()); ++n)
        w.rice(residual(pred, std::min(method, 2), values, n), m);
}

}  // namespace

// Writes the frame header into out from empty and returns the bit position where it ends, where
// write_frame continues with the arithmetic code. Field order is the coded flag, then the
// segmentations and mappings. Half-probability flags per channel follow, then filters, then
// tables.
int64_t write_header(const frame_desc& d, const stream_format& f, bytes& out, bool check)
{
    bit_writer w(out);
    const int max_tables = 2 * f.channels;
    w.put(1, 1);  // DST coded
    w.put(d.ptable_seg_same_as_filter, 1);
    // Filter segments need at least 1024 bits, at most 4 per channel; table segments below need at
    // least 32, at most 8.
    write_segmentation(w, d.filter_seg, f, 4, 1024, check);
    if (!d.ptable_seg_same_as_filter)
        write_segmentation(w, d.ptable_seg, f, 8, 32, check);
    w.put(d.ptable_map_same_as_filter, 1);
    write_mapping(w, d.filter_seg, d.filter_map, f, max_tables, check);
    if (!d.ptable_map_same_as_filter)
        write_mapping(w, ptable_segmentation(d), d.ptable_map, f, max_tables, check);
    else if (check)
        for (int ch = 0; ch < f.channels; ++ch)
            require(segment_count(ptable_segmentation(d), ch) == segment_count(d.filter_seg, ch),
                    "copied mapping needs equal segment counts");
    for (int ch = 0; ch < f.channels; ++ch)
        w.put(d.half_prob.empty() ? 0 : uint32_t(d.half_prob[size_t(ch)] != 0), 1);

    if (check) {
        require(int(d.filters.size()) == table_count(d.filter_seg, d.filter_map, f.channels), "filter count");
        require(int(d.ptables.size()) == table_count(ptable_segmentation(d), ptable_mapping(d), f.channels),
                "table count");
    }
    for (const auto& filter : d.filters) {
        if (check) {
            require(filter.order >= 1 && filter.order <= 128 && int(filter.coef.size()) == filter.order,
                    "filter order");
            require(filter.method < 3 && filter.method + 1 < filter.order, "filter method");
            for (int c : filter.coef)
                require(c >= -256 && c <= 255, "filter coefficient");
        }
        // Order is stored minus 1 in 7 bits. The next bit says whether coefficients are predicted
        // (method >= 0) or all plain.
        w.put(uint32_t(filter.order - 1), 7);
        w.put(filter.method >= 0, 1);
        write_coefficients(w, filter.coef, filter.method, filter.rice_m, 9, 0, filter_pred);
    }
    for (const auto& table : d.ptables) {
        if (check) {
            require(table.length >= 1 && table.length <= 64 && int(table.entry.size()) == table.length,
                    "table length");
            require(table.method < 3 && (table.method < 0 || table.method + 1 < table.length), "table method");
            for (int e : table.entry)
                require(e >= 1 && e <= 128 && (table.length > 1 || e == 128), "table entry");
        }
        w.put(uint32_t(table.length - 1), 6);
        // A one-entry table has no further fields; the checks above require its entry to be 128.
        if (table.length == 1)
            continue;
        w.put(table.method >= 0, 1);
        write_coefficients(w, table.entry, table.method, table.rice_m, 7, 1, ptable_pred);
    }
    return w.position();
}

// Fills in what `wanted` leaves open: one filter and one table per table number its mappings use,
// and half_prob all clear. Filters without coefficients are designed from this frame's audio, and
// tables without entries are measured from those filters' predictions. Filters must be settled
// before tables, since the table statistics depend on them.
frame_desc plan_frame(const frame_desc& wanted, const stream_format& f, const uint8_t* audio)
{
    frame_desc d = wanted;
    const int bits = f.frame_len() * 8;
    d.filters.resize(size_t(table_count(d.filter_seg, d.filter_map, f.channels)));
    d.ptables.resize(size_t(table_count(ptable_segmentation(d), ptable_mapping(d), f.channels)));
    if (d.half_prob.empty())
        d.half_prob.assign(size_t(f.channels), 0);

    const auto fmap = position_map(d.filter_seg, d.filter_map, f);
    for (size_t k = 0; k < d.filters.size(); ++k) {
        auto& filter = d.filters[k];
        if (!filter.coef.empty())
            continue;
        // Design on the channel that uses this filter most.
        int best_ch = 0;
        // Ties go to the lowest channel, since only a strictly larger count replaces the choice.
        long best = -1;
        for (int ch = 0; ch < f.channels; ++ch) {
            const long n = std::count(fmap[size_t(ch)].begin(), fmap[size_t(ch)].end(), uint8_t(k));
            if (n > best)
                best = n, best_ch = ch;
        }
        filter.coef = design_filter(f, audio, 1, best_ch, filter.order);
    }

    const auto predict = predictions(d, f, audio);
    const auto tmap = position_map(ptable_segmentation(d), ptable_mapping(d), f);
    for (size_t k = 0; k < d.ptables.size(); ++k) {
        auto& table = d.ptables[k];
        if (!table.entry.empty())
            continue;
        if (table.length == 1) {
            table.entry = {128};
            continue;
        }
        std::vector<long> total(size_t(table.length)), wrong(size_t(table.length));
        for (int ch = 0; ch < f.channels; ++ch)
            for (int i = 0; i < bits; ++i) {
                if (tmap[size_t(ch)][size_t(i)] != k || in_half_prob(d, ch, i))
                    continue;
                const int p = predict[size_t(ch)][size_t(i)];
                // Buckets by |P| >> 3 as write_frame does; all large predictions share the last
                // entry.
                const size_t index = size_t(std::min(std::abs(p) >> 3, table.length - 1));
                ++total[index];
                wrong[index] += audio_bit(f, audio, ch, i) != (p >= 0 ? 1 : 0);
            }
        for (size_t j = 0; j < total.size(); ++j) {
            // The entry is the rounded share of wrong-sign predictions, scaled to 256 and clamped
            // to 1..128; an empty bucket gets 128. Example: 100 bits with 10 wrong gives (2560 +
            // 50) / 100 = 26.
            const long e = total[j] ? (wrong[j] * 256 + total[j] / 2) / total[j] : 128;
            table.entry.push_back(int(std::clamp(e, 1L, 128L)));
        }
    }
    return d;
}

bytes write_frame(const frame_desc& d, const stream_format& f, const uint8_t* audio)
{
    bytes out;
    bit_writer tail(out, write_header(d, f, out, true));

    const int bits = f.frame_len() * 8;
    const int first_filter_coef = d.filters.empty() || d.filters[0].coef.empty() ? 0 : d.filters[0].coef[0];
    // Example: a first coefficient of -8 gives -8 & 127 = 120 (1111000), reversed to 0001111 = 15.
    // A 0 is then coded with probability 16 before any audio bit.
    int x = first_filter_coef & 127, reversed = 0;
    for (int i = 0; i < 7; ++i)
        reversed |= ((x >> i) & 1) << (6 - i);

    arithmetic_encoder ac;
    ac.encode(0, unsigned(reversed + 1));
    const auto predict = predictions(d, f, audio);
    const auto tmap = position_map(ptable_segmentation(d), ptable_mapping(d), f);
    // Bits are coded by time position, each position covering all channels, although predictions
    // were computed per channel.
    for (int i = 0; i < bits; ++i)
        for (int ch = 0; ch < f.channels; ++ch) {
            const int p = predict[size_t(ch)][size_t(i)];
            unsigned prob = 128;
            if (!in_half_prob(d, ch, i)) {
                const auto& table = d.ptables[tmap[size_t(ch)][size_t(i)]];
                prob = unsigned(table.entry[size_t(std::min(std::abs(p) >> 3, table.length - 1))]);
            }
            // The residual is 1 exactly when the bit disagrees with the sign of P (P >= 0 predicts
            // 1).
            ac.encode(audio_bit(f, audio, ch, i) ^ (p < 0 ? 1 : 0), prob);
        }
    ac.finish(tail);
    return out;
}

bytes encode_frame(const frame_desc& wanted, const stream_format& f, const uint8_t* audio)
{
    return write_frame(plan_frame(wanted, f, audio), f, audio);
}

bytes plain_frame(const stream_format& f, const uint8_t* audio)
{
    // A leading zero byte, whose top bit is the coded flag that write_header sets to 1.
    // frame_bytes() of audio follow as given.
    bytes out(size_t(f.frame_bytes()) + 1, 0);
    std::copy_n(audio, f.frame_bytes(), out.begin() + 1);
    return out;
}

// Fits `order` coefficients for one channel over `frames` consecutive frames, each frame_bytes()
// further into audio, with bits as +1/-1. coef[j] weighs the (j+1)-th most recent bit, as
// predictions() expects.
std::vector<int> design_filter(const stream_format& f, const uint8_t* audio, int frames, int ch, int order)
{
    const int n = f.frame_len() * 8 * frames;
    std::vector<int8_t> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int frame = i / (f.frame_len() * 8), pos = i % (f.frame_len() * 8);
        x[size_t(i)] = audio_bit(f, audio + size_t(frame) * size_t(f.frame_bytes()), ch, pos) ? 1 : -1;
    }
    // Autocorrelation, then Levinson-Durbin for x[i] ~ sum_j a_j x[i-1-j].
    std::vector<double> r(size_t(order) + 1);
    for (int k = 0; k <= order; ++k) {
        long sum = 0;
        for (int i = k; i < n; ++i)
            sum += x[size_t(i)] * x[size_t(i - k)];
        // r[0] is raised by one part in a million; the recursion below stops once its error term
        // is no longer positive.
        r[size_t(k)] = double(sum) * (k == 0 ? 1.0 + 1e-6 : 1.0);
    }
    std::vector<double> a(size_t(order) + 1, 0.0), prev;
    double err = r[0];
    // Step m: the reflection k comes from the correlation left unexplained, earlier coefficients
    // update from a copy, and the error shrinks by 1 - k^2.
    for (int m = 1; m <= order && err > 0; ++m) {
        double acc = r[size_t(m)];
        for (int j = 1; j < m; ++j)
            acc -= a[size_t(j)] * r[size_t(m - j)];
        const double k = acc / err;
        prev = a;
        a[size_t(m)] = k;
        for (int j = 1; j < m; ++j)
            a[size_t(j)] = prev[size_t(j)] - k * prev[size_t(m - j)];
        err *= 1 - k * k;
    }
    double peak = 1e-9;
    for (int j = 1; j <= order; ++j)
        peak = std::max(peak, std::abs(a[size_t(j)]));
    // Scales the largest magnitude to 255, but by at most 256: a peak of 0.5 gives 256 and a peak
    // of 2 gives 127.5. Rounded values are clamped to the 9-bit signed range.
    const double scale = std::min(256.0, 255.0 / peak);
    std::vector<int> coef(static_cast<size_t>(order));
    for (int j = 0; j < order; ++j)
        coef[size_t(j)] = std::clamp(int(std::lround(a[size_t(j) + 1] * scale)), -256, 255);
    return coef;
}

bytes make_dsd(const stream_format& f, int frames, int seed, double level)
{
    // The tone's frequency moves with seed, 300 + 47 * seed Hz (seed 2 gives 394 Hz), at 44100 *
    // fs_factor samples per second.
    return sdm_tone(f.channels, 44100 * f.fs_factor, int64_t(frames) * f.frame_len(), 300.0 + 47.0 * seed, level);
}

}  // namespace dst_test
