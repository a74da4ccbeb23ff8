// The DSD-to-PCM engine: one converter per channel, all on the calling
// thread.
#include "dsd/dsdpcm_engine.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "dsd/dsdpcm_converter.hpp"
#include "dsd/dsdpcm_filter_ctx.hpp"
#include "dsd/pcm_word.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bytes a converter takes per call: its first stage input, stage buffers and
// de-interleaved bytes then stay in the first-level cache. A multiple of the
// largest ratio / 8 (64), so cutting a frame here drops no byte or sample.
constexpr int chunk_bytes = 4096;

// One channel: its converter and the de-interleaved input and the output of
// one converter call.
struct dsdpcm_channel_t {
    std::unique_ptr<DSDPCMConverter> converter;
    std::vector<uint8_t> chunk;
    std::vector<double> out;
};

// Each channel's n bytes of interleaved frames into its chunk. Stereo, the
// common case, splits 16 frames at a time.
void deinterleave(const uint8_t* frames, int channels, int n, dsdpcm_channel_t* slots)
{
    int j = 0;
#if defined(__SSE2__)
    if (channels == 2) {
        uint8_t* left = slots[0].chunk.data();
        uint8_t* right = slots[1].chunk.data();
        // Each 16-bit lane holds one frame, its left byte low.
        const __m128i low = _mm_set1_epi16(0x00FF);
        for (; j + 16 <= n; j += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * j));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames + 2 * j + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(left + j),
                             _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(right + j),
                             _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
        }
    }
#endif
    const size_t stride = size_t(channels);
    for (int c = 0; c < channels; ++c) {
        uint8_t* to = slots[c].chunk.data();
        const uint8_t* from = frames + c;
        for (int k = j; k < n; ++k)
            to[k] = from[size_t(k) * stride];
    }
}

// The channels' first `count` samples as interleaved words: frame after
// frame, so that each line of the PCM (in Full Memory the block the file is
// loaded into, met for the first time) is written once, whole, rather than
// once per channel with the others' samples fetched around it.
void store_frames(const dsdpcm_channel_t* slots, int channels, int count, int32_t* to)
{
    int k = 0;
#if defined(__SSE2__)
    if (channels == 2) {
        const double* left = slots[0].out.data();
        const double* right = slots[1].out.data();
        for (; k + 2 <= count; k += 2)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * k),
                             _mm_unpacklo_epi32(pcm_word_pair(left + k), pcm_word_pair(right + k)));
    }
#endif
    for (; k < count; ++k)
        for (int c = 0; c < channels; ++c)
            to[size_t(k) * size_t(channels) + size_t(c)] = pcm_word(slots[c].out[size_t(k)]);
}

// Converts `count` bytes of every channel in chunks, each chunk's bytes put
// into the channels' chunk buffers by fill(first, n); returns the frames
// written to pcm. Every channel converts a chunk before its samples are
// stored (store_frames). Each converter still sees the same calls, so the
// samples are those of one channel after the other.
template <class Fill>
int convert_frames(dsdpcm_channel_t* slots, int channels, int count, Fill fill, int32_t* pcm)
{
    int written = 0;
    for (int first = 0; first < count; first += chunk_bytes) {
        const int n = std::min(chunk_bytes, count - first);
        fill(first, n);
        int got = 0;
        for (int c = 0; c < channels; ++c)
            got = slots[c].converter->convert(slots[c].chunk.data(), slots[c].out.data(), n);
        store_frames(slots, channels, got, pcm + size_t(written) * size_t(channels));
        written += got;
    }
    return written;
}

}  // namespace

struct dsdpcm_engine_t::impl {
    int channels = 0;
    int frame_rate = 0;
    int dsd_rate = 0;
    int pcm_rate = 0;
    float requested_gain_db = 0.0f;
    float delay = 0.0f;
    int conv_type = -1;
    bool option = false;
    int frame_bytes = 0;
    dsdpcm_filter_ctx_t filters;
    std::unique_ptr<dsdpcm_channel_t[]> slots;

    void apply_gain();
    void create_slots();
};

void dsdpcm_engine_t::impl::apply_gain()
{
    const bool changed = requested_gain_db != filters.gain_db || std::isnan(requested_gain_db) ||
                         std::isnan(filters.gain_db);
    if (!changed)
        return;
    // Only the direct table carries the gain; the others stay.
    filters.free_byte_tables();
    filters.gain_db = requested_gain_db;
    filters.gain = std::pow(10.0, double(requested_gain_db) / 20.0);
}

void dsdpcm_engine_t::impl::create_slots()
{
    const int ratio = dsd_rate / pcm_rate;
    slots = std::make_unique<dsdpcm_channel_t[]>(size_t(channels));
    for (int c = 0; c < channels; ++c) {
        dsdpcm_channel_t& ch = slots[size_t(c)];
        ch.converter = make_dsdpcm_converter(conv_type != DSDPCM_MULTISTAGE, ratio);
        ch.converter->init(&filters, std::min(chunk_bytes, frame_bytes));
        ch.chunk.assign(size_t(chunk_bytes), 0);
        ch.out.assign(size_t(chunk_bytes) * 8 / size_t(ratio) + 8, 0.0);
    }
}

dsdpcm_engine_t::dsdpcm_engine_t() : impl_(new impl) {}

dsdpcm_engine_t::~dsdpcm_engine_t()
{
    impl_->slots.reset();
    impl_->delay = 0.0f;
    impl_->filters.free_all();
    delete impl_;
}

int dsdpcm_engine_t::unit_bytes() const
{
    return impl_->slots ? impl_->slots[0].converter->unit_bytes : 0;
}

void dsdpcm_engine_t::set_gain(float db)
{
    impl_->requested_gain_db = db;
}

float dsdpcm_engine_t::get_delay() const
{
    return impl_->delay;
}

int dsdpcm_engine_t::init(int channels, int frame_rate, int dsd_rate, int pcm_rate, int conv_type, bool option,
                          const double* user_fir, int user_fir_length, bool keep_if_same)
{
    impl& e = *impl_;
    // Kept only while there is something to keep: after release an engine
    // with the same rates would otherwise stay silent for good.
    if (keep_if_same && e.slots && channels == e.channels && frame_rate == e.frame_rate && dsd_rate == e.dsd_rate &&
        pcm_rate == e.pcm_rate)
        return 1;
    if (conv_type == DSDPCM_DIRECT_USER && (user_fir == nullptr || user_fir_length <= 0))
        return -2;
    // Only whole power-of-two ratios 8 .. 512 have a converter; anything else
    // would also overrun the per-frame output buffers.
    if (channels <= 0 || frame_rate <= 0 || pcm_rate <= 0 || dsd_rate % pcm_rate != 0 || conv_type < 0 ||
        conv_type > DSDPCM_DIRECT_USER || !make_dsdpcm_converter(false, dsd_rate / pcm_rate) ||
        dsd_rate / 8 / frame_rate <= 0)
        return -1;

    e.slots.reset();
    e.channels = channels;
    e.frame_rate = frame_rate;
    e.dsd_rate = dsd_rate;
    e.pcm_rate = pcm_rate;
    e.conv_type = conv_type;
    e.option = option;
    e.frame_bytes = dsd_rate / 8 / frame_rate;

    e.apply_gain();
    e.filters.direct_table_stale = e.filters.user_fir != nullptr || user_fir != nullptr;
    e.filters.user_fir = user_fir;
    e.filters.user_fir_length = user_fir_length;

    e.create_slots();
    e.delay = e.slots[0].converter->delay;
    return 0;
}

int dsdpcm_engine_t::convert(const uint8_t* dsd, int n, int32_t* pcm)
{
    impl& e = *impl_;
    if (!e.slots)
        return 0;
    const int channels = e.channels;
    dsdpcm_channel_t* slots = e.slots.get();
    if (dsd == nullptr) {
        // The filters hold the stream's last group delay of music: DSD
        // silence behind it lets that out, decaying to zero as a stream
        // followed by silence would.
        const auto silence = [&](int, int n) {
            for (int c = 0; c < channels; ++c)
                std::memset(slots[c].chunk.data(), dsd_silence_byte, size_t(n));
        };
        return convert_frames(slots, channels, e.frame_bytes, silence, pcm) * channels;
    }
    // Frame by frame, as calls of one frame each would convert them: a
    // frame's bytes that fill no whole sample are dropped, not carried.
    const size_t stride = size_t(channels);
    const int per_channel = n / channels;
    int total = 0;
    for (int f = 0; f < per_channel; f += e.frame_bytes) {
        const uint8_t* frame = dsd + size_t(f) * stride;
        const int len = std::min(e.frame_bytes, per_channel - f);
        const auto from_frame = [&](int first, int n) {
            deinterleave(frame + size_t(first) * stride, channels, n, slots);
        };
        total += convert_frames(slots, channels, len, from_frame, pcm + size_t(total) * stride);
    }
    return total * e.channels;
}

int dsdpcm_engine_t::release()
{
    impl_->slots.reset();
    return 0;
}

int dsd_conversion_rate(int dsd_rate, int requested)
{
    const int base = dsd_rate % 44100 == 0 ? 44100 : 48000;
    int rate = base * std::max(1, requested / 44100);
    while (rate > 0 && dsd_rate / rate > 512)
        rate *= 2;
    if (rate <= 0 || dsd_rate % rate != 0 || !make_dsdpcm_converter(false, dsd_rate / rate))
        return 0;
    return rate;
}
