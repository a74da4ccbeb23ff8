// Full Memory's load, before the output or beside it on a thread of its own.
#include "playback/memory_loader.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <bit>

#include "core/player_events.hpp"
#include "playback/large_block.hpp"
#include "playback/loaded_music.hpp"
#include "playback/memory_budget.hpp"
#include "playback/output_formats.hpp"
#include "playback/scratch_area.hpp"

namespace {

// A read lands in the 1 MiB scratch area.
static_assert(load_chunk <= scratch_size);
constexpr int64_t progress_step = int64_t(16) << 20;
// A backend that keeps delivering nothing without reporting the end is
// taken to have ended rather than spun on for ever.
constexpr int max_empty_reads = 64;
// How much more of a growing block each opening step makes accessible.
constexpr int64_t open_step = int64_t(8) << 20;

}  // namespace

int64_t converted_total(sample_format device_format, sample_input in, int64_t input_total)
{
    if (input_total <= 0)
        return 0;
    // A total beyond any memory (a container claiming 2^61 frames) is held
    // to a size no allocation accepts, so that the widening and the sums
    // made from it cannot overflow.
    constexpr int64_t beyond_any_memory = int64_t(1) << 50;
    input_total = std::min(input_total, beyond_any_memory);
    if (in == sample_input::dsd)
        return input_total;
    return input_total / input_sample_bytes(in) * format_row(device_format).bytes;
}

bool grow_memory_buffer(int64_t used, int64_t needed)
{
    // Half as much again (at least 16 MiB) rather than the bare need: a
    // stream that outgrew its estimate usually goes on for a while.
    loaded_music& m = music_in_memory();
    const int64_t capacity = m.capacity;
    const int64_t grown = std::max({needed, capacity + capacity / 2, capacity + (int64_t(16) << 20)});
    if (!allocation_fits(grown, mem_available_now()))
        return false;
    uint8_t* block = grow_large_block(m.block, size_t(used), size_t(grown));
    if (!block)
        return false;
    m.block = block;
    m.capacity = grown;
    return true;
}

namespace {

// How one load runs: before the output in the playback thread, or ahead of
// it in a thread of its own.
struct load_options {
    uint8_t* scratch = nullptr;      // conversion area of load_chunk bytes
    bool may_grow = true;            // the block may move (no one reads it yet)
    bool report_progress = true;     // a "." per 16 MiB
    const relaxed<uint8_t>* stop = nullptr;     // the listener's stop: ends the load early, incomplete
    const std::atomic<bool>* cancel = nullptr;  // ends the load early, incomplete
    std::atomic<int64_t>* published = nullptr;  // whole stored frames in place
    int64_t publish_unit = 1;
};

load_result load_into_memory(const stream_format& s, int64_t converted, const load_options& o)
{
    const bool dsd = s.input == sample_input::dsd;
    const int out_bytes = dsd ? 1 : format_row(s.device_format).bytes;
    const int in_bytes = input_sample_bytes(s.input);
    // Input of its stored size goes straight to its place and is converted
    // there; other input is read into the scratch area and converted from
    // there.
    const bool in_place = dsd || in_bytes == out_bytes;
    // Progress counts the stream in whole words of its output: 4 bytes per
    // sample of a 3-byte or 4-byte output, 2 of a 16-bit one.
    const int64_t progress_unit = dsd ? 1 : std::bit_ceil(unsigned(out_bytes));
    // The most one chunk can take once stored (16-bit input widened to 32).
    const int64_t chunk_stored = load_chunk / in_bytes * std::max(out_bytes, in_bytes);
    static_assert(load_chunk / 2 * 4 == largest_stored_chunk);
    load_result r;
    int empty_reads = 0;
    bool ended = false;
    int64_t opened = 0;
    for (;;) {
        // A stop ends any load at its next chunk: a file that decodes without
        // end (a damaged one) is never waited for.
        if (*o.stop || (o.cancel != nullptr && o.cancel->load(std::memory_order_relaxed)))
            break;
        loaded_music& m = music_in_memory();
        if (m.capacity - r.bytes < chunk_stored &&
            !(o.may_grow && grow_memory_buffer(r.bytes, r.bytes + chunk_stored)))
            break;
        uint8_t* memory = m.block;
        // A block made for a fast start is opened as it fills (see
        // allocate_growing_block); the others are open whole already.
        if (r.bytes + chunk_stored > opened) {
            opened = std::min(m.capacity, r.bytes + chunk_stored + open_step);
            if (!extend_large_block(memory, size_t(opened)))
                break;
        }
        uint8_t* target = in_place ? memory + r.bytes : o.scratch;
        // Whole frames, so that each can be put in the device's channel order.
        const int64_t frame = int64_t(in_bytes) * s.format.channels;
        const int64_t ask = load_chunk >= frame ? load_chunk - load_chunk % frame : load_chunk;
        const int n = s.media->read(target, int(ask));
        if (n < 0) {
            ended = true;
            break;
        }
        if (n == 0) {
            if (++empty_reads == max_empty_reads)
                break;
            continue;
        }
        empty_reads = 0;
        const int64_t before = r.bytes / out_bytes * progress_unit;
        r.bytes += dsd ? n : int64_t(export_pcm(s.layout, target, size_t(n / in_bytes), memory + r.bytes));
        if (o.published != nullptr)
            o.published->store(r.bytes / o.publish_unit * o.publish_unit, std::memory_order_release);
        const int64_t after = r.bytes / out_bytes * progress_unit;
        for (int64_t k = before / progress_step; o.report_progress && k < after / progress_step; ++k)
            events().load_progress();
    }
    r.complete = ended && (r.bytes >= converted || (s.format.flags & stream_length_estimated) != 0);
    return r;
}

}  // namespace

load_result load_stream(const stream_format& s, int64_t converted, const transport_requests& requests)
{
    load_options o;
    o.scratch = scratch_area();
    o.stop = &requests.stop;
    return load_into_memory(s, converted, o);
}

struct background_load::state {
    stream_format stream;
    int64_t converted = 0;
    int64_t unit = 1;
    const transport_requests* requests = nullptr;
    std::atomic<int64_t> loaded{0};
    std::atomic<bool> finished{false};
    std::atomic<bool> cancel{false};
    load_result result;  // written before `finished` is set
    alignas(64) uint8_t scratch[load_chunk];
};

namespace {

load_result run_background(background_load::state& st)
{
    load_options o;
    o.scratch = st.scratch;
    o.stop = &st.requests->stop;
    o.may_grow = false;
    // Dots would land in the middle of the playing file's display.
    o.report_progress = false;
    o.cancel = &st.cancel;
    o.published = &st.loaded;
    o.publish_unit = st.unit;
    return load_into_memory(st.stream, st.converted, o);
}

void* background_main(void* arg)
{
    auto& st = *static_cast<background_load::state*>(arg);
    // The thread inherits the playback thread's real-time policy; decoding
    // at that priority could hold the output off a core it needs.
    sched_param normal{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
    pthread_setname_np(pthread_self(), "tessaly-load");
    st.result = run_background(st);
    st.finished.store(true, std::memory_order_release);
    return nullptr;
}

}  // namespace

background_load::background_load() = default;

background_load::~background_load()
{
    stop();
}

int64_t background_load::loaded() const
{
    return state_ ? state_->loaded.load(std::memory_order_acquire) : 0;
}

bool background_load::finished() const
{
    return !state_ || state_->finished.load(std::memory_order_acquire);
}

load_result background_load::result() const
{
    return state_ ? state_->result : load_result{};
}

bool background_load::start(const stream_format& s, int64_t converted, int stored_frame_bytes,
                            const transport_requests& requests)
{
    stop();
    state_ = std::make_unique<state>();
    state_->stream = s;
    state_->converted = converted;
    state_->unit = stored_frame_bytes;
    state_->requests = &requests;
    running_ = pthread_create(&thread_, nullptr, background_main, state_.get()) == 0;
    if (!running_)
        state_.reset();
    return running_;
}

void background_load::join()
{
    if (running_)
        pthread_join(thread_, nullptr);
    running_ = false;
}

void background_load::stop()
{
    if (running_)
        state_->cancel.store(true, std::memory_order_relaxed);
    join();
}
