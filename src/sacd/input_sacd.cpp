#include "sacd/input_sacd.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/file_kinds.hpp"
#include "sacd/dsd_totals.hpp"
#include "sacd/reader_factory.hpp"

input_sacd_t sacd_input;

namespace {

// One frame of all channels at the fastest rate in use (six channels of
// DSD1024 at 75 frames/s is 903168 bytes); anything larger is a damaged header.
constexpr int largest_frame_bytes = 4 << 20;

input_sacd_t::source_kind_e kind_of(const char* path) {
    switch (media_kind_of(path)) {
    case media_kind::disc_image: return input_sacd_t::source_disc;
    case media_kind::dsdiff: return input_sacd_t::source_dsdiff;
    case media_kind::dsf: return input_sacd_t::source_dsf;
    default: return input_sacd_t::source_none;
    }
}

bool is_native_rate(int rate) {
    return rate == 2822400 || rate == 5644800 || rate == 11289600 || rate == 22579200;
}

}  // namespace

// The DST decoder outlives the file: set_up_stream keeps it for a stream of
// the same shape, so a join or a seek does not stop and start its workers.
void input_sacd_t::release() {
    reader_.reset();
    media_.reset();
}

int input_sacd_t::open(const char* path, const input_request& request, input_description& out) {
    char local[512];
    std::snprintf(local, sizeof local, "%s", path ? path : "");
    keep_tail(request.continues_stream);
    carry_count_ = carry_offset_ = 0;
    first_frame_done_ = false;
    mode_ = int(request.carrier);
    requested_pcm_rate_ = request.dsd_pcm_rate;
    // Filter history is carried only into a gapless continuation; any other
    // file starts from DSD silence.
    if (!request.continues_stream) saved_length_ = 0;
    release();
    try {
        // A cut path could name another file; it is refused instead.
        if (!path || std::strlen(path) >= sizeof local) throw 1;
        source_kind_ = kind_of(local);
        if (source_kind_ == source_none) throw 1;
        media_ = std::make_unique<sacd_media_file_t>();
        media_->set_stop(request.stop);
        reader_.reset(source_kind_ == source_disc     ? make_sacd_disc_reader()
                      : source_kind_ == source_dsdiff ? make_dsdiff_reader()
                                                      : make_dsf_reader());
        if (!media_->open(local) || !reader_->open(media_.get(), 2)) throw 1;
        output_rate_ = requested_pcm_rate_;

        int tracks = reader_->get_track_count(area_two_channel);
        area_ = area_two_channel;
        if (tracks == 0) {
            tracks = reader_->get_track_count(area_multichannel);
            area_ = area_multichannel;
        }
        if (tracks <= 0) throw 1;
        if (source_kind_ == source_disc) reader_->set_area(area_);
        reader_->select_track(0, area_, 0);
        if (!set_up_stream()) throw 1;

        track_info_t first;
        describe(0, first);
        bitrate_kbps_ = first.bitrate_kbps;
        format_channels_ = channels_;
        speakers_ = reader_->get_speakers();
        if (channels_ > 2) mode_ = 0;
        out.title = compose_title(first, tracks == 1);
        if (tracks == 1) {
            total_seconds_ = first.duration;
        } else {
            cue_sheet_t sheet;
            total_seconds_ = fill_cue_table(tracks, first, sheet);
            out.cue = std::move(sheet);
        }
        set_totals(total_seconds_);
        return 0;
    } catch (int) {
    } catch (const std::bad_alloc&) {
    }
    release();
    return -1;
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
    if (mode_ == 2 && !is_native_rate(dsd_rate_)) throw 1;
    format_rate_ = mode_ == 0 ? output_rate_ : dsd_rate_;
    const dsd_totals_t totals = dsd_stream_totals(mode_ == 0, format_rate_, channels_, seconds);
    total_bytes_ = totals.total_bytes;
    length_ms_ = totals.length_ms;
}

bool input_sacd_t::set_up_stream() {
    dsd_rate_ = reader_->get_samplerate();
    frame_rate_ = reader_->get_framerate();
    channels_ = reader_->get_channels();
    if (dsd_rate_ <= 0 || frame_rate_ <= 0 || channels_ <= 0 || channels_ > max_dsd_channels) return false;
    if (dsd_rate_ > fastest_passthrough_rate || channels_ > 2) mode_ = 0;
    const int64_t all = int64_t(channels_) * (dsd_rate_ / 8 / frame_rate_);
    if (all <= 0 || all > largest_frame_bytes) return false;
    frame_bytes_all_ = int(all);
    // A kept DST decoder lets go of every frame in flight before the frame
    // buffers it writes into are set up again.
    if (dst_) {
        if (reader_->is_dst() && dst_->matches(channels_, dsd_rate_, frame_rate_))
            dst_->reset();
        else
            dst_.reset();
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
    while (base % frame_rate_ != 0 && base <= 2 * fastest_passthrough_rate) base *= 2;
    if (base % frame_rate_ != 0) return false;
    output_rate_ = int(std::max<int64_t>(base, output_rate_));
    // The converters decimate by 512 at most: DSD1024 goes to the nearest
    // PCM rate that has one (88.2 kHz where 44.1 kHz was asked).
    while (dsd_rate_ / output_rate_ > max_decimation) output_rate_ *= 2;
    pcm_per_frame_ = output_rate_ / frame_rate_;
    if (mode_ == 0) {
        words_.assign(size_t(pcm_per_frame_) * channels_, 0);
        batch_.assign(size_t(batch_frames) * frame_bytes_all_, 0);
        staging_.clear();
    } else {
        words_.clear();
        batch_.clear();
        staging_.assign(size_t(frame_bytes_all_), 0);
    }
    if (saved_frame_.size() < size_t(frame_bytes_all_)) saved_frame_.resize(size_t(frame_bytes_all_));
    passthrough_ = mode_ > 0;
    if (mode_ == 0) {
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
        const int slot = dst_ ? dst_->current_slot() : 0;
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
            if (!dst_) {
                dst_.reset(new dst_parallel_decoder_t(dst_slots));
                if (dst_->init(channels_, dsd_rate_, frame_rate_) != 0) {
                    dst_.reset();
                    end_of_stream_ = true;
                    return false;
                }
            }
            dst_->decode(coded, int(size), &out, &out_bytes);
        } else if (dst_) {
            dst_->decode(nullptr, 0, &out, &out_bytes);  // drain one pending frame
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
// step and no sample added or lost.
void input_sacd_t::keep_tail(bool continues) {
    tail_count_ = 0;
    if (!continues || !engine_ || !first_frame_done_) return;
    tail_.resize(words_.size());
    tail_count_ = std::max(engine_->convert(nullptr, 0, tail_.data()), 0);
    tail_channels_ = channels_;
    tail_dsd_rate_ = dsd_rate_;
    tail_pcm_rate_ = output_rate_;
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
        if (saved_length_ > 0 && saved_length_ <= frame_bytes_all_ && saved_channels_ == channels_ &&
            saved_dsd_rate_ == dsd_rate_ && saved_pcm_rate_ == output_rate_)
            engine_->convert(saved_frame_.data(), saved_length_, words_.data());
    }
    const int last = (bytes - 1) / frame_bytes_all_ * frame_bytes_all_;
    std::memcpy(saved_frame_.data(), batch_.data() + last, size_t(bytes - last));
    saved_length_ = bytes - last;
    saved_channels_ = channels_;
    saved_dsd_rate_ = dsd_rate_;
    saved_pcm_rate_ = output_rate_;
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

int input_sacd_t::read_data(uint8_t* dst, int length) {
    if (!reader_) return -1;
    if (length <= 0) return 0;
    const int delivered = read_output(dst, length);
    return delivered > 0 ? delivered : -1;
}

void input_sacd_t::get_format(audio_format_t* out) const {
    out->channels = format_channels_;
    out->sample_rate = format_rate_;
    out->bits_per_sample = mode_ == 0 ? 24 : 1;
    out->sample_kind = mode_ == 0 ? sample_kind_s32 : sample_kind_dsd;
    out->dsd_rate = dsd_rate_;
    out->speakers = speakers_;
}

int input_sacd_t::seek_to(int64_t frame) {
    carry_count_ = carry_offset_ = 0;
    tail_count_ = 0;
    if (dst_) dst_->reset();
    if (!reader_) return 1;
    // Delivered frames per second: PCM samples, or DSD bytes of each channel.
    // The middle of the frame, so that the reader's own rounding down of the
    // time lands on the frame itself.
    const double per_second = mode_ == 0 ? double(format_rate_) : double(dsd_rate_) / 8;
    const double seconds = per_second > 0 ? (double(frame) + 0.5) / per_second : 0.0;
    if (!reader_->select_track(0, area_, 0)) {
        reader_->seek(seconds);
        return 1;
    }
    try {
        if (!set_up_stream()) end_of_stream_ = true;
    } catch (const std::bad_alloc&) {
        end_of_stream_ = true;
    }
    reader_->seek(seconds);
    return 1;
}
