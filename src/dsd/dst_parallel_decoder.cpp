// DST frames decoded by a pool of workers, handed back in order.
//
// Every DST frame decodes on its own (ISO/IEC 14496-3 subpart 10), so any
// decoder may take any frame. The workers do not belong to slots: each takes
// the oldest frame no one has taken yet, and goes straight on to the next
// while any is queued, so a busy worker is never put to sleep and woken
// again between frames, and the caller, which only waits for the oldest
// frame, can be late without leaving a core idle: the frames queued behind
// the ones being decoded keep the workers going meanwhile.
#include "dsd/dst_parallel_decoder.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>

#include "dsd/dst_frame_decoder.hpp"
#include "dsd/pevents.hpp"
#include "dsd/worker_join.hpp"

namespace {

enum slot_state { slot_empty = 0, slot_queued, slot_done, slot_failed };

// One place in the ring of the caller's buffers.
struct dst_decode_slot_t {
    std::atomic<int> state{slot_empty};
    uint8_t* out = nullptr;
    const uint8_t* in = nullptr;
    int in_size = 0;
    uint64_t sequence = 0;  // the frame's number among all frames submitted
    // Caller's side only: submitted and not yet handed back or discarded.
    bool pending = false;
    kestrel_event_t done_event = nullptr;  // set by the worker that decoded it
};

struct frame_queue;

struct dst_worker_t {
    std::atomic<bool> run{false};
    // Set by the worker just before it sleeps; whoever clears it owes the
    // worker a wake.
    std::atomic<bool> idle{false};
    frame_queue* queue = nullptr;
    worker_stop_t stop;
    kestrel_event_t wake = nullptr;
    dst_frame_decoder_t decoder;
};

// The frames in submission order, as numbers: those below `claimed` have
// been taken (by a worker, or by the caller for itself), those from
// `claimed` up to `submitted` wait. Both only grow; a worker takes frame n
// by moving `claimed` from n to n + 1, so that no frame is taken twice and a
// reset can take every waiting frame at once. `order` maps a frame's number
// to its slot; the entry for n is rewritten only after frame n is back, and
// at most slot_count frames are ever pending.
struct frame_queue {
    std::atomic<uint64_t> submitted{0};
    std::atomic<uint64_t> claimed{0};
    std::unique_ptr<int[]> order;
    std::unique_ptr<dst_decode_slot_t[]> slots;
    int slot_count = 0;
    int channels = 0;
    int fs_factor = 0;
    // One flag per decoder: a process-wide one would let closing one decoder
    // stop the workers of another that is still in use.
    std::atomic<bool> abort{false};

    // The oldest waiting frame's slot, now taken by the calling thread; null
    // when none waits.
    dst_decode_slot_t* take()
    {
        uint64_t n = claimed.load();
        while (n < submitted.load())
            if (claimed.compare_exchange_weak(n, n + 1))
                return &slots[size_t(order[n % uint64_t(slot_count)])];
        return nullptr;
    }
    bool any_waiting() const { return claimed.load() < submitted.load(); }
};

// Decodes a slot's frame with the given decoder: 0, or -1 for a bad frame.
// A decoder that failed with an exception starts afresh for the next frame.
int decode_frame(const dst_decode_slot_t& slot, dst_frame_decoder_t& decoder, const frame_queue& queue)
{
    try {
        return decoder.decode(slot.in, slot.in_size * 8, slot.out);
    } catch (const std::exception&) {
        decoder.close();
        decoder.init(queue.channels, queue.fs_factor);
        return -1;
    }
}

void record(dst_decode_slot_t& slot, int result)
{
    slot.state = result == 0 ? slot_done : slot_failed;
}

void* dst_worker(void* arg)
{
    disable_cancellation();
    auto& w = *static_cast<dst_worker_t*>(arg);
    frame_queue& queue = *w.queue;
    while (w.run.load() && !queue.abort.load()) {
        if (dst_decode_slot_t* slot = queue.take()) {
            int result = -1;
            {
                cancellable_section section;
                result = decode_frame(*slot, w.decoder, queue);
            }
            record(*slot, result);
            kestrel::SetEvent(slot->done_event);
            continue;
        }
        // Idle first, then a last look: a frame submitted in between is
        // either seen here or finds the flag set and wakes the worker.
        w.idle.store(true);
        if (queue.any_waiting() || !w.run.load()) {
            w.idle.store(false);
            continue;
        }
        kestrel::WaitForEvent(w.wake, kestrel::wait_forever);
        w.idle.store(false);
    }
    return nullptr;
}

}  // namespace

struct dst_parallel_decoder_t::impl {
    impl(int slots, int workers)
        : worker_count(std::clamp(workers, 1, std::max(1, slots - 1))),
          workers(new dst_worker_t[size_t(worker_count)])
    {
        queue.slot_count = slots;
        queue.slots.reset(new dst_decode_slot_t[size_t(slots)]);
        queue.order.reset(new int[size_t(slots)]());
    }

    frame_queue queue;
    int worker_count;
    std::unique_ptr<dst_worker_t[]> workers;
    // The caller's own decoder, for a frame it hands back before any worker
    // has taken it.
    std::unique_ptr<dst_frame_decoder_t> own_decoder{new dst_frame_decoder_t};
    int current = 0;
    uint64_t next_sequence = 0;
    int channels = 0;
    int dsd_rate = 0;
    int frame_rate = 0;
    bool running = false;

    dst_decode_slot_t& slot(int k) { return queue.slots[size_t(k)]; }
    void submit(dst_decode_slot_t& s);
    // Waits for slot r's result, or decodes it here, and hands it out; true
    // when it decoded it here.
    bool collect(dst_decode_slot_t& r, uint8_t** out, unsigned* out_bytes);
};

void dst_parallel_decoder_t::impl::submit(dst_decode_slot_t& s)
{
    s.state = slot_queued;
    s.pending = true;
    s.sequence = next_sequence++;
    queue.order[s.sequence % uint64_t(queue.slot_count)] = int(&s - queue.slots.get());
    queue.submitted.store(next_sequence);
    // One sleeping worker is enough for one frame; busy ones look for the
    // next frame themselves before they sleep.
    for (int k = 0; k < worker_count; ++k) {
        dst_worker_t& w = workers[size_t(k)];
        if (w.idle.load() && w.idle.exchange(false)) {
            kestrel::SetEvent(w.wake);
            break;
        }
    }
}

bool dst_parallel_decoder_t::impl::collect(dst_decode_slot_t& r, uint8_t** out, unsigned* out_bytes)
{
    // Frames are taken oldest first, so the oldest pending one is either
    // taken already or the next to be.
    uint64_t expected = r.sequence;
    const bool here = queue.claimed.compare_exchange_strong(expected, r.sequence + 1);
    if (here)
        record(r, decode_frame(r, *own_decoder, queue));
    else
        kestrel::WaitForEvent(r.done_event, kestrel::wait_forever);
    r.pending = false;
    const int state = r.state;
    const int out_size = channels * (dsd_rate / 8 / frame_rate);
    if (state == slot_failed)
        std::memset(r.out, 0xD2, size_t(out_size));
    if (state == slot_done || state == slot_failed) {
        *out = r.out;
        *out_bytes = unsigned(out_size);
    } else {
        *out = nullptr;
        *out_bytes = 0;
    }
    return here;
}

dst_parallel_decoder_t::dst_parallel_decoder_t(int slot_count, int worker_count)
    : impl_(new impl(slot_count < 1 ? 1 : slot_count, worker_count)), stop_patience_ms_(worker_patience_ms)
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
    impl& d = *impl_;
    d.queue.abort = false;
    // Only configurations whose decoded frame is exactly the slot size
    // (channels x dsd_rate / 8 / frame_rate bytes) are taken; any other
    // would make the frame decoder write past the caller's buffer.
    const int ratio = frame_rate / 75;
    if (channels < 1 || dsd_rate <= 0 || ratio <= 0)
        return -1;
    const int fs_factor = (dsd_rate / 44100) / ratio;
    const int frame_len = dsd_rate / 8 / frame_rate;
    if (fs_factor * 588 / 8 != frame_len || d.own_decoder->init(channels, fs_factor) != 0)
        return -1;
    d.queue.channels = channels;
    d.queue.fs_factor = fs_factor;

    d.running = true;  // from here on close() undoes whatever was started
    for (int k = 0; k < d.queue.slot_count; ++k)
        d.slot(k).done_event = kestrel::CreateEvent(false, false);
    for (int k = 0; k < d.worker_count; ++k) {
        dst_worker_t& w = d.workers[size_t(k)];
        if (w.decoder.init(channels, fs_factor) != 0)
            return -1;
        w.queue = &d.queue;
        w.run = true;
        w.wake = kestrel::CreateEvent(false, false);
        w.stop.run = &w.run;
        w.stop.wake = w.wake;
        if (!start_worker_thread(w.stop, dst_worker, &w))
            return -1;
    }
    d.channels = channels;
    d.dsd_rate = dsd_rate;
    d.frame_rate = frame_rate;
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
    const int count = d.queue.slot_count;
    const bool flush = frame == nullptr || frame_bytes <= 0;
    auto& s = d.slot(d.current);
    s.out = *out;
    s.in = frame;
    s.in_size = flush ? 0 : frame_bytes;
    if (!flush)
        d.submit(s);
    else
        s.state = slot_empty;
    d.current = (d.current + 1) % count;
    // Submissions fill the ring in order, so the pending ones are the run that
    // ends just before the slot submitted to. A frame collects the slot after
    // it, slot_count - 1 submissions old; a flush skips the empty slots ahead
    // of that run, so a stream shorter than the ring still drains in order.
    for (int k = 1; flush && k < count && !d.slot(d.current).pending; ++k)
        d.current = (d.current + 1) % count;
    auto& r = d.slot(d.current);
    if (!r.pending || d.queue.abort) {
        *out = nullptr;
        *out_bytes = 0;
        return 0;
    }
    decoded_by_caller_ += d.collect(r, out, out_bytes);
    return 0;
}

void dst_parallel_decoder_t::reset()
{
    if (!impl_)
        return;
    impl& d = *impl_;
    // Every frame not yet taken is taken here, in one step, so that none
    // starts while the ones being decoded are waited for.
    const uint64_t taken_by_workers = d.queue.claimed.exchange(d.queue.submitted.load());
    for (int k = 0; k < d.queue.slot_count; ++k) {
        auto& s = d.slot(k);
        if (s.pending && s.sequence < taken_by_workers)
            kestrel::WaitForEvent(s.done_event, kestrel::wait_forever);
        s.pending = false;
        s.state = slot_empty;
    }
    d.current = 0;
}

void dst_parallel_decoder_t::close()
{
    if (!impl_)
        return;
    impl& d = *impl_;
    // Workers that look for a frame now end without decoding it.
    d.queue.abort = true;
    std::unique_ptr<worker_stop_t[]> workers(new worker_stop_t[size_t(d.worker_count)]);
    for (int k = 0; k < d.worker_count; ++k)
        workers[size_t(k)] = d.workers[size_t(k)].stop;
    const int cancelled = stop_workers(workers.get(), d.worker_count, stop_patience_ms_);
    cancelled_workers_ += cancelled;
    // A cancelled worker may have been about to signal any slot's event.
    for (int k = 0; k < d.worker_count; ++k) {
        kestrel_event_t& wake = d.workers[size_t(k)].wake;
        if (wake && !workers[size_t(k)].cancelled)
            kestrel::DestroyEvent(wake);
        wake = nullptr;
    }
    for (int k = 0; k < d.queue.slot_count; ++k) {
        kestrel_event_t& done = d.slot(k).done_event;
        if (done && cancelled == 0)
            kestrel::DestroyEvent(done);
        done = nullptr;
    }
    delete impl_;
    impl_ = nullptr;
}
