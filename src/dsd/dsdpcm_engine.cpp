#include "dsd/dsdpcm_engine.hpp"
#include "dsd/brief_spin.hpp"
#include "dsd/worker_join.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "dsd/dsdpcm_converter.hpp"
#include "dsd/dsdpcm_filter_ctx.hpp"
#include "dsd/pevents.hpp"

namespace {

// One channel: its buffers, converter, worker and the two hand-over events.
// The caller writes data/len before start_event, the worker writes
// out/out_count before done_event; the events' mutexes order those writes.
struct dsdpcm_channel_t {
    std::vector<uint8_t> data;
    int len = 0;
    std::vector<double> out;
    int out_count = 0;
    std::atomic<bool> run{false};
    std::unique_ptr<DSDPCMConverter> converter;
    pthread_t thread{};
    bool thread_started = false;
    kestrel_event_t done_event = nullptr;
    kestrel_event_t start_event = nullptr;
    const std::atomic<bool>* abort = nullptr;
    // Bumped after each SetEvent of start_event, so that the worker can
    // watch it before it sleeps. Only the worker spins: the caller sleeping
    // while its workers filter leaves them both processors.
    std::atomic<uint32_t> started{0};
};

void start_worker(dsdpcm_channel_t& slot)
{
    kestrel::SetEvent(slot.start_event);
    slot.started.fetch_add(1, std::memory_order_relaxed);
}

void* dsdpcm_worker(void* arg)
{
    auto* slot = static_cast<dsdpcm_channel_t*>(arg);
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
    pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    if (!slot->run.load())
        return nullptr;
    brief_spin_t spin;
    uint32_t consumed = 0;
    do {
        spin.wait(slot->start_event, slot->started, consumed++);
        if (slot->abort->load())
            return nullptr;
        slot->out_count = slot->run.load() ? slot->converter->convert(slot->data.data(), slot->out.data(), slot->len) : 0;
        kestrel::SetEvent(slot->done_event);
    } while (slot->run.load());
    return nullptr;
}

uint8_t reverse_bits(uint8_t v)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        r = uint8_t(r | (((v >> i) & 1) << (7 - i)));
    return r;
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
    bool primed = false;
    int frame_bytes = 0;
    dsdpcm_filter_ctx_t filters;
    std::unique_ptr<dsdpcm_channel_t[]> slots;
    uint8_t bit_reverse[256];
    // Tells this engine's workers and waits to give up. One flag per engine:
    // tearing one engine down must not stop another that is converting.
    std::atomic<bool> abort{false};

    impl()
    {
        for (int v = 0; v < 256; ++v)
            bit_reverse[v] = reverse_bits(uint8_t(v));
    }

    void apply_gain();
    bool create_slots();
    void destroy_slots();
    void prime(const uint8_t* dsd, int per_channel);
    int collect(float* pcm);
    int run_chunk(const uint8_t* dsd, int first_byte, int per_channel, float* pcm);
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
    const int pcm_per_frame = pcm_rate / frame_rate;
    slots = std::make_unique<dsdpcm_channel_t[]>(size_t(channels));
    for (int c = 0; c < channels; ++c) {
        dsdpcm_channel_t& slot = slots[size_t(c)];
        slot.data.assign(size_t(frame_bytes), 0);
        slot.len = frame_bytes;
        slot.out.assign(size_t(std::max(pcm_per_frame, frame_bytes * 8 / ratio)), 0.0);
        slot.out_count = 0;
        slot.converter = make_dsdpcm_converter(conv_type != DSDPCM_MULTISTAGE, ratio);
        slot.converter->init(&filters, frame_bytes);
        slot.run = true;
        slot.abort = &abort;
        slot.done_event = kestrel::CreateEvent(false, false);
        slot.start_event = kestrel::CreateEvent(false, false);
        slot.thread_started = pthread_create(&slot.thread, nullptr, dsdpcm_worker, &slot) == 0;
        if (!slot.thread_started)
            return false;
    }
    return true;
}

void dsdpcm_engine_t::impl::destroy_slots()
{
    if (!slots)
        return;
    for (int c = 0; c < channels; ++c) {
        dsdpcm_channel_t& slot = slots[size_t(c)];
        slot.run = false;
        if (slot.start_event)
            kestrel::SetEvent(slot.start_event);
        if (slot.done_event)
            kestrel::SetEvent(slot.done_event);
        const bool ended_cleanly = !slot.thread_started || join_worker(slot.thread);
        for (kestrel_event_t* e : {&slot.start_event, &slot.done_event}) {
            if (*e && ended_cleanly) {
                kestrel::ResetEvent(*e);
                kestrel::DestroyEvent(*e);
            }
            *e = nullptr;
        }
    }
    slots.reset();
}

void dsdpcm_engine_t::impl::prime(const uint8_t* dsd, int per_channel)
{
    // The first frame played backwards in time: the filters then hold the
    // history of a mirrored signal, so the real frame starts without a step
    // from silence. Its output is thrown away.
    for (int c = 0; c < channels; ++c) {
        dsdpcm_channel_t& slot = slots[size_t(c)];
        slot.len = per_channel;
        for (int j = 0; j < per_channel; ++j)
            slot.data[size_t(j)] = bit_reverse[dsd[c + (per_channel - 1 - j) * channels]];
        start_worker(slot);
    }
    for (int c = 0; c < channels && !abort.load(); ++c)
        kestrel::WaitForEvent(slots[size_t(c)].done_event, kestrel::wait_forever);
}

int dsdpcm_engine_t::impl::collect(float* pcm)
{
    int total = 0;
    for (int c = 0; c < channels; ++c) {
        dsdpcm_channel_t& slot = slots[size_t(c)];
        kestrel::WaitForEvent(slot.done_event, kestrel::wait_forever);
        if (abort.load())
            return 0;
        for (int k = 0; k < slot.out_count; ++k)
            pcm[size_t(k) * size_t(channels) + size_t(c)] = float(slot.out[size_t(k)]);
        total += slot.out_count;
    }
    return total;
}

int dsdpcm_engine_t::impl::run_chunk(const uint8_t* dsd, int first_byte, int per_channel, float* pcm)
{
    for (int c = 0; c < channels; ++c) {
        dsdpcm_channel_t& slot = slots[size_t(c)];
        slot.len = per_channel;
        const uint8_t* src = dsd + size_t(first_byte) * size_t(channels) + size_t(c);
        for (int j = 0; j < per_channel; ++j)
            slot.data[size_t(j)] = src[size_t(j) * size_t(channels)];
        start_worker(slot);
    }
    return collect(pcm);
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

void dsdpcm_engine_t::set_gain(float db)
{
    impl_->requested_gain_db = db;
}

float dsdpcm_engine_t::get_delay() const
{
    return impl_->delay;
}

bool dsdpcm_engine_t::is_primed() const
{
    return impl_->primed;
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
    e.primed = false;
    return 0;
}

int dsdpcm_engine_t::convert(const uint8_t* dsd, int n, float* pcm)
{
    impl& e = *impl_;
    if (!e.slots)
        return 0;
    if (dsd == nullptr) {
        // Flush: each channel's last input played backwards drains the filters.
        for (int c = 0; c < e.channels; ++c) {
            dsdpcm_channel_t& slot = e.slots[size_t(c)];
            uint8_t* d = slot.data.data();
            for (int j = 0, k = slot.len - 1; j <= k; ++j, --k) {
                const uint8_t a = e.bit_reverse[d[j]];
                d[j] = e.bit_reverse[d[k]];
                d[k] = a;
            }
            start_worker(slot);
        }
        return e.collect(pcm);
    }
    const int per_channel = n / e.channels;
    if (!e.primed) {
        e.prime(dsd, std::min(per_channel, e.frame_bytes));
        e.primed = true;
    }
    // The channel buffers hold one frame; a longer call is converted frame by frame.
    int total = 0;
    for (int first = 0; first < per_channel; first += e.frame_bytes) {
        const int chunk = std::min(e.frame_bytes, per_channel - first);
        const int written = e.run_chunk(dsd, first, chunk, pcm + total);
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
