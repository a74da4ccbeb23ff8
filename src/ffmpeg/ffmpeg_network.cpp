// What an FFmpeg input waits for, whom it trusts, and what FFmpeg logs.
#include "ffmpeg/ffmpeg_network.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/time.h>
}

namespace {

constexpr int64_t default_timeout_ms = 10'000;
constexpr const char* system_certificates = "/etc/ssl/certs/ca-certificates.crt";

thread_local message_capture* capture = nullptr;

int interrupted(void* opaque)
{
    const auto* guard = static_cast<const network_guard*>(opaque);
    if (guard->stop && *guard->stop)
        return 1;
    return guard->deadline_us > 0 && av_gettime_relative() >= guard->deadline_us ? 1 : 0;
}

// Every connection of a network input, not only the first: the demuxer's
// own opens (HLS playlists and segments) would otherwise go out with
// FFmpeg's defaults, which wait for ever and accept any certificate.
int open_with_network_options(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                              AVDictionary** options)
{
    AVDictionary* local = nullptr;
    AVDictionary** opts = options ? options : &local;
    add_network_options(opts, s->protocol_whitelist);
    const int r = avio_open2(pb, url, flags, &s->interrupt_callback, opts);
    av_dict_free(&local);
    return r;
}

void log_to_captures(void*, int level, const char* format, va_list args)
{
    if (!capture || level > AV_LOG_ERROR)
        return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    capture->take(text);
}

}  // namespace

int64_t network_timeout_us()
{
    // Read at every open, so a test may set it before any open it makes.
    if (const char* text = std::getenv("TESSALY_NETWORK_TIMEOUT_MS")) {
        const long long ms = std::strtoll(text, nullptr, 10);
        if (ms > 0 && ms <= default_timeout_ms * 100)
            return ms * 1000;
    }
    return default_timeout_ms * 1000;
}

int64_t station_open_limit_us()
{
    return 2 * network_timeout_us();
}

std::string trusted_certificates()
{
    const char* file = std::getenv("TESSALY_CA_FILE");
    return file && *file ? file : system_certificates;
}

void add_network_options(AVDictionary** options, const char* protocol_whitelist)
{
    // TCP's "timeout" bounds both the connection and every wait for data
    // (microseconds); without it a silent peer is waited for without end.
    av_dict_set_int(options, "timeout", network_timeout_us(), 0);
    // FFmpeg's TLS does not verify the peer unless asked; GnuTLS would use
    // the system's store by itself, but naming the file keeps the choice
    // ours whatever TLS library FFmpeg was built with.
    av_dict_set(options, "tls_verify", "1", 0);
    av_dict_set(options, "ca_file", trusted_certificates().c_str(), 0);
    if (protocol_whitelist)
        av_dict_set(options, "protocol_whitelist", protocol_whitelist, 0);
}

AVFormatContext* alloc_guarded_context(const network_guard& guard, bool network)
{
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx)
        return nullptr;
    ctx->interrupt_callback.callback = interrupted;
    ctx->interrupt_callback.opaque = const_cast<network_guard*>(&guard);
    if (network)
        ctx->io_open = open_with_network_options;
    return ctx;
}

void silence_ffmpeg_log()
{
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback(log_to_captures);
}

ffmpeg_error_capture::ffmpeg_error_capture() : messages_(capture) {}

std::string ffmpeg_error_capture::reason(int error) const
{
    std::string text = messages_.words();
    if (!text.empty())
        return text;
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, buffer, sizeof buffer);
    return buffer;
}
