#pragma once
#include <memory>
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
