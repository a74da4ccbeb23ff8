// Opens a mutated SACD disc image and reads every frame of every area,
// seeks and reads again. The input is a list of damages applied to a small
// valid image built here, so that every run reaches the deep tables and the
// audio sectors (a raw image would need a megabyte before its master TOC).
//
// Input: byte 0 chooses the base image (bit 0: 2064-byte sectors, bit 1: a
// multichannel area too, bit 2: DST-flagged stereo frames); byte 1 the seek
// time in tenths of a second; then groups of four bytes: a 24-bit position
// counted from the master TOC (wrapping over the rest of the image) and the
// byte to store there. A group whose position is 0xFFFFFF cuts the image at
// the position given by the next group instead.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "../tests/sacd/disc_memory_medium.hpp"
#include "../tests/support/sacd_image_builder.cpp"  // the fuzz build links no test support library
#include "sacd/sacd_disc.hpp"

namespace {

const sacd_image& base_image(uint8_t choice)
{
    static std::map<uint8_t, sacd_image> images;
    auto it = images.find(choice);
    if (it != images.end())
        return it->second;
    sacd_image_spec spec;
    spec.sector_size = (choice & 1) ? 2064 : 2048;
    spec.year = 2001;
    spec.set_size = 2;
    sacd_area_spec stereo;
    stereo.non_audio_every = 4;
    stereo.orphan_bytes = 700;
    stereo.lead_in_frames = 1;
    for (int k = 0; k < 2; ++k) {
        sacd_track_spec t;
        t.frames = 2;
        t.texts = {{1, "Title"}, {2, "Performer"}, {0x81, "x"}};
        t.genre_table = 1;
        t.genre_index = uint8_t(5 + k);
        stereo.tracks.push_back(t);
    }
    if (choice & 4) {
        stereo.dst = true;
        for (int i = 0; i < 5; ++i)
            stereo.frames.push_back(std::vector<uint8_t>(size_t(1500 + 700 * i), uint8_t(i + 1)));
    }
    spec.two_channel = stereo;
    if (choice & 2) {
        sacd_area_spec surround;
        surround.channels = 6;
        surround.loudspeaker = 3;
        surround.tracks.resize(1);
        surround.tracks[0].frames = 1;
        spec.multichannel = surround;
    }
    return images.emplace(choice, build_sacd_image(spec)).first->second;
}

void read_area(sacd_disc_t& disc, int area, int64_t seek_frame, std::vector<uint8_t>& buffer)
{
    const int tracks = disc.get_track_count(area);
    disc.set_area(area);
    for (int k = 0; k < tracks; ++k) {
        track_info_t info{};
        disc.get_track_info(unsigned(k), &info);
        (void)disc.get_track_duration(unsigned(k));
    }
    for (int pass = 0; pass < 2; ++pass) {
        if (!disc.select_track(0, area, 0))
            return;
        if (pass == 1 && !disc.seek(seek_frame))
            return;
        // Every call moves at least one sector or ends a frame; the area
        // here is a few hundred sectors at most.
        for (int calls = 0; calls < 4000; ++calls) {
            uint32_t size = uint32_t(buffer.size());
            int type = 0;
            if (!disc.read_frame(buffer.data(), &size, &type))
                break;
            if (size > buffer.size())
                __builtin_trap();
        }
        (void)disc.get_duration();
        (void)disc.get_size();
        (void)disc.get_offset();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const sacd_image& base = base_image(data[0] & 7);
    std::vector<uint8_t> bytes = base.bytes;
    const size_t toc_at = size_t(510) * size_t(base.sector_size);
    const size_t span = bytes.size() - toc_at;
    for (size_t i = 2; i + 4 <= size; i += 4) {
        const size_t position = size_t(data[i]) << 16 | size_t(data[i + 1]) << 8 | data[i + 2];
        if (position == 0xffffff && i + 8 <= size) {
            i += 4;
            const size_t cut = size_t(data[i]) << 16 | size_t(data[i + 1]) << 8 | data[i + 2];
            bytes.resize(std::min(bytes.size(), toc_at + cut % span));
            continue;
        }
        const size_t at = toc_at + position % span;
        if (at < bytes.size())
            bytes[at] = data[i + 3];
    }
    disc_memory_medium_t medium(std::move(bytes));
    sacd_disc_t disc;
    if (!disc.open(&medium, 2))
        return 0;
    std::vector<uint8_t> buffer(9408 * 3);
    for (int area : {area_two_channel, area_multichannel})
        read_area(disc, area, int64_t(data[1]) * 35280, buffer);  // tenths of a second
    return 0;
}
