#include "playback/memory_loader.hpp"

#include <algorithm>

#include "core/player_events.hpp"
#include "core/player_state.hpp"
#include "playback/large_block.hpp"
#include "playback/memory_budget.hpp"

namespace {

constexpr int64_t load_chunk = 32768;
constexpr int64_t progress_step = int64_t(16) << 20;
// A backend that keeps delivering nothing without reporting the end is
// taken to have ended rather than spun on for ever.
constexpr int max_empty_reads = 64;

}  // namespace

int64_t converted_total(int width, sample_input in, int64_t input_total)
{
    if (input_total <= 0)
        return 0;
    if (in == sample_input::dsd)
        return input_total;
    return input_total / input_sample_bytes(in) * output_sample_bytes(width);
}

bool grow_memory_buffer(int64_t used, int64_t needed)
{
    // Half as much again (at least 16 MiB) rather than the bare need: a
    // stream that outgrew its estimate usually goes on for a while.
    const int64_t capacity = player.memory_capacity;
    const int64_t grown = std::max({needed, capacity + capacity / 2, capacity + (int64_t(16) << 20)});
    if (!allocation_fits(grown, mem_available_now()))
        return false;
    uint8_t* block = grow_large_block(player.memory_buffer, size_t(used), size_t(grown));
    if (!block)
        return false;
    player.memory_buffer = block;
    player.memory_capacity = grown;
    return true;
}

template <int Width>
load_result load_stream(const stream_format& s, int64_t converted)
{
    const bool dsd = s.input == sample_input::dsd;
    const int out_bytes = dsd ? 1 : Width / 8;
    const int in_bytes = input_sample_bytes(s.input);
    // Input already in its stored width goes straight to its place; other
    // input is read into scratch_buffer and converted from there.
    const bool in_place = dsd || (Width == 32 && in_bytes == 4) || (Width == 16 && in_bytes == 2);
    // Progress counts the stream in the member's unit: 4 bytes per sample,
    // 2 in the 16-bit member.
    const int64_t progress_unit = dsd ? 1 : Width == 16 ? 2 : 4;
    // The most one chunk can take once stored (16-bit input widened to 32).
    const int64_t chunk_stored = load_chunk / in_bytes * std::max(out_bytes, in_bytes);
    load_result r;
    int empty_reads = 0;
    bool ended = false;
    for (;;) {
        if (player.memory_capacity - r.bytes < chunk_stored && !grow_memory_buffer(r.bytes, r.bytes + chunk_stored))
            break;
        uint8_t* memory = player.memory_buffer;
        uint8_t* target = in_place ? memory + r.bytes : player.scratch_buffer;
        // Whole frames, so that each can be put in the device's channel order.
        const int64_t frame = int64_t(in_bytes) * s.format.channels;
        const int64_t ask = load_chunk >= frame ? load_chunk - load_chunk % frame : load_chunk;
        const int n = input_backend.read_data(s.handle, target, int(ask));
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
        const int64_t after = r.bytes / out_bytes * progress_unit;
        for (int64_t k = before / progress_step; k < after / progress_step; ++k)
            events().load_progress();
    }
    r.complete = ended && (r.bytes >= converted || (s.format.flags & stream_length_estimated) != 0);
    return r;
}

template load_result load_stream<32>(const stream_format&, int64_t);
template load_result load_stream<24>(const stream_format&, int64_t);
template load_result load_stream<16>(const stream_format&, int64_t);
