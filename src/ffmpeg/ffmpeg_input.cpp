// The FFmpeg input: every playable file that is neither WavPack nor DSD, and
// radio streams named by ".rad" files. It hands out the decoder's own samples
// (16-bit, 32-bit or float) interleaved, at the decoder's own rate and
// channel count, one decoded frame at a time.
#include "ffmpeg/ffmpeg_input.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/file_kinds.hpp"
#include "ffmpeg/ffmpeg_length.hpp"
#include "ffmpeg/ffmpeg_network.hpp"
#include "ffmpeg/ffmpeg_owners.hpp"
#include "ffmpeg/ffmpeg_pcm.hpp"
#include "ffmpeg/ffmpeg_speakers.hpp"
#include "ffmpeg/ffmpeg_title.hpp"
#include "ffmpeg/radio_file.hpp"

extern "C" {
#include <libavutil/time.h>
}

namespace {

constexpr int max_audio_streams = 16;
// A frame that carries no timestamp right after a seek has no known place.
constexpr int64_t unknown_position = std::numeric_limits<int64_t>::min();
// "i" reads a station's title on the console thread, which must not wait
// on a station that has stopped answering for longer than this.
constexpr int64_t title_refresh_limit_us = 1'000'000;
// Seeks that land late are sent back further, each time twice as far; after
// this many the seek goes to the start.
constexpr int max_seek_attempts = 6;

int choose_audio_stream(const AVFormatContext& ctx, int preferred)
{
    int audio[max_audio_streams];
    int count = 0;
    for (unsigned i = 0; i < ctx.nb_streams && count < max_audio_streams; ++i)
        if (ctx.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audio[count++] = int(i);
    if (count == 0)
        return -1;
    return audio[preferred < count ? preferred : 0];
}

// Opens the chosen stream's decoder; null on failure.
codec_ctx_ptr open_decoder(const AVStream& stream)
{
    const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!codec)
        return nullptr;
    codec_ctx_ptr dec(avcodec_alloc_context3(codec));
    if (!dec || avcodec_parameters_to_context(dec.get(), stream.codecpar) < 0)
        return nullptr;
    dec->pkt_timebase = stream.time_base;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0)
        return nullptr;
    return dec;
}

// Lossy decoders carry state from frame to frame: an MDCT's overlap with
// the frame before (MP3, AAC, Vorbis) and an MP3's bit reservoir, whose
// main data may begin up to 511 bytes (MPEG-1; 255 for MPEG-2) before its
// frame's header. Decoded from a seek point without that history, the
// first frames differ from a decode from the start until the reservoir has
// been refilled: at 8 to 16 kbit/s (an MPEG-2 MP3 of 13-byte frames) that
// takes some twenty frames, half a second at 22.05 kHz. A second, or 32
// frames where frames are long, is decoded and dropped before the target
// (a few milliseconds of work), or the container's own pre-roll where it
// states a longer one (Opus).
int64_t seek_preroll(const AVStream& stream, int sample_rate)
{
    const AVCodecDescriptor* d = avcodec_descriptor_get(stream.codecpar->codec_id);
    if (d && !(d->props & AV_CODEC_PROP_LOSSY))
        return 0;
    const AVCodecParameters& p = *stream.codecpar;
    return std::max({int64_t(sample_rate), int64_t(32) * p.frame_size, int64_t(p.seek_preroll)});
}

bool exact_codec(const AVStream& stream)
{
    const AVCodecDescriptor* d = avcodec_descriptor_get(stream.codecpar->codec_id);
    return d && (d->props & AV_CODEC_PROP_LOSSLESS) && !(d->props & AV_CODEC_PROP_LOSSY);
}

// A station's title read again: the station opened a second time, on its own,
// by the URL and stream the input had; the console waits for this, so a
// station that stopped answering costs it a second at most, and the title
// shown stays as it was.
title_source live_title_of(const std::string& url, int stream_index)
{
    return [url, stream_index]() -> std::optional<std::string> {
        const int64_t limit = std::min(network_timeout_us(), title_refresh_limit_us);
        const network_guard guard{nullptr, av_gettime_relative() + limit};
        return ffmpeg_read_title(url.c_str(), true, stream_index, guard);
    };
}

enum class landing { on_target, late, at_end };

class ffmpeg_input final : public media_input {
public:
    ffmpeg_input() = default;
    ffmpeg_input(const ffmpeg_input&) = delete;
    ffmpeg_input& operator=(const ffmpeg_input&) = delete;

    // Opens the path (a radio file: the URL it names) and decodes the first
    // frame; the title line into `title`.
    status open(const char* path, const input_request& request, std::string& title);

    audio_format_t format() const override;
    int read(uint8_t* dst, int length) override;
    status seek(int64_t frame) override;
    double length_seconds() const override { return double(length_ms_) / 1000.0; }
    int64_t total_bytes() const override { return total_bytes_; }
    float bitrate_kbps() const override { return float(bitrate_kbps_); }

    bool is_radio() const { return is_radio_; }
    const char* url() const { return url_; }
    int stream_index() const { return stream_index_; }

private:
    void drop_packet();
    bool next_packet();
    bool decode_frame();
    int frame_bytes() const { return channels_ * layout_.bytes; }
    int64_t frame_position();
    bool take_frame(int64_t start);
    bool next_frame();
    status resolve_url(const char* path);
    status describe_stream();
    void close();
    void forget_decoded();
    bool seek_demuxer(int64_t from);
    landing decode_to(int64_t target, bool take_late);
    bool skip_forward_to(int64_t target);

    format_ctx_ptr format_ctx_;
    codec_ctx_ptr codec_ctx_;
    frame_ptr frame_;
    packet_ptr packet_;
    bool packet_held_ = false;  // `packet_` holds a packet the decoder has not taken yet
    bool draining_ = false;     // the demuxer has ended; the decoder hands out what it still holds
    std::vector<uint8_t> pcm_;  // the last decoded frame, interleaved
    size_t pcm_pos_ = 0;        // bytes of `pcm_` already delivered
    ffmpeg_sample_layout layout_;
    network_guard guard_;       // the playback thread's stop request; installed in the context
    int stream_index_ = 0;
    bool is_radio_ = false;
    bool live_ = false;
    bool length_estimated_ = false;
    char url_[2048]{};
    int64_t length_ms_ = 0;
    int64_t total_bytes_ = 0;
    int bitrate_kbps_ = 0;
    int bits_per_sample_ = 0;
    int sample_rate_ = 0;
    int channels_ = 2;
    AVRational time_base_{0, 1};  // the chosen stream's
    // Positions count samples (a sample of every channel) the way a decode
    // from the start delivers them: 0 is the first sample the decoder hands
    // out, after any priming it trims.
    int64_t origin_ = 0;          // the first frame's timestamp, in samples
    int64_t pcm_start_ = 0;       // where the frame in `pcm_` starts
    int64_t next_start_ = 0;      // where the next frame starts if it carries no timestamp
    // Samples decoded before a seek target so that a decoder with memory
    // across frames (overlapped transforms, a bit reservoir) is whole again
    // when the target comes: 0 for codecs whose frames stand alone.
    int64_t preroll_ = 0;
    // The packet bytes that decoded into the first frame, for a length
    // guessed from the file's size.
    bool counting_probe_ = false;
    int64_t probe_bytes_ = 0;
    // The first packet's timestamp: a seek to the start goes there, not to
    // the first frame delivered, which the decoder may have made from a
    // later packet after trimming its priming (an MPEG-2 MP3 trims more
    // than a frame).
    int64_t first_packet_ts_ = AV_NOPTS_VALUE;
    channel_layout speakers_;
};

void ffmpeg_input::drop_packet()
{
    if (packet_held_)
        av_packet_unref(packet_.get());
    packet_held_ = false;
}

// Reads up to the next packet of the chosen stream into packet_.
bool ffmpeg_input::next_packet()
{
    for (;;) {
        if (av_read_frame(format_ctx_.get(), packet_.get()) < 0)
            return false;
        if (packet_->stream_index == stream_index_) {
            packet_held_ = true;
            if (counting_probe_) {
                if (probe_bytes_ == 0)
                    first_packet_ts_ = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
                probe_bytes_ += packet_->size;
            }
            return true;
        }
        av_packet_unref(packet_.get());
    }
}

// One decoded frame of the chosen stream into frame_; false at the end of
// the stream. A packet the decoder rejects is skipped. When the demuxer ends
// (or fails) the decoder is drained, so the frames it still holds are not lost.
bool ffmpeg_input::decode_frame()
{
    AVCodecContext* dec = codec_ctx_.get();
    for (;;) {
        if (packet_held_) {
            const int sent = avcodec_send_packet(dec, packet_.get());
            if (sent != AVERROR(EAGAIN))
                drop_packet();  // taken, or undecodable
        }
        const int got = avcodec_receive_frame(dec, frame_.get());
        if (got == 0)
            return true;
        if (got == AVERROR_EOF || draining_)
            return false;
        if (packet_held_) {
            // Neither a frame nor room for the packet: skip it to make progress.
            drop_packet();
            continue;
        }
        if (!next_packet()) {
            avcodec_send_packet(dec, nullptr);
            draining_ = true;
        }
    }
}

// Where the decoded frame starts: its timestamp in samples, or right after
// the frame before it when it has none (an APE packet's later frames).
int64_t ffmpeg_input::frame_position()
{
    const int64_t ts = frame_->best_effort_timestamp;
    const int64_t start = ts == AV_NOPTS_VALUE
                              ? next_start_
                              : av_rescale_q_rnd(ts, time_base_, AVRational{1, sample_rate_},
                                                 AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)) -
                                    origin_;
    next_start_ = start == unknown_position ? unknown_position : start + frame_->nb_samples;
    return start;
}

// The decoded frame into pcm_, from its first byte.
bool ffmpeg_input::take_frame(int64_t start)
{
    pcm_pos_ = 0;
    pcm_start_ = start;
    if (frame_to_pcm(*frame_, layout_, channels_, pcm_))
        return true;
    pcm_.clear();
    return false;
}

// The next frame decoded and taken; false at the end or on a frame that
// cannot be delivered.
bool ffmpeg_input::next_frame()
{
    return decode_frame() && take_frame(frame_position());
}

// The path, or for a radio file the URL it names, into url_.
status ffmpeg_input::resolve_url(const char* path)
{
    std::string target = path;
    is_radio_ = media_kind_of(path) == media_kind::radio;
    if (is_radio_) {
        std::string line;
        if (!read_radio_url(path, line))
            return status::failure(fault::station_file_unreadable);
        if (status s = station_address(line, target); !s.ok())
            return s;
    }
    if (target.size() >= sizeof url_)
        return status::failure(fault::station_address_too_long);
    std::memcpy(url_, target.c_str(), target.size() + 1);
    return {};
}

// The stream's facts once the first frame is decoded; a failure for a
// sample format the player cannot take.
status ffmpeg_input::describe_stream()
{
    const AVCodecContext& dec = *codec_ctx_;
    if (!ffmpeg_layout_for(frame_->format, layout_)) {
        const char* name = av_get_sample_fmt_name(AVSampleFormat(frame_->format));
        return status::failure(fault::unplayable_samples, 0, name ? name : "unknown");
    }
    sample_rate_ = dec.sample_rate;
    channels_ = dec.ch_layout.nb_channels;
    speakers_ = speakers_of(dec.ch_layout);
    bits_per_sample_ = dec.bits_per_raw_sample ? dec.bits_per_raw_sample : layout_.default_bits;
    if (sample_rate_ <= 0 || channels_ <= 0)
        return status::failure(fault::no_rate_or_channels);

    const AVStream& stream = *format_ctx_->streams[stream_index_];
    time_base_ = stream.time_base;
    preroll_ = seek_preroll(stream, sample_rate_);
    const int64_t first = frame_->best_effort_timestamp;
    origin_ = first == AV_NOPTS_VALUE || stream.time_base.num <= 0
                    ? 0
                    : av_rescale_q_rnd(first, stream.time_base, AVRational{1, sample_rate_},
                                       AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    next_start_ = 0;

    ffmpeg_duration_facts facts;
    facts.time_base_num = stream.time_base.num;
    facts.time_base_den = stream.time_base.den;
    facts.stream_duration = stream.duration;
    facts.container_duration_us = format_ctx_->duration;
    facts.radio = is_radio_;
    facts.sample_rate = sample_rate_;
    facts.channels = channels_;
    facts.bytes_per_sample = layout_.bytes;
    facts.duration_stated = format_ctx_->duration_estimation_method == AVFMT_DURATION_FROM_STREAM;
    facts.exact_codec = exact_codec(stream);
    facts.file_bytes = is_radio_ || !format_ctx_->pb ? 0 : avio_size(format_ctx_->pb);
    facts.probe_bytes = probe_bytes_;
    facts.probe_frames = frame_->nb_samples;
    const ffmpeg_length_t length = ffmpeg_length(facts);
    length_ms_ = length.length_ms;
    total_bytes_ = length.total_bytes;
    length_estimated_ = length.estimated;
    // A station that states no duration is live: it ends when it ends.
    live_ = is_radio_ && facts.stream_duration <= 0 && facts.container_duration_us <= 0;

    const int kind_bits = layout_.kind < 0 ? -layout_.kind : layout_.kind;
    bitrate_kbps_ = dec.bit_rate ? int(dec.bit_rate / 1000) : kind_bits * sample_rate_ * channels_ / 1000;
    return {};
}

// The decoder and the demuxer let go: at the end of the stream, so that a
// decoder does not outlive its file's data for long, and at the open's
// failure.
void ffmpeg_input::close()
{
    drop_packet();
    draining_ = false;
    if (frame_)
        av_frame_unref(frame_.get());
    codec_ctx_.reset();
    format_ctx_.reset();
    std::vector<uint8_t>().swap(pcm_);
    pcm_pos_ = 0;
}

status ffmpeg_input::open(const char* path, const input_request& request, std::string& title)
{
    if (status s = resolve_url(path); !s.ok())
        return s;
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_)
        return status::failure(fault::out_of_memory);

    const int64_t deadline = is_radio_ ? av_gettime_relative() + station_open_limit_us() : 0;
    const auto out_of_time = [deadline] { return deadline > 0 && av_gettime_relative() >= deadline; };
    guard_ = network_guard{request.stop, deadline};
    status failure;
    format_ctx_ptr format = open_media(url_, is_radio_, guard_, &failure);
    if (!format)
        return out_of_time() ? status::failure(fault::station_too_slow) : failure;
    const int index = choose_audio_stream(*format, 0);
    if (index < 0)
        return status::failure(fault::no_audio_stream);
    codec_ctx_ptr dec = open_decoder(*format->streams[index]);
    if (!dec)
        return status::failure(fault::no_decoder, 0, avcodec_get_name(format->streams[index]->codecpar->codec_id));
    format_ctx_ = std::move(format);
    codec_ctx_ = std::move(dec);
    stream_index_ = index;

    counting_probe_ = true;
    probe_bytes_ = 0;
    first_packet_ts_ = AV_NOPTS_VALUE;
    const bool decoded = decode_frame();
    counting_probe_ = false;
    if (!decoded)
        return status::failure(request.stop && *request.stop ? fault::stopped
                               : out_of_time()                ? fault::station_too_slow
                                                              : fault::nothing_decoded);
    if (status s = describe_stream(); !s.ok())
        return s;
    if (!take_frame(frame_position()))
        return status::failure(fault::undeliverable_samples);
    title = ffmpeg_read_title(url_, is_radio_, stream_index_, guard_).value_or("");
    // Playing, a station is waited for a read at a time, never as a whole.
    guard_.deadline_us = 0;
    return {};
}

int ffmpeg_input::read(uint8_t* dst, int length)
{
    if (length <= 0)
        return 0;
    if (!format_ctx_)
        return -1;
    int done = 0;
    while (done < length) {
        if (pcm_pos_ >= pcm_.size()) {
            if (!next_frame()) {
                close();
                break;
            }
        }
        const size_t n = std::min(size_t(length - done), pcm_.size() - pcm_pos_);
        std::memcpy(dst + done, pcm_.data() + pcm_pos_, n);
        pcm_pos_ += n;
        done += int(n);
    }
    return done > 0 ? done : -1;
}

// The decoder and the frame in hand forgotten, as after a seek.
void ffmpeg_input::forget_decoded()
{
    pcm_.clear();
    pcm_pos_ = 0;
    drop_packet();
    draining_ = false;
    avcodec_flush_buffers(codec_ctx_.get());
    next_start_ = unknown_position;
}

// The demuxer moved to a point at or before `from` (a sample position);
// false when the input cannot seek there.
bool ffmpeg_input::seek_demuxer(int64_t from)
{
    const int64_t ts = from == 0 && first_packet_ts_ != AV_NOPTS_VALUE
                           ? first_packet_ts_
                           : av_rescale_q_rnd(from + origin_, AVRational{1, sample_rate_}, time_base_,
                                              AVRounding(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
    AVFormatContext* ctx = format_ctx_.get();
    if (avformat_seek_file(ctx, stream_index_, std::numeric_limits<int64_t>::min(), ts, ts, 0) < 0 &&
        av_seek_frame(ctx, stream_index_, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    forget_decoded();
    return true;
}

// Decodes on until the frame that holds `target` and leaves it in pcm_
// from the target's first byte; the frames before it are dropped, and so
// are frames that carry no timestamp before the first one that does. The
// first frame placed may start after the target: `late`, unless the caller
// takes it as it is (`take_late`).
landing ffmpeg_input::decode_to(int64_t target, bool take_late)
{
    bool first = true;
    for (;;) {
        if (!decode_frame())
            return landing::at_end;
        const int64_t start = frame_position();
        if (start == unknown_position)
            continue;
        if (first && start > target && !take_late)
            return landing::late;
        first = false;
        if (start + frame_->nb_samples <= target)
            continue;
        if (!take_frame(start))
            return landing::at_end;
        pcm_pos_ = size_t(std::max<int64_t>(target - start, 0)) * size_t(frame_bytes());
        return landing::on_target;
    }
}

// An input that cannot seek (a pipe) still goes forward to a target ahead;
// false for one behind.
bool ffmpeg_input::skip_forward_to(int64_t target)
{
    const int64_t fb = frame_bytes();
    const int64_t at = pcm_.empty() ? next_start_ : pcm_start_ + int64_t(pcm_pos_) / fb;
    if (at == unknown_position || target < at)
        return false;
    if (!pcm_.empty() && target < pcm_start_ + int64_t(pcm_.size()) / fb) {
        pcm_pos_ = size_t((target - pcm_start_) * fb);
        return true;
    }
    pcm_.clear();
    pcm_pos_ = 0;
    decode_to(target, true);
    return true;
}

// To sample `frame` exactly, as a decode from the start numbers it: the
// demuxer goes to a point at or before the target less the pre-roll, the
// decoder runs from there and the samples before the target are dropped. A
// demuxer that lands after that point (a seek index that is only an
// estimate) is sent further back, in the end to the start. A live stream
// does not seek, nor does one that has ended.
status ffmpeg_input::seek(int64_t frame)
{
    if (live_)
        return status::failure(fault::seek_impossible, 0, "a live stream");
    if (!format_ctx_)
        return status::failure(fault::seek_impossible, 0, "the stream has ended");
    const int64_t target = std::max<int64_t>(frame, 0);
    int64_t back = preroll_;
    for (int attempt = 0;; ++attempt) {
        const int64_t from = attempt >= max_seek_attempts ? 0 : std::max<int64_t>(target - back, 0);
        if (!seek_demuxer(from)) {
            if (!skip_forward_to(target))
                return status::failure(fault::seek_impossible, 0, "the input only goes forward");
            return {};
        }
        // From the start nothing can lie before the first frame placed.
        if (decode_to(target, from == 0) != landing::late)
            return {};
        back = std::max<int64_t>(back * 2, sample_rate_);
    }
}

audio_format_t ffmpeg_input::format() const
{
    audio_format_t f;
    f.sample_rate = sample_rate_;
    f.channels = channels_;
    f.sample_kind = layout_.kind;
    f.flags = (live_ ? stream_live : 0) | (length_estimated_ ? stream_length_estimated : 0);
    f.bits_per_sample = bits_per_sample_;
    f.dsd_rate = 0;
    f.speakers = speakers_;
    return f;
}

}  // namespace

void ffmpeg_init()
{
    // Registration is automatic; only the logging must go.
    silence_ffmpeg_log();
}

opened_input ffmpeg_source::open(const char* path, const input_request& request)
{
    opened_input opened;
    auto input = std::make_unique<ffmpeg_input>();
    opened.failure = input->open(path, request, opened.title);
    if (!opened.failure.ok())
        return opened;
    if (input->is_radio())
        opened.live_title = live_title_of(input->url(), input->stream_index());
    opened.input = std::move(input);
    return opened;
}
