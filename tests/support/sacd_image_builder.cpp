// Small SACD disc images written in memory.
#include "sacd_image_builder.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

constexpr int sector_bytes = 2048;
using sector_t = std::vector<uint8_t>;

void put16(uint8_t* p, unsigned v) { sacd_put16(p, v); }
void put32(uint8_t* p, uint32_t v) { sacd_put32(p, v); }

// Writes minutes, seconds and frames at 75 frames a second, plus a zero byte: 4600 frames is 61 s
// and 25 frames, so 01:01:25.
void put_msf(uint8_t* p, int frames)
{
    p[0] = uint8_t(frames / 75 / 60);
    p[1] = uint8_t(frames / 75 % 60);
    p[2] = uint8_t(frames % 75);
    p[3] = 0;
}

// The rest of the sector stays zero, and exactly 8 signature bytes are copied.
sector_t signed_sector(const char* signature)
{
    sector_t s(sector_bytes, 0);
    std::memcpy(s.data(), signature, 8);
    return s;
}

// Places a NUL-terminated text at pos and returns the position after it.
size_t put_text(sector_t& s, size_t pos, const std::string& text)
{
    // One extra byte for the terminating NUL, which is already there because every sector starts
    // zeroed.
    if (pos + text.size() + 1 > s.size())
        throw std::length_error("sacd image builder: text does not fit its sector");
    std::memcpy(s.data() + pos, text.data(), text.size());
    return pos + text.size() + 1;
}

// `seed` is 1 for the two-channel area and 2 for the multichannel one; it also picks the master
// TOC slot and the image field the result lands in.
struct area_layout {
    const sacd_area_spec* spec;
    sacd_built_area built;
    std::vector<sector_t> audio;
    int seed;
};

// Packs the area's frames into audio sectors: as many packets per sector
// as fit (at most seven), a frame entry for every frame starting in it.
void pack_audio(area_layout& area)
{
    const sacd_area_spec& spec = *area.spec;
    sacd_built_area& built = area.built;
    // With no frames given, one synthetic frame is made for each lead-in frame and each frame of
    // every track.
    if (spec.frames.empty()) {
        int total = spec.lead_in_frames;
        for (const sacd_track_spec& t : spec.tracks)
            total += t.frames;
        for (int i = 0; i < total; ++i)
            built.frames.push_back(sacd_plain_frame(spec.channels, i, area.seed));
    } else {
        built.frames = spec.frames;
    }
    // A frame entry, one for each frame that starts in the sector, takes 4 bytes in DST areas and
    // 3 in plain ones.
    const int entry_bytes = spec.dst ? 4 : 3;
    size_t frame = 0, offset = 0;
    int orphans = spec.orphan_bytes;
    built.frame_first_sector.assign(built.frames.size(), 0);
    built.frame_last_sector.assign(built.frames.size(), 0);
    // Each pass builds one sector, numbered from track_area_start, until every frame and every
    // orphan byte has been placed.
    for (int index = 0; frame < built.frames.size() || orphans > 0; ++index) {
        const uint32_t number = built.track_area_start + uint32_t(index);
        struct packet { bool start; int type; int length; const uint8_t* data; };
        std::vector<packet> packets;
        int frame_entries = 0;
        // One byte of the sector goes to the header byte written at s[0].
        int room = sector_bytes - 1;
        static const uint8_t supplementary[sector_bytes] = {0xEE};
        const bool filler = spec.filler_sectors.count(index) != 0;
        // Filler sectors carry only one 1500-byte supplementary packet (type 3); every
        // non_audio_every-th sector opens with a 100-byte one and then takes audio.
        if (filler || (spec.non_audio_every > 0 && index % spec.non_audio_every == 0)) {
            const int length = filler ? 1500 : 100;
            packets.push_back({false, 3, length, supplementary});
            room -= 2 + length;
        }
        while (!filler && packets.size() < 7 && (frame < built.frames.size() || orphans > 0)) {
            if (orphans > 0) {
                // Orphan bytes go in as type-2 packets without a frame start, ahead of the first
                // frame, so the reader meets audio data that no frame entry points to.
                const int length = std::min({orphans, spec.max_packet, room - 2});
                if (length <= 0)
                    break;
                packets.push_back({false, 2, length, supplementary});
                room -= 2 + length;
                orphans -= length;
                continue;
            }
            const std::vector<uint8_t>& f = built.frames[frame];
            const bool start = offset == 0;
            const int overhead = 2 + (start ? entry_bytes : 0);
            // The packet takes what is left of the frame, capped by max_packet and by the room
            // left after its 2-byte header and, for a frame start, its entry.
            const int length = std::min<int>({int(f.size() - offset), spec.max_packet, room - overhead});
            // The sector ends when no byte fits, or when a new frame would need an eighth entry,
            // which the header's 3-bit count cannot hold.
            if (length <= 0 || (start && frame_entries == 7))
                break;
            if (start) {
                ++frame_entries;
                built.frame_first_sector[frame] = number;
            }
            packets.push_back({start, 2, length, f.data() + offset});
            room -= overhead + length;
            offset += size_t(length);
            if (offset == f.size()) {
                built.frame_last_sector[frame] = number;
                ++frame;
                offset = 0;
            }
        }
        sector_t s(sector_bytes, 0);
        // Packet count in bits 5-7, frame entries in bits 2-4, DST flag in bit 0: 3 packets, 1
        // entry and DST give 0x60 | 0x04 | 1 = 0x65.
        s[0] = uint8_t(packets.size() << 5 | frame_entries << 2 | (spec.dst ? 1 : 0));
        size_t pos = 1;
        for (const packet& p : packets) {
            // Each packet header has the frame-start flag in bit 15, the type from bit 11 and the
            // length in the low bits; headers come first, then entries, then data.
            put16(s.data() + pos, (p.start ? 0x8000u : 0u) | unsigned(p.type) << 11 | unsigned(p.length));
            pos += 2;
        }
        for (int i = 0; i < frame_entries; ++i) {
            put_msf(s.data() + pos, index);  // a time code; the reader passes over it
            pos += size_t(entry_bytes);
        }
        for (const packet& p : packets) {
            std::memcpy(s.data() + pos, p.data, size_t(p.length));
            pos += size_t(p.length);
        }
        area.audio.push_back(std::move(s));
    }
    // The last audio sector; track_area_start plus the sector count, minus one.
    built.track_area_end = built.track_area_start + uint32_t(area.audio.size()) - 1;
    int first = spec.lead_in_frames;
    for (const sacd_track_spec& t : spec.tracks) {
        built.track_first_frame.push_back(first);
        // A track starts at the sector where its first frame begins; at() throws when the tracks
        // ask for more frames than were built.
        built.track_start_sector.push_back(built.frame_first_sector.at(size_t(first)));
        first += t.frames;
    }
}

sector_t track_text_sector(const sacd_area_spec& spec, const std::string& prefix)
{
    sector_t s = signed_sector("SACDTTxt");
    // The per-track offsets follow the 8-byte signature at 2 bytes each, rounded up to 4: three
    // tracks give 8 + 6 = 14, so the texts start at 16.
    size_t pos = (8 + 2 * spec.tracks.size() + 3) / 4 * 4;
    for (size_t k = 0; k < spec.tracks.size(); ++k) {
        const auto& texts = spec.tracks[k].texts;
        if (texts.empty())
            continue;
        put16(s.data() + 8 + 2 * k, unsigned(pos));
        // A count byte, then three zero bytes before the first item.
        s[pos] = uint8_t(texts.size());
        pos += 4;
        for (const auto& [type, text] : texts) {
            s.at(pos) = uint8_t(type);
            s.at(pos + 1) = 0;
            // An empty text stays empty, so the second channel's prefix is added only to real
            // texts.
            pos = put_text(s, pos + 2, text.empty() ? text : prefix + text);
            pos = (pos + 3) / 4 * 4;  // padded: the next item is the next non-zero byte
        }
    }
    return s;
}

// The area table: TOC, track lists 1 and 2, genre list, access list, track
// text of two text channels (only the first is meant to be read).
std::vector<sector_t> area_table(const area_layout& area)
{
    const sacd_area_spec& spec = *area.spec;
    const sacd_built_area& built = area.built;
    const size_t n = spec.tracks.size();
    std::vector<sector_t> table;
    // An explicit signature wins; otherwise it follows the channel count.
    const std::string signature =
        !spec.signature.empty() ? spec.signature : spec.channels == 2 ? "TWOCHTOC" : "MULCHTOC";
    sector_t toc = signed_sector(signature.c_str());
    toc[8] = 1;
    toc[9] = 20;
    put16(toc.data() + 10, built.toc_length);
    // Byte 21 holds 0 for DST areas and 2 for plain ones.
    toc[21] = spec.dst ? 0 : 2;
    toc[32] = uint8_t(spec.channels);
    toc[33] = uint8_t(spec.loudspeaker);
    toc[69] = uint8_t(n);
    put32(toc.data() + 72, built.track_area_start);
    put32(toc.data() + 76, built.track_area_end);
    table.push_back(toc);

    sector_t list1 = signed_sector("SACDTRL1");
    sector_t list2 = signed_sector("SACDTRL2");
    for (size_t k = 0; k < n; ++k) {
        const uint32_t start = built.track_start_sector[k];
        // A track's length in sectors runs to the next track's start; the last track runs to the
        // end of the track area.
        const uint32_t next = k + 1 < n ? built.track_start_sector[k + 1] : built.track_area_end + 1;
        put32(list1.data() + 8 + 4 * k, start);
        put32(list1.data() + 1028 + 4 * k, next - start);
        const sacd_track_spec& t = spec.tracks[k];
        // Overrides let a test write start times and durations that disagree with the frames
        // actually packed.
        put_msf(list2.data() + 8 + 4 * k, t.start_time_override >= 0 ? t.start_time_override
                                                                      : built.track_first_frame[k]);
        put_msf(list2.data() + 1028 + 4 * k, t.duration_override >= 0 ? t.duration_override : t.frames);
    }
    table.push_back(list1);
    table.push_back(list2);
    if (spec.genre_list) {
        // The genre list spans two sectors, and the per-track entries start at byte 3072, 1024
        // bytes into the second.
        sector_t genres(2 * sector_bytes, 0);
        std::memcpy(genres.data(), "SACD_IGL", 8);
        for (size_t k = 0; k < n; ++k) {
            genres[3072 + 4 * k] = spec.tracks[k].genre_table;
            genres[3072 + 4 * k + 3] = spec.tracks[k].genre_index;
        }
        table.emplace_back(genres.begin(), genres.begin() + sector_bytes);
        table.emplace_back(genres.begin() + sector_bytes, genres.end());
    }
    if (spec.access_list) {
        table.push_back(signed_sector("SACD_ACC"));
        // The access list takes 32 sectors; only the first is signed and the rest stay zero.
        for (int i = 1; i < 32; ++i)
            table.push_back(sector_t(sector_bytes, 0));
    }
    table.push_back(track_text_sector(spec, ""));
    table.push_back(track_text_sector(spec, "second channel "));
    return table;
}

// TOC, both track lists and the two text sectors make 5, plus 2 for genres and 32 for access; this
// must match what area_table pushes, because the text sector is found from this length.
uint32_t table_length(const sacd_area_spec& spec) { return 5 + (spec.genre_list ? 2 : 0) + (spec.access_list ? 32 : 0); }

}  // namespace

void sacd_put16(uint8_t* p, unsigned v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void sacd_put32(uint8_t* p, uint32_t v)
{
    sacd_put16(p, v >> 16);
    sacd_put16(p + 2, v & 0xffff);
}

// Each channel gets 4704 bytes of a linear congruential sequence, seeded from the frame index and
// the area seed, so frames differ by position and area and repeat from build to build.
std::vector<uint8_t> sacd_plain_frame(int channels, int index, int seed)
{
    std::vector<uint8_t> frame(size_t(channels) * 4704);
    uint32_t x = uint32_t(index) * 2654435761u ^ uint32_t(seed) * 40503u ^ 0x9e3779b9u;
    for (uint8_t& b : frame) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return frame;
}

uint8_t* sacd_image::sector(uint32_t n)
{
    // A 2064-byte sector has a 12-byte header before its 2048 data bytes: sector 3 starts at 3 ×
    // 2064 + 12 = 6204.
    const size_t at = sector_size == 2064 ? size_t(n) * 2064 + 12 : size_t(n) * 2048;
    if (at + sector_bytes > bytes.size())
        throw std::out_of_range("sacd image: no such sector");
    return bytes.data() + at;
}

sacd_image build_sacd_image(const sacd_image_spec& spec)
{
    std::vector<area_layout> areas;
    // Area tables start at sector 540; each reserves its table length plus 10 sectors, so a plain
    // two-channel area uses 540..544 and the next begins at 555.
    uint32_t next = 540;
    const std::optional<sacd_area_spec>* slots[2] = {&spec.two_channel, &spec.multichannel};
    for (int i = 0; i < 2; ++i) {
        if (!*slots[i])
            continue;
        area_layout a{&**slots[i], {}, {}, i + 1};
        a.built.toc_sector = next;
        a.built.toc_length = table_length(*a.spec);
        a.built.list1_sector = next + 1;
        a.built.list2_sector = next + 2;
        // The first of the two text sectors, which come last in the table.
        a.built.text_sector = next + a.built.toc_length - 2;
        next += a.built.toc_length + 10;
        areas.push_back(std::move(a));
    }
    // Audio areas follow all tables, the two-channel area first when both exist.
    for (area_layout& a : areas) {
        a.built.track_area_start = next;
        pack_audio(a);
        next = a.built.track_area_end + 1;
    }

    // Every sector up to the last audio sector, plus two trailing zero sectors.
    std::vector<sector_t> disc(next + 2, sector_t(sector_bytes, 0));
    // Master TOC at 510, album text at 511..518, manufacturer sector at 519; sectors before 510
    // stay zero.
    sector_t& master = disc[510] = signed_sector("SACDMTOC");
    master[8] = 1;
    master[9] = 20;
    put16(master.data() + 16, spec.set_size);
    put16(master.data() + 18, spec.sequence);
    put16(master.data() + 120, spec.year);
    for (const area_layout& a : areas) {
        // Slot 0 is the two-channel area and slot 1 the multichannel one, taken from the seed.
        const int slot = a.seed - 1;
        put32(master.data() + 64 + 8 * slot, a.built.toc_sector);
        put32(master.data() + 68 + 8 * slot, a.built.toc_sector + a.built.toc_length - 1);
        put16(master.data() + 84 + 2 * slot, a.built.toc_length);
    }
    for (int i = 511; i <= 518; ++i)
        disc[size_t(i)] = signed_sector("SACDText");
    // Offsets to the album title and artist go at bytes 16 and 18; the texts themselves start at
    // byte 48.
    size_t pos = 48;
    put16(disc[511].data() + 16, unsigned(pos));
    pos = put_text(disc[511], pos, spec.album_title);
    put16(disc[511].data() + 18, unsigned(pos));
    put_text(disc[511], pos, spec.album_artist);
    disc[519] = signed_sector("SACD_Man");
    for (const area_layout& a : areas) {
        const std::vector<sector_t> table = area_table(a);
        // The table fills exactly the toc_length sectors reserved for it at toc_sector.
        std::copy(table.begin(), table.end(), disc.begin() + a.built.toc_sector);
        std::copy(a.audio.begin(), a.audio.end(), disc.begin() + a.built.track_area_start);
    }

    sacd_image image;
    image.sector_size = spec.sector_size;
    for (const sector_t& s : disc) {
        if (spec.sector_size == 2064)
            image.bytes.insert(image.bytes.end(), 12, 0xA5);  // raw header: must be passed over
        image.bytes.insert(image.bytes.end(), s.begin(), s.end());
        if (spec.sector_size == 2064)
            image.bytes.insert(image.bytes.end(), 4, 0x5A);
    }
    // The built layout moves into the image last, after area_table and the copies have used it.
    for (area_layout& a : areas)
        (a.seed == 1 ? image.two_channel : image.multichannel) = std::move(a.built);
    return image;
}
