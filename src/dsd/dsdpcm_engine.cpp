#include "dsd/dsdpcm_engine.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "dsd/brief_spin.hpp"
#include "dsd/dsdpcm_converter.hpp"
#include "dsd/dsdpcm_filter_ctx.hpp"
#include "dsd/pcm_word.hpp"
#include "dsd/pevents.hpp"
#include "dsd/worker_join.hpp"

namespace {

// Frames one hand-off carries at most: the adapter's whole ring of decoded
// frames. A longer call is cut into pieces of this size.
constexpr int handoff_frames = 8;
// Bytes a converter takes per call: its first stage input, stage buffers and
// de-interleaved bytes then stay in the first-level cache. A multiple of the
// largest ratio / 8 (64), so cutting a frame here drops no byte or sample.
constexpr int chunk_bytes = 4096;

// What one channel converts in one hand-off. Its bytes are read straight from
// the caller's interleaved buffer: byte j of the channel at src[j * stride].
struct channel_job_t {
    const uint8_t* src = nullptr;
    int stride = 1;
    int bytes = 0;
    bool flush = false;   // one frame of DSD silence instead
};

// One channel: its converter, output and worker. The caller writes `job`
// before start_event, the worker writes `out`/`out_count` before
// done_event; the events' mutexes order those writes.
struct dsdpcm_channel_t {
    std::unique_ptr<DSDPCMConverter> converter;
    int frame_bytes = 0;
    channel_job_t job;
    std::vector<double> out;      // one hand-off's samples
    int out_count = 0;
    std::vector<uint8_t> chunk;   // de-interleaved input of one converter call

    std::atomic<bool> run{false};
    const std::atomic<bool>* abort = nullptr;
    worker_stop_t worker;         // none for channel 0, which the caller converts
    kestrel_event_t done_event = nullptr;
    kestrel_event_t start_event = nullptr;
    // Bumped after each SetEvent of start_event / done_event, so that the
    // other side can watch them before it sleeps (brief_spin_t).
    std::atomic<uint32_t> started{0};
    std::atomic<uint32_t> finished{0};
    uint32_t collected = 0;       // caller's side: done_events consumed
    brief_spin_t caller_spin;

    // Converts `count` bytes given by `byte_at` in chunks; returns samples written at out + out_count.
    template <class ByteAt>
    int convert_bytes(int count, ByteAt byte_at)
    {
        int written = 0;
        for (int first = 0; first < count; first += chunk_bytes) {
            const int n = std::min(chunk_bytes, count - first);
            for (int j = 0; j < n; ++j)
                chunk[size_t(j)] = byte_at(first + j);
            written += converter->convert(chunk.data(), out.data() + out_count + written, n);
        }
        return written;
    }

    void run_job()
    {
        const uint8_t* src = job.src;
        const size_t stride = size_t(job.stride);
        out_count = 0;
        if (job.flush) {
            // The filters hold the stream's last group delay of music: DSD
            // silence behind it lets that out, decaying to zero as a stream
            // followed by silence would.
            out_count = convert_bytes(frame_bytes, [](int) { return dsd_silence_byte; });
            return;
        }
        // Frame by frame, as calls of one frame each would convert them: a
        // frame's bytes that fill no whole sample are dropped, not carried.
        for (int first = 0; first < job.bytes; first += frame_bytes) {
            const int n = std::min(frame_bytes, job.bytes - first);
            const uint8_t* frame = src + size_t(first) * stride;
            out_count += convert_bytes(n, [&](int j) { return frame[size_t(j) * stride]; });
        }
    }
};

void* dsdpcm_worker(void* arg)
{
    disable_cancellation();
    auto* ch = static_cast<dsdpcm_channel_t*>(arg);
    brief_spin_t spin;
    uint32_t consumed = 0;
    while (ch->run.load()) {
        spin.wait(ch->start_event, ch->started, consumed++);
        if (ch->abort->load() || !ch->run.load())
            break;
        {
            cancellable_section section;
            ch->run_job();
        }
        kestrel::SetEvent(ch->done_event);
        ch->finished.fetch_add(1, std::memory_order_relaxed);
    }
    return nullptr;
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
    // Tells this engine's workers and waits to give up. One flag per engine:
    // tearing one engine down must not stop another that is converting.
    std::atomic<bool> abort{false};

    void apply_gain();
    bool create_slots();
    void destroy_slots();
    int hand_off(int32_t* pcm);
};

void dsdpcm_engine_t::impl::apply_gain()
{
    const bool changed = requested_gain_db != filters.gain_db || std::isnan(requested_gain_db) ||
                         std::isnan(filters.gain_db);
    if (!changed)
        return;
    // Only the byte tables carry the gain; the half-band taps stay.
    filters.free_byte_tables();
    filters.gain_db = requested_gain_db;
    filters.gain = std::pow(10.0, double(requested_gain_db) / 20.0);
}

bool dsdpcm_engine_t::impl::create_slots()
{
    const int ratio = dsd_rate / pcm_rate;
    slots = std::make_unique<dsdpcm_channel_t[]>(size_t(channels));
    for (int c = 0; c < channels; ++c) {
        dsdpcm_channel_t& ch = slots[size_t(c)];
        ch.frame_bytes = frame_bytes;
        ch.converter = make_dsdpcm_converter(conv_type != DSDPCM_MULTISTAGE, ratio);
        ch.converter->init(&filters, std::min(chunk_bytes, frame_bytes));
        ch.out.assign(size_t(handoff_frames) * size_t(frame_bytes * 8 / ratio), 0.0);
        ch.chunk.assign(size_t(chunk_bytes), 0);
        ch.abort = &abort;
        if (c == 0)
            continue;
        ch.run = true;
        ch.done_event = kestrel::CreateEvent(false, false);
        ch.start_event = kestrel::CreateEvent(false, false);
        ch.worker.run = &ch.run;
        ch.worker.wake = ch.start_event;
        if (!start_worker_thread(ch.worker, dsdpcm_worker, &ch))
            return false;
    }
    return true;
}

void dsdpcm_engine_t::impl::destroy_slots()
{
    if (!slots)
        return;
    std::vector<worker_stop_t> workers;
    for (int c = 0; c < channels; ++c)
        workers.push_back(slots[size_t(c)].worker);
    stop_workers(workers.data(), channels);
    for (int c = 0; c < channels; ++c) {
        dsdpcm_channel_t& ch = slots[size_t(c)];
        for (kestrel_event_t* e : {&ch.start_event, &ch.done_event}) {
            if (*e && !workers[size_t(c)].cancelled)
                kestrel::DestroyEvent(*e);
            *e = nullptr;
        }
    }
    slots.reset();
}

// Every channel's job is set: channels 1.. go to their workers, the caller
// converts channel 0 meanwhile, then gathers and interleaves. One hand-off
// per worker, whatever the number of frames.
int dsdpcm_engine_t::impl::hand_off(int32_t* pcm)
{
    for (int c = 1; c < channels; ++c) {
        dsdpcm_channel_t& ch = slots[size_t(c)];
        kestrel::SetEvent(ch.start_event);
        ch.started.fetch_add(1, std::memory_order_relaxed);
    }
    int total = 0;
    const size_t stride = size_t(channels);
    for (int c = 0; c < channels; ++c) {
        dsdpcm_channel_t& ch = slots[size_t(c)];
        if (c == 0) {
            ch.run_job();
        } else {
            ch.caller_spin.wait(ch.done_event, ch.finished, ch.collected++);
            if (abort.load())
                return 0;
        }
        const double* out = ch.out.data();
        for (int k = 0; k < ch.out_count; ++k)
            pcm[size_t(k) * stride + size_t(c)] = pcm_word(out[k]);
        total += ch.out_count;
    }
    return total;
}

dsdpcm_engine_t::dsdpcm_engine_t() : impl_(new impl) {}

dsdpcm_engine_t::~dsdpcm_engine_t()
{
    impl_->abort = true;
    impl_->destroy_slots();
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

    e.abort = true;
    e.destroy_slots();
    e.channels = channels;
    e.frame_rate = frame_rate;
    e.dsd_rate = dsd_rate;
    e.pcm_rate = pcm_rate;
    e.conv_type = conv_type;
    e.option = option;
    e.frame_bytes = dsd_rate / 8 / frame_rate;
    e.abort = false;

    e.apply_gain();
    e.filters.direct_table_stale = e.filters.user_fir != nullptr || user_fir != nullptr;
    e.filters.user_fir = user_fir;
    e.filters.user_fir_length = user_fir_length;

    if (!e.create_slots()) {
        e.abort = true;
        e.destroy_slots();
        e.abort = false;
        return -1;
    }
    e.delay = e.slots[0].converter->delay;
    return 0;
}

int dsdpcm_engine_t::convert(const uint8_t* dsd, int n, int32_t* pcm)
{
    impl& e = *impl_;
    if (!e.slots)
        return 0;
    if (dsd == nullptr) {
        for (int c = 0; c < e.channels; ++c)
            e.slots[size_t(c)].job = channel_job_t{nullptr, 1, 0, true};
        return e.hand_off(pcm);
    }
    const int per_channel = n / e.channels;
    const int piece = handoff_frames * e.frame_bytes;
    int total = 0;
    for (int first = 0; first < per_channel; first += piece) {
        const int bytes = std::min(piece, per_channel - first);
        for (int c = 0; c < e.channels; ++c)
            e.slots[size_t(c)].job =
                channel_job_t{dsd + size_t(first) * size_t(e.channels) + size_t(c), e.channels, bytes, false};
        const int written = e.hand_off(pcm + total);
        if (written == 0 && e.abort.load())
            return 0;
        total += written;
    }
    return total;
}

int dsdpcm_engine_t::release()
{
    impl_->abort = true;
    impl_->destroy_slots();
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
