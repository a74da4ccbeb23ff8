// DSD fixtures made at test time: DSF and DSDIFF files and ID3 tags.
#include "support/dsd_writers.hpp"

#include <cmath>
#include <cstring>
#include <stdexcept>

// ---------------------------------------------------------------- helpers

void put_be(bytes_t& out, uint64_t value, int bytes) {
    // Writes the low `bytes` bytes of value, most significant first, and drops anything above
    // them. put_be(out, 0x0105, 2) appends 01 05.
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// Least significant byte first: 0x0105 with 2 bytes appends 05 01.
void put_le(bytes_t& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// Copies exactly four characters and no terminator, so id4 must hold at least four.
void put_id(bytes_t& out, const char* id4) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(id4[i]));
}

// Appends a 4-byte id, an 8-byte big-endian size that counts the body alone, and the body. An odd
// body gets one uncounted zero byte, so a 5-byte body takes 18 bytes in all.
void put_iff_chunk(bytes_t& out, const char* id4, const bytes_t& body) {
    put_id(out, id4);
    put_be(out, body.size(), 8);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
}

static void append(bytes_t& out, const bytes_t& more) { out.insert(out.end(), more.begin(), more.end()); }

// Writes 28 bits as four 7-bit groups with the top bit clear, and drops higher bits. 200 becomes
// 00 00 01 48.
static void put_syncsafe(bytes_t& out, uint32_t v) {
    for (int shift = 21; shift >= 0; shift -= 7) out.push_back(uint8_t((v >> shift) & 0x7F));
}

// ---------------------------------------------------------------- modulator

uint8_t reverse_bits(uint8_t b) {
    // Mirrors the bit order: 0x01 becomes 0x80, 0x69 becomes 0x96.
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r |= uint8_t(((b >> i) & 1) << (7 - i));
    return r;
}

int64_t dsd_bytes_per_channel(int sample_rate, double seconds) {
    // Eight DSD bits per byte, rounded to the nearest byte: one second at 2822400 Hz gives 352800
    // bytes per channel.
    return int64_t(std::llround(seconds * sample_rate / 8.0));
}

// Second-order loop (two integrators, one-bit quantiser, feedback into both):
//   i1 += x - y;  i2 += i1 - y;  y = sign(i2)
// stable for inputs well inside full scale.
bytes_t sdm_tone(int channels, int sample_rate, int64_t bytes_per_channel, double freq_hz,
                 double amplitude) {
    bytes_t out(size_t(channels) * size_t(bytes_per_channel));
    for (int c = 0; c < channels; ++c) {
        // Channel c plays freq_hz × (c + 1), so no two channels carry the same signal. The angle
        // step is per one-bit sample.
        const double w = 2.0 * M_PI * freq_hz * (c + 1) / sample_rate;
        double i1 = 0, i2 = 0, y = 0;
        int64_t n = 0;
        for (int64_t k = 0; k < bytes_per_channel; ++k) {
            uint8_t byte = 0;
            // n counts bits across byte boundaries, so the sine stays continuous. The earliest bit
            // of each byte lands in bit 7.
            for (int bit = 7; bit >= 0; --bit, ++n) {
                const double x = amplitude * std::sin(w * double(n));
                i1 += x - y;
                i2 += i1 - y;
                y = i2 >= 0 ? 1.0 : -1.0;
                if (y > 0) byte |= uint8_t(1 << bit);
            }
            // Output is interleaved one byte per channel in turn.
            out[size_t(k) * channels + c] = byte;
        }
    }
    return out;
}

std::vector<bytes_t> deinterleave_dsd(const bytes_t& dsd, int channels) {
    std::vector<bytes_t> out(channels);
    // Byte i goes to channel i % channels. A trailing partial frame leaves the leading channels
    // one byte longer.
    for (size_t i = 0; i < dsd.size(); ++i) out[i % channels].push_back(dsd[i]);
    return out;
}

// ---------------------------------------------------------------- ID3

static void put_utf16_unit(bytes_t& out, uint16_t u, bool big_endian) {
    if (big_endian) {
        out.push_back(uint8_t(u >> 8));
        out.push_back(uint8_t(u));
    } else {
        out.push_back(uint8_t(u));
        out.push_back(uint8_t(u >> 8));
    }
}

static std::vector<uint32_t> utf8_code_points(const std::string& s) {
    std::vector<uint32_t> cps;
    for (size_t i = 0; i < s.size();) {
        const uint8_t b = uint8_t(s[i]);
        // The lead byte alone sets the sequence length (below 0x80 one byte, below 0xE0 two, below
        // 0xF0 three, else four), and each continuation byte adds six bits. C3 A9 gives 0xE9.
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        uint32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // A sequence cut off by the end of the string keeps only the bits that are present.
        for (int k = 1; k <= extra && i + k < s.size(); ++k) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
        cps.push_back(cp);
        i += 1 + extra;
    }
    return cps;
}

id3_frame id3_text(const std::string& id, const std::string& text, int encoding, bool big_endian,
                   bool bom) {
    id3_frame f;
    f.id = id;
    f.body.push_back(uint8_t(encoding));
    // Encodings 0 and 3 copy the text bytes unchanged, with no terminator.
    if (encoding == 0 || encoding == 3) {
        f.body.insert(f.body.end(), text.begin(), text.end());
        return f;
    }
    // Without a BOM the UTF-16 text is big-endian, and encoding 2 always is. A BOM is written only
    // for encoding 1 with bom set.
    const bool be = encoding == 2 || big_endian || !bom;
    if (encoding == 1 && bom) put_utf16_unit(f.body, 0xFEFF, be);
    for (uint32_t cp : utf8_code_points(text)) {
        // Code points above U+FFFF become a surrogate pair: U+1F600 gives D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put_utf16_unit(f.body, uint16_t(0xD800 | (cp >> 10)), be);
            put_utf16_unit(f.body, uint16_t(0xDC00 | (cp & 0x3FF)), be);
        } else {
            put_utf16_unit(f.body, uint16_t(cp), be);
        }
    }
    return f;
}

bytes_t id3_unsynchronise(const bytes_t& data) {
    bytes_t out;
    for (size_t i = 0; i < data.size(); ++i) {
        out.push_back(data[i]);
        // A zero byte goes after each 0xFF that precedes 0x00, precedes a byte of 0xE0 or more, or
        // ends the data. FF E0 becomes FF 00 E0, and FF 00 becomes FF 00 00.
        if (data[i] == 0xFF && (i + 1 == data.size() || data[i + 1] == 0x00 || data[i + 1] >= 0xE0))
            out.push_back(0x00);
    }
    return out;
}

bytes_t make_id3(const std::vector<id3_frame>& frames, const id3_options& o) {
    bytes_t body;
    if (o.extended_header) {
        // For v2.4 the syncsafe size 6 counts the size field itself, followed by one flag byte
        // that is zero. For v2.3 the size 6 excludes it and is followed by two flag bytes and a
        // 4-byte padding size.
        if (o.version == 4) {
            put_syncsafe(body, 6);  // size including itself
            body.push_back(1);      // one flag byte
            body.push_back(0);
        } else {
            put_be(body, 6, 4);     // size excluding the size field
            put_be(body, 0, 2);     // flags
            put_be(body, o.ext_padding_size, 4);
        }
    }
    for (const id3_frame& f : frames) {
        // Version 4 unsynchronises frame by frame, when either the frame's 0x02 flag or the
        // tag-wide option is set. The frame size is then the length after unsynchronisation.
        const bool unsync = o.version == 4 && ((f.flags1 & 0x02) || o.unsynchronise);
        bytes_t fb = unsync ? id3_unsynchronise(f.body) : f.body;
        put_id(body, f.id.c_str());
        if (o.version == 4)
            put_syncsafe(body, uint32_t(fb.size()));
        else
            put_be(body, fb.size(), 4);
        body.push_back(f.flags0);
        body.push_back(f.flags1);
        append(body, fb);
    }
    body.insert(body.end(), o.padding, 0);
    // Other versions unsynchronise the whole body after the fact, padding and extended header
    // included.
    if (o.unsynchronise && o.version != 4) body = id3_unsynchronise(body);

    bytes_t tag = {'I', 'D', '3', uint8_t(o.version), 0, 0};
    // Flag 0x80 marks unsynchronisation and 0x40 the extended header.
    tag[5] = uint8_t((o.unsynchronise ? 0x80 : 0) | (o.extended_header ? 0x40 : 0));
    // declared_size replaces the real length after the 10-byte header when it is given.
    put_syncsafe(tag, o.declared_size ? *o.declared_size : uint32_t(body.size()));
    append(tag, body);
    return tag;
}

bytes_t make_id3_simple(int version, const std::string& title, const std::string& artist,
                        const std::string& album, const std::string& date) {
    // Version 4 writes UTF-8 text (encoding 3) and dates as TDRC. Other versions write encoding 0
    // and TYER. Empty fields get no frame.
    const int enc = version == 4 ? 3 : 0;
    std::vector<id3_frame> frames;
    if (!title.empty()) frames.push_back(id3_text("TIT2", title, enc));
    if (!artist.empty()) frames.push_back(id3_text("TPE1", artist, enc));
    if (!album.empty()) frames.push_back(id3_text("TALB", album, enc));
    if (!date.empty()) frames.push_back(id3_text(version == 4 ? "TDRC" : "TYER", date, enc));
    id3_options o;
    o.version = version;
    return make_id3(frames, o);
}

// ---------------------------------------------------------------- DSF

static uint32_t dsf_channel_type(int channels) {
    static const uint32_t types[] = {0, 1, 2, 3, 4, 6, 7};
    // The table is indexed by channel count: 5 channels give 6, 6 give 7, and counts outside 1 to
    // 6 give 0.
    return channels >= 1 && channels <= 6 ? types[channels] : 0;
}

// The fmt chunk as written: padded out to its declared size when that is a
// plausible one, else just its 52 bytes (damaged files).
static uint64_t dsf_fmt_bytes(const dsf_options& o) {
    return o.fmt_chunk_size >= 52 && o.fmt_chunk_size <= 4096 ? o.fmt_chunk_size : 52;
}

// Data starts after the 28-byte DSD chunk, the fmt chunk and the 12-byte data header: byte 92 with
// a 52-byte fmt. Each channel is rounded up to whole blocks, so stereo with 5000 bytes per channel
// and 4096-byte blocks takes 2 groups, or 16384 bytes.
dsf_layout dsf_layout_of(const bytes_t& dsd, const dsf_options& o) {
    const uint64_t per_channel = dsd.size() / o.channels;
    const uint64_t groups = (per_channel + o.block_size - 1) / o.block_size;
    dsf_layout l;
    l.data_offset = 28 + dsf_fmt_bytes(o) + 12;
    l.data_bytes = groups * o.block_size * o.channels;
    // Zero means no ID3 tag. A tag sits right after the padded sample data.
    l.metadata_offset = o.id3.empty() ? 0 : l.data_offset + l.data_bytes;
    return l;
}

// DSF (Sony "DSF File Format Specification" 1.01): little-endian "DSD ",
// "fmt " and "data" chunks; sample data in block groups, one block of
// block_size bytes per channel in turn, the last group zero-padded.
bytes_t make_dsf(const bytes_t& dsd, const dsf_options& o) {
    const dsf_layout l = dsf_layout_of(dsd, o);
    const uint64_t per_channel = dsd.size() / o.channels;
    const uint64_t file_size = l.data_offset + l.data_bytes + o.id3.size();

    bytes_t out;
    put_id(out, "DSD ");
    // dsd_chunk_size and fmt_chunk_size are written as given. Only the computed sizes can be
    // replaced by their optional overrides.
    put_le(out, o.dsd_chunk_size, 8);
    put_le(out, o.total_size ? *o.total_size : file_size, 8);
    put_le(out, o.metadata_offset ? *o.metadata_offset : l.metadata_offset, 8);

    put_id(out, "fmt ");
    put_le(out, o.fmt_chunk_size, 8);
    put_le(out, 1, 4);  // format version
    put_le(out, o.format_id, 4);
    put_le(out, o.channel_type ? o.channel_type : dsf_channel_type(o.channels), 4);
    put_le(out, o.channels, 4);
    put_le(out, o.sample_rate, 4);
    put_le(out, o.bits_per_sample, 4);
    // The default sample count is per-channel bits, 8 per byte.
    put_le(out, o.sample_count ? *o.sample_count : per_channel * 8, 8);
    put_le(out, o.block_size, 4);
    put_le(out, 0, 4);
    // The 52 bytes just written are zero-filled up to the declared fmt size when dsf_fmt_bytes
    // accepts it.
    out.resize(28 + dsf_fmt_bytes(o), 0);

    put_id(out, "data");
    // Unlike the IFF chunks, this size counts the data chunk's own 12-byte header.
    put_le(out, 12 + l.data_bytes, 8);
    const std::vector<bytes_t> planes = deinterleave_dsd(dsd, o.channels);
    for (uint64_t g = 0; g * o.block_size < per_channel; ++g) {
        for (int c = 0; c < o.channels; ++c) {
            for (uint64_t k = 0; k < o.block_size; ++k) {
                const uint64_t i = g * o.block_size + k;
                // Bytes past a channel's end fill the last group with 0x00.
                uint8_t b = i < per_channel ? planes[c][i] : 0;
                // With bits_per_sample 1 every byte is written bit-reversed; any other value
                // writes bytes unchanged.
                out.push_back(o.bits_per_sample == 1 ? reverse_bits(b) : b);
            }
        }
    }
    append(out, o.id3);
    return out;
}

// ---------------------------------------------------------------- DSDIFF

void add_tagged_tracks(dsdiff_options& options, int tracks, uint32_t spacing) {
    for (int k = 0; k < tracks; ++k) {
        dsdiff_marker m;
        // Marker k sits at sample k × spacing with hours, minutes and seconds zero, so spacing
        // 1000 gives 0, 1000, 2000. Each marker is paired with a v2.3 tag titled "Track k".
        m.samples = uint32_t(k) * spacing;
        options.markers.push_back(m);
        options.id3_tags.push_back(make_id3_simple(3, "Track " + std::to_string(k), "", "", ""));
    }
}

dsdiff_marker dsdiff_track_start(double seconds, int sample_rate) {
    dsdiff_marker m;
    // 3725.5 s at 2822400 Hz becomes 1 h 2 min 5 s and 1411200 samples.
    const uint64_t whole = uint64_t(seconds);
    m.hours = uint16_t(whole / 3600);
    m.minutes = uint8_t(whole / 60 % 60);
    m.seconds = uint8_t(whole % 60);
    m.samples = uint32_t(std::llround((seconds - double(whole)) * sample_rate));
    m.type = 0;
    return m;
}

static const char* dsdiff_channel_id(int channels, int c) {
    static const char* stereo[] = {"SLFT", "SRGT"};
    static const char* multi[] = {"MLFT", "MRGT", "C   ", "LFE ", "LS  ", "RS  "};
    // Only exactly two channels get the stereo ids; mono starts with MLFT, and channels past six
    // are all "C000".
    if (channels == 2) return stereo[c];
    return c < 6 ? multi[c] : "C000";
}

static bytes_t dsdiff_prop(const dsdiff_options& o) {
    bytes_t prop;
    put_id(prop, "SND ");
    bytes_t fs;
    put_be(fs, o.sample_rate, 4);
    put_iff_chunk(prop, "FS  ", fs);
    bytes_t chnl;
    put_be(chnl, o.channels, 2);
    // no_channel_ids drops the ids but keeps the channel count. Entries of channel_ids replace the
    // default ids channel by channel.
    for (int c = 0; c < o.channels && !o.no_channel_ids; ++c)
        put_id(chnl, size_t(c) < o.channel_ids.size() ? o.channel_ids[size_t(c)].c_str()
                                                        : dsdiff_channel_id(o.channels, c));
    put_iff_chunk(prop, "CHNL", chnl);
    bytes_t cmpr;
    const bool dst = !o.dst_frames.empty();
    put_id(cmpr, dst ? "DST " : "DSD ");
    const std::string name = dst ? "DST Encoded" : "not compressed";
    cmpr.push_back(uint8_t(name.size()));
    cmpr.insert(cmpr.end(), name.begin(), name.end());
    // Id, length byte and name together: "not compressed" gives 4 + 1 + 14 = 19 bytes, padded to
    // 20.
    if (cmpr.size() % 2) cmpr.push_back(0);  // pstrings are padded to even length
    put_iff_chunk(prop, "CMPR", cmpr);
    if (o.loudspeaker) {
        bytes_t ls;
        put_be(ls, *o.loudspeaker, 2);
        put_iff_chunk(prop, "LSCO", ls);
    }
    if (!o.prop_id3.empty()) put_iff_chunk(prop, "ID3 ", o.prop_id3);
    return prop;
}

static bytes_t dsdiff_diin(const dsdiff_options& o) {
    bytes_t diin;
    for (const dsdiff_marker& m : o.markers) {
        bytes_t mk;
        put_be(mk, m.hours, 2);
        put_be(mk, m.minutes, 1);
        put_be(mk, m.seconds, 1);
        // Each MARK body is 22 fixed bytes followed by the text. An odd total is padded by
        // put_iff_chunk.
        put_be(mk, m.samples, 4);
        put_be(mk, uint32_t(m.offset), 4);
        put_be(mk, m.type, 2);
        put_be(mk, m.channel, 2);
        put_be(mk, m.flags, 2);
        put_be(mk, m.text.size(), 4);
        mk.insert(mk.end(), m.text.begin(), m.text.end());
        put_iff_chunk(diin, "MARK", mk);
    }
    return diin;
}

// Simple CRC-32 (IEEE) for the DSTC chunks; readers ignore it.
static uint32_t crc32_of(const bytes_t& b) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t x : b) {
        c ^= x;
        // Reflected polynomial with all-ones start and final inversion. 0u - (c & 1) is all ones
        // exactly when the low bit is set, so the polynomial is applied only then.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

// The "DST " chunk; dstf_data_offsets receives, per frame, the offset of its
// DSTF body relative to the start of the DST chunk body.
static bytes_t dsdiff_dst(const dsdiff_options& o, std::vector<uint64_t>& dstf_data_offsets) {
    bytes_t dst;
    put_id(dst, "FRTE");
    put_be(dst, o.frte_size, 8);
    // frame_count replaces the real frame count when given.
    put_be(dst, o.frame_count ? *o.frame_count : o.dst_frames.size(), 4);
    put_be(dst, o.frame_rate, 2);
    // The FRTE body is always 6 bytes of fields, zero-filled up to frte_size when that is larger.
    if (o.frte_size > 6) dst.insert(dst.end(), size_t(o.frte_size - 6), 0);
    for (const bytes_t& f : o.dst_frames) {
        // The 12 skips the DSTF id and size, so each recorded offset points at the frame's body.
        dstf_data_offsets.push_back(dst.size() + 12);
        put_iff_chunk(dst, "DSTF", f);
        // With dstc set, each DSTF is followed by a DSTC chunk carrying that frame's CRC.
        if (o.dstc) {
            bytes_t crc;
            put_be(crc, crc32_of(f), 4);
            put_iff_chunk(dst, "DSTC", crc);
        }
    }
    return dst;
}

// DSDIFF 1.5 (Philips): big-endian "FRM8" form of type "DSD " with FVER,
// PROP and one sound chunk; 64-bit chunk sizes, odd bodies padded.
bytes_t make_dsdiff(const bytes_t& dsd, const dsdiff_options& o) {
    bytes_t form;
    put_id(form, "DSD ");
    bytes_t ver;
    put_be(ver, 0x01050000, 4);
    put_iff_chunk(form, "FVER", ver);
    put_iff_chunk(form, "PROP", dsdiff_prop(o));
    if (o.diin_before_sound && !o.markers.empty()) put_iff_chunk(form, "DIIN", dsdiff_diin(o));
    if (o.dst_frames.empty()) {
        put_iff_chunk(form, "DSD ", dsd);
    } else {
        std::vector<uint64_t> offsets;
        const bytes_t dst = dsdiff_dst(o, offsets);
        // 12 for the FRM8 header, plus the form built so far, plus 12 for the DST chunk header,
        // gives the file offset of the DST body. Adding a frame's body-relative offset then gives
        // its file offset.
        const uint64_t dst_body = 12 + form.size() + 12;  // file offset of the DST body
        put_iff_chunk(form, "DST ", dst);
        if (o.dsti) {
            bytes_t index;
            for (size_t i = 0; i < offsets.size(); ++i) {
                // Each index entry is an 8-byte file offset, moved by dsti_shift, followed by the
                // frame's 4-byte size.
                put_be(index, uint64_t(int64_t(dst_body + offsets[i]) + o.dsti_shift), 8);
                put_be(index, o.dst_frames[i].size(), 4);
            }
            put_iff_chunk(form, "DSTI", index);
        }
    }
    if (!o.diin_before_sound && !o.markers.empty()) put_iff_chunk(form, "DIIN", dsdiff_diin(o));
    for (const bytes_t& tag : o.id3_tags) put_iff_chunk(form, "ID3 ", tag);

    bytes_t out;
    put_id(out, "FRM8");
    // The FRM8 size covers the form type and every chunk, with their padding.
    put_be(out, form.size(), 8);
    append(out, form);
    return out;
}

static uint64_t get_be(const bytes_t& b, size_t at, int n) {
    uint64_t v = 0;
    // Reads n bytes most significant first; at + n must lie within b.
    for (int i = 0; i < n; ++i) v = (v << 8) | b[at + i];
    return v;
}

std::vector<uint64_t> dsdiff_dstf_offsets(const bytes_t& file) {
    std::vector<uint64_t> out;
    // Walk the top level to the DST chunk, then its sub-chunks.
    size_t pos = 16;
    while (pos + 12 <= file.size()) {
        const uint64_t size = get_be(file, pos + 4, 8);
        if (std::memcmp(&file[pos], "DST ", 4) == 0) {
            size_t p = pos + 12;
            const size_t end = pos + 12 + size_t(size);
            while (p + 12 <= end && p + 12 <= file.size()) {
                const uint64_t s = get_be(file, p + 4, 8);
                // The offsets recorded here are those of each DSTF chunk header, 12 bytes before
                // the body offsets make_dsdiff indexes.
                if (std::memcmp(&file[p], "DSTF", 4) == 0) out.push_back(p);
                // Odd chunk sizes skip their pad byte, as put_iff_chunk writes it.
                p += 12 + size_t(s) + size_t(s % 2);
            }
            return out;
        }
        pos += 12 + size_t(size) + size_t(size % 2);
    }
    // Without a DST chunk the result is empty.
    return out;
}
