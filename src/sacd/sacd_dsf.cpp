// DSF layout (all little-endian): "DSD " chunk of 28 bytes (total size,
// metadata offset), "fmt " chunk (format, channels, rate, bit order, sample
// count, block size), "data" chunk of block groups, one block per channel in
// turn, the last group zero-padded; an ID3v2 tag at the metadata offset.
#include "sacd/sacd_dsf.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>

#include "sacd/reader_factory.hpp"

namespace {

uint64_t le(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

int loudspeaker_of_channel_type(uint32_t type) {
    static const int codes[] = {65535, 5, 0, 6, 1, 2, 3, 4};
    return type >= 1 && type <= 7 ? codes[type] : 65535;
}

// DSF 1.01 fixes a channel's block at 4096 bytes. Other sizes are taken up
// to sixteen times that; the block group is held in memory, and a header
// claiming a block of half the file must not size it.
constexpr uint32_t largest_block_size = 16 * 4096;

#if defined(__SSE2__)
// Sixteen bytes with the bits of each in reverse order: halves, quarters and
// single bits swapped in turn, every mask keeping bits inside their byte
// across the 16-bit shifts.
__m128i reversed_bits(__m128i x) {
    const __m128i m1 = _mm_set1_epi8(0x55), m2 = _mm_set1_epi8(0x33), m4 = _mm_set1_epi8(0x0F);
    x = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 1), m1), _mm_slli_epi16(_mm_and_si128(x, m1), 1));
    x = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 2), m2), _mm_slli_epi16(_mm_and_si128(x, m2), 2));
    return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 4), m4), _mm_slli_epi16(_mm_and_si128(x, m4), 4));
}

// `count` bytes of two channels' blocks interleaved, sixteen of each at a
// time; returns how many were done (a multiple of 16), the rest left to the
// caller.
uint32_t interleave_stereo(const uint8_t* left, const uint8_t* right, uint32_t count, bool reverse, uint8_t* out) {
    uint32_t k = 0;
    for (; k + 16 <= count; k += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + k));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + k));
        if (reverse) {
            a = reversed_bits(a);
            b = reversed_bits(b);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), _mm_unpacklo_epi8(a, b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k + 16), _mm_unpackhi_epi8(a, b));
    }
    return k;
}
#else
uint32_t interleave_stereo(const uint8_t*, const uint8_t*, uint32_t, bool, uint8_t*) { return 0; }
#endif

}  // namespace

sacd_reader_t* make_dsf_reader() { return new sacd_dsf_t; }

sacd_dsf_t::sacd_dsf_t() {
    for (int i = 0; i < 256; ++i) {
        uint8_t r = 0;
        for (int b = 0; b < 8; ++b) r |= uint8_t(((i >> b) & 1) << (7 - b));
        reverse_[i] = r;
    }
}

bool sacd_dsf_t::open(sacd_media_t* media, uint32_t) {
    media_ = media;
    uint8_t dsd[28];
    if (media->read(dsd, 28) != 28 || std::memcmp(dsd, "DSD ", 4) != 0 || le(dsd + 4, 8) != 28) return false;
    file_size_ = le(dsd + 12, 8);
    metadata_offset_ = le(dsd + 20, 8);

    const int64_t fmt_start = media->get_position();
    uint8_t fmt[52];
    if (media->read(fmt, 52) != 52 || std::memcmp(fmt, "fmt ", 4) != 0 || le(fmt + 16, 4) != 0) return false;
    const uint64_t fmt_size = le(fmt + 4, 8);
    version_ = uint32_t(le(fmt + 12, 4));
    loudspeaker_ = loudspeaker_of_channel_type(uint32_t(le(fmt + 20, 4)));
    const uint32_t channels = uint32_t(le(fmt + 24, 4));
    const uint32_t rate = uint32_t(le(fmt + 28, 4));
    const uint32_t bits = uint32_t(le(fmt + 32, 4));
    if (channels < 1 || channels > uint32_t(max_dsd_channels) || (bits != 1 && bits != 8)) return false;
    channels_ = int(channels);
    // A rate beyond int range would turn negative in every consumer.
    if (rate > 0x7FFFFFFFu) return false;
    samplerate_ = int(rate);
    reverse_bits_ = bits == 1;
    sample_count_ = le(fmt + 36, 8);
    block_size_ = uint32_t(le(fmt + 44, 4));

    // Sizes from the file are checked before they steer a seek, an
    // allocation or the arithmetic of get_size.
    const int64_t real_size = media->get_size();
    if (fmt_size < 52 || fmt_size > uint64_t(real_size)) return false;
    if (sample_count_ > uint64_t(INT64_MAX) / 8) return false;
    media->seek(fmt_start + int64_t(fmt_size), 0);
    uint8_t data[12];
    if (media->read(data, 12) != 12 || std::memcmp(data, "data", 4) != 0) return false;
    data_start_ = media->get_position();
    if (block_size_ < 1 || block_size_ > largest_block_size) return false;
    // A sample count beyond what the file holds (2^59 claimed by 2 MB) is
    // held to it: the length shown, the memory a load is given and every
    // total made from it follow the data that is there.
    const uint64_t per_channel = uint64_t(std::max<int64_t>(real_size - data_start_, 0)) / channels;
    sample_count_ = std::min(sample_count_, per_channel * 8);

    block_.assign(size_t(channels) * block_size_, 0);
    block_pos_ = block_size_;
    block_count_ = 0;
    data_end_ = data_start_ + get_size();
    return true;
}

int sacd_dsf_t::get_track_count(int area) {
    if (area == area_all) return 1;
    if (area == area_two_channel) return channels_ == 2 ? 1 : 0;
    if (area == area_multichannel) return channels_ > 2 ? 1 : 0;
    return 0;
}

int64_t sacd_dsf_t::get_size() { return int64_t(sample_count_ / 8 * channels_ + sample_count_ % 8 * channels_ / 8); }

int64_t sacd_dsf_t::get_offset() { return media_ ? media_->get_position() - data_start_ : 0; }

double sacd_dsf_t::get_duration() {
    return samplerate_ > 0 ? double(sample_count_) / samplerate_ : 0.0;
}

bool sacd_dsf_t::select_track(unsigned index, int, uint32_t) {
    if (index != 0 || !media_) return false;
    media_->seek(data_start_, 0);
    block_pos_ = block_size_;
    block_count_ = 0;
    return true;
}

// One block group; of the last, padded one only the audio bytes count.
bool sacd_dsf_t::refill() {
    const int64_t to_come = data_end_ - media_->get_position();
    if (to_come <= 0) return false;
    const int got = media_->read(block_.data(), int(block_.size()));
    if (got <= 0) return false;
    // A group cut short by the end of the file holds audio of every channel
    // only up to where the last channel's block stops.
    const int64_t group = int64_t(block_.size());
    const int64_t whole = got >= group ? block_size_
                                       : std::max<int64_t>(got - int64_t(channels_ - 1) * block_size_, 0);
    block_count_ = uint32_t(std::min<int64_t>(whole * channels_, to_come));
    if (block_count_ == 0) return false;
    block_pos_ = 0;
    return true;
}

// The group holds each channel's block one after the other; a frame takes
// byte k of every block in turn. Runs of columns within the group are
// interleaved a channel at a time, which keeps the per-byte work to a load,
// a table look-up and a store.
bool sacd_dsf_t::read_frame(uint8_t* buffer, uint32_t* size, int* frame_type) {
    const uint32_t n = channels_ > 0 ? *size / uint32_t(channels_) : 0;
    uint32_t i = 0;
    if (media_) {
        const size_t stride = size_t(channels_);
        while (i < n) {
            if (uint64_t(channels_) * block_pos_ >= block_count_ && !refill()) break;
            // Columns left in the group: those whose first channel's byte is held.
            const uint32_t columns = uint32_t((uint64_t(block_count_) + stride - 1) / stride);
            const uint32_t run = std::min(n - i, columns - block_pos_);
            uint8_t* out = buffer + size_t(i) * stride;
            const uint8_t* first = block_.data() + block_pos_;
            // Stereo, by far the commonest, sixteen columns at a time.
            const uint32_t done =
                stride == 2 ? interleave_stereo(first, first + block_size_, run, reverse_bits_, out) : 0;
            for (size_t j = 0; j < stride; ++j) {
                const uint8_t* in = first + j * block_size_;
                if (reverse_bits_)
                    for (uint32_t k = done; k < run; ++k) out[k * stride + j] = reverse_[in[k]];
                else
                    for (uint32_t k = done; k < run; ++k) out[k * stride + j] = in[k];
            }
            i += run;
            block_pos_ += run;
        }
    }
    *size = i * uint32_t(channels_);
    *frame_type = i > 0 ? frame_dsd : frame_invalid;
    return i > 0;
}

// To the byte of every channel: the block group holding it is read, and
// reading starts inside it.
bool sacd_dsf_t::seek_within(int64_t frame) {
    if (!media_ || block_size_ == 0) return false;
    const uint64_t byte = uint64_t(frame);
    if (!media_->seek(data_start_ + int64_t(byte / block_size_ * block_size_ * uint64_t(channels_)), 0)) return false;
    block_pos_ = block_size_;
    block_count_ = 0;
    const uint32_t inside = uint32_t(byte % block_size_);
    if (inside > 0 && refill()) block_pos_ = std::min(inside, block_count_ / uint32_t(channels_));
    return true;
}

void sacd_dsf_t::get_track_info(unsigned, track_info_t* out) {
    if (metadata_offset_ == 0 || !media_) return;
    // The tag runs to the declared end of the file, but never past the real one.
    const uint64_t real_size = uint64_t(std::max<int64_t>(media_->get_size(), 0));
    const uint64_t end = std::min(file_size_, real_size);
    if (metadata_offset_ >= end) return;
    const uint64_t length = std::min<uint64_t>(end - metadata_offset_, uint64_t(id3_tag_read_limit));
    const int64_t back = media_->get_position();
    tag_.assign(size_t(length), 0);
    media_->seek(int64_t(metadata_offset_), 0);
    const int got = media_->read(tag_.data(), int(length));
    media_->seek(back, 0);
    read_id3_tag(tag_.data(), got, out);
}
