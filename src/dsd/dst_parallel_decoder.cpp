// DST frames decoded on a ring of workers, handed back in order.
#include "dsd/dst_parallel_decoder.hpp"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <memory>

#include "dsd/dst_frame_decoder.hpp"
#include "dsd/pevents.hpp"
#include "dsd/worker_join.hpp"

namespace {

// queued -> decoding -> done | failed, by the worker; queued -> discarded by
// reset, which the worker then answers without decoding.
enum slot_state { slot_empty = 0, slot_queued, slot_decoding, slot_done, slot_failed, slot_discarded };

struct dst_decode_slot_t {
    std::atomic<bool> run{false};
    std::atomic<int> state{slot_empty};
    uint8_t* out = nullptr;
    int out_size = 0;
    const uint8_t* in = nullptr;
    int in_size = 0;
    int channels = 0;
    int fs_factor = 0;
    const std::atomic<bool>* abort = nullptr;
    // Caller's side only: a submission whose done_event is still to be waited for.
    bool pending = false;
    worker_stop_t worker;
    kestrel_event_t done_event = nullptr;
    kestrel_event_t start_event = nullptr;
    dst_frame_decoder_t decoder;
};

int decode_frame(dst_decode_slot_t& slot)
{
    try {
        cancellable_section section;
        return slot.decoder.decode(slot.in, slot.in_size * 8, slot.out);
    } catch (const std::exception&) {
        slot.decoder.close();
        slot.decoder.init(slot.channels, slot.fs_factor);
        return -1;
    }
}

void* dst_worker(void* arg)
{
    disable_cancellation();
    auto& slot = *static_cast<dst_decode_slot_t*>(arg);
    while (slot.run.load()) {
        kestrel::WaitForEvent(slot.start_event, kestrel::wait_forever);
        if (slot.abort->load() || !slot.run.load())
            break;
        int expected = slot_queued;
        if (slot.state.compare_exchange_strong(expected, slot_decoding))
            slot.state = decode_frame(slot) == 0 ? slot_done : slot_failed;
        kestrel::SetEvent(slot.done_event);
    }
    return nullptr;
}

}  // namespace

struct dst_parallel_decoder_t::impl {
    explicit impl(int count) : slots(new dst_decode_slot_t[size_t(count)]), slot_count(count) {}

    std::unique_ptr<dst_decode_slot_t[]> slots;
    int slot_count;
    int current = 0;
    int channels = 0;
    int dsd_rate = 0;
    int frame_rate = 0;
    bool running = false;
    // One flag per decoder: a process-wide one would let closing one decoder
    // stop the workers of another that is still in use.
    std::atomic<bool> abort{false};

    // Waits for slot r's result and hands it out.
    void collect(dst_decode_slot_t& r, uint8_t** out, unsigned* out_bytes);
};

void dst_parallel_decoder_t::impl::collect(dst_decode_slot_t& r, uint8_t** out, unsigned* out_bytes)
{
    kestrel::WaitForEvent(r.done_event, kestrel::wait_forever);
    r.pending = false;
    const int state = r.state;
    if (state == slot_failed)
        std::memset(r.out, 0xD2, size_t(r.out_size));
    if (state == slot_done || state == slot_failed) {
        *out = r.out;
        *out_bytes = unsigned(r.out_size);
    } else {
        *out = nullptr;
        *out_bytes = 0;
    }
}

dst_parallel_decoder_t::dst_parallel_decoder_t(int slot_count)
    : impl_(new impl(slot_count < 1 ? 1 : slot_count)), stop_patience_ms_(worker_patience_ms)
{
}

dst_parallel_decoder_t::~dst_parallel_decoder_t()
{
    close();
}

int dst_parallel_decoder_t::init(int channels, int dsd_rate, int frame_rate)
{
    if (!impl_ || impl_->running)
        return -1;
    impl_->abort = false;
    // Only configurations whose decoded frame is exactly the slot size
    // (channels x dsd_rate / 8 / frame_rate bytes) are taken; any other
    // would make the frame decoder write past the caller's buffer.
    const int ratio = frame_rate / 75;
    if (channels < 1 || dsd_rate <= 0 || ratio <= 0)
        return -1;
    const int fs_factor = (dsd_rate / 44100) / ratio;
    const int frame_len = dsd_rate / 8 / frame_rate;
    if (fs_factor * 588 / 8 != frame_len)
        return -1;

    impl_->running = true;  // from here on close() undoes whatever was started
    for (int k = 0; k < impl_->slot_count; ++k) {
        auto& slot = impl_->slots[size_t(k)];
        if (slot.decoder.init(channels, fs_factor) != 0)
            return -1;
        slot.channels = channels;
        slot.fs_factor = fs_factor;
        slot.out_size = channels * frame_len;
        slot.abort = &impl_->abort;
        slot.run = true;
        slot.done_event = kestrel::CreateEvent(false, false);
        slot.start_event = kestrel::CreateEvent(false, false);
        slot.worker.run = &slot.run;
        slot.worker.wake = slot.start_event;
        if (!start_worker_thread(slot.worker, dst_worker, &slot))
            return -1;
    }
    impl_->channels = channels;
    impl_->dsd_rate = dsd_rate;
    impl_->frame_rate = frame_rate;
    return 0;
}

bool dst_parallel_decoder_t::matches(int channels, int dsd_rate, int frame_rate) const
{
    return impl_ && impl_->channels != 0 && impl_->channels == channels && impl_->dsd_rate == dsd_rate &&
           impl_->frame_rate == frame_rate;
}

int dst_parallel_decoder_t::current_slot() const
{
    return impl_ ? impl_->current : 0;
}

int dst_parallel_decoder_t::decode(const uint8_t* frame, int frame_bytes, uint8_t** out,
                                   unsigned* out_bytes)
{
    if (!impl_ || impl_->channels == 0) {
        *out = nullptr;
        *out_bytes = 0;
        return 0;
    }
    impl& d = *impl_;
    const bool flush = frame == nullptr || frame_bytes <= 0;
    auto& s = d.slots[size_t(d.current)];
    s.out = *out;
    s.in = frame;
    s.in_size = flush ? 0 : frame_bytes;
    if (!flush) {
        s.state = slot_queued;
        s.pending = true;
        kestrel::SetEvent(s.start_event);
    } else {
        s.state = slot_empty;
    }
    d.current = (d.current + 1) % d.slot_count;
    // Submissions fill the ring in order, so the pending ones are the run that
    // ends just before the slot submitted to. A frame collects the slot after
    // it, slot_count - 1 submissions old; a flush skips the empty slots ahead
    // of that run, so a stream shorter than the ring still drains in order.
    for (int k = 1; flush && k < d.slot_count && !d.slots[size_t(d.current)].pending; ++k)
        d.current = (d.current + 1) % d.slot_count;
    auto& r = d.slots[size_t(d.current)];
    if (!r.pending || d.abort) {
        *out = nullptr;
        *out_bytes = 0;
        return 0;
    }
    d.collect(r, out, out_bytes);
    return 0;
}

void dst_parallel_decoder_t::reset()
{
    if (!impl_)
        return;
    impl& d = *impl_;
    // Every frame not yet started is withdrawn first, so that none starts
    // while the ones being decoded are waited for; a withdrawn frame's
    // worker answers at once.
    for (int k = 0; k < d.slot_count; ++k) {
        int expected = slot_queued;
        if (d.slots[size_t(k)].pending)
            d.slots[size_t(k)].state.compare_exchange_strong(expected, slot_discarded);
    }
    for (int k = 0; k < d.slot_count; ++k) {
        auto& s = d.slots[size_t(k)];
        if (s.pending) {
            kestrel::WaitForEvent(s.done_event, kestrel::wait_forever);
            s.pending = false;
        }
        s.state = slot_empty;
    }
    d.current = 0;
}

void dst_parallel_decoder_t::close()
{
    if (!impl_)
        return;
    impl& d = *impl_;
    // Workers that wake to a queued frame now end without decoding it.
    d.abort = true;
    std::unique_ptr<worker_stop_t[]> workers(new worker_stop_t[size_t(d.slot_count)]);
    for (int k = 0; k < d.slot_count; ++k)
        workers[size_t(k)] = d.slots[size_t(k)].worker;
    cancelled_workers_ += stop_workers(workers.get(), d.slot_count, stop_patience_ms_);
    for (int k = 0; k < d.slot_count; ++k) {
        auto& slot = d.slots[size_t(k)];
        slot.decoder.close();
        for (kestrel_event_t* event : {&slot.start_event, &slot.done_event}) {
            if (*event && !workers[size_t(k)].cancelled)
                kestrel::DestroyEvent(*event);
            *event = nullptr;
        }
    }
    delete impl_;
    impl_ = nullptr;
}
