// Audio of a disc image: track selection, the packets of the audio sectors
// gathered into frames of 1/75 s, and seeking by time.
//
// An audio sector's 2048 data bytes: a header byte (packet count in bits
// 7-5, frame entry count in bits 4-2, DST-coded audio in bit 0), 16-bit
// packet entries (frame start in bit 15, data type in bits 13-11 with 2 for
// audio, payload length in bits 10-0), frame entries of 4 bytes (DST) or 3
// bytes (plain DSD), then the payloads in entry order. Frames are not
// aligned to sectors.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sacd/sacd_disc.hpp"

namespace {
constexpr int data_bytes = sacd_disc_t::logical_sector;
constexpr int audio_data_type = 2;
}  // namespace

uint64_t sacd_disc_t::track_first_sector(const sacd_area_record& a, unsigned k)
{
    return k == 0 ? a.track_area_start : a.tracks[k].start_sector;
}

uint64_t sacd_disc_t::area_end_sector(const sacd_area_record& a)
{
    const sacd_track_record& last = a.tracks.back();
    return uint64_t(last.start_sector) + last.length_sectors;
}

// Sectors from a track's first sector to the next track's, or to the end of
// the area's audio for the last; the span track_span_seconds times.
uint64_t sacd_disc_t::track_sector_count(const sacd_area_record& a, unsigned k)
{
    const uint64_t first = track_first_sector(a, k);
    const uint64_t next = k + 1 < a.tracks.size() ? a.tracks[k + 1].start_sector : area_end_sector(a);
    return next > first ? next - first : 0;
}

void sacd_disc_t::reset_assembly()
{
    asm_ = {};
}

bool sacd_disc_t::select_track(unsigned index, int area_id, uint32_t offset)
{
    const sacd_area_record* a = area(area_id);
    if (!a || index >= a->tracks.size() || !media_) {
        selected_ = false;
        set_area(area_all);
        return false;
    }
    set_area(area_id);
    selected_ = true;
    selected_track_ = index;
    track_start_ = track_first_sector(*a, index);
    if (index + 1 < a->tracks.size())
        track_length_ = a->tracks[index + 1].start_sector - track_start_;
    else
        track_length_ = uint64_t(a->track_area_end) + 1 - track_start_;
    end_sector_ = area_end_sector(*a);
    current_sector_ = track_start_ + offset;
    sector_.assign(size_t(sector_size_), 0);
    reset_assembly();
    media_->seek(int64_t(current_sector_ * uint64_t(sector_size_)), 0);
    return true;
}

int64_t sacd_disc_t::get_size() { return selected_ ? int64_t(track_length_) * sector_size_ : 0; }
int64_t sacd_disc_t::get_offset() { return selected_ ? int64_t(current_sector_) * sector_size_ : 0; }

// Reads the next sector and takes its header, packet entries and frame
// entries; false when the image has no whole sector here.
bool sacd_disc_t::load_next_sector()
{
    const int got = media_->read(sector_.data(), sector_size_);
    ++current_sector_;
    asm_.header = 0;
    asm_.packet_count = asm_.next_packet = 0;
    if (got != sector_size_)
        return false;
    const uint8_t* data = sector_.data() + data_offset();
    asm_.header = data[0];
    asm_.packet_count = data[0] >> 5;
    const int frame_entries = (data[0] >> 2) & 7;
    for (int i = 0; i < asm_.packet_count; ++i)
        asm_.packets[i] = uint16_t(data[1 + 2 * i] << 8 | data[2 + 2 * i]);
    // At most 1 + 7 x 2 + 7 x 4 bytes: always inside the sector.
    asm_.payload_pos = 1 + 2 * asm_.packet_count + frame_entries * ((data[0] & 1) ? 4 : 3);
    return true;
}

// Handles the packets of the sector in hand from the next one on. Returns
// true when the frame in hand is complete (the packet that starts the next
// frame stays unhandled); false when the sector is used up or an error was
// counted.
bool sacd_disc_t::take_packets(uint8_t* buffer, uint32_t capacity, int& errors)
{
    const uint8_t* data = sector_.data() + data_offset();
    for (; asm_.next_packet < asm_.packet_count; ++asm_.next_packet) {
        const uint16_t entry = asm_.packets[asm_.next_packet];
        const bool starts_frame = entry & 0x8000;
        const bool audio = ((entry >> 11) & 7) == audio_data_type;
        const int length = entry & 0x7ff;
        if (asm_.payload_pos + length > data_bytes) {
            ++errors;
            return false;
        }
        if (audio && starts_frame && asm_.frame_started)
            return true;
        if (audio && starts_frame) {
            asm_.frame_started = true;
            asm_.frame_dst = asm_.header & 1;
            asm_.collected = 0;
        }
        if (audio && asm_.frame_started) {
            if (asm_.collected + uint32_t(length) > capacity) {
                ++errors;
                return false;
            }
            std::memcpy(buffer + asm_.collected, data + asm_.payload_pos, size_t(length));
            asm_.collected += uint32_t(length);
        }
        asm_.payload_pos += length;
    }
    return false;
}

bool sacd_disc_t::read_frame(uint8_t* buffer, uint32_t* size, int* frame_type)
{
    *frame_type = frame_invalid;
    if (!selected_ || !buffer || !size)
        return false;
    const uint32_t capacity = *size;
    int errors = 0;
    for (;;) {
        if (errors > 0) {
            // The rest of the sector in hand is dropped; collection starts
            // again at the next frame start.
            asm_.packet_count = asm_.next_packet = 0;
            asm_.frame_started = false;
            asm_.collected = 0;
            return true;
        }
        if (asm_.next_packet >= asm_.packet_count) {
            // Packets already in hand are handled before the end is declared,
            // so a last frame that starts in the area's last sector arrives.
            if (current_sector_ >= end_sector_) {
                if (asm_.frame_started)
                    break;
                return false;
            }
            if (!load_next_sector()) {
                // The image ends before its tables say (or the read was
                // stopped): the end of the stream, not damage to be played
                // as silence sector after sector.
                end_sector_ = current_sector_;
                asm_.frame_started = false;
                asm_.collected = 0;
                return false;
            }
            continue;
        }
        if (take_packets(buffer, capacity, errors))
            break;
    }
    *size = asm_.collected;
    *frame_type = asm_.frame_dst ? frame_dst : frame_dsd;
    asm_.frame_started = false;
    asm_.collected = 0;
    return true;
}

int64_t sacd_disc_t::byte_frames()
{
    const sacd_area_record* a = current_area();
    if (!a)
        return 0;
    double seconds = 0;
    for (unsigned k = 0; k < a->tracks.size(); ++k)
        seconds += track_span_seconds(*a, k);
    // Held before it becomes an integer: a damaged table's times must not
    // overflow the conversion.
    const double frames = seconds * (get_samplerate() / 8);
    return frames > 0 && frames < 9e18 ? int64_t(frames + 0.5) : 0;
}

bool sacd_disc_t::seek_within(int64_t frame)
{
    const sacd_area_record* a = current_area();
    if (!selected_ || !a)
        return false;
    const double seconds = double(frame) / (get_samplerate() / 8);
    // A time within 2 s before a track start goes to that track's start.
    const unsigned n = unsigned(a->tracks.size());
    unsigned f = n - 1;
    for (unsigned k = 0; k + 1 < n; ++k)
        if (seconds + 2 < a->tracks[k + 1].start_s) {
            f = k;
            break;
        }
    // Within the chosen track, time maps linearly onto its sectors; track 0
    // spans from the start of the area's audio, as its duration does.
    const double t0 = f == 0 ? 0.0 : a->tracks[f].start_s;
    const double span = track_span_seconds(*a, f);
    const uint64_t first = track_first_sector(*a, f);
    const uint64_t count = track_sector_count(*a, f);
    double into = span > 0 ? std::max(seconds - t0, 0.0) / span * double(count) : 0.0;
    into = std::min(into, double(count));
    const uint64_t target = first + uint64_t(into);
    const uint64_t offset = target > track_start_ ? target - track_start_ : 0;
    return select_track(selected_track_, current_area_, uint32_t(std::min<uint64_t>(offset, UINT32_MAX)));
}
