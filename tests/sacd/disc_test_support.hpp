#pragma once
// Disc readers over images built in memory, and what they read.
#include <memory>
#include <string>
#include <vector>

#include "sacd/disc_memory_medium.hpp"
#include "sacd/sacd_disc.hpp"
#include "support/sacd_image_builder.hpp"

// A disc reader opened over an image held in memory.
struct disc_under_test {
    explicit disc_under_test(std::vector<uint8_t> bytes) : medium(std::move(bytes))
    {
        opened = disc.open(&medium, 2);
    }
    disc_memory_medium_t medium;
    sacd_disc_t disc;
    bool opened = false;
};

struct frames_read {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int> types;
    int final_type = 0;  // frame type reported with the false result
    bool ended = false;
};

// Calls read_frame until it returns false (or limit calls were made).
inline frames_read read_all_frames(sacd_reader_t& reader, uint32_t capacity = 65536, int limit = 100000)
{
    frames_read out;
    std::vector<uint8_t> buffer(capacity);
    for (int i = 0; i < limit; ++i) {
        uint32_t size = capacity;
        int type = 12345;
        if (!reader.read_frame(buffer.data(), &size, &type)) {
            out.final_type = type;
            out.ended = true;
            break;
        }
        out.frames.emplace_back(buffer.begin(), buffer.begin() + (type == frame_invalid ? 0 : size));
        out.types.push_back(type);
    }
    return out;
}

inline sacd_area_spec area_with_tracks(int channels, std::vector<int> frames_per_track, int lead_in = 0)
{
    sacd_area_spec area;
    area.channels = channels;
    area.lead_in_frames = lead_in;
    for (int frames : frames_per_track) {
        sacd_track_spec t;
        t.frames = frames;
        area.tracks.push_back(t);
    }
    return area;
}

// A stereo disc of the album "Night Songs" by "Trio" (2004): tracks of the
// given frame counts after lead_in frames, titled as given ("" for none).
inline sacd_image_spec night_songs_disc(std::vector<int> frames, int lead_in, std::vector<std::string> titles)
{
    sacd_image_spec spec;
    spec.album_title = "Night Songs";
    spec.album_artist = "Trio";
    spec.year = 2004;
    spec.two_channel = area_with_tracks(2, std::move(frames), lead_in);
    for (size_t k = 0; k < titles.size(); ++k)
        if (!titles[k].empty())
            spec.two_channel->tracks[k].texts = {{1, titles[k]}};
    return spec;
}

// The frames from index first on, back to back.
inline std::vector<uint8_t> joined_frames(const std::vector<std::vector<uint8_t>>& frames, size_t first = 0)
{
    std::vector<uint8_t> all;
    for (size_t i = first; i < frames.size(); ++i)
        all.insert(all.end(), frames[i].begin(), frames[i].end());
    return all;
}
