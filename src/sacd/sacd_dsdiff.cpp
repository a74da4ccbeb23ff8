// DSDIFF 1.5 (all integers big-endian): an "FRM8" form of type "DSD " whose
// chunks carry a 4-byte ID and a 64-bit size, odd bodies padded to even.
// Every size read here is held against the end of its parent (and the form
// against the real file) before it moves the medium or sizes a buffer.
#include "sacd/sacd_dsdiff.hpp"

#include <algorithm>
#include <cstring>

#include "core/saturating.hpp"
#include "sacd/reader_factory.hpp"

namespace {

uint64_t be(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | p[i];
    return v;
}

bool is(const char* id, const char* want) { return std::memcmp(id, want, 4) == 0; }

int loudspeaker_of_channels(int channels) {
    static const int codes[] = {65535, 5, 0, 6, 1, 3, 4};
    return channels >= 1 && channels <= 6 ? codes[channels] : 65535;
}

// The channel IDs of DSDIFF 1.5, 3.2.2: the stereo pair, the multichannel
// fronts, the ITU-R BS.775 surrounds (the back pair), centre and LFE. A
// numbered channel "Cnnn" names no speaker.
speaker speaker_of_channel_id(const char* id) {
    static const struct {
        const char* id;
        speaker s;
    } names[] = {
        {"SLFT", speaker::front_left}, {"SRGT", speaker::front_right}, {"MLFT", speaker::front_left},
        {"MRGT", speaker::front_right}, {"LS  ", speaker::back_left},  {"RS  ", speaker::back_right},
        {"C   ", speaker::front_center}, {"LFE ", speaker::lfe},
    };
    for (const auto& n : names)
        if (std::memcmp(id, n.id, 4) == 0) return n.s;
    return speaker::unknown;
}

}  // namespace

sacd_reader_t* make_dsdiff_reader() { return new sacd_dsdiff_t; }

bool sacd_dsdiff_t::read_be(uint64_t& value, int bytes) {
    uint8_t b[8];
    if (media_->read(b, bytes) != bytes) return false;
    value = be(b, bytes);
    return true;
}

bool sacd_dsdiff_t::read_header(chunk_header& h) {
    uint8_t b[12];
    if (media_->read(b, 12) != 12) return false;
    std::memcpy(h.id, b, 4);
    h.size = be(b + 4, 8);
    h.body = media_->get_position();
    return true;
}

// The pad byte after an odd body is skipped by looking at the position, as
// every chunk starts at an even offset in a well-formed file.
void sacd_dsdiff_t::skip_to(int64_t offset) {
    media_->seek(offset, 0);
    if (media_->get_position() & 1) media_->skip(1);
}

// Where a tag chunk's body lies, held to its parent's end; it is read only
// when its track is described (get_track_info), so that a file of many tags
// neither holds them all in memory nor reads them twice.
sacd_dsdiff_t::tag_entry sacd_dsdiff_t::tag_in(const chunk_header& h, int64_t end) {
    const int64_t room = std::max<int64_t>(end - h.body, 0);
    return {h.body, h.size > uint64_t(room) ? room : int64_t(h.size)};
}

bool sacd_dsdiff_t::open(sacd_media_t* media, uint32_t mode) {
    close();
    media_ = media;
    prop_tag_ = {0, 0};
    if (!media->seek(0, 0)) return false;
    uint8_t head[16];
    if (media->read(head, 16) != 16 || !is(reinterpret_cast<char*>(head), "FRM8") ||
        !is(reinterpret_cast<char*>(head + 12), "DSD "))
        return false;
    // A form that claims more than the file holds is read as far as it goes.
    const uint64_t form_size = be(head + 4, 8);
    const int64_t file_size = media->get_size();
    form_end_ = form_size > uint64_t(file_size) ? file_size : int64_t(form_size) + 12;
    form_end_ = std::min(form_end_, file_size);

    while (media->get_position() < form_end_) {
        chunk_header h;
        if (!read_header(h)) return false;
        const int64_t room = std::max<int64_t>(form_end_ - h.body, 0);
        const int64_t end = h.size > uint64_t(room) ? form_end_ : h.body + int64_t(h.size);
        bool ok = true;
        if (is(h.id, "FVER")) {
            uint64_t v = 0;
            if (h.size == 4) ok = read_be(v, 4), version_ = uint32_t(v);
        } else if (is(h.id, "PROP")) {
            ok = read_prop(h, end);
        } else if (is(h.id, "DSD ")) {
            ok = read_dsd(h, end);
        } else if (is(h.id, "DST ")) {
            ok = read_dst(h, end);
        } else if (is(h.id, "DSTI")) {
            dsti_offset_ = h.body;
            dsti_size_ = end - h.body;
        } else if (is(h.id, "DIIN")) {
            if (!(mode & 1)) ok = read_diin(h, end, mode);
        } else if (is(h.id, "ID3 ")) {
            if (!(mode & 1)) tags_.push_back(tag_in(h, end));
        }
        if (!ok) return false;
        skip_to(end);
        if (end >= form_end_) break;
    }
    if (tags_.empty() && prop_tag_.size > 0) tags_.push_back(prop_tag_);
    tidy_tracks();
    media->seek(data_offset_, 0);
    return !tracks_.empty();
}

bool sacd_dsdiff_t::read_prop(const chunk_header& h, int64_t end) {
    uint8_t type[4];
    if (end - h.body < 4 || media_->read(type, 4) != 4 || !is(reinterpret_cast<char*>(type), "SND ")) return false;
    while (media_->get_position() + 12 <= end) {
        chunk_header s;
        if (!read_header(s)) return false;
        // A sub-chunk that runs past its parent ends the walk of the parent.
        if (s.size > uint64_t(end - s.body)) break;
        const int64_t s_end = s.body + int64_t(s.size);
        uint64_t v = 0;
        bool ok = true;
        if (is(s.id, "FS  ")) {
            if (s.size == 4) ok = read_be(v, 4), samplerate_ = uint32_t(v);
        } else if (is(s.id, "CHNL")) {
            if (s.size >= 2) {
                ok = read_be(v, 2);
                channels_ = uint16_t(v);
                // Frames are sized and a converter worker started per channel
                // by this count: 800 claimed channels are not made room for.
                if (channels_ < 1 || channels_ > max_dsd_channels) return false;
                loudspeaker_ = loudspeaker_of_channels(channels_);
                if (ok) read_channel_ids(s.size - 2);
            }
        } else if (is(s.id, "CMPR")) {
            uint8_t c[4];
            if (s.size >= 4) ok = media_->read(c, 4) == 4;
        } else if (is(s.id, "LSCO")) {
            if (s.size >= 2) ok = read_be(v, 2), loudspeaker_ = int(v);
        } else if (is(s.id, "ID3 ")) {
            prop_tag_ = tag_in(s, end);
        }
        if (!ok) return false;
        skip_to(s_end);
    }
    return true;
}

// One ID per channel after the count; a chunk too short for them, or a
// read that fails, leaves the layout to the loudspeaker configuration.
void sacd_dsdiff_t::read_channel_ids(uint64_t room) {
    named_ = channel_layout{};
    if (channels_ == 0 || channels_ > channel_layout::capacity || room < uint64_t(channels_) * 4) return;
    uint8_t ids[4 * channel_layout::capacity];
    if (media_->read(ids, 4 * channels_) != 4 * channels_) return;
    named_.channels = channels_;
    for (int c = 0; c < channels_; ++c) named_.at[c] = speaker_of_channel_id(reinterpret_cast<char*>(ids + 4 * c));
}

channel_layout sacd_dsdiff_t::get_speakers() {
    return named_.channels == channels_ ? named_ : sacd_reader_t::get_speakers();
}

bool sacd_dsdiff_t::read_dsd(const chunk_header& h, int64_t end) {
    is_dst_ = false;
    data_offset_ = h.body;
    data_size_ = end - h.body;  // a truncated file ends where its data does
    frame_rate_ = 75;
    frame_size_ = int64_t(channels_) * (samplerate_ / 8) / frame_rate_;
    if (frame_size_ <= 0) return false;
    // A last frame cut short is still sound: it counts, and so does its time.
    frame_count_ = uint32_t(std::min<int64_t>((data_size_ + frame_size_ - 1) / frame_size_, UINT32_MAX));
    tracks_.push_back({0.0, sound_seconds()});
    return true;
}

bool sacd_dsdiff_t::read_dst(const chunk_header& h, int64_t end) {
    chunk_header f;
    if (!read_header(f) || !is(f.id, "FRTE") || f.size != 6 || end - h.body < 18) return false;
    uint64_t count = 0, rate = 0;
    if (!read_be(count, 4) || !read_be(rate, 2) || rate == 0) return false;
    is_dst_ = true;
    data_offset_ = h.body + 18;
    data_size_ = end - data_offset_;
    // Every frame takes at least its 12-byte chunk header: a count beyond
    // what the data can hold is a damaged header, whose length would be shown
    // and seeked in.
    frame_count_ = uint32_t(std::min<uint64_t>(count, uint64_t(data_size_ / 12)));
    frame_rate_ = uint16_t(rate);
    frame_size_ = int64_t(channels_) * (samplerate_ / 8) / frame_rate_;
    if (frame_size_ <= 0) return false;
    tracks_.push_back({0.0, double(frame_count_) / frame_rate_});
    return true;
}

bool sacd_dsdiff_t::read_diin(const chunk_header& h, int64_t end, uint32_t mode) {
    (void)h;
    while (media_->get_position() + 12 <= end) {
        chunk_header s;
        if (!read_header(s)) return false;
        if (s.size > uint64_t(end - s.body)) break;
        if (is(s.id, "MARK") && s.size >= 22) {
            uint8_t mark[22];
            if (media_->read(mark, 22) != 22) return false;
            apply_marker(mark, mode);
        }
        skip_to(s.body + int64_t(s.size));
    }
    return true;
}

// MARK: hours(2) minutes(1) seconds(1) samples(4) offset(4, signed)
// markType(2) markChannel(2) trackFlags(2) count(4) text.
void sacd_dsdiff_t::apply_marker(const uint8_t* m, uint32_t mode) {
    if (samplerate_ == 0) return;
    const double time = double(be(m, 2)) * 3600 + double(m[2]) * 60 + double(m[3]) +
                        (double(be(m + 4, 4)) + double(int32_t(be(m + 8, 4)))) / samplerate_;
    const int type = int(be(m + 12, 2));
    if (type == 0) {
        if (tracks_.empty()) return;
        if (!track_marks_seen_) 
            track_marks_seen_ = true;
        else
            tracks_.push_back({0.0, 0.0});
        track_time& t = tracks_.back();
        t.start = time;
        t.stop = sound_seconds();
        if (tracks_.size() > 1 && tracks_[tracks_.size() - 2].stop > time) tracks_[tracks_.size() - 2].stop = time;
    } else if (type == 1 && !(mode & 2)) {
        if (!tracks_.empty()) tracks_.back().stop = time;
    }
}

// A marker past the end of the sound, or not after the track before it,
// cannot start a track: it is dropped and the others are kept. Every track
// then ends where the next begins, or earlier at a stop marker of its own,
// and never before it starts.
void sacd_dsdiff_t::tidy_tracks() {
    if (tracks_.empty()) return;
    const double end = sound_seconds();
    std::vector<track_time> kept{tracks_.front()};
    for (size_t i = 1; i < tracks_.size(); ++i) {
        const track_time& t = tracks_[i];
        if (t.start > kept.back().start && t.start < end) kept.push_back(t);
    }
    kept.front().start = 0.0;
    for (size_t i = 0; i < kept.size(); ++i) {
        const double next = i + 1 < kept.size() ? kept[i + 1].start : end;
        track_time& t = kept[i];
        t.stop = t.stop > t.start ? std::min(t.stop, next) : next;
    }
    tracks_ = std::move(kept);
}

bool sacd_dsdiff_t::close() {
    named_ = channel_layout{};
    dst_frames_.clear();
    dst_walk_end_ = 0;
    tracks_.clear();
    tags_.clear();
    tag_.clear();
    tag_.shrink_to_fit();
    track_marks_seen_ = false;
    selected_ = 0;
    dsti_size_ = 0;
    return true;
}

int sacd_dsdiff_t::get_track_count(int area) {
    const int n = int(tracks_.size());
    if (area == area_all) return n;
    if (area == area_two_channel) return channels_ == 2 ? n : 0;
    if (area == area_multichannel) return channels_ > 2 ? n : 0;
    return 0;
}

int64_t sacd_dsdiff_t::get_offset() { return media_ ? media_->get_position() - track_start_ : 0; }

double sacd_dsdiff_t::get_duration() {
    return selected_ < tracks_.size() ? tracks_.back().stop : 0.0;
}

double sacd_dsdiff_t::get_track_duration(unsigned index) {
    if (index >= tracks_.size()) return 0.0;
    return index == 0 ? tracks_[0].stop : tracks_[index].stop - tracks_[index].start;
}

void sacd_dsdiff_t::get_track_info(unsigned index, track_info_t* out) {
    if (!media_ || index >= tags_.size()) return;
    const tag_entry& t = tags_[index];
    const int64_t length = std::min(t.size, id3_tag_read_limit);
    const int64_t back = media_->get_position();
    tag_.assign(size_t(length), 0);
    media_->seek(t.offset, 0);
    const int got = media_->read(tag_.data(), int(length));
    media_->seek(back, 0);
    read_id3_tag(tag_.data(), got, out);
}

// An index entry gives a frame's place: the offset of its DSTF body, as
// DSDIFF 1.5 has it, or of the chunk's ID, as other writers read it. Either
// is taken where a DSTF header stands; an entry that points at none is not
// trusted (-1), and the caller walks the frame headers instead.
int64_t sacd_dsdiff_t::dst_index_lookup(int64_t frame) {
    const int64_t entries = dsti_size_ / 12;
    if (entries <= 0) return -1;
    const int64_t n = std::min(frame, entries - 1);
    media_->seek(dsti_offset_ + 12 * n, 0);
    uint64_t offset = 0;
    if (!read_be(offset, 8) || offset > uint64_t(INT64_MAX)) return -1;
    for (const int64_t header : {int64_t(offset) - 12, int64_t(offset)}) {
        if (header < data_offset_ || header + 12 > data_offset_ + data_size_) continue;
        media_->seek(header, 0);
        chunk_header h;
        if (read_header(h) && is(h.id, "DSTF")) return header;
    }
    return -1;
}

// Where DST frame `frame` starts (its DSTF header), or -1. The DSTI index
// answers at once; it is optional, and without it the frames are found by
// walking their chunk headers from the first, 12 bytes read per frame. The
// offsets are kept, so only the first seek to a place pays for the walk (a
// few milliseconds a minute of audio from the page cache). A position
// guessed from the file size instead would land on some frame near the
// target while the clock showed the target.
int64_t sacd_dsdiff_t::dst_frame_start(int64_t frame) {
    if (frame < 0) return -1;
    if (frame < dsti_size_ / 12 - 1) {
        const int64_t at = dst_index_lookup(frame);
        if (at >= 0) return at;
    }
    const int64_t data_end = data_offset_ + data_size_;
    int64_t at = dst_frames_.empty() ? data_offset_ : dst_walk_end_;
    while (int64_t(dst_frames_.size()) <= frame && at + 12 <= data_end) {
        media_->seek(at, 0);
        chunk_header h;
        if (!read_header(h)) break;
        // Anything but a whole frame or checksum chunk is damage, passed over
        // to the next frame id as reading passes over it.
        if ((!is(h.id, "DSTF") && !is(h.id, "DSTC")) || h.size > uint64_t(data_end - h.body)) {
            at = next_frame_candidate(at + 1, data_end);
            continue;
        }
        if (is(h.id, "DSTF")) dst_frames_.push_back(at);
        at = h.body + int64_t(h.size) + int64_t(h.size & 1);
    }
    dst_walk_end_ = at;
    return frame < int64_t(dst_frames_.size()) ? dst_frames_[size_t(frame)] : -1;
}

// The time the sound data lasts: DST by its frames, plain DSD by its bytes.
double sacd_dsdiff_t::sound_seconds() const {
    if (is_dst_ || channels_ == 0 || samplerate_ < 8) return double(frame_count_) / frame_rate_;
    return double(data_size_ / channels_) / double(samplerate_ / 8);
}

// Where a time lies in the sound data: plain DSD exactly, to the byte of
// every channel; DST to the frame, else (a damaged file) proportionally.
int64_t sacd_dsdiff_t::position_of(double seconds) {
    if (!is_dst_ && channels_ > 0) {
        const int64_t per_channel = count_within(seconds * double(samplerate_ / 8), data_size_ / channels_);
        return per_channel * channels_;
    }
    if (is_dst_) {
        const int64_t at = dst_frame_start(count_within(seconds * frame_rate_, int64_t(frame_count_)));
        if (at >= 0) return at - data_offset_;
    }
    if (frame_count_ == 0) return 0;
    return count_within(seconds * frame_rate_ / frame_count_ * double(data_size_), data_size_);
}

bool sacd_dsdiff_t::select_track(unsigned index, int, uint32_t) {
    if (!media_) return false;
    if (index >= tracks_.size()) {
        media_->seek(track_start_, 0);
        return true;
    }
    selected_ = index;
    const double start = index == 0 ? 0.0 : tracks_[index].start;
    const int64_t from = position_of(start);
    const int64_t to = position_of(tracks_[index].stop);
    track_start_ = data_offset_ + from;
    track_size_ = std::max<int64_t>(to - from, 0);
    media_->seek(track_start_, 0);
    return true;
}

bool sacd_dsdiff_t::read_frame(uint8_t* buffer, uint32_t* size, int* frame_type) {
    const uint32_t capacity = *size;
    *size = 0;
    *frame_type = frame_invalid;
    if (!media_) return false;
    const int64_t data_end = data_offset_ + data_size_;
    if (!is_dst_) {
        const int64_t remaining = data_end - media_->get_position();
        if (remaining <= 0) return false;
        const int want = int(std::min<int64_t>({remaining, capacity, 0x7FFFFFFF}));
        const int got = media_->read(buffer, want);
        const int whole = channels_ ? got - got % channels_ : 0;
        // Keep the channel order for the next call after a short read.
        if (whole < got) media_->skip(whole - got);
        if (whole <= 0) return false;
        *size = uint32_t(whole);
        *frame_type = frame_dsd;
        return true;
    }
    for (;;) {
        if (media_->get_position() >= data_end) return false;
        chunk_header h;
        if (!read_header(h)) return false;
        if (is(h.id, "DSTF") && h.size <= capacity) {
            const int n = int(h.size);
            if (media_->read(buffer, n) != n) return false;
            if (n & 1) media_->skip(1);
            *size = uint32_t(n);
            *frame_type = frame_dst;
            return true;
        }
        if (is(h.id, "DSTC") && h.size == 4) {
            uint8_t crc[4];
            if (media_->read(crc, 4) != 4) return false;
            continue;
        }
        // Not a frame we can take: scan on from one byte past this header.
        media_->seek(next_frame_candidate(h.body - 11, data_end), 0);
    }
}

// Where the next "DSTF" or "DSTC" id lies at or after `from`, found a
// buffer at a time; data_end when none does. Damaged or foreign data (a
// megabyte of zeros) is passed over at the cost of reading it once.
int64_t sacd_dsdiff_t::next_frame_candidate(int64_t from, int64_t data_end) {
    uint8_t buffer[16384];
    while (from + 12 <= data_end) {
        media_->seek(from, 0);
        const int got = media_->read(buffer, int(std::min<int64_t>(sizeof buffer, data_end - from)));
        if (got < 4) break;
        for (int i = 0; i + 4 <= got; ++i)
            if (buffer[i] == 'D' && buffer[i + 1] == 'S' && buffer[i + 2] == 'T' &&
                (buffer[i + 3] == 'F' || buffer[i + 3] == 'C'))
                return from + i;
        // The last three bytes may begin an id the next buffer completes.
        from += got - 3;
    }
    return data_end;
}

// Plain DSD: the bytes of every channel. DST: the frames' worth of them
// (frame_rate_ frames a second).
int64_t sacd_dsdiff_t::byte_frames() {
    if (channels_ == 0) return 0;
    if (!is_dst_) return data_size_ / channels_;
    return int64_t(frame_count_) * (samplerate_ / 8 / frame_rate_);
}

// Plain DSD to the byte of every channel; DST to the frame that holds it,
// else (a damaged file whose frames cannot be found) proportionally.
bool sacd_dsdiff_t::seek_within(int64_t frame) {
    if (!media_ || channels_ == 0) return false;
    if (!is_dst_) return media_->seek(data_offset_ + frame * channels_, 0);
    const int64_t per_frame = samplerate_ / 8 / frame_rate_;
    const int64_t dst_frame = per_frame > 0 && frame_count_ > 0 ? std::min<int64_t>(frame / per_frame, frame_count_ - 1) : -1;
    const int64_t at = dst_frame_start(dst_frame);
    const int64_t frames = byte_frames();
    const int64_t target = at >= 0       ? at - track_start_
                           : frames > 0 ? int64_t(__int128(frame) * get_size() / frames)
                                        : 0;
    return media_->seek(track_start_ + target, 0);
}
