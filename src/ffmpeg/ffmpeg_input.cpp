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
#include "core/relaxed.hpp"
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

struct ffmpeg_input_t {
    format_ctx_ptr format_ctx;
    codec_ctx_ptr codec_ctx;
    frame_ptr frame;            // allocated once, reused by every open
    packet_ptr packet;          // likewise
    bool packet_held = false;   // `packet` holds a packet the decoder has not taken yet
    bool draining = false;      // the demuxer has ended; the decoder hands out what it still holds
    std::vector<uint8_t> pcm;   // the last decoded frame, interleaved
    size_t pcm_pos = 0;         // bytes of `pcm` already delivered
    ffmpeg_sample_layout layout;
    network_guard guard;        // the open input's: the playback thread's stop request
    int stream_index = 0;
    int preferred_audio_stream = 0;
    // Read by the console thread for the "i" command.
    relaxed<bool> is_open;
    relaxed<bool> is_radio;
    bool live = false;
    bool length_estimated = false;
    char url[2048]{};
    int64_t length_ms = 0;
    int64_t total_bytes = 0;
    int bitrate_kbps = 0;
    int bits_per_sample = 0;
    int sample_rate = 0;
    int channels = 2;
    AVRational time_base{0, 1};  // the chosen stream's
    // Positions count samples (a sample of every channel) the way a decode
    // from the start delivers them: 0 is the first sample the decoder hands
    // out, after any priming it trims.
    int64_t origin = 0;          // the first frame's timestamp, in samples
    int64_t pcm_start = 0;       // where the frame in `pcm` starts
    int64_t next_start = 0;      // where the next frame starts if it carries no timestamp
    // Samples decoded before a seek target so that a decoder with memory
    // across frames (overlapped transforms, a bit reservoir) is whole again
    // when the target comes: 0 for codecs whose frames stand alone.
    int64_t preroll = 0;
    // The packet bytes that decoded into the first frame, for a length
    // guessed from the file's size.
    bool counting_probe = false;
    int64_t probe_bytes = 0;
    // The first packet's timestamp: a seek to the start goes there, not to
    // the first frame delivered, which the decoder may have made from a
    // later packet after trimming its priming (an MPEG-2 MP3 trims more
    // than a frame).
    int64_t first_packet_ts = AV_NOPTS_VALUE;
    channel_layout speakers;
};

ffmpeg_input_t st;

void drop_packet()
{
    if (st.packet_held)
        av_packet_unref(st.packet.get());
    st.packet_held = false;
}

// Reads up to the next packet of the chosen stream into st.packet.
bool next_packet()
{
    for (;;) {
        if (av_read_frame(st.format_ctx.get(), st.packet.get()) < 0)
            return false;
        if (st.packet->stream_index == st.stream_index) {
            st.packet_held = true;
            if (st.counting_probe) {
                if (st.probe_bytes == 0)
                    st.first_packet_ts = st.packet->pts != AV_NOPTS_VALUE ? st.packet->pts : st.packet->dts;
                st.probe_bytes += st.packet->size;
            }
            return true;
        }
        av_packet_unref(st.packet.get());
    }
}

// One decoded frame of the chosen stream into st.frame; false at the end of
// the stream. A packet the decoder rejects is skipped. When the demuxer ends
// (or fails) the decoder is drained, so the frames it still holds are not lost.
bool decode_frame()
{
    AVCodecContext* dec = st.codec_ctx.get();
    for (;;) {
        if (st.packet_held) {
            const int sent = avcodec_send_packet(dec, st.packet.get());
            if (sent != AVERROR(EAGAIN))
                drop_packet();  // taken, or undecodable
        }
        const int got = avcodec_receive_frame(dec, st.frame.get());
        if (got == 0)
            return true;
        if (got == AVERROR_EOF || st.draining)
            return false;
        if (st.packet_held) {
            // Neither a frame nor room for the packet: skip it to make progress.
            drop_packet();
            continue;
        }
        if (!next_packet()) {
            avcodec_send_packet(dec, nullptr);
            st.draining = true;
        }
    }
}

int frame_bytes()
{
    return st.channels * st.layout.bytes;
}

// Where the decoded frame starts: its timestamp in samples, or right after
// the frame before it when it has none (an APE packet's later frames).
int64_t frame_position()
{
    const int64_t ts = st.frame->best_effort_timestamp;
    const int64_t start = ts == AV_NOPTS_VALUE
                              ? st.next_start
                              : av_rescale_q_rnd(ts, st.time_base, AVRational{1, st.sample_rate},
                                                 AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX)) -
                                    st.origin;
    st.next_start = start == unknown_position ? unknown_position : start + st.frame->nb_samples;
    return start;
}

// The decoded frame into st.pcm, from its first byte.
bool take_frame(int64_t start)
{
    st.pcm_pos = 0;
    st.pcm_start = start;
    if (frame_to_pcm(*st.frame, st.layout, st.channels, st.pcm))
        return true;
    st.pcm.clear();
    return false;
}

// The next frame decoded and taken; false at the end or on a frame that
// cannot be delivered.
bool next_frame()
{
    return decode_frame() && take_frame(frame_position());
}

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

// The path, or for a radio file the URL it names, into st.url.
bool resolve_url(const char* path, std::string& failure)
{
    std::string target = path;
    st.is_radio = media_kind_of(path) == media_kind::radio;
    if (st.is_radio) {
        std::string line;
        if (!read_radio_url(path, line)) {
            failure = "the station file cannot be read";
            return false;
        }
        const std::optional<std::string> address = station_address(line, failure);
        if (!address)
            return false;
        target = *address;
    }
    if (target.size() >= sizeof st.url) {
        failure = "the station's address is too long";
        return false;
    }
    std::memcpy(st.url, target.c_str(), target.size() + 1);
    return true;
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

// The stream's facts once the first frame is decoded; false for a sample
// format the player cannot take.
bool describe_stream(std::string& failure)
{
    const AVCodecContext& dec = *st.codec_ctx;
    if (!ffmpeg_layout_for(st.frame->format, st.layout)) {
        const char* name = av_get_sample_fmt_name(AVSampleFormat(st.frame->format));
        failure = std::string("samples of format ") + (name ? name : "unknown") + " cannot be played";
        return false;
    }
    st.sample_rate = dec.sample_rate;
    st.channels = dec.ch_layout.nb_channels;
    st.speakers = speakers_of(dec.ch_layout);
    st.bits_per_sample = dec.bits_per_raw_sample ? dec.bits_per_raw_sample : st.layout.default_bits;
    if (st.sample_rate <= 0 || st.channels <= 0) {
        failure = "the decoder states no sample rate or channels";
        return false;
    }

    const AVStream& stream = *st.format_ctx->streams[st.stream_index];
    st.time_base = stream.time_base;
    st.preroll = seek_preroll(stream, st.sample_rate);
    const int64_t first = st.frame->best_effort_timestamp;
    st.origin = first == AV_NOPTS_VALUE || stream.time_base.num <= 0
                    ? 0
                    : av_rescale_q_rnd(first, stream.time_base, AVRational{1, st.sample_rate},
                                       AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    st.next_start = 0;

    ffmpeg_duration_facts facts;
    facts.time_base_num = stream.time_base.num;
    facts.time_base_den = stream.time_base.den;
    facts.stream_duration = stream.duration;
    facts.container_duration_us = st.format_ctx->duration;
    facts.radio = st.is_radio;
    facts.sample_rate = st.sample_rate;
    facts.channels = st.channels;
    facts.bytes_per_sample = st.layout.bytes;
    facts.duration_stated = st.format_ctx->duration_estimation_method == AVFMT_DURATION_FROM_STREAM;
    facts.exact_codec = exact_codec(stream);
    facts.file_bytes = st.is_radio || !st.format_ctx->pb ? 0 : avio_size(st.format_ctx->pb);
    facts.probe_bytes = st.probe_bytes;
    facts.probe_frames = st.frame->nb_samples;
    const ffmpeg_length_t length = ffmpeg_length(facts);
    st.length_ms = length.length_ms;
    st.total_bytes = length.total_bytes;
    st.length_estimated = length.estimated;
    // A station that states no duration is live: it ends when it ends.
    st.live = st.is_radio && facts.stream_duration <= 0 && facts.container_duration_us <= 0;

    const int kind_bits = st.layout.kind < 0 ? -st.layout.kind : st.layout.kind;
    st.bitrate_kbps = dec.bit_rate ? int(dec.bit_rate / 1000) : kind_bits * st.sample_rate * st.channels / 1000;
    return true;
}

void ffmpeg_close()
{
    st.is_open = false;
    drop_packet();
    st.draining = false;
    if (st.frame)
        av_frame_unref(st.frame.get());
    st.codec_ctx.reset();
    st.format_ctx.reset();
    std::vector<uint8_t>().swap(st.pcm);
    st.pcm_pos = 0;
}

int ffmpeg_open(const char* path, const input_request& request, input_description& out)
{
    ffmpeg_close();
    if (!resolve_url(path, out.failure))
        return 1;
    if (!st.frame)
        st.frame.reset(av_frame_alloc());
    if (!st.packet)
        st.packet.reset(av_packet_alloc());
    if (!st.frame || !st.packet) {
        out.failure = "out of memory";
        return 1;
    }

    const int64_t deadline = st.is_radio ? av_gettime_relative() + station_open_limit_us() : 0;
    const auto out_of_time = [deadline] { return deadline > 0 && av_gettime_relative() >= deadline; };
    constexpr const char* too_slow = "the station did not open in time";
    st.guard = network_guard{request.stop, deadline};
    format_ctx_ptr format = open_media(st.url, st.is_radio, st.guard, &out.failure);
    if (!format) {
        if (out_of_time())
            out.failure = too_slow;
        return 1;
    }
    const int index = choose_audio_stream(*format, st.preferred_audio_stream);
    if (index < 0) {
        out.failure = "no audio stream";
        return 1;
    }
    codec_ctx_ptr dec = open_decoder(*format->streams[index]);
    if (!dec) {
        out.failure = std::string("no decoder for ") + avcodec_get_name(format->streams[index]->codecpar->codec_id);
        return 1;
    }
    st.format_ctx = std::move(format);
    st.codec_ctx = std::move(dec);
    st.stream_index = index;
    st.is_open = true;

    st.counting_probe = true;
    st.probe_bytes = 0;
    st.first_packet_ts = AV_NOPTS_VALUE;
    const bool decoded = decode_frame();
    st.counting_probe = false;
    if (!decoded) {
        out.failure = request.stop && *request.stop ? "stopped" : out_of_time() ? too_slow : "no audio could be decoded";
        ffmpeg_close();
        return 1;
    }
    if (!describe_stream(out.failure) || !take_frame(frame_position())) {
        if (out.failure.empty())
            out.failure = "the decoded samples cannot be delivered";
        ffmpeg_close();
        return 1;
    }
    out.title = ffmpeg_read_title(st.url, st.is_radio, st.stream_index, st.guard).value_or("");
    // Playing, a station is waited for a read at a time, never as a whole.
    st.guard.deadline_us = 0;
    return 0;
}

int ffmpeg_read(int, uint8_t* dst, int length)
{
    if (length <= 0)
        return 0;
    if (!st.format_ctx)
        return -1;
    int done = 0;
    while (done < length) {
        if (st.pcm_pos >= st.pcm.size()) {
            if (!next_frame()) {
                ffmpeg_close();
                break;
            }
        }
        const size_t n = std::min(size_t(length - done), st.pcm.size() - st.pcm_pos);
        std::memcpy(dst + done, st.pcm.data() + st.pcm_pos, n);
        st.pcm_pos += n;
        done += int(n);
    }
    return done > 0 ? done : -1;
}

// The decoder and the frame in hand forgotten, as after a seek.
void forget_decoded()
{
    st.pcm.clear();
    st.pcm_pos = 0;
    drop_packet();
    st.draining = false;
    avcodec_flush_buffers(st.codec_ctx.get());
    st.next_start = unknown_position;
}

// The demuxer moved to a point at or before `from` (a sample position);
// false when the input cannot seek there.
bool seek_demuxer(int64_t from)
{
    const int64_t ts = from == 0 && st.first_packet_ts != AV_NOPTS_VALUE
                           ? st.first_packet_ts
                           : av_rescale_q_rnd(from + st.origin, AVRational{1, st.sample_rate}, st.time_base,
                                              AVRounding(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
    AVFormatContext* ctx = st.format_ctx.get();
    if (avformat_seek_file(ctx, st.stream_index, std::numeric_limits<int64_t>::min(), ts, ts, 0) < 0 &&
        av_seek_frame(ctx, st.stream_index, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    forget_decoded();
    return true;
}

enum class landing { on_target, late, at_end };

// Decodes on until the frame that holds `target` and leaves it in st.pcm
// from the target's first byte; the frames before it are dropped, and so
// are frames that carry no timestamp before the first one that does. The
// first frame placed may start after the target: `late`, unless the caller
// takes it as it is (`take_late`).
landing decode_to(int64_t target, bool take_late)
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
        if (start + st.frame->nb_samples <= target)
            continue;
        if (!take_frame(start))
            return landing::at_end;
        st.pcm_pos = size_t(std::max<int64_t>(target - start, 0)) * size_t(frame_bytes());
        return landing::on_target;
    }
}

// An input that cannot seek (a pipe) still goes forward to a target ahead.
void skip_forward_to(int64_t target)
{
    const int64_t fb = frame_bytes();
    const int64_t at = st.pcm.empty() ? st.next_start : st.pcm_start + int64_t(st.pcm_pos) / fb;
    if (at == unknown_position || target < at)
        return;
    if (!st.pcm.empty() && target < st.pcm_start + int64_t(st.pcm.size()) / fb) {
        st.pcm_pos = size_t((target - st.pcm_start) * fb);
        return;
    }
    st.pcm.clear();
    st.pcm_pos = 0;
    decode_to(target, true);
}

// To sample `frame` exactly, as a decode from the start numbers it: the
// demuxer goes to a point at or before the target less the pre-roll, the
// decoder runs from there and the samples before the target are dropped. A
// demuxer that lands after that point (a seek index that is only an
// estimate) is sent further back, in the end to the start. A live stream
// does not seek.
int ffmpeg_seek(int64_t frame)
{
    if (!st.format_ctx || st.live)
        return 1;
    const int64_t target = std::max<int64_t>(frame, 0);
    int64_t back = st.preroll;
    for (int attempt = 0;; ++attempt) {
        const int64_t from = attempt >= max_seek_attempts ? 0 : std::max<int64_t>(target - back, 0);
        if (!seek_demuxer(from)) {
            skip_forward_to(target);
            return 1;
        }
        // From the start nothing can lie before the first frame placed.
        if (decode_to(target, from == 0) != landing::late)
            return 1;
        back = std::max<int64_t>(back * 2, st.sample_rate);
    }
}

int ffmpeg_get_format(int handle, audio_format_t* out)
{
    if (handle == 0)
        return 0;
    out->sample_rate = st.sample_rate;
    out->channels = st.channels;
    out->sample_kind = st.layout.kind;
    out->flags = (st.live ? stream_live : 0) | (st.length_estimated ? stream_length_estimated : 0);
    out->bits_per_sample = st.bits_per_sample;
    out->dsd_rate = 0;
    out->speakers = st.speakers;
    return 1;
}

int ffmpeg_bitrate(int, int, float* out)
{
    *out = float(st.bitrate_kbps);
    return 1;
}

int ffmpeg_close_slot(int)
{
    ffmpeg_close();
    return 1;
}

double ffmpeg_length_s(int) { return double(st.length_ms) / 1000.0; }
int64_t ffmpeg_total(int) { return st.total_bytes; }

bool ffmpeg_refresh_title(std::string& out)
{
    if (!st.is_radio || !st.is_open)
        return false;
    // The console waits for this: a station that stopped answering costs
    // it a second at most, and the title shown stays as it was.
    const int64_t limit = std::min(network_timeout_us(), title_refresh_limit_us);
    const network_guard guard{nullptr, av_gettime_relative() + limit};
    const std::optional<std::string> title = ffmpeg_read_title(st.url, true, st.stream_index, guard);
    if (!title)
        return false;
    out = *title;
    return true;
}

}  // namespace

void ffmpeg_init()
{
    // Registration is automatic; only the logging must go.
    silence_ffmpeg_log();
}

const backend_entry_t ffmpeg_backend{
    {ffmpeg_bitrate, ffmpeg_seek, ffmpeg_length_s, ffmpeg_total, ffmpeg_close_slot, ffmpeg_get_format, ffmpeg_read},
    ffmpeg_open, ffmpeg_close, ffmpeg_refresh_title};
