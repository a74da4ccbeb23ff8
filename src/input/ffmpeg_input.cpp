// The FFmpeg input: every playable file that is neither WavPack nor DSD, and
// radio streams named by ".rad" files. It hands out the decoder's own samples
// (16-bit, 32-bit or float) interleaved, at the decoder's own rate and
// channel count, one decoded frame at a time.
#include "input/ffmpeg_input.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "core/file_kinds.hpp"
#include "core/relaxed.hpp"
#include "input/ffmpeg_length.hpp"
#include "input/ffmpeg_owners.hpp"
#include "input/ffmpeg_pcm.hpp"
#include "input/ffmpeg_speakers.hpp"
#include "input/ffmpeg_title.hpp"
#include "input/radio_file.hpp"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int max_audio_streams = 16;
// The highest seek target: 16 hours counted in microseconds.
constexpr int64_t seek_ceiling = 57'600'000'000;
constexpr int seek_flags = AVSEEK_FLAG_ANY | AVSEEK_FLAG_FRAME;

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
    int stream_index = 0;
    int preferred_audio_stream = 0;
    // Read by the console thread for the "i" command.
    relaxed<bool> is_open;
    relaxed<bool> is_radio;
    bool live = false;
    char url[2048]{};
    int64_t length_ms = 0;
    int64_t total_bytes = 0;
    int bitrate_kbps = 0;
    int bits_per_sample = 0;
    int sample_rate = 0;
    int channels = 2;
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

// The decoded frame into st.pcm, from its first byte.
bool take_frame()
{
    st.pcm_pos = 0;
    if (frame_to_pcm(*st.frame, st.layout, st.channels, st.pcm))
        return true;
    st.pcm.clear();
    return false;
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
bool resolve_url(const char* path)
{
    std::string target = path;
    st.is_radio = media_kind_of(path) == media_kind::radio;
    if (st.is_radio && !read_radio_url(path, target))
        return false;
    if (target.size() >= sizeof st.url)
        return false;
    std::memcpy(st.url, target.c_str(), target.size() + 1);
    return true;
}

// The stream's facts once the first frame is decoded; false for a sample
// format the player cannot take.
bool describe_stream()
{
    const AVCodecContext& dec = *st.codec_ctx;
    if (!ffmpeg_layout_for(st.frame->format, st.layout))
        return false;
    st.sample_rate = dec.sample_rate;
    st.channels = dec.ch_layout.nb_channels;
    st.speakers = speakers_of(dec.ch_layout);
    st.bits_per_sample = dec.bits_per_raw_sample ? dec.bits_per_raw_sample : st.layout.default_bits;

    const AVStream& stream = *st.format_ctx->streams[st.stream_index];
    ffmpeg_duration_facts facts;
    facts.time_base_num = stream.time_base.num;
    facts.time_base_den = stream.time_base.den;
    facts.stream_duration = stream.duration;
    facts.container_duration_us = st.format_ctx->duration;
    facts.radio = st.is_radio;
    facts.sample_rate = st.sample_rate;
    facts.channels = st.channels;
    facts.bytes_per_sample = st.layout.bytes;
    const ffmpeg_length_t length = ffmpeg_length(facts);
    st.length_ms = length.length_ms;
    st.total_bytes = length.total_bytes;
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

int ffmpeg_open(const char* path, const input_request&, input_description& out)
{
    ffmpeg_close();
    if (!resolve_url(path))
        return 1;
    if (!st.frame)
        st.frame.reset(av_frame_alloc());
    if (!st.packet)
        st.packet.reset(av_packet_alloc());
    if (!st.frame || !st.packet)
        return 1;

    format_ctx_ptr format = open_media(st.url, st.is_radio);
    if (!format)
        return 1;
    const int index = choose_audio_stream(*format, st.preferred_audio_stream);
    if (index < 0)
        return 1;
    codec_ctx_ptr dec = open_decoder(*format->streams[index]);
    if (!dec)
        return 1;
    st.format_ctx = std::move(format);
    st.codec_ctx = std::move(dec);
    st.stream_index = index;
    st.is_open = true;

    if (!decode_frame() || !describe_stream() || !take_frame()) {
        ffmpeg_close();
        return 1;
    }
    out.title = ffmpeg_read_title(st.url, st.is_radio, st.stream_index);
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
            if (!decode_frame() || !take_frame()) {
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

int ffmpeg_seek(int64_t frame)
{
    if (!st.format_ctx || st.sample_rate <= 0)
        return 1;
    const int64_t ms = frame * 1000 / st.sample_rate;
    st.pcm.clear();
    st.pcm_pos = 0;
    drop_packet();
    st.draining = false;
    avcodec_flush_buffers(st.codec_ctx.get());

    const AVRational tb = st.format_ctx->streams[st.stream_index]->time_base;
    int seeked = -1;
    if (tb.num > 0 && tb.den > 0) {
        const auto ts = int64_t(ms / 1000.0 * tb.den / tb.num);
        seeked = avformat_seek_file(st.format_ctx.get(), st.stream_index, 0, ts, seek_ceiling, seek_flags);
    }
    if (seeked < 0)  // the default stream, in microseconds
        avformat_seek_file(st.format_ctx.get(), -1, 0, int64_t(ms) * 1000, seek_ceiling, seek_flags);
    return 1;
}

int ffmpeg_get_format(int handle, audio_format_t* out)
{
    if (handle == 0)
        return 0;
    out->sample_rate = st.sample_rate;
    out->channels = st.channels;
    out->sample_kind = st.layout.kind;
    out->flags = st.live ? stream_live : 0;
    out->bits_per_sample = st.bits_per_sample;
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
    out = ffmpeg_read_title(st.url, true, st.stream_index);
    return true;
}

}  // namespace

void ffmpeg_init()
{
    // Registration is automatic; only the logging must go.
    av_log_set_level(AV_LOG_QUIET);
}

const backend_entry_t ffmpeg_backend{
    {ffmpeg_bitrate, ffmpeg_seek, ffmpeg_length_s, ffmpeg_total, ffmpeg_close_slot, ffmpeg_get_format, ffmpeg_read},
    ffmpeg_open, ffmpeg_close, ffmpeg_refresh_title};
