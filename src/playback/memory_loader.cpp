#include "playback/memory_loader.hpp"

#include <algorithm>

#include "core/player_events.hpp"
#include "core/player_state.hpp"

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

template <int Width>
load_result load_stream(const stream_format& s, uint8_t* memory, int64_t converted)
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
    load_result r;
    int empty_reads = 0;
    while (r.bytes < converted) {
        const int64_t samples_left = (converted - r.bytes) / out_bytes;
        if (samples_left == 0)
            break;
        // Whole frames, so that each can be put in the device's channel order.
        const int64_t frame = int64_t(in_bytes) * s.format.channels;
        const int64_t room = std::min(samples_left * in_bytes, load_chunk);
        const int ask = int(room >= frame ? room - room % frame : room);
        uint8_t* target = in_place ? memory + r.bytes : player.scratch_buffer;
        const int n = input_backend.read_data(s.handle, target, ask);
        if (n < 0)
            break;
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
    r.complete = r.bytes >= converted;
    return r;
}

template load_result load_stream<32>(const stream_format&, uint8_t*, int64_t);
template load_result load_stream<24>(const stream_format&, uint8_t*, int64_t);
template load_result load_stream<16>(const stream_format&, uint8_t*, int64_t);
