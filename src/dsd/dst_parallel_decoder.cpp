#include "dsd/dst_parallel_decoder.hpp"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstring>
#include <exception>

#include "dsd/dst_frame_decoder.hpp"
#include "dsd/pevents.hpp"

namespace {

enum slot_state { slot_empty = 0, slot_queued, slot_decoding, slot_done, slot_failed, slot_closing };

struct dst_decode_slot_t {
    std::atomic<bool> run{false};
    std::atomic<int> state{slot_empty};
    uint8_t* out = nullptr;
    int out_size = 0;
    const uint8_t* in = nullptr;
    int in_size = 0;
    int channels = 0;
    int dsd_rate = 0;
    int frame_rate = 0;
    int fs_factor = 0;
    const std::atomic<bool>* abort = nullptr;
    pthread_t thread{};
    bool thread_started = false;
    kestrel_event_t done_event = nullptr;
    kestrel_event_t start_event = nullptr;
    dst_frame_decoder_t decoder;
};

// Cancellation is allowed only while a frame decodes (pure computation, no
// lock held): a worker cancelled inside an event call would leave the
// event's mutex locked and its destruction would fail.
int decode_cancellable(dst_decode_slot_t& slot)
{
    int old = 0;
    pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &old);
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &old);
    const int result = slot.decoder.decode(slot.in, slot.in_size * 8, slot.out);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &old);
    return result;
}

void* dst_worker(void* arg)
{
    auto& slot = *static_cast<dst_decode_slot_t*>(arg);
    int old = 0;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
    if (!slot.run)
        return nullptr;
    do {
        kestrel::WaitForEvent(slot.start_event, kestrel::wait_forever);
        if (slot.abort->load())
            break;
        if (slot.run) {
            slot.state = slot_decoding;
            int result = -1;
            try {
                result = decode_cancellable(slot);
            } catch (const std::exception&) {
                pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
                slot.decoder.close();
                slot.decoder.init(slot.channels, slot.fs_factor);
            }
            slot.state = result == 0 ? slot_done : slot_failed;
        } else {
            slot.out = nullptr;
            slot.in_size = 0;
        }
        kestrel::SetEvent(slot.done_event);
    } while (slot.run);
    return nullptr;
}

}  // namespace

struct dst_parallel_decoder_t::impl {
    explicit impl(int count) : slots(new dst_decode_slot_t[size_t(count)]), slot_count(count) {}
    ~impl() { delete[] slots; }

    dst_decode_slot_t* slots;
    int slot_count;
    int current = 0;
    int channels = 0;
    int dsd_rate = 0;
    int frame_rate = 0;
    bool running = false;
    // One flag per decoder: a process-wide one would let closing one decoder
    // stop the workers of another that is still in use.
    std::atomic<bool> abort{false};
};

dst_parallel_decoder_t::dst_parallel_decoder_t(int slot_count)
    : impl_(new impl(slot_count < 1 ? 1 : slot_count))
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
        auto& slot = impl_->slots[k];
        if (slot.decoder.init(channels, fs_factor) != 0)
            return -1;
        slot.channels = channels;
        slot.dsd_rate = dsd_rate;
        slot.frame_rate = frame_rate;
        slot.fs_factor = fs_factor;
        slot.out_size = channels * frame_len;
        slot.abort = &impl_->abort;
        slot.run = true;
        slot.done_event = kestrel::CreateEvent(false, false);
        slot.start_event = kestrel::CreateEvent(false, false);
        if (pthread_create(&slot.thread, nullptr, dst_worker, &slot) != 0)
            return -1;
        slot.thread_started = true;
    }
    impl_->channels = channels;
    impl_->dsd_rate = dsd_rate;
    impl_->frame_rate = frame_rate;
    return 0;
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
    auto& s = impl_->slots[impl_->current];
    s.out = *out;
    s.in_size = frame_bytes;
    s.in = frame;
    if (frame_bytes != 0) {
        s.state = slot_queued;
        kestrel::SetEvent(s.start_event);
    } else {
        s.state = slot_empty;
    }
    impl_->current = (impl_->current + 1) % impl_->slot_count;

    auto& r = impl_->slots[impl_->current];
    if (r.state == slot_empty) {
        *out = nullptr;
        *out_bytes = 0;
        return 0;
    }
    kestrel::WaitForEvent(r.done_event, kestrel::wait_forever);
    if (impl_->abort)
        return 0;
    const int state = r.state;
    if (state == slot_done || state == slot_failed) {
        if (state == slot_failed)
            std::memset(r.out, 0xD2, size_t(r.out_size));
        *out = r.out;
        *out_bytes = unsigned(r.out_size);
    } else {
        *out = nullptr;
        *out_bytes = 0;
    }
    return 0;
}

void dst_parallel_decoder_t::close()
{
    if (!impl_)
        return;
    impl_->abort = true;
    for (int k = 0; k < impl_->slot_count; ++k) {
        auto& slot = impl_->slots[k];
        slot.state = slot_closing;
        slot.decoder.close();
        slot.run = false;
        if (slot.start_event)
            kestrel::SetEvent(slot.start_event);
        if (slot.done_event)
            kestrel::SetEvent(slot.done_event);
        if (slot.thread_started) {
            const timespec grace{0, 20000000};
            nanosleep(&grace, nullptr);
            if (pthread_tryjoin_np(slot.thread, nullptr) != 0) {
                pthread_cancel(slot.thread);
                pthread_join(slot.thread, nullptr);
                ++cancelled_workers_;
            }
            slot.thread_started = false;
        }
        for (kestrel_event_t* event : {&slot.start_event, &slot.done_event}) {
            if (*event) {
                kestrel::ResetEvent(*event);
                kestrel::DestroyEvent(*event);
                *event = nullptr;
            }
        }
    }
    delete impl_;
    impl_ = nullptr;
}
