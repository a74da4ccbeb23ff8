// Channels in the device's speaker order: the route from the source's
// speakers to a device's channel map, and the export of whole frames in that
// order by every packing (PCM of each width, DoP, native DSD, Full Memory's
// load).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console_plan.hpp"
#include "core/player_state.hpp"
#include "fake_input.hpp"
#include "playback/device_speakers.hpp"
#include "playback/export_stage.hpp"
#include "playback/memory_loader.hpp"
#include "playback/output_formats.hpp"
#include "playback/loaded_music.hpp"
#include "playback/playback_routines.hpp"
#include "reference_packing.hpp"

namespace {

using sp = speaker;

// Builds a layout whose channel i carries the i-th speaker listed, with the channel count equal to
// the number listed; layout_of({front_left, front_right}) gives channels 2, at[0] front_left,
// at[1] front_right.
channel_layout layout_of(std::initializer_list<speaker> speakers)
{
    channel_layout l;
    for (speaker s : speakers)
        l.at[l.channels++] = s;
    return l;
}

// The back and side 5.1 layouts differ only in channels 4 and 5, so the rows can show either
// surround pair landing on a device's rear positions.
const channel_layout five_one_back =
    layout_of({sp::front_left, sp::front_right, sp::front_center, sp::lfe, sp::back_left, sp::back_right});
const channel_layout five_one_side =
    layout_of({sp::front_left, sp::front_right, sp::front_center, sp::lfe, sp::side_left, sp::side_right});

// ALSA's maps of the clocked device's profiles, and a few a device may report.
const std::vector<unsigned> wave_6 = {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC,
                                      SND_CHMAP_LFE, SND_CHMAP_RL, SND_CHMAP_RR};
// The same six speakers as wave_6, but with the rear pair ahead of centre and LFE; routing
// five_one_back onto this map is what yields the order 014523.
const std::vector<unsigned> hda_6 = {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_RL,
                                     SND_CHMAP_RR, SND_CHMAP_FC, SND_CHMAP_LFE};

// Writes source_of[j] for each device channel j as decimal digits with no separator, so it reads
// plainly only for indexes below 10; the HDA route gives "014523".
std::string order_text(const speaker_route& r, int channels)
{
    std::string t;
    for (int j = 0; j < channels; ++j)
        t += std::to_string(r.order.source_of[j]);
    return t;
}

// Frames with their channels moved: device channel j takes channel
// order[j] of the same frame.
bytes_t permuted(const bytes_t& in, int channels, int sample_bytes, const std::vector<int>& order)
{
    // The output is the input's size, but only whole frames are copied into it; any trailing
    // partial frame is not copied.
    bytes_t out(in.size());
    const size_t frame = size_t(channels) * size_t(sample_bytes);
    // With 4-byte samples and 6 channels a frame is 24 bytes, so 60 input bytes give two moved
    // frames, and the last 12 bytes are skipped.
    for (size_t f = 0; f + frame <= in.size(); f += frame)
        for (int j = 0; j < channels; ++j)
            std::copy_n(in.begin() + long(f + size_t(order[size_t(j)]) * size_t(sample_bytes)), sample_bytes,
                        out.begin() + long(f + size_t(j) * size_t(sample_bytes)));
    return out;
}

// Marks the order as non-identity even when the list given happens to be 0,1,2,…; only the first
// source_of.size() entries are set.
channel_order order_of(const std::vector<int>& source_of)
{
    channel_order o;
    o.identity = false;
    for (size_t j = 0; j < source_of.size(); ++j)
        o.source_of[j] = uint8_t(source_of[j]);
    return o;
}

// Picks the ramp generator by sample kind; any kind that is neither s16 nor s32 gets the float
// ramp.
bytes_t input_of(int kind, int frames, int channels, int seed)
{
    return kind == sample_kind_s16   ? ramp_s16(frames, channels, seed)
           : kind == sample_kind_s32 ? ramp_s32(frames, channels, seed)
                                     : ramp_f32(frames, channels, seed);
}

// Gives each byte a value that changes from one byte to the next, truncated to 8 bits, so a
// misrouted byte shows in the output: with seed 2, bytes 0 and 1 are 203 and 240.
bytes_t dsd_bytes(size_t n, int seed)
{
    bytes_t b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 37 + size_t(seed) * 101 + 1);
    return b;
}

// The 5.1 source in WAVE order on an HDA device: FL FR to 0 1, the back pair
// to 2 3, the centre and LFE to 4 5.
const std::vector<int> wave_to_hda = {0, 1, 4, 5, 2, 3};

}  // namespace

// Each row gives a source layout, a device's ALSA map and the expected routing; order[j] is the
// source channel that feeds device channel j. On hda_6, device channel 2 is RL, which
// five_one_back holds at index 4, hence the '4' in "014523".
TEST(SpeakerRoute, EachSourceChannelGoesToTheDeviceChannelOfItsSpeaker)
{
    struct row {
        const char* name;
        channel_layout source;
        std::vector<unsigned> device;
        channel_routing routing;
        const char* order;  // source channel of each device channel
    };
    const row rows[] = {
        {"5.1 on a WAVE-order device", five_one_back, wave_6, channel_routing::same_order, "012345"},
        {"5.1 on an HDA device", five_one_back, hda_6, channel_routing::reordered, "014523"},
        // Side surrounds stand in for the back pair and the other way round.
        {"5.1 side on an HDA device", five_one_side, hda_6, channel_routing::reordered, "014523"},
        {"5.1 side on a WAVE-order device", five_one_side, wave_6, channel_routing::same_order, "012345"},
        {"5.1 back on a side-pair device", five_one_back,
         {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC, SND_CHMAP_LFE, SND_CHMAP_SL, SND_CHMAP_SR},
         channel_routing::same_order, "012345"},
        // With both pairs in the source each takes its own, never the other's.
        {"7.1 on an 8-channel WAVE device",
         layout_of({sp::front_left, sp::front_right, sp::front_center, sp::lfe, sp::side_left, sp::side_right,
                    sp::back_left, sp::back_right}),
         {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC, SND_CHMAP_LFE, SND_CHMAP_RL, SND_CHMAP_RR, SND_CHMAP_SL,
          SND_CHMAP_SR},
         channel_routing::reordered, "01236745"},
        {"a swapped stereo device", layout_of({sp::front_left, sp::front_right}), {SND_CHMAP_FR, SND_CHMAP_FL},
         channel_routing::reordered, "10"},
        // A phase-inverted output is still its speaker.
        {"a flagged position", layout_of({sp::front_left, sp::front_right}),
         {SND_CHMAP_FR | SND_CHMAP_PHASE_INVERSE, SND_CHMAP_FL}, channel_routing::reordered, "10"},
        {"3.0 as DSDIFF names it, centre first", layout_of({sp::front_center, sp::front_left, sp::front_right}),
         {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_FC}, channel_routing::reordered, "120"},
        {"mono on a mono device", layout_of({sp::front_center}), {SND_CHMAP_MONO}, channel_routing::same_order, "0"},
        {"top fronts on front heights",
         layout_of({sp::front_left, sp::front_right, sp::top_front_left, sp::top_front_right}),
         {SND_CHMAP_FLH, SND_CHMAP_FRH, SND_CHMAP_FL, SND_CHMAP_FR}, channel_routing::reordered, "2301"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const int n = r.source.channels;
        // The route takes the source layout with its channel count and the device map with its
        // length; the two counts are checked against each other in the next test.
        const speaker_route route = route_speakers(r.source, n, r.device.data(), int(r.device.size()));
        EXPECT_EQ(int(route.routing), int(r.routing));
        // Only a reordered route may drop the identity flag; same_order must keep it so that
        // export moves nothing.
        EXPECT_EQ(route.order.identity, r.routing != channel_routing::reordered);
        if (r.routing == channel_routing::reordered) {
            EXPECT_EQ(order_text(route, n), r.order);
        }
    }
    // The device order as the file information names it.
    const speaker_route hda = route_speakers(five_one_side, 6, hda_6.data(), 6);
    std::string names;
    for (int j = 0; j < 6; ++j)
        names += std::string(speaker_name(hda.device[j])) + " ";
    EXPECT_EQ(names, "FL FR BL BR FC LFE ");
}

// In each fallback the route keeps the source order; unplaced names the source speaker that found
// no device channel, or unknown when the failure lies in the map or the layout themselves.
TEST(SpeakerRoute, SourceOrderIsKeptWhenEitherSideCannotSay)
{
    struct row {
        const char* name;
        channel_layout source;
        int channels;
        std::vector<unsigned> device;  // empty: no map
        channel_routing routing;
        speaker unplaced;
    };
    // A device map of the wrong width counts as no map, while a layout of the wrong width counts
    // as no layout. In the 7.1-on-6 row the back pair keeps the rear positions, and side_left is
    // the speaker reported.
    const row rows[] = {
        {"no device map", five_one_back, 6, {}, channel_routing::no_device_map, sp::unknown},
        {"a map of another width", five_one_back, 6, {SND_CHMAP_FL, SND_CHMAP_FR}, channel_routing::no_device_map,
         sp::unknown},
        {"no source layout", channel_layout{}, 6, hda_6, channel_routing::no_source_layout, sp::unknown},
        {"a channel without a speaker",
         layout_of({sp::front_left, sp::front_right, sp::unknown, sp::lfe, sp::back_left, sp::back_right}), 6, hda_6,
         channel_routing::no_source_layout, sp::unknown},
        {"a speaker named twice",
         layout_of({sp::front_left, sp::front_left, sp::front_center, sp::lfe, sp::back_left, sp::back_right}), 6,
         hda_6, channel_routing::no_source_layout, sp::unknown},
        {"a layout of another width", five_one_back, 4,
         {SND_CHMAP_FL, SND_CHMAP_FR, SND_CHMAP_RL, SND_CHMAP_RR}, channel_routing::no_source_layout, sp::unknown},
        {"a speaker the device lacks",
         layout_of({sp::front_left, sp::front_right, sp::front_center, sp::lfe, sp::back_left, sp::top_center}), 6,
         hda_6, channel_routing::no_place, sp::top_center},
        // Both surround pairs want the one pair the device has.
        {"7.1 on a 5.1-wide map",
         layout_of({sp::front_left, sp::front_right, sp::side_left, sp::side_right, sp::back_left, sp::back_right}), 6,
         hda_6, channel_routing::no_place, sp::side_left},
        {"unknown device positions", layout_of({sp::front_left, sp::front_right}), 2,
         {SND_CHMAP_UNKNOWN, SND_CHMAP_NA}, channel_routing::no_place, sp::front_left},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // An empty row passes a null map with length 0, the case of a device that reports no map.
        const speaker_route route = route_speakers(r.source, r.channels, r.device.empty() ? nullptr : r.device.data(),
                                                   int(r.device.size()));
        EXPECT_EQ(int(route.routing), int(r.routing));
        EXPECT_EQ(int(route.unplaced), int(r.unplaced));
        // Every fallback must leave the order as identity, so export passes channels through
        // unchanged.
        EXPECT_TRUE(route.order.identity);
    }
}

// For each device width and input kind, the stage's reordered output must match the input frames
// permuted first and then packed by the reference.
TEST(ExportOrder, EveryPcmPackingMovesWholeSamplesToTheirDeviceChannels)
{
    const int channels = 6;
    const int frames = 301;
    for (int width : {32, 24, 16}) {
        for (int kind : {sample_kind_s16, sample_kind_s32, sample_kind_float}) {
            SCOPED_TRACE("width " + std::to_string(width) + " kind " + std::to_string(kind));
            export_layout l;
            l.input = input_for_kind(kind);
            l.channels = channels;
            l.device_format = pcm_format_of_width(width);
            // Here the order travels inside the layout given to start; the DSD test instead sets
            // it afterwards through reorder.
            l.order = order_of(wave_to_hda);
            const int in_bytes = input_sample_bytes(l.input);
            const bytes_t in = input_of(kind, frames, channels, kind + width);
            // Frames are permuted at the input's own sample size (2 bytes for s16) before packing,
            // so the expected bytes never depend on the stage's own packing.
            const bytes_t want = reference_device_bytes(width, kind, permuted(in, channels, in_bytes, wave_to_hda));

            export_stage e;
            e.start(l);
            // Room for 4 bytes per sample covers the widest device sample; put returns the frames
            // written, and the buffer is trimmed to the reference size before comparing.
            bytes_t out(size_t(frames) * channels * 4);
            EXPECT_EQ(e.put(in.data(), in.size(), out.data()), size_t(frames));
            out.resize(want.size());
            EXPECT_TRUE(out == want);
            // In place, where the device sample is no wider than the input's.
            if (width / 8 <= in_bytes) {
                bytes_t same = in;
                EXPECT_EQ(e.put(same.data(), same.size(), same.data()), size_t(frames));
                same.resize(want.size());
                EXPECT_TRUE(same == want);
            }
        }
    }
}

TEST(ExportOrder, ACutLastFrameKeepsItsSamplesInPlace)
{
    export_layout l;
    l.input = sample_input::s32;
    l.channels = 6;
    l.device_format = sample_format::s32_le;
    l.order = order_of(wave_to_hda);
    const bytes_t in = ramp_s32(3, 6, 5);  // 18 samples: two frames and half of a third
    // 15 of the buffer's 18 samples: two whole 6-channel frames (48 bytes) and 3 samples of a
    // third.
    const size_t samples = 15;
    bytes_t out(in.size());
    EXPECT_EQ(export_pcm(l, in.data(), samples, out.data()), samples * 4);
    const bytes_t whole = permuted(bytes_t(in.begin(), in.begin() + 48), 6, 4, wave_to_hda);
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), out.begin()));
    // The three samples of the cut frame, bytes 48 to 59, must come out unmoved; export_pcm still
    // reports all 60 bytes.
    EXPECT_TRUE(std::equal(in.begin() + 48, in.begin() + 60, out.begin() + 48));
}

TEST(ExportOrder, DopAndNativeDsdCarryEachChannelToItsDeviceChannel)
{
    // The order on a stream equals the unordered stream of its channels
    // moved, whatever the chunking: held partial frames are ordered as well.
    struct row {
        export_kind kind;
        sample_format format;
    };
    // A stereo swap, so that the DSD packings are also checked with two channels.
    const std::vector<int> swap = {1, 0};
    for (const row r : {row{export_kind::dop, sample_format::s32_le}, row{export_kind::dop, sample_format::s24_3le},
                        row{export_kind::native_dsd, sample_format::dsd_u32_be},
                        row{export_kind::native_dsd, sample_format::dsd_u32_le}}) {
        for (const std::vector<int>& order : {wave_to_hda, swap}) {
            const int channels = int(order.size());
            SCOPED_TRACE(std::string(format_row(r.format).name) + " " + std::to_string(channels) + " channels");
            export_layout l;
            l.kind = r.kind;
            l.input = sample_input::dsd;
            l.channels = channels;
            l.device_format = r.format;
            const bytes_t in = dsd_bytes(size_t(channels) * 403, channels);  // ends in a partial frame

            // Each run uses a fresh stage and alternates chunks of 7 bytes and channels×9+1 bytes
            // (55 for 6 channels), so chunk edges fall at changing offsets within frames. Each
            // put's frames are appended, then finish flushes whatever is still held.
            auto run = [&](const bytes_t& data, const channel_order& o) {
                export_stage e;
                e.start(l);
                e.reorder(o);
                bytes_t out;
                for (size_t at = 0, k = 0; at < data.size(); ++k) {
                    // The last chunk is cut to the bytes that remain, so the loop ends exactly at
                    // the end of the data.
                    const size_t n = std::min<size_t>(k % 2 ? 7 : size_t(channels) * 9 + 1, data.size() - at);
                    bytes_t frames(n * 4 + 64 * 4);
                    const size_t made = e.put(data.data() + at, n, frames.data());
                    out.insert(out.end(), frames.begin(), frames.begin() + long(made) * e.device_frame_bytes());
                    at += n;
                }
                bytes_t last(size_t(e.device_frame_bytes()));
                // last has room for one device frame; finish's count times the frame size keeps
                // only what it wrote, leaving last empty when it returns 0.
                last.resize(e.finish(last.data()) * last.size());
                out.insert(out.end(), last.begin(), last.end());
                return out;
            };
            // The unmoved input through the stage's order, against the input pre-permuted at 1
            // byte per channel and fed with a default-constructed order.
            const bytes_t ordered = run(in, order_of(order));
            const bytes_t moved = run(permuted(in, channels, 1, order), channel_order{});
            // Without this check, two empty outputs would pass the equality below.
            EXPECT_FALSE(ordered.empty());
            EXPECT_TRUE(ordered == moved);
        }
    }
}

// 9001 six-channel frames from a fake /a.flac are opened and loaded into memory with wave_to_hda;
// the stored block must equal the reference packing of the permuted input.
TEST(ExportOrder, FullMemoryStoresPcmInTheDeviceOrder)
{
    // Loads of 32 KiB that are no whole number of 6-channel frames: the
    // loader asks for whole frames so that every frame can be ordered.
    const int channels = 6;
    const int frames = 9001;
    for (int width : {32, 16}) {
        for (int kind : {sample_kind_s16, sample_kind_s32, sample_kind_float}) {
            SCOPED_TRACE("width " + std::to_string(width) + " kind " + std::to_string(kind));
            fake_stream f;
            f.format.sample_rate = 48000;
            f.format.channels = channels;
            f.kind = kind;
            f.data = input_of(kind, frames, channels, kind);
            // The fake stream is registered under the same path the queue names, so open_stream
            // reads it.
            install_fake_input({{"/a.flac", f}});
            std::snprintf(player.queue.current_path, sizeof player.queue.current_path, "/a.flac");
            stream_plan plan;
            plan.pcm_format = pcm_format_of_width(width);
            stream_format s;
            const std::unique_ptr<media_input> input = open_stream(plan, console_inputs(), console_session(), false, s);
            ASSERT_TRUE(input);
            // The order is set after open_stream fills s and before load_stream, which packs from
            // s.layout.
            s.layout.order = order_of(wave_to_hda);
            // The expected size of the load after converting the input to the plan's PCM format,
            // which load_stream takes as its target.
            const int64_t converted = converted_total(plan.pcm_format, s.input, int64_t(f.data.size()));
            forget_loaded_data();  // the load grows its own block
            const load_result r = load_stream(s, converted, player.requests);
            EXPECT_TRUE(r.complete);
            const int in_bytes = input_sample_bytes(s.input);
            // Only the r.bytes the load reports are compared with the reference.
            const uint8_t* block = music_in_memory().block;
            const bytes_t stored(block, block + r.bytes);
            EXPECT_TRUE(stored == reference_device_bytes(width, kind, permuted(f.data, channels, in_bytes, wave_to_hda)));
            // Freed and uninstalled inside the loop, so the next width and kind start without the
            // previous load or fake input.
            forget_loaded_data();
            remove_fake_input();
        }
    }
}
