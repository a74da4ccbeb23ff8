// The file information's speaker lines, from what the playback thread
// published for the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "console/display.hpp"
#include "console/speaker_info.hpp"
#include "core/media_input.hpp"
#include "core/player_state.hpp"

namespace {

using sp = speaker;

// Fills player.speaker_order as the playback thread publishes it. Only the first device.size()
// device slots are written.
void publish(int channels, channel_routing routing, const std::vector<speaker>& source,
             const std::vector<speaker>& device = {}, speaker unplaced = sp::unknown)
{
    auto& o = player.speaker_order;
    player.stream_channels = channels;
    // The source layout count is kept apart from stream_channels. The "no layout" row below has 6
    // stream channels and no source speakers.
    o.channels = uint8_t(source.size());
    for (size_t c = 0; c < source.size(); ++c)
        o.source[c] = uint8_t(source[c]);
    for (size_t c = 0; c < device.size(); ++c)
        o.device[c] = uint8_t(device[c]);
    o.routing = uint8_t(routing);
    o.unplaced = uint8_t(unplaced);
}

std::string shown()
{
    testing::internal::CaptureStdout();
    show_speaker_order();
    // Flushes stdio's buffer into the captured descriptor before reading the capture back.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

const std::vector<speaker> five_one = {sp::front_left, sp::front_right, sp::front_center,
                                       sp::lfe,        sp::back_left,   sp::back_right};

}  // namespace

TEST(SpeakerInfo, LayoutAndTheOrderUsedOrWhyTheSourceOrderWasKept)
{
    struct row {
        const char* name;
        int channels;
        channel_routing routing;
        std::vector<speaker> source, device;
        speaker unplaced;
        const char* text;
    };
    // Stereo and mono in the same order, or with no device map, print nothing. Any other case
    // prints its lines after a leading newline.
    const row rows[] = {
        {"stereo as it comes", 2, channel_routing::same_order, {sp::front_left, sp::front_right}, {}, sp::unknown, ""},
        {"stereo to a device without a map", 2, channel_routing::no_device_map, {sp::front_left, sp::front_right}, {},
         sp::unknown, ""},
        {"mono", 1, channel_routing::same_order, {sp::front_center}, {}, sp::unknown, ""},
        {"stereo swapped", 2, channel_routing::reordered, {sp::front_left, sp::front_right},
         {sp::front_right, sp::front_left}, sp::unknown, "\nSpeakers: FL FR\nDevice order: FR FL"},
        {"5.1 in the device's order", 6, channel_routing::same_order, five_one, {}, sp::unknown,
         "\nSpeakers: FL FR FC LFE BL BR"},
        {"5.1 reordered", 6, channel_routing::reordered, five_one,
         {sp::front_left, sp::front_right, sp::back_left, sp::back_right, sp::front_center, sp::lfe}, sp::unknown,
         "\nSpeakers: FL FR FC LFE BL BR\nDevice order: FL FR BL BR FC LFE"},
        {"no device map", 6, channel_routing::no_device_map, five_one, {}, sp::unknown,
         "\nSpeakers: FL FR FC LFE BL BR\nSent in source order: the device reports no channel map"},
        {"no layout", 6, channel_routing::no_source_layout, {}, {}, sp::unknown,
         "\nSpeakers: not stated\nSent in source order: the source names no speaker for its channels"},
        {"a channel without a speaker", 3, channel_routing::no_source_layout,
         {sp::front_left, sp::front_right, sp::unknown}, {}, sp::unknown,
         "\nSpeakers: FL FR ?\nSent in source order: the source names no speaker for some channels"},
        {"no place", 6, channel_routing::no_place,
         {sp::front_left, sp::front_right, sp::front_center, sp::lfe, sp::back_left, sp::top_center}, {},
         sp::top_center, "\nSpeakers: FL FR FC LFE BL TC\nSent in source order: the device has no place for TC"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row overwrites the shared published state, so the order of rows does not matter.
        publish(r.channels, r.routing, r.source, r.device, r.unplaced);
        EXPECT_EQ(shown(), r.text);
    }
}

TEST(SpeakerInfo, FollowsTheFormatLineOfTheFileInformation)
{
    // Sets every value show_file_info reads, so that its output is fixed. Colours are switched
    // off, so the expected text holds no escapes.
    player.playing_file.set("/m/a.flac");
    player.track_length_s = 10;
    title_line.set("Title");
    player.heard_index = 0;
    player.queue.count = 1;
    player.stream_rate = 48000;
    player.stream_bits = 24;
    player.stream_kind = sample_kind_s32;
    player.stream_dsd_rate = 0;
    set_colour_roles(false);
    publish(6, channel_routing::no_device_map, five_one);
    player.bit_perfect.set("yes");
    testing::internal::CaptureStdout();
    // stderr is captured only to keep it off the test output; just stdout is compared.
    testing::internal::CaptureStderr();
    show_file_info();
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "\n(1/1)   \n/m/a.flac\n"
                   "Length: 00:10   Channels: 6   Samplerate: 48000   Bits per sample: 24\n"
                   "Speakers: FL FR FC LFE BL BR\n"
                   "Sent in source order: the device reports no channel map\n"
                   "Bit-perfect: yes\n"
                   "Title\n\n");
    // Resets the published layout to plain stereo and clears the title, so later tests do not
    // print speaker or title lines.
    publish(2, channel_routing::same_order, {});
    title_line.clear();
}
