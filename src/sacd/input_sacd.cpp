// The DSD input: reader frames to DSD bytes or PCM.
#include "sacd/input_sacd.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/file_kinds.hpp"
#include "core/position.hpp"
#include "dsd/worker_join.hpp"
#include "sacd/dsd_totals.hpp"
#include "sacd/reader_factory.hpp"

namespace {

// One frame of all channels at the fastest rate in use (six channels of
// DSD1024 at 75 frames/s is 903168 bytes); anything larger is a damaged header.
constexpr int largest_frame_bytes = 4 << 20;

// The search for a PCM rate that fits the frame rate gives up past 44.1 kHz
// x 1024.
constexpr int64_t largest_base_rate = 45158400;

input_sacd_t::source_kind_e kind_of(const char* path) {
    switch (media_kind_of(path)) {
    case media_kind::disc_image: return input_sacd_t::source_disc;
    case media_kind::dsdiff: return input_sacd_t::source_dsdiff;
    case media_kind::dsf: return input_sacd_t::source_dsf;
    default: return input_sacd_t::source_none;
    }
}

}  // namespace

input_sacd_t::~input_sacd_t() {
    if (carry_.dst) carry_.dst->reset();
    if (engine_ && first_frame_done_) {
        carry_.engine = std::move(engine_);
        carry_.engine_channels = channels_;
        carry_.engine_dsd_rate = dsd_rate_;
        carry_.engine_pcm_rate = output_rate_;
        carry_.engine_frame_words = words_.size();
    }
}

status input_sacd_t::open(const char* path, const input_request& request, opened_input& out) {
    keep_tail(request.continues_stream);
    plan_ = request.plan;
    requested_pcm_rate_ = request.plan.dsd_pcm_rate;
    // Filter history is carried only into a gapless continuation; any other
    // file starts from DSD silence.
    if (!request.continues_stream) carry_.saved_length = 0;
    try {
        return open_source(path, request, out);
    } catch (const std::bad_alloc&) {
        return status::failure(fault::out_of_memory);
    }
}

status input_sacd_t::open_source(const char* path, const input_request& request, opened_input& out) {
    const status unreadable = status::failure(fault::unreadable);
    // A cut path could name another file; it is refused instead.
    char local[512];
    if (!path || std::strlen(path) >= sizeof local) return unreadable;
    std::snprintf(local, sizeof local, "%s", path);
    source_kind_ = kind_of(local);
    if (source_kind_ == source_none) return unreadable;
    media_ = std::make_unique<sacd_media_file_t>();
    media_->set_stop(request.stop);
    reader_.reset(source_kind_ == source_disc     ? make_sacd_disc_reader()
                  : source_kind_ == source_dsdiff ? make_dsdiff_reader()
                                                  : make_dsf_reader());
    if (!media_->open(local) || !reader_->open(media_.get(), 2)) return unreadable;
    output_rate_ = requested_pcm_rate_;

    int tracks = reader_->get_track_count(area_two_channel);
    area_ = area_two_channel;
    if (tracks == 0) {
        tracks = reader_->get_track_count(area_multichannel);
        area_ = area_multichannel;
    }
    if (tracks <= 0) return unreadable;
    if (source_kind_ == source_disc) reader_->set_area(area_);
    reader_->select_track(0, area_, 0);
    if (!set_up_stream()) return unreadable;

    track_info_t first;
    describe(0, first);
    bitrate_kbps_ = first.bitrate_kbps;
    format_channels_ = channels_;
    speakers_ = reader_->get_speakers();
    out.title = compose_title(first, tracks == 1);
    if (tracks == 1) {
        total_seconds_ = first.duration;
    } else {
        cue_sheet_t sheet;
        total_seconds_ = fill_cue_table(tracks, first, sheet);
        out.cue = std::move(sheet);
    }
    set_totals(total_seconds_);
    return {};
}

void input_sacd_t::describe(unsigned track, track_info_t& info) {
    std::memset(&info, 0, sizeof info);
    if (source_kind_ == source_disc) reader_->set_area(area_);
    info.duration = reader_->get_track_duration(track);
    info.sample_rate = reader_->get_samplerate();
    info.channels = reader_->get_channels();
    info.bits_per_sample = 24;
    char codec[32];
    std::snprintf(codec, sizeof codec, "%s%d", reader_->is_dst() ? "DST" : "DSD", info.sample_rate / 44100);
    std::snprintf(info.codec, sizeof info.codec, "%.7s", codec);
    std::snprintf(info.quality, sizeof info.quality, "lossless");
    info.bitrate_kbps = int32_t((int64_t(info.sample_rate) * info.channels + 500) / 1000);
    reader_->get_track_info(track, &info);
}

std::string input_sacd_t::compose_title(const track_info_t& t, bool single) {
    std::string line;
    if (t.date[0]) line += std::string(t.date) + "   ";
    if (t.artist[0]) line += std::string(t.artist) + "   ";
    if (t.album[0]) line += t.album;
    if (single && t.title[0]) {
        if (t.album[0]) line += " - ";
        line += t.title;
    }
    return line;
}

// Several tracks: the cue table, one row per track of the reference channel
// count; returns the summed duration.
double input_sacd_t::fill_cue_table(int tracks, const track_info_t& first, cue_sheet_t& sheet) {
    cue_set_album(sheet, first.artist, first.album, first.date);
    track_info_t t1, t0;
    describe(1, t1);
    describe(0, t0);
    const int reference = t1.channels ? t1.channels : t0.channels;
    cue_add_track(sheet, t0.title[0] ? t0.title : "Track 01", 0);
    double total = t0.duration;
    for (int k = 1; k < tracks; ++k) {
        track_info_t t;
        describe(unsigned(k), t);
        if (t.channels != reference) break;
        char name[24];
        std::snprintf(name, sizeof name, "Track %02i", k + 1);
        cue_add_track(sheet, t.title[0] ? t.title : name, total);
        total += t.duration;
    }
    return total;
}

void input_sacd_t::set_totals(double seconds) {
    // PCM: the device runs at the rate the engine converts to. DSD goes out
    // as its bytes, packed for the device by the playback.
    const bool pcm = carrier_ == dsd_carrier::pcm;
    format_rate_ = pcm ? output_rate_ : dsd_rate_;
    const dsd_totals_t totals = dsd_stream_totals(pcm, format_rate_, channels_, seconds);
    total_bytes_ = totals.total_bytes;
    length_ms_ = totals.length_ms;
}

bool input_sacd_t::set_up_stream() {
    dsd_rate_ = reader_->get_samplerate();
    frame_rate_ = reader_->get_framerate();
    channels_ = reader_->get_channels();
    if (dsd_rate_ <= 0 || frame_rate_ <= 0 || channels_ <= 0 || channels_ > max_dsd_channels) return false;
    const std::optional<dsd_carrier> carrier = carrier_for(plan_, channels_, dsd_rate_);
    if (!carrier) return false;
    carrier_ = *carrier;
    const int64_t all = int64_t(channels_) * (dsd_rate_ / 8 / frame_rate_);
    if (all <= 0 || all > largest_frame_bytes) return false;
    frame_bytes_all_ = int(all);
    // A kept DST decoder lets go of every frame in flight before the frame
    // buffers it writes into are set up again.
    auto& dst = carry_.dst;
    if (dst) {
        if (reader_->is_dst() && dst->matches(channels_, dsd_rate_, frame_rate_))
            dst->reset();
        else
            dst.reset();
    }
    // A DST frame that does not compress is stored uncoded, one header byte
    // longer than the audio it carries (ISO/IEC 14496-3, DST frame); the read
    // buffers of a DST source leave room for it.
    coded_source_ = reader_->is_dst();
    read_stride_ = frame_bytes_all_ + (coded_source_ ? dst_frame_slack : 0);
    decoded_.assign(size_t(dst_slots) * frame_bytes_all_, 0);
    read_.assign(size_t(dst_slots) * read_stride_, 0);
    engine_.reset();

    // The smallest 44100 x 2^k that holds a whole number of PCM samples per
    // frame; a frame rate with other prime factors has none.
    int64_t base = 44100;
    while (base % frame_rate_ != 0 && base <= largest_base_rate) base *= 2;
    if (base % frame_rate_ != 0) return false;
    output_rate_ = int(std::max<int64_t>(base, output_rate_));
    // The converters decimate by 512 at most: DSD1024 goes to the nearest
    // PCM rate that has one (88.2 kHz where 44.1 kHz was asked).
    while (dsd_rate_ / output_rate_ > max_decimation) output_rate_ *= 2;
    pcm_per_frame_ = output_rate_ / frame_rate_;
    if (carrier_ == dsd_carrier::pcm) {
        words_.assign(size_t(pcm_per_frame_) * channels_, 0);
        batch_.assign(size_t(batch_frames) * frame_bytes_all_, 0);
        staging_.clear();
    } else {
        words_.clear();
        batch_.clear();
        staging_.assign(size_t(frame_bytes_all_), 0);
    }
    if (carry_.saved_frame.size() < size_t(frame_bytes_all_)) carry_.saved_frame.resize(size_t(frame_bytes_all_));
    passthrough_ = carrier_ != dsd_carrier::pcm;
    if (!passthrough_) {
        engine_ = std::make_unique<dsdpcm_engine_t>();
        engine_->set_gain(dsd_conversion_gain_db);
        const auto init = [this](int type) {
            return engine_->init(channels_, frame_rate_, dsd_rate_, output_rate_, type, true, nullptr, 0, false);
        };
        if (init(DSDPCM_MULTISTAGE) < 0 && init(DSDPCM_DIRECT) < 0) return false;
    }
    end_of_stream_ = false;
    return true;
}

// The next frame of plain DSD in the common layout, through the DST decoder
// when the reader hands out coded frames; false once everything is out.
// A plain source reads its frame into `plain` (room for a whole frame) when
// given, so that it is converted or delivered from there without a copy;
// `frame` says where the frame is.
bool input_sacd_t::next_frame(uint8_t* plain, const uint8_t*& frame, int& bytes) {
    for (;;) {
        auto& dst = carry_.dst;
        const int slot = dst ? dst->current_slot() : 0;
        uint8_t* coded = read_.data() + size_t(slot) * read_stride_;
        uint8_t* in = plain && !coded_source_ ? plain : coded;
        uint8_t* out = decoded_.data() + size_t(slot) * frame_bytes_all_;
        uint32_t size = uint32_t(read_stride_);
        int type = frame_invalid;
        unsigned out_bytes = 0;
        if (reader_->read_frame(in, &size, &type)) {
            if (size == 0) continue;
            if (type == frame_invalid) {
                std::memset(in, 0xD2, size_t(frame_bytes_all_));  // DSD silence pattern
                frame = in;
                bytes = frame_bytes_all_;
                return true;
            }
            if (type != frame_dst) {
                frame = in;
                bytes = int(std::min<uint32_t>(size, uint32_t(frame_bytes_all_)));
                return true;
            }
            // The decoder's workers read their input after this returns: it
            // stays in the decoder's own slot.
            if (in != coded) std::memcpy(coded, in, size);
            if (!dst) {
                dst.reset(new dst_parallel_decoder_t(dst_slots, usable_cores()));
                if (dst->init(channels_, dsd_rate_, frame_rate_) != 0) {
                    dst.reset();
                    end_of_stream_ = true;
                    return false;
                }
            }
            dst->decode(coded, int(size), &out, &out_bytes);
        } else if (dst) {
            dst->decode(nullptr, 0, &out, &out_bytes);  // drain one pending frame
            if (!out || out_bytes == 0) break;
        } else {
            break;
        }
        if (out && out_bytes > 0) {
            frame = out;
            bytes = int(std::min<unsigned>(out_bytes, unsigned(frame_bytes_all_)));
            return true;
        }
    }
    end_of_stream_ = true;
    return false;
}

// Up to `frames` frames back to back in batch_, read there by a plain
// source; a short frame (the end of the stream) ends the batch. Its bytes.
int input_sacd_t::gather(int frames) {
    int bytes = 0;
    for (int k = 0; k < frames && !end_of_stream_; ++k) {
        uint8_t* place = batch_.data() + bytes;
        const uint8_t* frame = nullptr;
        int n = 0;
        if (!next_frame(place, frame, n)) break;
        if (frame != place) std::memcpy(place, frame, size_t(n));
        bytes += n;
        if (n < frame_bytes_all_) break;
    }
    return bytes;
}

// A gapless continuation at another DSD rate but the same PCM rate and
// channels cannot carry the filter history over: the new converter starts
// from DSD silence. What the old filters still hold (their group delay of
// music) is drained with silence here and added to the new stream's first
// samples, so the join is what one filter would give for the old stream
// followed by the new: the old music decays while the new one rises, with no
// step and no sample added or lost. The old engine serves no stream after.
void input_sacd_t::keep_tail(bool continues) {
    tail_count_ = 0;
    const std::unique_ptr<dsdpcm_engine_t> engine = std::move(carry_.engine);
    if (!continues || !engine) return;
    tail_.resize(carry_.engine_frame_words);
    tail_count_ = std::max(engine->convert(nullptr, 0, tail_.data()), 0);
    tail_channels_ = carry_.engine_channels;
    tail_dsd_rate_ = carry_.engine_dsd_rate;
    tail_pcm_rate_ = carry_.engine_pcm_rate;
}

void input_sacd_t::add_tail(int32_t* pcm, int count) {
    const bool joins = tail_channels_ == channels_ && tail_pcm_rate_ == output_rate_ && tail_dsd_rate_ != dsd_rate_;
    const int n = joins ? std::min(count, tail_count_) : 0;
    for (int k = 0; k < n; ++k)
        pcm[k] = int32_t(std::clamp<int64_t>(int64_t(pcm[k]) + tail_[size_t(k)], INT32_MIN, INT32_MAX));
    tail_count_ = 0;
}

// The gathered frames as 32-bit PCM into `pcm` (room for as many frames);
// the words written. One engine call for the batch gives what one call per
// frame would, with one hand-off to each channel's worker instead of one per
// frame.
int input_sacd_t::convert_batch(int bytes, int32_t* pcm) {
    const bool first = !first_frame_done_;
    if (first) {
        first_frame_done_ = true;
        // The previous stream's last frame carries the filter history over
        // into a gapless continuation of the same shape only.
        const dsd_carry& c = carry_;
        if (c.saved_length > 0 && c.saved_length <= frame_bytes_all_ && c.saved_channels == channels_ &&
            c.saved_dsd_rate == dsd_rate_ && c.saved_pcm_rate == output_rate_)
            engine_->convert(c.saved_frame.data(), c.saved_length, words_.data());
    }
    const int last = (bytes - 1) / frame_bytes_all_ * frame_bytes_all_;
    std::memcpy(carry_.saved_frame.data(), batch_.data() + last, size_t(bytes - last));
    carry_.saved_length = bytes - last;
    carry_.saved_channels = channels_;
    carry_.saved_dsd_rate = dsd_rate_;
    carry_.saved_pcm_rate = output_rate_;
    const int most = (bytes + frame_bytes_all_ - 1) / frame_bytes_all_ * pcm_per_frame_ * channels_;
    const int written = std::clamp(engine_->convert(batch_.data(), bytes, pcm), 0, most);
    if (first) add_tail(pcm, written);
    return written;
}

// What is left of the last frame, first; the bytes given.
int input_sacd_t::take_carry(uint8_t* dst, int length) {
    if (carry_count_ == 0) return 0;
    const uint8_t* from =
        (passthrough_ ? staging_.data() : reinterpret_cast<const uint8_t*>(words_.data())) + carry_offset_;
    const int take = std::min(carry_count_, length);
    std::memcpy(dst, from, size_t(take));
    carry_offset_ += take;
    carry_count_ -= take;
    return take;
}

// Frames go straight to the caller's buffer while it has room for whole
// ones (PCM converted there in batches); a last frame that does not fit is
// made in words_ or staging_ and what is left of it is carried over to the
// next call.
int input_sacd_t::read_output(uint8_t* dst, int length) {
    int delivered = take_carry(dst, length);
    const int pcm_frame_bytes = pcm_per_frame_ * channels_ * int(sizeof(int32_t));
    while (delivered < length && !end_of_stream_) {
        uint8_t* at = dst + delivered;
        const int room = length - delivered;
        int produced = 0;
        if (passthrough_) {
            const bool whole = room >= frame_bytes_all_;
            const uint8_t* frame = nullptr;
            int n = 0;
            if (!next_frame(whole ? at : nullptr, frame, n)) break;
            if (n <= room) {
                if (frame != at) std::memcpy(at, frame, size_t(n));
                delivered += n;
                continue;
            }
            std::memcpy(staging_.data(), frame, size_t(n));
            produced = n;
        } else {
            const bool aligned = reinterpret_cast<uintptr_t>(at) % alignof(int32_t) == 0;
            const int whole = aligned ? std::min(room / pcm_frame_bytes, batch_frames) : 0;
            const int bytes = gather(std::max(whole, 1));
            if (bytes == 0) break;
            if (whole > 0) {
                delivered += convert_batch(bytes, reinterpret_cast<int32_t*>(at)) * int(sizeof(int32_t));
                continue;
            }
            produced = convert_batch(bytes, words_.data()) * int(sizeof(int32_t));
        }
        carry_offset_ = 0;
        carry_count_ = produced;
        delivered += take_carry(at, room);
    }
    std::memset(dst + delivered, 0, size_t(length - delivered));
    return delivered;
}

int input_sacd_t::read(uint8_t* dst, int length) {
    if (length <= 0) return 0;
    const int delivered = read_output(dst, length);
    return delivered > 0 ? delivered : -1;
}

audio_format_t input_sacd_t::format() const {
    audio_format_t f;
    f.channels = format_channels_;
    f.sample_rate = format_rate_;
    f.bits_per_sample = passthrough_ ? 1 : 24;
    f.sample_kind = passthrough_ ? sample_kind_dsd : sample_kind_s32;
    f.dsd_rate = dsd_rate_;
    f.speakers = speakers_;
    return f;
}

status input_sacd_t::seek(int64_t frame) {
    carry_count_ = carry_offset_ = 0;
    tail_count_ = 0;
    if (carry_.dst) carry_.dst->reset();
    // A delivered frame is a DSD byte of every channel, which the readers
    // count, or a PCM sample of every channel at the conversion's rate.
    const int64_t byte_frame = passthrough_ ? frame : rescale_frame(frame, format_rate_, dsd_rate_ / 8);
    if (reader_->select_track(0, area_, 0)) {
        bool set_up = false;
        try {
            set_up = set_up_stream();
        } catch (const std::bad_alloc&) {
        }
        if (!set_up) {
            end_of_stream_ = true;
            return status::failure(fault::seek_failed, 0, "the stream cannot be set up again");
        }
    }
    // The track was selected again above: a reader that cannot seek on has
    // moved to its start.
    if (!reader_->seek(byte_frame)) return status::failure(fault::seek_failed);
    return {};
}
