// ID3v2.3 / ID3v2.4 text frames (id3.org "ID3 tag version 2.3.0" and
// "ID3 tag version 2.4.0 - Main Structure"). Only the four fields the player
// shows are taken. Every read is bounded by the tag bytes actually held,
// whatever the declared header, extended header and frame sizes claim.
#include <algorithm>
#include <cstring>

#include "library/text_encoding.hpp"
#include "sacd/sacd_reader.hpp"

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Four 7-bit groups, most significant first ("syncsafe" integers).
uint32_t syncsafe32(const uint8_t* p) {
    return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 | (p[3] & 0x7F);
}

// Drops every 0x00 that follows a 0xFF; returns the new length.
int64_t remove_unsynchronisation(uint8_t* data, int64_t length) {
    int64_t out = 0;
    for (int64_t i = 0; i < length; ++i) {
        data[out++] = data[i];
        if (data[i] == 0xFF && i + 1 < length && data[i + 1] == 0x00) ++i;
    }
    return out;
}

// Copies UTF-8 text into a field, cut at a character boundary so that the
// field never ends in half a character.
void store_field(char* field, size_t capacity, const char* utf8) {
    size_t n = std::min(std::strlen(utf8), capacity - 1);
    if (n < std::strlen(utf8))
        while (n > 0 && (uint8_t(utf8[n]) & 0xC0) == 0x80) --n;
    std::memcpy(field, utf8, n);
    field[n] = '\0';
}

// The text of a frame body (encoding byte first) as UTF-8 in text[512].
void decode_text(const uint8_t* body, int64_t length, char (&text)[512]) {
    text[0] = '\0';
    if (length < 1) return;
    const int encoding = body[0];
    const uint8_t* src = body + 1;
    int64_t n = length - 1;
    switch (encoding) {
    case 0:  // declared ISO-8859-1, read as Windows-1251 as the files in use are
        cp1251_to_utf8(text, sizeof text, reinterpret_cast<const char*>(src), int(std::min<int64_t>(n, 1 << 20)));
        return;
    case 3: {
        const int64_t k = std::min<int64_t>(n, sizeof text - 1);
        std::memcpy(text, src, size_t(k));
        text[k] = '\0';
        return;
    }
    case 1:
    case 2: {
        bool big_endian = true;
        if (encoding == 1 && n >= 2 && src[0] == 0xFF && src[1] == 0xFE) {
            big_endian = false;
            src += 2, n -= 2;
        } else if (encoding == 1 && n >= 2 && src[0] == 0xFE && src[1] == 0xFF) {
            src += 2, n -= 2;
        }
        // The converter wants little-endian units; at most what can fill the
        // output is looked at (each unit gives at least one byte).
        uint8_t units[2 * sizeof text];
        int bytes = int(std::min<int64_t>(n, sizeof units)) & ~1;
        for (int i = 0; i < bytes; i += 2) {
            units[i] = big_endian ? src[i + 1] : src[i];
            units[i + 1] = big_endian ? src[i] : src[i + 1];
        }
        int written = sizeof text - 1;
        utf16_to_utf8(reinterpret_cast<uint8_t*>(text), &written, units, &bytes);
        text[written] = '\0';
        return;
    }
    default:
        return;
    }
}

struct frame_targets {
    char* field[4];
    size_t capacity[4];
    bool taken[4] = {false, false, false, false};
};

int target_of(const uint8_t* id, int version) {
    if (std::memcmp(id, "TIT2", 4) == 0) return 0;
    if (std::memcmp(id, "TPE1", 4) == 0) return 1;
    if (std::memcmp(id, "TALB", 4) == 0) return 2;
    if (std::memcmp(id, version == 4 ? "TDRC" : "TYER", 4) == 0) return 3;
    return -1;
}

}  // namespace

void read_id3_tag(uint8_t* tag, int64_t size, track_info_t* out) {
    frame_targets t{{out->title, out->artist, out->album, out->date},
                    {sizeof out->title, sizeof out->artist, sizeof out->album, sizeof out->date}};
    for (char* f : t.field) f[0] = '\0';
    if (!tag || size < 10) return;

    const int version = tag[3];
    const uint8_t flags = tag[5];
    uint8_t* body = tag + 10;
    int64_t body_length = std::min<int64_t>(syncsafe32(tag + 6), size - 10);

    // Unsynchronisation puts a 0x00 behind every 0xFF that could pass for the
    // start of an MPEG sync word. ID3v2.3 applies it to the tag as a whole,
    // after the frames are built, so frame sizes count the bytes without it
    // (v2.3.0 section 5) and it is undone first. ID3v2.4 applies it frame by
    // frame, frame sizes count the stored bytes, and the header flag only says
    // that every frame has it (v2.4.0 structure, sections 3.1, 4.1.2 and 6.1):
    // undoing it over the whole body would shift every frame after the first
    // one holding 0xFF 0x00.
    const bool every_frame_unsynchronised = version == 4 && (flags & 0x80);
    if (version != 4 && (flags & 0x80)) {
        const int64_t kept = remove_unsynchronisation(body, body_length);
        std::memset(body + kept, 0, size_t(body_length - kept));
        body_length = kept;
    }

    int64_t pos = 0;
    int64_t frames_end = body_length;
    if (flags & 0x40) {
        if (body_length < 4) return;
        if (version == 4) {
            pos = syncsafe32(body);
        } else {
            pos = int64_t(be32(body)) + 4;
            if (body_length >= 10) frames_end -= be32(body + 6);
        }
    }

    while (pos >= 0 && pos + 10 <= frames_end && body[pos] != 0) {
        const uint8_t* header = body + pos;
        const int64_t frame_size = version == 4 ? syncsafe32(header + 4) : be32(header + 4);
        const uint8_t format = header[9];
        const bool skipped = version == 4 ? (format & 0x0C) != 0 : (format & 0xC0) != 0;
        const int which = target_of(header, version);
        if (!skipped && header[0] == 'T' && which >= 0 && !t.taken[which]) {
            uint8_t* data = body + pos + 10;
            int64_t length = std::min(frame_size, frames_end - (pos + 10));
            if (version == 4 && ((format & 0x02) || every_frame_unsynchronised))
                length = remove_unsynchronisation(data, length);
            // Added header bytes come first, in the order of their flags: the
            // group identifier (v2.3 0x20, v2.4 0x40), then the v2.4 data
            // length indicator (0x01, a 4-byte syncsafe count).
            const int64_t added = version == 4 ? (format & 0x40 ? 1 : 0) + (format & 0x01 ? 4 : 0)
                                               : (format & 0x20 ? 1 : 0);
            data += std::min(added, length);
            length -= std::min(added, length);
            char text[512];
            decode_text(data, length, text);
            store_field(t.field[which], t.capacity[which], text);
            t.taken[which] = true;
        }
        pos += 10 + frame_size;
    }
}
